// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "reliefsource.h"
#include "viewmesh.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

/// Makes the 3D preview's meshes of a large relief on a thread of its own, so that the window
/// stays responsive: the first picture, and a finer one whenever the user zooms in. One job at a
/// time: a new one cancels the one running. The builder holds the image it meshes, so the main
/// window may load another while a job runs.
class ViewMeshBuilder : public QObject
{
    Q_OBJECT
public:
    ViewMeshBuilder(std::shared_ptr<const ReliefSource> source, const ReliefOptions &options,
                    QObject *parent = nullptr);
    ~ViewMeshBuilder() override;

    /// A job: the view mesh at a bound, and optionally a coarse mesh first. When `toleranceFor`
    /// is set, it chooses the view mesh's bound from the coarse mesh's box (the first picture:
    /// the view's scale depends on the relief's extent).
    struct Job
    {
        ViewMeshRequest view;
        std::optional<ViewMeshRequest> coarse;
        std::function<double(const PreviewBox &)> toleranceFor;
        /// More triangles than this and the view mesh is given up (finished() reports it).
        std::size_t triangleLimit = SIZE_MAX;
    };
    /// Pixel squares of the reduced copy a view mesh is made from when the full image would
    /// pass the job's triangle limit (at most a quarter of the limit: two triangles a square at
    /// worst, and room to spare).
    static constexpr long long kReducedSquares = 500000;
    /// Starts a job, cancelling one still running.
    void start(Job job);
    /// Cancels a running job and waits for its thread; nothing is reported for it.
    void stop();
    /// True from start() until its result is delivered or the job stopped.
    bool busy() const { return m_busy; }
    /// The share of the running job done, 0 to 1.
    double progress() const { return m_progress.load(); }

    const ReliefOptions &options() const { return m_options; }
    int width() const { return m_source->width(); }
    int height() const { return m_source->height(); }
    double aspectRatio() const { return m_source->aspectRatio(); }
    /// Tiefe3D over the gray range: the height of one level step.
    double levelStep() const;

    struct Result
    {
        std::shared_ptr<ViewMesh> view;   ///< null when it passed the triangle limit
        std::shared_ptr<ViewMesh> coarse; ///< null when the job asked for none
        double tolerance = 0;             ///< the view mesh's bound, also when it was given up
    };

signals:
    /// The job's meshes, on the window's thread.
    void finished(const ViewMeshBuilder::Result &result);
    /// The job failed (out of memory, say), with the reason.
    void failed(const QString &message);

private:
    std::shared_ptr<const ReliefSource> m_source;
    ReliefOptions m_options;
    std::thread m_thread;
    std::atomic<bool> m_cancel{false};
    bool m_busy = false;
    std::atomic<double> m_progress{0};
    int m_generation = 0;
};
