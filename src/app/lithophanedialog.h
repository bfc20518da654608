// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lithophane.h"
#include "reliefsource.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QLabel;
class QTimer;
class ShapeSketch;

/// The lithophane's settings in one dialog: whether Calculate & Save and the 3D preview make a
/// lithophane of the image, how thick it is where, its shape and frame. Beside the image it
/// shows the picture the print shows lit from behind, worked out again a moment after every
/// change (from a reduced copy, so it keeps up), and a sketch of the shape seen from above
/// with its radius. Settings that make no lithophane are named in red and cannot be taken.
class LithophaneDialog : public QDialog
{
    Q_OBJECT
public:
    /// picture: the loaded image, or null; width and unitIndex: the window's 3D width and unit,
    /// which the lithophane takes as they are.
    LithophaneDialog(QWidget *parent, const ReliefSource *picture, const LithophaneSettings &settings,
                     bool enabled, double width, int unitIndex);

    LithophaneSettings settings() const;
    bool lithophaneEnabled() const;

    /// What the dialog shows: the backlit picture (null before the first one is made), and the
    /// problem with the settings ("" when there is none).
    const QImage &backlit() const { return m_backlitImage; }
    QString problem() const;

    QCheckBox *enabledBox() const { return m_enabled; }
    QComboBox *shapeBox() const { return m_shape; }
    QDoubleSpinBox *minThicknessBox() const { return m_min; }
    QDoubleSpinBox *maxThicknessBox() const { return m_max; }
    QDoubleSpinBox *angleBox() const { return m_angle; }
    QDialogButtonBox *buttons() const { return m_buttons; }

    /// Works the backlit picture out now rather than after the pause (for tests).
    void refreshNow();

private:
    void changed();
    void refresh();

    const ReliefSource *m_picture;
    std::optional<ReliefSource> m_small; // the reduced copy the backlit picture is made from
    double m_width;
    int m_unitIndex;

    QCheckBox *m_enabled;
    QComboBox *m_shape;
    QDoubleSpinBox *m_angle;
    QComboBox *m_side;
    QDoubleSpinBox *m_min;
    QDoubleSpinBox *m_max;
    QComboBox *m_map;
    QDoubleSpinBox *m_attenuation;
    QCheckBox *m_negative;
    QDoubleSpinBox *m_frame;
    QLabel *m_image;
    QLabel *m_backlit;
    ShapeSketch *m_sketch;
    QLabel *m_problem;
    QDialogButtonBox *m_buttons;
    QTimer *m_timer;
    QImage m_backlitImage;
};
