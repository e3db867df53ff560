#include "base/DispatchContext.h"
#include "base/GLibDispatchContext.h"
#include "base/IUIDispatch.h"
#include "base/QueueDispatchContext.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <thread>

using namespace utils::win;

namespace {

// Counts the live copies of the work a dispatch holds, so a test can see that every dispatch
// was destroyed.
struct Tracker {
    // Atomic because a dispatch can be made on one thread and destroyed on another.
    static inline std::atomic<int> live{0};
    Tracker() { ++live; }
    Tracker(const Tracker&) { ++live; }
    // A moved-from tracker is still destroyed later, so a move has to count as a new one.
    Tracker(Tracker&&) noexcept { ++live; }
    ~Tracker() { --live; }
};

// The raw pointer is given up to Post or Send, and the tests never delete it: even after a failed
// call the live count must return to zero.
IUIDispatch* TrackedDispatch(std::function<void()> work)
{
    return MakeUIDispatch([tracker = Tracker(), work = std::move(work)] { work(); });
}

// A thread that owns a window and works off its dispatches until StopLoop.
class Owner {
public:
    virtual ~Owner() = default;
    virtual void StopLoop() = 0;
    WindowHandle Window() const { return &m_window; }
    std::thread::id Id() const { return m_id; }

protected:
    // Must run on the new thread, whose id it records. The promise is set last, so whoever waits
    // finds both the id and the binding in place.
    void Ready(std::shared_ptr<DispatchContext> ctx)
    {
        m_id = std::this_thread::get_id();
        DispatchContext::Bind(Window(), std::move(ctx));
        m_ready.set_value();
    }
    void WaitReady() { m_ready.get_future().wait(); }

    // Destroying a joinable std::thread ends the program, so the derived classes stop and join it
    // in their own destructors.
    std::thread m_thread;

private:
    // Only its address matters: it serves as a unique window handle without any real window.
    int m_window = 0;
    std::thread::id m_id;
    std::promise<void> m_ready;
};

class GLibOwner : public Owner {
public:
    GLibOwner()
    {
        m_thread = std::thread([this] {
            GMainContext* context = g_main_context_new();
            // The private context becomes this thread's default before the dispatch context is
            // created, and the loop below runs that same GMainContext.
            g_main_context_push_thread_default(context);
            m_loop = g_main_loop_new(context, FALSE);
            const auto ctx = GLibDispatchContext::Create();
            Ready(ctx);
            g_main_loop_run(m_loop);
            // Stopping on the owner thread before it ends means that once StopLoop has joined,
            // later posts and sends fail at once.
            ctx->Stop();
            g_main_loop_unref(m_loop);
            g_main_context_pop_thread_default(context);
            g_main_context_unref(context);
        });
        WaitReady();
    }
    ~GLibOwner() override { StopLoop(); }
    void StopLoop() override
    {
        // Makes a second call harmless: a test may stop the loop itself before the destructor does
        // so again.
        if (!m_thread.joinable())
            return;
        // Quit from inside the loop: a quit before the loop has started would be forgotten.
        GSource* quit = g_idle_source_new();
        g_source_set_callback(
            quit,
            [](gpointer loop) {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            m_loop, nullptr);
        g_source_attach(quit, g_main_loop_get_context(m_loop));
        // The context keeps its own reference to the attached source, so this one can go.
        g_source_unref(quit);
        m_thread.join();
    }

private:
    GMainLoop* m_loop = nullptr;
};

class QueueOwner : public Owner {
public:
    QueueOwner()
    {
        m_thread = std::thread([this] {
            const auto ctx = QueueDispatchContext::Create();
            Ready(ctx);
            while (!m_quit)
                ctx->WaitAndRun(std::chrono::milliseconds(5));
            ctx->Stop();
        });
        WaitReady();
    }
    ~QueueOwner() override { StopLoop(); }
    void StopLoop() override
    {
        if (!m_thread.joinable())
            return;
        m_quit = true;
        m_thread.join();
    }

private:
    // Initialised before the constructor's body starts the thread that reads it.
    std::atomic<bool> m_quit{false};
};

class UIDispatch : public testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        Tracker::live = 0;
        if (GetParam())
            m_owner = std::make_unique<GLibOwner>();
        else
            m_owner = std::make_unique<QueueOwner>();
    }
    void TearDown() override
    {
        // The handle is read first because it comes from the owner about to be destroyed.
        // Resetting joins the thread, so the live count below is final.
        const WindowHandle window = m_owner->Window();
        m_owner.reset();
        DispatchContext::Unbind(window);
        EXPECT_EQ(Tracker::live.load(), 0) << "every dispatch is destroyed";
    }

    std::unique_ptr<Owner> m_owner;
};

TEST_P(UIDispatch, SendFromAWorkerRunsOnTheOwnerBeforeItReturns)
{
    std::thread::id ranOn;
    ASSERT_TRUE(TrackedDispatch([&] { ranOn = std::this_thread::get_id(); })->Send(m_owner->Window()));
    EXPECT_EQ(ranOn, m_owner->Id());
}

TEST_P(UIDispatch, SendOnTheOwnerThreadRunsInline)
{
    std::promise<bool> inline_;
    const WindowHandle window = m_owner->Window();
    ASSERT_TRUE(TrackedDispatch([&] {
                    bool ran = false;
                    // This send comes from the thread that would have to serve it; were it queued,
                    // it would wait for itself forever.
                    const bool sent = TrackedDispatch([&] { ran = true; })->Send(window);
                    inline_.set_value(sent && ran);
                })->Post(window));
    auto result = inline_.get_future();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(result.get());
}

TEST_P(UIDispatch, PostRunsEachDispatchOnceInOrder)
{
    // Needs no lock: only the owner thread appends, and this thread reads after the send below has
    // returned.
    std::vector<int> order;
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(TrackedDispatch([&order, i] { order.push_back(i); })->Post(m_owner->Window()));
    // A send queues behind the posts, so they have all run when it returns.
    std::size_t seen = 0;
    ASSERT_TRUE(TrackedDispatch([&] { seen = order.size(); })->Send(m_owner->Window()));
    EXPECT_EQ(seen, 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
}

TEST_P(UIDispatch, AfterTheLoopStopsPostAndSendFailAtOnce)
{
    // The window stays bound to its stopped context, unlike the never bound window in the last
    // test.
    m_owner->StopLoop();
    std::atomic<int> ran{0};
    EXPECT_FALSE(TrackedDispatch([&] { ++ran; })->Post(m_owner->Window()));
    EXPECT_FALSE(TrackedDispatch([&] { ++ran; })->Send(m_owner->Window()));
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(Tracker::live.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, UIDispatch, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "GLib" : "Queue";
                         });

TEST(UIDispatchQueue, QueuedWorkIsReleasedUnrunWhenTheContextStops)
{
    Tracker::live = 0;
    int window = 0;
    const auto ctx = QueueDispatchContext::Create();
    DispatchContext::Bind(&window, ctx);
    std::atomic<int> ran{0};
    ASSERT_TRUE(TrackedDispatch([&] { ++ran; })->Post(&window));
    auto sent =
        std::async(std::launch::async, [&] { return TrackedDispatch([&] { ++ran; })->Send(&window); });
    // A count of two shows that the second thread has begun its dispatch beside the posted one.
    // Whether its send is already queued or arrives after Stop, it must return false.
    while (Tracker::live.load() < 2)
        std::this_thread::yield();
    ctx->Stop();
    EXPECT_FALSE(sent.get());
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(Tracker::live.load(), 0);
    EXPECT_EQ(ctx->RunPending(), 0);
    DispatchContext::Unbind(&window);
}

TEST(UIDispatchQueue, UnknownWindowsAndNullPayloads)
{
    Tracker::live = 0;
    int window = 0;
    std::atomic<int> ran{0};
    EXPECT_FALSE(TrackedDispatch([&] { ++ran; })->Post(&window));
    EXPECT_FALSE(TrackedDispatch([&] { ++ran; })->Send(&window));
    // A null dispatch is accepted and does nothing.
    HandleDispatch(nullptr);
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(Tracker::live.load(), 0);

    // The owner may pump its own queue; a dispatch delivered to it runs once.
    const auto ctx = QueueDispatchContext::Create();
    DispatchContext::Bind(&window, ctx);
    ASSERT_TRUE(TrackedDispatch([&] { ++ran; })->Post(&window));
    // This thread is the owner here, so the post waits in the queue until it is pumped; the return
    // value is the number of dispatches run.
    EXPECT_EQ(ctx->RunPending(), 1);
    EXPECT_EQ(ctx->RunPending(), 0);
    EXPECT_EQ(ran.load(), 1);
    DispatchContext::Unbind(&window);
    EXPECT_EQ(Tracker::live.load(), 0);
}

} // namespace
