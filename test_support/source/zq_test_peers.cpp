/*
 * Detects a CI run by the exact value "true"; "1" does not count.
 */
#include "zq_test/zq_test_peers.h"

#include <cstdlib>
#include <cstring>

namespace zq {
namespace test {

bool runningInCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

}  // namespace test
}  // namespace zq
