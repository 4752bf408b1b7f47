#pragma once
// Records the candidates of sequence 1 of an acquisition, with each frame's exposure, gain and
// region, into a candidate dump and writes it to the Clarivo archive path when the acquisition
// stops. A sink: one input, no output. Threading: the node's task, onStop too; the session's
// stop waits for the file however long it takes.
//
// Set-up by the sensor's graph builder: setSensor and setClarivoSettings. A dump that could not
// be written is reported through the sensor's status messages (tests: setStatusMessage).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "api_manager/sensor/data_processing/operators/pcog/zq_dpf_sensor_candidate_settings.h"
#include "api_manager/sensor/data_processing/zq_dpf_sensor_operator.h"
#include "api_manager/sensor/data_processing/zq_dpf_sensor_sample_types.h"
#include "zq/algorithmics/zq_pCOGDumpV4.h"

namespace zq {

class CDPFSensorCOGArchiverOperator : public ADPFSensorOperator {
 public:
  static const char* const sOperatorName;
  static IDPFOperator* create(IDPFContext* context);
  static constexpr uint32_t sMaxRecordedProfileIndex = 20000;
  static constexpr uint32_t sRecordedSequence = 1;
  // Receives the status text of a dump that could not be written; called in onStop.
  using TStatusMessage = std::function<void(const std::string&)>;

  explicit CDPFSensorCOGArchiverOperator(IDPFContext* context);
  const char* getName() const override { return sOperatorName; }

  uint32_t getInputCount() const override { return 1; }
  uint32_t getOutputCount() const override { return 0; }
  int32_t getInputAvailableType(uint32_t port, uint32_t index, uint32_t& type) override;
  int32_t getOutputAvailableType(uint32_t port, uint32_t index, uint32_t& type) override;
  int32_t setInputType(uint32_t port, uint32_t type) override;
  int32_t getInputType(uint32_t port, uint32_t& type) override;
  int32_t setOutputType(uint32_t port, uint32_t type) override;
  int32_t getOutputType(uint32_t port, uint32_t& type) override;
  bool canInputAcceptData(uint32_t port) override;
  bool hasOutputAvailable(uint32_t /*port*/) override { return false; }
  void processInput(uint32_t port, const void* sample, uint32_t size) override;
  int32_t getOutput(uint32_t port, void* destination, uint32_t size) override;
  // Archiving is on exactly when every query succeeds and the archive path is not empty.
  int32_t onStart() override;
  // Writes the dump (enciphered) when archiving is on; a failure goes to the status message.
  int32_t onStop() override;

  // Not owned; set before the start. Tests replace the sensor's settings with setSettings.
  void setClarivoSettings(const IDPFClarivoSettings* clarivo) { mClarivo = clarivo; }
  void setSettings(const IDPFCandidateSettings* settings) { mSettings = settings; }
  void setStatusMessage(TStatusMessage statusMessage) { mStatusMessage = std::move(statusMessage); }

  bool isArchiving() const { return mArchiving; }
  const algorithmics::PCOGDumpV4& getDump() const { return mDump; }

 private:
  void readSettings(const IDPFCandidateSettings& settings);
  void process(const CDPFSensorCOGType& sample);

  const IDPFClarivoSettings* mClarivo = nullptr;
  const IDPFCandidateSettings* mSettings = nullptr;
  TStatusMessage mStatusMessage;
  uint32_t mInputType = 0;
  bool mCanAccept = true;
  bool mArchiving = false;
  std::string mArchivePath;
  SRectI mAppliedRegion;
  int32_t mGain = 0;
  uint32_t mNumberOfExposureTimes = 1;
  std::vector<uint32_t> mExposureTimes;
  uint32_t mExposureIndex = 0;
  algorithmics::PCOGDumpV4 mDump;
};

}  // namespace zq
