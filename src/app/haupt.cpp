// SPDX-License-Identifier: GPL-3.0-or-later
#include "haupt.h"

#include "artwork.h"
#include "border.h"
#include "figureformat.h"
#include "figures.h"
#include "floatspin.h"
#include "fortschritt.h"
#include "grayconversion.h"
#include "groupboxes.h"
#include "hinweise.h"
#include "imageload.h"
#include "imageview.h"
#include "info.h"
#include "lithophanedialog.h"
#include "meshcounter.h"
#include "opengl.h"
#include "reliefsource.h"
#include "save.h"
#include "speedbuttons.h"
#include "statusline.h"
#include "statustexts.h"
#include "talvorinerror.h"
#include "windowframe.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>
#include <limits>
#include <memory>

namespace {

const QColor kHintRed(255, 0, 0);
const QColor kHintGray(128, 128, 128);

/// 32-bit product with overflow check; an overflow is an error like any other.
int checkedProduct(int a, int b)
{
    int r = 0;
    if (__builtin_mul_overflow(a, b, &r))
        throw TalvorinError(StatusTexts::overflow().toStdString());
    return r;
}

/// Round half to even, range-checked into int.
int checkedRound(double v)
{
    const double r = std::nearbyint(v);
    if (!(r >= double(std::numeric_limits<int>::min()) && r <= double(std::numeric_limits<int>::max())))
        throw TalvorinError(StatusTexts::overflow().toStdString());
    return int(r);
}

QImage toQImage(const Bild &image)
{
    QImage img(image.width(), image.height(), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        const TColor *source = image.row(y);
        auto *target = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            std::uint8_t r, g, b;
            ColorToRGB(source[x], r, g, b);
            target[x] = qRgb(r, g, b);
        }
    }
    return img;
}

// 16-bit heights are shown by their top byte: the picture only has to look like the relief.
QImage toQImage(const Image16 &image)
{
    QImage img(image.width(), image.height(), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        const std::uint16_t *source = image.row(y);
        auto *target = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int v = source[x] >> 8;
            target[x] = qRgb(v, v, v);
        }
    }
    return img;
}

void setTextColour(QWidget *w, const QColor &colour)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, colour);
    w->setPalette(pal);
}

/// Restores the normal cursor however a long action ends.
struct WaitCursor
{
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

} // namespace

TFormHaupt::TFormHaupt(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("FormHaupt"));
    setWindowTitle(tr("TALVORIN - 2D to 3D Converter"));
    setWindowIcon(Artwork::programIcon());
    QFont windowFont = font();
    windowFont.setPixelSize(11);
    setFont(windowFont);

    dialogs = defaultDialogs();
    openGLAvailable = &TFormOpenGL::openGLAvailable;
    SaveDialog.title = tr("save choose 3D format (Default: IGES)");
    // The save types in the dialog's order, from the table of formats.
    SaveDialog.filter = dialogFilters();
    SaveDialog.defaultExtension = QStringLiteral("igs");
    SaveDialog.filterIndex = 1;

    buildPanels();
    buildMenu();
    connectControls();
    setFocusOrder();

    TimerBlinken = new QTimer(this);
    TimerBlinken->setObjectName(QStringLiteral("TimerBlinken"));
    TimerBlinken->setInterval(1000);
    connect(TimerBlinken, &QTimer::timeout, this, &TFormHaupt::TimerBlinkenTimer);
    TimerBlinken->start();

    resize(530, 587 + menuBar()->sizeHint().height());
    FormCreate();
}

TFormHaupt::~TFormHaupt()
{
    // The counter is a child, deleted only after the members: its thread must not outlive the
    // image it reads.
    m_meshCounter->stop();
}

void TFormHaupt::FormCreate()
{
    Werte = TWerte{};
}

void TFormHaupt::buildPanels()
{
    auto *central = new QWidget(this);
    auto *rows = new QVBoxLayout(central);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    auto *topRow = new QHBoxLayout;
    topRow->setSpacing(0);
    PanelLinks = new QWidget(central);
    PanelLinks->setObjectName(QStringLiteral("PanelLinks"));
    PanelLinks->setFixedWidth(185);
    PanelLinks->setMinimumHeight(245);
    GroupBox2DBild = new ImageGroupBox(PanelLinks);
    GroupBox2DBild->move(8, 8);
    PanelMitte = new QWidget(central);
    PanelMitte->setObjectName(QStringLiteral("PanelMitte"));
    PanelMitte->resize(345, 276);
    PanelMitte->installEventFilter(this);
    Image = new ImageView(PanelMitte, true);
    Image->setObjectName(QStringLiteral("Image"));
    Image->setGeometry(6, 17, 225, 216);
    Layout::setHint(Image, StatusTexts::preview());
    topRow->addWidget(PanelLinks);
    topRow->addWidget(PanelMitte, 1);
    rows->addLayout(topRow, 1);

    Panel1 = new QWidget(central);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(289);
    Panel1->setMinimumWidth(340);
    GroupBox2 = new AreaGroupBox(Panel1);
    GroupBox2->move(8, 0);
    GroupBox3 = new DimensionsGroupBox(Panel1);
    GroupBox3->move(192, 0);
    rows->addWidget(Panel1);

    PanelUnten = new QWidget(central);
    PanelUnten->setObjectName(QStringLiteral("PanelUnten"));
    PanelUnten->setFixedHeight(22);
    auto *statusLayout = new QVBoxLayout(PanelUnten);
    statusLayout->setContentsMargins(0, 3, 0, 0);
    StatusBar = new QStatusBar(PanelUnten);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    m_statusLine = new StatusLine(tr("Convert 2D images to 3D surfaces bases on brightness"), StatusBar);
    m_statusLine->setObjectName(QStringLiteral("StatusText"));
    StatusBar->addWidget(m_statusLine, 1);
    statusLayout->addWidget(StatusBar);
    rows->addWidget(PanelUnten);

    setCentralWidget(central);
    setTextColour(GroupBox3->LabelHinweisRandFarbe, kHintRed);
}

void TFormHaupt::setFocusOrder()
{
    // Tab runs down each group as the eye reads it (left to right within a row), the groups
    // in reading order: the image's edge buttons, the area's options, the dimensions.
    auto *g1 = GroupBox2DBild;
    auto *g2 = GroupBox2;
    auto *g3 = GroupBox3;
    QWidget *const order[] = {g1->ButtonRandSchwarz,      g1->ButtonRandWeiss,
                              g2->SpeedButtonSchwarzDick, g2->SpeedButtonSchwarzDuenn,
                              g2->CheckBoxTransparent,    g2->CheckBoxWuerfel,
                              g2->CheckBoxErhaben,        g2->SpinEditNachkommastellen,
                              g2->CheckBoxOptimieren,     g2->adaptiveMesh,
                              g2->maxDeviation,           g3->SpinEditRandBreite,
                              g3->SpinEditTiefe3D,        g3->SpinEditGesamtTiefe3D,
                              g3->SpinEditBreite3D,       g3->ComboBoxUnit,
                              g3->watertightSolid};
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void TFormHaupt::buildMenu()
{
    Datei1 = menuBar()->addMenu(tr("&File"));
    Datei1->setObjectName(QStringLiteral("Datei1"));
    Datei1->setToolTipsVisible(true);
    Oeffnen1 = Datei1->addAction(Artwork::openIcon(), tr("&Open..."));
    Oeffnen1->setObjectName(QStringLiteral("Oeffnen1"));
    Speichern1 = Datei1->addAction(Artwork::saveIcon(), tr("Calculate&&&Save..."));
    Speichern1->setObjectName(QStringLiteral("Speichern1"));
    Speichern1->setToolTip(tr("calculate the 3D areas and save it in a IGES or STL file"));
    Speichern1->setEnabled(false);
    lithophaneAction = Datei1->addAction(tr("&Lithophane..."));
    lithophaneAction->setObjectName(QStringLiteral("lithophaneAction"));
    lithophaneAction->setToolTip(tr("make a lithophane: a translucent plate, panel or lamp shade that shows "
                                    "the image lit from behind"));
    Neuffnen1 = Datei1->addMenu(tr("&Reopen"));
    Neuffnen1->setObjectName(QStringLiteral("Neuffnen1"));
    Neuffnen1->setToolTipsVisible(true);
    leer1 = Neuffnen1->addAction(tr("empty"));
    leer1->setObjectName(QStringLiteral("leer1"));
    leer1->setEnabled(false);
    Datei1->addSeparator();
    Beenden1 = Datei1->addAction(tr("&Close"));
    Beenden1->setObjectName(QStringLiteral("Beenden1"));

    Ansicht1 = menuBar()->addMenu(tr("&View"));
    Ansicht1->setObjectName(QStringLiteral("Ansicht1"));
    Ansicht1->setToolTipsVisible(true);
    N3Dgerendert = Ansicht1->addAction(tr("&3D preview..."));
    N3Dgerendert->setObjectName(QStringLiteral("N3Dgerendert"));
    N3Dgerendert->setToolTip(tr("shows 3D preview (if OpenGL installed) "));
    N3Dgerendert->setEnabled(false);

    Hilfe1 = menuBar()->addMenu(tr("&Help"));
    Hilfe1->setObjectName(QStringLiteral("Hilfe1"));
    Hinweise1 = Hilfe1->addAction(tr("&Tips..."));
    Hinweise1->setObjectName(QStringLiteral("Hinweise1"));
    Ueber1 = Hilfe1->addAction(tr("&About..."));
    Ueber1->setObjectName(QStringLiteral("Ueber1"));

    // The platform's usual keys, shown in the menus beside the captions. Some Linux desktops
    // give Quit no key; Ctrl+Q is what users expect there.
    Oeffnen1->setShortcut(QKeySequence::Open);
    Speichern1->setShortcut(QKeySequence::Save);
    const QList<QKeySequence> quitKeys = QKeySequence::keyBindings(QKeySequence::Quit);
    Beenden1->setShortcut(quitKeys.isEmpty() ? QKeySequence(Qt::CTRL | Qt::Key_Q) : quitKeys.first());
    Hinweise1->setShortcut(QKeySequence::HelpContents);
}

void TFormHaupt::connectControls()
{
    connect(Oeffnen1, &QAction::triggered, this, &TFormHaupt::Oeffnen1Click);
    connect(Speichern1, &QAction::triggered, this, &TFormHaupt::Speichern1Click);
    connect(lithophaneAction, &QAction::triggered, this, &TFormHaupt::lithophaneClick);
    connect(Beenden1, &QAction::triggered, this, &TFormHaupt::Beenden1Click);
    connect(N3Dgerendert, &QAction::triggered, this, &TFormHaupt::N3DgerendertClick);
    connect(Hinweise1, &QAction::triggered, this, &TFormHaupt::Hinweise1Click);
    connect(Ueber1, &QAction::triggered, this, &TFormHaupt::Ueber1Click);

    auto *g2 = GroupBox2;
    auto *g3 = GroupBox3;
    connect(g2->CheckBoxWuerfel, &QCheckBox::toggled, this, &TFormHaupt::CheckBoxWuerfelClick);
    connect(g2->CheckBoxErhaben, &QCheckBox::toggled, this, &TFormHaupt::CheckBoxWuerfelClick);
    connect(g2->brightnessButtons, &SpeedButtonGroup::clicked, this,
            &TFormHaupt::SpeedButtonSchwarzDickClick);
    connect(GroupBox2DBild->edgeButtons, &SpeedButtonGroup::clicked, this, [this](QToolButton *sender) {
        runCommand(tr("Edgecolor"), [this, sender] { ButtonRandSchwarzClick(sender); });
    });
    connect(g3->SpinEditBreite3D, &TFloatSpinEdit::Change, this,
            [this] { runCommand(QString(), [this] { SpinEditBreite3DChange(); }); });
    connect(g3->SpinEditTiefe3D, &TFloatSpinEdit::Change, this,
            [this] { runCommand(QString(), [this] { SpinEditTiefe3DChange(); }); });
    connect(g3->ComboBoxUnit, &QComboBox::currentTextChanged, this, &TFormHaupt::ComboBoxUnitChange);

    // The adaptive mesh's figures follow everything its size depends on.
    m_meshCounter = new MeshCounter(this);
    m_countDelay = new QTimer(this);
    m_countDelay->setSingleShot(true);
    m_countDelay->setInterval(150);
    connect(m_countDelay, &QTimer::timeout, this, [this] {
        if (Bild && GroupBox2->adaptiveMesh->isChecked())
            m_meshCounter->start(*Bild, runOptions());
    });
    connect(m_meshCounter, &MeshCounter::counted, this, [this](long long faces, long long triangles) {
        m_meshFaces = faces;
        m_meshTriangles = triangles;
        showSizeEstimates();
    });
    const auto recount = [this] { updateMeshFigures(); };
    for (QCheckBox *box : {g2->adaptiveMesh, g2->CheckBoxTransparent, g2->CheckBoxWuerfel,
                           g2->CheckBoxErhaben, g3->watertightSolid})
        connect(box, &QCheckBox::toggled, this, recount);
    connect(g2->brightnessButtons, &SpeedButtonGroup::clicked, this, recount);
    connect(g2->maxDeviation, &TFloatSpinEdit::Change, this, recount);
    connect(g3->SpinEditTiefe3D, &TFloatSpinEdit::Change, this, recount);
    connect(g3->SpinEditGesamtTiefe3D, &TFloatSpinEdit::Change, this, recount);
    connect(g3->SpinEditRandBreite, &TFloatSpinEdit::Change, this, recount);
    connect(g2->SpinEditNachkommastellen, &QSpinBox::valueChanged, this, [this] {
        if (m_meshTriangles >= 0)
            showSizeEstimates();
    });
}

void TFormHaupt::updateMeshFigures()
{
    m_meshFaces = m_meshTriangles = -1;
    m_meshCounter->stop();
    m_countDelay->stop();
    if (Bild && GroupBox2->adaptiveMesh->isChecked())
        m_countDelay->start();
    showSizeEstimates();
}

void TFormHaupt::showSizeEstimates()
{
    if (!Bild)
        return;
    auto *g2 = GroupBox2;
    const int d = g2->SpinEditNachkommastellen->value();
    const QString igesHint = tr("estimated size of the IGES file to be stored in megabytes");
    const QString stlHint = tr("estimated size of the STL ASCII file to be stored in megabytes");
    if (g2->adaptiveMesh->isChecked()) {
        if (m_meshTriangles < 0) {
            // Being counted: the squares' figures would mislead.
            g2->LabelIGESDateigroesse->setText(QStringLiteral("-"));
            g2->LabelSTLDateigroesse->setText(QStringLiteral("-"));
            return;
        }
        const QString mesh = tr(" (adaptive mesh: %1 faces, %2 triangles)")
                                 .arg(QString::number(m_meshFaces), QString::number(m_meshTriangles));
        g2->LabelIGESDateigroesse->setText(
            FigureFormat::formatF(Figures::igesSizeMBOfFaces(m_meshFaces), 6, 1));
        g2->LabelSTLDateigroesse->setText(
            FigureFormat::formatF(Figures::stlSizeMBOfTriangles(m_meshTriangles, d), 6, 1));
        Layout::setHint(g2->LabelIGESDateigroesse, igesHint + mesh);
        Layout::setHint(g2->LabelSTLDateigroesse, stlHint + mesh);
        return;
    }
    const int W = Bild->width();
    const int H = Bild->height();
    g2->LabelIGESDateigroesse->setText(FigureFormat::formatF(Figures::igesSizeMB(W, H), 6, 1));
    g2->LabelSTLDateigroesse->setText(FigureFormat::formatF(Figures::stlSizeMB(W, H, d), 6, 1));
    Layout::setHint(g2->LabelIGESDateigroesse, igesHint);
    Layout::setHint(g2->LabelSTLDateigroesse, stlHint);
}

TFortschrittDlg *TFormHaupt::FortschrittDlg()
{
    if (!m_progressDialog)
        m_progressDialog = new TFortschrittDlg(this);
    return m_progressDialog;
}

void TFormHaupt::setWindows(TAboutBox *about, TFortschrittDlg *progress, TFormHinweise *tips)
{
    m_aboutBox = about;
    m_progressDialog = progress;
    m_tipsWindow = tips;
}

QString TFormHaupt::statusText() const
{
    return m_statusLine->fullText();
}
void TFormHaupt::setStatusText(const QString &text, const QString &path)
{
    m_statusLine->setFullText(text, path);
}

void TFormHaupt::runCommand(const QString &title, const std::function<void()> &f)
{
    try {
        f();
    } catch (const std::exception &e) {
        dialogs.error(this, title.isEmpty() ? QStringLiteral("TALVORIN") : title,
                      QString::fromStdString(e.what()));
    }
}

// ---- Start, close, menus ----

void TFormHaupt::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

bool TFormHaupt::event(QEvent *event)
{
    const bool result = QMainWindow::event(event);
    switch (event->type()) {
    case QEvent::Paint:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowActivate:
        if (placementPending() && windowHandle() && windowHandle()->isExposed())
            placeFrame();
        else if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
            keepNormalPlacement();
        break;
    default:
        break;
    }
    return result;
}

void TFormHaupt::keepNormalPlacement()
{
    // Only the placement of a normal window is kept: maximised, the window returns to it.
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
        return;
    if (!isVisible() || !windowFrame(this))
        return;
    // While a manager maximises a window, it may report the new size before the new state; a
    // window filling its screen is taken as maximised then, and the placement before it stays.
    const QRect placement = outerGeometry(this);
    if (screen() && placement.contains(screen()->availableGeometry()))
        return;
    m_normalPlacement = placement;
}

void TFormHaupt::placementDone()
{
    m_wantedFrame = QRect();
    m_placeAttempts = 0;
    // A window stored maximised is maximised only now: the manager then knows its normal
    // placement, frame and all, and gives exactly that back when it is restored.
    if (m_maximiseWhenPlaced) {
        m_maximiseWhenPlaced = false;
        setWindowState(windowState() | Qt::WindowMaximized);
    }
}

void TFormHaupt::placeFrame()
{
    // Maximised (by the user before it was placed), the window is placed once it is restored.
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
        return;
    const std::optional<QMargins> frame = windowFrame(this);
    if (!frame) {
        // The window manager has not framed the window yet; a move event follows when it has.
        // Without any manager there never is a frame: the window already stands where it
        // should, and after a while the placement counts as done.
        if (!m_placeTimerStarted) {
            m_placeTimerStarted = true;
            QTimer::singleShot(3000, this, [this] { placementDone(); });
        }
        return;
    }
    m_frameSize = geometry().marginsAdded(*frame).size() - size();
    // The placement is done once the frame is seen where it should be. A manager may change
    // the frame just after the window was placed (a restored window gets its borders back
    // after the first move), so the window is placed again then, a few times at most.
    if (geometry().marginsAdded(*frame) == m_wantedFrame || m_placeAttempts >= kMaxPlaceAttempts) {
        placementDone();
        return;
    }
    ++m_placeAttempts;
    setGeometry(m_wantedFrame.marginsRemoved(*frame));
}

void TFormHaupt::FormShow()
{
    Verhaeltnis = 1.0;
    runCommand(tr("Settings"), [this] { RegistryLesen(); });
    // Also after a failed read, so that the diagram matches the buttons.
    ShowWuerfel();
}

void TFormHaupt::closeEvent(QCloseEvent *event)
{
    // Disabled while a preview is open: a disabled window ignores its close box (closing the
    // preview enables it again).
    if (!isEnabled()) {
        event->ignore();
        return;
    }
    // A run in progress stops after its current row; nothing is written then.
    if (m_running)
        FortschrittDlg()->Abbrechen = true;
    // Settings that cannot be written are reported; the window closes all the same.
    runCommand(tr("Settings"), [this] { RegistrySchreiben(); });
    event->accept();
}

void TFormHaupt::Beenden1Click()
{
    close();
}

void TFormHaupt::Ueber1Click()
{
    if (!m_aboutBox)
        m_aboutBox = new TAboutBox(this);
    dialogs.modal(m_aboutBox);
}

void TFormHaupt::Hinweise1Click()
{
    if (!m_tipsWindow)
        m_tipsWindow = new TFormHinweise(this);
    dialogs.modal(m_tipsWindow);
}

void TFormHaupt::CheckBoxWuerfelClick()
{
    ShowWuerfel();
}
void TFormHaupt::SpeedButtonSchwarzDickClick()
{
    ShowWuerfel();
}

void TFormHaupt::ShowWuerfel()
{
    auto *g3 = GroupBox3;
    const bool cube = GroupBox2->CheckBoxWuerfel->isChecked();
    const bool embossed = cube && GroupBox2->CheckBoxErhaben->isChecked();
    const bool darkHigh = GroupBox2->SpeedButtonSchwarzDick->isChecked();
    g3->SpinEditRandBreite->setVisible(cube);
    g3->SpinEditGesamtTiefe3D->setVisible(cube);
    g3->Image1->setVisible(cube);
    HinweisRandFarbe();
    g3->Image2->setVisible(!embossed && darkHigh);
    g3->Image2a->setVisible(!embossed && !darkHigh);
    g3->Image3->setVisible(embossed && darkHigh);
    g3->Image3a->setVisible(embossed && !darkHigh);
    g3->SpinEditTiefe3D->move(g3->SpinEditTiefe3D->x(), embossed ? 60 : 86);
}

// ---- Loading ----

void TFormHaupt::Oeffnen1Click()
{
    if (m_running)
        return;
    // Every file reads by its content; the filters list the usual extensions, ".jpeg" and ".jpe"
    // beside ".jpg".
    const QString path = dialogs.open(this, tr("Open image"),
                                      {tr("Image (*.jpg *.jpeg *.jpe *.bmp *.png)"), tr("Bitmaps (*.bmp)"),
                                       tr("Jpeg (*.jpg *.jpeg *.jpe)"), tr("PNG (*.png)"), tr("All (*.*)")},
                                      OpenPictureDialogFile);
    if (path.isEmpty())
        return;
    OpenPictureDialogFile = path;
    runCommand(tr("Open image"), [this, path] { Einlesen(path); });
}

void TFormHaupt::Einlesen(const QString &path)
{
    const WaitCursor waitCursor;
    // Read first: a file that fails leaves the window and the working image as they were.
    ReliefSource loaded = ReliefSource::load(path, HeightBits::KeepSixteen);
    m_meshCounter->stop(); // it reads the image being replaced
    Bild = std::move(loaded);
    BildDatei = path;
    DateiNamenAdd(path, Neuffnen1);
    Verhaeltnis = Bild->aspectRatio();
    SpinEditTeilerChange();
    SpinEditBreite3DChange();
    const double b = GroupBox3->SpinEditBreite3D->GetValue();
    GroupBox3->SpinEditTiefe3D->SetValue(Bild->defaultDepth(b));
    ResizeImage();
    BildKonvertieren();
    showPreviewImage();
    BildInfo();
    SpinEditTiefe3DChange();
    Speichern1->setEnabled(true);
    N3Dgerendert->setEnabled(true);
    GroupBox2DBild->ButtonRandSchwarz->setEnabled(true);
    GroupBox2DBild->ButtonRandWeiss->setEnabled(true);
    auto *edgeButtons = GroupBox2DBild->edgeButtons;
    edgeButtons->setAllowAllUp(true);
    edgeButtons->setDown(GroupBox2DBild->ButtonRandSchwarz, Bild->edgeIs(EdgeFill::Dark));
    if (Bild->edgeIs(EdgeFill::Bright))
        edgeButtons->setDown(GroupBox2DBild->ButtonRandWeiss, true);
    else
        GroupBox2DBild->ButtonRandWeiss->setChecked(false);
    setStatusText(StatusTexts::fileLoaded(BildDatei), BildDatei);
    Layout::setHint(Image, StatusTexts::previewGray(BildDatei));
    HinweisRandFarbe();
    updateMeshFigures();
}

QSize TFormHaupt::fittingSize(int aw, int ah, double aspectRatio)
{
    int w = 0;
    int h = 0;
    if (aspectRatio > 1) {
        w = aw;
        h = checkedRound(aw / aspectRatio);
        if (h > ah) {
            h = ah;
            w = checkedRound(ah * aspectRatio);
        }
    } else {
        h = ah;
        w = checkedRound(ah * aspectRatio);
        if (w > aw) {
            w = aw;
            h = checkedRound(aw / aspectRatio);
        }
    }
    return QSize(w, h);
}

void TFormHaupt::ResizeImage()
{
    const QSize s =
        fittingSize(PanelMitte->width() - 2 * Image->x(), PanelMitte->height() - 2 * Image->y(), Verhaeltnis);
    Image->resize(std::max(0, s.width()), std::max(0, s.height()));
}

void TFormHaupt::PanelMitteResize()
{
    runCommand(QString(), [this] { ResizeImage(); });
}

bool TFormHaupt::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == PanelMitte && event->type() == QEvent::Resize)
        PanelMitteResize();
    return QMainWindow::eventFilter(watched, event);
}

void TFormHaupt::showPreviewImage()
{
    Image->setImage(Bild->is16Bit() ? toQImage(Bild->levels16()) : toQImage(Bild->image()));
}

void TFormHaupt::BildKonvertieren()
{
    // The load converted the image and took its figures; they are shown here.
    MaxGrauWert = Bild->maxLevel();
    MinGrauWert = Bild->minLevel();
    Graustufen = Bild->levels();
    GroupBox2DBild->setScale(Bild->is16Bit());
    GroupBox2DBild->LabelFarbig->setText(Bild->is16Bit() ? StatusTexts::sixteenBitGray()
                                                         : StatusTexts::imageType(Bild->type()));
    if (Bild->type() == ImageType::Color)
        setStatusText(StatusTexts::colourImageConverted());
    GroupBox2DBild->LabelMaxZ->setText(QString::number(MaxGrauWert));
    GroupBox2DBild->LabelminZ->setText(QString::number(MinGrauWert));
}

void TFormHaupt::BildInfo()
{
    const QSize s = Image->image().size();
    auto *g = GroupBox2DBild;
    g->LabelHoehe->setText(QString::number(s.height()));
    g->LabelBreite->setText(QString::number(s.width()));
    g->LabelPixel->setText(QString::number(checkedProduct(s.width(), s.height())));
    GroupBox2->LabelFlaechen->setText(QString::number(checkedProduct(s.width() - 1, s.height() - 1)));
    g->LabelGraustufen->setText(QString::number(Graustufen));
}

// ---- Edge ----

void TFormHaupt::HinweisRandFarbe()
{
    if (!Bild)
        return;
    const bool showHint = GroupBox2->CheckBoxWuerfel->isChecked() && !Bild->edgeIs(EdgeFill::Bright) &&
                          !Bild->edgeIs(EdgeFill::Dark);
    GroupBox3->LabelHinweisRandFarbe->setVisible(showHint);
}

void TFormHaupt::TimerBlinkenTimer()
{
    QLabel *hint = GroupBox3->LabelHinweisRandFarbe;
    if (hint->isHidden())
        return;
    const bool isRed = hint->palette().color(QPalette::WindowText) == kHintRed;
    setTextColour(hint, isRed ? kHintGray : kHintRed);
}

void TFormHaupt::ButtonRandSchwarzClick(QToolButton *sender)
{
    GroupBox2DBild->edgeButtons->setAllowAllUp(false);
    if (!Bild)
        return;
    m_meshCounter->stop(); // it reads the image being changed
    Bild->fillEdge(sender == GroupBox2DBild->ButtonRandWeiss ? EdgeFill::Bright : EdgeFill::Dark);
    showPreviewImage();
    setStatusText(StatusTexts::edgeColourChanged());
    HinweisRandFarbe();
    updateMeshFigures();
}

// ---- Derived figures ----

void TFormHaupt::SpinEditBreite3DChange()
{
    if (!Bild)
        return;
    auto *widthField = GroupBox3->SpinEditBreite3D;
    const int W = Bild->width();
    GroupBox3->LabelHoehe3D->setText(
        FigureFormat::formatN(Figures::height3D(widthField->GetValue(), Verhaeltnis)));
    GroupBox2->LabelAufloesung->setText(
        FigureFormat::formatF(Figures::resolutionXY(widthField->GetValue(), W), 6, 4));
    showSizeEstimates();
}

void TFormHaupt::SpinEditTiefe3DChange()
{
    const double depth = GroupBox3->SpinEditTiefe3D->GetValue();
    GroupBox2->LabelAufloesungZ->setText(
        Graustufen > 1 ? FigureFormat::formatF(Figures::resolutionZ(depth, Graustufen), 6, 4)
                       : QStringLiteral("0"));
    // The block follows the depth by the same rule as the converter's runs.
    TWerte w;
    w.Tiefe3D = depth;
    w.GesamtTiefe3D = GroupBox3->SpinEditGesamtTiefe3D->GetValue();
    raiseTotalDepth(w, GroupBox2->CheckBoxErhaben->isChecked());
    if (w.GesamtTiefe3D != GroupBox3->SpinEditGesamtTiefe3D->GetValue())
        GroupBox3->SpinEditGesamtTiefe3D->SetValue(w.GesamtTiefe3D);
}

void TFormHaupt::ComboBoxUnitChange()
{
    const QString unit = GroupBox3->ComboBoxUnit->currentText();
    GroupBox2->setUnit(unit);
}

void TFormHaupt::SpinEditTeilerChange()
{
    GroupBox2->LabelFlaechen->setText(QString::number(checkedProduct(Bild->height() - 1, Bild->width() - 1)));
}

// ---- Calculate & Save ----

ReliefOptions TFormHaupt::runOptions() const
{
    // The converter's rule: the depth as given, the total depth raised to it when sunk.
    return Bild->optionsFor(optionsFromControls(), GroupBox3->SpinEditTiefe3D->GetValue());
}

TFormHaupt::RunSource TFormHaupt::runSource() const
{
    RunSource r;
    if (m_lithophaneOn) {
        r.lithophane = makeLithophane(*Bild, m_lithophane, optionsFromControls());
        r.options = r.lithophane->options;
    } else {
        r.picture = &*Bild;
        r.options = runOptions();
    }
    return r;
}

void TFormHaupt::lithophaneClick()
{
    runCommand(tr("Lithophane"), [this] {
        const ReliefOptions o = optionsFromControls();
        LithophaneDialog dialog(this, Bild ? &*Bild : nullptr, m_lithophane, m_lithophaneOn,
                                o.values.Breite3D, o.unitIndex);
        dialogs.modal(&dialog);
        if (dialog.result() == QDialog::Accepted)
            setLithophane(dialog.settings(), dialog.lithophaneEnabled());
    });
}

ReliefOptions TFormHaupt::optionsFromControls() const
{
    ReliefOptions o;
    o.values.RandBreite3D = GroupBox3->SpinEditRandBreite->GetValue();
    o.values.Breite3D = GroupBox3->SpinEditBreite3D->GetValue();
    o.values.Tiefe3D = GroupBox3->SpinEditTiefe3D->GetValue();
    o.values.GesamtTiefe3D = GroupBox3->SpinEditGesamtTiefe3D->GetValue();
    o.values.Nachkommastellen = GroupBox2->SpinEditNachkommastellen->value();
    o.darkHigh = GroupBox2->SpeedButtonSchwarzDick->isChecked();
    o.ignoreWhite = GroupBox2->CheckBoxTransparent->isChecked();
    o.optimise = GroupBox2->CheckBoxOptimieren->isChecked();
    o.cube = GroupBox2->CheckBoxWuerfel->isChecked();
    o.embossed = GroupBox2->CheckBoxErhaben->isChecked();
    o.solid = GroupBox3->watertightSolid->isChecked();
    o.adaptive = GroupBox2->adaptiveMesh->isChecked();
    o.maxDeviation = GroupBox2->maxDeviation->GetValue();
    // A typed unit that is no item of the box selects none.
    o.unitIndex = GroupBox3->ComboBoxUnit->findText(GroupBox3->ComboBoxUnit->currentText(), Qt::MatchExactly);
    return o;
}

void TFormHaupt::setControls(const ReliefOptions &o)
{
    auto *g2 = GroupBox2;
    auto *g3 = GroupBox3;
    g2->CheckBoxWuerfel->setChecked(o.cube);
    g2->CheckBoxErhaben->setChecked(o.embossed);
    g2->CheckBoxOptimieren->setChecked(o.optimise);
    g2->brightnessButtons->setDown(g2->SpeedButtonSchwarzDick, o.darkHigh);
    g2->brightnessButtons->setDown(g2->SpeedButtonSchwarzDuenn, !o.darkHigh);
    // The fields keep every value inside their ranges. The depth comes before the total depth,
    // which may follow it, so that the total depth lands as given.
    g2->SpinEditNachkommastellen->setValue(o.values.Nachkommastellen);
    g3->SpinEditTiefe3D->SetValue(o.values.Tiefe3D);
    g3->SpinEditGesamtTiefe3D->SetValue(o.values.GesamtTiefe3D);
    g3->SpinEditBreite3D->SetValue(o.values.Breite3D);
    g3->SpinEditRandBreite->SetValue(o.values.RandBreite3D);
    g2->CheckBoxTransparent->setChecked(o.ignoreWhite);
    g3->watertightSolid->setChecked(o.solid);
    g2->adaptiveMesh->setChecked(o.adaptive);
    g2->maxDeviation->SetValue(o.maxDeviation);
    // An index that is no item and not "none" (-1) selects the default unit; -1 shows an empty
    // unit box.
    int unit = o.unitIndex;
    if (unit < -1 || unit >= g3->ComboBoxUnit->count())
        unit = ReliefOptions{}.unitIndex;
    g3->ComboBoxUnit->setCurrentIndex(unit);
    if (unit < 0)
        g3->ComboBoxUnit->setEditText(QString());
    ComboBoxUnitChange();
}

QString TFormHaupt::proposedFileName(const QString &current, const QString &imagePath)
{
    if (QFileInfo(current).fileName().contains(QLatin1Char('.')))
        return current;
    const QString name = QFileInfo(imagePath).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return imagePath;
    return imagePath.left(imagePath.size() - (name.size() - dot));
}

struct TFormHaupt::RunGuard
{
    TFormHaupt *f;
    bool openEnabled, saveEnabled, previewEnabled;
    explicit RunGuard(TFormHaupt *form)
        : f(form), openEnabled(form->Oeffnen1->isEnabled()), saveEnabled(form->Speichern1->isEnabled()),
          previewEnabled(form->N3Dgerendert->isEnabled())
    {
        f->m_running = true;
        for (QAction *a : {f->Oeffnen1, f->Speichern1, f->N3Dgerendert})
            a->setEnabled(false);
        f->Neuffnen1->setEnabled(false);
        f->Panel1->setEnabled(false);
        f->GroupBox2DBild->setEnabled(false);
    }
    ~RunGuard()
    {
        f->m_progressDialog->hide();
        f->Oeffnen1->setEnabled(openEnabled);
        f->Speichern1->setEnabled(saveEnabled);
        f->N3Dgerendert->setEnabled(previewEnabled);
        f->Neuffnen1->setEnabled(true);
        f->Panel1->setEnabled(true);
        f->GroupBox2DBild->setEnabled(true);
        f->m_running = false;
    }
    RunGuard(const RunGuard &) = delete;
    RunGuard &operator=(const RunGuard &) = delete;
};

// Commands and options that would disturb a run wait until it ends.
ReliefResult TFormHaupt::runGeneration(const std::function<ReliefResult(const RowProgress &)> &run)
{
    TFortschrittDlg *dlg = FortschrittDlg();
    const int W = Bild->width();
    const int H = Bild->height();
    const int quads = checkedProduct(std::max(W - 1, 0), std::max(H - 1, 0));

    RunGuard guard(this);

    dlg->ProgressBar->setMaximum(std::max(quads, 1));
    dlg->ProgressBar->setValue(0);
    dlg->show();
    QCoreApplication::processEvents();
    // From the first run on, figures use "." like the files.
    FigureFormat::usePoint();
    ReliefResult result = run([dlg, W, quads](int rows, int totalRows) {
        const long long quadsDone = (long long)(W - 1) * rows;
        dlg->ProgressBar->setValue(int(quadsDone));
        dlg->LabelFortschritt->setText(StatusTexts::progress(rows, totalRows, quadsDone, quads));
        QCoreApplication::processEvents();
        return !dlg->Abbrechen;
    });
    if (dlg->Abbrechen)
        result.cancelled = true;
    return result;
}

void TFormHaupt::Speichern1Click()
{
    if (m_running || !Bild)
        return;
    runCommand(tr("Calculate & Save"), [this] {
        SaveDialog.fileName = proposedFileName(SaveDialog.fileName, BildDatei);
        SaveDialogResult dlg = SaveDialog;
        if (!dialogs.save(this, dlg))
            return;
        dlg.fileName =
            fileNameForType(dlg.fileName, dlg.filter.value(dlg.filterIndex - 1), dlg.defaultExtension);
        // A typed extension of another format gives way to the chosen type's.
        dlg.fileName = fileNameForFormat(dlg.fileName, formatFromDialogIndex(dlg.filterIndex));
        SaveDialog = dlg;
        // After a failed save the dialog offers the same name in the last folder that worked
        // (or the image's): the failed folder may be one that hangs the dialog, such as /proc.
        struct FailedSaveFolder
        {
            TFormHaupt *f;
            bool done = false;
            ~FailedSaveFolder()
            {
                if (done)
                    return;
                const QString folder = f->m_lastSaveFolder.isEmpty() ? QFileInfo(f->BildDatei).absolutePath()
                                                                     : f->m_lastSaveFolder;
                f->SaveDialog.fileName = QDir(folder).filePath(QFileInfo(f->SaveDialog.fileName).fileName());
            }
        } failedFolder{this};
        const FileFormat format = formatFromDialogIndex(SaveDialog.filterIndex);
        const RunSource run = runSource();
        const ReliefOptions &options = run.options;
        Werte = options.values;
        const QString target = SaveDialog.fileName;
        // The save asks the dialog at every row, every batch of triangles, every block of the
        // file and up to the rename; an Abort pressed after the rename comes too late, and the
        // file that replaced the old one is reported like any other.
        bool saved = false;
        const ReliefResult result = runGeneration([&](const RowProgress &progress) {
            const ReliefResult r = saveRelief(run.source(), options, format, target, BildDatei, progress);
            saved = !r.cancelled;
            return r;
        });
        failedFolder.done = true; // a cancelled run has not failed in its folder
        if (!saved)
            return;
        m_lastSaveFolder = QFileInfo(target).absolutePath();
        IGESFlaechenZaehler = result.faces;
        long long quads = 0;
        if (run.lithophane) {
            quads = run.source().squares();
        } else if (options.optimise || options.adaptive) {
            // The reduction is measured against the squares figure of the window.
            const QString text = GroupBox2->LabelFlaechen->text();
            bool ok = false;
            quads = text.trimmed().toLongLong(&ok);
            if (!ok)
                throw TalvorinError(StatusTexts::notAnInteger(text).toStdString());
        }
        QString text = statusTextAfterSave(format, target, result, options, quads);
        if (Bild->squares() == 0)
            text += noSquaresNote();
        if (run.lithophane && run.lithophane->radius > 0)
            text += tr("; radius %1 %2 on the smooth side")
                        .arg(run.lithophane->radius, 0, 'f', 2)
                        .arg(options.unitIndex == 0 ? tr("mm") : tr("inch"));
        setStatusText(text, target);
    });
}

// ---- 3D preview ----

bool TFormHaupt::runPreviewJob(ViewMeshBuilder &builder, ViewMeshBuilder::Job job)
{
    TFortschrittDlg *dlg = FortschrittDlg();
    const int H = Bild->height();
    const long long quads = Bild->squares();
    RunGuard guard(this);
    dlg->ProgressBar->setMaximum(1000);
    dlg->ProgressBar->setValue(0);
    dlg->show();
    FigureFormat::usePoint();

    // The mesh is made on the builder's thread; this one keeps the windows painted and the
    // dialog's button answering.
    QEventLoop loop;
    QString error;
    bool done = false;
    const auto finished = connect(&builder, &ViewMeshBuilder::finished, &loop, [&] {
        done = true;
        loop.quit();
    });
    const auto failed = connect(&builder, &ViewMeshBuilder::failed, &loop, [&](const QString &message) {
        error = message;
        loop.quit();
    });
    QTimer poll;
    poll.setInterval(50);
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (dlg->Abbrechen) {
            builder.stop();
            loop.quit();
            return;
        }
        const double share = builder.progress();
        const int rows = int(share * std::max(H - 1, 0));
        dlg->ProgressBar->setValue(int(share * 1000));
        dlg->LabelFortschritt->setText(
            StatusTexts::progress(rows, std::max(H - 1, 0), (long long)(share * double(quads)), quads));
    });
    poll.start();
    builder.start(std::move(job));
    loop.exec();
    disconnect(finished);
    disconnect(failed);
    if (dlg->Abbrechen) {
        builder.stop(); // a cancel pressed as the mesh arrived still cancels
        return false;
    }
    if (!error.isEmpty())
        throw TalvorinError(error.toStdString());
    return done;
}

void TFormHaupt::N3DgerendertClick()
{
    if (m_running || !Bild)
        return;
    runCommand(tr("3D preview"), [this] {
        // Creating the window checks OpenGL; when that fails nothing is computed or shown.
        auto preview = std::make_unique<TFormOpenGL>(this, openGLAvailable);
        FormOpenGL = preview.get();
        const RunSource run = runSource();
        const ReliefOptions &options = run.options;
        const ReliefSource &source = run.source();
        Werte = options.values;
        if (source.squares() > previewSquareLimit) {
            // Too many faces to draw one by one: adaptive meshes for the screen, made in the
            // background from a copy of the image (the main window may load another meanwhile).
            auto *builder = new ViewMeshBuilder(std::make_shared<const ReliefSource>(source), options);
            preview->setBuilder(builder);
            if (!runPreviewJob(*builder, preview->firstJob()))
                return; // cancelled: the unshown window goes
        } else {
            PreviewMesh mesh;
            const ReliefResult result = runGeneration([&](const RowProgress &progress) {
                return source.withInput(
                    [&](const auto &input) { return BildAuslesen(input, options, mesh, progress); });
            });
            if (result.cancelled)
                return; // the unshown window goes, and the faces with it
            IGESFlaechenZaehler = result.faces;
            preview->setMeshes(std::move(mesh));
        }
        // The main window stays disabled until the preview closes (the preview enables it).
        setEnabled(false);
        try {
            QCoreApplication::processEvents();
            preview->setEnabled(true); // a window of its own, not disabled with its owner
            preview->show();
        } catch (...) {
            setEnabled(true);
            throw;
        }
        preview.release(); // deletes itself when closed, or goes with the main window
    });
}
