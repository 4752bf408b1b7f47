/*
 * Registers the test classes and lists the properties of each, with some integer members marked
 * for hexadecimal representation. SXmlNoProperties is registered with an explicitly empty list.
 */
#include "zq_xml_test_classes.h"

namespace zq::test {

ZQ_DEFINE_CLASS(C, true)
ZQ_PROPERTIES_BEGIN(C)
ZQ_PROPERTY(P), ZQ_PROPERTY(Q),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(SXmlArrays, true) ZQ_PROPERTIES_BEGIN(SXmlArrays) ZQ_PROPERTY(mSmallHex)
            .setHexadecimalRepresentation(),
    ZQ_PROPERTY(mTinyHex).setHexadecimalRepresentation(),
    ZQ_PROPERTY(mU8s).setHexadecimalRepresentation(), ZQ_PROPERTY(mI8s), ZQ_PROPERTY(mU16s),
    ZQ_PROPERTY(mI16s), ZQ_PROPERTY(mU64s).setHexadecimalRepresentation(), ZQ_PROPERTY(mI64s),
    ZQ_PROPERTY(mF32s),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(SXmlNoProperties, true) ZQ_NO_PROPERTIES(SXmlNoProperties)

            ZQ_DEFINE_CLASS(SXmlValueHolder, true) ZQ_PROPERTIES_BEGIN(SXmlValueHolder)
                ZQ_PROPERTY(mValue),
    ZQ_PROPERTIES_END()

        SXmlProductModel::~SXmlProductModel() {
  // The model owns the object behind mPointer as well as the items, which is why the class cannot
  // be copied: two copies would delete the same objects. A null mPointer is fine for delete.
  delete mPointer;
  deleteItems(mItems);
}

// The items are held as CObject pointers, so their property also names STestItem as the item
// class.
ZQ_DEFINE_CLASS(SXmlProductModel, true)
ZQ_PROPERTIES_BEGIN(SXmlProductModel)
ZQ_PROPERTY(mFlipX), ZQ_PROPERTY(mFlipY), ZQ_PROPERTY(mFlipZ), ZQ_PROPERTY(mFlipIntensity),
    ZQ_PROPERTY(mRoiStep), ZQ_PROPERTY(mResolution), ZQ_PROPERTY(mName), ZQ_PROPERTY(mItem),
    ZQ_PROPERTY(mPointer), ZQ_OBJECT_ARRAY_PROPERTY(mItems, STestItem), ZQ_PROPERTIES_END()

}  // namespace zq::test
