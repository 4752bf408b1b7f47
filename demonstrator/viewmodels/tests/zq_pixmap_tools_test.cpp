/*
 * Exercises the loading, scaling and recolouring of black icon images through the static
 * loadPixmap and colorPixmap of CPixmapTools and through setColor on an object built from a path.
 * The tests paint small images in memory, save them as PNG files in one temporary directory and
 * compare the size, colour or alpha of what comes back. Refused input shows as a null pixmap, so
 * the failure cases test isNull.
 */
#include "zq/viewmodels/zq_pixmap_tools.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>

class PixmapToolsTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir mDir;

  // Returns an empty string when the image cannot be saved.
  QString writeImage(const QString& aName, const QImage& aImage) {
    const QString path = mDir.filePath(aName);
    // The format follows the content, not the suffix, so that ".PNG" and ".svg" hold PNGs.
    return aImage.save(path, "PNG") ? path : QString();
  }

  static QImage square(int aWidth, int aHeight, QRgb aColour) {
    // A new QImage holds uninitialised pixels, so fill has to follow at once.
    QImage image(aWidth, aHeight, QImage::Format_ARGB32);
    image.fill(aColour);
    return image;
  }

 private slots:
  // The saved content is a valid PNG in each row, so a null result comes from the name or the
  // size.
  void pathsAndSizesDecideBeforeTheFileIsRead_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("loads");
    QTest::newRow("capital PNG") << "icon.PNG" << QSize(30, 30) << true;
    QTest::newRow("svg suffix") << "icon.svg" << QSize(30, 30) << false;
    QTest::newRow("jpeg suffix") << "icon.jpeg" << QSize(30, 30) << false;
    QTest::newRow("negative width") << "icon.png" << QSize(-1, 30) << false;
    QTest::newRow("zero size: accepted, scaled to nothing") << "icon.png" << QSize(0, 0) << false;
  }
  void pathsAndSizesDecideBeforeTheFileIsRead() {
    QFETCH(QString, name);
    QFETCH(QSize, size);
    QFETCH(bool, loads);
    const QString path = writeImage(name, square(64, 64, qRgba(0, 0, 0, 255)));
    QVERIFY(!path.isEmpty());
    QCOMPARE(!CPixmapTools::loadPixmap(path, size, Qt::green, Qt::black).isNull(), loads);
  }

  void aMissingFileOrAnInvalidColourGivesANullPixmap() {
    const QString path = writeImage("icon.png", square(8, 8, qRgba(0, 0, 0, 255)));
    QVERIFY(CPixmapTools::loadPixmap(mDir.filePath("none.png"), QSize(8, 8), Qt::green, Qt::black)
                .isNull());
    QVERIFY(CPixmapTools::loadPixmap(path, QSize(8, 8), QColor(), Qt::black).isNull());
    // Here the second colour is the invalid one; the line above passes an invalid fill colour.
    QVERIFY(CPixmapTools::colorPixmap(QPixmap(path), Qt::green, QColor()).isNull());
    QVERIFY(CPixmapTools(mDir.filePath("none.png")).setColor(Qt::green, Qt::black).isNull());
  }

  void scalingKeepsTheAspectRatio_data() {
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("result");
    QTest::newRow("512 x 512") << QSize(512, 512) << QSize(30, 30);
    // The tighter side sets the factor: 30 / 600 = 0.05, and 580 * 0.05 = 29.
    QTest::newRow("600 x 580") << QSize(600, 580) << QSize(30, 29);
  }
  void scalingKeepsTheAspectRatio() {
    QFETCH(QSize, source);
    QFETCH(QSize, result);
    const QString path =
        writeImage("scaled.png", square(source.width(), source.height(), qRgba(0, 0, 0, 255)));
    QCOMPARE(CPixmapTools::loadPixmap(path, QSize(30, 30), Qt::green, Qt::black).size(), result);
  }

  void onlyExactlyOpaqueBlackTakesTheFillColour() {
    QImage image = square(4, 1, qRgba(0, 0, 0, 255));
    // Pixels 1 to 3 each miss the match in one way: half-transparent black, black off by one, and
    // white. They must come out fully transparent.
    image.setPixel(1, 0, qRgba(0, 0, 0, 128));
    image.setPixel(2, 0, qRgba(1, 1, 1, 255));
    image.setPixel(3, 0, qRgba(255, 255, 255, 255));
    const QColor fill(200, 210, 37);
    const QImage result = CPixmapTools::colorPixmap(QPixmap::fromImage(image), fill, Qt::black)
                              .toImage()
                              .convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(result.size(), image.size());
    QCOMPARE(result.pixel(0, 0), fill.rgba());
    QCOMPARE(qAlpha(result.pixel(1, 0)), 0);
    QCOMPARE(qAlpha(result.pixel(2, 0)), 0);
    QCOMPARE(qAlpha(result.pixel(3, 0)), 0);
  }

  // The fill's alpha of 128 replaces the 255 of the black source pixels instead of being forced to
  // opaque.
  void aTranslucentFillKeepsItsAlpha() {
    const QString path = writeImage("alpha.png", square(6, 6, qRgba(0, 0, 0, 255)));
    const QImage result = CPixmapTools(path)
                              .setColor(QColor(200, 210, 37, 128), Qt::black)
                              .toImage()
                              .convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(result.size(), QSize(6, 6));
    for (int y = 0; y < result.height(); ++y) {
      for (int x = 0; x < result.width(); ++x) {
        QCOMPARE(qAlpha(result.pixel(x, y)), 128);
      }
    }
  }
};

QTEST_MAIN(PixmapToolsTest)
#include "zq_pixmap_tools_test.moc"
