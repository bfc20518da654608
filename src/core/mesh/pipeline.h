// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "adaptivemesh.h"
#include "facesink.h"

/// What a run's relief surface is made of, in grid space.
enum class SurfaceKind {
    PixelWalk, ///< the design's walk: one face per pixel quad, level runs merged with "Optimisation"
    Adaptive,  ///< the adaptive mesh: triangles within "max. deviation"
};

/// What closes the relief.
enum class Closure {
    None,  ///< the bare relief
    Cube,  ///< the design's enclosing block of 9 or 13 faces
    Solid, ///< the watertight solid: walls, rim and floor joined to the relief edge by edge
};

/// The mesh of one run. This is the one place that chooses, from the options, the surface (the
/// pixel walk or the adaptive mesh), its placement in model space (the flat relief: X and Y
/// from the column and row, Z from the level) and the closure (none, the cube, the watertight
/// solid). Everything that consumes faces goes through it: the file writers, the preview, the
/// face count IGES needs up front and the window's figures.
///
///     ReliefMesh<P> mesh(input, options);
///     if (!mesh.prepare(progress)) ...   // cancelled while the adaptive mesh was made
///     mesh.faceCount();                  // optional: the run into a counting sink
///     mesh.emitFaces(sink, progress);
///
/// The input must outlive the object. Instantiated for ReliefInput and ReliefInput16.
template <class P> class ReliefMesh
{
public:
    ReliefMesh(const RunInput<P> &input, const ReliefOptions &options);

    SurfaceKind surface() const { return m_surface; }
    Closure closure() const { return m_closure; }

    /// Makes what has to exist before the first face: the adaptive mesh, with progress asked as
    /// rows of H - 1. Returns false when progress cancelled. The pixel walk needs nothing here;
    /// it asks progress while it emits.
    bool prepare(const RowProgress &progress = {});

    /// The faces emitFaces() hands on, single triangles counted as one: the run emitted into a
    /// sink that only counts. Call after prepare().
    long long faceCount() const;

    /// The triangles emitFaces() hands on as a mesh file writes them: two per face, one per
    /// single triangle, closure included (the faces are made and counted, nothing is kept).
    /// Call after prepare().
    long long triangleCount() const;

    /// Both counts from one pass, for a caller that needs both. progress is asked as by
    /// emitFaces(); after a cancel the counts are those up to it and `cancelled` is set.
    struct Counts
    {
        long long faces = 0;
        long long triangles = 0;
        bool cancelled = false;
    };
    Counts counts(const RowProgress &progress = {}) const;

    /// Hands the faces on: the surface, then the closure. The pixel walk and the solid ask
    /// progress after every image row; the adaptive mesh every kPiecesPerAsk triangles and after
    /// its last one (facesink.h), with the share handed on as rows. A cancel ends the run there,
    /// without closure faces. Errors thrown by the sink propagate. Call after prepare().
    ReliefResult emitFaces(FaceSink &sink, const RowProgress &progress = {}) const;

    /// The same faces before a curved placement bends them (options.bending): the flat solid
    /// whose X, Y are the grid's and Z the height, as emitFaces() gives it for a flat run.
    ReliefResult emitFlat(FaceSink &sink, const RowProgress &progress = {}) const;

private:
    const RunInput<P> &m_input;
    ReliefOptions m_options;
    SurfaceKind m_surface;
    Closure m_closure;
    AdaptiveMesh m_mesh;
};

/// BildAuslesen ("read out the image"): the whole run into a sink, ReliefMesh prepared and
/// emitted. progress (may be empty) is asked after every row.
template <class P>
ReliefResult BildAuslesen(const RunInput<P> &input, const ReliefOptions &options, FaceSink &sink,
                          const RowProgress &progress = {});

/// The number of faces BildAuslesen would hand on (an adaptive mesh is made for it).
template <class P> long long countFaces(const RunInput<P> &input, const ReliefOptions &options);
