// SPDX-License-Identifier: GPL-3.0-or-later
#include "statustexts.h"

#include <QCoreApplication>

namespace {
// Builds the run-time texts by looking each English source string up in the installed translators
// under one context, "Texte", and then filling in file names and figures. The functions share
// translated(), which keeps that context the same for all of them. Placeholders are filled after
// the lookup, so a translation may place %1 and %2 where its grammar wants them. When no
// translator knows a string, the English text itself is shown.
QString translated(const char *text)
{
    return QCoreApplication::translate("Texte", text);
}
} // namespace

namespace StatusTexts {

QString fileLoaded(const QString &path)
{
    return translated("File %1 loaded").arg(path);
}
QString colourImageConverted()
{
    return translated("Color image converted in grayscale");
}
QString edgeColourChanged()
{
    return translated("Edgecolor changed");
}

QString imageType(ImageType type)
{
    switch (type) {
    case ImageType::Color:
        return translated("Color image");
    case ImageType::BlackWhite:
        return translated("Black/white");
    case ImageType::Grayscale:
        break;
    }
    // Grayscale leaves the switch by its break and shares this return with a value outside the
    // enumerators.
    return translated("Grayscale");
}

QString sixteenBitGray()
{
    return translated("Grayscale, 16 bits");
}

QString preview()
{
    return translated("Preview");
}
QString previewGray(const QString &path)
{
    return translated("Preview grayscale image") + QLatin1Char('\n') + path;
}
QString progressStart()
{
    return translated("Computed Records: 0");
}

QString progress(int rows, int totalRows, long long faces, long long totalFaces)
{
    return translated("Computed records: %1 of %2").arg(rows).arg(totalRows) + QLatin1Char('\n') +
           translated("Computed surfaces: %1 of %2").arg(faces).arg(totalFaces);
}

QString overflow()
{
    return translated("Integer overflow: the image is too large for this figure.");
}
QString notAnInteger(const QString &text)
{
    return translated("'%1' is not a valid integer value").arg(text);
}

} // namespace StatusTexts
