// SPDX-License-Identifier: GPL-3.0-or-later
#include "meshwriter.h"

template <class P>
ReliefResult writeMesh(const ReliefMesh<P> &mesh, MeshWriter &writer, const RowProgress &progress)
{
    MeshPlan plan;
    // The pixel walk and the solid hand over their faces row by row from the top; the adaptive
    // mesh's triangles span many rows.
    plan.rowOrder = mesh.surface() != SurfaceKind::Adaptive;
    const bool wantTriangles = writer.needsTriangleCount() && mesh.surface() == SurfaceKind::Adaptive;
    if (writer.needsFaceCount() || wantTriangles) {
        // Counting writes nothing and moves no bar: it asks the progress at row 0, for a cancel
        // only. A cancel while counting ends the run before begin().
        RowProgress ask;
        if (progress)
            ask = [&progress](int, int total) { return progress(0, total); };
        const auto counted = mesh.counts(ask);
        if (counted.cancelled)
            return cancelledRun();
        if (writer.needsFaceCount())
            plan.faces = counted.faces;
        if (wantTriangles)
            plan.triangles = counted.triangles;
    }
    writer.begin(plan);
    ReliefResult result = mesh.emitFaces(writer, progress);
    result.triangles = writer.triangles();
    if (result.cancelled)
        writer.cancel();
    else
        writer.finish();
    return result;
}

template <class P>
ReliefResult writeMesh(const RunInput<P> &input, const ReliefOptions &options, MeshWriter &writer,
                       const RowProgress &progress)
{
    ReliefMesh<P> mesh(input, options);
    if (!mesh.prepare(progress))
        return cancelledRun();
    return writeMesh(mesh, writer, progress);
}

template ReliefResult writeMesh(const ReliefMesh<TColor> &, MeshWriter &, const RowProgress &);
template ReliefResult writeMesh(const ReliefMesh<std::uint16_t> &, MeshWriter &, const RowProgress &);
template ReliefResult writeMesh(const ReliefInput &, const ReliefOptions &, MeshWriter &,
                                const RowProgress &);
template ReliefResult writeMesh(const ReliefInput16 &, const ReliefOptions &, MeshWriter &,
                                const RowProgress &);
