// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "options.h"
#include "reliefsource.h"

#include <QObject>

#include <atomic>
#include <thread>

/// Counts the faces and triangles a run would write, on a thread of its own, so that the window
/// can show figures of the adaptive mesh (seconds for a large photo) without freezing. One count
/// at a time: a new one cancels the one running. The source must stay unchanged while a count
/// runs: call stop() before changing or replacing it.
class MeshCounter : public QObject
{
    Q_OBJECT
public:
    explicit MeshCounter(QObject *parent = nullptr);
    ~MeshCounter() override;

    /// Starts counting the mesh of `options` over `source` (cancelling a count still running).
    void start(const ReliefSource &source, const ReliefOptions &options);
    /// Cancels a running count and waits for its thread; no counted() follows for it.
    void stop();
    /// True while a count runs.
    bool busy() const { return m_thread.joinable() && !m_done; }

signals:
    /// The faces (as IGES writes them) and triangles (as STL writes them) of the last start().
    void counted(long long faces, long long triangles);

private:
    std::thread m_thread;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_done{true};
    int m_generation = 0;
};
