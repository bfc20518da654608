// SPDX-License-Identifier: GPL-3.0-or-later
#include "export.h"

#include "Iges.h"
#include "STL.h"
#include "error.h"
#include "numberformat.h"

#include <QFile>
#include <QFileInfo>

namespace {

template <class Add>
class LambdaSink : public FaceSink
{
public:
    explicit LambdaSink(Add add) : m_add(std::move(add)) {}
    void add(const TReal3DFace &face) override { m_add(face); }

private:
    Add m_add;
};

std::string lokal(const QString &s) { return QFile::encodeName(s).toStdString(); }

} // namespace

DateiFormat formatAusDateiname(const QString &path, DateiFormat fallback)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("stl"))
        return DateiFormat::STL;
    if (suffix == QLatin1String("igs") || suffix == QLatin1String("iges"))
        return DateiFormat::IGES;
    return fallback;
}

ReliefErgebnis ReliefSpeichern(const ReliefBild &input, const ReliefOptions &options, DateiFormat format,
                               const QString &outputPath, const QString &bildDatei, const RowProgress &progress)
{
    const int digits = options.werte.Nachkommastellen;
    ReliefErgebnis result;
    if (format == DateiFormat::STL) {
        AusgabeDatei datei(outputPath);
        StlWriter writer(datei);
        writer.STLAnfang();
        LambdaSink sink([&](const TReal3DFace &f) { writer.STLAdd3dFace(f, digits); });
        result = BildAuslesen(input, options, sink, progress);
        if (result.abgebrochen)
            return result; // the temporary file goes with `datei`
        writer.STLEnde();
        datei.uebernehmen();
        return result;
    }

    // IGES lays out its Directory section before the first face, so it needs the face count
    // first; counting walks the image once without making any face (a few ms per megapixel).
    const long long flaechen = zaehleFlaechen(input, options);
    AusgabeDatei datei(outputPath);
    IgesWriter writer(datei);
    writer.IgesStart(lokal(bildDatei), lokal(outputPath), getIgesUnits(options.einheitIndex), flaechen, digits,
                     Iges::zeitstempel(), Iges::zeitstempel());
    LambdaSink sink([&](const TReal3DFace &f) { writer.IgesAdd3dFace(f, digits); });
    result = BildAuslesen(input, options, sink, progress);
    if (result.abgebrochen)
        return result;
    writer.IgesOut();
    datei.uebernehmen();
    return result;
}

QString speicherStatusText(DateiFormat format, const QString &outputPath, int flaechen, bool optimiert,
                           long long quads)
{
    const bool stl = format == DateiFormat::STL;
    // Each face is two triangles in STL.
    const long long gemeldet = stl ? 2LL * flaechen : flaechen;
    // One arg() call with both values: a "%2" inside the path must stay text.
    QString text = QLatin1String(stl ? "STL " : "IGES ") +
                   QStringLiteral("File %1 saved with %2 surfaces").arg(outputPath, QString::number(gemeldet));
    if (optimiert && quads > 0) {
        const double prozent = 100.0 - (double(flaechen) / double(quads)) * 100.0;
        char buf[Zahlformat::kMaxLaenge];
        const QString zahl = QString::fromLatin1(buf, int(Zahlformat::fest(buf, prozent, 1) - buf));
        text += QStringLiteral(" of %1 not opt. surfaces = %2 % reduction").arg(QString::number(quads), zahl);
    }
    return text;
}
