#pragma once
// Described classes of the XML serialiser tests, beside the shared ones of zq_test_classes.h.

#include <string>
#include <vector>

#include "zq/object/zq_object.h"
#include "zq_test_classes.h"

namespace zq::test {

// The layout example: an int P holding 42 and an array Q of two unsigned 16-bit values.
class C : public CObject {
  ZQ_DECLARE_CLASS(C, CObject)
  int P = 42;
  std::vector<unsigned short> Q{1, 2};
};

// The array types STestAll does not have.
class SXmlArrays : public CObject {
  ZQ_DECLARE_CLASS(SXmlArrays, CObject)
  unsigned char mSmallHex = 0;
  signed char mTinyHex = 0;
  std::vector<unsigned char> mU8s;
  std::vector<signed char> mI8s;
  std::vector<unsigned short> mU16s;
  std::vector<short> mI16s;
  std::vector<unsigned long long> mU64s;
  std::vector<long long> mI64s;
  std::vector<float> mF32s;
};

class SXmlNoProperties : public CObject {
  ZQ_DECLARE_CLASS(SXmlNoProperties, CObject)
};

// A leaf that keeps its element's text.
class SXmlValueHolder : public CObject {
  ZQ_DECLARE_CLASS(SXmlValueHolder, CObject)
  std::string mValue;
};

// The shape of a product-model file read through a tag mapper.
class SXmlProductModel : public CObject {
  ZQ_DECLARE_CLASS(SXmlProductModel, CObject)
  ~SXmlProductModel() override;
  SXmlProductModel() = default;
  SXmlProductModel(const SXmlProductModel&) = delete;
  SXmlProductModel& operator=(const SXmlProductModel&) = delete;

  bool mFlipX = false;
  bool mFlipY = false;
  bool mFlipZ = true;
  bool mFlipIntensity = true;
  unsigned int mRoiStep = 0;
  double mResolution = 0;
  std::string mName;
  STestItem mItem;
  STestItem* mPointer = nullptr;
  std::vector<CObject*> mItems;
};

}  // namespace zq::test
