// SPDX-License-Identifier: GPL-3.0-or-later
#include "cursors.h"

#include <QBitmap>
#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace {

constexpr int kGroesse = 32;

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
QCursor zeichne(const std::function<void(QPainter &, qreal)> &symbol)
{
    QBitmap image(kGroesse, kGroesse);
    QBitmap maske(kGroesse, kGroesse);
    for (QBitmap *b : {&image, &maske}) {
        b->clear();
        QPainter p(b);
        p.setRenderHint(QPainter::Antialiasing, false);
        const bool istMaske = b == &maske;
        const qreal breite = istMaske ? 4.0 : 2.0;
        p.setPen(QPen(Qt::color1, istMaske ? 2.0 : 0.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(istMaske ? Qt::color1 : Qt::color0);
        p.drawPath(arrowHead());
        p.setBrush(Qt::NoBrush);
        symbol(p, breite);
    }
    return QCursor(image, maske, 0, 0);
}

} // namespace

namespace Cursors {

QCursor drehen()
{
    return zeichne([](QPainter &p, qreal breite) {
        p.setPen(QPen(Qt::color1, breite, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        // Three quarters of a circle around (20, 20), open at the top right, with an arrow head.
        const QRectF circle(12, 12, 16, 16);
        p.drawArc(circle, 45 * 16, 270 * 16);
        QPainterPath kopf;
        kopf.moveTo(28, 13);
        kopf.lineTo(28, 20);
        kopf.lineTo(21, 20);
        p.setBrush(Qt::NoBrush);
        p.drawPath(kopf);
    });
}

QCursor lupe()
{
    return zeichne([](QPainter &p, qreal breite) {
        p.setPen(QPen(Qt::color1, breite, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawEllipse(QRectF(11, 11, 12, 12));
        p.setPen(QPen(Qt::color1, breite + 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(22, 22), QPointF(29, 29));
    });
}

} // namespace Cursors
