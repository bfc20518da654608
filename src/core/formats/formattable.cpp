// SPDX-License-Identifier: GPL-3.0-or-later
#include "formattable.h"

#include "filename.h"
#include "iges.h"
#include "igessurface.h"
#include "numberformat.h"
#include "solid.h"
#include "step.h"
#include "stl.h"
#include "talvorinerror.h"
#include "threemf.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <cassert>
#include <stdexcept>

namespace {

// Names byte for byte (filename.h).
std::string local(const QString &s)
{
    return FileName::text(s);
}

std::unique_ptr<MeshWriter> igesWriter(Output &out, const ReliefOptions &o, const CoordinateMapping &,
                                       const SaveNames &n)
{
    return std::make_unique<IgesWriter>(out, IgesHeader{local(n.imagePath), local(n.outputPath),
                                                        getIgesUnits(o.unitIndex), o.values.Nachkommastellen,
                                                        Iges::timestamp(), Iges::timestamp()});
}

std::unique_ptr<MeshWriter> stlWriter(Output &out, const ReliefOptions &o, const CoordinateMapping &,
                                      const SaveNames &)
{
    return std::make_unique<StlWriter>(out, o.values.Nachkommastellen);
}

std::unique_ptr<MeshWriter> stlBinaryWriter(Output &out, const ReliefOptions &, const CoordinateMapping &,
                                            const SaveNames &)
{
    return std::make_unique<StlBinaryWriter>(out);
}

} // namespace

void refuseOpenThreeMf(const ReliefOptions &o, const QString &outputPath)
{
    // A 3MF object of type "model" must be a closed, consistently turned mesh, and slicers
    // load no other type; the relief alone is an open surface.
    if (!o.solid)
        throw TalvorinError("Cannot save \"" + local(outputPath) +
                            "\" as 3MF: a 3MF holds closed solids, and the relief alone is an open "
                            "surface. Switch on \"Watertight solid\", or save the open relief as STL.");
}

namespace {

std::unique_ptr<MeshWriter> threeMfWriter(Output &out, const ReliefOptions &o,
                                          const CoordinateMapping &mapping, const SaveNames &n)
{
    // Corners at the image's grid positions are indexed by position (see threemf.h).
    CoordinateTables grid(mapping, 0);

    // The triangles wait beside the file that is replaced, which for a link is not the link's
    // folder: the scratch file needs the rights and the disk of the file itself.
    const QString folder = n.folder.isEmpty() ? QFileInfo(n.outputPath).absolutePath() : n.folder;
    auto writer = std::make_unique<ThreeMfWriter>(out, folder, std::move(grid.X), std::move(grid.Y),
                                                  QFileInfo(n.imagePath).fileName().toStdString(),
                                                  o.unitIndex, local(n.outputPath));
    if (o.bending.curved())
        writer->setBend(
            Bend(o.bending, mapping.width, solidFrame(o, mapping.aspectRatio).Zb, o.values.Tiefe3D));
    return writer;
}

// The surface formats hold one surface over the flat image plane; a bent lithophane is a mesh.
void refuseCurved(const ReliefOptions &o, const SaveNames &n, const char *as)
{
    if (o.bending.curved())
        throw TalvorinError("Cannot save \"" + local(n.outputPath) + "\" as " + as +
                            ": a curved lithophane is made of triangles. Save it as STL, binary STL or 3MF "
                            "(or make the flat shape).");
}

template <class P>
ReliefResult igesSurface(const RunInput<P> &in, const ReliefOptions &o, Output &out, const SaveNames &n,
                         const RowProgress &progress)
{
    refuseCurved(o, n, "one IGES surface");
    return writeIgesSurface(in, o, out,
                            IgesSurfaceHeader{local(n.imagePath), local(n.outputPath),
                                              getIgesUnits(o.unitIndex), Iges::timestamp(),
                                              Iges::timestamp()},
                            progress);
}

template <class P>
ReliefResult step(const RunInput<P> &in, const ReliefOptions &o, Output &out, const SaveNames &n,
                  const RowProgress &progress)
{
    refuseCurved(o, n, "STEP");
    return writeStep(in, o, out,
                     StepHeader{n.imagePath, n.outputPath, Step::timestamp(), getIgesUnits(o.unitIndex) == 1},
                     progress);
}

constexpr std::array<const char *, 2> kIgesExtensions{"igs", "iges"};
constexpr std::array<const char *, 1> kStlExtensions{"stl"};
constexpr std::array<const char *, 1> k3mfExtensions{"3mf"};
constexpr std::array<const char *, 2> kStepExtensions{"step", "stp"};

// Rows in the order of the enumeration. The save dialog lists its types 1 to 3 as they always
// were ("All (*.*)" third), then binary STL, 3MF, the IGES surface and STEP.
const std::array<FormatInfo, 6> kFormats{{
    {FileFormat::IGES, kIgesExtensions, true, "igs", "iges", "IGES (*.igs *.iges)", 1, FormatKind::Mesh,
     "IGES", "surfaces", false, std::nullopt, false, &igesWriter, nullptr, nullptr},
    {FileFormat::STL, kStlExtensions, true, "stl", nullptr, "STL (*.stl)", 2, FormatKind::Mesh, "STL",
     "surfaces", true, FileFormat::StlBinary, true, &stlWriter, nullptr, nullptr},
    {FileFormat::StlBinary, kStlExtensions, false, "stlb", nullptr, "STL binary (*.stl)", 4, FormatKind::Mesh,
     "STL binary", "surfaces", true, FileFormat::StlBinary, false, &stlBinaryWriter, nullptr, nullptr},
    {FileFormat::ThreeMf, k3mfExtensions, true, "3mf", nullptr, "3MF (*.3mf)", 5, FormatKind::Mesh, "3MF",
     "triangles", true, std::nullopt, false, &threeMfWriter, nullptr, nullptr},
    {FileFormat::IgesSurface, kIgesExtensions, false, "iges-surface", nullptr, "IGES surface (*.igs)", 6,
     FormatKind::Surface, "IGES", "surfaces", false, std::nullopt, false, nullptr, &igesSurface<TColor>,
     &igesSurface<std::uint16_t>},
    {FileFormat::Step, kStepExtensions, true, "step", "stp", "STEP (*.step *.stp)", 7, FormatKind::Surface,
     "STEP", "faces", false, std::nullopt, false, nullptr, &step<TColor>, &step<std::uint16_t>},
}};

constexpr int kAllFilesIndex = 3;

QString fixed1(double v)
{
    char buf[NumberFormat::kMaxLength];
    return QString::fromLatin1(buf, int(NumberFormat::fixedPoint(buf, v, 1) - buf));
}

// " of <grid> ... = <percent> % reduction" (`reduction`, with %1 the grid's count and %2 the
// percentage) when the file has no more than the full grid; a small image whose cube or walls
// outnumber its squares has none to report, and no reduction is ever negative: then
// " (the full grid has <grid>)".
QString comparedWithTheGrid(long long count, long long grid, const QString &reduction)
{
    if (count > grid)
        return QStringLiteral(" (the full grid has %1)").arg(grid);
    const double percent = 100.0 - (double(count) / double(grid)) * 100.0;
    return reduction.arg(QString::number(grid), fixed1(percent));
}

} // namespace

QString FormatInfo::extension() const
{
    return QLatin1Char('.') + QLatin1String(extensions.front());
}

std::span<const FormatInfo> fileFormats()
{
    return kFormats;
}

const FormatInfo &formatInfo(FileFormat format)
{
    // Rows are in the order of the enumeration (a test checks it); a value outside it is a
    // programming error, never a silent IGES.
    const auto i = std::size_t(format);
    if (i >= kFormats.size())
        throw std::invalid_argument("no such file format");
    return kFormats[i];
}

FileFormat formatFromFileName(const QString &path, FileFormat fallback)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    for (const FormatInfo &f : kFormats)
        if (f.chosenByExtension)
            for (const char *e : f.extensions)
                if (suffix == QLatin1String(e))
                    return f.format;
    return fallback;
}

QString fileNameForFormat(const QString &name, FileFormat format)
{
    const QFileInfo info(name);
    const QString suffix = info.suffix().toLower();
    if (suffix.isEmpty() || info.fileName() == QLatin1Char('.') + info.suffix())
        return name;
    const auto has = [&suffix](const FormatInfo &f) {
        for (const char *e : f.extensions)
            if (suffix == QLatin1String(e))
                return true;
        return false;
    };
    if (has(formatInfo(format)))
        return name;
    for (const FormatInfo &f : kFormats)
        if (has(f))
            return name.left(name.size() - suffix.size() - 1) + formatInfo(format).extension();
    return name; // an extension of no format of ours ("relief.v2") stays
}

std::optional<FileFormat> formatFromCliName(const QString &name)
{
    const QString n = name.toLower();
    for (const FormatInfo &f : kFormats)
        if (n == QLatin1String(f.cliName) || (f.cliAlias && n == QLatin1String(f.cliAlias)))
            return f.format;
    return std::nullopt;
}

QString cliNameList()
{
    QString text;
    for (std::size_t i = 0; i < kFormats.size(); ++i) {
        if (i > 0)
            text += i + 1 == kFormats.size() ? QStringLiteral(" or ") : QStringLiteral(", ");
        text += QLatin1String(kFormats[i].cliName);
    }
    return text;
}

QStringList dialogFilters()
{
    QStringList list(int(kFormats.size()) + 1);
    list[kAllFilesIndex - 1] = QCoreApplication::translate("TFormHaupt", "All (*.*)");
    for (const FormatInfo &f : kFormats) {
        assert(f.dialogIndex >= 1 && f.dialogIndex <= list.size() && f.dialogIndex != kAllFilesIndex);
        list[f.dialogIndex - 1] = QCoreApplication::translate("TFormHaupt", f.dialogFilter);
    }
    return list;
}

FileFormat formatFromDialogIndex(int index)
{
    for (const FormatInfo &f : kFormats)
        if (f.dialogIndex == index)
            return f.format;
    return FileFormat::IGES;
}

QString saveStatusText(FileFormat format, const QString &outputPath, int faces, bool optimise,
                       long long quads, long long triangles, bool adaptive)
{
    const FormatInfo &f = formatInfo(format);
    // One arg() call with both values: a "%2" inside the path must stay text.
    const auto head = [&](long long count) {
        return QLatin1String(f.statusName) +
               QStringLiteral(" File %1 saved with %2 ").arg(outputPath, QString::number(count)) +
               QLatin1String(f.countWord);
    };
    if (f.kind == FormatKind::Surface) {
        // Our own texts: one surface (no cube, no solid) is counted in the singular.
        QString text = head(faces);
        if (faces == 1)
            text.chop(1);
        text += QStringLiteral(", the relief as one surface");
        if (optimise)
            text += QStringLiteral(" (Optimisation not used: one surface has nothing to merge)");
        if (adaptive)
            text += QStringLiteral(" (Adaptive mesh not used: one surface goes through every pixel's point)");
        return text;
    }
    // Each face is two triangles in STL.
    const long long reported = f.countsTriangles ? (triangles >= 0 ? triangles : 2LL * faces) : faces;
    QString text = head(reported);
    if (optimise && quads > 0)
        text +=
            comparedWithTheGrid(faces, quads, QStringLiteral(" of %1 not opt. surfaces = %2 % reduction"));
    return text;
}

QString adaptiveStatusText(FileFormat format, const QString &outputPath, long long triangles, long long quads)
{
    QString text =
        QLatin1String(formatInfo(format).statusName) +
        QStringLiteral(" File %1 saved with %2 triangles").arg(outputPath, QString::number(triangles));
    if (quads > 0)
        text += comparedWithTheGrid(triangles, 2 * quads,
                                    QStringLiteral(" of %1 for the full grid = %2 % reduction"));
    return text;
}

QString noSquaresNote()
{
    return QStringLiteral(" (no relief: the image is one pixel wide or high, so it has no squares)");
}

QString statusTextAfterSave(FileFormat format, const QString &outputPath, const ReliefResult &result,
                            const ReliefOptions &options, long long quads)
{
    const FormatInfo &f = formatInfo(format);
    if (f.kind == FormatKind::Mesh && result.gridFaces > 0) {
        // A solid: compared with the same solid on the full grid, in the count the text shows.
        if (options.adaptive)
            return QLatin1String(f.statusName) +
                   QStringLiteral(" File %1 saved with %2 triangles")
                       .arg(outputPath, QString::number(result.triangles)) +
                   comparedWithTheGrid(result.triangles, result.gridTriangles,
                                       QStringLiteral(" of %1 for the full grid = %2 % reduction"));
        const long long shown = f.countsTriangles ? result.triangles : result.faces;
        return QLatin1String(f.statusName) +
               QStringLiteral(" File %1 saved with %2 ").arg(outputPath, QString::number(shown)) +
               QLatin1String(f.countWord) +
               comparedWithTheGrid(shown, f.countsTriangles ? result.gridTriangles : result.gridFaces,
                                   QStringLiteral(" of %1 not opt. surfaces = %2 % reduction"));
    }
    // The exact surfaces take the pixel grid whole: the adaptive mesh does not apply to them.
    if (options.adaptive && f.kind == FormatKind::Mesh)
        return adaptiveStatusText(format, outputPath, result.triangles, quads);
    if (result.surfaceColumns > 0)
        return saveStatusText(format, outputPath, result.faces, options.optimise, quads, result.triangles,
                              false) +
               QStringLiteral(
                   " (Adaptive mesh: its nodes on %1 columns x %2 rows of pixels, every pixel within "
                   "the max. deviation)")
                   .arg(result.surfaceColumns)
                   .arg(result.surfaceRows);
    return saveStatusText(format, outputPath, result.faces, options.optimise, quads, result.triangles,
                          options.adaptive);
}
