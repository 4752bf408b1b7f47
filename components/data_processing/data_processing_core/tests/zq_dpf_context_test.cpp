/*
 * Exercises the registries of a `CDPFContext`: type ids computed from names, type descriptions
 * looked up by id, and operator factories looked up by name. Each context test builds its own
 * context, registers entries, then reads them back, so a refused call is judged by its status and
 * by what later lookups return. The factories share a namespace-scope counter array, which shows
 * which of them ran.
 */
#include <gtest/gtest.h>

#ifdef ZQ_TEST_HAVE_ZLIB
#include <zlib.h>
#endif

#include <cstring>
#include <memory>
#include <string>

#include "zq/data_processing/zq_dpf_context.h"
#include "zq/data_processing/zq_dpf_status.h"

namespace zq {
namespace {

struct SDummy {
  uint32_t mValue;
};

TEST(DPFTypeIdTest, IsZlibsCrc32OfTheName) {
  EXPECT_EQ(getDPFTypeId("CDPFSensorProfileType"), 0xFF4F006Cu);
  // The standard CRC-32 check input and its well-known result, so the algorithm is pinned down
  // even in builds without zlib.
  EXPECT_EQ(getDPFTypeId("123456789"), 0xCBF43926u);
#ifdef ZQ_TEST_HAVE_ZLIB
  for (const char* name : {"", "a", "CDPFSensorStreamPacketType"}) {
    const auto expected = static_cast<uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(name), static_cast<uInt>(std::strlen(name))));
    EXPECT_EQ(getDPFTypeId(name), expected) << name;
  }
#endif
}

TEST(DPFContextTest, RefusesDuplicateAndInvalidTypesInEitherForm) {
  CDPFContext context;
  const CDPFTypeDesc desc = makeDPFTypeDesc<SDummy>("SDummy");
  // Shares only the id with `desc`; name and size differ, so its refusal shows that the id alone
  // decides what is a duplicate.
  const CDPFTypeDesc sameId{"SOther", desc.mId, 8, nullptr};
  EXPECT_EQ(context.registerType(&desc), 0);
  EXPECT_EQ(context.registerType(&desc), DPFStatusTypeRegistered);
  EXPECT_EQ(context.registerType(&sameId), DPFStatusTypeRegistered);
  EXPECT_EQ(context.registerType(desc.mId, "SDummy", 4), DPFStatusTypeRegistered);
  EXPECT_EQ(context.registerType(0x1234u, "SByHand", 4), 0);
  // The reverse direction: an id taken by the by-hand form also blocks a descriptor, as both forms
  // share one set of ids.
  const CDPFTypeDesc byHandId{"SByHand", 0x1234u, 4, nullptr};
  EXPECT_EQ(context.registerType(&byHandId), DPFStatusTypeRegistered);
  EXPECT_EQ(context.registerType(nullptr), DPFStatusInvalidArgument);
  EXPECT_EQ(context.registerType(0u, "S", 4), DPFStatusInvalidArgument);
  EXPECT_EQ(context.registerType(5u, nullptr, 4), DPFStatusInvalidArgument);
  EXPECT_EQ(context.registerType(5u, "S", 0), DPFStatusInvalidArgument);
  const CDPFTypeDesc* found = nullptr;
  EXPECT_EQ(context.getTypeDesc(desc.mId, found), 0);
  // Compares addresses: the lookup returns the registered descriptor itself, not a copy.
  EXPECT_EQ(found, &desc);
  // Id 5 was used only in refused calls, so this also shows that they left no entry behind. The
  // failed lookup must clear `found`, which still pointed at `desc`.
  EXPECT_EQ(context.getTypeDesc(5u, found), DPFStatusUnknownType);
  EXPECT_EQ(found, nullptr);
}

TEST(DPFContextTest, KeepsTheFirst63CharactersOfARegisteredName) {
  CDPFContext context;
  const std::string name(70, 'n');
  ASSERT_EQ(context.registerType(0x77u, name.c_str(), 12), 0);
  IDPFContext::STypeInfo info{};
  ASSERT_EQ(context.getTypeInfo(0x77u, info), 0);
  EXPECT_EQ(std::string(info.mName), name.substr(0, 63));
  EXPECT_EQ(info.mId, 0x77u);
  EXPECT_EQ(info.mSize, 12u);
  EXPECT_EQ(context.getTypeInfo(0x78u, info), DPFStatusUnknownType);
  // A failed lookup resets the id filled in by the earlier successful one.
  EXPECT_EQ(info.mId, 0u);
}

class CNamedOperator;
int sCreated[2];

// Each N yields a distinct function with its own counter. Returning null is enough, since only the
// calls are counted.
template <int N>
IDPFOperator* createCounting(IDPFContext*) {
  ++sCreated[N];
  return nullptr;
}

TEST(DPFContextTest, KeepsTheFirstOperatorOfANameAndCreatesOnlyKnownNames) {
  CDPFContext context;
  // The counters outlive a single test run, so they are reset for repeated runs.
  sCreated[0] = sCreated[1] = 0;
  EXPECT_EQ(context.registerOperator("Scale", "first", &createCounting<0>), 0);
  EXPECT_EQ(context.registerOperator("Scale", "second", &createCounting<1>),
            DPFStatusOperatorRegistered);
  EXPECT_EQ(context.registerOperator(nullptr, "x", &createCounting<1>), DPFStatusInvalidArgument);
  EXPECT_EQ(context.registerOperator("NoFactory", "x", nullptr), DPFStatusInvalidArgument);
  EXPECT_EQ(context.registerOperator("NoDescription", nullptr, &createCounting<1>), 0);
  (void)context.createOperator("Scale");
  EXPECT_EQ(sCreated[0], 1);
  EXPECT_EQ(sCreated[1], 0);
  // "scale" differs from the registered name only in case, so names must match exactly.
  for (const char* name : {"scale", "", "Unknown"})
    EXPECT_EQ(context.createOperator(name), nullptr);
  EXPECT_EQ(context.createOperator(nullptr), nullptr);
  // Still the one call from "Scale": failed lookups run no factory.
  EXPECT_EQ(sCreated[0] + sCreated[1], 1);
}

}  // namespace
}  // namespace zq
