// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "bend.h"
#include "byteoutput.h"
#include "meshwriter.h"
#include "zipwriter.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

/// The 3MF writer (3MF core format, version 1.3): a zip package (Open Packaging Conventions) of
/// `[Content_Types].xml`, `_rels/.rels` and `3D/3dmodel.model`, whose one mesh object holds every
/// corner once as a `<vertex>` and every triangle as three vertex indices, and one build item.
///
/// Written in one pass with bounded memory. The vertices must precede the triangles in the
/// model, but both become known together while the faces arrive, so the triangles go, deflated,
/// to a temporary file beside the target and are spliced into the package after the vertices
/// (raw deflate data ends on a byte boundary after a full flush, so the compressed pieces join
/// without compressing anything twice). The triangles are most of the package, so while it is
/// written the disk holds it about twice. The temporary file has no name (POSIX: O_TMPFILE, or
/// a name removed as soon as the file is open), so no way of ending leaves it behind; its errors
/// read as the target's: "Cannot save "<target>": writing failed (the disk is full)."
///
/// Shared corners without a table of all corners: a corner at an image grid position (an X of
/// the column table and a Y of the row table) is looked up in a window of the two grid rows the
/// faces of one image row use, or in the lines of the image's border, which the solid's walls
/// reach back to at the end. Each grid position keeps the first height seen there; another height
/// at the same position (a wall's foot) and corners off the grid (rim, floor, cube) go to a small
/// table of their own, which holds O(W + H) corners. Corners are equal when their doubles are.
///
/// Numbers: each coordinate as the shortest text that reads back as the same 32-bit float,
/// i.e. exactly the value the binary STL stores and the slicers keep. The mesh's connectivity
/// is in the indices, not in the numbers, so no rounding can open a watertight solid.
///
/// As a MeshWriter it starts the package of `title` and `unitIndex` given here, and refuses to
/// finish a mesh without triangles (3MF needs at least one), naming `target`.
class ThreeMfWriter : public MeshWriter
{
public:
    /// columnX: the X of every image column (increasing); rowY: the Y of every image row
    /// (decreasing), as the generation computes them. Either may be empty (no grid).
    /// scratchFolder: where the triangles wait, the folder of the file that is replaced (for a
    /// symbolic link the folder of the file it leads to).
    ThreeMfWriter(Output &out, const QString &scratchFolder, std::vector<double> columnX,
                  std::vector<double> rowY, std::string title = {}, int unitIndex = 0,
                  std::string target = {});
    ~ThreeMfWriter();
    ThreeMfWriter(const ThreeMfWriter &) = delete;
    ThreeMfWriter &operator=(const ThreeMfWriter &) = delete;

    /// Forces the Zip64 layout of the model entry, or its absence (otherwise chosen when the
    /// mesh could make a model of 4 GiB or more). Call before begin(); for tests.
    void setLargeModel(bool large)
    {
        m_large = large;
        m_largeForced = true;
    }
    /// Writes every vertex carried onto the curve of `bend`: the corners then come flat (the
    /// run's BendSink leaves them so, bendsCorners()) and are welded at their grid positions,
    /// so a bent relief needs no more memory than a flat one.
    void setBend(const Bend &bend) { m_bend = bend; }
    bool bendsCorners() const override { return m_bend.has_value(); }

    /// True when the model entry is written with Zip64 sizes (known after begin()).
    bool largeModel() const { return m_large; }
    /// The grid alone may pass 4 GiB of text: the adaptive mesh's triangle count decides then.
    bool needsTriangleCount() const override { return m_large && !m_largeForced; }

    /// Starts the package. title: the metadata Title (the image's name); unitIndex as in
    /// ReliefOptions: 0 millimeter, any other inch. Throws TalvorinError when the temporary file
    /// cannot be made. finish() reaches the test point "3mf-splice" (savepoints.h) before it
    /// splices the triangles in.
    void begin(std::string_view title, int unitIndex);
    void begin(const MeshPlan &plan) override;
    /// Two triangles, corners 0, 2, 3 and 0, 3, 1, as in the STL files.
    void face(const TReal3DFace &face) override;
    /// One triangle, corners in the given order.
    void triangle(const Triangle &t) override;
    /// Completes the model and the package and flushes everything. Throws TalvorinError, also
    /// when no triangle was written.
    void finish() override;

    /// Triangles written. A triangle with two equal corners (a face of zero width) is left out:
    /// 3MF requires three distinct vertices.
    long long triangles() const override { return m_triangles; }
    long long vertices() const { return m_vertexCount; }
    /// Corners kept in the side table (off the grid): for tests of the memory bound.
    std::size_t sideTableSize() const { return m_side.size(); }

private:
    struct Slot
    {
        double z = 0;
        std::uint32_t index = kNone;
    };
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    std::uint32_t vertex(const double *p);
    Slot *slot(int column, int row);
    int columnOf(double x) const;
    int rowOf(double y) const;
    std::uint32_t newVertex(const double *p);
    void writeTriangle(const double *a, const double *b, const double *c);
    void flushVertexText();
    void flushTriangleText();

    std::optional<Bend> m_bend;
    ZipWriter m_zip;
    QString m_scratchFolder;
    std::string m_title;
    int m_unitIndex = 0;
    std::string m_target;
    std::vector<double> m_x, m_y;
    int m_w = 0, m_h = 0;
    bool m_large = false;
    bool m_largeForced = false;

    // The grid rows m_base and m_base + 1 (inner columns), and the border lines.
    int m_base = -2;
    // False when the grid corners come in any order (the adaptive mesh): the inner ones then
    // all go to the side table, which holds the mesh's vertices only.
    bool m_rowOrder = true;
    std::vector<Slot> m_rowA, m_rowB;
    std::vector<Slot> m_top, m_bottom, m_left, m_right;
    int m_colHint = 0, m_rowHint = 0;

    struct KeyHash
    {
        std::size_t operator()(const std::array<std::uint64_t, 3> &k) const;
    };
    std::unordered_map<std::array<std::uint64_t, 3>, std::uint32_t, KeyHash> m_side;

    struct Numbers;
    std::unique_ptr<Numbers> m_numbers;
    std::vector<char> m_vertexText, m_triangleText;
    std::size_t m_vertexUsed = 0, m_triangleUsed = 0;
    class Scratch;
    std::unique_ptr<Scratch> m_scratch;
    std::unique_ptr<Deflater> m_triangleDeflater;
    class DeflateThread;
    std::unique_ptr<DeflateThread> m_deflateThread; // after the deflater: ends before it
    std::uint32_t m_vertexCount = 0;
    long long m_triangles = 0;
};
