// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "facesink.h"
#include "pipeline.h"

/// What a writer learns before the first face of a run.
struct MeshPlan
{
    /// The faces the run will hand over, single triangles counted as one each (exactly the
    /// calls of face() plus triangle()). Known only when the writer asked for it with
    /// needsFaceCount(); -1 otherwise.
    long long faces = -1;
    /// True when the faces come row by row from the top (the pixel walk and the solid); false
    /// when the source hands its grid corners in any order (the adaptive mesh, whose triangles
    /// span many rows), so that a writer must not forget a grid row once it has passed it.
    bool rowOrder = true;
    /// The triangles the run will hand over as a mesh file writes them (two per face, one per
    /// single triangle), when the writer asked for it with needsTriangleCount() and the surface
    /// is the adaptive mesh, where a counting pass is cheap; -1 otherwise.
    long long triangles = -1;
};

/// The one interface of everything that takes the faces of a run and makes something of them:
/// the IGES, ASCII STL and binary STL writers today; further file formats and mesh builders
/// plug in the same way.
///
/// The sequence, run by writeMesh() below (and, for files, by saveRelief in save.cpp around
/// it), is always
///
///     needsFaceCount()?  -> the run is counted first (a walk without faces; a cancel while
///                           counting ends the sequence before begin())
///     begin(plan)        -> once
///     face() / triangle() -> for every piece of the mesh, in output order
///     finish()           -> once, when the run went through
///  or cancel()           -> once, instead of finish(), when the user cancelled after a row
///                           (or, for the adaptive mesh, after a batch of triangles)
///
/// and afterwards the caller commits the output (renames the complete temporary file over the
/// target) after finish(), or discards it after cancel() or any exception. A writer never
/// renames, removes or closes files itself: it writes into the Output it was given, and the
/// output decides where the bytes end up. Any call may throw TalvorinError (a write error, a
/// limit of the format); the run stops there and the caller discards the output. A file's
/// Output also throws when the user cancels while bytes go to it (OutputFile's SaveCancelled):
/// a long finish(), such as the 3MF's splice, is abandoned that way.
///
/// Faces and triangles:
/// - face(): a quadrilateral, TReal3DFace's 2 x 2 corner grid (corner 1 right of corner 0,
///   corner 2 below it for faces from the image; the outline runs 0, 1, 3, 2). A writer of
///   triangles splits it along the diagonal 0-3 into (0, 2, 3) and (0, 3, 1), which is what
///   the STL files contain and what keeps the watertight solid closed. So split, the relief's
///   faces run counter-clockwise seen from above, and every face of the watertight solid
///   counter-clockwise seen from outside.
/// - triangle(): three corners, counter-clockwise seen from outside. Only the watertight
///   solid makes them.
/// - Corners shared by several pieces are the same doubles each time, so a writer may weld
///   vertices by exact comparison. A corner of the relief carries the X of its column and the
///   Y of its row from the run's coordinate tables, so a writer that shares vertices (3MF) can
///   find a corner's grid position from its X and Y; corners off the grid (the cube, the
///   solid's rim, walls and floor) are few and come after the last piece of the relief.
///
/// The base class counts the triangles handed over (two per face, one per triangle): the
/// figure the status text reports for STL.
///
/// A new file format plugs in with
/// - a class derived from MeshWriter that takes its Output (byteoutput.h) and whatever it needs
///   besides (digits, paths, units) in its constructor, writes its head in begin() and its
///   tail in finish(), and nothing else outside face() and triangle();
/// - a FileFormat value and its row in formattable.cpp, whose meshWriter constructs it;
///   saving, cancelling, the atomic replacement of the target, the progress, the converter's
///   --format name, the save dialog's type and the status text then work for it as for the
///   others.
/// Numbers go through NumberFormat (numberformat.h), never through the C library's locale-
/// dependent printing; NumberCache saves formatting the same value again. Memory must stay
/// bounded whatever the image size: stream into the Output (OutputStream), keep per-row state
/// at most. A mesh that is no file (the preview) implements the same calls and runs through
/// writeMesh() alone.
///
/// Existing writers to read as examples: StlBinaryWriter (stl.h, the smallest), StlWriter,
/// IgesWriter (iges.h, which needs the face count ahead), ThreeMfWriter (threemf.h, which
/// shares vertices).
class MeshWriter : public FaceSink
{
public:
    /// True when begin() needs MeshPlan::faces; the default does not.
    virtual bool needsFaceCount() const { return false; }
    /// True when begin() wants MeshPlan::triangles (see there).
    virtual bool needsTriangleCount() const { return false; }
    /// Before the first face: writes the file's head (or prepares the mesh).
    virtual void begin(const MeshPlan &plan) = 0;
    /// One quadrilateral face.
    virtual void face(const TReal3DFace &f) = 0;
    /// One triangle.
    virtual void triangle(const Triangle &t) = 0;
    /// After the last face: writes the file's tail and flushes everything into the output.
    virtual void finish() = 0;
    /// Instead of finish() when the run was cancelled: nothing more is written; the default
    /// does nothing (the caller discards the output).
    virtual void cancel() {}

    /// Triangles handed over so far: two per face, one per triangle. A writer that leaves some
    /// out (3MF drops triangles of zero width) reports the ones it wrote.
    virtual long long triangles() const { return m_triangles; }

    // The run feeds a writer as a FaceSink; these forward to face() and triangle().
    void add(const TReal3DFace &f) final
    {
        face(f);
        m_triangles += 2;
    }
    void addTriangle(const Triangle &t) final
    {
        triangle(t);
        m_triangles += 1;
    }

private:
    long long m_triangles = 0;
};

/// The whole sequence for one writer over a prepared mesh (pipeline.h): counts the faces first
/// when the writer asks for it, then begin(), the mesh's faces, and finish() or, when progress
/// cancelled, cancel(). The result's `triangles` is the writer's count. Exceptions of the run or
/// the writer propagate. Instantiated for 8-bit and 16-bit runs.
template <class P>
ReliefResult writeMesh(const ReliefMesh<P> &mesh, MeshWriter &writer, const RowProgress &progress = {});

/// The same for a mesh made here from the input and options. A cancel while an adaptive mesh is
/// made returns a cancelled result before begin(): the writer sees no call at all.
template <class P>
ReliefResult writeMesh(const RunInput<P> &input, const ReliefOptions &options, MeshWriter &writer,
                       const RowProgress &progress = {});
