// SPDX-License-Identifier: GPL-3.0-or-later
#include "solid.h"

#include "save.h"
#include "stl.h"
#include "talvorinerror.h"
#include "testhelpers.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <sstream>

namespace {

using Vec3 = std::array<double, 3>;
using Tri = std::array<Vec3, 3>;

// Collects the mesh as triangles, faces split like the STL writer does.
class TriSink : public FaceSink
{
public:
    // The corners come as c0, c1 in one row and c2, c3 in the next, so the split runs along the
    // diagonal c0 to c3. The first triangle runs through it as c3→c0 and the second as c0→c3,
    // which keeps the two facing the same way and lets an edge test pair them.
    void add(const TReal3DFace &f) override
    {
        const Vec3 c0{f[0], f[1], f[2]}, c1{f[3], f[4], f[5]}, c2{f[6], f[7], f[8]}, c3{f[9], f[10], f[11]};
        tris.push_back({c0, c2, c3});
        tris.push_back({c0, c3, c1});
    }
    // Takes the nine numbers as three corners in the order given, so the winding chosen by the
    // generator reaches the tests unchanged.
    void addTriangle(const std::array<double, 9> &t) override
    {
        tris.push_back({Vec3{t[0], t[1], t[2]}, Vec3{t[3], t[4], t[5]}, Vec3{t[6], t[7], t[8]}});
    }
    std::vector<Tri> tris;
};

// No fold: two triangles that share an edge never lie in one plane facing opposite ways (a
// wall that goes up and comes down again in the same place would pass the edge test).
std::string findFold(const std::vector<Tri> &tris)
{
    // Cross product of the two edges leaving the first corner, scaled to length 1 so that the dot
    // product below is the plain cosine between two facets. The division needs a triangle with
    // some area.
    auto unitNormal = [](const Tri &t) {
        const Vec3 &a = t[0], &b = t[1], &c = t[2];
        const double ux = b[0] - a[0], uy = b[1] - a[1], uz = b[2] - a[2];
        const double vx = c[0] - a[0], vy = c[1] - a[1], vz = c[2] - a[2];
        Vec3 n{uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
        const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        return Vec3{n[0] / l, n[1] / l, n[2] / l};
    };
    // Maps each directed edge to the triangle that runs along it. Corners are compared by exact
    // coordinates, so neighbours are found only where both wrote the very same numbers.
    std::map<std::pair<Vec3, Vec3>, std::size_t> edgeOwner;
    for (std::size_t i = 0; i < tris.size(); ++i)
        for (int k = 0; k < 3; ++k)
            edgeOwner[{tris[i][std::size_t(k)], tris[i][std::size_t((k + 1) % 3)]}] = i;
    for (const auto &[k, i] : edgeOwner) {
        // The neighbour across an edge runs along it the other way round. An edge without such a
        // partner is passed over here, as the tests check the pairing separately with pairedEdges.
        const auto r = edgeOwner.find({k.second, k.first});
        if (r == edgeOwner.end())
            continue;
        const Vec3 a = unitNormal(tris[i]), b = unitNormal(tris[r->second]);
        // The dot product is 1 for two facets level with each other, 0 at a right angle and -1
        // when they lie back to back. The limit just above -1 leaves room for rounding in the
        // normals.
        if (a[0] * b[0] + a[1] * b[1] + a[2] * b[2] < -0.999999)
            return "folded edge";
    }
    return {};
}

// Signed volume: positive when all triangles face outwards.
double signedVolume(const std::vector<Tri> &tris)
{
    double v = 0;
    for (const Tri &t : tris) {
        const Vec3 &a = t[0], &b = t[1], &c = t[2];
        // One sixth of a·(b×c), the signed volume of the tetrahedron between the triangle and the
        // origin. Over a closed surface the parts outside the solid cancel out. For a=(1,0,0),
        // b=(0,1,0), c=(0,0,1) the term is 1/6; swapping two corners makes it -1/6.
        v += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
              a[2] * (b[0] * c[1] - b[1] * c[0])) /
             6.0;
    }
    return v;
}

// Reads back an ASCII STL file: each vertex keyed by its text.
std::vector<std::array<std::string, 3>> readStl(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    std::vector<std::array<std::string, 3>> tris;
    std::array<std::string, 3> t;
    int k = 0;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        // Only the vertex lines matter; facet and loop lines fall through. The keyword and its
        // blank are seven characters, so mid(7) leaves just the three numbers as text. Two corners
        // then count as one only if they were written alike, which is how rounding in the file
        // shows up.
        if (line.startsWith("vertex ")) {
            t[std::size_t(k++)] = line.mid(7).toStdString();
            // Three vertices complete a facet. They are kept in file order, since the direction of
            // the edges depends on it.
            if (k == 3) {
                tris.push_back(t);
                k = 0;
            }
        }
    }
    return tris;
}

// One row of the table: an image with the options to build it with. The name appears in the trace
// of a failing check.
struct Case
{
    const char *name;
    Bild image;
    ReliefOptions o;
};

// Starts from the default options, switches the solid on and applies the changes in the order
// listed. An empty list gives the plain solid. The parameter is a list of function pointers, so
// only lambdas without captures fit.
ReliefOptions solidWith(std::initializer_list<void (*)(ReliefOptions &)> changes)
{
    ReliefOptions o;
    o.solid = true;
    for (auto a : changes)
        a(o);
    return o;
}

std::vector<Case> cases()
{
    // All border pixels share one gray, so the outer edge of the relief is level and only the
    // inside varies.
    const Bild evenBorder = grayImage({{200, 200, 200, 200, 200},
                                       {200, 10, 10, 90, 200},
                                       {200, 10, 10, 10, 200},
                                       {200, 200, 200, 200, 200}});
    // The border changes its gray along all but one of its sides, so the tops of the walls must
    // follow steps in height, also at the corners.
    const Bild mixedBorder = grayImage({{10, 200, 200, 200, 30, 30},
                                        {10, 10, 10, 10, 30, 30},
                                        {90, 90, 90, 10, 10, 200},
                                        {90, 90, 90, 10, 255, 255}});
    // The pixels 0, 120 and 120 form an L with white all around it, and white also fills the inner
    // corner of the L.
    const Bild whiteAround =
        grayImage({{255, 255, 255, 255}, {255, 0, 255, 255}, {255, 120, 120, 255}, {255, 255, 255, 255}});
    auto opt = [](ReliefOptions &o) { o.optimise = true; };
    auto noCube = [](ReliefOptions &o) { o.cube = false; };
    auto embossed = [](ReliefOptions &o) { o.embossed = true; };
    auto darkLow = [](ReliefOptions &o) { o.darkHigh = false; };
    auto ignoreWhite = [](ReliefOptions &o) { o.ignoreWhite = true; };
    auto noRim = [](ReliefOptions &o) { o.values.RandBreite3D = 0; };
    // Each option is paired with at least one other or with a different border. The last two rows
    // are the extremes: a single gray leaves no span between darkest and lightest, and two by two
    // pixels make a single quad whose corners all lie on the border.
    return {
        {"uniform border", evenBorder, solidWith({})},
        {"uniform border, optimised", evenBorder, solidWith({opt})},
        {"mixed border", mixedBorder, solidWith({})},
        {"mixed border, optimised", mixedBorder, solidWith({opt})},
        {"mixed border, embossed", mixedBorder, solidWith({embossed})},
        {"mixed border, embossed, dark low, optimised", mixedBorder, solidWith({embossed, darkLow, opt})},
        {"no cube", mixedBorder, solidWith({noCube})},
        {"no cube, optimised", evenBorder, solidWith({noCube, opt})},
        {"border width 0", mixedBorder, solidWith({noRim})},
        {"border width 0, dark low", evenBorder, solidWith({noRim, darkLow})},
        {"border width 0, embossed, optimised", evenBorder, solidWith({noRim, embossed, opt})},
        {"ignore white", whiteAround, solidWith({ignoreWhite})},
        {"ignore white, optimised, no cube", whiteAround, solidWith({ignoreWhite, opt, noCube})},
        {"single gray", Bild(4, 3, Grau2Color(77)), solidWith({opt})},
        {"two by two", grayImage({{0, 255}, {255, 0}}), solidWith({})},
    };
}

// Builds the input from the image alone: the aspect ratio, 5/4 = 1.25 for the first image of the
// table, and the smallest and largest value found in it.
ReliefInput inputOf(const Bild &b)
{
    // Starting from the opposite ends lets the first pixel set both values. An image of one gray
    // ends with both equal.
    std::uint8_t mn = 255, mx = 0;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            mn = std::min(mn, ColorToZ(b.pixel(x, y)));
            mx = std::max(mx, ColorToZ(b.pixel(x, y)));
        }
    return {b, double(b.width()) / double(b.height()), mn, mx};
}

} // namespace

TEST(generateSolid, EveryEdgeIsSharedByTwoTrianglesInOppositeDirections)
{
    for (const Case &f : cases()) {
        SCOPED_TRACE(f.name);
        TriSink sink;
        const ReliefInput in = inputOf(f.image);
        const ReliefResult r = BildAuslesen(in, f.o, sink);
        // The count is worked out without a sink, so it must agree with what the generator really
        // put out for the same input and options.
        EXPECT_EQ(countFaces(in, f.o), r.faces);
        EXPECT_EQ(pairedEdges(sink.tris), "");
        EXPECT_EQ(findFold(sink.tris), "");
        EXPECT_GT(signedVolume(sink.tris), 0) << "triangles face outwards";
    }
}

TEST(generateSolid, StaysClosedAfterWritingAsciiAndReadingBack)
{
    QTemporaryDir dir;
    for (const Case &f : cases()) {
        for (int digits : {0, 4}) {
            SCOPED_TRACE(std::string(f.name) + ", digits " + std::to_string(digits));
            ReliefOptions o = f.o;
            // 0 asks for the shortest numbers, where rounding is most likely to make two corners
            // alike; 4 is a moderate setting. Each round overwrites the same target.
            o.values.Nachkommastellen = digits;
            const QString target = dir.filePath(QStringLiteral("s.stl"));
            saveRelief(inputOf(f.image), o, FileFormat::STL, target, QString());
            EXPECT_EQ(pairedEdges(readStl(target)), "");
        }
    }
}

TEST(generateSolid, OptimisationMergesLevelAreasWithoutTJunctions)
{
    // A level field of gray 100 with a level block of 20 by 10 pixels at gray 20, so nearly
    // everything can be merged except around the step.
    Bild b(40, 30, Grau2Color(100));
    for (int y = 10; y < 20; ++y)
        for (int x = 5; x < 25; ++x)
            b.setPixel(x, y, Grau2Color(20));
    ReliefOptions o = solidWith({});
    TriSink full, opt;
    BildAuslesen(inputOf(b), o, full);
    o.optimise = true;
    BildAuslesen(inputOf(b), o, opt);
    EXPECT_EQ(pairedEdges(opt.tris), "");
    // The relief alone has 39 * 29 = 1131 quads, 2262 triangles unmerged. Multiplying the small
    // count avoids the rounding of an integer division.
    EXPECT_LT(opt.tris.size() * 4, full.tris.size()) << "level areas become few triangles";
}

TEST(generateSolid, FloorGoesBelowTheReliefWhenTheTotalDepthDoesNot)
{
    Bild b(3, 3, Grau2Color(5));
    b.setPixel(1, 1, Grau2Color(9));
    ReliefOptions o = solidWith({});
    o.values.Tiefe3D = 5;
    o.values.GesamtTiefe3D = 5; // T - G = 0 would touch the relief
    TriSink sink;
    BildAuslesen(inputOf(b), o, sink);
    EXPECT_EQ(pairedEdges(sink.tris), "");
    // Starting at 0 means that only a corner below zero can lower the value, so the -5 expected
    // below must come from the floor.
    double lowest = 0;
    for (const Tri &t : sink.tris)
        for (const Vec3 &p : t)
            lowest = std::min(lowest, p[2]);
    EXPECT_EQ(lowest, -5.0);
    // An image one pixel wide has no quad to build a relief from and must be refused with an
    // error.
    Bild narrow(1, 4, Grau2Color(5));
    EXPECT_THROW(BildAuslesen(inputOf(narrow), solidWith({}), sink), TalvorinError);
}

TEST(StlBinaryWriter, SameTrianglesAsTheAsciiFile)
{
    QTemporaryDir dir;
    const Bild b = grayImage({{10, 200, 30}, {40, 50, 255}, {70, 80, 90}});
    for (bool solid : {false, true}) {
        SCOPED_TRACE(solid);
        ReliefOptions o;
        o.solid = solid;
        // Nine significant digits are enough to bring any float back from its text, so the
        // comparison below is not blurred by the ASCII side.
        o.values.Nachkommastellen = 9;
        const QString a = dir.filePath(QStringLiteral("a.stl")), bin = dir.filePath(QStringLiteral("b.stl"));
        const ReliefResult ra = saveRelief(inputOf(b), o, FileFormat::STL, a, QString());
        const ReliefResult rb = saveRelief(inputOf(b), o, FileFormat::StlBinary, bin, QString());
        EXPECT_EQ(ra.triangles, rb.triangles);

        QFile f(bin);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray data = f.readAll();
        // Readers commonly take a file that begins with this word for ASCII STL, so the binary
        // header must begin differently.
        EXPECT_FALSE(data.startsWith("solid"));
        std::uint32_t n = 0;
        // The triangle count follows the 80 bytes of header; the records start at byte 84 and take
        // 50 bytes each. Eight triangles make 84 + 400 = 484 bytes.
        std::memcpy(&n, data.constData() + 80, 4);
        ASSERT_EQ(qsizetype(84 + 50 * std::size_t(n)), data.size());
        EXPECT_EQ(n, rb.triangles);

        const auto ascii = readStl(a);
        // Must hold before the loop, which uses one index for both files and so also requires the
        // same order of triangles.
        ASSERT_EQ(ascii.size(), n);
        for (std::uint32_t i = 0; i < n; ++i) {
            const char *p = data.constData() + 84 + 50 * i;
            for (int v = 0; v < 3; ++v) {
                float c[3];
                // The first 12 bytes of a record are the normal, so the corners start at 12, 24
                // and 36. Copying avoids reading floats from unaligned addresses.
                std::memcpy(c, p + 12 + 12 * v, 12);
                std::istringstream in(ascii[i][std::size_t(v)]);
                double x, y, z;
                in >> x >> y >> z;
                EXPECT_FLOAT_EQ(c[0], float(x));
                EXPECT_FLOAT_EQ(c[1], float(y));
                EXPECT_FLOAT_EQ(c[2], float(z));
            }
            // The last two bytes of the record are its attribute field, expected to stay zero.
            EXPECT_EQ(p[48], 0);
            EXPECT_EQ(p[49], 0);
        }
    }
}

TEST(generateSolid, AsciiDigitsTooFewToKeepCornersApartAreRefused)
{
    // 200 columns over a width of 50 at two significant digits: neighbouring columns would be
    // written alike and the file would no longer be a closed solid.
    QTemporaryDir dir;
    Bild b(200, 3, Grau2Color(10));
    b.setPixel(100, 1, Grau2Color(90));
    ReliefOptions o = solidWith({});
    // Still writes two significant digits, so values from 10 upwards move in steps of 1, while
    // neighbouring columns are only 50/199, about 0.25, apart.
    o.values.Nachkommastellen = 0;
    const QString target = dir.filePath(QStringLiteral("s.stl"));
    try {
        saveRelief(inputOf(b), o, FileFormat::STL, target, QString());
        ADD_FAILURE() << "no refusal";
    } catch (const TalvorinError &e) {
        // The message has to name the way out, not just the failure.
        EXPECT_NE(std::string(e.what()).find("binary STL"), std::string::npos) << e.what();
    }
    // A refused save must leave nothing behind under the target name.
    EXPECT_FALSE(QFile::exists(target));
    // Binary STL keeps full float precision; more digits keep the ASCII file closed as well.
    EXPECT_NO_THROW(saveRelief(inputOf(b), o, FileFormat::StlBinary, target, QString()));
    // Six significant digits resolve 0.0001 at values around 25, far finer than the column
    // spacing.
    o.values.Nachkommastellen = 6;
    saveRelief(inputOf(b), o, FileFormat::STL, target, QString());
    EXPECT_EQ(pairedEdges(readStl(target)), "");
}

// The solid around the adaptive relief: every case of the table at several bounds stays closed,
// unfolded and outward-facing, and the count the IGES writer uses matches.
TEST(AdaptiveSolid, EveryEdgeIsSharedByTwoTrianglesInOppositeDirections)
{
    for (const Case &f : cases()) {
        // From an exact fit to a bound far above the height of the relief. At the default depth
        // 0.02 is about one gray step and 1.0 about fifty.
        for (double bound : {0.0, 0.02, 1.0, 100.0}) {
            SCOPED_TRACE(std::string(f.name) + ", max deviation " + std::to_string(bound));
            ReliefOptions o = f.o;
            o.adaptive = true;
            o.maxDeviation = bound;
            TriSink sink;
            const ReliefInput in = inputOf(f.image);
            const ReliefResult r = BildAuslesen(in, o, sink);
            EXPECT_EQ(countFaces(in, o), r.faces);
            // The sink makes two triangles of a four-cornered face and one of a triangle, so equal
            // numbers mean that the adaptive solid arrives wholly as triangles.
            EXPECT_EQ(int(sink.tris.size()), r.faces);
            EXPECT_EQ(pairedEdges(sink.tris), "");
            EXPECT_EQ(findFold(sink.tris), "");
            EXPECT_GT(signedVolume(sink.tris), 0) << "triangles face outwards";
        }
    }
}

// A larger image with a mixed border, so the border has runs of pixels between the mesh's
// vertices: the walls follow the mesh's border vertices only, and the ASCII file stays closed.
TEST(AdaptiveSolid, CoarseWallsMeetTheMeshWithoutTJunctions)
{
    // Slow waves between gray 20 and 180 without a sharp step, so a coarse mesh can stay within
    // the bound.
    Bild b(64, 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            b.setPixel(x, y, Grau2Color(std::uint8_t(100 + 80 * std::sin(x * 0.1) * std::cos(y * 0.13))));
    for (bool cube : {true, false}) {
        SCOPED_TRACE(cube ? "cube" : "no cube");
        ReliefOptions o = solidWith({});
        o.cube = cube;
        o.adaptive = true;
        o.maxDeviation = 0.1; // about 5 gray steps at the default depth
        TriSink sink;
        BildAuslesen(inputOf(b), o, sink);
        EXPECT_EQ(pairedEdges(sink.tris), "");
        EXPECT_GT(signedVolume(sink.tris), 0);
        // the pixel solid has 2 per quad and 2 per border pixel in the walls
        EXPECT_LT(sink.tris.size(), 63u * 47u / 4) << "few triangles in relief and walls";
        // A triangle counts as wall when its three corners share the same x or the same y, that
        // is, when it stands upright along a side.
        std::size_t walls = 0;
        for (const Tri &t : sink.tris)
            walls += (t[0][0] == t[1][0] && t[1][0] == t[2][0]) || (t[0][1] == t[1][1] && t[1][1] == t[2][1]);
        // The border has 2 * (63 + 47) = 220 steps, 440 triangles at a pair each. The limit is
        // 110, a quarter of that.
        EXPECT_LT(walls, 2u * (63 + 47) / 2) << "walls coarser than one pair per border pixel";

        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("s.stl"));
        o.values.Nachkommastellen = 6;
        saveRelief(inputOf(b), o, FileFormat::STL, target, QString());
        EXPECT_EQ(pairedEdges(readStl(target)), "");
    }
}

/// Without a rim no corner is -0.0: a reader that compares coordinates byte for byte (admesh's
/// exact check) would see the floor's corners apart from the walls' and the solid open.
TEST(generateSolid, NoNegativeZeroWithoutARim)
{
    const Bild b = grayImage({{0, 90, 200}, {30, 255, 60}, {10, 20, 30}});
    for (bool cube : {false, true}) {
        SCOPED_TRACE(cube ? "cube, rim 0" : "no cube");
        ReliefOptions o;
        o.solid = true;
        o.cube = cube;
        o.values.RandBreite3D = 0;
        TriSink sink;
        BildAuslesen(ReliefInput{b, 1.0, 0, 255}, o, sink);
        // 0.0 and -0.0 compare equal, so the sign bit has to be looked at as well.
        for (const Tri &t : sink.tris)
            for (const Vec3 &c : t)
                for (double v : c)
                    ASSERT_FALSE(v == 0 && std::signbit(v)) << "a corner at -0.0";
        EXPECT_EQ(pairedEdges(sink.tris), "");
    }
}
