#pragma once

#include "slicer/ProgCmdList.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

// The records of one compiled layer of a job, owned until they are taken.
struct CompiledLayer {
    CompiledLayer() = default;
    CompiledLayer(const CompiledLayer&) = delete;
    CompiledLayer& operator=(const CompiledLayer&) = delete;
    ~CompiledLayer() { FreeProgCmds(records); }

    // The layer's number; 0 for the closing records of a job without layers.
    int nLayer = 0;
    // The job's last records.
    bool bLast = false;
    ProgCmdList records;
    // Records that follow `records`, not yet on the heap: the sending thread puts them there.
    std::vector<ProgCmd> plainRecords;
};

// Layers handed from the thread that compiles a job's records to the thread that sends them,
// in order, at most a few ahead. Either side may stop: the compiling side ends (Finish, with
// the error that ended it, if any), the sending side gives up (Stop), which makes every later
// Push fail at once.
class CCompiledLayerQueue {
public:
    explicit CCompiledLayerQueue(std::size_t nAhead);
    CCompiledLayerQueue(const CCompiledLayerQueue&) = delete;
    CCompiledLayerQueue& operator=(const CCompiledLayerQueue&) = delete;

    // Waits for room; false, dropping the layer, once the sending side has stopped.
    bool Push(std::unique_ptr<CompiledLayer> pLayer);
    void Finish(std::exception_ptr error);
    bool Stopped() const;

    // The next layer, waiting for it; null once the compiling side has finished and every layer
    // was taken. Throws what ended the compiling side.
    std::unique_ptr<CompiledLayer> Pop();
    void Stop();

private:
    const std::size_t m_nAhead;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::unique_ptr<CompiledLayer>> m_layers;
    bool m_bFinished = false;
    bool m_bStopped = false;
    std::exception_ptr m_error;
};
