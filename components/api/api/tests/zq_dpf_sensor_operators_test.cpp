/*
 * Checks the sensor sample types and operators against the contracts a graph relies on: stable
 * type ids, release of buffer references, and uniform answers for ports, types and empty outputs.
 * The broad tests walk the registration tables and apply the same checks to each entry, with the
 * exceptions spelled out by operator name. The narrower ones follow a single row through a
 * disabled filter and a single packet through its buffer wrapper. Ownership is observed from
 * outside, through the pool's free count and the buffers' reference counts. Samples are taken into
 * raw storage, so the test has to destroy them itself.
 */
#include <gtest/gtest.h>
#include <zq/data_processing/zq_dpf_status.h>

#include <cstring>
#include <memory>
#include <string>

#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_intensity_llt_multiply_operator.h"
#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_sensor_scale_filter_operator.h"
#include "api_manager/sensor/data_processing/zq_dpf_packet_ref_buffer.h"
#include "api_manager/sensor/data_processing/zq_dpf_sensor_registration.h"
#include "api_manager/sensor/data_processing/zq_dpf_sensor_sample_types.h"
#include "zq/data_processing/zq_dpf_buffer_array.h"
#include "zq/data_processing/zq_dpf_ref_object_pool.h"
#include "zq/data_processing/zq_dpf_simple_buffer.h"

namespace zq {
namespace {

TEST(DPFSensorSampleTypesTest, IdsAreTheCrc32OfTheClassNames) {
  struct SCase {
    // Held by reference so that the address of the descriptor itself can be compared below.
    const CDPFTypeDesc& mDesc;
    const char* mName;
    uint32_t mId;
  };
  // The order matters: entry i is compared with entry i of the registration table, so a type added
  // or moved there has to be added or moved here as well.
  const SCase cases[] = {
      {CDPFSensorStreamPacketType::getDesc(), "CDPFSensorStreamPacketType", 0xB114FB2Bu},
      {CDPFSensorLiveImageType::getDesc(), "CDPFSensorLiveImageType", 0x504BF977u},
      {CDPFSensorExtendedDataType::getDesc(), "CDPFSensorExtendedDataType", 0x43481E09u},
      {CDPFSensorMetaDataType::getDesc(), "CDPFSensorMetaDataType", 0xCDA76852u},
      {CDPFSensorProfileType::getDesc(), "CDPFSensorProfileType", 0xFF4F006Cu},
      {CDPFSensorIntensityType::getDesc(), "CDPFSensorIntensityType", 0xFD8C9288u},
      {CDPFSensorLaserLineThicknessType::getDesc(), "CDPFSensorLaserLineThicknessType",
       0x47EE8442u},
      {CDPFSensorRawPCOGType::getDesc(), "CDPFSensorRawPCOGType", 0x6EF454FBu},
      {CDPFSensorCOGType::getDesc(), "CDPFSensorCOGType", 0x10CA4250u},
      {CDPFSensorPointCloudType::getDesc(), "CDPFSensorPointCloudType", 0x27FB4903u},
      {CDPFSensorZMapType::getDesc(), "CDPFSensorZMapType", 0xFF421F52u},
      {CDPFSensorBasicPacketType::getDesc(), "CDPFSensorBasicPacketType", 0x11BF2A75u},
      {CDPFSensorZILPacketType::getDesc(), "CDPFSensorZILPacketType", 0x801C7392u},
  };
  uint32_t count = 0;
  const SDPFSensorSampleOps* registered = getDPFSensorSampleTypes(count);
  // Fatal, because the loop uses this count to index the 13 cases.
  ASSERT_EQ(count, 13u);
  for (uint32_t i = 0; i < count; ++i) {
    SCOPED_TRACE(cases[i].mName);
    // Compares addresses: the table must point to the very descriptor getDesc() returns, not to an
    // equal copy.
    EXPECT_EQ(registered[i].mDesc, &cases[i].mDesc);
    EXPECT_STREQ(cases[i].mDesc.mName, cases[i].mName);
    EXPECT_EQ(cases[i].mDesc.mId, cases[i].mId);
    // The id is also recomputed from the name, so the literal, the descriptor and the hash
    // function must all agree. Renaming a class string changes its id.
    EXPECT_EQ(getDPFTypeId(cases[i].mName), cases[i].mId);
  }
}

// Buffers in use do not count as free, so the pool shows when a reference is dropped: 0 free while
// the packet holds its five, 5 once it is destroyed.
TEST(DPFSensorSampleTypesTest, DestructionInPlaceDropsEveryBufferReference) {
  CDPFRefObjectPool<CDPFSimpleBuffer> pool;
  alignas(CDPFSensorBasicPacketType) unsigned char storage[sizeof(CDPFSensorBasicPacketType)];
  auto* packet = new (storage) CDPFSensorBasicPacketType();
  packet->mProfile = pool.allocate(4u);
  packet->mPointCloud = pool.allocate(4u);
  packet->mIntensity = pool.allocate(4u);
  packet->mLaserLineThickness = pool.allocate(4u);
  packet->mMetaData = pool.allocate(4u);
  EXPECT_EQ(pool.getFreeCount(), 0u);
  // Destroys through the descriptor's function, the way for code that knows a sample only by its
  // type. Just the object ends; the storage stays and is used again below.
  CDPFSensorBasicPacketType::getDesc().mDestructInPlace(packet);
  EXPECT_EQ(pool.getFreeCount(), 5u);
  // A sample whose buffer was never set must be destroyed without releasing anything, so the free
  // count stays at 5. Reusing the storage requires this type to fit the packet's size and
  // alignment.
  auto* empty = new (storage) CDPFSensorProfileType();
  CDPFSensorProfileType::getDesc().mDestructInPlace(empty);
  EXPECT_EQ(pool.getFreeCount(), 5u);
}

TEST(DPFSensorOperatorsTest, AllTwentySevenRegisterAndMeetThePortContract) {
  CDPFContext context;
  ASSERT_EQ(registerDPFSensorTypes(context), 0);
  ASSERT_EQ(registerDPFSensorOperators(context), 0);
  // Registering a second time in the same context is reported as an error, not silently accepted.
  EXPECT_EQ(registerDPFSensorOperators(context), DPFStatusOperatorRegistered);
  uint32_t count = 0;
  const char* const* names = getDPFSensorOperatorNames(count);
  ASSERT_EQ(count, 27u);
  for (uint32_t n = 0; n < count; ++n) {
    SCOPED_TRACE(names[n]);
    // createOperator hands over ownership, so each operator is destroyed at the end of its round,
    // before the context declared outside the loop.
    std::unique_ptr<IDPFOperator> op(context.createOperator(names[n]));
    ASSERT_NE(op, nullptr);
    EXPECT_STREQ(op->getName(), names[n]);
    EXPECT_EQ(op->getContext(), &context);
    uint32_t type = 1;
    // The input count is itself the first invalid port, which also works for an operator without
    // inputs. The type starts at 1 to show that a refused query clears it.
    EXPECT_EQ(op->getInputAvailableType(op->getInputCount(), 0, type), DPFStatusNoSuchPort);
    EXPECT_EQ(type, 0u);
    for (uint32_t port = 0; port < op->getInputCount(); ++port) {
      ASSERT_EQ(op->getInputAvailableType(port, 0, type), 0);
      const CDPFTypeDesc* desc = nullptr;
      // Each type an operator offers first must be known to the context, which ties the operator
      // table to the types registered above.
      EXPECT_EQ(context.getTypeDesc(type, desc), 0);
      EXPECT_EQ(op->setInputType(port, 0x1234u), DPFStatusTypeNotAccepted);
      // The multiplication opens its inputs at the start only.
      EXPECT_EQ(op->canInputAcceptData(port),
                std::string(names[n]) != CDPFIntensityLltMultiplyOperator::sOperatorName);
    }
    for (uint32_t port = 0; port < op->getOutputCount(); ++port) {
      ASSERT_EQ(op->getOutputAvailableType(port, 0, type), 0);
      // Index 3 must lie past the end for every output, so an operator offering a fourth output
      // type would fail here.
      EXPECT_EQ(op->getOutputAvailableType(port, 3, type), DPFStatusTypeIndexPastEnd);
      EXPECT_FALSE(op->hasOutputAvailable(port));
      // The two sources answer an empty queue as a state, not a missing output.
      const int32_t empty = (std::string(names[n]) == "SensorStreamSource" ||
                             std::string(names[n]) == "FileBlockSource")
                                ? DPFStatusWrongState
                                : DPFStatusNoOutput;
      EXPECT_EQ(op->getOutput(port, nullptr, 0), empty);
    }
    EXPECT_FALSE(op->canInputAcceptData(op->getInputCount()));
    // The callback sink has no output at all: taking one is a wrong use, not a wrong port.
    const int32_t noPort =
        std::string(names[n]) == "CallbackSink" ? DPFStatusWrongState : DPFStatusNoSuchPort;
    EXPECT_EQ(op->getOutput(op->getOutputCount(), nullptr, 0), noPort);
  }
}

// Only counts announcements and leaves the output in the operator, so the test can inspect the
// waiting state and take the sample itself.
class CCountingListener : public IDPFOperator::IEventListener {
 public:
  int32_t onOutputAvailable(uint32_t, uint32_t count) override {
    mAnnounced += count;
    return 0;
  }
  void onInputAcceptDataChanged() override { ++mReopened; }
  uint32_t mAnnounced = 0;
  uint32_t mReopened = 0;
};

// A disabled row filter passes the kind of row set on its input, one at a time, with its buffer.
TEST(DPFSensorOperatorsTest, ARowFilterPassesOneRowAtATimeWithItsBuffer) {
  CDPFContext context;
  CDPFSensorScaleFilterOperator scale(&context);
  scale.mEnabled = false;
  CCountingListener listener;
  scale.setEventListener(&listener);
  const uint32_t intensity = CDPFSensorIntensityType::getDesc().mId;
  // The filter handles several kinds of row, and its output type follows the one set on its input,
  // as the next check shows.
  ASSERT_EQ(scale.setInputType(0, intensity), 0);
  uint32_t type = 0;
  ASSERT_EQ(scale.getOutputType(0, type), 0);
  EXPECT_EQ(type, intensity);
  CDPFRefObjectPool<CDPFSimpleBuffer> pool;
  CDPFSensorIntensityType row;
  row.mProfileIndex = 7;
  row.mWidth = 4;
  row.mHeight = 1;
  row.mBuffer = pool.allocate(8u);
  scale.processInput(0, &row, sizeof(row) - 1);  // wrong size: ignored
  EXPECT_FALSE(scale.hasOutputAvailable(0));
  scale.processInput(0, &row, sizeof(row));
  EXPECT_EQ(listener.mAnnounced, 1u);
  EXPECT_FALSE(scale.canInputAcceptData(0));
  // Two references, the test's row and the sample waiting in the filter: the buffer is shared, not
  // copied.
  EXPECT_EQ(row.mBuffer->getReferenceCount(), 2);
  alignas(CDPFSensorIntensityType) unsigned char out[sizeof(CDPFSensorIntensityType)];
  // A size that does not match is refused without losing the row, which the next call still
  // delivers.
  EXPECT_EQ(scale.getOutput(0, out, 3), DPFStatusInvalidArgument);
  ASSERT_EQ(scale.getOutput(0, out, sizeof(out)), 0);
  auto* taken = reinterpret_cast<CDPFSensorIntensityType*>(out);
  EXPECT_EQ(taken->mProfileIndex, 7u);
  EXPECT_EQ(taken->mBuffer, row.mBuffer);
  // Taking the row reopens the input.
  EXPECT_TRUE(scale.canInputAcceptData(0));
  // getOutput built the sample in raw storage, so nothing destroys it automatically. Without this
  // call its buffer reference would remain and the count below would be 2. That it falls to 1 also
  // shows that the filter kept no reference.
  taken->~CDPFSensorIntensityType();
  EXPECT_EQ(row.mBuffer->getReferenceCount(), 1);
  // The listener was declared after the filter and is destroyed before it, so it is detached while
  // both still exist.
  scale.setEventListener(nullptr);
}

// A packet slot as a receiver keeps it: the 16-bit length, then the bytes.
TEST(DPFPacketRefBufferTest, ExposesThePacketReadOnlyAndAnswersWrongStateWithoutOne) {
  alignas(uint16_t) unsigned char record[2 + 6] = {};
  auto* slot = reinterpret_cast<CGEVTransmitterStreamChannelBufferRef*>(record);
  slot->setLength(6);
  std::memcpy(slot->getData(), "packet", 6);
  CDPFPacketRefBuffer buffer(IGevStreamListener::CPacketRef(nullptr, slot));
  uint32_t length = 0;
  EXPECT_EQ(buffer.getMaxLength(length), 0);
  EXPECT_EQ(length, 6u);
  EXPECT_EQ(buffer.getCurrentLength(length), 0);
  EXPECT_EQ(length, 6u);
  uint8_t* data = nullptr;
  uint32_t max = 0, current = 0;
  ASSERT_EQ(buffer.lock(data, max, current), 0);
  // The data starts right after the two length bytes inside the record, so the packet is exposed
  // in place and not copied.
  EXPECT_EQ(data, record + 2);
  EXPECT_EQ(max, 6u);
  EXPECT_EQ(current, 6u);
  EXPECT_EQ(buffer.unlock(), 0);
  // Refused even though 6 is already the length: the packet is read-only, whatever value is
  // passed.
  EXPECT_EQ(buffer.setCurrentLength(6), DPFStatusNotSupported);
  // From here on the wrapper has no packet. The queries must also reset their outputs, since
  // length still holds 6 and data still points into the record.
  buffer.invalidate();
  EXPECT_EQ(buffer.getMaxLength(length), DPFStatusWrongState);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(buffer.getCurrentLength(length), DPFStatusWrongState);
  EXPECT_EQ(buffer.lock(data, max, current), DPFStatusWrongState);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(buffer.unlock(), DPFStatusWrongState);
  // Still reported as not supported rather than as a wrong state, because setting the length is
  // refused with or without a packet.
  EXPECT_EQ(buffer.setCurrentLength(0), DPFStatusNotSupported);
}

}  // namespace
}  // namespace zq
