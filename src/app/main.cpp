// SPDX-License-Identifier: GPL-3.0-or-later
#include "Fortschritt.h"
#include "Haupt.h"
#include "Hinweise.h"
#include "Info.h"
#include "artwork.h"
#include "zahlenformat.h"

#include <QApplication>

#include <cfenv>

int main(int argc, char *argv[])
{
    // Floating-point faults give INF and NAN, never a trap.
    fedisableexcept(FE_ALL_EXCEPT);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TALVORIN"));
    QApplication::setWindowIcon(Artwork::programmIcon());
    ZahlenFormat::ausLocale();

    TFormHaupt FormHaupt;
    TAboutBox AboutBox(&FormHaupt);
    TFortschrittDlg FortschrittDlg(&FormHaupt);
    TFormHinweise FormHinweise(&FormHaupt);
    FormHaupt.setFenster(&AboutBox, &FortschrittDlg, &FormHinweise);
    FormHaupt.show();
    return QApplication::exec();
}
