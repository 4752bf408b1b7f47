/*
 * Holds one choice of an enumeration: its integer value, its symbolic name, a numeric value and a
 * self-clearing flag. initialize copies all of them from the entry description, and postInitialize
 * adds no links beyond those of the base class.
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

CGenICamClientEnumEntry::CGenICamClientEnumEntry(std::string name)
    : CGenICamClientNode(EGenICamNodeType::EnumEntry, EGenICamInterfaceType::EnumEntry,
                         std::move(name)) {}

int CGenICamClientEnumEntry::initialize(const CGenICamNodeDesc* desc) {
  const auto* entry = descAs<CGenICamEnumEntryDesc>(desc);
  if (entry == nullptr) return -8192;
  const int status = CGenICamClientNode::initialize(desc);
  if (status < 0) return status;
  mValue = entry->mValue;
  // The symbolic name is the name in the description, which can differ from the node's own name:
  // the enumeration looks its entries up under a name prefixed with its own.
  mSymbolic = entry->mName;
  mNumericValue = entry->mNumericValue;
  mIsSelfClearing = entry->mIsSelfClearing;
  return 0;
}

int CGenICamClientEnumEntry::postInitialize(const CGenICamNodeDesc* desc,
                                            const CGenICamClientNodeMap& map) {
  const int status = CGenICamClientNode::postInitialize(desc, map);
  if (status < 0) return status;
  return descAs<CGenICamEnumEntryDesc>(desc) != nullptr ? 0 : -8192;
}

}  // namespace zq
