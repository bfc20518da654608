// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QStringList>

class QFrame;
class QPushButton;
class QTextEdit;

/// TFormHinweise ("tips form"): the Tips window, shown modally from "Help > Tips...". A
/// read-only text on what the program does and how to get small files, above a panel with a
/// centred OK button. It keeps the size and place the user gives it; closing only hides it.
class TFormHinweise : public QDialog
{
    Q_OBJECT
public:
    explicit TFormHinweise(QWidget *parent = nullptr);

    QTextEdit *RichEdit1; ///< the tips, one paragraph per line
    QFrame *Panel1;       ///< the bottom panel, 41 pixels high
    QPushButton *OKButton;

    /// The tips text, line by line.
    static QStringList Text();
    /// Resize: the text repaints and the OK button stays centred in Panel1.
    void FormResize();

protected:
    void resizeEvent(QResizeEvent *event) override;
};
