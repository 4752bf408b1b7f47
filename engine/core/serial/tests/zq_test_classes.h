#pragma once
// Described classes shared by the object-model and serialiser tests.

#include <string>
#include <vector>

#include "zq/object/zq_enum_base.h"
#include "zq/object/zq_object.h"

namespace zq::test {

ZQ_ENUM(ETestLevel, Trace = 0, Debug, Info, Warning, Error, Panic, NumberOfLevels);

// Five properties of its own.
class STestBase : public CObject {
  ZQ_DECLARE_CLASS(STestBase, CObject)
  bool mEnabled = false;
  unsigned char mSmall = 0;
  signed char mTiny = 0;
  std::string mName;
  ETestLevel mLevel;
};

// Two more after the five inherited ones; mCount is read-only and notifies.
class STestDerived : public STestBase {
  ZQ_DECLARE_CLASS(STestDerived, STestBase)
  unsigned int mCount = 0;
  std::vector<std::string> mTags;

  static int sNotifications;
};

// No properties of its own.
class STestEmptyDerived : public STestBase {
  ZQ_DECLARE_CLASS(STestEmptyDerived, STestBase)
};

class STestAbstract : public CObject {
  ZQ_DECLARE_CLASS(STestAbstract, CObject)
  virtual void run() = 0;
};

class STestItem : public CObject {
  ZQ_DECLARE_CLASS(STestItem, CObject)
  int mId = 0;
  double mWeight = 0;
  // Members without an initial value read as zero in factory-made objects.
  unsigned int mUninitialised;
};

class STestSpecialItem : public STestItem {
  ZQ_DECLARE_CLASS(STestSpecialItem, STestItem)
  std::string mLabel;
};

class STestUnrelated : public CObject {
  ZQ_DECLARE_CLASS(STestUnrelated, CObject)
  int mX = 0;
};

// Member names of 63 and 64 characters (keys of 62 and 63).
class STestLongNames : public CObject {
  ZQ_DECLARE_CLASS(STestLongNames, CObject)
  int mKxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx = 0;
  int mKxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx = 0;
};

// Every property type the serialisers handle; owns what its pointers hold.
class STestAll : public CObject {
  ZQ_DECLARE_CLASS(STestAll, CObject)
  ~STestAll() override;
  STestAll() = default;
  STestAll(const STestAll&) = delete;
  STestAll& operator=(const STestAll&) = delete;

  bool mFlag = false;
  unsigned char mU8 = 0;
  signed char mI8 = 0;
  unsigned short mU16 = 0;
  short mI16 = 0;
  unsigned int mU32 = 0;
  unsigned int mHex = 0;
  int mI32 = 0;
  unsigned long long mU64 = 0;
  long long mI64 = 0;
  float mF32 = 0;
  double mF64 = 0;
  std::string mText;
  ETestLevel mLevel;
  STestItem mItem;
  STestItem* mPointer = nullptr;
  std::vector<bool> mBits;
  std::vector<int> mNumbers;
  std::vector<unsigned int> mHexList;
  std::vector<double> mValues;
  std::vector<std::string> mWords;
  std::vector<CEnumBase> mLevels;
  std::vector<CObject*> mItems;
};

// Deletes whatever an object-pointer array holds.
void deleteItems(std::vector<CObject*>& items);

}  // namespace zq::test
