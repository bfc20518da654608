// SPDX-License-Identifier: GPL-3.0-or-later
#include "meshwriter.h"

#include "relief.h"

// Makes one complete pass from image to writer: the plan goes in first, BildAuslesen then feeds
// the writer, and either cancel or finish ends it. An exception on the way skips both.
template <class P>
ReliefResult writeMesh(const RunInput<P> &input, const ReliefOptions &options, MeshWriter &writer,
                       const RowProgress &progress)
{
    MeshPlan plan;
    plan.columns = input.image.width();
    plan.rows = input.image.height();
    // Counting walks the image once without making any face (a few ms per megapixel).
    if (writer.needsFaceCount())
        plan.faces = countFaces(input, options);
    writer.begin(plan);
    ReliefResult result = BildAuslesen(input, options, writer, progress);
    // Taken from the writer for cancelled runs too, replacing any count BildAuslesen returned.
    result.triangles = writer.triangles();
    if (result.cancelled)
        writer.cancel();
    else
        writer.finish();
    return result;
}

// The template's body is in this source file, so another pixel type needs its own instantiation
// here to link.
template ReliefResult writeMesh(const ReliefInput &, const ReliefOptions &, MeshWriter &, const RowProgress &);
template ReliefResult writeMesh(const ReliefInput16 &, const ReliefOptions &, MeshWriter &, const RowProgress &);
