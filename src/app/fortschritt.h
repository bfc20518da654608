// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

/// TFortschrittDlg ("progress dialog"): the small non-modal window shown while a relief is
/// computed. The caller fills the bar and the label; "Abort" (or Escape) raises Abbrechen,
/// which the caller polls after every image row. Showing the dialog clears the flag; closing
/// it with the close box only hides it and cancels nothing.
class TFortschrittDlg : public QDialog
{
    Q_OBJECT
public:
    explicit TFortschrittDlg(QWidget *parent = nullptr);

    /// Abbrechen ("cancel"): set by "Abort" since the dialog was last shown.
    bool Abbrechen = false;

    QProgressBar *ProgressBar;
    QLabel *LabelFortschritt;
    QPushButton *CancelBtn;

    /// Click of "Abort": raises Abbrechen and hides the window.
    void CancelBtnClick();

public slots:
    void reject() override; // Escape presses "Abort"

protected:
    void showEvent(QShowEvent *event) override; // FormShow: clears Abbrechen
    void closeEvent(QCloseEvent *event) override;

private:
    bool m_firstShow = true;
};
