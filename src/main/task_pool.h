// A fixed number of worker threads that run the commands that can take long.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lw {

class TaskPool {
 public:
  // A pool of `threads` workers (at least one), started on the first submit.
  explicit TaskPool(unsigned threads);
  // Shuts down: see shutdown().
  ~TaskPool();

  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues `job` to run on a worker; false (job dropped) once shutdown has begun. A job that
  // throws ends only itself.
  bool submit(std::function<void()> job);

  // Stops taking jobs, lets the workers finish every queued one, and joins them.
  // Idempotent; must not be called from a job.
  void shutdown();

  // The number of worker threads.
  unsigned size() const { return size_; }

  // The worker count for this computer: its processors, at least 4 (tasks may wait on locks
  // or a child process) and at most 16.
  static unsigned default_size(unsigned processors);

 private:
  void work();

  const unsigned size_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
  bool stopping_ = false;
};

}  // namespace lw
