// SPDX-License-Identifier: GPL-3.0-or-later
// Frames per second of the 3D preview for a large relief: shows an N x N image's relief (with
// the enclosing block) in TFormOpenGL, turns it a degree per frame and reports the rate for
// wire and solid drawing: the still picture (full mesh from uploaded buffers), a drag (the
// light mesh the preview command makes for large reliefs) and, for comparison, the full mesh
// sent face by face. Every frame is read back, so only finished frames count. Needs an X display with OpenGL; run it as
//   xvfb-run -a -s "-screen 0 1280x1024x24" previewbench [size] [frames] [--png file]
// --png saves the still picture and, as file-drag.png, the same view while dragging.
#include "opengl.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

/// Smooth hills over all 256 gray levels, the same for every run.
Bild huegel(int n)
{
    Bild b(n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const double v = 0.5 + 0.25 * std::sin(x * 0.02) + 0.25 * std::cos(y * 0.031 + x * 0.007);
            b.row(y)[x] = Grau2Color(std::uint8_t(std::lround(v * 255)));
        }
    return b;
}

/// Frames per second over `frames` redraws, each turned one degree further and read back
/// (630 x 645 pixels, a small part of a frame's cost).
double fps(TFormOpenGL &w, int frames)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < frames; ++i) {
        w.SetWinkelX(w.VarWinkelX + 1);
        w.SetWinkelY(w.VarWinkelY + 0.5);
        // Reading the frame back waits until it is drawn completely.
        if (w.grabFramebuffer().isNull())
            std::fprintf(stderr, "error: no frame\n");
    }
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
    int pos = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--png") == 0 && i + 1 < argc)
            png = QString::fromLocal8Bit(argv[++i]);
        else if (pos++ == 0)
            n = std::stoi(argv[i]);
        else
            frames = std::stoi(argv[i]);
    }

    const Bild image = huegel(n);
    TFormOpenGL w(nullptr);
    QElapsedTimer t;
    t.start();
    const ReliefInput input{image, 1.0, 0, 255};
    BildAuslesen(input, ReliefOptions{}, w);
    const qint64 msFaces = t.elapsed();
    t.restart();
    const int faktor = w.leichteVorschauBerechnen(input, ReliefOptions{});
    const qint64 msLeicht = t.elapsed();
    w.show();
    if (!QTest::qWaitForWindowExposed(&w)) {
        std::fprintf(stderr, "error: the preview window was not shown (no display?)\n");
        return 1;
    }
    t.restart();
    w.repaint();
    w.grabFramebuffer();
    const qint64 msErstes = t.elapsed();
    const char *renderer = reinterpret_cast<const char *>(w.context()->functions()->glGetString(GL_RENDERER));
    std::printf("preview %d x %d: %zu faces, received in %lld ms, first frame (upload) %lld ms\n", n, n,
                w.ListeVierecke().size(), (long long)msFaces, (long long)msErstes);
    std::printf("light mesh for dragging: %zu faces (image reduced %d times), made in %lld ms\n",
                w.LeichteVierecke().size(), faktor, (long long)msLeicht);
    std::printf("renderer: %s\n", renderer ? renderer : "?");

    enum Art { Voll, Ziehen, Sofort };
    for (const Art art : {Voll, Ziehen, Sofort}) {
        w.setPufferErlaubt(art != Sofort);
        if (art == Ziehen)
            w.FormMouseDown(Qt::LeftButton, QPoint(300, 300)); // held during the frames
        for (const bool solid : {false, true}) {
            w.CheckBoxSolid->setChecked(solid);
            w.grabFramebuffer(); // builds what this mode needs outside the timing
            const int k = art == Sofort ? std::max(3, frames / 10) : frames;
            const double f = fps(w, k);
            const char *namen[] = {"still", "drag", "immediate"};
            std::printf("%-10s %-5s %7.2f fps (%d frames, %zu faces drawn)\n", namen[art], solid ? "solid" : "wire", f,
                        k, w.gezeichneteFlaechen());
        }
        if (art == Ziehen)
            w.FormMouseUp();
    }
    if (!png.isEmpty()) {
        w.setPufferErlaubt(true);
        w.FormDblClick();
        w.SetWinkelX(20);
        w.SetWinkelY(330);
        w.grab().save(png);
        // The same view while dragging, beside it.
        w.FormMouseDown(Qt::LeftButton, QPoint(300, 300));
        QString ziehen = png;
        ziehen.insert(png.endsWith(QLatin1String(".png")) ? png.size() - 4 : png.size(), QLatin1String("-drag"));
        w.grab().save(ziehen);
        w.FormMouseUp();
    }
    return 0;
}
