// SPDX-License-Identifier: GPL-3.0-or-later
// The 3MF writer checked by real readers: lib3mf (the consortium's reference library) reads every
// package back, and PrusaSlicer's command line judges the watertight solid.
#include "lithophane.h"
#include "outputfile.h"
#include "threemf.h"

#include "rastertraits.h"
#include "save.h"
#include "solid.h"
#include "talvorinerror.h"
#include "testhelpers.h"

#include <Model/COM/NMR_DLLInterfaces.h>
#include <zip.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace {

using Tri = std::array<float, 9>;

// Filled by read3mf. Triangle indices are kept as lib3mf gives them, without a shift per object,
// so corners() holds for a package with one mesh object; objects counts them so that a test can
// check this.
struct Mesh
{
    std::string error; // empty when lib3mf read the package
    std::vector<std::array<float, 3>> vertices;
    std::vector<std::array<std::uint32_t, 3>> triangles;
    // lib3mf's own unit code, to be compared with the NMR::MODELUNIT_ constants.
    unsigned unit = 0;
    std::map<std::string, std::string> metadata;
    int objects = 0;

    // Resolves the indices of triangle i into nine floats, corner after corner, each as x, y, z:
    // the y of corner 2 lands at 3 * 2 + 1 = 7. readBinaryStl gives the same layout, so the two
    // can be compared with ==. i must be below triangles.size().
    Tri corners(std::size_t i) const
    {
        Tri t;
        for (int k = 0; k < 3; ++k)
            for (int a = 0; a < 3; ++a)
                t[std::size_t(3 * k + a)] = vertices[triangles[i][std::size_t(k)]][std::size_t(a)];
        return t;
    }
};

// Reads a 3MF file with lib3mf: its one mesh object, the unit and the metadata.
Mesh read3mf(const QString &path)
{
    using namespace NMR;
    Mesh m;
    PLib3MFModel *model = nullptr;
    if (lib3mf_createmodel(&model) != LIB3MF_OK) {
        m.error = "lib3mf_createmodel failed";
        return m;
    }
    PLib3MFModelReader *reader = nullptr;
    lib3mf_model_queryreader(model, "3mf", &reader);
    // A failed read is not fatal here: the message goes into error and the function still runs on
    // to the releases at the end.
    if (lib3mf_reader_readfromfileutf8(reader, QFile::encodeName(path).constData()) != LIB3MF_OK) {
        DWORD code = 0;
        LPCSTR text = nullptr;
        lib3mf_getlasterror(reader, &code, &text);
        // The text is copied into the string while the reader still exists, and a null text
        // becomes an empty one.
        m.error = "lib3mf cannot read the file: error " + std::to_string(code) + " " + (text ? text : "");
    } else {
        DWORD unit = 0;
        lib3mf_model_getunit(model, &unit);
        m.unit = unsigned(unit);
        DWORD count = 0;
        lib3mf_model_getmetadatacount(model, &count);
        for (DWORD i = 0; i < count; ++i) {
            // Zeroed for each entry, so a buffer that a call leaves untouched reads as an empty
            // string and not as the previous entry's value.
            char key[256] = {}, value[256] = {};
            ULONG needed = 0;
            lib3mf_model_getmetadatakeyutf8(model, i, key, sizeof key, &needed);
            lib3mf_model_getmetadatavalueutf8(model, i, value, sizeof value, &needed);
            m.metadata[key] = value;
        }
        PLib3MFModelResourceIterator *it = nullptr;
        lib3mf_model_getmeshobjects(model, &it);
        BOOL more = false;
        // Two ways out: the call itself fails, or it succeeds and sets more to false after the
        // last object.
        while (lib3mf_resourceiterator_movenext(it, &more) == LIB3MF_OK && more) {
            PLib3MFModelResource *object = nullptr;
            lib3mf_resourceiterator_getcurrent(it, &object);
            ++m.objects;
            DWORD nv = 0, nt = 0;
            lib3mf_meshobject_getvertexcount(object, &nv);
            lib3mf_meshobject_gettrianglecount(object, &nt);
            std::vector<MODELMESHVERTEX> v(nv);
            std::vector<MODELMESHTRIANGLE> t(nt);
            // An empty vector's data() may be null, so nothing is asked for when the count is
            // zero.
            if (nv)
                lib3mf_meshobject_getvertices(object, v.data(), nv, nullptr);
            if (nt)
                lib3mf_meshobject_gettriangleindices(object, t.data(), nt, nullptr);
            for (const auto &p : v)
                m.vertices.push_back({p.m_fPosition[0], p.m_fPosition[1], p.m_fPosition[2]});
            for (const auto &i : t)
                m.triangles.push_back({i.m_nIndices[0], i.m_nIndices[1], i.m_nIndices[2]});
            // Each object handed out by the iterator is released in its own round; its vertices
            // and indices have been copied by then.
            lib3mf_release(object);
        }
        lib3mf_release(it);
    }
    // Reached after success and after a failed read alike. Only a failed lib3mf_createmodel
    // returns earlier, when there is nothing to release.
    lib3mf_release(reader);
    lib3mf_release(model);
    return m;
}

// The corners of every triangle of a binary STL file.
std::vector<Tri> readBinaryStl(const QString &path)
{
    // A binary STL is an 80-byte header, a 32-bit triangle count and 50 bytes per triangle: 12 for
    // the normal, 36 for the nine corner floats and 2 for attributes. Two triangles therefore make
    // 84 + 2 * 50 = 184 bytes.
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray d = f.readAll();
    std::uint32_t n = 0;
    // Copied as raw bytes, as are the floats below, which takes a little-endian host like the
    // format itself. memcpy also avoids reading through a misaligned pointer.
    std::memcpy(&n, d.constData() + 80, 4);
    EXPECT_EQ(qsizetype(84 + 50ull * n), d.size());
    std::vector<Tri> tris(n);
    // Skips the normal and the attribute bytes: the corners of triangle 1 start at 84 + 50 + 12 =
    // 146.
    for (std::uint32_t i = 0; i < n; ++i)
        std::memcpy(tris[i].data(), d.constData() + 84 + 50 * std::size_t(i) + 12, 36);
    return tris;
}

// True when two corners are equal float for float. Three different corners on one line do not
// count, so this finds zero-width faces and not every triangle without area.
bool degenerate(const Tri &t)
{
    auto sameCorner = [&](int a, int b) {
        // Compares the three floats of corner a with those of corner b. The calls below pass only
        // 0 or 1 as a, so the end of the range is at most index 6.
        return std::equal(&t[std::size_t(3 * a)], &t[std::size_t(3 * a + 3)], &t[std::size_t(3 * b)]);
    };
    return sameCorner(0, 1) || sameCorner(1, 2) || sameCorner(0, 2);
}

// Measures the lowest and highest height of the image, through ColorToZ, and hands them on with
// the image and its width to height ratio. An image without pixels would keep the start values 255
// and 0.
ReliefInput inputOf(const Bild &b)
{
    // Started the wrong way round so that the first pixel sets both.
    std::uint8_t mn = 255, mx = 0;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            mn = std::min(mn, ColorToZ(b.pixel(x, y)));
            mx = std::max(mx, ColorToZ(b.pixel(x, y)));
        }
    return {b, double(b.width()) / double(b.height()), mn, mx};
}

// A deterministic image with slopes, a plateau, white spots and a mixed border.
Bild terrain(int w, int h)
{
    Bild b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Rises by 7 per column and 13 per row and falls back to 0 at 200: pixel (10, 10)
            // gives 200 % 200 = 0, its left neighbour 193. The image thus has gentle slopes and
            // steep drops.
            int g = (x * 7 + y * 13) % 200;
            if (x > w / 4 && x < w / 2 && y > h / 4 && y < h / 2)
                g = 90; // plateau: merging has runs to merge
            // Comes after the plateau, so white spots break it up too. Pixel (0, 0) is one of
            // them, as is (1, 9) with 31 + 153 = 184 = 8 * 23.
            if ((x * 31 + y * 17) % 23 == 0)
                g = 255; // white spots
            b.setPixel(x, y, Grau2Color(std::uint8_t(g)));
        }
    return b;
}

struct Case
{
    // Shown by SCOPED_TRACE, so a failure in the loop tells which case it belongs to.
    const char *name;
    Bild image;
    ReliefOptions o;
};

// The cases without solid set serve the test of the refusal; those with it are compared triangle
// by triangle. A new case lands in one of the two groups by that option alone.
std::vector<Case> cases()
{
    const Bild mixedBorder = grayImage({{10, 200, 200, 200, 30, 30},
                                        {10, 10, 10, 10, 30, 30},
                                        {90, 90, 90, 10, 10, 200},
                                        {90, 90, 90, 10, 255, 255}});
    const Bild evenBorder = grayImage({{200, 200, 200, 200, 200},
                                       {200, 10, 10, 90, 200},
                                       {200, 10, 10, 10, 200},
                                       {200, 200, 200, 200, 200}});
    const Bild largeTerrain = terrain(37, 23);
    // Starts from the default options and lets f change them, so each entry below states just what
    // differs from the defaults.
    auto o = [](auto f) {
        ReliefOptions r;
        f(r);
        return r;
    };
    return {
        {"relief with cube", mixedBorder, o([](ReliefOptions &) {})},
        {"relief, optimised, ignore white", largeTerrain,
         o([](ReliefOptions &r) { r.optimise = r.ignoreWhite = true; })},
        {"solid, no cube, dark low, inch", largeTerrain, o([](ReliefOptions &r) {
             r.cube = r.darkHigh = false;
             r.solid = true;
             // Any index but 0 is expected as inch in the file; the other cases keep the default.
             r.unitIndex = 1;
         })},
        {"relief, rim width 0 (zero-width faces)", evenBorder,
         o([](ReliefOptions &r) { r.values.RandBreite3D = 0; })},
        {"relief, embossed", largeTerrain, o([](ReliefOptions &r) { r.embossed = true; })},
        {"solid", mixedBorder, o([](ReliefOptions &r) { r.solid = true; })},
        {"solid, optimised, ignore white", largeTerrain,
         o([](ReliefOptions &r) { r.solid = r.optimise = r.ignoreWhite = true; })},
        {"solid, no cube, embossed", largeTerrain,
         o([](ReliefOptions &r) { r.solid = r.embossed = true, r.cube = false; })},
        {"solid, rim width 0, optimised", evenBorder, o([](ReliefOptions &r) {
             r.solid = r.optimise = true;
             // Without a rim width some faces shrink to nothing, which gives the STL triangles
             // with equal corners that the 3MF must leave out.
             r.values.RandBreite3D = 0;
         })},
        {"solid, two by two", grayImage({{0, 255}, {255, 0}}), o([](ReliefOptions &r) { r.solid = true; })},
        // The adaptive mesh's triangles span many rows and come in no row order: each of its
        // corners must still be written once.
        {"adaptive relief", largeTerrain, o([](ReliefOptions &r) {
             r.adaptive = true;
             r.maxDeviation = 0.05;
         })},
        {"adaptive solid", largeTerrain, o([](ReliefOptions &r) {
             r.adaptive = r.solid = true;
             r.maxDeviation = 0.05;
         })},
    };
}

} // namespace

// Each solid case is saved in both formats from the same input and options, and the binary STL
// serves as the expected result for the 3MF.
TEST(ThreeMfWriter, LibThreeMfReadsTheSameTrianglesAsTheBinaryStl)
{
    QTemporaryDir dir;
    for (const Case &f : cases()) {
        SCOPED_TRACE(f.name);
        const ReliefInput in = inputOf(f.image);
        // Both names serve every case, so a solid case leaves an r.3mf behind. That is why the
        // refusal branch removes it first: otherwise the check for an empty listing would find the
        // file of an earlier case.
        const QString stl = dir.filePath(QStringLiteral("r.stl")), mf = dir.filePath(QStringLiteral("r.3mf"));
        if (!f.o.solid) {
            // The relief alone is an open surface, which a 3MF cannot hold: refused before any
            // file is made, naming the file and the way out.
            QFile::remove(mf);
            try {
                saveRelief(in, f.o, FileFormat::ThreeMf, mf, QStringLiteral("/images/relief.bmp"));
                // Reached only when saveRelief returns without throwing. It records the failure
                // and lets the remaining checks run.
                ADD_FAILURE() << "no refusal";
            } catch (const TalvorinError &e) {
                EXPECT_NE(std::string(e.what()).find(mf.toStdString()), std::string::npos) << e.what();
                EXPECT_NE(std::string(e.what()).find("\"Watertight solid\""), std::string::npos) << e.what();
            }
            // The second pattern together with QDir::Hidden also finds temporary files whose names
            // start with a dot.
            EXPECT_TRUE(QDir(dir.path())
                            .entryList({QStringLiteral("*.3mf"), QStringLiteral(".*3mf*")},
                                       QDir::Files | QDir::Hidden)
                            .isEmpty());
            continue;
        }
        saveRelief(in, f.o, FileFormat::StlBinary, stl, QStringLiteral("/images/relief.bmp"));
        // Kept for its triangle count, which is checked below against what lib3mf read.
        const ReliefResult r =
            saveRelief(in, f.o, FileFormat::ThreeMf, mf, QStringLiteral("/images/relief.bmp"));
        const Mesh m = read3mf(mf);
        ASSERT_EQ(m.error, "");
        EXPECT_EQ(m.objects, 1);
        EXPECT_EQ(m.unit, unsigned(f.o.unitIndex == 0 ? NMR::MODELUNIT_MILLIMETER : NMR::MODELUNIT_INCH));
        // The title is the source's file name without its directory.
        EXPECT_EQ(m.metadata.at("Title"), "relief.bmp");
        EXPECT_EQ(m.metadata.at("Application"), "TALVORIN");

        // Triangle for triangle the binary STL's, in its order, but for the ones of zero width
        // (two equal corners), which 3MF does not allow.
        std::vector<Tri> expected = readBinaryStl(stl);
        // remove_if keeps the order of the remaining triangles, which the comparison by index
        // below depends on.
        expected.erase(std::remove_if(expected.begin(), expected.end(), degenerate), expected.end());
        // Fatal on a mismatch, because the loop below uses one index for both lists.
        ASSERT_EQ(m.triangles.size(), expected.size());
        // The reported number is that of the triangles written, after the zero-width ones were
        // dropped.
        EXPECT_EQ(r.triangles, (long long)expected.size());
        // The comparison is exact, without a tolerance: the decimal numbers in the model's XML
        // must have enough digits to give back the very float stored in the STL.
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(m.corners(i), expected[i]) << "triangle " << i;

        // Each corner written once, and every vertex used.
        std::set<std::array<float, 3>> distinct;
        for (const Tri &t : expected)
            for (int k = 0; k < 3; ++k)
                distinct.insert(
                    {t[std::size_t(3 * k)], t[std::size_t(3 * k + 1)], t[std::size_t(3 * k + 2)]});
        // All triangles matched above, so each distinct corner is among the vertices; a larger
        // count would mean a repeated or an unused vertex.
        EXPECT_EQ(m.vertices.size(), distinct.size());
        // Works on the indices alone, so a corner written twice would show up as unpaired edges
        // even where the positions agree.
        EXPECT_EQ(pairedEdges(m.triangles), "");
    }
}

namespace {

// The 3MF read by lib3mf holds the binary STL's triangles, in its order, corner for corner, and
// every edge of them is shared by two triangles in opposite directions.
void expectTheStlsTrianglesClosed(const QString &mf, const QString &stl)
{
    // An ASSERT leaves only this helper, not the test that called it, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    const Mesh m = read3mf(mf);
    ASSERT_EQ(m.error, "");
    // Zero-width triangles are not filtered out here as in the test above, so this suits only
    // inputs whose STL has none of them.
    const std::vector<Tri> expected = readBinaryStl(stl);
    ASSERT_EQ(m.triangles.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(m.corners(i), expected[i]) << "triangle " << i;
    EXPECT_EQ(pairedEdges(m.triangles), "");
}

} // namespace

TEST(ThreeMfWriter, SixteenBitHeightsGiveTheBinaryStlsTriangles)
{
    Image16 h(9, 7);
    // Spreads the heights over the whole 16-bit range with values that 8 bits could not hold: (1,
    // 0) gives 7919, and (0, 1) gives 104729 - 65536 = 39193.
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x)
            h.setPixel(x, y, std::uint16_t((x * 7919 + y * 104729) % 65536));
    std::uint16_t mn = 65535, mx = 0;
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x)
            mn = std::min(mn, h.pixel(x, y)), mx = std::max(mx, h.pixel(x, y));
    ReliefOptions o;
    o.solid = true;
    QTemporaryDir dir;
    const QString stl = dir.filePath(QStringLiteral("h.stl")), mf = dir.filePath(QStringLiteral("h.3mf"));
    // The ratio is computed in floating point; 9 / 7 in integers would give 1.
    const ReliefInput16 in{h, 9.0 / 7.0, mn, mx};
    saveRelief(in, o, FileFormat::StlBinary, stl, QStringLiteral("h.png"));
    saveRelief(in, o, FileFormat::ThreeMf, mf, QStringLiteral("h.png"));
    ASSERT_NO_FATAL_FAILURE(expectTheStlsTrianglesClosed(mf, stl));
}

TEST(ThreeMfWriter, OnlyCornersOffTheGridTakeMemoryPerCorner)
{
    // Grid corners are found by position in a window of two rows and the border lines; only the
    // rim, floor and wall feet go to the side table, O(W + H) of them.
    const Bild b = terrain(120, 80);
    // The open relief can be written here because the walk feeds the writer directly; the refusal
    // belongs to the way through saveRelief.
    for (bool solid : {false, true}) {
        SCOPED_TRACE(solid ? "solid" : "relief");
        ReliefOptions o;
        o.solid = solid;
        o.optimise = true;
        const ReliefInput in = inputOf(b);
        CoordinateTables t(coordinatesOf(in, o), 0);
        MemoryOutput out;
        ThreeMfWriter w(out, QDir::tempPath(), t.X, t.Y);
        // The calls keep a fixed order: begin, then the faces, then finish; the sizes are read
        // after that.
        w.begin("t", 0);
        BildAuslesen(in, o, w); // the writer is a FaceSink
        w.finish();
        // For 120 x 80 pixels the bound is 2 * 200 + 64 = 464, far below the 9600 grid points. A
        // table that grew with the area would break it.
        EXPECT_LE(w.sideTableSize(), std::size_t(2 * (120 + 80) + 64));
        // More than 4800 vertices must have been written, so the small side table is not just the
        // result of a small mesh.
        EXPECT_GT(w.vertices(), 120 * 80 / 2);
    }
}

TEST(ThreeMfWriter, CurvedLithophaneIsTheStlOneWeldedAtGridPositions)
{
    // The bent corners are welded where they lie flat, the cylinder's last column onto its
    // first: the file holds exactly the binary STL's triangles, closed, and the side table only
    // the corners off the grid.
    const ReliefSource picture = ReliefSource::fromImage(terrain(120, 80));
    QTemporaryDir dir;
    for (const LithophaneShape shape : {LithophaneShape::Cylinder, LithophaneShape::Arc}) {
        for (const bool adaptive : {false, true}) {
            SCOPED_TRACE(std::string(shape == LithophaneShape::Arc ? "arc" : "cylinder") +
                         (adaptive ? ", adaptive" : ""));
            // The relief faces inwards for the arc and outwards for the cylinder, so the two
            // shapes also cover both sides.
            LithophaneSettings s;
            s.shape = shape;
            s.reliefInside = shape == LithophaneShape::Arc;
            s.frame = 2;
            ReliefOptions base;
            base.values.Breite3D = 120;
            base.adaptive = adaptive;
            base.maxDeviation = 0.05;
            const Lithophane l = makeLithophane(picture, s, base);
            const QString stl = dir.filePath(QStringLiteral("l.stl")),
                          mf = dir.filePath(QStringLiteral("l.3mf"));
            // The source decides which kind of input it passes, hence the generic lambda. Both
            // files are written from the same input and options, so they can be compared.
            l.source.withInput([&](const auto &in) {
                saveRelief(in, l.options, FileFormat::StlBinary, stl, QStringLiteral("l.png"));
                return saveRelief(in, l.options, FileFormat::ThreeMf, mf, QStringLiteral("l.png"));
            });
            ASSERT_NO_FATAL_FAILURE(expectTheStlsTrianglesClosed(mf, stl));

            // A second run straight into a writer, since saveRelief does not give access to the
            // side table's size.
            const std::size_t side = l.source.withInput([&](const auto &in) {
                CoordinateTables t(coordinatesOf(in, l.options), 0);
                MemoryOutput out;
                ThreeMfWriter w(out, QDir::tempPath(), t.X, t.Y);
                // The bend is set before begin, so that it is in place when the first corner
                // arrives. It is built from the last x coordinate, the frame's Zb and the relief
                // depth of the same options as the run.
                w.setBend(Bend(l.options.bending, t.X.back(), solidFrame(l.options, in.aspectRatio).Zb,
                               l.options.values.Tiefe3D));
                w.begin("l", 0);
                BildAuslesen(in, l.options, w);
                w.finish();
                return w.sideTableSize();
            });
            // The bound is 4 * (124 + 84) + 64 = 896, still proportional to the sides and not to
            // the area. It is asked of the pixel walk only; the adaptive mesh is checked just for
            // its triangles.
            if (!adaptive) {
                EXPECT_LE(side, std::size_t(4 * (124 + 84) + 64));
            }
        }
    }
}

TEST(ThreeMfWriter, Zip64LayoutIsReadAlike)
{
    // Models of 4 GiB and more take the Zip64 records; the same model in both layouts reads alike.
    QTemporaryDir dir;
    const Bild b = terrain(30, 20);
    ReliefOptions o;
    o.solid = true;
    const ReliefInput in = inputOf(b);
    std::vector<Mesh> readCount;
    for (bool large : {false, true}) {
        CoordinateTables t(coordinatesOf(in, o), 0);
        const QString path = dir.filePath(large ? QStringLiteral("l.3mf") : QStringLiteral("s.3mf"));
        {
            // The inner block ends the life of the writer and of the output file before read3mf
            // opens the path.
            OutputFile out(path);
            ThreeMfWriter w(out, dir.path(), t.X, t.Y);
            // Forces the layout; a model of 30 x 20 pixels would never need Zip64 by its size.
            w.setLargeModel(large);
            w.begin("t", 0);
            BildAuslesen(in, o, w);
            w.finish();
            out.commitFile();
        }
        readCount.push_back(read3mf(path));
        ASSERT_EQ(readCount.back().error, "") << (large ? "Zip64" : "plain");
    }
    // Vertices and triangles are compared in order, so the layout may change only the package
    // around the model, not the model.
    EXPECT_EQ(readCount[0].vertices, readCount[1].vertices);
    EXPECT_EQ(readCount[0].triangles, readCount[1].triangles);
}

/// The model entry takes the Zip64 layout only when it may pass 4 GiB: a grid of 21.6 million
/// points could, but an adaptive mesh of a few triangles over it cannot (streaming zip readers
/// refuse Zip64 in an entry that does not need it).
TEST(ThreeMfWriter, Zip64OnlyWhereTheModelMayNeedIt)
{
    // 4700 * 4600 = 21,620,000 grid points. Only the two coordinate lists are stored, so the huge
    // grid costs the test almost nothing.
    std::vector<double> x(4700), y(4600);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = double(i);
    // Falls from 4600 to 1, while x rises from 0 to 4699.
    for (std::size_t i = 0; i < y.size(); ++i)
        y[i] = double(y.size() - i);
    struct Row
    {
        // The last two rows enclose the switch: it must lie above 15 and at or below 16 million
        // triangles on this grid.
        long long triangles; // MeshPlan::triangles (-1: unknown)
        bool zip64;
    } rows[] = {{-1, true}, {10, false}, {15000000, false}, {16000000, true}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.triangles);
        MemoryOutput out;
        ThreeMfWriter w(out, QDir::tempPath(), x, y);
        EXPECT_EQ(w.needsTriangleCount(), true);
        MeshPlan plan;
        plan.rowOrder = false;
        plan.triangles = r.triangles;
        w.begin(plan);
        // One triangle is enough, as the layout follows the announced count and not what arrives.
        // Its corners lie on the grid: y = 4600 and 4599 are the first two entries of y.
        w.triangle({0, 4600, 1, 0, 4599, 1, 1, 4600, 2});
        w.finish();
        EXPECT_EQ(w.largeModel(), r.zip64);
        // The model's local header: version needed 45 and a Zip64 extra field, or 20 and none.
        const std::string &zip = out.text();
        const std::size_t name = zip.find("3D/3dmodel.model");
        ASSERT_NE(name, std::string::npos);
        // In a zip local header the name follows 30 fixed bytes. The signature check below makes
        // sure that this hit is the header's name and not a mention of it elsewhere.
        const std::size_t header = name - 30;
        ASSERT_EQ(zip.compare(header, 4, "PK\x03\x04"), 0);
        // Two little-endian bytes at offset 4; the length of the extra field is read likewise from
        // offset 28. The shift binds tighter than the |, so 2D 00 gives 45.
        const int version = std::uint8_t(zip[header + 4]) | std::uint8_t(zip[header + 5]) << 8;
        const int extra = std::uint8_t(zip[header + 28]) | std::uint8_t(zip[header + 29]) << 8;
        EXPECT_EQ(version, r.zip64 ? 45 : 20);
        // The 20 bytes are 2 for the field's id, 2 for its length and 8 each for the two sizes.
        EXPECT_EQ(extra, r.zip64 ? 20 : 0);
    }
    // A small grid never asks.
    MemoryOutput out;
    ThreeMfWriter small(out, QDir::tempPath(), {0, 1, 2}, {2, 1, 0});
    EXPECT_FALSE(small.needsTriangleCount());
}

/// The count reaches the writer from the adaptive mesh only, and it is the count written.
TEST(ThreeMfWriter, AdaptiveRunTellsItsTriangles)
{
    const Bild b = terrain(40, 30);
    for (bool adaptive : {false, true}) {
        SCOPED_TRACE(adaptive ? "adaptive" : "pixel walk");
        ReliefOptions o;
        o.solid = true;
        o.adaptive = adaptive;
        o.maxDeviation = 0.05;
        const ReliefInput in = inputOf(b);
        CoordinateTables t(coordinatesOf(in, o), 0);
        MemoryOutput out;
        // Asks as the writer of a huge grid would, without one.
        struct Asking : ThreeMfWriter
        {
            using ThreeMfWriter::ThreeMfWriter;
            // The small grid of this test would answer false, and the count would then not be
            // asked for.
            bool needsTriangleCount() const override { return true; }
            // Keeps a copy of the plan for the check and passes it on, so the writer works as
            // usual.
            void begin(const MeshPlan &p) override
            {
                plan = p;
                ThreeMfWriter::begin(p);
            }
            MeshPlan plan;
        } asking(out, QDir::tempPath(), t.X, t.Y);
        const ReliefResult r = writeMesh(in, o, asking);
        // Even when asked, the pixel walk says -1 for unknown; the adaptive run must announce
        // exactly the number it then writes.
        EXPECT_EQ(asking.plan.triangles, adaptive ? r.triangles : -1);
    }
}

TEST(ThreeMfWriter, ModelIsWellFormedXmlWithTheTitleEscaped)
{
    // lib3mf 1.8 hands metadata values on undecoded, so the title's markup characters are
    // checked with Qt's XML reader on the model as libzip unpacks it.
    QTemporaryDir dir;
    const Bild b = terrain(6, 5);
    const QString mf = dir.filePath(QStringLiteral("t.3mf"));
    ReliefOptions solid;
    solid.solid = true;
    // The title holds <, >, & and quotes, the characters that have a meaning in XML.
    saveRelief(inputOf(b), solid, FileFormat::ThreeMf, mf, QStringLiteral("/b/<rock> & \"see\".bmp"));
    int err = 0;
    // ZIP_CHECKCONS makes libzip apply stricter consistency checks to the archive, so a header
    // that disagrees with the directory fails here.
    zip_t *z = zip_open(QFile::encodeName(mf).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    ASSERT_NE(z, nullptr) << "libzip error " << err;
    EXPECT_EQ(zip_get_num_entries(z, 0), 3);
    zip_file_t *f = zip_fopen(z, "3D/3dmodel.model", 0);
    ASSERT_NE(f, nullptr);
    QByteArray model;
    char buf[4096];
    // zip_fread returns 0 at the end and a negative number on an error; both end the loop.
    for (zip_int64_t n; (n = zip_fread(f, buf, sizeof buf)) > 0;)
        model.append(buf, qsizetype(n));
    zip_fclose(f);
    zip_close(z);
    QXmlStreamReader xml(model);
    QStringList titles;
    int vertices = 0, triangles = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // readElementText moves on to the closing tag of metadata, so the two counters below add
        // nothing in that round.
        if (xml.name() == QLatin1String("metadata") &&
            xml.attributes().value(QLatin1String("name")) == QLatin1String("Title"))
            titles << xml.readElementText();
        vertices += xml.name() == QLatin1String("vertex");
        triangles += xml.name() == QLatin1String("triangle");
    }
    // atEnd is also true after a parse error, so only this check tells a complete document from a
    // broken one.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(titles, QStringList{QStringLiteral("<rock> & \"see\".bmp")});
    // Every corner of the solid once: as many as the binary STL of it has distinct corners.
    const QString stl = dir.filePath(QStringLiteral("t.stl"));
    saveRelief(inputOf(b), solid, FileFormat::StlBinary, stl, QStringLiteral("t.bmp"));
    std::set<std::array<float, 3>> corners;
    for (const Tri &t : readBinaryStl(stl))
        for (int k = 0; k < 3; ++k)
            corners.insert({t[std::size_t(3 * k)], t[std::size_t(3 * k + 1)], t[std::size_t(3 * k + 2)]});
    EXPECT_EQ(vertices, int(corners.size()));
    // A grid of 6 x 5 points has 5 * 4 cells of two triangles, 40 in all; the solid must have more
    // because it also has walls and a floor.
    EXPECT_GT(triangles, 2 * 5 * 4);
}

TEST(ThreeMfWriter, SameInputGivesTheSameBytes)
{
    // No time stamps and no paths inside: the window and the converter, or two runs, agree.
    QTemporaryDir dir;
    const Bild b = terrain(25, 19);
    ReliefOptions o;
    o.optimise = true;
    o.solid = true;
    const ReliefInput in = inputOf(b);
    const QString a = dir.filePath(QStringLiteral("a.3mf")), c = dir.filePath(QStringLiteral("c.3mf"));
    // The directories differ and the file names agree, so a path stored anywhere in the package
    // would make the bytes differ.
    saveRelief(in, o, FileFormat::ThreeMf, a, QStringLiteral("/one/relief.png"));
    saveRelief(in, o, FileFormat::ThreeMf, c, QStringLiteral("/other/relief.png"));
    QFile fa(a), fc(c);
    ASSERT_TRUE(fa.open(QIODevice::ReadOnly) && fc.open(QIODevice::ReadOnly));
    const QByteArray ba = fa.readAll();
    EXPECT_EQ(ba, fc.readAll());
    EXPECT_TRUE(ba.startsWith("PK\x03\x04"));
}

TEST(ThreeMfWriter, CancelAndErrorsLeaveNothingBehind)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("r.3mf"));
    {
        // The block closes the file, which writes its content out before the save begins.
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    const Bild b = terrain(20, 20);
    const ReliefInput in = inputOf(b);
    ReliefOptions o;
    o.solid = true;
    // The progress callback stops the run by returning false, here once done reaches 5, when part
    // of the mesh has already been produced.
    const ReliefResult r = saveRelief(in, o, FileFormat::ThreeMf, target, QStringLiteral("b.bmp"),
                                      [](int done, int) { return done < 5; });
    EXPECT_TRUE(r.cancelled);
    // Builds a new QDir on each call, so the listing is fresh. Hidden files are included to catch
    // temporary ones.
    auto filesLeft = [&] {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    EXPECT_EQ(filesLeft(), QStringList{QStringLiteral("r.3mf")});
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "old");

    // The open relief is refused before the file is opened; the old file stays.
    ReliefOptions open;
    open.ignoreWhite = true;
    open.cube = false;
    try {
        saveRelief(in, open, FileFormat::ThreeMf, target, QStringLiteral("w.bmp"));
        ADD_FAILURE() << "no error";
    } catch (const TalvorinError &e) {
        EXPECT_NE(std::string(e.what()).find(target.toStdString()), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("open surface"), std::string::npos) << e.what();
    }
    EXPECT_EQ(filesLeft(), QStringList{QStringLiteral("r.3mf")});
    // The first readAll left the position at the end; without the rewind the second would return
    // nothing.
    ASSERT_TRUE(old.seek(0));
    EXPECT_EQ(old.readAll(), "old");
}

namespace {

// `prusa-slicer --info FILE`: the "key = value" lines of its report.
std::map<QString, QString> prusaInfo(const QString &slicer, const QString &file)
{
    QProcess p;
    p.start(slicer, {QStringLiteral("--info"), file});
    // Allows two minutes in place of Qt's default of 30 seconds.
    EXPECT_TRUE(p.waitForFinished(120000));
    std::map<QString, QString> info;
    const QString text = QString::fromLocal8Bit(p.readAllStandardOutput());
    // The multiline option lets ^ and $ match at each line of the report: "size_x = 56.000000"
    // gives the key size_x and the value 56.000000. Other lines are passed over.
    static const QRegularExpression keyValueLine(QStringLiteral("^(\\w+) = (.*)$"),
                                                 QRegularExpression::MultilineOption);
    for (auto it = keyValueLine.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        info[m.captured(1)] = m.captured(2).trimmed();
    }
    return info;
}

} // namespace

TEST(ThreeMfWriter, PrusaSlicerFindsTheSolidManifoldAndOfItsSize)
{
    const QString slicer = QStandardPaths::findExecutable(QStringLiteral("prusa-slicer"));
    // An empty path means the program was not found; the test is then skipped and does not fail.
    if (slicer.isEmpty())
        GTEST_SKIP() << "prusa-slicer is not installed (Debian package prusa-slicer; make setup installs it)";
    // 40 x 25 pixels, 50 wide, rim 3, depth 2, total depth 5: 56 x (50 * 25 / 40 + 6) x 5.
    const Bild b = terrain(40, 25);
    ReliefOptions o;
    o.solid = true;
    o.optimise = true;
    // Only the relief depth is set here. Width, rim and total depth come from the defaults, so a
    // change of those also changes the sizes expected below: 50 * 25 / 40 + 6 = 37.25 for y.
    o.values.Tiefe3D = 2;
    const ReliefInput in = inputOf(b);
    QTemporaryDir dir;
    const QString mf = dir.filePath(QStringLiteral("s.3mf")), stl = dir.filePath(QStringLiteral("s.stl"));
    const ReliefResult r = saveRelief(in, o, FileFormat::ThreeMf, mf, QStringLiteral("s.bmp"));
    saveRelief(in, o, FileFormat::StlBinary, stl, QStringLiteral("s.bmp"));
    for (const QString &file : {mf, stl}) {
        SCOPED_TRACE(file.toStdString());
        // Not const, because [] is used for lookup: a key missing from the report yields an empty
        // string and fails its comparison with a readable message.
        std::map<QString, QString> info = prusaInfo(slicer, file);
        EXPECT_EQ(info[QStringLiteral("manifold")], QStringLiteral("yes"));
        EXPECT_EQ(info[QStringLiteral("number_of_parts")], QStringLiteral("1"));
        // The count of the 3MF run is expected of the STL as well, which holds as long as the STL
        // has no zero-width triangles to drop.
        EXPECT_EQ(info[QStringLiteral("number_of_facets")], QString::number(r.triangles));
        EXPECT_EQ(info[QStringLiteral("size_x")], QStringLiteral("56.000000"));
        EXPECT_EQ(info[QStringLiteral("size_y")], QStringLiteral("37.250000"));
        EXPECT_EQ(info[QStringLiteral("size_z")], QStringLiteral("5.000000"));
    }
}

TEST(saveStatusText, ThreeMfCountsTriangles)
{
    // The %2 in the file name must come through unchanged; filling placeholders one after another
    // with QString::arg would take it for one of them.
    EXPECT_EQ(saveStatusText(FileFormat::ThreeMf, QStringLiteral("/o/r%2.3mf"), 10, false, 100, 17),
              QStringLiteral("3MF File /o/r%2.3mf saved with 17 triangles"));
    // The extension is recognised in upper case too and wins over the format passed as second
    // argument.
    EXPECT_EQ(formatFromFileName(QStringLiteral("a/B.3MF"), FileFormat::IGES), FileFormat::ThreeMf);
}
