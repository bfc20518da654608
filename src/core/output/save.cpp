// SPDX-License-Identifier: GPL-3.0-or-later
#include "save.h"

#include "meshwriter.h"
#include "outputfile.h"
#include "pipeline.h"
#include "rastertraits.h"
#include "solid.h"
#include "stl.h"

#include <algorithm>
#include <memory>

namespace {

// Hands the caller's progress on, and asks it again whenever the file wants to know whether
// the save is still wanted: before every block that goes to the disk, while a row waits for a
// slow disk (the window then keeps serving its events), and at the steps of the commit up to
// the rename. Those questions repeat the last figures, so the bar does not move. Every stage
// that writes thus honours a cancel, also the ones that report no rows: the 3MF's splice, a
// format's tail, the final sync. Once the caller has said no, the answer stays no.
class SaveProgress
{
public:
    SaveProgress(const RowProgress &progress, int rowsTotal) : m_progress(progress), m_total(rowsTotal) {}
    RowProgress perRow()
    {
        if (!m_progress)
            return {};
        return [this](int done, int total) {
            m_done = done;
            m_total = total;
            return ask();
        };
    }
    void attach(OutputFile &file)
    {
        if (m_progress)
            file.setStillWanted([this] { return ask(); });
    }

private:
    bool ask()
    {
        if (!m_cancelled && !m_progress(m_done, m_total))
            m_cancelled = true;
        return !m_cancelled;
    }

    const RowProgress &m_progress;
    int m_done = 0;
    int m_total;
    bool m_cancelled = false;
};

} // namespace

template <class P>
ReliefResult saveRelief(const RunInput<P> &input, const ReliefOptions &options, FileFormat format,
                        const QString &outputPath, const QString &imagePath, const RowProgress &caller)
{
    checkNotSameFile(outputPath, imagePath);
    // Refusals before the file is opened: a 3MF holds closed solids only, a solid needs pixel
    // quads, and ASCII STL's rounded numbers must not print two corners of a solid alike.
    const FormatInfo &info = formatInfo(format);
    if (format == FileFormat::ThreeMf)
        refuseOpenThreeMf(options, outputPath);
    if (options.solid) {
        checkSolid(input, options);
        if (info.checksSolidDigits)
            checkSolidStlText(input, options);
    }
    SaveProgress progress(caller, std::max(input.image.height() - 1, 0));
    try {
        if (info.kind == FormatKind::Surface) {
            // The exact surfaces take the pixel grid whole, whatever the adaptive mesh's setting;
            // the smooth STEP surface takes from it the bound its nodes are chosen to keep. The
            // writers decide that themselves.
            OutputFile file(outputPath);
            progress.attach(file);
            const SaveNames names{imagePath, outputPath, file.folder()};
            const ReliefResult result =
                info.surfaceWriter<P>()(input, options, file, names, progress.perRow());
            if (!result.cancelled)
                file.commitFile();
            return result;
        }
        // The adaptive mesh is made before the file is opened (a cancel then leaves nothing
        // behind), and gives the writer both the face count IGES needs up front and the faces.
        ReliefMesh<P> mesh(input, options);
        if (!mesh.prepare(progress.perRow()))
            return cancelledRun();
        // A solid made smaller is compared with the same solid on the full grid: walls and
        // floor on both sides of the comparison. Counting writes nothing; it asks for a cancel.
        typename ReliefMesh<P>::Counts grid;
        if (options.solid && (options.optimise || options.adaptive)) {
            ReliefOptions full = options;
            full.optimise = false;
            full.adaptive = false;
            const RowProgress ask = progress.perRow();
            grid = ReliefMesh<P>(input, full)
                       .counts(ask ? RowProgress([&ask](int, int total) { return ask(0, total); })
                                   : RowProgress());
            if (grid.cancelled)
                return cancelledRun();
        }
        OutputFile file(outputPath);
        progress.attach(file);
        const SaveNames names{imagePath, outputPath, file.folder()};
        const std::unique_ptr<MeshWriter> writer =
            info.meshWriter(file, options, coordinatesOf(input, options), names);
        ReliefResult result = writeMesh(mesh, *writer, progress.perRow());
        if (!result.cancelled)
            file.commitFile();
        if (grid.faces > 0) {
            result.gridFaces = grid.faces;
            result.gridTriangles = grid.triangles;
        }
        // Cancelled, or an exception on the way: `file` removes its temporary file and the
        // target stays as it was.
        return result;
    } catch (const SaveCancelled &) {
        // Cancelled while bytes went to the file or before the rename: the writer and the file
        // are gone, with the temporary file; the target stays as it was.
        return cancelledRun();
    }
}

template ReliefResult saveRelief(const ReliefInput &, const ReliefOptions &, FileFormat, const QString &,
                                 const QString &, const RowProgress &);
template ReliefResult saveRelief(const ReliefInput16 &, const ReliefOptions &, FileFormat, const QString &,
                                 const QString &, const RowProgress &);

ReliefResult saveRelief(const ReliefSource &source, const ReliefOptions &options, FileFormat format,
                        const QString &outputPath, const QString &imagePath, const RowProgress &progress)
{
    return source.withInput([&](const auto &input) {
        return saveRelief(input, options, format, outputPath, imagePath, progress);
    });
}

void saveBacklit(const ReliefSource &source, const ReliefOptions &options, const BacklitLight &light,
                 const QString &outputPath)
{
    const std::string png =
        source.withInput([&](const auto &input) { return grayPng(backlitPicture(input, options, light)); });
    OutputFile out(outputPath);
    out.writeAt(0, png.data(), png.size());
    out.commitFile();
}
