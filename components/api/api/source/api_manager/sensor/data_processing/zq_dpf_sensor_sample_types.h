#pragma once
// The thirteen sample types that flow between the sensor operators: plain structures whose
// buffer fields are shared references (copying a sample takes one more reference per buffer).
// Each has a static descriptor (name = class name, id = CRC-32 of it) built on first use.
// A sample is used by one thread at a time; the descriptors are read-only once built.

#include <cstdint>

#include "zq/algorithmics/zq_candidateRanges.h"
#include "zq/data_processing/zq_dpf_buffer.h"
#include "zq/data_processing/zq_dpf_buffer_array.h"
#include "zq/data_processing/zq_dpf_shared_ptr.h"
#include "zq/data_processing/zq_dpf_type_desc.h"

namespace zq {

// Flags of the per-profile samples.
enum EDPFSampleFlags : uint32_t {
  DPFSampleFirstProfile = 1,
  DPFSampleSequenceEnd = 2,
  DPFSampleSubstitute = 4,
};

// Sizes and rectangles of sample rows and of the data handed to the delivery functions.
struct SSize2I {
  int32_t mWidth = 0;
  int32_t mHeight = 0;
};

struct SRectI {
  int32_t mX = 0;
  int32_t mY = 0;
  int32_t mWidth = 0;
  int32_t mHeight = 0;
};

// Declares the descriptor and the in-place destructor of a sample structure.
#define ZQ_DPF_SAMPLE_TYPE(Type)        \
  static const CDPFTypeDesc& getDesc(); \
  static void destructInPlace(Type* sample) { sample->~Type(); }

// The header and the rows of most per-profile types: width values (or records) per row,
// height rows.
struct SDPFSensorRows {
  uint32_t mFlags = 0;
  uint32_t mSequenceNumber = 0;
  uint32_t mProfileIndex = 0;
  uint32_t mWidth = 0;
  uint32_t mHeight = 0;
  CDPFSharedPtr<IDPFBuffer> mBuffer;
};

// The header and the candidates of one profile.
struct SDPFSensorCandidates {
  uint32_t mFlags = 0;
  uint32_t mSequenceNumber = 0;
  uint32_t mProfileIndex = 0;
  uint32_t mCandidateCount = 0;
  CDPFSharedPtr<IDPFBuffer> mBuffer;
};

struct CDPFSensorStreamPacketType {
  ZQ_DPF_SAMPLE_TYPE(CDPFSensorStreamPacketType)
  uint32_t mFlags = 0;
  uint64_t mBlockId = 0;
  uint32_t mPacketId = 0;
  // A CDPFPacketRefBuffer with the whole packet; empty for a packet the receiver lost.
  CDPFSharedPtr<IDPFBuffer> mPacket;
};

struct CDPFSensorLiveImageType {
  ZQ_DPF_SAMPLE_TYPE(CDPFSensorLiveImageType)
  uint32_t mFlags = 0;
  uint32_t mXOffset = 0;
  uint32_t mYOffset = 0;
  uint32_t mWidth = 0;
  uint32_t mHeight = 0;
  uint32_t mPixelFormat = 0;
  CDPFSharedPtr<CDPFBufferArray> mPixels;
};

struct CDPFSensorExtendedDataType : SDPFSensorRows {
  ZQ_DPF_SAMPLE_TYPE(CDPFSensorExtendedDataType)
};

struct CDPFSensorMetaDataType : SDPFSensorRows {
  ZQ_DPF_SAMPLE_TYPE(CDPFSensorMetaDataType)
};

struct CDPFSensorProfileType {
  ZQ_DPF_SAMPLE_TYPE(CDPFSensorProfileType)
  uint32_t mFlags = 0;
  uint32_t mSequenceNumber = 0;
  uint32_t mProfileIndex = 0;
  uint32_t mXOrigin = 0;
  uint32_t mWidth = 0;
  uint32_t mHeight = 0;
  CDPFSharedPtr<IDPFBuffer> mBuffer;
};

struct CDPFSensorIntensityType : SDPFSensorRows {
  ZQ_DPF_SAMPLE_TYPE(CDPFSensorIntensityType)
};

struct CDPFSensorLaserLineThicknessType : SDPFSensorRows {
  ZQ_DPF_SAMPLE_TYPE(CDPFSensorLaserLineThicknessType)
};

struct CDPFSensorRawPCOGType : SDPFSensorCandidates {
  ZQ_DPF_SAMPLE_TYPE(CDPFSensorRawPCOGType)
};

struct CDPFSensorCOGType : SDPFSensorCandidates {
  ZQ_DPF_SAMPLE_TYPE(CDPFSensorCOGType)
  // What the candidates' thickness and intensity span, where the writer noted it.
  algorithmics::ZQCandidateRanges mRanges;
};

struct CDPFSensorPointCloudType : SDPFSensorRows {
  ZQ_DPF_SAMPLE_TYPE(CDPFSensorPointCloudType)
};

struct CDPFSensorZMapType {
  ZQ_DPF_SAMPLE_TYPE(CDPFSensorZMapType)
  uint32_t mFlags = 0;
  uint32_t mSequenceNumber = 0;
  uint32_t mProfileIndex = 0;
  float mLateralResolution = 0;
  float mVerticalResolution = 0;
  float mLateralOrigin = 0;
  uint32_t mWidth = 0;
  uint32_t mHeight = 0;
  CDPFSharedPtr<IDPFBuffer> mBuffer;
};

struct CDPFSensorBasicPacketType {
  ZQ_DPF_SAMPLE_TYPE(CDPFSensorBasicPacketType)
  uint32_t mFlags = 0;
  uint32_t mSequenceNumber = 0;
  uint32_t mProfileIndex = 0;
  uint32_t mXOrigin = 0;
  int32_t mWidth = 0;
  int32_t mHeight = 0;
  uint32_t mMetaDataSize = 0;
  CDPFSharedPtr<IDPFBuffer> mProfile;
  CDPFSharedPtr<IDPFBuffer> mPointCloud;
  CDPFSharedPtr<IDPFBuffer> mIntensity;
  CDPFSharedPtr<IDPFBuffer> mLaserLineThickness;
  CDPFSharedPtr<IDPFBuffer> mMetaData;
};

struct CDPFSensorZILPacketType {
  ZQ_DPF_SAMPLE_TYPE(CDPFSensorZILPacketType)
  uint32_t mFlags = 0;
  uint32_t mSequenceNumber = 0;
  uint32_t mRowOffset = 0;
  float mLateralResolution = 0;
  float mVerticalResolution = 0;
  float mLateralOrigin = 0;
  int32_t mWidth = 0;
  int32_t mHeight = 0;
  CDPFSharedPtr<IDPFBuffer> mZ;
  CDPFSharedPtr<IDPFBuffer> mIntensity;
  CDPFSharedPtr<IDPFBuffer> mLaserLineThickness;
};

#undef ZQ_DPF_SAMPLE_TYPE

// What an operator that does not know the structure behind a port needs to copy a sample.
struct SDPFSensorSampleOps {
  const CDPFTypeDesc* mDesc;
  void (*mCopyConstruct)(void* destination, const void* source);
};

// The thirteen, in the order the sensor's set-up registers them.
const SDPFSensorSampleOps* getDPFSensorSampleTypes(uint32_t& count);
// The one of that id, null for another id.
const SDPFSensorSampleOps* findDPFSensorSampleType(uint32_t id);

}  // namespace zq
