// SPDX-License-Identifier: GPL-3.0-or-later
// The 3D preview window TFormOpenGL and the preview command. Needs an X display with OpenGL
// (ctest runs it under xvfb-run with QT_QPA_PLATFORM=xcb and Mesa's software renderer); without
// a display the window tests are skipped and only the plain rules run.
#include "cursors.h"
#include "figureformat.h"
#include "fortschritt.h"
#include "groupboxes.h"
#include "haupt.h"
#include "opengl.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using Faces = std::vector<TReal3DFace>;
/// The geometries the buffered mesh is checked on: the dome alone, in its block, merged, as a
/// watertight solid (triangles), with white pixels left out, and a relief with more corners
/// than 16-bit indices reach, in its block.
enum class Geometry { Dome, Block, Merged, Solid, IgnoreWhite, Large };

Q_DECLARE_METATYPE(TReal3DFace)
Q_DECLARE_METATYPE(Faces)
Q_DECLARE_METATYPE(Geometry)

namespace {

bool hasDisplay()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

#define NEEDS_GL()                                                                                           \
    do {                                                                                                     \
        if (!hasDisplay())                                                                                   \
            QSKIP("needs an X display with OpenGL (run under xvfb-run with QT_QPA_PLATFORM=xcb)");           \
    } while (false)

/// A 12 x 10 gray dome: bright in the middle, dark at the edge.
Bild dome()
{
    const int w = 12, h = 10;
    Bild b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double dx = (x - (w - 1) / 2.0) / w, dy = (y - (h - 1) / 2.0) / h;
            const int g = std::clamp(int(255 * (1 - 2.5 * (dx * dx + dy * dy))), 0, 255);
            b.row(y)[x] = Grau2Color(std::uint8_t(g));
        }
    return b;
}

/// Feeds the dome's relief (no cube unless asked) to the window.
void feedDome(TFormOpenGL &w, Geometry g = Geometry::Dome)
{
    Bild b = dome();
    if (g == Geometry::Large) {
        b = Bild(330, 230);
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x)
                b.setPixel(x, y,
                           Grau2Color(std::uint8_t(127 + 120 * std::sin(x * 0.05) * std::cos(y * 0.07))));
    }
    ReliefOptions o;
    o.cube = g != Geometry::Dome && g != Geometry::IgnoreWhite;
    o.optimise = g == Geometry::Merged;
    o.solid = g == Geometry::Solid;
    o.ignoreWhite = g == Geometry::IgnoreWhite;
    if (g == Geometry::Merged || g == Geometry::IgnoreWhite) {
        // A level plateau to merge, and white pixels to leave out.
        for (int x = 2; x < 9; ++x)
            b.setPixel(x, 1, Grau2Color(200));
        b.setPixel(4, 4, kWhite);
        b.setPixel(5, 4, kWhite);
    }
    PreviewMesh mesh;
    BildAuslesen(ReliefInput{b, double(b.width()) / b.height(), 0, 255}, o, mesh);
    w.setMeshes(std::move(mesh));
}

int greenPixels(const QImage &img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            n += c.green() > 100 && c.green() > c.red() + 50 && c.green() > c.blue() + 50;
        }
    return n;
}

QImage frameOf(TFormOpenGL &w)
{
    return w.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
}

void drag(QWidget *w, Qt::MouseButton button, QPoint from, QPoint to)
{
    QTest::mousePress(w, button, {}, from);
    QMouseEvent moving(QEvent::MouseMove, to, w->mapToGlobal(to), Qt::NoButton, button, Qt::NoModifier);
    QApplication::sendEvent(w, &moving);
}

QImage cursorImage(const QCursor &c)
{
    return c.bitmap().toImage();
}

} // namespace

class TestPreview : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    /// Hills over the gray range, `fx` and `fy` their frequencies along the axes.
    static Bild hillsImage(int w, int h, double fx, double fy)
    {
        Bild b(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                b.setPixel(x, y, Grau2Color(std::uint8_t(127 + 120 * std::sin(x * fx) * std::cos(y * fy))));
        return b;
    }

    /// Shows `image` as a large relief (in its block) and waits for its first meshes.
    static void showLarge(TFormOpenGL &w, Bild image)
    {
        auto source = std::make_shared<const ReliefSource>(ReliefSource::fromImage(std::move(image)));
        ReliefOptions options;
        options.values.Tiefe3D = 3;
        w.setBuilder(new ViewMeshBuilder(source, options));
        QSignalSpy done(w.builder(), &ViewMeshBuilder::finished);
        w.builder()->start(w.firstJob());
        if (!done.wait(60000) || !w.viewMesh() || !w.coarseMesh())
            qFatal("no view mesh");
        w.show();
        if (!QTest::qWaitForWindowExposed(&w))
            qFatal("preview window not exposed");
    }

    /// A shown preview of the dome, ready to draw.
    std::unique_ptr<TFormOpenGL> showDome(Geometry g = Geometry::Dome)
    {
        auto w = std::make_unique<TFormOpenGL>(nullptr);
        feedDome(*w, g);
        w->show();
        if (!QTest::qWaitForWindowExposed(w.get()))
            qFatal("preview window not exposed");
        return w;
    }

private slots:
    // ---- Plain rules ----

    void anglesWrapIntoOneTurn_data()
    {
        QTest::addColumn<double>("angle");
        QTest::addColumn<double>("stored");
        QTest::newRow("zero") << 0.0 << 0.0;
        QTest::newRow("inside") << 359.5 << 359.5;
        QTest::newRow("exactly 360") << 360.0 << 0.0;
        QTest::newRow("just over 360") << 360.5 << 0.0;
        QTest::newRow("far over") << 725.0 << 0.0;
        QTest::newRow("just below 0") << -0.1 << 359.0;
        QTest::newRow("far below 0") << -5.0 << 359.0;
    }
    void anglesWrapIntoOneTurn()
    {
        QFETCH(double, angle);
        QFETCH(double, stored);
        QCOMPARE(TFormOpenGL::wrappedAngle(angle), stored);
    }

    // ---- The window ----

    void OpenGLAdd3dFace_data()
    {
        QTest::addColumn<Faces>("faces");
        QTest::addColumn<QList<double>>("box"); // MinX MinY MinZ MaxX MaxY MaxZ
        QTest::newRow("no face: the origin") << Faces{} << QList<double>{0, 0, 0, 0, 0, 0};
        QTest::newRow("corner 0 grows the box")
            << Faces{{4, 6, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}} << QList<double>{0, 0, 0, 4, 6, 2};
        QTest::newRow("corners 1 to 3 do not")
            << Faces{{1, 1, 1, 90, 90, 90, -90, -90, -90, 50, -50, 70}} << QList<double>{0, 0, 0, 1, 1, 1};
        QTest::newRow("negative corner 0 moves the minimum")
            << Faces{{2, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {-3, -1, -5, 9, 9, 9, 9, 9, 9, 9, 9, 9}}
            << QList<double>{-3, -1, -5, 2, 3, 1};
    }
    void OpenGLAdd3dFace()
    {
        NEEDS_GL();
        QFETCH(Faces, faces);
        QFETCH(QList<double>, box);
        TFormOpenGL w(nullptr);
        Faces source = faces;
        for (const TReal3DFace &f : source)
            w.OpenGLAdd3dFace(f);
        for (TReal3DFace &f : source)
            f.fill(123); // the window keeps copies
        Faces kept;
        for (std::size_t i = 0; i < w.mesh().faceCount(); ++i)
            kept.push_back(w.mesh().face(i));
        QCOMPARE(kept, faces);
        QCOMPARE((QList<double>{w.MinX, w.MinY, w.MinZ, w.MaxX, w.MaxY, w.MaxZ}), box);
        QCOMPARE(w.Breite, (box[3] - box[0]) / 2);
        QCOMPARE(w.Hoehe, (box[4] - box[1]) / 2);
        QCOMPARE(w.Tiefe, (box[5] - box[2]) / 2);
    }

    void windowAndControls()
    {
        NEEDS_GL();
        TFormOpenGL w(nullptr);
        QCOMPARE(w.windowTitle(),
                 QStringLiteral("3D Preview - Mousebutton left: rotate; right: pan; middle: zoom"));
        QCOMPARE(w.toolTip(),
                 QStringLiteral("Mousebutton drag\n  left: rotate\n  middle: zoom\n  right: pan\n"
                                "Doubleclick: defaultview"));
        QCOMPARE(w.size(), QSize(630, 645));
        QCOMPARE(w.format().depthBufferSize(), 24);
        struct Box
        {
            QCheckBox *box;
            const char *text;
            const char *hint;
            QRect geometry;
            bool on;
        };
        const Box boxes[] = {
            {w.CheckBoxSolid, "Solid", "change between wire mesh and shaded solid ", {8, 8, 57, 17}, false},
            {w.CheckBoxTransparenz,
             "Simulate transparency",
             "Change brigthness for depth simulation",
             {8, 32, 129, 17},
             false},
            {w.CheckBoxPerspektive,
             "Perspective",
             "Change between orthogonal and perspective represantation",
             {8, 56, 81, 17},
             true},
        };
        for (const Box &b : boxes) {
            QCOMPARE(b.box->text(), QString::fromLatin1(b.text));
            QCOMPARE(b.box->toolTip(), QString::fromLatin1(b.hint));
            // At the planned place and size, wider only where the font needs it.
            QCOMPARE(b.box->pos(), b.geometry.topLeft());
            QCOMPARE(b.box->height(), b.geometry.height());
            QVERIFY(b.box->width() >= b.geometry.width());
            QVERIFY(b.box->width() >= b.box->sizeHint().width());
            QCOMPARE(b.box->palette().color(b.box->backgroundRole()), QColor(Qt::black));
            QCOMPARE(b.box->isChecked(), b.on);
            QCOMPARE(b.box->palette().color(QPalette::Window), QColor(Qt::black));
            QCOMPARE(b.box->palette().color(QPalette::WindowText), QColor(192, 192, 192));
        }
    }

    void mouse_data()
    {
        QTest::addColumn<double>("angleXBefore");
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<QList<double>>("view"); // VarWinkelX VarWinkelY PanX PanY ZoomFaktor
        QTest::addColumn<QString>("cursor");
        QTest::newRow("left drag rotates")
            << 0.0 << Qt::LeftButton << QPoint(330, 320) << QList<double>{3, 2, 0, 0, 1} << "DREHEN";
        QTest::newRow("left drag below 0 stores 359")
            << 0.0 << Qt::LeftButton << QPoint(250, 300) << QList<double>{359, 0, 0, 0, 1} << "DREHEN";
        QTest::newRow("left drag past 360 stores 0")
            << 359.5 << Qt::LeftButton << QPoint(310, 300) << QList<double>{0, 0, 0, 0, 1} << "DREHEN";
        QTest::newRow("right drag pans")
            << 0.0 << Qt::RightButton << QPoint(320, 270) << QList<double>{0, 0, 2, -3, 1} << "move";
        QTest::newRow("middle drag zooms")
            << 0.0 << Qt::MiddleButton << QPoint(280, 350) << QList<double>{0, 0, 0, 0, 6} << "LUPE";
    }
    void mouse()
    {
        NEEDS_GL();
        QFETCH(double, angleXBefore);
        QFETCH(Qt::MouseButton, button);
        QFETCH(QPoint, to);
        QFETCH(QList<double>, view);
        QFETCH(QString, cursor);
        auto w = showDome();
        w->SetWinkelX(angleXBefore);
        const QImage before = frameOf(*w);
        drag(w.get(), button, QPoint(300, 300), to);
        QCOMPARE((QList<double>{w->VarWinkelX, w->VarWinkelY, w->PanX, w->PanY, w->ZoomFaktor}), view);
        QVERIFY(frameOf(*w) != before);
        if (cursor == QLatin1String("move"))
            QCOMPARE(w->cursor().shape(), Qt::SizeAllCursor);
        else
            QCOMPARE(
                cursorImage(w->cursor()),
                cursorImage(cursor == QLatin1String("DREHEN") ? Cursors::rotate() : Cursors::magnifier()));
        QTest::mouseRelease(w.get(), button, {}, to);
        QCOMPARE(w->cursor().shape(), Qt::ArrowCursor);
    }

    void wheelAndDoubleClickRestoreTheView()
    {
        NEEDS_GL();
        auto w = showDome();
        const QImage start = frameOf(*w);
        QWheelEvent wheel(QPointF(300, 300), w->mapToGlobal(QPointF(300, 300)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w.get(), &wheel);
        QCOMPARE(w->ZoomFaktor, 2.2);
        drag(w.get(), Qt::LeftButton, QPoint(300, 300), QPoint(500, 450));
        QTest::mouseRelease(w.get(), Qt::LeftButton, {}, QPoint(500, 450));
        drag(w.get(), Qt::RightButton, QPoint(300, 300), QPoint(310, 305));
        QTest::mouseRelease(w.get(), Qt::RightButton, {}, QPoint(310, 305));
        const QImage turned = frameOf(*w);
        QVERIFY(turned != start);
        QTest::mouseDClick(w.get(), Qt::LeftButton, {}, QPoint(200, 200));
        QCOMPARE((QList<double>{w->VarWinkelX, w->VarWinkelY, w->PanX, w->PanY, w->ZoomFaktor}),
                 (QList<double>{0, 0, 0, 0, 1}));
        QCOMPARE(frameOf(*w), start);
    }

    /// What the user sees: background in the corners, the relief in green in the middle, wire
    /// and solid pictures differ, and the depth shade turns the solid pure green.
    void picture()
    {
        NEEDS_GL();
        auto w = showDome();
        const QImage wire = frameOf(*w);
        QVERIFY(w->drewFromBuffers());
        QCOMPARE(wire.pixelColor(2, wire.height() - 3), QColor(Qt::black));
        QCOMPARE(wire.pixelColor(wire.width() - 3, 2), QColor(Qt::black));
        const int wireGreen = greenPixels(wire);
        QVERIFY2(wireGreen > 2000, qPrintable(QString::number(wireGreen)));

        w->CheckBoxSolid->setChecked(true);
        const QImage solid = frameOf(*w);
        QVERIFY(solid != wire);
        QVERIFY(greenPixels(solid) > 3 * wireGreen);
        // (0.3, 0.6, 0.3) lit from the front by 0.2 + 0.6 ambient and 0.8 diffuse.
        const QColor centre = solid.pixelColor(solid.width() / 2, solid.height() / 2);
        QVERIFY2(std::abs(centre.red() - 122) <= 3 && centre.green() >= 240 &&
                     std::abs(centre.blue() - 122) <= 3,
                 qPrintable(centre.name()));

        w->CheckBoxTransparenz->setChecked(true);
        const QImage shaded = frameOf(*w);
        const QColor centreShaded = shaded.pixelColor(shaded.width() / 2, shaded.height() / 2);
        QCOMPARE(centreShaded.red(), 0);
        QCOMPARE(centreShaded.blue(), 0);
        QVERIFY(centreShaded.green() > 200);

        w->CheckBoxPerspektive->setChecked(false);
        QVERIFY(frameOf(*w) != shaded);

        if (!qEnvironmentVariableIsEmpty("TALVORIN_PREVIEW_PNG"))
            w->grab().save(qEnvironmentVariable("TALVORIN_PREVIEW_PNG"));
    }

    /// The uploaded buffers draw exactly what sending every face draws.
    void buffersDrawLikeImmediateMode_data()
    {
        QTest::addColumn<Geometry>("geometry");
        QTest::addColumn<bool>("solid");
        QTest::addColumn<bool>("depthShade");
        QTest::addColumn<bool>("perspective");
        QTest::newRow("wire") << Geometry::Dome << false << false << true;
        QTest::newRow("solid") << Geometry::Dome << true << false << true;
        QTest::newRow("solid with depth shade") << Geometry::Dome << true << true << true;
        QTest::newRow("solid, orthographic") << Geometry::Dome << true << false << false;
        QTest::newRow("block, wire") << Geometry::Block << false << false << true;
        QTest::newRow("block, solid with depth shade") << Geometry::Block << true << true << true;
        QTest::newRow("merged, wire") << Geometry::Merged << false << false << true;
        QTest::newRow("merged, solid") << Geometry::Merged << true << false << true;
        QTest::newRow("watertight solid, wire") << Geometry::Solid << false << false << true;
        QTest::newRow("watertight solid, solid with depth shade") << Geometry::Solid << true << true << true;
        QTest::newRow("ignore white, wire") << Geometry::IgnoreWhite << false << false << true;
        QTest::newRow("ignore white, solid") << Geometry::IgnoreWhite << true << false << false;
        QTest::newRow("several index runs, wire") << Geometry::Large << false << false << true;
        QTest::newRow("several index runs, solid with depth shade")
            << Geometry::Large << true << true << true;
    }
    void buffersDrawLikeImmediateMode()
    {
        NEEDS_GL();
        QFETCH(bool, solid);
        QFETCH(bool, depthShade);
        QFETCH(bool, perspective);
        QFETCH(Geometry, geometry);
        auto w = showDome(geometry);
        if (geometry == Geometry::Large)
            QVERIFY(w->mesh().runs().size() > 1);
        w->CheckBoxSolid->setChecked(solid);
        w->CheckBoxTransparenz->setChecked(depthShade);
        w->CheckBoxPerspektive->setChecked(perspective);
        w->SetWinkelX(35);
        w->SetWinkelY(300);
        const QImage buffered = frameOf(*w);
        QVERIFY(w->drewFromBuffers());
        // Outlines also as the shared mesh in line mode, as for a mesh too large for lines.
        w->setWireLineLimit(0);
        const QImage lineMode = frameOf(*w);
        QVERIFY(w->drewFromBuffers());
        w->setBuffersAllowed(false);
        const QImage immediate = frameOf(*w);
        QVERIFY(!w->drewFromBuffers());
        QCOMPARE(buffered, immediate);
        QCOMPARE(lineMode, immediate);
    }

    /// A large relief is drawn from view meshes made in the background: the first within half
    /// a pixel of the default view, a finer one after zooming in. While a button is held or the
    /// wheel turns, a view mesh above the drag limit gives way to the coarse mesh; release (or
    /// the wheel's pause) brings back exactly the still picture.
    void largeReliefDrawsViewMeshes_data()
    {
        QTest::addColumn<bool>("wheel");
        QTest::addColumn<bool>("solid");
        QTest::newRow("left drag, wire") << false << false;
        QTest::newRow("left drag, solid") << false << true;
        QTest::newRow("wheel, solid") << true << true;
    }
    void largeReliefDrawsViewMeshes()
    {
        NEEDS_GL();
        QFETCH(bool, wheel);
        QFETCH(bool, solid);
        TFormOpenGL w(nullptr);
        showLarge(w, hillsImage(300, 220, 0.05, 0.04));
        const double first = w.viewMesh()->tolerance();
        QCOMPARE(first, w.neededTolerance());
        QVERIFY(first > 0);
        QVERIFY(w.coarseMesh()->triangleCount() < w.viewMesh()->triangleCount());
        QVERIFY(!w.builder()->busy());

        w.CheckBoxSolid->setChecked(solid);
        w.SetWinkelX(20);
        w.SetWinkelY(330);
        w.setDragLimit(w.coarseMesh()->triangleCount());
        // Turned, a corner comes nearer: the mesh may be made again for it.
        frameOf(w);
        QTRY_VERIFY(!w.builder()->busy());
        const QImage still = frameOf(w);
        QCOMPARE(w.viewMesh()->tolerance(), w.neededTolerance());
        QVERIFY(!w.wireSimplified());
        QVERIFY(!w.drewCoarseMesh());
        QCOMPARE(w.facesDrawn(), w.viewMesh()->triangleCount());
        QVERIFY(greenPixels(still) > 1000);

        auto turnWheel = [&](int delta) {
            QWheelEvent e(QPointF(300, 300), w.mapToGlobal(QPointF(300, 300)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(&w, &e);
        };
        if (wheel)
            turnWheel(100);
        else
            drag(&w, Qt::LeftButton, QPoint(300, 300), QPoint(330, 300));
        QVERIFY(w.isMoving());
        const QImage moving = frameOf(w);
        QVERIFY(w.drewCoarseMesh());
        QCOMPARE(w.facesDrawn(), w.coarseMesh()->triangleCount());
        QVERIFY(moving != still);
        QVERIFY(greenPixels(moving) > 1000);
        // Back to the starting view while still moving: the coarse mesh, not the still picture.
        if (wheel) {
            turnWheel(-100);
        } else {
            QMouseEvent back(QEvent::MouseMove, QPointF(300, 300), w.mapToGlobal(QPointF(300, 300)),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&w, &back);
        }
        QCOMPARE((QList<double>{w.VarWinkelX, w.VarWinkelY, w.ZoomFaktor}), (QList<double>{20, 330, 1}));
        QVERIFY(frameOf(w) != still);
        if (!wheel)
            QTest::mouseRelease(&w, Qt::LeftButton, {}, QPoint(300, 300));
        QTRY_VERIFY(!w.isMoving());
        QTRY_VERIFY(!w.drewCoarseMesh());
        QCOMPARE(frameOf(w), still);
        QVERIFY(!w.builder()->busy()); // nothing new needed at the same view

        // Closer: a finer mesh comes by itself, and it is what the new view needs.
        w.setDragLimit(TFormOpenGL::kDragTriangles);
        w.ZoomFaktor = -0.8 * (w.Breite + w.Hoehe);
        w.update();
        frameOf(w);
        QTRY_COMPARE(w.viewMesh()->tolerance(), w.neededTolerance());
        QVERIFY(w.viewMesh()->tolerance() < first);
    }

    /// The wire view of a mesh denser than the screen's pixels shows the coarse mesh's edges and
    /// says so in the title; the solid view keeps the view mesh. A smooth relief shows its own
    /// edges and the design's title.
    void wireViewIsNeverASolidBlock()
    {
        NEEDS_GL();
        TFormOpenGL w(nullptr);
        // Noise at every pixel: the mesh within half a pixel keeps most of the grid.
        Bild noise(400, 300);
        std::uint32_t seed = 12345;
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x) {
                seed = seed * 1664525u + 1013904223u;
                noise.setPixel(x, y, Grau2Color(std::uint8_t(seed >> 24)));
            }
        showLarge(w, noise);
        const QImage wire = frameOf(w);
        QVERIFY(w.viewMesh()->triangleCount() > w.wireBudget());
        QVERIFY(w.wireSimplified());
        QVERIFY(w.drewCoarseMesh());
        QCOMPARE(w.windowTitle(), QStringLiteral("3D Preview - Mousebutton left: rotate; right: pan; middle: "
                                                 "zoom - wire view simplified: zoom in to see every edge"));
        w.CheckBoxSolid->setChecked(true);
        const QImage solid = frameOf(w);
        // Edges with black between them: well under half of the relief's area is green.
        const int green = greenPixels(wire), area = greenPixels(solid);
        QVERIFY2(green > 2000 && green < area / 3,
                 qPrintable(QStringLiteral("%1 of %2").arg(green).arg(area)));
        QVERIFY(!w.drewCoarseMesh());
        QCOMPARE(w.facesDrawn(), w.viewMesh()->triangleCount());
        QCOMPARE(w.windowTitle(), TFormOpenGL::titleText(false));

        // More triangles than the job allows: the relief is drawn from a reduced copy, in a
        // bounded time, and the title says so.
        ViewMeshBuilder::Job job;
        job.view.options = w.builder()->options();
        job.view.tolerance = w.viewMesh()->tolerance();
        job.triangleLimit = 100000;
        QSignalSpy made(w.builder(), &ViewMeshBuilder::finished);
        w.builder()->start(job);
        QVERIFY(made.wait(60000));
        QVERIFY(w.viewMesh()->reduction() > 1);
        QVERIFY(w.viewMesh()->triangleCount() < 100000);
        frameOf(w);
        QVERIFY(w.reliefReduced());
        QCOMPARE(w.windowTitle(), QStringLiteral("3D Preview - Mousebutton left: rotate; right: pan; middle: "
                                                 "zoom - relief simplified: finer than the screen can show"));

        TFormOpenGL smooth(nullptr);
        showLarge(smooth, hillsImage(400, 300, 0.02, 0.015));
        frameOf(smooth);
        QVERIFY(!smooth.wireSimplified());
        QCOMPARE(smooth.facesDrawn(), smooth.viewMesh()->triangleCount());
        QCOMPARE(smooth.windowTitle(),
                 QStringLiteral("3D Preview - Mousebutton left: rotate; right: pan; middle: zoom"));
    }

    /// The scale the bound follows: closer, or turned so that a corner comes nearer, needs a
    /// finer mesh; the orthographic view does not depend on the distance.
    void scaleOfTheView()
    {
        PreviewBox box;
        box.grow(50, 40, 3);
        TFormOpenGL::ViewState v;
        const double centre = TFormOpenGL::unitsPerPixel(v, box, false);
        // 1.5 (25 + 20) + 1 away, 58 degrees high over 645 pixels
        QCOMPARE(centre, 2 * 68.5 * std::tan(29 * M_PI / 180) / 645);
        QCOMPARE(TFormOpenGL::unitsPerPixel(v, box, true), 2 * 67 * std::tan(29 * M_PI / 180) / 645);
        v.angleX = 90; // the side of 25 faces the eye
        QVERIFY(std::abs(TFormOpenGL::unitsPerPixel(v, box, true) -
                         2 * 43.5 * std::tan(29 * M_PI / 180) / 645) < 1e-12);
        v.zoom = -200; // the eye inside: the finest scale, never negative
        QVERIFY(TFormOpenGL::unitsPerPixel(v, box, true) > 0);
        QVERIFY(TFormOpenGL::unitsPerPixel(v, box, true) < 1e-3);
        v.perspective = false;
        QCOMPARE(TFormOpenGL::unitsPerPixel(v, box, true), 2 * 45.0 / 645);
    }

    // ---- The preview command ----

    void command_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::newRow("finished: preview shown, main window disabled until it closes") << "finished";
        QTest::newRow("cancelled: nothing shown") << "cancelled";
        QTest::newRow("OpenGL fails: message, nothing computed") << "no OpenGL";
    }
    void command()
    {
        NEEDS_GL();
        QFETCH(QString, scenario);
        TFormHaupt form;
        QStringList errors;
        form.dialogs.error = [&](QWidget *, const QString &, const QString &text) { errors << text; };
        const QString bmp = m_dir.filePath(QStringLiteral("kuppel.bmp"));
        QImage img(9, 7, QImage::Format_RGB32);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                img.setPixel(x, y, qRgb(x * 30, x * 30, x * 30));
        QVERIFY(img.save(bmp, "BMP"));
        form.Einlesen(bmp);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(form.N3Dgerendert->isEnabled());

        if (scenario == QLatin1String("cancelled"))
            QTimer::singleShot(0, &form, [&] { form.FortschrittDlg()->CancelBtn->click(); });
        if (scenario == QLatin1String("no OpenGL"))
            form.openGLAvailable = [] { return false; };
        form.N3Dgerendert->trigger();

        if (scenario != QLatin1String("finished")) {
            QCOMPARE(errors, scenario == QLatin1String("no OpenGL")
                                 ? QStringList{QStringLiteral("Error initialising OpenGL")}
                                 : QStringList{});
            QVERIFY(form.FormOpenGL.isNull());
            QVERIFY(form.findChildren<TFormOpenGL *>().isEmpty());
            QVERIFY(form.isEnabled());
            QCOMPARE(form.IGESFlaechenZaehler, 0);
            QVERIFY(form.N3Dgerendert->isEnabled());
            return;
        }
        QVERIFY(errors.isEmpty());
        QVERIFY(!form.FormOpenGL.isNull());
        TFormOpenGL *preview = form.FormOpenGL;
        QVERIFY(QTest::qWaitForWindowExposed(preview));
        QVERIFY(!form.isEnabled());
        QVERIFY(preview->isEnabled());
        QVERIFY(preview->CheckBoxSolid->isEnabled());
        // 8 x 6 quads and the 9 faces of the block (no inner walls: the border is not at the top)
        QCOMPARE(int(preview->mesh().faceCount()), form.IGESFlaechenZaehler);
        QCOMPARE(form.IGESFlaechenZaehler, 8 * 6 + 9);
        QVERIFY(greenPixels(frameOf(*preview)) > 1000);

        QVERIFY(!preview->viewMesh()); // small: every face

        // It stays above its owner, and Esc closes it.
        QCOMPARE(preview->windowHandle()->transientParent(), form.windowHandle());
        QTest::keyClick(preview, Qt::Key_Escape);
        QVERIFY(form.isEnabled());
        QTRY_VERIFY(form.FormOpenGL.isNull()); // deleted after closing
    }

    /// The main window is disabled while a preview is open, and a disabled window ignores its
    /// close box: the program goes on, the settings are not written. Closing the preview enables
    /// the main window, which then closes as usual.
    void closingTheDisabledMainWindowKeepsTheProgram()
    {
        NEEDS_GL();
        TFormHaupt form;
        QStringList errors;
        form.dialogs.error = [&](QWidget *, const QString &, const QString &text) { errors << text; };
        const QString bmp = m_dir.filePath(QStringLiteral("close.bmp"));
        QImage img(6, 5, QImage::Format_RGB32);
        img.fill(qRgb(90, 90, 90));
        img.setPixel(2, 2, qRgb(200, 200, 200));
        QVERIFY(img.save(bmp, "BMP"));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.Einlesen(bmp);
        form.N3Dgerendert->trigger();
        QVERIFY(errors.isEmpty());
        QPointer<TFormOpenGL> preview = form.FormOpenGL;
        QVERIFY(!preview.isNull());
        QVERIFY(QTest::qWaitForWindowExposed(preview));
        QVERIFY(!form.isEnabled());

        QSignalSpy lastWindowClosed(qApp, &QGuiApplication::lastWindowClosed);
        QVERIFY(!form.close());
        QVERIFY(form.isVisible());
        QVERIFY(!preview.isNull());
        QVERIFY(preview->isVisible());
        QCoreApplication::processEvents();
        QCOMPARE(lastWindowClosed.count(), 0);

        QVERIFY(preview->close());
        QVERIFY(form.isEnabled());
        QVERIFY(form.close());
        QVERIFY(!form.isVisible());
    }

    /// A relief above the limit is drawn from view meshes the command makes in the background,
    /// from the same options and over the same extent: flat black and white bands at the sides
    /// keep the height range. Cancelling shows nothing.
    void commandDrawsALargeReliefFromViewMeshes()
    {
        NEEDS_GL();
        TFormHaupt form;
        form.previewSquareLimit = 5000;
        QStringList errors;
        form.dialogs.error = [&](QWidget *, const QString &, const QString &text) { errors << text; };
        const QString bmp = m_dir.filePath(QStringLiteral("rampe.bmp"));
        QImage img(121, 91, QImage::Format_RGB32);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const int g = std::clamp((x - 40) * 255 / 40, 0, 255);
                img.setPixel(x, y, qRgb(g, g, g));
            }
        QVERIFY(img.save(bmp, "BMP"));
        form.show(); // reads the settings and starts with the aspect ratio 1
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.Einlesen(bmp);
        form.GroupBox2->CheckBoxWuerfel->setChecked(false);
        form.N3Dgerendert->trigger();
        QVERIFY(errors.isEmpty());
        QVERIFY(!form.FormOpenGL.isNull());
        TFormOpenGL *preview = form.FormOpenGL;
        QVERIFY(QTest::qWaitForWindowExposed(preview));
        QVERIFY(!form.isEnabled());
        QVERIFY(preview->mesh().empty());
        QVERIFY(preview->viewMesh());
        // The ramp is three planes: a handful of triangles.
        QVERIFY2(preview->viewMesh()->triangleCount() < 40,
                 qPrintable(QString::number(preview->viewMesh()->triangleCount())));
        const PreviewBox &b = preview->viewMesh()->box();
        QCOMPARE((QList<double>{b.minX, b.minY, b.minZ, b.maxX, b.maxY, b.maxZ}),
                 (QList<double>{0, 0, 0, 50, 50 / (121.0 / 91.0), form.Werte.Tiefe3D}));
        QCOMPARE((QList<double>{preview->Breite, preview->Hoehe, preview->Tiefe}),
                 (QList<double>{25, 25 / (121.0 / 91.0), form.Werte.Tiefe3D / 2}));
        QVERIFY(greenPixels(frameOf(*preview)) > 1000);
        QVERIFY(preview->close());
        QTRY_VERIFY(form.FormOpenGL.isNull());
        QVERIFY(form.isEnabled());

        // Cancelled while the mesh is made.
        QTimer::singleShot(0, &form, [&] { form.FortschrittDlg()->CancelBtn->click(); });
        form.N3Dgerendert->trigger();
        QVERIFY(errors.isEmpty());
        QVERIFY(form.FormOpenGL.isNull());
        QVERIFY(form.findChildren<TFormOpenGL *>().isEmpty());
        QVERIFY(form.isEnabled());
        QVERIFY(form.N3Dgerendert->isEnabled());
    }
};

int main(int argc, char *argv[])
{
    // Without a display the xcb platform cannot start; run the plain rules offscreen then.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QLocale::setDefault(QLocale::c());
    QApplication app(argc, argv);
    FigureFormat::fromLocale(QLocale::c());
    TestPreview test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_preview.moc"
