#pragma once
// Turns profiles into point clouds through the sensor's calibration table: one point per raw
// value, row after row, with the profile's transport position added to x (markers stay as
// they are). The table is taken per profile, so a load never frees one under a conversion.
// Threading: the node's task calls it; canInputAcceptData may also be asked from a producer's
// task (atomic flags).

#include <atomic>
#include <cstdint>
#include <memory>

#include "api_manager/sensor/calibration/zq_api_sensor_look_up_table.h"
#include "api_manager/sensor/data_processing/zq_dpf_sensor_operator.h"
#include "api_manager/sensor/data_processing/zq_dpf_sensor_sample_types.h"
#include "zq/data_processing/zq_dpf_ref_object_pool.h"
#include "zq/data_processing/zq_dpf_simple_buffer.h"
#include "zq_api.h"

namespace zq {

class CDPFSensorProfileToPointCloudOperator : public ADPFSensorOperator {
 public:
  static const char* const sOperatorName;
  static IDPFOperator* create(IDPFContext* context);
  static constexpr unsigned sPreallocatedBuffers = 128;

  explicit CDPFSensorProfileToPointCloudOperator(IDPFContext* context);
  ~CDPFSensorProfileToPointCloudOperator() override;
  const char* getName() const override { return sOperatorName; }

  // Converts only while the Enabled switch is on (the set-up writes it before each start).
  // Without a sensor (tools, tests): the table and geometry to convert with.
  void setCalibration(std::shared_ptr<const CApiSensorLookUpTable> table, float transportResolution,
                      BinningMode binning, int32_t maxWidth);

  uint32_t getInputCount() const override { return 1; }
  uint32_t getOutputCount() const override { return 1; }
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
  int32_t onStart() override;
  int32_t onStop() override;
  // A row's look-up costs tens of microseconds.
  bool hasHeavyInputs() const override { return true; }

  // The points of height rows of width raw values from column first, row r shifted by
  // offset + r × transportResolution in x (the conversion's core, also the benchmark's).
  static void convertRows(const CApiSensorLookUpTable& table, bool binned, uint32_t first,
                          const uint16_t* values, uint32_t width, uint32_t height, float offset,
                          float transportResolution, ZQ_3DPOINT* points);

 private:
  void processProfile(const CDPFSensorProfileType& profile);
  std::shared_ptr<const CApiSensorLookUpTable> currentTable() const;

  uint32_t mInputType = 0;
  uint32_t mOutputType = 0;
  std::atomic<bool> mCanAccept{true};
  std::atomic<bool> mHasOutput{false};
  int32_t mMaxWidth = 0;
  BinningMode mBinning = BinningMode_Off;
  float mTransportResolution = 0.0f;
  std::shared_ptr<const CApiSensorLookUpTable> mTable;  // without a sensor only
  CDPFRefObjectPool<CDPFSimpleBuffer> mPool;
  CDPFSensorPointCloudType mPending;
};

}  // namespace zq
