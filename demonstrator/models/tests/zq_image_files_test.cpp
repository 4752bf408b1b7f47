// Image import and export of the image container: PNG, TIFF and JPEG files with their text
// entries, 8 and 16 bit, matrices and encoded bytes in, PNG with text entries out.
#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <opencv2/imgcodecs.hpp>

#include "zq/models/zq_image_container.h"
#include "zq_qt_tsan_suppressions.h"

namespace {

// The exported images' identity; the program passes its own names.
const QString kCompany = QStringLiteral("Korvane GmbH");
const QString kSensorModel = QStringLiteral("ORVO 340");

// An independent PNG reader: checks every chunk's CRC and prints the header's bit depth and
// colour type, then every text entry (tEXt, zTXt, iTXt) as key=text.
const char* const kPngReader = R"(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n', 'signature'
pos = 8
while pos < len(data):
    length, kind = struct.unpack('>I4s', data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + length]
    crc, = struct.unpack('>I', data[pos + 8 + length:pos + 12 + length])
    assert zlib.crc32(kind + body) & 0xffffffff == crc, 'crc of ' + kind.decode()
    if kind == b'IHDR':
        width, height, depth, colour = struct.unpack('>IIBB', body[:10])
        print('header %dx%d depth %d colour %d' % (width, height, depth, colour))
    elif kind == b'tEXt':
        key, text = body.split(b'\0', 1)
        print('%s=%s' % (key.decode('latin-1'), text.decode('latin-1')))
    elif kind == b'zTXt':
        key, rest = body.split(b'\0', 1)
        print('%s=%s' % (key.decode('latin-1'), zlib.decompress(rest[1:]).decode('latin-1')))
    elif kind == b'iTXt':
        key, rest = body.split(b'\0', 1)
        compressed, rest = rest[0], rest[2:]
        language, rest = rest.split(b'\0', 1)
        translated, text = rest.split(b'\0', 1)
        if compressed:
            text = zlib.decompress(text)
        print('%s=%s' % (key.decode('latin-1'), text.decode('utf-8')))
    pos += 12 + length
)";

// Runs the script through "python3 -c", so aPath arrives as sys.argv[1], and returns its output
// with one list entry per printed line. A failed assertion in the script gives a non-zero exit
// code. That case, like a run longer than 60000 ms, is logged and gives an empty list, so the
// callers' contains() checks fail.
QStringList readPngIndependently(const QString& aPath) {
  QProcess python;
  python.start(QStringLiteral("python3"),
               {QStringLiteral("-c"), QString::fromLatin1(kPngReader), aPath});
  if (!python.waitForFinished(60000) || python.exitCode() != 0) {
    qWarning() << "python3 failed:" << python.readAllStandardError();
    return {};
  }
  return QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// Row-major test samples: pixel (x, y) has index y * aWidth + x and the value 1000 + 97 * index.
// The step of 97 makes neighbours differ in the low byte, so a loss to 8 bits shows up. Values
// would wrap from index 666 on; the largest image here, 40 x 9, ends at index 359 with 35823.
std::vector<uint16_t> samples16(int aWidth, int aHeight) {
  std::vector<uint16_t> samples(size_t(aWidth) * aHeight);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = uint16_t(1000 + 97 * i);
  }
  return samples;
}

QVector<QPair<QString, QString>> identity() {
  return {{QStringLiteral("Company"), kCompany}, {QStringLiteral("SensorModel"), kSensorModel}};
}

}  // namespace

// Qt Test runs the private slots on one object, so mDir and the files in it are shared by all the
// tests. A new test needs file names of its own, above all where a test checks that a file does
// not exist, as with live.png and missing.png.
class ImageFilesTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs before each test function; when the check fails, Qt Test skips that function instead of
  // letting it write to an unusable directory.
  void init() { QVERIFY(mDir.isValid()); }
  void exportWritesA16BitPngWithTheTextEntries();
  void exportOfTheDisplayImageWritesTheShownPicture();
  void exportAppendsTheExtensionUnlessItIsThere();
  void exportWithoutAStoredImageFails();
  void a16BitPngOpensWithItsTextsAndIsShownAtOnce();
  void an8BitPngIsShownAsStored();
  void a16BitTiffOpensItsSamples();
  void aJpegOpensAsAnEightBitPicture();
  void pathsAreCheckedBeforeTheContentIsTouched();
  void unreadableAndUnsupportedFilesLeaveTheContainerEmpty();
  void encodedBytesOpenAsProfileSamples();
  void matricesOpenByTheirType();

 private:
  // Builds the name without creating or checking the file, so it also serves for files that must
  // not exist.
  QString path(const QString& aName) const { return mDir.filePath(aName); }
  // Removes the directory and the files in it when the test object is destroyed.
  QTemporaryDir mDir;
};

void ImageFilesTest::exportWritesA16BitPngWithTheTextEntries() {
  ImageContainer container;
  const std::vector<uint16_t> samples = samples16(30, 7);
  QVERIFY(container.openProfileData(samples.data(), 30, 7));
  // The name has no extension, so the file is expected as profile.png. The final false exports the
  // stored 16-bit samples; true would export the display image.
  QVERIFY(container.exportToFile(path("profile"), identity(), 100, false));
  const QString file = path("profile.png");

  QImageReader reader(file);
  QVERIFY(reader.textKeys().contains("Company"));
  QVERIFY(reader.textKeys().contains("SensorModel"));
  QCOMPARE(reader.text("Company"), kCompany);
  QCOMPARE(reader.text("SensorModel"), kSensorModel);
  const QImage read = reader.read();
  QCOMPARE(read.format(), QImage::Format_Grayscale16);
  // The last pixel, row 6 and column 29, has index 209 and the value 1000 + 97 * 209 = 21273. A
  // wrong row stride or swapped bytes would change it.
  QCOMPARE(reinterpret_cast<const uint16_t*>(read.constScanLine(6))[29], samples[6 * 30 + 29]);

  // Second opinion from a reader that shares no code with Qt, so an error common to Qt's writing
  // and reading cannot hide. Colour type 0 is greyscale in PNG.
  const QStringList chunks = readPngIndependently(file);
  QVERIFY2(chunks.contains("header 30x7 depth 16 colour 0"), qPrintable(chunks.join('|')));
  QVERIFY2(chunks.contains("Company=" + kCompany), qPrintable(chunks.join('|')));
  QVERIFY2(chunks.contains("SensorModel=" + kSensorModel), qPrintable(chunks.join('|')));
}

void ImageFilesTest::exportOfTheDisplayImageWritesTheShownPicture() {
  ImageContainer container;
  const std::vector<uint16_t> samples = samples16(30, 7);
  QVERIFY(container.openProfileData(samples.data(), 30, 7));
  // The export below takes the display image, so the picture is rendered first.
  container.updateImage(false);
  QVERIFY(container.exportToFile(path("shown.png"), identity(), 100, true));
  const QStringList chunks = readPngIndependently(path("shown.png"));
  QVERIFY2(chunks.contains("header 30x7 depth 8 colour 0"), qPrintable(chunks.join('|')));
  QVERIFY(chunks.contains("Company=" + kCompany));
  QImage read(path("shown.png"));
  // QImage equality also compares formats, and the PNG reader may pick another 8-bit format, hence
  // the conversion before comparing.
  QCOMPARE(read.convertToFormat(QImage::Format_Grayscale8), container.getDisplayImage());
}

void ImageFilesTest::exportAppendsTheExtensionUnlessItIsThere() {
  ImageContainer container;
  const std::vector<uint16_t> samples = samples16(10, 2);
  QVERIFY(container.openProfileData(samples.data(), 10, 2));
  // The extension is matched without regard to case, so the name is used as given. In contrast,
  // ".tif" below does not count as the PNG extension and becomes name.tif.png.
  QVERIFY(container.exportToFile(path("CAPITALS.PNG"), {}, 100, false));
  QVERIFY(QFile::exists(path("CAPITALS.PNG")));
  QVERIFY(!QFile::exists(path("CAPITALS.PNG.png")));
  QVERIFY(container.exportToFile(path("name.tif"), {}, 100, false));
  QVERIFY(QFile::exists(path("name.tif.png")));
}

void ImageFilesTest::exportWithoutAStoredImageFails() {
  ImageContainer container;
  // Supplies a 4 x 4 live frame, which can be displayed but does not count as a stored image. The
  // export with false therefore has nothing to write, and must not leave a file behind.
  QVERIFY(container.openImageData(std::vector<uint8_t>(16, 5), 4, 4, 0, 0, 4, 4, 1, 1, 9, 9, 9));
  container.updateImage(false);
  QVERIFY(!container.exportToFile(path("live"), identity(), 100, false));
  QVERIFY(!QFile::exists(path("live.png")));
  // The live frame as shown can be written.
  QVERIFY(container.exportToFile(path("live"), identity(), 100, true));
  // With neither samples nor a frame there is no display image either, so even the export with
  // true is refused.
  ImageContainer empty;
  QVERIFY(!empty.exportToFile(path("empty"), identity(), 100, true));
}

void ImageFilesTest::a16BitPngOpensWithItsTextsAndIsShownAtOnce() {
  const std::vector<uint16_t> samples = samples16(40, 9);
  {
    // The writing container ends with this block, so the one opened next can get its samples and
    // texts from the file alone.
    ImageContainer writer;
    QVERIFY(writer.openProfileData(samples.data(), 40, 9));
    QVERIFY(writer.exportToFile(path("saved.png"), identity(), 100, false));
  }
  ImageContainer container;
  QHash<QString, QString> texts;
  QVERIFY(container.openFile(path("saved.png"), texts));
  QCOMPARE(texts.value("Company"), kCompany);
  QCOMPARE(texts.value("SensorModel"), kSensorModel);
  QCOMPARE(container.getMetaData(), texts);
  QCOMPARE(container.getImageSize(), QSize(40, 9));
  QCOMPARE(container.getSourceData(), samples);
  // QPoint takes x before y: (39, 8) is index 8 * 40 + 39 = 359, the last sample, 35823.
  QCOMPARE(container.getPixelValue(QPoint(39, 8)), int(samples.back()));
  // No updateImage() call comes before this: openFile() itself must have produced the display
  // image for 16-bit samples, and sized the overlay to match.
  const QImage shown = container.getDisplayImage();
  QCOMPARE(shown.size(), QSize(40, 9));
  QCOMPARE(container.getOverlayImage().size(), QSize(40, 9));
  // Round trip: written again, the samples are the same.
  QVERIFY(container.exportToFile(path("again.png"), {}, 100, false));
  ImageContainer again;
  QVERIFY(again.openFile(path("again.png")));
  QCOMPARE(again.getSourceData(), samples);
}

void ImageFilesTest::an8BitPngIsShownAsStored() {
  QImage picture(16, 4, QImage::Format_Grayscale8);
  for (int y = 0; y < 4; ++y) {
    // Gives 64 different greys from 0 to 243, so a shifted, mirrored or rescaled picture cannot
    // compare equal.
    for (int x = 0; x < 16; ++x) picture.scanLine(y)[x] = uchar(16 * x + y);
  }
  picture.setText("Company", kCompany);
  QVERIFY(picture.save(path("picture.png"), "PNG"));

  ImageContainer container;
  // The earlier 8 x 2 profile gives the overlay a size unlike the picture's 16 x 4, so the check
  // further down can tell a kept overlay from a resized one.
  const std::vector<uint16_t> samples = samples16(8, 2);
  QVERIFY(container.openProfileData(samples.data(), 8, 2));
  container.clearOverlay();
  QHash<QString, QString> texts;
  QVERIFY(container.openFile(path("picture.png"), texts));
  QCOMPARE(texts.value("Company"), kCompany);
  QCOMPARE(container.getImageSize(), QSize(16, 4));
  // 16 * 15 + 3 = 243, the stored byte itself. An 8-bit file is not widened to 16 bits here,
  // unlike 8-bit encoded bytes passed to openProfileData().
  QCOMPARE(container.getPixelValue(QPoint(15, 3)), 243);
  QCOMPARE(container.getPixelValue(QPoint(0, 0)), 0);
  QCOMPARE(container.getDisplayImage(), picture.convertToFormat(QImage::Format_Grayscale8));
  // The overlay is left as it was.
  QCOMPARE(container.getOverlayImage().size(), QSize(8, 2));
  // A render does not replace the picture.
  container.setImageUpdate(true);
  container.updateImage(false);
  QCOMPARE(container.getDisplayImage(), picture.convertToFormat(QImage::Format_Grayscale8));
  // Written as stored.
  QVERIFY(container.exportToFile(path("picture-out"), {}, 100, false));
  QCOMPARE(QImage(path("picture-out.png")).convertToFormat(QImage::Format_Grayscale8),
           picture.convertToFormat(QImage::Format_Grayscale8));
}

void ImageFilesTest::a16BitTiffOpensItsSamples() {
  cv::Mat matrix(5, 12, CV_16UC1);
  for (int y = 0; y < 5; ++y) {
    // The values run from 40000 to 41104, all above 32767, so treating the samples as signed would
    // turn them negative. OpenCV indexes by row and then column, the reverse of QPoint and QSize.
    for (int x = 0; x < 12; ++x) matrix.at<uint16_t>(y, x) = uint16_t(40000 + 100 * x + y);
  }
  // imwrite() chooses the encoder by the extension; the capitals also check that openFile()
  // accepts ".TIF".
  QVERIFY(cv::imwrite(path("heights.TIF").toStdString(), matrix));
  ImageContainer container;
  QVERIFY(container.openFile(path("heights.TIF")));
  QCOMPARE(container.getImageSize(), QSize(12, 5));
  QCOMPARE(container.getPixelValue(QPoint(11, 4)), 40000 + 1100 + 4);
  QCOMPARE(container.getDisplayImage().size(), QSize(12, 5));
}

void ImageFilesTest::aJpegOpensAsAnEightBitPicture() {
  QImage picture(16, 16, QImage::Format_Grayscale8);
  picture.fill(200);
  picture.setText("Description", "flat");
  QVERIFY(picture.save(path("camera.jpeg"), "JPEG", 100));
  ImageContainer container;
  QHash<QString, QString> texts;
  QVERIFY(container.openFile(path("camera.jpeg"), texts));
  QCOMPARE(container.getImageSize(), QSize(16, 16));
  // JPEG is lossy, so one grey level of deviation is allowed even for a flat picture at quality
  // 100.
  QVERIFY(std::abs(container.getPixelValue(QPoint(8, 8)) - 200) <= 1);
  QCOMPARE(container.getDisplayImage().size(), QSize(16, 16));
  QCOMPARE(texts.value("Description"), QStringLiteral("flat"));
}

void ImageFilesTest::pathsAreCheckedBeforeTheContentIsTouched() {
  ImageContainer container;
  const std::vector<uint16_t> samples = samples16(8, 2);
  QVERIFY(container.openProfileData(samples.data(), 8, 2));
  QImage picture(4, 4, QImage::Format_Grayscale8);
  picture.fill(1);
  // The same valid picture is saved under both names, so it is the path and not the content that
  // decides between refusal and success.
  QVERIFY(picture.save(path("picture.bmp"), "BMP"));
  QVERIFY(picture.save(path("picture.PNG"), "PNG"));
  QVERIFY(!container.openFile(path("picture.bmp")));
  QVERIFY(!container.openFile(QString()));
  // Still the 8 x 2 profile: a path refused by its extension, or an empty one, leaves the previous
  // content in place. A file that passes this check but cannot be read clears it, as the next test
  // shows.
  QCOMPARE(container.getImageSize(), QSize(8, 2));
  QCOMPARE(container.getSourceData(), samples);
  QVERIFY(container.openFile(path("picture.PNG")));
  QCOMPARE(container.getImageSize(), QSize(4, 4));
}

void ImageFilesTest::unreadableAndUnsupportedFilesLeaveTheContainerEmpty() {
  const std::vector<uint16_t> samples = samples16(8, 2);
  QFile garbage(path("garbage.png"));
  QVERIFY(garbage.open(QIODevice::WriteOnly));
  garbage.write("not an image");
  garbage.close();
  // A float TIFF is a valid file, but its samples are neither 8 nor 16 bit, so it reaches the
  // refusal by sample type rather than a decoding error.
  cv::Mat floats(3, 3, CV_32FC1, cv::Scalar(1.5f));
  QVERIFY(cv::imwrite(path("floats.tif").toStdString(), floats));

  ImageContainer container;
  QVERIFY(container.openProfileData(samples.data(), 8, 2));
  QVERIFY(!container.openFile(path("garbage.png")));
  QVERIFY(container.getSourceData().empty());
  QVERIFY(!container.openFile(path("missing.png")));

  // Filled again, because the container is already empty after the garbage file and the next
  // emptiness check would prove nothing.
  QVERIFY(container.openProfileData(samples.data(), 8, 2));
  // Has to be registered before the call that warns. It also makes the warning mandatory: Qt Test
  // fails the function if no matching message arrives.
  QTest::ignoreMessage(QtWarningMsg,
                       QRegularExpression("^openFile unsupported image format type! \\d+$"));
  QVERIFY(!container.openFile(path("floats.tif")));
  QVERIFY(container.getSourceData().empty());
  QCOMPARE(container.getImageSize(), QSize(0, 0));
}

void ImageFilesTest::encodedBytesOpenAsProfileSamples() {
  const std::vector<uint16_t> samples = samples16(6, 3);
  // The image uses the vector's memory without copying, so samples must outlive it. The stride of
  // 12 is 6 pixels of 2 bytes.
  QImage image16(reinterpret_cast<const uchar*>(samples.data()), 6, 3, 12,
                 QImage::Format_Grayscale16);
  QByteArray png16;
  {
    // The block closes the buffer before png16 is used. With no file name to go by, save() needs
    // the format spelled out.
    QBuffer buffer(&png16);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QVERIFY(image16.save(&buffer, "PNG"));
  }
  ImageContainer container;
  QVERIFY(container.openProfileData(QVariant(png16)));
  QCOMPARE(container.getImageSize(), QSize(6, 3));
  QCOMPARE(container.getSourceData(), samples);
  container.updateImage(false);
  QCOMPARE(container.getDisplayImage().size(), QSize(6, 3));

  // An 8-bit image becomes 16-bit samples of the same grey.
  QImage image8(5, 2, QImage::Format_Grayscale8);
  image8.fill(3);
  QByteArray png8;
  {
    QBuffer buffer(&png8);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QVERIFY(image8.save(&buffer, "PNG"));
  }
  QVERIFY(container.openProfileData(QVariant(png8)));
  QCOMPARE(container.getImageSize(), QSize(5, 2));
  // Multiplying by 257 repeats the byte in both halves, 3 becoming 0x0303 = 771, and maps 255 to
  // 65535, so the full 8-bit range fills the 16-bit one.
  QCOMPARE(container.getPixelValue(QPoint(4, 1)), 3 * 257);

  // An invalid variant is refused before the image is touched, so the 5 x 2 image stays.
  QVERIFY(!container.openProfileData(QVariant()));
  QCOMPARE(container.getImageSize(), QSize(5, 2));
  // Bytes that do not decode leave an empty image and still answer true.
  QVERIFY(container.openProfileData(QVariant(QByteArray("no image"))));
  QCOMPARE(container.getImageSize(), QSize(0, 0));
  QVERIFY(container.getSourceData().empty());
}

void ImageFilesTest::matricesOpenByTheirType() {
  ImageContainer container;
  cv::Mat bytes(2, 3, CV_8UC1, cv::Scalar(9));
  // Profile data must be 16 bit: this 8-bit matrix is refused here, yet openMat() accepts it
  // below.
  QVERIFY(!container.openProfileData(bytes));
  QVERIFY(!container.openProfileData(cv::Mat()));
  cv::Mat samples(2, 3, CV_16UC1, cv::Scalar(4000));
  // A region of a larger matrix: its rows are not continuous.
  cv::Mat larger(4, 8, CV_16UC1, cv::Scalar(1));
  // The region covers columns 2 to 4 of rows 1 and 2, surrounded by ones. Reading six samples
  // straight through memory would pick up ones after the first three, so the rows must be copied
  // one at a time.
  samples.copyTo(larger(cv::Rect(2, 1, 3, 2)));
  QVERIFY(container.openProfileData(larger(cv::Rect(2, 1, 3, 2))));
  QCOMPARE(container.getSourceData(), std::vector<uint16_t>(6, 4000));
  QVERIFY(!container.openMat(cv::Mat()));
  QVERIFY(container.openMat(bytes));
  QCOMPARE(container.getPixelValue(QPoint(2, 1)), 9);
  QCOMPARE(container.getDisplayImage().pixelColor(2, 1), QColor(9, 9, 9));

  // Other formats view the bytes with red and blue swapped in place.
  cv::Mat pixels(1, 2, CV_8UC2);
  // On a little-endian machine these bytes form 0x001f, pure blue in 5-6-5. Swapping red and blue
  // gives 0xf800, which reads back as QColor(255, 0, 0).
  pixels.at<cv::Vec2b>(0, 0) = cv::Vec2b(0x1f, 0x00);
  QImage view;
  container.matToQImage(pixels, view, QImage::Format_RGB16);
  QCOMPARE(view.size(), QSize(2, 1));
  // The view shares the matrix's memory, so pixels must outlive it, and the swap changes the
  // matrix too. constBits() is used because it does not detach the image into a copy of its own.
  QCOMPARE(view.constBits(), pixels.data);
  QCOMPARE(view.pixelColor(0, 0), QColor(255, 0, 0));
}

QTEST_GUILESS_MAIN(ImageFilesTest)
#include "zq_image_files_test.moc"
