/*
 * Runs the Linux file stream against real files, each test in its own temporary directory that the
 * fixture creates and removes. Most tests open streams through one helper, which checks the
 * returned status and that a failed open stores a null pointer. They cover reading, writing,
 * positions and the end flag, then the mapping of open modes and errors to statuses, use after
 * close, and copying to and from memory streams. The last test covers the restricted opening of
 * regular files under a size cap.
 */
#include "zq/linux/base/io/zq_file_stream_linux.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "zq/base/io/zq_memory_stream.h"

namespace zq {
namespace {

class FileStreamLinuxTest : public testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place with the name it chose.
    char pattern[] = "/tmp/zq_file_stream_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    mDir = pattern;
  }
  void TearDown() override {
    // Only these names and "dir" are removed. A test that creates a file under another name makes
    // the final rmdir fail and leaves the directory behind.
    for (const char* name : {"a", "b", "c", "fifo", "link"}) ::unlink((mDir + "/" + name).c_str());
    ::rmdir((mDir + "/dir").c_str());
    ::rmdir(mDir.c_str());
  }
  std::string path(const char* name) const { return mDir + "/" + name; }

  std::unique_ptr<AFileStream> open(const std::string& p, AFileStream::EOpenMode openMode,
                                    AFileStream::EAccessMode access, TStatus expected = StatusOk) {
    // Starts from a non-null dummy, so the null check below proves that a failing open sets the
    // pointer itself.
    AFileStream* raw = reinterpret_cast<AFileStream*>(1);
    EXPECT_EQ(CFileStreamLinux::openFile(p, openMode, access, 0, raw), expected);
    if (expected != StatusOk) {
      EXPECT_EQ(raw, nullptr);
    }
    // The caller owns the stream, so a result that is not kept closes the file at the end of the
    // statement.
    return std::unique_ptr<AFileStream>(raw);
  }

  // Opens a file of mode 0 for reading in a child process that cannot override file
  // permissions: root (as in CI) has CAP_DAC_OVERRIDE, so the child drops every capability.
  TStatus openWithoutOverridingPermissions(const std::string& p) {
    // Failures of the preparation return StatusUnknownError, which differs from the
    // StatusAccessDenied the test wants, so they cannot pass for a refused open.
    if (::chmod(p.c_str(), 0) != 0) return StatusUnknownError;
    int fds[2];
    if (::pipe(fds) != 0) return StatusUnknownError;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      // Version 3 of the capability interface spreads each set over two 32-bit words, hence the
      // array. Pid 0 in the header means the calling thread.
      __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
      __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
      TStatus status = StatusUnknownError;
      // All sets are zero, so every capability is dropped. This happens in the child because the
      // parent could not get them back for the remaining tests.
      if (::syscall(SYS_capset, &header, none) == 0) {
        AFileStream* raw = nullptr;
        status =
            CFileStreamLinux::openFile(p, AFileStream::OpenExisting, AFileStream::Read, 0, raw);
        delete raw;
      }
      // After fork the child's memory is separate, so the status travels through the pipe as raw
      // bytes.
      const ssize_t written = ::write(fds[1], &status, sizeof(status));
      ::_exit(written == static_cast<ssize_t>(sizeof(status)) ? 0 : 1);
    }
    ::close(fds[1]);
    TStatus status = StatusUnknownError;
    // If the child dies before writing, the read returns 0 because the parent has closed its own
    // write end, and the result becomes StatusUnknownError instead of a hang.
    if (pid < 0 || ::read(fds[0], &status, sizeof(status)) != static_cast<ssize_t>(sizeof(status)))
      status = StatusUnknownError;
    ::close(fds[0]);
    int exitStatus = 0;
    // Reaps the child; the result has already come through the pipe.
    if (pid > 0) ::waitpid(pid, &exitStatus, 0);
    ::chmod(p.c_str(), 0644);
    return status;
  }

  // Holds no trailing slash; path() adds the separator.
  std::string mDir;
};

TEST_F(FileStreamLinuxTest, WritesReadsAndReportsLengthAndEnd) {
  {
    // The inner scope closes the writer before the file is opened again for reading.
    auto out = open(path("a"), AFileStream::CreateOrTruncate, AFileStream::Write);
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->canWrite());
    EXPECT_FALSE(out->canRead());
    // Together with the next write the file holds the six bytes 01 02 03 04 EF BE, which the
    // offsets below rely on.
    ASSERT_EQ(out->writeUInt32BigEndian(0x01020304), StatusOk);
    ASSERT_EQ(out->writeUInt16LittleEndian(0xBEEF), StatusOk);
    ASSERT_EQ(out->flush(), StatusOk);
    struct stat info {};
    ASSERT_EQ(::stat(path("a").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
  }
  auto in = open(path("a"), AFileStream::OpenExisting, AFileStream::Read);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->flush(), StatusWrongState);
  // The byte writer leaves the refusal to the descriptor; wider ones ask first.
  EXPECT_EQ(in->writeUInt8(1), StatusUnknownError);
  EXPECT_EQ(in->writeUInt16BigEndian(1), StatusStreamNotWritable);
  unsigned long long length = 0, position = 0;
  ASSERT_EQ(in->seek(AStream::SeekBegin, 2), StatusOk);
  // Asking for the length must leave the position at 2, which the getPosition call below verifies.
  ASSERT_EQ(in->getLength(length), StatusOk);
  EXPECT_EQ(length, 6u);
  ASSERT_EQ(in->getPosition(position), StatusOk);
  EXPECT_EQ(position, 2u);
  uint16_t value = 0;
  ASSERT_EQ(in->readUInt16BigEndian(value), StatusOk);
  // Bytes 2 and 3 are 03 04, read as big endian.
  EXPECT_EQ(value, 0x0304);

  // A read that comes short sets the end; a seek keeps it until the next read.
  uint8_t rest[8];
  unsigned read = 0;
  // Only EF BE is left, so a request for eight bytes returns two and still succeeds; the short
  // count alone marks the end.
  ASSERT_EQ(in->readData(rest, sizeof(rest), read), StatusOk);
  EXPECT_EQ(read, 2u);
  bool eof = false;
  ASSERT_EQ(in->isEOF(eof), StatusOk);
  EXPECT_TRUE(eof);
  ASSERT_EQ(in->seek(AStream::SeekBegin, 0), StatusOk);
  ASSERT_EQ(in->isEOF(eof), StatusOk);
  EXPECT_TRUE(eof);
  // One byte asked for and one delivered from offset 0: a full read clears the flag.
  ASSERT_EQ(in->readData(rest, 1, read), StatusOk);
  ASSERT_EQ(in->isEOF(eof), StatusOk);
  EXPECT_FALSE(eof);

  // A short fixed-width read moves the file back.
  ASSERT_EQ(in->seek(AStream::SeekEnd, -1), StatusOk);
  uint32_t wide = 9;
  EXPECT_EQ(in->readUInt32LittleEndian(wide), StatusUnknownError);
  EXPECT_EQ(wide, 9u);
  ASSERT_EQ(in->getPosition(position), StatusOk);
  EXPECT_EQ(position, 5u);
  // A target before the start of the file has its own status, distinct from that of an unknown
  // seek type below.
  EXPECT_EQ(in->seek(AStream::SeekBegin, -1), StatusSeekFailed);
  EXPECT_EQ(in->seek(static_cast<AStream::ESeekType>(3), 0), StatusUnknownError);
}

TEST_F(FileStreamLinuxTest, OpenModesAndErrorsMapToStatuses) {
  // The temporary stream closes at once and leaves an empty "a", which the following cases need:
  // CreateNew now finds it present.
  EXPECT_TRUE(open(path("a"), AFileStream::CreateNew, AFileStream::ReadWrite));
  open(path("a"), AFileStream::CreateNew, AFileStream::Write, StatusFileExists);
  open(path("missing"), AFileStream::OpenExisting, AFileStream::Read, StatusUnknownError);
  open(path("missing"), AFileStream::TruncateExisting, AFileStream::Write, StatusUnknownError);
  // Values outside the enumerations must be refused with the status of the parameter that is
  // wrong, though the file itself exists.
  open(path("a"), static_cast<AFileStream::EOpenMode>(6), AFileStream::Read, StatusUnknownOpenMode);
  open(path("a"), AFileStream::OpenExisting, static_cast<AFileStream::EAccessMode>(3),
       StatusUnknownAccessMode);
  open("", AFileStream::OpenExisting, AFileStream::Read, StatusUnknownError);
  // Needs the existing "a": a missing file would give StatusUnknownError, not the refusal of
  // access tested here.
  EXPECT_EQ(openWithoutOverridingPermissions(path("a")), StatusAccessDenied);

  {
    auto out = open(path("b"), AFileStream::OpenOrCreate, AFileStream::Write);
    ASSERT_EQ(out->writeUInt8('x'), StatusOk);
  }
  {
    // Must add to the "x" written before. Had the mode started at offset 0, the length below would
    // be 1 instead of 2.
    auto out = open(path("b"), AFileStream::Append, AFileStream::Write);
    ASSERT_EQ(out->writeUInt8('y'), StatusOk);
  }
  {
    // On an existing file OpenOrCreate keeps the contents, so both bytes are still there.
    auto in = open(path("b"), AFileStream::OpenOrCreate, AFileStream::Read);
    unsigned long long length = 0;
    ASSERT_EQ(in->getLength(length), StatusOk);
    EXPECT_EQ(length, 2u);
  }
  auto truncated = open(path("b"), AFileStream::TruncateExisting, AFileStream::ReadWrite);
  // Preset to 9 so that the zero must come from the call.
  unsigned long long length = 9;
  ASSERT_EQ(truncated->getLength(length), StatusOk);
  EXPECT_EQ(length, 0u);
}

TEST_F(FileStreamLinuxTest, APathViewEndsWhereTheViewEndsNotAtTheNextNul) {
  ASSERT_TRUE(open(path("a"), AFileStream::CreateNew, AFileStream::Write));
  // The view passed below stops two characters early, after "a", while the memory behind it goes
  // on with "bc". Handing the view's data pointer straight to the system would look for "abc" and
  // fail.
  const std::string longer = path("a") + "bc";  // "a" exists, "abc" does not
  AFileStream* raw = nullptr;
  ASSERT_EQ(CFileStreamLinux::openFile(std::string_view(longer).substr(0, longer.size() - 2),
                                       AFileStream::OpenExisting, AFileStream::Read, 0, raw),
            StatusOk);
  delete raw;
}

TEST_F(FileStreamLinuxTest, ClosedStreamRefusesEverything) {
  auto stream = open(path("a"), AFileStream::CreateOrTruncate, AFileStream::ReadWrite);
  // Only the first close succeeds. After it every operation, a second close included, must answer
  // StatusWrongState.
  ASSERT_EQ(stream->close(), StatusOk);
  EXPECT_EQ(stream->close(), StatusWrongState);
  uint8_t byte = 0;
  unsigned count = 0;
  EXPECT_EQ(stream->readData(&byte, 1, count), StatusWrongState);
  EXPECT_EQ(stream->writeData(&byte, 1, count), StatusWrongState);
  EXPECT_EQ(stream->seek(AStream::SeekBegin, 0), StatusWrongState);
  EXPECT_EQ(stream->flush(), StatusWrongState);
  // Preset to true: the refused call must still write false.
  bool eof = true;
  EXPECT_EQ(stream->isEOF(eof), StatusWrongState);
  EXPECT_FALSE(eof);
  unsigned long long value = 0;
  EXPECT_EQ(stream->getPosition(value), StatusWrongState);
  EXPECT_EQ(stream->getLength(value), StatusWrongState);
}

TEST_F(FileStreamLinuxTest, CopiesAFileOfWholeChunksIntoAMemoryStream) {
  // Exactly two chunks, so the last read that brings data is a full one and gives no hint that the
  // file has ended.
  std::vector<uint8_t> data(2 * AStream::sCopyChunkSize);
  // The pattern repeats every 251 bytes, so a repeated or swapped chunk shows up unless the chunk
  // size is a multiple of 251.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i % 251);
  {
    auto out = open(path("c"), AFileStream::CreateOrTruncate, AFileStream::Write);
    const uint8_t* bytes = data.data();
    CMemoryStream source(bytes, static_cast<unsigned>(data.size()));
    unsigned total = 0;
    // A memory source ends its copy with StatusEndOfStream even though all bytes arrived, while
    // the file source below ends with StatusOk. The byte count tells whether the copy is complete.
    EXPECT_EQ(source.copyTo(out.get(), total), StatusEndOfStream);
    EXPECT_EQ(total, data.size());
  }
  auto in = open(path("c"), AFileStream::OpenExisting, AFileStream::Read);
  CMemoryStream target(0u);
  unsigned total = 0;
  // The file learns of its end through an empty read, which must not fail the copy.
  EXPECT_EQ(in->copyTo(&target, total), StatusOk);
  EXPECT_EQ(total, data.size());
  EXPECT_EQ(std::vector<uint8_t>(target.getBuffer(), target.getBuffer() + total), data);
}

// Files named from outside: only regular files up to the cap, and a FIFO refused at once (a
// hang here is turned into a failure, and the FIFO's reader then released).
TEST_F(FileStreamLinuxTest, RegularFilesOnlyAndUpToTheirCap) {
  {
    // Eight bytes, so the caps 8 and 7 in the table sit on either side of the limit: a file as
    // long as the cap is accepted.
    auto file = open(path("a"), AFileStream::CreateNew, AFileStream::Write);
    ASSERT_TRUE(file);
    unsigned written = 0;
    ASSERT_EQ(file->writeData("12345678", 8, written), StatusOk);
  }
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(path("dir").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(path("a").c_str(), path("link").c_str()), 0);
  struct SCase {
    std::string mPath;
    unsigned long long mCap;
    TStatus mExpected;
  };
  // The link is accepted because it leads to the regular file "a". The FIFO, the directory and the
  // character device are refused by their kind, whatever the cap.
  const SCase cases[] = {
      {path("a"), 8, StatusOk},
      {path("a"), 7, StatusTooLong},
      {path("link"), 8, StatusOk},
      {path("fifo"), 8, StatusFailedToOpenFile},
      {path("dir"), 8, StatusFailedToOpenFile},
      {"/dev/null", 8, StatusFailedToOpenFile},
  };
  for (const SCase& c : cases) {
    // Opening a FIFO for reading can block until a writer comes, so the open runs in its own
    // thread where the test can time it.
    auto opening = std::async(std::launch::async, [&c] {
      AFileStream* raw = reinterpret_cast<AFileStream*>(1);
      const TStatus status = CFileStreamLinux::openRegularFile(c.mPath, c.mCap, raw);
      return std::make_pair(status, std::unique_ptr<AFileStream>(raw));
    });
    if (opening.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      // Opening the write end gives a blocked reader its peer. Without that, the get() below and
      // the future's destructor would wait forever.
      ADD_FAILURE() << c.mPath << " blocks";
      ::close(::open(path("fifo").c_str(), O_WRONLY | O_NONBLOCK));
    }
    auto [status, stream] = opening.get();
    EXPECT_EQ(status, c.mExpected) << c.mPath << " " << c.mCap;
    // A stream exists exactly when the open succeeded; the dummy pointer must have been replaced
    // in both cases.
    EXPECT_EQ(stream != nullptr, c.mExpected == StatusOk) << c.mPath;
    if (stream) {
      char data[8] = {};
      unsigned read = 0;
      EXPECT_EQ(stream->readData(data, sizeof(data), read), StatusOk);
      EXPECT_EQ(std::string(data, read), "12345678");
    }
  }
  AFileStream* raw = nullptr;
  // Only the sign is checked: a missing file gives some negative status, not a particular one.
  EXPECT_LT(CFileStreamLinux::openRegularFile(path("missing"), 8, raw), 0);
  EXPECT_EQ(raw, nullptr);
}

}  // namespace
}  // namespace zq
