/*
 * Exercises an operator that replays recorded packets from numbered files as stream packets. Each
 * test that reads writes its files into a fresh temporary directory, starts the source and then
 * triggers the reads itself through readBlock(), with the timer set too long to interfere. The
 * samples queue inside the source until getOutput() takes them, and their bytes are compared with
 * a GVSP header followed by the recorded payload. Names must agree between the source's pattern
 * and the helpers that create the files.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "api_manager/sensor/data_processing/operators/source/zq_dpf_file_block_source_operator.h"
#include "zq/data_processing/zq_dpf_context.h"
#include "zq/data_processing/zq_dpf_status.h"
#include "zq/linux/base/io/zq_file_manager_linux.h"
#include "zq_test/zq_gvsp_block_builder.h"

namespace zq {
namespace {

class FileBlockSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp() replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/zq_file_block_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    mDirectory = pattern;
    mSource.setNamePattern(mDirectory + "/block_001_%08u.dat");
    // Far beyond the test: only the test's own calls read.
    mSource.setReadInterval(CTimespan(3600, 0));
  }
  // rmdir() removes only an empty directory, so whatever a test creates must be listed in mFiles
  // or removed by the test itself.
  void TearDown() override {
    for (const std::string& file : mFiles) (void)std::remove(file.c_str());
    (void)rmdir(mDirectory.c_str());
  }

  std::string blockName(unsigned number) const {
    char name[64];
    std::snprintf(name, sizeof(name), "/block_001_%08u.dat", number);
    return mDirectory + name;
  }

  // A recorded packet: announced length, then the payload bytes written.
  void record(unsigned number, uint32_t announced, const test::TBytes& payload) {
    char name[64];
    std::snprintf(name, sizeof(name), "/block_001_%08u.dat", number);
    // Listed before it is opened, so that TearDown also removes a file whose writing failed
    // halfway.
    mFiles.push_back(mDirectory + name);
    test::TBytes bytes;
    // The length is written as given, not taken from the payload, so a test can record a file that
    // is shorter or longer than it announces.
    test::putLittleEndian(bytes, 0, announced, 4);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    std::FILE* file = std::fopen(mFiles.back().c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
  }

  struct SOffered {
    uint64_t mBlockId;
    test::TBytes mBytes;
  };
  // Does all reads first and drains afterwards, so several samples may wait in the source at once.
  // With 0 reads it only takes what is already waiting.
  std::vector<SOffered> readAndDrain(unsigned reads) {
    for (unsigned i = 0; i < reads; ++i) mSource.readBlock();
    std::vector<SOffered> offered;
    while (mSource.hasOutputAvailable(0)) {
      alignas(CDPFSensorStreamPacketType) unsigned char out[sizeof(CDPFSensorStreamPacketType)];
      EXPECT_EQ(mSource.getOutput(0, out, sizeof(out)), 0);
      // getOutput() builds the sample in raw storage, so nothing destroys it automatically. The
      // bytes are copied out first, then the explicit destructor call ends the sample and its hold
      // on the packet.
      auto* sample = reinterpret_cast<CDPFSensorStreamPacketType*>(out);
      EXPECT_EQ(sample->mPacketId, 1u);
      uint8_t* data = nullptr;
      uint32_t max = 0, length = 0;
      EXPECT_EQ(sample->mPacket->lock(data, max, length), 0);
      offered.push_back({sample->mBlockId, test::TBytes(data, data + length)});
      sample->~CDPFSensorStreamPacketType();
    }
    return offered;
  }

  std::string mDirectory;
  std::vector<std::string> mFiles;
  CFileManagerLinux mFileManager;
  CDPFContext mContext;
  // Declared last and so destroyed first, while the context and file manager it points to still
  // exist.
  CDPFFileBlockSourceOperator mSource{&mContext, getPlatformClock(), nullptr, &mFileManager};
};

// Six reads visit numbers 1 to 6, and number 3 has no file. A bad or missing file uses up its
// number without ending the replay: 4 still arrives after the gap at 3. File 2 announces 0 bytes
// and is valid; its sample is the header alone.
TEST_F(FileBlockSourceTest, OffersEachFileBehindAPayloadHeaderAndSkipsMissingOrShortOnes) {
  record(1, 3, {1, 2, 3});
  record(2, 0, {});
  record(4, 2, {9, 8});
  record(5, 4, {1, 2});  // shorter than announced
  record(6, 1, {1, 2});  // longer than announced
  ASSERT_EQ(mSource.onStart(), 0);
  const auto offered = readAndDrain(6);
  ASSERT_EQ(offered.size(), 3u);
  const uint64_t ids[] = {1, 2, 4};
  const test::TBytes payloads[] = {{1, 2, 3}, {}, {9, 8}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(offered[i].mBlockId, ids[i]);
    test::TBytes expected = test::CGvspBlockBuilder::header(3, ids[i], 1);
    expected.insert(expected.end(), payloads[i].begin(), payloads[i].end());
    EXPECT_EQ(offered[i].mBytes, expected);
  }
}

// The read made while stopped offers nothing, and the next start begins again at number 1 instead
// of going on with 3.
TEST_F(FileBlockSourceTest, RestartsAtTheFirstFileAndReadsNothingWhileStopped) {
  record(1, 1, {7});
  record(2, 1, {8});
  ASSERT_EQ(mSource.onStart(), 0);
  EXPECT_EQ(readAndDrain(2).size(), 2u);
  ASSERT_EQ(mSource.onStop(), 0);
  EXPECT_TRUE(readAndDrain(1).empty());
  ASSERT_EQ(mSource.onStart(), 0);
  const auto offered = readAndDrain(1);
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(offered[0].mBlockId, 1u);
}

TEST_F(FileBlockSourceTest, AWrongLengthLosesTheOldestSample) {
  record(1, 1, {7});
  record(2, 1, {8});
  ASSERT_EQ(mSource.onStart(), 0);
  mSource.readBlock();
  mSource.readBlock();
  alignas(CDPFSensorStreamPacketType) unsigned char out[sizeof(CDPFSensorStreamPacketType)];
  // 23 is not the size of a sample. The call fails, yet it still uses up block 1, so the drain
  // below finds only block 2.
  EXPECT_EQ(mSource.getOutput(0, out, 23), DPFStatusInvalidArgument);
  const auto offered = readAndDrain(0);
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(offered[0].mBlockId, 2u);
  // With the queue empty, port 0 reports a wrong state, while port 1 is reported as missing.
  EXPECT_EQ(mSource.getOutput(0, nullptr, 0), DPFStatusWrongState);
  EXPECT_EQ(mSource.getOutput(1, nullptr, 0), DPFStatusNoSuchPort);
}

// Only regular files are read: a FIFO without a writer would hold the worker for good, a
// directory is no packet; both are skipped and the next file is read.
TEST_F(FileBlockSourceTest, SkipsWhatIsNoRegularFileWithoutWaitingForIt) {
  ASSERT_EQ(mkfifo(blockName(1).c_str(), 0600), 0);
  mFiles.push_back(blockName(1));
  ASSERT_EQ(mkdir(blockName(2).c_str(), 0700), 0);
  record(3, 1, {5});
  ASSERT_EQ(mSource.onStart(), 0);
  // Reads on another thread, so that a blocked open shows up as a timeout here instead of hanging
  // the test thread.
  auto reads = std::async(std::launch::async, [this] { return readAndDrain(3); });
  if (reads.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    // Let a read stuck in the FIFO go, so that the test ends with its failure.
    const int writer = open(blockName(1).c_str(), O_WRONLY | O_NONBLOCK);
    // The non-blocking open fails if no reader has the FIFO open, hence the check. Releasing the
    // reader matters because the future from std::async waits for its task when it is destroyed,
    // which would hold up the return from FAIL().
    if (writer >= 0) close(writer);
    FAIL() << "a read waits on the FIFO";
  }
  (void)rmdir(blockName(2).c_str());
  const auto offered = reads.get();
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(offered[0].mBlockId, 3u);
}

// The pattern is data: only its one unsigned conversion takes the counter; a pattern with any
// other conversion names no file (it is never handed to a formatter).
TEST_F(FileBlockSourceTest, TheNamePatternIsDataWithOneCounterConversion) {
  struct SCase {
    const char* mPattern;
    bool mValid;
    const char* mName;  // for the counter 7
  } const cases[] = {
      {"block_%08u.dat", true, "block_00000007.dat"},
      {"block_%u.dat", true, "block_7.dat"},
      {"block_%3u.dat", true, "block_  7.dat"},
      {"100%%_%u", true, "100%_7"},
      {"block.dat", false, ""},
      {"block_%s_%u.dat", false, ""},
      {"block_%n%u.dat", false, ""},
      {"block_%u_%u.dat", false, ""},
      {"block_%x.dat", false, ""},
      {"block_%999999u.dat", false, ""},
      {"block_%", false, ""},
  };
  // A width pads with spaces unless it starts with 0, so %3u turns 7 into two spaces and a 7, and
  // %% yields one percent sign. Refused patterns include those with no counter, with two counters
  // and with an excessive width. For these only the return value is checked, not what is left in
  // the name.
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.mPattern);
    std::string name = "left";
    EXPECT_EQ(CDPFFileBlockSourceOperator::formatName(c.mPattern, 7, name), c.mValid);
    if (c.mValid) {
      EXPECT_EQ(name, c.mName);
    }
  }
  // Through a read: a conversion that would take a pointer reads no file and breaks nothing.
  record(1, 1, {7});
  mSource.setNamePattern(mDirectory + "/block_%s_%08u.dat");
  ASSERT_EQ(mSource.onStart(), 0);
  EXPECT_TRUE(readAndDrain(1).empty());
}

}  // namespace
}  // namespace zq
