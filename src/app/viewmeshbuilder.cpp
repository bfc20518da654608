// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewmeshbuilder.h"

#include <QMetaObject>

#include <algorithm>
#include <new>

// Runs one meshing job at a time on a worker thread and hands the outcome back through the event
// loop of the object's own thread. start() stops the job before it, then the worker builds the
// optional coarse mesh, may take the view mesh's tolerance from that mesh's box, and builds the
// view mesh. Cancelling and progress cross the threads as atomics; m_busy and m_generation are
// touched on the owner's side only. Because stop() joins, the worker never outlives the object it
// points to.
ViewMeshBuilder::ViewMeshBuilder(std::shared_ptr<const ReliefSource> source, const ReliefOptions &options,
                                 QObject *parent)
    : QObject(parent), m_source(std::move(source)), m_options(options)
{
}

ViewMeshBuilder::~ViewMeshBuilder()
{
    // The worker uses this object's members, so it has to be joined before they are destroyed.
    stop();
}

double ViewMeshBuilder::levelStep() const
{
    // An image of one gray level has range 0 and gets step 0 instead of a division by zero. A
    // Tiefe3D of 10 over levels 0 to 255 gives about 0.039.
    const int range = m_source->maxLevel() - m_source->minLevel();
    return range > 0 ? m_options.values.Tiefe3D / range : 0.0;
}

void ViewMeshBuilder::start(Job job)
{
    // The old worker must be gone before m_cancel is cleared, or it would see the request
    // withdrawn and carry on.
    stop();
    m_cancel = false;
    m_busy = true;
    m_progress = 0;
    const int generation = ++m_generation;
    m_thread = std::thread([this, job = std::move(job), generation] {
        Result result;
        QString error;
        bool complete = false;
        try {
            complete = m_source->withInput([&](const auto &input) {
                if (job.coarse) {
                    result.coarse = std::make_shared<ViewMesh>();
                    if (!buildViewMesh(input, *job.coarse, *result.coarse,
                                       [this](int, int) { return !m_cancel.load(); }))
                        return false;
                }
                ViewMeshRequest view = job.view;
                if (job.toleranceFor && result.coarse)
                    view.tolerance = job.toleranceFor(result.coarse->box());
                result.tolerance = view.tolerance;
                const double step = levelStep();
                // The estimate wants the tolerance in gray levels: 0.1 with a step of 0.04 is 2.5
                // levels. Step 0 stands for a flat image, where a huge tolerance is passed
                // instead.
                if (view.reduction == 1 && job.triangleLimit < SIZE_MAX &&
                    estimatedTriangles(input.image, step > 0 ? view.tolerance / step : 1e9) >
                        double(job.triangleLimit)) {
                    // Finer than any screen shows and more than could be drawn (noise at every
                    // pixel, say): a reduced copy, which bounds the time and memory it costs.
                    view.reduction =
                        reductionFactor(input.image.width(), input.image.height(),
                                        std::min(kReducedSquares, (long long)(job.triangleLimit / 4)));
                }
                auto mesh = std::make_shared<ViewMesh>();
                bool tooLarge = false;
                const bool done = buildViewMesh(input, view, *mesh, [&](int rows, int total) {
                    // The meshing reports its rows, then handing the triangles over reports its
                    // share again from 0: the bar shows the meshing and stays full after it.
                    m_progress = std::max(m_progress.load(), total > 0 ? double(rows) / total : 1.0);
                    tooLarge = mesh->triangleCount() > job.triangleLimit;
                    return !m_cancel.load() && !tooLarge;
                });
                // Passing the limit counts as a completed job with a null view, so finished() is
                // emitted and not failed(); only a cancel makes it incomplete.
                if (tooLarge || mesh->triangleCount() > job.triangleLimit)
                    return !m_cancel.load();
                if (done)
                    result.view = std::move(mesh);
                return done;
            });
        } catch (const std::bad_alloc &) {
            error = tr("Not enough memory for the 3D preview.");
        } catch (const std::exception &e) {
            error = QString::fromStdString(e.what());
        }
        if (m_cancel)
            return;
        if (!complete && error.isEmpty())
            error = tr("The 3D preview could not be made.");
        // Delivered on the window's thread; a job overtaken by a newer one is dropped there.
        QMetaObject::invokeMethod(
            this,
            [this, generation, result, error] {
                // stop() may run after this call was queued; it raises m_generation, so the stale
                // result is dropped here.
                if (generation != m_generation)
                    return;
                m_busy = false;
                if (error.isEmpty())
                    emit finished(result);
                else
                    emit failed(error);
            },
            Qt::QueuedConnection);
    });
}

void ViewMeshBuilder::stop()
{
    m_cancel = true;
    if (m_thread.joinable())
        m_thread.join();
    ++m_generation;
    m_busy = false;
}
