// SPDX-License-Identifier: GPL-3.0-or-later
#include "imageview.h"

#include <QPainter>

ImageView::ImageView(QWidget *parent, bool gestreckt) : QWidget(parent), m_gestreckt(gestreckt)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void ImageView::setBild(const QImage &image)
{
    m_bild = image;
    update();
}

void ImageView::paintEvent(QPaintEvent *)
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
