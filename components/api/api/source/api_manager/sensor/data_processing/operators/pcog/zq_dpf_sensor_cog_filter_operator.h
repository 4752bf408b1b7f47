#pragma once
// Reduces the candidates of a profile to one per column with the reflection filter of the
// loaded Clarivo preset (its prefilter first) and writes the chosen candidates as profile,
// intensity and thickness rows. Threading: the node's task, one call at a time; the filter is
// taken at onStart and used without a lock of its own.
//
// Set-up by the sensor's graph builder: setSensor, setClarivoSettings, and before every start
// the IntensityOutput and ThicknessOutput switches.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "api_manager/sensor/data_processing/operators/pcog/zq_dpf_sensor_candidate_settings.h"
#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_row_simd.h"
#include "api_manager/sensor/data_processing/zq_dpf_sensor_operator.h"
#include "api_manager/sensor/data_processing/zq_dpf_sensor_sample_types.h"
#include "zq/algorithmics/zq_dataCOG.h"
#include "zq/algorithmics/zq_reflectionFilter.h"
#include "zq/data_processing/zq_dpf_ref_object_pool.h"
#include "zq/data_processing/zq_dpf_simple_buffer.h"

namespace zq {

class CDPFSensorCOGFilterOperator : public ADPFSensorOperator {
 public:
  enum EOutputPort : uint32_t {
    OutputProfile = 0,
    OutputIntensity = 1,
    OutputLaserLineThickness = 2,
    OutputCount = 3,
  };
  static const char* const sOperatorName;
  static const uint32_t sOutputPortsType[OutputCount];
  static IDPFOperator* create(IDPFContext* context);
  static constexpr unsigned sPreallocatedBuffers = 128;

  explicit CDPFSensorCOGFilterOperator(IDPFContext* context);
  ~CDPFSensorCOGFilterOperator() override;
  const char* getName() const override { return sOperatorName; }

  uint32_t getInputCount() const override { return 1; }
  uint32_t getOutputCount() const override { return OutputCount; }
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
  // Reads the region, subsampling, exposures and the filter; a failed query ends it early and
  // leaves the operator without a filter (samples are then dropped).
  int32_t onStart() override;
  int32_t onStop() override;

  // Not owned; set before the start. Tests replace the sensor's settings with setSettings.
  void setClarivoSettings(const IDPFClarivoSettings* clarivo) { mClarivo = clarivo; }
  void setSettings(const IDPFCandidateSettings* settings) { mSettings = settings; }

  // count chosen candidates as the 16-bit values of the port's row (little-endian where the
  // machine is): the centre moved by offset (0, no candidate, stays 0), the intensity or the
  // thickness.
  static void writeRow(uint32_t port, const algorithmics::ZQDataCOG* chosen, size_t count,
                       uint16_t offset, uint8_t* row);
  // The same with the instruction sets up to set (at most bestRowSimd()), for tests.
  static void writeRow(uint32_t port, const algorithmics::ZQDataCOG* chosen, size_t count,
                       uint16_t offset, uint8_t* row, ERowSimd set);

  // The same for the candidates chosen[0, count) picks from candidates (-1: none, written as
  // the empty candidate's 0), read where they lie.
  static void writeRow(uint32_t port, const algorithmics::ZQDataCOG* candidates,
                       const int32_t* chosen, size_t count, uint16_t offset, uint8_t* row);
  static void writeRow(uint32_t port, const algorithmics::ZQDataCOG* candidates,
                       const int32_t* chosen, size_t count, uint16_t offset, uint8_t* row,
                       ERowSimd set);

  uint16_t getProfileValueOffset() const { return mProfileValueOffset; }
  uint32_t getFilterWidth() const { return mFilterWidth; }
  const algorithmics::ZQReflectionFilter* getReflectionFilter() const { return mFilter.get(); }

 private:
  void readSettings(const IDPFCandidateSettings& settings);
  void process(const CDPFSensorCOGType& sample);
  // The port's row from the chosen candidates; false when the buffer cannot be made.
  bool makeRow(uint32_t port, uint16_t offset);
  void publish();

  const IDPFClarivoSettings* mClarivo = nullptr;
  const IDPFCandidateSettings* mSettings = nullptr;
  uint32_t mInputType = 0;
  uint32_t mOutputTypes[OutputCount] = {0, 0, 0};
  // Both read by the neighbours' tasks (announcing input, taking output) while this node runs.
  std::atomic<bool> mCanAccept{true};
  std::shared_ptr<algorithmics::ZQReflectionFilter> mFilter;
  SRectI mAppliedRegion;
  EVerticalSubsampling mVerticalSubsampling = EVerticalSubsampling::Off;
  uint16_t mProfileValueOffset = 0;
  int32_t mMaxWidth = 0;
  uint32_t mFilterWidth = 0;
  std::vector<double> mExposureDurations;
  uint32_t mPublishedOutputs = 7;
  SSize2I mOutputSizes[OutputCount];
  uint32_t mPreviousSequenceNumber = 0;
  uint32_t mSequenceNumber = 0;
  uint32_t mProfileIndex = 0;
  uint32_t mFlags = 0;
  uint32_t mXOrigin = 0;
  CDPFRefObjectPool<CDPFSimpleBuffer> mPools[OutputCount];
  CDPFSharedPtr<CDPFSimpleBuffer> mOutputBuffers[OutputCount];
  uint32_t mBufferSizes[OutputCount] = {0, 0, 0};
  uint32_t mRowLengths[OutputCount] = {0, 0, 0};
  std::atomic<uint32_t> mAnnouncedOutputs{0};
  // What the prefilter keeps when it drops some; only grows.
  std::vector<algorithmics::ZQDataCOG> mCandidates;
  std::vector<std::vector<algorithmics::ZQDataCOG>> mResult;
  // A filter that chooses in place leaves the records where they lie: the rows are written
  // from mChosenFrom through mChosen (no copy of the chosen records between).
  std::vector<int32_t> mChosen;
  const algorithmics::ZQDataCOG* mChosenFrom = nullptr;
};

}  // namespace zq
