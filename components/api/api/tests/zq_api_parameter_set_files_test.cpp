// Parameter-set files through the C interface against an emulated sensor on a loopback address
// of the test's own network namespace: which reader a name picks, saving and loading back, file
// names inside a set, the checks of applying a set, and what sending writes to the sensor.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "api_manager/sensor/zq_api_sensor.h"
#include "zq/base/io/zq_memory_stream.h"
#include "zq/emulator/zq_emulator.h"
#include "zq/serial/json/zq_json_value_reader.h"
#include "zq_api.h"
#include "zq_api_container_keys.h"
#include "zq_api_emulated_sensor_fixture.h"
#include "zq_api_status_recorder.h"
#include "zq_test/zq_log_test_support.h"
#include "zq_test/zq_network_isolation.h"
#include "zq_test/zq_test_process.h"

namespace zq {
namespace {

using zq_test::CStatusRecorder;

constexpr uint32_t sAddress = 0x7F000002;  // 127.0.0.2
// The well-known GVCP port of GigE Vision. The emulator listens on it and the record names it, so
// the two must stay the same.
constexpr uint16_t sGvcpPort = 3956;
// A legacy image must have exactly this many bytes; a file one byte shorter is refused.
constexpr size_t sLegacySize = 309968;
// The first exposure time of a saved set, at the sensor's default and as the tests change it.
const char* const sTime50 = "\"exposureTimesUS\": [\n      50.000000";
// Holds the line break and indentation of the saved file, so it matches the array's first element
// only. A change in the writer's layout makes the edits fail loudly in replaced().
const char* const sTime75 = "\"exposureTimesUS\": [\n      75.000000";

// A file that cannot be opened gives an empty string, so the failure shows in the caller's
// comparison.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The temporary stream closes at the end of the statement, so the content is on file before the
// library opens it. Earlier content is discarded.
void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// The text with the first occurrence of `from` replaced (the test's own edits of a saved set).
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // A missing `from` fails the test and returns the text unchanged. Without that check a test
  // could go on with an unedited set and pass for the wrong reason.
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Brings up an emulated sensor, the library and a scratch directory for each test and connects
// mRecord as sensor 0. Most tests save the set, edit it as text, load it again and then look at
// the exposure time, the next saved set or the emulator's write log to see what was applied.
class ApiParameterSetFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    // The namespace comes first: the emulator's sockets and the library's must both be opened
    // inside it to reach each other.
    ASSERT_TRUE(test::enterFreshNetworkNamespace());
    ZQ_REQUIRE_ISOLATED_NETWORK();
    CStatusRecorder::instance().reset();
    // An array and not a pointer to a literal, because mkdtemp writes the final name over the X's.
    char pattern[] = "/tmp/zq_parameter_sets_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    mDirectory = pattern;
    // The sensor belongs to the emulator; mSensor only refers to it and is never deleted here.
    mSensor = &mEmulator.addSensor(SEmulatorModel(), SEmulatorFaults(), sAddress);
    std::string error;
    ASSERT_TRUE(mEmulator.start({sGvcpPort}, error)) << error;
    ASSERT_EQ(ZQ_API_Initalize(&CStatusRecorder::onStatus), 0);
    // Zeroing selects index 0 and also ends the address, since the copy below leaves out the
    // terminator.
    std::memset(&mRecord, 0, sizeof(mRecord));
    const std::string address = CEmulator::addressText(sAddress);
    std::memcpy(mRecord.ipAddress, address.c_str(), address.size());
    mRecord.port = sGvcpPort;
    ASSERT_EQ(ZQ_API_ConnectSensor(&mRecord, 20), 0);
    allowForTheInProcessSensor(mRecord);
  }
  void TearDown() override {
    (void)ZQ_API_Exit();
    // The library goes first, so that closing the connection still finds a sensor to talk to.
    mEmulator.stop();
    CStatusRecorder::instance().reset();
    // TearDown also runs when SetUp failed early, and then there is no directory to remove.
    if (!mDirectory.empty()) {
      const std::string command = "rm -rf '" + mDirectory + "'";
      EXPECT_EQ(std::system(command.c_str()), 0);
    }
  }

  std::string path(const std::string& name) const { return mDirectory + "/" + name; }

  // The sensor's records of one level and above, as "function: text".
  std::shared_ptr<test::CLines> captureSensorLog(ELogLevel level) {
    // The writer's lambda shares the lines with the test, so they stay valid for as long as either
    // uses them.
    auto lines = std::make_shared<test::CLines>();
    // Index 0 is that of mRecord, so only this sensor's logger is captured. Its level is lowered
    // or raised for the rest of the test.
    CLogger* logger = CApiSensor::getLogger(0);
    logger->setLevel(level);
    logger->addWriter(std::make_unique<test::CCaptureWriter>(
        [lines](const test::SCapturedRecord& r) { lines->add(r.mFunction + ": " + r.mText); },
        "${logdata}", level));
    return lines;
  }

  static bool waitForLine(const test::CLines& lines, const std::string& part) {
    // Fetches the lines anew on each try, as a record may be written after the call that caused it
    // has returned. Matching a part lets callers look for just a path or a code.
    return test::waitFor([&] {
      for (const std::string& line : lines.get()) {
        if (line.find(part) != std::string::npos) return true;
      }
      return false;
    });
  }

  double exposure(int index) {
    // A getter that fails without writing leaves -1, which no test expects as an exposure time.
    double time = -1.0;
    EXPECT_EQ(ZQ_API_GetExposureDuration(&mRecord, index, &time), 0);
    return time;
  }

  // The sensor's saved set.
  std::string saved() {
    // Each call overwrites saved.json, so a test that needs an earlier set keeps the returned text
    // or writes it under another name.
    const std::string file = path("saved.json");
    EXPECT_EQ(ZQ_API_SaveParameterSet(&mRecord, file.c_str()), 0);
    return readFile(file);
  }

  std::vector<std::string> writes() {
    // Gives the writes since the last clearWriteLog() in their logged order, for example
    // "PacketDelay=10".
    std::vector<std::string> lines;
    for (const SEmulatorWrite& w : mSensor->getWriteLog()) {
      lines.push_back(w.mName + "=" + std::to_string(w.mValue));
    }
    return lines;
  }

  std::string mDirectory;
  CEmulator mEmulator;
  CEmulatedSensor* mSensor = nullptr;
  ZQSensor mRecord = {};
};

TEST_F(ApiParameterSetFilesTest, SavedSetLoadsBackAndSavesByteIdentical) {
  EXPECT_EQ(ZQ_API_SaveParameterSet(&mRecord, nullptr), ApiErrorCode_InvalidPath);
  EXPECT_EQ(ZQ_API_SaveParameterSet(&mRecord, path("no/such/dir.json").c_str()),
            ApiErrorCode_InvalidPath);
  const std::string first = saved();
  // Other tests edit exactly this text, so the default exposure and its layout are confirmed here.
  ASSERT_NE(first.find(sTime50), std::string::npos) << first;
  writeFile(path("first.json"), first);
  ASSERT_EQ(ZQ_API_LoadParameterSetFromFile(&mRecord, path("first.json").c_str()), 0);
  // Comparing the whole text covers each saved field at once: a value that was lost, rounded or
  // reordered on the way through the file shows up as a difference.
  EXPECT_EQ(saved(), first);
}

// The reader follows the text from the last dot: ".json" in any case is JSON, all else legacy.
TEST_F(ApiParameterSetFilesTest, TheNameChoosesTheReader) {
  // The files hold 75 while the sensor is set to 50, so the exposure read back tells whether a
  // load took effect.
  const std::string json = replaced(saved(), sTime50, sTime75);
  struct SRow {
    const char* mName;
    EApiErrorCode mResult;
    double mExposure;
  } const rows[] = {
      {"a.JSON", ApiErrorCode_Success, 75.0},
      {"b.Json", ApiErrorCode_Success, 75.0},
      {"c.json.bak", ApiErrorCode_FileNotReadable, 50.0},
      {"dotless", ApiErrorCode_FileNotReadable, 50.0},
      {"missing.json", ApiErrorCode_InvalidPath, 50.0},
  };
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.mName);
    // Put back for each row; the 75 left by an accepted file would otherwise hide whether the next
    // one was refused.
    ASSERT_EQ(ZQ_API_SetExposureDuration(&mRecord, 0, 50.0), 0);
    // The one file left unwritten gives InvalidPath. A file that exists but goes to the wrong
    // reader, such as c.json.bak with its last part ".bak", gives FileNotReadable.
    if (std::strcmp(row.mName, "missing.json") != 0) writeFile(path(row.mName), json);
    EXPECT_EQ(ZQ_API_LoadParameterSetFromFile(&mRecord, path(row.mName).c_str()), row.mResult);
    EXPECT_EQ(exposure(0), row.mExposure);
  }

  // A legacy image without a dot in its name: one exposure time of 123 µs.
  std::string image(sLegacySize, '\0');
  const double time = 123.0;
  // Copied as bytes because the offset 187380 is not a multiple of 8, so a double may not be
  // aligned there.
  std::memcpy(&image[187380], &time, sizeof(time));
  image[277122] = 100;  // gain off
  writeFile(path("legacy"), image);
  EXPECT_EQ(ZQ_API_LoadParameterSetFromFile(&mRecord, path("legacy").c_str()), 0);
  EXPECT_EQ(exposure(0), 123.0);
  // Dropping the first byte leaves 309967, one too few.
  writeFile(path("short"), image.substr(1));
  EXPECT_EQ(ZQ_API_LoadParameterSetFromFile(&mRecord, path("short").c_str()),
            ApiErrorCode_FileNotReadable);
  EXPECT_EQ(ZQ_API_LoadParameterSetFromFile(&mRecord, nullptr), ApiErrorCode_InvalidPath);

  // JSON that does not fit the set, or is no JSON: refused, nothing applied.
  ASSERT_EQ(ZQ_API_SetExposureDuration(&mRecord, 0, 50.0), 0);
  // Still valid JSON, but with a number where the set wants a boolean, so it parses and then fails
  // with NotSuccessful. The half file below does not parse at all and gives FileNotReadable.
  writeFile(path("misfit.json"), replaced(json, "\"powerEnabled\": true", "\"powerEnabled\": 1"));
  EXPECT_EQ(ZQ_API_LoadParameterSetFromFile(&mRecord, path("misfit.json").c_str()),
            ApiErrorCode_NotSuccessful);
  writeFile(path("broken.json"), json.substr(0, json.size() / 2));
  EXPECT_EQ(ZQ_API_LoadParameterSetFromFile(&mRecord, path("broken.json").c_str()),
            ApiErrorCode_FileNotReadable);
  // Both refused files carry 75, so a 50 shows that neither was applied in part.
  EXPECT_EQ(exposure(0), 50.0);
}

// A file named inside a set must be a regular file of at most 64 MiB; a relative name is taken
// beside the set. Anything else refuses the whole set before a setting is applied.
TEST_F(ApiParameterSetFilesTest, NamedFilesAreRegularBoundedAndFoundBesideTheSet) {
  auto warnings = captureSensorLog(ELogLevel::Warning);
  // Opening a FIFO for reading normally waits for a writer, so a loader that did not check the
  // kind of file would hang here.
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(path("directory").c_str(), 0700), 0);
  const int big = open(path("big").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(big, 0);
  // 65 × 2^20 bytes, one MiB above the limit. Only the length is set, so no data has to be
  // written.
  ASSERT_EQ(ftruncate(big, 65ll << 20), 0);
  close(big);
  // A Fluxino configuration the set loads: an enciphered container of one region.
  const test::CContainerKeys keys;
  // Lies in the same directory as set.json, so the bare name used further down can be found beside
  // the set.
  writeFile(path("regions.cfg"),
            test::CContainerKeys::encipher("<C><Fluxino><Version>1</Version><ROI><PosX>0</PosX>"
                                           "<PosY>0</PosY><Width>64</Width><Height>16</Height>"
                                           "</ROI></Fluxino></C>",
                                           algorithmics::ZQAppKeyTypes::eFluxinoConfiguration));
  const std::string base = replaced(saved(), sTime50, sTime75);
  // Puts a file name into a set that also holds the changed exposure, so one load shows both
  // whether the name was accepted and whether anything was applied.
  const auto setNaming = [&](const std::string& name) {
    return replaced(base, "\"configurationFilename\": \"\"",
                    "\"configurationFilename\": \"" + name + "\"");
  };
  for (const char* name : {"fifo", "directory", "big", "missing.cfg"}) {
    SCOPED_TRACE(name);
    writeFile(path("set.json"), setNaming(name));
    EXPECT_EQ(ZQ_API_LoadParameterSetFromFile(&mRecord, path("set.json").c_str()),
              ApiErrorCode_InvalidPath);
    EXPECT_EQ(exposure(0), 50.0);
    // The warning must hold the full path although the set gave only the bare name, which shows
    // where the name was looked up.
    EXPECT_TRUE(waitForLine(*warnings, path(name))) << testing::PrintToString(warnings->get());
  }
  // Compares positions in two texts. The edit from 50 to 75 keeps the length, so the field must
  // sit at the same offset in the set saved now as in base.
  EXPECT_EQ(saved().find("\"configurationFilename\": \"\""),
            base.find("\"configurationFilename\""));

  writeFile(path("set.json"), setNaming("regions.cfg"));
  ASSERT_EQ(ZQ_API_LoadParameterSetFromFile(&mRecord, path("set.json").c_str()), 0);
  EXPECT_EQ(exposure(0), 75.0);
  // The set named the file by its bare name, but the saved set holds the full path.
  EXPECT_NE(saved().find("\"configurationFilename\": \"" + path("regions.cfg") + "\""),
            std::string::npos);
}

// Applying checks the combination of type and exposures; sending checks for a calibration table
// and writes the stream settings of the type.
TEST_F(ApiParameterSetFilesTest, ApplyAndSendCheckTheTypeAndWriteTheStreamSettings) {
  // A connected sensor starts with profiles, intensity and thickness.
  const std::string base = saved();
  // Changes the type and its flags together, since the saved set stores them as two fields. The
  // rest of base stays as the sensor saved it.
  const auto withType = [&base](const char* type, const char* flags) {
    return replaced(
        replaced(base, "\"imageAcquisitionType\": \"ProfileIntensityLaserLineThickness\"",
                 std::string("\"imageAcquisitionType\": \"") + type + "\""),
        "\"acquisitionImageTypeFlags\": 7", std::string("\"acquisitionImageTypeFlags\": ") + flags);
  };
  const std::string zmap = withType("ZMap", "16");
  // Builds a ZMap set with two exposures, 50 and 60, and the point selector mode. The last edit
  // matches both array elements so that it can change the second and keep the first.
  const std::string twoTimes = replaced(
      replaced(replaced(zmap, "\"numberOfExposureTimes\": 1", "\"numberOfExposureTimes\": 2"),
               "\"mode\": \"Merge\"", "\"mode\": \"HighAccuracyPointSelector\""),
      std::string(sTime50) + ",\n      50.000000", std::string(sTime50) + ",\n      60.000000");
  writeFile(path("mismatch.json"), twoTimes);
  EXPECT_EQ(ZQ_API_LoadParameterSetFromFile(&mRecord, path("mismatch.json").c_str()),
            ApiErrorCode_MultiExposureTypeMismatch);

  writeFile(path("zmap.json"), zmap);
  ASSERT_EQ(ZQ_API_LoadParameterSetFromFile(&mRecord, path("zmap.json").c_str()), 0);
  // Loading the set is accepted; the missing calibration table is noticed only when the set is
  // sent.
  EXPECT_EQ(ZQ_API_SendParameterSetToSensor(&mRecord), ApiErrorCode_CalibrationNotLoaded);

  writeFile(path("live.json"), withType("LiveImage", "4096"));
  ASSERT_EQ(ZQ_API_LoadParameterSetFromFile(&mRecord, path("live.json").c_str()), 0);
  // Cleared after the load, so the log holds only what sending writes.
  mSensor->clearWriteLog();
  ASSERT_EQ(ZQ_API_SendParameterSetToSensor(&mRecord), 0);
  const std::vector<std::string> written = writes();
  for (const char* write : {"SendGVSPImageLeader=1", "SendGVSPImageTrailer=1", "PacketDelay=10"}) {
    // Looks for each write anywhere in the log, so other writes and a different order are allowed.
    EXPECT_NE(std::find(written.begin(), written.end(), write), written.end())
        << write << " in " << testing::PrintToString(written);
  }
}

// A count outside the sensor's limits fails the load before anything is applied: neither the
// sensor nor the stored set changes (a count of 2^31 - 1 once meant as many failing writes).
TEST_F(ApiParameterSetFilesTest, CountsBeyondTheSensorsAreRefusedBeforeAnythingIsApplied) {
  const std::string base = saved();
  for (const char* count : {"2147483647", "9", "0", "-3"}) {
    SCOPED_TRACE(count);
    // Each file changes the exposure as well as the count. A load that applied fields before it
    // checked the count would leave 75 behind, and the comparison below would show it.
    writeFile(path("counts.json"),
              replaced(replaced(base, "\"numberOfExposureTimes\": 1",
                                std::string("\"numberOfExposureTimes\": ") + count),
                       sTime50, sTime75));
    mSensor->clearWriteLog();
    EXPECT_EQ(ZQ_API_LoadParameterSetFromFile(&mRecord, path("counts.json").c_str()),
              ApiErrorCode_NotSuccessful);
    EXPECT_EQ(writes(), std::vector<std::string>());
    // The write log covers the sensor; this comparison covers the values the library stores.
    EXPECT_EQ(saved(), base);
  }
}

// Live images counted by the callback, process-wide as the callback is a plain function.
std::atomic<int> sLiveImages{0};
int countLiveImage(ZQSensor*, ImageDataType, int, int, int, unsigned char*) {
  // Atomic because the library delivers images while the test thread polls the count.
  sLiveImages.fetch_add(1);
  return 0;
}

// Loading and sending while the sensor streams: the set is applied as at any other time (the
// writes give the result), the acquisition goes on delivering, and it stops as usual.
TEST_F(ApiParameterSetFilesTest, LoadAndSendWhileStreamingApplyAndTheStreamGoesOn) {
  const std::string file = path("edited.json");
  // Set before the set is saved, so the edited file has the same type as the running stream, and
  // sending it needs no calibration table.
  ASSERT_EQ(ZQ_API_SetImageAcquisitionType(&mRecord, ImageAquisitionType_LiveImage), 0);
  writeFile(file, replaced(saved(), sTime50, sTime75));
  ASSERT_EQ(ZQ_API_RegisterLiveImageCB(&countLiveImage), 0);
  // The counter outlives a single test, so it starts again from 0 before images can arrive.
  sLiveImages = 0;
  ASSERT_EQ(ZQ_API_StartAcquisition(&mRecord), 0);
  // Two images show that the stream is running before the set is loaded.
  ASSERT_TRUE(test::waitFor([] { return sLiveImages.load() >= 2; }));

  mSensor->clearWriteLog();
  EXPECT_EQ(ZQ_API_LoadParameterSetFromFile(&mRecord, file.c_str()), 0);
  EXPECT_EQ(ZQ_API_SendParameterSetToSensor(&mRecord), 0);
  EXPECT_DOUBLE_EQ(exposure(0), 75.0);
  const std::vector<std::string> written = writes();
  EXPECT_NE(std::find(written.begin(), written.end(), "SendGVSPImageLeader=1"), written.end())
      << testing::PrintToString(written);

  // Counted from here, so images delivered before or during the load and the send do not satisfy
  // the wait.
  const int before = sLiveImages.load();
  EXPECT_TRUE(test::waitFor([&] { return sLiveImages.load() >= before + 2; }));
  // A second start is refused, which shows that the sensor still counts as acquiring after the
  // load and the send.
  EXPECT_EQ(ZQ_API_StartAcquisition(&mRecord), ApiErrorCode_NotSuccessful);
  EXPECT_EQ(ZQ_API_StopAcquisition(&mRecord), 0);
  // Removed only after the acquisition has stopped.
  EXPECT_EQ(ZQ_API_RegisterLiveImageCB(nullptr), 0);
}

TEST_F(ApiParameterSetFilesTest, ExportsLogThePathAndTheResult) {
  auto calls = captureSensorLog(ELogLevel::Info);
  const std::string file = path("logged.json");
  struct SRow {
    std::function<int()> mCall;
    int mResult;
    // The log text to expect, not the sensor record: inside the calls, mRecord is the fixture's
    // member.
    std::string mRecord;
  } const rows[] = {
      {[&] { return ZQ_API_SaveParameterSet(&mRecord, file.c_str()); }, 0,
       "ZQ_API_SaveParameterSet( SensorIdx: 0, " + file + " ) returned: 0"},
      {[&] { return ZQ_API_LoadParameterSetFromFile(&mRecord, file.c_str()); }, 0,
       "ZQ_API_LoadParameterSetFromFile( SensorIdx: 0, " + file + " ) returned: 0"},
      {[&] { return ZQ_API_SendParameterSetToSensor(&mRecord); }, 0,
       "ZQ_API_SendParameterSetToSensor( SensorIdx: 0 ) returned: 0"},
      {[&] { return ZQ_API_LoadParameterSetFromFile(&mRecord, nullptr); }, -8,
       "ZQ_API_LoadParameterSetFromFile( SensorIdx: 0, <null> ) returned: -8"},
      {[&] { return ZQ_API_SaveParameterSet(&mRecord, nullptr); }, -8,
       "ZQ_API_SaveParameterSet( SensorIdx: 0, <null> ) returned: -8"},
  };
  // The rows depend on their order: the first writes logged.json, which the second loads and the
  // third sends.
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.mRecord);
    EXPECT_EQ(row.mCall(), row.mResult);
    EXPECT_TRUE(waitForLine(*calls, row.mRecord)) << testing::PrintToString(calls->get());
  }
  // A failed load is logged twice, by the exported function with its result and by the sensor's
  // own method. The part before the colon is the function name that captureSensorLog() puts in
  // front.
  EXPECT_TRUE(waitForLine(*calls,
                          "loadParameterSetFromFile: Failed to load parameter set from "
                          "file, error code: -8"));
  EXPECT_TRUE(waitForLine(*calls, "Failed to save parameter set, error code: -8"));

  ZQSensor stranger = mRecord;
  // A copy that differs only in its index: nothing is connected at 3, so it is refused although
  // the address and port are right.
  stranger.index = 3;
  EXPECT_EQ(ZQ_API_SendParameterSetToSensor(&stranger), -100);
  EXPECT_EQ(ZQ_API_DisconnectSensor(&mRecord), 0);
  // The file still exists, so the -100 comes from the closed connection and not from the path.
  EXPECT_EQ(ZQ_API_LoadParameterSetFromFile(&mRecord, file.c_str()), -100);
}

// The values of a set joined as text, for one comparison per getter.
template <class... T>
std::string joined(const T&... values) {
  // The separator is empty for the first value and a comma afterwards, so joined(1, 2.5) gives
  // "1,2.5". Floating-point values are printed with the stream's default of six significant digits
  // on both sides of a comparison, and a bool as 0 or 1.
  std::ostringstream text;
  const char* separator = "";
  ((text << separator << values, separator = ","), ...);
  return text.str();
}

// A saved set with some values changed, loaded and sent, reads back through every getter of the
// C interface as the file holds it.
TEST_F(ApiParameterSetFilesTest, ALoadedAndSentSetReadsBackThroughTheGetters) {
  std::string text = saved();
  // The new values differ from those the sensor starts with, so a getter that still answers the
  // old state is noticed.
  for (const auto& edit : std::vector<std::pair<std::string, std::string>>{
           {"\"brightness\": 100", "\"brightness\": 50"},
           {"\"packetTimeoutInMS\": 500", "\"packetTimeoutInMS\": 250"},
           {"\"numberOfProfilesToCapture\": 1000", "\"numberOfProfilesToCapture\": 500"},
           {"\"transportResolution\": 0.100000", "\"transportResolution\": 0.250000"},
           {sTime50, sTime75}}) {
    text = replaced(text, edit.first, edit.second);
  }
  // The expected values come from parsing the same text here, independently of the library's
  // connected sensor. A field the load misses therefore differs from what its getter returns.
  SApiSensorParameterSet set;
  CMemoryStream input(reinterpret_cast<const unsigned char*>(text.data()),
                      static_cast<unsigned>(text.size()));
  CJsonValue value;
  ASSERT_GE(CJsonValueReader::parse(&input, value), 0);
  ASSERT_EQ(set.set(value), 0);
  writeFile(path("edited.json"), text);
  ASSERT_EQ(ZQ_API_LoadParameterSetFromFile(&mRecord, path("edited.json").c_str()), 0);
  ASSERT_EQ(ZQ_API_SendParameterSetToSensor(&mRecord), 0);

  ZQSensor* const s = &mRecord;
  const SApiSensorAcquisitionParameters& acquisition = set.mAcquisition;
  // Hides the fixture's exposure() in this test; the rows call the C getter instead.
  const SApiSensorExposureParameters& exposure = set.mExposure;
  const SApiSensorDataTriggerParameters& data = set.mDataTrigger;
  struct SRow {
    const char* mName;
    std::function<std::string()> mRead;  // "failed <code>" when the getter fails
    std::string mExpected;
  };
  const auto read = [](int code, std::string values) {
    // A failed getter turns into a text such as "failed -1006", which matches no expected value
    // and puts the code into the failure message.
    return code == 0 ? values : "failed " + std::to_string(code);
  };
  // The expected texts are made now, but the getters run only in the last loop. Their lambdas may
  // capture by reference because the locals they use live until then.
  std::vector<SRow> rows = {
      {"type",
       [&] {
         ImageAquisitionType v{};
         // The call is a statement of its own because the order in which arguments are evaluated
         // is not fixed; v has to be filled before it is joined.
         const int code = ZQ_API_GetImageAcquisitionType(s, &v);
         return read(code, joined(v));
       },
       joined(acquisition.mImageAcquisitionType.getValue())},
      {"flags",
       [&] {
         unsigned v = 0;
         const int code = ZQ_API_GetAcquisitionImageTypeFlags(s, &v);
         return read(code, joined(v));
       },
       joined(acquisition.mAcquisitionImageTypeFlags)},
      {"mode",
       [&] {
         AcquisitionMode v{};
         const int code = ZQ_API_GetAcquisitionMode(s, &v);
         return read(code, joined(v));
       },
       joined(acquisition.mAcquisitionMode.getValue())},
      {"profiles",
       [&] {
         unsigned v = 0;
         const int code = ZQ_API_GetNumberOfProfilesToCapture(s, &v);
         return read(code, joined(v));
       },
       joined(acquisition.mNumberOfProfilesToCapture)},
      {"packet size",
       [&] {
         unsigned v = 0;
         const int code = ZQ_API_GetPacketSize(s, &v);
         return read(code, joined(v));
       },
       joined(acquisition.mPacketSize)},
      {"packet time-out",
       [&] {
         unsigned v = 0;
         const int code = ZQ_API_GetPacketTimeOut(s, &v);
         return read(code, joined(v));
       },
       joined(acquisition.mPacketTimeoutInMS)},
      {"metadata level",
       [&] {
         // With the export switched off the expected level is 0, whatever level the set holds.
         ZQ_MetaDataLevel v{};
         const int code = ZQ_API_GetMetaDataLevel(s, &v);
         return read(code, joined(v));
       },
       joined(acquisition.mMetaDataExportEnabled ? acquisition.mMetaDataLevel.getValue() : 0)},
      {"3D threshold",
       [&] {
         int v = 0;
         const int code = ZQ_API_Get3DLaserLineBrightnessThreshold(s, 0, &v);
         return read(code, joined(v));
       },
       joined(acquisition.m3DLaserLineBrightnessThreshold)},
      {"transport resolution",
       [&] {
         float v = 0;
         const int code = ZQ_API_GetTransportResolution(s, &v);
         return read(code, joined(v));
       },
       joined(acquisition.mTransportResolution)},
      {"binning",
       [&] {
         BinningMode h{}, v{};
         const int code = ZQ_API_GetHorizontalBinning(s, &h);
         return read(code != 0 ? code : ZQ_API_GetVerticalBinning(s, &v), joined(h, v));
       },
       joined(acquisition.mBinning.mHorizontal.getValue(),
              acquisition.mBinning.mVertical.getValue())},
      {"exposure",
       [&] {
         int count = 0;
         MultipleExposureMergeModeType mode{};
         MultiExposureMergeModeOptimalValueType type{};
         unsigned optimal = 0;
         bool gain = false;
         int gainValue = 0;
         // From here each getter runs only while code is 0, so the first failure is the one
         // reported.
         int code = ZQ_API_GetNumberOfExposureTimes(s, &count);
         std::string times;
         // Runs to the count the sensor reports, not the file's, so a wrong count also changes the
         // list of times.
         for (int i = 0; code == 0 && i < count; ++i) {
           double t = 0;
           code = ZQ_API_GetExposureDuration(s, i, &t);
           times += joined(t) + ";";
         }
         if (code == 0) code = ZQ_API_GetMultiExposureMode(s, &mode);
         if (code == 0) code = ZQ_API_GetMultiExposureMergeModeOptimalValue(s, &type, &optimal);
         if (code == 0) code = ZQ_API_GetGain(s, &gain, &gainValue);
         return read(code, joined(count, times, mode, type, optimal, gain, gainValue));
       },
       [&] {
         // This lambda is called on the spot and gives a finished string. The times are formatted
         // the same way as above, each followed by a semicolon, so that the two texts can be
         // compared.
         std::string times;
         for (int i = 0; i < exposure.mNumberOfExposureTimes; ++i) {
           times += joined(exposure.mExposureTimesUS[i]) + ";";
         }
         return joined(exposure.mNumberOfExposureTimes, times,
                       exposure.mMultiExposureMerge.mMode.getValue(),
                       exposure.mMultiExposureMerge.mOptimalValue.mValueType.getValue(),
                       exposure.mMultiExposureMerge.mOptimalValue.mValue, exposure.mGain.mEnabled,
                       exposure.mGain.mValue);
       }()},
      {"laser",
       [&] {
         bool on = false;
         int brightness = 0;
         LaserMode mode{};
         int code = ZQ_API_GetLaserPower(s, &on);
         if (code == 0) code = ZQ_API_GetLaserBrightness(s, &brightness);
         if (code == 0) code = ZQ_API_GetLaserMode(s, &mode);
         return read(code, joined(on, brightness, mode));
       },
       joined(set.mLaser.mPowerEnabled, set.mLaser.mBrightness, set.mLaser.mMode.getValue())},
      {"start trigger",
       [&] {
         StartTriggerSource source{};
         bool enabled = false, ready = false;
         TriggerEdgeMode edge{};
         int code = ZQ_API_GetStartTrigger(s, &source, &enabled, &edge);
         if (code == 0) {
           // Asks for the channel that the set itself names, then compares the answer with the
           // set's enabled flag.
           code = ZQ_API_GetReadyForAcquisitionStatus(
               s, set.mStartTrigger.mReadyForAcquisitionStatus.mChannel, &ready);
         }
         return read(code, joined(source, enabled, edge, ready));
       },
       joined(set.mStartTrigger.mSource.getValue(), set.mStartTrigger.mEnabled,
              set.mStartTrigger.mEdgeMode.getValue(),
              set.mStartTrigger.mReadyForAcquisitionStatus.mEnabled)},
      {"data trigger",
       [&] {
         DataTriggerMode mode{};
         int frequency = 0, divider = 0, delay = 0;
         DataTriggerSource source{};
         TriggerEdgeMode edge{};
         int code = ZQ_API_GetDataTriggerMode(s, &mode);
         if (code == 0) code = ZQ_API_GetDataTriggerInternalFrequency(s, &frequency);
         if (code == 0) code = ZQ_API_GetDataTriggerExternalTriggerSource(s, &source);
         if (code == 0) {
           // The edge read here is compared with mEdgeModeOrDirection, the single field in which
           // the set keeps it.
           code = ZQ_API_GetDataTriggerExternalTriggerParameters(s, &divider, &delay, &edge);
         }
         return read(code, joined(mode, frequency, source, divider, delay, edge));
       },
       joined(data.mMode.getValue(), data.mInternalTriggerParameters.mFrequency,
              data.mExternalTriggerParameters.mSource.getValue(),
              data.mExternalTriggerParameters.mDivider, data.mExternalTriggerParameters.mDelay,
              data.mExternalTriggerParameters.mEdgeModeOrDirection.getValue())},
      {"outputs",
       [&] {
         InternalSignal first{}, second{};
         float firstLength = 0, secondLength = 0;
         // Both channels share one row; the second is read only if the first succeeded, so the
         // code belongs to the first that failed.
         int code = ZQ_API_GetOutputSignal(s, DigitalOutput_Channel1, &first, &firstLength);
         if (code == 0)
           code = ZQ_API_GetOutputSignal(s, DigitalOutput_Channel2, &second, &secondLength);
         return read(code, joined(first, firstLength, second, secondLength));
       },
       joined(set.mIoSignals.mOutput1.mSignal.getValue(), set.mIoSignals.mOutput1.mLengthInUS,
              set.mIoSignals.mOutput2.mSignal.getValue(), set.mIoSignals.mOutput2.mLengthInUS)},
      {"prefilter",
       [&] {
         unsigned short min = 0, max = 0;
         const int code = ZQ_API_GetPrefilterLaserLineThickness(s, &min, &max);
         return read(code, joined(min, max));
       },
       joined(set.mPrefilter.mLaserLineThickness.mMin, set.mPrefilter.mLaserLineThickness.mMax)},
      {"reflection filter",
       [&] {
         bool enabled = false;
         int algorithm = 0, preset = 0;
         const int code = ZQ_API_GetReflectionFilter(s, &enabled, &algorithm, &preset);
         return read(code, joined(enabled, algorithm, preset));
       },
       joined(set.mReflectionFilter.mEnabled, set.mReflectionFilter.mAlgorithm,
              set.mReflectionFilter.mPreset)},
      {"z-map and tilt",
       [&] {
         float lateral = 0, vertical = 0, pitch = 0, yaw = 0;
         int code = ZQ_API_GetZmapResolution(s, &lateral, &vertical);
         if (code == 0) code = ZQ_API_GetTiltCorrectionPitch(s, &pitch);
         if (code == 0) code = ZQ_API_GetTiltCorrectionYaw(s, &yaw);
         return read(code, joined(lateral, vertical, pitch, yaw));
       },
       joined(set.mZMap.mLateralResolution, set.mZMap.mVerticalResolution,
              set.mTiltCorrection.mPitch, set.mTiltCorrection.mYaw)},
  };
  for (unsigned i = 0; i < set.mRoi.size(); ++i) {
    // Checked before the row is built, because the expected text reads through the pointer at
    // once.
    const SApiSensorRoiParameters* roi = set.getRoi(i);
    ASSERT_NE(roi, nullptr);
    rows.push_back(
        {"region",
         [s, i, read] {
           // Unlike the rows above, this lambda captures i by value: it runs after the loop has
           // ended, when the loop variable is gone.
           int x = 0, width = 0, y = 0, height = 0;
           bool enabled = false;
           // The order is x, width, y, height, and the expected text has to list its fields the
           // same way.
           int code = ZQ_API_GetRegion(s, i, &x, &width, &y, &height);
           if (code == 0) code = ZQ_API_IsRegionEnabled(s, i, &enabled);
           return read(code, joined(x, width, y, height, enabled));
         },
         joined(roi->mOriginX, roi->mWidth, roi->mOriginY, roi->mHeight, roi->mEnabled)});
  }
  // The getters are called here, after the set was loaded and sent. A mismatch does not stop the
  // loop, so one run names each getter that disagrees.
  for (const SRow& row : rows) EXPECT_EQ(row.mRead(), row.mExpected) << row.mName;
}

}  // namespace
}  // namespace zq
