/*
 * Checks the queue that collects GL buffer and texture names for later deletion. Names go in
 * through QueueBuffer and QueueTexture and come out in two lists through TakeAll, which empties
 * the queue. No GL call is made, so the names are plain numbers.
 */
#include "workspace/GLDeleteQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

TEST(GLDeleteQueue, QueuesNonZeroNamesInOrderAndClearsThem)
{
    GLDeleteQueue& queue = GLDeleteQueue::Instance();
    // The queue is shared by the whole process; this drops names left by earlier tests.
    queue.TakeAll();
    std::uint32_t names[] = {7, 0, 9};
    std::uint32_t texture = 5;
    std::uint32_t noTexture = 0;
    for (std::uint32_t& name : names)
        queue.QueueBuffer(name);
    queue.QueueTexture(texture);
    queue.QueueTexture(noTexture);
    // Queuing takes the name by reference and sets the caller's variable to 0.
    EXPECT_EQ(names[0] + names[1] + names[2] + texture, 0u);

    const GLDeleteQueue::Names taken = queue.TakeAll();
    EXPECT_EQ(taken.buffers, (std::vector<std::uint32_t>{7, 9}));
    EXPECT_EQ(taken.textures, (std::vector<std::uint32_t>{5}));
    const GLDeleteQueue::Names again = queue.TakeAll();
    EXPECT_TRUE(again.buffers.empty());
    EXPECT_TRUE(again.textures.empty());
}

// Workers queue while the frame drains: every name comes out exactly once.
TEST(GLDeleteQueue, NamesFromManyThreadsComeOutOnce)
{
    constexpr std::uint32_t kThreads = 4;
    constexpr std::uint32_t kPerThread = 5000;
    GLDeleteQueue& queue = GLDeleteQueue::Instance();
    queue.TakeAll();
    std::vector<std::thread> workers;
    for (std::uint32_t t = 0; t < kThreads; ++t)
        workers.emplace_back([&queue, t] {
            for (std::uint32_t i = 1; i <= kPerThread; ++i) {
                // Thread 0 queues 1 to 5000 and thread 3 queues 15001 to 20000, so no name is 0 or
                // repeated.
                std::uint32_t buffer = t * kPerThread + i;
                std::uint32_t texture = buffer;
                queue.QueueBuffer(buffer);
                queue.QueueTexture(texture);
            }
        });
    std::vector<std::uint32_t> buffers;
    std::vector<std::uint32_t> textures;
    auto drain = [&] {
        GLDeleteQueue::Names taken = queue.TakeAll();
        buffers.insert(buffers.end(), taken.buffers.begin(), taken.buffers.end());
        textures.insert(textures.end(), taken.textures.begin(), taken.textures.end());
    };
    // Drains against running workers until half of the 20000 buffers are out.
    while (buffers.size() < kThreads * kPerThread / 2)
        drain();
    for (std::thread& worker : workers)
        worker.join();
    // Must follow the joins, or names queued late would be missed.
    drain();
    for (std::vector<std::uint32_t>* pNames : {&buffers, &textures}) {
        std::sort(pNames->begin(), pNames->end());
        ASSERT_EQ(pNames->size(), kThreads * kPerThread);
        // Once sorted, a lost or doubled name breaks the run 1 to 20000.
        for (std::uint32_t i = 0; i < pNames->size(); ++i)
            ASSERT_EQ((*pNames)[i], i + 1);
    }
}

} // namespace
