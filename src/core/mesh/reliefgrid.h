// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "facesink.h"
#include "rastertraits.h"
#include "solid.h"

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

/// The relief as a grid of W x H nodes, one per pixel, for the writers that hand it on as one
/// exact surface instead of faces: the X of every column, the Y of every row and the Z of every
/// pixel, from the same coordinate tables the faces are made of, so the surface passes through
/// exactly the corners of the per-face files.
///
/// Pixels are read as the run reads them: with the watertight solid and "Ignore white pixel",
/// pure white lies on the floor of the depth range (as the solid lays it); without the solid,
/// pure white would leave holes, which one surface cannot have (hasHoles()).
template <class In> class ReliefGrid
{
    using Pixel = typename std::remove_cvref_t<decltype(std::declval<In>().image)>::Pixel;
    using Traits = RasterTraits<Pixel>;

public:
    ReliefGrid(const In &in, const ReliefOptions &o)
        : m_image(in.image), m_tables(coordinatesOf(in, o), Traits::levels),
          m_frame(solidFrame(o, in.aspectRatio)), m_whiteToFloor(o.solid && o.ignoreWhite),
          m_ignoreWhite(o.ignoreWhite), m_whiteLevel(o.darkHigh ? in.maxGray : in.minGray)
    {
    }

    int width() const { return m_image.width(); }
    int height() const { return m_image.height(); }
    double x(int column) const { return m_tables.X[std::size_t(column)]; }
    double y(int row) const { return m_tables.Y[std::size_t(row)]; }
    int level(int column, int row) const
    {
        const auto p = m_image.row(row)[column];
        return (m_whiteToFloor && p == Traits::white) ? m_whiteLevel : pixelLevel(p);
    }
    double z(int column, int row) const { return m_tables.Z[std::size_t(level(column, row))]; }
    /// The Z of every pixel of a row, into `out` (W values).
    void rowZ(int row, std::vector<double> &out) const
    {
        const int W = width();
        out.resize(std::size_t(W));
        const auto *p = m_image.row(row);
        for (int i = 0; i < W; ++i)
            out[std::size_t(i)] = m_tables.Z[std::size_t(
                (m_whiteToFloor && p[i] == Traits::white) ? m_whiteLevel : pixelLevel(p[i]))];
    }
    /// Where the solid's rim, walls and floor lie.
    const SolidFrame &frame() const { return m_frame; }

    /// True when "Ignore white pixel" would cut holes into the surface: pure white pixels and no
    /// solid to lay them down.
    bool hasHoles() const
    {
        if (!m_ignoreWhite || m_whiteToFloor)
            return false;
        for (int r = 0; r < height(); ++r) {
            const auto *p = m_image.row(r);
            for (int i = 0; i < width(); ++i)
                if (p[i] == Traits::white)
                    return true;
        }
        return false;
    }

private:
    const decltype(In::image) &m_image;
    CoordinateTables m_tables;
    SolidFrame m_frame;
    bool m_whiteToFloor;
    bool m_ignoreWhite;
    int m_whiteLevel;
};
