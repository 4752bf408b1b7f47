/*
 * Gives the described test classes their property tables, through which the serialisers find the
 * members by name. Options such as a shortcut, read-only or hexadecimal form are chained onto one
 * entry and change that entry alone. A member left out of the lists is not described as a
 * property. The memory rules of the class that owns pointers are kept here too.
 */
#include "zq_test_classes.h"

namespace zq::test {

namespace {
// Runs through the setNotify entry of mCount. It counts in a static because it returns nothing; no
// code here sets the count back, so compare it with an earlier reading.
void countNotification(const CPropertyRef&) { ++STestDerived::sNotifications; }
}  // namespace

int STestDerived::sNotifications = 0;

// The second argument is false for STestAbstract alone, whose pure virtual run() rules out making
// an object of it.
ZQ_DEFINE_CLASS(STestBase, true)
ZQ_PROPERTIES_BEGIN(STestBase)
ZQ_PROPERTY(mEnabled).setShortcut('e'), ZQ_PROPERTY(mSmall), ZQ_PROPERTY(mTiny), ZQ_PROPERTY(mName),
    ZQ_PROPERTY(mLevel),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(STestDerived, true) ZQ_PROPERTIES_BEGIN(STestDerived) ZQ_PROPERTY(mCount)
            .setReadOnly()
            .setNotify(&countNotification)
            .setShortcut('c'),
    ZQ_PROPERTY(mTags),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(STestEmptyDerived, true) ZQ_NO_PROPERTIES(STestEmptyDerived)

            ZQ_DEFINE_CLASS(STestAbstract, false) ZQ_NO_PROPERTIES(STestAbstract)

                ZQ_DEFINE_CLASS(STestItem, true) ZQ_PROPERTIES_BEGIN(STestItem) ZQ_PROPERTY(mId),
    ZQ_PROPERTY(mWeight),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(STestSpecialItem, true) ZQ_PROPERTIES_BEGIN(STestSpecialItem)
            ZQ_PROPERTY(mLabel),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(STestUnrelated, true) ZQ_PROPERTIES_BEGIN(STestUnrelated) ZQ_PROPERTY(mX),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(STestLongNames, true) ZQ_PROPERTIES_BEGIN(STestLongNames)
            ZQ_PROPERTY(mKxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx),
    ZQ_PROPERTY(mKxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx),
    ZQ_PROPERTIES_END()

        void deleteItems(std::vector<CObject*>& items) {
  // Null entries are fine, since delete ignores them.
  for (CObject* item : items) delete item;
  // Without this the vector would keep dangling pointers, and a second call would delete them
  // again.
  items.clear();
}

STestAll::~STestAll() {
  delete mPointer;
  deleteItems(mItems);
}

// Enum and object arrays name their element class, which a vector of CEnumBase or CObject* does
// not tell.
ZQ_DEFINE_CLASS(STestAll, true)
ZQ_PROPERTIES_BEGIN(STestAll)
ZQ_PROPERTY(mFlag), ZQ_PROPERTY(mU8), ZQ_PROPERTY(mI8), ZQ_PROPERTY(mU16), ZQ_PROPERTY(mI16),
    ZQ_PROPERTY(mU32), ZQ_PROPERTY(mHex).setHexadecimalRepresentation(), ZQ_PROPERTY(mI32),
    ZQ_PROPERTY(mU64), ZQ_PROPERTY(mI64), ZQ_PROPERTY(mF32), ZQ_PROPERTY(mF64), ZQ_PROPERTY(mText),
    ZQ_PROPERTY(mLevel), ZQ_PROPERTY(mItem), ZQ_PROPERTY(mPointer), ZQ_PROPERTY(mBits),
    ZQ_PROPERTY(mNumbers).setUnwrapSingleElementArray(),
    ZQ_PROPERTY(mHexList).setHexadecimalRepresentation(), ZQ_PROPERTY(mValues), ZQ_PROPERTY(mWords),
    ZQ_ENUM_ARRAY_PROPERTY(mLevels, ETestLevel), ZQ_OBJECT_ARRAY_PROPERTY(mItems, STestItem),
    ZQ_PROPERTIES_END()

}  // namespace zq::test
