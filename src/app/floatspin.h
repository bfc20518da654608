// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLineEdit>
#include <QLocale>

class QToolButton;

/// The spin button of TFloatSpinEdit: an up arrow above a down arrow inside the edit's right
/// edge. Held down, an arrow repeats its click after 400 ms and then every 100 ms. It takes no
/// keyboard focus itself but hands it to its edit.
class TFloatSpinButton : public QWidget
{
    Q_OBJECT
public:
    explicit TFloatSpinButton(QWidget *focusControl);

    QToolButton *UpButton() const { return FUp; }
    QToolButton *DownButton() const { return FDown; }

signals:
    void UpClick();
    void DownClick();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QToolButton *FUp;
    QToolButton *FDown;
};

/// TFloatSpinEdit ("floating-point spin edit"): a one-line edit for a double with up/down
/// arrows. The value lives only in the text, read and written with the number settings of the
/// user's locale as they were when the control was made (whatever the program-wide settings do
/// later). Values outside [MinValue, MaxValue] are clamped when set and when the user leaves the
/// field; MinValue == MaxValue means no range at all. Invalid characters are refused with a
/// beep; a text that is no number reads as MinValue.
class TFloatSpinEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TFloatSpinEdit(QWidget *parent = nullptr);
    ~TFloatSpinEdit() override;

    /// GetValue: the text read as a number; MinValue when it is none (empty, "-", "1-2").
    double GetValue() const;
    /// SetValue: shows CheckValue(v) in the shortest form with up to 15 significant digits.
    void SetValue(double v);
    /// CheckValue: v clamped into the range (v unchanged when MinValue == MaxValue).
    double CheckValue(double v) const;
    double Value() const { return GetValue(); }

    double MinValue() const { return FMinValue; }
    void SetMinValue(double v) { FMinValue = v; } ///< the current value is not re-checked
    double MaxValue() const { return FMaxValue; }
    void SetMaxValue(double v) { FMaxValue = v; } ///< the current value is not re-checked
    int Increment() const { return FIncrement; }
    void SetIncrement(int v) { FIncrement = v; }
    bool EditorEnabled() const { return FEditorEnabled; }
    void SetEditorEnabled(bool v) { FEditorEnabled = v; }
    bool AutoSelect() const { return FAutoSelect; }
    void SetAutoSelect(bool v) { FAutoSelect = v; }
    TFloatSpinButton *Button() const { return FButton; }
    /// The control's own copy of the locale's number settings.
    const QLocale &FormatSettings() const { return FFormatSettings; }

    /// IsValidChar: "+", "-", digits and the decimal separator, and control characters other
    /// than carriage return. With EditorEnabled off, nothing that types or deletes text.
    virtual bool IsValidChar(QChar c) const;
    /// Arrows and Up/Down keys: value +/- Increment, clamped; a read-only control only beeps.
    virtual void UpClick();
    virtual void DownClick();

    /// GetMinHeight: the least height at which the text fits (control font plus borders).
    int GetMinHeight() const;

    /// The text of v as SetValue shows it with decimal separator `separator`.
    static QString FormatGeneral(double v, QChar separator);

signals:
    /// OnChange: the text changed (typing, arrows, paste or SetValue).
    void Change();
    /// The control refused a key or a step and sounded the beep.
    void Beeped();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool mayEdit() const { return FEditorEnabled && !isReadOnly(); }
    void SetEditRect();
    void Beep();

    QLocale FFormatSettings;
    double FMinValue = 0;
    double FMaxValue = 0;
    int FIncrement = 1;
    TFloatSpinButton *FButton = nullptr;
    bool FEditorEnabled = true;
    bool FAutoSelect = true;
};
