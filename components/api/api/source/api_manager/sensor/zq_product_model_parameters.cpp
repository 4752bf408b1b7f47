/*
 * Loads the sensor's product model from XML into one object tree and answers range and resolution
 * questions from it. The property tables give the object system the member names; during a parse
 * the mapper turns each tag into such a name and looks it up on the object being filled. Tags
 * without a member become placeholder objects, so the parse carries on past them. loadFromXml ties
 * this together, checks the class of the root and hands the finished object out. The mapper
 * remembers whether the root was seen, so each parse needs a fresh one.
 */
#include "api_manager/sensor/zq_product_model_parameters.h"

#include <cctype>
#include <cfloat>
#include <cstring>

#include "zq/log/zq_log.h"

namespace zq {

// The names listed in these tables are what getProperty() is asked for, so a new member needs its
// entry here as well as its declaration, or its tag is skipped as unknown.
// COpticResolutionParametersV2 lists just its own two members; the resolutions and the range
// belong to its base class.
ZQ_DEFINE_CLASS(CDeviceParameters, true)
ZQ_PROPERTIES_BEGIN(CDeviceParameters)
ZQ_PROPERTY(mPartNumber), ZQ_PROPERTY(mPartNumberRevision),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(CTurbanoParameters, true) ZQ_PROPERTIES_BEGIN(CTurbanoParameters)
            ZQ_PROPERTY(mVerticalSubsampling),
    ZQ_PROPERTY(mLateralSubsampling),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(COpticParamters, true) ZQ_PROPERTIES_BEGIN(COpticParamters)
            ZQ_PROPERTY(mLiveHorizontalFlip),
    ZQ_PROPERTY(mLiveVerticalFlip), ZQ_PROPERTY(mProfileHorizontalFlip),
    ZQ_PROPERTY(mProfileVerticalFlip),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(CMetadataParameters, true) ZQ_PROPERTIES_BEGIN(CMetadataParameters)
            ZQ_PROPERTY(mData),
    ZQ_PROPERTY(mModelName), ZQ_PROPERTY(mSeriesName), ZQ_PROPERTY(mLaserClass),
    ZQ_PROPERTY(mVResOversampling),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(COpticResolutionParametersV1, true)
            ZQ_PROPERTIES_BEGIN(COpticResolutionParametersV1) ZQ_PROPERTY(mYRes),
    ZQ_PROPERTY(mZRes), ZQ_PROPERTY(mYResLower), ZQ_PROPERTY(mYResUpper), ZQ_PROPERTY(mZResLower),
    ZQ_PROPERTY(mZResUpper), ZQ_PROPERTY(mMeasurementRange),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(COpticResolutionParametersV2, true)
            ZQ_PROPERTIES_BEGIN(COpticResolutionParametersV2) ZQ_PROPERTY(mStandoff),
    ZQ_PROPERTY(mFieldOfView),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(CImageParameters, true) ZQ_PROPERTIES_BEGIN(CImageParameters)
            ZQ_PROPERTY(mMinWidth),
    ZQ_PROPERTY(mMaxWidth), ZQ_PROPERTY(mMinHeight), ZQ_PROPERTY(mMaxHeight), ZQ_PROPERTY(mStepX),
    ZQ_PROPERTY(mStepY), ZQ_PROPERTY(mMinX), ZQ_PROPERTY(mMinY), ZQ_PROPERTY(mLutWidth),
    ZQ_PROPERTY(mLutHeight),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(CProductModelParameters, true) ZQ_PROPERTIES_BEGIN(CProductModelParameters)
            ZQ_PROPERTY(mDeviceParameterV1),
    ZQ_PROPERTY(mTurbanoV1), ZQ_PROPERTY(mParameterVersion), ZQ_PROPERTY(mOpticParameterV1),
    ZQ_PROPERTY(mMetaDataV1), ZQ_PROPERTY(mOpticResolutionParameterV2),
    ZQ_PROPERTY(mOpticResolutionParameterV1), ZQ_PROPERTY(mImageParameterV1),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(CProductModelSkippedElement, true)
            ZQ_NO_PROPERTIES(CProductModelSkippedElement)

                const CProductModelParameters::CTagObjectMapper::STagClassDescPair
    CProductModelParameters::CTagObjectMapper::sTagClassDescPairs[1] = {
        {"Korvane_Product_Parameter", CProductModelParameters::classDesc()}};

// Drops underscores and capitalises the letter after each: "m_lut_width" is read from its
// underscore on and gives "mLutWidth", "y_res" gives "mYRes". An empty tag gives "m".
void CProductModelParameters::CTagObjectMapper::toMemberName(const char* tag,
                                                             char (&name)[sMemberNameCapacity]) {
  unsigned length = 0;
  const char* p = tag;
  name[length++] = 'm';
  // Starts true so that the first letter is capitalised even without an underscore before it.
  bool upper = true;
  // "m_" already is the member prefix; any other tag gets it.
  if (tag[0] == 'm' && tag[1] == '_') p = tag + 1;
  // Stops at length 255, which leaves the last element for the terminator.
  for (; *p != '\0' && length < sMemberNameCapacity - 1; ++p) {
    if (*p == '_') {
      upper = true;
      continue;
    }
    // The cast matters: toupper() is undefined for a negative char other than EOF. Other letters
    // keep their case, so "PartNumber" keeps its inner capital.
    name[length++] = upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
    upper = false;
  }
  name[length] = '\0';
}

const CClassDesc* CProductModelParameters::CTagObjectMapper::getClassDescByTag(const char* tag) {
  if (!mRootSeen) {
    // Set before the comparison, so the first tag counts as the root even when it matches no pair.
    mRootSeen = true;
    for (const STagClassDescPair& pair : sTagClassDescPairs) {
      if (std::strcmp(pair.mTag, tag) == 0) return pair.mClassDesc;
    }
    return nullptr;
  }
  // Asked only for a nested tag that names no member: skip it and what it holds.
  if (!mInsideSkipped) {
    // For an unknown tag that holds another unknown tag, the outer one alone is recorded: the
    // inner one arrives with mInsideSkipped already set by getPropertyByTag().
    mSkippedTags.emplace_back(tag);
    ZQ_LOG_WARNING(getLogger("KorvaneApi.ProductModel"))
        << "Unknown tag in the product model skipped: " << mSkippedTags.back().c_str();
  }
  return CProductModelSkippedElement::classDesc();
}

CPropertyRef CProductModelParameters::CTagObjectMapper::getPropertyByTag(CObject* object,
                                                                         const char* tag) {
  // Worked out anew on each call, so the flag clears by itself once the reader is back at a real
  // object.
  mInsideSkipped =
      object != nullptr && object->getClassDesc() == CProductModelSkippedElement::classDesc();
  if (object == nullptr || mInsideSkipped) return CPropertyRef();
  toMemberName(tag, mMemberName);
  return object->getProperty(mMemberName);
}

// Attributes fill no member; the empty reference is the answer for all of them.
CPropertyRef CProductModelParameters::CTagObjectMapper::getPropertyByAttribute(const CObject*,
                                                                               const char*) {
  return CPropertyRef();
}

// On success the caller receives a heap object through result; on failure a root that was already
// built is deleted here.
int CProductModelParameters::loadFromXml(AStream* stream, const CProductModelParameters*& result,
                                         std::vector<std::string>* skippedTags) {
  result = nullptr;
  if (stream == nullptr) return StatusInvalidArgument;
  CTagObjectMapper mapper;
  CObject* root = nullptr;
  const int status = CGenericXmlObjectReader::parse(stream, &mapper, root);
  // Copied before the status check, so the caller also learns the skipped tags of a failed parse.
  if (skippedTags != nullptr) *skippedTags = mapper.getSkippedTags();
  if (status < 0) {
    delete root;
    return status;
  }
  if (root == nullptr) return StatusUnknownError;
  // The static_cast below relies on this check.
  if (!root->getClassDesc()->isKindOf(CProductModelParameters::classDesc())) {
    delete root;
    return StatusClassNotRegistered;
  }
  result = static_cast<const CProductModelParameters*>(root);
  return status;
}

int CProductModelParameters::getMeasurementRange(double& range) const {
  // range is overwritten even on failure, then holding the V1 value. With V2 at 0.0 and V1 at
  // 120.0 the result is 120.0 and StatusOk.
  range = mOpticResolutionParameterV2.mMeasurementRange;
  if (range >= DBL_EPSILON) return StatusOk;
  range = mOpticResolutionParameterV1.mMeasurementRange;
  return range >= DBL_EPSILON ? StatusOk : StatusUnknownError;
}

void CProductModelParameters::getDefaultZmapResolution(float& lateral, float& vertical) const {
  // Applied to each axis separately, so the two may come from different versions: V2 with mYRes
  // 0.05 and mZRes 0, and V1 with mZRes 0.01, give lateral 0.05 and vertical 0.01.
  auto pick = [](double second, double first) {
    if (second > FLT_EPSILON) return static_cast<float>(second);
    if (first > FLT_EPSILON) return static_cast<float>(first);
    return 0.0f;
  };
  lateral = pick(mOpticResolutionParameterV2.mYRes, mOpticResolutionParameterV1.mYRes);
  vertical = pick(mOpticResolutionParameterV2.mZRes, mOpticResolutionParameterV1.mZRes);
}

}  // namespace zq
