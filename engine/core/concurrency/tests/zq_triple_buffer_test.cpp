/*
 * Checks that a reader gets the newest published value and that the slot it holds stays untouched,
 * first on one thread and then with a writer racing the reader.
 */
#include "zq/concurrency/zq_triple_buffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace zq {
namespace {

TEST(TripleBufferTest, ReaderSeesNewestValueAndKeepsItsSlot) {
  CTripleBuffer<int> buffer;
  EXPECT_EQ(buffer.lockToRead(), 0);
  buffer.write(1);
  buffer.write(2);
  EXPECT_EQ(buffer.lockToRead(), 2);

  CTripleBuffer<int> held;
  held.write(10);
  const int& slot = held.lockToRead();
  // With one of the three slots held, three writes must reuse the other two, so a writer that
  // ignored the hold would show.
  held.write(11);
  held.write(12);
  held.write(13);
  EXPECT_EQ(slot, 10);  // never overwritten while held
  EXPECT_EQ(held.lockToRead(), 13);
}

// Each value carries a sequence number and its complement in every word:
// a torn copy or a step backwards shows.
struct SStamped {
  uint64_t mSequence = 0;
  // The complement of sequence 0, so a read before the first publication passes the check too.
  uint64_t mCheck[7] = {~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull};
};

TEST(TripleBufferConcurrencyTest, ReaderNeverSeesTornOrOlderValues) {
  CTripleBuffer<SStamped> buffer;
  constexpr uint64_t kPublications = 2000000;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (uint64_t i = 1; i <= kPublications; ++i) {
      auto access = buffer.lockToWrite();
      access->mSequence = i;
      for (uint64_t& word : access->mCheck) word = ~i;
    }
    done = true;
  });
  uint64_t last = 0;
  uint64_t reads = 0;
  bool ok = true;
  // done alone is not enough: the writer may finish after the reader's last look, so reading goes
  // on until the final value has been seen.
  while (!done.load() || last != kPublications) {
    const SStamped& value = buffer.lockToRead();
    ++reads;
    for (uint64_t word : value.mCheck) ok = ok && word == ~value.mSequence;
    ok = ok && value.mSequence >= last;
    // Without this, a value that failed could keep the loop from ending.
    if (!ok) break;
    last = value.mSequence;
  }
  writer.join();
  EXPECT_TRUE(ok) << "torn or older value after " << reads << " reads at sequence " << last;
  EXPECT_EQ(last, kPublications);
}

}  // namespace
}  // namespace zq
