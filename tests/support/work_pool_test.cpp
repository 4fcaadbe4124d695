// The ordered batches of the worker pool: items come back in order, and the buffers the
// batches keep for reuse stay bounded however the sizes of the items vary.
#include "support/work_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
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

}  // namespace
}  // namespace vesk
