// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The file formats of Calculate & Save, one row each. A new format is one row here and its
// writer; the converter's --format names, the save dialog's list, the extensions, the choice of
// writer and the status text all come from the rows.

#include "byteoutput.h"
#include "coordinates.h"
#include "facesink.h"
#include "meshwriter.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <span>

/// The file formats of Calculate & Save.
enum class FileFormat {
    IGES,
    STL,         ///< ASCII STL
    StlBinary,   ///< binary STL
    ThreeMf,     ///< 3MF package for slicers
    IgesSurface, ///< IGES with the relief as one B-spline surface (igessurface.h)
    Step,        ///< STEP, an exact B-rep (step.h)
};

/// How a format takes the relief.
enum class FormatKind {
    Mesh,    ///< a stream of faces and triangles through a MeshWriter (any surface, any closure)
    Surface, ///< the pixel grid whole, as one exact surface: the adaptive mesh does not apply
};

/// The two paths a file names: the image's (the IGES header, the 3MF title, the STEP
/// description) and its own; and the folder it is written in.
struct SaveNames
{
    QString imagePath;
    QString outputPath;
    /// The folder of the file that is replaced: the output path's, or for a symbolic link that
    /// of the file the link leads to. A writer's scratch files go there (the 3MF's triangles).
    /// Empty: the output path's folder.
    QString folder;
};

/// The writer of a mesh format, for the run's coordinate mapping (3MF indexes vertices by it).
using MeshWriterMaker = std::unique_ptr<MeshWriter> (*)(Output &out, const ReliefOptions &options,
                                                        const CoordinateMapping &mapping,
                                                        const SaveNames &names);
/// The writer of a surface format, for 8-bit or 16-bit runs.
template <class P>
using SurfaceWriter = ReliefResult (*)(const RunInput<P> &input, const ReliefOptions &options, Output &out,
                                       const SaveNames &names, const RowProgress &progress);

/// One format.
struct FormatInfo
{
    FileFormat format;
    /// File name extensions without the dot, the first one the format's own ("igs").
    std::span<const char *const> extensions;
    /// True when a target name with one of the extensions asks for this format (".stl" asks for
    /// ASCII STL, not binary; ".igs" for the design's IGES, not the one surface).
    bool chosenByExtension;
    /// The converter's --format name, and a second name it accepts (or nullptr).
    const char *cliName;
    const char *cliAlias;
    /// The save dialog's filter text and its 1-based place in the dialog's list.
    const char *dialogFilter;
    int dialogIndex;
    FormatKind kind;
    /// For the status line: "IGES", "STL", "3MF" or "STEP", the word for what the file is
    /// counted in, and whether it counts triangles (two per face) rather than faces.
    const char *statusName;
    const char *countWord;
    bool countsTriangles;
    /// What --binary makes of this format (binary STL for either STL); none when it has no
    /// binary form.
    std::optional<FileFormat> binaryForm;
    /// ASCII STL rounds its numbers to Nachkommastellen significant digits: a watertight solid
    /// is checked before saving that no two corners print alike.
    bool checksSolidDigits;
    MeshWriterMaker meshWriter;             ///< FormatKind::Mesh
    SurfaceWriter<TColor> surface8;         ///< FormatKind::Surface, 8-bit runs
    SurfaceWriter<std::uint16_t> surface16; ///< FormatKind::Surface, 16-bit runs

    /// The format's own extension with its dot (".igs").
    QString extension() const;
    template <class P> SurfaceWriter<P> surfaceWriter() const
    {
        if constexpr (std::is_same_v<P, TColor>)
            return surface8;
        else
            return surface16;
    }
};

/// Every format, in the order of the enumeration.
std::span<const FormatInfo> fileFormats();
/// The row of a format.
const FormatInfo &formatInfo(FileFormat format);

/// The format a file name asks for: ".stl" (any case) is STL, ".igs"/".iges" IGES, ".3mf" 3MF,
/// ".step"/".stp" STEP; anything else gives `fallback`.
FileFormat formatFromFileName(const QString &path, FileFormat fallback);
/// The name a file of `format` is saved under: `name` itself, unless its extension (any letter
/// case) belongs to another format only, which is replaced by the format's own (an STL typed as
/// "mismatch.igs" is saved as "mismatch.stl"). No file then carries another format's extension.
QString fileNameForFormat(const QString &name, FileFormat format);

/// The format of a converter --format name (any letter case), if there is one.
std::optional<FileFormat> formatFromCliName(const QString &name);
/// The converter's format names for its messages: "igs, stl, stlb, 3mf, iges-surface or step".
QString cliNameList();

/// The save dialog's filter texts in the dialog's order, "All (*.*)" at its place.
QStringList dialogFilters();
/// The format of the dialog's 1-based filter index; IGES for "All (*.*)" and anything else.
FileFormat formatFromDialogIndex(int index);

/// Throws the refusal to save `options` as 3MF at `outputPath` unless they make a closed solid:
/// a 3MF's objects are closed meshes, and slicers load no other kind.
void refuseOpenThreeMf(const ReliefOptions &options, const QString &outputPath);

/// The status text after a save, e.g. "IGES File C:\out\relief.igs saved with 1234 surfaces",
/// with " of 10000 not opt. surfaces = 87.7 % reduction" appended when optimised. STL reports
/// twice the faces (two triangles each), or `triangles` when given (the watertight solid has
/// single triangles too). A 3MF reports "3MF File ... saved with N triangles", N = `triangles`.
/// For one IGES surface and STEP `faces` are the file's surfaces and B-rep faces; "Optimisation"
/// brings a note that it was not used instead of a reduction, and so does the adaptive mesh
/// (`adaptive`), which the exact surfaces do not take. `quads` is (W - 1) * (H - 1); with 0 quads
/// the reduction, which has no value then, is left out. A reduction is never negative: when the
/// file has more faces than the full grid (a small image in its cube), the text says
/// " (the full grid has <quads>)" instead.
QString saveStatusText(FileFormat format, const QString &outputPath, int faces, bool optimise,
                       long long quads, long long triangles = -1, bool adaptive = false);

/// The status text after an adaptive save: the triangles written (cube or walls included) and
/// the reduction against the two triangles per quad of the full grid, e.g. "STL File out.stl
/// saved with 20616 triangles of 8380418 for the full grid = 99.8 % reduction". With more
/// triangles than the full grid (a small image: the cube's outnumber the relief's) there is no
/// reduction to report: "STL File out.stl saved with 28 triangles (the full grid has 2)".
QString adaptiveStatusText(FileFormat format, const QString &outputPath, long long triangles,
                           long long quads);

/// Appended to the status text when the image has no pixel squares (one pixel wide or high):
/// the file holds no relief, only the cube or nothing.
QString noSquaresNote();

/// The status text after a save of `result` with `options`: the adaptive text when the format
/// took the adaptive mesh, the plain one otherwise.
QString statusTextAfterSave(FileFormat format, const QString &outputPath, const ReliefResult &result,
                            const ReliefOptions &options, long long quads);
