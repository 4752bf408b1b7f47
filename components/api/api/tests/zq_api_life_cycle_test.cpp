/*
 * Starts and ends the library through its C interface and checks what a host sees before, during
 * and after: return codes, the status message, signal handlers and the exports with fixed answers.
 * The library exists once per process, as CApiManagerGuard::sInstance, which is set by a
 * successful start and null again after the exit. The tests therefore share it, and the fixture
 * ends it after each one. Status messages come from a library thread, so tests wait for them
 * rather than read them at once. Tests that change HOME, standard output or signal actions put
 * them back, as these belong to the whole process.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api_manager/zq_api_manager.h"
#include "api_manager/zq_api_manager_guard.h"
#include "zq_api.h"
#include "zq_api_status_recorder.h"
#include "zq_test/zq_network_isolation.h"

namespace {

using zq_test::CStatusRecorder;

// ^\[[^]]+\]: Korvane API: API v6\.0\.13\.15 Initialized$ (std::regex trips gcc 12's
// uninitialised-use warning in the i386 release build).
bool isInitialisationText(const std::string& text) {
  // The first ']' ends the prefix. In "[12:00]: ..." it is at 6, and the comparison runs from
  // there to the end, so nothing may follow "Initialized". A position of 1 would be an empty "[]"
  // and is refused.
  const size_t close = text.find(']');
  return text.size() > 2 && text[0] == '[' && close != std::string::npos && close > 1 &&
         text.compare(close, std::string::npos, "]: Korvane API: API v6.0.13.15 Initialized") == 0;
}

// Each test begins with an empty recorder and leaves the library ended, whichever way it finishes.
class ApiLifeCycleTest : public testing::Test {
 protected:
  void SetUp() override {
    // The platform's start-up brings up the network layer.
    ZQ_REQUIRE_ISOLATED_NETWORK();
    // The recorder is one object for the whole program; messages left by an earlier test would
    // satisfy waitForCount too early.
    CStatusRecorder::instance().reset();
  }
  // Runs after a failed ASSERT as well. It needs no check of the state, because Exit answers 0
  // even when nothing is initialised.
  void TearDown() override { ZQ_API_Exit(); }

  // The message concerns the library as a whole, hence the null sensor.
  static void expectInitialisationMessage(const CStatusRecorder::SMessage& message) {
    EXPECT_EQ(message.mSensor, nullptr);
    EXPECT_EQ(message.mType, MessageType_Information);
    EXPECT_EQ(message.mSubType, 4);
    EXPECT_EQ(message.mValue, 1);
    EXPECT_TRUE(isInitialisationText(message.mText)) << message.mText;
  }
};

// Stands for "some other callback" where a second initialisation is attempted; its address only
// has to differ from the recorder's.
int ignoreStatus(ZQSensor*, MessageType, SubMessageType, int, char*) { return 0; }

// Goes through start, refused second start, exit, repeated exit and a new start within one
// process.
TEST_F(ApiLifeCycleTest, InitialisesOnceReportsItAndCanStartAgainAfterExit) {
  CStatusRecorder& recorder = CStatusRecorder::instance();
  ASSERT_EQ(ZQ_API_Initalize(&CStatusRecorder::onStatus), 0);
  // The message may arrive after ZQ_API_Initalize has returned, so reading messages()[0] without
  // waiting could reach into an empty list.
  ASSERT_TRUE(recorder.waitForCount(1));
  expectInitialisationMessage(recorder.messages()[0]);

  // A second initialisation changes nothing, also not the callback.
  EXPECT_EQ(ZQ_API_Initalize(&ignoreStatus), -1000);
  EXPECT_EQ(ZQ_API_Exit(), 0);
  // A repeated exit is no error and changes nothing.
  EXPECT_EQ(ZQ_API_Exit(), 0);
  EXPECT_EQ(zq::CApiManagerGuard::sInstance, nullptr);

  // The callback is given again with the new start.
  ASSERT_EQ(ZQ_API_Initalize(&CStatusRecorder::onStatus), 0);
  ASSERT_TRUE(recorder.waitForCount(2));
  // Exactly two: one for each successful start, none for the refused one or the exits.
  EXPECT_EQ(recorder.messages().size(), 2u);
  expectInitialisationMessage(recorder.messages()[1]);
}

// A "_zq_logger.cfg" (here in the home directory) that is there but cannot be read, is no
// regular file or is too large fails the start and says why on standard output; a FIFO does so
// at once instead of blocking the start. A start after the file is mended succeeds.
TEST_F(ApiLifeCycleTest, AnUnreadableLogConfigurationFailsInitialisation) {
  // HOME is pointed at a private directory, so the user's own configuration is neither read nor
  // overwritten.
  char pattern[] = "/tmp/zq_home_XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string home = pattern;
  const std::string config = home + "/_zq_logger.cfg";
  const char* previous = std::getenv("HOME");
  // The text is copied because setenv may invalidate the pointer getenv returned. Later on,
  // previous is only compared with null.
  const std::string savedHome = previous != nullptr ? previous : "";
  ASSERT_EQ(::setenv("HOME", home.c_str(), 1), 0);
  struct SCase {
    // mMake puts the case's file, directory or FIFO under the configuration's name; mStarts tells
    // whether the library must then start.
    const char* mWhat;
    std::function<bool()> mMake;
    bool mStarts;
  };
  // True only if every byte reached the file. fclose comes first in the condition so that the file
  // is closed after a short write too, and its result counts because it flushes the buffer.
  const auto write = [&config](const std::string& text) {
    FILE* file = std::fopen(config.c_str(), "w");
    if (file == nullptr) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
  };
  // The large file is valid JSON followed by 2,097,152 blanks, so only its size can be the reason
  // for the refusal. The last case puts a good file under the same name after four failures, which
  // shows that a failed start leaves nothing behind that blocks the next.
  const SCase cases[] = {
      {"not JSON", [&] { return write("{\"loggers\": [ oops"); }, false},
      {"larger than a configuration can be",
       [&] { return write("{\"loggers\": []}" + std::string(2u << 20, ' ')); }, false},
      {"a directory", [&] { return ::mkdir(config.c_str(), 0700) == 0; }, false},
      {"a FIFO", [&] { return ::mkfifo(config.c_str(), 0600) == 0; }, false},
      {"an empty list", [&] { return write("{\"loggers\": []}"); }, true},
  };
  for (const SCase& c : cases) {
    ASSERT_TRUE(c.mMake()) << c.mWhat;
    // Empties the buffer before descriptor 1 is redirected; earlier output would otherwise land in
    // the capture.
    std::fflush(stdout);
    // Keeps the real standard output, to be put back once the start has returned.
    const int saved = ::dup(1);
    // A temporary file rather than a pipe: it takes any amount of output without a reader, and it
    // vanishes when closed.
    FILE* captured = std::tmpfile();
    ASSERT_NE(captured, nullptr);
    ::dup2(::fileno(captured), 1);
    // On a thread of its own, so that a start blocked by the FIFO shows as a failure after ten
    // seconds.
    auto starting = std::async(std::launch::async, [] { return ZQ_API_Initalize(nullptr); });
    if (starting.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // Opening the FIFO for writing lets a blocked reader go on; otherwise starting.get() would
      // never return. O_NONBLOCK keeps this open from blocking in turn when there is no reader.
      ADD_FAILURE() << c.mWhat << " blocks the start";
      ::close(::open(config.c_str(), O_WRONLY | O_NONBLOCK));
    }
    // The result is fetched while descriptor 1 still points at the capture, so what the start
    // prints is caught.
    const int result = starting.get();
    // Has to come before the dup2 below: text still in the buffer would go to the real output and
    // be missing from the capture.
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    // The capture and the redirected descriptor share one file position, which the writes moved to
    // the end; without the rewind the read would find nothing.
    std::rewind(captured);
    // Zeroed and read one byte short, so the text stays terminated when it is printed with a
    // failure.
    char output[512] = {};
    const size_t length = std::fread(output, 1, sizeof(output) - 1, captured);
    std::fclose(captured);
    if (c.mStarts) {
      EXPECT_EQ(result, 0) << c.mWhat;
    } else {
      EXPECT_LT(result, 0) << c.mWhat;
      // The expected text ends in the minus sign, so any negative status will do.
      EXPECT_NE(std::string(output, length).find("Failed to initialize log system, status: -"),
                std::string::npos)
          << c.mWhat << ": " << output;
    }
    // Exit answers 0 after a failed start too. Of the unlink and rmdir that follow, one removes
    // what the case made, as unlink refuses a directory and rmdir anything else. The name is then
    // free for the next case.
    EXPECT_EQ(ZQ_API_Exit(), 0);
    ::unlink(config.c_str());
    ::rmdir(config.c_str());
  }
  // With no file there at all the library starts as well.
  ASSERT_EQ(ZQ_API_Initalize(nullptr), 0);
  EXPECT_EQ(ZQ_API_Exit(), 0);
  // A HOME that was unset must be unset again; setting it to the empty savedHome would be a
  // different state.
  if (previous != nullptr) {
    ::setenv("HOME", savedHome.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
  ::rmdir(home.c_str());
}

// Does nothing when called; its address is what the test recognises as the host's handler.
void hostInterruptHandler(int) {}

// The library handles SIGINT and ignores SIGPIPE while initialised; Exit hands back the host's.
TEST_F(ApiLifeCycleTest, SignalsAreTakenOverWhileInitialisedAndGivenBackAtExit) {
  struct sigaction host = {};
  host.sa_handler = &hostInterruptHandler;
  sigemptyset(&host.sa_mask);
  // SIGPIPE is put to its default first, so that both the change to SIG_IGN and the return to
  // SIG_DFL can be seen whatever the test program had before.
  struct sigaction byDefault = {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  // The test program's own actions, [0] for SIGINT and [1] for SIGPIPE, which the last two calls
  // put back.
  struct sigaction before[2] = {};
  ASSERT_EQ(::sigaction(SIGINT, &host, &before[0]), 0);
  ASSERT_EQ(::sigaction(SIGPIPE, &byDefault, &before[1]), 0);
  // With a null new action, sigaction only reports the current one, so asking changes nothing.
  const auto handlerOf = [](int signal) {
    struct sigaction current = {};
    ::sigaction(signal, nullptr, &current);
    return current.sa_handler;
  };
  ASSERT_EQ(ZQ_API_Initalize(nullptr), 0);
  // Which handler the library installs is left open; it just must not be the host's. SIGPIPE, in
  // contrast, has to be ignored, so that writing to a closed connection returns an error instead
  // of ending the process.
  EXPECT_NE(handlerOf(SIGINT), &hostInterruptHandler);
  EXPECT_EQ(handlerOf(SIGPIPE), SIG_IGN);
  EXPECT_EQ(ZQ_API_Exit(), 0);
  EXPECT_EQ(handlerOf(SIGINT), &hostInterruptHandler);
  EXPECT_EQ(handlerOf(SIGPIPE), SIG_DFL);
  ::sigaction(SIGINT, &before[0], nullptr);
  ::sigaction(SIGPIPE, &before[1], nullptr);
}

// What the library answered a callback that tried to end or restart it.
std::atomic<int> sExitFromCallback{1};
// The value 1 stands for "not called yet" in both variables; the expected answers are negative.
std::atomic<int> sInitialiseFromCallback{1};

// Runs on the library's thread. The exit's answer is stored last because the test waits for that
// one alone: once it has changed, the initialisation's answer is there too.
int exitFromCallback(ZQSensor*, MessageType, SubMessageType, int, char*) {
  sInitialiseFromCallback = ZQ_API_Initalize(&ignoreStatus);
  sExitFromCallback = ZQ_API_Exit();
  return 0;
}

TEST_F(ApiLifeCycleTest, ExitAndInitialisationFromALibraryThreadAreRefusedAndChangeNothing) {
  // Both are reset before the start, since the callback may run before ZQ_API_Initalize has
  // returned.
  sExitFromCallback = 1;
  sInitialiseFromCallback = 1;
  ASSERT_EQ(ZQ_API_Initalize(&exitFromCallback), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // If no callback comes within five seconds the loop ends with the 1 still in place, and the
  // checks below fail instead of the test hanging.
  while (sExitFromCallback == 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(sExitFromCallback.load(), ApiErrorCode_NotSuccessful);
  EXPECT_EQ(sInitialiseFromCallback.load(), ApiErrorCode_NotSuccessful);
  // The refused calls left the library in use: the instance is there and answers, and the same
  // Exit succeeds from the test's own thread.
  EXPECT_NE(zq::CApiManagerGuard::sInstance, nullptr);
  const char* version = nullptr;
  EXPECT_EQ(ZQ_API_GetAPIVersion(&version), 0);
  EXPECT_EQ(ZQ_API_Exit(), 0);
  EXPECT_EQ(zq::CApiManagerGuard::sInstance, nullptr);
}

// A host without interest in status messages passes null and still gets a full start, with an
// instance and a normal exit.
TEST_F(ApiLifeCycleTest, ExitWithoutInitialisationAndANullCallbackAreFine) {
  EXPECT_EQ(ZQ_API_Exit(), 0);
  EXPECT_EQ(ZQ_API_Initalize(nullptr), 0);
  EXPECT_NE(zq::CApiManagerGuard::sInstance, nullptr);
  EXPECT_EQ(ZQ_API_Exit(), 0);
}

TEST_F(ApiLifeCycleTest, VersionIsThereInEveryState) {
  EXPECT_EQ(ZQ_API_GetAPIVersion(nullptr), -2);
  // Step 0 asks before the start, step 1 while initialised and step 2 after the exit; each of the
  // first two moves on to the next state at its end.
  for (int step = 0; step < 3; ++step) {
    // Set anew in each round, so that an answer from the round before cannot pass for a new one.
    const char* version = "stale";
    EXPECT_EQ(ZQ_API_GetAPIVersion(&version), 0);
    EXPECT_STREQ(version, "6.0.13.15");
    if (step == 0) {
      ASSERT_EQ(ZQ_API_Initalize(nullptr), 0);
    } else if (step == 1) {
      ASSERT_EQ(ZQ_API_Exit(), 0);
    }
  }
}

// The three answers are told apart: a negative index gives -1021, one past the last slot (16)
// gives -1023, and a valid but empty slot, 0 to 15, gives -100.
TEST_F(ApiLifeCycleTest, FreshManagerHasSixteenEmptySlots) {
  ASSERT_EQ(ZQ_API_Initalize(nullptr), 0);
  const zq::CApiManager& manager = *zq::CApiManagerGuard::sInstance;
  struct SCase {
    int mIndex;
    int mExpected;
  };
  // The smallest int is written as a difference because the literal 2147483648 does not fit an
  // int.
  std::vector<SCase> cases = {{-1, -1021}, {16, -1023}, {-2147483647 - 1, -1021}};
  for (int index = 0; index < 16; ++index) cases.push_back({index, -100});
  for (const SCase& c : cases) {
    ZQSensor record = {};
    record.index = c.mIndex;
    // Both outputs go in non-null, so the null checks below show that a failed lookup clears them
    // instead of leaving the caller an old object.
    std::shared_ptr<zq::ASensor> sensor = std::make_shared<zq::ASensor>();
    // Any non-null address serves here; the test only compares the pointer and never reads through
    // it.
    zq::CLogger* logger = reinterpret_cast<zq::CLogger*>(&record);
    EXPECT_EQ(manager.getApiSensorObjects(&record, sensor, logger), c.mExpected) << c.mIndex;
    EXPECT_EQ(sensor, nullptr);
    EXPECT_EQ(logger, nullptr);
  }
  std::shared_ptr<zq::ASensor> sensor;
  zq::CLogger* logger = nullptr;
  // A null record has its own answer, -1, ahead of any check of an index.
  EXPECT_EQ(manager.getApiSensorObjects(nullptr, sensor, logger), -1);
}

// Only exports that take no arguments and return int fit mFunction; those with other signatures
// are called one by one in expectRetiredAnswers. mName is there for the failure message.
struct SRetiredExport {
  const char* mName;
  int (*mFunction)();
  int mAnswer;
};

// The retired exports without arguments, with the answers older hosts rely on.
const SRetiredExport sRetiredExports[] = {
    {"ZQ_API_Init", &ZQ_API_Init, -5},
    {"ZQ_API_GetErrorString", &ZQ_API_GetErrorString, -5},
    {"ZQ_API_EnableApiConsoleLog", &ZQ_API_EnableApiConsoleLog, -5},
    {"ZQ_API_GetApiLogSettings", &ZQ_API_GetApiLogSettings, -5},
    {"ZQ_API_LogUserString", &ZQ_API_LogUserString, -5},
    {"ZQ_API_EnableApiFileLog", &ZQ_API_EnableApiFileLog, -5},
    {"ZQ_API_SetIpLogSettings", &ZQ_API_SetIpLogSettings, -5},
    {"ZQ_API_GetIpLogSettings", &ZQ_API_GetIpLogSettings, -5},
    {"ZQ_API_RegisterUserCB", &ZQ_API_RegisterUserCB, -5},
    {"ZQ_API_StartCameraConnectionManagement", &ZQ_API_StartCameraConnectionManagement, -5},
    {"ZQ_API_StopCameraConnectionManagement", &ZQ_API_StopCameraConnectionManagement, -5},
    {"ZQ_API_StartCam", &ZQ_API_StartCam, -5},
    {"ZQ_API_StopCam", &ZQ_API_StopCam, -5},
    {"ZQ_API_SetLaser", &ZQ_API_SetLaser, -5},
    {"ZQ_API_SetLaserParam", &ZQ_API_SetLaserParam, -5},
    {"ZQ_API_GetLaserParam", &ZQ_API_GetLaserParam, -5},
    {"ZQ_API_SetLaserLineThresholdMode", &ZQ_API_SetLaserLineThresholdMode, -5},
    {"ZQ_API_SetLaserLineThreshold", &ZQ_API_SetLaserLineThreshold, -5},
    {"ZQ_API_GetLaserLineThreshold", &ZQ_API_GetLaserLineThreshold, -5},
    {"ZQ_API_SetOutput", &ZQ_API_SetOutput, -5},
    {"ZQ_API_GetInput", &ZQ_API_GetInput, -5},
    {"ZQ_API_LoadLutFromFile", &ZQ_API_LoadLutFromFile, -5},
    {"ZQ_API_SaveLutToFile", &ZQ_API_SaveLutToFile, -5},
    {"ZQ_API_ReadLutInfoFile", &ZQ_API_ReadLutInfoFile, -5},
    {"ZQ_API_ReadCalibFileFromSensor", &ZQ_API_ReadCalibFileFromSensor, -5},
    {"ZQ_API_IsCalibrationFilePresentOnSensor", &ZQ_API_IsCalibrationFilePresentOnSensor, -5},
    {"ZQ_API_CreateWorldData", &ZQ_API_CreateWorldData, -5},
    {"ZQ_API_CreateWorldData_Img", &ZQ_API_CreateWorldData_Img, -5},
    {"ZQ_API_FreeCreatedWorldData", &ZQ_API_FreeCreatedWorldData, -5},
    {"ZQ_API_RemapWorldToMatrix", &ZQ_API_RemapWorldToMatrix, -5},
    {"ZQ_API_Get_RemapWorldToMatrixDimension", &ZQ_API_Get_RemapWorldToMatrixDimension, -5},
    {"ZQ_API_RemapWorldToMatrix_ext", &ZQ_API_RemapWorldToMatrix_ext, -5},
    {"ZQ_API_FreeRemappedData", &ZQ_API_FreeRemappedData, -5},
    {"ZQ_API_ReadCamParsFromFile", &ZQ_API_ReadCamParsFromFile, -5},
    {"ZQ_API_SendParsToCam", &ZQ_API_SendParsToCam, -5},
    {"ZQ_API_SetImager", &ZQ_API_SetImager, -5},
    {"ZQ_API_GetImager", &ZQ_API_GetImager, -5},
    {"ZQ_API_SetExposure", &ZQ_API_SetExposure, -5},
    {"ZQ_API_GetExposure", &ZQ_API_GetExposure, -5},
    {"ZQ_API_SetTrigger", &ZQ_API_SetTrigger, -5},
    {"ZQ_API_GetTrigger", &ZQ_API_GetTrigger, -5},
    {"ZQ_API_SetReadInput", &ZQ_API_SetReadInput, -5},
    {"ZQ_API_GetReadInput", &ZQ_API_GetReadInput, -5},
    {"ZQ_API_SetModule", &ZQ_API_SetModule, -5},
    {"ZQ_API_GetModule", &ZQ_API_GetModule, -5},
    {"ZQ_API_SetParamProfile", &ZQ_API_SetParamProfile, -5},
    {"ZQ_API_GetParamProfile", &ZQ_API_GetParamProfile, -5},
    {"ZQ_API_SetAcquireParam", &ZQ_API_SetAcquireParam, -5},
    {"ZQ_API_GetAcquireParam", &ZQ_API_GetAcquireParam, -5},
    {"ZQ_API_SetImageTypes", &ZQ_API_SetImageTypes, -5},
    {"ZQ_API_Update_Cam", &ZQ_API_Update_Cam, -5},
    {"ZQ_API_GetMACAdr", &ZQ_API_GetMACAdr, -5},
    {"ZQ_API_GetCamVersions", &ZQ_API_GetCamVersions, -5},
    {"ZQ_API_GetSensorType", &ZQ_API_GetSensorType, -5},
    {"ZQ_API_GetSerial", &ZQ_API_GetSerial, -5},
    {"ZQ_API_GetImagerSize", &ZQ_API_GetImagerSize, -5},
    {"ZQ_API_GetSensorCenterPosition", &ZQ_API_GetSensorCenterPosition, -5},
    {"ZQ_API_GetImagerGranularity", &ZQ_API_GetImagerGranularity, -5},
    {"ZQ_API_GetSensorSize", &ZQ_API_GetSensorSize, -5},
    {"ZQ_API_SetHWStartTrigger", &ZQ_API_SetHWStartTrigger, -5},
    {"ZQ_API_GetHWStartTrigger", &ZQ_API_GetHWStartTrigger, -5},
    {"ZQ_API_SmoothenProfileImg", &ZQ_API_SmoothenProfileImg, -5},
    {"ZQ_API_WorldToImage", &ZQ_API_WorldToImage, -5},
    {"ZQ_API_SetTurbano", &ZQ_API_SetTurbano, -5},
    {"ZQ_API_GetTurbano", &ZQ_API_GetTurbano, -5},
    {"ZQ_API_SetTurbanoC", &ZQ_API_SetTurbanoC, -5},
    {"ZQ_API_GetTurbanoC", &ZQ_API_GetTurbanoC, -5},
    {"ZQ_API_MSR_GetZMapDimensions", &ZQ_API_MSR_GetZMapDimensions, -5},
    {"ZQ_API_SetSensorTemperatureSettings", &ZQ_API_SetSensorTemperatureSettings, -5},
    {"ZQ_API_GetSensorTemperatures", &ZQ_API_GetSensorTemperatures, -5},
    {"ZQ_API_EnableBufferedTemperatureValues", &ZQ_API_EnableBufferedTemperatureValues, -5},
    {"ZQ_API_GetBufferedTemperatureValue", &ZQ_API_GetBufferedTemperatureValue, -5},
    {"ZQ_API_GetBufferedVirtualTemperatureValue", &ZQ_API_GetBufferedVirtualTemperatureValue, -5},
    {"ZQ_API_GetSensorTemperatureSensorIDByType", &ZQ_API_GetSensorTemperatureSensorIDByType, -5},
    {"ZQ_API_GetSensorTemperatureSensorName", &ZQ_API_GetSensorTemperatureSensorName, -5},
    {"ZQ_API_SetSubsamplingParameter", &ZQ_API_SetSubsamplingParameter, -5},
    {"ZQ_API_GetSubsamplingParameter", &ZQ_API_GetSubsamplingParameter, -5},
    {"ZQ_API_MSR_CreateRegistrationFile", &ZQ_API_MSR_CreateRegistrationFile, -5},
    {"ZQ_API_MSR_GetRegistrationWarnings", &ZQ_API_MSR_GetRegistrationWarnings, -5},
    {"ZQ_API_MSR_GetMergePointer", &ZQ_API_MSR_GetMergePointer, -5},
    {"ZQ_API_UnregisterUserCB", &ZQ_API_UnregisterUserCB, -5},
    {"ZQ_API_LUT_writeToFitsFile", &ZQ_API_LUT_writeToFitsFile, -5},
    {"ZQ_API_3DPointToImageCoordinate", &ZQ_API_3DPointToImageCoordinate, -5},
    {"ZQ_API_UnregisterLiveImageCB", &ZQ_API_UnregisterLiveImageCB, -5},
    {"ZQ_API_RegisterPCogCB", &ZQ_API_RegisterPCogCB, -5},
    {"ZQ_API_UnregisterPCogCB", &ZQ_API_UnregisterPCogCB, -5},
    {"ZQ_API_DualHead_Registration", &ZQ_API_DualHead_Registration, -5},
    {"ZQ_API_DualHead_Registration_SetResolutions", &ZQ_API_DualHead_Registration_SetResolutions,
     -5},
    {"ZQ_API_DualHead_Registration_GetResolutions", &ZQ_API_DualHead_Registration_GetResolutions,
     -5},
    {"ZQ_API_DualHead_Registration_SetTiltCorrection",
     &ZQ_API_DualHead_Registration_SetTiltCorrection, -5},
    {"ZQ_API_DualHead_Registration_GetTiltCorrection",
     &ZQ_API_DualHead_Registration_GetTiltCorrection, -5},
    {"ZQ_API_MSR_SetTiltCorrection", &ZQ_API_MSR_SetTiltCorrection, -5},
    {"ZQ_API_MSR_GetTiltCorrection", &ZQ_API_MSR_GetTiltCorrection, -5},
    {"ZQ_API_PilToLive", &ZQ_API_PilToLive, -5},
    {"ZQ_API_MSR_EnableRegistration", &ZQ_API_MSR_EnableRegistration, -11},
    {"ZQ_API_MSR_LoadRegistrationFile", &ZQ_API_MSR_LoadRegistrationFile, -11},
    {"ZQ_API_MSR_SetZmapResolution", &ZQ_API_MSR_SetZmapResolution, -11},
    {"ZQ_API_MSR_GetZmapResolution", &ZQ_API_MSR_GetZmapResolution, -11},
    {"ZQ_API_MSR_CheckSettings", &ZQ_API_MSR_CheckSettings, -11},
    {"ZQ_API_MSR_SetZmapMergeMode", &ZQ_API_MSR_SetZmapMergeMode, -11},
    {"ZQ_API_MSR_GetZmapMergeMode", &ZQ_API_MSR_GetZmapMergeMode, -11},
    {"ZQ_API_EnableFileLogging", &ZQ_API_EnableFileLogging, -11},
    {"ZQ_API_EnableConsoleLogging", &ZQ_API_EnableConsoleLogging, -11},
    {"ZQ_API_RegisterMSRPointCloudCB", &ZQ_API_RegisterMSRPointCloudCB, -11},
};

// Called once for each state of the library; state only goes into the messages, and the expected
// answers are the same each time.
void expectRetiredAnswers(const char* state) {
  for (const SRetiredExport& retired : sRetiredExports) {
    EXPECT_EQ(retired.mFunction(), retired.mAnswer) << retired.mName << " " << state;
  }
  ZQSensor record = {};
  record.index = 1;
  const unsigned char address[] = {192, 168, 0, 10};
  // Must come back unchanged: the answer of -5 goes with an untouched buffer.
  char name[8] = "keep";
  // Null arguments and plausible ones get the same answer, so hosts see no difference between a
  // bad call and a good one.
  EXPECT_EQ(ZQ_API_ChangeIp(nullptr, nullptr, 0), -5) << state;
  EXPECT_EQ(ZQ_API_ChangeIp(&record, address, 40), -5) << state;
  EXPECT_EQ(ZQ_API_GetSensorName(nullptr, nullptr), -5) << state;
  EXPECT_EQ(ZQ_API_GetSensorName(&record, name), -5) << state;
  EXPECT_STREQ(name, "keep");
  EXPECT_EQ(ZQ_API_GetCurrentFileLoggingFilename(), nullptr) << state;
  // The setters return nothing, so their lack of effect is checked through the getters, which
  // still say false after true was set.
  enableLiveHorizontalFlip(true);
  enableLiveVerticalFlip(true);
  enableProfileHorizontalFlip(true);
  enableProfileVerticalFlip(true);
  mergeMultiExposure();
  upsample_vertical();
  upsample_horizontal();
  EXPECT_FALSE(isLiveHorizontalFlip()) << state;
  EXPECT_FALSE(isLiveVerticalFlip()) << state;
  EXPECT_FALSE(isProfileHorizontalFlip()) << state;
  EXPECT_FALSE(isProfileVerticalFlip()) << state;
}

TEST_F(ApiLifeCycleTest, RetiredExportsAnswerTheirFixedValueInEveryState) {
  // The table has 104 entries, 94 answering -5 and 10 answering -11. The 2 are ZQ_API_ChangeIp and
  // ZQ_API_GetSensorName, which take arguments. An entry dropped from the table by mistake shows
  // here.
  EXPECT_EQ(sizeof(sRetiredExports) / sizeof(sRetiredExports[0]) + 2, 106u);
  expectRetiredAnswers("before initialisation");
  ASSERT_EQ(ZQ_API_Initalize(nullptr), 0);
  expectRetiredAnswers("while initialised");
  // ZQ_API_Init does not initialise: the library is still the one from above.
  EXPECT_EQ(ZQ_API_Initalize(nullptr), -1000);
  ASSERT_EQ(ZQ_API_Exit(), 0);
  expectRetiredAnswers("after exit");
  // Once more after the exit: despite its name this call creates no instance.
  EXPECT_EQ(ZQ_API_Init(), -5);
  EXPECT_EQ(zq::CApiManagerGuard::sInstance, nullptr);
}

}  // namespace
