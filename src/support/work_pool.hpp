// A fixed set of worker threads and the ordered batches that the compressed-file handle
// runs on them.
//
// WorkPool: workers take jobs from one queue (a mutex and two condition variables, no busy
// waiting) and run them; the thread that handed a job over waits for it by name, or takes
// it back if no worker has begun it. The pool bounds nothing by itself: its users keep the
// number of jobs in flight small.
//
// OrderedWork<Item>: a pipeline of items that come in one order and must come out in the
// same order, each item worked on alone (a segment in, its coded bytes out, or back). Items
// are grouped into batches of at least `batch_bytes` so that a hand-over (one wake-up of a
// worker) costs far less than the work; at most `max_batches` batches are in flight. Each
// item is claimed once, by the worker that runs its batch or by the job's own thread: the
// job's thread, when it needs an item that no worker has begun, works on it itself instead
// of waiting, so that it never sits idle while work it needs lies in the queue, and a job
// whose work is cheap beside its own part loses nothing to the hand-over. The size an item
// is committed with is the most memory it holds once worked on (its input and its result),
// so the items in flight hold at most (max_batches + 1) x (batch_bytes + the largest item),
// whatever the input size and however much the work makes of it. Batches and their items
// are reused with the buffers they hold, but a batch put aside keeps buffers of at most
// batch_bytes and one item: the rest are released, so that what one unusual batch needed
// is not kept for good.
//
// Item needs `std::size_t HeldBytes() const` (the memory its buffers hold, their capacity)
// and `void Release()` (gives that memory back).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace vesk {

// The workers for threads=N: none for 1 (the job's own thread codes alone), N itself for
// more (up to kMaxWorkers), and for 0 (or less) one for each core that the process may run
// on (its CPU affinity) beside the one of the job's thread, which codes too: none on one core.
inline constexpr unsigned kMaxWorkers = 256;
unsigned WorkersFor(std::int32_t threads);

// A job for the pool. Run gets the index of the worker that runs it (0 .. workers - 1),
// so that a job can use state that each worker keeps for itself.
class PoolJob {
 public:
  virtual ~PoolJob() = default;
  virtual void Run(unsigned worker) = 0;

 private:
  friend class WorkPool;
  bool done_ = true;  // guarded by the pool's mutex
};

class WorkPool {
 public:
  explicit WorkPool(unsigned workers);
  // Lets the jobs handed over finish, then ends the workers.
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  unsigned workers() const { return static_cast<unsigned>(threads_.size()); }
  // Hands a job over; it must stay alive until Wait or Reclaim for it returned.
  void Submit(PoolJob& job);
  // Waits until the job has run (at once for a job never handed over).
  void Wait(PoolJob& job);
  // Takes a job back: at once, and without running it, if no worker has begun it; else once
  // it has run.
  void Reclaim(PoolJob& job);

 private:
  void Work(unsigned worker);

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable job_done_;
  std::deque<PoolJob*> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

template <class Item>
class OrderedWork {
 public:
  // Works on one item; runs on a worker thread (`worker` its index) or on the job's own
  // thread (`worker` == the pool's workers()), and must touch nothing but the item and the
  // state kept for that index.
  using Work = std::function<void(unsigned worker, Item& item)>;

  OrderedWork(WorkPool& pool, Work work, std::size_t batch_bytes, std::size_t max_batches)
      : pool_(pool), work_(std::move(work)), batch_bytes_(batch_bytes), max_batches_(max_batches) {}
  // Waits for the batches in flight: their workers use this object's items.
  ~OrderedWork() { Clear(); }
  OrderedWork(const OrderedWork&) = delete;
  OrderedWork& operator=(const OrderedWork&) = delete;

  // The slot of the next item, to be filled by the caller and then committed with its size.
  // Its members keep what an earlier item left in them (and their buffers).
  Item& Next() {
    if (!open_) open_ = Fresh();
    if (open_->used == open_->slots.size()) open_->slots.emplace_back();
    return open_->slots[open_->used].item;
  }
  // Adds the item filled in Next, with the most memory it holds once worked on; hands the
  // open batch to the workers once it is big enough.
  void Commit(std::size_t bytes) {
    ++open_->used;
    open_bytes_ += bytes;
    if (open_bytes_ >= batch_bytes_) Send();
  }
  // Hands the open batch to the workers whatever its size.
  void Send() {
    if (!open_ || open_->used == 0) return;
    open_bytes_ = 0;
    pool_.Submit(*open_);
    flight_.push_back(std::move(open_));
  }
  // Whether as many batches as allowed are in flight: take items before adding more.
  bool full() const { return flight_.size() >= max_batches_; }
  bool empty() const { return flight_.empty() && (!open_ || open_->used == 0); }

  // The oldest item, once its work is done (the open batch is sent when it holds it): worked
  // on here if no worker has begun it, else waited for.
  Item& Front() {
    if (flight_.empty()) Send();
    Batch& b = *flight_.front();
    Slot& slot = b.slots[b.taken];
    if (slot.Claim()) {
      RunHere(slot);
      return slot.item;
    }
    // A worker has it: meanwhile, work on the next items that no worker has begun.
    while (!slot.done()) {
      Slot* free = NextFree();
      if (free == nullptr) {
        slot.AwaitDone();
        break;
      }
      RunHere(*free);
    }
    return slot.item;
  }
  // Drops the oldest item (after Front).
  void Pop() {
    Batch& b = *flight_.front();
    if (++b.taken < b.used) return;
    pool_.Reclaim(b);
    Recycle(std::move(flight_.front()));
    flight_.pop_front();
  }
  // Drops every item: those no worker has begun are not worked on; waits for the rest.
  void Clear() {
    while (!flight_.empty()) {
      Batch& b = *flight_.front();
      for (std::size_t i = b.taken; i < b.used; ++i) b.slots[i].Claim();
      pool_.Reclaim(b);
      Recycle(std::move(flight_.front()));
      flight_.pop_front();
    }
    if (open_) Recycle(std::move(open_));
    open_bytes_ = 0;
  }

 private:
  // An item's state: free, claimed (a thread works on it), done. Only the claimer works on it.
  static constexpr int kFree = 0;
  static constexpr int kClaimed = 1;
  static constexpr int kDone = 2;
  struct Slot {
    Item item;
    std::atomic<int> state{kFree};

    bool done() const { return state.load(std::memory_order_acquire) == kDone; }
    bool Claim() {
      int expected = kFree;
      return state.compare_exchange_strong(expected, kClaimed, std::memory_order_acq_rel);
    }
    void AwaitDone() {
      for (int s = state.load(std::memory_order_acquire); s != kDone; s = state.load(std::memory_order_acquire)) {
        state.wait(s, std::memory_order_acquire);
      }
    }
  };
  struct Batch final : PoolJob {
    explicit Batch(const Work& w) : work(w) {}
    // Works on the items in order, passing over those the job's thread has claimed.
    void Run(unsigned worker) override {
      for (std::size_t i = 0; i < used; ++i) {
        Slot& slot = slots[i];
        if (!slot.Claim()) continue;
        work(worker, slot.item);
        slot.state.store(kDone, std::memory_order_release);
        slot.state.notify_one();
      }
    }
    const Work& work;
    std::deque<Slot> slots;  // a deque: a slot never moves
    std::size_t used = 0;    // items filled
    std::size_t taken = 0;   // items taken out (Pop)
  };

  void RunHere(Slot& slot) {
    work_(pool_.workers(), slot.item);
    slot.state.store(kDone, std::memory_order_release);
  }
  // The first item in flight after the oldest that no thread has claimed, now claimed.
  Slot* NextFree() {
    for (const std::unique_ptr<Batch>& b : flight_) {
      for (std::size_t i = b.get() == flight_.front().get() ? b->taken + 1 : 0; i < b->used; ++i) {
        if (b->slots[i].Claim()) return &b->slots[i];
      }
    }
    return nullptr;
  }
  std::unique_ptr<Batch> Fresh() {
    if (spare_.empty()) return std::make_unique<Batch>(work_);
    std::unique_ptr<Batch> b = std::move(spare_.back());
    spare_.pop_back();
    return b;
  }
  void Recycle(std::unique_ptr<Batch> b) {
    b->used = 0;
    b->taken = 0;
    std::size_t kept = 0;
    for (Slot& slot : b->slots) {
      slot.state.store(kFree, std::memory_order_relaxed);
      if (kept >= batch_bytes_) {
        slot.item.Release();
      } else {
        kept += slot.item.HeldBytes();
      }
    }
    spare_.push_back(std::move(b));
  }

  WorkPool& pool_;
  Work work_;
  std::size_t batch_bytes_;
  std::size_t max_batches_;
  std::unique_ptr<Batch> open_;
  std::size_t open_bytes_ = 0;
  std::deque<std::unique_ptr<Batch>> flight_;
  std::vector<std::unique_ptr<Batch>> spare_;
};

}  // namespace vesk
