// SPDX-License-Identifier: GPL-3.0-or-later
#include "artwork.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <array>
#include <cmath>
#include <functional>

namespace {

// Diagram geometry in picture pixels. The edit fields of the window stand on these lines. The
// right part of the picture below y = 78 stays empty: the derived height ("x 2,500.00") is
// written there, right of the width field, and no line may run through its text.
constexpr double kCubeLeft = 36, kCubeRight = 202;     // the cube's outline
constexpr double kRimTop = 40, kCubeBottom = 76;       // rim top, cube bottom
constexpr double kReliefLeft = 76, kReliefRight = 162; // the relief (the cube's pocket)
constexpr double kReliefBase = 60;                     // floor of the pocket / base of the relief
constexpr double kEmbossedTop = 8;                     // top of a raised relief
constexpr double kWidthDimension = 104;                // y of the width dimension, below its field
constexpr double kRimDimension = 7;                    // y of the border width dimension
constexpr double kTotalDepthDimension = 12;            // x of the total depth dimension
constexpr double kDepthDimension = 293;                // x of the relief depth dimension

// The gray values of the sample row of pixels that the relief shows.
constexpr std::array<int, 11> kPixel{235, 190, 130, 70, 25, 80, 150, 210, 120, 55, 230};

const QColor kDimensionColour(0, 0, 128);    // dimension lines: navy, like the values
const QColor kExtensionColour(90, 100, 150); // extension lines
const QColor kBodyColour(214, 222, 234);     // cut material of the cube
const QColor kHatching(150, 164, 190);       // hatching of the cut
const QColor kOutline(45, 55, 80);           // outlines

QPixmap blank(int w, int h)
{
    QPixmap p(w, h);
    p.fill(Qt::transparent);
    return p;
}

void arrowHead(QPainter &p, QPointF tip, QPointF direction)
{
    // A filled arrowhead 6 px long whose tip is at `tip`, pointing along `direction`.
    const QPointF across(-direction.y(), direction.x());
    const QPolygonF head{tip, tip - direction * 6 + across * 2.5, tip - direction * 6 - across * 2.5};
    p.setPen(Qt::NoPen);
    p.setBrush(kDimensionColour);
    p.drawPolygon(head);
}

/// A dimension line from a to b (horizontal or vertical) with arrowheads at both ends.
void dimensionLine(QPainter &p, QPointF a, QPointF b)
{
    p.setPen(QPen(kDimensionColour, 1));
    p.drawLine(a, b);
    QPointF d = b - a;
    const double len = std::hypot(d.x(), d.y());
    d /= len;
    arrowHead(p, a, -d);
    arrowHead(p, b, d);
}

void extensionLine(QPainter &p, QPointF a, QPointF b)
{
    p.setPen(QPen(kExtensionColour, 1, Qt::DotLine));
    p.drawLine(a, b);
}

/// Height of column i above the base, 0..maxHeight, following its gray value.
double columnHeight(int i, bool darkHigh, double maxHeight)
{
    const double brightness = kPixel[std::size_t(i)] / 255.0;
    return (darkHigh ? 1.0 - brightness : brightness) * maxHeight;
}

void relief(QPainter &p, bool darkHigh, bool embossed)
{
    const double reliefTop = embossed ? kEmbossedTop : kRimTop;
    const double columnWidth = (kReliefRight - kReliefLeft) / double(kPixel.size());
    // Each pixel becomes a column in its own gray; the top line is the relief surface.
    QPolygonF profile;
    for (int i = 0; i < int(kPixel.size()); ++i) {
        const double x0 = kReliefLeft + i * columnWidth;
        const double top = embossed ? kRimTop - columnHeight(i, darkHigh, kRimTop - reliefTop)
                                    : kReliefBase - columnHeight(i, darkHigh, kReliefBase - kRimTop);
        const int g = kPixel[std::size_t(i)];
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(g, g, g));
        p.drawRect(QRectF(x0, top, columnWidth, kReliefBase - top));
        profile << QPointF(x0, top) << QPointF(x0 + columnWidth, top);
    }
    profile.prepend(QPointF(kReliefLeft, kReliefBase));
    profile.append(QPointF(kReliefRight, kReliefBase));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kOutline, 1.5));
    p.drawPolyline(profile);

    // Width below, depth at the right.
    extensionLine(p, {kReliefLeft, kReliefBase}, {kReliefLeft, kWidthDimension + 4});
    extensionLine(p, {kReliefRight, kReliefBase}, {kReliefRight, kWidthDimension + 4});
    dimensionLine(p, {kReliefLeft, kWidthDimension}, {kReliefRight, kWidthDimension});
    const double reliefBottom = embossed ? kRimTop : kReliefBase;
    extensionLine(p, {kReliefRight, reliefTop}, {kDepthDimension + 4, reliefTop});
    extensionLine(p, {kReliefRight, reliefBottom}, {kDepthDimension + 4, reliefBottom});
    dimensionLine(p, {kDepthDimension, reliefTop}, {kDepthDimension, reliefBottom});
}

void cube(QPainter &p)
{
    // The cube in section: a block with a pocket for the relief.
    const QPolygonF outline{{kCubeLeft, kRimTop},        {kReliefLeft, kRimTop},  {kReliefLeft, kReliefBase},
                            {kReliefRight, kReliefBase}, {kReliefRight, kRimTop}, {kCubeRight, kRimTop},
                            {kCubeRight, kCubeBottom},   {kCubeLeft, kCubeBottom}};
    QPainterPath path;
    path.addPolygon(outline);
    path.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(kBodyColour);
    p.drawPath(path);
    p.save();
    p.setClipPath(path);
    p.setPen(QPen(kHatching, 1));
    for (double x = kCubeLeft - kCubeBottom; x < kCubeRight; x += 7)
        p.drawLine(QPointF(x, kCubeBottom), QPointF(x + kCubeBottom, 0));
    p.restore();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kOutline, 1.5));
    p.drawPath(path);

    // Border width at the top left, total depth at the left.
    extensionLine(p, {kCubeLeft, kRimTop}, {kCubeLeft, kRimDimension - 4});
    extensionLine(p, {kReliefLeft, kRimTop}, {kReliefLeft, kRimDimension - 4});
    dimensionLine(p, {kCubeLeft, kRimDimension}, {kReliefLeft, kRimDimension});
    extensionLine(p, {kCubeLeft, kRimTop}, {kTotalDepthDimension - 5, kRimTop});
    extensionLine(p, {kCubeLeft, kCubeBottom}, {kTotalDepthDimension - 5, kCubeBottom});
    dimensionLine(p, {kTotalDepthDimension, kRimTop}, {kTotalDepthDimension, kCubeBottom});
}

QPixmap painted(int w, int h, const std::function<void(QPainter &)> &paint)
{
    QPixmap pix = blank(w, h);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
    return pix;
}

} // namespace

namespace Artwork {

QPixmap diagram(Diagram which)
{
    return painted(kDiagramWidth, kDiagramHeight, [which](QPainter &p) {
        switch (which) {
        case Diagram::Cube:
            cube(p);
            break;
        case Diagram::ReliefDarkHigh:
            relief(p, true, false);
            break;
        case Diagram::ReliefDarkLow:
            relief(p, false, false);
            break;
        case Diagram::EmbossedDarkHigh:
            relief(p, true, true);
            break;
        case Diagram::EmbossedDarkLow:
            relief(p, false, true);
            break;
        }
    });
}

QPixmap brightnessButton(bool darkHigh)
{
    return painted(16, 16, [darkHigh](QPainter &p) {
        p.setRenderHint(QPainter::Antialiasing, false);
        // The Z arrow.
        p.setPen(QPen(kDimensionColour, 1));
        p.drawLine(3, 15, 3, 3);
        p.drawLine(1, 5, 3, 2);
        p.drawLine(5, 5, 3, 2);
        p.drawPoint(3, 1);
        // A dark and a light bar; the dark one tall or low.
        const int darkTop = darkHigh ? 2 : 10;
        const int lightTop = darkHigh ? 10 : 2;
        p.setPen(QColor(20, 20, 20));
        p.setBrush(QColor(40, 40, 40));
        p.drawRect(7, darkTop, 3, 14 - darkTop);
        p.setPen(QColor(110, 110, 110));
        p.setBrush(QColor(235, 235, 235));
        p.drawRect(11, lightTop, 3, 14 - lightTop);
    });
}

QPixmap edgeButton(bool white)
{
    return painted(16, 16, [white](QPainter &p) {
        p.setRenderHint(QPainter::Antialiasing, false);
        if (white) {
            // White on a light button needs a thin gray edge to be seen.
            p.setPen(QColor(120, 120, 120));
            p.setBrush(Qt::NoBrush);
            p.drawRect(1, 1, 13, 13);
            p.drawRect(4, 4, 7, 7);
            p.fillRect(2, 2, 12, 2, Qt::white);
            p.fillRect(2, 12, 12, 2, Qt::white);
            p.fillRect(2, 2, 2, 12, Qt::white);
            p.fillRect(12, 2, 2, 12, Qt::white);
        } else {
            p.fillRect(2, 2, 12, 2, Qt::black);
            p.fillRect(2, 12, 12, 2, Qt::black);
            p.fillRect(2, 2, 2, 12, Qt::black);
            p.fillRect(12, 2, 2, 12, Qt::black);
        }
    });
}

QIcon openIcon()
{
    return QIcon(painted(16, 16, [](QPainter &p) {
        const QColor edgeColour(150, 110, 20);
        p.setPen(QPen(edgeColour, 1));
        p.setBrush(QColor(240, 200, 90));
        p.drawPolygon(QPolygonF{{1.5, 3.5}, {6.5, 3.5}, {8, 5}, {13.5, 5}, {13.5, 13.5}, {1.5, 13.5}});
        p.setBrush(QColor(252, 226, 130));
        p.drawPolygon(QPolygonF{{3.5, 7.5}, {15.5, 7.5}, {13.5, 13.5}, {1.5, 13.5}});
    }));
}

QIcon saveIcon()
{
    return QIcon(painted(16, 16, [](QPainter &p) {
        // A disk...
        p.setPen(QPen(kOutline, 1));
        p.setBrush(kDimensionColour);
        p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 1.5, 1.5);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4, 2, 8, 5));
        // ...whose label shows a little relief.
        p.setBrush(QColor(110, 110, 110));
        p.drawRect(QRectF(5, 4.5, 1.5, 2.5));
        p.drawRect(QRectF(7, 3, 1.5, 4));
        p.drawRect(QRectF(9, 5, 1.5, 2));
        p.setBrush(QColor(190, 200, 215));
        p.drawRect(QRectF(4.5, 10, 7, 4));
    }));
}

QPixmap programPicture(int size)
{
    return painted(size, size, [size](QPainter &p) {
        p.scale(size / 32.0, size / 32.0);
        // A block whose top is a relief of gray columns.
        p.setPen(QPen(kOutline, 1.2));
        p.setBrush(kBodyColour);
        p.drawRect(QRectF(3, 18, 26, 11));
        const std::array<int, 6> grays{200, 120, 40, 90, 170, 60};
        for (int i = 0; i < 6; ++i) {
            const double h = 4 + (255 - grays[std::size_t(i)]) / 255.0 * 12;
            p.setBrush(QColor(grays[std::size_t(i)], grays[std::size_t(i)], grays[std::size_t(i)]));
            p.drawRect(QRectF(4 + i * 4, 18 - h, 4, h));
        }
    });
}

QIcon programIcon()
{
    QIcon icon;
    for (int s : {16, 32, 48, 64})
        icon.addPixmap(programPicture(s));
    return icon;
}

} // namespace Artwork
