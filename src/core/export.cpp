// SPDX-License-Identifier: GPL-3.0-or-later
#include "export.h"

#include "iges.h"
#include "stl.h"
#include "talvorinerror.h"
#include "numberformat.h"
#include "solid.h"
#include "rastertraits.h"
#include "threemf.h"

#include <QFile>
#include <QFileInfo>

namespace {

std::string lokal(const QString &s) { return QFile::encodeName(s).toStdString(); }

} // namespace

FileFormat formatFromFileName(const QString &path, FileFormat fallback)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("stl"))
        return FileFormat::STL;
    if (suffix == QLatin1String("igs") || suffix == QLatin1String("iges"))
        return FileFormat::IGES;
    if (suffix == QLatin1String("3mf"))
        return FileFormat::ThreeMf;
    return fallback;
}

namespace {

// Counts the triangles a run hands on (two per face, one per single triangle) around the
// writer's own calls.
template <class Face, class Tri>
class WriterSink : public FaceSink
{
public:
    WriterSink(Face face, Tri tri) : m_face(std::move(face)), m_tri(std::move(tri)) {}
    void add(const TReal3DFace &f) override
    {
        m_face(f);
        triangles += 2;
    }
    void addTriangle(const std::array<double, 9> &t) override
    {
        m_tri(t);
        triangles += 1;
    }
    long long triangles = 0;

private:
    Face m_face;
    Tri m_tri;
};

template <class In, class Face, class Tri>
ReliefResult lauf(const In &input, const ReliefOptions &options, const RowProgress &progress, Face face,
                    Tri tri)
{
    WriterSink sink(std::move(face), std::move(tri));
    ReliefResult r = BildAuslesen(input, options, sink, progress);
    r.triangles = sink.triangles;
    return r;
}

// Hands the caller's progress on and lets it run also while a row waits for a slow disk:
// the window then keeps serving its events. A cancel asked for during such a wait takes
// effect at the end of the row, like any other.
class Fortschritt
{
public:
    Fortschritt(const RowProgress &progress, int zeilenGesamt) : m_progress(progress), m_total(zeilenGesamt) {}
    RowProgress proZeile()
    {
        if (!m_progress)
            return {};
        return [this](int done, int total) {
            m_done = done;
            m_total = total;
            return m_progress(done, total) && !m_abbruch;
        };
    }
    void onWait(OutputFile &datei)
    {
        if (m_progress)
            datei.setWaitHook([this] {
                if (!m_progress(m_done, m_total))
                    m_abbruch = true;
            });
    }

private:
    const RowProgress &m_progress;
    int m_done = 0;
    int m_total;
    bool m_abbruch = false;
};

template <class In>
ReliefResult speichern(const In &input, const ReliefOptions &options, FileFormat format, const QString &outputPath,
                         const QString &bildDatei, const RowProgress &aufrufer)
{
    checkNotSameFile(outputPath, bildDatei);
    Fortschritt fortschritt(aufrufer, std::max(input.image.height() - 1, 0));
    const RowProgress progress = fortschritt.proZeile();
    const int digits = options.values.Nachkommastellen;
    if (options.solid) {
        checkSolid(input, options);
        if (format == FileFormat::STL)
            checkSolidText(input, options);
    }
    ReliefResult result;
    switch (format) {
    case FileFormat::STL: {
        OutputFile datei(outputPath);
        fortschritt.onWait(datei);
        StlWriter writer(datei);
        writer.STLAnfang();
        result = lauf(
            input, options, progress, [&](const TReal3DFace &f) { writer.STLAdd3dFace(f, digits); },
            [&](const std::array<double, 9> &t) { writer.STLAddTriangle(t, digits); });
        if (result.cancelled)
            return result; // the temporary file goes with `datei`
        writer.STLEnde();
        datei.uebernehmen();
        return result;
    }
    case FileFormat::StlBinary: {
        OutputFile datei(outputPath);
        fortschritt.onWait(datei);
        StlBinaryWriter writer(datei);
        writer.anfang();
        result = lauf(
            input, options, progress, [&](const TReal3DFace &f) { writer.add3dFace(f); },
            [&](const std::array<double, 9> &t) { writer.addTriangle(t); });
        if (result.cancelled)
            return result;
        writer.ende();
        datei.uebernehmen();
        return result;
    }
    case FileFormat::ThreeMf: {
        OutputFile datei(outputPath);
        fortschritt.onWait(datei);
        // Corners at the image's grid positions are indexed by position (see threemf.h).
        CoordinateTables grid(coordinatesOf(input, options), 0);
        ThreeMfWriter writer(datei, QFileInfo(outputPath).absolutePath(), std::move(grid.X), std::move(grid.Y));
        writer.begin(QFileInfo(bildDatei).fileName().toStdString(), options.unitIndex);
        result = lauf(
            input, options, progress, [&](const TReal3DFace &f) { writer.add3dFace(f); },
            [&](const std::array<double, 9> &t) { writer.addTriangle(t); });
        if (result.cancelled)
            return result;
        if (writer.triangles() == 0)
            throw TalvorinError("Cannot save \"" + lokal(outputPath) +
                                "\" as 3MF: the relief has no triangles (every pixel quad was left out).");
        writer.finish();
        datei.uebernehmen();
        result.triangles = writer.triangles();
        return result;
    }
    case FileFormat::IGES:
        break;
    }

    // IGES lays out its Directory section before the first face, so it needs the face count
    // first; counting walks the image once without making any face (a few ms per megapixel).
    const long long faces = countFaces(input, options);
    OutputFile datei(outputPath);
    fortschritt.onWait(datei);
    IgesWriter writer(datei);
    writer.IgesStart(lokal(bildDatei), lokal(outputPath), getIgesUnits(options.unitIndex), faces, digits,
                     Iges::timestamp(), Iges::timestamp());
    // Single triangles become patches whose corners 2 and 3 coincide.
    result = lauf(
        input, options, progress, [&](const TReal3DFace &f) { writer.IgesAdd3dFace(f, digits); },
        [&](const std::array<double, 9> &t) { writer.IgesAdd3dFace(triangleAsFace(t), digits); });
    if (result.cancelled)
        return result;
    writer.IgesOut();
    datei.uebernehmen();
    return result;
}

} // namespace

ReliefResult saveRelief(const ReliefInput &input, const ReliefOptions &options, FileFormat format,
                               const QString &outputPath, const QString &bildDatei, const RowProgress &progress)
{
    return speichern(input, options, format, outputPath, bildDatei, progress);
}

ReliefResult saveRelief(const ReliefInput16 &input, const ReliefOptions &options, FileFormat format,
                               const QString &outputPath, const QString &bildDatei, const RowProgress &progress)
{
    return speichern(input, options, format, outputPath, bildDatei, progress);
}

QString saveStatusText(FileFormat format, const QString &outputPath, int faces, bool optimise,
                           long long quads, long long triangles)
{
    const bool stl = format != FileFormat::IGES;
    // Each face is two triangles in STL.
    const long long gemeldet = stl ? (triangles >= 0 ? triangles : 2LL * faces) : faces;
    // One arg() call with both values: a "%2" inside the path must stay text.
    QString text = format == FileFormat::ThreeMf
                       ? QStringLiteral("3MF File %1 saved with %2 triangles").arg(outputPath, QString::number(gemeldet))
                       : QLatin1String(stl ? "STL " : "IGES ") +
                             QStringLiteral("File %1 saved with %2 surfaces").arg(outputPath, QString::number(gemeldet));
    if (optimise && quads > 0) {
        const double prozent = 100.0 - (double(faces) / double(quads)) * 100.0;
        char buf[NumberFormat::kMaxLaenge];
        const QString zahl = QString::fromLatin1(buf, int(NumberFormat::fest(buf, prozent, 1) - buf));
        text += QStringLiteral(" of %1 not opt. surfaces = %2 % reduction").arg(QString::number(quads), zahl);
    }
    return text;
}
