// SPDX-License-Identifier: GPL-3.0-or-later
#include "backlit.h"

#include "coordinates.h"
#include "talvorinerror.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

/// Takes the mesh's triangles onto the grid: at every node a triangle covers (in X and Y), the
/// height of the triangle's plane there; the highest one is the top surface. Walls stand on
/// their edge and cover no node of their own; the flat back lies below everything.
class TopSurface : public FaceSink
{
public:
    TopSurface(const CoordinateMapping &k) : m_k(k), m_top(std::size_t(k.W) * std::size_t(k.H), -HUGE_VAL) {}

    void add(const TReal3DFace &f) override
    {
        triangle(&f[0], &f[6], &f[9]);
        triangle(&f[0], &f[9], &f[3]);
    }
    void addTriangle(const Triangle &t) override { triangle(&t[0], &t[3], &t[6]); }

    double top(int x, int y) const { return m_top[std::size_t(y) * std::size_t(m_k.W) + std::size_t(x)]; }
    double lowest() const { return m_lowest; }

private:
    // Grid column and row of a model position (corners lie on nodes, or outside the grid).
    double column(double X) const { return X / m_k.width * (m_k.W - 1); }
    double row(double Y) const { return (m_k.H - 1) - Y / (m_k.width / m_k.aspectRatio) * (m_k.H - 1); }

    void triangle(const double *a, const double *b, const double *c)
    {
        m_lowest = std::min({m_lowest, a[2], b[2], c[2]});
        const double ax = column(a[0]), ay = row(a[1]), bx = column(b[0]), by = row(b[1]);
        const double cx = column(c[0]), cy = row(c[1]);
        const double area = (bx - ax) * (cy - ay) - (cx - ax) * (by - ay);
        if (std::abs(area) < 1e-9)
            return; // a wall, seen edge on
        const int x0 = std::max(0, int(std::floor(std::min({ax, bx, cx}) - 1e-6)));
        const int x1 = std::min(m_k.W - 1, int(std::ceil(std::max({ax, bx, cx}) + 1e-6)));
        const int y0 = std::max(0, int(std::floor(std::min({ay, by, cy}) - 1e-6)));
        const int y1 = std::min(m_k.H - 1, int(std::ceil(std::max({ay, by, cy}) + 1e-6)));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                // Barycentric weights of the node; a node on an edge belongs to both triangles.
                const double wa = ((bx - x) * (cy - y) - (cx - x) * (by - y)) / area;
                const double wb = ((cx - x) * (ay - y) - (ax - x) * (cy - y)) / area;
                const double wc = 1 - wa - wb;
                if (wa < -1e-9 || wb < -1e-9 || wc < -1e-9)
                    continue;
                double &t = m_top[std::size_t(y) * std::size_t(m_k.W) + std::size_t(x)];
                t = std::max(t, wa * a[2] + wb * b[2] + wc * c[2]);
            }
    }

    CoordinateMapping m_k;
    std::vector<double> m_top;
    double m_lowest = HUGE_VAL;
};

} // namespace

template <class P>
Raster<std::uint8_t> backlitPicture(const RunInput<P> &input, const ReliefOptions &options,
                                    const BacklitLight &light)
{
    const int W = input.image.width(), H = input.image.height();
    CoordinateMapping k{W,
                        H,
                        options.values.Breite3D,
                        options.values.Tiefe3D,
                        input.aspectRatio,
                        input.minGray,
                        input.maxGray,
                        options.darkHigh};
    TopSurface surface(k);
    // The thickness is read off the flat solid, before a curved shape bends it: the same mesh.
    ReliefMesh<P> mesh(input, options);
    mesh.prepare();
    mesh.emitFlat(surface);
    // Around a cylinder the last column is the first one again.
    const int shown = options.bending.shape == Bending::Shape::Cylinder ? W - 1 : W;
    const double bright = std::exp(-light.attenuation * light.minThickness);
    const double dark = std::exp(-light.attenuation * light.maxThickness);
    Raster<std::uint8_t> picture(shown, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < shown; ++x) {
            const double t = surface.top(x, y) - surface.lowest();
            const double shade = (std::exp(-light.attenuation * t) - dark) / (bright - dark);
            picture.setPixel(x, y, std::uint8_t(std::lround(std::clamp(shade, 0.0, 1.0) * 255)));
        }
    return picture;
}

template Raster<std::uint8_t> backlitPicture(const ReliefInput &, const ReliefOptions &,
                                             const BacklitLight &);
template Raster<std::uint8_t> backlitPicture(const ReliefInput16 &, const ReliefOptions &,
                                             const BacklitLight &);

std::string grayPng(const Raster<std::uint8_t> &picture)
{
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, nullptr);
        throw TalvorinError("Cannot make the PNG picture: out of memory.");
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw TalvorinError("Cannot make the PNG picture.");
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            static_cast<std::string *>(png_get_io_ptr(p))->append(reinterpret_cast<const char *>(data), n);
        },
        [](png_structp) {});
    png_set_IHDR(png, info, png_uint_32(picture.width()), png_uint_32(picture.height()), 8,
                 PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < picture.height(); ++y)
        png_write_row(png, const_cast<png_bytep>(picture.row(y)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}
