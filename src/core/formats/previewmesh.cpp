// SPDX-License-Identifier: GPL-3.0-or-later
#include "previewmesh.h"

#include "talvorinerror.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <unordered_set>

namespace {

// A vertex is packed into 64 bits: the X index in bits 0 to 20, Y in 21 to 41, Z in 42 to 62, and
// in bit 63 the mark that some face already uses this vertex as its corner 0. Lookups use the
// lower 63 bits, so the mark must be masked off before a stored vertex serves as a key again.
constexpr int kAxisBits = 21;
constexpr std::uint64_t kAxisMask = (std::uint64_t(1) << kAxisBits) - 1;
constexpr std::uint64_t kPositionMask = (std::uint64_t(1) << (3 * kAxisBits)) - 1;
constexpr std::uint64_t kOwnCorner = std::uint64_t(1) << 63;
constexpr std::uint32_t kNone = UINT32_MAX;
/// Slots of the table that finds the vertex at a position; a relief's row above is well within.
constexpr std::size_t kRecentSlots = std::size_t(1) << 18;

// Corner k of a face in drawing order: 1, 3, 2, 0 runs along the outline and ends with the
// corner whose vertex lights the face.
constexpr int kDrawOrder[4] = {1, 3, 2, 0};

// Spreads all input bits into the low ones, because the tables take their slot from the low bits.
// Doubles such as 1.0 and 2.0 differ only in their high bits and would otherwise share one slot.
std::uint64_t mix(std::uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

} // namespace

void PreviewBox::grow(double x, double y, double z)
{
    if (x < minX)
        minX = x;
    if (y < minY)
        minY = y;
    if (z < minZ)
        minZ = z;
    if (x > maxX)
        maxX = x;
    if (y > maxY)
        maxY = y;
    if (z > maxZ)
        maxZ = z;
}

// Numbers the distinct coordinates of one axis in order of first appearance. Equality is by bit
// pattern, so 0.0 and -0.0 get separate indices. The small table in front spares the map lookup
// for repeated values; masking with its size minus one needs that size to be a power of two.
std::uint32_t PreviewMesh::Axis::index(double v)
{
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
    Recent &r = m_recent[std::size_t(mix(bits) & (m_recent.size() - 1))];
    if (r.bits == bits)
        return r.index;
    auto [it, fresh] = m_index.try_emplace(bits, std::uint32_t(m_values.size()));
    if (fresh) {
        // The new index equals the current size, so the last one accepted is 2097151, the largest
        // that fits in 21 bits. One more would spill into the next axis of the packed key.
        if (m_values.size() > kAxisMask)
            throw TalvorinError(
                "The 3D preview cannot show a relief with more than 2097152 different coordinates "
                "along one axis.");
        m_values.push_back(v);
    }
    r = {bits, it->second};
    return it->second;
}

PreviewMesh::PreviewMesh() : m_recentVertex(kRecentSlots) {}

// Finds or makes the vertex for a position. A vertex carries the normal and colour of one face at
// most, so a request for a corner 0 whose vertex is already taken gets a second vertex at the same
// position. The table keeps one entry per slot: a collision forgets the older vertex, which costs
// a duplicate but leaves the geometry unchanged.
std::uint32_t PreviewMesh::vertexAt(std::uint64_t key, bool ownCorner)
{
    RecentVertex &slot = m_recentVertex[std::size_t(mix(key) & (kRecentSlots - 1))];
    if (slot.index != kNone && slot.key == key) {
        std::uint64_t &v = m_vertices[slot.index];
        if (!(ownCorner && (v & kOwnCorner))) {
            if (ownCorner)
                v |= kOwnCorner;
            return slot.index;
        }
    }
    slot = {key, newVertex(ownCorner ? key | kOwnCorner : key)};
    return slot.index;
}

std::uint32_t PreviewMesh::newVertex(std::uint64_t key)
{
    // Keeps the highest index below kNone, which marks an empty slot in the recent table.
    if (m_vertices.size() >= kNone)
        throw TalvorinError("The 3D preview cannot show a relief with more than 4294967294 corners.");
    m_vertices.push_back(key);
    return std::uint32_t(m_vertices.size() - 1);
}

void PreviewMesh::add(const TReal3DFace &face)
{
    // Corner 0 alone grows the box; a coordinate that occurs just at corners 1, 2 or 3 does not
    // widen it.
    m_box.grow(face[0], face[1], face[2]);
    std::array<std::uint32_t, 4> v;
    auto same = [&](int k, int lastK) {
        return std::memcmp(&face[std::size_t(3 * k)], &m_lastFace[std::size_t(3 * lastK)],
                           3 * sizeof(double)) == 0;
    };
    for (int j = 0; j < 4; ++j) {
        const int k = kDrawOrder[j];
        // Along a row the corners 0 and 2 are the last face's 1 and 3 (no hashing needed).
        if (m_hasLast && k == 2 && same(2, 3)) {
            v[std::size_t(j)] = m_lastQuad[1];
            continue;
        }
        // The shortcut holds only while the last face's corner 1 is unclaimed, since this face's
        // normal will be stored there. Otherwise vertexAt() supplies another vertex.
        if (m_hasLast && k == 0 && same(0, 1) && !(m_vertices[m_lastQuad[0]] & kOwnCorner)) {
            v[std::size_t(j)] = m_lastQuad[0];
            m_vertices[v[std::size_t(j)]] |= kOwnCorner;
            continue;
        }
        const std::uint64_t key = std::uint64_t(m_axes[0].index(face[3 * k])) |
                                  std::uint64_t(m_axes[1].index(face[3 * k + 1])) << kAxisBits |
                                  std::uint64_t(m_axes[2].index(face[3 * k + 2])) << (2 * kAxisBits);
        v[std::size_t(j)] = vertexAt(key, k == 0);
    }
    // Indices are stored in 16 bits relative to a run's base vertex, so a face fits the current
    // run if its four vertices lie 0 to 65535 above that base. If one does not, a new run starts.
    const std::uint32_t hi = *std::max_element(v.begin(), v.end());
    const std::uint32_t base = m_runs.empty() ? 0 : m_runs.back().baseVertex;
    auto fits = [&](std::uint32_t b) {
        return std::all_of(v.begin(), v.end(),
                           [&](std::uint32_t i) { return i >= b && i - b <= UINT16_MAX; });
    };
    if (m_runs.empty() || !fits(base)) {
        // Corners far back (a block face spanning the whole relief) are made again here; the
        // margin leaves room for the (at most three) copies.
        for (std::size_t j = 0; j < 4; ++j)
            if (hi - v[j] > UINT16_MAX - 4) {
                // The copy drops the mark unless it stands for this face's corner 0. With hi =
                // 100000 as the newest vertex, a corner at 30000 is copied to 100001, while one at
                // 40000 stays and becomes the base. The recent table then points at the copy, so
                // later faces find the near vertex.
                const std::uint64_t key = m_vertices[v[j]];
                v[j] = newVertex(j == 3 ? (key & kPositionMask) | kOwnCorner : key & kPositionMask);
                m_recentVertex[std::size_t(mix(key & kPositionMask) & (kRecentSlots - 1))] =
                    RecentVertex{key & kPositionMask, v[j]};
            }
        // Recorded before the face's indices are appended, so that the run's first face is this
        // one.
        m_runs.push_back({faceCount(), *std::min_element(v.begin(), v.end())});
    }
    for (std::uint32_t i : v)
        m_quads.push_back(std::uint16_t(i - m_runs.back().baseVertex));
    m_lastFace = face;
    m_lastQuad = v;
    m_hasLast = true;
}

// Finds the first run that starts after the face and steps back one. The first run starts with the
// first face, so any existing face has a run before that point; an empty mesh must not be asked.
const PreviewMesh::Run &PreviewMesh::runOf(std::size_t face) const
{
    auto it = std::upper_bound(m_runs.begin(), m_runs.end(), face,
                               [](std::size_t f, const Run &r) { return f < r.firstFace; });
    return *(it - 1);
}

// The vertices come in drawing order, so element 0 is corner 1 and element 3 is corner 0.
std::array<std::uint32_t, 4> PreviewMesh::quad(std::size_t i) const
{
    const std::uint32_t base = runOf(i).baseVertex;
    return {base + m_quads[4 * i], base + m_quads[4 * i + 1], base + m_quads[4 * i + 2],
            base + m_quads[4 * i + 3]};
}

double PreviewMesh::coordinate(std::uint32_t v, int axis) const
{
    // The mask also removes the corner 0 mark, which after the shift for Z sits just above the 21
    // index bits.
    return m_axes[std::size_t(axis)].value(std::uint32_t((m_vertices[v] >> (axis * kAxisBits)) & kAxisMask));
}

TReal3DFace PreviewMesh::face(std::size_t i) const
{
    TReal3DFace f;
    const auto q = quad(i);
    for (int j = 0; j < 4; ++j) {
        const int k = kDrawOrder[j];
        const std::uint32_t v = q[std::size_t(j)];
        for (int a = 0; a < 3; ++a)
            f[std::size_t(3 * k + a)] = coordinate(v, a);
    }
    return f;
}

// Subtracts in double and narrows afterwards, so large coordinates keep their small differences.
// The box still grows with each add(), so positions read before the last face may shift.
std::array<float, 3> PreviewMesh::position(std::uint32_t v) const
{
    return {float(coordinate(v, 0) - m_box.halfWidth()), float(coordinate(v, 1) - m_box.halfHeight()),
            float(coordinate(v, 2) - m_box.halfDepth())};
}

// The first pass gives every vertex its position and an upward normal; the second overwrites the
// normal at each face's corner 0. No two faces share that vertex, so neither the order of the
// faces nor a neighbour's normal matters. The buffer needs kFloatsPerVertex floats for each
// vertex.
void PreviewMesh::writeVertices(float *out) const
{
    for (std::uint32_t v = 0; v < m_vertices.size(); ++v) {
        const auto p = position(v);
        float *o = out + std::size_t(v) * kFloatsPerVertex;
        o[0] = p[0];
        o[1] = p[1];
        o[2] = p[2];
        o[3] = 0;
        o[4] = 0;
        o[5] = 1;
    }
    TReal3DFace f;
    forEachQuad([&](const std::array<std::uint32_t, 4> &q) {
        for (std::size_t j = 0; j < 4; ++j) {
            const std::size_t k = std::size_t(kDrawOrder[j]);
            for (int a = 0; a < 3; ++a)
                f[3 * k + std::size_t(a)] = coordinate(q[j], a);
        }
        const auto n = normal(f);
        float *o = out + std::size_t(q[3]) * kFloatsPerVertex + 3;
        o[0] = float(n[0]);
        o[1] = float(n[1]);
        o[2] = float(n[2]);
    });
}

// Works like the normals: the face's colour goes to its corner 0 vertex, but its shade comes from
// the Z of corner 1. Red and blue stay 0.
void PreviewMesh::writeDepthColours(float *out) const
{
    std::fill(out, out + m_vertices.size() * 3, 0.0f);
    for (std::uint32_t v = 0; v < m_vertices.size(); ++v)
        out[std::size_t(v) * 3 + 1] = 1.0f;
    const double depth = m_box.halfDepth();
    forEachQuad([&](const std::array<std::uint32_t, 4> &q) {
        // Corner 1 comes first in drawing order.
        out[std::size_t(q[3]) * 3 + 1] = depthGreen(coordinate(q[0], 2), depth);
    });
}

// The cross product of the two diagonals, which also gives a usable direction when the four
// corners are not in one plane. For a flat unit face the diagonals (1, -1, 0) and (1, 1, 0) give
// (0, 0, 2), hence (0, 0, 1).
std::array<double, 3> PreviewMesh::normal(const TReal3DFace &f)
{
    const double ax = f[9] - f[0], ay = f[10] - f[1], az = f[11] - f[2]; // corner 3 - corner 0
    const double bx = f[3] - f[6], by = f[4] - f[7], bz = f[5] - f[8];   // corner 1 - corner 2
    const double nx = ay * bz - az * by;
    const double ny = az * bx - ax * bz;
    const double nz = ax * by - ay * bx;
    const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    // Written as a negation so that NaN is caught along with zero length; such a face counts as
    // facing up.
    if (!(length > 0) || !std::isfinite(length))
        return {0, 0, 1};
    return {nx / length, ny / length, nz / length};
}

// Linear in Z: 1.0 at z1 = 0, 0.6 at z1 = depth and 0.2 at twice the depth. A flat relief would
// divide by zero and gets full green.
float PreviewMesh::depthGreen(double z1, double depth)
{
    if (depth == 0)
        return 1.0f;
    return float((depth - z1) * 0.4 / depth + 0.6);
}

// The smallest factor whose reduced grid has at most target faces, or the limit if none does. For
// 100 x 50 pixels and a target of 1000, factor 1 gives 99 * 49 = 4851, factor 2 gives 49 * 24 =
// 1176 and factor 3 gives 33 * 16 = 528, so the result is 3.
int reductionFactor(int W, int H, long long target)
{
    const int limit = std::max(1, std::min(W, H) - 1); // keeps at least 2 x 2 pixels
    int f = 1;
    auto quads = [&](int k) { return (long long)((W + k - 1) / k - 1) * (long long)((H + k - 1) / k - 1); };
    while (f < limit && quads(f) > std::max(target, 1LL))
        ++f;
    return f;
}

namespace {

// Averages blocks of f x f pixels, summing one row of blocks at a time. Sizes round up, so the
// last column and row of blocks may be narrower: 5 pixels at factor 2 give blocks of 2, 2 and 1. A
// factor below 1 counts as 1, and even then each pixel passes through level and toPixel.
template <class Image, class Level, class ToPixel>
Image reduce(const Image &image, int factor, Level (*level)(typename Image::Pixel), ToPixel toPixel)
{
    const int f = std::max(factor, 1);
    const int W = image.width(), H = image.height();
    const int w = (W + f - 1) / f, h = (H + f - 1) / f;
    Image small(w, h);
    std::vector<std::uint64_t> sum(std::size_t(w), 0);
    for (int y = 0; y < h; ++y) {
        std::fill(sum.begin(), sum.end(), 0u);
        const int y1 = std::min(H, (y + 1) * f);
        for (int yy = y * f; yy < y1; ++yy) {
            const auto *row = image.row(yy);
            for (int x = 0; x < W; ++x)
                sum[std::size_t(x / f)] += level(row[x]);
        }
        const int rows = y1 - y * f;
        auto *target = small.row(y);
        for (int x = 0; x < w; ++x) {
            // Counts the pixels really in the block, so cut-off edge blocks are not darkened.
            // Adding n / 2 rounds to nearest: levels 10, 11, 11, 11 sum to 43, and (43 + 2) / 4
            // gives 11.
            const std::uint64_t n = std::uint64_t(rows * (std::min(W, (x + 1) * f) - x * f));
            target[x] = toPixel(Level((sum[std::size_t(x)] + n / 2) / n));
        }
    }
    return small;
}

std::uint8_t level8(TColor p)
{
    return ColorToZ(p);
}
std::uint16_t level16(std::uint16_t p)
{
    return p;
}

} // namespace

// Averages the heights that ColorToZ yields, not the colour channels, and turns each mean back
// into a pixel with Grau2Color.
Bild reducedImage(const Bild &image, int factor)
{
    return reduce(image, factor, &level8, [](std::uint8_t v) { return Grau2Color(v); });
}

Image16 reducedImage(const Image16 &image, int factor)
{
    return reduce(image, factor, &level16, [](std::uint16_t v) { return v; });
}
