/*
 * Plays one GigE Vision sensor: it keeps the register space, answers GVCP requests and makes the
 * GVSP packets of its blocks. A request enters through handleDatagram and reaches registers and
 * features through readWord and writeWord; an accepted feature write can start the acquisition,
 * run a file operation or queue a test packet. takeStream, called in turns, lays the blocks that
 * are due into a ring of slots and hands out pointers into them, and resend requests are answered
 * from the same slots. tick brings what time alone causes, such as the heartbeat's expiry and
 * restarts. The entry points called from outside lock one mutex, and the helpers count on it being
 * held.
 */
#include "zq/emulator/zq_emulated_sensor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "zq/gev/bootstrap/zq_gev_bootstrap.h"
#include "zq/gev/channels/zq_gev_packet_type.h"
#include "zq/gev/channels/zq_gige_vision_status.h"

namespace zq {

namespace {

using B = SGEVBootstrap;
using K = EEmulatorFeatureKind;

// 256 KiB. In this window readWord serves the description and refuses what lies beyond its end,
// and writeWord refuses every write.
constexpr uint32_t sWindowSize = 0x40000;  // description window from its address

// Works byte by byte, so neither the alignment nor the machine's byte order matters. The caller
// must have checked that four bytes are there.
uint32_t be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint16_t be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
// High byte first, as GVCP wants it: 0x00020000 is appended as 00 02 00 00.
void put32(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x >> 24));
  v.push_back(uint8_t(x >> 16));
  v.push_back(uint8_t(x >> 8));
  v.push_back(uint8_t(x));
}
void put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(uint8_t(x >> 8));
  v.push_back(uint8_t(x));
}

// The length is that of the payload the caller appends afterwards; here it only reserves the room.
// The id lands in bytes 6 and 7, which handleDatagram overwrites for the wrong-id fault.
std::vector<uint8_t> ackHeader(uint16_t status, uint16_t answer, uint16_t length, uint16_t id) {
  std::vector<uint8_t> v;
  v.reserve(8 + length);
  put16(v, status);
  put16(v, answer);
  put16(v, length);
  put16(v, id);
  return v;
}

// The address is a number with its first part on top: 0x7F000002 gives 127.0.0.2. The longest text
// takes 16 bytes with its terminator.
std::string ipText(uint32_t ip) {
  char b[20];
  std::snprintf(b, sizeof b, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 255, (ip >> 8) & 255, ip & 255);
  return b;
}

// Sizes, steps, part number and model name come from the model, so that they agree with what the
// registers say; the other values are fixed text.
std::string productModelXml(const SEmulatorModel& m) {
  std::ostringstream x;
  x << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    << "<Korvane_Product_Parameter>\n"
    << "  <device_parameter_v1>\n"
    << "    <part_number>" << m.mPartNumber << "</part_number>\n"
    << "    <part_number_revision>3</part_number_revision>\n"
    << "  </device_parameter_v1>\n"
    << "  <turbano_v1>\n"
    << "    <vertical_subsampling>true</vertical_subsampling>\n"
    << "    <lateral_subsampling>true</lateral_subsampling>\n"
    << "  </turbano_v1>\n"
    << "  <parameter_version>1.2</parameter_version>\n"
    << "  <optic_parameter_v1>\n"
    << "    <live_horizontal_flip>false</live_horizontal_flip>\n"
    << "    <live_vertical_flip>false</live_vertical_flip>\n"
    << "    <profile_horizontal_flip>false</profile_horizontal_flip>\n"
    << "    <profile_vertical_flip>true</profile_vertical_flip>\n"
    << "  </optic_parameter_v1>\n"
    << "  <meta_data_v1>\n"
    << "    <data>emulated</data>\n"
    << "    <model_name>" << m.mModelName << "</model_name>\n"
    << "    <series_name>ORVO</series_name>\n"
    << "    <laser_class>2M</laser_class>\n"
    << "    <v_res_oversampling>16</v_res_oversampling>\n"
    << "  </meta_data_v1>\n";
  // Both sections carry the same numbers; only the v2 one adds the standoff and the field of view.
  for (const char* tag : {"optic_resolution_parameter_v2", "optic_resolution_parameter_v1"}) {
    x << "  <" << tag << ">\n"
      << "    <y_res>0.05</y_res>\n"
      << "    <z_res>0.01</z_res>\n"
      << "    <y_res_lower>0.04</y_res_lower>\n"
      << "    <y_res_upper>0.06</y_res_upper>\n"
      << "    <z_res_lower>0.008</z_res_lower>\n"
      << "    <z_res_upper>0.012</z_res_upper>\n"
      << "    <measurement_range>40</measurement_range>\n";
    if (std::strcmp(tag, "optic_resolution_parameter_v2") == 0) {
      x << "    <standoff>100</standoff>\n"
        << "    <field_of_view>100</field_of_view>\n";
    }
    x << "  </" << tag << ">\n";
  }
  x << "  <image_parameter_v1>\n"
    << "    <min_width>" << m.mMinWidth << "</min_width>\n"
    << "    <max_width>" << m.mWidthMax << "</max_width>\n"
    << "    <min_height>" << m.mMinHeight << "</min_height>\n"
    << "    <max_height>" << m.mHeightMax << "</max_height>\n"
    << "    <step_x>" << m.mStepX << "</step_x>\n"
    << "    <step_y>" << m.mStepY << "</step_y>\n"
    << "    <min_x>0</min_x>\n"
    << "    <min_y>0</min_y>\n"
    << "    <lut_width>" << m.mWidthMax << "</lut_width>\n"
    << "    <lut_height>" << CEmulatorScene(m).getTableHeight() << "</lut_height>\n"
    << "  </image_parameter_v1>\n"
    << "</Korvane_Product_Parameter>\n";
  return x.str();
}

}  // namespace

// The description must be set before reset runs, because reset writes its size into the URL
// register.
CEmulatedSensor::CEmulatedSensor(const SEmulatorModel& model, const SEmulatorFaults& faults,
                                 uint32_t address, uint64_t nowMs)
    : mModel(model), mFaults(faults), mAddress(address), mTable(model), mScene(model) {
  mStreamFaults = faults.mStream;
  // A seed of 0 counts as 1, so runs without a seed draw the same random drops each time.
  mRandom = mStreamFaults.mSeed ? mStreamFaults.mSeed : 1;
  mDescription = model.mDescriptionOverride.empty() ? mTable.buildDescription(model)
                                                    : model.mDescriptionOverride;
  // The order is a rule: FileSelector's value and sLutFile index this vector. The third value says
  // whether a host may open the file for writing or delete it.
  mFiles.push_back({"ProductModelParameters", {}, false});
  mFiles.push_back({"LUT", {}, false});
  mFiles.push_back({"FirmwareUpdateFile", {}, true});
  const std::string xml = productModelXml(model);
  mFiles[0].mData.assign(xml.begin(), xml.end());
  // The table (megabytes for a whole imager) is made when a host first asks for it.
  for (const auto& [name, bytes] : model.mFileOverrides) {
    // Overrides are matched by name; one that fits none of these files has no effect.
    for (SFile& file : mFiles) {
      if (file.mName != name) continue;
      file.mData.assign(bytes.begin(), bytes.end());
      // Keeps ensureLookUpTable from replacing the given bytes with the scene's table.
      if (name == "LUT") mLookUpTableBuilt = true;
    }
  }
  reset(nowMs);
}

// Puts registers, features and control back to their state at power-up. It takes no lock: the
// constructor calls it before anyone else can see the sensor, restart and tick with the mutex
// held.
void CEmulatedSensor::reset(uint64_t nowMs) {
  mStartMs = nowMs;
  mClockMs = nowMs;
  // One entry for each four bytes of register space, kept as plain numbers and turned into bytes
  // only for the wire. The zeros matter, because the text helper below sets its bytes by OR.
  mBootstrap.assign(B::sBootstrapSpaceSize / 4, 0);
  mValues.clear();
  mFloats.clear();
  mFileBuffer.assign(CEmulatorFeatureTable::sFileAccessBufferSize, 0);
  // A controller port of 0 means that nobody has control.
  mControllerAddress = 0;
  mControllerPort = 0;
  // Without this, the first request after a restart could match the last id from before and get an
  // old answer.
  mLastAck.clear();
  mLastRequestId = 0;
  mFileOpen = false;
  mOpenFile = -1;
  resetDeviceSide();

  // Writes a text into the words, high byte first: the character at a multiple of 4 goes to bits
  // 31 to 24. At most length - 1 characters are taken, so a zero always ends the text.
  auto text = [this](uint32_t address, uint32_t length, const std::string& s) {
    const size_t n = std::min<size_t>(s.size(), length - 1);
    for (size_t i = 0; i < n; ++i) {
      const uint32_t at = address + uint32_t(i);
      mBootstrap[at / 4] |= uint32_t(uint8_t(s[i])) << (8 * (3 - at % 4));
    }
  };
  bootstrapWord(B::sVersionAddress) = 0x00020000;     // 2.0
  bootstrapWord(B::sDeviceModeAddress) = 0x80000000;  // big-endian device, transmitter
  // MAC 00:50:C2:xx:yy:zz from the address and the serial.
  const uint32_t serial = uint32_t(std::strtoul(mModel.mSerial.c_str(), nullptr, 10));
  bootstrapWord(B::sNetworkIntf0MACAddressHiAddress) = 0x0050;
  bootstrapWord(B::sNetworkIntf0MACAddressLoAddress) =
      0xC2000000u | ((mAddress & 0xFF) << 16) | (serial & 0xFFFF);
  bootstrapWord(B::sNetworkIntf0CapabilityAddress) = 0x80000007u;  // PAUSE; LLA, DHCP, persistent
  bootstrapWord(B::sNetworkIntf0ConfigurationAddress) = 4;         // LLA
  bootstrapWord(B::sNetworkIntf0CurrentIpAddressAddress) = mAddress;
  bootstrapWord(B::sNetworkIntf0CurrentSubnetMaskAddress) = 0xFF000000u;
  bootstrapWord(B::sNetworkIntf0CurrentDefaultGatewayAddress) = 0;
  text(B::sManufacturerNameAddress, 32, mModel.mManufacturer);
  text(B::sModelNameAddress, 32, mModel.mModelName);
  text(B::sDeviceVersionAddress, 32, mModel.mDeviceVersion);
  text(B::sManufacturerInfoAddress, 48, "emulated sensor");
  text(B::sSerialNumberAddress, 16, mModel.mSerial);
  text(B::sUserDefinedNameAddress, 16, "ORVO-" + mModel.mSerial);
  char url[128];
  // Address and size are hexadecimal without a prefix. The size is the exact length; readWord
  // serves the last word padded with zeros.
  std::snprintf(url, sizeof url, "Local:orvo.xml;%X;%X", CEmulatorFeatureTable::sDescriptionAddress,
                unsigned(mDescription.size()));
  text(B::sFirstUrlAddress, 512, url);
  bootstrapWord(B::sNumberOfNetworkInterfacesAddress) = 1;
  bootstrapWord(B::sNetworkIntf0PersistentIpAddressAddress) = mAddress;
  bootstrapWord(B::sNetworkIntf0PersistentSubnetMaskAddress) = 0xFF000000u;
  // A model speed of 0 is announced as 10000 here, while takeStream passes the 0 itself on to the
  // sender.
  bootstrapWord(B::sLinkSpeedAddress) = mModel.mLinkSpeedMbps ? mModel.mLinkSpeedMbps : 10000;
  bootstrapWord(B::sNumberOfMessageChannelsAddress) = 1;
  bootstrapWord(B::sNumberOfStreamChannelsAddress) = 1;
  bootstrapWord(B::sGVSPCapabilityAddress) = 0x80000000u;            // 16-bit block ids supported
  bootstrapWord(B::sMessageChannelCapabilityAddress) = 0x80000000u;  // source port register
  // User-defined name, serial number, heartbeat disable, link speed, CCP
  // application port; packet resend, WRITEMEM, several pairs a WRITEREG
  // (concatenation); no pending acknowledgement.
  bootstrapWord(B::sGVCPCapabilityAddress) = 0xF8000007u;
  // The default in milliseconds. tick reads this register for the expiry, so a host's write takes
  // effect at once.
  bootstrapWord(B::sHeartbeatTimeoutInMSAddress) = 3000;
  bootstrapWord(B::sTimestampTickFrequencyHiAddress) = uint32_t(mModel.mClockTicksPerSecond >> 32);
  bootstrapWord(B::sTimestampTickFrequencyLoAddress) = uint32_t(mModel.mClockTicksPerSecond);
  bootstrapWord(B::sPendingTimeoutInMSAddress) = 500;
  bootstrapWord(B::sMessageChannelTransmissionTimeoutInMSAddress) = 300;
  bootstrapWord(B::sMessageChannelRetryCountAddress) = 2;
  bootstrapWord(B::sStreamChannel0StreamChannelPacketSizeAddress) = 1500;
  // The channel's source port register is supported.
  bootstrapWord(B::sStreamChannel0StreamChannelCapabilityAddress) = 0x80000000u;

  // Only plain stored features are entered. Those in the bootstrap space live in mBootstrap,
  // computed ones are derived at each read, floats and selected banks fall back to their defaults
  // until written.
  for (const auto& f : mTable.getFeatures()) {
    if (f.mAddress < B::sBootstrapSpaceSize || f.mComputed || f.mKind == K::Command) continue;
    if (f.mKind == K::Float) continue;
    if (f.mSelector.empty()) mValues[f.mName] = f.mDefault;
  }
  // Region 1 is on; every region starts at full size.
  mValues["RegionMode@0"] = 1;
}

// Builds the table once, at the first file read or getFile. Asking for the file's size goes to the
// scene instead and does not come here.
void CEmulatedSensor::ensureLookUpTable() {
  if (!mLookUpTableBuilt) mFiles[sLutFile].mData = mScene.buildLookUpTable();
  mLookUpTableBuilt = true;
}

// The address must lie below sBootstrapSpaceSize, which is not checked here. One inside a word
// gives the whole word.
uint32_t& CEmulatedSensor::bootstrapWord(uint32_t address) { return mBootstrap[address / 4]; }

// The name under which a value is stored: "ROIWidth@1" for bank 1, or the bare name for a feature
// without a selector. A negative selector means the bank selected now.
std::string CEmulatedSensor::key(const SEmulatorFeature& f, int64_t selector) {
  if (f.mSelector.empty()) return f.mName;
  return f.mName + "@" + std::to_string(selector < 0 ? selectorValue(f) : selector);
}

// The value of the selecting feature, or -1 without one; the write log uses the same -1.
int64_t CEmulatedSensor::selectorValue(const SEmulatorFeature& f) {
  return f.mSelector.empty() ? -1 : stored(f.mSelector);
}

// Gives a feature's value by name, from wherever it lives: derived, in a bootstrap register, in
// the stored values or as a default. An unknown name gives 0, so callers can ask for features the
// model may lack.
int64_t CEmulatedSensor::stored(const std::string& name) {
  const SEmulatorFeature* f = mTable.find(name);
  if (!f) return 0;
  if (f->mComputed) return computed(name);
  if (f->mAddress < B::sBootstrapSpaceSize) return bootstrapWord(f->mAddress);
  const std::string k = key(*f);
  auto it = mValues.find(k);
  if (it != mValues.end()) return it->second;
  // A selected bank starts at the feature's default.
  if (name == "ROIWidth" || name == "ROIWidthDesired") return mModel.mWidthMax;
  // The defaults for sizes are the model's full imager, the same fallback as in regionBounds and
  // getInteger, so a bank nobody wrote is a full-size region.
  if (name == "ROIHeight" || name == "ROIHeightDesired") return mModel.mHeightMax;
  return f->mDefault;
}

// Derives a value from other features at each read, so it cannot go stale after a write. Binning
// and subsampling each halve an axis: with both on, the factor is 4 and a region 2000 wide has 500
// columns.
int64_t CEmulatedSensor::computed(const std::string& name) {
  const int64_t hf =
      (stored("BinningHorizontal") ? 2 : 1) * (stored("SubsamplingHorizontal") ? 2 : 1);
  const int64_t vf = (stored("BinningVertical") ? 2 : 1) * (stored("SubsamplingVertical") ? 2 : 1);
  // In sensor pixels whatever the binning or subsampling, as the product data gives them.
  if (name == "ROIWidthDesiredMin") return int64_t(mModel.mMinWidth);
  if (name == "ROIHeightDesiredMin") return int64_t(mModel.mMinHeight);
  if (name == "TransferQueueCurrentBlockCount") return 0;
  if (name == "MaxExternalTriggerRate") {
    // With one exposure and 1000 rows the result is 4000000 / 1 / 250 = 16000. Fewer than 64 rows
    // count as 64, and the rate never falls below 100.
    return std::max<int64_t>(100, 4000000 / std::max<int64_t>(1, stored("ExposureNb")) /
                                      std::max<int64_t>(16, (mModel.mHeightMax / vf) / 4));
  }
  int64_t left = 0, top = 0, right = 0, bottom = 0;
  regionBounds(left, top, right, bottom);
  const int64_t columns = (right - left) / hf;
  const int64_t rows = (bottom - top) / vf;
  const int64_t extended = 308;
  const int64_t component = stored("ComponentSelector");
  if (name == "Width") return columns;
  // Only component 1 is an image with rows; the others report a single line.
  if (name == "Height") return component == 1 ? rows : 1;
  // The sections lie one behind the other: two bytes a column, then twice one byte a column, then
  // the extended data. For 1000 columns they start at 0, 2000, 3000 and 4000, and PayloadSize is
  // 4000 + 308 = 4308.
  if (name == "DD_ProfileOffset") return 0;
  if (name == "DD_IntensityOffset") return 2 * columns;
  if (name == "DD_LLTOffset") return 3 * columns;
  if (name == "DD_ExtendedDataOffset") return 4 * columns;
  if (name == "DD_ProfileElementNb" || name == "DD_IntensityElementNb" || name == "DD_LLTElementNb")
    return columns;
  if (name == "DD_ExtendedDataElementNb") return extended;
  if (name == "DD_ProfileElementBitWidth") return 16;
  if (name == "DD_IntensityElementBitWidth" || name == "DD_LLTElementBitWidth" ||
      name == "DD_ExtendedDataElementBitWidth")
    return 8;
  if (name == "PayloadSize") {
    if (component == 1) return columns * rows;
    // Eight bytes for each candidate, then the extended data: 100 candidates make 800 + 308 = 1108
    // bytes.
    if (component == 3)
      return 8 * int64_t(CEmulatorBlockBuilder::candidateCount(
                     uint32_t(columns), uint32_t(stored("ExposureNb")), mModel.mReflectionPeriod)) +
             extended;
    return 4 * columns + extended;
  }
  return 0;
}

// Gives the smallest rectangle around all regions that are on, in sensor pixels; right and bottom
// are exclusive. Regions from 0 to 100 and from 300 to 500 give 0 to 500, gap included. With none
// on, all four are 0 and so are the width and the profile's columns.
void CEmulatedSensor::regionBounds(int64_t& left, int64_t& top, int64_t& right, int64_t& bottom) {
  left = top = right = bottom = 0;
  const SEmulatorFeature* selector = mTable.find("RegionSelector");
  const SEmulatorFeature* mode = mTable.find("RegionMode");
  // A model without regions has one, the whole imager, or what its ROI features say.
  if (!selector || !mode) {
    left = stored("ROIOffsetX"), top = stored("ROIOffsetY");
    right = left + (mTable.find("ROIWidth") ? stored("ROIWidth") : mModel.mWidthMax);
    bottom = top + (mTable.find("ROIHeight") ? stored("ROIHeight") : mModel.mHeightMax);
    return;
  }
  bool any = false;
  for (const auto& e : selector->mEntries) {
    // Reads the stored value of the region in hand directly, since stored() would answer for the
    // region the host has selected.
    auto value = [this, &e](const char* n, int64_t fallback) {
      auto it = mValues.find(std::string(n) + "@" + std::to_string(e.second));
      return it == mValues.end() ? fallback : it->second;
    };
    // A region whose mode was never written is off; reset turns on the one with value 0.
    if (!value(mode->mName.c_str(), 0)) continue;
    const int64_t x = value("ROIOffsetX", 0), y = value("ROIOffsetY", 0);
    const int64_t w = value("ROIWidth", mModel.mWidthMax),
                  h = value("ROIHeight", mModel.mHeightMax);
    // The first region sets the bounds outright; merging it with the initial zeros would pin left
    // and top to 0.
    if (!any) {
      left = x, top = y, right = x + w, bottom = y + h;
      any = true;
    } else {
      left = std::min(left, x), top = std::min(top, y);
      right = std::max(right, x + w), bottom = std::max(bottom, y + h);
    }
  }
}

// A time of 0 means no lock. The lock ends at the given millisecond itself, even before tick has
// cleared the field.
bool CEmulatedSensor::writeLocked(uint64_t nowMs) const { return nowMs < mWriteLockUntilMs; }

// Gives the 32 bits a host reads for a feature. The cases that faults or the sensor's state decide
// come first, and the rest goes to stored().
uint32_t CEmulatedSensor::readFeature(const SEmulatorFeature& f) {
  if (f.mKind == K::Command) return 0;  // self-clearing: done at the first query
  if (f.mKind == K::Float) {
    const std::string k = key(f);
    auto it = mFloats.find(k);
    // A written value wins over the default, except for the temperature, which is computed for the
    // selected place. The float's bit pattern is copied unchanged, as the register carries it.
    float value = float(it == mFloats.end() ? f.mFloatDefault : it->second);
    if (f.mName == "TemperatureValue") value = temperatureOf(selectorValue(f));
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
  }
  // This fault changes only what is read: runFileOperation still goes by the real lock.
  if (f.mName == "FileAccessControlWriteLock" && mFaults.mFileAccessLocked) return 1;
  // Only the announcement changes. Blocks are laid out from computed("PayloadSize"), so the
  // register and the stream disagree while this fault is on.
  if (f.mName == "PayloadSize" && mFaults.mAnnouncedPayloadSize != 0)
    return mFaults.mAnnouncedPayloadSize;
  if (f.mName == "TransportLayerControlWriteLock" || f.mName == "FileAccessControlWriteLock")
    return mWriteLockUntilMs != 0 ? 1 : 0;
  if (f.mName == "UserInputValueAll") {
    ++mInputLineReads;
    return mInputLines;
  }
  if (f.mName == "FileSize") {
    const int64_t file = stored("FileSelector");
    // The size comes from the scene, so that asking for it does not build the table.
    if (file == int64_t(sLutFile)) return uint32_t(mScene.getLookUpTableSize());
    return file >= 0 && file < int64_t(mFiles.size()) ? uint32_t(mFiles[file].mData.size()) : 0;
  }
  return uint32_t(stored(f.mName));
}

// Names must match exactly. readWord and writeWord use the answer to mark the whole
// acknowledgement as delayed, even if only one of its registers is listed.
bool CEmulatedSensor::isDelayedFeature(const SEmulatorFeature& f) const {
  const std::vector<std::string>& names = mFaults.mDelayFeatures;
  return std::find(names.begin(), names.end(), f.mName) != names.end();
}

// Returns a GVCP status, 0 for success, and leaves value at 0 on a failure. The areas are tried in
// order: bootstrap registers, description, file buffer, then the feature table.
uint16_t CEmulatedSensor::readWord(uint32_t address, uint32_t& value) {
  value = 0;
  if (address % 4) return uint16_t(EGigEVisionStatus::BadAlignment);
  if (mFaults.mErrorRegister && address == mFaults.mErrorRegister) return mFaults.mErrorStatus;
  if (address < B::sBootstrapSpaceSize) {
    if (address == B::sStreamChannel0StreamChannelSourcePortAddress) {
      value = mFaults.mZeroSourcePort ? 0 : mStreamSourcePort;
      return 0;
    }
    if (address == B::sMessageChannelSourcePortAddress) {
      value = mFaults.mZeroSourcePort ? 0 : mMessageSourcePort;
      return 0;
    }
    if (address == B::sGVCPCapabilityAddress && mFaults.mSingleRegisterWrites) {
      // Bit 0 announces several pairs in one WRITEREG. The stored 0xF8000007 is read as
      // 0xF8000006, matching the limit of one pair in handleDatagram.
      value = bootstrapWord(address) & ~1u;
      return 0;
    }
    if (address == B::sHeartbeatTimeoutInMSAddress && mFaults.mHeartbeatTimeoutMaxMs) {
      // Claims a time-out of its own choice (the control expires as written),
      // as hosts must derive their heartbeat from what they read back.
      value = std::min(bootstrapWord(address), mFaults.mHeartbeatTimeoutMaxMs);
      return 0;
    }
    if (address == B::sNumberOfStreamChannelsAddress && mFaults.mAnnouncedStreamChannels) {
      value = mFaults.mAnnouncedStreamChannels;
      return 0;
    }
    value = bootstrapWord(address);
    return 0;
  }
  const uint32_t xml = CEmulatorFeatureTable::sDescriptionAddress;
  if (address >= xml && address < xml + sWindowSize) {
    const size_t at = address - xml;
    // Reads go up to the next multiple of 4: a description of 10 bytes is served to byte 12, the
    // last two as zeros, and anything beyond is an invalid address.
    if (at >= ((mDescription.size() + 3) & ~size_t(3))) return sStatusInvalidAddress;
    for (size_t i = 0; i < 4; ++i) {
      const uint8_t byte = at + i < mDescription.size() ? uint8_t(mDescription[at + i]) : 0;
      value = (value << 8) | byte;
    }
    return 0;
  }
  const uint32_t buffer = CEmulatorFeatureTable::sFileAccessBufferAddress;
  if (address >= buffer && address < buffer + mFileBuffer.size()) {
    // Takes four bytes from here, which stays inside the buffer as long as its base and size are
    // multiples of 4.
    value = be32(&mFileBuffer[address - buffer]);
    return 0;
  }
  const SEmulatorFeature* f = mTable.findByAddress(address);
  if (!f) return sStatusInvalidAddress;
  // Marked before the checks below, so that a refused access is delayed as well.
  if (isDelayedFeature(*f)) mIsAckDelayed = true;
  if (!mFaults.mErrorFeature.empty() && f->mName == mFaults.mErrorFeature)
    return mFaults.mErrorStatus;
  if (f->mAccess == EEmulatorAccess::WO) return sStatusAccessDenied;
  if (f->mKind == K::String) {
    const std::string text = f->mText;
    // Serves a text word by word with zeros after its end. The last byte of the register stays
    // zero: a length of 16 shows 15 characters at most.
    const size_t at = address - f->mAddress;
    for (size_t i = 0; i < 4; ++i) {
      const uint8_t byte =
          at + i < text.size() && at + i < f->mLength - 1 ? uint8_t(text[at + i]) : 0;
      value = (value << 8) | byte;
    }
    return 0;
  }
  value = readFeature(*f);
  return 0;
}

// Reads any range by way of the aligned words that cover it. Address 6 with count 3 reads the
// words at 4 and 8 and keeps bytes 6, 7 and 8. The first word that fails ends the read, so out may
// then be partly filled.
uint16_t CEmulatedSensor::readBytes(uint32_t address, uint32_t count, uint8_t* out) {
  const uint32_t first = address & ~3u;
  for (uint32_t word = first; word < address + count; word += 4) {
    uint32_t value;
    const uint16_t status = readWord(word, value);
    if (status) return status;
    for (uint32_t i = 0; i < 4; ++i) {
      const uint32_t at = word + i;
      if (at >= address && at < address + count)
        out[at - address] = uint8_t(value >> (8 * (3 - i)));
    }
  }
  return 0;
}

// Writes one register and returns its GVCP status. Whether the sender has control is not asked
// here; handleDatagram checks that first and also handles the control privilege register itself.
uint16_t CEmulatedSensor::writeWord(uint32_t address, uint32_t value, uint64_t nowMs) {
  if (address % 4) return uint16_t(EGigEVisionStatus::BadAlignment);
  if (mFaults.mErrorRegister && address == mFaults.mErrorRegister) return mFaults.mErrorStatus;
  if (address < B::sBootstrapSpaceSize) {
    auto info = B::sBootstrapRegisterMapByAddress.find(address);
    std::string name;
    bool writable = false;
    if (info != B::sBootstrapRegisterMapByAddress.end()) {
      name = info->second.mName;
      writable = info->second.mAccess != B::sAccessReadOnly;
    } else {
      // Inside a register longer than one word (texts, URLs).
      writable = false;
    }
    // The feature that names the register, if any, for the log.
    const SEmulatorFeature* f = mTable.findByAddress(address);
    if (f) name = f->mName;
    if (!writable) return sStatusWriteProtect;
    // Refused whatever the map says: the port is the sensor's own and comes from
    // setStreamSourcePort.
    if (address == B::sStreamChannel0StreamChannelSourcePortAddress) return sStatusWriteProtect;
    if (address == B::sHeartbeatTimeoutInMSAddress)
      value = std::max<uint32_t>({value, 500, mModel.mHeartbeatTimeoutMinMs});
    if (address == B::sStreamChannel0StreamChannelPacketSizeAddress) {
      // The fire-test-packet and do-not-fragment bits are commands, not state.
      const uint32_t size = value & 0xFFFF;
      // 0 passes this test on purpose, as it stands for "keep the size".
      if (size && (size < 576 || size > 9000)) return uint16_t(EGigEVisionStatus::InvalidParameter);
      const bool fire = (value & 0x80000000u) != 0;
      // A write of 0x80000000 while 1500 is stored keeps 1500 and fires one packet of that size.
      value = size ? size : (bootstrapWord(address) & 0xFFFF);
      bootstrapWord(address) = value;
      // Bit 31 fires one test packet; so does a new size while the fire feature is set.
      if (fire || mFireTestPacket) queueTestPacket(value);
    }
    if (address == B::sStreamChannel0StreamChannelPortAddress && (value & 0xFFFF) == 0) {
      // Only the making of blocks stops here; packets still queued are dropped by takeStream when
      // it finds no port.
      mAcquiring = false;  // SCP = 0 closes the channel
    }
    bootstrapWord(address) = value;
    // Logs the value as stored, after any raising or masking above.
    mWriteLog.push_back({name, -1, address, int64_t(value), 0});
    if (mDebugSink) debug("write " + name + " = " + std::to_string(value));
    return 0;
  }
  const uint32_t buffer = CEmulatorFeatureTable::sFileAccessBufferAddress;
  if (address >= buffer && address < buffer + mFileBuffer.size()) {
    // Only fills the buffer. Nothing reaches a file until a write operation runs, and these writes
    // go neither to the log nor to the observer.
    uint8_t* p = &mFileBuffer[address - buffer];
    p[0] = uint8_t(value >> 24), p[1] = uint8_t(value >> 16), p[2] = uint8_t(value >> 8),
    p[3] = uint8_t(value);
    return 0;
  }
  const SEmulatorFeature* f = mTable.findByAddress(address);
  // Nothing in the description's window can be written, whether or not a feature has its address
  // there.
  if (!f || (address >= CEmulatorFeatureTable::sDescriptionAddress &&
             address < CEmulatorFeatureTable::sDescriptionAddress + sWindowSize))
    return f ? sStatusWriteProtect : sStatusInvalidAddress;
  if (isDelayedFeature(*f)) mIsAckDelayed = true;
  if (!mFaults.mErrorFeature.empty() && f->mName == mFaults.mErrorFeature)
    return mFaults.mErrorStatus;
  // Counts starts only while the fault is set. With a value of 2 the first two succeed, and the
  // third and later ones are refused until setFaults clears the count.
  if (mFaults.mFailStartAfter && value && f->mName == "AcquisitionStart" &&
      ++mAcquisitionStarts > mFaults.mFailStartAfter) {
    debug("fault: refused acquisition start " + std::to_string(mAcquisitionStarts));
    return mFaults.mErrorStatus;
  }
  if (f->mAccess == EEmulatorAccess::RO || f->mComputed || f->mKind == K::String)
    return sStatusWriteProtect;
  return writeFeature(*f, value, nowMs);
}

// Checks the value by the feature's kind, stores it, then sets off its effects. Refused values
// return before the end, so the log, the observer and the stream see accepted writes only.
uint16_t CEmulatedSensor::writeFeature(const SEmulatorFeature& f, uint32_t raw, uint64_t nowMs) {
  const int64_t selector = selectorValue(f);
  SEmulatorWrite entry{f.mName, selector, f.mAddress, int64_t(raw), 0};
  // This write is still acknowledged; nothing after it is.
  if (!mFaults.mSilentAfterWrite.empty() && f.mName == mFaults.mSilentAfterWrite)
    mFaults.mSilent = true;
  switch (f.mKind) {
    case K::Float: {
      float value;
      std::memcpy(&value, &raw, 4);
      // The test for finite values is needed because NaN compares false with both limits and would
      // pass them.
      if (!std::isfinite(value) || value < f.mFloatMin || value > f.mFloatMax)
        return uint16_t(EGigEVisionStatus::InvalidParameter);
      mFloats[key(f)] = value;
      entry.mFloat = value;
      // The raw bits mean nothing as an integer; the log carries the value in mFloat instead.
      entry.mValue = 0;
      break;
    }
    case K::Integer: {
      // The sign depends on the feature's range: 0xFFFFFFFF is -1 where the minimum is negative,
      // and 4294967295 otherwise.
      const int64_t value = f.mMin < 0 ? int64_t(int32_t(raw)) : int64_t(raw);
      // Some minimums are features themselves and are worked out now, such as a region's smallest
      // width.
      const int64_t min = f.mMinRegister.empty() ? f.mMin : computed(f.mMinRegister);
      if (value < min || value > f.mMax) return uint16_t(EGigEVisionStatus::InvalidParameter);
      mValues[key(f)] = value;
      entry.mValue = value;
      break;
    }
    case K::Boolean:
      if (raw > 1) return uint16_t(EGigEVisionStatus::InvalidParameter);
      mValues[key(f)] = raw;
      break;
    case K::Enumeration: {
      bool known = false;
      for (const auto& e : f.mEntries) known = known || e.second == int64_t(raw);
      if (!known) return uint16_t(EGigEVisionStatus::InvalidParameter);
      mValues[key(f)] = raw;
      break;
    }
    case K::Command:
      // Writing 0 to a command does nothing, but is still acknowledged and logged.
      if (raw == 0) break;
      if (f.mName == "ROIApply") {
        // Copies the selected region's desired values into the applied ones.
        const int64_t x = stored("ROIOffsetXDesired"), y = stored("ROIOffsetYDesired");
        const int64_t w = stored("ROIWidthDesired"), h = stored("ROIHeightDesired");
        // Checked before anything is stored, so a region that sticks out of the imager leaves the
        // applied one as it was. With a full width, even an offset of 1 is refused.
        if (x + w > int64_t(mModel.mWidthMax) || y + h > int64_t(mModel.mHeightMax))
          return uint16_t(EGigEVisionStatus::InvalidParameter);
        // The bank is the selector's value at the time of the command, the same key form that
        // regionBounds reads.
        const std::string s = "@" + std::to_string(selector);
        mValues["ROIOffsetX" + s] = x;
        mValues["ROIOffsetY" + s] = y;
        mValues["ROIWidth" + s] = w;
        mValues["ROIHeight" + s] = h;
      } else if (f.mName == "FileOperationExecute") {
        // The write is acknowledged even if the operation fails; the host learns of that from
        // FileOperationStatus.
        runFileOperation(nowMs);
      }
      break;
    default:
      return sStatusWriteProtect;
  }
  mWriteLog.push_back(entry);
  // Runs before the effects below, so an observer sees the write before the stream changes.
  if (mWriteObserver) mWriteObserver(entry);
  if (mDebugSink) debug("write " + f.mName + " = " + std::to_string(raw));
  onStreamWrite(f.mName, raw, nowMs);
  if (f.mKind == K::Command && raw) onDeviceSideCommand(f.mName, nowMs);
  return 0;
}

// Runs the selected operation on the selected file, with the data passing through mFileBuffer. One
// file can be open at a time. Status (0 done, 1 failed) and the byte count are stored at the end
// for the host to read.
void CEmulatedSensor::runFileOperation(uint64_t nowMs) {
  const int64_t operation = stored("FileOperationSelector");
  const int64_t selected = stored("FileSelector");
  bool ok = false;
  int64_t result = 0;
  // Only reading it over the control channel needs the table's bytes: an open or a close answers
  // at once, before the host's request times out.
  if (selected == int64_t(sLutFile) && operation == 2) ensureLookUpTable();
  // A selector outside the list gives no file, and then every operation fails.
  SFile* file = selected >= 0 && selected < int64_t(mFiles.size()) ? &mFiles[selected] : nullptr;
  // Reading, writing and closing need the selected file to be the open one, not just some open
  // file.
  const bool thisOpen = file && mFileOpen && mOpenFile == selected;
  const uint32_t offset = uint32_t(stored("FileAccessOffset"));
  // Cut to the buffer's size, so the copies below cannot run over it.
  const uint32_t length =
      std::min<uint32_t>(uint32_t(stored("FileAccessLength")), uint32_t(mFileBuffer.size()));
  switch (operation) {
    case 0: {  // Open
      // Mode 0 reads only and mode 1 writes only, starting from an empty file. Any other mode
      // keeps the content and allows both, by the tests in the read and write cases.
      const int64_t mode = stored("FileOpenMode");
      if (file && !mFileOpen && (mode == 0 || file->mWritable) && !writeLocked(nowMs)) {
        mFileOpen = true;
        mOpenFile = selected;
        mOpenMode = mode;
        if (mode == 1) file->mData.clear();
        ok = true;
      }
      break;
    }
    case 1:  // Close
      if (thisOpen) {
        // Closing the firmware file after writing counts as a finished upload; tick then goes on
        // to the restart.
        if (mOpenMode != 0 && file->mName == "FirmwareUpdateFile") {
          mFirmwareWritten = true;
          // What arrived, for a test to hold against the image it sent.
          if (mDebugSink) {
            uint32_t hash = 2166136261u;  // FNV-1a
            for (const uint8_t byte : file->mData) hash = (hash ^ byte) * 16777619u;
            debug("firmware file received: " + std::to_string(file->mData.size()) +
                  " bytes, fnv1a " + std::to_string(hash));
          }
          // Without a lock time the lock stays off, and tick schedules the restart directly.
          if (mModel.mFirmwareLockMs != 0) mWriteLockUntilMs = nowMs + mModel.mFirmwareLockMs;
        }
        mFileOpen = false;
        mOpenFile = -1;
        ok = true;
      }
      break;
    case 2:  // Read
      if (thisOpen && mOpenMode != 1) {
        const size_t size = file->mData.size();
        // Reading at or past the end succeeds with 0 bytes, which is how a host finds the end.
        // From 1000 bytes, offset 900 with length 512 gives 100.
        const size_t n = offset >= size ? 0 : std::min<size_t>(length, size - offset);
        // Cleared first, so that after a short read the rest of the buffer does not show bytes of
        // an earlier one.
        std::fill(mFileBuffer.begin(), mFileBuffer.end(), 0);
        if (n) std::memcpy(mFileBuffer.data(), file->mData.data() + offset, n);
        result = int64_t(n);
        ok = true;
      }
      break;
    case 3:  // Write
      // The sum is formed as size_t, so that an offset near the 32-bit limit cannot wrap below the
      // 64 MiB limit.
      if (thisOpen && mOpenMode != 0 && size_t(offset) + length <= (size_t(64) << 20)) {
        // Writing past the end fills the gap with zeros; writing inside the file leaves its length
        // alone.
        if (file->mData.size() < size_t(offset) + length)
          file->mData.resize(size_t(offset) + length);
        std::memcpy(file->mData.data() + offset, mFileBuffer.data(), length);
        result = length;
        ok = true;
      }
      break;
    case 4:  // Delete
      // Refused while this very file is open; another open file does not matter.
      if (file && file->mWritable && !thisOpen) {
        file->mData.clear();
        ok = true;
      }
      break;
    default:
      break;
  }
  mValues["FileOperationStatus"] = ok ? 0 : 1;
  mValues["FileOperationResult"] = result;
}

// Control belongs to an address and port together, so a second program on the same host is
// refused. Without a controller nobody may write.
bool CEmulatedSensor::allowedWrite(uint32_t fromAddress, uint16_t fromPort) const {
  return mControllerPort != 0 && mControllerAddress == fromAddress && mControllerPort == fromPort;
}

// Callers that build long lines test the sink themselves first, to spare that work when nobody
// listens.
void CEmulatedSensor::debug(const std::string& line) {
  if (mDebugSink) mDebugSink(line);
}

// Handles one request and returns the datagrams to send, each with its delay and the choice of a
// wrong source port; an empty list means no answer. Discovery and resend requests return early,
// before the repeat rule and the acknowledgement faults.
std::vector<SEmulatorReply> CEmulatedSensor::handleDatagram(const uint8_t* data, size_t size,
                                                            uint32_t fromAddress, uint16_t fromPort,
                                                            uint64_t nowMs) {
  std::lock_guard<std::mutex> lock(mMutex);
  mClockMs = nowMs;
  std::vector<SEmulatorReply> replies;
  // While silent or rebooting, requests are counted but not looked at, so they do not refresh the
  // heartbeat either.
  if (mFaults.mSilent || nowMs < mRebootingUntilMs) {
    ++mUnansweredRequests;
    return replies;
  }
  mIsAckDelayed = false;
  // Anything shorter than a header, or without the key, is no request.
  if (size < 8 || data[0] != 0x42) {
    debug("dropped datagram of " + std::to_string(size) + " bytes from " + ipText(fromAddress));
    return replies;
  }
  const uint8_t flags = data[1];
  const uint16_t command = be16(data + 2);
  const uint16_t length = be16(data + 4);
  const uint16_t id = be16(data + 6);
  const bool wantsAck = (flags & 0x01) != 0;
  const uint8_t* payload = data + 8;
  const bool fromController =
      mControllerPort && fromAddress == mControllerAddress && fromPort == mControllerPort;
  // Every well-formed header from the controller keeps control alive, including resend requests
  // and repeated ids, as this comes before both.
  if (fromController) mLastControllerMs = nowMs;
  if (mDebugSink) {
    char line[200];
    int n =
        std::snprintf(line, sizeof line, "request 0x%04X id %u length %u flags 0x%02X from %s:%u",
                      command, id, length, flags, ipText(fromAddress).c_str(), fromPort);
    // Where a register or memory request points, so that a log tells the requests apart.
    const bool addressed = command == uint16_t(EGEVPacketType::ReadRegCmd) ||
                           command == uint16_t(EGEVPacketType::WriteRegCmd) ||
                           command == uint16_t(EGEVPacketType::ReadMemCmd) ||
                           command == uint16_t(EGEVPacketType::WriteMemCmd);
    // snprintf returns the length it wanted to write, so n is tested before it serves as an
    // offset. The size is tested because a datagram can be shorter than its command needs.
    if (addressed && size >= 12 && n > 0 && size_t(n) < sizeof line) {
      n += std::snprintf(line + n, sizeof line - size_t(n), " at 0x%08X", be32(payload));
      if (command == uint16_t(EGEVPacketType::ReadMemCmd) && size >= 16 && n > 0 &&
          size_t(n) < sizeof line)
        std::snprintf(line + n, sizeof line - size_t(n), " count %u", be16(payload + 6));
    }
    debug(line);
  }

  if (command == uint16_t(EGEVPacketType::DiscoveryCmd)) {
    if (length != 0 || size != 8) return replies;  // malformed: dropped
    // The answer is the first 248 bytes of the register space, so a host discovers just the MAC,
    // address, names and serial that reset wrote there.
    std::vector<uint8_t> ack = ackHeader(0, uint16_t(EGEVPacketType::DiscoveryAck), 248, id);
    uint8_t bytes[248];
    readBytes(0, 248, bytes);
    ack.insert(ack.end(), bytes, bytes + 248);
    replies.push_back({std::move(ack), 0, false});
    return replies;
  }
  if (command == uint16_t(EGEVPacketType::PacketResendCmd)) {
    // No acknowledgement; the 64-bit form (extended-id flag) carries the block id last.
    if ((flags & 0x10) && length == 20 && size >= 28) {
      // Here packet ids use all 32 bits, unlike in the short form.
      const uint64_t block = (uint64_t(be32(payload + 12)) << 32) | be32(payload + 16);
      resend(block, be32(payload + 4), be32(payload + 8));
    } else if (length == 12 && size >= 20) {
      // The short form has 16 bits for the block and 24 for each packet id; the mask drops the
      // byte above them.
      resend(be16(payload + 2), be32(payload + 4) & 0xFFFFFF, be32(payload + 8) & 0xFFFFFF);
    }
    return replies;
  }

  // The repeat rule: a request id seen last from the same host gets the same answer.
  if (!mLastAck.empty() && id == mLastRequestId && fromAddress == mLastRequestAddress &&
      fromPort == mLastRequestPort) {
    // The command is not run a second time, so a retried write or trigger has its effect only
    // once.
    debug("repeated request id " + std::to_string(id));
    // A repeat skips the counting, dropping and delaying below: an acknowledgement dropped by
    // number arrives on the retry, while one marked as lost stays lost.
    if (wantsAck && !mLastAckLost) replies.push_back({mLastAck, 0, mFaults.mWrongSourcePort});
    return replies;
  }

  std::vector<uint8_t> ack;
  bool loseAck = false;
  // The header may not claim more than arrived; extra bytes behind the claimed length are ignored.
  const bool lengthOk = size >= 8u + length;
  auto fail = [&](uint16_t status, uint16_t answer) { ack = ackHeader(status, answer, 0, id); };
  switch (command) {
    case uint16_t(EGEVPacketType::ReadRegCmd): {
      const uint16_t answer = uint16_t(EGEVPacketType::ReadRegAck);
      if (!lengthOk) {
        fail(uint16_t(EGigEVisionStatus::InvalidHeader), answer);
        break;
      }
      // 135 addresses of 4 bytes make the largest payload, 540 bytes.
      if (length == 0 || length % 4 || length / 4 > 135) {
        fail(uint16_t(EGigEVisionStatus::InvalidParameter), answer);
        break;
      }
      std::vector<uint8_t> values;
      uint16_t status = 0;
      // Stops at the first address that fails. The acknowledgement then has that status and the
      // values read before it.
      for (unsigned i = 0; i < length / 4u && !status; ++i) {
        uint32_t value;
        status = readWord(be32(payload + 4 * i), value);
        if (!status) put32(values, value);
      }
      ack = ackHeader(status, answer, uint16_t(values.size()), id);
      ack.insert(ack.end(), values.begin(), values.end());
      break;
    }
    case uint16_t(EGEVPacketType::WriteRegCmd): {
      const uint16_t answer = uint16_t(EGEVPacketType::WriteRegAck);
      if (!lengthOk) {
        fail(uint16_t(EGigEVisionStatus::InvalidHeader), answer);
        break;
      }
      // 67 pairs of 8 bytes make 536 bytes; with the single-write fault only one pair is taken.
      if (length == 0 || length % 8 || length / 8 > (mFaults.mSingleRegisterWrites ? 1 : 67)) {
        fail(uint16_t(EGigEVisionStatus::InvalidParameter), answer);
        break;
      }
      uint16_t status = 0;
      uint16_t index = 0;
      for (unsigned i = 0; i < length / 8u && !status; ++i) {
        const uint32_t address = be32(payload + 8 * i);
        const uint32_t value = be32(payload + 8 * i + 4);
        // Only the answer gets lost: the write is still carried out.
        if (mFaults.mLoseWriteAcks != 0 && address == mFaults.mLoseWriteAcks) loseAck = true;
        // Handled ahead of allowedWrite, since a host asking for control does not have it yet. The
        // other pairs look up the controller anew, so taking control and first writes can share
        // one request.
        if (address == B::sControlChannelPrivilegeAddress) {
          // Refused while another host has control; the holder itself may write the register
          // again, which also restarts the time for the control-drop fault.
          if (mFaults.mRefusePrivilege || (mControllerPort && !fromController)) {
            status = sStatusAccessDenied;
          } else if (value & 3u) {
            mControllerAddress = fromAddress;
            mControllerPort = fromPort;
            mLastControllerMs = nowMs;
            mControlTakenMs = nowMs;
            // Only the two low bits are kept, so the register reads back without the rest of what
            // was written.
            bootstrapWord(address) = value & 3u;
            mWriteLog.push_back({"ControlChannelPrivilege", -1, address, int64_t(value), 0});
          } else {
            mControllerAddress = 0;
            mControllerPort = 0;
            bootstrapWord(address) = 0;
            mWriteLog.push_back({"ControlChannelPrivilege", -1, address, 0, 0});
          }
        } else if (!allowedWrite(fromAddress, fromPort)) {
          status = sStatusAccessDenied;
        } else {
          status = writeWord(address, value, nowMs);
        }
        // Counts the pairs done before a failure: if the second of three is refused, the index is
        // 1, the first has taken effect and the third was not tried.
        if (!status) ++index;
      }
      ack = ackHeader(status, answer, 4, id);
      put16(ack, 0);
      put16(ack, index);
      break;
    }
    case uint16_t(EGEVPacketType::ReadMemCmd): {
      const uint16_t answer = uint16_t(EGEVPacketType::ReadMemAck);
      if (!lengthOk || length != 8) {
        fail(uint16_t(EGigEVisionStatus::InvalidHeader), answer);
        break;
      }
      const uint32_t address = be32(payload);
      const uint16_t count = be16(payload + 6);
      // 536 data bytes and the 4 of the address make 540. The count need not be a multiple of 4,
      // as readBytes cuts the words.
      if (count == 0 || count > 536) {
        fail(uint16_t(EGigEVisionStatus::InvalidParameter), answer);
        break;
      }
      uint8_t bytes[536];
      // Unlike READREG, a failure sends no data at all, only the status.
      const uint16_t status = readBytes(address, count, bytes);
      if (status) {
        fail(status, answer);
        break;
      }
      ack = ackHeader(0, answer, uint16_t(4 + count), id);
      put32(ack, address);
      ack.insert(ack.end(), bytes, bytes + count);
      break;
    }
    case uint16_t(EGEVPacketType::WriteMemCmd): {
      const uint16_t answer = uint16_t(EGEVPacketType::WriteMemAck);
      if (!lengthOk) {
        fail(uint16_t(EGigEVisionStatus::InvalidHeader), answer);
        break;
      }
      // 4 bytes of address and 4 to 536 bytes of data, in whole words.
      if (length < 8 || length > 540 || length % 4) {
        fail(uint16_t(EGigEVisionStatus::InvalidParameter), answer);
        break;
      }
      const uint32_t address = be32(payload);
      uint16_t status = 0;
      uint16_t written = 0;
      if (!allowedWrite(fromAddress, fromPort)) {
        status = sStatusAccessDenied;
      } else {
        for (unsigned i = 0; i < (length - 4u) / 4u && !status; ++i) {
          status = writeWord(address + 4 * i, be32(payload + 4 + 4 * i), nowMs);
          // Counts bytes, not words: if the third word fails, 8 is reported and the first two
          // words stay written.
          if (!status) written = uint16_t(written + 4);
        }
      }
      ack = ackHeader(status, answer, 4, id);
      put16(ack, 0);
      put16(ack, written);
      break;
    }
    default:
      // An acknowledgement's code is the command's plus one, so even an unknown command gets a
      // matching answer.
      fail(uint16_t(EGigEVisionStatus::NotImplemented), uint16_t(command + 1));
      break;
  }
  // The wrong id is part of the answer: a repeat of the request gets it too.
  if (mFaults.mWrongAckId) {
    // The cast makes id 65535 wrap to 0.
    const uint16_t wrong = uint16_t(id + 1);
    ack[6] = uint8_t(wrong >> 8);
    ack[7] = uint8_t(wrong);
  }
  mLastRequestId = id;
  mLastRequestAddress = fromAddress;
  mLastRequestPort = fromPort;
  // Kept before the faults below decide whether it is sent, so that a retry after a drop finds its
  // answer.
  mLastAck = ack;
  mLastAckLost = loseAck;
  // A request that wants no acknowledgement has been carried out and remembered all the same.
  if (!wantsAck) return replies;
  if (loseAck) {
    debug("fault: lost the acknowledgement of a write to " +
          std::to_string(mFaults.mLoseWriteAcks));
    return replies;
  }

  // Counts from 1 since setFaults, and only answers that get this far, so lost ones and repeats do
  // not shift the number.
  ++mAckCount;
  if (mFaults.mDropAck && mAckCount == mFaults.mDropAck) {
    debug("fault: dropped acknowledgement " + std::to_string(mAckCount));
    return replies;
  }
  SEmulatorReply reply{ack, 0, mFaults.mWrongSourcePort};
  if (mFaults.mDelayEveryAck || (mFaults.mDelayAck && mAckCount == mFaults.mDelayAck) ||
      mIsAckDelayed) {
    reply.mDelayMs = mFaults.mDelayMs;
  }
  replies.push_back(reply);
  // The second copy has the same id and the same delay as the first.
  if (mFaults.mDuplicateAck) replies.push_back(reply);
  return replies;
}

// No timer runs in the sensor: control expires, the write lock ends and restarts happen only when
// this is called, so the caller must do so regularly.
void CEmulatedSensor::tick(uint64_t nowMs) {
  std::lock_guard<std::mutex> lock(mMutex);
  mClockMs = nowMs;
  if (mControllerPort) {
    const uint32_t timeout = bootstrapWord(B::sHeartbeatTimeoutInMSAddress);
    // With a time-out of 3000 and the last contact at 10000, control is released at the first call
    // after 13000.
    const bool expired = nowMs > mLastControllerMs + timeout;
    // Counted from when control was taken, not from the last contact, so a host that keeps its
    // heartbeat up loses control too.
    const bool dropped = mFaults.mDropControlAfterS &&
                         nowMs > mControlTakenMs + 1000ull * mFaults.mDropControlAfterS;
    if (expired || dropped) {
      debug(expired ? "heartbeat time-out: control released" : "fault: control dropped");
      // Only control goes; a running acquisition is not stopped here.
      mControllerAddress = 0;
      mControllerPort = 0;
      bootstrapWord(B::sControlChannelPrivilegeAddress) = 0;
    }
  }
  if (mWriteLockUntilMs && nowMs >= mWriteLockUntilMs) {
    mWriteLockUntilMs = 0;
    // Installed: the lock reads false for a moment before the restart.
    if (mFirmwareWritten) mRestartAtMs = nowMs + sFirmwareRestartDelayMs;
  }
  // The case without a lock time. After the block above has set the restart time, this one does
  // not move it.
  if (mFirmwareWritten && mWriteLockUntilMs == 0 && mRestartAtMs == 0)
    mRestartAtMs = nowMs + sFirmwareRestartDelayMs;
  if (mFirmwareWritten && mRestartAtMs != 0 && nowMs >= mRestartAtMs) {
    mFirmwareWritten = false;
    mRestartAtMs = 0;
    // A model that does not restart only has its marks cleared and keeps its settings.
    if (mModel.mRestartAfterFirmware) {
      debug("firmware installed: restart");
      reset(nowMs);
      // Until then handleDatagram leaves requests unanswered, as during a real boot.
      mRebootingUntilMs = nowMs + mModel.mFirmwareRebootMs;
    }
  }
  if (mFaults.mRestartAfterS && !mRestarted &&
      nowMs > mStartMs + 1000ull * mFaults.mRestartAfterS) {
    // Allows this restart once; without it the time would be up again after each reset.
    mRestarted = true;
    debug("fault: restart");
    reset(nowMs);
  }
}

std::string CEmulatedSensor::getSerial() const { return mModel.mSerial; }

std::string CEmulatedSensor::getDescription() const { return mDescription; }

// readWord reports this port to hosts, unless the zero-port fault is on.
void CEmulatedSensor::setStreamSourcePort(uint16_t port) {
  std::lock_guard<std::mutex> lock(mMutex);
  mStreamSourcePort = port;
}

// Reads a feature for a test without a request. A selector of 0 or more names a bank directly and
// leaves the host's selection alone; a negative one takes the selected bank.
int64_t CEmulatedSensor::getInteger(const std::string& name, int64_t selector) {
  std::lock_guard<std::mutex> lock(mMutex);
  const SEmulatorFeature* f = mTable.find(name);
  if (!f) return 0;
  if (selector >= 0 && !f->mSelector.empty()) {
    auto it = mValues.find(key(*f, selector));
    if (it != mValues.end()) return it->second;
    if (name == "ROIWidth" || name == "ROIWidthDesired") return mModel.mWidthMax;
    if (name == "ROIHeight" || name == "ROIHeightDesired") return mModel.mHeightMax;
    return f->mDefault;
  }
  // Features that cannot be negative are read as a host would, faults included. The others avoid
  // readFeature, whose unsigned result would turn -1 into 4294967295.
  return int64_t(f->mKind == K::Integer && f->mMin >= 0 ? int64_t(readFeature(*f)) : stored(name));
}

// Gives the written value or the default; the temperature that readFeature works out is not
// consulted here.
double CEmulatedSensor::getFloat(const std::string& name, int64_t selector) {
  std::lock_guard<std::mutex> lock(mMutex);
  const SEmulatorFeature* f = mTable.find(name);
  if (!f || f->mKind != K::Float) return 0;
  auto it = mFloats.find(key(*f, selector));
  return it == mFloats.end() ? f->mFloatDefault : it->second;
}

// Takes the same way as a host's read, so faults apply; a refused address gives 0.
uint32_t CEmulatedSensor::readRegister(uint32_t address) {
  std::lock_guard<std::mutex> lock(mMutex);
  uint32_t value = 0;
  (void)readWord(address, value);
  return value;
}

// Returns a copy, which stays valid after the lock is released. An unknown name gives no bytes.
std::vector<uint8_t> CEmulatedSensor::getFile(const std::string& name) {
  std::lock_guard<std::mutex> lock(mMutex);
  if (name == mFiles[sLutFile].mName) ensureLookUpTable();
  for (const auto& f : mFiles) {
    if (f.mName == name) return f.mData;
  }
  return {};
}

bool CEmulatedSensor::hasControl() {
  std::lock_guard<std::mutex> lock(mMutex);
  return mControllerPort != 0;
}

std::vector<SEmulatorWrite> CEmulatedSensor::getWriteLog() {
  std::lock_guard<std::mutex> lock(mMutex);
  return mWriteLog;
}

void CEmulatedSensor::clearWriteLog() {
  std::lock_guard<std::mutex> lock(mMutex);
  mWriteLog.clear();
}

// The observer runs inside handleDatagram with the mutex held, so it must not call a method that
// locks: the mutex is not recursive.
void CEmulatedSensor::setWriteObserver(std::function<void(const SEmulatorWrite&)> observer) {
  std::lock_guard<std::mutex> lock(mMutex);
  mWriteObserver = std::move(observer);
}

// The counters start again, so "the third acknowledgement" means the third from now. The part for
// the stream is not taken over here; setStreamFaults does that.
void CEmulatedSensor::setFaults(const SEmulatorFaults& faults) {
  std::lock_guard<std::mutex> lock(mMutex);
  mFaults = faults;
  mAckCount = 0;
  mAcquisitionStarts = 0;
}

void CEmulatedSensor::restart(uint64_t nowMs) {
  std::lock_guard<std::mutex> lock(mMutex);
  reset(nowMs);
}

// As with the write observer, the sink is called under the lock.
void CEmulatedSensor::setDebugSink(std::function<void(const std::string&)> sink) {
  std::lock_guard<std::mutex> lock(mMutex);
  mDebugSink = std::move(sink);
}

// Carries out the commands that concern the stream, called by writeFeature once the value is
// accepted. It only changes state and queues; packets leave through takeStream or takeUrgent.
void CEmulatedSensor::onStreamWrite(const std::string& name, uint32_t value, uint64_t nowMs) {
  if (name == "GevSCPSFireTestPacket") {
    mFireTestPacket = value != 0;
    if (mFireTestPacket)
      queueTestPacket(bootstrapWord(B::sStreamChannel0StreamChannelPacketSizeAddress) & 0xFFFF);
  } else if (name == "AcquisitionStart" && value) {
    mAcquiring = true;
    mNextBlockId = mStreamFaults.mFirstBlockId;
    mBlocksThisAcquisition = 0;
    mBlocksQueued = 0;
    mDataPacketsSent = 0;
    // The first block of a timed source is due at once, not after a period.
    mNextBlockUs = nowMs * 1000;
    mSoftwareTriggers = 0;
    // The payload may have changed since the last start, and with it how many blocks fit in the
    // memory limit.
    sizeRing();
  } else if ((name == "AcquisitionStop" || name == "AcquisitionAbort") && value) {
    mAcquiring = false;
    // A stop lets the packets already queued go out; an abort drops them and the delayed ones.
    if (name == "AcquisitionAbort") {
      mPending.clear();
      mDelayedStream.clear();
    }
  } else if (name == "TriggerSoftware" && value) {
    // Counted, so two triggers between turns give two blocks. A new start forgets those left over.
    ++mSoftwareTriggers;
  }
}

namespace {

// The 20-byte extended-id header; the status word goes little-endian on these sensors.
void writeHeader(uint8_t* h, uint16_t status, uint8_t format, uint64_t blockId, uint32_t packetId,
                 bool resent) {
  // Other code relies on this layout: queueBlock reads the format from the low bits of byte 4 (1
  // leader, 2 trailer, 3 payload, 4 test packet), and resendFromBlock sets bit 0 of byte 3.
  h[0] = uint8_t(status);
  h[1] = uint8_t(status >> 8);
  h[2] = 0;
  h[3] = resent ? 1 : 0;
  h[4] = uint8_t(0x80 | format);
  h[5] = h[6] = h[7] = 0;
  for (int i = 0; i < 8; ++i) h[8 + i] = uint8_t(blockId >> (56 - 8 * i));
  for (int i = 0; i < 4; ++i) h[16 + i] = uint8_t(packetId >> (24 - 8 * i));
}

constexpr size_t sHeaderSize = 20;
constexpr size_t sTurnBytes = size_t(256) << 10;
// The emulator's loop answers control requests only between turns. A turn of slow blocks (a
// sanitizer's build on a loaded machine: 30 ms of processor time stretched to 1.4 s) outlasted
// the host's four request time-outs, and the host rightly took the sensor for lost.
constexpr auto sTurnTime = std::chrono::milliseconds(2);

}  // namespace

// Bytes [offset, offset + n) of a live image: line y is the ramp from (y + id) & 255.
void CEmulatedSensor::fillImage(const void* context, uint8_t* to, size_t offset, size_t n) {
  const SImageFill& f = *static_cast<const SImageFill*>(context);
  size_t y = offset / f.mColumns, x = offset % f.mColumns;
  while (n) {
    const size_t k = std::min(n, f.mColumns - x);
    std::memcpy(to, f.mRamp + ((y + f.mId) & 255) + x, k);
    to += k;
    n -= k;
    x = 0;
    ++y;
  }
}

void CEmulatedSensor::sizeRing() {
  // Recent blocks for resends: the model's count, or fewer of large images.
  // The slots stay allocated: the sender may still be sending from them.
  const size_t block = std::max<size_t>(1, size_t(computed("PayloadSize")));
  const size_t slots =
      std::clamp<uint32_t>(mModel.mResendRingBlocks, 1, mModel.sResendRingBlocksMax);
  const uint64_t bytes =
      uint64_t(std::clamp<uint32_t>(mModel.mResendRingMiB, 1, mModel.sResendRingMiBMax)) << 20;
  if (mRing.size() != slots) mRing.resize(slots);
  // 64 MiB hold 32 blocks of 2 MiB. Of 10 MiB blocks only 6 would fit, which the next line raises
  // to 8.
  const size_t fit = size_t(std::min<uint64_t>(slots, bytes / block));
  // The floor of 8 wins over the memory limit, but not over a smaller count in the model.
  mRingSlots = std::max(std::min<size_t>(8, slots), fit);
  // After the ring shrinks, the next index could point outside the part in use.
  if (mRingNext >= mRingSlots) mRingNext = 0;
}

// Slot -1 marks bytes that lie in mScratch. An offset is kept and no pointer, because the vector
// may move as it grows; takeStream and takeUrgent turn it into a pointer at the end.
void CEmulatedSensor::queueCopy(const uint8_t* data, size_t size, uint8_t flags) {
  mPending.push_back({-1, uint32_t(mScratch.size()), uint32_t(size), flags});
  mScratch.insert(mScratch.end(), data, data + size);
}

void CEmulatedSensor::queueTestPacket(uint32_t size) {
  const SEmulatorStreamFaults& f = mStreamFaults;
  if (f.mNoTestPackets) return;
  // Test packets carry no block; their size counts the IP and UDP headers.
  const int64_t bytes = int64_t(size) - 28 - f.mTestPacketSizeError;
  // Without a size fault, 1500 gives a datagram of 1472 bytes. A size that cannot hold the header
  // sends nothing.
  if (bytes < int64_t(sHeaderSize)) return;
  std::vector<uint8_t> packet(size_t(bytes), 0);
  writeHeader(packet.data(), 0, 4, 0, 0, false);
  for (size_t i = sHeaderSize; i < packet.size(); ++i) packet[i] = uint8_t(i);
  // Alone: a test packet must never ride in a segmented send with others.
  queueCopy(packet.data(), packet.size(),
            SEmulatorStreamPacket::sAlone |
                (f.mTestPacketsAlways ? SEmulatorStreamPacket::sFragmentable : 0));
}

uint64_t CEmulatedSensor::nextBlockId() {
  // mBlocksQueued + 1 is the number of the block being made. With a gap every tenth and ids from
  // 1, the blocks get 1 to 9, then 11.
  if (mStreamFaults.mBlockIdGapEveryNth &&
      (mBlocksQueued + 1) % mStreamFaults.mBlockIdGapEveryNth == 0)
    ++mNextBlockId;
  return mNextBlockId++;
}

// For data that lies in memory in one piece: wraps it in a copying fill function, so that both
// forms share one layout.
size_t CEmulatedSensor::buildBlock(uint64_t id, const std::vector<uint8_t>* leaderBody,
                                   const uint8_t* data, size_t size,
                                   const std::vector<uint8_t>* trailerBody, uint16_t status) {
  auto copy = [](const void* from, uint8_t* to, size_t offset, size_t n) {
    std::memcpy(to, static_cast<const uint8_t*>(from) + offset, n);
  };
  return buildBlock(id, leaderBody, size, copy, data, trailerBody, status);
}

size_t CEmulatedSensor::buildBlock(uint64_t id, const std::vector<uint8_t>* leaderBody, size_t size,
                                   TFill fill, const void* context,
                                   const std::vector<uint8_t>* trailerBody, uint16_t status) {
  if (mRing.empty()) sizeRing();
  // Takes the oldest slot in use; the block it held can no longer be resent.
  const size_t slot = mRingNext;
  mRingNext = (mRingNext + 1) % mRingSlots;
  layOutBlock(mRing[slot], bootstrapWord(B::sStreamChannel0StreamChannelPacketSizeAddress) & 0xFFFF,
              id, leaderBody, size, fill, context, trailerBody, status);
  return slot;
}

// Writes a block as finished datagrams in one buffer and notes where each begins. The leader has
// packet id 0, the data starts at 1 with or without a leader, and the trailer follows the last. It
// touches only the given block and arguments, no member of the sensor.
void CEmulatedSensor::layOutBlock(SBlock& block, uint32_t packetSize, uint64_t id,
                                  const std::vector<uint8_t>* leaderBody, size_t size, TFill fill,
                                  const void* context, const std::vector<uint8_t>* trailerBody,
                                  uint16_t status) {
  block.mId = id;
  block.mHeld = true;
  block.mPackets.clear();
  // The payload room the host computes: packet size less IP, UDP and GVSP headers.
  const size_t room = packetSize > 28 + sHeaderSize + 4 ? packetSize - 28 - sHeaderSize : 512;
  // Rounded up: a packet size of 1500 leaves room for 1452, so 4000 bytes become packets of 1452,
  // 1452 and 1096.
  const size_t payloads = (size + room - 1) / room;
  const size_t total = (leaderBody ? sHeaderSize + leaderBody->size() : 0) +
                       payloads * sHeaderSize + size +
                       (trailerBody ? sHeaderSize + trailerBody->size() : 0);
  // Grows but never shrinks, so a slot used again for blocks of one size allocates nothing.
  if (block.mBytes.size() < total) block.mBytes.resize(total);
  uint8_t* out = block.mBytes.data();
  size_t at = 0;
  uint32_t packetId = 0;
  auto packet = [&](uint8_t format, const uint8_t* body, size_t n) {
    writeHeader(out + at, status, format, id, packetId, false);
    if (body) std::memcpy(out + at + sHeaderSize, body, n);
    block.mPackets.push_back({uint32_t(at), uint32_t(sHeaderSize + n), packetId});
    at += sHeaderSize + n;
  };
  if (leaderBody) packet(1, leaderBody->data(), leaderBody->size());
  for (size_t i = 0; i < payloads; ++i) {
    ++packetId;
    const size_t n = std::min(room, size - i * room);
    // Fills the data straight into its place behind the header. This must come before packet(),
    // which moves the position on.
    fill(context, out + at + sHeaderSize, i * room, n);
    packet(3, nullptr, n);
  }
  ++packetId;
  if (trailerBody) packet(2, trailerBody->data(), trailerBody->size());
}

// Queues a block's packets by slot and offset without copying them, and applies the stream faults
// on the way. Dropped packets stay in the slot, so a host can still ask for them.
void CEmulatedSensor::queueBlock(size_t slot, uint64_t nowUs) {
  const SEmulatorStreamFaults& f = mStreamFaults;
  const SBlock& block = mRing[slot];
  ++mBlocksQueued;
  ++mBlocksSent;
  // True for each nth count; an n of 0 switches the fault off.
  auto every = [](uint64_t count, uint32_t n) { return n && count % n == 0; };
  // A lost block is as if the sensor never had it: nothing to resend either.
  const bool lost = f.mLoseBlockEveryNth && mBlocksQueued >= f.mLoseBlockEveryNth &&
                    mBlocksQueued % f.mLoseBlockEveryNth < std::max<uint32_t>(1, f.mLoseBlockRun);
  // With every tenth and a run of 3, blocks 10 to 12 and 20 to 22 are lost. Once not held, resend
  // answers for them as unavailable, unlike for a block that was merely dropped.
  if (lost) mRing[slot].mHeld = false;
  const bool dropBlock = lost || every(mBlocksQueued, f.mDropBlockEveryNth);
  // Cuts packets from the end, the trailer among them, but never more than the block has.
  const size_t tail = every(mBlocksQueued, f.mDropTailEveryNth)
                          ? std::min<size_t>(f.mDropTailPackets, block.mPackets.size())
                          : 0;
  int64_t held = -1;  // a reordered packet waiting for its successor
  for (size_t i = 0; i < block.mPackets.size(); ++i) {
    const SPacketSpan& p = block.mPackets[i];
    const uint8_t* bytes = block.mBytes.data() + p.mOffset;
    const bool payload = (bytes[4] & 0x0F) == 3;
    bool drop = dropBlock || i >= block.mPackets.size() - tail;
    bool twice = false, late = false, reorder = false;
    if (payload) {
      // Counts data packets since the start, dropped ones too, so that the faults by number hit
      // the same packets in each run.
      ++mDataPacketsSent;
      drop = drop || every(mDataPacketsSent, f.mDropEveryNth);
      if (f.mDropPercent) {
        mRandom = mRandom * 1103515245u + 12345u;
        // The upper bits are used because the low bits of such a generator repeat after few steps.
        // At 5 percent, the results 0 to 4 drop the packet.
        drop = drop || (mRandom >> 16) % 100 < f.mDropPercent;
      }
      twice = every(mDataPacketsSent, f.mDuplicateEveryNth);
      late = every(mDataPacketsSent, f.mDelayEveryNth);
      // The last packet has no successor to change places with.
      reorder = every(mDataPacketsSent, f.mReorderEveryNth) && i + 1 < block.mPackets.size();
    }
    if (drop) continue;
    if (late) {
      // The bytes are copied, since the slot may hold another block by the time they are due.
      mDelayedStream.push_back(
          {nowUs + 1000ull * f.mDelayMs, std::vector<uint8_t>(bytes, bytes + p.mSize)});
      continue;
    }
    // Only one packet waits at a time; a second one hit meanwhile is sent as usual.
    if (reorder && held < 0) {
      held = int64_t(i);
      continue;
    }
    mPending.push_back({int32_t(slot), p.mOffset, p.mSize, 0});
    if (twice) mPending.push_back({int32_t(slot), p.mOffset, p.mSize, 0});
    // Sent right after the next packet that goes out: with packet 5 held, the order is 6, 5, 7.
    if (held >= 0) {
      const SPacketSpan& h = block.mPackets[size_t(held)];
      mPending.push_back({int32_t(slot), h.mOffset, h.mSize, 0});
      held = -1;
    }
  }
  // Reached when everything after the held packet was dropped or delayed; it must still go out.
  if (held >= 0) {
    const SPacketSpan& h = block.mPackets[size_t(held)];
    mPending.push_back({int32_t(slot), h.mOffset, h.mSize, 0});
  }
}

void CEmulatedSensor::produceBlock(uint64_t nowUs, uint64_t triggerUs) {
  // The layout is read once per turn: feature lookups cost more than a block.
  const SLayout& l = mLayout;
  const int64_t component = l.mComponent;
  const uint64_t id = nextBlockId();
  // The trigger's time in clock ticks: a clock of 100 MHz gives 100 ticks for each microsecond.
  const uint64_t ticks = triggerUs * (mModel.mClockTicksPerSecond / 1000000);
  const uint32_t columns = l.mColumns;
  const uint32_t rows = l.mRows;
  const uint16_t status =
      mStreamFaults.mStatusEveryNth && (mBlocksQueued + 1) % mStreamFaults.mStatusEveryNth == 0
          ? mStreamFaults.mStatus
          : 0;
  // Candidate blocks are built and queued by their own function; nothing below applies to them.
  if (component == 3) return produceRawCandidateBlock(id, status, nowUs);
  bool leader = true, trailer = true;
  uint32_t sizeX = columns, sizeY = rows;
  uint32_t pixelFormat = 0x01080001;  // Mono8
  const bool objects = mModel.mScene == EEmulatorScene::Objects;
  if (component == 1 && objects) {
    produceSceneImage(columns, rows);
  } else if (component == 1) {
    // A moving diagonal pattern, so that frames differ: each line is a window
    // of a ramp, written straight into the ring slot's packets.
    if (mRamp.size() < columns + 512) {
      mRamp.resize(columns + 512);
      for (size_t i = 0; i < mRamp.size(); ++i) mRamp[i] = uint8_t(i);
    }
  } else {
    // One profile: a surface moving with the block id, with steps. What does
    // not move (intensity, thickness, zeros) is written when the layout changes.
    const uint32_t bytes = l.mPayloadSize;
    const uint32_t shift = l.mShift;
    // Packs the three values that decide the fixed part into one number, with 24 bits for the
    // columns and 8 for the shift.
    const uint64_t key = uint64_t(bytes) << 32 | uint64_t(columns) << 8 | shift;
    if (objects) {
      // All exposures of one profile show the same scene: with two exposures, blocks 0 and 1 are
      // profile 0, blocks 2 and 3 profile 1.
      produceSceneProfile(columns, mBlocksThisAcquisition / l.mExposures);
      mIntensityExposure = UINT32_MAX;
    } else if (mProfileKey != key || mBlockData.size() < bytes) {
      mProfileKey = key;
      if (mBlockData.size() < bytes) mBlockData.resize(bytes);
      std::memset(mBlockData.data(), 0, bytes);
      // No exposure has this number, so intensity and thickness are written again below.
      mIntensityExposure = UINT32_MAX;
      // Rows of the surface for a ramp position, without and with the step, twice
      // over, so that any run of 128 columns is one window.
      mProfileRamp.resize(2 * 2 * 512);
      for (uint32_t step = 0; step < 2; ++step) {
        for (uint32_t i = 0; i < 512; ++i) {
          // Ramp position 300 with the step gives 200 + 44 + 100 = 344, before the shift.
          const uint16_t value = uint16_t((200 + (i & 255) + step * 100) << shift);
          mProfileRamp[2 * (step * 512 + i)] = uint8_t(value);
          mProfileRamp[2 * (step * 512 + i) + 1] = uint8_t(value >> 8);
        }
      }
    }
    uint8_t* data = mBlockData.data();
    const uint32_t move = uint32_t(id % 256);
    // Row 200 + ((x + move) & 255), 100 more in every other run of 128 columns.
    for (uint32_t x = 0; !objects && x < columns; x += 128) {
      const uint32_t run = std::min<uint32_t>(128, columns - x);
      // The start is at most 255 and a run at most 128, so the window ends inside its half of 512
      // entries.
      const uint8_t* window = &mProfileRamp[2 * (((x >> 7) & 1) * 512 + ((x + move) & 255))];
      std::memcpy(data + 2 * size_t(x), window, 2 * size_t(run));
    }
    // With n > 1 exposures, exposure e loses the line in runs of 16 columns r with
    // r mod (n + 1) = e + 1, so that a merge has gaps to fill and runs both exposures found.
    const uint64_t k = mBlocksThisAcquisition, n = l.mSequenceLength;
    // Exposures take turns block by block: with two, the blocks are 0, 1, 0, 1.
    const uint32_t exposure = uint32_t(k % l.mExposures);
    if (objects && exposure > 0) {
      // Each later exposure 30 darker and 2 thicker, as below.
      for (uint32_t x = 0; x < columns; ++x) {
        uint8_t& intensity = data[2 * size_t(columns) + x];
        // 0 stands for a column without a line and stays 0. Others never fall below 1, so
        // darkening does not turn them into gaps.
        if (intensity == 0) continue;
        intensity = uint8_t(std::max(1, int(intensity) - 30 * int(exposure & 3)));
        data[3 * size_t(columns) + x] = uint8_t(data[3 * size_t(columns) + x] + 2 * (exposure & 3));
      }
    }
    // Intensity 100 + x mod 100 and thickness 4 + x mod 8 for the first exposure; each later
    // one 30 darker and 2 thicker, so that the merge's optimal-value measures choose.
    if (!objects && mIntensityExposure != exposure) {
      mIntensityExposure = exposure;
      for (uint32_t x = 0; x < columns; ++x) {
        // The mask limits the darkening to 90, so the darkest value is 100 - 90 = 10 and nothing
        // wraps below 0.
        data[2 * size_t(columns) + x] = uint8_t(100 + x % 100 - 30 * (exposure & 3));
        data[3 * size_t(columns) + x] = uint8_t(4 + (x & 7) + 2 * (exposure & 3));
      }
    }
    if (l.mExposures > 1) {
      // With two exposures the pattern repeats every 48 columns: exposure 0 loses 16 to 31 and 64
      // to 79, exposure 1 loses 32 to 47 and 80 to 95.
      for (uint32_t x = 16 * (exposure + 1); x < columns; x += 16 * (l.mExposures + 1))
        std::memset(data + 2 * size_t(x), 0, 2 * size_t(std::min<uint32_t>(16, columns - x)));
    }
    // The extended-data record behind its 8-byte prefix, little-endian:
    // sequence number (from 1), profile index (1..N), exposure, time stamp,
    // status word and scan period in clock ticks.
    uint8_t* record = data + 4 * size_t(columns) + 8;
    // Writes the low 32 bits only, so the time stamp in the record wraps while the leader carries
    // all 64.
    auto le32 = [record](size_t at, uint64_t v) {
      for (int i = 0; i < 4; ++i) record[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    // With a sequence length of 3, block 5 (from 0) gets sequence 2 and profile index 3. Without a
    // length the sequence stays 1 and the index runs on.
    le32(0, n ? k / n + 1 : 1);
    le32(4, id);
    le32(8, n ? k % n + 1 : k + 1);
    le32(12, l.mExposureTicks[exposure]);
    le32(24, ticks);
    le32(256, 0);
    le32(260, l.mScanPeriodTicks);
    leader = l.mLeader;
    trailer = l.mTrailer;
    // The host takes profile leaders of 16-bit mono only, one line.
    pixelFormat = 0x01100007;
    // The whole payload, extended data included, passes as one line of 16-bit pixels: 4308 bytes
    // give 2154.
    sizeX = bytes / 2;
    sizeY = 1;
  }
  std::vector<uint8_t>& leaderBody = mLeaderBody;
  std::vector<uint8_t>& trailerBody = mTrailerBody;
  // Members that are cleared and refilled, so that their memory is reused from block to block.
  leaderBody.clear();
  trailerBody.clear();
  if (leader) {
    put16(leaderBody, 0);
    put16(leaderBody, 1);  // payload type image
    put32(leaderBody, uint32_t(ticks >> 32));
    put32(leaderBody, uint32_t(ticks));
    put32(leaderBody, pixelFormat);
    put32(leaderBody, sizeX);
    put32(leaderBody, sizeY);
    put32(leaderBody, 0);
    put32(leaderBody, 0);
    put16(leaderBody, 0);
    put16(leaderBody, 0);
  }
  if (trailer) {
    put16(trailerBody, 0);
    put16(trailerBody, 1);
    put32(trailerBody, sizeY);
  }
  size_t slot = 0;
  if (component == 1 && objects) {
    slot = buildBlock(id, &leaderBody, mImage.data(), size_t(columns) * rows, &trailerBody, status);
  } else if (component == 1) {
    // A local is enough as context, because buildBlock has called the fill function for all data
    // before it returns.
    const SImageFill fill{mRamp.data(), columns, id};
    slot = buildBlock(id, &leaderBody, size_t(columns) * rows, &fillImage, &fill, &trailerBody,
                      status);
  } else {
    slot = buildBlock(id, leader ? &leaderBody : nullptr, mBlockData.data(), l.mPayloadSize,
                      trailer ? &trailerBody : nullptr, status);
  }
  queueBlock(slot, nowUs);
  // Raised last, since the profile, exposure and sequence numbers above count from 0.
  ++mBlocksThisAcquisition;
}

// Puts the scene's profile into mBlockData, computing it only at its first use. The cache holds
// one period of profiles for the present layout.
void CEmulatedSensor::produceSceneProfile(uint32_t columns, uint64_t profile) {
  const SLayout& l = mLayout;
  const SEmulatorSceneWindow& w = l.mWindow;
  const uint64_t key[] = {
      l.mPayloadSize,
      columns,
      w.mLeft,
      w.mTop,
      w.mWidth,
      w.mHeight,
      (uint64_t(w.mHorizontalFactor) << 32) | (uint64_t(w.mVerticalFactor) << 8) | w.mShift};
  // Any change of size or window makes the kept profiles wrong, so all are forgotten.
  if (std::memcmp(key, mSceneKey, sizeof key) != 0) {
    std::memcpy(mSceneKey, key, sizeof key);
    mSceneProfiles.assign(size_t(CEmulatorScene::sPeriodProfiles) * 4 * columns, 0);
    mSceneProfileMade.assign(CEmulatorScene::sPeriodProfiles, false);
  }
  if (mBlockData.size() < l.mPayloadSize) mBlockData.resize(l.mPayloadSize);
  std::memset(mBlockData.data(), 0, l.mPayloadSize);
  const size_t bytes = std::min<size_t>(4 * size_t(columns), l.mPayloadSize);
  // The scene repeats with its period: each position is computed once per layout.
  const size_t at = size_t(profile % CEmulatorScene::sPeriodProfiles);
  uint8_t* cached = &mSceneProfiles[at * 4 * columns];
  if (!mSceneProfileMade[at]) {
    // Rows, intensity and thickness lie in the cache as they do in the payload, so one copy moves
    // all three.
    mScene.profile(w, columns, profile, cached, cached + 2 * size_t(columns),
                   cached + 3 * size_t(columns));
    mSceneProfileMade[at] = true;
  }
  // Copied and not used in place, because the caller changes it for each exposure.
  std::memcpy(mBlockData.data(), cached, bytes);
}

void CEmulatedSensor::produceSceneImage(uint32_t columns, uint32_t rows) {
  const size_t size = size_t(columns) * rows;
  // The columns are compared as well, because 100 by 200 and 200 by 100 have the same size.
  if (mImageBackground.size() != size || mImageColumns != columns) {
    mImageBackground.resize(size);
    mImageColumns = columns;
    CEmulatorScene::imageBackground(columns, rows, mImageBackground.data());
  }
  // Starting from the clean background removes the objects drawn for the frame before.
  mImage = mImageBackground;
  // A frame shows the objects where 1000 profiles a second would have them.
  const uint64_t profile = mBlocksThisAcquisition * 33;
  mScene.drawLine(mLayout.mWindow, columns, rows, profile, mImage.data());
}

// Counts the request, then looks for the block among the file blocks and in the ring. The answers
// are only queued here; takeStream or takeUrgent hands them out.
void CEmulatedSensor::resend(uint64_t blockId, uint32_t first, uint32_t last) {
  mResendRequests.mCount += 1;
  // Both ends are included: 5 to 9 counts 5 packets. A range the wrong way round counts as a
  // request for none.
  if (last >= first) mResendRequests.mPackets += uint64_t(last) - first + 1;
  if (mDebugSink)
    debug("resend block " + std::to_string(blockId) + " packets " + std::to_string(first) + ".." +
          std::to_string(last));
  if (resendFileBlock(blockId, first, last)) return;
  for (const auto& block : mRing) {
    if (!block.mHeld || block.mId != blockId) continue;
    resendFromBlock(block, first, last);
    return;
  }
  // No longer held: every asked packet is unavailable.
  queueUnavailable(blockId, first, last, sUnavailableAnswersMax);
}

// Asked for packets 4 to 8 of a block that has 0 to 5, it sends 4 and 5 again and reports 6 to 8
// as unavailable.
void CEmulatedSensor::resendFromBlock(const SBlock& block, uint32_t first, uint32_t last) {
  // The packet ids run without a gap from the block's first (0 with a leader, else 1);
  // what the block does not have (no leader, no trailer, past the last) is unavailable.
  const uint32_t low = block.mPackets.empty() ? 1 : block.mPackets.front().mPacketId;
  const uint32_t high = block.mPackets.empty() ? 0 : block.mPackets.back().mPacketId;
  size_t answered = 0;
  if (first < low) {
    const uint32_t end = std::min(last, low - 1);
    answered += queueUnavailable(block.mId, first, end, sUnavailableAnswersMax);
  }
  for (uint64_t id = std::max(first, low); id <= std::min(last, high); ++id) {
    const SPacketSpan& p = block.mPackets[size_t(id - low)];
    const size_t at = mScratch.size();
    queueCopy(block.mBytes.data() + p.mOffset, p.mSize);
    // The mark is set on the copy in mScratch, so the block in the ring stays as it was first
    // sent.
    mScratch[at + 3] |= 1;  // resent
  }
  // The limit covers both ends together: what the front has used is taken off here.
  if (last > high && !block.mPackets.empty() && answered < sUnavailableAnswersMax)
    queueUnavailable(block.mId, std::max(first, high + 1), last, sUnavailableAnswersMax - answered);
}

size_t CEmulatedSensor::queueUnavailable(uint64_t blockId, uint32_t first, uint32_t last,
                                         size_t most) {
  size_t n = 0;
  // The counter has 64 bits, because a last id of 0xFFFFFFFF would otherwise never be passed. The
  // limit keeps such a request from queuing billions of answers.
  for (uint64_t packetId = first; packetId <= last && n < most; ++packetId, ++n) {
    uint8_t header[sHeaderSize];
    writeHeader(header, uint16_t(EGigEVisionStatus::PacketUnavailable), 3, blockId,
                uint32_t(packetId), true);
    queueCopy(header, sizeof header);
  }
  return n;
}

// Makes what is due and hands out everything queued; false means there is nothing to send. The
// output points into ring slots, so the caller must have finished sending it before the next call.
bool CEmulatedSensor::takeStream(uint64_t nowUs, SEmulatorStreamOutput& out) {
  std::lock_guard<std::mutex> lock(mMutex);
  const uint32_t scp = bootstrapWord(B::sStreamChannel0StreamChannelPortAddress) & 0xFFFF;
  const uint32_t destination =
      bootstrapWord(B::sStreamChannel0StreamChannelDestinationAddressAddress);
  // Without a port or an address the queued packets are thrown away, but a running acquisition
  // stays on and its blocks go on once both are set.
  if (!scp || !destination) {
    mPending.clear();
    mScratch.clear();
    mDelayedStream.clear();
    return false;
  }
  queueFileBlock(nowUs);
  if (mFileStreamPending && !mFileBuild.valid()) startFileStream(nowUs);
  // Delayed packets that are due go out ahead of this turn's new blocks. After an erase the next
  // one has moved to the same index, so i stays.
  for (size_t i = 0; i < mDelayedStream.size();) {
    if (mDelayedStream[i].mDueUs <= nowUs) {
      queueCopy(mDelayedStream[i].mBytes.data(), mDelayedStream[i].mBytes.size());
      mDelayedStream.erase(mDelayedStream.begin() + long(i));
    } else {
      ++i;
    }
  }
  if (mAcquiring) {
    const int64_t component = stored("ComponentSelector");
    // A snapshot of the features for this turn; produceBlock reads it instead of the registers.
    mLayout = SLayout();
    mLayout.mComponent = component;
    mLayout.mColumns = uint32_t(computed("Width"));
    mLayout.mRows = uint32_t(computed("Height"));
    mLayout.mPayloadSize = uint32_t(computed("PayloadSize"));
    mLayout.mShift = uint32_t(stored("ZilgCogBitshift"));
    mLayout.mLeader = stored("SendGVSPImageLeader") != 0;
    mLayout.mTrailer = stored("SendGVSPImageTrailer") != 0;
    int64_t left = 0, top = 0, right = 0, bottom = 0;
    regionBounds(left, top, right, bottom);
    SEmulatorSceneWindow& window = mLayout.mWindow;
    window.mLeft = uint32_t(std::max<int64_t>(0, left));
    window.mTop = uint32_t(std::max<int64_t>(0, top));
    window.mWidth = uint32_t(std::max<int64_t>(0, right - left));
    window.mHeight = uint32_t(std::max<int64_t>(0, bottom - top));
    window.mHorizontalFactor =
        (stored("BinningHorizontal") ? 2 : 1) * (stored("SubsamplingHorizontal") ? 2 : 1);
    window.mVerticalFactor =
        (stored("BinningVertical") ? 2 : 1) * (stored("SubsamplingVertical") ? 2 : 1);
    window.mShift = mLayout.mShift;
    // The data trigger is the ExposureStart entry's source.
    const auto it = mValues.find("TriggerSource@4");
    const int64_t source = it == mValues.end() ? 4 : it->second;
    uint64_t periodUs = component == 1 ? 33333 : 1000;
    // Source 3 runs on the internal frequency: 2000 gives a period of 500 microseconds. The other
    // timed sources keep about 30 images or 1000 profiles a second.
    if (source == 3)
      periodUs = std::max<uint64_t>(
          1, 1000000 / uint64_t(std::max<int64_t>(1, stored("InternalFrequency"))));
    const int64_t length = stored("SequenceLength");
    mLayout.mSequenceLength = uint64_t(std::max<int64_t>(0, length));
    mLayout.mScanPeriodTicks =
        uint32_t(std::min<uint64_t>(0xFFFFFFFFu, periodUs * mModel.mClockTicksPerSecond / 1000000));
    // At least 1, since produceBlock divides by it, and at most 8.
    mLayout.mExposures = uint32_t(std::min<int64_t>(8, std::max<int64_t>(1, stored("ExposureNb"))));
    const SEmulatorFeature* exposureTime = mTable.find("ExposureTime");
    for (uint32_t e = 0; e < mLayout.mExposures; ++e) {
      // The selected duration a host wrote, else the integer bank.
      const auto written = exposureTime ? mFloats.find(key(*exposureTime, e)) : mFloats.end();
      const double us = written != mFloats.end() ? written->second
                        : e < 4 ? double(stored("ExposureTime" + std::to_string(e + 1)))
                                : (exposureTime ? exposureTime->mFloatDefault : 100.0);
      // 100 microseconds at 100 MHz are 10000 ticks; negative times count as 0 and large ones stop
      // at the 32-bit limit.
      mLayout.mExposureTicks[e] = uint32_t(std::min<double>(
          0xFFFFFFFFu, std::max(0.0, us) * double(mModel.mClockTicksPerSecond) / 1e6));
    }
    // SingleFrame is one sequence (one block when no length is set); Continuous runs on until
    // stopped, its sequences numbered one after another.
    const uint64_t sequenceEnd =
        stored("AcquisitionMode") == 0 ? std::max<uint64_t>(1, mLayout.mSequenceLength) : 0;
    // A late turn (a slow link, or this loop itself late) catches up on the profiles its frame
    // buffer holds; a backlog beyond it is lost, as an overflowing ring buffer loses it.
    const uint64_t held =
        std::max<uint64_t>(4, std::min<uint64_t>(mModel.mFrameBufferBlocks,
                                                 (uint64_t(mModel.mFrameBufferMiB) << 20) /
                                                     std::max<uint64_t>(1, mLayout.mPayloadSize)));
    // With a period of 1000 and 64 blocks held, a turn more than 66 ms behind gives up its backlog
    // and goes on from now. Source 0 has no due times and cannot fall behind.
    if (source != 0 && nowUs > mNextBlockUs + held * periodUs + 2000) {
      const uint64_t skipped = (nowUs - mNextBlockUs) / periodUs;
      mSkippedBlocks += skipped;
      onBlocksSkipped(skipped, nowUs);
      mNextBlockUs = nowUs;
    }
    // Blocks made in one turn must not wrap the ring before they are sent, and
    // a turn stays short, so that resends wait for one large block at most.
    size_t budget = std::max<size_t>(1, mRingSlots / 2);
    size_t bytes = 0;
    const auto turnEnd = std::chrono::steady_clock::now() + sTurnTime;
    bool made = false;
    while (mAcquiring && budget-- > 0 && bytes < sTurnBytes) {
      // What is due and not made now comes in the next turns.
      if (made && std::chrono::steady_clock::now() >= turnEnd) break;
      made = true;
      if (source == 0) {
        if (!mSoftwareTriggers) break;
        --mSoftwareTriggers;
      } else if (nowUs < mNextBlockUs) {
        break;
      }
      // A turn may make several blocks: each carries its own trigger's time, as a sensor's do.
      produceBlock(nowUs, source == 0 ? nowUs : std::min(nowUs, mNextBlockUs));
      // The slot just written is the one before mRingNext; adding mRingSlots keeps the unsigned
      // subtraction from going below 0.
      bytes += mRing[(mRingNext + mRingSlots - 1) % mRingSlots].mPackets.empty()
                   ? 0
                   : mRing[(mRingNext + mRingSlots - 1) % mRingSlots].mBytes.size();
      // Moved by a period and not set to now, so that late turns do not slow the average rate.
      mNextBlockUs += periodUs;
      if (sequenceEnd && mBlocksThisAcquisition >= sequenceEnd) mAcquiring = false;
    }
  }
  // Nothing is being sent now: slots out of use give their memory back.
  for (size_t i = mRingSlots; i < mRing.size(); ++i) {
    if (!mRing[i].mBytes.empty()) {
      // Swapped with an empty vector, because clear() would keep the memory.
      std::vector<uint8_t>().swap(mRing[i].mBytes);
      mRing[i].mHeld = false;
    }
  }
  if (mPending.empty()) return false;
  out.mAddress = destination;
  out.mPort = uint16_t(scp);
  // The delay register counts clock ticks: 1000 ticks at 100 MHz are 10000 ns.
  out.mPacketIntervalNs =
      uint64_t(bootstrapWord(B::sStreamChannel0StreamChannelPacketDelayAddress)) * 1000000000ull /
      std::max<uint64_t>(1, mModel.mClockTicksPerSecond);
  out.mLinkSpeedMbps = mModel.mLinkSpeedMbps;
  // The copied packets' bytes go to the caller before any pointer is made, so later calls to
  // queueCopy cannot move them.
  out.mScratch.swap(mScratch);
  mScratch.clear();
  out.mPackets.clear();
  for (const SPending& p : mPending) {
    const uint8_t* base = p.mSlot < 0 ? out.mScratch.data() : mRing[size_t(p.mSlot)].mBytes.data();
    out.mPackets.push_back({base + p.mOffset, p.mSize, p.mFlags});
  }
  mPending.clear();
  return true;
}

// Tells the loop when takeStream has work: 0 for none and 1 for at once, which is why real due
// times are kept at 1 or more.
uint64_t CEmulatedSensor::nextStreamUs() {
  std::lock_guard<std::mutex> lock(mMutex);
  if (!(bootstrapWord(B::sStreamChannel0StreamChannelPortAddress) & 0xFFFF) ||
      !bootstrapWord(B::sStreamChannel0StreamChannelDestinationAddressAddress))
    return 0;
  uint64_t due = 0;
  auto earliest = [&due](uint64_t us) {
    if (!due || us < due) due = us;
  };
  // A block being built is looked for on the loop's every-millisecond turn.
  if (!mPending.empty() || (mFileStreamPending && !mFileBuild.valid())) earliest(1);
  for (const SDelayedPacket& d : mDelayedStream) earliest(d.mDueUs);
  if (mAcquiring) {
    const auto it = mValues.find("TriggerSource@4");
    // A source nobody has set counts as timed, the same default as in takeStream.
    if (it == mValues.end() || it->second != 0)
      earliest(std::max<uint64_t>(1, mNextBlockUs));
    else if (mSoftwareTriggers)
      earliest(1);
  }
  return due;
}

// Hands out resends and test packets without waiting for a turn of takeStream. If a single block
// packet is queued, it leaves everything, so the order stays as queued.
bool CEmulatedSensor::takeUrgent(SEmulatorStreamOutput& out) {
  std::lock_guard<std::mutex> lock(mMutex);
  if (mPending.empty()) return false;
  for (const SPending& p : mPending) {
    if (p.mSlot >= 0) return false;  // blocks wait for takeStream
  }
  out.mAddress = bootstrapWord(B::sStreamChannel0StreamChannelDestinationAddressAddress);
  out.mPort = uint16_t(bootstrapWord(B::sStreamChannel0StreamChannelPortAddress));
  if (!out.mAddress || !out.mPort) return false;
  // Sent without spacing, whatever the delay register holds.
  out.mPacketIntervalNs = 0;
  out.mLinkSpeedMbps = mModel.mLinkSpeedMbps;
  out.mScratch.swap(mScratch);
  mScratch.clear();
  out.mPackets.clear();
  for (const SPending& p : mPending)
    out.mPackets.push_back({out.mScratch.data() + p.mOffset, p.mSize, p.mFlags});
  mPending.clear();
  return true;
}

// Starts the random numbers again from the seed. The packet and block counters run on until the
// next AcquisitionStart.
void CEmulatedSensor::setStreamFaults(const SEmulatorStreamFaults& faults) {
  std::lock_guard<std::mutex> lock(mMutex);
  mStreamFaults = faults;
  mRandom = faults.mSeed ? faults.mSeed : 1;
}

SEmulatorResendRequests CEmulatedSensor::getResendRequests() {
  std::lock_guard<std::mutex> lock(mMutex);
  return mResendRequests;
}

// Covers requests that came while silent or rebooting; an acknowledgement lost or dropped by a
// fault is not in it.
uint64_t CEmulatedSensor::getUnansweredRequests() {
  std::lock_guard<std::mutex> lock(mMutex);
  return mUnansweredRequests;
}

// Counts blocks as they are queued, including those whose packets a fault then drops. A new
// acquisition does not set it back.
uint64_t CEmulatedSensor::getBlocksSent() {
  std::lock_guard<std::mutex> lock(mMutex);
  return mBlocksSent;
}

uint64_t CEmulatedSensor::getSkippedBlocks() {
  std::lock_guard<std::mutex> lock(mMutex);
  return mSkippedBlocks;
}

}  // namespace zq
