// Fluxino through the C interface against an emulated sensor: configuration files deciphered,
// parsed and replaced only by a successful load, loaded once while unchanged, and their regions
// written in place of the host's when an acquisition is prepared.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api_manager/sensor/zq_api_sensor.h"
#include "api_manager/zq_api_manager_guard.h"
#include "zq/emulator/zq_emulator.h"
#include "zq_api.h"
#include "zq_api_container_keys.h"
#include "zq_test/zq_log_test_support.h"
#include "zq_test/zq_network_isolation.h"
#include "zq_test/zq_test_process.h"

namespace zq {
namespace {

using algorithmics::ZQAppKeyTypes;

constexpr uint32_t sFluxinoAddress = 0x7F000002;  // 127.0.0.2
constexpr uint16_t sFluxinoPort = 3956;

// The values are text, not numbers, so that a test can put malformed ones such as "48x" or
// "4294967296" into the XML unchanged.
struct SFluxinoRoi {
  const char* mX;
  const char* mY;
  const char* mWidth;
  const char* mHeight;
};

// The plain text of a configuration: a root, the "Fluxino" element, its version and regions.
std::string fluxinoXml(const std::vector<SFluxinoRoi>& rois, const char* version = "1") {
  std::string xml = "<Configuration><Fluxino><Version>" + std::string(version) + "</Version>";
  // An empty list leaves a configuration with a version and no ROI element, which the "no ROI"
  // case relies on.
  for (const SFluxinoRoi& roi : rois) {
    xml += "<ROI><PosX>" + std::string(roi.mX) + "</PosX><PosY>" + roi.mY + "</PosY><Width>" +
           roi.mWidth + "</Width><Height>" + roi.mHeight + "</Height></ROI>";
  }
  return xml + "</Fluxino></Configuration>";
}

// Each test gets its own emulator, record and key files. connect() hands mModel to the emulator,
// so a test that wants another model changes it before that call.
class ApiFluxinoTest : public testing::Test {
 protected:
  void SetUp() override {
    // Comes before any socket is opened, since a socket belongs to the namespace that was current
    // when it was created.
    ASSERT_TRUE(test::enterFreshNetworkNamespace());
    ZQ_REQUIRE_ISOLATED_NETWORK();
  }
  void TearDown() override {
    // The test's own reference goes first, so that it does not keep the sensor object alive past
    // the exit call. The emulator stops last and can still answer while the interface shuts down.
    mObject.reset();
    (void)ZQ_API_Exit();
    mEmulator.stop();
  }

  void connect() {
    // The emulated sensor has to be added and listening before ZQ_API_ConnectSensor looks for it
    // at this address and port.
    mDevice = &mEmulator.addSensor(mModel, SEmulatorFaults(), sFluxinoAddress);
    std::string error;
    ASSERT_TRUE(mEmulator.start({sFluxinoPort}, error)) << error;
    ASSERT_EQ(ZQ_API_Initalize(nullptr), 0);
    // The memcpy below takes the address without its terminator; the zeros written here end the
    // text.
    std::memset(&mRecord, 0, sizeof(mRecord));
    const std::string text = CEmulator::addressText(sFluxinoAddress);
    std::memcpy(mRecord.ipAddress, text.c_str(), text.size());
    mRecord.port = sFluxinoPort;
    ASSERT_EQ(ZQ_API_ConnectSensor(&mRecord, 20), 0);
    CLogger* logger = nullptr;
    ASSERT_EQ(CApiManagerGuard::getApiSensorObjects(&mRecord, mObject, logger), 0);
    // Drops what connecting itself wrote, so that regionWrites() starts from the test's own calls.
    mDevice->clearWriteLog();
  }

  // A configuration file of the test's directory, enciphered for Fluxino.
  std::string configuration(const std::string& name, const std::string& xml) {
    return mKeys.file(name,
                      test::CContainerKeys::encipher(xml, ZQAppKeyTypes::eFluxinoConfiguration));
  }

  std::vector<std::vector<int>> regions() {
    // Starts at a count no test expects, so a call that left it untouched would not pass for an
    // empty configuration.
    unsigned count = 99;
    EXPECT_EQ(ZQ_API_GetFluxinoNumberOfRegions(&mRecord, &count), 0);
    std::vector<std::vector<int>> all;
    for (unsigned index = 0; index < count; ++index) {
      // No expected region holds -1, so an output the call did not fill shows up in the
      // comparison. The four values are kept in the order the call returns them.
      int a = -1, b = -1, c = -1, d = -1;
      EXPECT_EQ(ZQ_API_GetFluxinoRegion(&mRecord, index, &a, &b, &c, &d), 0);
      all.push_back({a, b, c, d});
    }
    return all;
  }

  std::string storedName() {
    char buffer[512] = {};
    EXPECT_EQ(ZQ_API_GetFluxinoConfiguration(&mRecord, buffer, sizeof(buffer)), 0);
    return buffer;
  }

  // The region writes of the last preparation, the last one of each of the sensor's four regions
  // (applying the set writes some before): "ROIn On|Off width height x y" each.
  std::vector<std::string> regionWrites() {
    // Rebuilds each region from single feature writes: the selector starts a line, mode, width,
    // height and x extend it, and y completes it. Writes of ROI2, On, 512, 128, 512 and 128 give
    // "ROI2 On 512 128 512 128". The order within a line is therefore the order of the writes.
    std::vector<std::string> lines;
    std::string current;
    const CEmulatorFeatureTable& table = mDevice->getFeatureTable();
    for (const SEmulatorWrite& write : mDevice->getWriteLog()) {
      const SEmulatorFeature* feature = table.find(write.mName);
      std::string value = std::to_string(write.mValue);
      // The log holds enumerations as numbers; the entry's name replaces the number, which stays
      // if no entry matches.
      if (feature != nullptr && feature->mKind == EEmulatorFeatureKind::Enumeration) {
        for (const auto& entry : feature->mEntries) {
          if (entry.second == write.mValue) value = entry.first;
        }
      }
      if (write.mName == "RegionSelector") {
        current = value;
      } else if (write.mName == "RegionMode") {
        current += " " + value;
      } else if (write.mName == "ROIWidthDesired" || write.mName == "ROIHeightDesired" ||
                 write.mName == "ROIOffsetXDesired") {
        current += " " + value;
      } else if (write.mName == "ROIOffsetYDesired") {
        // The text is not cleared here, because the next selector write replaces it.
        lines.push_back(current + " " + value);
      }
    }
    // Emptied so that the next call sees just the preparation that follows. The lines are already
    // copies.
    mDevice->clearWriteLog();
    // With four regions and six lines collected, the first two are dropped. With four lines or
    // fewer nothing is, so a missing region shows in the comparison.
    if (lines.size() > mModel.mRegionCount)
      lines.erase(lines.begin(), lines.end() - mModel.mRegionCount);
    return lines;
  }

  SEmulatorModel mModel;
  CEmulator mEmulator;
  CEmulatedSensor* mDevice = nullptr;
  ZQSensor mRecord = {};
  std::shared_ptr<ASensor> mObject;
  test::CContainerKeys mKeys;
};

// The two regions loaded first are the reference for all refusals below: each must leave both them
// and the stored name in place. Only the last load, of another valid file, replaces them.
TEST_F(ApiFluxinoTest, ConfigurationsLoadOnceWhileUnchangedAndFailuresKeepTheLoadedOne) {
  connect();
  // The second region checks how numbers are read: a leading blank and a plus sign are accepted
  // and text after the digits is ignored, so " 64", "+16" and "48x" become 64, 16 and 48.
  const std::string path = configuration(
      "regions.flx", fluxinoXml({{"0", "0", "1", "1"}, {" 64", "+16", "320", "48x"}}));
  ASSERT_EQ(ZQ_API_SetFluxinoConfiguration(&mRecord, path.c_str()), 0);
  // x, y, width, height: the order the configuration gives them.
  EXPECT_EQ(regions(), (std::vector<std::vector<int>>{{0, 0, 1, 1}, {64, 16, 320, 48}}));
  EXPECT_EQ(storedName(), path);

  // Without keys nothing deciphers (-11004, as the key file's description says): the unchanged
  // file is not deciphered again, a changed byte or the same content under another name is.
  mKeys.withdraw();
  EXPECT_EQ(ZQ_API_SetFluxinoConfiguration(&mRecord, path.c_str()), 0);
  const std::string copy = mKeys.file("copy.flx", test::CContainerKeys::read(path));
  EXPECT_EQ(ZQ_API_SetFluxinoConfiguration(&mRecord, copy.c_str()),
            ApiErrorCode_AlgTypeNotSupported);
  std::string changed = test::CContainerKeys::read(path);
  // Flips one bit of the last byte. The length stays the same, so a comparison of sizes alone
  // would miss the change.
  changed.back() = static_cast<char>(changed.back() ^ 1);
  // Written under the old name, so path now leads to the altered content while the regions in use
  // still come from the first load.
  mKeys.file("regions.flx", changed);
  EXPECT_EQ(ZQ_API_SetFluxinoConfiguration(&mRecord, path.c_str()),
            ApiErrorCode_AlgTypeNotSupported);
  mKeys.restore();
  // With them the changed byte does not decipher.
  EXPECT_EQ(ZQ_API_SetFluxinoConfiguration(&mRecord, path.c_str()), ApiErrorCode_InvalidFileType);

  // Both names exist but are not regular files. They must be refused by kind, as opening a FIFO
  // for reading normally blocks until a writer appears.
  const std::string directory = mKeys.directory() + "/folder.flx";
  ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
  const std::string fifo = mKeys.directory() + "/fifo.flx";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The expected codes fall into three groups: InvalidFileType for content that does not decipher
  // or breaks the format, NotSuccessful for text that deciphers but holds no region, and
  // InvalidPath for a path that is no regular file. 4294967296 is one more than an unsigned 32-bit
  // number can hold. Each case has its own file name, so none overwrites another's file before the
  // loop runs.
  struct SCase {
    const char* mLabel;
    std::string mPath;
    int mResult;
  } const cases[] = {
      {"root is Fluxino",
       configuration("a",
                     "<Fluxino><Version>1</Version><ROI><PosX>0</PosX>"
                     "<PosY>0</PosY><Width>8</Width><Height>8</Height>"
                     "</ROI></Fluxino>"),
       ApiErrorCode_InvalidFileType},
      {"width 0", configuration("b", fluxinoXml({{"0", "0", "0", "8"}})),
       ApiErrorCode_InvalidFileType},
      {"negative x", configuration("c", fluxinoXml({{"-1", "0", "8", "8"}})),
       ApiErrorCode_InvalidFileType},
      {"height missing",
       configuration("d",
                     "<C><Fluxino><Version>1</Version><ROI><PosX>0</PosX>"
                     "<PosY>0</PosY><Width>8</Width></ROI></Fluxino></C>"),
       ApiErrorCode_InvalidFileType},
      {"no digits", configuration("e", fluxinoXml({{"x1", "0", "8", "8"}})),
       ApiErrorCode_InvalidFileType},
      {"beyond 32 bits", configuration("f", fluxinoXml({{"4294967296", "0", "8", "8"}})),
       ApiErrorCode_InvalidFileType},
      {"version 0", configuration("g", fluxinoXml({{"0", "0", "8", "8"}}, "0")),
       ApiErrorCode_InvalidFileType},
      {"no Fluxino", configuration("h", "<C><Other/></C>"), ApiErrorCode_InvalidFileType},
      {"not XML", configuration("i", "<C><Fluxino>"), ApiErrorCode_InvalidFileType},
      {"no ROI", configuration("j", fluxinoXml({})), ApiErrorCode_NotSuccessful},
      {"empty plain text", configuration("k", ""), ApiErrorCode_NotSuccessful},
      {"plain XML", mKeys.file("l", fluxinoXml({{"0", "0", "8", "8"}})),
       ApiErrorCode_InvalidFileType},
      {"another key type",
       mKeys.file("m", test::CContainerKeys::encipher(fluxinoXml({{"0", "0", "8", "8"}}),
                                                      ZQAppKeyTypes::eClarivoConfiguration)),
       ApiErrorCode_InvalidFileType},
      {"empty file", mKeys.file("n", ""), ApiErrorCode_InvalidFileType},
      {"no such file", mKeys.directory() + "/missing.flx", ApiErrorCode_InvalidPath},
      {"a directory", directory, ApiErrorCode_InvalidPath},
      {"a FIFO", fifo, ApiErrorCode_InvalidPath},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.mLabel);
    EXPECT_EQ(ZQ_API_SetFluxinoConfiguration(&mRecord, c.mPath.c_str()), c.mResult);
    // Checked after each case, so a load that cleared the old regions before it failed is caught
    // at the case that caused it. The file at path no longer deciphers, so these two regions can
    // only come from memory.
    EXPECT_EQ(regions().size(), 2u);
    EXPECT_EQ(storedName(), path);
  }

  // Backslashes are read as slashes; the name is kept as given.
  std::string windows = configuration("one.flx", fluxinoXml({{"16", "8", "64", "16"}}));
  // The directory's slashes are turned as well. On Linux a backslash is an ordinary character in a
  // file name, so the load succeeds only if the whole path is translated.
  for (char& character : windows) {
    if (character == '/') character = '\\';
  }
  ASSERT_EQ(ZQ_API_SetFluxinoConfiguration(&mRecord, windows.c_str()), 0);
  EXPECT_EQ(regions(), (std::vector<std::vector<int>>{{16, 8, 64, 16}}));
  EXPECT_EQ(storedName(), windows);

  // Room for the characters but not for the terminator. The call must refuse and leave the buffer
  // alone, not store a shortened name, hence the comparison with the untouched filling.
  std::vector<char> exact(windows.size(), 'x');
  EXPECT_EQ(ZQ_API_GetFluxinoConfiguration(&mRecord, exact.data(), exact.size()),
            ApiErrorCode_InvalidParameter);
  EXPECT_EQ(std::string(exact.begin(), exact.end()), std::string(windows.size(), 'x'));
  // One region is loaded, so index 1 is the first one out of range. The outputs start at 5 to show
  // that the failing call sets them to zero.
  int x = 5, width = 5, y = 5, height = 5;
  EXPECT_EQ(ZQ_API_GetFluxinoRegion(&mRecord, 1, &x, &width, &y, &height),
            ApiErrorCode_ValueOutOfRange);
  EXPECT_EQ(std::vector<int>({x, width, y, height}), std::vector<int>({0, 0, 0, 0}));
}

// The host's own region writes are recorded first and serve as the baseline that must return once
// the feature is switched off.
TEST_F(ApiFluxinoTest, ActiveRegionsReplaceTheHostsWhenAnAcquisitionIsPrepared) {
  connect();
  // Enabled without a configuration: the host's regions are written.
  ASSERT_EQ(ZQ_API_SetFluxino(&mRecord, true), 0);
  ASSERT_EQ(ZQ_API_SendParameterSetToSensor(&mRecord), 0);
  const std::vector<std::string> hosts = regionWrites();
  // The expectations below name ROI1 to ROI4, so the default model has to yield four lines.
  ASSERT_EQ(hosts.size(), 4u) << testing::PrintToString(hosts);

  const std::string three = configuration("three.flx", fluxinoXml({{"0", "0", "512", "128"},
                                                                   {"512", "128", "512", "128"},
                                                                   {"1024", "256", "512", "128"}}));
  ASSERT_EQ(ZQ_API_SetFluxinoConfiguration(&mRecord, three.c_str()), 0);
  ASSERT_EQ(ZQ_API_SendParameterSetToSensor(&mRecord), 0);
  // A region the configuration does not fill is still written: switched off, at the model's full
  // width and height, with both offsets 0. Three configured regions leave ROI4 in that state.
  const std::string full =
      " " + std::to_string(mModel.mWidthMax) + " " + std::to_string(mModel.mHeightMax) + " 0 0";
  EXPECT_EQ(regionWrites(),
            (std::vector<std::string>{"ROI1 On 512 128 0 0", "ROI2 On 512 128 512 128",
                                      "ROI3 On 512 128 1024 256", "ROI4 Off" + full}));

  // Disabled, the host's regions come back.
  ASSERT_EQ(ZQ_API_SetFluxino(&mRecord, false), 0);
  ASSERT_EQ(ZQ_API_SendParameterSetToSensor(&mRecord), 0);
  EXPECT_EQ(regionWrites(), hosts);

  // One region more than the sensor has. Loading and enabling still succeed; the count is refused
  // only when the parameter set is sent.
  const std::string five = configuration("five.flx", fluxinoXml({{"0", "0", "64", "16"},
                                                                 {"0", "16", "64", "16"},
                                                                 {"0", "32", "64", "16"},
                                                                 {"0", "48", "64", "16"},
                                                                 {"0", "64", "64", "16"}}));
  ASSERT_EQ(ZQ_API_SetFluxinoConfiguration(&mRecord, five.c_str()), 0);
  ASSERT_EQ(ZQ_API_SetFluxino(&mRecord, true), 0);
  EXPECT_EQ(ZQ_API_SendParameterSetToSensor(&mRecord), ApiErrorCode_RegionIndexNotSupported);
}

// The region count is lowered before connect(), which passes the model on. Enabling is refused and
// the setting stays off, while switching it off is accepted even here.
TEST_F(ApiFluxinoTest, ASensorWithOneRegionRefusesToEnableIt) {
  mModel.mRegionCount = 1;
  connect();
  EXPECT_EQ(ZQ_API_SetFluxino(&mRecord, true), ApiErrorCode_NotAvailable);
  // Starts as true, so the check below fails if the call leaves it unwritten.
  bool enabled = true;
  EXPECT_EQ(ZQ_API_GetFluxino(&mRecord, &enabled), 0);
  EXPECT_FALSE(enabled);
  EXPECT_EQ(ZQ_API_SetFluxino(&mRecord, false), 0);
}

// A parameter set names its configuration relative to itself; loading the set loads the file.
TEST_F(ApiFluxinoTest, AParameterSetLoadsItsConfigurationBesideItself) {
  connect();
  // The returned path is not needed, because the set refers to the file by its bare name.
  configuration("set.flx", fluxinoXml({{"32", "16", "64", "16"}}));
  const std::string set = mKeys.directory() + "/set.json";
  // The saved set serves as a template, so the test edits just two values and needs no complete
  // parameter set of its own.
  ASSERT_EQ(ZQ_API_SaveParameterSet(&mRecord, set.c_str()), 0);
  std::string json = test::CContainerKeys::read(set);
  // Each search starts where the last one ended, so the edits hit the first "false" after the
  // "fluxino" key and the first pair of adjacent quotes after that. This relies on the saved
  // order, with the switch before the name. The first replacement begins at its own position,
  // which therefore stays valid for the next search.
  const size_t at = json.find("\"fluxino\"");
  ASSERT_NE(at, std::string::npos) << json;
  const size_t enabled = json.find("false", at);
  ASSERT_NE(enabled, std::string::npos);
  json.replace(enabled, 5, "true");
  const size_t name = json.find("\"\"", enabled);
  ASSERT_NE(name, std::string::npos);
  json.replace(name, 2, "\"set.flx\"");
  // Overwrites the saved set in the directory that also holds set.flx, which is what lets the bare
  // name be found.
  mKeys.file("set.json", json);
  ASSERT_EQ(ZQ_API_LoadParameterSetFromFile(&mRecord, set.c_str()), 0);
  bool on = false;
  EXPECT_EQ(ZQ_API_GetFluxino(&mRecord, &on), 0);
  EXPECT_TRUE(on);
  EXPECT_EQ(regions(), (std::vector<std::vector<int>>{{32, 16, 64, 16}}));
  // The stored name is the full path: the set's directory joined with the name from the JSON, not
  // the bare "set.flx".
  EXPECT_EQ(storedName(), mKeys.directory() + "/set.flx");
}

}  // namespace
}  // namespace zq
