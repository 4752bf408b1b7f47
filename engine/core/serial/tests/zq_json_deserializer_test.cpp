/*
 * Checks how JSON values are stored in the members of an existing object: number ranges and
 * rounding, refused types, nested objects, arrays and the class chosen for new list items. Most
 * tests go through deserializeText, which parses a text and then stores it using the default
 * mapper, so that the key "u8" reaches mU8. Some tests load the same object several times, because
 * what an earlier load left behind affects the next one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "zq/serial/json/zq_json_value_object_deserializer.h"
#include "zq_json_test_support.h"
#include "zq_test_classes.h"

namespace zq {
namespace {

using namespace zq::test;

// A parse error returns before the object is touched, so the status can come from either stage.
TStatus deserializeText(const std::string& text, CObject* object) {
  CJsonValue value;
  const TStatus status = parseJsonText(text, value);
  if (status != StatusOk) return status;
  CDefaultPropertyMapper mapper;
  return CJsonValueObjectDeserializer().deserialize(value, object, &mapper);
}

TEST(JsonDeserializerTest, NumbersAreRangeCheckedAsReadThenRounded) {
  struct Case {
    std::string document;
    TStatus status;
    std::string member;
    // One type to compare integer and floating-point members alike.
    long double stored;
  };
  // The 64-bit limits behave differently because JSON numbers are held as doubles.
  // 18446744073709551615 has no exact double and reads as 18446744073709551616, so that value is
  // accepted and stored as the largest integer. Strings, null and booleans are not converted to
  // numbers, nor is 1 converted to a boolean.
  const Case cases[] = {
      {"{\"u8\": 255.4}", StatusOk, "mU8", 255},
      {"{\"u8\": 255.5}", StatusUnknownError, "mU8", 0},
      {"{\"u8\": -0.4}", StatusUnknownError, "mU8", 0},
      {"{\"u8\": 2.5}", StatusOk, "mU8", 3},
      {"{\"u8\": 256}", StatusUnknownError, "mU8", 0},
      {"{\"i8\": -2.5}", StatusOk, "mI8", -3},
      {"{\"i8\": -128.4}", StatusUnknownError, "mI8", 0},
      {"{\"u16\": 65535}", StatusOk, "mU16", 65535},
      {"{\"i16\": -32769}", StatusUnknownError, "mI16", 0},
      {"{\"u32\": 4294967295}", StatusOk, "mU32", 4294967295.0L},
      {"{\"u32\": 4294967296}", StatusUnknownError, "mU32", 0},
      {"{\"i32\": -2147483648}", StatusOk, "mI32", -2147483648.0L},
      {"{\"u64\": 18446744073709551616}", StatusOk, "mU64", 18446744073709551615.0L},
      {"{\"i64\": 9223372036854775808}", StatusOk, "mI64", 9223372036854775807.0L},
      {"{\"i64\": -9223372036854775808}", StatusOk, "mI64", -9223372036854775808.0L},
      {"{\"f32\": 3.5e38}", StatusUnknownError, "mF32", 0},
      {"{\"f32\": -0.25}", StatusOk, "mF32", -0.25},
      {"{\"f64\": 1e308}", StatusOk, "mF64", static_cast<long double>(1e308)},
      {"{\"u32\": \"5\"}", StatusUnknownError, "mU32", 0},
      {"{\"hex\": \"#FF\"}", StatusUnknownError, "mHex", 0},
      {"{\"u32\": null}", StatusUnknownError, "mU32", 0},
      {"{\"u32\": true}", StatusUnknownError, "mU32", 0},
      {"{\"flag\": 1}", StatusUnknownError, "mFlag", 0},
      {"{\"flag\": true}", StatusOk, "mFlag", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    // A new object for each case, so the 0 expected after a failure shows that nothing was stored.
    STestAll all;
    EXPECT_EQ(deserializeText(c.document, &all), c.status);
    const CProperty* p = all.getProperty(c.member.c_str()).getProperty();
    ASSERT_NE(p, nullptr);
    // No case expects -1, so a type that the switch does not handle shows up as a mismatch.
    long double stored = -1;
    switch (p->getType()) {
      case 0x0001:
        stored = all.mFlag;
        break;
      case 0x0002:
        stored = all.mU8;
        break;
      case 0x0003:
        stored = all.mI8;
        break;
      case 0x0004:
        stored = all.mU16;
        break;
      case 0x0005:
        stored = all.mI16;
        break;
      case 0x0006:
        // mHex and mU32 have the same type number, so only the name tells them apart.
        stored = c.member == "mHex" ? all.mHex : all.mU32;
        break;
      case 0x0007:
        stored = all.mI32;
        break;
      case 0x0008:
        stored = static_cast<long double>(all.mU64);
        break;
      case 0x0009:
        stored = static_cast<long double>(all.mI64);
        break;
      case 0x000A:
        stored = all.mF32;
        break;
      case 0x000B:
        stored = all.mF64;
        break;
      default:
        break;
    }
    EXPECT_EQ(stored, c.stored);
  }
}

TEST(JsonDeserializerTest, MembersOfOtherTypesAndNullAreRefused) {
  // Null is refused even for the pointer member, and so is an object. Enums are accepted by name
  // only, not as the number 2. One wrong element is enough to fail an array.
  const char* documents[] = {
      "{\"text\": 5}",
      "{\"text\": null}",
      "{\"level\": \"Verbose\"}",
      "{\"level\": 2}",
      "{\"item\": [1]}",
      "{\"item\": null}",
      "{\"pointer\": {}}",
      "{\"pointer\": null}",
      "{\"words\": [\"a\", 1]}",
      "{\"levels\": [\"Nope\"]}",
      "{\"items\": [5]}",
      "{\"items\": null}",
  };
  for (const char* document : documents) {
    STestAll all;
    EXPECT_EQ(deserializeText(document, &all), StatusUnknownError) << document;
  }
  STestAll all;
  CDefaultPropertyMapper mapper;
  CJsonValueObjectDeserializer deserializer;
  EXPECT_EQ(deserializer.deserialize(CJsonValue::createArray(), &all, &mapper),
            StatusInvalidArgument);
  // The type eObject alone is not enough: a value built from just the type is refused like the
  // array above.
  EXPECT_EQ(deserializer.deserialize(CJsonValue(CJsonValue::eObject), &all, &mapper),
            StatusInvalidArgument);
  EXPECT_EQ(deserializer.deserialize(CJsonValue::createObject(), nullptr, &mapper),
            StatusInvalidArgument);
  EXPECT_EQ(deserializer.deserialize(CJsonValue::createObject(), &all, nullptr),
            StatusInvalidArgument);
}

TEST(JsonDeserializerTest, FillsKnownMembersAndNestedObjectsAndSkipsTheRest) {
  STestAll all;
  all.mI32 = 42;
  // Unknown keys are skipped without an error, both at the top and inside "item", and so is
  // "_meta". The member mI32 is not mentioned and keeps its 42.
  const std::string document =
      "{\"unknown\": [1, 2], \"text\": \"hello\", \"level\": \"Panic\","
      " \"item\": {\"id\": 9, \"weight\": 1.25, \"other\": 0}, \"_meta\": {}}";
  ASSERT_EQ(deserializeText(document, &all), StatusOk);
  EXPECT_EQ(all.mText, "hello");
  EXPECT_EQ(all.mLevel, ETestLevel::Panic);
  EXPECT_EQ(all.mItem.mId, 9);
  EXPECT_EQ(all.mItem.mWeight, 1.25);
  EXPECT_EQ(all.mI32, 42);

  // Read-only properties are loaded.
  STestDerived derived;
  ASSERT_EQ(deserializeText("{\"count\": 3, \"tags\": [\"a\"]}", &derived), StatusOk);
  EXPECT_EQ(derived.mCount, 3u);
}

TEST(JsonDeserializerTest, ArraysReplaceFromTheStartAndGrow) {
  STestAll all;
  all.mNumbers = {1, 2, 3, 4, 5};
  // Elements are overwritten by position and the vector is never shortened: three new values over
  // five old ones leave 4 and 5 in place.
  ASSERT_EQ(deserializeText("{\"numbers\": [10, 20, 30]}", &all), StatusOk);
  EXPECT_EQ(all.mNumbers, (std::vector<int>{10, 20, 30, 4, 5}));
  // A single value counts as an array of one element.
  ASSERT_EQ(deserializeText("{\"numbers\": 7}", &all), StatusOk);
  EXPECT_EQ(all.mNumbers, (std::vector<int>{7, 20, 30, 4, 5}));

  // With empty vectors the same loading has to append, including for bool, whose vector has no
  // addressable elements.
  STestAll empty;
  ASSERT_EQ(deserializeText("{\"numbers\": 7, \"bits\": [true, false, true],"
                            " \"values\": [0.5], \"words\": [\"a\", \"b\"],"
                            " \"levels\": [\"Debug\", \"Error\"]}",
                            &empty),
            StatusOk);
  EXPECT_EQ(empty.mNumbers, std::vector<int>{7});
  EXPECT_EQ(empty.mBits, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(empty.mValues, std::vector<double>{0.5});
  EXPECT_EQ(empty.mWords, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(empty.mLevels.size(), 2u);
  EXPECT_STREQ(empty.mLevels[1].toString(), "Error");
  ASSERT_EQ(deserializeText("{\"levels\": [\"Info\"]}", &empty), StatusOk);
  EXPECT_STREQ(empty.mLevels[0].toString(), "Info");
  EXPECT_EQ(empty.mLevels.size(), 2u);
  // 2.5e10 is outside the range of a 32-bit int.
  EXPECT_EQ(deserializeText("{\"numbers\": [1, 2.5e10]}", &empty), StatusUnknownError);
}

TEST(JsonDeserializerTest, ObjectItemsAreCreatedOfTheElementOrTheNamedClass) {
  STestAll all;
  // Three ways to the class of a new item: no "_meta" gives the element class, a named class is
  // used instead, and a "_meta" without a class falls back to the element class.
  ASSERT_EQ(deserializeText("{\"items\": [{\"id\": 1},"
                            " {\"_meta\": {\"class\": \"STestSpecialItem\"}, \"label\": \"s\"},"
                            " {\"_meta\": {}, \"id\": 3}]}",
                            &all),
            StatusOk);
  ASSERT_EQ(all.mItems.size(), 3u);
  EXPECT_EQ(all.mItems[0]->getClassDesc(), STestItem::classDesc());
  EXPECT_EQ(static_cast<STestItem*>(all.mItems[0])->mId, 1);
  // Stops the test on a mismatch, since the cast after it is only valid for this class.
  ASSERT_EQ(all.mItems[1]->getClassDesc(), STestSpecialItem::classDesc());
  EXPECT_EQ(static_cast<STestSpecialItem*>(all.mItems[1])->mLabel, "s");
  EXPECT_EQ(all.mItems[2]->getClassDesc(), STestItem::classDesc());

  // An existing item is filled in place, "_meta" ignored.
  CObject* first = all.mItems[0];
  // "Nope" would fail for a new item, but the item at this position exists, so no class is looked
  // up.
  ASSERT_EQ(deserializeText("{\"items\": [{\"_meta\": {\"class\": \"Nope\"}, \"id\": 5}]}", &all),
            StatusOk);
  EXPECT_EQ(all.mItems[0], first);
  EXPECT_EQ(static_cast<STestItem*>(first)->mId, 5);

  struct Case {
    const char* document;
    TStatus status;
  };
  // A name that is not registered has its own status; a registered but unsuitable class, a "_meta"
  // that is no object and a class that is no string are type mismatches. In the last case the
  // class is fine and filling the item fails, so the new item has to be dropped again.
  const Case cases[] = {
      {"{\"items\": [{\"_meta\": {\"class\": \"STestUnrelated\"}}]}", StatusTypeMismatch},
      {"{\"items\": [{\"_meta\": {\"class\": \"SNotRegistered\"}}]}", StatusClassNotRegistered},
      {"{\"items\": [{\"_meta\": {\"class\": \"STestAbstract\"}}]}", StatusTypeMismatch},
      {"{\"items\": [{\"_meta\": 1}]}", StatusTypeMismatch},
      {"{\"items\": [{\"_meta\": {\"class\": 7}}]}", StatusTypeMismatch},
      {"{\"items\": [{\"id\": \"not a number\"}]}", StatusUnknownError},
  };
  for (const Case& c : cases) {
    STestAll fresh;
    EXPECT_EQ(deserializeText(c.document, &fresh), c.status) << c.document;
    EXPECT_TRUE(fresh.mItems.empty()) << c.document;  // nothing half-made is left behind
  }
}

TEST(JsonDeserializerTest, ClassSelectionFollowsTheMetaMember) {
  STestAll all;
  const CPropertyRef items = all.getProperty("mItems");
  // An invalid start value shows that a failed call resets the pointer to null.
  const CClassDesc* chosen = reinterpret_cast<const CClassDesc*>(1);
  CJsonValue notAnObject(1.0);
  EXPECT_EQ(getClassDesc(items, notAnObject, chosen), StatusInvalidArgument);
  EXPECT_EQ(chosen, nullptr);
  CJsonValue plain = CJsonValue::createObject();
  EXPECT_EQ(getClassDesc(items, plain, chosen), StatusOk);
  EXPECT_EQ(chosen, STestItem::classDesc());
  CJsonValue named;
  ASSERT_EQ(parseJsonText("{\"_meta\": {\"class\": \"STestItem\"}}", named), StatusOk);
  EXPECT_EQ(getClassDesc(items, named, chosen), StatusOk);
  EXPECT_EQ(chosen, STestItem::classDesc());
  CJsonValue noClass;
  ASSERT_EQ(parseJsonText("{\"_meta\": {}}", noClass), StatusOk);
  // Success with a null class is a valid answer here. The caller has to read it as the element
  // class, as the third item in the previous test shows.
  EXPECT_EQ(getClassDesc(items, noClass, chosen), StatusOk);
  EXPECT_EQ(chosen, nullptr);
}

}  // namespace
}  // namespace zq
