// SPDX-License-Identifier: GPL-3.0-or-later
// The one-surface IGES and STEP files, read back by OpenCASCADE: every file these tests write
// must load and transfer without a fail message and give valid shapes; the STEP solid must be
// closed with the volume of the watertight solid, smooth or exact; the surface must pass through
// every pixel's point; the smooth solid must pass the Boolean operations' argument check and
// take a drill hole anywhere.

#include "../core/testhelpers.h"
#include "clirun.h"
#include "iges.h"
#include "igessurface.h"
#include "imageload.h"
#include "occtcheck.h"
#include "reliefgrid.h"
#include "save.h"
#include "solid.h"
#include "step.h"
#include "talvorinerror.h"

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
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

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
    std::string fails;    // load and transfer fail messages
    std::string warnings; // transfer warnings: what OpenCASCADE had to repair
    TopoDS_Shape shape;
};

template <class Reader> Read readWith(Reader &reader, const std::string &path)
{
    Read r;
    r.loaded = reader.ReadFile(path.c_str()) == IFSelect_RetDone;
    if (!r.loaded)
        return r;
    std::ostringstream load;
    reader.PrintCheckLoad(load, Standard_True, IFSelect_ItemsByEntity);
    reader.TransferRoots();
    const Interface_CheckIterator checks =
        reader.WS()->TransferReader()->TransientProcess()->CheckList(Standard_True);
    std::ostringstream transfer;
    checks.Print(transfer, reader.WS()->Model(), Standard_True);
    r.fails = checks.IsEmpty(Standard_True) ? std::string() : transfer.str();
    const Interface_CheckIterator all =
        reader.WS()->TransferReader()->TransientProcess()->CheckList(Standard_False);
    std::ostringstream warnings;
    all.Print(warnings, reader.WS()->Model(), Standard_False);
    r.warnings = all.IsEmpty(Standard_False) ? std::string() : warnings.str();
    const Interface_CheckIterator model = reader.WS()->ModelCheckList();
    if (!model.IsEmpty(Standard_True))
        r.fails += load.str();
    r.shape = reader.OneShape();
    return r;
}

// Warnings beside the one note every degree-1 surface gets in IGES: that it is only C0 (bent
// at every pixel line), which is what it is meant to be.
std::string unexpected(const std::string &warnings)
{
    const std::string note = "Resulting Geom_Surface is C0-continuous.";
    std::size_t checks = 0, notes = 0;
    for (std::size_t p = warnings.find("Check:"); p != std::string::npos; p = warnings.find("Check:", p + 1))
        ++checks;
    for (std::size_t p = warnings.find(note); p != std::string::npos; p = warnings.find(note, p + 1))
        ++notes;
    return checks == notes ? std::string() : warnings;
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

// Gentle hills whose border runs at the darkest and the brightest level and slopes between,
// so a surface on fewer lines than pixels still has walls starting and ending along the sides.
Bild hillsImage(int W, int H)
{
    Bild b(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            double v = 127.5 + 70 * std::sin(x * 0.25) * std::cos(y * 0.3);
            const bool border = x == 0 || y == 0 || x == W - 1 || y == H - 1;
            if (border) {
                const int k = (x + y) % 24; // around the image: 0, a ramp up, 255, a ramp down
                v = k < 6 ? 0 : k < 12 ? (k - 6) * 51 : k < 18 ? 255 : 255 - (k - 18) * 51;
            }
            b.setPixel(x, y, Grau2Color(std::uint8_t(std::lround(std::clamp(v, 0.0, 255.0)))));
        }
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
    add(
        "cube", [](ReliefOptions &) {}, b);
    add(
        "embossed", [](ReliefOptions &o) { o.embossed = true; }, b);
    add(
        "darkLow", [](ReliefOptions &o) { o.darkHigh = false; }, b);
    add(
        "noCube", [](ReliefOptions &o) { o.cube = false; }, b);
    add(
        "rimWidth0", [](ReliefOptions &o) { o.values.RandBreite3D = 0; }, b);
    add(
        "floorFollowsDepth", [](ReliefOptions &o) { o.values.GesamtTiefe3D = 4; }, b);
    add(
        "ignoreWhite", [](ReliefOptions &o) { o.ignoreWhite = true; }, b);
    add(
        "optimiseIgnored", [](ReliefOptions &o) { o.optimise = true; }, b);
    add(
        "inch", [](ReliefOptions &o) { o.unitIndex = 1; }, b);
    add(
        "borderAtRim", [](ReliefOptions &) {}, filled(b, 0));
    add(
        "borderBelowRim", [](ReliefOptions &) {}, filled(b, 255));
    add(
        "twoByTwo", [](ReliefOptions &) {}, grayImage({{0, 255}, {100, 30}}));
    add(
        "wide", [](ReliefOptions &o) { o.embossed = true; }, testImage(40, 3));
    // The smooth surface on fewer lines than pixels, within the adaptive mesh's bound.
    const Bild hills = hillsImage(40, 28);
    const auto addFitted = [&](const char *name, auto change) {
        add(
            name,
            [&](ReliefOptions &o) {
                o.adaptive = true;
                o.maxDeviation = 0.2;
                change(o);
            },
            hills);
    };
    addFitted("fitted", [](ReliefOptions &) {});
    addFitted("fittedEmbossed", [](ReliefOptions &o) { o.embossed = true; });
    addFitted("fittedNoCube", [](ReliefOptions &o) { o.cube = false; });
    addFitted("fittedInch", [](ReliefOptions &o) { o.unitIndex = 1; });
    return c;
}

std::string name(const ::testing::TestParamInfo<Case> &i)
{
    return i.param.name;
}

[[maybe_unused]] void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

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

// The smooth surface fitted to a bound: the lines its nodes lie on, and the bound.
struct Fit
{
    int columns = 0, rows = 0; // 0: every pixel's column and row
    double bound = 0;
};

// Checks that the surface passes through every node at the grid's coordinates (scaled by the
// unit), within `tol`, node (i, j) at the parameters (i, j). uAlongRows: the STEP surface runs u
// across the rows, IGES along them. Degree 1: one pole per node; degree 3 (the smooth STEP
// surface): two per node in each direction, once continuously differentiable. A fitted surface
// has its nodes on fit's lines only and every pixel within its bound.
template <class In>
void expectNodes(const TopoDS_Shape &shape, const In &input, const ReliefOptions &o, bool uAlongRows,
                 double scale, double tol, int degree = 1, const Fit &fit = {})
{
    const ReliefGrid<In> grid(input, o);
    const int poles = degree == 1 ? 1 : 2;
    const int W = grid.width(), H = grid.height();
    const int PW = poles * (fit.columns ? fit.columns : W), PH = poles * (fit.rows ? fit.rows : H);
    const Handle(Geom_BSplineSurface) s =
        uAlongRows ? reliefSurface(shape, PH, PW) : reliefSurface(shape, PW, PH);
    ASSERT_FALSE(s.IsNull()) << "no surface of " << PW << " x " << PH << " poles";
    EXPECT_EQ(s->UDegree(), degree);
    EXPECT_EQ(s->VDegree(), degree);
    if (PW > 2 * poles || PH > 2 * poles) { // a single pixel quad is one polynomial piece
        EXPECT_EQ(s->Continuity(), degree == 1 ? GeomAbs_C0 : GeomAbs_C1);
    }
    int wrong = 0;
    double worst = 0;
    for (int j = 0; j < H; ++j)
        for (int i = 0; i < W; ++i) {
            const gp_Pnt p = uAlongRows ? s->Value(j, i) : s->Value(i, j);
            const double dx = p.X() - grid.x(i) * scale, dy = p.Y() - grid.y(j) * scale,
                         dz = p.Z() - grid.z(i, j) * scale;
            worst = std::max(worst, std::abs(dz));
            if (!(std::abs(dx) <= tol && std::abs(dy) <= tol && std::abs(dz) <= tol + fit.bound * scale) &&
                wrong++ < 5)
                ADD_FAILURE() << "node " << i << "," << j << " off by " << dx << " " << dy << " " << dz;
        }
    if (fit.bound > 0) {
        // the bound is used, not just met by a surface through every pixel
        EXPECT_GT(worst, fit.bound * scale / 10);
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
    const double scale = c.o.unitIndex == 0 ? 1.0 : 25.4; // read back in millimetres
    VolumeSink mesh;
    generateSolid(input, c.o, mesh);
    const double expected = mesh.volume * scale * scale * scale;

    // The smooth surface by default, the exact one when asked for; both are closed solids of the
    // same volume (a Hermite cubic's slopes add to its integral only at its ends, and the smooth
    // surface's slopes across the image's border are zero). With the adaptive mesh the smooth
    // surface has its nodes on fewer lines, with walls from the border's nodes on them, and its
    // volume differs by at most the bound over the relief's area.
    const ReliefGrid<ReliefInput> grid(input, c.o);
    const double area =
        std::abs((grid.x(grid.width() - 1) - grid.x(0)) * (grid.y(grid.height() - 1) - grid.y(0)));
    for (const StepSurface kind : {StepSurface::Auto, StepSurface::Exact}) {
        const bool smooth = kind == StepSurface::Auto;
        const double bound = smooth && c.o.adaptive ? c.o.maxDeviation : 0;
        SCOPED_TRACE(smooth ? "smooth" : "exact");
        ReliefOptions o = c.o;
        o.stepSurface = kind;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("relief.step"));
        const ReliefResult r =
            saveRelief(input, o, FileFormat::Step, path, dir.filePath(QStringLiteral("b.bmp")));
        ASSERT_FALSE(r.cancelled);
        Fit fit;
        if (bound > 0) {
            fit = {r.surfaceColumns, r.surfaceRows, bound};
            EXPECT_LT(r.surfaceColumns, grid.width()) << "no column left out";
            EXPECT_LT(r.surfaceRows, grid.height()) << "no row left out";
        }
        const double allowed = bound * area * scale * scale * scale;

        const Read read = readStep(path);
        ASSERT_TRUE(read.loaded);
        EXPECT_EQ(read.fails, "");
        EXPECT_EQ(read.warnings, "") << "nothing to repair: faces oriented, edges shared";
        ASSERT_EQ(count(read.shape, TopAbs_SOLID), 1);
        EXPECT_EQ(count(read.shape, TopAbs_FACE), r.faces);
        EXPECT_TRUE(BRepCheck_Analyzer(read.shape).IsValid());
        for (TopExp_Explorer e(read.shape, TopAbs_SHELL); e.More(); e.Next())
            EXPECT_EQ(BRepCheck_Shell(TopoDS::Shell(e.Current())).Closed(), BRepCheck_NoError);

        // What the Boolean operations check first: the smooth solid has no fault; the exact
        // surface is bent at every pixel line, which they do not take.
        const std::string faults = OcctCheck::argumentFaults(read.shape);
        if (smooth) {
            EXPECT_EQ(faults, "");
        } else if (c.image.width() > 2 || c.image.height() > 2) {
            EXPECT_NE(faults.find("GeomAbs_C0"), std::string::npos) << faults;
        }

        // Adaptive integration: the exact surface is a bilinear piece per pixel, which a fixed
        // number of Gauss points over the whole face would not integrate exactly. Where walls are
        // bounded by the border's curves OpenCASCADE reaches about 1e-6 and says so (its relative
        // error estimate); elsewhere it is exact to the last digits.
        GProp_GProps props;
        const double err = BRepGProp::VolumeProperties(read.shape, props, 1e-10);
        EXPECT_LT(err, 1e-4);
        EXPECT_GT(props.Mass(), 0);
        EXPECT_NEAR(props.Mass(), expected, (1e-9 + 2 * err) * expected + allowed);

        // The smooth surface keeps within the heights' range: the same box (the highest and
        // lowest pixels are nodes unless the bound lets the surface pass them).
        const Box box = boxOf(read.shape);
        for (int k = 0; k < 3; ++k) {
            const double tol = k == 2 ? 1e-6 + bound * scale : 1e-6;
            EXPECT_NEAR(box.lo[k], mesh.box.lo[k] * scale, tol) << k;
            EXPECT_NEAR(box.hi[k], mesh.box.hi[k] * scale, tol) << k;
            EXPECT_GE(box.lo[k], mesh.box.lo[k] * scale - 1e-6) << k;
            EXPECT_LE(box.hi[k], mesh.box.hi[k] * scale + 1e-6) << k;
        }
        expectNodes(read.shape, input, c.o, true, scale, 1e-9, smooth ? 3 : 1, fit);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StepSolid, ::testing::ValuesIn(solidCases()), name);

TEST(StepSurface, WithoutTheSolidTheReliefFaceAloneWithExactNodes)
{
    const Bild b = testImage(12, 7);
    std::uint8_t lo, hi;
    const ReliefInput input = inputOf(b, lo, hi);
    // The surface alone is the exact one unless the smooth one is asked for.
    for (const StepSurface kind : {StepSurface::Auto, StepSurface::Smooth}) {
        SCOPED_TRACE(int(kind));
        ReliefOptions o; // cube on: the surface model holds the relief alone
        o.stepSurface = kind;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("relief.stp"));
        const ReliefResult r =
            saveRelief(input, o, formatFromFileName(path, FileFormat::IGES), path, QString());
        EXPECT_EQ(r.faces, 1);
        const Read read = readStep(path);
        ASSERT_TRUE(read.loaded);
        EXPECT_EQ(read.fails, "");
        EXPECT_EQ(read.warnings, "");
        EXPECT_EQ(count(read.shape, TopAbs_SOLID), 0);
        EXPECT_EQ(count(read.shape, TopAbs_FACE), 1);
        EXPECT_TRUE(BRepCheck_Analyzer(read.shape).IsValid());
        expectNodes(read.shape, input, o, true, 1.0, 1e-12, kind == StepSurface::Smooth ? 3 : 1);
    }
}

TEST(StepSurface, SixteenBitHeightsKeepEveryLevel)
{
    Image16 b(5, 4);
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
    expectNodes(read.shape, input, o, true, 1.0, 1e-12, 3);
}

// --- drilling the smooth solid --------------------------------------------------------------

namespace {

// A smooth picture: gentle hills, no step between neighbouring pixels larger than a few levels.
Bild smoothImage(int W, int H)
{
    Bild b(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double v =
                127.5 + 60 * std::sin(x * 0.21) * std::cos(y * 0.17) + 50 * std::sin((x + 2 * y) * 0.09);
            b.setPixel(x, y, Grau2Color(std::uint8_t(std::lround(std::clamp(v, 0.0, 255.0)))));
        }
    return b;
}

struct DrillCase
{
    const char *name;
    bool sample;     // the example's lettering (sharp steps), else smoothImage
    double maxError; // > 0: the adaptive mesh's bound, the surface's nodes on fewer lines
};

const DrillCase kDrillCases[] = {{"lettering", true, 0},
                                 {"smooth", false, 0},
                                 {"letteringFitted", true, 0.05},
                                 {"smoothFitted", false, 0.05}};

// The smooth STEP solid of a case as the converter writes it by default (--solid --optimise,
// the depth the window sets), read back once per case, with the watertight mesh's volume.
struct Drilled
{
    Bild image;
    ReliefOptions o;
    TopoDS_Shape shape;
    double meshVolume = 0, volume = 0;
    Fit fit;
    double area = 0; // of the relief, seen from above
};

const Drilled &drilled(const DrillCase &c)
{
    static std::map<std::string, std::unique_ptr<Drilled>> cache;
    std::unique_ptr<Drilled> &d = cache[c.name];
    if (d)
        return *d;
    d = std::make_unique<Drilled>();
    d->image = c.sample ? loadImage(QStringLiteral(EXAMPLES_DIR "/relief.bmp")) : smoothImage(48, 32);
    std::uint8_t lo, hi;
    const ReliefInput input = inputOf(d->image, lo, hi);
    d->o.solid = true;
    d->o.optimise = c.maxError == 0;
    d->o.adaptive = c.maxError > 0;
    d->o.maxDeviation = c.maxError;
    d->o.values.Tiefe3D = defaultDepth(d->o.values.Breite3D, input.aspectRatio);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("relief.step"));
    const ReliefResult r = saveRelief(input, d->o, FileFormat::Step, path, QString());
    d->fit = {r.surfaceColumns, r.surfaceRows, c.maxError};
    d->shape = readStep(path).shape;
    VolumeSink mesh;
    generateSolid(input, d->o, mesh);
    d->meshVolume = mesh.volume;
    const ReliefGrid<ReliefInput> grid(input, d->o);
    d->area = std::abs((grid.x(grid.width() - 1) - grid.x(0)) * (grid.y(grid.height() - 1) - grid.y(0)));
    d->volume = OcctCheck::volumeOf(d->shape);
    return *d;
}

std::string drillName(const ::testing::TestParamInfo<DrillCase> &i)
{
    return i.param.name;
}

[[maybe_unused]] void PrintTo(const DrillCase &c, std::ostream *os)
{
    *os << c.name;
}

} // namespace

class StepDrill : public ::testing::TestWithParam<DrillCase>
{
};

TEST_P(StepDrill, NoFaultForBooleansTheMeshVolumeAndEveryPixelsHeight)
{
    const Drilled &d = drilled(GetParam());
    ASSERT_EQ(count(d.shape, TopAbs_SOLID), 1);
    EXPECT_TRUE(BRepCheck_Analyzer(d.shape).IsValid());
    EXPECT_EQ(OcctCheck::argumentFaults(d.shape), "");
    // The surface goes through every pixel's point (no approximation error), and its volume is
    // the mesh's: exactly in theory, to a few millionths as OpenCASCADE integrates it span by span.
    // Fitted, every pixel is within the bound, and so is the volume within the bound over the
    // area: C1 cubic pieces with zero slopes across the border integrate to exactly the
    // trapezoid sum of their heights at the pixels, as the mesh's patches do of the pixels'.
    EXPECT_NEAR(d.volume, d.meshVolume, 1e-4 * d.meshVolume + d.fit.bound * d.area);
    std::uint8_t lo, hi;
    expectNodes(d.shape, inputOf(d.image, lo, hi), d.o, true, 1.0, 1e-9, 3, d.fit);
}

// A drill hole of 2 mm at each point of a 3 x 3 grid over the relief (a tenth, half and nine
// tenths of its width and height); the lettering's middle row crosses its sharp steps, where
// a surface bent at every pixel line took no hole.
TEST_P(StepDrill, CylinderCutsAtNinePointsTakeOutTheMaterialInside)
{
    const Drilled &d = drilled(GetParam());
    const Handle(Geom_BSplineSurface) s = OcctCheck::reliefSurfaceOf(d.shape);
    ASSERT_FALSE(s.IsNull());
    const OcctCheck::ReliefHeight height(s);
    for (double fy : {0.1, 0.5, 0.9})
        for (double fx : {0.1, 0.5, 0.9}) {
            const double x = height.xMin() + fx * (height.xMax() - height.xMin());
            const double y = height.yMin() + fy * (height.yMax() - height.yMin());
            SCOPED_TRACE("at " + std::to_string(x) + ", " + std::to_string(y));
            const OcctCheck::Cut cut = OcctCheck::cutCylinder(d.shape, height, x, y, 1.0, d.volume);
            ASSERT_TRUE(cut.done);
            EXPECT_TRUE(cut.valid);
            EXPECT_TRUE(cut.axisOutside) << "no hole";
            EXPECT_GT(cut.expectedDrop, 0);
            EXPECT_NEAR(cut.before - cut.after, cut.expectedDrop, 0.005 * cut.expectedDrop);
        }
}

INSTANTIATE_TEST_SUITE_P(Cases, StepDrill, ::testing::ValuesIn(kDrillCases), drillName);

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
    const ReliefResult r =
        saveRelief(input, c.o, FileFormat::IgesSurface, path, dir.filePath(QStringLiteral("b.bmp")));

    const Read read = readIges(path);
    ASSERT_TRUE(read.loaded);
    EXPECT_EQ(read.fails, "");
    EXPECT_EQ(unexpected(read.warnings), "");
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
    add(
        "cube", [](ReliefOptions &) {}, b);
    add(
        "noCube", [](ReliefOptions &o) { o.cube = false; }, b);
    add(
        "embossedInnerWalls", [](ReliefOptions &o) { o.embossed = true; }, filled(b, 255));
    add(
        "solid", [](ReliefOptions &o) { o.solid = true; }, b);
    add(
        "solidIgnoreWhite", [](ReliefOptions &o) { o.solid = o.ignoreWhite = true; }, b);
    add(
        "inchNineDecimals",
        [](ReliefOptions &o) {
            o.unitIndex = 1;
            o.values.Nachkommastellen = 9;
        },
        b);
    add(
        "twoDecimals",
        [](ReliefOptions &o) {
            o.values.Nachkommastellen = 2;
            o.values.Breite3D = 3;
        },
        b);
    return c;
}

INSTANTIATE_TEST_SUITE_P(Cases, IgesSurface, ::testing::ValuesIn(igesCases()), name);

// --- the bytes ---------------------------------------------------------------------------------

namespace {

// Keeps every face for the per-face writer.
struct IgesSink : FaceSink
{
    IgesWriter &w;
    int digits;
    IgesSink(IgesWriter &writer, int d) : w(writer), digits(d) {}
    void add(const TReal3DFace &f) override { w.IgesAdd3dFace(f, digits); }
};

std::string perFaceIges(const ReliefInput &input, const ReliefOptions &o)
{
    MemoryOutput out;
    IgesWriter w(out);
    w.IgesStart("/a/b.bmp", "/a/b.igs", 2, countFaces(input, o), o.values.Nachkommastellen, "20261216.070000",
                "20261216.070001");
    IgesSink sink(w, o.values.Nachkommastellen);
    BildAuslesen(input, o, sink);
    w.IgesOut();
    return out.text();
}

std::string oneSurfaceIges(const ReliefInput &input, const ReliefOptions &o)
{
    MemoryOutput out;
    writeIgesSurface(input, o, out, {"/a/b.bmp", "/a/b.igs", 2, "20261216.070000", "20261216.070001"});
    return out.text();
}

std::vector<std::string> lines(const std::string &text, char section)
{
    std::vector<std::string> out;
    for (std::size_t pos = 0; pos + 82 <= text.size(); pos += 82)
        if (text[pos + 72] == section)
            out.push_back(text.substr(pos, 80));
    return out;
}

} // namespace

TEST(IgesSurfaceBytes, A2x2ImageGivesExactlyThePerFaceFile)
{
    // One pixel quad: the surface is that quad's patch, and the cube follows as patches, so the
    // two writers must agree to the byte (every line, pointer, count and the Terminate line).
    std::uint8_t lo, hi;
    const Bild b = grayImage({{10, 200}, {90, 255}});
    for (int digits : {0, 4, 9}) {
        ReliefOptions o;
        o.values.Nachkommastellen = digits;
        o.embossed = digits == 9;
        const ReliefInput input = inputOf(b, lo, hi);
        EXPECT_EQ(oneSurfaceIges(input, o), perFaceIges(input, o)) << digits;
    }
}

TEST(IgesSurfaceBytes, TheRecordIsWrappedAsTheIgesWriterWrapsIt)
{
    std::uint8_t lo, hi;
    const Bild b = testImage(6, 4);
    ReliefOptions o;
    o.cube = false;
    o.values.Nachkommastellen = 3;
    const ReliefInput input = inputOf(b, lo, hi);
    const std::string file = oneSurfaceIges(input, o);

    // The record as the format defines it, wrapped by the per-face writer's own Umbrechen.
    const ReliefGrid<ReliefInput> grid(input, o);
    std::string rec = "128,5,3,1,1,0,0,1,0,0,";
    for (int n : {6, 4}) {
        rec += "0.0D0,";
        for (int k = 0; k < n; ++k)
            rec += std::to_string(k) + ".0D0,";
        rec += std::to_string(n - 1) + ".0D0,";
    }
    for (int k = 0; k < 24; ++k)
        rec += "1.0D0,";
    auto num = [&](double v) {
        char buf[NumberFormat::kMaxLength];
        return std::string(buf, NumberFormat::fixedPoint(buf, v, 3)) + "D0,";
    };
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 6; ++i)
            rec += num(grid.x(i)) + num(grid.y(j)) + num(grid.z(i, j));
    rec += "0.0D0,5.0D0,0.0D0,3.0D0;";
    long long n = 0;
    const std::string wrapped = Iges::Umbrechen(rec, 'P', 64, n, 1);
    const auto p = lines(file, 'P');
    ASSERT_EQ((long long)p.size(), n);
    for (std::size_t i = 0; i < p.size(); ++i)
        EXPECT_EQ(p[i], wrapped.substr(82 * i, 80)) << i;
    const auto d = lines(file, 'D');
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0], "     128       1       0       1       0       0       0       000000000D      1");
    EXPECT_EQ(d[1].substr(24, 8), QString::number(n).rightJustified(8).toStdString());
    EXPECT_EQ(file.substr(file.size() - 82, 32), "S      1G" + std::string(6, ' ') +
                                                     std::to_string(lines(file, 'G').size()) + "D      2P" +
                                                     QString::number(n).rightJustified(7).toStdString());
}

TEST(IgesSurfaceBytes, HolesAreRefusedWithTheAlternativesAndLeaveNoFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.igs"));
    Bild b = testImage(6, 5);
    std::uint8_t lo, hi;
    ReliefOptions o;
    o.ignoreWhite = true;
    for (FileFormat f : {FileFormat::IgesSurface, FileFormat::Step}) {
        try {
            saveRelief(inputOf(b, lo, hi), o, f, path, QString());
            ADD_FAILURE() << "holes were not refused";
        } catch (const TalvorinError &e) {
            const std::string m = e.what();
            EXPECT_NE(m.find(path.toStdString()), std::string::npos) << m;
            EXPECT_NE(m.find("IGES (one patch per face)"), std::string::npos) << m;
        }
        EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
    // Without a white pixel there is no hole.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            if (ColorToZ(b.pixel(x, y)) == 255)
                b.setPixel(x, y, Grau2Color(254));
    EXPECT_NO_THROW(saveRelief(inputOf(b, lo, hi), o, FileFormat::IgesSurface, path, QString()));
    const Read read = readIges(path);
    EXPECT_EQ(read.fails, "");
    EXPECT_TRUE(BRepCheck_Analyzer(read.shape).IsValid());
}

TEST(StepBytes, RealNumbersReadBackExactlyAndAlwaysHaveAPoint)
{
    struct C
    {
        double v;
        const char *text;
    };
    for (const C &c :
         {C{0.0, "0."}, C{-0.0, "0."}, C{1.0, "1."}, C{-2.5, "-2.5"}, C{0.1, "0.1"}, C{1e-5, "1.E-05"},
          C{1e21, "1.E+21"}, C{1234567.0, "1234567."}, C{1.0 / 3.0, "0.3333333333333333"}}) {
        char buf[48];
        EXPECT_EQ(std::string(buf, Step::real(buf, c.v)), c.text);
    }
    unsigned s = 7;
    for (int i = 0; i < 10000; ++i) {
        s = s * 1103515245u + 12345u;
        const double v = (double(s) / 4294967296.0 - 0.5) * std::pow(10.0, int(s % 13) - 6);
        char buf[48];
        const std::string t(buf, Step::real(buf, v));
        EXPECT_EQ(std::strtod(t.c_str(), nullptr), v) << t;
        EXPECT_NE(t.find('.'), std::string::npos) << t;
    }
}

TEST(StepBytes, StringsAreEscaped)
{
    EXPECT_EQ(Step::string(QStringLiteral("C:\\it's")), "'C:\\\\it''s'");
    EXPECT_EQ(Step::string(QStringLiteral("/home/j\u00f6rg/\u00dc.bmp")),
              "'/home/j\\X2\\00F6\\X0\\rg/\\X2\\00DC\\X0\\.bmp'");
}

TEST(ExactSurfaceFiles, CancelLeavesTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.step"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    std::uint8_t lo, hi;
    const Bild b = testImage(30, 20);
    // STEP with the exact surface (the surface alone), the smooth one (the solid) and the smooth
    // one fitted to a bound, whose choice of lines comes before the rows.
    struct Run
    {
        FileFormat format;
        bool solid, fitted;
    };
    for (const auto &[f, solid, fitted] :
         {Run{FileFormat::Step, false, false}, Run{FileFormat::Step, true, false},
          Run{FileFormat::Step, true, true}, Run{FileFormat::IgesSurface, false, false}}) {
        SCOPED_TRACE(solid);
        SCOPED_TRACE(fitted);
        ReliefOptions o;
        o.solid = solid;
        o.adaptive = fitted;
        o.maxDeviation = 0.01;
        // The run stops at the row that says no and asks nothing more. (Before the rows it may
        // ask at row 0: the count of the cube's patches, the first block of the file.)
        int lastRow = 0, asksAfterNo = 0;
        bool no = false;
        const ReliefResult r = saveRelief(inputOf(b, lo, hi), o, f, path, QString(), [&](int done, int) {
            asksAfterNo += no;
            lastRow = done;
            no = done >= 10;
            return !no;
        });
        EXPECT_TRUE(r.cancelled);
        EXPECT_EQ(lastRow, 10);
        EXPECT_EQ(asksAfterNo, 0);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("r.step")});
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), QByteArray("old"));
    }
    // A no while the fitted surface's lines are chosen ends the run there.
    ReliefOptions o;
    o.solid = true;
    o.adaptive = true;
    o.maxDeviation = 0.01;
    int asks = 0;
    const ReliefResult r =
        saveRelief(inputOf(b, lo, hi), o, FileFormat::Step, path, QString(), [&](int done, int) {
            ++asks;
            EXPECT_EQ(done, 0);
            return false;
        });
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(asks, 1);
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("old"));
}

// --- the converter ------------------------------------------------------------------------------

namespace {

const QString kSample = QStringLiteral(EXAMPLES_DIR "/relief.bmp");

} // namespace

TEST(Cli, WritesStepByExtensionOrFormatAndOneSurfaceIges)
{
    QTemporaryDir dir;
    const QString stp = dir.filePath(QStringLiteral("r.stp"));
    CliRun r =
        cli({kSample, QStringLiteral("-o"), stp, QStringLiteral("--solid"), QStringLiteral("--optimise")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.trimmed(),
              QStringLiteral("STEP File %1 saved with 11 faces, the relief as one surface (Optimisation "
                             "not used: one surface has nothing to merge)")
                  .arg(stp));
    Read read = readStep(stp);
    EXPECT_EQ(read.fails, "");
    EXPECT_EQ(count(read.shape, TopAbs_SOLID), 1);
    EXPECT_TRUE(BRepCheck_Analyzer(read.shape).IsValid());
    const Handle(Geom_BSplineSurface) smooth = OcctCheck::reliefSurfaceOf(read.shape);
    ASSERT_FALSE(smooth.IsNull());
    EXPECT_EQ(smooth->UDegree(), 3) << "the solid's relief is smooth by default";

    // The solid's relief is smooth unless the exact surface is asked for; a kind of its own is
    // refused as a usage error. A small picture: reading the sample's smooth solid takes seconds.
    const QString small = dir.filePath(QStringLiteral("small.bmp"));
    QImage picture(12, 8, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(20 * x, 20 * x, 20 * x));
    ASSERT_TRUE(picture.save(small, "BMP"));
    struct Kind
    {
        const char *option;
        int degree;
    };
    for (const Kind k : {Kind{nullptr, 3}, Kind{"smooth", 3}, Kind{"exact", 1}}) {
        QStringList args{small, QStringLiteral("-o"), stp, QStringLiteral("--solid")};
        if (k.option)
            args << QStringLiteral("--step-surface") << QString::fromLatin1(k.option);
        r = cli(args);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        read = readStep(stp);
        const Handle(Geom_BSplineSurface) s = OcctCheck::reliefSurfaceOf(read.shape);
        ASSERT_FALSE(s.IsNull());
        EXPECT_EQ(s->UDegree(), k.degree) << (k.option ? k.option : "default");
    }
    r = cli({kSample, QStringLiteral("-o"), stp, QStringLiteral("--step-surface"), QStringLiteral("round")});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("\"round\" (smooth or exact)"))) << r.err.toStdString();
    EXPECT_TRUE(cli({QStringLiteral("--help")}).out.contains(QStringLiteral("--step-surface smooth|exact")));
    r = cli({kSample, QStringLiteral("-o"), dir.filePath(QStringLiteral("r.stl")),
             QStringLiteral("--step-surface"), QStringLiteral("exact")});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.err.contains(QStringLiteral("--step-surface applies to STEP only"))) << r.err.toStdString();

    const QString igs = dir.filePath(QStringLiteral("r.igs"));
    r = cli({kSample, QStringLiteral("-o"), igs, QStringLiteral("--format"), QStringLiteral("iges-surface")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.trimmed(),
              QStringLiteral("IGES File %1 saved with 14 surfaces, the relief as one surface").arg(igs));
    read = readIges(igs);
    EXPECT_EQ(read.fails, "");
    EXPECT_EQ(count(read.shape, TopAbs_FACE), 14);
    EXPECT_TRUE(BRepCheck_Analyzer(read.shape).IsValid());

    // a batch names the files .step; --binary is for STL only; white holes are refused
    const QString outFolder = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(outFolder));
    r = cli({kSample, QStringLiteral("-O"), outFolder, QStringLiteral("--format"), QStringLiteral("step")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    read = readStep(outFolder + QStringLiteral("/relief.step"));
    EXPECT_EQ(read.fails, "");
    EXPECT_EQ(count(read.shape, TopAbs_FACE), 1);
    EXPECT_EQ(cli({kSample, QStringLiteral("-o"), stp, QStringLiteral("--binary")}).code, 2);
    r = cli({kSample, QStringLiteral("-o"), dir.filePath(QStringLiteral("w.step")),
             QStringLiteral("--ignore-white")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Ignore white pixel"))) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("w.step"))));
}
