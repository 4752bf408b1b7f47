#pragma once
// What an emulated sensor is: its geometry, counts, identity and the faults
// it is told to show. Plain records; not thread-safe (the owner serialises).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "zq/emulator/zq_emulator_block_builder.h"

namespace zq {

// One entry of the TemperatureSelector: its symbolic name, its value (the id its logged records
// carry), and the texts and visibility ("Beginner", "Expert", "Guru", "Invisible"; empty leaves
// them out of the description).
struct SEmulatorTemperatureSensor {
  std::string mName;
  int64_t mValue = 0;
  std::string mDisplayName;
  std::string mDescription;
  std::string mVisibility;
};

// What the sensor looks at. Objects: a conveyor's plane with a box and a ramp passing the line,
// seen through optics the served table describes (rows 0 .. heightMax - 1 span sNearZ .. sFarZ).
// Ramp: a surface moving one row per block, rows 200 + (x + id) mod 256, 100 more in every
// other run of 128 columns, counted from the region's first row, and a table whose z is
// 40 mm x row / (rows - 1); live images are diagonal ramps.
enum class EEmulatorScene { Objects, Ramp };

struct SEmulatorModel {
  uint32_t mWidthMax = 2048;
  uint32_t mHeightMax = 1024;
  uint32_t mRegionCount = 4;
  uint32_t mExposureCountMax = 8;
  uint32_t mTemperatureSensorCount = 2;
  uint64_t mClockTicksPerSecond = 100000000;
  uint32_t mStepX = 16;
  uint32_t mStepY = 8;
  uint32_t mMinWidth = 64;
  uint32_t mMinHeight = 16;
  // Rows of the served table; 0: the imager's.
  uint32_t mLutHeight = 0;
  EEmulatorScene mScene = EEmulatorScene::Objects;
  // The temperatures drift by up to this much (degrees) over minutes; 0 holds them still.
  float mTemperatureDrift = 1.5f;
  // The TemperatureSelector's entries; empty: mTemperatureSensorCount entries Sensor1, ... with
  // the ids 0, 1, ... and the board's "lsm6ds3_accelerometer" after them.
  std::vector<SEmulatorTemperatureSensor> mTemperatureSensors;
  // How long the write lock reads true after a firmware upload was closed.
  uint32_t mFirmwareLockMs = 2000;
  // 1.5 s after that lock ends the sensor restarts as a device installing its firmware does
  // (control released, registers reset) and answers nothing for mFirmwareRebootMs.
  bool mRestartAfterFirmware = false;
  uint32_t mFirmwareRebootMs = 3000;
  // Stream pace: the link the sensor sits on; 0 sends as fast as the host takes.
  uint32_t mLinkSpeedMbps = 1000;
  // A host's heartbeat time-out is raised to at least this (0: the 500 ms floor only), as
  // sensors with a longer minimum do; it reads back raised.
  uint32_t mHeartbeatTimeoutMinMs = 0;
  // Resend retention: at most this many recent blocks and this many MiB of
  // them (at least 8 blocks while the count allows, whatever their size).
  uint32_t mResendRingBlocks = 64;
  uint32_t mResendRingMiB = 64;
  static constexpr uint32_t sResendRingBlocksMax = 16384;
  static constexpr uint32_t sResendRingMiBMax = 4096;
  // The profiles a sensor holds while its stream is not taken (a slow link, or the emulator's
  // loop itself running late): at most this many blocks and this many MiB of them. A turn that
  // finds the backlog within both catches up; beyond them the backlog is dropped, as a sensor
  // whose ring buffer overflowed does (a frame-drop event).
  uint32_t mFrameBufferBlocks = 1024;
  uint32_t mFrameBufferMiB = 16;
  std::string mManufacturer = "Korvane";
  std::string mModelName = "ORVO-2048";
  std::string mDeviceVersion = "6.0.13";
  std::string mFirmwareVersion = "6.0.13.15";
  std::string mPartNumber = "ORVO-2048-100";
  std::string mSerial = "20000001";
  bool mHardwareInitialized = true;
  // Whether the subsampling features offer x2 besides Off (a host then subsamples by default).
  bool mSubsampling = true;
  // rawpCOG: runs of 8 columns, one in every mReflectionPeriod, also show a reflection of the
  // line (SEmulatorRawCandidates); 0: one candidate per column and exposure.
  uint32_t mReflectionPeriod = 0;
  // Features left out of the description and the register bank.
  std::vector<std::string> mOmittedFeatures;
  // A hostile or broken device: a non-empty text is served as the description in place of the
  // one the feature table builds (the registers stay the table's); a file of a name listed here
  // holds these bytes in place of its own.
  std::string mDescriptionOverride;
  std::vector<std::pair<std::string, std::string>> mFileOverrides;
};

// Stream-side faults; seeded, so that a run repeats. Counts are one-based
// ("every n-th"), 0 is off; they act on first sends only, the ring keeps every
// block whole, so that resends still serve what was lost.
struct SEmulatorStreamFaults {
  uint32_t mDropEveryNth = 0;  // drop every n-th payload packet
  uint32_t mDropPercent = 0;   // drop this share of payload packets
  uint32_t mSeed = 1;
  uint64_t mFirstBlockId = 1;       // block id after each acquisition start
  uint32_t mDropBlockEveryNth = 0;  // drop every n-th block whole
  uint32_t mLoseBlockEveryNth = 0;  // every n-th block and the run after it lost for good ...
  uint32_t mLoseBlockRun = 1;       // ... this many blocks: never sent, resends unavailable
  uint32_t mDropTailEveryNth = 0;   // every n-th block loses its tail ...
  uint32_t mDropTailPackets = 2;    // ... of this many packets (the trailer included)
  uint32_t mReorderEveryNth = 0;    // every n-th payload packet after its successor
  uint32_t mDuplicateEveryNth = 0;  // every n-th payload packet twice
  uint32_t mDelayEveryNth = 0;      // every n-th payload packet late ...
  uint32_t mDelayMs = 20;           // ... by this much
  uint32_t mStatusEveryNth = 0;     // every n-th block's packets carry mStatus
  uint16_t mStatus = 0x8FFF;
  uint32_t mBlockIdGapEveryNth = 0;  // skip a block id before every n-th block
  bool mNoTestPackets = false;       // never answer a fire
  bool mTestPacketsAlways = false;   // test packets may fragment: they pass any path
  int32_t mTestPacketSizeError = 0;  // test packets this many bytes off the asked size
  EEmulatorFileStreamFault mFileStream = EEmulatorFileStreamFault::None;
  uint32_t mFrameDropEventMs = 0;  // a frame-drop event this often while acquiring
};

// Control-side faults; every count is one-based, 0 is off.
struct SEmulatorFaults {
  bool mRefusePrivilege = false;
  uint32_t mDropAck = 0;   // drop the n-th acknowledgement
  uint32_t mDelayAck = 0;  // delay the n-th acknowledgement by mDelayMs
  uint32_t mDelayMs = 200;
  bool mDuplicateAck = false;     // every acknowledgement twice
  bool mWrongAckId = false;       // acknowledgement id plus one
  bool mWrongSourcePort = false;  // acknowledgements from another port
  uint32_t mErrorRegister = 0;    // answer accesses of this address with mErrorStatus
  uint32_t mLoseWriteAcks = 0;    // writes to this address apply, their acknowledgements are lost
  std::string mErrorFeature;      // or of this feature's register
  // Acknowledge accesses of these features' registers mDelayMs late.
  std::vector<std::string> mDelayFeatures;
  uint16_t mErrorStatus = 0x8FFF;
  // Accept this many AcquisitionStart commands, answer every later one with mErrorStatus.
  uint32_t mFailStartAfter = 0;
  bool mSilent = false;           // answer nothing at all
  std::string mSilentAfterWrite;  // silent from this feature's first write on
  uint32_t mDropControlAfterS = 0;
  bool mZeroSourcePort = false;  // SCSP and MCSP read 0
  uint32_t mRestartAfterS = 0;   // control and state reset once, after that time
  // Acknowledgements late, a device's own heartbeat time-out, more channels reported.
  bool mDelayEveryAck = false;            // every acknowledgement by mDelayMs
  uint32_t mHeartbeatTimeoutMaxMs = 0;    // read back at most, 0: as written (at least 500)
  uint32_t mAnnouncedStreamChannels = 0;  // 0: the one there is
  bool mFileAccessLocked = false;         // FileAccessControlWriteLock reads true
  // PayloadSize reads this instead of the size the blocks have (0: as they are).
  uint32_t mAnnouncedPayloadSize = 0;
  // GVCP capability without concatenation: one pair a WRITEREG (more are refused with 0x8002).
  bool mSingleRegisterWrites = false;
  SEmulatorStreamFaults mStream;
};

// The ramp scene with a 64-row table and temperatures that hold still: what checks of the
// stream's layout compare bit for bit.
SEmulatorModel makeRampEmulatorModel();
// Loads a JSON model file over the defaults; false with a reason on error.
bool loadEmulatorModel(const std::string& path, SEmulatorModel& model, std::string& error);
// The model file's keys with their defaults, as `--help` lists them.
std::vector<std::pair<std::string, std::string>> getEmulatorModelKeyHelp();
// False with a reason when a value is out of its bounds (resend ring, sizes).
bool checkEmulatorModel(const SEmulatorModel& model, std::string& error);
// The TemperatureSelector's entries of the model (its own list, or the default one).
std::vector<SEmulatorTemperatureSensor> getEmulatorTemperatureSensors(const SEmulatorModel& model);
// Applies one "--fault NAME[=VALUE]"; false with a reason ("drop-ack needs a count (1 to
// ...)", "unknown fault x") for an unknown name or a missing, extra or bad value.
bool applyEmulatorFault(const std::string& text, SEmulatorFaults& faults, SEmulatorModel& model,
                        std::string& error);
// False with a reason when a fault names what the model's description does not have.
bool checkEmulatorFaults(const SEmulatorModel& model, const SEmulatorFaults& faults,
                         std::string& error);
// The serials of `sensors` sensors from the first one's: one keeps it as it is; more count up
// from a number, keeping its width, within the 16 characters of the register; false with a
// reason otherwise (not a number, a successor too long).
bool makeEmulatorSerials(const std::string& first, unsigned sensors,
                         std::vector<std::string>& serials, std::string& error);
// The fault names with their help lines.
const std::vector<std::pair<std::string, std::string>>& getEmulatorFaultHelp();

}  // namespace zq
