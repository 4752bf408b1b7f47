/*
 * Resolves the feature names a category lists into node pointers. initialize only accepts a
 * category description, and postInitialize then looks each name up in the node map and fills
 * mFeatures in the order of the description. The map must therefore already hold the listed nodes
 * when postInitialize runs.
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

CGenICamClientCategory::CGenICamClientCategory(std::string name)
    : CGenICamClientNode(EGenICamNodeType::Category, EGenICamInterfaceType::Category,
                         std::move(name)) {}

int CGenICamClientCategory::initialize(const CGenICamNodeDesc* desc) {
  if (descAs<CGenICamCategoryDesc>(desc) == nullptr) return -8192;
  return CGenICamClientNode::initialize(desc);
}

int CGenICamClientCategory::postInitialize(const CGenICamNodeDesc* desc,
                                           const CGenICamClientNodeMap& map) {
  const int status = CGenICamClientNode::postInitialize(desc, map);
  if (status < 0) return status;
  const auto* category = descAs<CGenICamCategoryDesc>(desc);
  if (category == nullptr) return -8192;
  // Starting from an empty list keeps a repeated call from adding the features twice.
  mFeatures.clear();
  for (const std::string& name : category->mpFeature) {
    CGenICamClientNode* feature = map[name];
    // One unknown name fails the whole call with -4096, and the features found before it stay in
    // mFeatures.
    if (feature == nullptr) return -4096;
    mFeatures.push_back(feature);
  }
  return 0;
}

}  // namespace zq
