// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "run.h"

#include <QString>

/// The file formats of Calculate & Save.
enum class FileFormat
{
    IGES,
    STL,         ///< ASCII STL
    StlBinary,   ///< binary STL
    ThreeMf,     ///< 3MF package for slicers
    IgesSurface, ///< IGES with the relief as one B-spline surface (igessurface.h)
    Step,        ///< STEP, an exact B-rep (step.h)
};

/// The format a file name asks for: ".stl" (any case) is STL, ".igs"/".iges" IGES, ".3mf" 3MF,
/// ".step"/".stp" STEP; anything else gives `fallback`.
FileFormat formatFromFileName(const QString &path, FileFormat fallback);

/// saveRelief ("save relief"): computes the relief and writes it to `outputPath` in `format`,
/// through the format's MeshWriter (writeMesh). The file is written next to the target under a
/// temporary name and renamed over it only when complete: on cancel (progress returned false)
/// or on an error (TalvorinError is thrown) no temporary file stays behind and an existing
/// target is untouched. `imagePath` is the image's full path, named in the IGES header with the
/// output path; a 3MF takes its file name as the model's title.
/// Instantiated for ReliefInput and ReliefInput16.
template <class P>
ReliefResult saveRelief(const RunInput<P> &input, const ReliefOptions &options, FileFormat format,
                        const QString &outputPath, const QString &imagePath, const RowProgress &progress = {});

/// The status text after a save, e.g. "IGES File C:\out\relief.igs saved with 1234 surfaces",
/// For one IGES surface and STEP `faces` are the file's surfaces and B-rep faces; "Optimisation"
/// brings a note that it was not used instead of a reduction.
/// with " of 10000 not opt. surfaces = 87.7 % reduction" appended when optimised; STL reports
/// twice the faces (two triangles each), or `triangles` when given (the watertight solid has
/// single triangles too). A 3MF reports "3MF File ... saved with N triangles", N = `triangles`.
/// `quads` is (W - 1) * (H - 1); with 0 quads the reduction, which has no value then, is left
/// out.
QString saveStatusText(FileFormat format, const QString &outputPath, int faces, bool optimise,
                           long long quads, long long triangles = -1);

/// The status text after an adaptive save: the triangles written (cube or walls included) and
/// the reduction against the two triangles per quad of the full grid, e.g. "STL File out.stl
/// saved with 20616 triangles of 8380418 for the full grid = 99.8 % reduction".
QString adaptiveStatusText(FileFormat format, const QString &outputPath, long long triangles, long long quads);
