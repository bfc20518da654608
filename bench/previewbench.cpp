// SPDX-License-Identifier: GPL-3.0-or-later
// The 3D preview of a large relief: runs an N x N image's relief (with the enclosing block) into
// a PreviewMesh as the preview command does, shows it in TFormOpenGL and reports the time from
// the run's end to the first frame and the memory above the image (peak resident size), then
// turns the view a degree per frame and reports the rate for wire and solid drawing: the still
// picture (full mesh from uploaded buffers), a drag (the light mesh the preview command makes
// for large reliefs) and, for comparison, the full mesh sent face by face. Every frame is read
// back, so only finished frames count; beside the wall-clock rate the process's CPU time per
// frame is given, which a busy machine disturbs less. Needs an X display with OpenGL; run as
//   xvfb-run -a -s "-screen 0 1280x1024x24" previewbench [size] [frames] [--png file] [--no-immediate]
// --png saves the still picture and, as file-drag.png, the same view while dragging.
#include "opengl.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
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

/// Smooth hills over all 256 gray levels, the same for every run.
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

/// Resident size now, in MB (from /proc/self/statm).
double residentMB()
{
    std::ifstream statm("/proc/self/statm");
    long long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

/// The peak resident size so far, in MB.
double peakMB()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_maxrss) / 1024;
}

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

/// Frames per second over `frames` redraws, each turned one degree further and read back
/// (630 x 645 pixels, a small part of a frame's cost).
double fps(TFormOpenGL &w, int frames, double &cpuMsPerFrame)
{
    QElapsedTimer t;
    const double cpu0 = cpuSeconds();
    t.start();
    for (int i = 0; i < frames; ++i) {
        w.SetWinkelX(w.VarWinkelX + 1);
        w.SetWinkelY(w.VarWinkelY + 0.5);
        // Reading the frame back waits until it is drawn completely.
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
    bool immediate = true;
    int pos = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--png") == 0 && i + 1 < argc)
            png = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--no-immediate") == 0)
            immediate = false;
        else if (pos++ == 0)
            n = std::stoi(argv[i]);
        else
            frames = std::stoi(argv[i]);
    }

    const Bild image = hills(n);
    TFormOpenGL w(nullptr);
    const double mbImage = residentMB();
    const ReliefInput input{image, 1.0, 0, 255};
    // The same run into a sink that drops the faces: what the mesh adds to the run.
    struct Drop : FaceSink
    {
        void add(const TReal3DFace &) override {}
    } drop;
    double cpu0 = cpuSeconds();
    BildAuslesen(input, ReliefOptions{}, drop);
    const double cpuPlainRun = cpuSeconds() - cpu0;
    QElapsedTimer t;
    t.start();
    cpu0 = cpuSeconds();
    PreviewMesh mesh;
    BildAuslesen(input, ReliefOptions{}, mesh);
    const qint64 msRun = t.elapsed();
    const double cpuRun = cpuSeconds() - cpu0;
    const double mbRun = residentMB() - mbImage;
    t.restart();
    const double cpuRunEnd = cpuSeconds();
    LightMesh light;
    const int factor =
        buildLightMesh(input, ReliefOptions{}, (long long)mesh.faceCount(), LightMeshLimits{}, light);
    const qint64 msLight = t.elapsed();
    const std::size_t faces = mesh.faceCount(), vertices = mesh.vertexCount();
    w.setMeshes(std::move(mesh), std::move(light));
    // The first frame is the one the window draws when it is shown.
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
    const double cpuFirst = cpuSeconds() - cpuRunEnd;
    const double mbPeak = peakMB() - mbImage;
    const char *renderer = reinterpret_cast<const char *>(w.context()->functions()->glGetString(GL_RENDERER));
    std::printf(
        "preview %d x %d: %zu faces, %zu shared vertices; run into the mesh %lld ms (%.0f ms CPU, the run "
        "alone %.0f ms CPU), %.0f MB\n",
        n, n, faces, vertices, (long long)msRun, cpuRun * 1000, cpuPlainRun * 1000, mbRun);
    std::printf(
        "first frame %lld ms after the run's end (%.0f ms CPU; light mesh %lld ms, then upload and drawing); "
        "peak %.0f MB above the image\n",
        (long long)msFirst, cpuFirst * 1000, (long long)msLight, mbPeak);
    std::printf("light mesh for dragging: %zu faces (image reduced %d times)\n", w.lightMesh().faces().size(),
                factor);
    std::printf("renderer: %s\n", renderer ? renderer : "?");

    enum Mode { Still, Drag, Immediate };
    for (const Mode mode : {Still, Drag, Immediate}) {
        if (mode == Immediate && !immediate)
            continue;
        w.setBuffersAllowed(mode != Immediate);
        if (mode == Drag)
            w.FormMouseDown(Qt::LeftButton, QPoint(300, 300)); // held during the frames
        for (const bool solid : {false, true}) {
            w.CheckBoxSolid->setChecked(solid);
            w.grabFramebuffer(); // builds what this mode needs outside the timing
            const int k = mode == Immediate ? std::max(3, frames / 10) : frames;
            double cpuMs = 0;
            const double f = fps(w, k, cpuMs);
            const char *names[] = {"still", "drag", "immediate"};
            std::printf("%-10s %-5s %7.2f fps, %7.1f ms CPU per frame (%d frames, %zu faces drawn)\n",
                        names[mode], solid ? "solid" : "wire", f, cpuMs, k, w.facesDrawn());
        }
        if (mode == Drag)
            w.FormMouseUp();
    }
    if (!png.isEmpty()) {
        w.setBuffersAllowed(true);
        w.FormDblClick();
        w.SetWinkelX(20);
        w.SetWinkelY(330);
        w.grab().save(png);
        // The same view while dragging, beside it.
        w.FormMouseDown(Qt::LeftButton, QPoint(300, 300));
        QString dragPng = png;
        dragPng.insert(png.endsWith(QLatin1String(".png")) ? png.size() - 4 : png.size(),
                       QLatin1String("-drag"));
        w.grab().save(dragPng);
        w.FormMouseUp();
    }
    return 0;
}
