/*
 * Keeps a text value in the node itself: initialize copies it from the description, and getValue
 * and setValue then work on that one string. No other node is linked, so the asynchronous forms
 * run the synchronous one and call the completion before they return. Neither direction checks
 * whether the node is readable or writable.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "camera_description/zq_genicam_enumeration_desc.h"
#include "camera_description/zq_genicam_value_feature_desc.h"
#include "nodes/zq_genicam_client_value_node_support.h"
#include "nodes/zq_genicam_client_value_nodes.h"
#include "zq/genicam/zq_genicam_client_node_map.h"
#include "zq/log/zq_log.h"

namespace zq {

CGenICamClientString::CGenICamClientString(std::string name)
    : CGenICamClientNode(EGenICamNodeType::String, EGenICamInterfaceType::String, std::move(name)) {
}

int CGenICamClientString::initialize(const CGenICamNodeDesc* desc) {
  const auto* stringDesc = descAs<CGenICamStringDesc>(desc);
  if (stringDesc == nullptr) return -8192;
  const int status = CGenICamClientNode::initialize(desc);
  if (status < 0) return status;
  mValue = stringDesc->mValue;
  return 0;
}

EGenICamStatus CGenICamClientString::getValue(char* buffer, unsigned int size) const {
  if (buffer == nullptr && size > 0) return EGenICamStatus::InvalidParameter;
  // A shorter value is padded with zeros and a longer one is cut with no terminator: "abc" gives
  // abc and two zeros in 5 bytes, but just ab in 2.
  const size_t copied = std::min<size_t>(mValue.size(), size);
  std::memcpy(buffer, mValue.data(), copied);
  std::memset(buffer + copied, 0, size - copied);
  return EGenICamStatus::Success;
}

void CGenICamClientString::getValueAsync(char* buffer, unsigned int size,
                                         const TGenICamCompletion& completion) const {
  const EGenICamStatus status = getValue(buffer, size);
  if (completion) completion(status);
}

EGenICamStatus CGenICamClientString::setValue(const char* source, unsigned int count) {
  if (source == nullptr && count > 0) return EGenICamStatus::InvalidParameter;
  // Takes exactly count characters, embedded zeros included, so source must hold that many. A null
  // source gets here only with count 0, which empties the value.
  mValue.assign(source != nullptr ? source : "", count);
  return EGenICamStatus::Success;
}

void CGenICamClientString::setValueAsync(const char* source, unsigned int count,
                                         const TGenICamCompletion& completion) {
  const EGenICamStatus status = setValue(source, count);
  if (completion) completion(status);
}

EGenICamStatus CGenICamClientString::getMaxLength(long long& length) const {
  length = sMaxLength;
  return EGenICamStatus::Success;
}

}  // namespace zq
