// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The curved placements (options.h, Bending): the flat run is made as always, then every face
// is cut into slices along X and each corner is carried onto the curve.
//
// - Cutting: a piece that crosses a cut line is split there. The point where an edge crosses a
//   line is computed from the edge's two ends in a fixed order, so the two pieces that share
//   the edge get the same point, and the inner cut of a piece is shared only by its own
//   slices: the mesh stays closed, edge for edge. The surface is not changed by the cuts (the
//   new corners lie on the flat pieces); a slice is narrow enough that its flat pieces on the
//   curve stay within the chord error the caller allowed.
// - Bending: X becomes the angle X / radius around an axis parallel to the image's columns,
//   the height Z above the floor is laid along the radius (outwards from the smooth side, or
//   inwards with the relief inside), and the image's Y becomes the height along the axis. The
//   model stands on Z = 0 with its box's corner at the origin, as a flat one does; the picture
//   reads from outside, the arc's middle faces -Y.
// - The cylinder's seam: the last column lies where the first does (it is the first column
//   again, at angle 2 pi, taken as 0 exactly), so the walls at both ends coincide; they are
//   left out and the two borders join.

#include "coordinates.h"
#include "facesink.h"

#include <vector>

/// The X of the cut lines for slices at most sliceWidth wide across the mapping's columns: on
/// column lines, every so many columns, or between them where a column is wider than a slice.
std::vector<double> sliceCuts(const CoordinateMapping &mapping, double sliceWidth);

/// The bend itself: where a flat corner lies on the curve.
class Bend
{
public:
    /// width: the flat relief's width (the cylinder's seam lies at 0 and width). floorZ: the
    /// flat solid's floor, which becomes the smooth side at bending.radius; topZ: its highest
    /// level. The part is placed with its box's lowest corner at the origin, like a flat one.
    Bend(const Bending &bending, double width, double floorZ, double topZ);

    void place(double x, double y, double z, double *out) const;
    /// True when the bend mirrors (the relief inside): corners must turn the other way round.
    bool mirrors() const { return m_bending.reliefInside; }
    /// The X a flat corner is welded at: the cylinder's last column is its first.
    double seamX(double x) const { return m_ring && x == m_width ? 0.0 : x; }
    const Bending &bending() const { return m_bending; }
    /// Where the axis lies (it runs along Z).
    double axisX() const { return m_axisX; }
    double axisY() const { return m_axisY; }
    double width() const { return m_width; }

private:
    Bending m_bending;
    double m_width, m_floor;
    bool m_ring;
    double m_sign;   // +1 relief outside, -1 inside
    double m_offset; // X of the angle 0
    double m_axisX, m_axisY;
};

/// Cuts the faces into slices and hands them on bent, or (placeCorners false, for a sink that
/// bends them itself, FaceSink::bendsCorners) cut and turned but with flat corners, the
/// cylinder's last column given the X of its first.
class BendSink : public FaceSink
{
public:
    /// cuts: the X of the cut lines, increasing, strictly inside (0, width).
    BendSink(FaceSink &out, const Bend &bend, std::vector<double> cuts, bool placeCorners = true);

    void add(const TReal3DFace &face) override;
    void addTriangle(const Triangle &t) override;

private:
    struct P
    {
        double x, y, z;
    };
    void slice(const P &a, const P &b, const P &c);
    void handOn(const P &a, const P &b, const P &c);
    void put(const P &p, double *out) const;
    P cross(const P &a, const P &b, double x) const;
    bool onSeam(const P &a, const P &b, const P &c) const;

    FaceSink &m_out;
    Bend m_bend;
    std::vector<double> m_cuts;
    bool m_place;
};
