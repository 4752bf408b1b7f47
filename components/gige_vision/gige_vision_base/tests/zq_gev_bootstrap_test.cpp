#include <gtest/gtest.h>

#include "bootstrap/zq_gev_bootstrap.h"

namespace zq {
namespace {
TEST(GevBootstrapTest, Smoke) {
  EXPECT_EQ(SGEVBootstrap::sBootstrapRegisterMapByAddress.size(), 6147u);
}
}  // namespace
}  // namespace zq
