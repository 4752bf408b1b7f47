// The image container: appends and reservation, the automatic window and the fixed range,
// the live frame, the heat map, queries and the overlay.
#include "zq/models/zq_image_container.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtTest>
#include <numeric>
#include <opencv2/core.hpp>
#include <random>

#include "zq/models/zq_color_gradient.h"
#include "zq_qt_tsan_suppressions.h"

namespace {

// Every row is the same: the sample at column c is aFirst + c * aStep, so ramp(40, 2, 500, 2)
// holds 506 at column 3 of both rows. The cast wraps above 65535, so callers keep the last column
// below that.
std::vector<uint16_t> ramp(int aWidth, int aHeight, int aFirst, int aStep) {
  std::vector<uint16_t> samples(size_t(aWidth) * aHeight);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = uint16_t(aFirst + int(i % size_t(aWidth)) * aStep);
  }
  return samples;
}

// How many of the pages that hold samples [aFrom, aTo) of aData are resident.
size_t residentPages(const uint16_t* aData, size_t aFrom, size_t aTo, size_t& aPages) {
  // mincore takes only a page-aligned start, so both ends are rounded down. The page holding aFrom
  // is counted even if earlier samples share it, and a partly covered last page is left out.
  // Callers therefore start a few thousand samples past any boundary they test.
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t first = reinterpret_cast<uintptr_t>(aData + aFrom) & ~(page - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(aData + aTo) & ~(page - 1);
  aPages = (end - first) / page;
  std::vector<unsigned char> flags(aPages);
  // aPages is already set when this returns 0 for an empty range or a failed call. A caller that
  // expects resident pages compares the result with aPages, so a failed mincore shows as a
  // mismatch there.
  if (aPages == 0 || mincore(reinterpret_cast<void*>(first), end - first, flags.data()) != 0) {
    return 0;
  }
  // Only the lowest bit of each flag tells residency; the other bits are reserved and must be
  // masked off.
  return size_t(std::count_if(flags.begin(), flags.end(), [](unsigned char f) { return f & 1; }));
}

// QImage pads each scan line to a multiple of four bytes, so the rows are copied one by one with
// only their width in bytes. The result can then be compared with a plane that has no padding. It
// suits formats of one byte per pixel.
std::vector<uint8_t> displayBytes(const QImage& aImage) {
  std::vector<uint8_t> bytes;
  for (int y = 0; y < aImage.height(); ++y) {
    const uchar* line = aImage.constScanLine(y);
    bytes.insert(bytes.end(), line, line + aImage.width());
  }
  return bytes;
}

// The reference picture comes from the container's own scale8bit over all samples at once, with
// the factor 2.0 used throughout these tests. Comparing it with a rendered image checks the render
// path against that one direct call.
cv::Mat expectedAutomatic(const ImageContainer& aContainer, const std::vector<uint16_t>& aSamples,
                          int aWidth) {
  const int height = int(aSamples.size()) / aWidth;
  // This is a header over the caller's samples, not a copy. The const_cast is there because
  // cv::Mat takes a non-const pointer; the matrix is used as a source only.
  cv::Mat source(height, aWidth, CV_16UC1, const_cast<uint16_t*>(aSamples.data()));
  cv::Mat expected;
  aContainer.scale8bit(source, expected, 2.0);
  return expected;
}

// A live image of the given size whose byte is 10 × column + row + 1 (never 127).
std::vector<uint8_t> liveBytes(int aWidth, int aHeight) {
  // The largest value in use is 54, for 6 × 4 (10 * 5 + 3 + 1), so no live byte can be mistaken
  // for the fill of 127. Each byte is unique as long as there are fewer than ten rows and the
  // values stay below 256, so a shifted row or column shows up.
  std::vector<uint8_t> bytes(size_t(aWidth) * aHeight);
  for (int y = 0; y < aHeight; ++y) {
    for (int x = 0; x < aWidth; ++x) {
      bytes[size_t(y) * aWidth + x] = uint8_t(10 * x + y + 1);
    }
  }
  return bytes;
}

}  // namespace

// Each slot builds its own containers, so the tests share no state and may run singly or in any
// order. A failed QVERIFY or QCOMPARE only returns from the function it stands in, which is why
// the helpers above return data and leave the checks to the slots.
class ImageContainerTest : public QObject {
  Q_OBJECT

 private slots:
  void heatMapTableHasTheGradientColoursAndOneForEveryDisplayValue();
  void appendKeepsTheReservationAndRestartsOnAWidthChange();
  void appendAfterAPictureStartsAfresh();
  void mapAheadMapsThePagesPastTheSamplesAndKeepsThem();
  void automaticWindowMatchesTheMeanAndDeviationMapping();
  void automaticWindowOnAConstantImageIsMidGrey();
  void appendedRowsRenderLikeTheWholePlaneAtOnce();
  void rescaleWithoutNewDataShowsTheSamePicture();
  void aHeldDisplayImageKeepsItsPicture();
  void rangeRequestWithoutRescaleShowsNothingUntilNewData();
  void fixedRangeMapsTheWidenedRangeOntoTheGreyScale();
  void fixedRangeWidensWithTheSamples();
  void liveFrameShowsTheRoiFromItsOriginOnTheFullFrame();
  void liveFrameWithBinningDrawsBlocks();
  void onlyTheNewestLiveImageIsDrawn();
  void aQueuedLiveImageIsNotReadFromTheOldBytes();
  void scalingRectStatisticsCountPositiveSamples();
  void liveImagesAreRefusedWhenTheirBytesDoNotFill();
  void queriesAnswerTheSamplesAndMinusOneOutside();
  void sourceRoiIsClippedToTheImage();
  void linePixelsFollowTheLineWithScaleAndOffset();
  void clearDataKeepsTheKindAndEmptiesTheContent();
  void overlayDrawsOnlyInsideItself();
  void memorySizeIsRefusedWhileAnUpdateIsPending();
  void aReservationTheMachineCannotGiveIsReducedAndUsed();
};

void ImageContainerTest::heatMapTableHasTheGradientColoursAndOneForEveryDisplayValue() {
  // The table is built with 255 entries, 0 to 254, while the container's own table has 256. The
  // checks on the container below show that its extra entry 255 repeats the colour of entry 254.
  ColorGradient gradient;
  gradient.buildHeatMapTable(255);
  QCOMPARE(gradient.getColorTable().size(), 255);
  const struct {
    int entry;
    int red, green, blue;
  } cases[] = {{0, 0, 0, 96},      {24, 0, 0, 255},  {88, 1, 255, 254}, {128, 152, 255, 103},
               {156, 255, 253, 0}, {219, 255, 1, 0}, {254, 158, 0, 0}};
  for (const auto& c : cases) {
    const QRgb rgb = gradient.getColorTable()[c.entry];
    QCOMPARE(QColor(rgb), QColor(c.red, c.green, c.blue));
    // QColor built from a QRgb drops the alpha part, so the comparison above cannot see it and
    // alpha is checked by itself.
    QCOMPARE(qAlpha(rgb), 255);
  }

  ImageContainer container;
  QCOMPARE(container.getHeatmapColors().size(), 256);
  QCOMPARE(container.getHeatmapColors()[254], gradient.getColorTable()[254]);
  QCOMPARE(QColor(container.getHeatmapColors()[255]), QColor(158, 0, 0));

  // A display value of 255 is coloured in the heat map.
  container.setLinearScaling(true);
  // Columns 4 to 7 hold the highest sample, which the linear scale maps to 255. That is the
  // display value a table of 255 entries would have no colour for.
  std::vector<uint16_t> samples = {100, 100, 100, 100, 60000, 60000, 60000, 60000, 0, 0};
  QVERIFY(container.openProfileData(samples.data(), 10, 1));
  container.updateImage(false);
  const QImage heat = container.getHeatmapImage();
  QCOMPARE(heat.format(), QImage::Format_Indexed8);
  QCOMPARE(heat.colorCount(), 256);
  // pixelIndex reads the stored byte and pixel looks it up in the colour table. Together they
  // check both the mapping and the colour.
  QCOMPARE(heat.pixelIndex(4, 0), 255);
  QCOMPARE(QColor(heat.pixel(4, 0)), QColor(158, 0, 0));
}

void ImageContainerTest::appendKeepsTheReservationAndRestartsOnAWidthChange() {
  ImageContainer container;
  QVERIFY(container.setMemorySize(1));
  const size_t capacity = container.getSourceData().capacity();
  // One unit of memory size is a million samples, not bytes.
  QVERIFY(capacity >= 1000000);

  const std::vector<uint16_t> wide = ramp(100, 3, 1, 1);
  QVERIFY(container.addProfileData(wide.data(), 100, 3));
  QVERIFY(container.addProfileData(wide.data(), 100, 2));
  QCOMPARE(container.getImageSize(), QSize(100, 5));

  // A new width restarts the image with that block alone.
  const std::vector<uint16_t> narrow = ramp(40, 2, 500, 2);
  QVERIFY(container.addProfileData(narrow.data(), 40, 2));
  QCOMPARE(container.getImageSize(), QSize(40, 2));
  QCOMPARE(container.getSourceData().size(), size_t(80));
  // Column 3 of the narrow ramp is 500 + 3 * 2 = 506. A sample left over from the wide blocks
  // could not exceed 100.
  QCOMPARE(container.getPixelValue(QPoint(3, 1)), 506);

  // Null, empty and negative blocks are refused and change nothing.
  QVERIFY(!container.addProfileData(nullptr, 40, 1));
  QVERIFY(!container.addProfileData(narrow.data(), 0, 1));
  QVERIFY(!container.addProfileData(narrow.data(), 40, -1));
  QCOMPARE(container.getImageSize(), QSize(40, 2));

  // A block that exactly fills the reservation is refused, one sample less is taken; nothing
  // moves the samples.
  container.clearData();
  // The address is taken after the clear and compared at the end. A vector that had grown would
  // have moved its samples, and anything holding a pointer into them would be left dangling.
  const uint16_t* before = container.getSourceData().data();
  const int width = 1000;
  // The - 1 leaves between 1 and 1000 samples free even when the capacity is a multiple of the
  // width. With 1000000 samples it gives 999 rows and a rest of 1000; filling all 1000 rows would
  // meet the refusal tested below too early.
  const int rows = int((capacity - 1) / width);
  std::vector<uint16_t> fill(size_t(width) * rows, 7);
  QVERIFY(container.addProfileData(fill.data(), width, rows));
  const size_t rest = capacity - container.getSourceData().size();
  std::vector<uint16_t> last(rest, 9);
  QVERIFY(!container.addProfileData(last.data(), int(rest), 1));
  QCOMPARE(container.getImageSize(), QSize(width, rows));
  // With a rest of 1 the smaller block would have no samples and be refused as empty, so the check
  // is made only for a larger rest.
  if (rest > 1) {
    // A different width: the test counts the samples held before the restart.
    QVERIFY(container.addProfileData(last.data(), int(rest - 1), 1));
    QCOMPARE(container.getImageSize(), QSize(int(rest - 1), 1));
  }
  QCOMPARE(container.getSourceData().data(), before);
  QCOMPARE(container.getSourceData().capacity(), capacity);
}

// Pages past the held samples get mapped, a chunk a call and no further than asked, inside the
// reservation; the samples keep their values, appends go on into the mapped pages, and a new
// buffer is mapped from its own start.
void ImageContainerTest::mapAheadMapsThePagesPastTheSamplesAndKeepsThem() {
  // The first argument of mapAhead is how far past the held samples to map, the second is the most
  // one call may map, and the result is the number of samples newly mapped. The figures below
  // follow from 10000 held samples at the start.
  ImageContainer container;
  QVERIFY(container.setMemorySize(8));
  const std::vector<uint16_t> rows = ramp(1000, 10, 3, 1);
  QVERIFY(container.addProfileData(rows.data(), 1000, 10));
  const uint16_t* data = container.getSourceData().data();
  const size_t held = container.getSourceData().size();
  size_t pages = 0;
  // Fresh reserved pages are not resident until something writes them.
  QCOMPARE(residentPages(data, held + 4096, held + 2000000, pages), size_t(0));

  // The target lies 2000000 samples past the held ones and a call maps at most 1000000, so two
  // calls reach it and the third returns 0.
  QCOMPARE(container.mapAhead(2000000, 1000000), size_t(1000000));
  const size_t mapped = residentPages(data, held + 4096, held + 1000000, pages);
  QCOMPARE(mapped, pages);
  // The start lies 4096 samples, 8192 bytes, past the end of the chunk, because the chunk may end
  // inside a page that is then resident as a whole. With 4 KiB pages that leaves a gap of two
  // pages.
  QCOMPARE(residentPages(data, held + 1004096, held + 2000000, pages), size_t(0));
  QCOMPARE(container.mapAhead(2000000, 1000000), size_t(1000000));
  // Nothing past what was asked, and nothing again.
  QCOMPARE(container.mapAhead(2000000, 1000000), size_t(0));
  QCOMPARE(residentPages(data, held + 2004096, held + 3000000, pages), size_t(0));
  QCOMPARE(container.getSourceData().data(), data);
  QCOMPARE(container.getSourceData().size(), held);
  QCOMPARE(container.getPixelValue(QPoint(999, 9)), 3 + 999);

  // Appends into the mapped pages; the next call maps on from the samples.
  QVERIFY(container.addProfileData(rows.data(), 1000, 10));
  QCOMPARE(container.getImageSize(), QSize(1000, 20));
  QCOMPARE(container.getPixelValue(QPoint(5, 15)), 3 + 5);
  // The target moves with the samples. 20000 are held now, so it is 2020000, while the earlier
  // calls mapped up to 2010000; only the 10000 between them are new.
  QCOMPARE(container.mapAhead(2000000, 1000000), size_t(10000));

  // Never past the reservation.
  const size_t capacity = container.getSourceData().capacity();
  // held is still the count of 10000 from before the second append, so 2010000 + held is the
  // 2020000 mapped so far. At a capacity of 8000000 the call maps the remaining 5980000.
  QCOMPARE(container.mapAhead(capacity, capacity), capacity - 2010000 - held);
  QCOMPARE(container.mapAhead(capacity, capacity), size_t(0));

  // A new buffer is mapped from its own samples on.
  QVERIFY(container.setMemorySize(1));
  // A mark kept from the larger old buffer would lie past this target and make the call return
  // less than the full 100000.
  QCOMPARE(container.mapAhead(100000, 100000), size_t(100000));
}

void ImageContainerTest::appendAfterAPictureStartsAfresh() {
  ImageContainer container;
  const std::vector<uint16_t> samples = ramp(16, 4, 1, 1);
  QVERIFY(container.addProfileData(samples.data(), 16, 4));
  // The picture has the width of the samples on purpose. The restart must then come from the
  // change of kind, as the width alone would let the new row join the old image.
  cv::Mat picture(3, 16, CV_8UC1, cv::Scalar(200));
  QVERIFY(container.openMat(picture));
  QVERIFY(container.addProfileData(samples.data(), 16, 1));
  QCOMPARE(container.getImageSize(), QSize(16, 1));
  // Samples kept from before the picture would give 64 + 16 = 80 here.
  QCOMPARE(container.getSourceData().size(), size_t(16));
  QCOMPARE(container.getPixelValue(QPoint(15, 0)), 16);
}

void ImageContainerTest::automaticWindowMatchesTheMeanAndDeviationMapping() {
  // The fixed seed repeats the same numbers on each run, so a failure can be reproduced.
  std::mt19937 random(7);
  std::normal_distribution<double> heights(20000.0, 3000.0);
  const int width = 300;
  std::vector<uint16_t> samples(size_t(width) * 40);
  for (size_t i = 0; i < samples.size(); ++i) {
    // The clamp keeps the random samples within 1 to 60000, so that only the two loops below put
    // in missing and invalid ones.
    samples[i] = uint16_t(std::clamp(heights(random), 1.0, 60000.0));
  }
  // Missing samples (0) and invalid ones (above 65000) are left out of the window and shown as 0.
  for (size_t i = 0; i < samples.size(); i += 13) samples[i] = 0;
  // Where both strides meet, as at index 39, the invalid value replaces the missing one. Index 5
  // is hit by this loop and index 13 by the one before, which is what the last two checks rely on.
  for (size_t i = 5; i < samples.size(); i += 17) samples[i] = 65535;

  ImageContainer container;
  QVERIFY(container.openProfileData(samples.data(), width, 40));
  container.updateImage(false);
  const QImage shown = container.getDisplayImage();
  // The size is checked before the bytes, because std::equal reads as many bytes from the expected
  // plane as the shown image has.
  QCOMPARE(shown.size(), QSize(width, 40));
  QCOMPARE(shown.format(), QImage::Format_Grayscale8);
  const cv::Mat expected = expectedAutomatic(container, samples, width);
  const std::vector<uint8_t> bytes = displayBytes(shown);
  QVERIFY(std::equal(bytes.begin(), bytes.end(), expected.data));
  QCOMPARE(int(bytes[5]), 0);
  QCOMPARE(int(bytes[13]), 0);
}

void ImageContainerTest::automaticWindowOnAConstantImageIsMidGrey() {
  // All three inputs leave the window without a spread to scale by: one has a single level, the
  // other two have no usable sample. Mid-grey is the agreed answer, from the render and from
  // scale8bit alike.
  const struct {
    const char* name;
    uint16_t value;
  } cases[] = {{"flat object", 1000}, {"no sample", 0}, {"only invalid samples", 65535}};
  for (const auto& c : cases) {
    ImageContainer container;
    std::vector<uint16_t> samples(64 * 8, c.value);
    QVERIFY(container.openProfileData(samples.data(), 64, 8));
    container.updateImage(false);
    const QImage shown = container.getDisplayImage();
    QVERIFY2(!shown.isNull(), c.name);
    // pixelColor takes column and row, while cv::Mat::at below takes row and column. (10, 3) and
    // (3, 10) are the same place.
    QVERIFY2(shown.pixelColor(10, 3) == QColor(128, 128, 128), c.name);
    cv::Mat source(8, 64, CV_16UC1, samples.data());
    cv::Mat reference;
    container.scale8bit(source, reference, 2.0);
    QVERIFY2(reference.at<uint8_t>(3, 10) == 128, c.name);
  }
  // Beside the flat object, a missing sample stays black.
  ImageContainer container;
  std::vector<uint16_t> samples(64, 1000);
  samples[3] = 0;
  QVERIFY(container.openProfileData(samples.data(), 64, 1));
  container.updateImage(false);
  QCOMPARE(container.getDisplayImage().pixelColor(3, 0), QColor(0, 0, 0));
  QCOMPARE(container.getDisplayImage().pixelColor(4, 0), QColor(128, 128, 128));
}

void ImageContainerTest::appendedRowsRenderLikeTheWholePlaneAtOnce() {
  std::mt19937 random(11);
  // All blocks draw from the same distribution, so the automatic window hardly moves between
  // appends and rows mapped earlier can stay as they are.
  std::uniform_int_distribution<int> heights(1000, 9000);
  const int width = 256;
  const int blocks = 12;
  const int rowsPerBlock = 9;
  std::vector<uint16_t> samples(size_t(width) * rowsPerBlock * blocks);
  for (auto& v : samples) v = uint16_t(heights(random));

  ImageContainer appended;
  for (int b = 0; b < blocks; ++b) {
    QVERIFY(appended.addProfileData(samples.data() + size_t(b) * width * rowsPerBlock, width,
                                    rowsPerBlock));
    // Rendering after each block is the point of the test: twelve partial renders must end like
    // the single render of the whole plane below.
    appended.updateImage(false);
  }
  ImageContainer whole;
  QVERIFY(whole.openProfileData(samples.data(), width, rowsPerBlock * blocks));
  whole.updateImage(false);

  const std::vector<uint8_t> a = displayBytes(appended.getDisplayImage());
  const std::vector<uint8_t> b = displayBytes(whole.getDisplayImage());
  QCOMPARE(a.size(), b.size());
  // The rows kept from earlier renders may lie one level off the exact window.
  for (size_t i = 0; i < a.size(); ++i) {
    QVERIFY2(std::abs(int(a[i]) - int(b[i])) <= 1, qPrintable(QString::number(i)));
  }
  // A block of another distribution moves the window: every row is mapped anew.
  std::vector<uint16_t> bright(size_t(width) * rowsPerBlock, 30000);
  // 30000 lies far outside the earlier 1000 to 9000. Since every row is then mapped with the
  // current window, the tolerance of one level no longer applies and the bytes must match exactly.
  QVERIFY(appended.addProfileData(bright.data(), width, rowsPerBlock));
  appended.updateImage(false);
  std::vector<uint16_t> all = samples;
  all.insert(all.end(), bright.begin(), bright.end());
  const cv::Mat expected = expectedAutomatic(appended, all, width);
  const std::vector<uint8_t> c = displayBytes(appended.getDisplayImage());
  QCOMPARE(c.size(), all.size());
  QVERIFY(std::equal(c.begin(), c.end(), expected.data));
}

void ImageContainerTest::rescaleWithoutNewDataShowsTheSamePicture() {
  ImageContainer container;
  const std::vector<uint16_t> samples = ramp(50, 6, 100, 37);
  QVERIFY(container.openProfileData(samples.data(), 50, 6));
  container.updateImage(false);
  const QImage first = container.getDisplayImage();
  // No samples came since the last render, so the rescale has to be requested for the next
  // updateImage to map the plane again. QImage compares pixels, so a picture in a new buffer still
  // passes.
  container.setImageUpdate(true);
  container.updateImage(false);
  QCOMPARE(container.getDisplayImage(), first);
}

void ImageContainerTest::aHeldDisplayImageKeepsItsPicture() {
  ImageContainer container;
  container.setLinearScaling(true);
  std::vector<uint16_t> dark(64 * 4, 100);
  dark[0] = 10000;
  QVERIFY(container.openProfileData(dark.data(), 64, 4));
  container.updateImage(false);
  const QImage held = container.getDisplayImage();
  // copy() makes a deep copy, whereas held may share its bytes with the container. If the next
  // render wrote into those shared bytes, held would change and copy would not.
  const QImage copy = held.copy();
  // Same size, other bytes: the next snapshot must not write into the one still held.
  std::vector<uint16_t> bright(64 * 4, 9000);
  QVERIFY(container.openProfileData(bright.data(), 64, 4));
  // The range is set so that the constant 9000 lands on a known grey. The check of 229 agrees with
  // a scale from 90 to 10000: 8910 / 9910 * 255 = 229.3.
  container.setPixelValueRange(100, 10000);
  container.updateImage(false);
  const QImage next = container.getDisplayImage();
  QCOMPARE(held, copy);
  QVERIFY(next != held);
  QCOMPARE(qGray(next.pixel(5, 1)), 229);
}

void ImageContainerTest::rangeRequestWithoutRescaleShowsNothingUntilNewData() {
  ImageContainer container;
  const std::vector<uint16_t> samples = ramp(50, 6, 100, 37);
  QVERIFY(container.openProfileData(samples.data(), 50, 6));
  container.updateImage(false);
  QVERIFY(!container.getDisplayImage().isNull());
  // The automatic window is in use here, since setLinearScaling was not called. In this mode a
  // range request without setImageUpdate(true) drops the picture, and the render after it has no
  // new rows to show; the next append brings back all seven rows, not just the new one.
  container.setPixelValueRange(10, 20);
  container.updateImage(false);
  QVERIFY(container.getDisplayImage().isNull());
  QVERIFY(container.addProfileData(samples.data(), 50, 1));
  container.updateImage(false);
  QCOMPARE(container.getDisplayImage().size(), QSize(50, 7));
}

void ImageContainerTest::fixedRangeMapsTheWidenedRangeOntoTheGreyScale() {
  ImageContainer container;
  container.setLinearScaling(true);
  std::vector<uint16_t> samples = {0, 500, 900, 2900, 5000, 6000, 1000, 3000};
  QVERIFY(container.openProfileData(samples.data(), 8, 1));
  container.updateImage(false);
  container.setPixelValueRange(1000, 5000);
  container.updateImage(false);
  int low = 0;
  int high = 0;
  container.getPixelValueRange(low, high);
  QCOMPARE(low, 1000);
  QCOMPARE(high, 5000);
  const QImage shown = container.getDisplayImage();
  // The bytes agree with a scale whose lower end is moved down by a tenth, from 1000 to 900, and
  // whose upper end stays at 5000. 2900 gives 2000 / 4100 * 255 = 124, and 1000 gives 100 / 4100 *
  // 255 = 6. Samples beyond either end are held at 0 or 255.
  const int expected[] = {0, 0, 0, 124, 255, 255, 6, 131};
  for (int x = 0; x < 8; ++x) {
    QVERIFY2(qGray(shown.pixel(x, 0)) == expected[x], qPrintable(QString::number(x)));
  }
  cv::Mat source(1, 8, CV_16UC1, samples.data());
  cv::Mat reference;
  // The static mapping, called directly with the same ends, must give the same bytes as the
  // render, so the widening belongs to both paths.
  container.convertMatToGrayscale(source, reference, 1000, 5000);
  for (int x = 0; x < 8; ++x) {
    QCOMPARE(int(reference.at<uint8_t>(0, x)), expected[x]);
  }
  // Equal ends give a one-sample range instead of a division by zero.
  container.convertMatToGrayscale(source, reference, 1, 1);
  QCOMPARE(int(reference.at<uint8_t>(0, 1)), 255);
}

void ImageContainerTest::fixedRangeWidensWithTheSamples() {
  ImageContainer container;
  container.setLinearScaling(true);
  container.setImageUpdate(true);
  std::vector<uint16_t> samples = {0, 2000, 3000, 8000};
  QVERIFY(container.openProfileData(samples.data(), 4, 1));
  container.updateImage(false);
  int low = 0;
  int high = 0;
  container.getPixelValueRange(low, high);
  // The low end is 2000 although the row holds a 0: missing samples do not count towards the
  // range.
  QCOMPARE(low, 2000);
  QCOMPARE(high, 8000);
  // The range only widens: a narrower block leaves it.
  std::vector<uint16_t> narrow = {0, 4000, 4000, 4000};
  QVERIFY(container.addProfileData(narrow.data(), 4, 1));
  container.updateImage(false);
  container.getPixelValueRange(low, high);
  QCOMPARE(low, 2000);
  QCOMPARE(high, 8000);
  QCOMPARE(qGray(container.getDisplayImage().pixel(3, 0)), 255);
  // 2000 is the low end of the range and yet not black. With the scale starting at 1800 it gives
  // 200 / 6200 * 255 = 8.
  QCOMPARE(qGray(container.getDisplayImage().pixel(1, 0)), 8);
}

void ImageContainerTest::liveFrameShowsTheRoiFromItsOriginOnTheFullFrame() {
  ImageContainer container;
  const int width = 6;
  const int height = 4;
  // Frame 20 × 16, ROI at (5, 3); marked rows around 0, 7 and 15 (rows 0…2, 5…9, 13…15).
  QVERIFY(container.openImageData(liveBytes(width, height), width, height, 5, 3, 20, 16, 1, 1, 0, 7,
                                  15));
  container.updateImage(false);
  const QImage frame = container.getDisplayImage();
  QCOMPARE(frame.size(), QSize(20, 16));
  // The image size is that of the full frame, not the 6 × 4 of the live bytes.
  QCOMPARE(container.getImageSize(), QSize(20, 16));
  auto at = [&frame](int x, int y) { return qGray(frame.pixel(x, y)); };
  // The ROI's origin row and column show data.
  QCOMPARE(at(5, 3), 1);
  QCOMPARE(at(6, 3), 11);
  QCOMPARE(at(5, 4), 2);
  QCOMPARE(at(10, 4), 52);
  // Just outside the ROI: the fill.
  QCOMPARE(at(4, 3), 127);
  QCOMPARE(at(11, 4), 127);
  // Row 10 is below the region and just past the marked rows 5 to 9, so it shows the plain fill.
  // It checks the lower edge of both.
  QCOMPARE(at(5, 10), 127);
  // Marked rows: the fill gives 164, a live byte of 0 gives 74, 255 stays.
  QCOMPARE(at(0, 1), 164);
  QCOMPARE(at(19, 13), 164);
  std::vector<uint8_t> dark(size_t(width) * height, 0);
  // The middle mark moves to row 4, so rows 2 to 6 are marked and cover the whole region. This
  // byte, row 3 and column 1 of the region, appears at (6, 6) in the frame.
  dark[size_t(3) * width + 1] = 255;
  QVERIFY(container.openImageData(std::move(dark), width, height, 5, 3, 20, 16, 1, 1, 0, 4, 15));
  container.updateImage(false);
  const QImage marked = container.getDisplayImage();
  QCOMPARE(qGray(marked.pixel(5, 4)), 74);
  QCOMPARE(qGray(marked.pixel(6, 6)), 255);
  QCOMPARE(qGray(marked.pixel(5, 10)), 127);
  // The live image is not held as samples.
  QCOMPARE(container.getPixelValue(QPoint(5, 3)), -1);
  QVERIFY(container.getOverlayImage().isNull());
}

void ImageContainerTest::liveFrameWithBinningDrawsBlocks() {
  ImageContainer container;
  // The marks at 100 lie outside the eight rows, so no row is tinted. With a binning of 2 × 2 the
  // 3 × 2 bytes cover columns 2 to 7 and rows 1 to 4.
  QVERIFY(container.openImageData(liveBytes(3, 2), 3, 2, 2, 1, 12, 8, 2, 2, 100, 100, 100));
  container.updateImage(false);
  const QImage frame = container.getDisplayImage();
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 12; ++x) {
      const bool inside = x >= 2 && x < 8 && y >= 1 && y < 5;
      // The integer divisions give one byte for each 2 × 2 block: (5, 3) falls on column 1, row 1
      // of the live image and expects 10 + 1 + 1 = 12.
      const int expected = inside ? 10 * ((x - 2) / 2) + (y - 1) / 2 + 1 : 127;
      QVERIFY2(qGray(frame.pixel(x, y)) == expected,
               qPrintable(QStringLiteral("%1 %2").arg(x).arg(y)));
    }
  }
}

void ImageContainerTest::onlyTheNewestLiveImageIsDrawn() {
  ImageContainer container;
  std::vector<uint8_t> first(16, 10);
  std::vector<uint8_t> second(16, 200);
  QVERIFY(container.openImageData(std::move(first), 4, 4, 0, 0, 4, 4, 1, 1, 100, 100, 100));
  // Two live images arrive before a render. The second must replace the first, not queue behind
  // it.
  QVERIFY(container.openImageData(std::move(second), 4, 4, 0, 0, 4, 4, 1, 1, 100, 100, 100));
  container.updateImage(false);
  QCOMPARE(qGray(container.getDisplayImage().pixel(2, 2)), 200);
  // The first image was dropped: a further render draws nothing new.
  container.updateImage(false);
  QCOMPARE(qGray(container.getDisplayImage().pixel(2, 2)), 200);
}

void ImageContainerTest::aQueuedLiveImageIsNotReadFromTheOldBytes() {
  ImageContainer container;
  const std::vector<uint16_t> samples = ramp(10, 4, 1, 10);
  QVERIFY(container.openProfileData(samples.data(), 10, 4));
  container.updateImage(false);
  // The frame's size is known before it is drawn; the profile's 40 bytes cannot show it.
  QVERIFY(container.openImageData(std::vector<uint8_t>(64, 9), 8, 8, 0, 0, 200, 100, 1, 1, 500, 500,
                                  500));
  // A picture of 200 × 100 needs 20000 bytes. Answering null until the frame is drawn keeps the
  // snapshot from reading far past the end of the old 40.
  QVERIFY(container.getDisplayImage().isNull());
  container.updateImage(false);
  QCOMPARE(container.getDisplayImage().size(), QSize(200, 100));
}

void ImageContainerTest::scalingRectStatisticsCountPositiveSamples() {
  ImageContainer container;
  // 100 × 50: the rectangle from 30 % of each side, (30, 15) 70 × 35.
  std::vector<uint16_t> samples(100 * 50, 0);
  for (int y = 15; y < 50; ++y) {
    // Each row of the rectangle has 35 samples of 100 and 35 of 300, hence a mean of 200 and a
    // deviation of exactly 100 when dividing by the full count.
    for (int x = 30; x < 100; ++x) samples[size_t(y) * 100 + x] = uint16_t(x % 2 == 0 ? 100 : 300);
  }
  // This sample lies outside the default rectangle and must not affect the first figures. The last
  // check moves the rectangle over it.
  samples[0] = 60000;
  QVERIFY(container.openProfileData(samples.data(), 100, 50));
  const cv::Mat& source = container.getSourceMat();
  // -1 cannot result from positive samples, so it shows whether the call wrote the figures at all.
  cv::Scalar mean(-1);
  cv::Scalar deviation(-1);
  container.scaleRoi8bit(source, mean, deviation);
  QCOMPARE(mean[0], 200.0);
  QCOMPARE(deviation[0], 100.0);
  // A rectangle beyond the image leaves the figures alone.
  container.setScalingRect(QRectF(50, 20, 60, 20));
  mean = cv::Scalar(-1);
  container.scaleRoi8bit(source, mean, deviation);
  QCOMPARE(mean[0], -1.0);
  // Too small a rectangle is not taken.
  container.setScalingRect(QRectF(0, 0, 9, 40));
  container.setScalingRect(QRectF(0, 0, 20, 20));
  container.scaleRoi8bit(source, mean, deviation);
  // The 20 × 20 rectangle holds this one positive sample among zeros. With the zeros counted, the
  // mean would be 60000 / 400 = 150.
  QCOMPARE(mean[0], 60000.0);
}

void ImageContainerTest::liveImagesAreRefusedWhenTheirBytesDoNotFill() {
  ImageContainer container;
  const struct {
    const char* name;
    size_t bytes;
    int width, height;
  } cases[] = {{"empty", 0, 4, 4},
               {"zero width", 16, 0, 4},
               {"zero height", 16, 4, 0},
               {"too few bytes", 15, 4, 4}};
  for (const auto& c : cases) {
    QVERIFY2(!container.openImageData(std::vector<uint8_t>(c.bytes, 1), c.width, c.height, 0, 0, 4,
                                      4, 1, 1, 0, 0, 0),
             c.name);
  }
  container.updateImage(false);
  // A refused image must not stay queued either, so the render after the four refusals has nothing
  // to draw.
  QVERIFY(container.getDisplayImage().isNull());
}

void ImageContainerTest::queriesAnswerTheSamplesAndMinusOneOutside() {
  ImageContainer container;
  // A new container shows nothing.
  container.updateImage(false);
  QVERIFY(container.getDisplayImage().isNull());
  QCOMPARE(container.getPixelValue(QPoint(0, 0)), -1);

  const std::vector<uint16_t> samples = ramp(10, 3, 1, 2);
  QVERIFY(container.openProfileData(samples.data(), 10, 3));
  const struct {
    QPoint point;
    int value;
  } cases[] = {{{0, 0}, 1},  {{9, 2}, 19},  {{4, 1}, 9},  {{10, 0}, -1},
               {{0, 3}, -1}, {{-1, 0}, -1}, {{0, -1}, -1}};
  for (const auto& c : cases) {
    QCOMPARE(container.getPixelValue(c.point), c.value);
  }
  // A single index counts row by row: 14 is row 1, column 4 in a width of 10. 29 is the last
  // sample and 30 is one past it.
  QCOMPARE(container.getPixelValue(14), 9);
  QCOMPARE(container.getPixelValue(29), 19);
  QCOMPARE(container.getPixelValue(30), -1);
  QCOMPARE(container.getPixelValue(-1), -1);

  // Profiles 1 up to 3 of 10 samples each, clipped to the held samples.
  QCOMPARE(container.getRangePixels(QPoint(10, 1), QPoint(10, 3)).size(), size_t(20));
  QCOMPARE(container.getRangePixels(QPoint(10, 2), QPoint(10, 9)).size(), size_t(10));
  QVERIFY(container.getRangePixels(QPoint(10, 2), QPoint(10, 1)).empty());

  // An 8-bit picture answers its bytes.
  cv::Mat picture(2, 3, CV_8UC1, cv::Scalar(0));
  // Row 1, column 2 here is QPoint(2, 1) in the query and index 1 * 3 + 2 = 5.
  picture.at<uint8_t>(1, 2) = 255;
  QVERIFY(container.openMat(picture));
  QCOMPARE(container.getPixelValue(QPoint(2, 1)), 255);
  QCOMPARE(container.getPixelValue(5), 255);
  QCOMPARE(container.getPixelValue(QPoint(3, 1)), -1);
  QCOMPARE(container.getImageSize(), QSize(3, 2));
}

void ImageContainerTest::sourceRoiIsClippedToTheImage() {
  ImageContainer container;
  const std::vector<uint16_t> samples = ramp(10, 8, 0, 1);
  QVERIFY(container.openProfileData(samples.data(), 10, 8));
  const struct {
    QRect rect;
    QRect expected;
  } cases[] = {{QRect(2, 3, 4, 2), QRect(2, 3, 4, 2)},
               {QRect(7, 6, 10, 10), QRect(7, 6, 3, 2)},
               {QRect(-5, -5, 7, 6), QRect(0, 0, 2, 1)},
               {QRect(20, 20, 3, 3), QRect(9, 7, 0, 0)}};
  for (const auto& c : cases) {
    const cv::Mat roi = container.getSourceImageRoi(c.rect);
    // Negative origins shorten the rectangle instead of shifting it: (-5, -5) with size 7 × 6 ends
    // before column 2 and row 1, so 2 × 1 remain. A rectangle wholly outside gives an empty
    // matrix.
    QCOMPARE(QSize(roi.cols, roi.rows), c.expected.size());
    if (!roi.empty()) {
      // Each sample equals its column, so the value proves the x offset only. The address below
      // proves the row as well.
      QCOMPARE(int(roi.at<uint16_t>(0, 0)), c.expected.x());
      // A header over the samples, not a copy.
      QCOMPARE(reinterpret_cast<const uint16_t*>(roi.data),
               container.getSourceData().data() + c.expected.y() * 10 + c.expected.x());
    }
  }
}

void ImageContainerTest::linePixelsFollowTheLineWithScaleAndOffset() {
  ImageContainer container;
  const std::vector<uint16_t> samples = ramp(10, 4, 0, 10);
  QVERIFY(container.openProfileData(samples.data(), 10, 4));
  // From (0, 1) to (4, 1), clipped where it leaves the image; a product of 0 takes no offset.
  const QVector<QPointF> points =
      container.getLinePixels(QLine(0, 1, 4, 1), QPointF(0.5, 2.0), QPointF(100.0, 1.0));
  QCOMPARE(points.size(), 5);
  // At column 0 both products are 0, so neither offset is added. At column 1 the sample 10 gives x
  // = 1 * 0.5 + 100 = 100.5 and y = 10 * 2 + 1 = 21.
  QCOMPARE(points[0], QPointF(0.0, 0.0));
  QCOMPARE(points[1], QPointF(100.5, 21.0));
  QCOMPARE(points[4], QPointF(102.0, 81.0));
  const QVector<QPointF> clipped =
      container.getLinePixels(QLine(8, 0, 14, 0), QPointF(1, 1), QPointF(0, 0));
  // Columns 8 and 9 are inside and 10 to 14 are not. The points outside are dropped, not filled
  // with -1 as a single query would answer.
  QCOMPARE(clipped.size(), 2);
  QCOMPARE(clipped[1], QPointF(9.0, 90.0));
}

void ImageContainerTest::clearDataKeepsTheKindAndEmptiesTheContent() {
  ImageContainer container;
  const std::vector<uint16_t> samples = ramp(10, 4, 1, 10);
  QVERIFY(container.openProfileData(samples.data(), 10, 4));
  container.updateImage(false);
  const size_t capacity = container.getSourceData().capacity();
  container.clearData();
  QCOMPARE(container.getImageSize(), QSize(0, 0));
  QVERIFY(container.getDisplayImage().isNull());
  QVERIFY(container.getSourceData().empty());
  // The reservation survives the clear, so later appends need no new allocation.
  QCOMPARE(container.getSourceData().capacity(), capacity);
  QCOMPARE(container.getPixelValue(0), -1);
  int low = 0;
  int high = 0;
  container.getPixelValueRange(low, high);
  // An empty range is stored inverted, so the first sample that counts replaces both ends.
  QCOMPARE(low, 999999);
  QCOMPARE(high, -1);
  // Nothing left to render.
  container.updateImage(false);
  QVERIFY(container.getDisplayImage().isNull());
}

void ImageContainerTest::overlayDrawsOnlyInsideItself() {
  ImageContainer container;
  const std::vector<uint16_t> samples = ramp(20, 10, 1, 10);
  QVERIFY(container.openProfileData(samples.data(), 20, 10));
  // The overlay has to be made first: this call gives it the size of the image and makes it fully
  // transparent. Drawing comes after it.
  container.clearOverlay();
  QCOMPARE(container.getOverlayImage().size(), QSize(20, 10));
  QCOMPARE(container.getOverlayImage().format(), QImage::Format_RGBA8888_Premultiplied);
  QCOMPARE(container.getOverlayImage().pixelColor(5, 5).alpha(), 0);

  // The flag asks for a larger dot, which reaches one pixel from its centre. At the corner, the
  // part outside the overlay is simply missing.
  container.drawOverlayPoint(QPoint(0, 0), Qt::red, true);
  QCOMPARE(container.getOverlayImage().pixelColor(0, 0), QColor(Qt::red));
  QCOMPARE(container.getOverlayImage().pixelColor(1, 1), QColor(Qt::red));
  QCOMPARE(container.getOverlayImage().pixelColor(2, 2).alpha(), 0);
  container.drawOverlayPoint(QPoint(10, 5), Qt::green, false);
  QCOMPARE(container.getOverlayImage().pixelColor(10, 5), QColor(Qt::green));
  QCOMPARE(container.getOverlayImage().pixelColor(11, 5).alpha(), 0);

  const QImage before = container.getOverlayImage();
  // A shape is refused as a whole when one of its given points is outside, not clipped. Column 20
  // is one past the last, and the line to column 25 leaves no trace even in the columns it could
  // have covered.
  container.drawOverlayPoint(QPoint(20, 5), Qt::blue, true);
  container.drawOverlayLine(QPoint(1, 8), QPoint(25, 8), Qt::blue, 1);
  container.drawOverlayCircle(QPoint(-1, 4), QSize(3, 3), Qt::blue, 1);
  QCOMPARE(container.getOverlayImage(), before);

  container.drawOverlayLine(QPoint(1, 8), QPoint(18, 8), Qt::blue, 1);
  QCOMPARE(container.getOverlayImage().pixelColor(9, 8), QColor(Qt::blue));
  container.drawOverlayCircle(QPoint(10, 4), QSize(3, 3), Qt::white, 1);
  QCOMPARE(container.getOverlayImage().pixelColor(10, 4).alpha(), 0);
  // The size acts as the radius: 3 to the left of column 10 is column 7, on the outline. The
  // circle is not filled, so its centre stays transparent.
  QVERIFY(container.getOverlayImage().pixelColor(7, 4).alpha() > 0);
}

void ImageContainerTest::memorySizeIsRefusedWhileAnUpdateIsPending() {
  ImageContainer container;
  const std::vector<uint16_t> samples = ramp(10, 4, 1, 10);
  QVERIFY(container.openProfileData(samples.data(), 10, 4));
  container.setImageUpdate(true);
  // This has to come before the call it concerns. The text must match exactly, and the test also
  // fails if the warning does not appear.
  QTest::ignoreMessage(QtWarningMsg,
                       "setMemorySize Can not change data size in image update process!");
  QVERIFY(!container.setMemorySize(2));
  QCOMPARE(container.getImageSize(), QSize(10, 4));
  // The render settles the pending update, after which the same call is accepted. It brings a new
  // buffer, so the samples held until then are gone.
  container.updateImage(false);
  QVERIFY(container.setMemorySize(2));
  QCOMPARE(container.getSourceData().capacity(), size_t(2000000));
  QCOMPARE(container.getImageSize(), QSize(0, 0));
}

void ImageContainerTest::aReservationTheMachineCannotGiveIsReducedAndUsed() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  QSKIP("a sanitizer's shadow memory cannot live under an address-space limit");
#else
  // In a child, so that the limit does not reach this process: 250 MB of address space more
  // than in use cannot hold 100 M samples and 100 M display bytes (300 MB), half of them fit.
  const pid_t child = fork();
  QVERIFY(child >= 0);
  if (child == 0) {
    // A failure ends the child plainly, not in the test framework's crash handler.
    for (int sig : {SIGABRT, SIGSEGV, SIGBUS}) signal(sig, SIG_DFL);
    rlimit limit{};
    long pages = 0;
    if (FILE* statm = fopen("/proc/self/statm", "r")) {
      // The first field of statm is the size of the address space in pages, which is what
      // RLIMIT_AS counts, so the limit sits 250 MB above the present use.
      if (fscanf(statm, "%ld", &pages) != 1) pages = 0;
      fclose(statm);
    }
    limit.rlim_cur = limit.rlim_max = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (250 << 20);
    setrlimit(RLIMIT_AS, &limit);
    // The child drops its Qt messages so that they do not mix with the output of the test run.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // Nothing may leave the child but _exit: the test framework's threads are not here.
    try {
      ImageContainer container;
      const size_t capacity = container.getSourceData().capacity();
      // Below 100 million shows that the reservation was reduced, above 0 that something was still
      // reserved. The append and the render then show that the smaller buffer can be used.
      bool works =
          capacity > 0 && capacity < 100000000 && container.getSourceData().capacity() == capacity;
      std::vector<uint16_t> samples(2048, 100);
      works = works && container.addProfileData(samples.data(), 2048, 1);
      container.updateImage(false);
      works = works && container.getDisplayImage().size() == QSize(2048, 1);
      // _exit skips the exit handlers and the flushing of stdio buffers copied from the parent,
      // which would otherwise run or print twice. 0 means it worked, 1 a wrong result and 2 an
      // exception.
      _exit(works ? 0 : 1);
    } catch (...) {
      _exit(2);
    }
  }
  int status = 0;
  pid_t ended = 0;
  // 1200 turns of 100 ms bound the wait to two minutes. waitpid answers 0 while the child runs and
  // -1 on an error, which also ends the loop and then fails the comparison with child.
  for (int i = 0; i < 1200 && ended == 0; ++i) {
    ended = waitpid(child, &status, WNOHANG);
    if (ended == 0) QTest::qSleep(100);
  }
  if (ended == 0) {
    kill(child, SIGKILL);
    // The killed child is waited for once more, so that it does not remain as a zombie.
    waitpid(child, &status, 0);
    QFAIL("the child did not end within two minutes");
  }
  QCOMPARE(ended, child);
  // The exit code has a meaning only after a normal end, so a child ended by a signal is caught
  // here first.
  QVERIFY(WIFEXITED(status));
  QCOMPARE(WEXITSTATUS(status), 0);
#endif
}

// The guiless main creates a QCoreApplication, so the tests need no display. QImage works without
// one.
QTEST_GUILESS_MAIN(ImageContainerTest)
#include "zq_image_container_test.moc"
