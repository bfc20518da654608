// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dialogs.h"
#include "lithophane.h"
#include "options.h"
#include "pipeline.h"
#include "previewmesh.h"
#include "raster.h"
#include "reliefsource.h"
#include "viewmeshbuilder.h"

#include <QMainWindow>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>

class ImageView;
class MeshCounter;
class QAction;
class QLabel;
class StatusLine;
class QMenu;
class QStatusBar;
class QTimer;
class QToolButton;
class TAboutBox;
class TFormHinweise;
class TFortschrittDlg;
class ImageGroupBox;
class TFormOpenGL;
class AreaGroupBox;
class DimensionsGroupBox;
namespace Settings {
class Store;
struct Stored;
} // namespace Settings

/// TFormHaupt ("main form"): the main window. It owns the working image and its figures, wires
/// the controls to the core and runs the commands: open an image, fill its edge, compute and
/// save the relief. Every command shows an error it meets in a message box and stops there.
class TFormHaupt : public QMainWindow
{
    Q_OBJECT
public:
    explicit TFormHaupt(QWidget *parent = nullptr);
    ~TFormHaupt() override;

    /// The windows created at start after this one (About, progress, Tips). A window not set
    /// here is made on first use.
    void setWindows(TAboutBox *about, TFortschrittDlg *progress, TFormHinweise *tips);
    TFortschrittDlg *FortschrittDlg();

    // ---- State ----
    QString BildDatei; ///< full path of the current image
    /// The working image, prepared for runs as the converter prepares it (a 16-bit PNG keeps its
    /// 16 bits); absent until the first load.
    std::optional<ReliefSource> Bild;
    double Verhaeltnis = 1.0; ///< width / height of the working image
    int Graustufen = 0;       ///< number of distinct gray values
    /// Brightest and darkest gray value, on the 0-255 scale or, for 16-bit heights, 0-65535.
    int MaxGrauWert = 0;
    int MinGrauWert = 0;
    int IGESFlaechenZaehler = 0;   ///< faces written by the last run
    TWerte Werte;                  ///< dimension values of the last run
    SaveDialogResult SaveDialog;   ///< the save dialog's texts and its remembered choice
    QString OpenPictureDialogFile; ///< the file the open dialog offers again
    Dialogs dialogs;               ///< modal dialogs; tests replace them
    /// FormOpenGL: the preview window of the latest preview command (null once it is closed).
    QPointer<TFormOpenGL> FormOpenGL;
    /// The preview command's check for a usable OpenGL (tests replace it).
    std::function<bool()> openGLAvailable;
    /// Up to this many pixel squares the preview draws every face of the run (their outlines
    /// stay a few pixels apart in the wire view); a larger relief is drawn from adaptive meshes
    /// made for the screen (tests change it).
    long long previewSquareLimit = 4000;

    // ---- Controls ----
    QWidget *PanelUnten, *Panel1, *PanelLinks, *PanelMitte;
    QStatusBar *StatusBar;
    ImageView *Image; ///< the preview
    ImageGroupBox *GroupBox2DBild;
    AreaGroupBox *GroupBox2;
    DimensionsGroupBox *GroupBox3;
    QMenu *Datei1, *Neuffnen1, *Ansicht1, *Hilfe1;
    QAction *Oeffnen1, *Speichern1, *leer1, *Beenden1, *N3Dgerendert, *Hinweise1, *Ueber1;
    QAction *lithophaneAction; ///< "&Lithophane...": the lithophane dialog
    QTimer *TimerBlinken;

    /// The whole status text (the line may show it shortened).
    QString statusText() const;
    /// `path`, when the text names it, is shortened first when the line is too narrow.
    void setStatusText(const QString &text, const QString &path = {});
    /// The options of a run as the controls show them now.
    ReliefOptions optionsFromControls() const;
    /// The options a run of the working image takes: the controls' options prepared by the
    /// same rule as the converter's (ReliefSource::optionsFor). Needs an image.
    ReliefOptions runOptions() const;
    /// True until the window, once shown, has been placed where the settings put its frame.
    bool placementPending() const { return m_wantedFrame.isValid(); }
    /// Sets every control of a run's options, so that optionsFromControls() gives `options` back
    /// (values outside a field's range land clamped; a unit index of -1 leaves the unit box empty).
    void setControls(const ReliefOptions &options);
    /// True while a relief is being computed.
    bool running() const { return m_running; }
    /// Whether Calculate & Save and the 3D preview make a lithophane, and its settings.
    bool lithophaneOn() const { return m_lithophaneOn; }
    const LithophaneSettings &lithophaneSettings() const { return m_lithophane; }
    void setLithophane(const LithophaneSettings &settings, bool on)
    {
        m_lithophane = settings;
        m_lithophaneOn = on;
    }

    // ---- Commands and handlers ----
    void ShowWuerfel();
    void CheckBoxWuerfelClick();
    void SpeedButtonSchwarzDickClick();
    void Beenden1Click();
    void Ueber1Click();
    void Hinweise1Click();

    // ---- Settings and recent files (settings.cpp) ----
    /// RegistryLesen ("read the registry"): the stored settings into the controls, the window's
    /// size, position and maximised state, the recent files into Neuffnen1. A value that cannot
    /// be read as its type stops the reading with an error naming it; the rest keep their defaults.
    void RegistryLesen();
    /// RegistrySchreiben ("write the registry"): stores every setting and the recent files anew.
    /// Throws TalvorinError when the store cannot be written.
    void RegistrySchreiben();
    /// DateiNamenAdd ("add file name"): puts a path at the top of the recent files `menu`; a
    /// path already there (letter case aside) only moves up. At most ten entries.
    void DateiNamenAdd(const QString &path, QMenu *menu);
    /// DateiNameClick: reopens the path of a recent-file entry.
    void DateiNameClick(QAction *sender);
    /// "&Open...": asks for an image and loads it.
    void Oeffnen1Click();
    /// Einlesen ("read in"): loads `path` and brings the whole window up to date. Throws
    /// TalvorinError when the file cannot be read; the window is then unchanged.
    void Einlesen(const QString &path);
    /// Sizes the preview to the largest rectangle of the image's ratio that fits the panel.
    void ResizeImage();
    void PanelMitteResize();
    void BildKonvertieren();
    void BildInfo();
    /// Shows the blinking "Set edgecolor!" when "Cube" is on and the border is neither all
    /// darkest nor all brightest gray.
    void HinweisRandFarbe();
    void TimerBlinkenTimer();
    /// Edge buttons: paint the image border in the darkest (ButtonRandSchwarz) or brightest gray.
    void ButtonRandSchwarzClick(QToolButton *sender);
    void SpinEditBreite3DChange();
    void SpinEditTiefe3DChange();
    void ComboBoxUnitChange();
    void SpinEditTeilerChange();
    /// "Calculate&Save...": asks for the output file and type, computes and writes the relief.
    void Speichern1Click();
    /// "&3D preview...": computes the relief into a new preview window and shows it; the main
    /// window stays disabled until the preview is closed.
    void N3DgerendertClick();
    /// "&Lithophane...": the lithophane dialog; its settings apply when it is closed with OK.
    void lithophaneClick();

    /// The name the save dialog proposes: `current` when its file name has a ".", otherwise the
    /// image path without its extension (the whole path when its file name has none).
    static QString proposedFileName(const QString &current, const QString &imagePath);
    /// The preview size for the available room and ratio (round half to even).
    static QSize fittingSize(int availableWidth, int availableHeight, double aspectRatio);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void buildMenu();
    void buildPanels();
    void connectControls();
    /// Sets the order in which Tab walks the controls.
    void setFocusOrder();
    /// Runs a command under the general error handler: an error's text goes to a message box.
    void runCommand(const QString &title, const std::function<void()> &f);
    /// Runs one generation with the progress dialog, commands that would disturb it disabled.
    ReliefResult runGeneration(const std::function<ReliefResult(const RowProgress &)> &run);
    /// Runs the first job of a large relief's preview with the progress dialog, the window
    /// answering meanwhile. Returns false when cancelled; throws TalvorinError when it failed.
    bool runPreviewJob(ViewMeshBuilder &builder, ViewMeshBuilder::Job job);
    /// Disables the commands that would disturb a run while it lasts.
    struct RunGuard;
    void showPreviewImage();
    /// What a run makes: the working image with the run's options, or the lithophane made of
    /// it when the dialog's box is on (throws TalvorinError for settings that make none).
    struct RunSource
    {
        std::optional<Lithophane> lithophane;
        const ReliefSource *picture = nullptr; // the working image
        ReliefOptions options;
        /// What the run meshes: the lithophane when there is one (held here, so the struct
        /// may move), else the picture.
        const ReliefSource &source() const { return lithophane ? lithophane->source : *picture; }
    };
    RunSource runSource() const;
    /// The stored lithophane settings into the window's (settings.cpp).
    void setLithophane(const Settings::Stored &stored);
    bool m_lithophaneOn = false;
    LithophaneSettings m_lithophane;

    TAboutBox *m_aboutBox = nullptr;
    TFortschrittDlg *m_progressDialog = nullptr;
    TFormHinweise *m_tipsWindow = nullptr;
    StatusLine *m_statusLine = nullptr;
    bool m_shown = false;
    bool m_running = false;
    /// The adaptive mesh's figures: counted in the background whenever the image or an option
    /// it depends on changes; -1 until counted.
    MeshCounter *m_meshCounter = nullptr;
    QTimer *m_countDelay = nullptr;
    long long m_meshFaces = -1;
    long long m_meshTriangles = -1;
    /// Counts the adaptive mesh anew (after a short delay, so that typing does not start a
    /// count per key), or forgets its figures when the box is off.
    void updateMeshFigures();
    /// The IGES and STL size estimates: from the adaptive mesh's counts when "Adaptive mesh" is
    /// on and they are known, else the design's estimates per pixel square.
    void showSizeEstimates();
    Settings::Store *FIniFile = nullptr; ///< the settings store, open only while read or written
    QRect m_normalPlacement;             ///< the window's last normal placement (frame included)
    QSize m_frameSize{0, 0};             ///< frame size added to the inner size when stored
    QString m_lastSaveFolder;            ///< folder of the last save that worked; offered after a failed one
    /// Places the window at `placement` (frame included) and takes it as its normal placement.
    void setPlacement(const QRect &placement);
    QRect m_wantedFrame; ///< the frame's placement still to be made once the window is shown
    bool m_placeTimerStarted = false;
    int m_placeAttempts = 0; ///< times the window was placed for m_wantedFrame so far
    static constexpr int kMaxPlaceAttempts = 4;
    bool m_maximiseWhenPlaced = false; ///< stored maximised: maximised once placed
    /// Ends the placement, and maximises the window when it was stored so.
    void placementDone();
    /// Moves and sizes the shown window so that its frame lies at m_wantedFrame.
    void placeFrame();
    /// Takes the placement of the window, when it is a normal one, as the one to store (a
    /// maximised window stores the normal placement it had last).
    void keepNormalPlacement();
};
