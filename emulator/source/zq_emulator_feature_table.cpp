/*
 * Defines the features of an emulated sensor and writes the GenICam XML that describes them to a
 * host. Small builder functions fill in feature records, the constructor groups them by category,
 * and add() gives a register address to those without a fixed one. find() and findByAddress() look
 * the records up, and buildDescription() turns the same records into XML, so the description and
 * the register map agree. Addresses are handed out in order of definition, so inserting a feature
 * moves the registers of those allocated after it.
 */
#include "zq/emulator/zq_emulator_feature_table.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

#include "zq/gev/bootstrap/zq_gev_bootstrap.h"

namespace zq {

namespace {

using K = EEmulatorFeatureKind;
using A = EEmulatorAccess;

// The default upper limit is the largest signed 32-bit value. Registers that use the full unsigned
// range, such as IP addresses, must pass 0xFFFFFFFF themselves.
SEmulatorFeature integer(const char* name, A access, int64_t value, int64_t min = 0,
                         int64_t max = 0x7FFFFFFF, int64_t inc = 1) {
  SEmulatorFeature f;
  f.mName = name;
  f.mKind = K::Integer;
  f.mAccess = access;
  f.mDefault = value;
  f.mMin = min;
  f.mMax = max;
  f.mInc = inc;
  return f;
}

// Read-only and volatile, so a host reads it afresh instead of keeping a cached value. The zero is
// only a starting default.
SEmulatorFeature computed(const char* name, int64_t max = 0x7FFFFFFF) {
  SEmulatorFeature f = integer(name, A::RO, 0, 0, max);
  f.mComputed = true;
  f.mVolatile = true;
  return f;
}

// Limits and default go into the float fields; the integer ones keep their initial values and play
// no part for this kind.
SEmulatorFeature floating(const char* name, A access, double value, double min, double max,
                          const char* unit) {
  SEmulatorFeature f;
  f.mName = name;
  f.mKind = K::Float;
  f.mAccess = access;
  f.mFloatDefault = value;
  f.mFloatMin = min;
  f.mFloatMax = max;
  f.mUnit = unit;
  return f;
}

SEmulatorFeature boolean(const char* name, A access, bool value) {
  SEmulatorFeature f;
  f.mName = name;
  f.mKind = K::Boolean;
  f.mAccess = access;
  f.mDefault = value ? 1 : 0;
  return f;
}

// Volatile because the register changes without the host writing it, yet caching() tests for
// commands first and so still reports them as cached.
SEmulatorFeature command(const char* name) {
  SEmulatorFeature f;
  f.mName = name;
  f.mKind = K::Command;
  f.mAccess = A::RW;
  f.mVolatile = true;
  return f;
}

// The default is an entry's number, not its position in the list: with entries numbered 1, 2 and
// 3, a default of 2 is the second one. Access starts as read-write, so a read-only enumeration has
// to change it afterwards.
SEmulatorFeature enumeration(const char* name, std::vector<std::pair<std::string, int64_t>> entries,
                             int64_t value) {
  SEmulatorFeature f;
  f.mName = name;
  f.mKind = K::Enumeration;
  f.mAccess = A::RW;
  f.mEntries = std::move(entries);
  f.mDefault = value;
  return f;
}

// An address of 0 asks add() to find room in the table's own range; any other value pins the text
// to that register.
SEmulatorFeature text(const char* name, uint32_t address, uint32_t length, std::string value = {}) {
  SEmulatorFeature f;
  f.mName = name;
  f.mKind = K::String;
  f.mAccess = A::RO;
  f.mAddress = address;
  f.mLength = length;
  f.mText = std::move(value);
  return f;
}

// The selector must be the name of an enumeration feature, because buildDescription() writes the
// links to selected features for that kind only.
SEmulatorFeature selected(SEmulatorFeature f, const char* selector) {
  f.mSelector = selector;
  return f;
}

// Pins the feature to a fixed register. Zero cannot be pinned, since add() takes it to mean that
// no address was given.
SEmulatorFeature at(SEmulatorFeature f, uint32_t address) {
  f.mAddress = address;
  return f;
}

// Apply this before the feature is added, because add() reserves space by length. It also makes
// the described register eight bytes long instead of four.
SEmulatorFeature eightBytes(SEmulatorFeature f) {
  f.mLength = 8;
  return f;
}

// Lets caching() allow a cached value even for a read-only feature, as it never changes while the
// device runs.
SEmulatorFeature constant(SEmulatorFeature f) {
  f.mConstant = true;
  return f;
}

SEmulatorFeature volatileFeature(SEmulatorFeature f) {
  f.mVolatile = true;
  return f;
}

// Names and numbers count separately: "ROI" with count 2 gives ROI1 = 0 and ROI2 = 1, while "Gain"
// with count 8 and nameFrom 0 gives Gain0 = 0 up to Gain7 = 7. A count of zero gives an empty
// list.
std::vector<std::pair<std::string, int64_t>> numbered(const char* prefix, uint32_t count,
                                                      int64_t first = 0, uint32_t nameFrom = 1) {
  std::vector<std::pair<std::string, int64_t>> entries;
  for (uint32_t i = 0; i < count; ++i) {
    entries.emplace_back(prefix + std::to_string(nameFrom + i), first + i);
  }
  return entries;
}

SEmulatorFeature temperatureSelector(const SEmulatorModel& model) {
  const std::vector<SEmulatorTemperatureSensor> sensors = getEmulatorTemperatureSensors(model);
  std::vector<std::pair<std::string, int64_t>> entries;
  for (const SEmulatorTemperatureSensor& sensor : sensors)
    entries.emplace_back(sensor.mName, sensor.mValue);
  // Starts on the first sensor's own number, which need not be 0; a model without sensors falls
  // back to 0 with no entries.
  SEmulatorFeature f = enumeration("TemperatureSelector", std::move(entries),
                                   sensors.empty() ? 0 : sensors.front().mValue);
  // Must stay in the same order as the entries, because buildDescription() pairs the two lists by
  // index.
  f.mEntryTexts = sensors;
  return f;
}

const std::vector<std::pair<std::string, int64_t>> sOffX2 = {{"Off", 0}, {"x2", 1}};
// A model without sub-sampling keeps the feature but offers Off as its single choice, so hosts
// still find the name.
const std::vector<std::pair<std::string, int64_t>> sOffOnly = {{"Off", 0}};

// Looks at each source character once, so the ampersand of an inserted entity is not escaped
// again. Apostrophes pass unchanged, which is fine because the attributes here are in double
// quotes.
std::string escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Pads to eight digits, so 2048 becomes 0x00000800. Ten characters and the terminator fit the
// 16-byte buffer.
std::string hex(uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X", value);
  return buffer;
}

const char* accessText(A access) {
  switch (access) {
    case A::RO:
      return "RO";
    case A::WO:
      return "WO";
    default:
      return "RW";
  }
}

}  // namespace

// Builds the table in one pass. The order of the calls matters three times over: it decides the
// allocated addresses, the order of the categories and the order of features inside them. The
// helper registers come after the features, and the model's omissions are applied last.
CEmulatorFeatureTable::CEmulatorFeatureTable(const SEmulatorModel& m) {
  using B = SGEVBootstrap;
  const int64_t w = m.mWidthMax;
  const int64_t h = m.mHeightMax;

  // Device identity and network: the bootstrap registers themselves.
  auto cat = [this](const char* category, std::vector<SEmulatorFeature> list) {
    // The list is the lambda's own copy, so its records can be moved into the table.
    for (auto& f : list) {
      f.mCategory = category;
      add(std::move(f));
    }
  };
  // Identity texts sit on the bootstrap registers, so a host reads the same bytes through either
  // route. Firmware version and part number have no such register here and pass 0 to get an
  // allocated one.
  cat("DeviceControl",
      {text("DeviceVendorName", B::sManufacturerNameAddress, 32),
       text("DeviceModelName", B::sModelNameAddress, 32),
       text("DeviceVersion", B::sDeviceVersionAddress, 32),
       text("DeviceID", B::sSerialNumberAddress, 16),
       text("DeviceUserID", B::sUserDefinedNameAddress, 16),
       text("FirmwareVersion", 0, 64, m.mFirmwareVersion), text("PartNumber", 0, 16, m.mPartNumber),
       boolean("HardwareInitialized", A::RO, m.mHardwareInitialized),
       integer("DD_NbFpgaClkTicksPerSecond", A::RO, static_cast<int64_t>(m.mClockTicksPerSecond)),
       temperatureSelector(m),
       selected(volatileFeature(floating("TemperatureValue", A::RO, 41.5, -50, 150, "C")),
                "TemperatureSelector"),
       selected(boolean("TemperatureLoggingEnable", A::RW, false), "TemperatureSelector"),
       integer("TemperatureLoggingInterval", A::RW, 1000, 100, 3600000),
       command("TemperatureLoggingStart"), command("TemperatureLoggingStop"),
       volatileFeature(boolean("TransportLayerControlWriteLock", A::RO, false)),
       volatileFeature(boolean("FileAccessControlWriteLock", A::RO, false))});
  // Pinned entries share their registers with the bootstrap map; the others get table addresses.
  // The packet size moves in steps of 4 from 576, which reaches both 1500 (231 steps) and 9000
  // (2106 steps). The tick frequency is one eight-byte value starting at the high register, so it
  // covers the low one too.
  cat("TransportLayerControl",
      {at(integer("MACAddressH", A::RO, 0, 0, 0xFFFF), B::sNetworkIntf0MACAddressHiAddress),
       at(integer("MACAddressL", A::RO, 0, 0, 0xFFFFFFFFll), B::sNetworkIntf0MACAddressLoAddress),
       at(boolean("GevCurrentIPConfigurationPersistentIP", A::RW, false),
          B::sNetworkIntf0ConfigurationAddress),
       at(integer("GevCurrentIPAddress", A::RO, 0, 0, 0xFFFFFFFFll),
          B::sNetworkIntf0CurrentIpAddressAddress),
       at(integer("GevCurrentSubnetMask", A::RO, 0, 0, 0xFFFFFFFFll),
          B::sNetworkIntf0CurrentSubnetMaskAddress),
       at(integer("GevCurrentDefaultGateway", A::RO, 0, 0, 0xFFFFFFFFll),
          B::sNetworkIntf0CurrentDefaultGatewayAddress),
       at(integer("GevPersistentIPAddress", A::RW, 0, 0, 0xFFFFFFFFll),
          B::sNetworkIntf0PersistentIpAddressAddress),
       at(integer("GevPersistentSubnetMask", A::RW, 0, 0, 0xFFFFFFFFll),
          B::sNetworkIntf0PersistentSubnetMaskAddress),
       at(integer("GevPersistentDefaultGateway", A::RW, 0, 0, 0xFFFFFFFFll),
          B::sNetworkIntf0PersistentDefaultGatewayAddress),
       integer("GVCPPort", A::RW, 40, 1, 65535),
       integer("GevStreamChannelSelector", A::RW, 0, 0, 0),
       integer("DeviceStreamChannelSelector", A::RW, 0, 0, 0),
       enumeration("TransferSelector", {{"Stream0", 0}}, 0),
       computed("TransferQueueCurrentBlockCount"),
       volatileFeature(at(integer("GevSCPSPacketSize", A::RW, 1500, 576, 9000, 4),
                          B::sStreamChannel0StreamChannelPacketSizeAddress)),
       volatileFeature(boolean("GevSCPSFireTestPacket", A::RW, false)),
       volatileFeature(at(integer("GevSCPD", A::RW, 0, 0, 100000),
                          B::sStreamChannel0StreamChannelPacketDelayAddress)),
       integer("TLParamsLocked", A::RW, 0, 0, 1),
       eightBytes(at(integer("GevTimestampTickFrequency", A::RO, 0, 0, 0x7FFFFFFFFFFFll),
                     B::sTimestampTickFrequencyHiAddress)),
       integer("PacketDelay", A::RW, 0, 0, 100000)});

  // Image geometry: the region bank per RegionSelector entry.
  SEmulatorFeature widthDesired =
      selected(integer("ROIWidthDesired", A::RW, w, m.mMinWidth, w, m.mStepX), "RegionSelector");
  // The smallest size depends on binning and sub-sampling, so the description points to a helper
  // register instead of a fixed number. The name must match one of the helpers created at the end
  // of this constructor.
  widthDesired.mMinRegister = "ROIWidthDesiredMin";
  SEmulatorFeature heightDesired =
      selected(integer("ROIHeightDesired", A::RW, h, m.mMinHeight, h, m.mStepY), "RegionSelector");
  heightDesired.mMinRegister = "ROIHeightDesiredMin";
  // The offset limits leave room for the smallest region: with a maximum width of 4096 and a
  // minimum width of 64, the offset goes up to 4032. Actual region values are read-only and the
  // Desired ones are writable, each with a register of its own. They are selected features, so
  // what a host reads depends on RegionSelector.
  cat("ImageFormatControl",
      {constant(integer("WidthMax", A::RO, w, 0, w)),
       constant(integer("HeightMax", A::RO, h, 0, h)),
       computed("Width"),
       computed("Height"),
       enumeration("PixelFormat", {{"Mono8", 0x01080001}}, 0x01080001),
       computed("PayloadSize"),
       enumeration("RegionSelector", numbered("ROI", m.mRegionCount), 0),
       selected(enumeration("RegionMode", {{"Off", 0}, {"On", 1}}, 0), "RegionSelector"),
       selected(integer("ROIOffsetX", A::RO, 0, 0, w), "RegionSelector"),
       selected(integer("ROIOffsetY", A::RO, 0, 0, h), "RegionSelector"),
       selected(integer("ROIWidth", A::RO, w, 0, w), "RegionSelector"),
       selected(integer("ROIHeight", A::RO, h, 0, h), "RegionSelector"),
       selected(integer("ROIOffsetXDesired", A::RW, 0, 0, w - m.mMinWidth, m.mStepX),
                "RegionSelector"),
       selected(integer("ROIOffsetYDesired", A::RW, 0, 0, h - m.mMinHeight, m.mStepY),
                "RegionSelector"),
       widthDesired,
       heightDesired,
       selected(command("ROIApply"), "RegionSelector"),
       integer("ZilgCogBitshift", A::RW, 4, 0, 8),
       enumeration("SubsamplingHorizontal", m.mSubsampling ? sOffX2 : sOffOnly, 0),
       enumeration("SubsamplingVertical", m.mSubsampling ? sOffX2 : sOffOnly, 0),
       constant(integer("BinningVersion", A::RO, 1, 0, 16)),
       enumeration("BinningHorizontal", sOffX2, 0),
       enumeration("BinningVertical", sOffX2, 0),
       enumeration("Sampling", {{"Full", 0}, {"Half", 1}}, 0)});
  // Offsets, element counts and bit widths are marked computed because they follow from other
  // settings and must not be cached. The entries after them are ordinary settings with stored
  // defaults.
  cat("DataDescription", {computed("DD_ProfileOffset"),
                          computed("DD_IntensityOffset"),
                          computed("DD_LLTOffset"),
                          computed("DD_ExtendedDataOffset"),
                          computed("DD_ProfileElementNb"),
                          computed("DD_IntensityElementNb"),
                          computed("DD_LLTElementNb"),
                          computed("DD_ExtendedDataElementNb"),
                          computed("DD_ProfileElementBitWidth"),
                          computed("DD_IntensityElementBitWidth"),
                          computed("DD_LLTElementBitWidth"),
                          computed("DD_ExtendedDataElementBitWidth"),
                          integer("PromProfileGranularity", A::RW, 1, 0, 64),
                          integer("PromIntensityGranularity", A::RW, 1, 0, 64),
                          integer("PromLLTGranularity", A::RW, 1, 0, 64),
                          boolean("SendGVSPImageLeader", A::RW, false),
                          boolean("SendGVSPImageTrailer", A::RW, false),
                          boolean("ZilgMeanIntensityEnable", A::RW, false),
                          integer("ZilgDarklevelOffset", A::RW, 20, 0, 255),
                          integer("ReffMode", A::RW, 0, 0, 3)});
  // The selector has one entry per exposure the model allows, and ExposureNb has the same upper
  // limit. The four numbered exposure times have registers separate from the selected
  // ExposureTime; nothing in this table ties them together.
  cat("ExposureControl",
      {enumeration("ExposureTimeSelector", numbered("Exposure", m.mExposureCountMax), 0),
       integer("ExposureNb", A::RW, 1, 1, m.mExposureCountMax),
       enumeration("DarklevelMode", {{"Manual", 0}, {"Dynamic", 1}}, 0),
       selected(floating("ExposureTime", A::RW, 100, 5, 100000, "us"), "ExposureTimeSelector"),
       integer("ExposureTime1", A::RW, 100, 5, 100000),
       integer("ExposureTime2", A::RW, 100, 5, 100000),
       integer("ExposureTime3", A::RW, 100, 5, 100000),
       integer("ExposureTime4", A::RW, 100, 5, 100000),
       enumeration("Gain", numbered("Gain", 8, 0, 0), 0)});
  // Enumeration defaults are values, not positions: ComponentSelector starts at 1, so its default
  // 2 is rawPIL. TriggerSelector and TriggerSource both default to 4, which is ExposureStart and
  // InternalFreerun.
  cat("AcquisitionControl",
      {enumeration("AcquisitionMode", {{"SingleFrame", 0}, {"Continuous", 1}}, 1),
       command("AcquisitionArm"),
       command("AcquisitionStart"),
       command("AcquisitionStop"),
       command("AcquisitionAbort"),
       integer("SequenceLength", A::RW, 0, 0, 1000000000),
       computed("MaxExternalTriggerRate"),
       enumeration("ComponentSelector", {{"Live2D", 1}, {"rawPIL", 2}, {"rawpCOG", 3}}, 2),
       enumeration("TriggerSelector",
                   {{"AcquisitionStart", 0},
                    {"AcquisitionEnd", 1},
                    {"SequenceStart", 2},
                    {"SequenceEnd", 3},
                    {"ExposureStart", 4}},
                   4),
       selected(enumeration("TriggerSource",
                            {{"Software", 0},
                             {"ExternalInputs", 1},
                             {"QuadEncoder", 2},
                             {"InternalFrequency", 3},
                             {"InternalFreerun", 4}},
                            4),
                "TriggerSelector"),
       command("TriggerSoftware"),
       integer("InternalFrequency", A::RW, 1000, 1, 200000),
       enumeration("TriggerExternInputSelector", numbered("IN", 4), 0),
       selected(boolean("TriggerExternInputEnable", A::RW, false), "TriggerExternInputSelector"),
       selected(enumeration("TriggerActivation",
                            {{"RisingEdge", 0}, {"FallingEdge", 1}, {"AnyEdge", 2}}, 0),
                "TriggerExternInputSelector"),
       enumeration("EncoderOutputMode", {{"PositionUp", 0}, {"PositionDown", 1}, {"Motion", 2}}, 0),
       boolean("TriggerDelayEnable", A::RW, false),
       boolean("TriggerDividerEnable", A::RW, false),
       integer("TriggerDelay", A::RW, 0, 0, 1000000),
       integer("TriggerDivider", A::RW, 1, 1, 65535)});
  // Inputs take 0 to 3 as In1 to In4, and the outputs follow as 4 and 5. The LineSelector default
  // of 4 is therefore Out1.
  std::vector<std::pair<std::string, int64_t>> lines = numbered("In", 4);
  lines.emplace_back("Out1", 4);
  lines.emplace_back("Out2", 5);
  // The position in this list is the register value, so StaticLow is 0 and DualSlope is 9.
  // Inserting a name in the middle would renumber those behind it.
  const char* signals[] = {"StaticLow",
                           "StaticHigh",
                           "ExposureActive",
                           "ExposureFeedback",
                           "ExposureInclusiveLaserWarmup",
                           "ProfileInProgress",
                           "SequenceInProgress",
                           "InternalFreq",
                           "ExternalInputSignal",
                           "DualSlope",
                           "DualSlopeInv",
                           "DualSlopePulse",
                           "TrippleSlope",
                           "TrippleSlopePulse",
                           "TrippleSlopeInv",
                           "PLCSequenceReady",
                           "PLCSequenceBusy",
                           "PLCDatatriggerReady",
                           "PLCDatatriggerBusy",
                           "DifferentialTrigger",
                           "On1stExposure"};
  std::vector<std::pair<std::string, int64_t>> signalEntries;
  // The bound must equal the number of names above: a larger one reads past the array, a smaller
  // one drops signals from the description.
  for (int i = 0; i < 21; ++i) signalEntries.emplace_back(signals[i], i);
  cat("DigitalIOControl",
      {enumeration("LineSelector", lines, 4),
       selected(enumeration("LineSource", signalEntries, 0), "LineSelector"),
       selected(floating("LineSignalLength", A::RW, 10, 0, 1000000, "us"), "LineSelector"),
       volatileFeature(integer("UserInputValueAll", A::RO, 0, 0, 255)),
       integer("UserOutputValueAll", A::RW, 0, 0, 3)});
  cat("LaserControl",
      {enumeration("LaserSafetyMode", {{"None", 0}, {"Software", 1}, {"Hardware", 2}}, 0),
       enumeration("LaserMode",
                   {{"Off", 0}, {"On", 1}, {"OnDuringExposure1", 2}, {"OnDuringExposure2", 3}}, 1),
       // Ten bits of laser current; intensities are sixteen-bit.
       integer("LaserIntensity", A::RW, 0, 0, 1023),
       integer("PrefMinIntensity", A::RW, 1, 0, 65535),
       integer("PrefMaxIntensity", A::RW, 65535, 0, 65535), integer("PrefMinLLT", A::RW, 0, 0, 255),
       integer("PrefMaxLLT", A::RW, 255, 0, 255),
       enumeration("ProfileCalculationMode",
                   {{"Default", 0}, {"TopEdgeOfLaserLine", 1}, {"BottomEdgeOfLaserLine", 2}}, 0)});
  // Filled in by hand because no builder makes this kind. The address is fixed, so add() reserves
  // nothing for it and the allocated registers have to stay clear of its range.
  SEmulatorFeature buffer;
  buffer.mName = "FileAccessBuffer";
  buffer.mKind = K::Register;
  buffer.mAddress = sFileAccessBufferAddress;
  buffer.mLength = sFileAccessBufferSize;
  buffer.mVolatile = true;
  SEmulatorFeature status =
      volatileFeature(enumeration("FileOperationStatus", {{"Success", 0}, {"Failure", 1}}, 0));
  // The enumeration builder makes features writable, but a status is only for the host to read.
  status.mAccess = A::RO;
  // FileAccessLength stops at the size of the buffer, so a longer file has to go through in
  // pieces, with FileAccessOffset moving along.
  cat("FileAccessControl",
      {enumeration("FileSelector",
                   {{"ProductModelParameters", 0}, {"LUT", 1}, {"FirmwareUpdateFile", 2}}, 0),
       enumeration("FileOperationSelector",
                   {{"Open", 0}, {"Close", 1}, {"Read", 2}, {"Write", 3}, {"Delete", 4}}, 0),
       command("FileOperationExecute"),
       enumeration("FileOpenMode", {{"Read", 0}, {"Write", 1}, {"ReadWrite", 2}}, 0),
       integer("FileAccessOffset", A::RW, 0, 0, 0x7FFFFFFF),
       integer("FileAccessLength", A::RW, 0, 0, sFileAccessBufferSize), buffer, status,
       volatileFeature(integer("FileOperationResult", A::RO, 0)),
       volatileFeature(integer("FileSize", A::RO, 0)),
       enumeration("FileStreamSelector", {{"Stream0", 0}}, 0), command("FileStreamStart")});

  for (const char* name : {"ROIWidthDesiredMin", "ROIHeightDesiredMin"}) {
    // Helpers stay out of mFeatures, so they show up in no category and a host meets them only
    // through the minimum of a size feature. They take the addresses right after the last
    // allocated feature.
    SEmulatorFeature helper = computed(name);
    helper.mAddress = mNextAddress;
    mNextAddress += 4;
    mHelpers.push_back(helper);
  }
  // A sensor whose description lacks features (hosts' failure paths).
  mFeatures.erase(std::remove_if(mFeatures.begin(), mFeatures.end(),
                                 [&m](const SEmulatorFeature& f) {
                                   // Runs after the addresses are handed out, so leaving out a
                                   // feature does not move the others. An omitted name is then
                                   // unknown to find() and its address to findByAddress(). Helpers
                                   // are not filtered.
                                   return std::find(m.mOmittedFeatures.begin(),
                                                    m.mOmittedFeatures.end(),
                                                    f.mName) != m.mOmittedFeatures.end();
                                 }),
                  mFeatures.end());
}

SEmulatorFeature& CEmulatorFeatureTable::add(SEmulatorFeature feature) {
  if (feature.mAddress == 0) {
    feature.mAddress = mNextAddress;
    // Rounds the length up to whole 32-bit registers: 16 stays 16, while 5 would take 8. Pinned
    // features skip this and leave the counter alone.
    mNextAddress += (feature.mLength + 3u) & ~3u;
  }
  mFeatures.push_back(std::move(feature));
  // The reference holds only until the next add(), since growing the vector may move its elements.
  return mFeatures.back();
}

// Returns a pointer into the table, or null for a name that is unknown or omitted. Helpers are
// searched too, because buildDescription() and hosts refer to them by name.
const SEmulatorFeature* CEmulatorFeatureTable::find(const std::string& name) const {
  for (const auto& f : mFeatures) {
    if (f.mName == name) return &f;
  }
  for (const auto& f : mHelpers) {
    if (f.mName == name) return &f;
  }
  return nullptr;
}

// An address inside a feature finds it as well as its first one: a 32-byte text at 0x100 answers
// for 0x100 to 0x11F. The length is rounded as in add(), so padding belongs to the feature. The
// first match wins, and an address nobody covers gives null.
const SEmulatorFeature* CEmulatorFeatureTable::findByAddress(uint32_t address) const {
  for (const auto* list : {&mFeatures, &mHelpers}) {
    for (const auto& f : *list) {
      if (address >= f.mAddress && address < f.mAddress + ((f.mLength + 3u) & ~3u)) return &f;
    }
  }
  return nullptr;
}

// Writes the document in a fixed order: header, category tree, one or more nodes per feature,
// helper registers, and the port. Nodes refer to each other by name, so a feature's name, the
// suffix of its register and the port name have to be the same wherever they are written.
std::string CEmulatorFeatureTable::buildDescription(const SEmulatorModel& model) const {
  std::ostringstream x;
  // The names come from the model and stand inside quoted attributes, so both are escaped.
  x << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    << "<RegisterDescription ModelName=\"" << escape(model.mModelName) << "\" VendorName=\""
    << escape(model.mManufacturer)
    << "\" ToolTip=\"Emulated laser-line profile sensor\" StandardNameSpace=\"GEV\""
       " SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\""
       " MajorVersion=\"1\" MinorVersion=\"0\" SubMinorVersion=\"0\""
       " ProductGuid=\"5E1C7A10-0B2D-4C55-9E1A-0D0E0F101112\""
       " VersionGuid=\"5E1C7A10-0B2D-4C55-9E1A-0D0E0F101113\""
       " xmlns=\"http://www.genicam.org/GenApi/Version_1_1\""
       " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
       " xsi:schemaLocation=\"http://www.genicam.org/GenApi/Version_1_1"
       " http://www.genicam.org/GenApi/GenApiSchema_Version_1_1.xsd\">\n";

  // Categories in first-seen order.
  std::vector<std::string> categories;
  std::map<std::string, std::vector<const SEmulatorFeature*>> byCategory;
  for (const auto& f : mFeatures) {
    // The map sorts by name, so the separate list is what keeps the order of definition.
    if (!byCategory.count(f.mCategory)) categories.push_back(f.mCategory);
    byCategory[f.mCategory].push_back(&f);
  }
  x << "  <Category Name=\"Root\" NameSpace=\"Standard\">\n";
  for (const auto& c : categories) x << "    <pFeature>" << c << "</pFeature>\n";
  x << "  </Category>\n";
  for (const auto& c : categories) {
    x << "  <Category Name=\"" << c << "\" NameSpace=\"Standard\">\n";
    for (const auto* f : byCategory[c]) x << "    <pFeature>" << f->mName << "</pFeature>\n";
    x << "  </Category>\n";
  }

  // Which features each selector selects.
  std::map<std::string, std::vector<std::string>> selectedBy;
  // Turns the links round: features name their selector, but the XML wants each selector to list
  // what it selects. RegionSelector, for one, collects RegionMode, ROIOffsetX and the other region
  // features.
  for (const auto& f : mFeatures) {
    if (!f.mSelector.empty()) selectedBy[f.mSelector].push_back(f.mName);
  }

  // As real devices do: a setting the host selects and writes is cached
  // (the host invalidates it when its selector changes), and so are a command
  // register (the command node turns that off for its done check) and a
  // constant; what the device changes by itself is not.
  auto caching = [](const SEmulatorFeature& f) -> const char* {
    // This test must come first, because commands are volatile too and would otherwise be reported
    // as uncached.
    if (f.mKind == K::Command || f.mConstant) return "WriteThrough";
    if (f.mVolatile || (!f.mSelector.empty() && f.mAccess == A::RO)) return "NoCache";
    // A null result leaves the caching element out. So ROIWidth, selected and read-only, is not
    // cached; ROIWidthDesired, selected and writable, is; and SequenceLength, with no selector,
    // says nothing about it.
    return f.mSelector.empty() ? nullptr : "WriteThrough";
  };
  auto intReg = [&x](const std::string& name, uint32_t address, uint32_t length, A access,
                     const char* cachable, bool isSigned,
                     const std::vector<std::string>& invalidators = {}) {
    x << "  <IntReg Name=\"" << name << "\">\n";
    // A write to a named invalidator makes the host drop its cached value of this register.
    // Without any names the value stays cached as the caching mode allows.
    for (const std::string& invalidator : invalidators) {
      x << "    <pInvalidator>" << invalidator << "</pInvalidator>\n";
    }
    x << "    <Address>" << hex(address) << "</Address>\n"
      << "    <Length>" << length << "</Length>\n"
      << "    <AccessMode>" << accessText(access) << "</AccessMode>\n"
      << "    <pPort>Device</pPort>\n";
    if (cachable != nullptr) x << "    <Cachable>" << cachable << "</Cachable>\n";
    // Endianess is the spelling the GenApi schema uses, so correcting it would make the element
    // unknown to hosts.
    x << "    <Sign>" << (isSigned ? "Signed" : "Unsigned") << "</Sign>\n"
      << "    <Endianess>BigEndian</Endianess>\n"
      << "  </IntReg>\n";
  };

  for (const auto& f : mFeatures) {
    // The feature and its register are two nodes and need different names. The size factors near
    // the end build their names with the same suffix, so change both together.
    const std::string reg = f.mName + "Reg";
    const char* cachable = caching(f);
    switch (f.mKind) {
      case K::Integer:
        x << "  <Integer Name=\"" << f.mName << "\" NameSpace=\"Custom\">\n";
        x << "    <pValue>" << reg << "</pValue>\n";
        // The record's own minimum is ignored once a minimum register is named.
        if (f.mMinRegister.empty()) {
          x << "    <Min>" << f.mMin << "</Min>\n";
        } else {
          x << "    <pMin>" << f.mMinRegister << "</pMin>\n";
        }
        x << "    <Max>" << f.mMax << "</Max>\n"
          << "    <Inc>" << f.mInc << "</Inc>\n"
          << "  </Integer>\n";
        // A length other than 8 is described as four bytes. Signed is used only when the minimum
        // is below zero; an unsigned register is what lets MACAddressL reach 0xFFFFFFFF instead of
        // turning negative.
        intReg(reg, f.mAddress, f.mLength == 8 ? 8 : 4, f.mAccess, cachable, f.mMin < 0);
        break;
      case K::Float:
        // Limits print with the stream's default six digits: 100000 appears in full, while 1000000
        // becomes 1e+06, which is still a valid float. A limit that needs more digits would be
        // rounded.
        x << "  <Float Name=\"" << f.mName << "\" NameSpace=\"Custom\">\n"
          << "    <pValue>" << reg << "</pValue>\n"
          << "    <Min>" << f.mFloatMin << "</Min>\n"
          << "    <Max>" << f.mFloatMax << "</Max>\n";
        if (!f.mUnit.empty()) x << "    <Unit>" << f.mUnit << "</Unit>\n";
        x << "  </Float>\n";
        // The register is a four-byte float although the record keeps its default and limits as
        // doubles, so values lose precision on the way to the host.
        x << "  <FloatReg Name=\"" << reg << "\">\n"
          << "    <Address>" << hex(f.mAddress) << "</Address>\n"
          << "    <Length>4</Length>\n"
          << "    <AccessMode>" << accessText(f.mAccess) << "</AccessMode>\n"
          << "    <pPort>Device</pPort>\n";
        if (cachable != nullptr) x << "    <Cachable>" << cachable << "</Cachable>\n";
        x << "    <Endianess>BigEndian</Endianess>\n"
          << "  </FloatReg>\n";
        break;
      case K::Boolean:
        // The persistent IP switch sits on a bootstrap register instead of a plain flag. Its on
        // and off values, 5 and 4, differ only in the lowest bit, so switching it leaves the bit
        // worth 4 set. Other booleans use 1 and 0.
        x << "  <Boolean Name=\"" << f.mName << "\" NameSpace=\"Custom\">\n"
          << "    <pValue>" << reg << "</pValue>\n"
          << "    <OnValue>"
          << (f.mAddress == SGEVBootstrap::sNetworkIntf0ConfigurationAddress ? 5 : 1)
          << "</OnValue>\n"
          << "    <OffValue>"
          << (f.mAddress == SGEVBootstrap::sNetworkIntf0ConfigurationAddress ? 4 : 0)
          << "</OffValue>\n"
          << "  </Boolean>\n";
        intReg(reg, f.mAddress, 4, f.mAccess, cachable, false);
        break;
      case K::Command:
        x << "  <Command Name=\"" << f.mName << "\" NameSpace=\"Custom\">\n"
          << "    <pValue>" << reg << "</pValue>\n"
          << "    <CommandValue>1</CommandValue>\n"
          << "  </Command>\n";
        // Read-write, because a host writes 1 to run the command and reads the register back to
        // see whether it is done.
        intReg(reg, f.mAddress, 4, A::RW, cachable, false);
        break;
      case K::Enumeration: {
        x << "  <Enumeration Name=\"" << f.mName << "\" NameSpace=\"Custom\">\n";
        for (size_t i = 0; i < f.mEntries.size(); ++i) {
          x << "    <EnumEntry Name=\"" << escape(f.mEntries[i].first)
            << "\" NameSpace=\"Custom\">\n";
          // Only the temperature selector fills these texts; for other enumerations the list is
          // empty and the entry gets just its value. Each text that is empty is left out as well.
          if (i < f.mEntryTexts.size()) {
            const SEmulatorTemperatureSensor& t = f.mEntryTexts[i];
            if (!t.mDescription.empty())
              x << "      <Description>" << escape(t.mDescription) << "</Description>\n";
            if (!t.mDisplayName.empty())
              x << "      <DisplayName>" << escape(t.mDisplayName) << "</DisplayName>\n";
            if (!t.mVisibility.empty())
              x << "      <Visibility>" << escape(t.mVisibility) << "</Visibility>\n";
          }
          // Writes the entry's own number, so gaps or a start other than 0 reach the host
          // unchanged.
          x << "      <Value>" << f.mEntries[i].second << "</Value>\n"
            << "    </EnumEntry>\n";
        }
        x << "    <pValue>" << reg << "</pValue>\n";
        auto it = selectedBy.find(f.mName);
        // An enumeration that selects nothing has no entry in the map and gets no links.
        if (it != selectedBy.end()) {
          for (const auto& s : it->second) x << "    <pSelected>" << s << "</pSelected>\n";
        }
        x << "  </Enumeration>\n";
        intReg(reg, f.mAddress, 4, f.mAccess, cachable, false);
        break;
      }
      case K::String:
        // The feature is its own register here, so there is no second node with the Reg suffix.
        x << "  <StringReg Name=\"" << f.mName << "\" NameSpace=\"Custom\">\n"
          << "    <Address>" << hex(f.mAddress) << "</Address>\n"
          << "    <Length>" << f.mLength << "</Length>\n"
          << "    <AccessMode>" << accessText(f.mAccess) << "</AccessMode>\n"
          << "    <pPort>Device</pPort>\n"
          << "  </StringReg>\n";
        break;
      case K::Register:
        // Access and caching are written out directly, so the record's own settings for these have
        // no effect. Uncached matters because each file operation may put new data into the same
        // buffer.
        x << "  <Register Name=\"" << f.mName << "\" NameSpace=\"Custom\">\n"
          << "    <Address>" << hex(f.mAddress) << "</Address>\n"
          << "    <Length>" << f.mLength << "</Length>\n"
          << "    <AccessMode>RW</AccessMode>\n"
          << "    <pPort>Device</pPort>\n"
          << "    <Cachable>NoCache</Cachable>\n"
          << "  </Register>\n";
        break;
    }
  }
  // The minimum sizes change only with binning and sub-sampling: cached until one is written.
  std::vector<std::string> sizeFactors;
  for (const char* name :
       {"BinningHorizontal", "BinningVertical", "SubsamplingHorizontal", "SubsamplingVertical"}) {
    // An omitted feature has no register node, and naming it as an invalidator would leave a
    // reference to nothing.
    if (find(name) != nullptr) sizeFactors.push_back(std::string(name) + "Reg");
  }
  for (const auto& helper : mHelpers) {
    // Written under the plain name, without the suffix, because the size features point straight
    // at it. The helpers are marked volatile, but caching() is not asked: the mode is given here,
    // and the invalidators keep the cached value current.
    intReg(helper.mName, helper.mAddress, 4, A::RO, "WriteThrough", false, sizeFactors);
  }
  // The registers above name this port as their way to the device, so its name must stay the same
  // as theirs.
  x << "  <Port Name=\"Device\" NameSpace=\"Standard\"/>\n";
  x << "</RegisterDescription>\n";
  return x.str();
}

}  // namespace zq
