// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "previewmesh.h"
#include "viewmeshbuilder.h"

#include <QCursor>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

class QCheckBox;

/// TFormOpenGL ("OpenGL form"): the 3D preview window. It shows the faces of one generation run,
/// held as a PreviewMesh, lit with OpenGL's fixed-function pipeline, as green wire outlines or
/// filled quadrilaterals, and lets the user rotate (left drag), pan (right drag) and zoom
/// (middle drag, wheel); a double click restores the default view.
/// The mesh is uploaded once into buffers and drawn from there with one call per frame; without
/// buffer support every face is sent on each redraw.
/// A large relief is not drawn face by face: a ViewMeshBuilder makes an adaptive mesh of it
/// within half a screen pixel at the current zoom (remade finer, in the background, when the
/// user zooms in) and a coarse mesh of a reduced copy of the image. The coarse mesh is drawn
/// while the user drags a view mesh too large to follow the mouse, and as the wire view when
/// the view mesh's edges would be denser than the screen's pixels (the title says so then).
/// Closing the window enables the main window again and releases the mesh and GL objects; the
/// window deletes itself then.
class TFormOpenGL : public QOpenGLWidget, protected QOpenGLFunctions
{
    Q_OBJECT
public:
    /// FormCreate: creates the window for `owner` (the main window, enabled again on close).
    /// `available` checks that a context with the fixed-function pipeline can be had; when it
    /// says no, throws TalvorinError("Error initialising OpenGL") and the window does not exist.
    explicit TFormOpenGL(QWidget *owner, const std::function<bool()> &available = openGLAvailable);
    ~TFormOpenGL() override;

    /// The real check: a compatibility context (glBegin and the matrix stack) on this display.
    static bool openGLAvailable();

    /// Takes the faces of a run (a relief small enough to draw face by face).
    void setMeshes(PreviewMesh mesh);
    /// OpenGLAdd3dFace: adds one face to the mesh (the box grows by its corner 0 only).
    void OpenGLAdd3dFace(const TReal3DFace &Iges3DFace);
    const PreviewMesh &mesh() const { return m_mesh; }

    // ---- A large relief ----

    /// Shows a large relief through view meshes made by `builder` (the window takes it over).
    void setBuilder(ViewMeshBuilder *builder);
    ViewMeshBuilder *builder() const { return m_builder; }
    /// The job for the first picture: the coarse mesh, then the view mesh at the bound the
    /// window's size and default view need.
    ViewMeshBuilder::Job firstJob() const;
    /// Takes meshes from the builder: a view mesh (null: keep the current one) and a coarse
    /// mesh (null: keep the current one).
    void setViewMeshes(std::shared_ptr<const ViewMesh> view, std::shared_ptr<const ViewMesh> coarse);
    const ViewMesh *viewMesh() const { return m_view.get(); }
    const ViewMesh *coarseMesh() const { return m_coarse.get(); }
    /// True when the last wire frame showed the coarse mesh in place of a too dense view mesh.
    bool wireSimplified() const { return m_wireSimplified; }
    /// True when the last frame drew a view mesh made from a reduced copy of the image.
    bool reliefReduced() const { return m_reliefReduced; }

    /// The view mesh drawn while dragging, when it has no more triangles than this.
    static constexpr std::size_t kDragTriangles = 300000;
    void setDragLimit(std::size_t triangles) { m_dragLimit = triangles; }
    /// Screen pixels a wire triangle needs at least, so that its edges stay apart.
    static constexpr double kPixelsPerWireTriangle = 40;
    /// A view mesh is not made finer than this many triangles (the one on screen stays).
    static constexpr std::size_t kViewTriangleLimit = 3000000;
    /// The preview's window title, with a note when the wire view shows a coarser mesh's edges
    /// or the relief is drawn from a reduced copy of the image.
    static QString titleText(bool wireSimplified, bool reliefReduced = false);

    /// What the scale of the picture depends on.
    struct ViewState
    {
        int heightPx = 645; ///< the drawing's height in device pixels
        double zoom = 1.0;  ///< ZoomFaktor
        bool perspective = true;
        double angleX = 0, angleY = 0;
    };
    ViewState viewState() const;
    /// Model units per screen pixel: at the point of `box` nearest to the eye (nearest true,
    /// where the picture is largest) or at its centre.
    static double unitsPerPixel(const ViewState &view, const PreviewBox &box, bool nearest);
    /// The most triangles whose edges the screen shows apart at the current zoom.
    std::size_t wireBudget() const;
    /// The bound the current view needs (viewTolerance of unitsPerPixel at the nearest point).
    double neededTolerance() const;

    /// SetWinkelX / SetWinkelY ("set angle"): store a rotation angle in degrees, wrapped.
    void SetWinkelX(double angle);
    void SetWinkelY(double angle);
    /// 360 or more becomes 0 and a negative angle 359; others stay.
    static double wrappedAngle(double angle);

    /// Wheel steps closer together than this count as one interaction.
    static constexpr int kWheelPauseMs = 150;

    /// True while a mouse button is held over the window or the wheel turned within the last
    /// kWheelPauseMs milliseconds.
    bool isMoving() const { return m_buttonHeld || m_wheelPause.isActive(); }
    /// True when the last frame was drawn from the coarse mesh.
    bool drewCoarseMesh() const { return m_drewCoarse; }
    /// Faces drawn in the last frame.
    std::size_t facesDrawn() const { return m_facesDrawn; }

    /// Drawing from uploaded buffers (true, the default) or per face in immediate mode.
    void setBuffersAllowed(bool allowed);
    /// True when the last frame was drawn from uploaded buffers.
    bool drewFromBuffers() const { return m_drewFromBuffers; }
    /// Up to this many faces the outlines get a line buffer of their own (four corners per face,
    /// 128 bytes a face, about a third faster to draw on a software renderer); above it they are
    /// the shared mesh drawn in line mode.
    void setWireLineLimit(std::size_t faces);
    static constexpr std::size_t kWireLineLimit = 2000000;

    // ---- View state (read by tests; change it through the setters and the mouse) ----
    double ZoomFaktor = 1.0; ///< extra camera distance (added, not multiplied), model units
    double PanX = 0;         ///< sideways shift of the scene
    double PanY = 0;         ///< vertical shift (positive moves the scene down)
    double MinX = 0, MinY = 0, MinZ = 0, MaxX = 0, MaxY = 0, MaxZ = 0; ///< the mesh's box
    double Breite = 0, Hoehe = 0, Tiefe = 0;                           ///< half extents of the box in X, Y, Z
    int MouseXOld = 0, MouseYOld = 0; ///< mouse position at the last press or move
    double VarWinkelX = 0;            ///< rotation about the vertical axis, degrees
    double VarWinkelY = 0;            ///< rotation about the horizontal axis, degrees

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
    /// Esc closes the preview, as it closes any dialog-like window.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormResize();
    void FormPaint();
    void FormClose();
    void FormDestroy();
    /// One face in immediate mode, shifted by the half extents: filled, or its outline.
    void DrawSolidCube(const TReal3DFace &face);
    void DrawWireCube(const TReal3DFace &face);
    void takeBox();
    /// Takes a box's bounds and half extents into the view state.
    void showBox(const PreviewBox &box);
    void drawFullImmediately();
    bool drawFullFromBuffers();
    void uploadFull();
    void uploadDepthColours();
    void uploadWireLines();
    /// A view mesh's arrays, in buffers when the driver has them, else in memory.
    struct ViewArrays
    {
        const ViewMesh *source = nullptr;
        std::vector<ViewMesh::SolidVertex> solid;
        ViewMesh::Wire wire;
        GLuint solidBuffer = 0;
        GLuint wirePositions = 0;
        GLuint wireEdges = 0;
        GLsizei solidVertices = 0;
        GLsizei edgeIndices = 0;
        bool solidReady = false;
        bool wireReady = false;
    };
    void paintView();
    void drawView(ViewArrays &arrays, const ViewMesh &mesh, bool solid);
    void releaseView(ViewArrays &arrays);
    void askForFinerMesh();
    void viewMeshFinished(const ViewMeshBuilder::Result &result);
    void motionEnded();
    /// Creates a buffer holding `bytes` of `data`; 0 when the driver cannot hold it. With no
    /// data, `fill` writes the contents straight into the buffer's storage.
    GLuint newBuffer(GLenum target, const void *contents, std::size_t bytes,
                     const std::function<void(void *)> &fill = {});
    void releaseGL();

    QPointer<QWidget> m_owner;
    QCursor m_rotateCursor; ///< "DREHEN"
    QCursor m_zoomCursor;   ///< "LUPE"
    PreviewMesh m_mesh;
    ViewMeshBuilder *m_builder = nullptr;
    std::shared_ptr<const ViewMesh> m_view;
    std::shared_ptr<const ViewMesh> m_coarse;
    ViewArrays m_viewArrays;
    ViewArrays m_coarseArrays;
    PreviewBox m_viewBox;
    /// The bound of the job running (or -1), and the finest bound given up as too large.
    double m_asked = -1;
    double m_givenUp = -1;
    bool m_wireSimplified = false;
    bool m_reliefReduced = false;
    std::size_t m_dragLimit = kDragTriangles;
    bool m_firstShow = true;
    bool m_buffersAllowed = true;
    bool m_drewFromBuffers = false;
    bool m_buffersPossible = false;
    bool m_fullStale = true;
    // The full mesh's GL objects, 0 while not uploaded.
    GLuint m_vertexBuffer = 0; ///< per vertex: position, normal (PreviewMesh::writeVertices)
    GLuint m_colourBuffer = 0; ///< per vertex: colour for "Simulate transparency"
    GLuint m_quadBuffer = 0;   ///< four vertex indices per face
    GLuint m_wireVertices = 0; ///< four corners per face: position, the face's normal
    GLuint m_wireEdges = 0;    ///< the four edges of each face, in outline order
    std::size_t m_wireLineLimit = kWireLineLimit;

    bool m_buttonHeld = false;
    QTimer m_wheelPause; ///< single shot, restarted by every wheel step
    bool m_drewCoarse = false;
    std::size_t m_facesDrawn = 0;
};
