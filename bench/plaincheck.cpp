// SPDX-License-Identifier: GPL-3.0-or-later
// Cross-check of the fast writer: formats every number of an ASCII STL afresh with the plain
// formatter (no cache, no background writing) and compares a checksum of that text with the
// file the converter's writer produced.
#include "grayconversion.h"
#include "imageload.h"
#include "numberformat.h"
#include "pipeline.h"
#include "save.h"
#include "stl.h"

#include <QFile>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// Running hash whose state carries over between calls, so only the byte sequence counts and not
// how it is cut: adding "ab" gives the same h as adding "a" and then "b". That lets text hashed
// string by string be compared with a file hashed in blocks.
struct Fnv
{
    std::uint64_t h = 1469598103934665603ull;
    void add(const char *p, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i)
            h = (h ^ std::uint8_t(p[i])) * 1099511628211ull;
    }
    void add(const std::string &s) { add(s.data(), s.size()); }
};

// Hashes each face's text at once instead of keeping it, so memory does not grow with the relief.
class PlainSink : public FaceSink
{
public:
    explicit PlainSink(int digits) : m_digits(digits) {}
    void add(const TReal3DFace &f) override
    {
        // The four corners start at indices 0, 3, 6 and 9; both triangles share the diagonal from
        // 0 to 9. Corner and triangle order enter the checksum.
        facet(&f[0], &f[6], &f[9]);
        facet(&f[0], &f[9], &f[3]);
    }
    Fnv fnv;

private:
    std::string number(double v)
    {
        char buf[NumberFormat::kMaxLength];
        return std::string(buf, NumberFormat::exponent(buf, v, m_digits));
    }
    std::string point(const double *p) { return number(p[0]) + " " + number(p[1]) + " " + number(p[2]); }
    void facet(const double *a, const double *b, const double *c)
    {
        // The normal comes from the unrounded coordinates, not from the printed digits.
        double n[3];
        stlNormal(a, b, c, n);
        // Must match the writer byte for byte, including the space after "outer loop" and the CR
        // LF ends.
        fnv.add("facet normal " + point(n) + "\r\nouter loop \r\nvertex " + point(a) + "\r\nvertex " +
                point(b) + "\r\nvertex " + point(c) + "\r\nendloop\r\nendfacet\r\n");
    }
    int m_digits;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: plaincheck IMAGE OUT.stl\n");
        return 2;
    }
    const QString imagePath = QString::fromLocal8Bit(argv[1]), target = QString::fromLocal8Bit(argv[2]);
    Bild image = loadImage(imagePath);
    const GrayStatistics s = BildKonvertieren(image);
    const ReliefInput input{image, double(image.width()) / image.height(), s.minGray, s.maxGray};
    ReliefOptions o;
    saveRelief(input, o, FileFormat::STL, target, imagePath);

    // Takes its digit count from the same options as saveRelief, since another precision would
    // change every number.
    PlainSink plain(o.values.Nachkommastellen);
    plain.fnv.add("solid TALVORIN\r\n");
    BildAuslesen(input, o, plain);
    plain.fnv.add("endsolid Marwen\r\n");

    Fnv written;
    QFile f(target);
    if (!f.open(QIODevice::ReadOnly))
        return 1;
    while (!f.atEnd()) {
        const QByteArray block = f.read(1 << 20);
        written.add(block.constData(), std::size_t(block.size()));
    }
    // The STL is deleted even when the checksums differ, so OUT.stl must not name a file worth
    // keeping.
    f.remove();
    std::printf("checksum writer %016llx, plain formatter %016llx: %s\n", (unsigned long long)written.h,
                (unsigned long long)plain.fnv.h, written.h == plain.fnv.h ? "equal" : "DIFFERENT");
    return written.h == plain.fnv.h ? 0 : 1;
}
