// SPDX-License-Identifier: GPL-3.0-or-later
// talvorin-cli: the headless converter. Flags map onto the same options struct the window
// fills, so the same settings give the same file from both.

#include "border.h"
#include "figures.h"
#include "filename.h"
#include "grayconversion.h"
#include "imageload.h"
#include "lithophane.h"
#include "numberformat.h"
#include "reliefsource.h"
#include "save.h"
#include "savepoints.h"
#include "talvorinerror.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Exit codes.
constexpr int kOk = 0;
constexpr int kError = 1; // input or output failure
constexpr int kUsage = 2; // usage error
// Interrupted: 128 + the signal's number (130 Ctrl-C, 129 terminal closed, 131 SIGQUIT, 143
// SIGTERM). Nothing written, unless the signal came after the new file had replaced the old
// one (the rename is one step), which the converter then says.
constexpr int kSignalBase = 128;

// The number of the signal that asked us to stop, 0 while none did.
volatile std::sig_atomic_t g_interrupted = 0;
// Only stores the number, because little else is permitted inside a signal handler. The loading,
// saving and batch loops poll g_interrupted and unwind normally, which is what lets destructors
// and cleanup run. A second signal replaces the number of the first, and with it the exit code.
extern "C" void onSignal(int signal)
{
    g_interrupted = signal;
}

void catchSignals()
{
    // Each of these ends the run at the next row, the next batch of triangles or the next block
    // of the file, and abandons a finished file up to its rename; the temporary file is removed
    // on the way out.
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        std::signal(s, onSignal);
    // Past a file-size limit the write fails with EFBIG and gives the usual message, instead of
    // the process dying in the middle of it.
    std::signal(SIGXFSZ, SIG_IGN);
}

#ifdef TALVORIN_TEST_POINTS
// Only in the tests' build of the converter (tests/cli): TALVORIN_RAISE_AT="<point>:<signal
// number>" raises the signal the first time a save reaches the named point (savepoints.h), as
// if it had come from outside at exactly that moment.
void openTestPoints()
{
    const QByteArray request = qgetenv("TALVORIN_RAISE_AT");
    // The last colon separates the two parts, so a point's name may contain colons itself. A
    // missing variable gives an empty array and -1 here; an empty name gives 0. Both leave the
    // hook unset.
    const qsizetype colon = request.lastIndexOf(':');
    if (colon <= 0)
        return;
    const std::string point = request.left(colon).toStdString();
    const int signal = request.mid(colon + 1).toInt();
    // The static flag belongs to the process, not to one save: with several workers reaching the
    // point, exchange() lets exactly one of them raise the signal. The point and number are
    // captured by value because the hook outlives this function.
    SavePoints::setHook([point, signal](std::string_view reached) {
        static std::atomic<bool> raised{false};
        if (reached == point && !raised.exchange(true))
            std::raise(signal);
    });
}
#endif

// Messages are printed as bytes: a file name in them comes out as the bytes it has on disk,
// also where they are not UTF-8 (filename.h), so that no two files read alike.
void printError(const QString &text)
{
    // The line break is joined on first so that text and break go out in a single write.
    const QByteArray line = FileName::bytes(text) + '\n';
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stderr);
}

// The first error of a write to standard output (0 while none failed): the report of --info, the
// status lines. A report that could not be written is a failed run.
std::atomic<int> g_stdoutError{0};

// Does not throw or stop the run when the write fails; it notes the error, and finishOutput()
// turns it into a message and an exit code at the end.
void printLine(const QString &text)
{
    const QByteArray line = FileName::bytes(text) + '\n';
    if (std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout) != std::size_t(line.size())) {
        int expected = 0;
        // The exchange succeeds only while the stored value is still 0, so later failures do not
        // hide the first cause. When errno is 0, EIO takes its place, since a stored 0 would read
        // as no failure.
        g_stdoutError.compare_exchange_strong(expected, errno != 0 ? errno : EIO);
    }
}

// Flushes standard output; returns kError with a message on stderr when anything written to
// it was lost (a full disk, /dev/full, a closed pipe), else `code`.
int finishOutput(int code)
{
    // Standard output is buffered, so a full disk may show only at this flush. ferror() also
    // covers writes that did not go through printLine(), such as the help text.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        int expected = 0;
        g_stdoutError.compare_exchange_strong(expected, errno != 0 ? errno : EIO);
    }
    if (g_stdoutError == 0)
        return code;
    printError(QStringLiteral("error: cannot write to standard output (%1)")
                   .arg(QString::fromLocal8Bit(std::strerror(g_stdoutError))));
    // A code that already reports a failure or an interruption is kept; only success is turned
    // into kError.
    return code == kOk ? kError : code;
}

// The message of an error of the core: its bytes, a file name among them kept as it is.
QString errorText(const std::exception &e)
{
    return FileName::fromBytes(QByteArrayView(e.what()));
}

bool isFolder(const QString &path)
{
    struct stat st
    {
    };
    // A path that has no form in bytes cannot be looked up and counts as no folder. stat() follows
    // symbolic links, so a link to a folder is accepted as one.
    const std::optional<QByteArray> name = FileName::toBytes(path);
    return name && ::stat(name->constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QString fixedText(double v, int decimals)
{
    // fixedPoint() returns the end of what it wrote, so the length is the distance from the start
    // of the buffer and no terminating zero is relied on.
    char buf[NumberFormat::kMaxLength];
    return QString::fromLatin1(buf, int(NumberFormat::fixedPoint(buf, v, decimals) - buf));
}

// Thrown for a mistake on the command line and caught in main(), which adds the hint to --help and
// exits with kUsage. It does not derive from std::exception, so handlers for failures of the work
// itself do not catch it.
struct UsageError
{
    QString text;
};

// Reads a numeric flag; out-of-range values are clamped as the window's fields clamp them.
double numberOption(const QCommandLineParser &p, const QString &name, const char *was, ValueRange range,
                    double standard)
{
    // The default is returned as it is: it is neither checked against the range nor warned about.
    if (!p.isSet(name))
        return standard;
    bool ok = false;
    const QString text = p.value(name);
    double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        throw UsageError{QStringLiteral("Invalid %1 specified: \"%2\"").arg(QLatin1String(was), text)};
    if (v < range.min || v > range.max) {
        // With a range of 0 to 1000, 1500 becomes 1000 and -2 becomes 0. The run goes on with that
        // value, so the warning is the user's only sign of the change.
        const double c = v < range.min ? range.min : range.max;
        printError(QStringLiteral("warning: %1 %2 is outside %3 to %4; using %5")
                       .arg(QLatin1String(was), text, QString::number(range.min), QString::number(range.max),
                            QString::number(c)));
        v = c;
    }
    return v;
}

// A progress bar on standard error that is also the run's cancel check: the save calls it with the
// rows done and stops when it returns false. Standard output stays free for the status line. The
// destructor erases the bar, so an exception passing through leaves a clean line for the error
// message main() prints afterwards.
class TerminalProgress
{
public:
    explicit TerminalProgress(bool active) : m_active(active) {}
    ~TerminalProgress() { finish(); }
    // Returns whether to go on. That answer does not depend on the bar: with an inactive one, or a
    // total of 0 that would otherwise be divided by, a signal still stops the work.
    bool operator()(int done, int total)
    {
        if (m_active && total > 0) {
            // 100LL makes the product 64 bits wide: 30,000,000 done times 100 is 3,000,000,000,
            // which an int cannot hold.
            const int percent = int(100LL * done / total);
            // Redraws only when the whole percentage changes, so a tall image does not cost one
            // terminal write per row.
            if (percent != m_last) {
                m_last = percent;
                // At 57 percent, 57 * 40 / 100 gives 22 marks. The precision in the format cuts
                // the row of 40 marks to 22, and the field width pads the empty string to the
                // other 18 places.
                const int width = 40, filled = percent * width / 100;
                std::fprintf(stderr, "\r[%.*s%*s] %3d%%", filled, "########################################",
                             width - filled, "", percent);
                std::fflush(stderr);
            }
        }
        return !g_interrupted;
    }
    void finish()
    {
        // m_last is -1 when nothing has been drawn, and is set back to it below. The destructor's
        // call after an explicit finish() therefore writes nothing and cannot erase a line printed
        // in between.
        if (m_active && m_last >= 0)
            std::fputs("\r\033[K", stderr);
        m_last = -1;
    }

private:
    // Fixed for the object's life; false suppresses the drawing and the erasing alike.
    bool m_active;
    // The percentage on screen, -1 for none. No real percentage equals -1, so the first call draws
    // even at 0 percent.
    int m_last = -1;
};

// The chained arg() calls fill the lowest placeholder numbers still open, so their order is tied
// to the numbering: two image limits for %1 and %2, nine values for %3 to %11, two for %12 and
// %13, then the decimals' limit and default for %14 and %15. A placeholder added in the middle
// means renumbering the later ones and moving the matching argument.
QString helpText()
{
    // A default-constructed options struct supplies the printed defaults, so the help follows when
    // they change.
    const TWerte defaults = ReliefOptions{}.values;
    const auto number = [](double v) { return QString::number(v); };
    return QStringLiteral(
               "Usage: talvorin-cli IMAGE -o OUTPUT [options]\n"
               "       talvorin-cli IMAGE... -O FOLDER --format igs|stl|stlb|3mf|iges-surface|step "
               "[options]\n"
               "       talvorin-cli IMAGE... --info [options]\n"
               "\n"
               "Turns a BMP, JPEG or PNG image into a 3D relief: the brightness of each pixel becomes a "
               "height.\n"
               "Writes an IGES file (one bilinear patch per face), an STL file (two triangles per face), a\n"
               "3MF package for slicers (the same triangles, each corner stored once; a closed solid, so\n"
               "with --solid or --lithophane), or for CAD the relief as one exact B-spline surface in IGES\n"
               "or as a STEP solid.\n"
               "The file's first bytes decide how it is read (JPEG, PNG or Windows bitmap, whatever its\n"
               "name); a file they name no format of goes by its extension. A 16-bit PNG keeps all 16 bits "
               "of its heights; transparent parts count as white.\n"
               "Images may be at most %1 pixels wide or high and at most %2 pixels in all.\n"
               "\n"
               "Output:\n"
               "  -o, --output FILE      the file to write (not a device or a pipe); replaced only when "
               "complete\n"
               "  -O, --output-dir DIR   write each IMAGE into DIR under its own name with the format's\n"
               "                         extension (default format igs); several images run in parallel\n"
               "  --format igs|stl|stlb|3mf|iges-surface|step\n"
               "                         file format; default from the extension (.igs/.iges IGES, .stl\n"
               "                         ASCII STL, .3mf 3MF, .step/.stp STEP; other names: IGES); stlb is\n"
               "                         binary STL\n"
               "                         iges-surface: the relief as one B-spline surface through every "
               "pixel's\n"
               "                         point (exactly the per-face patches), the cube's faces as patches;\n"
               "                         fits up to about 2800 x 2800 pixels at any settings, up to about\n"
               "                         4000 x 4000 at 4 decimals (2048 x 2048 always)\n"
               "                         step: STEP (AP214) with the same surface; with --solid a closed "
               "B-rep\n"
               "                         solid of the watertight solid's shape, else the surface alone; "
               "exact\n"
               "                         numbers (--decimals does not apply), no size limit\n"
               "                         Neither takes --ignore-white holes (use igs, or --solid); "
               "--optimise\n"
               "                         has nothing to merge in one surface, and --max-error nothing to "
               "thin out\n"
               "                         in the exact one: neither is used (the status line says so). An "
               "IGES\n"
               "                         surface whose decimals would write neighbouring pixels at one "
               "position\n"
               "                         is refused\n"
               "  --step-surface smooth|exact\n"
               "                         the STEP relief: smooth (default with --solid) is a bicubic "
               "surface\n"
               "                         through every pixel's point, without bends, for cutting, "
               "drilling and\n"
               "                         milling in CAD; with --max-error through fewer pixels, every "
               "other one\n"
               "                         within VALUE, far smaller and quicker to read and cut (0.1 mm: "
               "a 2048 x\n"
               "                         2048 terrain reads in about a second); exact (default without "
               "--solid)\n"
               "                         is the degree-1 surface of the per-face patches, bent at every "
               "pixel line\n"
               "  --binary               binary STL instead of ASCII (smaller, for slicers)\n"
               "  --info                 print the image's figures and the estimated sizes, write nothing\n"
               "\n"
               "Dimensions (in the chosen unit):\n"
               "  --width W              width of the relief in X, %3 to %4 (default %5)\n"
               "  --depth D              depth of the relief, %6 to %7 (default: trunc((W + W*H/Wpx) / 40) + "
               "1,\n"
               "                         as the window sets it after loading)\n"
               "  --total-depth G        total depth of the enclosing block, %8 to %9 (default %10; raised "
               "to\n"
               "                         the depth when not embossed)\n"
               "  --border R             rim width of the block, %11 to %12 (default %13)\n"
               "  --decimals N           IGES decimals / STL significant digits, 0 to %14 (default %15); "
               "3MF\n"
               "                         and STEP numbers are always exact\n"
               "  --unit mm|inch         unit named in the IGES, 3MF or STEP file (default mm)\n"
               "\n"
               "Shape:\n"
               "  --dark-low             dark pixels low, bright pixels high (default: dark pixels high)\n"
               "  --ignore-white         leave out faces that touch pure white pixels\n"
               "  --optimise             merge runs of equal pixels in a row into one face\n"
               "  --no-cube              no enclosing block\n"
               "  --embossed             the relief stands on the rim instead of being sunk into the block\n"
               "  --edge dark|bright     first paint the image's one-pixel border in its darkest or "
               "brightest gray\n"
               "  --solid                watertight solid for 3D printing: relief, walls and base form one "
               "closed\n"
               "                         mesh whatever the border; white pixels (with --ignore-white) lie "
               "at\n"
               "                         the floor of the relief instead of leaving holes; without a cube "
               "the\n"
               "                         relief stands on a base plate as thick as the total depth\n"
               "  --max-error VALUE      adaptive mesh: far fewer triangles, none of the image's pixels "
               "further\n"
               "                         than VALUE (model unit, 0 to 1000) from the surface; 0 = lossless;\n"
               "                         the smooth STEP surface on as few pixel lines as keep that bound\n"
               "\n"
               "Lithophane (a translucent plate whose thickness follows the picture's darkness):\n"
               "  --lithophane           make a lithophane, one watertight solid (flat: picture side up, "
               "flat back);\n"
               "                         --width is the picture's width, thicknesses in the model unit\n"
               "  --min-thickness T      thickness where the picture is white (default 0.8 mm)\n"
               "  --max-thickness T      thickness where the picture is black (default 3 mm)\n"
               "  --thickness-map linear|light\n"
               "                         linear in gray (default), or so that the light through the "
               "plate,\n"
               "                         exp(-MU t), is linear in the picture's brightness\n"
               "  --attenuation MU       MU per mm for the light map (default 0.69: half the light "
               "through 1 mm)\n"
               "  --negative             white thick, black thin (for a picture lit from the front)\n"
               "  --frame WIDTH          a border of full thickness around the picture\n"
               "  --backlit FILE.png     also write the picture the print shows lit from behind, from the\n"
               "                         thickness the mesh has (its --max-error included)\n"
               "  --shape flat|arc|cylinder\n"
               "                         a plate (default), a panel bent through --angle, or a lamp shade;\n"
               "                         --width is the length along the smooth side (the circumference)\n"
               "  --angle DEG            the arc's angle (default 120)\n"
               "  --relief-side outside|inside\n"
               "                         the curved side that carries the relief (default outside)\n"
               "\n"
               "Values outside their range are clamped with a warning.\n"
               "File names are used byte for byte, whatever the locale; messages print them as they are.\n"
               "Exit status: 0 success, 1 input or output error (in a batch: any image failed; also when "
               "the\n"
               "report or a status line cannot be written to standard output), 2 usage error,\n"
               "128 + the signal's number when interrupted (130 Ctrl-C, 143 SIGTERM): the old file is kept,\n"
               "unless the new one had already replaced it, which is then said.\n")
        .arg(kMaxImageSide)
        .arg(kMaxImagePixels)
        // Ranges and defaults come from the options themselves, as the window's fields do.
        .arg(number(kWidthRange.min), number(kWidthRange.max), number(defaults.Breite3D),
             number(kDepthRange.min), number(kDepthRange.max), number(kTotalDepthRange.min),
             number(kTotalDepthRange.max), number(defaults.GesamtTiefe3D), number(kRimWidthRange.min))
        .arg(number(kRimWidthRange.max), number(defaults.RandBreite3D))
        .arg(kMaxDecimals)
        .arg(defaults.Nachkommastellen);
}

// What the command line asks for. runConverter() fills it once, and from then on it is passed as
// const, which is why the batch workers can share one without a lock. The optional members keep
// "not given" apart from every value that could be given.
struct Job
{
    // The depth in here is not final: it is settled for each image by optionsFor(), from the
    // member below or the image's own default.
    ReliefOptions o;
    std::optional<double> depth;    // --depth, else the image's default
    std::optional<bool> brightEdge; // --edge
    // Empty without --format. A single output file is then judged by its name, and a batch falls
    // back to IGES.
    std::optional<FileFormat> format;
    // Kept apart from the format because the format may become known only later, from the output
    // file's name.
    bool binary = false;
    bool info = false;
    // Set only with --lithophane; its presence is the switch between the two kinds of run.
    std::optional<LithophaneSettings> lithophane;
    QString backlit; // --backlit: the lithophane's picture lit from behind, as a PNG
};

// What a run makes of the prepared image: the relief itself, or its lithophane.
struct RunSource
{
    // Held by value, and source() returns a reference into it, so that reference lasts no longer
    // than this struct and is not to be kept across a move.
    std::optional<Lithophane> lithophane;
    // Not owned, and null when there is a lithophane. The picture it points to must outlive the
    // struct.
    const ReliefSource *picture = nullptr;
    // The options to save with. They may differ from the ones the user gave, so later steps read
    // these and not the job's.
    ReliefOptions options;
    /// What the run meshes: the lithophane when there is one (held here, so the struct may
    /// move), else the picture.
    const ReliefSource &source() const { return lithophane ? lithophane->source : *picture; }
};
// Chooses what is meshed and with which options. A lithophane brings its own options, and --depth
// has no part in it; a plain relief gets the user's options completed for this picture. The result
// may point at the picture passed in, so the caller keeps that alive.
RunSource runSource(const ReliefSource &picture, const Job &a)
{
    RunSource r;
    if (a.lithophane) {
        r.lithophane = makeLithophane(picture, *a.lithophane, a.o);
        r.options = r.lithophane->options;
    } else {
        r.picture = &picture;
        r.options = picture.optionsFor(a.o, a.depth);
    }
    return r;
}

// The image prepared for a run: 16-bit PNGs keep their 16 bits, the edge fill applied.
ReliefSource prepare(const QString &path, const Job &a)
{
    // Ctrl-C stops a long load at once (LoadCancelled), as it stops the writing.
    ReliefSource source =
        ReliefSource::load(path, HeightBits::KeepSixteen, [] { return g_interrupted != 0; });
    // The test asks whether --edge was given at all, and the dereference asks which one: with
    // "dark" the optional holds false and the branch is still taken.
    if (a.brightEdge)
        source.fillEdge(*a.brightEdge ? EdgeFill::Bright : EdgeFill::Dark);
    // Catches a signal that came after the load's last poll or during the edge fill, before the
    // long meshing starts.
    if (g_interrupted)
        throw LoadCancelled();
    return source;
}

// The curved lithophane's radius and chord error, for the report and the status line.
QString curveText(const Lithophane &l, const ReliefOptions &o)
{
    // Index 0 is millimetres; any other index is named as inch.
    const QString unit = o.unitIndex == 0 ? QStringLiteral("mm") : QStringLiteral("inch");
    const bool ring = o.bending.shape == Bending::Shape::Cylinder;
    // The radius is measured on the side without the relief, so a relief on the inside is reported
    // as "outside" here. The unit, %3, is used twice: after the radius and after the chord error.
    return QStringLiteral("%1, radius %2 %3 on the smooth side (%4), chord error at most %5 %3")
        .arg(ring ? QStringLiteral("cylinder") : QStringLiteral("arc"), fixedText(l.radius, 3), unit,
             o.bending.reliefInside ? QStringLiteral("outside") : QStringLiteral("inside"),
             fixedText(l.chordError, 4));
}

// Prints the report for one image and writes no file. The figures are those of the plain relief
// with the user's options, also when a lithophane is asked for; only a curved one adds a line of
// its own. A failed load leaves as an exception, before anything is printed for the image.
void info(const QString &path, const Job &a)
{
    // The edge fill is already applied at this point, so the levels and the border line describe
    // the painted image and not the file as stored.
    const ReliefSource g = prepare(path, a);
    const ReliefOptions o = g.optionsFor(a.o, a.depth);
    const TWerte &w = o.values;
    const int W = g.width(), H = g.height();
    const QString unit = o.unitIndex == 0 ? QStringLiteral("mm") : QStringLiteral("inch");
    const QString scale =
        g.is16Bit() ? QStringLiteral("(0 black, 65535 white)") : QStringLiteral("(0 black, 255 white)");
    printLine(QStringLiteral("Image:             %1").arg(FileName::absolute(path)));
    printLine(QStringLiteral("Size:              %1 x %2 px").arg(W).arg(H));
    // The cast widens W before the multiplication: 50,000 by 50,000 would be 2,500,000,000, more
    // than an int holds.
    printLine(QStringLiteral("Pixels:            %1").arg((long long)W * H));
    printLine(QStringLiteral("Min Z (gray):      %1 %2").arg(g.minLevel()).arg(scale).trimmed());
    printLine(QStringLiteral("Max Z (gray):      %1").arg(g.maxLevel()));
    printLine(QStringLiteral("Gray levels:       %1").arg(g.levels()));
    printLine(QStringLiteral("Type:              %1").arg(g.typeText()));
    // Dark is asked first, so a border that meets both tests is reported as darkest gray.
    printLine(QStringLiteral("Border:            %1")
                  .arg(g.edgeIs(EdgeFill::Dark) ? QStringLiteral("all darkest gray")
                       : g.edgeIs(EdgeFill::Bright)
                           ? QStringLiteral("all brightest gray")
                           : QStringLiteral("mixed (the block will not meet it evenly)")));
    printLine(QStringLiteral("Squares (unopt.):  %1").arg(g.squares()));
    printLine(QStringLiteral("3D size:           %1 x %2 x %3 %4")
                  .arg(fixedText(w.Breite3D, 2), fixedText(Figures::height3D(w.Breite3D, g.aspectRatio()), 2),
                       fixedText(w.Tiefe3D, 2), unit));
    // An image one pixel wide has no distance between neighbours in X, so the resolution is
    // printed as INF, and the two size estimates below become 0.
    printLine(
        QStringLiteral("XY resolution:     %1 %2")
            .arg(W > 1 ? fixedText(Figures::resolutionXY(w.Breite3D, W), 4) : QStringLiteral("INF"), unit));
    printLine(QStringLiteral("Z resolution:      %1 %2")
                  .arg(fixedText(Figures::resolutionZ(w.Tiefe3D, g.levels()), 4), unit));
    printLine(QStringLiteral("IGES size (est.):  %1 MB")
                  .arg(fixedText(W > 1 ? Figures::igesSizeMB(W, H) : 0.0, 1)));
    printLine(QStringLiteral("STL size (est.):   %1 MB")
                  .arg(fixedText(W > 1 ? Figures::stlSizeMB(W, H, w.Nachkommastellen) : 0.0, 1)));
    // A flat plate has no radius or chord error to report. For the curved shapes the lithophane is
    // built here just to obtain those two figures.
    if (a.lithophane && a.lithophane->shape != LithophaneShape::Flat) {
        const Lithophane l = makeLithophane(g, *a.lithophane, a.o);
        printLine(QStringLiteral("Lithophane:        %1").arg(curveText(l, l.options)));
    }
}

// Converts one image; the status text, or nothing when interrupted. Throws TalvorinError.
std::optional<QString> convert(const QString &path, const QString &target, FileFormat fmt, const Job &a,
                               TerminalProgress *bar)
{
    // Declared before run and kept until the end, because run may hold a pointer to it.
    const ReliefSource picture = prepare(path, a);
    const RunSource run = runSource(picture, a);
    const ReliefSource &g = run.source();
    const ReliefOptions &o = run.options;
    const QString imagePath = FileName::absolute(path);
    const QString absoluteTarget = FileName::absolute(target);
    // Both ways end in the same check of g_interrupted, so a batch without a bar can be stopped
    // just like a single conversion.
    const RowProgress progress = [&](int done, int total) {
        return bar ? (*bar)(done, total) : !g_interrupted;
    };
    const ReliefResult r = saveRelief(g, o, fmt, absoluteTarget, imagePath, progress);
    // Leaves before the backlit picture is made, so an interrupted save does not produce a picture
    // of a mesh that was not written.
    if (r.cancelled)
        return std::nullopt;
    if (!a.backlit.isEmpty() && a.lithophane) {
        // The attenuation is given per millimetre while the thicknesses are in the model unit. In
        // inches, 0.69 per mm becomes 0.69 * 25.4 = 17.526 per inch, which keeps the product with
        // the thickness, and so the light, the same.
        const double mmPerUnit = o.unitIndex == 0 ? 1.0 : 25.4;
        saveBacklit(g, o,
                    BacklitLight{a.lithophane->attenuation * mmPerUnit, a.lithophane->minThickness,
                                 a.lithophane->maxThickness},
                    FileName::absolute(a.backlit));
    }
    // The status names the target as the user typed it; the absolute form was for the saving.
    QString text = statusTextAfterSave(fmt, target, r, o, g.squares());
    // A relief without squares is still a successful save, so the user is told by a note in the
    // status and not by an error.
    if (g.squares() == 0)
        text += noSquaresNote();
    if (run.lithophane && o.bending.curved())
        text += QStringLiteral("; ") + curveText(*run.lithophane, o);
    return text;
}

// Several images into one folder, each under its own name with the format's extension, on all
// cores. One line per image as it finishes.
int convertBatch(const QStringList &images, const QString &folder, FileFormat fmt, const Job &a)
{
    const QString extension = formatInfo(fmt).extension();
    std::atomic<bool> failed{false};
    // Each target is named before any work starts: two images of one name would otherwise
    // overwrite each other's file. The later ones are refused.
    QStringList targets;
    // Holds positions in images. Refused images are missing from it, while targets receives an
    // entry for each image, so one index fits both lists.
    std::vector<int> jobs;
    for (int i = 0; i < images.size(); ++i) {
        // completeBaseName() drops only the last suffix: "a.b.png" becomes "a.b" plus the new
        // extension. "photo.png" and "photo.jpg" therefore ask for the same target, as do images
        // of one name from different folders.
        const QString target = QDir(folder).filePath(QFileInfo(images[i]).completeBaseName() + extension);
        // Searched before the push below, or each name would find itself.
        const qsizetype earlier = targets.indexOf(target);
        targets.push_back(target);
        if (earlier >= 0) {
            // One refused image makes the exit status an error, but the others are still
            // converted.
            failed = true;
            printError(QStringLiteral("error: \"%1\" would be written to \"%2\" like \"%3\"; not converted")
                           .arg(images[i], target, images[earlier]));
        } else {
            jobs.push_back(i);
        }
    }
    // The next entry of jobs to take. The atomic increment gives each entry to one worker, so a
    // thread that finishes early simply takes more and no fixed split is needed.
    std::atomic<std::size_t> next{0};
    // Keeps the lines of different workers from mixing. The refusals above are printed without it
    // because no thread is running yet.
    std::mutex printMutex;
    // Captures the locals of this function by reference, which holds only because all threads are
    // joined before it returns.
    auto worker = [&] {
        // The signal is checked before each image, so a worker takes no new work after one; the
        // image in hand is stopped through its own progress callback.
        for (std::size_t k = next++; k < jobs.size() && !g_interrupted; k = next++) {
            const int i = jobs[k];
            const QString &image = images[i];
            const QString &target = targets[i];
            try {
                // There is no bar here: several workers would overwrite each other on one terminal
                // line.
                const std::optional<QString> status = convert(image, target, fmt, a, nullptr);
                // Taken only after the conversion, so the workers wait for each other while
                // printing and not while working.
                std::lock_guard lock(printMutex);
                if (status)
                    printLine(*status);
            } catch (const LoadCancelled &) {
                // interrupted: reported once below
            } catch (const TalvorinError &e) {
                failed = true;
                std::lock_guard lock(printMutex);
                printError(QStringLiteral("error: %1").arg(errorText(e)));
            } catch (const std::bad_alloc &) {
                // Running out of memory costs this image only. The worker goes on with the next
                // one, which may be smaller or find memory freed by the others.
                failed = true;
                std::lock_guard lock(printMutex);
                printError(QStringLiteral("error: not enough memory for \"%1\"").arg(image));
            } catch (const std::exception &e) {
                // Nothing may escape a worker thread: that would end the process and leave
                // the other workers' temporary files behind.
                failed = true;
                std::lock_guard lock(printMutex);
                printError(QStringLiteral("error: \"%1\": %2").arg(image, errorText(e)));
            }
        }
    };
    // hardware_concurrency() may return 0 when the number is unknown; the outer max() turns that
    // into one worker. Three images on eight cores give three workers, eight images on four cores
    // give four.
    const int n = std::max(1, std::min<int>(int(std::thread::hardware_concurrency()), int(jobs.size())));
    std::vector<std::thread> threads;
    // Starts at 1 because the calling thread is a worker too, through the direct call below. With
    // one image no extra thread is made.
    for (int i = 1; i < n; ++i)
        threads.emplace_back(worker);
    worker();
    for (std::thread &t : threads)
        t.join();
    // Looked at after the joins, when no worker prints any more. An interruption outranks failed
    // images in the exit code: Ctrl-C is signal 2 and gives 130.
    if (g_interrupted) {
        printError(QStringLiteral("interrupted: files not yet finished were not written"));
        return kSignalBase + g_interrupted;
    }
    return failed ? kError : kOk;
}

// Turns the arguments into a Job and then takes one of three routes: the report for --info, a
// batch into a folder, or one output file. Values are checked before any image is opened, so a
// typing mistake does not surface after a long load. Mistakes leave as UsageError; otherwise the
// return value is the exit code. The order of the blocks matters where one reads what an earlier
// one set, as the lithophane does with the unit.
int runConverter(const QStringList &arguments)
{
    QCommandLineParser p;
    // Lets "-width 80" mean "--width 80" instead of a row of one-letter flags.
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Registers a long option; a value name is what makes the parser expect a value after it. No
    // descriptions are given because the help comes from helpText(), so a new option has to be
    // added there by hand.
    const auto opt = [&](const char *name, const char *value = nullptr) {
        QCommandLineOption o(QString::fromLatin1(name));
        if (value)
            o.setValueName(QString::fromLatin1(value));
        p.addOption(o);
    };
    p.addOption(QCommandLineOption({QStringLiteral("o"), QStringLiteral("output")}, QString(),
                                   QStringLiteral("file")));
    p.addOption(QCommandLineOption({QStringLiteral("O"), QStringLiteral("output-dir")}, QString(),
                                   QStringLiteral("folder")));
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
    // A second spelling of the option above; the two are joined where o.optimise is set.
    opt("optimize");
    opt("no-cube");
    opt("embossed");
    opt("edge", "e");
    opt("binary");
    opt("solid");
    opt("step-surface", "kind");
    opt("max-error", "value");
    opt("lithophane");
    opt("min-thickness", "t");
    opt("max-thickness", "t");
    opt("thickness-map", "map");
    opt("attenuation", "mu");
    opt("negative");
    opt("frame", "width");
    opt("shape", "shape");
    opt("angle", "degrees");
    opt("relief-side", "side");
    opt("backlit", "png");

    // parse() only reports a problem, where process() would print its own message and end the
    // program, so the message and the exit code stay in main()'s hands.
    if (!p.parse(arguments))
        throw UsageError{p.errorText()};
    // Answered before the checks below, so --help works without an image or an output.
    if (p.isSet(QStringLiteral("help"))) {
        std::fputs(helpText().toLocal8Bit().constData(), stdout);
        return kOk;
    }
    const QStringList pos = p.positionalArguments();
    if (pos.isEmpty())
        throw UsageError{QStringLiteral("No image given")};
    Job a;
    a.info = p.isSet(QStringLiteral("info"));
    const QString target = p.value(QStringLiteral("output"));
    const QString folder = p.value(QStringLiteral("output-dir"));
    // value() is empty for an option that was not given, so an empty name after -o or -O is
    // treated like a missing one in these checks.
    if (!target.isEmpty() && !folder.isEmpty())
        throw UsageError{QStringLiteral("Give either -o FILE or -O FOLDER, not both")};
    // --info is exempt here and in the next check: it takes any number of images and needs no
    // output.
    if (pos.size() > 1 && folder.isEmpty() && !a.info)
        throw UsageError{QStringLiteral("More than one image given: write them with -O FOLDER")};
    if (!a.info && target.isEmpty() && folder.isEmpty())
        throw UsageError{QStringLiteral("No output file given (-o FILE)")};

    if (p.isSet(QStringLiteral("format"))) {
        a.format = formatFromCliName(p.value(QStringLiteral("format")));
        if (!a.format)
            throw UsageError{QStringLiteral("Invalid format specified: \"%1\" (%2)")
                                 .arg(p.value(QStringLiteral("format")), cliNameList())};
    }
    a.binary = p.isSet(QStringLiteral("binary"));

    // A reference into the job, so what is set through it below is what the workers and convert()
    // receive.
    ReliefOptions &o = a.o;
    if (p.isSet(QStringLiteral("unit"))) {
        // Letter case is ignored in the comparison, while the error message quotes the value as it
        // was typed. The other word-valued options below do the same.
        const QString u = p.value(QStringLiteral("unit")).toLower();
        if (u == QLatin1String("mm"))
            o.unitIndex = 0;
        else if (u == QLatin1String("inch"))
            o.unitIndex = 1;
        else
            throw UsageError{QStringLiteral("Invalid unit specified: \"%1\" (mm or inch)")
                                 .arg(p.value(QStringLiteral("unit")))};
    }
    if (p.isSet(QStringLiteral("edge"))) {
        const QString e = p.value(QStringLiteral("edge")).toLower();
        if (e == QLatin1String("dark"))
            a.brightEdge = false;
        else if (e == QLatin1String("bright"))
            a.brightEdge = true;
        else
            throw UsageError{QStringLiteral("Invalid edge specified: \"%1\" (dark or bright)")
                                 .arg(p.value(QStringLiteral("edge")))};
    }
    // --dark-low and --no-cube switch off something that is on by default, so those two are
    // negated; the plain flags around them switch something on.
    o.darkHigh = !p.isSet(QStringLiteral("dark-low"));
    o.ignoreWhite = p.isSet(QStringLiteral("ignore-white"));
    o.optimise = p.isSet(QStringLiteral("optimise")) || p.isSet(QStringLiteral("optimize"));
    o.cube = !p.isSet(QStringLiteral("no-cube"));
    o.embossed = p.isSet(QStringLiteral("embossed"));
    o.solid = p.isSet(QStringLiteral("solid"));
    // Without the flag the options' own default stays in place.
    if (p.isSet(QStringLiteral("step-surface"))) {
        const QString k = p.value(QStringLiteral("step-surface")).toLower();
        if (k == QLatin1String("smooth"))
            o.stepSurface = StepSurface::Smooth;
        else if (k == QLatin1String("exact"))
            o.stepSurface = StepSurface::Exact;
        else
            throw UsageError{QStringLiteral("Invalid STEP surface specified: \"%1\" (smooth or exact)")
                                 .arg(p.value(QStringLiteral("step-surface")))};
    }
    if (p.isSet(QStringLiteral("max-error"))) {
        // The flag's presence turns the adaptive mesh on, not its value: --max-error 0 is a valid
        // request for a lossless adaptive mesh.
        o.adaptive = true;
        o.maxDeviation = numberOption(p, QStringLiteral("max-error"), "max error", kMaxDeviationRange, 0);
    }
    // Used only when --lithophane is missing, to refuse these options by name. A new lithophane
    // option belongs in this list as well, or it would be ignored without a word in a plain run.
    const QStringList lithophaneOptions{QStringLiteral("min-thickness"), QStringLiteral("max-thickness"),
                                        QStringLiteral("thickness-map"), QStringLiteral("attenuation"),
                                        QStringLiteral("negative"),      QStringLiteral("frame"),
                                        QStringLiteral("backlit"),       QStringLiteral("shape"),
                                        QStringLiteral("angle"),         QStringLiteral("relief-side")};
    if (p.isSet(QStringLiteral("lithophane"))) {
        LithophaneSettings l;
        // Thicknesses and frame are in the model unit; the defaults are millimetres.
        const double unit = o.unitIndex == 0 ? 1.0 : 25.4;
        // So wide that numberOption() in effect checks only for a finite number; a thickness or an
        // angle is not clamped at this point.
        const ValueRange any{-1e300, 1e300};
        // In inches the default becomes 0.8 / 25.4, about 0.0315. A value the user gives is taken
        // as already being in the model unit.
        l.minThickness =
            numberOption(p, QStringLiteral("min-thickness"), "minimum thickness", any, 0.8 / unit);
        l.maxThickness =
            numberOption(p, QStringLiteral("max-thickness"), "maximum thickness", any, 3.0 / unit);
        // Not converted with the unit: it stays per millimetre, and convert() scales it for the
        // backlit picture.
        l.attenuation = numberOption(p, QStringLiteral("attenuation"), "attenuation", any, l.attenuation);
        l.frame = numberOption(p, QStringLiteral("frame"), "frame width", any, 0);
        l.negative = p.isSet(QStringLiteral("negative"));
        if (p.isSet(QStringLiteral("thickness-map"))) {
            const QString m = p.value(QStringLiteral("thickness-map")).toLower();
            if (m == QLatin1String("linear"))
                l.map = ThicknessMap::Linear;
            else if (m == QLatin1String("light"))
                l.map = ThicknessMap::Light;
            else
                throw UsageError{QStringLiteral("Invalid thickness map specified: \"%1\" (linear or light)")
                                     .arg(p.value(QStringLiteral("thickness-map")))};
        }
        if (p.isSet(QStringLiteral("shape"))) {
            const QString m = p.value(QStringLiteral("shape")).toLower();
            if (m == QLatin1String("flat"))
                l.shape = LithophaneShape::Flat;
            else if (m == QLatin1String("arc"))
                l.shape = LithophaneShape::Arc;
            else if (m == QLatin1String("cylinder"))
                l.shape = LithophaneShape::Cylinder;
            else
                throw UsageError{QStringLiteral("Invalid shape specified: \"%1\" (flat, arc or cylinder)")
                                     .arg(p.value(QStringLiteral("shape")))};
        }
        l.angle = numberOption(p, QStringLiteral("angle"), "angle", any, l.angle);
        // The shape has been read above, so this check and the one for the relief side see its
        // final value. An option without effect brings a warning, and the run goes on.
        if (p.isSet(QStringLiteral("angle")) && l.shape != LithophaneShape::Arc)
            printError(QStringLiteral("warning: --angle is used with --shape arc only"));
        if (p.isSet(QStringLiteral("relief-side"))) {
            const QString m = p.value(QStringLiteral("relief-side")).toLower();
            if (m == QLatin1String("outside"))
                l.reliefInside = false;
            else if (m == QLatin1String("inside"))
                l.reliefInside = true;
            else
                throw UsageError{QStringLiteral("Invalid relief side specified: \"%1\" (outside or inside)")
                                     .arg(p.value(QStringLiteral("relief-side")))};
            if (l.shape == LithophaneShape::Flat)
                printError(
                    QStringLiteral("warning: --relief-side is used with --shape arc or cylinder only"));
        }
        // The lithophane decides its own shape: these do not apply to it.
        for (const char *name :
             {"dark-low", "ignore-white", "no-cube", "embossed", "solid", "depth", "total-depth", "border"})
            if (p.isSet(QString::fromLatin1(name)))
                printError(
                    QStringLiteral("warning: --%1 is not used with --lithophane").arg(QLatin1String(name)));
        a.lithophane = l;
        a.backlit = p.value(QStringLiteral("backlit"));
        // The option names one picture file, which several images of a batch would overwrite in
        // turn, and --info writes nothing. An empty name is refused too, since convert() would
        // take it as no picture wanted.
        if (p.isSet(QStringLiteral("backlit")) && (a.backlit.isEmpty() || !folder.isEmpty() || a.info))
            throw UsageError{QStringLiteral("--backlit FILE.png goes with one image and -o FILE")};
    } else {
        for (const QString &name : lithophaneOptions)
            if (p.isSet(name))
                throw UsageError{QStringLiteral("--%1 applies to --lithophane only").arg(name)};
    }
    TWerte &w = o.values;
    // Each default is the value already in the struct, so a flag that was not given changes
    // nothing.
    w.Breite3D = numberOption(p, QStringLiteral("width"), "width", kWidthRange, w.Breite3D);
    w.RandBreite3D = numberOption(p, QStringLiteral("border"), "border", kRimWidthRange, w.RandBreite3D);
    w.GesamtTiefe3D =
        numberOption(p, QStringLiteral("total-depth"), "total depth", kTotalDepthRange, w.GesamtTiefe3D);
    // Kept out of the options because a missing depth means a default worked out for each image,
    // not one fixed number. The 0 passed as the default is never used, the flag being set here.
    if (p.isSet(QStringLiteral("depth")))
        a.depth = numberOption(p, QStringLiteral("depth"), "depth", kDepthRange, 0);
    if (p.isSet(QStringLiteral("decimals"))) {
        bool ok = false;
        const QString text = p.value(QStringLiteral("decimals"));
        const long long n = text.toLongLong(&ok);
        // Whole numbers too large for any integer type are out of range like any other.
        const bool huge =
            !ok && QRegularExpression(QStringLiteral("^\\s*[+-]?[0-9]+\\s*$")).match(text).hasMatch();
        if (!ok && !huge)
            throw UsageError{QStringLiteral("Invalid decimals specified: \"%1\"").arg(text)};
        // "99999999999999999999" fits no integer type but matches the pattern, and becomes the
        // maximum; with a minus sign it becomes 0. Other numbers are clamped as long long before
        // the narrowing: 4294967297 cast to int first could turn into 1 and pass as valid.
        w.Nachkommastellen = huge ? (text.trimmed().startsWith(QLatin1Char('-')) ? 0 : kMaxDecimals)
                                  : int(std::clamp<long long>(n, 0, kMaxDecimals));
        // huge has to be asked as well: a failed conversion leaves n at 0, so a hugely negative
        // number, set to 0 above, would compare equal and bring no warning.
        if (huge || w.Nachkommastellen != n)
            printError(QStringLiteral("warning: decimals %1 is outside 0 to 9; using %2")
                           .arg(text.trimmed())
                           .arg(w.Nachkommastellen));
    }
    // The format where no output name can decide it, as in a batch.
    const FileFormat standard = a.format ? *a.format : FileFormat::IGES;
    // --binary turns a format into its binary form; only STL has one.
    auto binaryOf = [&](FileFormat fmt) {
        // Empty for a format without a binary form, which makes --binary a usage error instead of
        // being ignored.
        const std::optional<FileFormat> binary = formatInfo(fmt).binaryForm;
        if (!binary)
            throw UsageError{QStringLiteral("--binary applies to STL only")};
        return *binary;
    };
    // Called for its check alone; the result is dropped. For a single file without --format the
    // answer depends on the output's name, so that case is checked further down, once the name has
    // been judged.
    if (a.binary && (a.format || !folder.isEmpty()))
        binaryOf(standard);
    // A 3MF holds closed solids only (slicers load no other kind); the plain relief is an open
    // surface. Said before any image is read, and in the converter's words.
    auto checkFormat = [&](FileFormat fmt) {
        // A lithophane passes without --solid because it is a closed solid already.
        if (fmt == FileFormat::ThreeMf && !o.solid && !a.lithophane)
            throw UsageError{
                QStringLiteral("3MF holds closed solids, and the relief alone is an open surface: "
                               "add --solid for a watertight solid, or save the open relief as STL")};
        // This option only loses its effect with another format, so it brings a warning where the
        // case above ends the run.
        if (fmt != FileFormat::Step && p.isSet(QStringLiteral("step-surface")))
            printError(QStringLiteral("warning: --step-surface applies to STEP only and is not used"));
    };

    if (a.info) {
        // One image after the other, so the reports keep the order of the arguments. The first
        // image that fails ends the loop by its exception.
        for (const QString &image : pos) {
            info(image, a);
            // A signal that comes while the report is printed is noticed only here, and is passed
            // on the same way as one during the load.
            if (g_interrupted)
                throw LoadCancelled();
        }
        return kOk;
    }
    if (!folder.isEmpty()) {
        // The folder is not created: a mistyped name ends the run before any image is read.
        if (!isFolder(folder))
            throw UsageError{QStringLiteral("The output folder \"%1\" does not exist").arg(folder)};
        checkFormat(standard);
        return convertBatch(pos, folder, a.binary ? binaryOf(standard) : standard, a);
    }

    // An explicit --format wins over the extension; a name with an unknown extension is written as
    // IGES.
    FileFormat fmt = a.format ? *a.format : formatFromFileName(target, FileFormat::IGES);
    // Applied to the format after the name has been judged, so --binary works with an output named
    // ".stl" and is refused for one named ".step".
    if (a.binary)
        fmt = binaryOf(fmt);
    checkFormat(fmt);
    // Descriptor 2 is standard error. When it goes to a file or a pipe the bar stays off, which
    // keeps its control characters out of logs.
    TerminalProgress progress(::isatty(2));
    std::optional<QString> status;
    try {
        status = convert(pos.first(), target, fmt, a, &progress);
    } catch (const LoadCancelled &) {
        // An interrupted load arrives as an exception and an interrupted save as an empty status;
        // from here on both are treated alike.
        status.reset();
    }
    // The bar is erased before anything is printed, or the next message would start in the middle
    // of its line.
    progress.finish();
    if (!status) {
        printError(QStringLiteral("interrupted: nothing written, \"%1\" left as it was").arg(target));
        return kSignalBase + g_interrupted;
    }
    printLine(*status);
    if (g_interrupted) {
        // The signal came after the rename, which is one step: the new file is in place and
        // complete. The run still ends as interrupted, and says so.
        printError(QStringLiteral(
                       "interrupted: the signal came after \"%1\" had been written in full and put in place")
                       .arg(target));
        return kSignalBase + g_interrupted;
    }
    return kOk;
}

} // namespace

// Sets up the signals, runs the converter and maps each kind of exception to a message and an exit
// code. Specific types come before std::exception, because the first handler that fits is the one
// taken.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Installed before the arguments are read, so that no image is opened or file written without
    // the handlers in place.
    catchSignals();
#ifdef TALVORIN_TEST_POINTS
    openTestPoints();
#endif
    try {
        // The arguments' own bytes: Qt's arguments() would turn every file name that is not
        // UTF-8 into another one (filename.h).
        return finishOutput(runConverter(FileName::arguments(argc, argv)));
    } catch (const UsageError &e) {
        printError(QStringLiteral("error: %1\nTry 'talvorin-cli --help' for more information.").arg(e.text));
        return kUsage;
    } catch (const LoadCancelled &) {
        // Reached from --info only: the single conversion and the batch workers catch this
        // exception themselves, with messages about their output files.
        printError(QStringLiteral("interrupted"));
        return kSignalBase + g_interrupted;
    } catch (const TalvorinError &e) {
        printError(QStringLiteral("error: %1").arg(errorText(e)));
        return kError;
    } catch (const std::bad_alloc &) {
        printError(QStringLiteral("error: not enough memory"));
        return kError;
    } catch (const std::exception &e) {
        printError(QStringLiteral("error: %1").arg(errorText(e)));
        return kError;
    }
}
