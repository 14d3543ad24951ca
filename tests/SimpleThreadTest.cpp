// The worker: one thread per start, stop requests that let the current job call finish, no lock
// held while a stop waits, and the priority in force before the first call.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "SimpleThread.h"
#include "SoakWatchdog.h"
#include "os/AutoResetEvent.h"
#include "os/ThreadPriority.h"
#include "support/ConnectionFixture.h"

namespace {

using fpdtest::WaitFor;

// Records what its job sees.
class Recorder {
public:
    explicit Recorder(std::chrono::milliseconds callTime = std::chrono::milliseconds(1)) : callTime(callTime)
    {
        worker.SetJob(this, &Recorder::Job);
    }

    void Job()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            // Thread ids are reused once a thread is joined; a thread-local flag is not.
            thread_local bool seen = false;
            threadsSeen += !seen;
            seen = true;
            if (calls == 0) firstCallPriority = os::GetThreadPriority(os::CurrentThreadId());
            lastPriority = os::GetThreadPriority(os::CurrentThreadId());
        }
        ++calls;
        const int running = ++active;
        for (int seen = maxActive; running > seen && !maxActive.compare_exchange_weak(seen, running);) {
        }
        inCall = true;
        std::this_thread::sleep_for(callTime);  // not an interruption point
        inCall = false;
        --active;
        ++finished;
    }

    std::chrono::milliseconds callTime;
    CSimpleJobT<Recorder> worker;
    std::mutex lock;
    int threadsSeen = 0;
    int firstCallPriority = -100;
    int lastPriority = -100;
    std::atomic<int> calls{0};
    std::atomic<int> finished{0};
    std::atomic<bool> inCall{false};
    std::atomic<int> active{0};     // job calls running right now
    std::atomic<int> maxActive{0};  // the most ever running at once
};

// Raising a priority may need a privilege that the test run lacks.
bool CanRaisePriority()
{
    bool raised = false;
    std::thread([&] { raised = os::SetThreadPriority(os::CurrentThreadId(), 1); }).join();
    return raised;
}

TEST(SimpleThreadTest, OneThreadHoweverOftenStartRuns)
{
    Recorder recorder;
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(recorder.worker.Start());
    EXPECT_TRUE(WaitFor([&] { return recorder.calls >= 20; }));
    recorder.worker.Stop();
    EXPECT_EQ(recorder.threadsSeen, 1);
    EXPECT_FALSE(recorder.worker.IsRunning());

    // A restart runs the same job on a new thread.
    recorder.worker.Start();
    EXPECT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> guard(recorder.lock);
        return recorder.threadsSeen == 2;
    }));
    recorder.worker.Stop();
}

TEST(SimpleThreadTest, AStopLetsTheCurrentCallFinishAndCallsNoMore)
{
    Recorder recorder(std::chrono::milliseconds(300));  // longer than the 200 ms timed join
    recorder.worker.Start();
    ASSERT_TRUE(WaitFor([&] { return recorder.inCall.load(); }));
    recorder.worker.Stop();
    EXPECT_FALSE(recorder.inCall);
    EXPECT_EQ(recorder.finished.load(), recorder.calls.load());
    const int calls = recorder.calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(recorder.calls.load(), calls);
}

TEST(SimpleThreadTest, StopsRacingStartsNeverAttachTwoThreads)
{
    Recorder recorder;
    std::thread starter([&] {
        for (int i = 0; i < 200; ++i) recorder.worker.Start();
    });
    std::thread stopper([&] {
        for (int i = 0; i < 200; ++i) recorder.worker.Stop();
    });
    starter.join();
    stopper.join();
    recorder.worker.Stop();
    EXPECT_FALSE(recorder.worker.IsRunning());
    EXPECT_GT(recorder.calls.load(), 0);
    EXPECT_EQ(recorder.maxActive.load(), 1);
    EXPECT_EQ(recorder.finished.load(), recorder.calls.load());
}

// A job whose call lasts until its worker is asked to stop, then runs `whenStopped` and waits for
// `release` (or gives up after a while, so that a worker that blocks fails the test instead of
// hanging it).
class StopProbe {
public:
    StopProbe() { worker.SetJob(this, &StopProbe::Job); }

    void Job()
    {
        ++calls;
        WaitFor([] { return boost::this_thread::interruption_requested(); });
        ++active;
        if (whenStopped) whenStopped();
        released = WaitFor([&] { return release.load(); }, std::chrono::seconds(5));
        --active;
    }

    CSimpleJobT<StopProbe> worker;
    std::function<void()> whenStopped;
    std::atomic<bool> release{false};
    std::atomic<bool> released{false};
    std::atomic<int> calls{0};
    std::atomic<int> active{0};
};

TEST(SimpleThreadTest, AStopThatWaitsHoldsNoLock)
{
    StopProbe probe;
    probe.worker.Start();
    ASSERT_TRUE(WaitFor([&] { return probe.calls > 0; }));
    std::thread stopper([&] { probe.worker.Stop(); });
    EXPECT_TRUE(WaitFor([&] { return probe.active == 1; }));
    // While the stop waits for the call: the worker answers, and a second Stop and a Start wait for
    // it to end instead of running beside it.
    EXPECT_FALSE(probe.worker.IsRunning());
    probe.worker.SetPriorityLevel(0);
    std::atomic<bool> secondStopped{false};
    std::thread second([&] {
        probe.worker.Stop();
        secondStopped = true;
        EXPECT_EQ(probe.active.load(), 0) << "the second Stop returned with the thread still in its call";
        probe.worker.Start();
    });
    probe.release = true;
    stopper.join();
    second.join();
    EXPECT_TRUE(probe.released) << "the call was let go only when the test gave up on the worker";
    EXPECT_TRUE(secondStopped);
    EXPECT_TRUE(probe.worker.IsRunning()) << "the Start after the stop runs a new thread";
    probe.release = true;
    probe.worker.Stop();
}

// The link monitor restarting the receive worker while both are being stopped: the monitor's
// thread has an interruption pending, and its Start must wait out the other worker's stop rather
// than end the monitor's job there.
TEST(SimpleThreadTest, AStartFromAWorkerBeingStoppedWaitsOutTheOtherStopAndStarts)
{
    fpdtest::SoakWatchdog watchdog(std::chrono::seconds(60));
    StopProbe receiver;
    receiver.worker.Start();
    ASSERT_TRUE(WaitFor([&] { return receiver.calls > 0; }));
    std::thread receiverStopper([&] { receiver.worker.Stop(); });
    ASSERT_TRUE(WaitFor([&] { return receiver.active == 1; }));

    StopProbe monitor;
    std::atomic<bool> starting{false};
    std::atomic<bool> interrupted{false};
    monitor.release = true;
    monitor.whenStopped = [&] {
        starting = true;
        try {
            receiver.worker.Start();
        } catch (const boost::thread_interrupted&) {
            interrupted = true;
            throw;
        }
    };
    monitor.worker.Start();
    ASSERT_TRUE(WaitFor([&] { return monitor.calls > 0; }));
    std::thread monitorStopper([&] { monitor.worker.Stop(); });
    ASSERT_TRUE(WaitFor([&] { return starting.load(); }));
    // A Start that gives up does so at once; one that waits is still waiting when this ends.
    EXPECT_FALSE(WaitFor([&] { return interrupted.load(); }, std::chrono::milliseconds(200)))
        << "the pending interruption ended Start's wait for the other stop";
    receiver.release = true;
    watchdog.Add("the test's thread").Watch("join", [&] {
        receiverStopper.join();
        monitorStopper.join();
    });
    EXPECT_TRUE(receiver.worker.IsRunning()) << "the monitor's Start ran a new receive thread";
    receiver.worker.Stop();
}

TEST(SimpleThreadTest, AStartOnTheThreadBeingStoppedNeitherBlocksNorRestarts)
{
    fpdtest::SoakWatchdog watchdog(std::chrono::seconds(60));
    StopProbe probe;
    probe.release = true;
    probe.whenStopped = [&] { probe.worker.Start(); };
    probe.worker.Start();
    ASSERT_TRUE(WaitFor([&] { return probe.calls > 0; }));
    watchdog.Add("the test's thread").Watch("Stop", [&] { probe.worker.Stop(); });
    EXPECT_FALSE(probe.worker.IsRunning());
    const int calls = probe.calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(probe.calls.load(), calls) << "no thread runs the job after Stop";
}

// A job that waits on an event far longer than any test, which its waker signals.
class Sleeper {
public:
    Sleeper() { worker.SetJob(this, &Sleeper::Job, &Sleeper::Wake); }
    void Job()
    {
        ++calls;
        woken = event.Wait(60000);
    }
    void Wake() { event.Set(); }

    CSimpleJobT<Sleeper> worker;
    os::AutoResetEvent event;
    std::atomic<int> calls{0};
    std::atomic<bool> woken{false};
};

TEST(SimpleThreadTest, AStopEndsTheJobsWaitThroughItsWaker)
{
    fpdtest::SoakWatchdog watchdog(std::chrono::seconds(30));
    Sleeper sleeper;
    sleeper.worker.Start();
    ASSERT_TRUE(WaitFor([&] { return sleeper.calls > 0; }));
    watchdog.Add("the test's thread").Watch("Stop", [&] { sleeper.worker.Stop(); });
    EXPECT_TRUE(sleeper.woken) << "the wait ended by the waker's signal, not by its time-out";
    EXPECT_EQ(sleeper.calls.load(), 1);
}

TEST(SimpleThreadTest, EdgeCases)
{
    Recorder idle;
    idle.worker.Stop();  // never started: returns at once
    EXPECT_FALSE(idle.worker.IsRunning());

    // Without a job the thread ends at once; Stop collects it.
    CSimpleJobT<Recorder> empty;
    empty.Start();
    empty.Stop();
    EXPECT_FALSE(empty.IsRunning());

    // Destroying a running worker stops it first.
    auto recorder = std::make_unique<Recorder>();
    recorder->worker.Start();
    ASSERT_TRUE(WaitFor([&] { return recorder->calls > 0; }));
    recorder.reset();
}

TEST(SimpleThreadTest, PriorityAppliesBeforeTheFirstCallAndAtOnceWhileRunning)
{
    if (!CanRaisePriority()) GTEST_SKIP() << "this process may not raise thread priorities";
    Recorder recorder;
    recorder.worker.SetPriorityLevel(1);
    recorder.worker.Start();
    ASSERT_TRUE(WaitFor([&] { return recorder.calls > 0; }));
    EXPECT_EQ(recorder.firstCallPriority, 1);

    recorder.worker.SetPriorityLevel(0);
    const int calls = recorder.calls;
    ASSERT_TRUE(WaitFor([&] { return recorder.calls > calls + 1; }));
    {
        std::lock_guard<std::mutex> guard(recorder.lock);
        EXPECT_EQ(recorder.lastPriority, 0);
    }
    recorder.worker.Stop();
}

}  // namespace
