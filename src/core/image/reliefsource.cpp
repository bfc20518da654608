// SPDX-License-Identifier: GPL-3.0-or-later
#include "reliefsource.h"

#include "border.h"
#include "imageload.h"

#include <algorithm>

// Holds one picture, as an 8-bit image or as 16-bit heights, and derives edge fills and depth
// options from its gray figures. Loading and both factories move the raster in first, set
// m_sixteen for heights, and then call takeFigures, which picks the raster by that flag. Edge
// calls later use the stored lowest and highest gray, and the default depth uses the stored aspect
// ratio.
ReliefSource ReliefSource::load(const QString &path, HeightBits bits, const LoadCancel &cancelled)
{
    LoadedImage loaded = ::load(path, LoadOptions{bits == HeightBits::KeepSixteen, cancelled});
    // The figures of 100 megapixels take a good part of a second: a cancel is heard in them too.
    ReliefSource s;
    if (loaded.sixteenBit) {
        s.m_image16 = std::move(loaded.levels);
        s.m_sixteen = true;
    } else {
        s.m_image = std::move(loaded.image);
    }
    s.takeFigures(cancelled);
    return s;
}

ReliefSource ReliefSource::fromImage(Bild image)
{
    ReliefSource s;
    s.m_image = std::move(image);
    s.takeFigures();
    return s;
}

ReliefSource ReliefSource::fromHeights(Image16 heights, int minLevel, int maxLevel, double aspectRatio)
{
    ReliefSource s;
    s.m_image16 = std::move(heights);
    s.m_sixteen = true;
    s.takeFigures();
    // Set after takeFigures, which would overwrite them with the measured levels; m_levels stays
    // as measured.
    s.m_min = minLevel;
    s.m_max = maxLevel;
    // Zero or a negative ratio keeps width / height from takeFigures.
    if (aspectRatio > 0)
        s.m_aspectRatio = aspectRatio;
    return s;
}

void ReliefSource::takeFigures(const LoadCancel &cancelled)
{
    if (m_sixteen) {
        const GrayStatistics16 st = statistics16(m_image16, cancelled);
        m_min = st.minGray;
        m_max = st.maxGray;
        m_levels = st.levelCount;
        m_type = ImageType::Grayscale;
    } else {
        const GrayStatistics st = BildKonvertieren(m_image, cancelled);
        m_min = st.minGray;
        m_max = st.maxGray;
        m_levels = st.levelCount;
        m_type = st.type;
    }
    m_aspectRatio = double(width()) / double(height());
}

int ReliefSource::width() const
{
    return m_sixteen ? m_image16.width() : m_image.width();
}

int ReliefSource::height() const
{
    return m_sixteen ? m_image16.height() : m_image.height();
}

QString ReliefSource::typeText() const
{
    return m_sixteen ? QStringLiteral("Grayscale, 16 bits") : QLatin1String(imageTypeText(m_type));
}

void ReliefSource::fillEdge(EdgeFill fill)
{
    // The stored figures stay unchanged by a fill, so edgeIs looks for the same level afterwards.
    const int level = fill == EdgeFill::Bright ? m_max : m_min;
    if (m_sixteen)
        fillBorder(m_image16, std::uint16_t(level));
    else
        fillBorder(m_image, std::uint8_t(level));
}

bool ReliefSource::edgeIs(EdgeFill fill) const
{
    const int level = fill == EdgeFill::Bright ? m_max : m_min;
    return m_sixteen ? borderHasValue(m_image16, std::uint16_t(level))
                     : RandHatFarbe(m_image, std::uint8_t(level));
}

long long ReliefSource::squares() const
{
    // Squares lie between neighbouring pixels: 4 x 3 pixels give 3 * 2 = 6, a single row or column
    // none.
    return (long long)std::max(width() - 1, 0) * (long long)std::max(height() - 1, 0);
}

double ReliefSource::defaultDepth(double width) const
{
    return std::clamp(::defaultDepth(width, m_aspectRatio), kDepthRange.min, kDepthRange.max);
}

ReliefOptions ReliefSource::optionsFor(ReliefOptions base, std::optional<double> depth) const
{
    TWerte &w = base.values;
    // A given depth is taken unclamped, unlike the default. It must be set before raiseTotalDepth
    // compares against it.
    w.Tiefe3D = depth ? *depth : defaultDepth(w.Breite3D);
    raiseTotalDepth(w, base.embossed);
    return base;
}

// Depth 5 with total 3 raises the total to 5, or to the range's maximum if that is lower; embossed
// values stay untouched.
void raiseTotalDepth(TWerte &values, bool embossed)
{
    // Written as "not (G >= T)" so a total depth that is not a number is raised too.
    if (!embossed && !(values.GesamtTiefe3D >= values.Tiefe3D))
        values.GesamtTiefe3D = std::min(values.Tiefe3D, kTotalDepthRange.max);
}
