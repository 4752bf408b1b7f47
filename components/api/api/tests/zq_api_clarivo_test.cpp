// Clarivo and Precido through the C interface against an emulated sensor: the raw candidate
// component decides what may be set, presets (plain and enciphered) become the shared filter,
// compatibility notes reach the host once each, and the 3D data generation mode is written to
// the device. Also the call records of every Fluxino, Clarivo and Precido export.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api_manager/sensor/zq_api_sensor.h"
#include "api_manager/zq_api_manager_guard.h"
#include "zq/algorithmics/zq_backAndForthRF.h"
#include "zq/emulator/zq_emulator.h"
#include "zq/log/zq_log_manager.h"
#include "zq_api.h"
#include "zq_api_container_keys.h"
#include "zq_api_status_recorder.h"
#include "zq_test/zq_log_test_support.h"
#include "zq_test/zq_network_isolation.h"
#include "zq_test/zq_test_process.h"

namespace zq {
namespace {

using algorithmics::ZQAppKeyTypes;
using zq_test::CStatusRecorder;

// This number gives the emulated device its address and, through addressText(), the text in the
// host's record, so both ends agree as long as they both come from here. The port below is shared
// in the same way.
constexpr uint32_t sClarivoAddress = 0x7F000002;  // 127.0.0.2
constexpr uint16_t sClarivoPort = 3956;

// A filter whose version check answers what the test chose.
int sClarivoVersionAnswer = 0;
// A real filter in everything but the version check, so it passes wherever a TFilter is expected.
// The answer is read from the global when the check runs, so a test can change it between two
// loads without another class or factory.
class CVersionedFilter : public algorithmics::ZQBackAndForthRF {
 public:
  CVersionedFilter() : ZQBackAndForthRF(2) {}
  int checkFilterVer() const override { return sClarivoVersionAnswer; }
};
// Ignores the preset text, so a file with any content loads while this factory is installed. Every
// call makes a new object, which lets a test tell by pointer that a load replaced the filter.
int versionedFilterFactory(const std::string&, CApiSensorClarivoComponent::TFilter& filter) {
  filter = std::make_shared<CVersionedFilter>();
  return 0;
}

// Fixture for one emulated sensor behind the C interface. SetUp() only prepares the network and
// the recorder; a test first adjusts mModel and its files as needed, then calls connect(), which
// fills mDevice, mObject and mSensor. Before that call these three are null.
class ApiClarivoTest : public testing::Test {
 protected:
  // A fatal failure here skips the test body but not TearDown(), which therefore also runs when
  // nothing was connected or started.
  void SetUp() override {
    ASSERT_TRUE(test::enterFreshNetworkNamespace());
    ZQ_REQUIRE_ISOLATED_NETWORK();
    // The recorder is one instance for the whole process; messages left by an earlier test would
    // otherwise count in filterNotes().
    CStatusRecorder::instance().reset();
  }
  // The order matters: the API is shut down while the emulated device still runs, and the emulator
  // stops last.
  void TearDown() override {
    // The factory is static and outlives the fixture. Restoring it here also covers a test that
    // installed its own and then left early through a failed ASSERT; the next test would otherwise
    // load presets through the substitute.
    CApiSensorClarivoComponent::sFilterFactory = mFactory;
    // Gives up the fixture's share of the sensor object before the API exits, so the test does not
    // prolong its life. mSensor points into that object and must not be used after this.
    mObject.reset();
    (void)ZQ_API_Exit();
    mEmulator.stop();
  }

  // Brings up the emulator, then the API, then the connection, since the device must be listening
  // before the host connects. It returns void because the ASSERT macros need that. Changes to
  // mModel belong before this call.
  void connect() {
    mDevice = &mEmulator.addSensor(mModel, SEmulatorFaults(), sClarivoAddress);
    std::string error;
    ASSERT_TRUE(mEmulator.start({sClarivoPort}, error)) << error;
    ASSERT_EQ(ZQ_API_Initalize(&CStatusRecorder::onStatus), 0);
    std::memset(&mRecord, 0, sizeof(mRecord));
    const std::string text = CEmulator::addressText(sClarivoAddress);
    std::memcpy(mRecord.ipAddress, text.c_str(), text.size());
    mRecord.port = sClarivoPort;
    ASSERT_EQ(ZQ_API_ConnectSensor(&mRecord, 20), 0);
    CLogger* logger = nullptr;
    // Fetches the object behind the record, so that tests can look at what the C interface does
    // not return, such as the identity of the loaded filter. The logger is an output the call
    // requires and is not used here.
    ASSERT_EQ(CApiManagerGuard::getApiSensorObjects(&mRecord, mObject, logger), 0);
    // The lookup returns the base type, while the Clarivo component is reached through CApiSensor.
    // The result is a plain pointer that stays valid as long as mObject holds the sensor.
    mSensor = dynamic_cast<CApiSensor*>(mObject.get());
    ASSERT_NE(mSensor, nullptr);
    // Connecting may write to the device itself. With the log emptied here, a later check for an
    // empty log speaks about the test's own calls.
    mDevice->clearWriteLog();
  }

  // The texts of the reflection-filter notes delivered so far, once the expected count arrived.
  std::vector<std::string> filterNotes(size_t expected) {
    std::vector<std::string> notes;
    // Notes arrive asynchronously, so the recorder is polled. The condition is "at least": surplus
    // notes already delivered are returned too and make the caller's comparison fail. If too few
    // arrive, the wait fails and the caller gets those there are.
    EXPECT_TRUE(test::waitFor([&] {
      // The lambda runs once per poll and walks the messages from the start; without the clear, a
      // note seen in two polls would be listed twice.
      notes.clear();
      for (const CStatusRecorder::SMessage& m : CStatusRecorder::instance().messages()) {
        // This phrase occurs in all four note texts the tests expect; other status messages, such
        // as those of the connection, are passed over.
        if (m.mText.find("reflection filter") == std::string::npos) continue;
        EXPECT_EQ(std::vector<int>({m.mType, m.mSubType, m.mValue}), std::vector<int>({3, 4, 8}));
        // Drops the prefix up to and including the three characters "]: ", so that a message
        // ending in "]: Imported reflection filter is unknown..." is kept from "Imported" on.
        notes.push_back(m.mText.substr(m.mText.find("]: ") + 3));
      }
      return notes.size() >= expected;
    }));
    return notes;
  }

  // Reads the name in two calls: the first, with size 0 and no buffer, is refused but reports the
  // bytes needed including the terminator; the second fills a buffer of just that size. A path of
  // 20 characters thus needs 21 bytes.
  std::string presetName() {
    unsigned size = 0;
    EXPECT_EQ(ZQ_API_GetClarivoPreset(&mRecord, nullptr, &size), ApiErrorCode_BufferTooSmall);
    // Filled with 'x' rather than zeros, so a terminator in the buffer can only have come from the
    // call.
    std::vector<char> buffer(size, 'x');
    EXPECT_EQ(ZQ_API_GetClarivoPreset(&mRecord, buffer.data(), &size), 0);
    EXPECT_EQ(size, buffer.size());
    return buffer.data();
  }

  // Lets a real filter write its own parameters, so the text is a preset the loader accepts. Mode
  // 3 is what getMode() must report once the preset is loaded.
  static std::string preset() {
    algorithmics::ZQBackAndForthRF filter(2);
    EXPECT_TRUE(filter.setParameter("FilterMode", "3"));
    return filter.getParameterSet().getParameterSetAsXML(false);
  }

  // Initialised with the fixture object, which is new for each test, and so before a test body can
  // replace the static factory.
  const CApiSensorClarivoComponent::TFilterFactory mFactory =
      CApiSensorClarivoComponent::sFilterFactory;
  SEmulatorModel mModel;
  CEmulator mEmulator;
  // Owned by mEmulator.
  CEmulatedSensor* mDevice = nullptr;
  ZQSensor mRecord = {};
  std::shared_ptr<ASensor> mObject;
  CApiSensor* mSensor = nullptr;
  test::CContainerKeys mKeys;
};

TEST_F(ApiClarivoTest, WithoutRawCandidatesOnlyDisablingAndTheGettersWork) {
  // The omission has to be in the model before connect() adds the sensor. Without this feature the
  // host finds no raw candidate component and must refuse the settings that need one.
  mModel.mOmittedFeatures = {"ComponentSelector"};
  connect();
  const std::string path = mKeys.file("preset.xml", preset());
  DataGeneration3DModeType mode = DataGeneration3DMode_Default;
  ClarivoAlgorithmType algorithm = ClarivoAlgorithm_Unknown;
  // Starts as true, so the false expected at the end must have been written by the getter.
  bool enabled = true;
  // The rows run in order on one connection. The enabled state is read after a refused enabling
  // and an accepted disabling. The row with mode -1 fixes the order of two checks: an invalid
  // value gives NotSuccessful even here, where a valid mode gives NotAvailable.
  struct SRow {
    const char* mLabel;
    std::function<int()> mCall;
    int mResult;
  } const rows[] = {
      {"enable", [&] { return ZQ_API_EnableClarivo(&mRecord, true); }, ApiErrorCode_NotAvailable},
      {"disable", [&] { return ZQ_API_EnableClarivo(&mRecord, false); }, 0},
      {"enabled", [&] { return ZQ_API_IsEnabledClarivo(&mRecord, &enabled); }, 0},
      {"preset", [&] { return ZQ_API_SetClarivoPreset(&mRecord, path.c_str()); },
       ApiErrorCode_NotAvailable},
      {"mode -1 before the feature",
       [&] {
         return ZQ_API_SetClarivo3DDataGenerationMode(&mRecord,
                                                      static_cast<DataGeneration3DModeType>(-1));
       },
       ApiErrorCode_NotSuccessful},
      {"mode",
       [&] {
         return ZQ_API_SetClarivo3DDataGenerationMode(&mRecord,
                                                      DataGeneration3DMode_TopEdgeOfLaserLine);
       },
       ApiErrorCode_NotAvailable},
      {"mode read", [&] { return ZQ_API_GetClarivo3DDataGenerationMode(&mRecord, &mode); }, 0},
      {"algorithm",
       [&] { return ZQ_API_SetClarivoAlgorithm(&mRecord, ClarivoAlgorithm_MultiProfileAccuracy); },
       ApiErrorCode_NotAvailable},
      {"algorithm read", [&] { return ZQ_API_GetClarivoAlgorithm(&mRecord, &algorithm); }, 0},
      {"archive", [&] { return ZQ_API_ArchiveClarivoData(&mRecord, "/tmp/x.dump"); }, 0},
  };
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.mLabel);
    EXPECT_EQ(row.mCall(), row.mResult);
  }
  EXPECT_FALSE(enabled);
  EXPECT_EQ(mode, DataGeneration3DMode_Default);
  EXPECT_EQ(algorithm, ClarivoAlgorithm_SingleProfileAccuracy);
  // The refusals and the accepted calls alike are settled on the host, without a write to the
  // device.
  EXPECT_TRUE(mDevice->getWriteLog().empty());
  // The preset file was valid, so a filter here would mean that the refused call had loaded it all
  // the same.
  EXPECT_EQ(mSensor->getClarivoComponent().getReflectionFilter(), nullptr);
}

TEST_F(ApiClarivoTest, PresetsBecomeTheSharedFilterAndFailuresKeepTheLoadedOne) {
  connect();
  EXPECT_EQ(presetName(), "");  // one byte: the terminator

  const std::string plain = mKeys.file("plain.xml", preset());
  ASSERT_EQ(ZQ_API_SetClarivoPreset(&mRecord, plain.c_str()), 0);
  // Holding this pointer keeps the first filter alive. Its address cannot be reused by the next
  // one, so the inequality after the second load proves a new object.
  const CApiSensorClarivoComponent::TFilter first =
      mSensor->getClarivoComponent().getReflectionFilter();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->getMode(), 3);
  EXPECT_EQ(presetName(), plain);

  // Enciphered, under a path written with backslashes that is kept as given.
  std::string windows = mKeys.file(
      "sealed.xml", test::CContainerKeys::encipher(preset(), ZQAppKeyTypes::eClarivoConfiguration));
  // The file lies under the path with forward slashes, so the load succeeds only if the separators
  // are translated for opening, while presetName() must still return the backslashes.
  for (char& character : windows) {
    if (character == '/') character = '\\';
  }
  ASSERT_EQ(ZQ_API_SetClarivoPreset(&mRecord, windows.c_str()), 0);
  EXPECT_NE(mSensor->getClarivoComponent().getReflectionFilter(), first);
  EXPECT_EQ(presetName(), windows);
  // Starts opposite to the expected answer. Loading a preset leaves the candidate mode off;
  // enabling Clarivo turns it on.
  bool candidates = true;
  ASSERT_EQ(mSensor->isPCOGModeEnabled(candidates), 0);
  EXPECT_FALSE(candidates);
  ASSERT_EQ(ZQ_API_EnableClarivo(&mRecord, true), 0);
  ASSERT_EQ(mSensor->isPCOGModeEnabled(candidates), 0);
  EXPECT_TRUE(candidates);

  // The filter that must survive each of the failures below, compared by pointer.
  const CApiSensorClarivoComponent::TFilter loaded =
      mSensor->getClarivoComponent().getReflectionFilter();
  // The name ends like a preset's, so the path differs from a readable one in its kind and not in
  // its extension.
  const std::string directory = mKeys.directory() + "/folder.xml";
  ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
  // Two kinds of failure: the first two files can be read but hold no preset, giving NotSuccessful
  // and a note to the host; the remaining three paths yield no text at all and give their own
  // codes without a note.
  struct SCase {
    const char* mLabel;
    std::string mPath;  // "" for a null path
    int mResult;
  } const cases[] = {
      {"not a preset", mKeys.file("junk.xml", "<Clarivo>nothing</Clarivo>"),
       ApiErrorCode_NotSuccessful},
      {"empty", mKeys.file("empty.xml", ""), ApiErrorCode_NotSuccessful},
      {"missing", "/nonexistent/preset.xml", ApiErrorCode_FileNotReadable},
      {"a directory", directory, ApiErrorCode_FileNotReadable},
      {"null", "", ApiErrorCode_NullPointer},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.mLabel);
    EXPECT_EQ(ZQ_API_SetClarivoPreset(&mRecord, c.mPath.empty() ? nullptr : c.mPath.c_str()),
              c.mResult);
    EXPECT_EQ(mSensor->getClarivoComponent().getReflectionFilter(), loaded);
    EXPECT_EQ(presetName(), windows);
  }
  const std::string unknown = "Imported reflection filter is unknown, consider updating ZQ_API.";
  // One note each for the junk file and the empty file. A note from one of the other three cases
  // would make the list longer than two.
  EXPECT_EQ(filterNotes(2), std::vector<std::string>({unknown, unknown}));

  // Without the keys an enciphered preset does not open (-11004, as the key file's description
  // says); that is no unknown filter.
  mKeys.withdraw();
  EXPECT_EQ(ZQ_API_SetClarivoPreset(&mRecord, windows.c_str()), ApiErrorCode_AlgTypeNotSupported);
  mKeys.restore();
  EXPECT_EQ(mSensor->getClarivoComponent().getReflectionFilter(), loaded);
  EXPECT_EQ(presetName(), windows);

  // The size is checked before the buffer. With size 0 a null buffer counts as a size query and
  // gives BufferTooSmall, as in presetName(); with enough room for the name and its terminator, as
  // here, the null buffer itself is the error.
  unsigned size = static_cast<unsigned>(windows.size() + 1);
  EXPECT_EQ(ZQ_API_GetClarivoPreset(&mRecord, nullptr, &size), ApiErrorCode_NullPointer);
  EXPECT_EQ(ZQ_API_GetClarivoPreset(&mRecord, nullptr, nullptr), ApiErrorCode_NullPointer);
}

// Each answer of the version check gives its note, once; the filter is taken every time.
TEST_F(ApiClarivoTest, AFilterOfAnotherVersionIsTakenWithOneNote) {
  connect();
  CApiSensorClarivoComponent::sFilterFactory = &versionedFilterFactory;
  const std::string path = mKeys.file("any.xml", "any");
  // Answer 0 means a matching version and gives no note. 7 stands for a value other than 0, 1 and
  // 2, which must fall into the undefined case.
  const std::vector<std::pair<int, const char*>> answers = {
      {0, nullptr},
      {1, "Imported reflection filter is newer than internal one, consider updating ZQ_API."},
      {2,
       "Imported reflection filter is older than internal one, behaviour may be different "
       "than before."},
      {7,
       "Undefined/Unknown compatibility of reflection filter. There may be issues using this "
       "reflection filter."},
  };
  std::vector<std::string> expected;
  for (const auto& [answer, note] : answers) {
    SCOPED_TRACE(answer);
    // Must be set before the load, because the version check reads it during that call.
    sClarivoVersionAnswer = answer;
    // Held across the load for the same reason as in the test above: a new filter cannot take the
    // old one's address.
    const CApiSensorClarivoComponent::TFilter before =
        mSensor->getClarivoComponent().getReflectionFilter();
    ASSERT_EQ(ZQ_API_SetClarivoPreset(&mRecord, path.c_str()), 0);
    EXPECT_NE(mSensor->getClarivoComponent().getReflectionFilter(), before);
    if (note != nullptr) expected.push_back(note);
  }
  // A last, unknown preset marks the end: every note before it has arrived.
  CApiSensorClarivoComponent::sFilterFactory = mFactory;
  // The real factory has to be back by now, since the substitute would accept "junk" as well. With
  // this note four are expected, three from the answers 1, 2 and 7; a note for answer 0 would
  // shift the list and show.
  ASSERT_EQ(ZQ_API_SetClarivoPreset(&mRecord, mKeys.file("junk.xml", "junk").c_str()),
            ApiErrorCode_NotSuccessful);
  expected.push_back("Imported reflection filter is unknown, consider updating ZQ_API.");
  EXPECT_EQ(filterNotes(expected.size()), expected);
}

TEST_F(ApiClarivoTest, TheDataGenerationModeIsWrittenAtOnceAndTheAlgorithmOnlyStored) {
  connect();
  DataGeneration3DModeType mode = DataGeneration3DMode_Default;
  ASSERT_EQ(
      ZQ_API_SetClarivo3DDataGenerationMode(&mRecord, DataGeneration3DMode_BottomEdgeOfLaserLine),
      0);
  // Read from the emulated device, not from the host's stored value.
  EXPECT_EQ(mDevice->getInteger("ProfileCalculationMode"), 2);
  // Values beyond both ends of the range, 7 and -1, are refused. The reads below then show that
  // neither the stored mode nor the device's register has changed.
  EXPECT_EQ(
      ZQ_API_SetClarivo3DDataGenerationMode(&mRecord, static_cast<DataGeneration3DModeType>(7)),
      ApiErrorCode_NotSuccessful);
  EXPECT_EQ(
      ZQ_API_SetClarivo3DDataGenerationMode(&mRecord, static_cast<DataGeneration3DModeType>(-1)),
      ApiErrorCode_NotSuccessful);
  ASSERT_EQ(ZQ_API_GetClarivo3DDataGenerationMode(&mRecord, &mode), 0);
  EXPECT_EQ(mode, DataGeneration3DMode_BottomEdgeOfLaserLine);
  EXPECT_EQ(mDevice->getInteger("ProfileCalculationMode"), 2);

  // Setting the mode has written to the device; the log is emptied so that the check below covers
  // the algorithm calls alone.
  mDevice->clearWriteLog();
  ClarivoAlgorithmType algorithm = ClarivoAlgorithm_Unknown;
  // An invalid algorithm is answered with ValueOutOfRange, unlike an invalid mode, which gives
  // NotSuccessful.
  EXPECT_EQ(ZQ_API_SetClarivoAlgorithm(&mRecord, static_cast<ClarivoAlgorithmType>(5)),
            ApiErrorCode_ValueOutOfRange);
  ASSERT_EQ(ZQ_API_SetClarivoAlgorithm(&mRecord, ClarivoAlgorithm_MultiProfileAccuracy), 0);
  ASSERT_EQ(ZQ_API_GetClarivoAlgorithm(&mRecord, &algorithm), 0);
  EXPECT_EQ(algorithm, ClarivoAlgorithm_MultiProfileAccuracy);
  EXPECT_TRUE(mDevice->getWriteLog().empty());

  EXPECT_EQ(mSensor->getClarivoComponent().getArchivePath(), "");
  ASSERT_EQ(ZQ_API_ArchiveClarivoData(&mRecord, "/tmp/candidates.dump"), 0);
  EXPECT_EQ(mSensor->getClarivoComponent().getArchivePath(), "/tmp/candidates.dump");
  // A null path is an error and not a way to end archiving: the path set before stays until the
  // disabling call clears it.
  EXPECT_EQ(ZQ_API_ArchiveClarivoData(&mRecord, nullptr), ApiErrorCode_InvalidPath);
  EXPECT_EQ(mSensor->getClarivoComponent().getArchivePath(), "/tmp/candidates.dump");
  ASSERT_EQ(ZQ_API_DisableArchiveClarivoData(&mRecord), 0);
  EXPECT_EQ(mSensor->getClarivoComponent().getArchivePath(), "");
}

// The exports of the three features: their checks before the lock, the values of their call
// records, the presets a failed lookup leaves.
TEST_F(ApiClarivoTest, ExportsCheckLogAndPresetAsTheirRecordsShow) {
  connect();
  // Shared with the writer's lambda, which holds its own copy of the pointer. The logger owns the
  // writer and may keep it beyond this test, so a local captured by reference would dangle.
  auto calls = std::make_shared<test::CLines>();
  CLogger* logger = CApiSensor::getLogger(0);
  // The logger and the writer each have a level; both are set to Info so that the call records get
  // through.
  logger->setLevel(ELogLevel::Info);
  logger->addWriter(std::make_unique<test::CCaptureWriter>(
      [calls](const test::SCapturedRecord& r) { calls->add(r.mText); }, "${logdata}",
      ELogLevel::Info));
  ZQSensor* s = &mRecord;
  // One region at 16, 8 with 64 by 32 pixels. The rows below find it again as a region count of 1
  // and as the values of region 0, while region 1 is out of range. It is enciphered for Fluxino,
  // not with the key type of the Clarivo presets.
  const std::string configuration = mKeys.file(
      "one.flx", test::CContainerKeys::encipher(
                     "<C><Fluxino><Version>1</Version><ROI><PosX>16</PosX><PosY>8</PosY><Width>"
                     "64</Width><Height>32</Height></ROI></Fluxino></C>",
                     ZQAppKeyTypes::eFluxinoConfiguration));
  const std::string presetPath = mKeys.file("p.xml", preset());
  bool flag = true;
  // The records print output parameters as they stand after the call. Starting from 9, which no
  // expected record shows for these variables, a value that was not written would be noticed.
  unsigned number = 9;
  int a = 9, b = 9, c = 9, d = 9;
  // Seven characters and the terminator fill the buffer, which is too short for the
  // configuration's path. The text must appear in that call's record and still be there after the
  // loop.
  char buffer[8] = "abcdefg";
  char wide[512] = {};
  unsigned size = 0;
  DataGeneration3DModeType mode = DataGeneration3DMode_Default;
  ClarivoAlgorithmType algorithm = ClarivoAlgorithm_Unknown;
  // The rows build on each other and must keep their order: the Fluxino getters need the loaded
  // configuration, and the size query on the preset leaves in `size` what the next row passes in.
  // The texts are put together before the first call runs, so they hold just what is known by
  // then.
  struct SRow {
    std::function<int()> mCall;
    int mResult;
    std::string mRecord;  // "" for a call answered before the lock, without a record
  } const rows[] = {
      {[&] { return ZQ_API_SetFluxinoConfiguration(s, nullptr); }, ApiErrorCode_NullPointer, ""},
      {[&] { return ZQ_API_SetFluxinoConfiguration(s, ""); }, ApiErrorCode_InvalidPath, ""},
      {[&] { return ZQ_API_GetFluxinoConfiguration(s, buffer, 0); }, ApiErrorCode_InvalidParameter,
       ""},
      {[&] { return ZQ_API_GetFluxinoConfiguration(s, nullptr, 8); }, ApiErrorCode_NullPointer, ""},
      {[&] { return ZQ_API_GetFluxino(s, nullptr); }, ApiErrorCode_NullPointer, ""},
      {[&] { return ZQ_API_GetFluxinoRegion(s, 0, &a, &b, nullptr, &d); }, ApiErrorCode_NullPointer,
       ""},
      {[&] { return ZQ_API_SetFluxinoConfiguration(s, "/nonexistent.flx"); },
       ApiErrorCode_InvalidPath,
       "ZQ_API_SetFluxinoConfiguration( SensorIdx: 0, /nonexistent.flx ) returned: -8"},
      {[&] { return ZQ_API_SetFluxinoConfiguration(s, configuration.c_str()); }, 0,
       "ZQ_API_SetFluxinoConfiguration( SensorIdx: 0, " + configuration + " ) returned: 0"},
      {[&] { return ZQ_API_SetFluxino(s, true); }, 0,
       "ZQ_API_SetFluxino( SensorIdx: 0, 1 ) returned: 0"},
      {[&] { return ZQ_API_GetFluxino(s, &flag); }, 0,
       "ZQ_API_GetFluxino( SensorIdx: 0, 1 ) returned: 0"},
      {[&] { return ZQ_API_GetFluxinoConfiguration(s, buffer, sizeof(buffer)); },
       ApiErrorCode_InvalidParameter,
       "ZQ_API_GetFluxinoConfiguration( SensorIdx: 0, abcdefg, 8 ) returned: -100"},
      {[&] { return ZQ_API_GetFluxinoConfiguration(s, wide, sizeof(wide)); }, 0,
       "ZQ_API_GetFluxinoConfiguration( SensorIdx: 0, " + configuration + ", 512 ) returned: 0"},
      {[&] { return ZQ_API_GetFluxinoNumberOfRegions(s, &number); }, 0,
       "ZQ_API_GetFluxinoNumberOfRegions( SensorIdx: 0, 1 ) returned: 0"},
      {[&] { return ZQ_API_GetFluxinoRegion(s, 0, &a, &b, &c, &d); }, 0,
       "ZQ_API_GetFluxinoRegion( SensorIdx: 0, 0, 16, 8, 64, 32 ) returned: 0"},
      {[&] { return ZQ_API_GetFluxinoRegion(s, 1, &a, &b, &c, &d); }, ApiErrorCode_ValueOutOfRange,
       "ZQ_API_GetFluxinoRegion( SensorIdx: 0, 1, 0, 0, 0, 0 ) returned: -1026"},
      {[&] { return ZQ_API_EnableClarivo(s, true); }, 0,
       "ZQ_API_EnableClarivo( SensorIdx: 0, 1 ) returned: 0"},
      {[&] { return ZQ_API_IsEnabledClarivo(s, &flag); }, 0,
       "ZQ_API_IsEnabledClarivo( SensorIdx: 0, 1 ) returned: 0"},
      {[&] { return ZQ_API_ArchiveClarivoData(s, nullptr); }, ApiErrorCode_InvalidPath,
       "ZQ_API_ArchiveClarivoData( SensorIdx: 0, <null> ) returned: -8"},
      {[&] { return ZQ_API_ArchiveClarivoData(s, "/tmp/a.dump"); }, 0,
       "ZQ_API_ArchiveClarivoData( SensorIdx: 0, /tmp/a.dump ) returned: 0"},
      {[&] { return ZQ_API_DisableArchiveClarivoData(s); }, 0,
       "ZQ_API_DisableArchiveClarivoData( SensorIdx: 0 ) returned: 0"},
      {[&] { return ZQ_API_SetClarivoPreset(s, presetPath.c_str()); }, 0,
       "ZQ_API_SetClarivoPreset( SensorIdx: 0, " + presetPath + " ) returned: 0"},
      {[&] { return ZQ_API_GetClarivoPreset(s, nullptr, &size); }, ApiErrorCode_BufferTooSmall,
       "ZQ_API_GetClarivoPreset( SensorIdx: 0, <null>, " + std::to_string(presetPath.size() + 1) +
           " ) returned: -20"},
      {[&] { return ZQ_API_GetClarivoPreset(s, wide, &size); }, 0,
       "ZQ_API_GetClarivoPreset( SensorIdx: 0, " + presetPath + ", " +
           std::to_string(presetPath.size() + 1) + " ) returned: 0"},
      {[&] {
         // The record shows the enumerator as its number, 1, and the next row reads the same
         // number back.
         return ZQ_API_SetClarivo3DDataGenerationMode(s, DataGeneration3DMode_TopEdgeOfLaserLine);
       },
       0, "ZQ_API_SetClarivo3DDataGenerationMode( SensorIdx: 0, 1 ) returned: 0"},
      {[&] { return ZQ_API_GetClarivo3DDataGenerationMode(s, &mode); }, 0,
       "ZQ_API_GetClarivo3DDataGenerationMode( SensorIdx: 0, 1 ) returned: 0"},
      {[&] { return ZQ_API_SetClarivoAlgorithm(s, ClarivoAlgorithm_MultiProfileAccuracy); }, 0,
       "ZQ_API_SetClarivoAlgorithm( SensorIdx: 0, 1 ) returned: 0"},
      {[&] { return ZQ_API_GetClarivoAlgorithm(s, &algorithm); }, 0,
       "ZQ_API_GetClarivoAlgorithm( SensorIdx: 0, 1 ) returned: 0"},
      {[&] { return ZQ_API_SetPrecidoMode(s, 2); }, ApiErrorCode_NotSuccessful,
       "ZQ_API_SetPrecidoMode( SensorIdx: 0, 2 ) returned: -5"},
      {[&] { return ZQ_API_GetPrecidoMode(s, &a); }, 0,
       "ZQ_API_GetPrecidoMode( SensorIdx: 0, 0 ) returned: 0"},
  };
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.mRecord);
    // Records of earlier calls (the connection's too) may still be on their way.
    CLogManager::getInstance()->flush();
    // Lines from this index on were added after the flush, so a call record among them belongs to
    // this row.
    const size_t before = calls->get().size();
    EXPECT_EQ(row.mCall(), row.mResult);
    // The absence of a record cannot be waited for. The flush brings out whatever the call has
    // logged, and then the new lines are searched once.
    if (row.mRecord.empty()) {
      CLogManager::getInstance()->flush();
      // The connection's own tasks may log meanwhile: only a call record counts.
      const std::vector<std::string> lines = calls->get();
      for (size_t i = before; i < lines.size(); ++i) {
        // With start position 0, rfind() matches only at the beginning of the line: it returns 0
        // for a line that starts with "ZQ_API_" and npos for others, even if the name occurs
        // further in.
        EXPECT_NE(lines[i].rfind("ZQ_API_", 0), 0u) << lines[i];
      }
      continue;
    }
    // Records reach the writer asynchronously, so the expected text is polled for; on failure the
    // captured lines are printed.
    EXPECT_TRUE(test::waitFor([&] {
      for (const std::string& line : calls->get()) {
        if (line.find(row.mRecord) != std::string::npos) return true;
      }
      return false;
    })) << testing::PrintToString(calls->get());
  }
  EXPECT_STREQ(buffer, "abcdefg");

  // A failed lookup: the presets of entry, no record.
  ZQSensor unknown = mRecord;
  // Just the index differs from the connected sensor's record, and no sensor is connected under 5,
  // so the lookup itself fails.
  unknown.index = 5;
  // All outputs are first given values unlike those expected, so the comparison at the end shows
  // that each was written although the call failed.
  mode = DataGeneration3DMode_BottomEdgeOfLaserLine;
  algorithm = ClarivoAlgorithm_MultiProfileAccuracy;
  flag = true;
  number = 9;
  a = b = c = d = 9;
  EXPECT_EQ(ZQ_API_GetClarivo3DDataGenerationMode(&unknown, &mode), ApiErrorCode_InvalidParameter);
  EXPECT_EQ(ZQ_API_GetClarivoAlgorithm(&unknown, &algorithm), ApiErrorCode_InvalidParameter);
  EXPECT_EQ(ZQ_API_IsEnabledClarivo(&unknown, &flag), ApiErrorCode_InvalidParameter);
  EXPECT_EQ(ZQ_API_GetFluxinoNumberOfRegions(&unknown, &number), ApiErrorCode_InvalidParameter);
  EXPECT_EQ(ZQ_API_GetFluxinoRegion(&unknown, 0, &a, &b, &c, &d), ApiErrorCode_InvalidParameter);
  // The enumerations and the flag convert to int by themselves; the unsigned number needs the
  // cast, because a braced list does not allow the narrowing.
  EXPECT_EQ(std::vector<int>({mode, algorithm, flag, static_cast<int>(number), a, b, c, d}),
            std::vector<int>({-1, -1, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace zq
