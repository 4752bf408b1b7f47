#pragma once
// Guard for tests that open sockets: they may only ever reach loopback or
// veth pairs that the test made itself inside a private network namespace.
// Thread-safe.

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zq_test {

// Prefix of every virtual link a test creates; nothing else but "lo" may be visible.
inline constexpr const char* sTestLinkPrefix = "zqt";

// Names of the interfaces this process can see that a test may not use.
std::vector<std::string> foreignInterfaces();

// Success only when loopback and test links are all this process can see.
testing::AssertionResult isolatedNetwork();

}  // namespace zq_test

// First statement of every test or fixture set-up that opens a socket.
#define ZQ_REQUIRE_ISOLATED_NETWORK() ASSERT_TRUE(::zq_test::isolatedNetwork())
