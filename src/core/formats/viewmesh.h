// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "previewmesh.h"

#include <cstdint>
#include <vector>

/// The mesh the 3D preview draws for a relief too large to draw face by face: the relief as an
/// adaptive mesh within a bound the screen cannot show (half a pixel at the current zoom), with
/// its block or walls, as flat-shaded triangles. A 1000 x 1000 photo is a few ten thousand
/// triangles then instead of a million faces, and zooming in asks for a finer bound.
///
/// Faces arrive through FaceSink: triangles as they are, the block's quadrilaterals as two
/// triangles that keep the quad's normal and outline. Positions are kept as floats, which is
/// finer than any pixel of the view.
class ViewMesh : public FaceSink
{
public:
    void add(const TReal3DFace &face) override;
    void addTriangle(const Triangle &t) override;

    /// The box every corner grows (it always holds the origin, as the face-by-face preview's).
    const PreviewBox &box() const { return m_box; }
    std::size_t triangleCount() const { return m_corners.size() / 9; }
    bool empty() const { return m_corners.empty(); }
    /// The bound the relief was meshed within, in model units (0: lossless).
    double tolerance() const { return m_tolerance; }
    void setTolerance(double t) { m_tolerance = t; }
    /// The factor the image was reduced by before meshing (1: the image itself).
    int reduction() const { return m_reduction; }
    void setReduction(int r) { m_reduction = r; }

    /// Per triangle corner: position shifted by `box`'s half extents (as the face-by-face
    /// preview shifts), the triangle's normal, and the colour of "Simulate transparency" as
    /// RGBA bytes (green from the triangle's mean height).
    struct SolidVertex
    {
        float position[3];
        float normal[3];
        std::uint8_t colour[4];
    };
    std::vector<SolidVertex> solidVertices(const PreviewBox &box) const;

    /// Outline edges, each once: positions shifted by `box`'s half extents (three floats per
    /// vertex, corners at one position shared) and two vertex indices per edge. A block face
    /// gives its four sides, not the diagonal that splits it.
    struct Wire
    {
        std::vector<float> positions;
        std::vector<std::uint32_t> edges;
    };
    Wire wire(const PreviewBox &box) const;

private:
    void push(const double *a, const double *b, const double *c, const std::array<double, 3> &normal,
              bool diagonalAfter);

    PreviewBox m_box;
    std::vector<float> m_corners;       ///< nine floats per triangle
    std::vector<float> m_normals;       ///< three floats per triangle
    std::vector<std::uint8_t> m_hidden; ///< per triangle: bit k set when edge k (k to k + 1) is a diagonal
    double m_tolerance = 0;
    int m_reduction = 1;
};

/// What to make a view mesh of.
struct ViewMeshRequest
{
    ReliefOptions options; ///< the run's options; the surface becomes the adaptive mesh
    double tolerance = 0;  ///< the bound in model units (0: lossless)
    int reduction = 1;     ///< the image reduced by this factor first (reducedImage), for a coarse mesh
};

/// Runs the relief into a view mesh: the image (reduced when asked, same extent and gray
/// range), meshed adaptively within the tolerance, with the options' closure. `progress` is
/// asked with rows done and rows in all and may cancel; the mesh is then incomplete and
/// `cancelled` is returned true.
template <class P>
bool buildViewMesh(const RunInput<P> &input, const ViewMeshRequest &request, ViewMesh &mesh,
                   const RowProgress &progress = {});

/// The bound a view needs: half of `unitsPerPixel`, rounded down to a power of two times the
/// relief's level step (Tiefe3D over the gray range) so that small view changes reuse a mesh.
/// Below one level step it is 0 (lossless: the levels are whole numbers, nothing finer exists).
double viewTolerance(double unitsPerPixel, double levelStep);

/// About how many triangles the adaptive mesh of `image` needs within `toleranceLevels` gray
/// steps, from a sample of at most about 250000 pixels: twice the pixels that leave the straight
/// line through their neighbours, across or down, by more than the bound (each needs a vertex).
/// It costs milliseconds where the mesh itself may cost minutes (noise at every pixel).
template <class P> double estimatedTriangles(const Raster<P> &image, double toleranceLevels);
