#include "main/task_pool.h"

#include <malloc.h>

#include <algorithm>

namespace lw {

void release_free_memory() { (void)::malloc_trim(0); }

TaskPool::TaskPool(unsigned threads, std::function<void()> when_idle)
    : size_(std::max(threads, 1u)), when_idle_(std::move(when_idle)) {}

TaskPool::~TaskPool() { shutdown(); }

unsigned TaskPool::default_size(unsigned processors) {
  return std::clamp(processors, 4u, 16u);
}

bool TaskPool::submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    if (workers_.empty()) {
      workers_.reserve(size_);
      for (unsigned i = 0; i < size_; ++i) workers_.emplace_back([this] { work(); });
    }
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void TaskPool::shutdown() {
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    workers.swap(workers_);
  }
  wake_.notify_all();
  for (std::thread& worker : workers) worker.join();
}

void TaskPool::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and nothing left to run
      job = std::move(queue_.front());
      queue_.pop_front();
      ++running_;
    }
    try {
      job();
    } catch (...) {
      // The job's owner answers its own failures; the worker must survive.
    }
    job = nullptr;  // what the job holds is freed before the memory is handed back
    bool idle = false;
    {
      std::lock_guard lock(mutex_);
      idle = --running_ == 0 && queue_.empty();
    }
    if (idle && when_idle_) when_idle_();
  }
}

}  // namespace lw
