// SPDX-License-Identifier: GPL-3.0-or-later
#include "imageview.h"

#include <QPainter>

ImageView::ImageView(QWidget *parent, bool stretched) : QWidget(parent), m_stretched(stretched)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void ImageView::setImage(const QImage &image)
{
    m_image = image;
    m_shrunk = QImage();
    update();
}

void ImageView::paintEvent(QPaintEvent *)
{
    if (m_image.isNull())
        return;
    QPainter p(this);
    if (!m_stretched) {
        p.drawImage(0, 0, m_image);
        return;
    }
    const QSize target = size();
    if (target.width() >= m_image.width() && target.height() >= m_image.height()) {
        // Enlarged: nearest pixel, so a 3 x 3 image shows nine sharp squares, not a blur.
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawImage(rect(), m_image);
        return;
    }
    // Reduced: averaged over the pixels each screen pixel covers, kept until the size changes.
    if (m_shrunk.size() != target)
        m_shrunk = m_image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    p.drawImage(0, 0, m_shrunk);
}
