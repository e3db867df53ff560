/*
 * Drives a DispatchContext from a GLib main loop: each Wake attaches a one-shot source to the main
 * context that was the default of the creating thread, and its callback drains the queue.
 */
#include "base/GLibDispatchContext.h"

#include <glib.h>

namespace utils::win {

namespace {

gboolean RunQueued(gpointer data)
{
    if (const auto ctx = static_cast<std::weak_ptr<DispatchContext>*>(data)->lock())
        ctx->RunPending();
    return G_SOURCE_REMOVE;
}

void ForgetContext(gpointer data)
{
    delete static_cast<std::weak_ptr<DispatchContext>*>(data);
}

} // namespace

std::shared_ptr<GLibDispatchContext> GLibDispatchContext::Create()
{
    return std::shared_ptr<GLibDispatchContext>(new GLibDispatchContext());
}

GLibDispatchContext::GLibDispatchContext() : m_context(g_main_context_ref_thread_default()) {}

GLibDispatchContext::~GLibDispatchContext()
{
    Stop();
    g_main_context_unref(m_context);
}

void GLibDispatchContext::Wake()
{
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    // The source holds only a weak pointer, so a pending wake-up does not keep the context alive;
    // GLib calls ForgetContext to free that pointer when the source is destroyed.
    g_source_set_callback(source, RunQueued, new std::weak_ptr<DispatchContext>(weak_from_this()),
                          ForgetContext);
    g_source_attach(source, m_context);
    g_source_unref(source);
}

} // namespace utils::win
