// SPDX-License-Identifier: GPL-3.0-or-later
#include "statustexts.h"

#include <QCoreApplication>

namespace {
QString uebersetzt(const char *text) { return QCoreApplication::translate("Texte", text); }
} // namespace

namespace StatusTexts {

QString dateiGeladen(const QString &datei) { return uebersetzt("File %1 loaded").arg(datei); }
QString farbbildKonvertiert() { return uebersetzt("Color image converted in grayscale"); }
QString randfarbeGeaendert() { return uebersetzt("Edgecolor changed"); }

QString bildTyp(ImageType typ)
{
    switch (typ) {
    case ImageType::Farbig:
        return uebersetzt("Color image");
    case ImageType::SchwarzWeiss:
        return uebersetzt("Black/white");
    case ImageType::Graustufen:
        break;
    }
    return uebersetzt("Grayscale");
}

QString vorschau() { return uebersetzt("Preview"); }
QString vorschauGrau(const QString &datei) { return uebersetzt("Preview grayscale image") + QLatin1Char('\n') + datei; }
QString fortschrittStart() { return uebersetzt("Computed Records: 0"); }

QString fortschritt(int zeilen, int zeilenGesamt, long long faces, long long flaechenGesamt)
{
    return uebersetzt("Computed records: %1 of %2").arg(zeilen).arg(zeilenGesamt) + QLatin1Char('\n')
        + uebersetzt("Computed surfaces: %1 of %2").arg(faces).arg(flaechenGesamt);
}

QString ueberlauf() { return uebersetzt("Integer overflow: the image is too large for this figure."); }
QString zahlFehlt(const QString &text) { return uebersetzt("'%1' is not a valid integer value").arg(text); }

} // namespace StatusTexts
