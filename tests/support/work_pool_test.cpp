// The ordered batches of the worker pool: items come back in order, each worked on once, by
// a worker or by the job's own thread when no worker has begun it; the buffers the batches
// keep for reuse stay bounded however the sizes of the items vary.
#include "support/work_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace vesk {
namespace {

// The bytes that the items' buffers hold, all together.
std::atomic<std::size_t> g_live{0};

template <class T>
struct Counting {
  using value_type = T;
  Counting() = default;
  template <class U>
  explicit Counting(const Counting<U>&) {}
  T* allocate(std::size_t n) {
    g_live += n * sizeof(T);
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, std::size_t n) {
    g_live -= n * sizeof(T);
    std::allocator<T>().deallocate(p, n);
  }
  bool operator==(const Counting&) const { return true; }
};

struct Item {
  std::size_t number = 0;
  std::size_t size = 0;  // what the work makes of it
  std::vector<std::uint8_t, Counting<std::uint8_t>> result;

  std::size_t HeldBytes() const { return result.capacity(); }
  void Release() { decltype(result)().swap(result); }
};

constexpr std::size_t kBatch = 64 * 1024;
constexpr std::size_t kLarge = 1024 * 1024;

// Each round sends one batch of small items and one large item, the large one a place
// further on than in the round before, and takes them all back. A batch that kept every
// buffer it ever held would end with a large buffer in every place.
TEST(OrderedWork, ItemsComeBackInOrderAndKeptBuffersStayBounded) {
  WorkPool pool(2);
  OrderedWork<Item> work(
      pool, [](unsigned, Item& item) { item.result.assign(item.size, static_cast<std::uint8_t>(item.number)); }, kBatch,
      2);
  std::size_t next = 0;
  std::size_t expected = 0;
  for (std::size_t round = 0; round < 64; ++round) {
    for (std::size_t k = 0; k <= round + 1; ++k) {
      Item& item = work.Next();
      item.number = next++;
      item.size = k <= round ? 100 : kLarge;
      work.Commit(item.size);
    }
    while (!work.empty()) {
      Item& item = work.Front();
      ASSERT_EQ(item.number, expected++);
      ASSERT_EQ(item.result.size(), item.size);
      work.Pop();
    }
    // What the batch put aside keeps: at most a batch's bytes and one item.
    EXPECT_LE(g_live.load(), kBatch + kLarge + 100) << "round " << round;
  }
  work.Clear();
}

// Keeps the pool's only worker busy until released (or, should the job's thread wait for
// it after all, until a minute has passed, so that the fault shows as a failure, not a hang).
class Blocker final : public PoolJob {
 public:
  void Run(unsigned) override {
    std::unique_lock<std::mutex> lock(mutex_);
    running_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::minutes(1), [this] { return released_; });
    timed_out_ = !released_;
  }
  void AwaitRunning() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return running_; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  bool timed_out() {
    std::lock_guard<std::mutex> lock(mutex_);
    return timed_out_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool running_ = false;
  bool released_ = false;
  bool timed_out_ = false;
};

struct Worked {
  std::size_t number = 0;
  unsigned worker = 0;  // who worked on it
  std::size_t runs = 0;

  std::size_t HeldBytes() const { return 0; }
  void Release() {}
};

// With every worker busy elsewhere, the job's thread works on each item it needs itself,
// and takes back the batches that no worker has begun instead of waiting for them.
TEST(OrderedWork, TheJobsThreadWorksOnWhatNoWorkerHasBegun) {
  WorkPool pool(1);
  Blocker blocker;
  pool.Submit(blocker);
  blocker.AwaitRunning();
  std::atomic<std::size_t> runs{0};
  {
    OrderedWork<Worked> work(
        pool,
        [&runs](unsigned worker, Worked& w) {
          w.worker = worker;
          ++w.runs;
          ++runs;
        },
        4, 3);
    for (std::size_t n = 0; n < 40; ++n) {
      Worked& w = work.Next();
      w.number = n;
      w.runs = 0;
      w.worker = 99;
      work.Commit(1);
      while (work.full()) {
        Worked& front = work.Front();
        EXPECT_EQ(front.worker, pool.workers());
        EXPECT_EQ(front.runs, 1u);
        work.Pop();
      }
    }
    while (!work.empty()) {
      EXPECT_EQ(work.Front().worker, pool.workers());
      work.Pop();
    }
    // Dropped items that no worker has begun are not worked on.
    for (std::size_t n = 0; n < 10; ++n) {
      Worked& w = work.Next();
      w.runs = 0;
      work.Commit(1);
    }
    work.Clear();
    EXPECT_TRUE(work.empty());
    EXPECT_EQ(runs.load(), 40u);
  }
  blocker.Release();
  pool.Wait(blocker);
  EXPECT_FALSE(blocker.timed_out()) << "the job's thread waited for a worker that was busy elsewhere";
}

// Workers and the job's thread share the items: each is worked on exactly once and comes
// back in order, whoever took it.
TEST(OrderedWork, EachItemWorkedOnOnceWhoeverTakesIt) {
  WorkPool pool(3);
  OrderedWork<Worked> work(
      pool,
      [&](unsigned worker, Worked& w) {
        w.worker = worker;
        ++w.runs;
        // Some items take longer, so that the threads overtake each other.
        if (w.number % 7 == 0) std::this_thread::yield();
      },
      3, 6);
  std::size_t expected = 0;
  for (std::size_t n = 0; n < 3000; ++n) {
    Worked& w = work.Next();
    w.number = n;
    w.runs = 0;
    work.Commit(1);
    while (work.full()) {
      Worked& front = work.Front();
      ASSERT_EQ(front.number, expected++);
      ASSERT_EQ(front.runs, 1u);
      work.Pop();
    }
  }
  while (!work.empty()) {
    Worked& front = work.Front();
    ASSERT_EQ(front.number, expected++);
    ASSERT_EQ(front.runs, 1u);
    work.Pop();
  }
  EXPECT_EQ(expected, 3000u);
}

}  // namespace
}  // namespace vesk
