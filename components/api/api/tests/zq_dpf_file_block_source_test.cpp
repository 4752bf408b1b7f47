#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "api_manager/sensor/data_processing/operators/source/zq_dpf_file_block_source_operator.h"
#include "zq/data_processing/zq_dpf_context.h"
#include "zq/data_processing/zq_dpf_status.h"
#include "zq_test/zq_gvsp_block_builder.h"

namespace zq {
namespace {

class FileBlockSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zq_file_block_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    mDirectory = pattern;
    mSource.setNamePattern(mDirectory + "/block_001_%08u.dat");
    // Far beyond the test: only the test's own calls read.
    mSource.setReadInterval(CTimespan(3600, 0));
  }
  void TearDown() override {
    for (const std::string& file : mFiles) (void)std::remove(file.c_str());
    (void)rmdir(mDirectory.c_str());
  }

  // A recorded packet: announced length, then the payload bytes written.
  void record(unsigned number, uint32_t announced, const test::TBytes& payload) {
    char name[64];
    std::snprintf(name, sizeof(name), "/block_001_%08u.dat", number);
    mFiles.push_back(mDirectory + name);
    test::TBytes bytes;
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
  std::vector<SOffered> readAndDrain(unsigned reads) {
    for (unsigned i = 0; i < reads; ++i) mSource.readBlock();
    std::vector<SOffered> offered;
    while (mSource.hasOutputAvailable(0)) {
      alignas(CDPFSensorStreamPacketType) unsigned char out[sizeof(CDPFSensorStreamPacketType)];
      EXPECT_EQ(mSource.getOutput(0, out, sizeof(out)), 0);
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
  CDPFContext mContext;
  CDPFFileBlockSourceOperator mSource{&mContext};
};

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
  EXPECT_EQ(mSource.getOutput(0, out, 23), DPFStatusInvalidArgument);
  const auto offered = readAndDrain(0);
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(offered[0].mBlockId, 2u);
  EXPECT_EQ(mSource.getOutput(0, nullptr, 0), DPFStatusWrongState);
  EXPECT_EQ(mSource.getOutput(1, nullptr, 0), DPFStatusNoSuchPort);
}

}  // namespace
}  // namespace zq
