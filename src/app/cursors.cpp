// SPDX-License-Identifier: GPL-3.0-or-later
#include "cursors.h"

#include <QBitmap>
#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace {

constexpr int kSize = 32;

/// The small arrow at the hotspot (0, 0).
QPainterPath arrowHead()
{
    QPainterPath p;
    p.moveTo(0, 0);
    p.lineTo(0, 11);
    p.lineTo(3, 8);
    p.lineTo(6, 13);
    p.lineTo(8, 12);
    p.lineTo(5, 7);
    p.lineTo(9, 7);
    p.closeSubpath();
    return p;
}

/// Draws the cursor twice: the mask with wide strokes (white outline), the picture with
/// narrow black ones on top. symbol(painter, width) draws the action's sign.
QCursor makeCursor(const std::function<void(QPainter &, qreal)> &symbol)
{
    QBitmap image(kSize, kSize);
    QBitmap mask(kSize, kSize);
    for (QBitmap *b : {&image, &mask}) {
        b->clear();
        QPainter p(b);
        p.setRenderHint(QPainter::Antialiasing, false);
        const bool isMask = b == &mask;
        const qreal penWidth = isMask ? 4.0 : 2.0;
        p.setPen(QPen(Qt::color1, isMask ? 2.0 : 0.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(isMask ? Qt::color1 : Qt::color0);
        p.drawPath(arrowHead());
        p.setBrush(Qt::NoBrush);
        symbol(p, penWidth);
    }
    return QCursor(image, mask, 0, 0);
}

} // namespace

namespace Cursors {

QCursor rotate()
{
    return makeCursor([](QPainter &p, qreal penWidth) {
        p.setPen(QPen(Qt::color1, penWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        // Three quarters of a circle around (20, 20), open at the top right, with an arrow head.
        const QRectF circle(12, 12, 16, 16);
        p.drawArc(circle, 45 * 16, 270 * 16);
        QPainterPath head;
        head.moveTo(28, 13);
        head.lineTo(28, 20);
        head.lineTo(21, 20);
        p.setBrush(Qt::NoBrush);
        p.drawPath(head);
    });
}

QCursor magnifier()
{
    return makeCursor([](QPainter &p, qreal penWidth) {
        p.setPen(QPen(Qt::color1, penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawEllipse(QRectF(11, 11, 12, 12));
        p.setPen(QPen(Qt::color1, penWidth + 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(22, 22), QPointF(29, 29));
    });
}

} // namespace Cursors
