/*
 * Tests an emulated sensor in process: requests go in as bytes, and the checks look at the
 * acknowledgements, the sensor's own registers and files, its write log and its stream schedule.
 * The fixture's mModel and mFaults are the inputs; a test changes them and calls build(), which
 * replaces both sensor and host. Time is passed in as numbers, through mHost->mNowMs or the
 * arguments of tick() and takeStream(), so timeouts and frame rates are tested without waiting.
 * Writes are refused without control, so a test that writes takes it first. The tests outside the
 * fixture cover fault switches, model limits and serial numbers, and that a bad configuration
 * keeps CEmulator from starting.
 */
#include "zq/emulator/zq_emulated_sensor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <random>
#include <string>

#include "zq/emulator/zq_emulator.h"
#include "zq_emulator_test_support.h"

namespace zq {
namespace {

using test::CSensorHost;
using test::SAck;

constexpr uint32_t sSensorAddress = 0x7F000002;

// mSensor is declared before mHost because the host is constructed from the sensor: members go in
// reverse order, so the host is destroyed first.
class EmulatedSensorTest : public testing::Test {
 protected:
  SEmulatorModel mModel = makeRampEmulatorModel();
  SEmulatorFaults mFaults;
  std::unique_ptr<CEmulatedSensor> mSensor;
  std::unique_ptr<CSensorHost> mHost;
  void SetUp() override { build(); }
  // A new sensor starts without control and with fresh registers, stored answers and fault counts.
  // The host is new too, so anything set on it, such as mNowMs or mAckIdOffset, has to be set
  // after this call.
  void build() {
    mSensor = std::make_unique<CEmulatedSensor>(mModel, mFaults, sSensorAddress, 0);
    // No socket is bound here. The number is what the host later reads back at 0x0D1C.
    mSensor->setStreamSourcePort(40001);
    mHost = std::make_unique<CSensorHost>(*mSensor);
  }
  // The payload of a READMEM acknowledgement has four bytes in front of the data, hence the 4 in
  // the size check and in the copy. A refused or short answer gives "<error>", which then fails
  // the caller's comparison.
  std::string readText(uint32_t address, uint16_t count) {
    const SAck a = mHost->readMem(address, count);
    if (a.mStatus != 0 || a.mPayload.size() < 4u + count) return "<error>";
    std::string s(a.mPayload.begin() + 4, a.mPayload.end());
    // Cuts at the first zero byte. If there is none, find() gives npos and the whole text is
    // returned.
    return s.substr(0, s.find('\0'));
  }
  // The host's file read: open, Read steps of the buffer size, close.
  std::vector<uint8_t> download(const std::string& file) {
    // Needs control, since each step writes a feature. The checks in here are EXPECT and not
    // ASSERT because a failing ASSERT returns without a value, which a function returning a vector
    // can't do.
    std::vector<uint8_t> data;
    EXPECT_EQ(mHost->setEntry("FileSelector", file).mStatus, 0);
    EXPECT_EQ(mHost->setEntry("FileOpenMode", "Read").mStatus, 0);
    EXPECT_EQ(mHost->setEntry("FileOperationSelector", "Open").mStatus, 0);
    EXPECT_EQ(mHost->set("FileOperationExecute", 1).mStatus, 0);
    EXPECT_EQ(mHost->get("FileOperationExecute"), 0u);  // done at the first query
    EXPECT_EQ(mHost->get("FileOperationStatus"), 0u);
    const uint32_t size = mHost->get("FileSize");
    const uint32_t step = CEmulatorFeatureTable::sFileAccessBufferSize;
    for (uint32_t offset = 0; offset < size; offset += step) {
      mHost->set("FileAccessOffset", offset);
      // The last step asks only for what is left: with a buffer of 512 and a file of 1200 bytes
      // the lengths are 512, 512 and 176.
      mHost->set("FileAccessLength", std::min(step, size - offset));
      mHost->setEntry("FileOperationSelector", "Read");
      mHost->set("FileOperationExecute", 1);
      EXPECT_EQ(mHost->get("FileOperationStatus"), 0u);
      const uint32_t n = mHost->get("FileOperationResult");
      // Memory is read in multiples of four, so the count is rounded up: a result of 5 bytes reads
      // 8. The insert below takes n bytes only, which drops the padding again.
      const SAck buffer =
          mHost->readMem(CEmulatorFeatureTable::sFileAccessBufferAddress, uint16_t((n + 3) & ~3u));
      EXPECT_EQ(buffer.mStatus, 0);
      // An empty or refused step ends the loop with a short result, which the caller's comparison
      // of size or content then shows. The file is still closed below.
      if (n == 0 || buffer.mStatus) break;
      data.insert(data.end(), buffer.mPayload.begin() + 4, buffer.mPayload.begin() + 4 + n);
    }
    mHost->setEntry("FileOperationSelector", "Close");
    mHost->set("FileOperationExecute", 1);
    EXPECT_EQ(mHost->get("FileOperationStatus"), 0u);
    return data;
  }
};

// The host's connection order: privilege, capabilities, heartbeat write and
// read-back, first URL, description in 536-byte pieces, message channel,
// stream channel.
TEST_F(EmulatedSensorTest, AnswersTheHostsConnectionExchangeInOrder) {
  // Writing 1 to the privilege register asks for exclusive access; other tests here write 2, which
  // asks for control access.
  SAck a = mHost->writeReg(0x0A00, 1);
  EXPECT_TRUE(a.mReceived);
  EXPECT_EQ(a.mStatus, 0);
  // 0x0083 is the WRITEREG acknowledgement, and the id that comes back is that of the host's first
  // request.
  EXPECT_EQ(a.mAnswer, 0x0083);
  EXPECT_EQ(a.mAckId, 1);
  EXPECT_TRUE(mSensor->hasControl());
  EXPECT_EQ(mHost->readValue(0x0934) & 0x00000006u, 0x6u);  // WRITEMEM and PACKETRESEND
  EXPECT_NE(mHost->readValue(0x092C), 0xDEADBEEF);
  EXPECT_EQ(mHost->writeReg(0x0938, 3000).mStatus, 0);
  EXPECT_EQ(mHost->readValue(0x0938), 3000u);

  const std::string url = readText(0x0200, 512);
  ASSERT_EQ(url.rfind("Local:", 0), 0u) << url;
  // The URL reads as name, address and length between semicolons, both numbers in hex without a
  // prefix: "Local:a.xml;A000;1F4" means 500 bytes at 0xA000. If the first semicolon is missing,
  // first + 1 wraps to 0 and the second search fails too, so the one assertion on second covers
  // both.
  const size_t first = url.find(';'), second = url.find(';', first + 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(url.substr(url.find('.') + 1, 3), "xml");
  const uint32_t address =
      uint32_t(std::stoul(url.substr(first + 1, second - first - 1), nullptr, 16));
  const uint32_t length = uint32_t(std::stoul(url.substr(second + 1), nullptr, 16));
  EXPECT_GE(address, 0xA000u);
  EXPECT_EQ(address % 4, 0u);
  std::string xml;
  // READMEM counts are multiples of four, so the read runs up to three bytes past the text. A
  // length of 1001 is rounded to 1004 and read as 536 and 468 bytes; the resize after the loop
  // cuts the three extra bytes.
  const uint32_t rounded = (length + 3) & ~3u;
  for (uint32_t at = 0; at < rounded; at += 536) {
    const uint16_t n = uint16_t(std::min<uint32_t>(536, rounded - at));
    const SAck piece = mHost->readMem(address + at, n);
    ASSERT_EQ(piece.mStatus, 0) << at;
    ASSERT_EQ(piece.mPayload.size(), 4u + n);
    xml.append(piece.mPayload.begin() + 4, piece.mPayload.end());
  }
  xml.resize(length);
  EXPECT_EQ(xml, mSensor->getDescription());
  EXPECT_NE(xml.find("<RegisterDescription"), std::string::npos);
  EXPECT_NE(xml.find("</RegisterDescription>"), std::string::npos);

  EXPECT_EQ(mHost->readValue(0x0900), 1u);
  EXPECT_NE(mHost->readValue(0x0930) & 0x80000000u, 0u);
  // In both channels the address is written before the port, because a port other than zero is
  // what opens the channel. The two writes after it set the message timeout in milliseconds and
  // the number of retries.
  EXPECT_EQ(mHost->writeReg(0x0B10, 0x7F000001).mStatus, 0);
  EXPECT_EQ(mHost->writeReg(0x0B00, 50001).mStatus, 0);
  EXPECT_EQ(mHost->writeReg(0x0B14, 50).mStatus, 0);
  EXPECT_EQ(mHost->writeReg(0x0B18, 3).mStatus, 0);

  EXPECT_EQ(mHost->readValue(0x0904), 1u);
  // The host port is in the low 16 bits, so the others are masked off. Zero means that the channel
  // is still closed.
  EXPECT_EQ(mHost->readValue(0x0D00) & 0xFFFFu, 0u);
  EXPECT_EQ(mHost->readValue(0x0D1C), 40001u);
  EXPECT_EQ(mHost->writeReg(0x0D18, 0x7F000001).mStatus, 0);
  EXPECT_EQ(mHost->writeReg(0x0D00, 50002).mStatus, 0);
  EXPECT_EQ(mHost->readValue(0x0D00), 50002u);

  // Disconnection clears what pointed at the host and releases control.
  EXPECT_EQ(mHost->writeReg(0x0D00, 0).mStatus, 0);
  // Both ports go to zero before the privilege does: once control is released, these writes would
  // be refused with 0x8006.
  EXPECT_EQ(mHost->writeReg(0x0B00, 0).mStatus, 0);
  EXPECT_EQ(mHost->writeReg(0x0A00, 0).mStatus, 0);
  EXPECT_FALSE(mSensor->hasControl());

  const auto log = mSensor->getWriteLog();
  // The size is asserted first because the lines below index the log. The heartbeat write is entry
  // 1 although several reads came between it and the privilege write, so reads leave no entry.
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0].mName, "ControlChannelPrivilege");
  EXPECT_EQ(log[1].mName, "HeartbeatTimeoutInMS");
  EXPECT_EQ(log[1].mValue, 3000);
}

TEST_F(EmulatedSensorTest, AnswersBadRequestsWithTheirStatus) {
  // This host differs from the fixture's in its port, not its address, so the refusals below show
  // that control belongs to address and port together.
  CSensorHost other(*mSensor, 0x7F000001, 50007);
  // Without control, writes are refused; reads are not.
  EXPECT_EQ(mHost->writeReg(0x0938, 1000).mStatus, 0x8006);
  EXPECT_EQ(mHost->readReg(0x0938).mStatus, 0);
  ASSERT_TRUE(mHost->takeControl());
  // Asking for the privilege is refused as well while another host holds it, with the same status
  // as an ordinary write.
  EXPECT_EQ(other.writeReg(0x0A00, 2).mStatus, 0x8006);
  EXPECT_EQ(other.writeReg(0x0938, 1000).mStatus, 0x8006);
  EXPECT_EQ(other.writeMem(0x0938, {0, 0, 3, 0}).mStatus, 0x8006);

  struct SCase {
    const char* mName;
    std::vector<uint8_t> mRequest;
    uint16_t mStatus;
  };
  // The raw rows spell out the eight header bytes: key 0x42, flags, command, payload length and
  // request id. The last row declares 8 bytes of payload but carries 4, so its 12 bytes claim to
  // be 16. Each row has its own request id, since a repeated id would get the previous answer
  // instead of its own status.
  std::vector<SCase> cases = {
      {"unknown command", {0x42, 0x01, 0x12, 0x34, 0, 0, 0, 77}, 0x8001},
      {"unmapped register", test::readRegRequest(78, {0x00F00000}), 0x8003},
      {"unaligned register", test::readRegRequest(79, {0x0939}), 0x8005},
      {"read-only register", test::writeRegRequest(80, {{0x0000, 1}}), 0x8004},
      {"READMEM above 536", test::readMemRequest(81, 0x0200, 540), 0x8002},
      {"length beyond the datagram",
       {0x42, 0x01, 0x00, 0x80, 0x00, 0x08, 0, 82, 0, 0, 9, 0x38},
       0x800E},
  };
  // mHost holds control by now, so the read-only row fails because of its register and not for
  // want of the privilege.
  for (const auto& c : cases) {
    const SAck a = mHost->send(c.mRequest);
    EXPECT_TRUE(a.mReceived) << c.mName;
    EXPECT_EQ(a.mStatus, c.mStatus) << c.mName;
  }
  // 135 addresses are served in one READREG.
  std::vector<uint32_t> many(135, 0x0938);
  // 135 values of four bytes make the 540 bytes checked below, which is more than the 536 data
  // bytes allowed in one READMEM.
  const SAck a = mHost->send(test::readRegRequest(90, many));
  EXPECT_EQ(a.mStatus, 0);
  EXPECT_EQ(a.mPayload.size(), 540u);
  // Without the acknowledge flag nothing comes back.
  auto silent = test::writeRegRequest(91, {{0x0938, 2000}});
  // Byte 1 holds the flags, and clearing it removes the request for an acknowledgement. The write
  // still has to take effect, so the value is then read from the sensor directly.
  silent[1] = 0;
  EXPECT_FALSE(mHost->send(silent).mReceived);
  EXPECT_EQ(mSensor->readRegister(0x0938), 2000u);
}

TEST_F(EmulatedSensorTest, RepeatedRequestIdGetsTheStoredAcknowledgement) {
  ASSERT_TRUE(mHost->takeControl());
  mHost->set("ExposureNb", 2);
  const auto request = test::readRegRequest(500, {mHost->address("ExposureNb")});
  const SAck first = mHost->send(request);
  // The value changes, but the repeat answers what the first request got.
  mSensor->handleDatagram(nullptr, 0, 0, 0, 0);
  // The write and the read after it share id 501 although their contents differ. The sensor goes
  // by the id, so the read is taken for a repeat and gets the stored write acknowledgement.
  auto write = test::writeRegRequest(501, {{mHost->address("ExposureNb"), 3}});
  mHost->send(write);
  const SAck again = mHost->send(test::readRegRequest(501, {mHost->address("ExposureNb")}));
  EXPECT_EQ(again.mAnswer, 0x0083);  // the stored WRITEREG answer, not a new read
  EXPECT_EQ(first.word(0), 2u);
  // get() sends a request with an id of its own, so it is really carried out and sees the 3.
  EXPECT_EQ(mHost->get("ExposureNb"), 3u);
}

TEST_F(EmulatedSensorTest, HeartbeatTimeoutReleasesControlAndReadsKeepIt) {
  ASSERT_TRUE(mHost->takeControl());
  ASSERT_EQ(mHost->writeReg(0x0938, 3000).mStatus, 0);
  // Ten reads one second apart span 10000 ms, more than three times the timeout of 3000 ms.
  // Control survives only if each read starts the timeout again.
  for (int second = 0; second < 10; ++second) {
    mHost->mNowMs += 1000;
    mHost->readReg(0x0A00);
  }
  EXPECT_TRUE(mSensor->hasControl());
  // Another host's traffic does not keep it.
  CSensorHost other(*mSensor, 0x7F000001, 50007);
  // The other host reads 2000 ms after the holder's last request. If that read counted, control
  // would last until 5000 ms and the tick at 3100 ms would leave it in place; as it doesn't count,
  // the tick is 100 ms past the timeout and releases it.
  other.mNowMs = mHost->mNowMs + 2000;
  other.readReg(0x0A00);
  EXPECT_TRUE(mSensor->hasControl());
  mSensor->tick(mHost->mNowMs + 3100);
  EXPECT_FALSE(mSensor->hasControl());
  EXPECT_EQ(mSensor->readRegister(0x0A00), 0u);
  EXPECT_TRUE(other.takeControl());
}

TEST_F(EmulatedSensorTest, ProductModelParametersReadBackByteExact) {
  ASSERT_TRUE(mHost->takeControl());
  // The expected bytes come straight from the sensor, while download() fetches them through the
  // file access features, so a lost, doubled or misplaced step shows as a difference.
  const auto expected = mSensor->getFile("ProductModelParameters");
  const auto got = download("ProductModelParameters");
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_EQ(got, expected);
  const std::string xml(got.begin(), got.end());
  EXPECT_NE(xml.find("<Korvane_Product_Parameter>"), std::string::npos);
  for (const char* tag : {"device_parameter_v1", "turbano_v1", "parameter_version",
                          "optic_parameter_v1", "meta_data_v1", "optic_resolution_parameter_v2",
                          "optic_resolution_parameter_v1", "image_parameter_v1"}) {
    EXPECT_NE(xml.find(std::string("<") + tag + ">"), std::string::npos) << tag;
  }
  EXPECT_NE(xml.find("<step_x>16</step_x>"), std::string::npos);
  EXPECT_NE(xml.find("<measurement_range>40</measurement_range>"), std::string::npos);
}

TEST_F(EmulatedSensorTest, LookUpTableHasItsHeaderAndSize) {
  ASSERT_TRUE(mHost->takeControl());
  // The table is a text header, four zero bytes and then three floats for each point. For 2048 by
  // 64 points the floats take 2048 * 64 * 12 = 1572864 bytes.
  const auto lut = download("LUT");
  // The first zero byte ends the header, so searching the first 200 bytes is enough: for this size
  // the scene's header has 55 characters.
  const std::string text(lut.begin(), lut.begin() + std::min<size_t>(lut.size(), 200));
  const size_t end = text.find('\0');
  ASSERT_NE(end, std::string::npos);
  const std::string header = text.substr(0, end);
  EXPECT_NE(header.find("LUTWIDTH:2048;"), std::string::npos) << header;
  EXPECT_NE(header.find("LUTHEIGHT:64;"), std::string::npos) << header;
  EXPECT_NE(header.find("MIDVIEW_X:"), std::string::npos);
  EXPECT_NE(header.find("MIDVIEW_Y:"), std::string::npos);
  EXPECT_EQ(lut.size(), end + 4 + size_t(2048) * 64 * 12);
  // Points are stored row by row, with axis 1 as y and axis 2 as z. point(10, 5, 1) is float (5 *
  // 2048 + 10) * 3 + 1 = 30751, which starts 123004 bytes after the zero bytes. It is copied out
  // because that position in the byte vector need not be aligned for a float.
  auto point = [&](size_t col, size_t row, int axis) {
    float v;
    std::memcpy(&v, &lut[end + 4 + ((row * 2048 + col) * 3 + size_t(axis)) * 4], 4);
    return v;
  };
  EXPECT_LT(point(10, 5, 1), point(11, 5, 1));  // y along the columns
  // On the ramp z is 40 * row / 63, so row 5 gives about 3.17 and row 6 about 3.81.
  EXPECT_LT(point(10, 5, 2), point(10, 6, 2));  // z along the rows
}

TEST_F(EmulatedSensorTest, FirmwareUploadArrivesByteExactAndLocksForAWhile) {
  ASSERT_TRUE(mHost->takeControl());
  // The size has to be a multiple of the file access buffer: the loop below takes a full step each
  // time and, unlike download(), doesn't shorten the last one, so another size would read past the
  // end of the image.
  std::vector<uint8_t> image(1 << 20);
  // Random content makes a chunk written to the wrong offset visible, and the fixed seed gives the
  // same image on each run.
  std::mt19937 random(7);
  for (auto& b : image) b = uint8_t(random());
  ASSERT_EQ(mHost->setEntry("FileSelector", "FirmwareUpdateFile").mStatus, 0);
  mHost->setEntry("FileOpenMode", "Write");
  mHost->setEntry("FileOperationSelector", "Open");
  mHost->set("FileOperationExecute", 1);
  ASSERT_EQ(mHost->get("FileOperationStatus"), 0u);
  const uint32_t step = CEmulatorFeatureTable::sFileAccessBufferSize;
  for (uint32_t offset = 0; offset < image.size(); offset += step) {
    std::vector<uint8_t> chunk(image.begin() + offset, image.begin() + offset + step);
    // The chunk has to be in the buffer before FileOperationExecute is written, as that command is
    // what moves it into the file at the given offset.
    ASSERT_EQ(mHost->writeMem(CEmulatorFeatureTable::sFileAccessBufferAddress, chunk).mStatus, 0);
    mHost->set("FileAccessOffset", offset);
    mHost->set("FileAccessLength", step);
    mHost->setEntry("FileOperationSelector", "Write");
    mHost->set("FileOperationExecute", 1);
    ASSERT_EQ(mHost->get("FileOperationStatus"), 0u);
    ASSERT_EQ(mHost->get("FileOperationResult"), step);
  }
  // Writing alone does not lock the sensor. The lock appears once the file is closed.
  EXPECT_EQ(mHost->get("TransportLayerControlWriteLock"), 0u);
  mHost->setEntry("FileOperationSelector", "Close");
  mHost->set("FileOperationExecute", 1);
  EXPECT_EQ(mSensor->getFile("FirmwareUpdateFile"), image);
  EXPECT_EQ(mHost->get("TransportLayerControlWriteLock"), 1u);
  // The tick carries a time 1 ms past the end of the lock. The host's own clock stays where it
  // was.
  mSensor->tick(mHost->mNowMs + mModel.mFirmwareLockMs + 1);
  EXPECT_EQ(mHost->get("TransportLayerControlWriteLock"), 0u);
  // The read-only files refuse writing.
  mHost->setEntry("FileSelector", "LUT");
  mHost->setEntry("FileOpenMode", "Write");
  mHost->setEntry("FileOperationSelector", "Open");
  mHost->set("FileOperationExecute", 1);
  // Status 1 is a refused operation, where 0 was success above. The refusal comes at Open, before
  // any data is sent.
  EXPECT_EQ(mHost->get("FileOperationStatus"), 1u);
}

// ROI, binning and subsampling → what the host reads for its layout.
TEST_F(EmulatedSensorTest, RegionBinningAndSubsamplingDriveLayoutAndMinimums) {
  struct SCase {
    uint32_t mX, mWidth, mY, mHeight;
    const char* mBinH;
    const char* mSubH;
    const char* mBinV;
    const char* mComponent;
    uint32_t mColumns, mPayload, mMinWidth, mMinHeight;
  };
  // Columns are the width divided by binning and subsampling: 2048 with x2 and x2 gives 512. A
  // rawPIL payload is four bytes per column plus 308 of extended data, so 4 * 512 + 308 = 2356,
  // whatever the height. A Live2D payload is one byte per pixel, and there the vertical setting
  // counts: 640 by 480 halved both ways is 320 * 240 = 76800.
  const SCase cases[] = {
      {0, 2048, 0, 1024, "Off", "Off", "Off", "rawPIL", 2048, 4 * 2048 + 308, 64, 16},
      {256, 1024, 0, 512, "Off", "Off", "Off", "rawPIL", 1024, 4 * 1024 + 308, 64, 16},
      // The minimums are sensor pixels whatever the binning or subsampling, as the product
      // data give them.
      {0, 2048, 0, 1024, "x2", "Off", "Off", "rawPIL", 1024, 4 * 1024 + 308, 64, 16},
      {0, 2048, 0, 1024, "x2", "x2", "x2", "rawPIL", 512, 4 * 512 + 308, 64, 16},
      {0, 640, 64, 480, "Off", "Off", "Off", "Live2D", 640, 640 * 480, 64, 16},
      {0, 640, 64, 480, "Off", "x2", "x2", "Live2D", 320, 320 * 240, 64, 16},
  };
  ASSERT_TRUE(mHost->takeControl());
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mX) + "/" + std::to_string(c.mWidth) + " " + c.mBinH + c.mSubH +
                 c.mBinV + " " + c.mComponent);
    // The rows share one sensor, so the settings left by the previous row are switched off before
    // the new region goes in.
    mHost->setEntry("BinningHorizontal", "Off");
    mHost->setEntry("SubsamplingHorizontal", "Off");
    mHost->setEntry("BinningVertical", "Off");
    mHost->setEntry("RegionSelector", "ROI1");
    ASSERT_EQ(mHost->setEntry("RegionMode", "On").mStatus, 0);
    // The desired values are only collected here and are judged together at ROIApply. On the way
    // to the third row a width of 2048 meets the offset of 256 left by the second; that would not
    // fit the sensor, yet the single write must succeed.
    ASSERT_EQ(mHost->set("ROIWidthDesired", c.mWidth).mStatus, 0);
    ASSERT_EQ(mHost->set("ROIHeightDesired", c.mHeight).mStatus, 0);
    ASSERT_EQ(mHost->set("ROIOffsetXDesired", c.mX).mStatus, 0);
    ASSERT_EQ(mHost->set("ROIOffsetYDesired", c.mY).mStatus, 0);
    ASSERT_EQ(mHost->set("ROIApply", 1).mStatus, 0);
    EXPECT_EQ(mHost->get("ROIApply"), 0u);
    ASSERT_EQ(mHost->setEntry("BinningHorizontal", c.mBinH).mStatus, 0);
    ASSERT_EQ(mHost->setEntry("SubsamplingHorizontal", c.mSubH).mStatus, 0);
    ASSERT_EQ(mHost->setEntry("BinningVertical", c.mBinV).mStatus, 0);
    ASSERT_EQ(mHost->setEntry("ComponentSelector", c.mComponent).mStatus, 0);
    EXPECT_EQ(mHost->get("ROIWidth"), c.mWidth);
    EXPECT_EQ(mHost->get("ROIOffsetX"), c.mX);
    EXPECT_EQ(mHost->get("Width"), c.mColumns);
    EXPECT_EQ(mHost->get("PayloadSize"), c.mPayload);
    EXPECT_EQ(mHost->get("DD_ProfileElementNb"), c.mColumns);
    // The parts of a block follow one another: two bytes of profile per column, one of intensity,
    // one of LLT, then the extended data. With 1024 columns the offsets are 2048, 3072 and 4096.
    // The Live2D rows expect the same rule for their own columns.
    EXPECT_EQ(mHost->get("DD_IntensityOffset"), 2 * c.mColumns);
    EXPECT_EQ(mHost->get("DD_LLTOffset"), 3 * c.mColumns);
    EXPECT_EQ(mHost->get("DD_ExtendedDataOffset"), 4 * c.mColumns);
    EXPECT_EQ(mHost->get("DD_ExtendedDataElementNb"), 308u);
    EXPECT_EQ(mHost->get("DD_ProfileElementBitWidth"), 16u);
    EXPECT_EQ(mHost->get("DD_IntensityElementBitWidth"), 8u);
    EXPECT_EQ(mHost->get("DD_LLTElementBitWidth"), 8u);
    EXPECT_EQ(mHost->get("DD_ExtendedDataElementBitWidth"), 8u);
    EXPECT_EQ(mHost->get("ROIWidthDesiredMin"), c.mMinWidth);
    EXPECT_EQ(mHost->get("ROIHeightDesiredMin"), c.mMinHeight);
  }
  // A width below the current minimum, or a region beyond the sensor, is refused.
  mHost->setEntry("BinningHorizontal", "x2");
  // 48 is below the minimum of 64, so the write itself is refused, without waiting for ROIApply.
  EXPECT_EQ(mHost->set("ROIWidthDesired", 48).mStatus, 0x8002);
  mHost->setEntry("BinningHorizontal", "Off");
  mHost->set("ROIWidthDesired", 2048);
  mHost->set("ROIOffsetXDesired", 16);
  // 16 + 2048 = 2064 goes past the 2048 columns of the sensor. Each value is acceptable alone, so
  // the refusal comes only when they are applied.
  EXPECT_EQ(mHost->set("ROIApply", 1).mStatus, 0x8002);
  // Regions have their own banks.
  mHost->setEntry("RegionSelector", "ROI2");
  mHost->set("ROIWidthDesired", 512);
  // The second argument picks the bank, 0 for ROI1 and 1 for ROI2. The first still has its 2048
  // after the write made with ROI2 selected.
  EXPECT_EQ(mSensor->getInteger("ROIWidthDesired", 0), 2048);
  EXPECT_EQ(mSensor->getInteger("ROIWidthDesired", 1), 512);
}

TEST_F(EmulatedSensorTest, WriteLogRecordsFeatureWritesWithTheirSelector) {
  ASSERT_TRUE(mHost->takeControl());
  // Cleared after control is taken, so that the privilege write is not among the two entries
  // expected below.
  mSensor->clearWriteLog();
  mHost->set("ExposureTimeSelector", 2);
  float us = 250.5f;
  uint32_t bits;
  // A float feature travels as the bit pattern of a 32-bit register. 250.5 has an exact float
  // form, so the comparisons with a double below hold without a tolerance.
  std::memcpy(&bits, &us, 4);
  ASSERT_EQ(mHost->set("ExposureTime", bits).mStatus, 0);
  EXPECT_EQ(mHost->set("ExposureNb", 9).mStatus, 0x8002);  // above the 8 exposures
  const auto log = mSensor->getWriteLog();
  // Three writes were sent, but the refused ExposureNb left no entry.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].mName, "ExposureTimeSelector");
  EXPECT_EQ(log[0].mValue, 2);
  EXPECT_EQ(log[1].mName, "ExposureTime");
  EXPECT_EQ(log[1].mSelector, 2);
  EXPECT_DOUBLE_EQ(log[1].mFloat, 250.5);
  EXPECT_DOUBLE_EQ(mSensor->getFloat("ExposureTime", 2), 250.5);
}

TEST_F(EmulatedSensorTest, ControlFaultsShowOnTheAcknowledgements) {
  mFaults.mDropAck = 2;
  mFaults.mWrongAckId = true;
  mFaults.mErrorFeature = "LaserIntensity";
  mFaults.mErrorStatus = 0x8FFF;
  build();
  // Set to the same shift of one that mWrongAckId puts on the acknowledgement's id.
  mHost->mAckIdOffset = 1;
  SAck first = mHost->readReg(0x0938);
  EXPECT_EQ(first.mAckId, 2);  // request id 1, plus one
  EXPECT_FALSE(mHost->readReg(0x0938).mReceived);
  // get() returns only a value and shows a refused read as 0xDEADBEEF, so the next line repeats
  // the read with readReg() to see the status itself.
  EXPECT_EQ(mHost->get("LaserIntensity"), 0xDEADBEEF);
  EXPECT_EQ(mHost->readReg(mHost->address("LaserIntensity")).mStatus, 0x8FFF);

  // The wrong id and port are the answer's: the repeat of a request gets them too.
  mFaults = {};
  mFaults.mWrongAckId = true;
  mFaults.mWrongSourcePort = true;
  build();
  const auto twice = test::readRegRequest(7, {0x0938});
  for (const char* attempt : {"first", "repeat"}) {
    const auto replies = mSensor->handleDatagram(twice.data(), twice.size(), 0x7F000001, 50000, 0);
    ASSERT_EQ(replies.size(), 1u) << attempt;
    EXPECT_EQ(test::parseAck(replies[0].mBytes).mAckId, 8) << attempt;
    EXPECT_TRUE(replies[0].mFromOtherPort) << attempt;
  }

  // Each block starts from empty faults and a new sensor, so that its result comes from the one
  // fault it sets.
  mFaults = {};
  mFaults.mRefusePrivilege = true;
  build();
  EXPECT_EQ(mHost->writeReg(0x0A00, 2).mStatus, 0x8006);
  mFaults = {};
  mFaults.mSilent = true;
  build();
  EXPECT_FALSE(mHost->readReg(0x0938).mReceived);
  mFaults = {};
  mFaults.mZeroSourcePort = true;
  build();
  // build() has just set the port to 40001, so the zero read here shows that the fault wins over
  // the configured port.
  EXPECT_EQ(mHost->readValue(0x0D1C), 0u);
  mFaults = {};
  mFaults.mDuplicateAck = true;
  build();
  const auto request = test::readRegRequest(9, {0x0938});
  // The copies come back as two replies to one datagram. Reads need no control, so an arbitrary
  // sender address and port will do.
  EXPECT_EQ(mSensor->handleDatagram(request.data(), request.size(), 1, 2, 0).size(), 2u);
  mFaults = {};
  mFaults.mDelayFeatures = {"LaserIntensity"};
  mFaults.mDelayMs = 150;
  build();
  const auto held = test::readRegRequest(10, {mHost->address("LaserIntensity")});
  // The sensor doesn't wait: the reply comes back at once, marked with the 150 ms that its sender
  // has to hold it. A register that isn't in the list is marked with 0.
  const auto replies = mSensor->handleDatagram(held.data(), held.size(), 1, 2, 0);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].mDelayMs, 150u);
  const auto other = test::readRegRequest(11, {0x0938});
  EXPECT_EQ(mSensor->handleDatagram(other.data(), other.size(), 1, 2, 0).at(0).mDelayMs, 0u);

  mFaults = {};
  // Control is taken at the start and lost after 2 s. The read at 1000 ms still finds it held; the
  // one at 2500 ms doesn't, although the host never fell silent for more than 1500 ms.
  mFaults.mDropControlAfterS = 2;
  build();
  ASSERT_TRUE(mHost->takeControl());
  mHost->mNowMs += 1000;
  mHost->readReg(0x0A00);
  EXPECT_TRUE(mSensor->hasControl());
  mHost->mNowMs += 1500;
  mHost->readReg(0x0A00);
  EXPECT_FALSE(mSensor->hasControl());
}

// fail-start-after: the first starts stream, every later one is refused with error-status and
// leaves the sensor idle (stops are still taken); the count begins again with new faults.
TEST_F(EmulatedSensorTest, StartsBeyondFailStartAfterAreRefusedAndStreamNothing) {
  mFaults.mFailStartAfter = 2;
  mFaults.mErrorStatus = 0x8006;
  build();
  ASSERT_TRUE(mHost->takeControl());
  // The channel and the periodic trigger must be ready before the starts, because nextStreamUs()
  // gives 0 without a channel and the loop below takes 0 as the sign of an idle sensor.
  mHost->writeReg(0x0D18, 0x7F000001);
  mHost->writeReg(0x0D00, 50010);
  mHost->writeReg(0x0D04, 1500);
  mHost->setEntry("ComponentSelector", "rawPIL");
  mHost->setEntry("TriggerSource", "InternalFrequency");
  // The first block is due at the start time itself, so a start at time zero could not be told
  // from an idle sensor.
  mHost->mNowMs = 1000;
  mSensor->clearWriteLog();
  const uint16_t expected[] = {0, 0, 0x8006, 0x8006};
  for (size_t start = 0; start < std::size(expected); ++start) {
    SCOPED_TRACE(start);
    EXPECT_EQ(mHost->set("AcquisitionStart", 1).mStatus, expected[start]);
    EXPECT_EQ(mSensor->nextStreamUs() != 0, expected[start] == 0);
    EXPECT_EQ(mHost->set("AcquisitionStop", 1).mStatus, 0);
  }
  size_t logged = 0;
  // The comparison adds 1 for each entry with that name and 0 for the others.
  for (const SEmulatorWrite& w : mSensor->getWriteLog()) logged += w.mName == "AcquisitionStart";
  EXPECT_EQ(logged, 2u);  // a refused start is not a write
  // A zero written to the command is no start.
  EXPECT_EQ(mHost->set("AcquisitionStart", 0).mStatus, 0);
  // The same faults are set again on the running sensor. Two starts were already used up, so the
  // next one is accepted only because the count went back to zero.
  mSensor->setFaults(mFaults);
  EXPECT_EQ(mHost->set("AcquisitionStart", 1).mStatus, 0);
  EXPECT_NE(mSensor->nextStreamUs(), 0u);
}

TEST_F(EmulatedSensorTest, RestartReleasesControlAndResetsRegisters) {
  ASSERT_TRUE(mHost->takeControl());
  mHost->set("ExposureNb", 4);
  mSensor->restart(5000);
  EXPECT_FALSE(mSensor->hasControl());
  // Read without taking control again, as reads don't need it. The 4 written before the restart is
  // gone and the register holds its initial 1.
  EXPECT_EQ(mHost->get("ExposureNb"), 1u);
}

// Arbitrary datagrams at the GVCP socket: no crash, every reply a well-formed answer, and it
// still answers.
TEST_F(EmulatedSensorTest, SurvivesSeededMutationsOfRequests) {
  ASSERT_TRUE(mHost->takeControl());
  // Valid requests to begin with, because a few edits to one of them get further into the sensor
  // than random bytes would. The fourth and the last reach the file access buffer and command.
  const std::vector<std::vector<uint8_t>> seeds = {
      test::readRegRequest(1, {0x0938, 0x0A00}),
      test::writeRegRequest(2, {{mHost->address("ExposureNb"), 2}}),
      test::readMemRequest(3, 0x0200, 512),
      test::writeMemRequest(4, CEmulatorFeatureTable::sFileAccessBufferAddress,
                            std::vector<uint8_t>(64, 1)),
      test::discoveryRequest(5),
      test::writeRegRequest(6, {{mHost->address("FileOperationExecute"), 1}}),
  };
  // The fixed seed repeats the same datagrams on each run, so the round number in a failure
  // message is enough to find the one that caused it.
  std::mt19937 random(20261215);
  // The host's own requests above came from the same address and port.
  test::CAcknowledgementChecker checker;
  checker.check(test::writeRegRequest(1, {{0x0A00, 2}}), {});
  for (int round = 0; round < 20000; ++round) {
    std::vector<uint8_t> d = seeds[random() % seeds.size()];
    const int edits = 1 + int(random() % 6);
    for (int e = 0; e < edits; ++e) {
      switch (random() % 4) {
        case 0:
          // An earlier edit may have resized the datagram to nothing, and a remainder by zero must
          // not happen. The length edit below has its own size check for the same reason.
          if (!d.empty()) d[random() % d.size()] = uint8_t(random());
          break;
        case 1:
          d.resize(random() % 600);
          break;
        case 2:
          d.push_back(uint8_t(random()));
          break;
        default:
          if (d.size() > 8) d[4 + random() % 2] = uint8_t(random());  // the length field
      }
    }
    // In about half of the rounds the key byte is put back, so that enough edited datagrams get
    // past the check of the first byte.
    if (d.size() >= 2 && random() % 2) d[0] = 0x42;
    const auto replies =
        mSensor->handleDatagram(d.data(), d.size(), 0x7F000001, 50000, mHost->mNowMs);
    std::vector<std::vector<uint8_t>> bytes;
    for (const auto& reply : replies) bytes.push_back(reply.mBytes);
    ASSERT_EQ(checker.check(d, bytes), "") << "round " << round;
  }
  // An edited write may have changed the privilege, so the outcome of this call isn't checked. The
  // read that follows needs no control and is the actual test.
  mHost->takeControl();
  EXPECT_TRUE(mHost->readReg(0x0938).mReceived);
}

}  // namespace
}  // namespace zq

namespace zq {
namespace {

// The emulator's loop sleeps until this time when its sender is idle: too
// late starves a fast stream, "at once" with nothing to send spins.
TEST_F(EmulatedSensorTest, NextStreamTimeFollowsTriggerChannelAndPendingWork) {
  ASSERT_TRUE(mHost->takeControl());
  SEmulatorStreamOutput out;
  // Zero means that nothing is scheduled, and the sensor must say so until it has both an open
  // channel and a running acquisition.
  EXPECT_EQ(mSensor->nextStreamUs(), 0u);  // no channel
  mHost->writeReg(0x0D18, 0x7F000001);
  mHost->writeReg(0x0D00, 50010);
  mHost->writeReg(0x0D04, 1500);
  EXPECT_EQ(mSensor->nextStreamUs(), 0u);  // not acquiring
  mHost->setEntry("ComponentSelector", "rawPIL");
  mHost->setEntry("TriggerSource", "InternalFrequency");
  mHost->set("InternalFrequency", 2000);
  mHost->mNowMs = 5000;
  ASSERT_EQ(mHost->set("AcquisitionStart", 1).mStatus, 0);
  // The start at 5000 ms makes the first profile due at that moment, 5000000 us. At 2000 Hz the
  // next follows 1000000 / 2000 = 500 us later, so a turn at 5000400 is 100 us too early and gets
  // nothing.
  EXPECT_EQ(mSensor->nextStreamUs(), 5000000u);
  ASSERT_TRUE(mSensor->takeStream(5000000, out));
  EXPECT_EQ(mSensor->nextStreamUs(), 5000500u);  // the next profile, 500 us on
  EXPECT_FALSE(mSensor->takeStream(5000400, out));
  ASSERT_EQ(mHost->set("AcquisitionStop", 1).mStatus, 0);
  EXPECT_EQ(mSensor->nextStreamUs(), 0u);
  // Software trigger: nothing until a trigger, then at once.
  mHost->setEntry("TriggerSource", "Software");
  ASSERT_EQ(mHost->set("AcquisitionStart", 1).mStatus, 0);
  EXPECT_EQ(mSensor->nextStreamUs(), 0u);
  mHost->set("TriggerSoftware", 1);
  // A waiting trigger has to give a time above zero, as zero means nothing to do, and no later
  // than the host's clock, so that the loop acts on it at once.
  EXPECT_GT(mSensor->nextStreamUs(), 0u);
  EXPECT_LE(mSensor->nextStreamUs(), 5000000u);
  ASSERT_TRUE(mSensor->takeStream(5001000, out));
  EXPECT_EQ(mSensor->nextStreamUs(), 0u);
  // Closing the channel ends the schedule.
  mHost->set("TriggerSoftware", 1);
  // A trigger is waiting when the port goes to zero, and it must not keep the schedule alive
  // without a destination.
  mHost->writeReg(0x0D00, 0);
  EXPECT_EQ(mSensor->nextStreamUs(), 0u);
}

// A turn that comes late (the emulator's loop descheduled, or a slow link) owes the profiles of
// the time it missed: within the frame buffer they all come, beyond it the backlog is lost and
// the sensor says so with a frame-drop event.
TEST_F(EmulatedSensorTest, ALateTurnCatchesUpWithinTheFrameBufferAndDropsBeyondIt) {
  struct SCase {
    uint32_t mBufferBlocks;
    uint64_t mLateUs;
    uint64_t mSkipped;
  };
  // 2000 Hz: a block every 500 us.
  const SCase cases[] = {{1024, 3000, 0}, {1024, 20000, 0}, {1024, 400000, 0}, {8, 20000, 39}};
  // In the last row 20000 us make 40 blocks due after the first, 41 in total. With room for 8, the
  // sensor skips 39 and has sent 2. The 400000 us row owes 800 blocks, which fit in the 1024 held,
  // so none are lost.
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mBufferBlocks << " blocks held, " << c.mLateUs << " us");
    mModel.mFrameBufferBlocks = c.mBufferBlocks;
    build();
    ASSERT_TRUE(mHost->takeControl());
    mHost->writeReg(0x0D18, 0x7F000001);
    mHost->writeReg(0x0D00, 50010);
    mHost->writeReg(0x0D04, 3800);
    mHost->setEntry("ComponentSelector", "rawPIL");
    mHost->setEntry("TriggerSource", "InternalFrequency");
    mHost->set("InternalFrequency", 2000);
    mHost->mNowMs = 5000;
    ASSERT_EQ(mHost->set("AcquisitionStart", 1).mStatus, 0);
    SEmulatorStreamOutput out;
    ASSERT_TRUE(mSensor->takeStream(5000000, out));
    ASSERT_EQ(mSensor->getBlocksSent(), 1u);
    // The turns below stay at this one time, so no new blocks fall due while the backlog is taken.
    // The limit of 1000 turns leaves room for 800 blocks even at one per turn.
    const uint64_t late = 5000000 + c.mLateUs;
    // Turns at the late time until the sensor has nothing more (bounded).
    for (int turn = 0; turn < 1000 && mSensor->takeStream(late, out); ++turn) {
    }
    EXPECT_EQ(mSensor->getSkippedBlocks(), c.mSkipped);
    // Sent and skipped blocks together must account for each period since the start, so a block
    // can't vanish uncounted.
    EXPECT_EQ(mSensor->getBlocksSent() + mSensor->getSkippedBlocks(), 1 + c.mLateUs / 500);
    bool frameDrop = false;
    // Events are asked for in milliseconds while the stream runs in microseconds, hence the
    // division.
    for (const SEmulatorEvent& e : mSensor->takeEvents(late / 1000)) frameDrop |= e.mId == 0x9000;
    EXPECT_EQ(frameDrop, c.mSkipped != 0);
  }
}

TEST(EmulatorFaultSwitchTest, EveryListedSwitchParsesAndBadOnesSayWhy) {
  // The switches come from the help list, so a new one is tested as soon as it is listed. Its
  // placeholder decides the value tried: FEATURE or NAME gets a feature name, anything else gets
  // 3, which the switch then has to accept.
  for (const auto& [name, help] : getEmulatorFaultHelp()) {
    SEmulatorFaults faults;
    SEmulatorModel model;
    std::string text = name, error;
    const size_t eq = text.find('=');
    if (eq != std::string::npos) {
      text = text.substr(0, eq) +
             (text.find("FEATURE") != std::string::npos || text.find("NAME") != std::string::npos
                  ? "=LaserIntensity"
                  : "=3");
    }
    EXPECT_TRUE(applyEmulatorFault(text, faults, model, error)) << text << ": " << error;
  }
  // The second text is only the beginning of the expected message, so some are cut before their
  // upper limit. Several values sit just past a range: 4294967296 is one more than 32 bits hold,
  // 0x10000 one more than 16, and 18446744073709551617 would wrap to 1 in 64 bits. A switch
  // without a value refuses even a bare equals sign.
  const std::pair<const char*, const char*> refused[] = {
      {"no-such-fault", "unknown fault no-such-fault"},
      {"drop-ack", "drop-ack needs a count"},
      {"drop-ack=", "drop-ack needs a count"},
      {"drop-ack=x", "drop-ack needs a count"},
      {"drop-ack=0", "drop-ack needs a count"},
      {"drop-ack=-1", "drop-ack needs a count"},
      {"drop-ack= 3", "drop-ack needs a count"},
      {"drop-ack=4294967296", "drop-ack needs a count"},
      {"delay-ms=18446744073709551617", "delay-ms needs milliseconds"},
      {"drop-packet-percent=101", "drop-packet-percent needs a percentage (1 to 100)"},
      {"error-register", "error-register needs a register address"},
      {"error-feature", "error-feature needs a feature name"},
      {"error-status=0x10000", "error-status needs a status code"},
      {"fail-start-after=0", "fail-start-after needs a count (1 to"},
      {"stream-status=0", "stream-status needs a status code"},
      {"test-packet-size-error=1025", "test-packet-size-error needs a byte count (1 to 1024)"},
      {"link-speed=fast", "link-speed needs a speed"},
      {"duplicate-ack=1", "duplicate-ack takes no value"},
      {"lut-short=", "lut-short takes no value"},
      {"one-region=2", "one-region takes no value"},
  };
  for (const auto& [text, reason] : refused) {
    SEmulatorFaults faults;
    SEmulatorModel model;
    std::string error;
    EXPECT_FALSE(applyEmulatorFault(text, faults, model, error)) << text;
    EXPECT_EQ(error.rfind(reason, 0), 0u) << text << ": " << error;
    // A refused value leaves everything as it was.
    EXPECT_EQ(faults.mStream.mDropPercent, 0u) << text;
    EXPECT_EQ(faults.mDropAck, 0u) << text;
  }
  SEmulatorFaults faults;
  SEmulatorModel model;
  std::string error;
  ASSERT_TRUE(applyEmulatorFault("first-block-id=65401", faults, model, error));
  EXPECT_EQ(faults.mStream.mFirstBlockId, 65401u);
  ASSERT_TRUE(applyEmulatorFault("exposures=9", faults, model, error));
  EXPECT_EQ(model.mExposureCountMax, 9u);
  ASSERT_TRUE(applyEmulatorFault("error-status=0x8006", faults, model, error));
  EXPECT_EQ(faults.mErrorStatus, 0x8006);
  // Zero is a valid value here, unlike the zero counts above: the stream sender adds no link
  // pacing when the speed is 0.
  ASSERT_TRUE(applyEmulatorFault("link-speed=0", faults, model, error));
  EXPECT_EQ(model.mLinkSpeedMbps, 0u);
}

TEST(EmulatorFaultSwitchTest, ErrorFeatureMustNameAFeatureOfTheDescription) {
  SEmulatorModel model;
  SEmulatorFaults faults;
  std::string error;
  faults.mErrorFeature = "LaserIntensity";
  EXPECT_TRUE(checkEmulatorFaults(model, faults, error)) << error;
  // The missing letter is intended: the name must be looked up in the description, and the message
  // has to repeat it as it was given.
  faults.mErrorFeature = "LaserIntensty";
  EXPECT_FALSE(checkEmulatorFaults(model, faults, error));
  EXPECT_NE(error.find("no feature LaserIntensty"), std::string::npos) << error;
  // Refused before any socket is opened.
  CEmulator emulator;
  emulator.addSensor(model, faults, 0x7F000002);
  // Emptied so that the text found below can only come from start().
  error.clear();
  EXPECT_FALSE(emulator.start({40}, error));
  EXPECT_NE(error.find("LaserIntensty"), std::string::npos) << error;
}

TEST(EmulatorModelTest, SerialsOfSeveralSensorsCountUpWithinTheRegister) {
  struct SCase {
    const char* mFirst;
    unsigned mSensors;
    std::vector<std::string> mSerials;  // empty: refused
  };
  // Counting keeps the leading zeros, so 0098 is followed by 0099 and 0100. The largest serial has
  // 16 digits, which makes 9999999999999998 the last start that leaves room for two. A single
  // sensor takes its text as it is, so EMU-1 is refused only when a second serial has to follow.
  const SCase cases[] = {
      {"EMU-1", 1, {"EMU-1"}},
      {"20000001", 3, {"20000001", "20000002", "20000003"}},
      {"0098", 3, {"0098", "0099", "0100"}},
      {"9999999999999998", 2, {"9999999999999998", "9999999999999999"}},
      {"9999999999999999", 2, {}},      // the successor needs 17 digits
      {"18446744073709551615", 2, {}},  // beyond any 64-bit count
      {"EMU-1", 2, {}},
      {"", 2, {}},
      {"-5", 2, {}},
      {"+5", 2, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mFirst) + " x" + std::to_string(c.mSensors));
    std::vector<std::string> serials;
    std::string error;
    // An empty list in the table stands for a refusal, so the expected result is derived from it.
    EXPECT_EQ(makeEmulatorSerials(c.mFirst, c.mSensors, serials, error), !c.mSerials.empty());
    if (c.mSerials.empty()) {
      EXPECT_NE(error.find("must be a number"), std::string::npos) << error;
    } else {
      EXPECT_EQ(serials, c.mSerials);
    }
  }
}

}  // namespace
}  // namespace zq

namespace zq {
namespace {

TEST(EmulatorModelTest, ResendRingBoundsAreCheckedAndRefusedAtStart) {
  struct SCase {
    uint32_t mBlocks, mMiB;
    bool mValid;
  };
  // Both limits are inclusive, 1 to 16384 blocks and 1 to 4096 MiB. The refused rows put one value
  // just outside and keep the other valid, so each bound is tested alone.
  const SCase cases[] = {{64, 64, true}, {1, 1, true},       {16384, 4096, true}, {0, 64, false},
                         {64, 0, false}, {16385, 64, false}, {64, 4097, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mBlocks) + "/" + std::to_string(c.mMiB));
    SEmulatorModel model;
    model.mResendRingBlocks = c.mBlocks;
    model.mResendRingMiB = c.mMiB;
    std::string error;
    EXPECT_EQ(checkEmulatorModel(model, error), c.mValid) << error;
    // Valid rows stop here, because start() would go on to open sockets for them.
    if (c.mValid) continue;
    // Refused before any socket is opened.
    CEmulator emulator;
    emulator.addSensor(model, {}, 0x7F000002);
    error.clear();
    EXPECT_FALSE(emulator.start({40}, error));
    EXPECT_NE(error.find("resend ring"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace zq
