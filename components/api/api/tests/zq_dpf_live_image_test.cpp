/*
 * Follows a live image from GVSP packets through the stream source and the packet decoder to a
 * sink that calls a user callback. The fixture moves samples between the operators by hand on the
 * test thread; only the callback runs on the work queue's worker. There are two places to look for
 * results: mImages lists what left the decoder, and sDelivered holds what reached the callback. A
 * test has to initialize the queue before it waits for a delivery or ends.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "api_manager/sensor/data_processing/operators/live_image/zq_dpf_sensor_live_image_callback_sink_operator.h"
#include "api_manager/sensor/data_processing/operators/live_image/zq_dpf_sensor_live_image_packet_decoder_operator.h"
#include "api_manager/sensor/data_processing/operators/source/zq_dpf_sensor_stream_source_operator.h"
#include "zq/concurrency/zq_work_queue.h"
#include "zq/data_processing/zq_dpf_status.h"
#include "zq_dpf_decoder_test_support.h"

namespace zq {
namespace {

using test::CGvspBlockBuilder;
using test::SGvspImageLeader;
using test::TBytes;

constexpr uint32_t sMono8 = 0x01080001;

// Two seeds below 256 give images that differ at every byte: seed 1 starts 1, 8, 15 and seed 2
// starts 2, 9, 16. The values repeat only after 256 bytes, so shifted pixels show up as well.
TBytes imageBytes(uint32_t width, uint32_t height, uint32_t seed) {
  TBytes bytes(size_t(width) * height);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + seed);
  return bytes;
}

// Builds a complete block whose trailer repeats the leader's height. Tests that need a mismatch or
// a lost packet use the builder directly or edit the result.
std::vector<test::SGvspPacket> imageBlock(uint64_t id, uint32_t width, uint32_t height,
                                          const TBytes& pixels, uint32_t offsetX = 0,
                                          uint32_t offsetY = 0, uint32_t format = sMono8) {
  SGvspImageLeader leader;
  leader.mPixelFormat = format;
  leader.mSizeX = width;
  leader.mSizeY = height;
  leader.mOffsetX = offsetX;
  leader.mOffsetY = offsetY;
  return CGvspBlockBuilder(id)
      .imageLeader(leader)
      .payload(pixels, 1000)
      .imageTrailer(height)
      .build();
}

struct SDelivered {
  SRectI mRectangle;
  TBytes mBytes;
};

// Guards sDelivered, which the queue's worker fills while the test thread reads it. Both are
// globals because the callback is a plain function that gets no pointer to the fixture.
std::mutex sDeliveredMutex;
std::vector<SDelivered> sDelivered;

// Copies the pixels during the call and counts one byte per pixel, so a 40 by 30 image is 1200
// bytes. This holds only for 8-bit formats.
int recordImage(CApiSensor*, const SRectI& rectangle, const uint8_t* image) {
  std::lock_guard<std::mutex> lock(sDeliveredMutex);
  sDelivered.push_back(
      {rectangle, TBytes(image, image + size_t(rectangle.mWidth) * rectangle.mHeight)});
  return 0;
}

// Stream source, decoder and sink in a row, driven as their nodes would be; the sink's task runs
// on a queue whose worker starts when the test says (every test starts it: the sink's end
// waits for a queued delivery).
class LiveImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      std::lock_guard<std::mutex> lock(sDeliveredMutex);
      // The list outlives each fixture, so entries of an earlier test would otherwise be counted
      // here.
      sDelivered.clear();
    }
    // Supplies the geometry that a block leaves open: x 16, y 32, width 8, height 4.
    mEnvironment.mRegion = {16, 32, 8, 4};
    mDecoder.setEnvironment(&mEnvironment);
    mSource.setEventListener(&mSourceAnnouncements);
    mDecoder.setEventListener(&mDecoderAnnouncements);
    // The address stands for a sensor but points to an int, so nothing may be read through it;
    // recordImage ignores it.
    mSink.setSensor(reinterpret_cast<CApiSensor*>(&mSensorStandIn));
    mSink.setLiveImageCallback(&recordImage);
    ASSERT_EQ(mSource.onStart(), 0);
    ASSERT_EQ(mDecoder.onStart(), 0);
  }
  // The announcement counters are declared after the operators and so are destroyed before them.
  // Detaching keeps an operator from calling a listener that is gone.
  void TearDown() override {
    mSource.setEventListener(nullptr);
    mDecoder.setEventListener(nullptr);
  }
  void deliver(const std::vector<test::SGvspPacket>& packets) {
    mFeed.block(mSource, packets);
    while (mSource.hasOutputAvailable(0)) {
      alignas(CDPFSensorStreamPacketType) unsigned char out[sizeof(CDPFSensorStreamPacketType)];
      ASSERT_EQ(mSource.getOutput(0, out, sizeof(out)), 0);
      auto* sample = reinterpret_cast<CDPFSensorStreamPacketType*>(out);
      // A sample that the decoder refuses is dropped, not retried. Taking the image after each
      // sample keeps a finished one from blocking the next block.
      if (mDecoder.canInputAcceptData(0)) mDecoder.processInput(0, sample, sizeof(*sample));
      sample->~CDPFSensorStreamPacketType();
      takeImage();
    }
  }
  // Takes at most one image. Its rectangle is noted before the sink sees it, so mImages also
  // counts images that the sink does not deliver.
  void takeImage() {
    if (!mDecoder.hasOutputAvailable(0)) return;
    alignas(CDPFSensorLiveImageType) unsigned char out[sizeof(CDPFSensorLiveImageType)];
    ASSERT_EQ(mDecoder.getOutput(0, out, sizeof(out)), 0);
    auto* image = reinterpret_cast<CDPFSensorLiveImageType*>(out);
    mImages.push_back({int32_t(image->mXOffset), int32_t(image->mYOffset), int32_t(image->mWidth),
                       int32_t(image->mHeight)});
    mSink.processInput(0, image, sizeof(*image));
    image->~CDPFSensorLiveImageType();
  }
  // Returns a copy as soon as at least this many deliveries exist, or whatever is there after 20
  // seconds. Callers must therefore check the size themselves.
  std::vector<SDelivered> waitForDelivered(size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard<std::mutex> lock(sDeliveredMutex);
        if (sDelivered.size() >= count) return sDelivered;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::lock_guard<std::mutex> lock(sDeliveredMutex);
    return sDelivered;
  }

  int mSensorStandIn = 0;
  test::CFakeDecoderEnvironment mEnvironment;
  // Must be declared before mSink: the sink is then destroyed first and can still wait for its
  // queued delivery.
  CWorkQueue mQueue{1, 0};
  CDPFContext mContext;
  CDPFSensorStreamSourceOperator mSource{&mContext};
  CDPFSensorLiveImagePacketDecoderOperator mDecoder{&mContext};
  CDPFSensorLiveImageCallbackSinkOperator mSink{&mContext, &mQueue};
  test::CAnnouncements mSourceAnnouncements;
  test::CAnnouncements mDecoderAnnouncements;
  test::CGvspFeed mFeed;
  std::vector<SRectI> mImages;
};

// Argument-dependent lookup does not search this unnamed namespace, so EXPECT_EQ would not find
// the operator. The tests compare inside EXPECT_TRUE instead.
bool operator==(const SRectI& a, const SRectI& b) {
  return a.mX == b.mX && a.mY == b.mY && a.mWidth == b.mWidth && a.mHeight == b.mHeight;
}

// Both images pass the decoder while no worker runs, so the second replaces the first in the sink
// and one callback carries it. The leader's offsets 100 and 200 take precedence over the region's
// 16 and 32.
TEST_F(LiveImageTest, OnlyTheNewestImageReachesASlowCallback) {
  const TBytes first = imageBytes(40, 30, 1);
  const TBytes second = imageBytes(40, 30, 2);
  deliver(imageBlock(1, 40, 30, first, 100, 200));
  deliver(imageBlock(2, 40, 30, second, 100, 200));
  ASSERT_EQ(mImages.size(), 2u);
  // The callback's worker starts only now, after both images.
  ASSERT_TRUE(mQueue.initialize());
  const std::vector<SDelivered> delivered = waitForDelivered(1);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_TRUE((delivered[0].mRectangle == SRectI{100, 200, 40, 30}));
  EXPECT_EQ(delivered[0].mBytes, second);
  // Nothing more without a new image.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // One delivery is already there, so this returns at once; a size still at 1 shows that the same
  // image was not sent again.
  EXPECT_EQ(waitForDelivered(1).size(), 1u);
  deliver(imageBlock(3, 40, 30, first));
  EXPECT_EQ(waitForDelivered(2).size(), 2u);
}

// What reaches the sink: geometry defaults, and blocks that must never become images.
TEST_F(LiveImageTest, GeometryDefaultsAndBlocksThatAreDropped) {
  // The checks below read mImages, filled on the test thread, so they do not depend on when the
  // worker delivers.
  ASSERT_TRUE(mQueue.initialize());
  const TBytes pixels = imageBytes(8, 4, 3);
  // Offsets 0 keep the region's; a block without a leader takes the whole region.
  deliver(imageBlock(1, 8, 4, pixels, 0, 5));
  auto noLeader = CGvspBlockBuilder(2).payload(pixels, 10).imageTrailer(4).build();
  // Removes the leader, so the block opens with payload. Its 32 bytes fit the region's 8 by 4
  // exactly, which lets the region stand in for the missing geometry.
  noLeader.erase(noLeader.begin());
  deliver(noLeader);
  // Dropped: one byte short; a lost packet; a non-zero status; a trailer of another height.
  deliver(imageBlock(3, 8, 4, TBytes(pixels.begin(), pixels.end() - 1)));
  // The lost packet keeps its place and arrives as an empty reference.
  deliver(CGvspBlockBuilder(4)
              .imageLeader({1, 0, sMono8, 8, 4, 0, 0})
              .payload(pixels, 10)
              .lose(2)
              .imageTrailer(4)
              .build());
  deliver(CGvspBlockBuilder(5)
              .imageLeader({1, 0, sMono8, 8, 4, 0, 0})
              .payload(pixels, 10)
              .status(1, 0x8FFF)
              .imageTrailer(4)
              .build());
  // The leader announces 4 rows and the trailer 3.
  deliver(CGvspBlockBuilder(6)
              .imageLeader({1, 0, sMono8, 8, 4, 0, 0})
              .payload(pixels, 10)
              .imageTrailer(3)
              .build());
  // A lost trailer loses nothing: the next block ends the image.
  auto noTrailer = imageBlock(7, 8, 4, pixels, 1, 1);
  // Without its trailer, image 7 stays open until block 8 arrives, so delivering block 8 brings
  // out two images.
  noTrailer.pop_back();
  deliver(noTrailer);
  deliver(imageBlock(8, 8, 4, pixels, 2, 2));
  // Each offset is replaced on its own: block 1 has x 0 and y 5, which becomes 16 and 5. Block 2
  // takes all four values from the region, and blocks 3 to 6 leave no entry.
  const std::vector<SRectI> expected = {{16, 5, 8, 4}, {16, 32, 8, 4}, {1, 1, 8, 4}, {2, 2, 8, 4}};
  ASSERT_EQ(mImages.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(mImages[i] == expected[i]) << i;
}

// The queue stays idle until the end, so the valid first image is still waiting when the unusable
// ones arrive. They must neither be delivered nor push it out.
TEST_F(LiveImageTest, OnlyWholeMono8ImagesAreDelivered) {
  const TBytes pixels = imageBytes(8, 4, 5);
  deliver(imageBlock(1, 8, 4, pixels, 4, 4));
  // Newer, but never delivered: another pixel format, parts that hold less than the image
  // announces (and a size no part could back: nothing is allocated for it).
  deliver(imageBlock(2, 8, 4, pixels, 3, 3, 0x01100007));  // Mono16
  // The images below go straight to the sink, past the decoder. The pools are declared first so
  // that they outlive the image and the part taken from them.
  CDPFRefObjectPool<CDPFSimpleBuffer> pool;
  CDPFRefObjectPool<CDPFBufferArray> arrays;
  CDPFSensorLiveImageType image;
  image.mWidth = 8;
  image.mHeight = 4;
  image.mPixelFormat = sMono8;
  image.mPixels = arrays.allocate();
  // An 8 by 4 image needs 32 bytes; this part holds one less.
  CDPFSharedPtr<CDPFSimpleBuffer> part = pool.allocate(31u);
  ASSERT_EQ(part->setCurrentLength(31), 0);
  image.mPixels->addBuffer(part);
  mSink.processInput(0, &image, sizeof(image));
  // 60000 times 60000 is 3,600,000,000, which is beyond a signed 32-bit integer, while the image
  // still carries only the 31-byte part.
  image.mWidth = 60000;
  image.mHeight = 60000;
  mSink.processInput(0, &image, sizeof(image));
  image.mPixels.reset();
  ASSERT_TRUE(mQueue.initialize());
  const std::vector<SDelivered> delivered = waitForDelivered(1);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_TRUE((delivered[0].mRectangle == SRectI{4, 4, 8, 4}));
  EXPECT_EQ(delivered[0].mBytes, pixels);
}

// Checks that the decoder's output and the sink's input name the same type, and that the sink
// refuses a type which the decoder takes as input.
TEST_F(LiveImageTest, PortContract) {
  ASSERT_TRUE(mQueue.initialize());
  uint32_t type = 1;
  EXPECT_EQ(mDecoder.getOutputAvailableType(1, 0, type), -4097);
  EXPECT_EQ(mDecoder.getOutputAvailableType(0, 0, type), 0);
  EXPECT_EQ(type, 0x504BF977u);
  EXPECT_EQ(mSink.getInputAvailableType(0, 0, type), 0);
  EXPECT_EQ(type, 0x504BF977u);
  EXPECT_EQ(mSink.setInputType(0, 0xB114FB2B), DPFStatusTypeNotAccepted);
  EXPECT_EQ(mDecoder.setInputType(0, 0xB114FB2B), 0);
  EXPECT_EQ(CDPFSensorLiveImageCallbackSinkOperator::getBitsPerPixel(sMono8), 8u);
  EXPECT_EQ(CDPFSensorLiveImageCallbackSinkOperator::getBitsPerPixel(0x01100007), 0u);
  // A waiting image: input is refused until it is taken; without a destination it goes.
  mDecoder.setEventListener(&mDecoderAnnouncements);
  // Feeds the block without takeImage(), so the finished image stays in the decoder.
  mFeed.block(mSource, imageBlock(1, 8, 4, imageBytes(8, 4, 0)));
  while (mSource.hasOutputAvailable(0)) {
    alignas(CDPFSensorStreamPacketType) unsigned char out[sizeof(CDPFSensorStreamPacketType)];
    ASSERT_EQ(mSource.getOutput(0, out, sizeof(out)), 0);
    auto* sample = reinterpret_cast<CDPFSensorStreamPacketType*>(out);
    mDecoder.processInput(0, sample, sizeof(*sample));
    sample->~CDPFSensorStreamPacketType();
  }
  EXPECT_TRUE(mDecoder.hasOutputAvailable(0));
  EXPECT_FALSE(mDecoder.canInputAcceptData(0));
  // Eight bytes too large on purpose: the size must match exactly. Unlike the file source, the
  // decoder keeps its image after this error, and the next call still finds it.
  unsigned char out[sizeof(CDPFSensorLiveImageType) + 8];
  EXPECT_EQ(mDecoder.getOutput(0, out, sizeof(out)), DPFStatusInvalidArgument);
  // Null with size 0 discards the image and succeeds, which frees the input again. A second such
  // call finds nothing left.
  EXPECT_EQ(mDecoder.getOutput(0, nullptr, 0), 0);
  EXPECT_TRUE(mDecoder.canInputAcceptData(0));
  EXPECT_EQ(mDecoder.getOutput(0, nullptr, 0), DPFStatusNoOutput);
}

}  // namespace
}  // namespace zq
