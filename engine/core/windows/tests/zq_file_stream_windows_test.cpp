/*
 * Exercises the Windows file manager and its streams on real files. The fixture gives each test an
 * empty directory and removes it afterwards. open() checks the status and takes ownership of the
 * raw stream, while writeText() and readText() use the standard library, so file contents are
 * judged without the code under test. The error mapping test at the end needs no files.
 */
#include "zq/windows/base/io/zq_file_stream_windows.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "zq/windows/base/io/zq_file_manager_windows.h"
#include "zq_windows_system.h"

namespace zq {
namespace {

class FileStreamWindowsTest : public testing::Test {
 protected:
  void SetUp() override {
    // One directory per test and process: copies of this program may run side by side.
    mDirectory = std::filesystem::temp_directory_path() /
                 ("zq_files_" + std::to_string(GetCurrentProcessId()) + "_" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
    // A process that ended in mid-test may have left a directory under the same process id.
    std::filesystem::remove_all(mDirectory);
    std::filesystem::create_directories(mDirectory);
  }
  // Streams are locals of the test body and are gone by now; Windows can refuse to delete a file
  // that is still open.
  void TearDown() override { std::filesystem::remove_all(mDirectory); }

  std::string path(const char* name) const { return (mDirectory / name).string(); }

  void writeText(const char* name, const std::string& text) const {
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // test opens it.
    std::ofstream(path(name), std::ios::binary) << text;
  }
  std::string readText(const char* name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // A wrong status is recorded but does not stop the test, so callers that go on to use the stream
  // assert that it is not null. After an expected failure the out pointer must have stayed null.
  std::unique_ptr<AFileStream> open(const char* name, AFileStream::EOpenMode mode,
                                    AFileStream::EAccessMode access, TStatus expected = StatusOk) {
    AFileStream* stream = nullptr;
    EXPECT_EQ(mManager.openFile(path(name), mode, access, 0, stream), expected) << name;
    if (expected != StatusOk) {
      EXPECT_EQ(stream, nullptr);
    }
    return std::unique_ptr<AFileStream>(stream);
  }

  std::filesystem::path mDirectory;
  CFileManagerWindows mManager;
};

TEST_F(FileStreamWindowsTest, AppendWritesAtTheEndAndTruncateNeedsAnExistingFile) {
  writeText("log.txt", "head ");
  {
    // The inner block closes the stream before readText() looks at the file.
    auto stream = open("log.txt", AFileStream::Append, AFileStream::Write);
    ASSERT_NE(stream, nullptr);
    // Even a seek to the start cannot move an append-only write.
    ASSERT_EQ(stream->seek(AStream::SeekBegin, 0), StatusOk);
    unsigned written = 0;
    ASSERT_EQ(stream->writeData("tail", 4, written), StatusOk);
    EXPECT_EQ(written, 4u);
  }
  EXPECT_EQ(readText("log.txt"), "head tail");
  open("missing.txt", AFileStream::TruncateExisting, AFileStream::Write, -4360);
  open("missing.txt", AFileStream::OpenExisting, AFileStream::Read, -4360);
  // Here the directory is missing, not just the file, and that has its own status. The mapping
  // test below gets the same two values from Windows errors 2 and 3.
  open("nowhere/missing.txt", AFileStream::CreateOrTruncate, AFileStream::Write, -4361);
  // CreateNew must refuse a file that exists.
  open("log.txt", AFileStream::CreateNew, AFileStream::Write, StatusUnknownError);
  // A mode and an access value the manager does not know are refused with different statuses,
  // which tell the caller which argument was wrong.
  open("log.txt", static_cast<AFileStream::EOpenMode>(6), AFileStream::Write,
       StatusUnknownOpenMode);
  open("log.txt", AFileStream::OpenExisting, static_cast<AFileStream::EAccessMode>(3),
       StatusUnknownAccessMode);
  AFileStream* stream = nullptr;
  EXPECT_EQ(mManager.openFile("", AFileStream::OpenExisting, AFileStream::Read, 0, stream), -4359);
  EXPECT_EQ(stream, nullptr);
}

TEST_F(FileStreamWindowsTest, AShortReadSetsTheEndAndAWriteClearsIt) {
  writeText("data.bin", std::string(140, 'x'));
  auto stream = open("data.bin", AFileStream::OpenExisting, AFileStream::ReadWrite);
  ASSERT_NE(stream, nullptr);
  // 140 - 40 puts the position at 100, so 40 bytes remain for the 100 requested below. A short
  // read still returns StatusOk; the count and the end flag tell the caller.
  ASSERT_EQ(stream->seek(AStream::SeekEnd, -40), StatusOk);
  char buffer[100] = {};
  unsigned read = 0;
  bool eof = false;
  ASSERT_EQ(stream->isEOF(eof), StatusOk);
  EXPECT_FALSE(eof);
  ASSERT_EQ(stream->readData(buffer, 100, read), StatusOk);
  EXPECT_EQ(read, 40u);
  ASSERT_EQ(stream->isEOF(eof), StatusOk);
  EXPECT_TRUE(eof);
  unsigned written = 0;
  // The read left the position at 140, so this byte makes the file 141 long. It also clears the
  // end flag, although the position is again at the end.
  ASSERT_EQ(stream->writeData("y", 1, written), StatusOk);
  ASSERT_EQ(stream->isEOF(eof), StatusOk);
  EXPECT_FALSE(eof);
  unsigned long long length = 0;
  ASSERT_EQ(stream->getLength(length), StatusOk);
  EXPECT_EQ(length, 141u);
}

TEST_F(FileStreamWindowsTest, ArgumentsAndStatesThatAreRefused) {
  auto stream = open("new.bin", AFileStream::CreateOrTruncate, AFileStream::Write);
  ASSERT_NE(stream, nullptr);
  unsigned long long value = 99;
  ASSERT_EQ(stream->getLength(value), StatusOk);
  EXPECT_EQ(value, 0u);
  // The odd start value shows that a refused write sets the count to 0.
  unsigned written = 7;
  EXPECT_EQ(stream->writeData("0123456789", 0, written), StatusInvalidArgument);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(stream->writeData(nullptr, 4, written), StatusInvalidArgument);
  ASSERT_EQ(stream->writeData("0123456789", 10, written), StatusOk);
  ASSERT_EQ(stream->getPosition(value), StatusOk);
  EXPECT_EQ(value, 10u);
  EXPECT_EQ(stream->seek(static_cast<AStream::ESeekType>(3), 0), StatusUnknownError);
  // A position before the start is refused with StatusSeekFailed, unlike the unknown seek type
  // above.
  EXPECT_EQ(stream->seek(AStream::SeekBegin, -1), StatusSeekFailed);
  EXPECT_EQ(stream->flush(), StatusOk);
  ASSERT_EQ(stream->close(), StatusOk);
  // A closed stream object still answers calls, with StatusWrongState.
  EXPECT_EQ(stream->writeData("0", 1, written), StatusWrongState);
  EXPECT_EQ(stream->getPosition(value), StatusWrongState);
  stream.reset();

  auto reader = open("new.bin", AFileStream::OpenExisting, AFileStream::Read);
  ASSERT_NE(reader, nullptr);
  // On a read-only stream flush and write fail with different statuses.
  EXPECT_EQ(reader->flush(), StatusWrongState);
  EXPECT_EQ(reader->writeData("0", 1, written), StatusAccessDenied);
  char byte = 0;
  unsigned read = 0;
  EXPECT_EQ(reader->readData(&byte, 0, read), StatusInvalidArgument);
}

TEST_F(FileStreamWindowsTest, RegularFilesOnlyAndUpToTheirCap) {
  writeText("small.txt", "1234");
  AFileStream* stream = nullptr;
  // The cap is inclusive: 4 bytes are too long for a cap of 3 but open with a cap of 4 below.
  EXPECT_EQ(mManager.openRegularFile(path("small.txt"), 3, stream), StatusTooLong);
  EXPECT_EQ(stream, nullptr);
  // A directory is refused for what it is; the cap of 1000 plays no part.
  EXPECT_EQ(mManager.openRegularFile(mDirectory.string(), 1000, stream), StatusFailedToOpenFile);
  EXPECT_EQ(mManager.openRegularFile(path("none.txt"), 1000, stream), -4360);
  ASSERT_EQ(mManager.openRegularFile(path("small.txt"), 4, stream), StatusOk);
  // The caller owns the stream it gets, which is open for reading only.
  std::unique_ptr<AFileStream> owned(stream);
  EXPECT_FALSE(owned->canWrite());
}

TEST(FileStreamWindowsErrors, WindowsErrorCodesMapToFileStatuses) {
  struct SCase {
    unsigned long mError;
    TStatus mStatus;
  };
  // Success stays 0. Errors 32 and 87 share one status, while the other failures here each have
  // their own.
  for (const SCase& c :
       {SCase{0, 0}, SCase{2, -4360}, SCase{3, -4361}, SCase{4, -4362}, SCase{5, -4104},
        SCase{19, -4114}, SCase{29, -4356}, SCase{30, -4357}, SCase{32, -4096}, SCase{87, -4096}}) {
    EXPECT_EQ(CFileStreamWindows::convertErrorCode(c.mError), c.mStatus) << c.mError;
  }
}

}  // namespace
}  // namespace zq
