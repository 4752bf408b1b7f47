/*
 * Implements the root of the description model, which takes ownership of node descriptions and
 * turns them into a linked node map. Descriptions are first added by name, then createGenICamNodes
 * builds a node from each, and linkGenICamNodes connects them and checks the resulting graph. The
 * two passes must run in that order on the same map, because a node may refer to one that is built
 * later. Negative statuses are failures and stop the pass that meets them.
 */
#include "camera_description/zq_genicam_node_desc.h"

#include "camera_description/zq_genicam_register_desc.h"
#include "zq/log/zq_log.h"

namespace zq {

ZQ_DEFINE_CLASS(CGenICamObjectDesc, false)
ZQ_NO_PROPERTIES(CGenICamObjectDesc)

ZQ_DEFINE_CLASS(CGenICamNodeDesc, true)
ZQ_PROPERTIES_BEGIN(CGenICamNodeDesc)
ZQ_PROPERTY(mName), ZQ_PROPERTY(mNameSpace), ZQ_PROPERTY(mToolTip), ZQ_PROPERTY(mDescription),
    ZQ_PROPERTY(mDisplayName), ZQ_PROPERTY(mVisibility), ZQ_PROPERTY(mEventId),
    ZQ_PROPERTY(mpIsImplemented), ZQ_PROPERTY(mpIsAvailable), ZQ_PROPERTY(mpIsLocked),
    ZQ_PROPERTY(mpBlockPolling), ZQ_PROPERTY(mImposedAccessMode), ZQ_PROPERTY(mpAlias),
    ZQ_PROPERTY(mpCastAlias), ZQ_PROPERTY(mIsDeprecated), ZQ_PROPERTY(mpError),
    ZQ_PROPERTY(mDocuURL),
    ZQ_PROPERTIES_END()

        int CGenICamNodeDesc::createGenICamNode(CGenICamClientNodeMap& /*map*/) const {
  return -4105;
}

ZQ_DEFINE_CLASS(CGenICamRegisterDescriptionDesc, true)
ZQ_PROPERTIES_BEGIN(CGenICamRegisterDescriptionDesc)
ZQ_PROPERTY(mModelName), ZQ_PROPERTY(mVendorName), ZQ_PROPERTY(mToolTip),
    ZQ_PROPERTY(mStandardNameSpace), ZQ_PROPERTY(mSchemaMajorVersion),
    ZQ_PROPERTY(mSchemaMinorVersion), ZQ_PROPERTY(mSchemaSubMinorVersion),
    ZQ_PROPERTY(mMajorVersion), ZQ_PROPERTY(mMinorVersion), ZQ_PROPERTY(mSubMinorVersion),
    ZQ_PROPERTY(mProductGuid), ZQ_PROPERTY(mVersionGuid),
    ZQ_PROPERTIES_END()

        CGenICamRegisterDescriptionDesc::~CGenICamRegisterDescriptionDesc() = default;

// The name is read once, as the key, so mName must be set before the description is added. On any
// negative return the caller still owns desc.
int CGenICamRegisterDescriptionDesc::addGenICamObjectDesc(const CGenICamNodeDesc* desc) {
  if (desc == nullptr) return -4097;
  // StructReg descriptions go to a separate list, without a name check, so createGenICamNodes and
  // linkGenICamNodes do not meet them.
  if (desc->getClassDesc()->isKindOf(CGenICamStructRegDesc::classDesc())) {
    mStructRegDescs.emplace_back(static_cast<const CGenICamStructRegDesc*>(desc));
    return 0;
  }
  // The empty slot is inserted first and takes the pointer only if the name was free; a duplicate
  // therefore leaves both the stored description and desc untouched.
  auto inserted = mNodeDescs.try_emplace(desc->mName);
  if (!inserted.second) return -4096;
  inserted.first->second.reset(desc);
  return 0;
}

const CGenICamNodeDesc* CGenICamRegisterDescriptionDesc::getNodeDesc(
    const std::string& name) const {
  // The returned pointer stays owned by the root; an unknown name gives null.
  auto found = mNodeDescs.find(name);
  return found != mNodeDescs.end() ? found->second.get() : nullptr;
}

// The map is unordered, so nodes are built in no particular order and must not look for each other
// yet. With no descriptions the result is 0.
int CGenICamRegisterDescriptionDesc::createGenICamNodes(CGenICamClientNodeMap& map) const {
  int status = 0;
  for (const auto& entry : mNodeDescs) {
    status = entry.second->createGenICamNode(map);
    if (status < 0) {
      ZQ_LOG_ERROR(getLogger("Gev.CameraDescription"))
          << "Node " << entry.first << " could not be built (status: " << status << ")";
      return status;
    }
  }
  return status;
}

int CGenICamRegisterDescriptionDesc::linkGenICamNodes(const CGenICamClientNodeMap& map) const {
  for (const auto& entry : mNodeDescs) {
    CGenICamClientNode* node = map[entry.first];
    // Both passes use the same names, so a missing node means that this map was not filled from
    // these descriptions.
    if (node == nullptr) return -4098;
    const int status = node->postInitialize(entry.second.get(), map);
    if (status < 0) {
      ZQ_LOG_ERROR(getLogger("Gev.CameraDescription"))
          << "Node " << entry.first << " could not be linked (status: " << status << ")";
      return status;
    }
  }
  std::string nodeOnCycle;
  // Cycles are ruled out before the extent is measured, since a link depth is finite only in a
  // graph without them.
  int status = map.checkForCycles(nodeOnCycle);
  if (status < 0) {
    ZQ_LOG_ERROR(getLogger("Gev.CameraDescription"))
        << "Node " << nodeOnCycle << " reaches itself through its links or dependents";
    return status;
  }
  CGenICamClientNodeMap::SReferenceExtent extent;
  status = map.checkReferenceExtent(extent);
  if (status < 0) {
    ZQ_LOG_ERROR(getLogger("Gev.CameraDescription"))
        << "Description refused: node " << extent.node << " links " << extent.depth
        << " nodes deep along " << extent.paths << " paths (at most "
        << CGenICamClientNodeMap::sMaxReferenceDepth << " deep and "
        << CGenICamClientNodeMap::sMaxReferencePaths << " paths are accepted)";
  }
  return status;
}

// Usable only on lists that own their elements. It leaves the list empty, so a second call does
// nothing.
void destroyObjectVector(std::vector<CObject*>& objects) {
  for (CObject*& object : objects) {
    delete object;
    object = nullptr;
  }
  objects.clear();
}

}  // namespace zq
