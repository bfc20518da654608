// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "grayconversion.h"
#include "imageload.h"
#include "options.h"
#include "raster.h"
#include "reliefinput.h"

#include <QString>

#include <optional>

/// Which edge fill to apply: paint the one-pixel border in the darkest or the brightest level.
enum class EdgeFill {
    Dark,
    Bright,
};

/// How many bits of height a source keeps.
enum class HeightBits {
    Eight,       ///< always the 8-bit working image (the window shows and uses 8 bits)
    KeepSixteen, ///< a 16-bit PNG keeps all 16 bits of its heights (the converter)
};

/// One image prepared for runs: loaded, turned into gray levels with its statistics and aspect
/// ratio, optionally edge-filled, and able to derive the options that follow from the image
/// (default depth, total depth raised to the depth). The window and the converter both prepare
/// their runs through it, so the same file and settings give the same bytes from both. The run
/// itself takes withInput(): BildAuslesen (pipeline.h) or saveRelief (save.h).
class ReliefSource
{
public:
    /// Loads and converts `path` (one pass over the file, see ::load). Throws TalvorinError
    /// naming the file when it cannot be read, LoadCancelled when `cancelled` says so.
    static ReliefSource load(const QString &path, HeightBits bits, const LoadCancel &cancelled = {});
    /// Wraps an 8-bit image already in memory (converted to gray here).
    static ReliefSource fromImage(Bild image);
    /// Wraps 16-bit heights whose range is given rather than found: `minLevel` maps to Z 0 and
    /// `maxLevel` to the full depth whatever the heights hold (a lithophane's thickness).
    /// aspectRatio: the width / height the run lays the grid out at; 0 takes the heights'.
    static ReliefSource fromHeights(Image16 heights, int minLevel, int maxLevel, double aspectRatio = 0);

    bool is16Bit() const { return m_sixteen; }
    int width() const;
    int height() const;
    /// Verhaeltnis: width / height as loaded.
    double aspectRatio() const { return m_aspectRatio; }
    /// Darkest and brightest level and the number of distinct levels, on the 0-255 scale or,
    /// for 16-bit heights, on the 0-65535 scale. Taken at load time: an edge fill does not
    /// change them (the window's figures stay those of the file).
    int minLevel() const { return m_min; }
    int maxLevel() const { return m_max; }
    int levels() const { return m_levels; }
    /// The kind of picture the file held (colour, black/white, grayscale); 16-bit heights are
    /// grayscale.
    ImageType type() const { return m_type; }
    /// "Color image", "Black/white", "Grayscale", or "Grayscale, 16 bits".
    QString typeText() const;

    /// The 8-bit working image (gray after conversion). For 16-bit heights it is empty.
    const Bild &image() const { return m_image; }
    /// The 16-bit heights; empty for an 8-bit image.
    const Image16 &levels16() const { return m_image16; }

    /// Paints the one-pixel border in the darkest or brightest level.
    void fillEdge(EdgeFill fill);
    /// True when the whole one-pixel border has the darkest (Dark) or brightest level.
    bool edgeIs(EdgeFill fill) const;

    /// (W - 1) x (H - 1): the pixel squares of the full grid.
    long long squares() const;

    /// The default relief depth for a relief `width` wide, within the depth field's range.
    double defaultDepth(double width) const;

    /// The options of a run: `base` with the depth set to `depth` (or the image's default when
    /// absent) and the total depth raised to the depth when the relief is sunk.
    ReliefOptions optionsFor(ReliefOptions base, std::optional<double> depth) const;

    /// Calls `f` with the run's input: a ReliefInput or, for 16-bit heights, a ReliefInput16.
    template <class F> decltype(auto) withInput(F &&f) const
    {
        if (m_sixteen)
            return f(ReliefInput16{m_image16, m_aspectRatio, std::uint16_t(m_min), std::uint16_t(m_max)});
        return f(ReliefInput{m_image, m_aspectRatio, std::uint8_t(m_min), std::uint8_t(m_max)});
    }

private:
    ReliefSource() = default;
    void takeFigures(const LoadCancel &cancelled = {});

    Bild m_image;
    Image16 m_image16;
    bool m_sixteen = false;
    double m_aspectRatio = 1;
    int m_min = 0;
    int m_max = 0;
    int m_levels = 0;
    ImageType m_type = ImageType::Grayscale;
};

/// The total depth raised to the relief depth when the relief is sunk into its block and the
/// block would be shallower than the relief (the block must hold it); embossed reliefs stand
/// on the rim and keep any total depth.
void raiseTotalDepth(TWerte &values, bool embossed);
