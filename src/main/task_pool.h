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

// Hands the memory the allocator holds free, in every thread's arena, back to the system.
void release_free_memory();

class TaskPool {
 public:
  // A pool of `threads` workers (at least one), started on the first submit. Whenever the
  // last running job ends with nothing queued, `when_idle` runs on that worker: by default
  // release_free_memory, so what a big job (an export, a PDF) freed goes back to the system
  // while the app rests instead of staying with the worker's allocator.
  explicit TaskPool(unsigned threads, std::function<void()> when_idle = release_free_memory);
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
  const std::function<void()> when_idle_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
  bool stopping_ = false;
  unsigned running_ = 0;  // jobs taken from the queue and not yet ended
};

}  // namespace lw
