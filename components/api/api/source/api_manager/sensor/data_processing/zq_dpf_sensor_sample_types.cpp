/*
 * Defines the descriptors of the sample types and a table that pairs each with a function copying
 * such a sample through untyped pointers. Each getDesc goes through buildDesc, which keeps one
 * descriptor per type. findDPFSensorSampleType searches the table by id, which lets an operator
 * handle a sample knowing only its type id.
 */
#include "api_manager/sensor/data_processing/zq_dpf_sensor_sample_types.h"

#include <new>

namespace zq {

namespace {

template <typename T>
const CDPFTypeDesc& buildDesc(const char* name) {
  // Each T gets its own static, so the address never changes and can be stored; name matters only
  // on the first call for that T.
  static const CDPFTypeDesc sTypeDesc = makeDPFTypeDesc<T>(name);
  return sTypeDesc;
}

template <typename T>
SDPFSensorSampleOps makeOps() {
  // The lambda captures nothing, so it converts to a plain function pointer. The destination must
  // be raw storage of T's size and alignment: a live sample there would be overwritten without
  // releasing its buffers.
  return SDPFSensorSampleOps{&T::getDesc(), [](void* destination, const void* source) {
                               new (destination) T(*static_cast<const T*>(source));
                             }};
}

}  // namespace

// The name is the spelling of the structure, so renaming a structure also changes its id.
#define ZQ_DPF_SAMPLE_DESC(Type) \
  const CDPFTypeDesc& Type::getDesc() { return buildDesc<Type>(#Type); }
ZQ_DPF_SAMPLE_DESC(CDPFSensorStreamPacketType)
ZQ_DPF_SAMPLE_DESC(CDPFSensorLiveImageType)
ZQ_DPF_SAMPLE_DESC(CDPFSensorExtendedDataType)
ZQ_DPF_SAMPLE_DESC(CDPFSensorMetaDataType)
ZQ_DPF_SAMPLE_DESC(CDPFSensorProfileType)
ZQ_DPF_SAMPLE_DESC(CDPFSensorIntensityType)
ZQ_DPF_SAMPLE_DESC(CDPFSensorLaserLineThicknessType)
ZQ_DPF_SAMPLE_DESC(CDPFSensorRawPCOGType)
ZQ_DPF_SAMPLE_DESC(CDPFSensorCOGType)
ZQ_DPF_SAMPLE_DESC(CDPFSensorPointCloudType)
ZQ_DPF_SAMPLE_DESC(CDPFSensorZMapType)
ZQ_DPF_SAMPLE_DESC(CDPFSensorBasicPacketType)
ZQ_DPF_SAMPLE_DESC(CDPFSensorZILPacketType)
#undef ZQ_DPF_SAMPLE_DESC

const SDPFSensorSampleOps* getDPFSensorSampleTypes(uint32_t& count) {
  // A new type needs an entry here and a line in the macro list above; the count follows by
  // itself.
  static const SDPFSensorSampleOps sTypes[] = {makeOps<CDPFSensorStreamPacketType>(),
                                               makeOps<CDPFSensorLiveImageType>(),
                                               makeOps<CDPFSensorExtendedDataType>(),
                                               makeOps<CDPFSensorMetaDataType>(),
                                               makeOps<CDPFSensorProfileType>(),
                                               makeOps<CDPFSensorIntensityType>(),
                                               makeOps<CDPFSensorLaserLineThicknessType>(),
                                               makeOps<CDPFSensorRawPCOGType>(),
                                               makeOps<CDPFSensorCOGType>(),
                                               makeOps<CDPFSensorPointCloudType>(),
                                               makeOps<CDPFSensorZMapType>(),
                                               makeOps<CDPFSensorBasicPacketType>(),
                                               makeOps<CDPFSensorZILPacketType>()};
  count = static_cast<uint32_t>(sizeof(sTypes) / sizeof(sTypes[0]));
  return sTypes;
}

const SDPFSensorSampleOps* findDPFSensorSampleType(uint32_t id) {
  uint32_t count = 0;
  const SDPFSensorSampleOps* types = getDPFSensorSampleTypes(count);
  for (uint32_t i = 0; i < count; ++i)
    if (types[i].mDesc->mId == id) return &types[i];
  return nullptr;
}

}  // namespace zq
