// SIGINT and SIGTERM while a command runs: they are asked for, not fatal, and a call blocked when
// one comes (an open of a FIFO, a read) gives up instead of going on waiting, so that the command
// gets to see the request.

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <thread>

#include "connection/StopSignal.h"

namespace {

TEST(StopSignal, ASignalEndsABlockedCallAndIsSeenAsARequest)
{
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const fpdconn::StopSignal stop;
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        std::promise<pthread_t> self;
        // A read of a pipe that no one writes to: it returns only when a signal interrupts it.
        std::future<int> blocked = std::async(std::launch::async, [&] {
            self.set_value(pthread_self());
            char byte;
            return read(pipeFds[0], &byte, 1) < 0 ? errno : 0;
        });
        const pthread_t reader = self.get_future().get();
        // Signals until the call gives up: the first may come before the thread is inside read.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (blocked.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready &&
               std::chrono::steady_clock::now() < deadline)
            pthread_kill(reader, signal);
        if (blocked.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            ADD_FAILURE() << "the read went on waiting after the signal";
            (void)!write(pipeFds[1], "x", 1);  // lets it go
        }
        EXPECT_EQ(blocked.get(), EINTR);
        EXPECT_TRUE(stop.Requested());
        close(pipeFds[0]);
        close(pipeFds[1]);
    }
}

}  // namespace
