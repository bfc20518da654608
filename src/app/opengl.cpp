// SPDX-License-Identifier: GPL-3.0-or-later
#include "opengl.h"

#include "cursors.h"
#include "talvorinerror.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QScreen>
#include <QWheelEvent>
#include <QWindow>

#include <GL/glu.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <vector>

namespace {

/// Double-buffered RGBA with a 24-bit depth buffer. Version and profile stay at the defaults,
/// which give a compatibility context where glBegin and the matrix stack exist.
QSurfaceFormat previewFormat()
{
    QSurfaceFormat f = QSurfaceFormat::defaultFormat();
    f.setRedBufferSize(8);
    f.setGreenBufferSize(8);
    f.setBlueBufferSize(8);
    f.setAlphaBufferSize(8);
    f.setDepthBufferSize(24);
    f.setStencilBufferSize(0);
    f.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    return f;
}

void setColours(QWidget *w)
{
    const QColor silver(192, 192, 192);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::Button, Qt::black); // a button fills its background with this role
    pal.setColor(QPalette::WindowText, silver);
    pal.setColor(QPalette::ButtonText, silver);
    pal.setColor(QPalette::Text, silver);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
    w->setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
}

// The four corners in drawing order: 1, 3, 2, 0 runs along the outline.
constexpr int kDrawOrder[4] = {1, 3, 2, 0};

} // namespace

bool TFormOpenGL::openGLAvailable()
{
    // These platforms have no GL window; QOpenGLWidget crashes on them (Qt 6.4).
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return false;
    QOpenGLContext probe;
    probe.setFormat(previewFormat());
    if (!probe.create() || probe.isOpenGLES())
        return false;
    // A core profile has no fixed-function pipeline.
    return probe.format().profile() != QSurfaceFormat::CoreProfile;
}

TFormOpenGL::TFormOpenGL(QWidget *owner, const std::function<bool()> &available)
    : QOpenGLWidget(owner, Qt::Window), m_owner(owner)
{
    // FormCreate
    if (!available || !available())
        throw TalvorinError("Error initialising OpenGL");
    setObjectName(QStringLiteral("FormOpenGL"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFormat(previewFormat());
    setWindowTitle(titleText(false));
    setToolTip(tr("Mousebutton drag") + QLatin1Char('\n') + tr("  left: rotate") + QLatin1Char('\n') +
               tr("  middle: zoom") + QLatin1Char('\n') + tr("  right: pan") + QLatin1Char('\n') +
               tr("Doubleclick: defaultview"));
    setMouseTracking(true);
    resize(630, 645);
    m_rotateCursor = Cursors::rotate();
    m_zoomCursor = Cursors::magnifier();

    auto checkBox = [this](const char *name, const QString &text, const QString &hint, int y, int w,
                           bool on) {
        auto *c = new QCheckBox(text, this);
        c->setObjectName(QString::fromLatin1(name));
        c->setToolTip(hint);
        c->setChecked(on);
        setColours(c);
        // Wider than planned when this system's font needs it, so that the caption is never cut.
        c->setGeometry(8, y, std::max(w, c->sizeHint().width()), 17);
        return c;
    };
    CheckBoxSolid = checkBox("CheckBoxSolid", tr("Solid"), tr("change between wire mesh and shaded solid "),
                             8, 57, false);
    CheckBoxTransparenz = checkBox("CheckBoxTransparenz", tr("Simulate transparency"),
                                   tr("Change brigthness for depth simulation"), 32, 129, false);
    CheckBoxPerspektive =
        checkBox("CheckBoxPerspektive", tr("Perspective"),
                 tr("Change between orthogonal and perspective represantation"), 56, 81, true);
    connect(CheckBoxSolid, &QCheckBox::toggled, this, &TFormOpenGL::CheckBoxSolidClick);
    connect(CheckBoxTransparenz, &QCheckBox::toggled, this, &TFormOpenGL::CheckBoxSolidClick);
    connect(CheckBoxPerspektive, &QCheckBox::toggled, this, &TFormOpenGL::CheckBoxPerspektiveClick);
    m_wheelPause.setSingleShot(true);
    m_wheelPause.setInterval(kWheelPauseMs);
    connect(&m_wheelPause, &QTimer::timeout, this, &TFormOpenGL::motionEnded);
}

TFormOpenGL::~TFormOpenGL()
{
    if (context()) {
        // The base class destroys the context later; this part of the window is gone by then.
        disconnect(context(), nullptr, this, nullptr);
        makeCurrent();
        releaseGL();
        doneCurrent();
    }
}

// ---- Faces ----

void TFormOpenGL::takeBox()
{
    showBox(m_mesh.box());
    // Everything is drawn shifted by the half extents, which may have changed.
    m_fullStale = true;
}

void TFormOpenGL::showBox(const PreviewBox &b)
{
    MinX = b.minX;
    MinY = b.minY;
    MinZ = b.minZ;
    MaxX = b.maxX;
    MaxY = b.maxY;
    MaxZ = b.maxZ;
    Breite = b.halfWidth();
    Hoehe = b.halfHeight();
    Tiefe = b.halfDepth();
}

void TFormOpenGL::setMeshes(PreviewMesh mesh)
{
    m_mesh = std::move(mesh);
    takeBox();
    if (isVisible())
        update();
}

void TFormOpenGL::OpenGLAdd3dFace(const TReal3DFace &Iges3DFace)
{
    m_mesh.add(Iges3DFace);
    takeBox();
}

// ---- A large relief ----

QString TFormOpenGL::titleText(bool wireSimplified, bool reliefReduced)
{
    QString t = tr("3D Preview - Mousebutton left: rotate; right: pan; middle: zoom");
    if (reliefReduced)
        t += tr(" - relief simplified: finer than the screen can show");
    else if (wireSimplified)
        t += tr(" - wire view simplified: zoom in to see every edge");
    return t;
}

void TFormOpenGL::setBuilder(ViewMeshBuilder *builder)
{
    m_builder = builder;
    builder->setParent(this);
    connect(builder, &ViewMeshBuilder::finished, this, &TFormOpenGL::viewMeshFinished);
    connect(builder, &ViewMeshBuilder::failed, this, [this] {
        // The picture on screen stays; a finer one is not asked for again at this zoom.
        m_givenUp = std::max(m_givenUp, m_asked);
        m_asked = -1;
    });
}

TFormOpenGL::ViewState TFormOpenGL::viewState() const
{
    ViewState v;
    v.heightPx = std::max(1, int(std::lround(height() * devicePixelRatioF())));
    v.zoom = ZoomFaktor;
    v.perspective = CheckBoxPerspektive->isChecked();
    v.angleX = VarWinkelX;
    v.angleY = VarWinkelY;
    return v;
}

double TFormOpenGL::unitsPerPixel(const ViewState &view, const PreviewBox &box, bool nearest)
{
    const double B = box.halfWidth(), H = box.halfHeight(), T = box.halfDepth();
    const double h = std::max(view.heightPx, 1);
    if (!view.perspective) {
        // The orthographic box is 2 (B + H) high whatever the distance.
        return 2 * (B + H > 0 ? B + H : 1.0) / h;
    }
    // The eye sits on the Z axis at the distance FormPaint puts it, looking at the centre.
    const double d = 1.5 * (B + H) + view.zoom;
    double z = d;
    if (nearest) {
        // The box's corners turned as the picture is: about Y by angleX, then about X by angleY.
        const double ax = view.angleX * M_PI / 180, ay = view.angleY * M_PI / 180;
        double front = -HUGE_VAL;
        for (int c = 0; c < 8; ++c) {
            const double x = c & 1 ? B : -B, y = c & 2 ? H : -H, zc = c & 4 ? T : -T;
            const double z1 = -x * std::sin(ax) + zc * std::cos(ax);
            front = std::max(front, y * std::sin(ay) + z1 * std::cos(ay));
        }
        z = d - front;
    }
    // The eye inside the box: the picture is as large as it gets; a tiny distance asks for
    // the finest mesh.
    z = std::max(z, 1e-3 * (B + H + T) + 1e-9);
    return 2 * z * std::tan(29 * M_PI / 180) / h;
}

std::size_t TFormOpenGL::wireBudget() const
{
    const double upp = unitsPerPixel(viewState(), m_viewBox, false);
    const double area = (2 * m_viewBox.halfWidth() / upp) * (2 * m_viewBox.halfHeight() / upp);
    return std::size_t(std::clamp(area / kPixelsPerWireTriangle, 1000.0, double(kDragTriangles)));
}

double TFormOpenGL::neededTolerance() const
{
    if (!m_builder)
        return 0;
    return viewTolerance(unitsPerPixel(viewState(), m_viewBox, true), m_builder->levelStep());
}

ViewMeshBuilder::Job TFormOpenGL::firstJob() const
{
    ViewMeshBuilder::Job job;
    const ReliefOptions &options = m_builder->options();
    job.view.options = options;
    // The coarse mesh: about as many triangles as the window's pixels can show as a wire when
    // the relief fills a third of it, within the bound the view needs over about the relief's
    // extent (its exact box is known once a mesh is made).
    const qreal dpr = devicePixelRatioF();
    const double pixels = width() * dpr * height() * dpr;
    const long long triangles = (long long)(pixels / (3 * kPixelsPerWireTriangle));
    const ViewState state = viewState();
    const double step = m_builder->levelStep();
    auto toleranceFor = [state, step](const PreviewBox &box) {
        return viewTolerance(unitsPerPixel(state, box, true), step);
    };
    PreviewBox extent;
    const TWerte &v = options.values;
    extent.grow(v.Breite3D, v.Breite3D / m_builder->aspectRatio(), std::max(v.Tiefe3D, v.GesamtTiefe3D));
    ViewMeshRequest coarse;
    coarse.options = options;
    coarse.reduction = reductionFactor(m_builder->width(), m_builder->height(), triangles / 2);
    coarse.tolerance = toleranceFor(extent);
    job.coarse = coarse;
    job.toleranceFor = toleranceFor;
    job.triangleLimit = kViewTriangleLimit;
    return job;
}

void TFormOpenGL::setViewMeshes(std::shared_ptr<const ViewMesh> view, std::shared_ptr<const ViewMesh> coarse)
{
    if (coarse)
        m_coarse = std::move(coarse);
    if (view)
        m_view = std::move(view);
    else if (!m_view)
        m_view = m_coarse; // the view mesh was too large: the coarse one stands in
    if (!m_view)
        return;
    if (m_viewBox == PreviewBox{}) {
        // The first mesh fixes the picture's centre and scale; finer ones differ from it by less
        // than a pixel, and the picture must not jump.
        m_viewBox = m_view->box();
        showBox(m_viewBox);
    }
    if (isVisible())
        update();
}

void TFormOpenGL::viewMeshFinished(const ViewMeshBuilder::Result &result)
{
    if (!result.view)
        m_givenUp = std::max(m_givenUp, result.tolerance);
    m_asked = -1;
    setViewMeshes(result.view, result.coarse);
}

void TFormOpenGL::askForFinerMesh()
{
    if (!m_builder || !m_view)
        return;
    const double need = neededTolerance();
    // The bound of the mesh on screen, or of the one on its way; the coarse stand-in has none.
    const double have = m_asked >= 0 ? m_asked : m_view == m_coarse ? HUGE_VAL : m_view->tolerance();
    const bool finer = need < have && !(m_givenUp >= 0 && need <= m_givenUp);
    // Zoomed well out: a lighter mesh draws faster (one step out is not worth a new mesh).
    const bool coarser = have < HUGE_VAL && need > 0 && need >= 4 * std::max(have, m_builder->levelStep());
    if (!finer && !coarser)
        return;
    ViewMeshBuilder::Job job;
    job.view.options = m_builder->options();
    job.view.tolerance = need;
    job.triangleLimit = kViewTriangleLimit;
    m_asked = need;
    m_builder->start(std::move(job));
}

void TFormOpenGL::paintView()
{
    const bool solid = CheckBoxSolid->isChecked();
    const ViewMesh *mesh = m_view.get();
    m_drewCoarse = false;
    if (isMoving() && m_coarse && mesh->triangleCount() > m_dragLimit) {
        mesh = m_coarse.get();
        m_drewCoarse = true;
    }
    bool simplified = false;
    if (!solid && m_coarse && mesh->triangleCount() > wireBudget()) {
        // The edges would run together into a block: the coarse mesh's edges show the shape.
        simplified = true;
        mesh = m_coarse.get();
        m_drewCoarse = true;
    }
    drawView(mesh == m_view.get() ? m_viewArrays : m_coarseArrays, *mesh, solid);
    m_facesDrawn = mesh->triangleCount();
    const bool reduced = m_view != m_coarse && m_view->reduction() > 1;
    if (simplified != m_wireSimplified || reduced != m_reliefReduced) {
        m_wireSimplified = simplified;
        m_reliefReduced = reduced;
        setWindowTitle(titleText(simplified, reduced));
    }
    if (!isMoving())
        askForFinerMesh();
}

void TFormOpenGL::drawView(ViewArrays &a, const ViewMesh &mesh, bool solid)
{
    if (a.source != &mesh) {
        releaseView(a);
        a = ViewArrays{};
        a.source = &mesh;
    }
    const bool buffers = m_buffersAllowed && m_buffersPossible;
    if (solid) {
        if (!a.solidReady) {
            a.solid = mesh.solidVertices(m_viewBox);
            a.solidVertices = GLsizei(std::min<std::size_t>(a.solid.size(), INT_MAX));
            if (buffers) {
                a.solidBuffer = newBuffer(GL_ARRAY_BUFFER, a.solid.data(),
                                          a.solid.size() * sizeof(ViewMesh::SolidVertex));
                if (a.solidBuffer)
                    std::vector<ViewMesh::SolidVertex>().swap(a.solid); // held by the driver now
            }
            a.solidReady = true;
        }
        const bool fromBuffer = buffers && a.solidBuffer;
        if (!fromBuffer && a.solid.empty())
            a.solid = mesh.solidVertices(m_viewBox);
        const char *base = fromBuffer ? nullptr : reinterpret_cast<const char *>(a.solid.data());
        const GLsizei stride = sizeof(ViewMesh::SolidVertex);
        if (fromBuffer)
            glBindBuffer(GL_ARRAY_BUFFER, a.solidBuffer);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        glVertexPointer(3, GL_FLOAT, stride, base + offsetof(ViewMesh::SolidVertex, position));
        glNormalPointer(GL_FLOAT, stride, base + offsetof(ViewMesh::SolidVertex, normal));
        if (CheckBoxTransparenz->isChecked()) {
            glEnableClientState(GL_COLOR_ARRAY);
            glColorPointer(4, GL_UNSIGNED_BYTE, stride, base + offsetof(ViewMesh::SolidVertex, colour));
        } else {
            glColor3f(0.3f, 0.6f, 0.3f);
        }
        glDrawArrays(GL_TRIANGLES, 0, a.solidVertices);
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        m_drewFromBuffers = fromBuffer;
        return;
    }
    if (!a.wireReady) {
        a.wire = mesh.wire(m_viewBox);
        a.edgeIndices = GLsizei(std::min<std::size_t>(a.wire.edges.size(), INT_MAX));
        if (buffers) {
            a.wirePositions =
                newBuffer(GL_ARRAY_BUFFER, a.wire.positions.data(), a.wire.positions.size() * sizeof(float));
            a.wireEdges = newBuffer(GL_ELEMENT_ARRAY_BUFFER, a.wire.edges.data(),
                                    a.wire.edges.size() * sizeof(std::uint32_t));
            if (a.wirePositions && a.wireEdges)
                a.wire = ViewMesh::Wire{};
        }
        a.wireReady = true;
    }
    const bool fromBuffer = buffers && a.wirePositions && a.wireEdges;
    if (!fromBuffer && a.wire.edges.empty())
        a.wire = mesh.wire(m_viewBox);
    // Lines carry no normal of their own: unlit, in the wire view's green.
    glDisable(GL_LIGHTING);
    glColor3f(0, 1, 0);
    glEnableClientState(GL_VERTEX_ARRAY);
    if (fromBuffer) {
        glBindBuffer(GL_ARRAY_BUFFER, a.wirePositions);
        glVertexPointer(3, GL_FLOAT, 0, nullptr);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, a.wireEdges);
        glDrawElements(GL_LINES, a.edgeIndices, GL_UNSIGNED_INT, nullptr);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    } else {
        glVertexPointer(3, GL_FLOAT, 0, a.wire.positions.data());
        glDrawElements(GL_LINES, a.edgeIndices, GL_UNSIGNED_INT, a.wire.edges.data());
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glEnable(GL_LIGHTING);
    m_drewFromBuffers = fromBuffer;
}

void TFormOpenGL::releaseView(ViewArrays &a)
{
    if (QOpenGLContext::currentContext()) {
        for (GLuint *id : {&a.solidBuffer, &a.wirePositions, &a.wireEdges})
            if (*id) {
                glDeleteBuffers(1, id);
                *id = 0;
            }
    }
    a.solidBuffer = a.wirePositions = a.wireEdges = 0;
    a.solidReady = a.wireReady = false;
    a.solid.clear();
    a.wire = ViewMesh::Wire{};
}

// ---- View ----

double TFormOpenGL::wrappedAngle(double angle)
{
    if (angle >= 360)
        return 0;
    if (angle < 0)
        return 359;
    return angle;
}

void TFormOpenGL::SetWinkelX(double angle)
{
    VarWinkelX = wrappedAngle(angle);
}
void TFormOpenGL::SetWinkelY(double angle)
{
    VarWinkelY = wrappedAngle(angle);
}

void TFormOpenGL::setWireLineLimit(std::size_t faces)
{
    m_wireLineLimit = faces;
    update();
}

void TFormOpenGL::setBuffersAllowed(bool allowed)
{
    m_buffersAllowed = allowed;
    update();
}

void TFormOpenGL::FormMouseDown(Qt::MouseButton button, QPoint pos)
{
    MouseXOld = pos.x();
    MouseYOld = pos.y();
    // Nothing is redrawn yet: a click without a move keeps the full picture.
    m_buttonHeld = true;
    if (button == Qt::LeftButton)
        setCursor(m_rotateCursor);
    else if (button == Qt::RightButton)
        setCursor(Qt::SizeAllCursor);
    else if (button == Qt::MiddleButton)
        setCursor(m_zoomCursor);
}

void TFormOpenGL::FormMouseMove(Qt::MouseButtons buttons, QPoint pos)
{
    const double dx = pos.x() - MouseXOld;
    const double dy = pos.y() - MouseYOld;
    if (buttons & (Qt::LeftButton | Qt::RightButton | Qt::MiddleButton))
        m_buttonHeld = true;
    if (buttons & Qt::LeftButton) {
        SetWinkelX(VarWinkelX + dx / 10);
        SetWinkelY(VarWinkelY + dy / 10);
        update();
    }
    if (buttons & Qt::RightButton) {
        PanX = PanX + dx / 10;
        PanY = PanY + dy / 10;
        update();
    }
    if (buttons & Qt::MiddleButton) {
        ZoomFaktor = ZoomFaktor + dy / 10;
        update();
    }
    MouseXOld = pos.x();
    MouseYOld = pos.y();
}

void TFormOpenGL::FormMouseUp()
{
    setCursor(Qt::ArrowCursor);
    m_buttonHeld = false;
    motionEnded();
}

void TFormOpenGL::motionEnded()
{
    // The full mesh again when a coarse frame is on screen; a large relief may want a finer
    // mesh for the new zoom.
    if (!isMoving() && (m_drewCoarse || m_view))
        update();
}

void TFormOpenGL::FormMouseWheel(int delta)
{
    m_wheelPause.start();
    ZoomFaktor = ZoomFaktor + delta / 100.0;
    update();
}

void TFormOpenGL::FormDblClick()
{
    ZoomFaktor = 1.0;
    PanX = 0;
    PanY = 0;
    VarWinkelX = 0;
    VarWinkelY = 0;
    update();
}

void TFormOpenGL::CheckBoxSolidClick()
{
    update();
}

void TFormOpenGL::CheckBoxPerspektiveClick()
{
    // The projection is set at the start of every frame (FormResize), so a redraw is enough.
    update();
}

void TFormOpenGL::mousePressEvent(QMouseEvent *event)
{
    FormMouseDown(event->button(), event->position().toPoint());
}
void TFormOpenGL::mouseMoveEvent(QMouseEvent *event)
{
    FormMouseMove(event->buttons(), event->position().toPoint());
}
void TFormOpenGL::mouseReleaseEvent(QMouseEvent *)
{
    FormMouseUp();
}
void TFormOpenGL::mouseDoubleClickEvent(QMouseEvent *)
{
    FormDblClick();
}
void TFormOpenGL::wheelEvent(QWheelEvent *event)
{
    FormMouseWheel(event->angleDelta().y());
}

// ---- Window ----

void TFormOpenGL::showEvent(QShowEvent *event)
{
    if (m_firstShow) {
        m_firstShow = false;
        if (const QScreen *s = screen())
            move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    }
    QOpenGLWidget::showEvent(event);
}

void TFormOpenGL::closeEvent(QCloseEvent *event)
{
    FormClose();
    event->accept();
}

void TFormOpenGL::FormClose()
{
    if (m_owner)
        m_owner->setEnabled(true);
    FormDestroy();
}

void TFormOpenGL::FormDestroy()
{
    if (context()) {
        makeCurrent();
        releaseGL();
        doneCurrent();
    }
    m_mesh = PreviewMesh();
    if (m_builder)
        m_builder->stop();
    m_view.reset();
    m_coarse.reset();
    m_wheelPause.stop();
}

// ---- Drawing ----

void TFormOpenGL::initializeGL()
{
    initializeOpenGLFunctions();
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
        makeCurrent();
        releaseGL();
        doneCurrent();
    });
    m_buffersPossible = hasOpenGLFeature(QOpenGLFunctions::Buffers);
    m_fullStale = true;

    // Fixed render state. Light 1's position is given under the identity, so it stays put in
    // eye space; everything not set keeps OpenGL's defaults.
    glClearColor(0, 0, 0, 1);
    glEnable(GL_LIGHTING);
    const GLfloat diffuse0[] = {0.8f, 0.8f, 0.8f, 1.0f};
    const GLfloat position1[] = {10, 10, 100, 1};
    const GLfloat ambient1[] = {0.6f, 0.6f, 0.6f, 1.0f};
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse0);
    glLightfv(GL_LIGHT1, GL_POSITION, position1);
    glLightfv(GL_LIGHT1, GL_AMBIENT, ambient1);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHT1);
    glEnable(GL_NORMALIZE);
    glEnable(GL_DEPTH_TEST);
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    // All corners of a face in immediate mode carry the face's normal and colour, so every face
    // is lit evenly; flat shading draws the same picture. It is also what lets the buffered mesh
    // share corners: a flat-shaded face takes its light from its last vertex only.
    glShadeModel(GL_FLAT);
}

// A new size is always followed by a paint, which sets the viewport and projection.
void TFormOpenGL::resizeGL(int, int) {}

void TFormOpenGL::paintGL()
{
    // Showing the window renders once when it gets its size and again when it is exposed; only
    // the second reaches the screen, so the first (a whole frame of a large mesh) is left empty.
    const QWindow *w = window()->windowHandle();
    if (!w || !w->isExposed()) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        update();
        return;
    }
    FormPaint();
}

void TFormOpenGL::FormResize()
{
    const qreal dpr = devicePixelRatioF();
    const int w = int(std::lround(width() * dpr));
    const int h = int(std::lround(height() * dpr));
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if (CheckBoxPerspektive->isChecked()) {
        // A minimised window (height 0) keeps a square aspect.
        gluPerspective(58, h > 0 ? double(w) / double(h) : 1.0, 0.01, 100000);
    } else {
        // Square box whatever the window's shape; an empty box gets half-size 1.
        const double s = Breite + Hoehe > 0 ? Breite + Hoehe : 1.0;
        glOrtho(-s, s, -s, s, 0, 100000);
    }
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void TFormOpenGL::FormPaint()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The size and the perspective box are applied at every frame: Qt sets its own viewport
    // before each paint.
    FormResize();
    glLoadIdentity();
    const double d = 1.5 * (Breite + Hoehe) + ZoomFaktor;
    gluLookAt(0, 0, d, 0, 0, -1, 0, 1, 0);
    glTranslatef(float(PanX), float(-PanY), 0);
    glRotatef(float(VarWinkelY), 1, 0, 0);
    glRotatef(float(VarWinkelX), 0, 1, 0);
    if (m_view) {
        paintView();
        return;
    }
    m_drewCoarse = false;
    m_drewFromBuffers = m_buffersAllowed && drawFullFromBuffers();
    if (!m_drewFromBuffers)
        drawFullImmediately();
    m_facesDrawn = m_mesh.faceCount();
}

void TFormOpenGL::drawFullImmediately()
{
    const bool solid = CheckBoxSolid->isChecked();
    for (std::size_t i = 0; i < m_mesh.faceCount(); ++i) {
        const TReal3DFace f = m_mesh.face(i);
        if (solid)
            DrawSolidCube(f);
        else
            DrawWireCube(f);
    }
}

void TFormOpenGL::DrawSolidCube(const TReal3DFace &face)
{
    glBegin(GL_QUADS);
    if (CheckBoxTransparenz->isChecked())
        glColor3f(0, PreviewMesh::depthGreen(face[5], Tiefe), 0);
    else
        glColor3f(0.3f, 0.6f, 0.3f);
    const auto n = PreviewMesh::normal(face);
    glNormal3d(n[0], n[1], n[2]);
    for (int k : kDrawOrder)
        glVertex3f(float(face[3 * k] - Breite), float(face[3 * k + 1] - Hoehe),
                   float(face[3 * k + 2] - Tiefe));
    glEnd();
}

void TFormOpenGL::DrawWireCube(const TReal3DFace &face)
{
    glBegin(GL_LINE_LOOP);
    glColor3f(0, 1, 0);
    const auto n = PreviewMesh::normal(face);
    glNormal3d(n[0], n[1], n[2]);
    for (int k : kDrawOrder)
        glVertex3f(float(face[3 * k] - Breite), float(face[3 * k + 1] - Hoehe),
                   float(face[3 * k + 2] - Tiefe));
    glEnd();
}

// The buffers draw what DrawSolidCube and DrawWireCube draw: the same shifted corners in the
// same order, quads split the same way. Flat shading lights a face, and in line mode each of
// its edges, by the face's last vertex, corner 0, which carries this face's normal and colour;
// the shared corners 1 to 3 light other faces. A line takes its light from its own end, a corner
// that another face lights, so outlines come from a line buffer with four corners per face, or,
// for a mesh too large for that, from the quads drawn in line mode (lean, but slower).
bool TFormOpenGL::drawFullFromBuffers()
{
    if (!m_buffersPossible)
        return false;
    if (m_fullStale)
        uploadFull();
    if (!m_vertexBuffer || !m_quadBuffer)
        return false;
    const bool solid = CheckBoxSolid->isChecked();
    const bool shade = solid && CheckBoxTransparenz->isChecked();
    if (shade && !m_colourBuffer)
        uploadDepthColours();
    if (shade && !m_colourBuffer)
        return false;
    if (!solid && m_mesh.faceCount() <= m_wireLineLimit) {
        if (!m_wireVertices || !m_wireEdges)
            uploadWireLines();
        if (m_wireVertices && m_wireEdges) {
            // Each line takes its light from its end vertex: here every face has its own four.
            const GLsizei stride = PreviewMesh::kFloatsPerVertex * sizeof(float);
            glBindBuffer(GL_ARRAY_BUFFER, m_wireVertices);
            glEnableClientState(GL_VERTEX_ARRAY);
            glEnableClientState(GL_NORMAL_ARRAY);
            glVertexPointer(3, GL_FLOAT, stride, nullptr);
            glNormalPointer(GL_FLOAT, stride, reinterpret_cast<const void *>(3 * sizeof(float)));
            glColor3f(0, 1, 0);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_wireEdges);
            glDrawElements(GL_LINES, GLsizei(m_mesh.faceCount() * 8), GL_UNSIGNED_INT, nullptr);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
            glDisableClientState(GL_NORMAL_ARRAY);
            glDisableClientState(GL_VERTEX_ARRAY);
            glBindBuffer(GL_ARRAY_BUFFER, 0);
            return true;
        }
    }

    if (shade) {
        glEnableClientState(GL_COLOR_ARRAY);
    } else if (solid) {
        glColor3f(0.3f, 0.6f, 0.3f);
    } else {
        glColor3f(0, 1, 0);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_quadBuffer);
    // One call per run of faces, in order, its attribute pointers starting at the run's first
    // vertex, so that 16-bit indices reach every vertex.
    const GLsizei stride = PreviewMesh::kFloatsPerVertex * sizeof(float);
    const auto &runs = m_mesh.runs();
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const std::size_t first = runs[r].firstFace;
        const std::size_t end = r + 1 < runs.size() ? runs[r + 1].firstFace : m_mesh.faceCount();
        const std::size_t base = runs[r].baseVertex;
        glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
        glVertexPointer(3, GL_FLOAT, stride, reinterpret_cast<const void *>(base * stride));
        glNormalPointer(GL_FLOAT, stride, reinterpret_cast<const void *>(base * stride + 3 * sizeof(float)));
        if (shade) {
            glBindBuffer(GL_ARRAY_BUFFER, m_colourBuffer);
            glColorPointer(3, GL_FLOAT, 0, reinterpret_cast<const void *>(base * 3 * sizeof(float)));
        }
        glDrawElements(GL_QUADS, GLsizei((end - first) * 4), GL_UNSIGNED_SHORT,
                       reinterpret_cast<const void *>(first * 4 * sizeof(std::uint16_t)));
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    if (!solid)
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return true;
}

GLuint TFormOpenGL::newBuffer(GLenum target, const void *contents, std::size_t bytes,
                              const std::function<void(void *)> &fill)
{
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint id = 0;
    glGenBuffers(1, &id);
    glBindBuffer(target, id);
    glBufferData(target, GLsizeiptr(bytes), contents, GL_STATIC_DRAW);
    bool ok = glGetError() == GL_NO_ERROR;
    if (ok && fill) {
        // Written in place, so that a large mesh is not held a second time in an array of ours.
        QOpenGLExtraFunctions *extra = context()->extraFunctions();
        void *p = extra->glMapBufferRange(target, 0, GLsizeiptr(bytes),
                                          GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
        if (p) {
            fill(p);
            ok = extra->glUnmapBuffer(target) == GL_TRUE;
        } else {
            while (glGetError() != GL_NO_ERROR) {
            }
            std::vector<char> copy(bytes);
            fill(copy.data());
            glBufferSubData(target, 0, GLsizeiptr(bytes), copy.data());
        }
        ok = ok && glGetError() == GL_NO_ERROR;
    }
    glBindBuffer(target, 0);
    if (!ok) {
        glDeleteBuffers(1, &id);
        return 0;
    }
    return id;
}

void TFormOpenGL::uploadFull()
{

    for (GLuint *id : {&m_vertexBuffer, &m_colourBuffer, &m_quadBuffer, &m_wireVertices, &m_wireEdges}) {
        if (*id) {
            glDeleteBuffers(1, id);
            *id = 0;
        }
    }
    m_fullStale = false;
    const std::size_t indices = m_mesh.quads().size();
    if (indices == 0)
        return;
    m_quadBuffer = newBuffer(GL_ELEMENT_ARRAY_BUFFER, m_mesh.quads().data(), indices * sizeof(std::uint16_t));
    if (!m_quadBuffer)
        return;
    m_vertexBuffer = newBuffer(GL_ARRAY_BUFFER, nullptr,
                               m_mesh.vertexCount() * PreviewMesh::kFloatsPerVertex * sizeof(float),
                               [this](void *p) { m_mesh.writeVertices(static_cast<float *>(p)); });
}

void TFormOpenGL::uploadWireLines()
{
    const std::size_t n = m_mesh.faceCount();
    if (n == 0 || n > std::size_t(INT_MAX) / 8)
        return;
    m_wireVertices = newBuffer(GL_ARRAY_BUFFER, nullptr,
                               n * 4 * PreviewMesh::kFloatsPerVertex * sizeof(float), [this, n](void *p) {
                                   float *o = static_cast<float *>(p);
                                   for (std::size_t i = 0; i < n; ++i) {
                                       const auto q = m_mesh.quad(i);
                                       const auto nv = PreviewMesh::normal(m_mesh.face(i));
                                       for (std::uint32_t v : q) {
                                           const auto pos = m_mesh.position(v);
                                           *o++ = pos[0];
                                           *o++ = pos[1];
                                           *o++ = pos[2];
                                           *o++ = float(nv[0]);
                                           *o++ = float(nv[1]);
                                           *o++ = float(nv[2]);
                                       }
                                   }
                               });
    if (!m_wireVertices)
        return;
    m_wireEdges = newBuffer(GL_ELEMENT_ARRAY_BUFFER, nullptr, n * 8 * sizeof(GLuint), [n](void *p) {
        GLuint *o = static_cast<GLuint *>(p);
        for (GLuint b = 0; b < GLuint(n * 4); b += 4) {
            const GLuint lines[8] = {b, b + 1, b + 1, b + 2, b + 2, b + 3, b + 3, b};
            for (GLuint i : lines)
                *o++ = i;
        }
    });
}

void TFormOpenGL::uploadDepthColours()
{
    m_colourBuffer = newBuffer(GL_ARRAY_BUFFER, nullptr, m_mesh.vertexCount() * 3 * sizeof(float),
                               [this](void *p) { m_mesh.writeDepthColours(static_cast<float *>(p)); });
}

void TFormOpenGL::releaseGL()
{
    if (!QOpenGLContext::currentContext())
        return;
    for (GLuint *id : {&m_vertexBuffer, &m_colourBuffer, &m_quadBuffer, &m_wireVertices, &m_wireEdges}) {
        if (*id) {
            glDeleteBuffers(1, id);
            *id = 0;
        }
    }
    m_fullStale = true;
    releaseView(m_viewArrays);
    releaseView(m_coarseArrays);
}

void TFormOpenGL::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QOpenGLWidget::keyPressEvent(event);
}
