/*
 * Provides the surroundings in which GenICam tests run without a camera. A test's XML is copied
 * into the memory transport and parsed from there by the description, so parsing and later
 * register access take the same read and write paths. Meanwhile the platform routes two loggers
 * into a shared list of lines that tests can search. The platform must exist before the
 * description and go after it. The remaining functions build or fetch XML documents, returning
 * empty text when a source is unavailable.
 */
#include "zq_genicam_test_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "zq/linux/base/io/zq_file_manager_linux.h"
#include "zq/linux/concurrency/zq_concurrency_manager_linux.h"
#include "zq/linux/time/zq_time_manager_linux.h"
#include "zq/log/zq_log.h"
#include "zq/log/zq_log_writer.h"

namespace zq {
namespace test {

// ---- Transport

bool CMemoryTransport::inRange(long long address, long long length) const {
  // The end may touch the end of memory: with 100 bytes at 0x10000, 4 bytes at offset 96 pass and
  // 5 do not.
  return address >= mBase && length >= 0 &&
         address - mBase + length <= static_cast<long long>(mMemory.size());
}

// Counts one read per piece: 1200 bytes are copied as 536, 536 and 128, adding 3 to the counter
// and reporting 536, 1072 and 1200. A refused request counts once, and a zero length succeeds
// without counting. The hook runs only after success.
EGenICamStatus CMemoryTransport::read(unsigned char* buffer, long long address, long long length,
                                      const TProgressFunction& progress) {
  if (isGenICamFailure(mFailure)) {
    ++mReads;
    return mFailure;
  }
  if (!inRange(address, length)) {
    ++mReads;
    return EGenICamStatus::InvalidParameter;
  }
  long long done = 0;
  while (done < length) {
    const long long piece = std::min(length - done, sPieceLength);
    std::memcpy(buffer + done, mMemory.data() + (address - mBase + done),
                static_cast<size_t>(piece));
    done += piece;
    ++mReads;
    if (progress) {
      mProgress.push_back(done);
      progress(done);
    }
  }
  if (mReadHook) mReadHook(address);
  return EGenICamStatus::Success;
}

void CMemoryTransport::readAsync(unsigned char* buffer, long long address, long long length,
                                 const TGenICamCompletion& completion) {
  // Keeps the bare buffer pointer but a copy of the completion, so the caller's buffer must live
  // until the request is served. A failure set while the request is held applies, since read
  // checks it on release.
  auto serve = [this, buffer, address, length, completion] {
    const EGenICamStatus status = read(buffer, address, length, {});
    if (completion) completion(status);
  };
  if (!mHoldAsync) return serve();
  std::lock_guard<std::mutex> guard(mHeldMutex);
  mHeld.push_back(serve);
}

size_t CMemoryTransport::heldCount() const {
  std::lock_guard<std::mutex> guard(mHeldMutex);
  return mHeld.size();
}

void CMemoryTransport::releaseHeld() {
  std::vector<std::function<void()>> held;
  {
    std::lock_guard<std::mutex> guard(mHeldMutex);
    // Emptied under the lock but served outside it: a completion may issue another asynchronous
    // request, which would lock the same mutex again. Requests held during this run wait for the
    // next release.
    held.swap(mHeld);
  }
  for (const auto& serve : held) serve();
}

EGenICamStatus CMemoryTransport::write(const unsigned char* buffer, long long address,
                                       long long length) {
  // Counted and logged before the checks, so failed writes show up too. Unlike a read, a write of
  // any length counts once.
  ++mWrites;
  mWriteLog.push_back(address);
  if (isGenICamFailure(mFailure)) return mFailure;
  // Matches the start address only; a write that begins earlier and runs across this address still
  // succeeds.
  if (address == mFailingWriteAddress) return mWriteFailure;
  if (!inRange(address, length)) return EGenICamStatus::InvalidParameter;
  std::memcpy(mMemory.data() + (address - mBase), buffer, static_cast<size_t>(length));
  return EGenICamStatus::Success;
}

void CMemoryTransport::writeAsync(const unsigned char* buffer, long long address, long long length,
                                  const TGenICamCompletion& completion) {
  // Counts at the request, while the write counter and write log move only when it is served; the
  // difference shows writes still held.
  ++mAsyncWrites;
  auto serve = [this, buffer, address, length, completion] {
    const EGenICamStatus status = write(buffer, address, length);
    if (completion) completion(status);
  };
  if (!mHoldAsync) return serve();
  std::lock_guard<std::mutex> guard(mHeldMutex);
  mHeld.push_back(serve);
}

// ---- Log capture

namespace {

class CCaptureWriter : public ALogWriter {
 public:
  explicit CCaptureWriter(std::shared_ptr<CCapturedLog> log) : mLog(std::move(log)) {
    EXPECT_EQ(init(ELogLevel::Trace, "${level}|${logger}|${logdata}", true), StatusOk);
  }
  TStatus writeLine(const SLogRecordHeader& header, std::stringstream& data) override {
    std::stringstream line;
    mFormatter.recordToStream(line, header, data);
    mLog->add(line.str());
    return StatusOk;
  }

 private:
  std::shared_ptr<CCapturedLog> mLog;
};

const char* const sGenICamLoggers[] = {"Gev.CameraDescription", "Gev.GenICam.Register"};

}  // namespace

void CCapturedLog::add(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  std::lock_guard<std::mutex> lock(mMutex);
  mLines.push_back(std::move(line));
}

std::vector<std::string> CCapturedLog::getLines() const {
  // Must come before the lock: pending lines arrive through add, which takes the same mutex.
  flush();
  std::lock_guard<std::mutex> lock(mMutex);
  return mLines;
}

std::vector<std::string> CCapturedLog::find(const std::string& text) const {
  std::vector<std::string> result;
  for (const std::string& line : getLines()) {
    if (line.find(text) != std::string::npos) result.push_back(line);
  }
  return result;
}

void CCapturedLog::flush() const {
  if (mManager != nullptr) mManager->flush();
}

CGenICamTestPlatform::CGenICamTestPlatform(unsigned workers)
    : CPlatform(eLinux), mLog(std::make_shared<CCapturedLog>()) {
  sInstance = this;
  setTimeManager(std::make_unique<CTimeManagerLinux>());
  setFileManager(std::make_unique<CFileManagerLinux>());
  // Needs the time manager set above, whose clock it borrows.
  auto logManager = std::make_unique<CLogManager>(*getTimeManager()->getClock());
  for (const char* name : sGenICamLoggers) {
    CLogger* logger = logManager->getOrCreateLogger(name);
    logger->setLevel(ELogLevel::Trace);
    logger->setCallParentLogger(false);
    logger->addWriter(std::make_unique<CCaptureWriter>(mLog));
  }
  mInitialized = logManager->start() == StatusOk;
  // Has to precede the move below, after which logManager is null.
  mLog->setManager(logManager.get());
  setLogManager(std::move(logManager));
  auto concurrency = std::make_unique<CConcurrencyManagerLinux>();
  // Initialization stands left of the && so that it runs even if the log manager failed to start.
  mInitialized = concurrency->initialize(workers) && mInitialized;
  setConcurrencyManager(std::move(concurrency));
}

CGenICamTestPlatform::~CGenICamTestPlatform() {
  // The captured log holds a bare pointer to the log manager, so it is cleared before the managers
  // are destroyed; later lookups then skip the flush.
  mLog->setManager(nullptr);
  destroyManagers();
  sInstance = nullptr;
}

void CGenICamTest::SetUp() {
  mPlatform = std::make_unique<CGenICamTestPlatform>();
  ASSERT_TRUE(mPlatform->isInitialized());
  mDescription = std::make_unique<CGenICamClientCameraDescription>(&mTransport);
}

void CGenICamTest::TearDown() {
  mDescription.reset();
  mPlatform.reset();
}

int CGenICamTest::load(const std::string& xml, long long areaLength) {
  std::vector<unsigned char> memory(xml.begin(), xml.end());
  // Only ever lengthens: a 1000-byte text with areaLength 4096 is served and read as 4096 bytes,
  // with 500 as 1000.
  if (areaLength > static_cast<long long>(memory.size())) {
    memory.resize(static_cast<size_t>(areaLength), 0);
  }
  const long long length = static_cast<long long>(memory.size());
  mTransport.setMemory(std::move(memory), 0x10000);
  return mDescription->readAndParseCameraDescriptionXml(0x10000, length);
}

// ---- Documents

std::string genicamDocument(const std::string& nodes, bool withDevicePort) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<RegisterDescription ModelName=\"Test\" VendorName=\"Korvane\" SchemaMajorVersion=\"1\""
      " xmlns=\"http://www.genicam.org/GenApi/Version_1_0\">\n";
  xml += nodes;
  if (withDevicePort) xml += "<Port Name=\"Device\"/>\n";
  xml += "</RegisterDescription>\n";
  return xml;
}

std::string aravisFakeCameraXml() {
  FILE* pipe = ::popen(
      "gresource extract /usr/lib/x86_64-linux-gnu/libaravis-0.8.so.0 "
      "/org/aravis/arv-fake-camera.xml 2>/dev/null",
      "r");
  if (pipe == nullptr) return {};
  std::string xml;
  char chunk[4096];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0) xml.append(chunk, n);
  // A non-zero exit, such as the shell's when the tool is missing, discards whatever was read, so
  // partial text is not returned.
  if (::pclose(pipe) != 0) return {};
  return xml;
}

std::string trimmedAravisXml(const std::string& xml) {
  std::string trimmed = xml;
  for (const char* tag : {"Converter", "StructReg"}) {
    // Left without the closing bracket so that tags with attributes match; the leading bracket
    // keeps names like IntConverter out.
    const std::string open = std::string("<") + tag;
    const std::string close = std::string("</") + tag + ">";
    // Searches again from start because erasing moves the following text there. An element without
    // a closing tag ends the search and stays in place.
    for (size_t start = trimmed.find(open); start != std::string::npos;
         start = trimmed.find(open, start)) {
      const size_t end = trimmed.find(close, start);
      if (end == std::string::npos) break;
      trimmed.erase(start, end + close.size() - start);
    }
  }
  return trimmed;
}

std::string emulatedSensorXml() {
#ifdef ZQ_EMULATED_SENSOR_XML
  // A path that cannot be opened yields an empty string, the same result as building without the
  // macro.
  std::ifstream file(ZQ_EMULATED_SENSOR_XML, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
#else
  return {};
#endif
}

}  // namespace test
}  // namespace zq
