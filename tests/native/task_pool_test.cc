#include "main/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>

namespace lw {
namespace {

TEST(TaskPool, RunsEveryQueuedJobBeforeShutdownReturns) {
  std::atomic<int> ran{0};
  std::mutex mutex;
  std::set<std::thread::id> threads;
  TaskPool pool(3);
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(pool.submit([&] {
      ++ran;
      std::lock_guard lock(mutex);
      threads.insert(std::this_thread::get_id());
    }));
  }
  pool.shutdown();
  EXPECT_EQ(ran.load(), 200);
  EXPECT_LE(threads.size(), 3u);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(TaskPool, RefusesJobsAfterShutdownAndSurvivesThrowingJobs) {
  std::atomic<int> ran{0};
  TaskPool pool(1);
  ASSERT_TRUE(pool.submit([] { throw std::runtime_error("boom"); }));
  ASSERT_TRUE(pool.submit([&] { ++ran; }));
  pool.shutdown();
  EXPECT_EQ(ran.load(), 1);
  EXPECT_FALSE(pool.submit([&] { ++ran; }));
  pool.shutdown();  // a second shutdown is harmless
  EXPECT_EQ(ran.load(), 1);
}

TEST(TaskPool, RunsJobsSideBySide) {
  // Two jobs that each wait for the other can only finish on two threads at once.
  TaskPool pool(2);
  std::atomic<int> arrived{0};
  std::atomic<int> finished{0};
  for (int i = 0; i < 2; ++i) {
    pool.submit([&] {
      ++arrived;
      while (arrived.load() < 2) std::this_thread::yield();
      ++finished;
    });
  }
  pool.shutdown();
  EXPECT_EQ(finished.load(), 2);
}

TEST(TaskPool, TheIdleHookRunsOnlyWhenTheLastJobEndsWithNothingQueued) {
  std::atomic<int> idle{0};
  std::atomic<bool> release{false};
  std::atomic<int> running{0};
  TaskPool pool(2, [&] {
    EXPECT_EQ(running.load(), 0);  // never while a job still runs
    ++idle;
  });
  // Two jobs held side by side, then five queued behind them: one idle moment at the end.
  for (int i = 0; i < 7; ++i) {
    ASSERT_TRUE(pool.submit([&] {
      ++running;
      while (!release.load()) std::this_thread::yield();
      --running;
    }));
  }
  release = true;
  pool.shutdown();
  EXPECT_EQ(idle.load(), 1);

  // A job submitted after the pool went idle makes another idle moment.
  std::atomic<int> again{0};
  TaskPool single(1, [&] { ++again; });
  for (int i = 0; i < 3; ++i) {
    std::atomic<bool> done{false};
    ASSERT_TRUE(single.submit([&] { done = true; }));
    while (again.load() < i + 1) std::this_thread::yield();
    EXPECT_TRUE(done.load());
  }
  single.shutdown();
  EXPECT_EQ(again.load(), 3);
}

TEST(TaskPool, DefaultSizeFollowsProcessorsWithinBounds) {
  EXPECT_EQ(TaskPool::default_size(0), 4u);
  EXPECT_EQ(TaskPool::default_size(8), 8u);
  EXPECT_EQ(TaskPool::default_size(64), 16u);
}

}  // namespace
}  // namespace lw
