#pragma once
// The sensor model read from the sensor's "ProductModelParameters" XML file: identity, image
// and look-up-table geometry, optical flips, resolutions and measurement range, metadata texts.
// Immutable after loading and handed out read-only; any thread may read a loaded object.

#include <string>
#include <vector>

#include "zq/object/zq_object.h"
#include "zq/serial/xml/zq_generic_xml_object_reader.h"

namespace zq {

class AStream;

class CDeviceParameters : public CObject {
  ZQ_DECLARE_CLASS(CDeviceParameters, CObject)
  std::string mPartNumber;
  unsigned int mPartNumberRevision = 0;
};

class CTurbanoParameters : public CObject {
  ZQ_DECLARE_CLASS(CTurbanoParameters, CObject)
  bool mVerticalSubsampling = false;
  bool mLateralSubsampling = false;
};

class COpticParamters : public CObject {
  ZQ_DECLARE_CLASS(COpticParamters, CObject)
  bool mLiveHorizontalFlip = false;
  bool mLiveVerticalFlip = false;
  bool mProfileHorizontalFlip = false;
  bool mProfileVerticalFlip = false;
};

class CMetadataParameters : public CObject {
  ZQ_DECLARE_CLASS(CMetadataParameters, CObject)
  std::string mData;
  std::string mModelName;
  std::string mSeriesName;
  std::string mLaserClass;
  unsigned int mVResOversampling = 0;
};

class COpticResolutionParametersV1 : public CObject {
  ZQ_DECLARE_CLASS(COpticResolutionParametersV1, CObject)
  double mYRes = 0.0;
  double mZRes = 0.0;
  double mYResLower = 0.0;
  double mYResUpper = 0.0;
  double mZResLower = 0.0;
  double mZResUpper = 0.0;
  double mMeasurementRange = 0.0;
};

class COpticResolutionParametersV2 : public COpticResolutionParametersV1 {
  ZQ_DECLARE_CLASS(COpticResolutionParametersV2, COpticResolutionParametersV1)
  double mStandoff = 0.0;
  double mFieldOfView = 0.0;
};

class CImageParameters : public CObject {
  ZQ_DECLARE_CLASS(CImageParameters, CObject)
  unsigned int mMinWidth = 0;
  unsigned int mMaxWidth = 0;
  unsigned int mMinHeight = 0;
  unsigned int mMaxHeight = 0;
  unsigned int mStepX = 0;
  unsigned int mStepY = 0;
  unsigned int mMinX = 0;
  unsigned int mMinY = 0;
  unsigned int mLutWidth = 0;
  unsigned int mLutHeight = 0;
};

class CProductModelParameters : public CObject {
  ZQ_DECLARE_CLASS(CProductModelParameters, CObject)

  // Maps the file's tags to members: m_part_number, part_number and PartNumber all name
  // mPartNumber. A tag that names no member is skipped with its whole content (and a Warning),
  // so that a file one tag newer than the library still loads. Used for one parse only.
  class CTagObjectMapper : public CGenericXmlObjectReader::ITagObjectMapper {
   public:
    static constexpr unsigned sMemberNameCapacity = 256;
    struct STagClassDescPair {
      const char* mTag;
      const CClassDesc* mClassDesc;
    };
    static const STagClassDescPair sTagClassDescPairs[1];

    const CClassDesc* getClassDescByTag(const char* tag) override;
    CPropertyRef getPropertyByTag(CObject* object, const char* tag) override;
    CPropertyRef getPropertyByAttribute(const CObject* object, const char* attribute) override;

    // The member name a tag stands for, cut at 255 characters.
    static void toMemberName(const char* tag, char (&name)[sMemberNameCapacity]);
    // The outermost tags that were skipped, in document order.
    const std::vector<std::string>& getSkippedTags() const { return mSkippedTags; }

   private:
    char mMemberName[sMemberNameCapacity] = {};
    bool mRootSeen = false;
    bool mInsideSkipped = false;
    std::vector<std::string> mSkippedTags;
  };

  // result is null on failure: StatusInvalidArgument null stream, StatusUnknownError no root
  // object, StatusClassNotRegistered a root of another class, or the XML reader's code.
  // skippedTags, when given, receives the skipped tags.
  ZQ_NODISCARD static int loadFromXml(AStream* stream, const CProductModelParameters*& result,
                                      std::vector<std::string>* skippedTags = nullptr);

  // The V2 range when it is at least the double epsilon, else V1; StatusUnknownError when that is
  // smaller too.
  ZQ_NODISCARD int getMeasurementRange(double& range) const;
  // Each the V2 value above the float epsilon, else the V1 value above it, else 0.
  void getDefaultZmapResolution(float& lateral, float& vertical) const;

  CDeviceParameters mDeviceParameterV1;
  CTurbanoParameters mTurbanoV1;
  std::string mParameterVersion;
  COpticParamters mOpticParameterV1;
  CMetadataParameters mMetaDataV1;
  COpticResolutionParametersV2 mOpticResolutionParameterV2;
  COpticResolutionParametersV1 mOpticResolutionParameterV1;
  CImageParameters mImageParameterV1;
};

// Stands in for a skipped element and everything below it; has no properties.
class CProductModelSkippedElement : public CObject {
  ZQ_DECLARE_CLASS(CProductModelSkippedElement, CObject)
};

}  // namespace zq
