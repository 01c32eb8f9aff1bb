// SPDX-License-Identifier: GPL-3.0-or-later
// Work shared among a few threads, its results taken in the order it was
// given: frames coded side by side and written one after the other. What
// each job makes depends only on what it was given, so the output is the
// same for any number of threads.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace platform::recording {

// How many threads the recorders use beside the program's own: the cores
// there are, less the one the show runs on, at most `most`.
inline int WorkerThreads(int most) {
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cores - 1, 1, most);
}

template <typename Result>
class OrderedWork {
 public:
  explicit OrderedWork(int threads) {
    // A thread the system will not start (out of memory, a limit on
    // processes) only leaves fewer to do the work; with none, it is done
    // as it is given.
    for (int i = 0; i < threads; ++i) {
      try {
        threads_.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        break;
      }
    }
  }
  ~OrderedWork() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    work_given_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  OrderedWork(const OrderedWork&) = delete;
  OrderedWork& operator=(const OrderedWork&) = delete;

  // Gives a job. Without threads it is done here and now.
  void Give(std::function<Result()> job) {
    std::unique_lock lock(mutex_);
    if (threads_.empty()) {
      jobs_.push_back({nullptr, job()});
      return;
    }
    jobs_.push_back({std::move(job), std::nullopt});
    lock.unlock();
    work_given_.notify_one();
  }

  // The jobs given and not yet taken (each holds its frame in memory: the
  // giver keeps them few by taking as it gives).
  std::size_t Untaken() {
    std::lock_guard lock(mutex_);
    return jobs_.size();
  }

  // The first untaken job's result, when it is done (or, with wait, once it
  // is); nothing when there is none.
  std::optional<Result> Take(bool wait) {
    std::unique_lock lock(mutex_);
    if (wait) work_done_.wait(lock, [this] { return jobs_.empty() || jobs_.front().result; });
    if (jobs_.empty() || !jobs_.front().result) return std::nullopt;
    std::optional<Result> result = std::move(jobs_.front().result);
    jobs_.pop_front();
    return result;
  }

 private:
  struct Job {
    std::function<Result()> work;  // null once a thread has it
    std::optional<Result> result;
  };

  void Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      work_given_.wait(lock, [this] { return stopping_ || Next() != jobs_.end(); });
      auto next = Next();
      if (next == jobs_.end()) return;  // stopping, nothing left
      std::function<Result()> work = std::move(next->work);
      next->work = nullptr;
      Job* job = &*next;  // a deque keeps its elements where they are while it grows at the back
      lock.unlock();
      Result result = work();
      lock.lock();
      job->result = std::move(result);
      work_done_.notify_all();
    }
  }

  typename std::deque<Job>::iterator Next() {
    return std::find_if(jobs_.begin(), jobs_.end(), [](const Job& j) { return j.work != nullptr; });
  }

  std::mutex mutex_;
  std::condition_variable work_given_, work_done_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace platform::recording
