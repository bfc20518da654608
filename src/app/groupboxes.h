// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QGroupBox>

class ImageView;
class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;
class QToolButton;
class SpeedButtonGroup;
class TFloatSpinEdit;

/// Helpers for the fixed layout of the main window's groups.
namespace Layout {
/// The short hint of a control: the text before a "|" becomes its tooltip.
void setHint(QWidget *w, const QString &hint);
/// A label at (x, y) sized to its text; a value label is drawn in navy.
QLabel *label(QWidget *parent, const char *name, const QString &text, int x, int y, const QString &hint = {},
              bool valueLabel = false);
} // namespace Layout

/// GroupBox2DBild, "2D Image": the figures of the loaded image and the two edge buttons.
class ImageGroupBox : public QGroupBox
{
    Q_OBJECT
public:
    explicit ImageGroupBox(QWidget *parent);

    QLabel *LabelBreite, *LabelHoehe, *LabelPixel, *LabelminZ, *LabelMaxZ, *LabelGraustufen, *LabelFarbig;
    /// "(0 black, 255 white)" under Max Z; "(0 black, 65535 white)" for 16-bit heights.
    QLabel *Label5;
    void setScale(bool sixteenBit);
    QToolButton *ButtonRandSchwarz, *ButtonRandWeiss;
    SpeedButtonGroup *edgeButtons; ///< group 2: at most one edge button down
};

/// GroupBox2, "3D Area": shape options and the figures of the surface to come.
class AreaGroupBox : public QGroupBox
{
    Q_OBJECT
public:
    explicit AreaGroupBox(QWidget *parent);
    /// Shows `unit` beside the two resolutions and after the deviation's caption.
    void setUnit(const QString &unit);

    QToolButton *SpeedButtonSchwarzDick, *SpeedButtonSchwarzDuenn;
    SpeedButtonGroup *brightnessButtons; ///< group 1: one button always down
    QCheckBox *CheckBoxTransparent, *CheckBoxWuerfel, *CheckBoxErhaben, *CheckBoxOptimieren;
    QCheckBox *adaptiveMesh;      ///< "Adaptive mesh": triangles within the deviation below
    TFloatSpinEdit *maxDeviation; ///< "max. deviation" of the adaptive mesh, in the model unit
    QLabel *maxDeviationLabel;    ///< the field's caption "max. deviation"
    QLabel *maxDeviationUnit;     ///< the model unit after the caption, in brackets
    QSpinBox *SpinEditNachkommastellen;
    QLabel *LabelFlaechen, *LabelAufloesung, *LabelUnitResXY, *LabelAufloesungZ, *LabelUnitResZ;
    QLabel *LabelIGESDateigroesse, *LabelSTLDateigroesse;
};

/// GroupBox3, "3D Dimensions": the dimension sketch with its edit fields and the unit.
class DimensionsGroupBox : public QGroupBox
{
    Q_OBJECT
public:
    explicit DimensionsGroupBox(QWidget *parent);

    ImageView *Image3, *Image1, *Image2, *Image2a, *Image3a;
    TFloatSpinEdit *SpinEditBreite3D, *SpinEditTiefe3D, *SpinEditGesamtTiefe3D, *SpinEditRandBreite;
    QLabel *Labelx, *LabelHoehe3D, *Label9, *LabelHinweisRandFarbe;
    QComboBox *ComboBoxUnit;
    QCheckBox *watertightSolid; ///< "Watertight solid": relief, walls and base as one closed mesh
};
