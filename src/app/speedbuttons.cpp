// SPDX-License-Identifier: GPL-3.0-or-later
#include "speedbuttons.h"

#include <QKeyEvent>

QToolButton *SpeedButtonGroup::addButton(QWidget *parent, const char *name, const QPixmap &image)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setCheckable(true);
    b->setIcon(QIcon(image));
    b->setIconSize(image.size());
    b->resize(23, 22);
    // Reachable with Tab (Space or Enter presses it), while a mouse click leaves the focus
    // in the field being edited.
    b->setFocusPolicy(Qt::TabFocus);
    b->installEventFilter(this);
    m_buttons.push_back(b);
    connect(b, &QToolButton::clicked, this, [this, b](bool checked) { onClicked(b, checked); });
    return b;
}

bool SpeedButtonGroup::eventFilter(QObject *watched, QEvent *event)
{
    // A tool button answers only Space; Enter presses it as well, as on any focused button.
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<const QKeyEvent *>(event);
        auto *button = qobject_cast<QToolButton *>(watched);
        if (button && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
            (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            button->click();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void SpeedButtonGroup::setDown(QToolButton *button, bool down)
{
    if (down) {
        for (QToolButton *other : m_buttons)
            if (other != button)
                other->setChecked(false);
    }
    button->setChecked(down);
}

void SpeedButtonGroup::onClicked(QToolButton *button, bool nowChecked)
{
    // The button has already toggled: an up button went down, a down button went up.
    if (nowChecked)
        setDown(button, true);
    else if (!m_allowAllUp)
        button->setChecked(true);
    emit clicked(button);
}
