// The worker threads.
#include "support/work_pool.hpp"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>

namespace vesk {

unsigned WorkersFor(std::int32_t threads) {
  if (threads == 1) return 0;
  if (threads > 1) return std::min(static_cast<unsigned>(threads), kMaxWorkers);
  unsigned cores = std::thread::hardware_concurrency();
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int allowed = CPU_COUNT(&set);
    if (allowed > 0 && (cores == 0 || static_cast<unsigned>(allowed) < cores)) cores = static_cast<unsigned>(allowed);
  }
  // The job's own thread codes too: it takes one of the cores.
  return std::clamp(cores, 1u, kMaxWorkers + 1) - 1;
}

WorkPool::WorkPool(unsigned workers) {
  workers = std::clamp(workers, 1u, kMaxWorkers);
  // The workers block the signals that come from outside (they inherit the mask), so that an
  // interrupt always reaches the thread that runs the job, where the cleanup of temporary
  // files and its critical sections live. Signals of a fault stay with the faulting thread.
  sigset_t held;
  sigfillset(&held);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) sigdelset(&held, sig);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &held, &previous);
  threads_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this, i] { Work(i); });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

WorkPool::~WorkPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void WorkPool::Submit(PoolJob& job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job.done_ = false;
    queue_.push_back(&job);
  }
  work_ready_.notify_one();
}

void WorkPool::Wait(PoolJob& job) {
  std::unique_lock<std::mutex> lock(mutex_);
  job_done_.wait(lock, [&job] { return job.done_; });
}

void WorkPool::Reclaim(PoolJob& job) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!job.done_) {
    if (const auto queued = std::find(queue_.begin(), queue_.end(), &job); queued != queue_.end()) {
      queue_.erase(queued);
      job.done_ = true;
      return;
    }
  }
  job_done_.wait(lock, [&job] { return job.done_; });
}

void WorkPool::Work(unsigned worker) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and nothing left to run
    PoolJob* job = queue_.front();
    queue_.pop_front();
    lock.unlock();
    job->Run(worker);
    lock.lock();
    job->done_ = true;
    job_done_.notify_all();
  }
}

}  // namespace vesk
