// SPDX-License-Identifier: GPL-3.0-or-later
// talvorin-cli: the headless converter. Flags map onto the same options struct the window
// fills, so the same settings give the same file from both.

#include "border.h"
#include "talvorinerror.h"
#include "export.h"
#include "figures.h"
#include "grayconversion.h"
#include "imageload.h"
#include "numberformat.h"
#include "reliefsource.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <csignal>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {

// Exit codes.
constexpr int kOk = 0;
constexpr int kFehler = 1;   // input or output failure
constexpr int kAufruf = 2;   // usage error
// Interrupted: 128 + the signal's number (130 Ctrl-C, 129 terminal closed, 131 SIGQUIT, 143
// SIGTERM); nothing written.
constexpr int kSignalBase = 128;

// The number of the signal that asked us to stop, 0 while none did.
volatile std::sig_atomic_t g_unterbrochen = 0;
extern "C" void beiSignal(int signal) { g_unterbrochen = signal; }

void catchSignals()
{
    // Each of these ends the run at the next row; the temporary file is removed on the way out.
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        std::signal(s, beiSignal);
    // Past a file-size limit the write fails with EFBIG and gives the usual message, instead of
    // the process dying in the middle of it.
    std::signal(SIGXFSZ, SIG_IGN);
}

void meldung(const QString &text) { std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData()); }
void ausgabe(const QString &text) { std::printf("%s\n", text.toLocal8Bit().constData()); }

QString zahl(double v, int decimals)
{
    char buf[NumberFormat::kMaxLaenge];
    return QString::fromLatin1(buf, int(NumberFormat::fest(buf, v, decimals) - buf));
}

struct UsageError
{
    QString text;
};

// Reads a numeric flag; out-of-range values are clamped as the window's fields clamp them.
double zahlOption(const QCommandLineParser &p, const QString &name, const char *was, ValueRange bereich,
                  double standard)
{
    if (!p.isSet(name))
        return standard;
    bool ok = false;
    const QString text = p.value(name);
    double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        throw UsageError{QStringLiteral("Invalid %1 specified: \"%2\"").arg(QLatin1String(was), text)};
    if (v < bereich.min || v > bereich.max) {
        const double c = v < bereich.min ? bereich.min : bereich.max;
        meldung(QStringLiteral("warning: %1 %2 is outside %3 to %4; using %5")
                    .arg(QLatin1String(was), text, QString::number(bereich.min), QString::number(bereich.max),
                         QString::number(c)));
        v = c;
    }
    return v;
}

class Fortschritt
{
public:
    explicit Fortschritt(bool aktiv) : m_aktiv(aktiv) {}
    ~Fortschritt() { ende(); }
    bool operator()(int done, int total)
    {
        if (m_aktiv && total > 0) {
            const int prozent = int(100LL * done / total);
            if (prozent != m_letzt) {
                m_letzt = prozent;
                const int breite = 40, voll = prozent * breite / 100;
                std::fprintf(stderr, "\r[%.*s%*s] %3d%%", voll, "########################################",
                             breite - voll, "", prozent);
                std::fflush(stderr);
            }
        }
        return !g_unterbrochen;
    }
    void ende()
    {
        if (m_aktiv && m_letzt >= 0)
            std::fputs("\r\033[K", stderr);
        m_letzt = -1;
    }

private:
    bool m_aktiv;
    int m_letzt = -1;
};

QString hilfe()
{
    const TWerte defaults = ReliefOptions{}.values;
    const auto number = [](double v) { return QString::number(v); };
    return QStringLiteral(
        "Usage: talvorin-cli IMAGE -o OUTPUT [options]\n"
        "       talvorin-cli IMAGE... -O FOLDER --format igs|stl|stlb|3mf|iges-surface|step [options]\n"
        "       talvorin-cli IMAGE... --info [options]\n"
        "\n"
        "Turns a BMP, JPEG or PNG image into a 3D relief: the brightness of each pixel becomes a height.\n"
        "Writes an IGES file (one bilinear patch per face), an STL file (two triangles per face), a\n"
        "3MF package for slicers (the same triangles, each corner stored once), or for CAD the relief\n"
        "as one exact B-spline surface in IGES or as a STEP solid.\n"
        "Files ending in .jpg (any letter case) are read as JPEG, .png as PNG, all others as Windows\n"
        "bitmaps. A 16-bit PNG keeps all 16 bits of its heights; transparent parts count as white.\n"
        "Images may be at most %1 pixels wide or high and at most %2 pixels in all.\n"
        "\n"
        "Output:\n"
        "  -o, --output FILE      the file to write; replaced only when complete\n"
        "  -O, --output-dir DIR   write each IMAGE into DIR under its own name with the format's\n"
        "                         extension (default format igs); several images run in parallel\n"
        "  --format igs|stl|stlb|3mf|iges-surface|step\n"
        "                         file format; default from the extension (.igs/.iges IGES, .stl\n"
        "                         ASCII STL, .3mf 3MF, .step/.stp STEP; other names: IGES); stlb is\n"
        "                         binary STL\n"
        "                         iges-surface: the relief as one B-spline surface through every pixel's\n"
        "                         point (exactly the per-face patches), the cube's faces as patches;\n"
        "                         fits up to about 2800 x 2800 pixels at any settings, up to about\n"
        "                         4000 x 4000 at 4 decimals (2048 x 2048 always)\n"
        "                         step: STEP (AP214) with the same surface; with --solid a closed B-rep\n"
        "                         solid of the watertight solid's shape, else the surface alone; exact\n"
        "                         numbers (--decimals does not apply), no size limit\n"
        "                         Neither takes --ignore-white holes (use igs, or --solid); --optimise\n"
        "                         has nothing to merge in one surface and is not used\n"
        "  --binary               binary STL instead of ASCII (smaller, for slicers)\n"
        "  --info                 print the image's figures and the estimated sizes, write nothing\n"
        "\n"
        "Dimensions (in the chosen unit):\n"
        "  --width W              width of the relief in X, %3 to %4 (default %5)\n"
        "  --depth D              depth of the relief, %6 to %7 (default: trunc((W + W*H/Wpx) / 40) + 1,\n"
        "                         as the window sets it after loading)\n"
        "  --total-depth G        total depth of the enclosing block, %8 to %9 (default %10; raised to\n"
        "                         the depth when not embossed)\n"
        "  --border R             rim width of the block, %11 to %12 (default %13)\n"
        "  --decimals N           IGES decimals / STL significant digits, 0 to %14 (default %15); 3MF\n"
        "                         and STEP numbers are always exact\n"
        "  --unit mm|inch         unit named in the IGES, 3MF or STEP file (default mm)\n"
        "\n"
        "Shape:\n"
        "  --dark-low             dark pixels low, bright pixels high (default: dark pixels high)\n"
        "  --ignore-white         leave out faces that touch pure white pixels\n"
        "  --optimise             merge runs of equal pixels in a row into one face\n"
        "  --no-cube              no enclosing block\n"
        "  --embossed             the relief stands on the rim instead of being sunk into the block\n"
        "  --edge dark|bright     first paint the image's one-pixel border in its darkest or brightest gray\n"
        "  --solid                watertight solid for 3D printing: relief, walls and base form one closed\n"
        "                         mesh whatever the border; white pixels (with --ignore-white) lie at\n"
        "                         the floor of the relief instead of leaving holes; without a cube the\n"
        "                         relief stands on a base plate as thick as the total depth\n"
        "  --max-error VALUE      adaptive mesh: far fewer triangles, none of the image's pixels further\n"
        "                         than VALUE (model unit, 0 to 1000) from the surface; 0 = lossless\n"
        "\n"
        "Values outside their range are clamped with a warning.\n"
        "Exit status: 0 success, 1 input or output error (in a batch: any image failed), 2 usage error,\n"
        "128 + the signal's number when interrupted (130 Ctrl-C, 143 SIGTERM; nothing written).\n")
        .arg(kMaxImageSide)
        .arg(kMaxImagePixels)
        // Ranges and defaults come from the options themselves, as the window's fields do.
        .arg(number(kWidthRange.min), number(kWidthRange.max), number(defaults.Breite3D), number(kDepthRange.min),
             number(kDepthRange.max), number(kTotalDepthRange.min), number(kTotalDepthRange.max),
             number(defaults.GesamtTiefe3D), number(kRimWidthRange.min))
        .arg(number(kRimWidthRange.max), number(defaults.RandBreite3D))
        .arg(kMaxDecimals)
        .arg(defaults.Nachkommastellen);
}

struct Auftrag
{
    ReliefOptions o;
    std::optional<double> tiefe;   // --depth, else the image's default
    std::optional<bool> randHell;  // --edge
    std::optional<FileFormat> format;
    bool binaer = false;
    bool info = false;
};

// The image prepared for a run: 16-bit PNGs keep their 16 bits, the edge fill applied.
ReliefSource prepare(const QString &path, const Auftrag &a)
{
    // Ctrl-C stops a long load at once (LoadCancelled), as it stops the writing.
    ReliefSource source = ReliefSource::load(path, HeightBits::KeepSixteen, [] { return g_unterbrochen != 0; });
    if (a.randHell)
        source.fillEdge(*a.randHell ? EdgeFill::Bright : EdgeFill::Dark);
    return source;
}

void info(const QString &pfad, const Auftrag &a)
{
    const ReliefSource g = prepare(pfad, a);
    const ReliefOptions o = g.optionsFor(a.o, a.tiefe);
    const TWerte &w = o.values;
    const int W = g.width(), H = g.height();
    const QString einheit = o.unitIndex == 0 ? QStringLiteral("mm") : QStringLiteral("inch");
    const QString skala = g.is16Bit() ? QStringLiteral("(0 black, 65535 white)") : QStringLiteral("(0 black, 255 white)");
    ausgabe(QStringLiteral("Image:             %1").arg(QFileInfo(pfad).absoluteFilePath()));
    ausgabe(QStringLiteral("Size:              %1 x %2 px").arg(W).arg(H));
    ausgabe(QStringLiteral("Pixels:            %1").arg((long long)W * H));
    ausgabe(QStringLiteral("Min Z (gray):      %1 %2").arg(g.minLevel()).arg(skala).trimmed());
    ausgabe(QStringLiteral("Max Z (gray):      %1").arg(g.maxLevel()));
    ausgabe(QStringLiteral("Gray levels:       %1").arg(g.levels()));
    ausgabe(QStringLiteral("Type:              %1").arg(g.typeText()));
    ausgabe(QStringLiteral("Border:            %1")
                .arg(g.edgeIs(EdgeFill::Dark)   ? QStringLiteral("all darkest gray")
                     : g.edgeIs(EdgeFill::Bright) ? QStringLiteral("all brightest gray")
                                 : QStringLiteral("mixed (the block will not meet it evenly)")));
    ausgabe(QStringLiteral("Squares (unopt.):  %1").arg(g.squares()));
    ausgabe(QStringLiteral("3D size:           %1 x %2 x %3 %4")
                .arg(zahl(w.Breite3D, 2), zahl(Figures::height3D(w.Breite3D, g.aspectRatio()), 2), zahl(w.Tiefe3D, 2),
                     einheit));
    ausgabe(QStringLiteral("XY resolution:     %1 %2")
                .arg(W > 1 ? zahl(Figures::resolutionXY(w.Breite3D, W), 4) : QStringLiteral("INF"), einheit));
    ausgabe(QStringLiteral("Z resolution:      %1 %2").arg(zahl(Figures::resolutionZ(w.Tiefe3D, g.levels()), 4), einheit));
    ausgabe(QStringLiteral("IGES size (est.):  %1 MB").arg(zahl(W > 1 ? Figures::igesSizeMB(W, H) : 0.0, 1)));
    ausgabe(QStringLiteral("STL size (est.):   %1 MB")
                .arg(zahl(W > 1 ? Figures::stlSizeMB(W, H, w.Nachkommastellen) : 0.0, 1)));
}

// Converts one image; the status text, or nothing when interrupted. Throws TalvorinError.
std::optional<QString> konvertieren(const QString &pfad, const QString &ziel, FileFormat fmt, const Auftrag &a,
                                    Fortschritt *fortschritt)
{
    const ReliefSource g = prepare(pfad, a);
    const ReliefOptions o = g.optionsFor(a.o, a.tiefe);
    const QString bildDatei = QFileInfo(pfad).absoluteFilePath();
    const QString zielAbs = QFileInfo(ziel).absoluteFilePath();
    const RowProgress progress = [&](int done, int total) {
        return fortschritt ? (*fortschritt)(done, total) : !g_unterbrochen;
    };
    const ReliefResult r = g.save(o, fmt, zielAbs, bildDatei, progress);
    if (r.cancelled)
        return std::nullopt;
    // The exact surfaces take the pixel grid whole: the adaptive mesh does not apply to them.
    if (o.adaptive && fmt != FileFormat::IgesSurface && fmt != FileFormat::Step)
        return adaptiveStatusText(fmt, ziel, r.triangles, g.squares());
    return saveStatusText(fmt, ziel, r.faces, o.optimise, g.squares(), r.triangles);
}

// Several images into one folder, each under its own name with the format's extension, on all
// cores. One line per image as it finishes.
int stapel(const QStringList &bilder, const QString &ordner, FileFormat fmt, const Auftrag &a)
{
    const QString endung = fmt == FileFormat::IGES || fmt == FileFormat::IgesSurface ? QStringLiteral(".igs")
                           : fmt == FileFormat::ThreeMf                               ? QStringLiteral(".3mf")
                           : fmt == FileFormat::Step                                  ? QStringLiteral(".step")
                                                                                      : QStringLiteral(".stl");
    std::atomic<bool> fehlgeschlagen{false};
    // Each target is named before any work starts: two images of one name would otherwise
    // overwrite each other's file. The later ones are refused.
    QStringList ziele;
    std::vector<int> auftraege;
    for (int i = 0; i < bilder.size(); ++i) {
        const QString ziel = QDir(ordner).filePath(QFileInfo(bilder[i]).completeBaseName() + endung);
        const qsizetype frueher = ziele.indexOf(ziel);
        ziele.push_back(ziel);
        if (frueher >= 0) {
            fehlgeschlagen = true;
            meldung(QStringLiteral("error: \"%1\" would be written to \"%2\" like \"%3\"; not converted")
                        .arg(bilder[i], ziel, bilder[frueher]));
        } else {
            auftraege.push_back(i);
        }
    }
    std::atomic<std::size_t> naechstes{0};
    std::mutex ausgabeMutex;
    auto arbeiter = [&] {
        for (std::size_t k = naechstes++; k < auftraege.size() && !g_unterbrochen; k = naechstes++) {
            const int i = auftraege[k];
            const QString &image = bilder[i];
            const QString &ziel = ziele[i];
            try {
                const std::optional<QString> status = konvertieren(image, ziel, fmt, a, nullptr);
                std::lock_guard lock(ausgabeMutex);
                if (status)
                    ausgabe(*status);
            } catch (const LoadCancelled &) {
                // interrupted: reported once below
            } catch (const TalvorinError &e) {
                fehlgeschlagen = true;
                std::lock_guard lock(ausgabeMutex);
                meldung(QStringLiteral("error: %1").arg(QString::fromLocal8Bit(e.what())));
            } catch (const std::bad_alloc &) {
                fehlgeschlagen = true;
                std::lock_guard lock(ausgabeMutex);
                meldung(QStringLiteral("error: not enough memory for \"%1\"").arg(image));
            } catch (const std::exception &e) {
                // Nothing may escape a worker thread: that would end the process and leave
                // the other workers' temporary files behind.
                fehlgeschlagen = true;
                std::lock_guard lock(ausgabeMutex);
                meldung(QStringLiteral("error: \"%1\": %2").arg(image, QString::fromLocal8Bit(e.what())));
            }
        }
    };
    const int n = std::max(1, std::min<int>(int(std::thread::hardware_concurrency()), int(auftraege.size())));
    std::vector<std::thread> threads;
    for (int i = 1; i < n; ++i)
        threads.emplace_back(arbeiter);
    arbeiter();
    for (std::thread &t : threads)
        t.join();
    if (g_unterbrochen) {
        meldung(QStringLiteral("interrupted: files not yet finished were not written"));
        return kSignalBase + g_unterbrochen;
    }
    return fehlgeschlagen ? kFehler : kOk;
}

int ausfuehren(const QStringList &argumente)
{
    QCommandLineParser p;
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const auto opt = [&](const char *name, const char *value = nullptr) {
        QCommandLineOption o(QString::fromLatin1(name));
        if (value)
            o.setValueName(QString::fromLatin1(value));
        p.addOption(o);
    };
    p.addOption(QCommandLineOption({QStringLiteral("o"), QStringLiteral("output")}, QString(), QStringLiteral("file")));
    p.addOption(QCommandLineOption({QStringLiteral("O"), QStringLiteral("output-dir")}, QString(), QStringLiteral("folder")));
    p.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}));
    opt("format", "f");
    opt("info");
    opt("width", "w");
    opt("depth", "d");
    opt("total-depth", "g");
    opt("border", "r");
    opt("decimals", "n");
    opt("unit", "u");
    opt("dark-low");
    opt("ignore-white");
    opt("optimise");
    opt("optimize");
    opt("no-cube");
    opt("embossed");
    opt("edge", "e");
    opt("binary");
    opt("solid");
    opt("max-error", "value");

    if (!p.parse(argumente))
        throw UsageError{p.errorText()};
    if (p.isSet(QStringLiteral("help"))) {
        std::fputs(hilfe().toLocal8Bit().constData(), stdout);
        return kOk;
    }
    const QStringList pos = p.positionalArguments();
    if (pos.isEmpty())
        throw UsageError{QStringLiteral("No image given")};
    Auftrag a;
    a.info = p.isSet(QStringLiteral("info"));
    const QString ziel = p.value(QStringLiteral("output"));
    const QString ordner = p.value(QStringLiteral("output-dir"));
    if (!ziel.isEmpty() && !ordner.isEmpty())
        throw UsageError{QStringLiteral("Give either -o FILE or -O FOLDER, not both")};
    if (pos.size() > 1 && ordner.isEmpty() && !a.info)
        throw UsageError{QStringLiteral("More than one image given: write them with -O FOLDER")};
    if (!a.info && ziel.isEmpty() && ordner.isEmpty())
        throw UsageError{QStringLiteral("No output file given (-o FILE)")};

    if (p.isSet(QStringLiteral("format"))) {
        const QString f = p.value(QStringLiteral("format")).toLower();
        if (f == QLatin1String("igs") || f == QLatin1String("iges"))
            a.format = FileFormat::IGES;
        else if (f == QLatin1String("stl"))
            a.format = FileFormat::STL;
        else if (f == QLatin1String("stlb"))
            a.format = FileFormat::StlBinary;
        else if (f == QLatin1String("3mf"))
            a.format = FileFormat::ThreeMf;
        else if (f == QLatin1String("iges-surface"))
            a.format = FileFormat::IgesSurface;
        else if (f == QLatin1String("step") || f == QLatin1String("stp"))
            a.format = FileFormat::Step;
        else
            throw UsageError{QStringLiteral("Invalid format specified: \"%1\" (igs, stl, stlb, 3mf, iges-surface or step)").arg(p.value(QStringLiteral("format")))};
    }
    a.binaer = p.isSet(QStringLiteral("binary"));

    ReliefOptions &o = a.o;
    if (p.isSet(QStringLiteral("unit"))) {
        const QString u = p.value(QStringLiteral("unit")).toLower();
        if (u == QLatin1String("mm"))
            o.unitIndex = 0;
        else if (u == QLatin1String("inch"))
            o.unitIndex = 1;
        else
            throw UsageError{QStringLiteral("Invalid unit specified: \"%1\" (mm or inch)").arg(p.value(QStringLiteral("unit")))};
    }
    if (p.isSet(QStringLiteral("edge"))) {
        const QString e = p.value(QStringLiteral("edge")).toLower();
        if (e == QLatin1String("dark"))
            a.randHell = false;
        else if (e == QLatin1String("bright"))
            a.randHell = true;
        else
            throw UsageError{QStringLiteral("Invalid edge specified: \"%1\" (dark or bright)").arg(p.value(QStringLiteral("edge")))};
    }
    o.darkHigh = !p.isSet(QStringLiteral("dark-low"));
    o.ignoreWhite = p.isSet(QStringLiteral("ignore-white"));
    o.optimise = p.isSet(QStringLiteral("optimise")) || p.isSet(QStringLiteral("optimize"));
    o.cube = !p.isSet(QStringLiteral("no-cube"));
    o.embossed = p.isSet(QStringLiteral("embossed"));
    o.solid = p.isSet(QStringLiteral("solid"));
    if (p.isSet(QStringLiteral("max-error"))) {
        o.adaptive = true;
        o.maxDeviation = zahlOption(p, QStringLiteral("max-error"), "max error", kMaxDeviationRange, 0);
    }
    TWerte &w = o.values;
    w.Breite3D = zahlOption(p, QStringLiteral("width"), "width", kWidthRange, w.Breite3D);
    w.RandBreite3D = zahlOption(p, QStringLiteral("border"), "border", kRimWidthRange, w.RandBreite3D);
    w.GesamtTiefe3D = zahlOption(p, QStringLiteral("total-depth"), "total depth", kTotalDepthRange, w.GesamtTiefe3D);
    if (p.isSet(QStringLiteral("depth")))
        a.tiefe = zahlOption(p, QStringLiteral("depth"), "depth", kDepthRange, 0);
    if (p.isSet(QStringLiteral("decimals"))) {
        bool ok = false;
        const QString text = p.value(QStringLiteral("decimals"));
        const long long n = text.toLongLong(&ok);
        // Whole numbers too large for any integer type are out of range like any other.
        const bool huge = !ok && QRegularExpression(QStringLiteral("^\\s*[+-]?[0-9]+\\s*$")).match(text).hasMatch();
        if (!ok && !huge)
            throw UsageError{QStringLiteral("Invalid decimals specified: \"%1\"").arg(text)};
        w.Nachkommastellen =
            huge ? (text.trimmed().startsWith(QLatin1Char('-')) ? 0 : kMaxDecimals) : int(std::clamp<long long>(n, 0, kMaxDecimals));
        if (huge || w.Nachkommastellen != n)
            meldung(QStringLiteral("warning: decimals %1 is outside 0 to 9; using %2").arg(text.trimmed()).arg(w.Nachkommastellen));
    }
    const FileFormat standard = a.format ? *a.format : FileFormat::IGES;
    if (a.binaer && (a.format == FileFormat::IGES || a.format == FileFormat::ThreeMf ||
                     a.format == FileFormat::IgesSurface || a.format == FileFormat::Step ||
                     (!a.format && !ordner.isEmpty())))
        throw UsageError{QStringLiteral("--binary applies to STL only")};
    // A 3MF of the plain relief is an open surface, which slicers take but cannot print well.
    auto warnOpen = [&](FileFormat fmt) {
        if (fmt == FileFormat::ThreeMf && !o.solid)
            meldung(QStringLiteral("warning: slicers expect a closed solid, but the relief alone is an open "
                                   "surface; add --solid for a watertight solid"));
    };

    if (a.info) {
        for (const QString &image : pos) {
            info(image, a);
            if (g_unterbrochen)
                throw LoadCancelled();
        }
        return kOk;
    }
    if (!ordner.isEmpty()) {
        if (!QFileInfo(ordner).isDir())
            throw UsageError{QStringLiteral("The output folder \"%1\" does not exist").arg(ordner)};
        warnOpen(standard);
        return stapel(pos, ordner, a.binaer ? FileFormat::StlBinary : standard, a);
    }

    FileFormat fmt = a.format ? *a.format : formatFromFileName(ziel, FileFormat::IGES);
    if (a.binaer) {
        if (fmt != FileFormat::STL && fmt != FileFormat::StlBinary)
            throw UsageError{QStringLiteral("--binary applies to STL only")};
        fmt = FileFormat::StlBinary;
    }
    warnOpen(fmt);
    Fortschritt fortschritt(::isatty(2));
    std::optional<QString> status;
    try {
        status = konvertieren(pos.first(), ziel, fmt, a, &fortschritt);
    } catch (const LoadCancelled &) {
        status.reset();
    }
    fortschritt.ende();
    if (!status) {
        meldung(QStringLiteral("interrupted: nothing written, \"%1\" left as it was").arg(ziel));
        return kSignalBase + g_unterbrochen;
    }
    ausgabe(*status);
    return kOk;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    catchSignals();
    try {
        return ausfuehren(app.arguments());
    } catch (const UsageError &e) {
        meldung(QStringLiteral("error: %1\nTry 'talvorin-cli --help' for more information.").arg(e.text));
        return kAufruf;
    } catch (const LoadCancelled &) {
        meldung(QStringLiteral("interrupted"));
        return kSignalBase + g_unterbrochen;
    } catch (const TalvorinError &e) {
        meldung(QStringLiteral("error: %1").arg(QString::fromLocal8Bit(e.what())));
        return kFehler;
    } catch (const std::bad_alloc &) {
        meldung(QStringLiteral("error: not enough memory"));
        return kFehler;
    } catch (const std::exception &e) {
        meldung(QStringLiteral("error: %1").arg(QString::fromLocal8Bit(e.what())));
        return kFehler;
    }
}
