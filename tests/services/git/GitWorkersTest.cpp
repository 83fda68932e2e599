/*
 * Tests GitWorkers, which runs work items, each with a completion callback, on a limited set of
 * workers and counts running, waiting and slow items. One test shows that hung items past the slow
 * time stop keeping later work waiting. Another shows that work started with the third argument
 * true goes ahead of work already waiting.
 */
#include "services/git/GitWorkers.h"

#include "support/AppStateTestSupport.h"

#include <gtest/gtest.h>

#include <QSemaphore>

#include <atomic>
#include <chrono>

using namespace kestrum;
using namespace std::chrono_literals;

// Readings that never end hold no worker for long: work started after them runs while they still wait.
TEST(GitWorkers, HungWorkLeavesTheWorkersToTheWorkBehindIt) {
    GitWorkers workers(2, 50ms);
    QSemaphore hang;
    std::atomic<int> started{0};
    int ended = 0;
    constexpr int hungCount = 7;
    for (int i = 0; i < hungCount; ++i) {
        workers.start(
            [&] {
                ++started;
                hang.acquire();
            },
            [&] { ++ended; });
    }
    // With two workers, two of the seven hung items run and five wait; after 50 ms the waiting
    // ones are started anyway, which is why running later reaches seven.
    EXPECT_EQ(workers.runningCount(), 2);
    EXPECT_EQ(workers.waitingCount(), hungCount - 2);
    bool quick = false;
    workers.start([] {}, [&] { quick = true; });
    ASSERT_TRUE(waitFor([&] { return quick; }, 60'000));
    EXPECT_EQ(started.load(), hungCount);
    // No completion callback has run, since every body is still blocked on hang.
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(workers.runningCount(), hungCount);
    EXPECT_GE(workers.slowCount(), hungCount - 2);

    hang.release(hungCount);
    ASSERT_TRUE(waitFor([&] { return ended == hungCount; }, 60'000));
    EXPECT_EQ(workers.runningCount(), 0);
}

// Work the user waits for goes before the work that waits for a worker.
TEST(GitWorkers, TheUsersWorkGoesFirst) {
    GitWorkers workers(1, 1h);
    QSemaphore hold;
    QStringList order;
    workers.start([&] { hold.acquire(); }, [&] { order.append(u"held"_qs); });
    workers.start([] {}, [&] { order.append(u"automatic"_qs); });
    // The true third argument lets this item pass the one queued before it once the single worker
    // is free.
    workers.start([] {}, [&] { order.append(u"asked"_qs); }, true);
    EXPECT_EQ(workers.waitingCount(), 2);
    hold.release();
    ASSERT_TRUE(waitFor([&] { return order.size() == 3; }, 60'000));
    EXPECT_EQ(order, (QStringList{u"held"_qs, u"asked"_qs, u"automatic"_qs}));
}
