// SPDX-License-Identifier: GPL-3.0-or-later
#include "opengl.h"

#include "cursors.h"
#include "talvorinerror.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QScreen>
#include <QWheelEvent>

#include <GL/glu.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

namespace {

/// Double-buffered RGBA with a 24-bit depth buffer. Version and profile stay at the defaults,
/// which give a compatibility context where glBegin and the matrix stack exist.
QSurfaceFormat vorschauFormat()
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

bool openGLPruefen()
{
    // These platforms have no GL window; QOpenGLWidget crashes on them (Qt 6.4).
    const QString plattform = QGuiApplication::platformName();
    if (plattform == QLatin1String("offscreen") || plattform == QLatin1String("minimal"))
        return false;
    QOpenGLContext probe;
    probe.setFormat(vorschauFormat());
    if (!probe.create() || probe.isOpenGLES())
        return false;
    // A core profile has no fixed-function pipeline.
    return probe.format().profile() != QSurfaceFormat::CoreProfile;
}

void setzeFarben(QWidget *w)
{
    const QColor silber(192, 192, 192);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::Button, Qt::black); // a button fills its background with this role
    pal.setColor(QPalette::WindowText, silber);
    pal.setColor(QPalette::ButtonText, silber);
    pal.setColor(QPalette::Text, silber);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
    w->setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
}

// The four corners in drawing order: 1, 3, 2, 0 runs along the outline.
constexpr int kEckenFolge[4] = {1, 3, 2, 0};

// Per vertex in the vertex buffer: position (3 floats), then normal (3 floats).
constexpr int kFloatsJeEcke = 6;

// Per shared corner of the light mesh: position, normal, depth-shade colour (3 floats each).
constexpr int kFloatsJeLeichterEcke = 9;

struct PunktHash
{
    std::size_t operator()(const std::array<float, 3> &p) const
    {
        std::uint64_t h = 0;
        for (float v : p)
            h = (h ^ std::bit_cast<std::uint32_t>(v)) * 0x9E3779B97F4A7C15ull;
        return std::size_t(h ^ (h >> 29));
    }
};

} // namespace

std::function<bool()> TFormOpenGL::OpenGLVerfuegbar = openGLPruefen;

TFormOpenGL::TFormOpenGL(QWidget *hauptFenster)
    : QOpenGLWidget(hauptFenster, Qt::Window), FHauptFenster(hauptFenster)
{
    // FormCreate
    if (!OpenGLVerfuegbar || !OpenGLVerfuegbar())
        throw TalvorinError("Error initialising OpenGL");
    setObjectName(QStringLiteral("FormOpenGL"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFormat(vorschauFormat());
    setWindowTitle(tr("3D Preview - Mousebutton left: rotate; right: pan; middle: zoom"));
    setToolTip(tr("Mousebutton drag") + QLatin1Char('\n') + tr("  left: rotate") + QLatin1Char('\n')
               + tr("  middle: zoom") + QLatin1Char('\n') + tr("  right: pan") + QLatin1Char('\n')
               + tr("Doubleclick: defaultview"));
    setMouseTracking(true);
    resize(630, 645);
    FDrehen = Cursors::drehen();
    FLupe = Cursors::lupe();

    auto checkBox = [this](const char *name, const QString &text, const QString &hint, int y, int w, bool an) {
        auto *c = new QCheckBox(text, this);
        c->setObjectName(QString::fromLatin1(name));
        c->setToolTip(hint);
        c->setChecked(an);
        setzeFarben(c);
        // Wider than planned when this system's font needs it, so that the caption is never cut.
        c->setGeometry(8, y, std::max(w, c->sizeHint().width()), 17);
        return c;
    };
    CheckBoxSolid = checkBox("CheckBoxSolid", tr("Solid"), tr("change between wire mesh and shaded solid "), 8, 57,
                             false);
    CheckBoxTransparenz = checkBox("CheckBoxTransparenz", tr("Simulate transparency"),
                                   tr("Change brigthness for depth simulation"), 32, 129, false);
    CheckBoxPerspektive = checkBox("CheckBoxPerspektive", tr("Perspective"),
                                   tr("Change between orthogonal and perspective represantation"), 56, 81, true);
    connect(CheckBoxSolid, &QCheckBox::toggled, this, &TFormOpenGL::CheckBoxSolidClick);
    connect(CheckBoxTransparenz, &QCheckBox::toggled, this, &TFormOpenGL::CheckBoxSolidClick);
    connect(CheckBoxPerspektive, &QCheckBox::toggled, this, &TFormOpenGL::CheckBoxPerspektiveClick);
    FRadPause.setSingleShot(true);
    FRadPause.setInterval(RadPauseMs);
    connect(&FRadPause, &QTimer::timeout, this, &TFormOpenGL::bewegungBeendet);
}

TFormOpenGL::~TFormOpenGL()
{
    if (context()) {
        // The base class destroys the context later; this part of the window is gone by then.
        disconnect(context(), nullptr, this, nullptr);
        makeCurrent();
        gibGLFrei();
        doneCurrent();
    }
}

// ---- Faces ----

void TFormOpenGL::OpenGLAdd3dFace(const TReal3DFace &Iges3DFace)
{
    const double x = Iges3DFace[0], y = Iges3DFace[1], z = Iges3DFace[2];
    if (x < MinX)
        MinX = x;
    if (y < MinY)
        MinY = y;
    if (z < MinZ)
        MinZ = z;
    if (x > MaxX)
        MaxX = x;
    if (y > MaxY)
        MaxY = y;
    if (z > MaxZ)
        MaxZ = z;
    FListeVierecke.push_back(Iges3DFace);
    Breite = (MaxX - MinX) / 2;
    Hoehe = (MaxY - MinY) / 2;
    Tiefe = (MaxZ - MinZ) / 2;
    FPufferVeraltet = true;
    FLeichtVeraltet = true; // drawn shifted by the half extents, which may have changed
}

void TFormOpenGL::LightMeshSink::add(const TReal3DFace &face)
{
    m_w.FLeichteVierecke.push_back(face);
    m_w.FLeichtVeraltet = true;
}

int verkleinerungsFaktor(int W, int H, long long ziel)
{
    const int grenze = std::max(1, std::min(W, H) - 1); // keeps at least 2 x 2 pixels
    int f = 1;
    auto quads = [&](int k) {
        return (long long)((W + k - 1) / k - 1) * (long long)((H + k - 1) / k - 1);
    };
    while (f < grenze && quads(f) > std::max(ziel, 1LL))
        ++f;
    return f;
}

Bild bildVerkleinert(const Bild &image, int faktor)
{
    const int f = std::max(faktor, 1);
    const int W = image.width(), H = image.height();
    const int w = (W + f - 1) / f, h = (H + f - 1) / f;
    Bild klein(w, h);
    std::vector<std::uint32_t> summe(std::size_t(w), 0);
    for (int y = 0; y < h; ++y) {
        std::fill(summe.begin(), summe.end(), 0u);
        const int y1 = std::min(H, (y + 1) * f);
        for (int yy = y * f; yy < y1; ++yy) {
            const TColor *zeile = image.row(yy);
            for (int x = 0; x < W; ++x)
                summe[std::size_t(x / f)] += ColorToZ(zeile[x]);
        }
        const int zeilen = y1 - y * f;
        TColor *ziel = klein.row(y);
        for (int x = 0; x < w; ++x) {
            const std::uint32_t n = std::uint32_t(zeilen * (std::min(W, (x + 1) * f) - x * f));
            ziel[x] = Grau2Color(std::uint8_t((summe[std::size_t(x)] + n / 2) / n));
        }
    }
    return klein;
}

int TFormOpenGL::leichteVorschauBerechnen(const ReliefInput &input, const ReliefOptions &options)
{
    std::vector<TReal3DFace>().swap(FLeichteVierecke);
    FLeichtVeraltet = true;
    if ((long long)FListeVierecke.size() <= DetailGrenze)
        return 1;
    const int f = verkleinerungsFaktor(input.image.width(), input.image.height(), LeichteFlaechenZiel);
    if (f <= 1)
        return 1;
    const Bild klein = bildVerkleinert(input.image, f);
    // The same load-time gray range and aspect ratio keep heights and extent those of the full
    // relief.
    BildAuslesen(ReliefInput{klein, input.aspectRatio, input.minGray, input.maxGray}, options, FLeichteSenke);
    return f;
}

std::array<double, 3> TFormOpenGL::normale(const TReal3DFace &f)
{
    const double ax = f[9] - f[0], ay = f[10] - f[1], az = f[11] - f[2]; // corner 3 - corner 0
    const double bx = f[3] - f[6], by = f[4] - f[7], bz = f[5] - f[8];   // corner 1 - corner 2
    const double nx = ay * bz - az * by;
    const double ny = az * bx - ax * bz;
    const double nz = ax * by - ay * bx;
    const double laenge = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (!(laenge > 0) || !std::isfinite(laenge))
        return {0, 0, 1};
    return {nx / laenge, ny / laenge, nz / laenge};
}

float TFormOpenGL::transparenzGruen(double z1, double tiefe)
{
    if (tiefe == 0)
        return 1.0f;
    return float((tiefe - z1) * 0.4 / tiefe + 0.6);
}

// ---- View ----

double TFormOpenGL::winkelGewickelt(double angle)
{
    if (angle >= 360)
        return 0;
    if (angle < 0)
        return 359;
    return angle;
}

void TFormOpenGL::SetWinkelX(double angle) { VarWinkelX = winkelGewickelt(angle); }
void TFormOpenGL::SetWinkelY(double angle) { VarWinkelY = winkelGewickelt(angle); }

void TFormOpenGL::setPufferErlaubt(bool erlaubt)
{
    FPufferErlaubt = erlaubt;
    update();
}

void TFormOpenGL::FormMouseDown(Qt::MouseButton button, QPoint pos)
{
    MouseXOld = pos.x();
    MouseYOld = pos.y();
    // Nothing is redrawn yet: a click without a move keeps the full picture.
    FTasteGehalten = true;
    if (button == Qt::LeftButton)
        setCursor(FDrehen);
    else if (button == Qt::RightButton)
        setCursor(Qt::SizeAllCursor);
    else if (button == Qt::MiddleButton)
        setCursor(FLupe);
}

void TFormOpenGL::FormMouseMove(Qt::MouseButtons buttons, QPoint pos)
{
    const double dx = pos.x() - MouseXOld;
    const double dy = pos.y() - MouseYOld;
    if (buttons & (Qt::LeftButton | Qt::RightButton | Qt::MiddleButton))
        FTasteGehalten = true;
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
    FTasteGehalten = false;
    bewegungBeendet();
}

void TFormOpenGL::bewegungBeendet()
{
    // The full mesh again, but only when a light frame is on screen.
    if (!inBewegung() && FLeichtGezeichnet)
        update();
}

void TFormOpenGL::FormMouseWheel(int delta)
{
    FRadPause.start();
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

void TFormOpenGL::CheckBoxSolidClick() { update(); }

void TFormOpenGL::CheckBoxPerspektiveClick()
{
    // The projection is set at the start of every frame (FormResize), so a redraw is enough.
    update();
}

void TFormOpenGL::mousePressEvent(QMouseEvent *event) { FormMouseDown(event->button(), event->position().toPoint()); }
void TFormOpenGL::mouseMoveEvent(QMouseEvent *event) { FormMouseMove(event->buttons(), event->position().toPoint()); }
void TFormOpenGL::mouseReleaseEvent(QMouseEvent *) { FormMouseUp(); }
void TFormOpenGL::mouseDoubleClickEvent(QMouseEvent *) { FormDblClick(); }
void TFormOpenGL::wheelEvent(QWheelEvent *event) { FormMouseWheel(event->angleDelta().y()); }

// ---- Window ----

void TFormOpenGL::showEvent(QShowEvent *event)
{
    if (FErstesZeigen) {
        FErstesZeigen = false;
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
    if (FHauptFenster)
        FHauptFenster->setEnabled(true);
    FormDestroy();
}

void TFormOpenGL::FormDestroy()
{
    if (context()) {
        makeCurrent();
        gibGLFrei();
        doneCurrent();
    }
    std::vector<TReal3DFace>().swap(FListeVierecke);
    std::vector<TReal3DFace>().swap(FLeichteVierecke);
    FRadPause.stop();
}

// ---- Drawing ----

void TFormOpenGL::initializeGL()
{
    initializeOpenGLFunctions();
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
        makeCurrent();
        gibGLFrei();
        doneCurrent();
    });
    FPufferMoeglich = hasOpenGLFeature(QOpenGLFunctions::Buffers);
    FPufferVeraltet = true;
    FLeichtVeraltet = true;

    // Fixed render state. Light 1's position is given under the identity, so it stays put in
    // eye space; everything not set keeps OpenGL's defaults.
    glClearColor(0, 0, 0, 1);
    glEnable(GL_LIGHTING);
    const GLfloat diffus0[] = {0.8f, 0.8f, 0.8f, 1.0f};
    const GLfloat position1[] = {10, 10, 100, 1};
    const GLfloat ambient1[] = {0.6f, 0.6f, 0.6f, 1.0f};
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffus0);
    glLightfv(GL_LIGHT1, GL_POSITION, position1);
    glLightfv(GL_LIGHT1, GL_AMBIENT, ambient1);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHT1);
    glEnable(GL_NORMALIZE);
    glEnable(GL_DEPTH_TEST);
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    // All corners of a face carry the face's normal and colour, so every face is lit evenly
    // anyway; flat shading draws the same picture and spares the rasteriser the blending
    // (about a fifth faster on the software renderer).
    glShadeModel(GL_FLAT);
}

void TFormOpenGL::resizeGL(int, int) { update(); }

void TFormOpenGL::paintGL() { FormPaint(); }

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
    FLeichtGezeichnet = inBewegung() && !FLeichteVierecke.empty();
    if (FLeichtGezeichnet) {
        FAusPuffer = FPufferErlaubt && zeichneLeichtAusPuffern();
        if (!FAusPuffer)
            zeichneSofort(FLeichteVierecke);
        FGezeichnet = FLeichteVierecke.size();
    } else {
        FAusPuffer = FPufferErlaubt && zeichneAusPuffern();
        if (!FAusPuffer)
            zeichneSofort(FListeVierecke);
        FGezeichnet = FListeVierecke.size();
    }
}

void TFormOpenGL::zeichneSofort(const std::vector<TReal3DFace> &faces)
{
    const bool solid = CheckBoxSolid->isChecked();
    for (const TReal3DFace &f : faces) {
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
        glColor3f(0, transparenzGruen(face[5], Tiefe), 0);
    else
        glColor3f(0.3f, 0.6f, 0.3f);
    const auto n = normale(face);
    glNormal3d(n[0], n[1], n[2]);
    for (int k : kEckenFolge)
        glVertex3f(float(face[3 * k] - Breite), float(face[3 * k + 1] - Hoehe), float(face[3 * k + 2] - Tiefe));
    glEnd();
}

void TFormOpenGL::DrawWireCube(const TReal3DFace &face)
{
    glBegin(GL_LINE_LOOP);
    glColor3f(0, 1, 0);
    const auto n = normale(face);
    glNormal3d(n[0], n[1], n[2]);
    for (int k : kEckenFolge)
        glVertex3f(float(face[3 * k] - Breite), float(face[3 * k + 1] - Hoehe), float(face[3 * k + 2] - Tiefe));
    glEnd();
}

// The buffers hold exactly what DrawSolidCube and DrawWireCube send: the same shifted corners
// in the same order, the same normal and colour, drawn as quads or as the four edges.
bool TFormOpenGL::zeichneAusPuffern()
{
    if (!FPufferMoeglich)
        return false;
    if (FPufferVeraltet)
        ladePuffer();
    if (!FVertexPuffer)
        return false;
    const bool solid = CheckBoxSolid->isChecked();
    const bool transparenz = solid && CheckBoxTransparenz->isChecked();
    if (transparenz && !FFarbPuffer)
        ladeFarben();
    if (!solid && !FKantenPuffer)
        ladeKanten();
    if ((transparenz && !FFarbPuffer) || (!solid && !FKantenPuffer))
        return false;

    const GLsizei ecken = GLsizei(FListeVierecke.size() * 4);
    glBindBuffer(GL_ARRAY_BUFFER, FVertexPuffer);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glVertexPointer(3, GL_FLOAT, kFloatsJeEcke * sizeof(float), nullptr);
    glNormalPointer(GL_FLOAT, kFloatsJeEcke * sizeof(float), reinterpret_cast<const void *>(3 * sizeof(float)));
    if (solid) {
        if (transparenz) {
            glBindBuffer(GL_ARRAY_BUFFER, FFarbPuffer);
            glEnableClientState(GL_COLOR_ARRAY);
            glColorPointer(3, GL_FLOAT, 0, nullptr);
        } else {
            glColor3f(0.3f, 0.6f, 0.3f);
        }
        glDrawArrays(GL_QUADS, 0, ecken);
        glDisableClientState(GL_COLOR_ARRAY);
    } else {
        glColor3f(0, 1, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, FKantenPuffer);
        glDrawElements(GL_LINES, ecken * 2, GL_UNSIGNED_INT, nullptr);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return true;
}

// The light mesh shares corners between neighbouring faces whose normals differ by less than
// 60 degrees; such a corner gets the mean normal, so the relief looks smooth while the block's
// edges stay sharp. Every edge is drawn once.
bool TFormOpenGL::zeichneLeichtAusPuffern()
{
    if (!FPufferMoeglich)
        return false;
    if (FLeichtVeraltet)
        ladeLeichtePuffer();
    if (!FLeichtPunkte || !FLeichtVierer || !FLeichtKanten)
        return false;
    const bool solid = CheckBoxSolid->isChecked();
    const bool transparenz = solid && CheckBoxTransparenz->isChecked();
    const GLsizei schritt = kFloatsJeLeichterEcke * sizeof(float);
    glBindBuffer(GL_ARRAY_BUFFER, FLeichtPunkte);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glVertexPointer(3, GL_FLOAT, schritt, nullptr);
    glNormalPointer(GL_FLOAT, schritt, reinterpret_cast<const void *>(3 * sizeof(float)));
    if (solid) {
        if (transparenz) {
            glEnableClientState(GL_COLOR_ARRAY);
            glColorPointer(3, GL_FLOAT, schritt, reinterpret_cast<const void *>(6 * sizeof(float)));
        } else {
            glColor3f(0.3f, 0.6f, 0.3f);
        }
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, FLeichtVierer);
        glDrawElements(GL_QUADS, FLeichtVierIndizes, GL_UNSIGNED_INT, nullptr);
        glDisableClientState(GL_COLOR_ARRAY);
    } else {
        glColor3f(0, 1, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, FLeichtKanten);
        glDrawElements(GL_LINES, FLeichtKantenIndizes, GL_UNSIGNED_INT, nullptr);
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return true;
}

void TFormOpenGL::ladeLeichtePuffer()
{
    for (unsigned *id : {&FLeichtPunkte, &FLeichtVierer, &FLeichtKanten}) {
        if (*id) {
            GLuint name = *id;
            glDeleteBuffers(1, &name);
            *id = 0;
        }
    }
    FLeichtVeraltet = false;
    const std::size_t n = FLeichteVierecke.size();
    if (n == 0 || n > std::size_t(INT_MAX) / 8)
        return;

    struct Ecke
    {
        std::array<float, 3> p;
        std::array<double, 3> erste; ///< normal of the first face, decides who may share
        std::array<double, 3> summe; ///< sum of the normals of the faces sharing the corner
    };
    std::vector<Ecke> ecken;
    std::vector<std::uint32_t> naechste; // further corners at the same position
    std::unordered_map<std::array<float, 3>, std::uint32_t, PunktHash> erste;
    erste.reserve(n * 2);
    std::vector<GLuint> vierer;
    vierer.reserve(n * 4);
    for (const TReal3DFace &f : FLeichteVierecke) {
        const auto nv = normale(f);
        for (int k : kEckenFolge) {
            const std::array<float, 3> p{float(f[3 * k] - Breite), float(f[3 * k + 1] - Hoehe),
                                         float(f[3 * k + 2] - Tiefe)};
            auto [it, neu] = erste.try_emplace(p, std::uint32_t(ecken.size()));
            std::uint32_t i = it->second;
            std::uint32_t letzte = i;
            if (!neu) {
                while (i != UINT32_MAX) {
                    const auto &e = ecken[i].erste;
                    if (e[0] * nv[0] + e[1] * nv[1] + e[2] * nv[2] > 0.5)
                        break;
                    letzte = i;
                    i = naechste[i];
                }
            }
            if (neu || i == UINT32_MAX) {
                i = std::uint32_t(ecken.size());
                ecken.push_back({p, nv, {0, 0, 0}});
                naechste.push_back(UINT32_MAX);
                if (!neu)
                    naechste[letzte] = i;
            }
            for (int a = 0; a < 3; ++a)
                ecken[i].summe[std::size_t(a)] += nv[std::size_t(a)];
            vierer.push_back(i);
        }
    }
    std::unordered_map<std::array<float, 3>, std::uint32_t, PunktHash>().swap(erste);

    std::vector<GLuint> kanten;
    kanten.reserve(n * 4);
    std::unordered_set<std::uint64_t> gesehen;
    gesehen.reserve(n * 3);
    for (std::size_t b = 0; b < vierer.size(); b += 4) {
        for (int k = 0; k < 4; ++k) {
            const GLuint a = vierer[b + std::size_t(k)], c = vierer[b + std::size_t((k + 1) % 4)];
            if (a == c)
                continue;
            const std::uint64_t schluessel = (std::uint64_t(std::min(a, c)) << 32) | std::max(a, c);
            if (gesehen.insert(schluessel).second) {
                kanten.push_back(a);
                kanten.push_back(c);
            }
        }
    }

    std::vector<float> daten;
    daten.reserve(ecken.size() * kFloatsJeLeichterEcke);
    for (const Ecke &e : ecken) {
        daten.insert(daten.end(), e.p.begin(), e.p.end());
        for (double v : e.summe)
            daten.push_back(float(v));
        daten.push_back(0);
        daten.push_back(transparenzGruen(double(e.p[2]) + Tiefe, Tiefe));
        daten.push_back(0);
    }
    FLeichtPunkte = neuerPuffer(GL_ARRAY_BUFFER, daten.data(), daten.size() * sizeof(float));
    FLeichtVierer = neuerPuffer(GL_ELEMENT_ARRAY_BUFFER, vierer.data(), vierer.size() * sizeof(GLuint));
    FLeichtKanten = neuerPuffer(GL_ELEMENT_ARRAY_BUFFER, kanten.data(), kanten.size() * sizeof(GLuint));
    FLeichtVierIndizes = GLsizei(vierer.size());
    FLeichtKantenIndizes = GLsizei(kanten.size());
}

GLuint TFormOpenGL::neuerPuffer(GLenum ziel, const void *daten, std::size_t bytes)
{
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint id = 0;
    glGenBuffers(1, &id);
    glBindBuffer(ziel, id);
    glBufferData(ziel, GLsizeiptr(bytes), daten, GL_STATIC_DRAW);
    const bool ok = glGetError() == GL_NO_ERROR;
    glBindBuffer(ziel, 0);
    if (!ok) {
        glDeleteBuffers(1, &id);
        return 0;
    }
    return id;
}

void TFormOpenGL::ladePuffer()
{
    gibGLFrei();
    FPufferVeraltet = false;
    const std::size_t n = FListeVierecke.size();
    // Edge indices count 8 per face and must fit a GLsizei.
    if (n == 0 || n > std::size_t(INT_MAX) / 8)
        return;
    std::vector<float> daten(n * 4 * kFloatsJeEcke);
    float *p = daten.data();
    for (const TReal3DFace &f : FListeVierecke) {
        const auto nv = normale(f);
        for (int k : kEckenFolge) {
            *p++ = float(f[3 * k] - Breite);
            *p++ = float(f[3 * k + 1] - Hoehe);
            *p++ = float(f[3 * k + 2] - Tiefe);
            *p++ = float(nv[0]);
            *p++ = float(nv[1]);
            *p++ = float(nv[2]);
        }
    }
    FVertexPuffer = neuerPuffer(GL_ARRAY_BUFFER, daten.data(), daten.size() * sizeof(float));
}

void TFormOpenGL::ladeFarben()
{
    std::vector<float> farben(FListeVierecke.size() * 4 * 3);
    float *p = farben.data();
    for (const TReal3DFace &f : FListeVierecke) {
        const float g = transparenzGruen(f[5], Tiefe);
        for (int k = 0; k < 4; ++k) {
            *p++ = 0;
            *p++ = g;
            *p++ = 0;
        }
    }
    FFarbPuffer = neuerPuffer(GL_ARRAY_BUFFER, farben.data(), farben.size() * sizeof(float));
}

void TFormOpenGL::ladeKanten()
{
    std::vector<GLuint> kanten(FListeVierecke.size() * 8);
    GLuint *p = kanten.data();
    for (GLuint b = 0; b < GLuint(FListeVierecke.size() * 4); b += 4) {
        const GLuint linien[8] = {b, b + 1, b + 1, b + 2, b + 2, b + 3, b + 3, b};
        for (GLuint i : linien)
            *p++ = i;
    }
    FKantenPuffer = neuerPuffer(GL_ELEMENT_ARRAY_BUFFER, kanten.data(), kanten.size() * sizeof(GLuint));
}

void TFormOpenGL::gibGLFrei()
{
    if (!QOpenGLContext::currentContext())
        return;
    for (unsigned *id : {&FVertexPuffer, &FFarbPuffer, &FKantenPuffer, &FLeichtPunkte, &FLeichtVierer, &FLeichtKanten}) {
        if (*id) {
            GLuint name = *id;
            glDeleteBuffers(1, &name);
            *id = 0;
        }
    }
    FPufferVeraltet = true;
    FLeichtVeraltet = true;
}
