// The sensor object's parameter sets: applying a set through the sensor's own setters, preparing
// and sending the acquisition settings, and loading and saving parameter-set files.

#include <cstring>
#include <memory>
#include <string>

#include "api_manager/sensor/parameter_set/zq_api_legacy_parameter_set.h"
#include "api_manager/sensor/zq_api_sensor.h"
#include "zq/base/io/zq_file_manager.h"
#include "zq/concurrency/zq_mutex_guard.h"
#include "zq/genicam/zq_genicam_client_write_together.h"
#include "zq/platform/zq_platform.h"
#include "zq/serial/json/zq_json_object_writer.h"
#include "zq/serial/json/zq_json_value_reader.h"

namespace zq {

namespace {

// Packet delay of the stream channel while live images travel (µs).
constexpr long long sLiveImagePacketDelayUS = 10;

// The sensor as a set's apply sees it: its own setters.
class CApplyTarget : public ASensor {
 public:
  // The target keeps a bare reference, so it must not outlive the sensor. applyParameterSet builds
  // it on the stack for the length of one set.apply call.
  explicit CApplyTarget(CApiSensor& sensor) : mSensor(sensor) {}

// The parameter and argument lists arrive in their own parentheses, so their commas do not split
// the macro arguments. For example, the setGain entry becomes `EApiErrorCode setGain(bool e, int
// g) override { return mSensor.setGain(e, g); }`. Because of `override`, an entry whose signature
// differs from ASensor's does not compile.
#define ZQ_FORWARD_(name, parameters, arguments) \
  EApiErrorCode name parameters override { return mSensor.name arguments; }

  ZQ_FORWARD_(setHorizontalBinning, (BinningMode m), (m))
  ZQ_FORWARD_(setVerticalBinning, (BinningMode m), (m))
  ZQ_FORWARD_(setAcquisitionMode, (AcquisitionMode m), (m))
  ZQ_FORWARD_(setAcquisitionImageTypeFlags, (unsigned int f), (f))
  ZQ_FORWARD_(setMetaDataLevel, (ZQ_MetaDataLevel l), (l))
  ZQ_FORWARD_(setMetaDataExportEnabled, (bool e), (e))
  ZQ_FORWARD_(setNumberOfProfilesToCapture, (unsigned int n), (n))
  ZQ_FORWARD_(setPacketSize, (unsigned int s), (s))
  ZQ_FORWARD_(setPacketTimeOut, (unsigned int t), (t))
  ZQ_FORWARD_(set3DLaserLineBrightnessThreshold, (int i, int t), (i, t))
  ZQ_FORWARD_(setTransportResolution, (float r), (r))
  ZQ_FORWARD_(setCalibrationDataXEnhancement, (bool on), (on))
  ZQ_FORWARD_(setMultiExposureMergeModeOptimalValue,
              (MultiExposureMergeModeOptimalValueType c, unsigned int v), (c, v))
  ZQ_FORWARD_(setMultiExposureMode, (MultipleExposureMergeModeType m), (m))
  ZQ_FORWARD_(setGain, (bool e, int g), (e, g))
  ZQ_FORWARD_(setExposureDuration, (int i, double t), (i, t))
  ZQ_FORWARD_(setNumberOfExposureTimes, (int n), (n))
  ZQ_FORWARD_(setLaserPower, (bool on), (on))
  ZQ_FORWARD_(setLaserBrightness, (int b), (b))
  ZQ_FORWARD_(setLaserMode, (LaserMode m), (m))
  ZQ_FORWARD_(setReadyForAcquisitionStatus, (int c, bool on), (c, on))
  ZQ_FORWARD_(setStartTrigger, (StartTriggerSource s, bool e, TriggerEdgeMode m), (s, e, m))
  ZQ_FORWARD_(setDataTriggerInternalFrequency, (int f), (f))
  ZQ_FORWARD_(setDataTriggerExternalTriggerSource, (DataTriggerSource s), (s))
  ZQ_FORWARD_(setDataTriggerExternalTriggerParameters, (int divider, int delay, TriggerEdgeMode m),
              (divider, delay, m))
  ZQ_FORWARD_(setDataTriggerMode, (DataTriggerMode m), (m))
  ZQ_FORWARD_(setOutputSignal, (DigitalOutput c, InternalSignal s, float l), (c, s, l))
  ZQ_FORWARD_(setPrecidoMode, (int m), (m))
  ZQ_FORWARD_(setFluxino, (bool e), (e))
  ZQ_FORWARD_(setFluxinoConfiguration, (const char* f), (f))
  ZQ_FORWARD_(enableClarivo, (bool e), (e))
  ZQ_FORWARD_(setClarivoPreset, (const char* f), (f))
  ZQ_FORWARD_(setClarivo3DDataGenerationMode, (DataGeneration3DModeType m), (m))
  ZQ_FORWARD_(setClarivoAlgorithm, (ClarivoAlgorithmType a), (a))
  ZQ_FORWARD_(setPrefilterLaserLineThickness, (unsigned short a, unsigned short b), (a, b))
  ZQ_FORWARD_(setReflectionFilter, (bool e, int a, int p), (e, a, p))
  ZQ_FORWARD_(setZmapResolution, (float l, float v), (l, v))
  ZQ_FORWARD_(setTiltCorrectionPitch, (float d), (d))
  ZQ_FORWARD_(setTiltCorrectionYaw, (float d), (d))
  ZQ_FORWARD_(setRegion, (unsigned int i, int x, int w, int y, int h), (i, x, w, y, h))
  ZQ_FORWARD_(enableRegion, (unsigned int i, bool e), (i, e))

#undef ZQ_FORWARD_

 private:
  // Not owned; each forwarded call acts directly on this sensor and hands its error code back to
  // the set.
  CApiSensor& mSensor;
};

// These are the types for which prepareAcquisition demands a loaded calibration table. Profile and
// live images are not among them.
bool isZMapOrPointCloud(ImageAquisitionType type) {
  return type == ImageAquisitionType_ZMap || type == ImageAquisitionType_ZMapIntensity ||
         type == ImageAquisitionType_ZMapIntensityLaserLineThickness ||
         type == ImageAquisitionType_PointCloud;
}

// JSON when the text from the last dot on is ".json" in any letter case, else the legacy layout.
bool isJsonPath(const char* path) {
  // Only the last dot counts: "set.v2.JSON" gives ".JSON" and matches, while "a.json/set" gives
  // ".json/set" and does not. A path without a dot is taken as legacy.
  const char* dot = std::strrchr(path, '.');
  return dot != nullptr && strcasecmp(dot, ".json") == 0;
}

// Returns null while no platform instance exists. Callers test for that and turn it into an error
// code instead of dereferencing it.
AFileManager* platformFiles() {
  return CPlatform::sInstance != nullptr ? CPlatform::sInstance->getFileManager() : nullptr;
}

// A file name inside a parameter-set file, relative to that file's directory unless absolute.
std::string resolveBeside(const char* setPath, const std::string& name) {
  // The +1 keeps the slash: with set path "/data/sets/a.json" the last slash is at index 10, so 11
  // characters "/data/sets/" are kept and "flux.txt" becomes "/data/sets/flux.txt". An empty name
  // stays empty rather than turning into the directory. If the set path has no slash, both files
  // are relative to the same place and the name is returned as it is.
  if (name.empty() || name[0] == '/') return name;
  const char* slash = std::strrchr(setPath, '/');
  if (slash == nullptr) return name;
  return std::string(setPath, static_cast<size_t>(slash - setPath) + 1) + name;
}

}  // namespace

// Runs the set's values through the setters first, then reads the resulting state back to check it
// and to derive the stream settings. A negative code in `result` makes the later steps skip
// themselves, so the first failure is the one returned; the subsampling code is the exception and
// is merged in at the end.
EApiErrorCode CApiSensor::applyParameterSet(const SApiSensorParameterSet& set) {
  CApplyTarget target(*this);
  EApiErrorCode result = set.apply(target);
  ImageAquisitionType type = ImageAquisitionType_LiveImage;
  // The type, the exposure count and the merge mode are read from the components, not from `set`,
  // so the checks below judge what the setters actually stored.
  if (result >= 0) result = getStoredImageAcquisitionType(type);
  bool candidates = false;
  if (result >= 0) result = isPCOGModeEnabled(candidates);
  int exposures = 0;
  MultipleExposureMergeModeType mode = MultipleExposureMergeModeType_Merge;
  if (result >= 0) result = mExposure.getNumberOfExposureTimes(exposures);
  if (result >= 0) result = mExposure.getMultiExposureMode(mode);
  // The combination can only be judged once all setters have run, since it spans image type,
  // exposure count and merge mode. A ZMap with 3 exposures and the point selector mode is refused
  // here; the same set with 1 exposure passes.
  if (result >= 0 && (type == ImageAquisitionType_Profile || type == ImageAquisitionType_ZMap) &&
      exposures >= 2 && mode == MultipleExposureMergeModeType_HighAccuracy_Point_Selector) {
    result = ApiErrorCode_MultiExposureTypeMismatch;
  }
  // Kept apart from `result` so that a subsampling failure does not stop the payload read and the
  // stream writes that follow.
  EApiErrorCode subsampling = ApiErrorCode_Success;
  if (result >= 0) subsampling = mRoi.applySubsamplingAccordingToAcquisitionType();
  if (result >= 0) {
    // Only the success of the read matters here: a payload size that cannot be read fails the
    // apply, and the value itself is dropped.
    long long payload = 0;
    if (isGenICamFailure(mPayloadSize.getValue(payload))) result = ApiErrorCode_NotSuccessful;
  }
  // This block also bounds the lifetime of `together`, which has to cover every write inside it
  // and be finished before the block ends.
  if (result >= 0) {
    // Each of these writes fails the apply with one code: they may go out together.
    CGenICamClientWriteTogether together(getDevicePort());
    // Leader and trailer go with live images, and with other types only when isPCOGModeEnabled
    // reported true. A ZMap with Clarivo off therefore gives false.
    const bool expected = type == ImageAquisitionType_LiveImage || candidates;
    // The receiving client gets the same flag as the two sensor nodes below. The two sides must
    // agree, or the client would wait for packets that are not sent or meet ones it does not
    // expect.
    mDeviceClient.setIsLeaderAndTrailerExpected(0, expected, expected);
    if (isGenICamFailure(mSendImageLeader.setValue(expected)) ||
        isGenICamFailure(mSendImageTrailer.setValue(expected))) {
      result = ApiErrorCode_NotSuccessful;
    }
    // A sensor without this node is not an error; the write is skipped. Other types write 0
    // explicitly, so a delay of 10 left by an earlier live image setup does not carry over.
    if (result >= 0 && mPacketDelay.isImplemented() &&
        isGenICamFailure(mPacketDelay.setValue(
            type == ImageAquisitionType_LiveImage ? sLiveImagePacketDelayUS : 0))) {
      result = ApiErrorCode_NotSuccessful;
    }
    if (result >= 0 && mZilgMeanIntensityEnable.isImplemented() &&
        isGenICamFailure(mZilgMeanIntensityEnable.setValue(true))) {
      result = ApiErrorCode_NotSuccessful;
    }
    // Runs even when a write above has failed, and its own failure fails the apply as well.
    // Without this check an error reported only on finishing would be lost.
    if (isGenICamFailure(together.finish())) result = ApiErrorCode_NotSuccessful;
  }
  // The held-back subsampling code takes effect only if nothing else failed, so a failure in the
  // later steps has priority over it.
  if (result >= 0) result = subsampling;
  if (result < 0) {
    ZQ_LOG_ERROR(mLogger) << "Failed to apply parameter set, error code: "
                          << static_cast<int32_t>(result);
  }
  return result;
}

// Replays the sensor's own current set; prepareAcquisition does this each time before it checks
// anything else.
EApiErrorCode CApiSensor::applyActualParameters() { return applyParameterSet(mParameterSet); }

// Applies the current set, checks the calibration, lets the components prepare and finally
// publishes the image type. The order matters: the type being checked is only settled once the set
// has been applied.
EApiErrorCode CApiSensor::prepareAcquisition() {
  // Reset first, so that any early return below leaves LiveImage here and not the type of an
  // earlier successful preparation.
  mPreparedImageAcquisitionType.store(ImageAquisitionType_LiveImage, std::memory_order_release);
  EApiErrorCode result = applyActualParameters();
  if (result < 0) {
    ZQ_LOG_ERROR(mLogger) << "applyActualParameters failed, status code: "
                          << static_cast<int32_t>(result);
    return result;
  }
  ImageAquisitionType type = ImageAquisitionType_LiveImage;
  result = getStoredImageAcquisitionType(type);
  if (result < 0) return result;
  // Checked before the component loop, so a ZMap request without a valid table returns before any
  // component has been prepared.
  if (isZMapOrPointCloud(type) && !isCalibrationTableLoaded()) {
    return ApiErrorCode_CalibrationNotLoaded;
  }
  // Components prepare in vector order and the first failure ends the loop, so those after it are
  // not called. The logged index identifies the one that failed.
  for (size_t i = 0; i < mComponents.size(); ++i) {
    result = mComponents[i]->prepareAcquisition();
    if (result < 0) {
      ZQ_LOG_ERROR(mLogger) << "Component.prepareAcquisition failed, status code: "
                            << static_cast<int32_t>(result)
                            << ",  component index: " << static_cast<uint32_t>(i);
      return result;
    }
  }
  // Read again after the loop so that the published type is the stored one as it stands once the
  // components have run. The release store lets a thread that loads it with acquire order also see
  // the writes made before it.
  result = getStoredImageAcquisitionType(type);
  if (result >= 0) mPreparedImageAcquisitionType.store(type, std::memory_order_release);
  return result;
}

EApiErrorCode CApiSensor::sendParameterSetToSensor() {
  // Held for the whole preparation, so other holders of this mutex cannot interleave with it. It
  // is recursive, so code called from here may lock it again on the same thread.
  CMutexGuard<CRecursiveMutex> guard(mSensorMutex);
  const EApiErrorCode result = prepareAcquisition();
  if (result < 0) {
    ZQ_LOG_ERROR(mLogger) << "Failed to send parameter set to sensor, error code: "
                          << static_cast<int32_t>(result);
  }
  return result;
}

EApiErrorCode CApiSensor::getStoredImageAcquisitionType(ImageAquisitionType& type) const {
  return mAcquisition.getImageAcquisitionType(type);
}

// Relies on getTable() returning a non-null pointer, even when no table has been loaded; validity
// is asked of the table itself.
bool CApiSensor::isCalibrationTableLoaded() const { return mCalibration.getTable()->isValid(); }

// Needs both Clarivo switched on and a reflection filter present. If the query fails, `enabled` is
// false and the error code is returned, so callers must look at the code to tell "off" from
// "unknown".
EApiErrorCode CApiSensor::isPCOGModeEnabled(bool& enabled) const {
  bool clarivo = false;
  const EApiErrorCode result = mClarivo.isEnabledClarivo(clarivo);
  enabled = result >= 0 && clarivo && mClarivo.getReflectionFilter() != nullptr;
  return result;
}

// A reading of zero or below counts as a failure, so on success the caller can divide by the
// result. On failure ticksPerSecond is 0.
EApiErrorCode CApiSensor::getFpgaClockFrequency(unsigned long long& ticksPerSecond) const {
  ticksPerSecond = 0;
  long long value = 0;
  if (isGenICamFailure(mFpgaClockFrequency.getValue(value)) || value <= 0) {
    return ApiErrorCode_NotSuccessful;
  }
  ticksPerSecond = static_cast<unsigned long long>(value);
  return ApiErrorCode_Success;
}

// Files.

EApiErrorCode CApiSensor::loadParameterSetFile(const char* path) {
  // Under the frame: the sensor mutex is held and the sensor is connected.
  if (path == nullptr) return ApiErrorCode_InvalidPath;
  // Reading, name resolution and the count check all work on this copy, so a file rejected by any
  // of them leaves mParameterSet and the sensor's settings as they were. Loaded values reach the
  // sensor only through applyParameterSet.
  SApiSensorParameterSet copy(mParameterSet);
  EApiErrorCode result = isJsonPath(path) ? loadParameterSetFromJsonFile(path, copy)
                                          : loadParameterSetFromLegacyFile(path, copy);
  // Names must be made relative to the set file before the apply, because the setters receive only
  // the name and not the path of the set that contained it.
  if (result >= 0) result = resolveNamedFiles(path, copy);
  if (result >= 0) result = checkParameterSetCounts(copy);
  if (result >= 0) result = applyParameterSet(copy);
  return result;
}

// Compares the set's exposure count with the sensor's own limit before any setter runs. With a
// limit of 4, counts 1 to 4 pass, while 0 and 5 are refused.
EApiErrorCode CApiSensor::checkParameterSetCounts(const SApiSensorParameterSet& set) const {
  int exposures = 0;
  const EApiErrorCode result = mExposure.getMaxNumberOfExposureTimes(exposures);
  if (result < 0) return result;
  const int number = set.mExposure.mNumberOfExposureTimes;
  if (number < 1 || number > exposures) {
    ZQ_LOG_ERROR(mLogger) << "Parameter set names " << number
                          << " exposure times, the sensor offers 1 to " << exposures;
    return ApiErrorCode_NotSuccessful;
  }
  return ApiErrorCode_Success;
}

// Rewrites each name to its resolved path once a trial open has succeeded. On failure, names
// handled earlier may already be rewritten, which is harmless to the caller because it discards
// its copy.
EApiErrorCode CApiSensor::resolveNamedFiles(const char* setPath, SApiSensorParameterSet& set) {
  // Only names that apply will open; each must be a regular file of a bounded size.
  std::string* const names[] = {
      &set.mFluxino.mConfigurationFilename,
      set.mClarivo.mEnabled ? &set.mClarivo.mPresetFilename : nullptr,
  };
  EApiErrorCode result = ApiErrorCode_Success;
  // A bad name does not end the loop, so each one gets its own warning. A null entry stands for
  // the preset of a disabled Clarivo, whose name is left untouched, and an empty name means there
  // is no file to check.
  for (std::string* name : names) {
    if (name == nullptr || name->empty()) continue;
    const std::string resolved = resolveBeside(setPath, *name);
    AFileManager* files = platformFiles();
    AFileStream* opened = nullptr;
    const TStatus status = files != nullptr
                               ? files->openRegularFile(resolved, sMaxNamedFileSize, opened)
                               : StatusUnknownError;
    // The stream is never read; opening it is the whole test. It is owned from here, before the
    // status is examined, so it is released on every way out of this iteration.
    const std::unique_ptr<AFileStream> stream(opened);
    if (ZQ_FAILED(status) || opened == nullptr) {
      ZQ_LOG_WARNING(mLogger) << "Parameter set names no regular file of at most "
                              << static_cast<uint64_t>(sMaxNamedFileSize) << " bytes: " << resolved;
      if (result >= 0) result = ApiErrorCode_InvalidPath;
      continue;
    }
    *name = resolved;
  }
  return result;
}

EApiErrorCode CApiSensor::loadParameterSetFromJsonFile(const char* path,
                                                       SApiSensorParameterSet& set) const {
  EApiErrorCode result = ApiErrorCode_Success;
  AFileManager* files = platformFiles();
  AFileStream* opened = nullptr;
  // The host names the file: a FIFO or device must neither block nor feed the parser.
  const TStatus status = files != nullptr && path != nullptr
                             ? files->openRegularFile(path, sMaxNamedFileSize, opened)
                             : StatusUnknownError;
  // Takes ownership before the status test, so each branch below releases the stream.
  const std::unique_ptr<AFileStream> stream(opened);
  // A file over the size limit exists but is refused as unreadable, whereas one that cannot be
  // opened, or a missing file manager, is reported as an invalid path.
  if (status == StatusTooLong) {
    result = ApiErrorCode_FileNotReadable;
  } else if (ZQ_FAILED(status) || opened == nullptr) {
    result = ApiErrorCode_InvalidPath;
  } else {
    CJsonValue value;
    if (ZQ_FAILED(CJsonValueReader::parse(stream.get(), value))) {
      result = ApiErrorCode_FileNotReadable;
    } else {
      // A document that does not fit leaves the set unchanged: the load fails rather than
      // applying nothing and reporting success.
      result = set.set(value);
    }
  }
  if (result < 0) {
    ZQ_LOG_ERROR(mLogger) << "Failed to load parameter set from json file, error code: "
                          << static_cast<int32_t>(result);
  }
  return result;
}

// Reads the file into a separate legacy object and converts it only if loading succeeded, so `set`
// is not touched by a file that fails to load.
EApiErrorCode CApiSensor::loadParameterSetFromLegacyFile(const char* path,
                                                         SApiSensorParameterSet& set) const {
  const auto legacy = std::make_unique<CApiLegacyParameterSet>();
  EApiErrorCode result = legacy->loadFromFile(path);
  if (result >= 0) result = set.setFromLegacyParameterSet(*legacy);
  if (result < 0) {
    ZQ_LOG_ERROR(mLogger) << "Failed to load parameter set from legacy file, error code: "
                          << static_cast<int32_t>(result);
  }
  return result;
}

EApiErrorCode CApiSensor::saveParameterSet(const char* path) const {
  EApiErrorCode result = ApiErrorCode_Success;
  AFileManager* files = platformFiles();
  AFileStream* opened = nullptr;
  // The null tests come first because `||` stops at the first true operand, so openFile is never
  // called through a null manager or with a null path. All of these cases report the same code.
  if (path == nullptr || files == nullptr ||
      ZQ_FAILED(
          files->openFile(path, AFileStream::CreateOrTruncate, AFileStream::Write, 0, opened)) ||
      opened == nullptr) {
    result = ApiErrorCode_InvalidPath;
  }
  const std::unique_ptr<AFileStream> stream(opened);
  if (result >= 0) {
    CJsonObjectWriter writer(stream.get());
    // Locked only around serialization, which keeps mParameterSet steady against other holders of
    // the mutex. Opening and closing the file happen outside the lock, so slow file access there
    // does not hold up the sensor.
    CMutexGuard<CRecursiveMutex> guard(mSensorMutex);
    if (ZQ_FAILED(writer.serialize(&mParameterSet))) result = ApiErrorCode_FileWriteFailed;
  }
  // Closed explicitly because an error on closing, such as buffered data that cannot be written,
  // would go unreported if left to the destructor. The close is attempted even after a failed
  // write, but the earlier error code is kept.
  if (stream != nullptr && ZQ_FAILED(stream->close()) && result >= 0) {
    result = ApiErrorCode_FileWriteFailed;
  }
  if (result < 0) {
    ZQ_LOG_ERROR(mLogger) << "Failed to save parameter set, error code: "
                          << static_cast<int32_t>(result);
  }
  return result;
}

}  // namespace zq
