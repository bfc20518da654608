// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewmesh.h"

#include "coordinates.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace {

// Collects a relief's triangles in float arrays and turns them into what a renderer draws:
// flat-shaded vertices or an indexed wireframe. buildViewMesh() fills the mesh through
// BildAuslesen(), and both kinds of face end in push(), which extends three parallel arrays:
// triangle t has its corners at 9t, its normal at 3t and its edge flags at t. solidVertices() and
// wire() only read those arrays, so they can be called repeatedly and with different boxes.
// estimatedTriangles() and viewTolerance() need no mesh; they work from an image or a view scale
// alone.
std::array<double, 3> triangleNormal(const double *a, const double *b, const double *c)
{
    const double ux = b[0] - a[0], uy = b[1] - a[1], uz = b[2] - a[2];
    const double vx = c[0] - a[0], vy = c[1] - a[1], vz = c[2] - a[2];
    const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    // Written as a negation so that NaN fails too. A triangle without area has no direction, and
    // dividing by its zero length would put NaN into the normals, so it faces straight up instead.
    if (!(length > 0) || !std::isfinite(length))
        return {0, 0, 1};
    return {nx / length, ny / length, nz / length};
}

// Hashes the bit patterns of three floats. Each value is mixed in before the multiplication, so
// swapping coordinates changes the result.
struct PositionHash
{
    std::size_t operator()(const std::array<std::uint32_t, 3> &p) const
    {
        std::uint64_t h = 0;
        for (std::uint32_t v : p)
            h = (h ^ v) * 0x9E3779B97F4A7C15ull;
        // Multiplication carries only upwards, and round floats have zero low bits (1.0f is
        // 0x3F800000), so the high half is folded down for tables that use the low bits.
        return std::size_t(h ^ (h >> 29));
    }
};

} // namespace

// Extends all three arrays by one triangle, which keeps their indices in step. The box grows from
// the doubles, before they are narrowed to float.
void ViewMesh::push(const double *a, const double *b, const double *c, const std::array<double, 3> &normal,
                    bool diagonalAfter)
{
    for (const double *p : {a, b, c}) {
        m_box.grow(p[0], p[1], p[2]);
        for (int k = 0; k < 3; ++k)
            m_corners.push_back(float(p[k]));
    }
    for (double v : normal)
        m_normals.push_back(float(v));
    // The first triangle of a block face has its diagonal as edge 2 (c to a), the second as
    // edge 0 (a to b).
    m_hidden.push_back(diagonalAfter ? std::uint8_t(4) : std::uint8_t(0));
}

// No edge is hidden here: each side of a lone triangle belongs to the outline.
void ViewMesh::addTriangle(const Triangle &t)
{
    push(&t[0], &t[3], &t[6], triangleNormal(&t[0], &t[3], &t[6]), false);
}

void ViewMesh::add(const TReal3DFace &f)
{
    // The outline runs 0, 1, 3, 2; the diagonal 0-3 splits the face.
    const auto n = PreviewMesh::normal(f);
    // When corners 2 and 3 are the same bytes, the face is already the triangle 0, 1, 3. Its edge
    // 3-0 is then a real side, so it stays visible and no second triangle follows.
    const bool single = std::memcmp(&f[6], &f[9], 3 * sizeof(double)) == 0;
    push(&f[0], &f[3], &f[9], n, !single);
    if (!single) {
        push(&f[0], &f[9], &f[6], n, false);
        // Replaces the 0 that push() just stored: in the triangle 0, 3, 2 the diagonal is edge 0,
        // which is bit 0.
        m_hidden.back() = 1;
    }
}

// Corners are not shared between triangles, because normal and colour belong to the triangle: t
// fills vertices 3t to 3t + 2.
std::vector<ViewMesh::SolidVertex> ViewMesh::solidVertices(const PreviewBox &box) const
{
    const float w = float(box.halfWidth()), h = float(box.halfHeight()), d = float(box.halfDepth());
    std::vector<SolidVertex> out(m_corners.size() / 3);
    for (std::size_t t = 0; t < triangleCount(); ++t) {
        const float *c = &m_corners[9 * t];
        const float meanZ = (c[2] + c[5] + c[8]) / 3;
        const float green = PreviewMesh::depthGreen(double(meanZ), box.halfDepth());
        // Clamping first keeps the rounded value within a byte: 0.5 gives 127.5 and so 128, and
        // 1.2 gives 255.
        const std::uint8_t g = std::uint8_t(std::lround(std::clamp(green, 0.0f, 1.0f) * 255));
        for (int k = 0; k < 3; ++k) {
            SolidVertex &v = out[3 * t + std::size_t(k)];
            v.position[0] = c[3 * k] - w;
            v.position[1] = c[3 * k + 1] - h;
            v.position[2] = c[3 * k + 2] - d;
            std::memcpy(v.normal, &m_normals[3 * t], sizeof v.normal);
            v.colour[0] = 0;
            v.colour[1] = g;
            v.colour[2] = 0;
            v.colour[3] = 255;
        }
    }
    return out;
}

ViewMesh::Wire ViewMesh::wire(const PreviewBox &box) const
{
    Wire out;
    const float w = float(box.halfWidth()), h = float(box.halfHeight()), d = float(box.halfDepth());
    // Corners are welded by exact float bits, before the shift by the half extents, so positions
    // that differ in the last bit stay separate vertices.
    std::unordered_map<std::array<std::uint32_t, 3>, std::uint32_t, PositionHash> index;
    index.reserve(triangleCount() * 2);
    std::unordered_set<std::uint64_t> seen;
    seen.reserve(triangleCount() * 3);
    auto vertex = [&](const float *p) {
        const std::array<std::uint32_t, 3> key{std::bit_cast<std::uint32_t>(p[0]),
                                               std::bit_cast<std::uint32_t>(p[1]),
                                               std::bit_cast<std::uint32_t>(p[2])};
        // The size is read before the new position is appended, so it is the index the new vertex
        // will have. For a known corner the stored index stays.
        auto [it, fresh] = index.try_emplace(key, std::uint32_t(out.positions.size() / 3));
        if (fresh) {
            out.positions.push_back(p[0] - w);
            out.positions.push_back(p[1] - h);
            out.positions.push_back(p[2] - d);
        }
        return it->second;
    };
    for (std::size_t t = 0; t < triangleCount(); ++t) {
        const float *c = &m_corners[9 * t];
        const std::uint32_t v[3] = {vertex(c), vertex(c + 3), vertex(c + 6)};
        for (int k = 0; k < 3; ++k) {
            if (m_hidden[t] & (1u << k))
                continue;
            const std::uint32_t a = v[k], b = v[(k + 1) % 3];
            // Corners that were distinct as doubles can coincide as floats; such an edge has no
            // length.
            if (a == b)
                continue;
            // The smaller index goes into the upper half, so 7-3 and 3-7 give the same key and an
            // edge shared by two triangles is listed once.
            if (seen.insert((std::uint64_t(std::min(a, b)) << 32) | std::max(a, b)).second) {
                out.edges.push_back(a);
                out.edges.push_back(b);
            }
        }
    }
    return out;
}

// Works on a copy of the options, so the request stays unchanged while the adaptive mesh and its
// bound are forced. Returns true when the run went through and false when it was cancelled.
template <class P>
bool buildViewMesh(const RunInput<P> &input, const ViewMeshRequest &request, ViewMesh &mesh,
                   const RowProgress &progress)
{
    ReliefOptions options = request.options;
    options.adaptive = true;
    options.maxDeviation = request.tolerance;
    mesh.setTolerance(request.tolerance);
    // Factors below 1 count as 1, matching the branch below, which reduces only above 1.
    mesh.setReduction(std::max(request.reduction, 1));
    if (request.reduction > 1) {
        // The same gray range and aspect ratio keep heights and extent those of the full relief.
        const auto small = reducedImage(input.image, request.reduction);
        return !BildAuslesen(RunInput<P>{small, input.aspectRatio, input.minGray, input.maxGray}, options,
                             mesh, progress)
                    .cancelled;
    }
    return !BildAuslesen(input, options, mesh, progress).cancelled;
}

template <class P> double estimatedTriangles(const Raster<P> &image, double toleranceLevels)
{
    const int W = image.width(), H = image.height();
    // Without an inner pixel there is nothing to sample, so the full grid counts: 2 x 5 pixels
    // make 4 cells and 8 triangles.
    if (W < 3 || H < 3)
        return 2.0 * std::max(W - 1, 0) * std::max(H - 1, 0);
    // A 2000 x 2000 image gives sqrt(16) = 4, so every fourth pixel both ways, 500 x 500 samples.
    const int step = std::max(1, int(std::sqrt(double(W) * double(H) / 250000.0)));
    long long rough = 0, sampled = 0;
    // Twice the deviation, to stay in whole numbers.
    const double bound = 2 * toleranceLevels;
    for (int y = 1; y < H - 1; y += step) {
        const P *above = image.row(y - 1), *row = image.row(y), *below = image.row(y + 1);
        for (int x = 1; x < W - 1; x += step) {
            // With neighbours 10 and 14 and a pixel of 15, the doubled deviation is |30 - 10 - 14|
            // = 6, three levels off the midpoint 12. A tolerance of 3 makes the bound 6, which
            // this pixel does not exceed.
            const int c = 2 * pixelLevel(row[x]);
            const int across = std::abs(c - pixelLevel(row[x - 1]) - pixelLevel(row[x + 1]));
            const int down = std::abs(c - pixelLevel(above[x]) - pixelLevel(below[x]));
            rough += std::max(across, down) > bound;
            ++sampled;
        }
    }
    // Scales the sampled share to the whole image: 500 rough pixels among 250000 samples of a 2000
    // x 2000 image give 2 * 0.002 * 4000000 = 16000.
    return 2.0 * double(rough) / double(std::max(sampled, 1LL)) * double(W) * double(H);
}

// The template bodies are in this source file, so other sources can link only against the pixel
// types instantiated here.
template double estimatedTriangles(const Raster<TColor> &, double);
template double estimatedTriangles(const Image16 &, double);

template bool buildViewMesh(const ReliefInput &, const ViewMeshRequest &, ViewMesh &, const RowProgress &);
template bool buildViewMesh(const ReliefInput16 &, const ViewMeshRequest &, ViewMesh &, const RowProgress &);

double viewTolerance(double unitsPerPixel, double levelStep)
{
    const double half = unitsPerPixel / 2;
    // Zero, negative, infinite and NaN scales all fall back to the lossless bound.
    if (!(half > 0) || !std::isfinite(half))
        return 0;
    if (!(levelStep > 0))
        return half; // a flat relief: any bound gives the same mesh
    if (half < levelStep)
        return 0;
    // With half = 0.5 and a level step of 0.1 the ratio 5 rounds down to 4, so the bound is 0.4;
    // it stays so until the ratio reaches 8 or drops below 4.
    return levelStep * std::exp2(std::floor(std::log2(half / levelStep)));
}
