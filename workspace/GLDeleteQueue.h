#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

// The buffer and texture names of the 3D view that are no longer wanted. Any thread hands a name
// in and goes on at once; the 3D view's frame takes them all out with its context current and
// deletes them there. Nobody ever waits for the window's thread to free GL objects, so a worker
// may free a model while it holds a lock that the frame takes.
//
// The queue outlives every other object of the program: models freed during the shutdown, after
// the 3D view and its context are gone, still hand their names in (they are then never deleted,
// as the context that made them no longer exists).
class GLDeleteQueue {
public:
    // What a frame takes out of the queue, in the order the names came in.
    struct Names {
        std::vector<std::uint32_t> buffers;
        std::vector<std::uint32_t> textures;
    };

    static GLDeleteQueue& Instance();

    GLDeleteQueue(const GLDeleteQueue&) = delete;
    GLDeleteQueue& operator=(const GLDeleteQueue&) = delete;

    // Queues nName unless it is 0, and sets it to 0.
    void QueueBuffer(std::uint32_t& nName);
    void QueueTexture(std::uint32_t& nName);
    // Empties the queue into the answer; call it on the window's thread with its context current
    // and delete every name it gives.
    Names TakeAll();

private:
    GLDeleteQueue() = default;
    ~GLDeleteQueue() = default;
    void Queue(std::vector<std::uint32_t>& list, std::uint32_t& nName);

    std::mutex m_mutex;
    Names m_names;
};
