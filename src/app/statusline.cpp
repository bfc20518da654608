// SPDX-License-Identifier: GPL-3.0-or-later
#include "statusline.h"

#include <QResizeEvent>

StatusLine::StatusLine(const QString &text, QWidget *parent) : QLabel(parent)
{
    // The label takes the room the window gives it and never claims more.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setTextFormat(Qt::PlainText);
    setFullText(text);
}

void StatusLine::setFullText(const QString &text, const QString &path)
{
    m_full = text;
    m_path = path;
    setToolTip(text);
    refit();
}

QSize StatusLine::minimumSizeHint() const
{
    return {0, QLabel::minimumSizeHint().height()};
}
QSize StatusLine::sizeHint() const
{
    return {0, QLabel::sizeHint().height()};
}

void StatusLine::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    refit();
}

void StatusLine::refit()
{
    const int width = contentsRect().width() - 2 * margin() - (indent() > 0 ? indent() : 0);
    setText(fitted(m_full, m_path, fontMetrics(), width));
}

QString StatusLine::fitted(const QString &text, const QString &path, const QFontMetrics &metrics, int width)
{
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    const qsizetype at = path.isEmpty() ? -1 : text.indexOf(path);
    if (at >= 0) {
        const QString before = text.left(at);
        const QString after = text.mid(at + path.size());
        // A pixel of slack: the advances of the parts need not add up exactly to the whole's.
        const int room = width - metrics.horizontalAdvance(before) - metrics.horizontalAdvance(after) - 1;
        // Worth it only while a few characters of the path stay beside the "…".
        if (room >= metrics.horizontalAdvance(QStringLiteral("/…/ab"))) {
            const QString shortPath = metrics.elidedText(path, Qt::ElideMiddle, room);
            if (!shortPath.isEmpty())
                return before + shortPath + after;
        }
    }
    return metrics.elidedText(text, Qt::ElideMiddle, width);
}
