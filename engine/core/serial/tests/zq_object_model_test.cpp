/*
 * Checks the class descriptions, properties and views through which objects are inspected and
 * changed by name. A class description counts and finds properties with those of its ancestors
 * first, an object hands out a CPropertyRef that pairs itself with a property, and the property or
 * a view on it reads and writes the member. Access is refused by returning false when the type
 * code, class or index does not fit. The last tests turn text into member values and JSON keys
 * into member names. The test classes, such as STestDerived and STestAll, supply the members.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zq/object/zq_instance.h"
#include "zq/object/zq_object.h"
#include "zq/object/zq_property_mapper.h"
#include "zq/object/zq_property_object_setter.h"
#include "zq/object/zq_property_view.h"
#include "zq/object/zq_prototype.h"
#include "zq_test_classes.h"

namespace zq {
namespace {

using namespace zq::test;

TEST(ClassDescTest, RegistryHoldsTheDescriptionsFromLoadTime) {
  // CObject comes first in the registry: its index is 0 while its id is 1, so ids and indices must
  // not be mixed.
  EXPECT_EQ(CObject::classDesc()->getId().getValue(), 1u);
  EXPECT_EQ(CClassDB::getClass(0), CObject::classDesc());
  EXPECT_EQ(CClassId().getValue(), CClassId::sInvalidId);
  EXPECT_EQ(CClassDB::findByName("STestDerived"), STestDerived::classDesc());
  EXPECT_EQ(CClassDB::findByClassId(STestItem::classDesc()->getId()), STestItem::classDesc());
  EXPECT_EQ(CClassDB::findByName("SNoSuchClass"), nullptr);
  EXPECT_EQ(CClassDB::findByName(nullptr), nullptr);
  // The count is one past the last valid index, and such an index gives null instead of failing.
  EXPECT_EQ(CClassDB::getClass(CClassDB::getClassCount()), nullptr);
  // Parents register before their children.
  const std::vector<const CClassDesc*> descs = CClassDB::getClassDescs();
  // Gives the index of a description in registration order.
  const auto position = [&](const CClassDesc* desc) {
    return std::find(descs.begin(), descs.end(), desc) - descs.begin();
  };
  EXPECT_LT(position(STestBase::classDesc()), position(STestDerived::classDesc()));
  EXPECT_STREQ(APrototype::classDesc()->getName(), "APrototype");
  EXPECT_EQ(AInstance::classDesc()->getParent(), CObject::classDesc());
}

TEST(ClassDescTest, ConstructsOnlyConcreteClasses) {
  for (const CClassDesc* desc : {CObject::classDesc(), APrototype::classDesc(),
                                 AInstance::classDesc(), STestAbstract::classDesc()}) {
    // construct() answers null for a class that cannot be created, so callers must check the
    // result. CObject itself belongs to this group.
    EXPECT_EQ(desc->construct(), nullptr) << desc->getName();
    EXPECT_FALSE(desc->isConstructible());
  }
  // The caller owns what construct() returns.
  std::unique_ptr<CObject> object(CClassDB::findByName("STestItem")->construct());
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->getClassDesc(), STestItem::classDesc());
  // An object made by construct() must have this member at 0 before anything assigns it.
  EXPECT_EQ(static_cast<STestItem*>(object.get())->mUninitialised, 0u);
  EXPECT_EQ(STestItem::classDesc()->getInstanceSize(), sizeof(STestItem));
}

TEST(ClassDescTest, GlobalIndicesCountAncestorsFirst) {
  // The base has 5 properties and the derived class adds 2, so its own start at global index 5.
  EXPECT_EQ(STestBase::classDesc()->getPropertyCount(), 5u);
  EXPECT_EQ(STestDerived::classDesc()->getPropertyCount(), 7u);
  STestDerived derived;
  EXPECT_EQ(derived.getProperty("mCount").getProperty()->getIndex(), 5u);
  EXPECT_EQ(derived.getProperty("mTags").getProperty()->getIndex(), 6u);
  // The u suffix selects the lookup by index; a plain 0 could also be taken as a null name.
  EXPECT_STREQ(derived.getProperty(0u).getProperty()->getName(), "mEnabled");
  EXPECT_STREQ(derived.getProperty(6u).getProperty()->getName(), "mTags");
  // An index equal to the count gives a reference without a property.
  EXPECT_EQ(derived.getProperty(7u).getProperty(), nullptr);
  EXPECT_EQ(STestDerived::classDesc()->findProperty("mName"), nullptr);  // own table only
  EXPECT_TRUE(derived.hasProperty("mName"));

  std::vector<std::string> names;
  // Iteration follows the global indices, from the base's properties to the derived class's own.
  for (CObject::CPropertyPosition it = derived.begin(); it != derived.end(); ++it) {
    names.push_back((*it).getProperty()->getName());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"mEnabled", "mSmall", "mTiny", "mName", "mLevel",
                                             "mCount", "mTags"}));

  // No own properties: the ancestors answer.
  const CProperty* own = reinterpret_cast<const CProperty*>(1);
  // own starts as a dummy address to show that the call replaces it. Even with a count of 0 it
  // must then point to a readable entry, whose type is 0.
  EXPECT_EQ(STestEmptyDerived::getPropertiesStorage(own), 0u);
  EXPECT_EQ(own->getType(), 0);
  EXPECT_EQ(STestEmptyDerived::classDesc()->getPropertyCount(), 5u);
  // Index 4 is found in the parent's table, since the class has none of its own.
  EXPECT_STREQ(STestEmptyDerived::classDesc()->getProperty(4)->getName(), "mLevel");

  EXPECT_EQ(derived.getPropertyByShortcut('c').getProperty()->getName(), std::string("mCount"));
  // Shortcuts are found in the ancestors as well: mEnabled belongs to the base.
  EXPECT_EQ(derived.getPropertyByShortcut('e').getProperty()->getName(), std::string("mEnabled"));
  const CPropertyRef none = derived.getPropertyByShortcut('z');
  // A failed lookup still carries the object; only its property is null.
  EXPECT_EQ(none.getObject(), &derived);
  EXPECT_EQ(none.getProperty(), nullptr);
}

TEST(PropertyTest, TypeCodesFollowTheMemberTypes) {
  STestAll all;
  struct Case {
    const char* member;
    unsigned short type;
    unsigned size;
  };
  // An array has the code of its element plus 0x1000: int is 0x0007, so a vector of int is 0x1007.
  // For an enum or an embedded object the recorded size is that of the base type, CEnumBase or
  // CObject, and not of the member's own class.
  const Case cases[] = {
      {"mFlag", 0x0001, sizeof(bool)},
      {"mU8", 0x0002, 1},
      {"mI8", 0x0003, 1},
      {"mU16", 0x0004, 2},
      {"mI16", 0x0005, 2},
      {"mU32", 0x0006, 4},
      {"mI32", 0x0007, 4},
      {"mU64", 0x0008, 8},
      {"mI64", 0x0009, 8},
      {"mF32", 0x000A, 4},
      {"mF64", 0x000B, 8},
      {"mText", 0x000C, sizeof(std::string)},
      {"mLevel", 0x000D, sizeof(CEnumBase)},
      {"mItem", 0x000E, sizeof(CObject)},
      {"mPointer", 0x000F, sizeof(void*)},
      {"mBits", 0x1001, sizeof(std::vector<bool>)},
      {"mNumbers", 0x1007, sizeof(std::vector<int>)},
      {"mWords", 0x100C, sizeof(std::vector<std::string>)},
      {"mLevels", 0x100D, sizeof(std::vector<CEnumBase>)},
      {"mItems", 0x100F, sizeof(std::vector<CObject*>)},
  };
  for (const Case& c : cases) {
    const CProperty* property = all.getProperty(c.member).getProperty();
    ASSERT_NE(property, nullptr) << c.member;
    EXPECT_EQ(property->getType(), c.type) << c.member;
    EXPECT_EQ(property->getSize(), c.size) << c.member;
    // Codes from 0x1000 upwards are the arrays.
    EXPECT_EQ(property->isArray(), c.type >= 0x1000) << c.member;
  }
  const CProperty* bits = all.getProperty("mBits").getProperty();
  // isType tells an array from a single value of the same element type.
  EXPECT_FALSE(all.getProperty("mFlag").getProperty()->isType(0x1001));
  EXPECT_TRUE(bits->isType(0x1001));
  EXPECT_EQ(all.getProperty("mLevel").getProperty()->getEnumDesc(), ETestLevel::getEnumDesc());
  EXPECT_EQ(all.getProperty("mItems").getProperty()->getClassDesc(), STestItem::classDesc());
  EXPECT_EQ(all.getProperty("mPointer").getProperty()->getClassDesc(), STestItem::classDesc());
  // An embedded object has no class description on its property, unlike the pointer and the
  // pointer list above.
  EXPECT_EQ(all.getProperty("mItem").getProperty()->getClassDesc(), nullptr);
  EXPECT_TRUE(all.getProperty("mNumbers").getProperty()->unwrapsSingleElementArray());
  EXPECT_TRUE(all.getProperty("mHex").getProperty()->hasHexadecimalRepresentation());
}

// Counts its own destruction in a variable of the test, which must therefore outlive the setter.
class CCountingSetter : public CPropertySetter {
 public:
  explicit CCountingSetter(int* deletions) : mDeletions(deletions) {}
  ~CCountingSetter() override { ++*mDeletions; }

 private:
  int* mDeletions;
};

TEST(PropertyTest, MovingAPropertyHandsOverItsHooks) {
  int deletions = 0;
  {
    CProperty source(0, "mX", 0, 0x0007, 4, false, nullptr, nullptr);
    // The property owns the setter it is given. The chain works on the moved source and ends by
    // building a new property from it.
    CProperty moved = std::move(source).setSetter(new CCountingSetter(&deletions)).setShortcut('x');
    EXPECT_EQ(moved.getShortcut(), 'x');
    EXPECT_NE(moved.getSetter(), nullptr);
    // Reading the source after the move is intended here: it must have let go of the setter, or
    // both would delete it.
    EXPECT_EQ(source.getSetter(), nullptr);
  }
  // Both properties are gone by now, and the setter was deleted exactly once.
  EXPECT_EQ(deletions, 1);
}

TEST(PropertyAccessTest, TypedAccessChecksCodeSizeAndReadOnly) {
  STestDerived derived;
  const CProperty* count = derived.getProperty("mCount").getProperty();
  // The counter is static, so calls from other tests may have changed it.
  STestDerived::sNotifications = 0;

  // The property is read-only: setValue refuses even a value of the right type and sends no
  // notification. loadValue and deserializeValue do store the value, and each notifies once, which
  // takes the counter to 2.
  EXPECT_FALSE(count->setValue(&derived, 5u));
  EXPECT_EQ(STestDerived::sNotifications, 0);
  EXPECT_TRUE(count->loadValue(&derived, 5u));
  EXPECT_EQ(derived.mCount, 5u);
  EXPECT_EQ(STestDerived::sNotifications, 1);
  EXPECT_EQ(derived.getProperty("mCount").deserializeValue("7"), StatusOk);
  EXPECT_EQ(derived.mCount, 7u);
  EXPECT_EQ(STestDerived::sNotifications, 2);
  EXPECT_FALSE(derived.setPropertyValue("mCount", 9u));

  unsigned int u = 0;
  int i = 0;
  EXPECT_TRUE(count->getValue(&derived, u));
  EXPECT_EQ(u, 7u);
  EXPECT_FALSE(count->getValue(&derived, i));  // code differs, size equal
  EXPECT_FALSE(count->getValue(nullptr, u));

  STestAll all;
  float f = 0;
  all.mF32 = 1.5f;
  EXPECT_TRUE(all.getPropertyValue("mF32", f));
  EXPECT_EQ(f, 1.5f);
  // An unsigned has the same size as a float, so only the type code can tell them apart.
  EXPECT_FALSE(all.getPropertyValue("mF32", u));
  EXPECT_FALSE(all.getPropertyValue("mNoSuchMember", f));
  // A string member accepts a literal as well as a std::string.
  EXPECT_TRUE(all.setPropertyValue("mText", "hello"));
  EXPECT_EQ(all.mText, "hello");
  std::string text;
  EXPECT_TRUE(all.getPropertyValue("mText", text));
  EXPECT_EQ(text, "hello");
  // An embedded object cannot be replaced through the property; it can only be reached and changed
  // in place.
  EXPECT_FALSE(all.setPropertyValue("mItem", static_cast<const CObject&>(all.mItem)));
}

TEST(PropertyAccessTest, EnumsAreReadAndWrittenByName) {
  STestBase base;
  base.mLevel = ETestLevel::Info;
  // An unknown name is refused and leaves the old value as it was.
  EXPECT_FALSE(base.setPropertyValue("mLevel", "Verbose"));
  EXPECT_EQ(base.mLevel, ETestLevel::Info);
  EXPECT_TRUE(base.setPropertyValue("mLevel", "Warning"));
  EXPECT_EQ(base.mLevel, ETestLevel::Warning);
  std::string name;
  EXPECT_TRUE(base.getPropertyValue("mLevel", name));
  EXPECT_EQ(name, "Warning");

  CEnumPropertyView view(base.getProperty("mLevel"));
  EXPECT_FALSE(view.isEmpty());
  // A view built on a property of another type is empty instead of failing, so isEmpty() should be
  // asked before it is used.
  EXPECT_TRUE(CEnumPropertyView(base.getProperty("mName")).isEmpty());
  EXPECT_TRUE(view.getValue(name));

  STestAll all;
  CEnumArrayPropertyView levels(all.getProperty("mLevels"));
  EXPECT_TRUE(levels.addItem("Debug"));
  EXPECT_TRUE(levels.addItem("Panic"));
  EXPECT_FALSE(levels.addItem("Nope"));
  EXPECT_TRUE(levels.setItem(0, "Error"));
  // The list holds two items, so index 2 is out of range; setItem does not extend it.
  EXPECT_FALSE(levels.setItem(2, "Error"));
  unsigned size = 0;
  EXPECT_TRUE(levels.getSize(size));
  EXPECT_EQ(size, 2u);
  EXPECT_TRUE(levels.getItem(0, name));
  EXPECT_EQ(name, "Error");
  // [Debug, Panic] became [Error, Panic], and this leaves [Panic].
  EXPECT_TRUE(levels.removeItem(0));
  // Starts with the opposite of the expected answer, so the call has to store its result.
  bool empty = true;
  EXPECT_TRUE(levels.isEmpty(empty));
  EXPECT_FALSE(empty);
  EXPECT_TRUE(levels.clear());
  EXPECT_TRUE(levels.isEmpty(empty));
  EXPECT_TRUE(empty);
}

TEST(PropertyAccessTest, ObjectsAndPointersAreCheckedAgainstTheirClass) {
  STestAll all;
  CObject* embedded = nullptr;
  EXPECT_TRUE(CObjectPropertyView(all.getProperty("mItem")).getValue(embedded));
  // The view returns the address of the member itself, not of a copy.
  EXPECT_EQ(embedded, &all.mItem);

  const CProperty* pointer = all.getProperty("mPointer").getProperty();
  STestSpecialItem* special = new STestSpecialItem;
  STestUnrelated unrelated;
  // Accepted because the special item is derived from the property's class. The unrelated object
  // below is refused, and the earlier pointer stays.
  EXPECT_TRUE(all.setPropertyValue("mPointer", special));
  EXPECT_EQ(all.mPointer, special);
  EXPECT_FALSE(pointer->setValue(&all, &unrelated));
  EXPECT_EQ(all.mPointer, special);
  STestItem* read = nullptr;
  EXPECT_TRUE(pointer->getObjectPtrValueInternal<STestItem>(&all, read));
  EXPECT_EQ(read, special);
  EXPECT_TRUE(pointer->setValue(&all, nullptr));
  EXPECT_EQ(all.mPointer, nullptr);
  // Setting the pointer to null did not delete the object; that is still up to the test.
  delete special;
}

TEST(PropertyAccessTest, ArraysGrowShrinkAndAnswerTheirSize) {
  STestAll all;
  const CProperty* bits = all.getProperty("mBits").getProperty();
  EXPECT_TRUE(CArrayPropertyView<bool>(all.getProperty("mBits")).addItem(true));
  EXPECT_TRUE(bits->addArrayItem<std::vector<bool>>(&all, false));
  // The container type has to match the property's code, so a list of strings is refused for one
  // of bool.
  EXPECT_FALSE(bits->addArrayItem<std::vector<std::string>>(&all, "x"));
  bool bit = false;
  EXPECT_TRUE(bits->getArrayItem<std::vector<bool>>(&all, 0, bit));
  EXPECT_TRUE(bit);
  EXPECT_FALSE(bits->getArrayItem<std::vector<bool>>(&all, 2, bit));
  unsigned size = 9;
  EXPECT_TRUE(bits->getArraySize(&all, size));
  EXPECT_EQ(size, 2u);
  EXPECT_TRUE(bits->removeArrayItem(&all, 0));
  // One item is left after the first removal, so index 1 no longer exists.
  EXPECT_FALSE(bits->removeArrayItem(&all, 1));
  EXPECT_EQ(all.mBits, std::vector<bool>{false});
  EXPECT_TRUE(bits->clearArray(&all));
  // Clearing an array that is already empty counts as success.
  EXPECT_TRUE(bits->clearArray(&all));
  EXPECT_FALSE(all.getProperty("mFlag").getProperty()->getArraySize(&all, size));
  // size held 2 before the call: a refused query sets it to 0, so a caller that ignores the result
  // sees an empty array.
  EXPECT_EQ(size, 0u);
}

TEST(PropertyAccessTest, DeserializeValueConvertsTextByType) {
  struct Case {
    const char* member;
    const char* text;
    TStatus status;
    const char* stored;  // the member's value afterwards, as text
  };
  // Numbers are read up to the first character that does not fit: "  12abc" gives 12, and "0X1F"
  // gives 0 because only a small x starts a hexadecimal number. Values outside the type's range
  // fail and leave 0, for instance 256 in an unsigned byte or 0xFFFFFFFF (4294967295) in a signed
  // 32-bit member. For a bool, the three spellings of false and 0 give false; other texts here,
  // even the empty one, give true.
  const Case cases[] = {
      {"mU8", "0x1F", StatusOk, "31"},
      {"mU8", "0X1F", StatusOk, "0"},
      {"mU8", "255", StatusOk, "255"},
      {"mU8", "256", StatusUnknownError, "0"},
      {"mU8", "-1", StatusUnknownError, "0"},
      {"mU8", "  12abc", StatusOk, "12"},
      {"mI8", "-129", StatusUnknownError, "0"},
      {"mI8", "-128", StatusOk, "-128"},
      {"mU16", "65536", StatusUnknownError, "0"},
      {"mI32", "0xFFFFFFFF", StatusUnknownError, "0"},
      {"mI32", "0x7FFFFFFF", StatusOk, "2147483647"},
      {"mU32", "4294967295", StatusOk, "4294967295"},
      {"mU32", "4294967296", StatusUnknownError, "0"},
      {"mU64", "18446744073709551615", StatusOk, "18446744073709551615"},
      {"mI64", "-9223372036854775808", StatusOk, "-9223372036854775808"},
      {"mFlag", "false", StatusOk, "0"},
      {"mFlag", "False", StatusOk, "0"},
      {"mFlag", "FALSE", StatusOk, "0"},
      {"mFlag", "0", StatusOk, "0"},
      {"mFlag", "no", StatusOk, "1"},
      {"mFlag", "", StatusOk, "1"},
      {"mF64", "2.5", StatusOk, "2.5"},
      {"mF64", "abc", StatusOk, "0"},
      {"mF32", "-0.25", StatusOk, "-0.25"},
      {"mText", "any text", StatusOk, "any text"},
      {"mLevel", "Error", StatusOk, "Error"},
      {"mLevel", "error", StatusUnknownError, ""},
      {"mItem", "x", StatusUnknownError, ""},
      {"mPointer", "x", StatusUnknownError, ""},
      {"mNumbers", "1", StatusUnknownError, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.member << " <- \"" << c.text << "\"");
    // A new object for each row, so nothing carries over from the row before.
    STestAll all;
    CPropertyRef ref = all.getProperty(c.member);
    ASSERT_FALSE(ref.isEmpty());
    EXPECT_EQ(ref.deserializeValue(c.text), c.status);
    const CProperty* p = ref.getProperty();
    // Stays empty for types the switch does not handle, which is what the rows for mItem, mPointer
    // and mNumbers expect.
    std::string stored;
    switch (p->getType()) {
      case 0x0001:
        stored = std::to_string(all.mFlag);
        break;
      case 0x0002:
        stored = std::to_string(all.mU8);
        break;
      case 0x0003:
        stored = std::to_string(all.mI8);
        break;
      case 0x0004:
        stored = std::to_string(all.mU16);
        break;
      case 0x0006:
        stored = std::to_string(all.mU32);
        break;
      case 0x0007:
        stored = std::to_string(all.mI32);
        break;
      case 0x0008:
        stored = std::to_string(all.mU64);
        break;
      case 0x0009:
        stored = std::to_string(all.mI64);
        break;
      case 0x000A:
        // Message prints 2.5 as 2.5, where std::to_string would give 2.500000.
        stored = (testing::Message() << all.mF32).GetString();
        break;
      case 0x000B:
        stored = (testing::Message() << all.mF64).GetString();
        break;
      case 0x000C:
        stored = all.mText;
        break;
      case 0x000D:
        // After the refused "error" the level has no name, so the text stays empty.
        all.mLevel.toString(stored);
        break;
      default:
        break;
    }
    EXPECT_EQ(stored, c.stored);
  }
  // A reference without a property has a status of its own.
  EXPECT_EQ(CPropertyRef().deserializeValue("1"), StatusNoSuchProperty);

  STestAll all;
  // For lists of strings and bools each call adds one item and keeps the earlier ones. The list of
  // int in the table refuses text altogether.
  EXPECT_EQ(all.getProperty("mWords").deserializeValue("one"), StatusOk);
  EXPECT_EQ(all.getProperty("mWords").deserializeValue("two"), StatusOk);
  EXPECT_EQ(all.mWords, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(all.getProperty("mBits").deserializeValue("False"), StatusOk);
  EXPECT_EQ(all.getProperty("mBits").deserializeValue("yes"), StatusOk);
  EXPECT_EQ(all.mBits, (std::vector<bool>{false, true}));
}

TEST(PropertyMapperTest, KeysMapToMemberNamesUpToSixtyTwoCharacters) {
  STestAll all;
  CDefaultPropertyMapper mapper;
  // The mapper puts an m before the key and makes its first letter a capital, so "text" and "Text"
  // reach the same member.
  EXPECT_EQ(mapper.getPropertyByKey(&all, "text").getProperty()->getName(), std::string("mText"));
  EXPECT_EQ(mapper.getPropertyByKey(&all, "Text").getProperty()->getName(), std::string("mText"));
  EXPECT_TRUE(mapper.getPropertyByKey(&all, "noSuchKey").isEmpty());
  EXPECT_TRUE(mapper.getPropertyByKey(&all, "").isEmpty());
  STestLongNames longNames;
  // 1 + 61 characters make the longest key the mapper accepts; key63 is one longer.
  const std::string key62 = "k" + std::string(61, 'x');
  const std::string key63 = "k" + std::string(62, 'x');
  EXPECT_FALSE(mapper.getPropertyByKey(&longNames, key62).isEmpty());
  // The member for the longer key does exist, so the refusal below comes from the mapper's limit
  // and not from a missing property.
  EXPECT_TRUE(longNames.hasProperty(("mK" + std::string(62, 'x')).c_str()));
  EXPECT_TRUE(mapper.getPropertyByKey(&longNames, key63).isEmpty());

  std::string name;
  // The reverse direction drops the first character and makes the next one a small letter.
  CDefaultPropertyMapper::getSerializedName("mLogBufferSize", name);
  EXPECT_EQ(name, "logBufferSize");
  // The first character is dropped even when it is not an m, so "xY" becomes "y".
  CDefaultPropertyMapper::getSerializedName("xY", name);
  EXPECT_EQ(name, "y");
}

}  // namespace
}  // namespace zq
