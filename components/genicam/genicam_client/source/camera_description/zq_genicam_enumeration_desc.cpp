/*
 * Exposes the members of enumerations and the two SwissKnife kinds as properties and turns each
 * filled description into client nodes. createGenICamNode passes the description to
 * createAndAddNode, which creates, initialises and adds one node. An enumeration adds its own node
 * and one more per entry, while SwissKnife variables, constants and expressions stay inside their
 * owner's description. The object lists hold raw pointers, which the owning destructors delete.
 */
#include "camera_description/zq_genicam_enumeration_desc.h"

#include "nodes/zq_genicam_client_value_nodes.h"

namespace zq {

ZQ_DEFINE_CLASS(CGenICamEnumEntryDesc, true)
ZQ_PROPERTIES_BEGIN(CGenICamEnumEntryDesc)
  ZQ_PROPERTY(mValue),
  ZQ_PROPERTY(mNumericValue),
  ZQ_PROPERTY(mIsSelfClearing),
ZQ_PROPERTIES_END()

int CGenICamEnumEntryDesc::createGenICamNode(const std::string& enumerationName,
                                             CGenICamClientNodeMap& map) const {
  // Different enumerations may use the same entry name, so the prefix keeps the nodes apart in the
  // map: entry Off of TriggerMode becomes TriggerMode_Off.
  return createAndAddNode<CGenICamClientEnumEntry>(*this, enumerationName + "_" + mName, map);
}

ZQ_DEFINE_CLASS(CGenICamEnumerationDesc, true)
ZQ_PROPERTIES_BEGIN(CGenICamEnumerationDesc)
  ZQ_PROPERTY(mValue),
  ZQ_PROPERTY(mpValue),
  ZQ_PROPERTY(mpSelected),
  ZQ_PROPERTY(mPollingTime),
  ZQ_OBJECT_ARRAY_PROPERTY(mEnumEntry, CGenICamEnumEntryDesc),
ZQ_PROPERTIES_END()

CGenICamEnumerationDesc::~CGenICamEnumerationDesc() { destroyObjectVector(mEnumEntry); }

int CGenICamEnumerationDesc::createGenICamNode(CGenICamClientNodeMap& map) const {
  // The enumeration goes in first, then its entries in list order. The first failure ends the
  // build, and nodes added before it stay in the map.
  int status = createAndAddNode<CGenICamClientEnumeration>(*this, mName, map);
  if (status < 0) return status;
  for (const CObject* entry : mEnumEntry) {
    // The cast relies on the property table above, which names CGenICamEnumEntryDesc as the
    // element class of mEnumEntry.
    status = static_cast<const CGenICamEnumEntryDesc*>(entry)->createGenICamNode(mName, map);
    if (status < 0) return status;
  }
  return status;
}

ZQ_DEFINE_CLASS(CGeniCamSwissKnifeVariableDesc, true)
ZQ_PROPERTIES_BEGIN(CGeniCamSwissKnifeVariableDesc)
  ZQ_PROPERTY(mName),
  ZQ_PROPERTY(mValue),
ZQ_PROPERTIES_END()

ZQ_DEFINE_CLASS(CGenICamSwissKnifeDesc, true)
ZQ_PROPERTIES_BEGIN(CGenICamSwissKnifeDesc)
  ZQ_PROPERTY(mFormula),
  ZQ_OBJECT_ARRAY_PROPERTY(mpVariable, CGeniCamSwissKnifeVariableDesc),
  ZQ_OBJECT_ARRAY_PROPERTY(mConstant, CGeniCamSwissKnifeVariableDesc),
  ZQ_OBJECT_ARRAY_PROPERTY(mExpression, CGeniCamSwissKnifeVariableDesc),
  ZQ_PROPERTY(mRepresentation),
ZQ_PROPERTIES_END()

CGenICamSwissKnifeDesc::~CGenICamSwissKnifeDesc() {
  destroyObjectVector(mpVariable);
  destroyObjectVector(mConstant);
  destroyObjectVector(mExpression);
}

int CGenICamSwissKnifeDesc::createGenICamNode(CGenICamClientNodeMap& map) const {
  return createAndAddNode<CGenICamClientSwissKnife>(*this, mName, map);
}

// Formula and lists are inherited, so there are no properties to add; only the node class built
// from them differs.
ZQ_DEFINE_CLASS(CGenICamIntSwissKnifeDesc, true)
ZQ_NO_PROPERTIES(CGenICamIntSwissKnifeDesc)

int CGenICamIntSwissKnifeDesc::createGenICamNode(CGenICamClientNodeMap& map) const {
  return createAndAddNode<CGenICamClientIntSwissKnife>(*this, mName, map);
}

}  // namespace zq
