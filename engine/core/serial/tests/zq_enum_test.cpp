/*
 * Checks the enum classes made by ZQ_ENUM and ZQ_ENUM_LIST: their entry tables, the conversion
 * between values and names, and the registration of descriptions in CEnumDB, also from several
 * threads at once. The registry is shared by the tests in the process, so they depend on which
 * enums have been described before. One enum is therefore left undescribed, and the threads use
 * enums of their own.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "zq/object/zq_enum_base.h"
#include "zq_test_classes.h"

namespace zq {
namespace {

using test::ETestLevel;

// Second repeats the value 1, so a lookup by value has two candidates; Third goes on at 2.
ZQ_ENUM(ETestTwice, First = 1, Second = 1, Third);
// Calling getEnumDesc for this enum anywhere in the program would break the registry test, which
// expects its name to be unknown.
ZQ_ENUM(ETestNeverDescribed, Only);

// The second argument of X is a chain of setters applied to the entry. Number has no value of its
// own and follows Busy = -3, which makes it -2.
#define ZQ_TEST_STATUS_ENTRIES(X)                                   \
  X(Ok = 0)                                                         \
  X(Busy = -3, .setDisplayName("Busy now").setTooltip("Try again")) \
  X(Number, .setUnselectable())
ZQ_ENUM_LIST(ETestStatus, ZQ_TEST_STATUS_ENTRIES);

TEST(EnumTest, EntryTableFollowsTheEnumeratorList) {
  const CEnumEntryDesc* entries = nullptr;
  ASSERT_EQ(ETestLevel::getEnumEntries(entries), 7u);
  const char* names[] = {"Trace", "Debug", "Info", "Warning", "Error", "Panic", "NumberOfLevels"};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(entries[i].getValue(), i);
    EXPECT_EQ(entries[i].getName(), names[i]);
  }
  ASSERT_EQ(ETestStatus::getEnumEntries(entries), 3u);
  EXPECT_EQ(entries[1].getName(), "Busy");
  EXPECT_EQ(entries[1].getValue(), -3);
  EXPECT_EQ(entries[1].getDisplayName(), "Busy now");
  EXPECT_EQ(entries[1].getTooltip(), "Try again");
  EXPECT_EQ(entries[2].getValue(), -2);
  EXPECT_TRUE(entries[2].isUnselectable());
  EXPECT_FALSE(entries[0].isUnselectable());
}

TEST(EnumTest, EntryNamesAreTheTextBeforeTheAssignment) {
  struct Case {
    const char* text;
    const char* name;
  };
  // The name ends at the first '=', without the blanks before it, so "D = E = 1" gives "D".
  // Leading blanks stay, as " B = 1" shows.
  const Case cases[] = {{"Trace = 0", "Trace"}, {"Debug", "Debug"}, {"A   = 5", "A"},
                        {" B = 1", " B"},       {"C=2", "C"},       {"D = E = 1", "D"}};
  for (const Case& c : cases) EXPECT_EQ(CEnumEntryDesc::getEntryName(c.text), c.name) << c.text;
}

TEST(EnumTest, ValuesConvertToAndFromNames) {
  ETestLevel level;
  EXPECT_EQ(level.getValue(), CEnumBase::sUnsetValue);
  EXPECT_EQ(level.toString(), nullptr);
  // Starts with text in it to show that a failed toString empties the string.
  std::string name = "stale";
  EXPECT_FALSE(level.toString(name));
  EXPECT_EQ(name, "");
  EXPECT_EQ(level.getDisplayName(), "");

  // Names match exactly, including case and blanks, and a failed assign keeps the old value.
  EXPECT_FALSE(level.assign("trace"));
  EXPECT_EQ(level.getValue(), CEnumBase::sUnsetValue);
  EXPECT_TRUE(level.assign("Trace"));
  EXPECT_EQ(level, ETestLevel::Trace);
  level = ETestLevel::Error;
  EXPECT_STREQ(level.toString(), "Error");
  EXPECT_EQ(static_cast<std::string>(level), "Error");
  EXPECT_FALSE(level.assign("Error "));
  EXPECT_EQ(level, ETestLevel::Error);

  // Usable in constant expressions (log levels are compared at compile time).
  static_assert(ETestLevel(ETestLevel::Panic) == ETestLevel::Panic);
  static_assert(ETestLevel(ETestLevel::Debug).getValue() == 1);
  ETestTwice twice = ETestTwice::Second;
  // Both names stand for 1; the entry listed first wins.
  EXPECT_STREQ(twice.toString(), "First");
  EXPECT_EQ(ETestTwice(ETestTwice::Third).getValue(), 2);
}

TEST(EnumTest, DescriptionsRegisterOnFirstUse) {
  EXPECT_EQ(CEnumDB::findByName("ETestNeverDescribed"), nullptr);
  EXPECT_EQ(CEnumDB::findByName(nullptr), nullptr);
  // This call has to come before the lookups, since it is what guarantees that the description is
  // registered.
  const CEnumDesc* desc = ETestLevel::getEnumDesc();
  EXPECT_EQ(CEnumDB::findByName("ETestLevel"), desc);
  EXPECT_EQ(CEnumDB::findByEnumId(desc->getId()), desc);
  EXPECT_EQ(CEnumDB::findByEnumId(CEnumId()), nullptr);
  EXPECT_EQ(CEnumId().getValue(), CEnumId::sInvalidId);

  // The bare CEnumBase gets its names from the description that made it, so it can resolve
  // "Panic".
  CEnumBase made = desc->construct();
  EXPECT_EQ(made.getValue(), CEnumBase::sUnsetValue);
  EXPECT_TRUE(made.assign("Panic"));
  EXPECT_EQ(made.getValue(), 5);
  // A pointer that is not null shows that getEntries sets it to null when there are no entries.
  const CEnumEntryDesc* entries = reinterpret_cast<const CEnumEntryDesc*>(1);
  EXPECT_EQ(CEnumDesc("EDetached", nullptr).getEntries(entries), 0u);
  EXPECT_EQ(entries, nullptr);
  // The ended description is out of the registry (a later walk would read it).
  EXPECT_EQ(CEnumDB::findByName("EDetached"), nullptr);
}

// Enums described for the first time on several threads at once.
#define ZQ_TEST_THREAD_ENUM(N) ZQ_ENUM(ETestThreadEnum##N, A##N, B##N);
ZQ_TEST_THREAD_ENUM(0)
ZQ_TEST_THREAD_ENUM(1)
ZQ_TEST_THREAD_ENUM(2)
ZQ_TEST_THREAD_ENUM(3)
ZQ_TEST_THREAD_ENUM(4)
ZQ_TEST_THREAD_ENUM(5)
ZQ_TEST_THREAD_ENUM(6)
ZQ_TEST_THREAD_ENUM(7)

TEST(EnumConcurrencyTest, FirstUsesOnManyThreadsRegisterEveryEnumOnce) {
  using TGetDesc = const CEnumDesc* (*)();
  const TGetDesc getters[] = {
      &ETestThreadEnum0::getEnumDesc, &ETestThreadEnum1::getEnumDesc,
      &ETestThreadEnum2::getEnumDesc, &ETestThreadEnum3::getEnumDesc,
      &ETestThreadEnum4::getEnumDesc, &ETestThreadEnum5::getEnumDesc,
      &ETestThreadEnum6::getEnumDesc, &ETestThreadEnum7::getEnumDesc,
  };
  // Holds the threads back until all are started, so that their first calls overlap.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      // Each thread begins at a different enum and wraps around: thread 3 calls 3 to 7, then 0 to
      // 2. Every description is thus requested by all eight threads.
      for (int i = 0; i < 8; ++i) getters[(t + i) % 8]();
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();

  std::set<const CEnumDesc*> seen;
  // Walked only after the joins, when no thread can still register. A failed insert means a
  // description is listed twice, and the final size shows that none was lost.
  for (const CEnumDesc* desc : CEnumDB::getEnumDescs()) {
    if (std::string(desc->getName()).rfind("ETestThreadEnum", 0) == 0) {
      EXPECT_TRUE(seen.insert(desc).second);
    }
  }
  EXPECT_EQ(seen.size(), 8u);
}

}  // namespace
}  // namespace zq
