// SPDX-License-Identifier: GPL-3.0-or-later
#include "statustexts.h"

#include <QCoreApplication>

namespace {
QString translated(const char *text) { return QCoreApplication::translate("Texte", text); }
} // namespace

namespace StatusTexts {

QString fileLoaded(const QString &datei) { return translated("File %1 loaded").arg(datei); }
QString colourImageConverted() { return translated("Color image converted in grayscale"); }
QString edgeColourChanged() { return translated("Edgecolor changed"); }

QString bildTyp(ImageType typ)
{
    switch (typ) {
    case ImageType::Farbig:
        return translated("Color image");
    case ImageType::SchwarzWeiss:
        return translated("Black/white");
    case ImageType::Graustufen:
        break;
    }
    return translated("Grayscale");
}

QString vorschau() { return translated("Preview"); }
QString previewGray(const QString &datei) { return translated("Preview grayscale image") + QLatin1Char('\n') + datei; }
QString fortschrittStart() { return translated("Computed Records: 0"); }

QString fortschritt(int zeilen, int totalRows, long long faces, long long totalFaces)
{
    return translated("Computed records: %1 of %2").arg(zeilen).arg(totalRows) + QLatin1Char('\n')
        + translated("Computed surfaces: %1 of %2").arg(faces).arg(totalFaces);
}

QString overflow() { return translated("Integer overflow: the image is too large for this figure."); }
QString zahlFehlt(const QString &text) { return translated("'%1' is not a valid integer value").arg(text); }

} // namespace StatusTexts
