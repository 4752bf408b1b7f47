#pragma once
// What starts a sequence and what triggers each profile, the digital output lines, and the sizes
// of an acquisition (profiles to capture, packet size and time-out). Keeps the host's values in
// the parameter set; the data trigger reaches the device when an acquisition is prepared, the
// start trigger, the outputs and the profile count at once. Threading: as the component base.

#include "api_manager/sensor/components/zq_api_sensor_component_base.h"
#include "api_manager/sensor/zq_api_sensor_enums.h"

namespace zq {

class CApiSensorTriggerComponent : public CApiSensorComponentBase {
 public:
  enum class ELineDirection { Input, Output };
  // An input line the device lacks; no text of its own.
  static constexpr EApiErrorCode sInputLineNotAvailable = static_cast<EApiErrorCode>(-20052);
  static constexpr unsigned sMaxNumberOfProfilesToCapture = 65535;
  static constexpr unsigned sMaxPacketSizeForDefault = 100;
  // As many profiles as one sequence captures at most.
  static constexpr unsigned sMaxPacketSize = sMaxNumberOfProfilesToCapture;
  static constexpr int sDefaultInternalFrequency = 500;

  explicit CApiSensorTriggerComponent(CApiSensor& sensor);

  EApiErrorCode initializeSensorParameters() override;
  EApiErrorCode prepareAcquisition() override;

  // Sizes of an acquisition.
  EApiErrorCode setNumberOfProfilesToCapture(unsigned number);
  EApiErrorCode getNumberOfProfilesToCapture(unsigned& number) const;
  // 0 stands for the smaller of the profiles to capture and 100, and never less than 1.
  EApiErrorCode setPacketSize(unsigned size);
  EApiErrorCode getPacketSize(unsigned& size) const;
  EApiErrorCode setPacketTimeout(unsigned milliseconds);
  EApiErrorCode getPacketTimeout(unsigned& milliseconds) const;

  // Data trigger, stored only.
  EApiErrorCode setDataTriggerMode(DataTriggerMode mode);
  EApiErrorCode getDataTriggerMode(DataTriggerMode& mode) const;
  EApiErrorCode setDataTriggerInternalFrequency(int frequency);
  EApiErrorCode getDataTriggerInternalFrequency(int& frequency) const;
  EApiErrorCode setDataTriggerExternalTriggerSource(DataTriggerSource source);
  EApiErrorCode getDataTriggerExternalTriggerSource(DataTriggerSource& source) const;
  EApiErrorCode setDataTriggerExternalTriggerParameters(int divider, int delay,
                                                        TriggerEdgeMode edge);
  EApiErrorCode getDataTriggerExternalTriggerParameters(int& divider, int& delay,
                                                        TriggerEdgeMode& edge) const;

  // Start trigger, written at once.
  EApiErrorCode setStartTrigger(StartTriggerSource source, bool enabled, TriggerEdgeMode edge);
  EApiErrorCode getStartTrigger(StartTriggerSource& source, bool& enabled,
                                TriggerEdgeMode& edge) const;

  // Output lines, written at once.
  EApiErrorCode setDigitalOutput(DigitalOutput output, bool on);
  EApiErrorCode setOutputSignal(DigitalOutput output, InternalSignal signal, float lengthInUS);
  EApiErrorCode getOutputSignal(DigitalOutput output, InternalSignal& signal,
                                float& lengthInUS) const;
  EApiErrorCode setReadyForAcquisitionStatus(int channel, bool enabled);
  EApiErrorCode getReadyForAcquisitionStatus(int channel, bool& enabled) const;

  // The device's present trigger settings; nothing stored.
  EApiErrorCode readSensorDataTriggerMode(DataTriggerMode& mode);
  EApiErrorCode readSensorDataTriggerInternalFrequency(int& frequency) const;
  EApiErrorCode readSensorStartTrigger(StartTriggerSource& source, bool& enabled,
                                       TriggerEdgeMode& edge);

  // Writing the trigger configuration.
  EApiErrorCode applyStartTrigger(StartTriggerSource source, bool enabled, TriggerEdgeMode edge);
  EApiErrorCode applyStartTriggerParameter();
  EApiErrorCode applyDataTriggerMode(DataTriggerMode mode);
  EApiErrorCode applyTriggerProperties(int delay, int divider);
  EApiErrorCode applyDataTriggerInternalFrequency(int frequency);
  EApiErrorCode applyDataTriggerInternalParameter();
  EApiErrorCode applyDataTriggerExternalTriggerSource(DataTriggerSource source);
  EApiErrorCode applyDataTriggerExternalTriggerParameters(DataTriggerSource source,
                                                          TriggerEdgeMode edge);
  EApiErrorCode applyDataTriggerExternalParameter();
  EApiErrorCode applyDataTriggerParameter();

  // The mapping tables; false where there is no mapping.
  static bool findExternInputByStartTriggerSource(StartTriggerSource source,
                                                  ETriggerExternInputSelector& input);
  static bool findStartTriggerSourceByExternInput(ETriggerExternInputSelector input,
                                                  StartTriggerSource& source);
  static bool findTriggerActivationByTriggerEdgeMode(TriggerEdgeMode edge,
                                                     ETriggerActivation& activation);
  static bool findTriggerEdgeModeByTriggerActivation(ETriggerActivation activation,
                                                     TriggerEdgeMode& edge);
  static bool findEncoderOutputModeByTriggerEdgeMode(TriggerEdgeMode edge,
                                                     EEncoderOutputMode& mode);

 private:
  // The "LineSelector" entry "In<n>" or "Out<n>" for the zero-based line index.
  EApiErrorCode getLineSelectorEntry(ELineDirection direction, unsigned index,
                                     IGenICamEnumEntry*& entry) const;
  EApiErrorCode selectLine(ELineDirection direction, unsigned index);
  EApiErrorCode setLine(ELineDirection direction, unsigned index, EApiInternalSignal signal);
  EApiErrorCode setOutputSignalInternal(int output, EApiInternalSignal signal, float lengthInUS);
  void updateReadyForAcquisitionStatusAccordingToIOSignals();
  bool isTriggerExternInputAvailable(ETriggerExternInputSelector input) const;
  EGenICamStatus setExternInputEnable(ETriggerExternInputSelector input, bool enabled);
  EGenICamStatus getExternInputEnable(ETriggerExternInputSelector input, bool& enabled);
  EGenICamStatus disableAllAvailableExternInput();

  CGenICamClientIntegerRef mSequenceLength{"SequenceLength"};
  CGenICamClientEnumerationRef<EApiTriggerSelector> mTriggerSelector{"TriggerSelector"};
  CGenICamClientEnumerationRef<EApiTriggerSource> mTriggerSource{"TriggerSource"};
  CGenICamClientIntegerRef mInternalFrequency{"InternalFrequency"};
  CGenICamClientEnumerationRef<ETriggerExternInputSelector> mTriggerExternInputSelector{
      "TriggerExternInputSelector"};
  CGenICamClientBooleanRef mTriggerExternInputEnable{"TriggerExternInputEnable"};
  CGenICamClientBooleanRef mTriggerDelayEnable{"TriggerDelayEnable"};
  CGenICamClientBooleanRef mTriggerDividerEnable{"TriggerDividerEnable"};
  CGenICamClientEnumerationRef<ETriggerActivation> mTriggerActivation{"TriggerActivation"};
  CGenICamClientEnumerationRef<EEncoderOutputMode> mEncoderOutputMode{"EncoderOutputMode"};
  CGenICamClientIntegerRef mTriggerDelay{"TriggerDelay"};
  CGenICamClientIntegerRef mTriggerDivider{"TriggerDivider"};
  // Entries are looked up by the names built from line numbers.
  CGenICamClientRawEnumerationRef mLineSelector{"LineSelector"};
  CGenICamClientEnumerationRef<EApiInternalSignal> mLineSource{"LineSource"};
  CGenICamClientFloatRef mLineSignalLength{"LineSignalLength"};
};

}  // namespace zq
