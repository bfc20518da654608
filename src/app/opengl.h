// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "options.h"
#include "relief.h"

#include <QCursor>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QPointer>
#include <QTimer>

#include <array>
#include <functional>
#include <vector>

class QCheckBox;

/// TFormOpenGL ("OpenGL form"): the 3D preview window. It receives the faces of one generation
/// run (as the run's FaceSink), then shows them lit with OpenGL's fixed-function pipeline, as
/// green wire outlines or filled quadrilaterals, and lets the user rotate (left drag), pan
/// (right drag) and zoom (middle drag, wheel); a double click restores the default view.
/// The faces are uploaded once into vertex buffers and drawn from there; without buffer
/// support every face is sent again on each redraw.
/// A large relief can be given a second, lighter mesh (made from a reduced copy of the image);
/// while the user drags or turns the wheel that mesh is drawn, so that the view follows the
/// mouse, and the full mesh again once the interaction stops.
/// Closing the window enables the main window again and releases the faces and GL objects;
/// the window deletes itself then.
class TFormOpenGL : public QOpenGLWidget, public FaceSink, protected QOpenGLFunctions
{
    Q_OBJECT
public:
    /// FormCreate: creates the window for `hauptFenster` (its owner, enabled again on close).
    /// Throws TalvorinError("Error initialising OpenGL") when no usable OpenGL context can be
    /// had; the window then does not exist.
    explicit TFormOpenGL(QWidget *hauptFenster);
    ~TFormOpenGL() override;

    /// Checks that a context with the fixed-function pipeline can be created on this display.
    /// Replaceable, so that tests can make initialisation fail.
    static std::function<bool()> OpenGLVerfuegbar;

    /// OpenGLAdd3dFace: stores its own copy of one face and grows the bounding box by the
    /// face's corner 0 only (corners 1 to 3 never move the box).
    void OpenGLAdd3dFace(const TReal3DFace &Iges3DFace);
    void add(const TReal3DFace &face) override { OpenGLAdd3dFace(face); }

    /// SetWinkelX / SetWinkelY ("set angle"): store a rotation angle in degrees, wrapped so
    /// that 360 or more becomes 0 and a negative angle becomes 359.
    void SetWinkelX(double angle);
    void SetWinkelY(double angle);
    static double winkelGewickelt(double angle);

    /// Green of a solid face with "Simulate transparency": 0.6 + 0.4 * (tiefe - z1) / tiefe,
    /// so higher faces are darker. With no depth (tiefe 0, all faces at one height) 1.0.
    static float transparenzGruen(double z1, double tiefe);

    /// The normal of a face: the cross product of its diagonals, (c3 - c0) x (c1 - c2). It
    /// points toward +Z (the viewer) for relief faces and out of the enclosing block for its
    /// faces. A degenerate face gets (0, 0, 1).
    static std::array<double, 3> normale(const TReal3DFace &face);

    /// The faces received, in arrival order (ListeVierecke).
    const std::vector<TReal3DFace> &ListeVierecke() const { return FListeVierecke; }

    // ---- The light mesh for dragging ----

    /// Above this many faces the preview command also makes the light mesh.
    static inline long long DetailGrenze = 100000;
    /// About how many faces the light mesh should have.
    static inline long long LeichteFlaechenZiel = 40000;
    /// Wheel steps closer together than this count as one interaction.
    static constexpr int RadPauseMs = 150;

    /// Receives the faces of the light mesh; they do not change the bounding box, and they are
    /// drawn shifted by the full mesh's half extents, so both meshes lie at the same place.
    FaceSink &leichteSenke() { return FLeichteSenke; }
    const std::vector<TReal3DFace> &LeichteVierecke() const { return FLeichteVierecke; }
    /// When the relief has more than DetailGrenze faces, runs the generation once more on a
    /// box-reduced copy of the image (same size in model units, same gray range and options)
    /// into the light mesh. Returns the reduction factor used, 1 when no light mesh was made.
    int leichteVorschauBerechnen(const ReliefInput &input, const ReliefOptions &options);

    /// True while a mouse button is held over the window or the wheel turned within the last
    /// RadPauseMs milliseconds.
    bool inBewegung() const { return FTasteGehalten || FRadPause.isActive(); }
    /// True when the last frame was drawn from the light mesh.
    bool zeichneteLeicht() const { return FLeichtGezeichnet; }
    /// Faces drawn in the last frame.
    std::size_t gezeichneteFlaechen() const { return FGezeichnet; }

    /// Drawing from uploaded buffers (true, the default) or per face in immediate mode.
    void setPufferErlaubt(bool erlaubt);
    /// True when the last frame was drawn from uploaded buffers.
    bool zeichneteAusPuffer() const { return FAusPuffer; }

    // ---- View state (read by tests; change it through the setters and the mouse) ----
    double ZoomFaktor = 1.0; ///< extra camera distance (added, not multiplied), model units
    double PanX = 0;         ///< sideways shift of the scene
    double PanY = 0;         ///< vertical shift (positive moves the scene down)
    double MinX = 0, MinY = 0, MinZ = 0, MaxX = 0, MaxY = 0, MaxZ = 0; ///< box of the corners 0
    double Breite = 0, Hoehe = 0, Tiefe = 0; ///< half extents of the box in X, Y, Z
    int MouseXOld = 0, MouseYOld = 0;        ///< mouse position at the last press or move
    double VarWinkelX = 0; ///< rotation about the vertical axis, degrees
    double VarWinkelY = 0; ///< rotation about the horizontal axis, degrees

    QCheckBox *CheckBoxSolid;
    QCheckBox *CheckBoxTransparenz;
    QCheckBox *CheckBoxPerspektive;

    /// Mouse handlers, also reachable for tests with plain positions.
    void FormMouseDown(Qt::MouseButton button, QPoint pos);
    void FormMouseMove(Qt::MouseButtons buttons, QPoint pos);
    void FormMouseUp();
    void FormMouseWheel(int delta);
    void FormDblClick();
    void CheckBoxSolidClick();
    void CheckBoxPerspektiveClick();

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void FormResize();
    void FormPaint();
    void FormClose();
    void FormDestroy();
    void DrawSolidCube(const TReal3DFace &face);
    void DrawWireCube(const TReal3DFace &face);
    void zeichneSofort(const std::vector<TReal3DFace> &faces);
    bool zeichneAusPuffern();
    bool zeichneLeichtAusPuffern();
    void ladeLeichtePuffer();
    void bewegungBeendet();
    /// Creates a buffer holding `bytes` of `daten`; 0 when the driver cannot hold it.
    GLuint neuerPuffer(GLenum ziel, const void *daten, std::size_t bytes);
    void ladePuffer();
    void ladeFarben();
    void ladeKanten();
    void gibGLFrei();

    QPointer<QWidget> FHauptFenster;
    QCursor FDrehen; ///< "DREHEN"
    QCursor FLupe;   ///< "LUPE"
    std::vector<TReal3DFace> FListeVierecke;
    bool FErstesZeigen = true;
    bool FPufferErlaubt = true;
    bool FAusPuffer = false;
    bool FPufferVeraltet = true;
    bool FPufferMoeglich = false;
    // GL objects, 0 while not uploaded.
    unsigned FVertexPuffer = 0; ///< 4 vertices per face in the order 1, 3, 2, 0: position, normal
    unsigned FFarbPuffer = 0;   ///< colour per vertex for "Simulate transparency"
    unsigned FKantenPuffer = 0; ///< indices of the four edges per face, for the wire outlines

    class LightMeshSink : public FaceSink
    {
    public:
        explicit LightMeshSink(TFormOpenGL &w) : m_w(w) {}
        void add(const TReal3DFace &face) override;

    private:
        TFormOpenGL &m_w;
    };
    LightMeshSink FLeichteSenke{*this};
    std::vector<TReal3DFace> FLeichteVierecke;
    bool FTasteGehalten = false;
    QTimer FRadPause; ///< single shot, restarted by every wheel step
    bool FLeichtGezeichnet = false;
    std::size_t FGezeichnet = 0;
    // The light mesh's GL objects: corners shared between neighbouring faces.
    bool FLeichtVeraltet = true;
    unsigned FLeichtPunkte = 0;  ///< per shared corner: position, normal, depth-shade colour
    unsigned FLeichtVierer = 0;  ///< four corner indices per face
    unsigned FLeichtKanten = 0;  ///< two corner indices per edge, every edge once
    int FLeichtVierIndizes = 0;  ///< indices in FLeichtVierer
    int FLeichtKantenIndizes = 0; ///< indices in FLeichtKanten
};

/// A copy of the image reduced by `faktor` in both directions: each pixel is the rounded mean
/// gray of a faktor x faktor block (smaller at the right and bottom edges). The result has
/// ceil(W / faktor) x ceil(H / faktor) pixels, at least 2 x 2 when the image has that.
Bild bildVerkleinert(const Bild &image, int faktor);

/// The smallest reduction factor that brings (W - 1) x (H - 1) quads to at most `ziel`.
int verkleinerungsFaktor(int W, int H, long long ziel);

/// FormOpenGL: the preview window of the latest preview command (null once it is closed).
inline QPointer<TFormOpenGL> FormOpenGL;
