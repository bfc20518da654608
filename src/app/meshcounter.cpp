// SPDX-License-Identifier: GPL-3.0-or-later
#include "meshcounter.h"

#include "pipeline.h"

#include <QMetaObject>
#include <QPointer>

MeshCounter::MeshCounter(QObject *parent) : QObject(parent) {}

MeshCounter::~MeshCounter()
{
    stop();
}

void MeshCounter::start(const ReliefSource &source, const ReliefOptions &options)
{
    stop();
    m_cancel = false;
    m_done = false;
    const int generation = ++m_generation;
    m_thread = std::thread([this, &source, options, generation] {
        long long faces = 0, triangles = 0;
        bool finished = false;
        try {
            finished = source.withInput([&](const auto &input) {
                ReliefMesh mesh(input, options);
                if (!mesh.prepare([this](int, int) { return !m_cancel.load(); }) || m_cancel)
                    return false;
                const auto counted = mesh.counts();
                faces = counted.faces;
                triangles = counted.triangles;
                return true;
            });
        } catch (...) {
            // Out of memory, say: the figures stay unknown ("-"); a save would report the error.
        }
        m_done = true;
        if (!finished || m_cancel)
            return;
        // Delivered on the window's thread; a count overtaken by a newer one is dropped there.
        QMetaObject::invokeMethod(
            this,
            [this, generation, faces, triangles] {
                if (generation == m_generation)
                    emit counted(faces, triangles);
            },
            Qt::QueuedConnection);
    });
}

void MeshCounter::stop()
{
    m_cancel = true;
    if (m_thread.joinable())
        m_thread.join();
    // A result already queued for the stopped count is dropped by its generation.
    ++m_generation;
}
