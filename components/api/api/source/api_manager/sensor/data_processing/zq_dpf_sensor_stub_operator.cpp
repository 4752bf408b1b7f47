/*
 * Passes samples on unchanged: processInput copies a sample into the single slot of a matching
 * output, and getOutput copies it out and empties the slot. setInputType and setOutputType work
 * out in advance which output each input feeds and keep it in mTargets. An output's mPending says
 * whose turn it is: processInput fills the slot while it is false, getOutput empties it while it
 * is true. An output's type must not change while its slot is full, since dropPending destroys the
 * sample through mOps.
 */
#include "api_manager/sensor/data_processing/zq_dpf_sensor_stub_operator.h"

#include <algorithm>

#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

// The sizes are read from mPorts because ports has been moved from, so mPorts has to be declared
// ahead of the other members.
ADPFSensorStubOperator::ADPFSensorStubOperator(IDPFContext* context, const char* name, SPorts ports)
    : ADPFSensorOperator(context, name),
      mPorts(std::move(ports)),
      mInputTypes(mPorts.mInputs.size(), 0),
      mTargets(mPorts.mInputs.size(), sNoTarget),
      mOutputs(new SOutput[mPorts.mOutputs.size()]) {}

// One input and one output, each open to the same three row types; the final true links them, so
// setting the input's type sets the output's.
ADPFSensorStubOperator::SPorts ADPFSensorStubOperator::getRowFilterPorts() {
  const std::vector<uint32_t> rows = {CDPFSensorProfileType::getDesc().mId,
                                      CDPFSensorIntensityType::getDesc().mId,
                                      CDPFSensorLaserLineThicknessType::getDesc().mId};
  return SPorts{{rows}, {rows}, StatusInvalidArgument, true};
}

// The samples were constructed in place, so those still waiting need an explicit destruction to
// give back their buffers.
ADPFSensorStubOperator::~ADPFSensorStubOperator() {
  // The node is going too: nobody is told.
  for (uint32_t o = 0; o < getOutputCount(); ++o)
    if (mOutputs[o].mPending.load()) dropPending(mOutputs[o], false);
}

uint32_t ADPFSensorStubOperator::getInputCount() const {
  return static_cast<uint32_t>(mPorts.mInputs.size());
}

uint32_t ADPFSensorStubOperator::getOutputCount() const {
  return static_cast<uint32_t>(mPorts.mOutputs.size());
}

int32_t ADPFSensorStubOperator::getInputAvailableType(uint32_t port, uint32_t index,
                                                      uint32_t& type) {
  type = 0;
  if (port >= getInputCount()) return DPFStatusNoSuchPort;
  if (index >= mPorts.mInputs[port].size()) return DPFStatusTypeIndexPastEnd;
  type = mPorts.mInputs[port][index];
  return 0;
}

int32_t ADPFSensorStubOperator::getOutputAvailableType(uint32_t port, uint32_t index,
                                                       uint32_t& type) {
  type = 0;
  if (port >= getOutputCount()) return mPorts.mMissingOutputPortCode;
  if (index >= mPorts.mOutputs[port].size()) return DPFStatusTypeIndexPastEnd;
  type = mPorts.mOutputs[port][index];
  return 0;
}

int32_t ADPFSensorStubOperator::setInputType(uint32_t port, uint32_t type) {
  if (port >= getInputCount()) return DPFStatusNoSuchPort;
  const auto& accepted = mPorts.mInputs[port];
  if (std::find(accepted.begin(), accepted.end(), type) == accepted.end())
    return DPFStatusTypeNotAccepted;
  mInputTypes[port] = type;
  // The result is ignored: an output that does not offer the type keeps its old one, and the
  // input's type stands.
  if (mPorts.mLinkedTypes && port < getOutputCount()) (void)setOutputType(port, type);
  for (uint32_t i = 0; i < getInputCount(); ++i) mTargets[i] = findTarget(i);
  return 0;
}

int32_t ADPFSensorStubOperator::getInputType(uint32_t port, uint32_t& type) {
  type = 0;
  if (port >= getInputCount()) return DPFStatusNoSuchPort;
  type = mInputTypes[port];
  return 0;
}

int32_t ADPFSensorStubOperator::setOutputType(uint32_t port, uint32_t type) {
  if (port >= getOutputCount()) return DPFStatusNoSuchPort;
  const auto& offered = mPorts.mOutputs[port];
  if (std::find(offered.begin(), offered.end(), type) == offered.end())
    return DPFStatusTypeNotAccepted;
  mOutputs[port].mType = type;
  mOutputs[port].mOps = findDPFSensorSampleType(type);
  for (uint32_t i = 0; i < getInputCount(); ++i) mTargets[i] = findTarget(i);
  return 0;
}

int32_t ADPFSensorStubOperator::getOutputType(uint32_t port, uint32_t& type) {
  type = 0;
  if (port >= getOutputCount()) return DPFStatusNoSuchPort;
  type = mOutputs[port].mType;
  return 0;
}

// Prefers the output with the input's own number, then takes the first that carries the type. With
// outputs of types B and A, an input 0 of type A fails at output 0 and gets output 1. Samples
// larger than sMaxSampleSize would not fit the slot, so such an output does not count.
uint32_t ADPFSensorStubOperator::findTarget(uint32_t input) const {
  const uint32_t type = mInputTypes[input];
  if (type == 0) return sNoTarget;
  const auto carries = [&](uint32_t o) {
    return mOutputs[o].mType == type && mOutputs[o].mOps != nullptr &&
           mOutputs[o].mOps->mDesc->mSize <= sMaxSampleSize;
  };
  if (input < getOutputCount() && carries(input)) return input;
  for (uint32_t o = 0; o < getOutputCount(); ++o)
    if (carries(o)) return o;
  return sNoTarget;
}

bool ADPFSensorStubOperator::canInputAcceptData(uint32_t port) {
  if (port >= getInputCount()) return false;
  const uint32_t target = mTargets[port];
  // An input without a target accepts everything, as processInput drops its samples; refusing
  // would hold up the producer.
  return target == sNoTarget || !mOutputs[target].mPending.load(std::memory_order_acquire);
}

bool ADPFSensorStubOperator::hasOutputAvailable(uint32_t port) {
  return port < getOutputCount() && mOutputs[port].mPending.load(std::memory_order_acquire);
}

void ADPFSensorStubOperator::processInput(uint32_t port, const void* sample, uint32_t size) {
  if (port >= getInputCount() || sample == nullptr) return;
  const uint32_t target = mTargets[port];
  if (target == sNoTarget) return;  // nothing downstream carries it: dropped
  SOutput& output = mOutputs[target];
  if (size != output.mOps->mDesc->mSize || output.mPending.load()) return;
  output.mOps->mCopyConstruct(output.mSample, sample);
  // Stored after the copy with release order, so a thread that sees true through an acquire load
  // also sees the complete sample.
  output.mPending.store(true, std::memory_order_release);
  if (mEventListener != nullptr) (void)mEventListener->onOutputAvailable(target, 1);
}

int32_t ADPFSensorStubOperator::getOutput(uint32_t port, void* destination, uint32_t size) {
  if (port >= getOutputCount()) return DPFStatusNoSuchPort;
  SOutput& output = mOutputs[port];
  if (!output.mPending.load(std::memory_order_acquire)) return DPFStatusNoOutput;
  if (destination != nullptr) {
    // A wrong size leaves the sample in its slot for another try; a null destination discards it.
    if (size != output.mOps->mDesc->mSize) return DPFStatusInvalidArgument;
    output.mOps->mCopyConstruct(destination, output.mSample);
  }
  dropPending(output, true);
  return 0;
}

void ADPFSensorStubOperator::dropPending(SOutput& output, bool notify) {
  output.mOps->mDesc->mDestructInPlace(output.mSample);
  // Cleared only after the destruction, or processInput could construct a new sample over one
  // still being destroyed.
  output.mPending.store(false, std::memory_order_release);
  if (notify && mEventListener != nullptr) mEventListener->onInputAcceptDataChanged();
}

// Empties the slots so that no sample of this run comes out after the next start; the listener is
// told, as the inputs accept data again.
int32_t ADPFSensorStubOperator::onStop() {
  for (uint32_t o = 0; o < getOutputCount(); ++o)
    if (mOutputs[o].mPending.load()) dropPending(mOutputs[o], true);
  return 0;
}

}  // namespace zq
