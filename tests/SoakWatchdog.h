#pragma once
// Ends the soak with a message when a call does not return in time: a deadlock would otherwise
// hang the test until ctest's time-out, without a word about where.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

namespace fpdtest {

class SoakWatchdog {
public:
    // One thread's watched calls.
    class Actor {
    public:
        explicit Actor(const char* name) : name(name) {}

        // Runs `call`, which must return within the watchdog's limit.
        template <class Call>
        void Watch(const char* what, Call&& call)
        {
            current.store(what);
            since.store(NowMs());
            call();
            since.store(0);
        }

    private:
        friend class SoakWatchdog;
        const char* const name;
        std::atomic<const char*> current{""};
        std::atomic<long long> since{0};  // when the current call began, 0 between calls
    };

    explicit SoakWatchdog(std::chrono::seconds limit) : limitMs(limit.count() * 1000), thread([this] { Run(); }) {}

    ~SoakWatchdog()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
    }

    SoakWatchdog(const SoakWatchdog&) = delete;
    SoakWatchdog& operator=(const SoakWatchdog&) = delete;

    Actor& Add(const char* name)
    {
        std::lock_guard<std::mutex> guard(lock);
        return actors.emplace_back(name);
    }

private:
    static long long NowMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    void Run()
    {
        std::unique_lock<std::mutex> guard(lock);
        while (!wake.wait_for(guard, std::chrono::milliseconds(250), [this] { return stopping; })) {
            for (const Actor& actor : actors) {
                const long long since = actor.since.load();
                if (since == 0 || NowMs() - since < limitMs) continue;
                std::fprintf(stderr, "soak watchdog: %s is stuck in %s for %lld s\n", actor.name, actor.current.load(),
                             (NowMs() - since) / 1000);
                std::fflush(stderr);
                std::abort();
            }
        }
    }

    const long long limitMs;
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;          // guarded by lock
    std::deque<Actor> actors;       // guarded by lock; a deque keeps the references handed out valid
    std::thread thread;             // last: it runs once everything above is set
};

}  // namespace fpdtest
