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
constexpr double kWuerfelLinks = 36, kWuerfelRechts = 202; // the cube's outline
constexpr double kRandOben = 40, kWuerfelUnten = 76;       // rim top, cube bottom
constexpr double kReliefLinks = 76, kReliefRechts = 162;   // the relief (the cube's pocket)
constexpr double kReliefBoden = 60;                        // floor of the pocket / base of the relief
constexpr double kErhabenOben = 8;                         // top of a raised relief
constexpr double kBreiteMass = 104;                        // y of the width dimension, below its field
constexpr double kRandMass = 7;                            // y of the border width dimension
constexpr double kGesamtMass = 12;                         // x of the total depth dimension
constexpr double kTiefeMass = 293;                         // x of the relief depth dimension

// The gray values of the sample row of pixels that the relief shows.
constexpr std::array<int, 11> kPixel{235, 190, 130, 70, 25, 80, 150, 210, 120, 55, 230};

const QColor kMassFarbe(0, 0, 128);         // dimension lines: navy, like the values
const QColor kHilfsFarbe(90, 100, 150);     // extension lines
const QColor kKoerperFarbe(214, 222, 234);  // cut material of the cube
const QColor kSchraffur(150, 164, 190);     // hatching of the cut
const QColor kKante(45, 55, 80);            // outlines

QPixmap leer(int w, int h)
{
    QPixmap p(w, h);
    p.fill(Qt::transparent);
    return p;
}

void pfeil(QPainter &p, QPointF spitze, QPointF richtung)
{
    // A filled arrowhead 6 px long whose tip is at `spitze`, pointing along `richtung`.
    const QPointF quer(-richtung.y(), richtung.x());
    const QPolygonF kopf{spitze, spitze - richtung * 6 + quer * 2.5, spitze - richtung * 6 - quer * 2.5};
    p.setPen(Qt::NoPen);
    p.setBrush(kMassFarbe);
    p.drawPolygon(kopf);
}

/// A dimension line from a to b (horizontal or vertical) with arrowheads at both ends.
void masslinie(QPainter &p, QPointF a, QPointF b)
{
    p.setPen(QPen(kMassFarbe, 1));
    p.drawLine(a, b);
    QPointF d = b - a;
    const double len = std::hypot(d.x(), d.y());
    d /= len;
    pfeil(p, a, -d);
    pfeil(p, b, d);
}

void hilfslinie(QPainter &p, QPointF a, QPointF b)
{
    p.setPen(QPen(kHilfsFarbe, 1, Qt::DotLine));
    p.drawLine(a, b);
}

/// Height of column i above the base, 0..hub, following its gray value.
double saeulenHoehe(int i, bool dunkelHoch, double hub)
{
    const double hell = kPixel[std::size_t(i)] / 255.0;
    return (dunkelHoch ? 1.0 - hell : hell) * hub;
}

void relief(QPainter &p, bool dunkelHoch, bool embossed)
{
    const double oben = embossed ? kErhabenOben : kRandOben;
    const double spalte = (kReliefRechts - kReliefLinks) / double(kPixel.size());
    // Each pixel becomes a column in its own gray; the top line is the relief surface.
    QPolygonF profil;
    for (int i = 0; i < int(kPixel.size()); ++i) {
        const double x0 = kReliefLinks + i * spalte;
        const double top = embossed ? kRandOben - saeulenHoehe(i, dunkelHoch, kRandOben - oben)
                                   : kReliefBoden - saeulenHoehe(i, dunkelHoch, kReliefBoden - kRandOben);
        const int g = kPixel[std::size_t(i)];
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(g, g, g));
        p.drawRect(QRectF(x0, top, spalte, kReliefBoden - top));
        profil << QPointF(x0, top) << QPointF(x0 + spalte, top);
    }
    profil.prepend(QPointF(kReliefLinks, kReliefBoden));
    profil.append(QPointF(kReliefRechts, kReliefBoden));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kKante, 1.5));
    p.drawPolyline(profil);

    // Width below, depth at the right.
    hilfslinie(p, {kReliefLinks, kReliefBoden}, {kReliefLinks, kBreiteMass + 4});
    hilfslinie(p, {kReliefRechts, kReliefBoden}, {kReliefRechts, kBreiteMass + 4});
    masslinie(p, {kReliefLinks, kBreiteMass}, {kReliefRechts, kBreiteMass});
    const double unten = embossed ? kRandOben : kReliefBoden;
    hilfslinie(p, {kReliefRechts, oben}, {kTiefeMass + 4, oben});
    hilfslinie(p, {kReliefRechts, unten}, {kTiefeMass + 4, unten});
    masslinie(p, {kTiefeMass, oben}, {kTiefeMass, unten});
}

void cube(QPainter &p)
{
    // The cube in section: a block with a pocket for the relief.
    const QPolygonF umriss{{kWuerfelLinks, kRandOben},  {kReliefLinks, kRandOben},   {kReliefLinks, kReliefBoden},
                           {kReliefRechts, kReliefBoden}, {kReliefRechts, kRandOben}, {kWuerfelRechts, kRandOben},
                           {kWuerfelRechts, kWuerfelUnten}, {kWuerfelLinks, kWuerfelUnten}};
    QPainterPath pfad;
    pfad.addPolygon(umriss);
    pfad.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(kKoerperFarbe);
    p.drawPath(pfad);
    p.save();
    p.setClipPath(pfad);
    p.setPen(QPen(kSchraffur, 1));
    for (double x = kWuerfelLinks - kWuerfelUnten; x < kWuerfelRechts; x += 7)
        p.drawLine(QPointF(x, kWuerfelUnten), QPointF(x + kWuerfelUnten, 0));
    p.restore();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kKante, 1.5));
    p.drawPath(pfad);

    // Border width at the top left, total depth at the left.
    hilfslinie(p, {kWuerfelLinks, kRandOben}, {kWuerfelLinks, kRandMass - 4});
    hilfslinie(p, {kReliefLinks, kRandOben}, {kReliefLinks, kRandMass - 4});
    masslinie(p, {kWuerfelLinks, kRandMass}, {kReliefLinks, kRandMass});
    hilfslinie(p, {kWuerfelLinks, kRandOben}, {kGesamtMass - 5, kRandOben});
    hilfslinie(p, {kWuerfelLinks, kWuerfelUnten}, {kGesamtMass - 5, kWuerfelUnten});
    masslinie(p, {kGesamtMass, kRandOben}, {kGesamtMass, kWuerfelUnten});
}

QPixmap zeichne(int w, int h, const std::function<void(QPainter &)> &malen)
{
    QPixmap pix = leer(w, h);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    malen(p);
    return pix;
}

} // namespace

namespace Artwork {

QPixmap diagramm(Diagram welches)
{
    return zeichne(kDiagrammBreite, kDiagrammHoehe, [welches](QPainter &p) {
        switch (welches) {
        case Diagram::Wuerfel:
            cube(p);
            break;
        case Diagram::ReliefDunkelHoch:
            relief(p, true, false);
            break;
        case Diagram::ReliefDunkelTief:
            relief(p, false, false);
            break;
        case Diagram::ErhabenDunkelHoch:
            relief(p, true, true);
            break;
        case Diagram::ErhabenDunkelTief:
            relief(p, false, true);
            break;
        }
    });
}

QPixmap helligkeitsKnopf(bool dunkelHoch)
{
    return zeichne(16, 16, [dunkelHoch](QPainter &p) {
        p.setRenderHint(QPainter::Antialiasing, false);
        // The Z arrow.
        p.setPen(QPen(kMassFarbe, 1));
        p.drawLine(3, 15, 3, 3);
        p.drawLine(1, 5, 3, 2);
        p.drawLine(5, 5, 3, 2);
        p.drawPoint(3, 1);
        // A dark and a light bar; the dark one tall or low.
        const int dunkel = dunkelHoch ? 2 : 10;
        const int hell = dunkelHoch ? 10 : 2;
        p.setPen(QColor(20, 20, 20));
        p.setBrush(QColor(40, 40, 40));
        p.drawRect(7, dunkel, 3, 14 - dunkel);
        p.setPen(QColor(110, 110, 110));
        p.setBrush(QColor(235, 235, 235));
        p.drawRect(11, hell, 3, 14 - hell);
    });
}

QPixmap randKnopf(bool weiss)
{
    return zeichne(16, 16, [weiss](QPainter &p) {
        p.setRenderHint(QPainter::Antialiasing, false);
        if (weiss) {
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

QIcon oeffnenIcon()
{
    return QIcon(zeichne(16, 16, [](QPainter &p) {
        const QColor rand(150, 110, 20);
        p.setPen(QPen(rand, 1));
        p.setBrush(QColor(240, 200, 90));
        p.drawPolygon(QPolygonF{{1.5, 3.5}, {6.5, 3.5}, {8, 5}, {13.5, 5}, {13.5, 13.5}, {1.5, 13.5}});
        p.setBrush(QColor(252, 226, 130));
        p.drawPolygon(QPolygonF{{3.5, 7.5}, {15.5, 7.5}, {13.5, 13.5}, {1.5, 13.5}});
    }));
}

QIcon speichernIcon()
{
    return QIcon(zeichne(16, 16, [](QPainter &p) {
        // A disk...
        p.setPen(QPen(kKante, 1));
        p.setBrush(kMassFarbe);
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

QPixmap programmBild(int size)
{
    return zeichne(size, size, [size](QPainter &p) {
        p.scale(size / 32.0, size / 32.0);
        // A block whose top is a relief of gray columns.
        p.setPen(QPen(kKante, 1.2));
        p.setBrush(kKoerperFarbe);
        p.drawRect(QRectF(3, 18, 26, 11));
        const std::array<int, 6> grau{200, 120, 40, 90, 170, 60};
        for (int i = 0; i < 6; ++i) {
            const double h = 4 + (255 - grau[std::size_t(i)]) / 255.0 * 12;
            p.setBrush(QColor(grau[std::size_t(i)], grau[std::size_t(i)], grau[std::size_t(i)]));
            p.drawRect(QRectF(4 + i * 4, 18 - h, 4, h));
        }
    });
}

QIcon programmIcon()
{
    QIcon icon;
    for (int s : {16, 32, 48, 64})
        icon.addPixmap(programmBild(s));
    return icon;
}

} // namespace Artwork
