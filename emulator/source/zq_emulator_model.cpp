/*
 * Turns a JSON file and single "name=value" texts into the settings of an emulated device and the
 * faults it shall show, and supplies the help texts for both. The number and text keys of the
 * model sit in two tables of pointers into a model, which the loader writes through and the key
 * help reads defaults through. Faults are mostly stored in SEmulatorFaults, but a few change the
 * model itself, so a model file belongs before the faults. The check of the faults comes last, as
 * it builds the feature table from the model as it then stands. Functions that can fail return
 * false and leave the reason in the error string.
 */
#include "zq/emulator/zq_emulator_model.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "zq/base/io/zq_memory_stream.h"
#include "zq/emulator/zq_emulator_feature_table.h"
#include "zq/serial/json/zq_json_value_reader.h"

namespace zq {

namespace {

// Ties a JSON key to the field it sets. The pointer goes straight into a model, so an entry is
// usable only while that model exists at the same place. The minimum is a double so that it
// compares with the JSON number before any rounding.
struct SNumberKey {
  const char* mKey;
  uint32_t* mValue;
  double mMin;
};
// A key added here is at once loaded, range-checked and listed in the help, in this order. Only a
// lower bound is given per key; the loader applies one upper bound to them all. Fields that are
// not uint32_t cannot go in and are handled by name in the loader and in the help.
std::vector<SNumberKey> numberKeys(SEmulatorModel& model) {
  return {{"widthMax", &model.mWidthMax, 32},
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
          {"firmwareRebootMs", &model.mFirmwareRebootMs, 0},
          {"linkSpeedMbps", &model.mLinkSpeedMbps, 0},
          {"resendRingBlocks", &model.mResendRingBlocks, 1},
          {"resendRingMiB", &model.mResendRingMiB, 1},
          {"frameBufferBlocks", &model.mFrameBufferBlocks, 0},
          {"frameBufferMiB", &model.mFrameBufferMiB, 0}};
}

// Like SNumberKey, but without a limit: the loader shortens a long text instead of refusing it.
struct STextKey {
  const char* mKey;
  std::string* mValue;
};
std::vector<STextKey> textKeys(SEmulatorModel& model) {
  return {{"manufacturer", &model.mManufacturer},   {"modelName", &model.mModelName},
          {"deviceVersion", &model.mDeviceVersion}, {"firmwareVersion", &model.mFirmwareVersion},
          {"partNumber", &model.mPartNumber},       {"serial", &model.mSerial}};
}

}  // namespace

// Everything but these three fields keeps the default of SEmulatorModel, so a changed default
// reaches this model too.
SEmulatorModel makeRampEmulatorModel() {
  SEmulatorModel model;
  model.mScene = EEmulatorScene::Ramp;
  model.mLutHeight = 64;
  model.mTemperatureDrift = 0;
  return model;
}

// The defaults are read from a freshly constructed model, so they follow the struct without being
// repeated here. Keys outside the two tables are added by hand and must be kept in step with
// loadEmulatorModel.
std::vector<std::pair<std::string, std::string>> getEmulatorModelKeyHelp() {
  SEmulatorModel model;
  std::vector<std::pair<std::string, std::string>> help;
  for (const SNumberKey& n : numberKeys(model)) {
    std::string text = std::to_string(*n.mValue);
    // A lutHeight of 0 is shown as the name of another key, since the bare 0 would suggest a value
    // that the file may not contain: the loader accepts 21 or more.
    if (*n.mValue == 0 && std::string(n.mKey) == "lutHeight") text = "heightMax";
    help.emplace_back(n.mKey, text);
  }
  help.emplace_back("clockTicksPerSecond", std::to_string(model.mClockTicksPerSecond));
  help.emplace_back("restartAfterFirmware", model.mRestartAfterFirmware ? "true" : "false");
  // %g prints at most six significant digits, so 16 bytes hold the text with sign, exponent and
  // final zero.
  char drift[16];
  std::snprintf(drift, sizeof drift, "%g", double(model.mTemperatureDrift));
  help.emplace_back("temperatureDrift", drift);
  help.emplace_back("scene", "objects (or ramp)");
  for (const STextKey& t : textKeys(model)) help.emplace_back(t.mKey, "\"" + *t.mValue + "\"");
  return help;
}

// Keys absent from the file leave their fields as the caller passed them. Values are stored while
// the members are walked, so after a false return the model may be partly changed and should be
// dropped.
bool loadEmulatorModel(const std::string& path, SEmulatorModel& model, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  const std::string bytes = text.str();
  // The stream is given a pointer and a length, so the bytes stay in a named string that outlives
  // the parse.
  CMemoryStream stream(reinterpret_cast<const unsigned char*>(bytes.data()),
                       unsigned(bytes.size()));
  CJsonValue root;
  // A file that parses but holds an array or a plain value at the top is refused as well; mObject
  // is read only after this test.
  if (CJsonValueReader::parse(&stream, root) < 0 || root.mType != CJsonValue::eObject) {
    error = path + ": not a JSON object";
    return false;
  }
  // Built once before the loop; the entries point into the caller's model, so the assignments
  // below take effect there directly.
  const std::vector<SNumberKey> numbers = numberKeys(model);
  for (const auto& [name, member] : *root.mObject) {
    bool known = false;
    for (const auto& n : numbers) {
      if (name != n.mKey) continue;
      known = true;
      // The range is tested before the fraction is cut off: for lutHeight 20.9 is refused, while
      // 21.9 is stored as 21. The limit of a million also keeps the conversion to uint32_t in
      // range.
      if (member.mType != CJsonValue::eNumber || member.mNumber < n.mMin || member.mNumber > 1e6) {
        error = path + ": " + name + " must be a number of at least " + std::to_string(int(n.mMin));
        return false;
      }
      *n.mValue = uint32_t(member.mNumber);
    }
    // This key and the ones below set known only if the type and value fit too. Otherwise the
    // member falls through to the common refusal at the end of the loop body.
    if (name == "restartAfterFirmware" && member.mType == CJsonValue::eBoolean) {
      model.mRestartAfterFirmware = member.mBoolean;
      known = true;
    }
    // Handled apart from the number table, whose pointers are to uint32_t and whose limit of a
    // million would refuse a clock of 125000000 ticks.
    if (name == "clockTicksPerSecond" && member.mType == CJsonValue::eNumber &&
        member.mNumber >= 1) {
      model.mClockTicksPerSecond = uint64_t(member.mNumber);
      known = true;
    }
    // Both ends are allowed; 0 is the value the ramp model uses.
    if (name == "temperatureDrift" && member.mType == CJsonValue::eNumber && member.mNumber >= 0 &&
        member.mNumber <= 50) {
      model.mTemperatureDrift = float(member.mNumber);
      known = true;
    }
    // The two spellings must match exactly, case included, so the choice below needs to test only
    // for "ramp".
    if (name == "scene" && member.mType == CJsonValue::eString &&
        (member.mString == "objects" || member.mString == "ramp")) {
      model.mScene = member.mString == "ramp" ? EEmulatorScene::Ramp : EEmulatorScene::Objects;
      known = true;
    }
    for (const auto& t : textKeys(model)) {
      // A text is cut to its first 31 bytes without an error: of a 40-byte name the last 9 are
      // lost. A value that is not a string leaves known false.
      if (name == t.mKey && member.mType == CJsonValue::eString) {
        *t.mValue = member.mString.substr(0, 31);
        known = true;
      }
    }
    // Unknown keys stop the load, so a misspelt key cannot silently leave a default in force.
    if (!known) {
      error = path + ": unknown or invalid key " + name;
      return false;
    }
  }
  // Compared only after all members are in, because the minimum and maximum may come in either
  // order. A file that gives just one of them is measured against the value the model already had.
  if (model.mMinWidth > model.mWidthMax || model.mMinHeight > model.mHeightMax) {
    error = path + ": minimum size above the maximum";
    return false;
  }
  // The number table only guarantees 1 to a million for the resend ring; its real upper limits are
  // applied here. The path is put in front because the check itself knows no file.
  if (!checkEmulatorModel(model, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

// Tests the lower bounds again although the loader has them, since a model can also be filled in
// code. The error is left alone on success.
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

// An explicit list in the model replaces the generated one entirely: neither the count nor the
// board sensor is then used. Otherwise the result has one entry more than mTemperatureSensorCount.
std::vector<SEmulatorTemperatureSensor> getEmulatorTemperatureSensors(const SEmulatorModel& model) {
  if (!model.mTemperatureSensors.empty()) return model.mTemperatureSensors;
  std::vector<SEmulatorTemperatureSensor> sensors;
  for (uint32_t i = 0; i < model.mTemperatureSensorCount; ++i) {
    // Names count from 1, the numeric values from 0. A count of 2 gives Sensor1 with 0, Sensor2
    // with 1 and the board sensor below with 2.
    const std::string number = std::to_string(i + 1);
    sensors.push_back({"Sensor" + number, int64_t(i), "Head temperature " + number,
                       "Temperature sensor " + number + " of the sensor head", "Beginner"});
  }
  sensors.push_back({"lsm6ds3_accelerometer", int64_t(model.mTemperatureSensorCount),
                     "Board temperature", "Temperature of the main board", "Expert"});
  return sensors;
}

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid. It is plain text: names must match the comparisons in applyEmulatorFault, and
// defaults quoted here do not follow a change of the structs.
const std::vector<std::pair<std::string, std::string>>& getEmulatorFaultHelp() {
  static const std::vector<std::pair<std::string, std::string>> help = {
      {"refuse-privilege", "answer every control-privilege write with 0x8006"},
      {"drop-ack=N", "drop the N-th acknowledgement"},
      {"lose-write-acks=ADDRESS", "apply writes to ADDRESS but never acknowledge them"},
      {"delay-ack=N", "delay the N-th acknowledgement by delay-ms"},
      {"delay-ms=MS", "delay of delay-ack, delay-every-ack and delay-feature (default 200)"},
      {"delay-every-ack", "delay every acknowledgement by delay-ms"},
      {"delay-feature=NAME",
       "acknowledge accesses of this feature's register delay-ms late (repeatable)"},
      {"heartbeat-timeout-max=MS",
       "read the heartbeat time-out back as at most MS (control expires as written)"},
      {"duplicate-ack", "send every acknowledgement twice"},
      {"wrong-ack-id", "acknowledge every request, repeats too, with its id plus one"},
      {"wrong-source-port", "send every acknowledgement, repeats too, from another UDP port"},
      {"error-register=ADDR", "answer accesses of this register address with error-status"},
      {"error-feature=NAME", "answer accesses of this feature's register with error-status"},
      {"error-status=CODE",
       "status of error-register/error-feature/fail-start-after (default 0x8FFF)"},
      {"fail-start-after=N", "accept N acquisition starts, answer later ones with error-status"},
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
      {"lose-block-every=N", "stream: lose every N-th block for good (resends unavailable)"},
      {"lose-block-run=R", "blocks lose-block-every loses in a row from each N-th (default 1)"},
      {"drop-tail-every=N", "stream: every N-th block loses its last tail-packets packets"},
      {"tail-packets=N", "packets drop-tail-every drops, the trailer included (default 2)"},
      {"reorder-every=N", "stream: send every N-th payload packet after the next one"},
      {"duplicate-every=N", "stream: send every N-th payload packet twice"},
      {"delay-every=N", "stream: send every N-th payload packet stream-delay-ms late"},
      {"stream-delay-ms=MS", "delay of delay-every (default 20)"},
      {"status-every=N", "stream: every N-th block's packets carry stream-status"},
      {"stream-status=CODE", "status of status-every (default 0x8FFF; little-endian, as all)"},
      {"block-id-gap-every=N", "stream: skip one block id before every N-th block"},
      {"no-test-packets", "stream: never answer a test-packet fire"},
      {"test-packets-always", "stream: test packets may fragment, so any size arrives"},
      {"test-packet-size-error=B", "stream: test packets B bytes shorter than asked"},
      {"link-speed=MBPS", "stream pace in Mbit/s (default 1000; 0: as fast as the host takes)"},
      {"lut-short", "file stream: the last payload packet of the LUT is never sent"},
      {"lut-long", "file stream: one payload packet more than the LUT leader announces"},
      {"lut-endless", "file stream: the LUT block has no trailer"},
      {"file-access-locked", "file access reads as locked by another host"},
      {"frame-drop-event-ms=MS", "events: a frame drop of one frame every MS while acquiring"},
      {"one-region", "a sensor with one region"},
      {"exposures=N", "at most N exposure times"},
  };
  return help;
}

namespace {

// A whole number in decimal or 0x hex, without sign or blanks, at most max.
bool parseFaultNumber(const std::string& text, uint64_t max, uint64_t& out) {
  // The first character is tested because strtoull itself would skip blanks and accept a sign,
  // turning "-1" into a huge number. The cast is needed because isxdigit is undefined for negative
  // char values.
  if (text.empty() || !std::isxdigit(static_cast<unsigned char>(text[0]))) return false;
  // strtoull sets errno on overflow but does not reset it on success, so an old ERANGE would
  // otherwise refuse a good number.
  errno = 0;
  char* end = nullptr;
  const unsigned long long n = std::strtoull(text.c_str(), &end, 0);
  // A text such as "abc" passes the first test but yields no digits, so end stays at the start;
  // "20ms" stops at the m. Both are refused, and out is written only on success.
  if (errno == ERANGE || end == text.c_str() || *end != 0 || n > max) return false;
  out = n;
  return true;
}

}  // namespace

// Handles one fault per call, and calls add up in the same structs. Naming a numeric fault again
// replaces its value. A refused text changes neither the faults nor the model, since each value is
// checked before it is stored.
bool applyEmulatorFault(const std::string& text, SEmulatorFaults& faults, SEmulatorModel& model,
                        std::string& error) {
  // Splits at the first equals sign, so any further one belongs to the value. Without one, find
  // returns npos and substr takes the whole text as the name.
  const size_t eq = text.find('=');
  const std::string name = text.substr(0, eq);
  // Kept apart from an empty value: "silent=" has a value, though an empty one, and is refused,
  // while "silent" is accepted.
  const bool hasValue = eq != std::string::npos;
  const std::string value = hasValue ? text.substr(eq + 1) : "";
  // Shared by the helpers below, which leave the parsed number here for branches that store it
  // themselves.
  uint64_t number = 0;
  // Returns false so that a branch can set the message and leave in one statement.
  auto refuse = [&](const std::string& why) {
    error = name + " " + why;
    return false;
  };
  // The assignment yields true, which is also the result to report.
  auto flag = [&](bool& out) { return hasValue ? refuse("takes no value") : (out = true); };
  // A value from 1 to max; what names it in the refusal ("a count", "milliseconds").
  auto positive = [&](const char* what, uint64_t max) {
    // A missing value arrives as an empty text and fails in the parser, so "drop-ack" alone gets
    // the same refusal as "drop-ack=0".
    if (!parseFaultNumber(value, max, number) || number == 0)
      return refuse("needs " + std::string(what) + " (1 to " + std::to_string(max) + ")");
    return true;
  };
  // The default limit is the largest uint32_t, so the cast loses nothing; a caller that passes its
  // own limit must stay within that.
  auto count = [&](uint32_t& out, const char* what = "a count", uint64_t max = 0xFFFFFFFFu) {
    if (!positive(what, max)) return false;
    out = uint32_t(number);
    return true;
  };
  // The minimum lets error-status take 0 while stream-status starts at 1. The limit 0xFFFF makes
  // the cast to 16 bits exact.
  auto status = [&](uint16_t& out, uint64_t min) {
    if (!parseFaultNumber(value, 0xFFFF, number) || number < min)
      return refuse("needs a status code (" + std::to_string(min) + " to 0xFFFF)");
    out = uint16_t(number);
    return true;
  };
  if (name == "refuse-privilege") return flag(faults.mRefusePrivilege);
  if (name == "drop-ack") return count(faults.mDropAck);
  if (name == "delay-ack") return count(faults.mDelayAck);
  if (name == "delay-ms") return count(faults.mDelayMs, "milliseconds");
  if (name == "delay-every-ack") return flag(faults.mDelayEveryAck);
  if (name == "heartbeat-timeout-max") return count(faults.mHeartbeatTimeoutMaxMs, "milliseconds");
  if (name == "duplicate-ack") return flag(faults.mDuplicateAck);
  if (name == "wrong-ack-id") return flag(faults.mWrongAckId);
  if (name == "wrong-source-port") return flag(faults.mWrongSourcePort);
  if (name == "error-register") return count(faults.mErrorRegister, "a register address");
  if (name == "lose-write-acks") return count(faults.mLoseWriteAcks, "a register address");
  if (name == "error-feature") {
    // Whether the description has it is checked against the finished model.
    if (value.empty()) return refuse("needs a feature name");
    // A single name is held, so a second error-feature replaces the first.
    faults.mErrorFeature = value;
    return true;
  }
  if (name == "delay-feature") {
    if (value.empty()) return refuse("needs a feature name");
    // Appended rather than assigned, which is what makes this fault repeatable.
    faults.mDelayFeatures.push_back(value);
    return true;
  }
  if (name == "error-status") return status(faults.mErrorStatus, 0);
  if (name == "fail-start-after") return count(faults.mFailStartAfter);
  if (name == "silent") return flag(faults.mSilent);
  if (name == "restart") return count(faults.mRestartAfterS, "seconds");
  if (name == "drop-control") return count(faults.mDropControlAfterS, "seconds");
  if (name == "scsp-zero") return flag(faults.mZeroSourcePort);
  if (name == "single-register-writes") return flag(faults.mSingleRegisterWrites);
  if (name == "stream-channels") return count(faults.mAnnouncedStreamChannels);
  if (name == "drop-packet-every") return count(faults.mStream.mDropEveryNth);
  if (name == "drop-packet-percent") return count(faults.mStream.mDropPercent, "a percentage", 100);
  if (name == "seed") return count(faults.mStream.mSeed, "a seed");
  // Stores the number itself because count writes only through a uint32_t reference. The id is
  // still limited to 32 bits, and 0 is refused.
  if (name == "first-block-id") {
    if (!positive("a block id", 0xFFFFFFFFu)) return false;
    faults.mStream.mFirstBlockId = number;
    return true;
  }
  if (name == "drop-block-every") return count(faults.mStream.mDropBlockEveryNth);
  if (name == "lose-block-every") return count(faults.mStream.mLoseBlockEveryNth);
  if (name == "lose-block-run") return count(faults.mStream.mLoseBlockRun);
  if (name == "drop-tail-every") return count(faults.mStream.mDropTailEveryNth);
  if (name == "tail-packets") return count(faults.mStream.mDropTailPackets);
  if (name == "reorder-every") return count(faults.mStream.mReorderEveryNth);
  if (name == "duplicate-every") return count(faults.mStream.mDuplicateEveryNth);
  if (name == "delay-every") return count(faults.mStream.mDelayEveryNth);
  if (name == "stream-delay-ms") return count(faults.mStream.mDelayMs, "milliseconds");
  if (name == "status-every") return count(faults.mStream.mStatusEveryNth);
  if (name == "stream-status") return status(faults.mStream.mStatus, 1);
  if (name == "block-id-gap-every") return count(faults.mStream.mBlockIdGapEveryNth);
  if (name == "no-test-packets") return flag(faults.mStream.mNoTestPackets);
  if (name == "test-packets-always") return flag(faults.mStream.mTestPacketsAlways);
  // The limit of 1024 keeps the value well inside the signed field it is converted to.
  if (name == "test-packet-size-error") {
    if (!positive("a byte count", 1024)) return false;
    faults.mStream.mTestPacketSizeError = int32_t(number);
    return true;
  }
  // Calls the parser directly because 0 is a valid speed here, which positive would refuse. The
  // result goes into the model, so loading a file with linkSpeedMbps afterwards would overwrite
  // it.
  if (name == "link-speed") {
    if (!parseFaultNumber(value, 1000000, number))
      return refuse("needs a speed in Mbit/s (0 to 1000000)");
    model.mLinkSpeedMbps = uint32_t(number);
    return true;
  }
  // The three names share one field, so they exclude each other and the last one given wins:
  // lut-short followed by lut-long leaves Long.
  const std::pair<const char*, EEmulatorFileStreamFault> fileFaults[] = {
      {"lut-short", EEmulatorFileStreamFault::Short},
      {"lut-long", EEmulatorFileStreamFault::Long},
      {"lut-endless", EEmulatorFileStreamFault::Endless}};
  for (const auto& f : fileFaults) {
    if (name == f.first) {
      if (hasValue) return refuse("takes no value");
      faults.mStream.mFileStream = f.second;
      return true;
    }
  }
  if (name == "file-access-locked") return flag(faults.mFileAccessLocked);
  if (name == "frame-drop-event-ms") return count(faults.mStream.mFrameDropEventMs, "milliseconds");
  // Overrides the region count of the model, for instance one read from a file before.
  if (name == "one-region") {
    if (hasValue) return refuse("takes no value");
    model.mRegionCount = 1;
    return true;
  }
  if (name == "exposures") return count(model.mExposureCountMax);
  // Reached only if no name matched; every branch above returns.
  error = "unknown fault " + name;
  return false;
}

// A single sensor takes the given serial as it is, letters included. Otherwise the serials count
// up from it, one per sensor. The list may be partly filled after a false return, so use it only
// on success.
bool makeEmulatorSerials(const std::string& first, unsigned sensors,
                         std::vector<std::string>& serials, std::string& error) {
  serials.clear();
  if (sensors == 1) {
    serials.push_back(first);
    return true;
  }
  // The serial number register holds 16 characters.
  constexpr size_t digits = 16;
  // Set in advance because both refusals below share this message; it is cleared once all serials
  // are made.
  error = "with " + std::to_string(sensors) +
          " sensors the serial counts up: it must be a number whose last successor has at most " +
          std::to_string(digits) + " digits (" + first + ")";
  // Only plain digits may reach stoull, which throws on text without a number and would accept
  // blanks or a sign.
  if (first.empty() || first.size() > digits ||
      first.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const unsigned long long start = std::stoull(first);  // 16 digits at most: no overflow
  for (unsigned i = 0; i < sensors; ++i) {
    std::string text = std::to_string(start + i);
    // The width may grow up to the limit: 99 is followed by 100. With 16 nines the first serial
    // still fits, but the second would have 17 digits and ends the call.
    if (text.size() > digits) return false;
    // The given width stays: 0007, 0008, ...
    if (text.size() < first.size()) text.insert(0, first.size() - text.size(), '0');
    serials.push_back(text);
  }
  error.clear();
  return true;
}

// Call this after all faults are applied, as some of them change the model that the feature table
// is built from. Without an error-feature no table is built.
bool checkEmulatorFaults(const SEmulatorModel& model, const SEmulatorFaults& faults,
                         std::string& error) {
  if (faults.mErrorFeature.empty()) return true;
  const CEmulatorFeatureTable table(model);
  const SEmulatorFeature* f = table.find(faults.mErrorFeature);
  // A feature found with address 0 counts as missing, because the fault works on accesses of the
  // feature's register.
  if (f == nullptr || f->mAddress == 0) {
    error = "error-feature: the description has no feature " + faults.mErrorFeature;
    return false;
  }
  return true;
}

}  // namespace zq
