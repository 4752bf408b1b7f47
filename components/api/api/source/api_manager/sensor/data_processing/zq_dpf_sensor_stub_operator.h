#pragma once
// What a sensor operator does until its own processing is built: the port contract of its
// ports (their types, their error codes) with samples passed through to an output of the same
// type, at most one unread per output (its input refuses more meanwhile), and dropped where
// no output has their type. Threading as every operator: the node's task calls it;
// canInputAcceptData may also be asked from a producer's task (atomic flags).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "api_manager/sensor/data_processing/zq_dpf_sensor_operator.h"
#include "api_manager/sensor/data_processing/zq_dpf_sensor_sample_types.h"

namespace zq {

class ADPFSensorStubOperator : public ADPFSensorOperator {
 public:
  struct SPorts {
    // Accepted type ids per port, preferred first.
    std::vector<std::vector<uint32_t>> mInputs;
    std::vector<std::vector<uint32_t>> mOutputs;
    // What getOutputAvailableType answers for a port that does not exist.
    int32_t mMissingOutputPortCode;
    // The type set on the input is the output's too (the row filters).
    bool mLinkedTypes = false;
  };

  ADPFSensorStubOperator(IDPFContext* context, const char* name, SPorts ports);
  // The row filters': profile, intensity or thickness rows, the input's kind also the output's.
  static SPorts getRowFilterPorts();
  ~ADPFSensorStubOperator() override;

  uint32_t getInputCount() const override;
  uint32_t getOutputCount() const override;
  int32_t getInputAvailableType(uint32_t port, uint32_t index, uint32_t& type) override;
  int32_t getOutputAvailableType(uint32_t port, uint32_t index, uint32_t& type) override;
  int32_t setInputType(uint32_t port, uint32_t type) override;
  int32_t getInputType(uint32_t port, uint32_t& type) override;
  int32_t setOutputType(uint32_t port, uint32_t type) override;
  int32_t getOutputType(uint32_t port, uint32_t& type) override;
  bool canInputAcceptData(uint32_t port) override;
  bool hasOutputAvailable(uint32_t port) override;
  void processInput(uint32_t port, const void* sample, uint32_t size) override;
  int32_t getOutput(uint32_t port, void* destination, uint32_t size) override;
  int32_t onStop() override;

 private:
  static constexpr uint32_t sNoTarget = ~0u;
  static constexpr size_t sMaxSampleSize = 128;
  struct SOutput {
    uint32_t mType = 0;
    const SDPFSensorSampleOps* mOps = nullptr;
    std::atomic<bool> mPending{false};
    alignas(std::max_align_t) unsigned char mSample[sMaxSampleSize];
  };

  // The output an input's samples go to: the same port number when its type matches, else the
  // first output of that type.
  uint32_t findTarget(uint32_t input) const;
  // notify: tells the node that the refused input may take data again.
  void dropPending(SOutput& output, bool notify);

  SPorts mPorts;
  std::vector<uint32_t> mInputTypes;
  std::vector<uint32_t> mTargets;
  std::unique_ptr<SOutput[]> mOutputs;
};

}  // namespace zq
