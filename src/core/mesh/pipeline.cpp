// SPDX-License-Identifier: GPL-3.0-or-later
#include "pipeline.h"

#include "adaptivesurface.h"
#include "bend.h"
#include "cube.h"
#include "gridwalk.h"
#include "rastertraits.h"
#include "solid.h"

// Turns one image run into a stream of faces for a sink, with the surface and the closure chosen
// once, in the constructor. Solid takes precedence when the solid and cube options are both set;
// solidFrame() then still reads the cube option for rim and depth. prepare() has to come first,
// since an adaptive run emits from the mesh it stores. emitFaces() puts a bending sink in front
// for a curved placement, and emitFlat() picks the generator. Counting takes the same path with a
// sink that keeps only totals.
template <class P>
ReliefMesh<P>::ReliefMesh(const RunInput<P> &input, const ReliefOptions &options)
    : m_input(input), m_options(options),
      m_surface(options.adaptive ? SurfaceKind::Adaptive : SurfaceKind::PixelWalk),
      m_closure(options.solid  ? Closure::Solid
                : options.cube ? Closure::Cube
                               : Closure::None)
{
}

template <class P> bool ReliefMesh<P>::prepare(const RowProgress &progress)
{
    if (m_surface != SurfaceKind::Adaptive)
        return true;
    m_mesh = meshRelief(m_input, m_options, progress);
    return !m_mesh.cancelled;
}

namespace {

// Counts what a run hands on, as the writers count it.
class Counter : public FaceSink
{
public:
    void add(const TReal3DFace &) override
    {
        ++faces;
        // A quad is two triangles in a mesh file: 10 quads and 3 single triangles give 13 faces
        // and 23 triangles.
        triangles += 2;
    }
    void addTriangle(const Triangle &) override
    {
        ++faces;
        ++triangles;
    }
    long long faces = 0;
    long long triangles = 0;
};

} // namespace

template <class P> typename ReliefMesh<P>::Counts ReliefMesh<P>::counts(const RowProgress &progress) const
{
    // The run itself into a sink that only counts: no second rule to keep in step with it.
    Counter counter;
    // Only the cancel flag is taken from the result: its face total is tallied ahead of the
    // bending sink, while the counter sees what comes out of it.
    const bool cancelled = emitFaces(counter, progress).cancelled;
    return {counter.faces, counter.triangles, cancelled};
}

// Each call repeats the whole emission, and without progress it cannot be cancelled.
template <class P> long long ReliefMesh<P>::faceCount() const
{
    return counts().faces;
}

template <class P> long long ReliefMesh<P>::triangleCount() const
{
    return counts().triangles;
}

template <class P> ReliefResult ReliefMesh<P>::emitFaces(FaceSink &sink, const RowProgress &progress) const
{
    if (m_options.bending.curved()) {
        // The flat run, cut into slices and carried onto the curve (bend.h).
        const CoordinateMapping mapping = coordinatesOf(m_input, m_options);
        const Bend bend(m_options.bending, mapping.width, solidFrame(m_options, m_input.aspectRatio).Zb,
                        m_options.values.Tiefe3D);
        // Solid cuts its floor lines with the same mapping and slice width, so its strips end on
        // these cuts.
        BendSink bent(sink, bend, sliceCuts(mapping, m_options.bending.sliceWidth), !sink.bendsCorners());
        return emitFlat(bent, progress);
    }
    return emitFlat(sink, progress);
}

template <class P> ReliefResult ReliefMesh<P>::emitFlat(FaceSink &sink, const RowProgress &progress) const
{
    // The solid generators emit relief and walls together, so no closure step follows.
    if (m_closure == Closure::Solid)
        return m_surface == SurfaceKind::Adaptive ? adaptiveSolid(m_input, m_options, m_mesh, sink, progress)
                                                  : generateSolid(m_input, m_options, sink, progress);
    ReliefResult result = m_surface == SurfaceKind::Adaptive
                              ? emitAdaptiveSurface(m_input, m_options, m_mesh, sink, progress)
                              : walkRelief(m_input, m_options, sink, progress);
    // The cube's faces ask no progress; after a cancel they are left out of sink and total alike.
    if (!result.cancelled && m_closure == Closure::Cube)
        result.faces += emitCubeFaces(m_input, m_options, sink);
    return result;
}

template <class P>
ReliefResult BildAuslesen(const RunInput<P> &input, const ReliefOptions &options, FaceSink &sink,
                          const RowProgress &progress)
{
    ReliefMesh<P> mesh(input, options);
    // A cancel here precedes the first face, so the sink has received nothing.
    if (!mesh.prepare(progress))
        return cancelledRun();
    return mesh.emitFaces(sink, progress);
}

template <class P> long long countFaces(const RunInput<P> &input, const ReliefOptions &options)
{
    ReliefMesh<P> mesh(input, options);
    mesh.prepare();
    return mesh.faceCount();
}

// The template bodies live in this source file, so another pixel type needs its own instantiations
// here, besides a RasterTraits specialisation.
template class ReliefMesh<TColor>;
template class ReliefMesh<std::uint16_t>;
template ReliefResult BildAuslesen(const ReliefInput &, const ReliefOptions &, FaceSink &,
                                   const RowProgress &);
template ReliefResult BildAuslesen(const ReliefInput16 &, const ReliefOptions &, FaceSink &,
                                   const RowProgress &);
template long long countFaces(const ReliefInput &, const ReliefOptions &);
template long long countFaces(const ReliefInput16 &, const ReliefOptions &);
