/*
 * Exposes the register elements' members as properties and builds the matching client nodes.
 * Plain, integer, float and string registers each go through createAndAddNode with their own node
 * class and differ otherwise only in their extra properties. Masked and struct registers return
 * -4105 instead of a node. Address is the one property here that goes through a setter, because
 * its values accumulate.
 */
#include "camera_description/zq_genicam_register_desc.h"

#include "nodes/zq_genicam_client_register.h"
#include "zq/object/zq_property_object_setter.h"

namespace zq {

ZQ_DEFINE_CLASS(CGenICamRegisterIndexDesc, true)
ZQ_PROPERTIES_BEGIN(CGenICamRegisterIndexDesc)
ZQ_PROPERTY(mOffset), ZQ_PROPERTY(mpOffset),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(CGenICamRegisterDesc, true) ZQ_PROPERTIES_BEGIN(CGenICamRegisterDesc)
            ZQ_SETTER(mAddress, addAddress),
    ZQ_PROPERTY(mLength), ZQ_PROPERTY(mpLength), ZQ_PROPERTY(mAccessMode), ZQ_PROPERTY(mpPort),
    ZQ_PROPERTY(mCachable), ZQ_PROPERTY(mPollingTime), ZQ_PROPERTY(mpAddress), ZQ_PROPERTY(mpIndex),
    ZQ_PROPERTY(mpInvalidator),
    ZQ_PROPERTIES_END()

        bool CGenICamRegisterDesc::addAddress(const long long& address) {
  // Starts from the default 0, so addresses 0x1000 and 0x20 give 0x1020. Plain assignment would
  // keep just the last element.
  mAddress += address;
  return true;
}

int CGenICamRegisterDesc::createGenICamNode(CGenICamClientNodeMap& map) const {
  return createAndAddNode<CGenICamClientRegister>(*this, mName, map);
}

ZQ_DEFINE_CLASS(CGenICamIntRegDesc, true)
ZQ_PROPERTIES_BEGIN(CGenICamIntRegDesc)
ZQ_PROPERTY(mSign), ZQ_PROPERTY(mEndianess), ZQ_PROPERTY(mRepresentation),
    ZQ_PROPERTIES_END()

        int CGenICamIntRegDesc::createGenICamNode(CGenICamClientNodeMap& map) const {
  return createAndAddNode<CGenICamClientIntReg>(*this, mName, map);
}

ZQ_DEFINE_CLASS(CGenICamMaskedIntRegDesc, true)
ZQ_PROPERTIES_BEGIN(CGenICamMaskedIntRegDesc)
ZQ_PROPERTY(mSign), ZQ_PROPERTY(mEndianess), ZQ_PROPERTY(mBit), ZQ_PROPERTY(mLSB),
    ZQ_PROPERTY(mMSB), ZQ_PROPERTY(mRepresentation),
    ZQ_PROPERTIES_END()

        int CGenICamMaskedIntRegDesc::createGenICamNode(CGenICamClientNodeMap& /*map*/) const {
  // A masked register gives no node here. If one is among the root's named descriptions,
  // createGenICamNodes stops with this status.
  return -4105;
}

ZQ_DEFINE_CLASS(CGenICamFloatRegDesc, true)
ZQ_PROPERTIES_BEGIN(CGenICamFloatRegDesc)
ZQ_PROPERTY(mEndianess),
    ZQ_PROPERTIES_END()

        int CGenICamFloatRegDesc::createGenICamNode(CGenICamClientNodeMap& map) const {
  return createAndAddNode<CGenICamClientFloatReg>(*this, mName, map);
}

ZQ_DEFINE_CLASS(CGenICamStringRegDesc, true)
ZQ_NO_PROPERTIES(CGenICamStringRegDesc)

int CGenICamStringRegDesc::createGenICamNode(CGenICamClientNodeMap& map) const {
  // The string register adds no properties; address, length and port come from
  // CGenICamRegisterDesc.
  return createAndAddNode<CGenICamClientStringReg>(*this, mName, map);
}

ZQ_DEFINE_CLASS(CGenICamStructEntryDesc, true)
ZQ_PROPERTIES_BEGIN(CGenICamStructEntryDesc)
ZQ_PROPERTY(mBit), ZQ_PROPERTY(mLSB), ZQ_PROPERTY(mMSB), ZQ_PROPERTY(mpInvalidator),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(CGenICamStructRegDesc, true) ZQ_PROPERTIES_BEGIN(CGenICamStructRegDesc)
            ZQ_PROPERTY(mComment),
    ZQ_PROPERTY(mSign), ZQ_PROPERTY(mEndianess),
    ZQ_OBJECT_ARRAY_PROPERTY(mStructEntry, CGenICamStructEntryDesc),
    ZQ_PROPERTIES_END()

        CGenICamStructRegDesc::~CGenICamStructRegDesc() {
  // The entries are raw pointers owned by this description, so they are deleted with it.
  destroyObjectVector(mStructEntry);
}

// The root keeps struct registers out of its named descriptions, so createGenICamNodes does not
// reach this; a direct call gets the same -4105 as the base.
int CGenICamStructRegDesc::createGenICamNode(CGenICamClientNodeMap& /*map*/) const { return -4105; }

}  // namespace zq
