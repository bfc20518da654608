// SPDX-License-Identifier: GPL-3.0-or-later
#include "export.h"

#include "iges.h"
#include "adaptiverelief.h"
#include "igessurface.h"
#include "meshwriter.h"
#include "numberformat.h"
#include "solid.h"
#include "rastertraits.h"
#include "step.h"
#include "stl.h"
#include "threemf.h"

#include <QFile>
#include <QFileInfo>

#include <memory>

namespace {

std::string local(const QString &s) { return QFile::encodeName(s).toStdString(); }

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
    if (suffix == QLatin1String("step") || suffix == QLatin1String("stp"))
        return FileFormat::Step;
    return fallback;
}

namespace {

// Hands the caller's progress on and lets it run also while a row waits for a slow disk:
// the window then keeps serving its events. A cancel asked for during such a wait takes
// effect at the end of the row, like any other.
class WaitingProgress
{
public:
    WaitingProgress(const RowProgress &progress, int rowsTotal) : m_progress(progress), m_total(rowsTotal) {}
    RowProgress perRow()
    {
        if (!m_progress)
            return {};
        return [this](int done, int total) {
            m_done = done;
            m_total = total;
            return m_progress(done, total) && !m_cancelled;
        };
    }
    void onWait(OutputFile &file)
    {
        if (m_progress)
            file.setWaitHook([this] {
                if (!m_progress(m_done, m_total))
                    m_cancelled = true;
            });
    }

private:
    const RowProgress &m_progress;
    int m_done = 0;
    int m_total;
    bool m_cancelled = false;
};

// The writer of a file format. A new format adds its case here and nothing else.
std::unique_ptr<MeshWriter> writerFor(FileFormat format, Output &out, const ReliefOptions &options,
                                      const CoordinateMapping &mapping, const QString &outputPath,
                                      const QString &imagePath)
{
    const int digits = options.values.Nachkommastellen;
    switch (format) {
    case FileFormat::STL:
        return std::make_unique<StlWriter>(out, digits);
    case FileFormat::StlBinary:
        return std::make_unique<StlBinaryWriter>(out);
    case FileFormat::ThreeMf: {
        // Corners at the image's grid positions are indexed by position (see threemf.h).
        CoordinateTables grid(mapping, 0);
        return std::make_unique<ThreeMfWriter>(out, QFileInfo(outputPath).absolutePath(), std::move(grid.X),
                                               std::move(grid.Y), QFileInfo(imagePath).fileName().toStdString(),
                                               options.unitIndex, local(outputPath));
    }
    case FileFormat::IGES:
    case FileFormat::IgesSurface: // not a stream of faces: saveRelief writes these itself
    case FileFormat::Step:
        break;
    }
    // IGES, the format of the design (and of a value outside the enumeration)
    return std::make_unique<IgesWriter>(out, IgesHeader{local(imagePath), local(outputPath),
                                                        getIgesUnits(options.unitIndex), digits, Iges::timestamp(),
                                                        Iges::timestamp()});
}

} // namespace

template <class P>
ReliefResult saveRelief(const RunInput<P> &input, const ReliefOptions &options, FileFormat format,
                        const QString &outputPath, const QString &imagePath, const RowProgress &caller)
{
    checkNotSameFile(outputPath, imagePath);
    // Refusals before the file is opened: a solid needs pixel quads, and ASCII STL's rounded
    // numbers must not print two corners of a solid alike.
    if (options.solid) {
        checkSolid(input, options);
        if (format == FileFormat::STL)
            checkSolidText(input, options);
    }
    WaitingProgress progress(caller, std::max(input.image.height() - 1, 0));
    // The adaptive mesh is made once, before the file is opened (a cancel then leaves nothing
    // behind), and gives the writer both the face count IGES needs up front and the faces.
    // The exact surfaces (IGES surface, STEP) take the pixel grid whole and no mesh.
    const bool exactSurface = format == FileFormat::IgesSurface || format == FileFormat::Step;
    AdaptiveMesh mesh;
    if (options.adaptive && !exactSurface) {
        mesh = meshRelief(input, options, progress.perRow());
        if (mesh.cancelled) {
            ReliefResult cancelled;
            cancelled.cancelled = true;
            return cancelled;
        }
    }
    OutputFile file(outputPath);
    progress.onWait(file);
    // The relief as one exact surface takes the pixel grid whole, not a stream of faces.
    if (exactSurface) {
        // Whatever the adaptive mesh's setting: these take every pixel.
        ReliefOptions grid = options;
        grid.adaptive = false;
        const ReliefResult result =
            format == FileFormat::IgesSurface
                ? writeIgesSurface(input, grid, file,
                                   IgesSurfaceHeader{local(imagePath), local(outputPath), getIgesUnits(options.unitIndex),
                                                     Iges::timestamp(), Iges::timestamp()},
                                   progress.perRow())
                : writeStep(input, grid, file,
                            StepHeader{imagePath, outputPath, Step::timestamp(), getIgesUnits(options.unitIndex) == 1},
                            progress.perRow());
        if (!result.cancelled)
            file.commitFile();
        return result;
    }
    const std::unique_ptr<MeshWriter> writer =
        writerFor(format, file, options, coordinatesOf(input, options), outputPath, imagePath);
    const ReliefResult result =
        writeMesh(input, options, *writer, progress.perRow(), options.adaptive ? &mesh : nullptr);
    if (!result.cancelled)
        file.commitFile();
    // Cancelled, or an exception on the way: `file` removes its temporary file and the
    // target stays as it was.
    return result;
}

template ReliefResult saveRelief(const ReliefInput &, const ReliefOptions &, FileFormat, const QString &,
                                 const QString &, const RowProgress &);
template ReliefResult saveRelief(const ReliefInput16 &, const ReliefOptions &, FileFormat, const QString &,
                                 const QString &, const RowProgress &);

QString saveStatusText(FileFormat format, const QString &outputPath, int faces, bool optimise,
                           long long quads, long long triangles)
{
    if (format == FileFormat::IgesSurface || format == FileFormat::Step) {
        QString text = (format == FileFormat::Step ? QStringLiteral("STEP File %1 saved with %2 faces")
                                                   : QStringLiteral("IGES File %1 saved with %2 surfaces"))
                           .arg(outputPath, QString::number(faces));
        text += QStringLiteral(", the relief as one surface");
        if (optimise)
            text += QStringLiteral(" (Optimisation not used: one surface has nothing to merge)");
        return text;
    }
    const bool stl = format != FileFormat::IGES;
    // Each face is two triangles in STL.
    const long long reported = stl ? (triangles >= 0 ? triangles : 2LL * faces) : faces;
    // One arg() call with both values: a "%2" inside the path must stay text.
    QString text = format == FileFormat::ThreeMf
                       ? QStringLiteral("3MF File %1 saved with %2 triangles").arg(outputPath, QString::number(reported))
                       : QLatin1String(stl ? "STL " : "IGES ") +
                             QStringLiteral("File %1 saved with %2 surfaces").arg(outputPath, QString::number(reported));
    if (optimise && quads > 0) {
        const double percent = 100.0 - (double(faces) / double(quads)) * 100.0;
        char buf[NumberFormat::kMaxLength];
        const QString number = QString::fromLatin1(buf, int(NumberFormat::fixedPoint(buf, percent, 1) - buf));
        text += QStringLiteral(" of %1 not opt. surfaces = %2 % reduction").arg(QString::number(quads), number);
    }
    return text;
}

QString adaptiveStatusText(FileFormat format, const QString &outputPath, long long triangles, long long quads)
{
    const char *kind = format == FileFormat::IGES ? "IGES " : format == FileFormat::ThreeMf ? "3MF " : "STL ";
    QString text = QLatin1String(kind) + QStringLiteral("File %1 saved with %2 triangles").arg(outputPath, QString::number(triangles));
    if (quads > 0) {
        const double percent = 100.0 - (double(triangles) / double(2 * quads)) * 100.0;
        char buf[NumberFormat::kMaxLength];
        const QString number = QString::fromLatin1(buf, int(NumberFormat::fixedPoint(buf, percent, 1) - buf));
        text += QStringLiteral(" of %1 for the full grid = %2 % reduction").arg(QString::number(2 * quads), number);
    }
    return text;
}
