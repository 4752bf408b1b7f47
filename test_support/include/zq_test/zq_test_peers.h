#pragma once
// Tests that need a third-party peer or tool which scripts/setup installs (Aravis, tshark,
// python3, gresource). Under CI=true a missing one fails the test: ctest counts a skip as a
// pass, so a skip would hide a broken set-up. Elsewhere the test is skipped.

namespace zq {
namespace test {

bool runningInCi();

}  // namespace test
}  // namespace zq

// In a test body or fixture set-up: fails under CI, else skips, when `present` is false.
#define ZQ_REQUIRE_PEER(present, what)                                                            \
  do {                                                                                            \
    if (!(present)) {                                                                             \
      if (::zq::test::runningInCi()) FAIL() << what << " is missing (scripts/setup installs it)"; \
      GTEST_SKIP() << what << " is missing";                                                      \
    }                                                                                             \
  } while (false)
