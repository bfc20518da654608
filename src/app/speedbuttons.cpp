// SPDX-License-Identifier: GPL-3.0-or-later
#include "speedbuttons.h"

QToolButton *SpeedButtonGroup::addButton(QWidget *parent, const char *name, const QPixmap &image)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setCheckable(true);
    b->setIcon(QIcon(image));
    b->setIconSize(image.size());
    b->resize(23, 22);
    b->setFocusPolicy(Qt::NoFocus); // speed buttons take no keyboard focus
    m_buttons.push_back(b);
    connect(b, &QToolButton::clicked, this, [this, b](bool checked) { onClicked(b, checked); });
    return b;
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
