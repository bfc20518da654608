// SPDX-License-Identifier: GPL-3.0-or-later
#include "bildansicht.h"

#include <QPainter>

// Shows one image on a translucent background: setBild() stores it and schedules a repaint, and
// paintEvent() draws it smoothly scaled to the widget when gestreckt is set, otherwise unscaled
// from the top-left corner.
BildAnsicht::BildAnsicht(QWidget *parent, bool gestreckt) : QWidget(parent), m_gestreckt(gestreckt)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void BildAnsicht::setBild(const QImage &bild)
{
    m_bild = bild;
    update();
}

void BildAnsicht::paintEvent(QPaintEvent *)
{
    if (m_bild.isNull())
        return;
    QPainter p(this);
    if (m_gestreckt) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(rect(), m_bild);
    } else {
        p.drawImage(0, 0, m_bild);
    }
}
