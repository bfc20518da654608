// SPDX-License-Identifier: GPL-3.0-or-later
#include "meshwriter.h"

#include "adaptiverelief.h"
#include "relief.h"

template <class P>
ReliefResult writeMesh(const RunInput<P> &input, const ReliefOptions &options, MeshWriter &writer,
                       const RowProgress &progress, const AdaptiveMesh *mesh)
{
    AdaptiveMesh own;
    if (options.adaptive && !mesh) {
        own = meshRelief(input, options, progress);
        if (own.cancelled) {
            ReliefResult cancelled;
            cancelled.cancelled = true;
            return cancelled;
        }
        mesh = &own;
    }
    if (!options.adaptive)
        mesh = nullptr;
    MeshPlan plan;
    plan.columns = input.image.width();
    plan.rows = input.image.height();
    plan.rowOrder = mesh == nullptr;
    // Counting walks the image once without making any face (a few ms per megapixel); the
    // adaptive mesh is counted from the mesh already made.
    if (writer.needsFaceCount())
        plan.faces = mesh ? countAdaptiveFaces(input, options, *mesh) : countFaces(input, options);
    writer.begin(plan);
    ReliefResult result =
        mesh ? emitAdaptiveRelief(input, options, *mesh, writer) : BildAuslesen(input, options, writer, progress);
    result.triangles = writer.triangles();
    if (result.cancelled)
        writer.cancel();
    else
        writer.finish();
    return result;
}

template ReliefResult writeMesh(const ReliefInput &, const ReliefOptions &, MeshWriter &, const RowProgress &,
                                const AdaptiveMesh *);
template ReliefResult writeMesh(const ReliefInput16 &, const ReliefOptions &, MeshWriter &, const RowProgress &,
                                const AdaptiveMesh *);
