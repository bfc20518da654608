// SPDX-License-Identifier: GPL-3.0-or-later
// The 3D preview of a large relief, as the preview command shows it: an image of N x N pixels
// (a shared benchmark picture resampled, or smooth hills) goes to a ViewMeshBuilder, which makes
// the coarse mesh and the view mesh within half a pixel of the default view; the bench reports
// the CPU time of the whole process (all threads) from the command to the first frame, the peak
// memory above the image, and then turns the view a degree per frame and reports the CPU time
// per frame for the wire and the solid view, still and while dragging. Every frame is read back,
// so only finished frames count. Last round's figures (the face-by-face preview) are printed
// beside. Needs an X display with OpenGL; run as
//   xvfb-run -a -s "-screen 0 1280x1024x24" previewbench [size] [frames] [--image FILE] [--png FILE]
// --image takes any picture the program reads (default ../shared/bench-images/photo1024.png,
// resampled to size x size; "hills" for smooth synthetic hills, "noise" for random pixels); --png saves the
// wire and solid still pictures as FILE-wire.png and FILE-solid.png.
#include "imageload.h"
#include "opengl.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

namespace {

Bild hills(int n)
{
    Bild b(n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const double v = 0.5 + 0.25 * std::sin(x * 0.02) + 0.25 * std::cos(y * 0.031 + x * 0.007);
            b.row(y)[x] = Grau2Color(std::uint8_t(std::lround(v * 255)));
        }
    return b;
}

/// The picture's gray levels resampled bilinearly to n x n.
Bild resampled(const Bild &src, int n)
{
    Bild b(n, n);
    const int W = src.width(), H = src.height();
    for (int y = 0; y < n; ++y) {
        const double fy = n > 1 ? double(y) * (H - 1) / (n - 1) : 0;
        const int y0 = int(fy), y1 = std::min(y0 + 1, H - 1);
        const double ty = fy - y0;
        for (int x = 0; x < n; ++x) {
            const double fx = n > 1 ? double(x) * (W - 1) / (n - 1) : 0;
            const int x0 = int(fx), x1 = std::min(x0 + 1, W - 1);
            const double tx = fx - x0;
            auto g = [&](int xx, int yy) { return double(ColorToZ(src.pixel(xx, yy))); };
            const double v = (g(x0, y0) * (1 - tx) + g(x1, y0) * tx) * (1 - ty) +
                             (g(x0, y1) * (1 - tx) + g(x1, y1) * tx) * ty;
            b.row(y)[x] = Grau2Color(std::uint8_t(std::lround(v)));
        }
    }
    return b;
}

double residentMB()
{
    std::ifstream statm("/proc/self/statm");
    long long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

double peakMB()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_maxrss) / 1024;
}

/// CPU seconds of the whole process, every thread.
double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

/// Frames per second over `frames` redraws, each turned one degree further and read back.
double fps(TFormOpenGL &w, int frames, double &cpuMsPerFrame)
{
    QElapsedTimer t;
    const double cpu0 = cpuSeconds();
    t.start();
    for (int i = 0; i < frames; ++i) {
        w.SetWinkelX(w.VarWinkelX + 1);
        w.SetWinkelY(w.VarWinkelY + 0.5);
        if (w.grabFramebuffer().isNull())
            std::fprintf(stderr, "error: no frame\n");
    }
    cpuMsPerFrame = (cpuSeconds() - cpu0) * 1000.0 / frames;
    return frames * 1000.0 / double(std::max<qint64>(t.elapsed(), 1));
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariable("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    int n = 1000;
    int frames = 60;
    QString png;
    QString imagePath = QStringLiteral("../shared/bench-images/photo1024.png");
    int pos = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--png") == 0 && i + 1 < argc)
            png = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--image") == 0 && i + 1 < argc)
            imagePath = QString::fromLocal8Bit(argv[++i]);
        else if (pos++ == 0)
            n = std::stoi(argv[i]);
        else
            frames = std::stoi(argv[i]);
    }

    Bild image;
    QString what = QStringLiteral("smooth hills");
    if (imagePath == QLatin1String("hills")) {
        image = hills(n);
    } else if (imagePath == QLatin1String("noise")) {
        // Every pixel random: the worst case for any mesh.
        image = Bild(n, n);
        std::uint32_t seed = 12345;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                seed = seed * 1664525u + 1013904223u;
                image.row(y)[x] = Grau2Color(std::uint8_t(seed >> 24));
            }
        what = QStringLiteral("random noise");
    } else {
        try {
            image = resampled(ReliefSource::load(imagePath, HeightBits::Eight).image(), n);
            what = QFileInfo(imagePath).fileName() + QStringLiteral(" resampled");
        } catch (const std::exception &e) {
            std::fprintf(stderr, "error: %s\n", e.what());
            return 1;
        }
    }
    auto source = std::make_shared<const ReliefSource>(ReliefSource::fromImage(std::move(image)));
    const double mbImage = residentMB();

    // From here on: what the preview command does after the image is loaded.
    const double cpu0 = cpuSeconds();
    QElapsedTimer t;
    t.start();
    TFormOpenGL w(nullptr);
    ReliefOptions options = source->optionsFor(ReliefOptions{}, std::nullopt);
    w.setBuilder(new ViewMeshBuilder(source, options));
    QSignalSpy made(w.builder(), &ViewMeshBuilder::finished);
    w.builder()->start(w.firstJob());
    if (!made.wait(600000) || !w.viewMesh()) {
        std::fprintf(stderr, "error: no view mesh\n");
        return 1;
    }
    const double cpuMeshes = cpuSeconds() - cpu0;
    qint64 msFirst = -1;
    QObject::connect(&w, &QOpenGLWidget::frameSwapped, &w, [&] {
        if (msFirst < 0)
            msFirst = t.elapsed();
    });
    w.show();
    if (!QTest::qWaitForWindowExposed(&w) || !QTest::qWaitFor([&] { return msFirst >= 0; }, 600000)) {
        std::fprintf(stderr, "error: the preview window was not shown (no display?)\n");
        return 1;
    }
    const double cpuFirst = cpuSeconds() - cpu0;
    const double mbPeak = peakMB() - mbImage;
    const char *renderer = reinterpret_cast<const char *>(w.context()->functions()->glGetString(GL_RENDERER));
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("preview %d x %d (%s), renderer %s, load %.2f\n", n, n, qPrintable(what),
                renderer ? renderer : "?", load[0]);
    std::printf("view mesh %zu triangles within %.4g mm, coarse mesh %zu triangles\n",
                w.viewMesh()->triangleCount(), w.viewMesh()->tolerance(),
                w.coarseMesh() ? w.coarseMesh()->triangleCount() : 0);
    std::printf("first frame: %.2f CPU-s (meshes %.2f), %lld ms wall; peak %.0f MB above the image\n",
                cpuFirst, cpuMeshes, (long long)msFirst, mbPeak);
    std::printf("  last round (every face drawn): 3000 x 3000 10-12 CPU-s, 26-32 s wall, 598 MB; target <= 3 "
                "CPU-s\n");

    enum Mode { Still, Drag };
    for (const Mode mode : {Still, Drag}) {
        if (mode == Drag)
            w.FormMouseDown(Qt::LeftButton, QPoint(300, 300)); // held during the frames
        for (const bool solid : {false, true}) {
            w.CheckBoxSolid->setChecked(solid);
            w.grabFramebuffer(); // builds what this mode needs outside the timing
            double cpuMs = 0;
            const double f = fps(w, frames, cpuMs);
            std::printf("%-6s %-5s %7.2f fps, %6.1f ms CPU per frame (%d frames, %zu triangles drawn%s)\n",
                        mode == Still ? "still" : "drag", solid ? "solid" : "wire", f, cpuMs, frames,
                        w.facesDrawn(), w.wireSimplified() ? ", coarse wire" : "");
        }
        if (mode == Drag)
            w.FormMouseUp();
    }
    std::printf("  last round: 1000 x 1000 150 ms CPU per frame; target <= 60 ms\n");
    if (!png.isEmpty()) {
        w.FormDblClick();
        w.SetWinkelX(20);
        w.SetWinkelY(330);
        for (const bool solid : {false, true}) {
            w.CheckBoxSolid->setChecked(solid);
            w.grabFramebuffer();
            if (!QTest::qWaitFor([&] { return !w.builder()->busy(); }, 60000))
                std::fprintf(stderr, "warning: the finer mesh did not come\n");
            w.grab().save(png + (solid ? QStringLiteral("-solid.png") : QStringLiteral("-wire.png")));
        }
    }
    return 0;
}
