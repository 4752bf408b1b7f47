#include "zq/emulator/zq_emulator_model.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "zq/base/io/zq_memory_stream.h"
#include "zq/serial/json/zq_json_value_reader.h"

namespace zq {

bool loadEmulatorModel(const std::string& path, SEmulatorModel& model, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  const std::string bytes = text.str();
  CMemoryStream stream(reinterpret_cast<const unsigned char*>(bytes.data()),
                       unsigned(bytes.size()));
  CJsonValue root;
  if (CJsonValueReader::parse(&stream, root) < 0 || root.mType != CJsonValue::eObject) {
    error = path + ": not a JSON object";
    return false;
  }
  struct SNumber {
    const char* mKey;
    uint32_t* mValue;
    double mMin;
  };
  const SNumber numbers[] = {{"widthMax", &model.mWidthMax, 32},
                             {"heightMax", &model.mHeightMax, 16},
                             {"regions", &model.mRegionCount, 1},
                             {"exposures", &model.mExposureCountMax, 1},
                             {"temperatureSensors", &model.mTemperatureSensorCount, 1},
                             {"stepX", &model.mStepX, 1},
                             {"stepY", &model.mStepY, 1},
                             {"minWidth", &model.mMinWidth, 1},
                             {"minHeight", &model.mMinHeight, 1},
                             {"lutHeight", &model.mLutHeight, 21},
                             {"firmwareLockMs", &model.mFirmwareLockMs, 0},
                             {"linkSpeedMbps", &model.mLinkSpeedMbps, 0},
                             {"resendRingBlocks", &model.mResendRingBlocks, 1},
                             {"resendRingMiB", &model.mResendRingMiB, 1}};
  for (const auto& [name, member] : *root.mObject) {
    bool known = false;
    for (const auto& n : numbers) {
      if (name != n.mKey) continue;
      known = true;
      if (member.mType != CJsonValue::eNumber || member.mNumber < n.mMin || member.mNumber > 1e6) {
        error = path + ": " + name + " must be a number of at least " + std::to_string(int(n.mMin));
        return false;
      }
      *n.mValue = uint32_t(member.mNumber);
    }
    if (name == "clockTicksPerSecond" && member.mType == CJsonValue::eNumber &&
        member.mNumber >= 1) {
      model.mClockTicksPerSecond = uint64_t(member.mNumber);
      known = true;
    }
    struct SText {
      const char* mKey;
      std::string* mValue;
    };
    const SText texts[] = {
        {"manufacturer", &model.mManufacturer},   {"modelName", &model.mModelName},
        {"deviceVersion", &model.mDeviceVersion}, {"firmwareVersion", &model.mFirmwareVersion},
        {"partNumber", &model.mPartNumber},       {"serial", &model.mSerial}};
    for (const auto& t : texts) {
      if (name == t.mKey && member.mType == CJsonValue::eString) {
        *t.mValue = member.mString.substr(0, 31);
        known = true;
      }
    }
    if (!known) {
      error = path + ": unknown or invalid key " + name;
      return false;
    }
  }
  if (model.mMinWidth > model.mWidthMax || model.mMinHeight > model.mHeightMax) {
    error = path + ": minimum size above the maximum";
    return false;
  }
  if (!checkEmulatorModel(model, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

bool checkEmulatorModel(const SEmulatorModel& model, std::string& error) {
  if (model.mResendRingBlocks < 1 || model.mResendRingBlocks > model.sResendRingBlocksMax) {
    error = "resend ring blocks must be 1 to " + std::to_string(model.sResendRingBlocksMax);
    return false;
  }
  if (model.mResendRingMiB < 1 || model.mResendRingMiB > model.sResendRingMiBMax) {
    error = "resend ring MiB must be 1 to " + std::to_string(model.sResendRingMiBMax);
    return false;
  }
  return true;
}

const std::vector<std::pair<std::string, std::string>>& getEmulatorFaultHelp() {
  static const std::vector<std::pair<std::string, std::string>> help = {
      {"refuse-privilege", "answer every control-privilege write with 0x8006"},
      {"drop-ack=N", "drop the N-th acknowledgement"},
      {"lose-write-acks=ADDRESS", "apply writes to ADDRESS but never acknowledge them"},
      {"delay-ack=N", "delay the N-th acknowledgement by delay-ms"},
      {"delay-ms=MS", "delay of delay-ack and delay-every-ack (default 200)"},
      {"delay-every-ack", "delay every acknowledgement by delay-ms"},
      {"heartbeat-timeout-max=MS",
       "read the heartbeat time-out back as at most MS (control expires as written)"},
      {"duplicate-ack", "send every acknowledgement twice"},
      {"wrong-ack-id", "acknowledge with the request id plus one"},
      {"wrong-source-port", "acknowledge from another UDP port"},
      {"error-register=ADDR", "answer accesses of this register address with error-status"},
      {"error-feature=NAME", "answer accesses of this feature's register with error-status"},
      {"error-status=CODE", "status of error-register/error-feature (default 0x8FFF)"},
      {"silent", "answer nothing"},
      {"restart=S", "restart once after S seconds (control and ids reset)"},
      {"drop-control=S", "release the control privilege S seconds after it was taken"},
      {"scsp-zero", "stream and message channel source ports read 0"},
      {"stream-channels=N", "report N stream channels (only the first one streams)"},
      {"drop-packet-every=N", "stream: drop every N-th data packet (resends still served)"},
      {"drop-packet-percent=P", "stream: drop P % of data packets, seeded"},
      {"seed=N", "seed of drop-packet-percent (default 1)"},
      {"first-block-id=N", "stream: block id after each acquisition start (default 1)"},
      {"drop-block-every=N", "stream: drop every N-th block whole"},
      {"drop-tail-every=N", "stream: every N-th block loses its last tail-packets packets"},
      {"tail-packets=N", "packets drop-tail-every drops, the trailer included (default 2)"},
      {"reorder-every=N", "stream: send every N-th payload packet after the next one"},
      {"duplicate-every=N", "stream: send every N-th payload packet twice"},
      {"delay-every=N", "stream: send every N-th payload packet stream-delay-ms late"},
      {"stream-delay-ms=MS", "delay of delay-every (default 20)"},
      {"status-every=N", "stream: every N-th block's packets carry stream-status"},
      {"stream-status=CODE", "status of status-every (default 0x8FFF)"},
      {"block-id-gap-every=N", "stream: skip one block id before every N-th block"},
      {"no-test-packets", "stream: never answer a test-packet fire"},
      {"test-packets-always", "stream: test packets may fragment, so any size arrives"},
      {"test-packet-size-error=B", "stream: test packets B bytes shorter than asked"},
      {"link-speed=MBPS", "stream pace in Mbit/s (default 1000; 0: as fast as the host takes)"},
      {"lut-short", "file stream: the last payload packet of the LUT is never sent"},
      {"lut-long", "file stream: one payload packet more than the LUT leader announces"},
      {"lut-endless", "file stream: the LUT block has no trailer"},
      {"frame-drop-event-ms=MS", "events: a frame drop of one frame every MS while acquiring"},
      {"one-region", "a sensor with one region"},
      {"exposures=N", "at most N exposure times"},
  };
  return help;
}

bool applyEmulatorFault(const std::string& text, SEmulatorFaults& faults, SEmulatorModel& model) {
  const size_t eq = text.find('=');
  const std::string name = text.substr(0, eq);
  const std::string value = eq == std::string::npos ? "" : text.substr(eq + 1);
  char* end = nullptr;
  const unsigned long number = std::strtoul(value.c_str(), &end, 0);
  const bool numeric = !value.empty() && end && *end == 0 && number <= 0xFFFFFFFFul;
  auto count = [&](uint32_t& out) {
    if (!numeric || number == 0) return false;
    out = uint32_t(number);
    return true;
  };
  if (name == "refuse-privilege" && value.empty()) return faults.mRefusePrivilege = true;
  if (name == "drop-ack") return count(faults.mDropAck);
  if (name == "delay-ack") return count(faults.mDelayAck);
  if (name == "delay-ms") return count(faults.mDelayMs);
  if (name == "delay-every-ack" && value.empty()) return faults.mDelayEveryAck = true;
  if (name == "heartbeat-timeout-max") return count(faults.mHeartbeatTimeoutMaxMs);
  if (name == "duplicate-ack" && value.empty()) return faults.mDuplicateAck = true;
  if (name == "wrong-ack-id" && value.empty()) return faults.mWrongAckId = true;
  if (name == "wrong-source-port" && value.empty()) return faults.mWrongSourcePort = true;
  if (name == "error-register") return count(faults.mErrorRegister);
  if (name == "lose-write-acks") return count(faults.mLoseWriteAcks);
  if (name == "error-feature" && !value.empty()) {
    faults.mErrorFeature = value;
    return true;
  }
  if (name == "error-status") {
    if (!numeric || number > 0xFFFF) return false;
    faults.mErrorStatus = uint16_t(number);
    return true;
  }
  if (name == "silent" && value.empty()) return faults.mSilent = true;
  if (name == "restart") return count(faults.mRestartAfterS);
  if (name == "drop-control") return count(faults.mDropControlAfterS);
  if (name == "scsp-zero" && value.empty()) return faults.mZeroSourcePort = true;
  if (name == "stream-channels") return count(faults.mAnnouncedStreamChannels);
  if (name == "drop-packet-every") return count(faults.mStream.mDropEveryNth);
  if (name == "drop-packet-percent") return count(faults.mStream.mDropPercent) && number <= 100;
  if (name == "seed") return count(faults.mStream.mSeed);
  if (name == "first-block-id") {
    if (!numeric || number == 0) return false;
    faults.mStream.mFirstBlockId = number;
    return true;
  }
  if (name == "drop-block-every") return count(faults.mStream.mDropBlockEveryNth);
  if (name == "drop-tail-every") return count(faults.mStream.mDropTailEveryNth);
  if (name == "tail-packets") return count(faults.mStream.mDropTailPackets);
  if (name == "reorder-every") return count(faults.mStream.mReorderEveryNth);
  if (name == "duplicate-every") return count(faults.mStream.mDuplicateEveryNth);
  if (name == "delay-every") return count(faults.mStream.mDelayEveryNth);
  if (name == "stream-delay-ms") return count(faults.mStream.mDelayMs);
  if (name == "status-every") return count(faults.mStream.mStatusEveryNth);
  if (name == "stream-status") {
    if (!numeric || number == 0 || number > 0xFFFF) return false;
    faults.mStream.mStatus = uint16_t(number);
    return true;
  }
  if (name == "block-id-gap-every") return count(faults.mStream.mBlockIdGapEveryNth);
  if (name == "no-test-packets" && value.empty()) return faults.mStream.mNoTestPackets = true;
  if (name == "test-packets-always" && value.empty())
    return faults.mStream.mTestPacketsAlways = true;
  if (name == "test-packet-size-error") {
    if (!numeric || number == 0 || number > 1024) return false;
    faults.mStream.mTestPacketSizeError = int32_t(number);
    return true;
  }
  if (name == "link-speed") {
    if (!numeric || number > 1000000) return false;
    model.mLinkSpeedMbps = uint32_t(number);
    return true;
  }
  const std::pair<const char*, EEmulatorFileStreamFault> fileFaults[] = {
      {"lut-short", EEmulatorFileStreamFault::Short},
      {"lut-long", EEmulatorFileStreamFault::Long},
      {"lut-endless", EEmulatorFileStreamFault::Endless}};
  for (const auto& f : fileFaults) {
    if (name == f.first && value.empty()) {
      faults.mStream.mFileStream = f.second;
      return true;
    }
  }
  if (name == "frame-drop-event-ms") return count(faults.mStream.mFrameDropEventMs);
  if (name == "one-region" && value.empty()) {
    model.mRegionCount = 1;
    return true;
  }
  if (name == "exposures") return count(model.mExposureCountMax);
  return false;
}

}  // namespace zq
