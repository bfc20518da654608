// SPDX-License-Identifier: GPL-3.0-or-later
#include "artwork.h"
#include "figureformat.h"
#include "fortschritt.h"
#include "haupt.h"
#include "hinweise.h"
#include "info.h"

#include <QApplication>
#include <QMessageBox>

#include <cfenv>
#include <exception>

namespace {
/// The general error handler: an error that escapes an event handler is shown as its text in
/// a message box, and the program goes on.
class TalvorinApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception &e) {
            QMessageBox::critical(activeWindow(), QStringLiteral("TALVORIN"),
                                  QString::fromStdString(e.what()));
        }
        return false;
    }
};
} // namespace

int main(int argc, char *argv[])
{
    // Floating-point faults give INF and NAN, never a trap.
    fedisableexcept(FE_ALL_EXCEPT);
    TalvorinApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TALVORIN"));
    QApplication::setWindowIcon(Artwork::programIcon());
    FigureFormat::fromLocale();

    TFormHaupt FormHaupt;
    TAboutBox AboutBox(&FormHaupt);
    TFortschrittDlg FortschrittDlg(&FormHaupt);
    TFormHinweise FormHinweise(&FormHaupt);
    FormHaupt.setWindows(&AboutBox, &FortschrittDlg, &FormHinweise);
    FormHaupt.show();
    return QApplication::exec();
}
