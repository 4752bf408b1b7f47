/*
 * Exercises the file operator that serves files by name from one directory, and the base rate
 * limiter. Each file test gets its own temporary directory from the fixture, fills it with files
 * whose bytes follow from their offsets, and drives the operator through open, seek, read or
 * write, close and delete, comparing its answers with what stat reports on disk. The two
 * confinement tests build a served directory inside that temporary one, so that anything that got
 * out would show up beside it. The limiter test needs neither platform nor files.
 */
#include "zq/gev/channels/stream_channel/zq_gev_file_operator.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

#include "zq/gev/channels/stream_channel/zq_gev_rate_limiter_base.h"
#include "zq/linux/base/io/zq_file_manager_linux.h"
#include "zq/platform/zq_platform.h"

namespace zq {
namespace {

using EStatus = IGEVFileOperator::EFileOperationStatus;

// The file manager is all the operator needs of the platform.
class CFilePlatform : public CPlatform {
 public:
  // Registers itself as the global platform instance before installing the file manager. It has to
  // exist before an operator is opened, which the fixture ensures by holding it as a member.
  CFilePlatform() : CPlatform(eLinux) {
    sInstance = this;
    setFileManager(std::make_unique<CFileManagerLinux>());
  }
  ~CFilePlatform() override {
    // The managers go first, while the instance pointer still refers to this object. Clearing the
    // pointer afterwards lets the next test's fixture install its own platform.
    destroyManagers();
    sInstance = nullptr;
  }
};

class FileOperatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zq_file_operator_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    mDirectory = std::string(pattern) + "/";
  }
  void TearDown() override { (void)std::system(("rm -rf " + mDirectory).c_str()); }
  // Byte i holds the low eight bits of i, so a reader can work out the expected content from the
  // offset alone: offset 300 holds 44.
  void writeFile(const std::string& name, size_t size) {
    std::ofstream out(mDirectory + name, std::ios::binary);
    for (size_t i = 0; i < size; ++i) out.put(static_cast<char>(i));
  }
  bool exists(const std::string& name) const {
    struct stat info;
    return ::stat((mDirectory + name).c_str(), &info) == 0;
  }
  // A missing file also gives 0, so a result of 0 does not prove that the file exists.
  size_t sizeOf(const std::string& name) const {
    struct stat info;
    return ::stat((mDirectory + name).c_str(), &info) == 0 ? static_cast<size_t>(info.st_size) : 0;
  }

  CFilePlatform mPlatform;
  std::string mDirectory;
};

TEST_F(FileOperatorTest, ReadsAtAnOffsetUntilTheEndOfTheFile) {
  // With fewer than 256 bytes, each byte equals its own offset. Reading from 90 therefore leaves
  // 120 - 90 = 30 bytes, with values 90 to 119.
  writeFile("data.bin", 120);
  CGEVFileSystemFileOperator file("data.bin", mDirectory.c_str());
  EXPECT_EQ(file.toString(), mDirectory + "data.bin");
  ASSERT_EQ(file.open(IGEVFileOperator::Read), EStatus::Success);
  unsigned size = 0;
  EXPECT_TRUE(file.getFileSize(size));
  EXPECT_EQ(size, 120u);
  ASSERT_EQ(file.seek(90), EStatus::Success);
  unsigned char buffer[100];
  // A non-zero start shows that read() sets the count itself, on failure as well as at the end of
  // the file.
  unsigned count = 7;
  EXPECT_EQ(file.read(100, buffer, count), EStatus::Success);
  EXPECT_EQ(count, 30u);
  EXPECT_EQ(buffer[0], 90);
  EXPECT_EQ(buffer[29], 119);
  // Reading at the end is a success with a count of 0, not a failure, so callers must look at the
  // count to know when to stop.
  EXPECT_EQ(file.read(100, buffer, count), EStatus::Success);
  EXPECT_EQ(count, 0u);
  count = 7;
  EXPECT_EQ(file.read(100, nullptr, count), EStatus::Failure);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(file.write(buffer, 1, count), EStatus::Failure);       // opened for reading
  EXPECT_EQ(file.open(IGEVFileOperator::Read), EStatus::Failure);  // already open
  EXPECT_EQ(file.deleteFile(), EStatus::Failure);                  // only while closed
  EXPECT_TRUE(exists("data.bin"));
  EXPECT_EQ(file.close(), EStatus::Success);
  EXPECT_EQ(file.close(), EStatus::Failure);
  // On a closed file the call fails and also resets the size, which still held 120 from the first
  // query.
  EXPECT_FALSE(file.getFileSize(size));
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(file.deleteFile(), EStatus::Success);
  EXPECT_FALSE(exists("data.bin"));
}

// Reads come from a buffer: pieces that straddle its refills, seeks back into
// it and out of it, and the short read at the end all keep the file's bytes.
TEST_F(FileOperatorTest, BufferedReadsKeepEveryByteWhereverTheySeek) {
  // The size is tied to the buffer size, so the file spans more than two buffers and ends in a
  // partial one even if that constant changes.
  const unsigned size = 2 * CGEVFileSystemFileOperator::sReadBufferSize + 1000;
  writeFile("big.bin", size);
  CGEVFileSystemFileOperator file("big.bin", mDirectory.c_str());
  ASSERT_EQ(file.open(IGEVFileOperator::Read), EStatus::Success);
  std::vector<unsigned char> piece(3752);
  // Seeks, reads and checks one piece, returning a bool so that the caller's assertion can report
  // the offset. The offset must not exceed size, since the unsigned subtraction size - offset
  // would wrap.
  const auto readAt = [&](unsigned offset, unsigned length) {
    if (file.seek(offset) != EStatus::Success) return false;
    unsigned count = 0;
    if (file.read(length, piece.data(), count) != EStatus::Success) return false;
    const unsigned expected = std::min(length, size - offset);
    if (count != expected) return false;
    for (unsigned i = 0; i < count; ++i)
      if (piece[i] != static_cast<unsigned char>(offset + i)) return false;
    return true;
  };
  // Declared outside the loop because its final value is needed: the first offset at which a whole
  // piece no longer fits.
  unsigned offset = 0;
  for (; offset + 3752 <= size; offset += 3752) ASSERT_TRUE(readAt(offset, 3752)) << offset;
  ASSERT_TRUE(readAt(offset, 3752));            // the short end
  ASSERT_TRUE(readAt(size - 3752 - 10, 3752));  // back, inside the last buffer
  ASSERT_TRUE(readAt(7, 3752));                 // back to the start
  // Five bytes lie before the buffer-size boundary and 3747 after it, so one read has to join both
  // sides.
  ASSERT_TRUE(readAt(CGEVFileSystemFileOperator::sReadBufferSize - 5, 3752));
  unsigned count = 1;
  // Seeking exactly to the end is allowed; the read that follows then returns no bytes.
  ASSERT_EQ(file.seek(size), EStatus::Success);
  EXPECT_EQ(file.read(10, piece.data(), count), EStatus::Success);
  EXPECT_EQ(count, 0u);
}

TEST_F(FileOperatorTest, OpenModesCreateTruncateOrKeep) {
  writeFile("w.bin", 50);
  CGEVFileSystemFileOperator file("w.bin", mDirectory.c_str());
  ASSERT_EQ(file.open(IGEVFileOperator::Write), EStatus::Success);
  // Opening for writing already empties the file, before a single byte is written.
  EXPECT_EQ(sizeOf("w.bin"), 0u);
  const unsigned char bytes[3] = {1, 2, 3};
  unsigned count = 0;
  EXPECT_EQ(file.write(bytes, 3, count), EStatus::Success);
  EXPECT_EQ(count, 3u);
  ASSERT_EQ(file.close(), EStatus::Success);
  EXPECT_EQ(sizeOf("w.bin"), 3u);
  // Unlike Write, ReadWrite keeps the existing content, so the three bytes are still there.
  ASSERT_EQ(file.open(IGEVFileOperator::ReadWrite), EStatus::Success);
  unsigned size = 0;
  EXPECT_TRUE(file.getFileSize(size));
  EXPECT_EQ(size, 3u);
  ASSERT_EQ(file.close(), EStatus::Success);

  CGEVFileSystemFileOperator missing("missing.bin", mDirectory.c_str());
  // Read never creates the file, so a missing one is a failure and the operator stays closed,
  // ready for another open().
  EXPECT_EQ(missing.open(IGEVFileOperator::Read), EStatus::Failure);
  EXPECT_FALSE(missing.isOpen());
  EXPECT_EQ(missing.open(static_cast<IGEVFileOperator::EFileOpenMode>(3)), EStatus::Failure);
  ASSERT_EQ(missing.open(IGEVFileOperator::ReadWrite), EStatus::Success);  // created
  EXPECT_TRUE(file.getFileSize(size) == false);
  ASSERT_TRUE(missing.getFileSize(size));
  EXPECT_EQ(size, 0u);
}

TEST_F(FileOperatorTest, NamesThatLeaveTheDirectoryAreRefused) {
  // The directories the names climb through exist, so that only the operator refuses them, and
  // the parent of the served directory is writable, so that an escape would leave a file there.
  for (const char* directory : {"served", "served/a", "served/sub", "served/sub/deeper"}) {
    // mkdir makes one level at a time, so parents come before their children in the list.
    ASSERT_EQ(::mkdir((mDirectory + directory).c_str(), 0755), 0) << directory;
  }
  writeFile("victim", 3);
  const std::string served = mDirectory + "served/";
  // Backslashes count as separators here, although Linux would take them as ordinary characters.
  // "sub/.." is refused too, even though it only leads back to the served directory itself.
  const char* const refused[] = {"",
                                 "../x",
                                 "/etc/passwd",
                                 "a/../../x",
                                 "..",
                                 "sub/..",
                                 "..\\x",
                                 "sub/../../escaped",
                                 "sub/../..",
                                 "a/./../../x",
                                 "sub/deeper/../../../x",
                                 "a\\..\\..\\x",
                                 "../victim",
                                 "sub/../../victim",
                                 "a/b/../../../victim"};
  for (const char* name : refused) {
    // The static check judges the name alone; the calls below show that the operator refuses it in
    // every mode and for deletion as well.
    EXPECT_FALSE(CGEVFileSystemFileOperator::isConfinedName(name)) << name;
    CGEVFileSystemFileOperator file(name, served.c_str());
    EXPECT_EQ(file.open(IGEVFileOperator::ReadWrite), EStatus::Failure) << name;
    EXPECT_EQ(file.open(IGEVFileOperator::Write), EStatus::Failure) << name;
    EXPECT_EQ(file.open(IGEVFileOperator::Read), EStatus::Failure) << name;
    EXPECT_EQ(file.deleteFile(), EStatus::Failure) << name;
  }
  EXPECT_EQ(::access("/etc/passwd", F_OK), 0);
  // "served/x" is included to catch a name such as "../x" being trimmed to "x" and opened instead
  // of refused.
  for (const char* outside : {"x", "escaped", "served/x"}) EXPECT_FALSE(exists(outside)) << outside;
  EXPECT_EQ(sizeOf("victim"), 3u);  // neither truncated nor deleted
  // Names inside the directory, dots included, are fine.
  const char* const accepted[] = {"a.b", "sub/c", "...", "..a", "sub/deeper/d", "a/./e"};
  // Only a part that is exactly ".." climbs, so "..." and "..a" are ordinary names, and the "." in
  // "a/./e" stays where it is.
  for (const char* name : accepted) {
    EXPECT_TRUE(CGEVFileSystemFileOperator::isConfinedName(name)) << name;
    CGEVFileSystemFileOperator file(name, served.c_str());
    EXPECT_EQ(file.open(IGEVFileOperator::Write), EStatus::Success) << name;
    EXPECT_EQ(file.close(), EStatus::Success) << name;
    EXPECT_TRUE(exists(std::string("served/") + name)) << name;
  }
}

TEST_F(FileOperatorTest, LinksAndDirectoriesInsideTheDirectoryReachNothingOutsideIt) {
  writeFile("outside.txt", 40);
  ASSERT_EQ(::mkdir((mDirectory + "served").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((mDirectory + "served/sub").c_str(), 0755), 0);
  // A relative target is resolved from the link's own directory, so this one reaches outside.txt
  // one level above served.
  ASSERT_EQ(::symlink("../outside.txt", (mDirectory + "served/link").c_str()), 0);
  ASSERT_EQ(::symlink("..", (mDirectory + "served/dirlink").c_str()), 0);
  ASSERT_EQ(
      ::symlink((mDirectory + "outside.txt").c_str(), (mDirectory + "served/sub/abslink").c_str()),
      0);
  ASSERT_EQ(::symlink(mDirectory.c_str(), (mDirectory + "served/sub/absdir").c_str()), 0);
  const std::string served = mDirectory + "served/";
  // None of these names has a ".." part. They are refused for what they reach on disk: a link, a
  // path through a link, or a directory.
  const char* const refused[] = {"link",
                                 "dirlink/outside.txt",
                                 ".",
                                 "sub",
                                 "sub/.",
                                 "./link",
                                 "sub/abslink",
                                 "sub/absdir/outside.txt",
                                 "sub/absdir/new.txt"};
  for (const char* name : refused) {
    CGEVFileSystemFileOperator file(name, served.c_str());
    // Every mode is tried because the effects differ: Write would empty outside.txt, and both
    // writing modes could create new.txt through absdir.
    for (const auto mode :
         {IGEVFileOperator::Read, IGEVFileOperator::Write, IGEVFileOperator::ReadWrite}) {
      EXPECT_EQ(file.open(mode), EStatus::Failure) << name << " mode " << mode;
      EXPECT_FALSE(file.isOpen()) << name;
    }
    EXPECT_EQ(file.deleteFile(), EStatus::Failure) << name;
  }
  EXPECT_EQ(sizeOf("outside.txt"), 40u);
  EXPECT_FALSE(exists("new.txt"));
  EXPECT_TRUE(exists("served/sub"));
  // Plain names, below sub-directories too, still open.
  writeFile("served/sub/in.bin", 5);
  // This guards against an operator that passes the checks above by refusing everything.
  CGEVFileSystemFileOperator inside("sub/in.bin", served.c_str());
  ASSERT_EQ(inside.open(IGEVFileOperator::Read), EStatus::Success);
  unsigned size = 0;
  EXPECT_TRUE(inside.getFileSize(size));
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(inside.close(), EStatus::Success);
  EXPECT_EQ(inside.deleteFile(), EStatus::Success);
  EXPECT_FALSE(exists("served/sub/in.bin"));
}

TEST(RateLimiterBaseTest, AllowsEverythingAtOnce) {
  CGevRateLimiterBase limiter;
  unsigned packets = 0;
  unsigned bytes = 0;
  limiter.getAvailableTransmittingData(packets, bytes);
  EXPECT_EQ(packets, 0xFFFFFFFFu);
  EXPECT_EQ(bytes, 0xFFFFFFFFu);
  // Cleared so that the receiving call has to fill in both values itself.
  packets = bytes = 0;
  limiter.getAvailableReceivingData(packets, bytes);
  EXPECT_EQ(packets, 0xFFFFFFFFu);
  EXPECT_EQ(bytes, 0xFFFFFFFFu);
  // Starts non-zero, so a zero result proves that the limiter wrote it. A zero timestamp means
  // there is nothing to wait for.
  CTimestamp when(5, 5);
  limiter.getTimestampForAvailableTransmittingData(76000, when);
  EXPECT_TRUE(when.isZero());
  when = CTimestamp(5, 5);
  limiter.getTimestampForAvailableReceivingData(1, when);
  EXPECT_TRUE(when.isZero());
}

}  // namespace
}  // namespace zq
