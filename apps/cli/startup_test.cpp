/*
 * Tests the start-up task runner with fake tasks and the banner byte for byte, with no network or
 * terminal. The concurrency test proves overlap by making each task wait for the other, not by
 * measuring time.
 */
#include "apps/cli/startup.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quillmesh::cli {
namespace {

// Each task waits, with a generous bound, until the other has started. Run one after
// the other, the first would give up waiting; run side by side, both see each other.
class Rendezvous {
public:
    // The first caller raises the count to 1 and sleeps, releasing the mutex; the second raises it
    // to 2 and wakes it. Gives false when ten seconds pass alone.
    bool arrive_and_wait_for_other() {
        std::unique_lock lock(mutex_);
        ++arrived_;
        cv_.notify_all();
        // The predicate is tested under the lock before sleeping, so a wake-up sent earlier is not
        // lost. The count never goes back, so one object serves one meeting.
        return cv_.wait_for(lock, std::chrono::seconds(10), [this] { return arrived_ == 2; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int arrived_ = 0;
};

TEST(StartupTasks, InteractiveRunsBothSideBySideAndAwaitsBoth) {
    Rendezvous rendezvous;
    std::atomic<bool> event_saw_update{false};
    std::atomic<bool> event_done{false};
    const StartupTasks tasks{
        [&] {
            event_saw_update = rendezvous.arrive_and_wait_for_other();
            // Set last, so reading true afterwards shows that the runner waited for the task's
            // end.
            event_done = true;
        },
        [&]() -> std::optional<std::string> {
            if (!rendezvous.arrive_and_wait_for_other()) return std::nullopt;
            return std::string("  notice\n");
        },
    };
    EXPECT_EQ(run_startup_tasks(tasks, true), "  notice\n");
    // If the event ran to its end first, it would time out while the later update still met a
    // count of 2 and gave its notice; only this check would then fail.
    EXPECT_TRUE(event_saw_update);
    EXPECT_TRUE(event_done);
}

TEST(StartupTasks, NonInteractiveSendsTheEventButSkipsTheUpdateCheck) {
    std::atomic<int> events{0};
    std::atomic<int> checks{0};
    const StartupTasks tasks{
        [&] { ++events; },
        [&]() -> std::optional<std::string> {
            ++checks;
            return std::string("  notice\n");
        },
    };
    EXPECT_EQ(run_startup_tasks(tasks, false), std::nullopt);
    EXPECT_EQ(events, 1);
    EXPECT_EQ(checks, 0);
}

TEST(Banner, ExactBytes) {
    // The three bytes E2 97 86 are the UTF-8 form of U+25C6. The version is spelled out, so this
    // test has to change together with `remote::kVersion`.
    EXPECT_EQ(banner(), "\x1b[1;35m\xE2\x97\x86\x1b[0m \x1b[1mQuillMesh\x1b[0m \x1b[2mv0.27.0\x1b[0m\n");
    EXPECT_EQ(banner(false), "\xE2\x97\x86 QuillMesh v0.27.0\n");
}

}  // namespace
}  // namespace quillmesh::cli
