// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pipeline.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

/// The box the preview centres its picture on: grown by corner 0 of every face only (corners 1
/// to 3 never move it) and always holding the origin, since all six bounds start at 0.
struct PreviewBox
{
    double minX = 0, minY = 0, minZ = 0, maxX = 0, maxY = 0, maxZ = 0;

    void grow(double x, double y, double z);
    /// Half extents; the preview shifts every corner by them.
    double halfWidth() const { return (maxX - minX) / 2; }
    double halfHeight() const { return (maxY - minY) / 2; }
    double halfDepth() const { return (maxZ - minZ) / 2; }
    bool operator==(const PreviewBox &) const = default;
};

/// The faces of one run as the preview draws them: an indexed mesh whose faces share corners.
///
/// Each face is four vertex indices in the drawing order corner 1, 3, 2, 0 (the outline). The
/// preview draws flat-shaded, so a face takes its light from its last vertex, corner 0: every
/// face gets a corner-0 vertex of its own that carries the face's normal and depth shade, while
/// its other three corners share whatever vertex already sits at that exact position. In a
/// relief the corner 0 of a face is the corner 1, 2 or 3 of its neighbours, so an image of
/// W x H pixels needs about W x H vertices for its (W - 1) x (H - 1) faces, and the picture is
/// the one drawing each face on its own gives.
///
/// Faces come in runs whose vertices lie within 65536 of the run's first vertex, so that each
/// index takes 16 bits (a relief's faces reach back one row; a face that would reach further
/// gets fresh copies of its far corners).
///
/// Positions are kept exactly (each coordinate as an index into a table of the distinct values
/// of its axis), because the drawing shifts them by the half extents of the box, which are known
/// only when the run has ended. Vertices are shared when they are met again within about a
/// million vertices (a relief's row above is), which keeps the welding's memory fixed.
class PreviewMesh : public FaceSink
{
public:
    PreviewMesh();

    /// Takes one face (OpenGLAdd3dFace): grows the box by its corner 0 and appends it.
    void add(const TReal3DFace &face) override;

    const PreviewBox &box() const { return m_box; }
    std::size_t faceCount() const { return m_quads.size() / 4; }
    std::size_t vertexCount() const { return m_vertices.size(); }
    bool empty() const { return m_quads.empty(); }

    /// Face i exactly as it was received.
    TReal3DFace face(std::size_t i) const;
    /// The vertices of face i in drawing order (corner 1, 3, 2, 0).
    std::array<std::uint32_t, 4> quad(std::size_t i) const;

    /// Faces from firstFace on (up to the next run's) whose indices count from baseVertex.
    struct Run
    {
        std::size_t firstFace;
        std::uint32_t baseVertex;
    };
    const std::vector<Run> &runs() const { return m_runs; }
    /// Four indices per face in drawing order, each relative to its run's baseVertex.
    const std::vector<std::uint16_t> &quads() const { return m_quads; }

    /// Floats per vertex in writeVertices: position, then normal.
    static constexpr int kFloatsPerVertex = 6;
    /// Writes vertexCount() x 6 floats to `out`: each position shifted by the box's half extents
    /// (X - halfWidth, Y - halfHeight, Z - halfDepth, rounded once to float), then the normal of
    /// the face whose corner 0 the vertex is ((0, 0, 1) for a vertex that is no face's corner 0).
    void writeVertices(float *out) const;
    /// Writes vertexCount() x 3 floats: the colour (0, g, 0) of "Simulate transparency" of the
    /// face whose corner 0 the vertex is, g = depthGreen(Z of the face's corner 1, halfDepth).
    void writeDepthColours(float *out) const;
    /// The shifted position of vertex v, as writeVertices gives it.
    std::array<float, 3> position(std::uint32_t v) const;

    /// The normal of a face: the cross product of its diagonals, (c3 - c0) x (c1 - c2),
    /// normalised. It points toward +Z (the viewer) for relief faces and out of the enclosing
    /// block for its faces. A degenerate face gets (0, 0, 1).
    static std::array<double, 3> normal(const TReal3DFace &face);
    /// Green of a face with "Simulate transparency": 0.6 + 0.4 * (depth - z1) / depth, so higher
    /// faces are darker; with no depth (all faces at one height) 1.0.
    static float depthGreen(double z1, double depth);

private:
    /// The distinct values of one axis, each with its index.
    class Axis
    {
    public:
        std::uint32_t index(double v);
        double value(std::uint32_t i) const { return m_values[i]; }

    private:
        std::vector<double> m_values;
        std::unordered_map<std::uint64_t, std::uint32_t> m_index;
        struct Recent
        {
            std::uint64_t bits = ~std::uint64_t(0);
            std::uint32_t index = 0;
        };
        std::array<Recent, 1024> m_recent{};
    };

    std::uint32_t vertexAt(std::uint64_t key, bool ownCorner);
    std::uint32_t newVertex(std::uint64_t key);
    double coordinate(std::uint32_t v, int axis) const;
    const Run &runOf(std::size_t face) const;
    /// Calls f with the vertices of every face in order.
    template <class F> void forEachQuad(F f) const
    {
        for (std::size_t r = 0; r < m_runs.size(); ++r) {
            const std::size_t end = r + 1 < m_runs.size() ? m_runs[r + 1].firstFace : faceCount();
            const std::uint32_t b = m_runs[r].baseVertex;
            for (std::size_t i = m_runs[r].firstFace; i < end; ++i)
                f(std::array<std::uint32_t, 4>{b + m_quads[4 * i], b + m_quads[4 * i + 1],
                                               b + m_quads[4 * i + 2], b + m_quads[4 * i + 3]});
        }
    }

    PreviewBox m_box;
    std::array<Axis, 3> m_axes;
    /// Per vertex: the three axis indices (21 bits each) and, in the top bit, whether the vertex
    /// is some face's corner 0.
    std::vector<std::uint64_t> m_vertices;
    std::vector<std::uint16_t> m_quads;
    std::vector<Run> m_runs;
    /// The vertex last made or used at a position, by a hash of the position.
    struct RecentVertex
    {
        std::uint64_t key = 0;
        std::uint32_t index = UINT32_MAX;
    };
    std::vector<RecentVertex> m_recentVertex;
    /// The last face and its vertices: in a row of a relief its corners 1 and 3 are the next
    /// face's corners 0 and 2.
    TReal3DFace m_lastFace{};
    std::array<std::uint32_t, 4> m_lastQuad{};
    bool m_hasLast = false;
};

/// A copy of the image reduced by `factor` in both directions: each pixel is the rounded mean
/// gray of a factor x factor block (smaller at the right and bottom edges). The result has
/// ceil(W / factor) x ceil(H / factor) pixels. The same for 16-bit heights.
Bild reducedImage(const Bild &image, int factor);
Image16 reducedImage(const Image16 &image, int factor);

/// The smallest reduction factor that brings (W - 1) x (H - 1) quads to at most `target`,
/// keeping at least 2 pixels across.
int reductionFactor(int W, int H, long long target);
