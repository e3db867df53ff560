#include "workspace/GLDeleteQueue.h"

#include <utility>

GLDeleteQueue& GLDeleteQueue::Instance()
{
    // Never destroyed: a worker or a singleton torn down late may still hand names in.
    static GLDeleteQueue* const s_pQueue = new GLDeleteQueue;
    return *s_pQueue;
}

void GLDeleteQueue::QueueBuffer(std::uint32_t& nName)
{
    Queue(m_names.buffers, nName);
}

void GLDeleteQueue::QueueTexture(std::uint32_t& nName)
{
    Queue(m_names.textures, nName);
}

void GLDeleteQueue::Queue(std::vector<std::uint32_t>& list, std::uint32_t& nName)
{
    if (nName == 0)
        return;
    const std::lock_guard lock(m_mutex);
    list.push_back(std::exchange(nName, 0));
}

GLDeleteQueue::Names GLDeleteQueue::TakeAll()
{
    const std::lock_guard lock(m_mutex);
    return std::exchange(m_names, Names{});
}
