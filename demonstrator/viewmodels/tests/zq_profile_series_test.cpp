/*
 * Exercises ProfileSeries, which holds three planes of 16-bit samples (profile, intensity and
 * thickness) and picks one by a selector. The fill helper loads the planes with bases 1000, 2000
 * and 3000, so a value read back tells both its plane and its position. From there the tests read
 * samples and ranges, replace or refuse data, export and reopen files, and render. A plane's
 * display image exists only after that plane has been rendered, either inline or on another thread
 * that announces the result with imageReady.
 */
#include "zq/viewmodels/zq_profile_series.h"

#include <QImageReader>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <memory>
#include <vector>

#include "zq/models/zq_image_container.h"

namespace {
// Rows of a plane: sample (x, y) = aBase + 10 * y + x, so that each row and plane differs.
std::vector<uint16_t> plane(int aWidth, int aRows, int aBase) {
  // The cast widens the product before the multiplication, so it is not computed in int.
  std::vector<uint16_t> samples(size_t(aWidth) * aRows);
  for (int y = 0; y < aRows; ++y) {
    for (int x = 0; x < aWidth; ++x) {
      // Sample (3, 2) of base 1000 is 1000 + 20 + 3 = 1023. Beyond ten columns values repeat
      // within a plane: (13, 1) gives 1023 as well.
      samples[size_t(y) * aWidth + x] = uint16_t(aBase + 10 * y + x);
    }
  }
  return samples;
}

QImage markedOverlay(const QSize& aSize) {
  QImage overlay(aSize, QImage::Format_ARGB32);
  // Opaque red can be told from both forms of a cleared overlay, a null image and a transparent
  // one.
  overlay.fill(Qt::red);
  return overlay;
}
}  // namespace

class ProfileSeriesTest : public QObject {
  Q_OBJECT

 private:
  // Three planes of 8 x 4 samples with bases 1000, 2000 and 3000.
  static void fill(ProfileSeries& aSeries) {
    aSeries.setMemorySize(1);
    const std::vector<uint16_t> profile = plane(8, 4, 1000);
    const std::vector<uint16_t> intensity = plane(8, 4, 2000);
    const std::vector<uint16_t> llt = plane(8, 4, 3000);
    // QVERIFY returns from the function it stands in, so a refused block marks the test as failed
    // while the calling test carries on.
    QVERIFY(aSeries.addProfileData(profile.data(), 8, 4));
    QVERIFY(aSeries.addIntensityData(intensity.data(), 8, 4));
    QVERIFY(aSeries.addLltData(llt.data(), 8, 4));
  }

 private slots:
  void aSelectorNamesItsPlaneAndAnyOtherValueTheThickness_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("base");
    QTest::newRow("profile") << 0 << 1000;
    QTest::newRow("intensity") << 1 << 2000;
    QTest::newRow("thickness") << 2 << 3000;
    QTest::newRow("7 is the thickness") << 7 << 3000;
    QTest::newRow("-1 is the thickness") << -1 << 3000;
  }
  void aSelectorNamesItsPlaneAndAnyOtherValueTheThickness() {
    QFETCH(int, mode);
    QFETCH(int, base);
    ProfileSeries series;
    fill(series);
    // The cast lets 7 and -1 through although no enumerator has these values; they must select the
    // thickness plane.
    const auto selected = static_cast<ProfileSeries::EProfileMode>(mode);
    QCOMPARE(series.getPixelValue(QPoint(3, 2), selected), base + 23);
    // A plain index counts samples row by row: 8 * 2 + 3 = 19 is the same sample as (3, 2).
    QCOMPARE(series.getPixelValue(8 * 2 + 3, selected), base + 23);
    // Column 8 is one past the end. It yields -1 rather than running on into the first sample of
    // row 1.
    QCOMPARE(series.getPixelValue(QPoint(8, 0), selected), -1);
    QCOMPARE(int(series.getSourceData(selected)[1]), base + 1);
    // The range runs over sample indices x × y of its two ends: 3 … 10 here.
    const std::vector<uint16_t> range = series.getRangePixels(QPoint(3, 1), QPoint(5, 2), selected);
    // The end index is left out: 3 * 1 = 3 up to 5 * 2 = 10 gives the seven indices 3 to 9.
    QCOMPARE(range.size(), size_t(7));
    QCOMPARE(int(range.front()), base + 3);
    // Index 9 in rows of 8 is sample (1, 1), hence base + 10 + 1.
    QCOMPARE(int(range.back()), base + 10 + 1);
    QCOMPARE(series.getImageSize(selected), QSize(8, 4));
    // The display image is the selected plane's: rendered inline, the brightest pixel is the
    // plane's largest sample (bottom right) whatever the plane.
    const QImage shown = series.getImage(false, selected);
    QCOMPARE(shown.size(), QSize(8, 4));
    QCOMPARE(series.getDisplayImage(selected), shown);
    const cv::Mat& source = series.getSourceImage(selected);
    // OpenCV takes the row first: row 3, column 7 is the last sample, 3 * 10 + 7 = 37 above the
    // base.
    QCOMPARE(int(source.at<uint16_t>(3, 7)), base + 37);
  }

  // The rows put the two extremes into different planes, so a plane left out of the minimum or the
  // maximum changes a result. In the first row the planes span 10 to 500, 0 to 300 and 20 to 900,
  // which together give 0 to 900.
  void theCombinedValueRangeSpansAllThreePlanes_data() {
    QTest::addColumn<QVector<int>>("ranges");  // minimum and maximum of each plane
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");
    QTest::newRow("lowest in intensity, highest in thickness")
        << QVector<int>{10, 500, 0, 300, 20, 900} << 0 << 900;
    QTest::newRow("both ends in the profile plane")
        << QVector<int>{-5, 1000, 0, 300, 20, 900} << -5 << 1000;
    QTest::newRow("lowest in thickness, highest in intensity")
        << QVector<int>{10, 500, 30, 700, 2, 600} << 2 << 700;
  }
  void theCombinedValueRangeSpansAllThreePlanes() {
    QFETCH(QVector<int>, ranges);
    QFETCH(int, low);
    QFETCH(int, high);
    auto profile = std::make_unique<ImageContainer>();
    auto intensity = std::make_unique<ImageContainer>();
    auto llt = std::make_unique<ImageContainer>();
    profile->setPixelValueRange(ranges[0], ranges[1]);
    intensity->setPixelValueRange(ranges[2], ranges[3]);
    llt->setPixelValueRange(ranges[4], ranges[5]);
    // The series takes over the three containers; the local pointers are null from here on.
    const ProfileSeries series(std::move(profile), std::move(intensity), std::move(llt));
    int min = 0;
    int max = 0;
    series.getPixelValueRange(min, max);
    QCOMPARE(min, low);
    QCOMPARE(max, high);
  }

  void loadingOnePlaneKeepsTheOthersButClearsEveryOverlay() {
    ProfileSeries series;
    fill(series);
    for (ProfileSeries::EProfileMode mode :
         {ProfileSeries::EProfile, ProfileSeries::EIntensity, ProfileSeries::ELlt}) {
      series.setOverlayImage(markedOverlay(QSize(8, 4)), mode);
      // Proves that the mark was set, since the check after the load would also pass for an
      // overlay that never existed.
      QCOMPARE(series.getOverlayImage(mode).pixelColor(1, 1), QColor(Qt::red));
    }
    const std::vector<uint16_t> replacement = plane(100, 50, 5);
    // The new block replaces the plane instead of being appended: the size goes from 8 x 4 to 100
    // x 50.
    QVERIFY(series.openProfileData(replacement.data(), 100, 50));
    QCOMPARE(series.getImageSize(ProfileSeries::EProfile), QSize(100, 50));
    QCOMPARE(series.getPixelValue(QPoint(3, 2), ProfileSeries::EProfile), 5 + 23);
    QCOMPARE(series.getPixelValue(QPoint(3, 2), ProfileSeries::EIntensity), 2000 + 23);
    QCOMPARE(series.getPixelValue(QPoint(3, 2), ProfileSeries::ELlt), 3000 + 23);
    for (ProfileSeries::EProfileMode mode :
         {ProfileSeries::EProfile, ProfileSeries::EIntensity, ProfileSeries::ELlt}) {
      const QImage& overlay = series.getOverlayImage(mode);
      // Cleared may mean no image at all or a transparent one; both are accepted.
      QVERIFY2(overlay.isNull() || overlay.pixelColor(1, 1).alpha() == 0,
               qPrintable(QString::number(mode)));
    }
  }

  void openingAFileClearsAllPlanes() {
    QTemporaryDir dir;
    ProfileSeries series;
    fill(series);
    const QString path = dir.filePath("plane.png");
    // Exporting with false writes the 16-bit source samples, so 1023 survives the way through the
    // file.
    QVERIFY(series.exportToFile(path, ProfileSeries::EProfile, {}, false));
    QVERIFY(series.openFile(path));
    QCOMPARE(series.getPixelValue(QPoint(3, 2), ProfileSeries::EProfile), 1000 + 23);
    // The file fills the profile plane alone. The other two have no sample left at (3, 2) and
    // answer -1, where they held 2023 and 3023 before.
    QCOMPARE(series.getPixelValue(QPoint(3, 2), ProfileSeries::EIntensity), -1);
    QCOMPARE(series.getPixelValue(QPoint(3, 2), ProfileSeries::ELlt), -1);
  }

  // Each row breaks a single argument and keeps the others valid, so the refusal can be traced to
  // that argument.
  void aBlockWithoutDataOrSizeIsRefusedAndChangesNothing_data() {
    QTest::addColumn<bool>("null");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("count");
    QTest::newRow("null pointer") << true << 8 << 1;
    QTest::newRow("zero width") << false << 0 << 1;
    QTest::newRow("negative width") << false << -8 << 1;
    QTest::newRow("zero count") << false << 8 << 0;
    QTest::newRow("negative count") << false << 8 << -1;
  }
  void aBlockWithoutDataOrSizeIsRefusedAndChangesNothing() {
    QFETCH(bool, null);
    QFETCH(int, width);
    QFETCH(int, count);
    ProfileSeries series;
    fill(series);
    // Samples from 9000 up lie outside the values of the loaded planes, so a block taken in by
    // mistake would show.
    const std::vector<uint16_t> block = plane(8, 1, 9000);
    QVERIFY(!series.addLltData(null ? nullptr : block.data(), width, count));
    QCOMPARE(series.getImageSize(ProfileSeries::ELlt), QSize(8, 4));
    QCOMPARE(series.getPixelValue(QPoint(3, 2), ProfileSeries::ELlt), 3000 + 23);
  }

  void anEmptyLiveImageIsRefused() {
    ProfileSeries series;
    // The first call has no bytes and the second a width of 0. The third joins their valid halves,
    // 8 bytes for 4 x 2, and must be accepted.
    QVERIFY(!series.setLiveImageData({}, 4, 2, 0, 0, 4, 2, 1, 1, 0, 0, 2));
    QVERIFY(!series.setLiveImageData(std::vector<uint8_t>(8, 7), 0, 2, 0, 0, 4, 2, 1, 1, 0, 0, 2));
    QVERIFY(series.setLiveImageData(std::vector<uint8_t>(8, 7), 4, 2, 0, 0, 4, 2, 1, 1, 0, 0, 2));
  }

  void anExportWritesTheSourceOrTheRenderedPlane() {
    QTemporaryDir dir;
    ProfileSeries series;
    fill(series);
    const QVector<QPair<QString, QString>> texts{{"Company", "Korvane"}};
    const QString source = dir.filePath("intensity_source.png");
    const QString display = dir.filePath("intensity_display.png");
    QVERIFY(series.exportToFile(source, ProfileSeries::EIntensity, texts, false));
    // Rendering has to come before the display export below, which writes the image that is
    // already there and does not render one itself.
    const QImage shown = series.getImage(false, ProfileSeries::EIntensity);
    QVERIFY(series.exportToFile(display, ProfileSeries::EIntensity, texts, true));
    QImageReader sourceReader(source);
    const QImage written = sourceReader.read();
    QCOMPARE(written.format(), QImage::Format_Grayscale16);
    QCOMPARE(reinterpret_cast<const uint16_t*>(written.constScanLine(2))[3], uint16_t(2000 + 23));
    QCOMPARE(written.text("Company"), QString("Korvane"));
    const QImage rendered(display);
    QCOMPARE(rendered.size(), QSize(8, 4));
    // The display export has 8 bits a pixel, unlike the 16-bit source export, and equals the
    // rendered image pixel for pixel.
    QCOMPARE(rendered.format(), QImage::Format_Grayscale8);
    QCOMPARE(rendered, shown);
    // Only the intensity plane was rendered: the profile plane has nothing to show yet.
    QVERIFY(!series.exportToFile(dir.filePath("profile_display.png"), ProfileSeries::EProfile,
                                 texts, true));
  }

  void aThreadedRenderIsAnnouncedOnTheSeriesThread() {
    ProfileSeries series;
    fill(series);
    // Stays null until the signal arrives, which is what the wait below tests.
    QThread* announcedOn = nullptr;
    connect(&series, &ProfileSeries::imageReady, this,
            [&announcedOn] { announcedOn = QThread::currentThread(); });
    series.updateImage(true, ProfileSeries::EIntensity);
    // The macro runs the event loop while it waits, so a signal queued from another thread can be
    // delivered; it gives up after 10 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(announcedOn != nullptr, 10000);
    QCOMPARE(announcedOn, series.thread());
    QCOMPARE(series.getDisplayImage(ProfileSeries::EIntensity).size(), QSize(8, 4));
    // Only the requested plane is rendered.
    QVERIFY(series.getDisplayImage(ProfileSeries::EProfile).isNull());
  }
};

QTEST_MAIN(ProfileSeriesTest)
#include "zq_profile_series_test.moc"
