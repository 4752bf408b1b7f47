/*
 * Checks the image and path items of the graphics view by their bounds, their vertex squares and
 * the pixels they paint. Most painting runs without a scene: an item draws straight into a small
 * white image, which is then compared or sampled pixel by pixel. Only the test of a replaced image
 * puts its item into a scene, because there the scene's own view of the bounds matters.
 */
#include <QDebug>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QTest>

#include "zq/viewmodels/zq_image_item.h"
#include "zq/viewmodels/zq_path_item.h"

namespace {
// Needs at least one point, since front() is read unconditionally; a single point gives a path
// holding only its moveTo.
QPainterPath polyline(const QVector<QPointF>& aPoints) {
  QPainterPath path;
  path.moveTo(aPoints.front());
  for (int i = 1; i < aPoints.size(); ++i) {
    path.lineTo(aPoints[i]);
  }
  return path;
}

QImage canvas() {
  QImage image(40, 20, QImage::Format_ARGB32);
  image.fill(Qt::white);
  return image;
}

QImage paintedPath(bool aRectsActive, const QPen& aPen) {
  PathItem item;
  item.setPen(aPen);
  item.setPath(polyline({{10, 10}, {30, 10}}));
  item.setRectsActive(aRectsActive);
  const QStyleOptionGraphicsItem option;
  QImage target = canvas();
  QPainter painter(&target);
  item.paint(&painter, &option, nullptr);
  // Painting must end before the image is handed back, as a QImage must not be left with an active
  // painter.
  painter.end();
  return target;
}
}  // namespace

class GraphicsItemsTest : public QObject {
  Q_OBJECT

 private slots:
  void anImageItemIsBoundedByItsImageAndPaintsItAtItsOrigin() {
    ImageItem empty;
    QCOMPARE(empty.boundingRect(), QRectF());
    QCOMPARE(empty.type(), int(QGraphicsItem::UserType));
    QImage target = canvas();
    {
      // The inner scope destroys the painter, which finishes its work on target before the pixels
      // are read.
      QPainter painter(&target);
      empty.paint(&painter, nullptr, nullptr);
    }
    QCOMPARE(target, canvas());

    QImage image(7, 3, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    ImageItem item(image);
    QCOMPARE(item.boundingRect(), QRectF(0, 0, 7, 3));
    {
      QPainter painter(&target);
      item.paint(&painter, nullptr, nullptr);
    }
    // A 7 by 3 image at the origin covers x 0 to 6 and y 0 to 2, so (6, 2) is its last pixel and
    // the next two probes lie just outside.
    QCOMPARE(target.pixelColor(6, 2), QColor(Qt::blue));
    QCOMPARE(target.pixelColor(7, 2), QColor(Qt::white));
    QCOMPARE(target.pixelColor(6, 3), QColor(Qt::white));
  }

  void aReplacedImageOfAnotherSizeMovesTheBounds() {
    QGraphicsScene scene;
    auto* item = new ImageItem(QImage(10, 10, QImage::Format_Grayscale8));
    scene.addItem(item);
    QCOMPARE(scene.itemsBoundingRect(), QRectF(0, 0, 10, 10));
    item->setImage(QImage(30, 5, QImage::Format_Grayscale8));
    QCOMPARE(scene.itemsBoundingRect(), QRectF(0, 0, 30, 5));
    // (25, 2) lies outside the old 10 by 10 bounds and inside the new 30 by 5, so the lookup
    // succeeds only if the scene works with the new bounds.
    QCOMPARE(scene.items(QPointF(25, 2)).size(), 1);
  }

  void verticesCloserThanOneAndAHalfPenWidthsGetNoSquare_data() {
    QTest::addColumn<QVector<QPointF>>("vertices");
    QTest::addColumn<int>("penWidth");
    QTest::addColumn<QVector<QRectF>>("squares");
    QTest::newRow("single point") << QVector<QPointF>{{5, 5}} << 4
                                  << QVector<QRectF>{QRectF(3, 3, 4, 4)};
    // The limit is 6 for width 4. The vertex at 7 is 7 from the last square but only 4 from its
    // predecessor at 3, and the predecessor decides.
    QTest::newRow("0, 3, 7: each too close to its predecessor")
        << QVector<QPointF>{{0, 0}, {3, 0}, {7, 0}} << 4 << QVector<QRectF>{QRectF(-2, -2, 4, 4)};
    QTest::newRow("0, 6, 12: exactly 6 apart")
        << QVector<QPointF>{{0, 0}, {6, 0}, {12, 0}} << 4
        << QVector<QRectF>{QRectF(-2, -2, 4, 4), QRectF(4, -2, 4, 4), QRectF(10, -2, 4, 4)};
    QTest::newRow("width 0: empty squares everywhere")
        << QVector<QPointF>{{1, 1}, {1.5, 1}} << 0
        << QVector<QRectF>{QRectF(1, 1, 0, 0), QRectF(1.5, 1, 0, 0)};
    QTest::newRow("width 1: half a pixel apart gets none")
        << QVector<QPointF>{{1, 1}, {1.5, 1}, {2.5, 1}} << 1
        << QVector<QRectF>{QRectF(0.5, 0.5, 1, 1), QRectF(2, 0.5, 1, 1)};
    // 1.5 * 5 = 7.5 is cut to 7, so the last vertex, exactly 7 from (3, 4), still gets its square.
    QTest::newRow("width 5: spacing 7 truncated, diagonal 5 apart")
        << QVector<QPointF>{{0, 0}, {3, 4}, {10, 4}} << 5
        << QVector<QRectF>{QRectF(-2.5, -2.5, 5, 5), QRectF(7.5, 1.5, 5, 5)};
  }
  void verticesCloserThanOneAndAHalfPenWidthsGetNoSquare() {
    QFETCH(QVector<QPointF>, vertices);
    QFETCH(int, penWidth);
    QFETCH(QVector<QRectF>, squares);
    PathItem item;
    item.setPen(QPen(Qt::red, penWidth));
    item.setPath(polyline(vertices));
    QVERIFY(item.vertexRects().isEmpty());  // squares are off until the creator turns them on
    item.setRectsActive(true);
    const QVector<QRectF> drawn = item.vertexRects();
    QString text;
    // The rectangles are streamed to text so that a failure shows what was returned.
    QDebug(&text) << drawn;
    QVERIFY2(drawn == squares, qPrintable(text));
    QCOMPARE(item.type(), int(QGraphicsPathItem::Type));
  }

  void theSquaresArePaintedUnderThePathInThePenColour() {
    // A flat cap ends the stroke at x = 10: left of it only the vertex square (8 … 12) paints.
    const QPen pen(QBrush(Qt::red), 4, Qt::SolidLine, Qt::FlatCap);
    const QImage marked = paintedPath(true, pen);
    QCOMPARE(marked.pixelColor(8, 9), QColor(Qt::red));
    // The right square spans 28 to 32, past the stroke's flat end at x = 30.
    QCOMPARE(marked.pixelColor(31, 9), QColor(Qt::red));
    QCOMPARE(marked.pixelColor(20, 10), QColor(Qt::red));
    QCOMPARE(marked.pixelColor(20, 5), QColor(Qt::white));
    // With the squares off the same two pixels stay white, which shows that the squares, not the
    // stroke, coloured them.
    const QImage bare = paintedPath(false, pen);
    QCOMPARE(bare.pixelColor(8, 9), QColor(Qt::white));
    QCOMPARE(bare.pixelColor(31, 9), QColor(Qt::white));
    QCOMPARE(bare.pixelColor(20, 10), QColor(Qt::red));
  }
};

QTEST_MAIN(GraphicsItemsTest)
#include "zq_graphics_items_test.moc"
