// SPDX-License-Identifier: GPL-3.0-or-later
// The one-surface IGES and STEP files, read back by OpenCASCADE: every file these tests write
// must load and transfer without a fail message and give valid shapes; the STEP solid must be
// closed with the volume of the watertight solid; the surface must pass through every pixel's
// point.

#include "export.h"
#include "iges.h"
#include "igessurface.h"
#include "reliefgrid.h"
#include "solid.h"
#include "step.h"
#include "talvorinerror.h"
#include "../core/testhelpers.h"

#include <BRepBndLib.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepCheck_Shell.hxx>
#include <BRepGProp.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <GProp_GProps.hxx>
#include <Geom_BSplineSurface.hxx>
#include <IGESControl_Reader.hxx>
#include <Interface_Static.hxx>
#include <STEPControl_Reader.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shell.hxx>
#include <Transfer_TransientProcess.hxx>
#include <XSControl_TransferReader.hxx>
#include <XSControl_WorkSession.hxx>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

// OpenCASCADE keeps its readers' registries (protocols, static tables) until the process ends;
// the leak checker of sanitizer builds is told that those are not ours.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libTKernel.so\nleak:libTKXSBase.so\nleak:libTKSTEP\nleak:libTKIGES.so\n";
}

namespace {

// --- what OpenCASCADE makes of a file -------------------------------------------------------

struct Read
{
    bool loaded = false;
    std::string fails; // load and transfer fail messages
    TopoDS_Shape shape;
};

template <class Reader>
Read readWith(Reader &reader, const std::string &path)
{
    Read r;
    r.loaded = reader.ReadFile(path.c_str()) == IFSelect_RetDone;
    if (!r.loaded)
        return r;
    std::ostringstream load;
    reader.PrintCheckLoad(load, Standard_True, IFSelect_ItemsByEntity);
    reader.TransferRoots();
    const Interface_CheckIterator checks = reader.WS()->TransferReader()->TransientProcess()->CheckList(Standard_True);
    std::ostringstream transfer;
    checks.Print(transfer, reader.WS()->Model(), Standard_True);
    r.fails = checks.IsEmpty(Standard_True) ? std::string() : transfer.str();
    const Interface_CheckIterator model = reader.WS()->ModelCheckList();
    if (!model.IsEmpty(Standard_True))
        r.fails += load.str();
    r.shape = reader.OneShape();
    return r;
}

Read readStep(const QString &path)
{
    STEPControl_Reader reader;
    return readWith(reader, QFile::encodeName(path).toStdString());
}

Read readIges(const QString &path)
{
    IGESControl_Reader reader;
    return readWith(reader, QFile::encodeName(path).toStdString());
}

int count(const TopoDS_Shape &s, TopAbs_ShapeEnum type)
{
    int n = 0;
    for (TopExp_Explorer e(s, type); e.More(); e.Next())
        ++n;
    return n;
}

// The relief's surface: the first face whose surface is a B-spline with the grid's numbers of
// poles (the surface comes before the cube's patches).
Handle(Geom_BSplineSurface) reliefSurface(const TopoDS_Shape &s, int uPoles, int vPoles)
{
    for (TopExp_Explorer e(s, TopAbs_FACE); e.More(); e.Next()) {
        Handle(Geom_Surface) g = BRep_Tool::Surface(TopoDS::Face(e.Current()));
        Handle(Geom_BSplineSurface) b = Handle(Geom_BSplineSurface)::DownCast(g);
        if (!b.IsNull() && b->NbUPoles() == uPoles && b->NbVPoles() == vPoles)
            return b;
    }
    return {};
}

struct Box
{
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    void add(double x, double y, double z)
    {
        const double v[3] = {x, y, z};
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], v[k]);
            hi[k] = std::max(hi[k], v[k]);
        }
    }
};

Box boxOf(const TopoDS_Shape &s)
{
    Bnd_Box b;
    BRepBndLib::AddOptimal(s, b, Standard_False, Standard_False);
    Box r;
    b.Get(r.lo[0], r.lo[1], r.lo[2], r.hi[0], r.hi[1], r.hi[2]);
    return r;
}

// --- what the files should hold ---------------------------------------------------------------

// The watertight solid of the same run: its volume (faces as the bilinear patches they are,
// triangles as they are) and its corners' box.
class VolumeSink : public FaceSink
{
public:
    void add(const TReal3DFace &f) override
    {
        // A pixel quad over a rectangle: the volume under a bilinear patch is its area times the
        // mean of its corners' heights; the sign is that of the triangles the STL writer makes.
        const double area = signedArea(&f[0], &f[6], &f[9]) + signedArea(&f[0], &f[9], &f[3]);
        volume += area * (f[2] + f[5] + f[8] + f[11]) / 4;
        for (int k = 0; k < 4; ++k)
            box.add(f[3 * k], f[3 * k + 1], f[3 * k + 2]);
    }
    void addTriangle(const std::array<double, 9> &t) override
    {
        volume += signedArea(&t[0], &t[3], &t[6]) * (t[2] + t[5] + t[8]) / 3;
        for (int k = 0; k < 3; ++k)
            box.add(t[3 * k], t[3 * k + 1], t[3 * k + 2]);
    }
    double volume = 0;
    Box box;

private:
    static double signedArea(const double *a, const double *b, const double *c)
    {
        return ((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1])) / 2;
    }
};

// A test image: a varied inside and a border with stretches at the darkest and the brightest
// level and between, so walls start and end along every side and at some corners.
Bild testImage(int W, int H)
{
    Bild b(W, H);
    unsigned s = 12345;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            s = s * 1103515245u + 12345u;
            int g = int((s >> 16) % 200) + 20;
            const bool border = x == 0 || y == 0 || x == W - 1 || y == H - 1;
            if (border) {
                const int k = (x + 2 * y) % 7;
                g = k < 2 ? 0 : k < 4 ? 255 : k == 4 ? 0 : 128; // runs of 0 and of 255, single ones
            }
            b.setPixel(x, y, Grau2Color(std::uint8_t(g)));
        }
    b.setPixel(0, 0, Grau2Color(0));
    b.setPixel(W - 1, H - 1, Grau2Color(255));
    return b;
}

Bild filled(Bild b, int gray)
{
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            if (x == 0 || y == 0 || x == b.width() - 1 || y == b.height() - 1)
                b.setPixel(x, y, Grau2Color(std::uint8_t(gray)));
    return b;
}

struct Case
{
    const char *name;
    ReliefOptions o;
    Bild image;
};

std::vector<Case> solidCases()
{
    std::vector<Case> c;
    auto add = [&](const char *name, auto change, Bild image) {
        ReliefOptions o;
        o.solid = true;
        o.values.Tiefe3D = 4;
        o.values.GesamtTiefe3D = 7;
        change(o);
        c.push_back({name, o, std::move(image)});
    };
    const Bild b = testImage(9, 6);
    add("cube", [](ReliefOptions &) {}, b);
    add("embossed", [](ReliefOptions &o) { o.embossed = true; }, b);
    add("darkLow", [](ReliefOptions &o) { o.darkHigh = false; }, b);
    add("noCube", [](ReliefOptions &o) { o.cube = false; }, b);
    add("rimWidth0", [](ReliefOptions &o) { o.values.RandBreite3D = 0; }, b);
    add("floorFollowsDepth", [](ReliefOptions &o) { o.values.GesamtTiefe3D = 4; }, b);
    add("ignoreWhite", [](ReliefOptions &o) { o.ignoreWhite = true; }, b);
    add("optimiseIgnored", [](ReliefOptions &o) { o.optimise = true; }, b);
    add("inch", [](ReliefOptions &o) { o.unitIndex = 1; }, b);
    add("borderAtRim", [](ReliefOptions &) {}, filled(b, 0));
    add("borderBelowRim", [](ReliefOptions &) {}, filled(b, 255));
    add("twoByTwo", [](ReliefOptions &) {}, grauBild({{0, 255}, {100, 30}}));
    add("wide", [](ReliefOptions &o) { o.embossed = true; }, testImage(40, 3));
    return c;
}

std::string name(const ::testing::TestParamInfo<Case> &i) { return i.param.name; }

[[maybe_unused]] void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

ReliefInput inputOf(const Bild &b, std::uint8_t &lo, std::uint8_t &hi)
{
    lo = 255;
    hi = 0;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            lo = std::min(lo, ColorToZ(b.pixel(x, y)));
            hi = std::max(hi, ColorToZ(b.pixel(x, y)));
        }
    return {b, double(b.width()) / double(b.height()), lo, hi};
}

// Checks that the surface passes through every node at the grid's coordinates (scaled by the
// unit), within `tol`. uAlongRows: the STEP surface runs u across the rows, IGES along them.
template <class In>
void expectNodes(const TopoDS_Shape &shape, const In &input, const ReliefOptions &o, bool uAlongRows, double scale,
                 double tol)
{
    const ReliefGrid<In> grid(input, o);
    const int W = grid.width(), H = grid.height();
    const Handle(Geom_BSplineSurface) s = uAlongRows ? reliefSurface(shape, H, W) : reliefSurface(shape, W, H);
    ASSERT_FALSE(s.IsNull()) << "no surface of " << W << " x " << H << " poles";
    EXPECT_EQ(s->UDegree(), 1);
    EXPECT_EQ(s->VDegree(), 1);
    EXPECT_EQ(uAlongRows ? s->NbUPoles() : s->NbVPoles(), H);
    EXPECT_EQ(uAlongRows ? s->NbVPoles() : s->NbUPoles(), W);
    int wrong = 0;
    for (int j = 0; j < H; ++j)
        for (int i = 0; i < W; ++i) {
            const gp_Pnt p = uAlongRows ? s->Value(j, i) : s->Value(i, j);
            const double dx = p.X() - grid.x(i) * scale, dy = p.Y() - grid.y(j) * scale,
                         dz = p.Z() - grid.z(i, j) * scale;
            if (!(std::abs(dx) <= tol && std::abs(dy) <= tol && std::abs(dz) <= tol) && wrong++ < 5)
                ADD_FAILURE() << "node " << i << "," << j << " off by " << dx << " " << dy << " " << dz;
        }
}

} // namespace

class StepSolid : public ::testing::TestWithParam<Case>
{
};

TEST_P(StepSolid, ClosedValidWithTheWatertightSolidsVolumeAndThePixelsHeights)
{
    const Case &c = GetParam();
    std::uint8_t lo, hi;
    const ReliefInput input = inputOf(c.image, lo, hi);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("relief.step"));
    const ReliefResult r = saveRelief(input, c.o, FileFormat::Step, path, dir.filePath(QStringLiteral("b.bmp")));
    ASSERT_FALSE(r.cancelled);

    const Read read = readStep(path);
    ASSERT_TRUE(read.loaded);
    EXPECT_EQ(read.fails, "");
    ASSERT_EQ(count(read.shape, TopAbs_SOLID), 1);
    EXPECT_EQ(count(read.shape, TopAbs_FACE), r.faces);
    EXPECT_TRUE(BRepCheck_Analyzer(read.shape).IsValid());
    for (TopExp_Explorer e(read.shape, TopAbs_SHELL); e.More(); e.Next())
        EXPECT_EQ(BRepCheck_Shell(TopoDS::Shell(e.Current())).Closed(), BRepCheck_NoError);

    const double scale = c.o.unitIndex == 0 ? 1.0 : 25.4; // read back in millimetres
    VolumeSink mesh;
    generateSolid(input, c.o, mesh);
    // Adaptive integration: the relief's surface is a bilinear piece per pixel, which a fixed
    // number of Gauss points over the whole face would not integrate exactly. Where walls are
    // bounded by the border's polylines OpenCASCADE reaches about 1e-6 and says so (its
    // relative error estimate); elsewhere it is exact to the last digits.
    GProp_GProps props;
    const double err = BRepGProp::VolumeProperties(read.shape, props, 1e-10);
    EXPECT_LT(err, 1e-4);
    const double expected = mesh.volume * scale * scale * scale;
    EXPECT_GT(props.Mass(), 0);
    EXPECT_NEAR(props.Mass(), expected, (1e-9 + 2 * err) * expected);

    const Box box = boxOf(read.shape);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(box.lo[k], mesh.box.lo[k] * scale, 1e-6) << k;
        EXPECT_NEAR(box.hi[k], mesh.box.hi[k] * scale, 1e-6) << k;
    }
    expectNodes(read.shape, input, c.o, true, scale, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Cases, StepSolid, ::testing::ValuesIn(solidCases()), name);

TEST(StepSurface, WithoutTheSolidTheReliefFaceAloneWithExactNodes)
{
    const Bild b = testImage(12, 7);
    std::uint8_t lo, hi;
    const ReliefInput input = inputOf(b, lo, hi);
    ReliefOptions o; // cube on: the surface model holds the relief alone
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("relief.stp"));
    const ReliefResult r = saveRelief(input, o, formatFromFileName(path, FileFormat::IGES), path, QString());
    EXPECT_EQ(r.faces, 1);
    const Read read = readStep(path);
    ASSERT_TRUE(read.loaded);
    EXPECT_EQ(read.fails, "");
    EXPECT_EQ(count(read.shape, TopAbs_SOLID), 0);
    EXPECT_EQ(count(read.shape, TopAbs_FACE), 1);
    EXPECT_TRUE(BRepCheck_Analyzer(read.shape).IsValid());
    expectNodes(read.shape, input, o, true, 1.0, 1e-12);
}

TEST(StepSurface, SixteenBitHeightsKeepEveryLevel)
{
    Bild16 b(5, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            b.setPixel(x, y, std::uint16_t(1000 + 7 * x + 3000 * y + x * y));
    const ReliefInput16 input{b, 5.0 / 4.0, 1000, std::uint16_t(1000 + 28 + 9000 + 12)};
    ReliefOptions o;
    o.solid = true;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("relief.step"));
    saveRelief(input, o, FileFormat::Step, path, QString());
    const Read read = readStep(path);
    ASSERT_TRUE(read.loaded);
    EXPECT_EQ(read.fails, "");
    EXPECT_TRUE(BRepCheck_Analyzer(read.shape).IsValid());
    expectNodes(read.shape, input, o, true, 1.0, 1e-12);
}

class IgesSurface : public ::testing::TestWithParam<Case>
{
};

TEST_P(IgesSurface, ValidShapesTheSameCubeAndThePixelsHeightsAtTheFilesDecimals)
{
    const Case &c = GetParam();
    std::uint8_t lo, hi;
    const ReliefInput input = inputOf(c.image, lo, hi);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("relief.igs"));
    const ReliefResult r = saveRelief(input, c.o, FileFormat::IgesSurface, path, dir.filePath(QStringLiteral("b.bmp")));

    const Read read = readIges(path);
    ASSERT_TRUE(read.loaded);
    EXPECT_EQ(read.fails, "");
    EXPECT_EQ(count(read.shape, TopAbs_FACE), r.faces);
    EXPECT_TRUE(BRepCheck_Analyzer(read.shape).IsValid());

    // Beside the surface, the same patches as the per-face file's cube (or solid walls).
    ReliefOptions rest = c.o;
    rest.optimise = false;
    const long long quads = (long long)(c.image.width() - 1) * (c.image.height() - 1);
    EXPECT_EQ(r.faces, 1 + countFaces(input, rest) - quads);

    const double scale = c.o.unitIndex == 0 ? 1.0 : 25.4;
    const double tol = 0.51 * std::pow(10.0, -c.o.values.Nachkommastellen) * scale + 1e-9;
    VolumeSink all;
    BildAuslesen(input, rest, all);
    const Box box = boxOf(read.shape);
    for (int k = 0; k < 3; ++k) {
        // the box grows by OpenCASCADE's least tolerance, 1e-7
        EXPECT_NEAR(box.lo[k], all.box.lo[k] * scale, tol + 2e-7) << k;
        EXPECT_NEAR(box.hi[k], all.box.hi[k] * scale, tol + 2e-7) << k;
    }
    expectNodes(read.shape, input, c.o, false, scale, tol);
}

std::vector<Case> igesCases()
{
    std::vector<Case> c;
    auto add = [&](const char *name, auto change, Bild image) {
        ReliefOptions o;
        change(o);
        c.push_back({name, o, std::move(image)});
    };
    const Bild b = testImage(11, 7);
    add("cube", [](ReliefOptions &) {}, b);
    add("noCube", [](ReliefOptions &o) { o.cube = false; }, b);
    add("embossedInnerWalls", [](ReliefOptions &o) { o.embossed = true; }, filled(b, 255));
    add("solid", [](ReliefOptions &o) { o.solid = true; }, b);
    add("solidIgnoreWhite", [](ReliefOptions &o) { o.solid = o.ignoreWhite = true; }, b);
    add("inchNineDecimals", [](ReliefOptions &o) { o.unitIndex = 1; o.values.Nachkommastellen = 9; }, b);
    add("twoDecimals", [](ReliefOptions &o) { o.values.Nachkommastellen = 2; o.values.Breite3D = 3; }, b);
    return c;
}

INSTANTIATE_TEST_SUITE_P(Cases, IgesSurface, ::testing::ValuesIn(igesCases()), name);
