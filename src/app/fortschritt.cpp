// SPDX-License-Identifier: GPL-3.0-or-later
#include "fortschritt.h"

#include "statustexts.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

// A modeless progress window with a bar up to 100, a text and an abort button. It stops no work
// itself: aborting sets Abbrechen and hides the window, and the code doing the work has to read
// the flag. Each show clears the flag, so showing the window again discards an earlier abort.
TFortschrittDlg::TFortschrittDlg(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("FortschrittDlg"));
    setWindowTitle(tr("Processing"));
    setModal(false);
    setFixedSize(308, 130);

    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setGeometry(16, 16, 276, 16);
    ProgressBar->setMaximum(100);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);

    LabelFortschritt = new QLabel(StatusTexts::progressStart(), this);
    LabelFortschritt->setObjectName(QStringLiteral("LabelFortschritt"));
    LabelFortschritt->move(16, 44);
    LabelFortschritt->resize(276, 40);
    LabelFortschritt->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    CancelBtn = new QPushButton(tr("Abort"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setGeometry(108, 94, 92, 25);
    // Otherwise Enter could press "Abort", as QDialog makes its push buttons auto-default.
    CancelBtn->setAutoDefault(false);
    connect(CancelBtn, &QPushButton::clicked, this, &TFortschrittDlg::CancelBtnClick);
}

void TFortschrittDlg::CancelBtnClick()
{
    Abbrechen = true;
    hide();
}

// QDialog calls this for the Escape key, so Escape aborts just as the button does.
void TFortschrittDlg::reject()
{
    CancelBtnClick();
}

void TFortschrittDlg::showEvent(QShowEvent *event)
{
    Abbrechen = false;
    if (m_firstShow) {
        // Centred on the screen the first time; later where the user left it.
        m_firstShow = false;
        // Subtracting the window's own centre turns the screen's centre into a top-left position.
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    }
    QDialog::showEvent(event);
}

void TFortschrittDlg::closeEvent(QCloseEvent *event)
{
    // The close box hides the dialog; unlike "Abort" it does not cancel the run.
    event->accept();
    // QDialog::closeEvent() is deliberately not called: it would go through reject() and so set
    // Abbrechen.
    hide();
}
