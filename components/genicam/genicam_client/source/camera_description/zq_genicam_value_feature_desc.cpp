/*
 * Exposes the members of the value features as properties and builds one client node from each
 * feature description. The indexed values of Integer and Float are separate objects that their
 * owner collects in lists and deletes in its destructor; they produce no nodes themselves.
 * Integer's pValue goes through a setter, because its place among the pValueCopy elements has to
 * be remembered. Group only gets its property table, as it has no node to build.
 */
#include "camera_description/zq_genicam_value_feature_desc.h"

#include "nodes/zq_genicam_client_register.h"
#include "nodes/zq_genicam_client_value_nodes.h"
#include "zq/object/zq_property_object_setter.h"

namespace zq {

// The four indexed classes share one shape, an index with a value. The plain kinds hold the number
// itself, the PValue kinds the name of a node that supplies it.
ZQ_DEFINE_CLASS(CGenICamIntegerValueIndexedDesc, true)
ZQ_PROPERTIES_BEGIN(CGenICamIntegerValueIndexedDesc)
ZQ_PROPERTY(mIndex), ZQ_PROPERTY(mValue),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(CGenICamIntegerPValueIndexedDesc, true)
            ZQ_PROPERTIES_BEGIN(CGenICamIntegerPValueIndexedDesc) ZQ_PROPERTY(mIndex),
    ZQ_PROPERTY(mValue),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(CGenICamFloatValueIndexedDesc, true)
            ZQ_PROPERTIES_BEGIN(CGenICamFloatValueIndexedDesc) ZQ_PROPERTY(mIndex),
    ZQ_PROPERTY(mValue),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(CGenICamFloatPValueIndexedDesc, true)
            ZQ_PROPERTIES_BEGIN(CGenICamFloatPValueIndexedDesc) ZQ_PROPERTY(mIndex),
    ZQ_PROPERTY(mValue),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(CGenICamIntegerDesc, true) ZQ_PROPERTIES_BEGIN(CGenICamIntegerDesc)
            ZQ_PROPERTY(mValue),
    ZQ_PROPERTY(mMin), ZQ_PROPERTY(mMax), ZQ_PROPERTY(mInc), ZQ_SETTER(mpValue, setPValue),
    ZQ_PROPERTY(mpMin), ZQ_PROPERTY(mpMax), ZQ_PROPERTY(mpInc), ZQ_PROPERTY(mIncMode),
    ZQ_PROPERTY(mValidValueSet), ZQ_PROPERTY(mpValueCopy), ZQ_PROPERTY(mpIndex),
    ZQ_OBJECT_ARRAY_PROPERTY(mValueIndexed, CGenICamIntegerValueIndexedDesc),
    ZQ_OBJECT_ARRAY_PROPERTY(mpValueIndexed, CGenICamIntegerPValueIndexedDesc),
    ZQ_PROPERTY(mValueDefault), ZQ_PROPERTY(mpValueDefault), ZQ_PROPERTY(mUnit),
    ZQ_PROPERTY(mRepresentation), ZQ_PROPERTY(mpSelected),
    ZQ_PROPERTIES_END()

        CGenICamIntegerDesc::~CGenICamIntegerDesc() {
  // Both lists own their elements. The node names in mpValueCopy and mpSelected are plain strings
  // and need no such step.
  destroyObjectVector(mValueIndexed);
  destroyObjectVector(mpValueIndexed);
}

// Reached through ZQ_SETTER whenever pValue is set. It depends on the properties being set in
// document order, as the position is taken from the copies seen so far.
bool CGenICamIntegerDesc::setPValue(const std::string& name) {
  mpValue = name;
  // The number of copies before pValue: for pValueCopy A, pValue B, pValueCopy C it is 1, and with
  // pValue first it is 0. A second pValue would replace both name and position.
  mPValuePosition = static_cast<unsigned>(mpValueCopy.size());
  return true;
}

// The whole description goes to the new node's initialize, so mPValuePosition is available there
// together with mpValueCopy.
int CGenICamIntegerDesc::createGenICamNode(CGenICamClientNodeMap& map) const {
  return createAndAddNode<CGenICamClientInteger>(*this, mName, map);
}

// Unlike Integer, Float sets pValue as a plain property: it has no pValueCopy list whose order
// would matter.
ZQ_DEFINE_CLASS(CGenICamFloatDesc, true)
ZQ_PROPERTIES_BEGIN(CGenICamFloatDesc)
ZQ_PROPERTY(mValue), ZQ_PROPERTY(mMin), ZQ_PROPERTY(mMax), ZQ_PROPERTY(mInc), ZQ_PROPERTY(mpValue),
    ZQ_PROPERTY(mpMin), ZQ_PROPERTY(mpMax), ZQ_PROPERTY(mpInc), ZQ_PROPERTY(mIncMode),
    ZQ_PROPERTY(mValidValueSet), ZQ_PROPERTY(mpIndex),
    ZQ_OBJECT_ARRAY_PROPERTY(mValueIndexed, CGenICamFloatValueIndexedDesc),
    ZQ_OBJECT_ARRAY_PROPERTY(mpValueIndexed, CGenICamFloatPValueIndexedDesc),
    ZQ_PROPERTY(mValueDefault), ZQ_PROPERTY(mpValueDefault), ZQ_PROPERTY(mUnit),
    ZQ_PROPERTY(mRepresentation), ZQ_PROPERTY(mDisplayNotation), ZQ_PROPERTY(mDisplayPrecision),
    ZQ_PROPERTIES_END()

        CGenICamFloatDesc::~CGenICamFloatDesc() {
  // The same ownership as in Integer: the elements are raw pointers and die with the description.
  destroyObjectVector(mValueIndexed);
  destroyObjectVector(mpValueIndexed);
}

int CGenICamFloatDesc::createGenICamNode(CGenICamClientNodeMap& map) const {
  return createAndAddNode<CGenICamClientFloat>(*this, mName, map);
}

ZQ_DEFINE_CLASS(CGenICamBooleanDesc, true)
ZQ_PROPERTIES_BEGIN(CGenICamBooleanDesc)
ZQ_PROPERTY(mOnValue), ZQ_PROPERTY(mOffValue), ZQ_PROPERTY(mValue), ZQ_PROPERTY(mpValue),
    ZQ_PROPERTY(mpSelected),
    ZQ_PROPERTIES_END()

        int CGenICamBooleanDesc::createGenICamNode(CGenICamClientNodeMap& map) const {
  // Boolean and the classes after it hold no object lists, so they need no destructor of their
  // own.
  return createAndAddNode<CGenICamClientBoolean>(*this, mName, map);
}

ZQ_DEFINE_CLASS(CGenICamCommandDesc, true)
ZQ_PROPERTIES_BEGIN(CGenICamCommandDesc)
ZQ_PROPERTY(mCommandValue), ZQ_PROPERTY(mpCommandValue), ZQ_PROPERTY(mValue), ZQ_PROPERTY(mpValue),
    ZQ_PROPERTIES_END()

        int CGenICamCommandDesc::createGenICamNode(CGenICamClientNodeMap& map) const {
  return createAndAddNode<CGenICamClientCommand>(*this, mName, map);
}

ZQ_DEFINE_CLASS(CGenICamStringDesc, true)
ZQ_PROPERTIES_BEGIN(CGenICamStringDesc)
ZQ_PROPERTY(mValue),
    ZQ_PROPERTIES_END()

        int CGenICamStringDesc::createGenICamNode(CGenICamClientNodeMap& map) const {
  return createAndAddNode<CGenICamClientString>(*this, mName, map);
}

ZQ_DEFINE_CLASS(CGenICamCategoryDesc, true)
ZQ_PROPERTIES_BEGIN(CGenICamCategoryDesc)
ZQ_PROPERTY(mpFeature),
    ZQ_PROPERTIES_END()

        int CGenICamCategoryDesc::createGenICamNode(CGenICamClientNodeMap& map) const {
  // The category's node is built like any other; its features are just names at this stage and may
  // belong to nodes that do not exist yet.
  return createAndAddNode<CGenICamClientCategory>(*this, mName, map);
}

ZQ_DEFINE_CLASS(CGenICamPortDesc, true)
ZQ_NO_PROPERTIES(CGenICamPortDesc)

int CGenICamPortDesc::createGenICamNode(CGenICamClientNodeMap& map) const {
  // A port brings no properties beyond the common ones of CGenICamNodeDesc.
  return createAndAddNode<CGenICamClientPort>(*this, mName, map);
}

// Has a property table but no createGenICamNode, because its base is CGenICamObjectDesc rather
// than CGenICamNodeDesc.
ZQ_DEFINE_CLASS(CGenICamGroupDesc, true)
ZQ_PROPERTIES_BEGIN(CGenICamGroupDesc)
ZQ_PROPERTY(mComment), ZQ_PROPERTIES_END()

}  // namespace zq
