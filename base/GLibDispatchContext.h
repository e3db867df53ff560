#pragma once

#include "base/DispatchContext.h"

typedef struct _GMainContext GMainContext;

namespace utils::win {

// The dispatch context of a thread that runs a GLib main loop (the GTK thread of the main
// window): each queued dispatch is run from an idle source of that thread's main context. The
// owner calls Stop when its loop has ended, so that no sender waits for a loop that no longer
// runs.
class GLibDispatchContext : public DispatchContext {
public:
    // The context of the calling thread, on its thread-default main context (the global default
    // context when the thread has none of its own).
    static std::shared_ptr<GLibDispatchContext> Create();
    ~GLibDispatchContext() override;

protected:
    void Wake() override;

private:
    GLibDispatchContext();

    GMainContext* m_context;
};

} // namespace utils::win
