// The scene document as outside input: corrupted and hostile documents load nothing and say
// so, every value Qt writes is read back, and a bounded mutation run with a fixed seed stands
// in for a fuzz target (the fuzz lane builds no Qt code).
#include "zq/viewmodels/zq_scene_document_reader.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>
#include <QRegularExpression>
#include <QTest>
#include <QTransform>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <tuple>

#include "zq/viewmodels/zq_graphics_scene.h"

namespace {
// Runs aWrite on a stream of Qt's default version, the same one pathEntry names unless told
// otherwise, so bytes and label agree.
QByteArray written(const std::function<void(QDataStream&)>& aWrite) {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  aWrite(out);
  return bytes;
}

template <class T>
QByteArray bytesOf(const T& aValue) {
  return written([&aValue](QDataStream& aOut) { aOut << aValue; });
}

QString base64(const QByteArray& aBytes) { return QString::fromLatin1(aBytes.toBase64()); }

// Yields eight elements: a move, a line, three for the curve, the line closeSubpath adds back to
// (10, 10), then a move and a line. The second subpath therefore starts at index 6.
QPainterPath samplePath() {
  QPainterPath path;
  path.moveTo(10, 10);
  path.lineTo(40, 12);
  path.cubicTo(50, 20, 60, 40, 30, 50);
  path.closeSubpath();
  path.moveTo(70, 70);
  path.lineTo(80, 90);
  return path;
}

QPen samplePen() {
  QPen pen(QBrush(QColor(200, 30, 40)), 3.5, Qt::DashDotLine, Qt::RoundCap, Qt::BevelJoin);
  return pen;
}

QBrush sampleBrush() {
  QRadialGradient gradient(QPointF(100, 100), 100);
  gradient.setColorAt(0, QColor(0, 250, 0, 40));
  gradient.setColorAt(1, QColor(0, 250, 0, 90));
  return QBrush(gradient);
}

// A path item entry with these serialised values in place of the sound ones.
QJsonObject pathEntry(const QByteArray& aPath, const QByteArray& aPos, const QByteArray& aBrush,
                      const QByteArray& aPen, int aVersion = QDataStream().version()) {
  QJsonObject entry;
  entry.insert("type", "PathItem");
  entry.insert("path", base64(aPath));
  entry.insert("pos", base64(aPos));
  entry.insert("brush", base64(aBrush));
  entry.insert("pen", base64(aPen));
  entry.insert("uuid", QUuid::createUuid().toString());
  entry.insert("id", "A");
  entry.insert("label", "path");
  entry.insert("layer", "1");
  entry.insert("customId", "");
  // Only the label follows aVersion; the caller has already written the blobs, so a row can pair
  // sound bytes with a wrong version.
  entry.insert("dataStreamVersion", aVersion);
  return entry;
}

QJsonObject soundEntry() {
  return pathEntry(bytesOf(samplePath()), bytesOf(QPointF(3, 4)), bytesOf(sampleBrush()),
                   bytesOf(samplePen()));
}

// The sound item0 stands beside the entry under test, so a load that keeps the good items and
// skips the bad one is noticed.
QJsonDocument documentOf(const QJsonObject& aEntry) {
  QJsonObject object;
  object.insert("item0", soundEntry());
  object.insert("item1", aEntry);
  return QJsonDocument(object);
}

// Hand-made path blobs: a count, elements (type, x, y), the current subpath's start, the fill.
QByteArray pathBlob(qint32 aCount, const QVector<std::tuple<qint32, double, double>>& aElements,
                    qint32 aStart = 0, qint32 aFill = 0) {
  // aCount is written as given, independent of aElements, so a blob can promise more elements than
  // it holds.
  return written([&](QDataStream& aOut) {
    aOut << aCount;
    for (const auto& [type, x, y] : aElements) {
      aOut << type << x << y;
    }
    aOut << aStart << aFill;
  });
}

// Keeps the order in which Qt streams a pen: style word, cosmetic flag, width, brush, miter limit,
// dash count, dashes, dash offset, default-width flag. aCount may differ from the number of dashes
// written.
QByteArray penWithDashes(quint32 aCount, const QVector<double>& aDashes) {
  return written([&](QDataStream& aOut) {
    aOut << quint16(Qt::CustomDashLine | Qt::FlatCap | Qt::MiterJoin) << false << 2.0
         << QBrush(Qt::red) << 2.0 << aCount;
    for (double dash : aDashes) {
      aOut << dash;
    }
    aOut << 0.0 << false;
  });
}

QByteArray gradientBrushWithStops(quint32 aCount) {
  return written([&](QDataStream& aOut) {
    // The four integers are gradient type, spread, coordinate mode and interpolation mode. No stop
    // follows aCount; the two end points come directly after it.
    aOut << quint8(Qt::LinearGradientPattern) << QColor(Qt::black) << qint32(0) << qint32(0)
         << qint32(0) << qint32(0) << aCount << QPointF(0, 0) << QPointF(1, 1) << QTransform();
  });
}

// Replaces the Qt message handler for the lifetime of the object and puts the earlier one back at
// the end. QTest's own handler is bypassed meanwhile, so QTest::ignoreMessage cannot be used in
// that scope.
class CQuietWarnings {
 public:
  CQuietWarnings() : mPrevious(qInstallMessageHandler(&CQuietWarnings::drop)) {}
  ~CQuietWarnings() { qInstallMessageHandler(mPrevious); }

 private:
  static void drop(QtMsgType, const QMessageLogContext&, const QString&) {}
  QtMessageHandler mPrevious;
};
}  // namespace

// The round-trip test calls the reader directly to compare the decoded values; the other tests go
// through CGraphicsScene::loadSettings, so they also see what reaches the scene. QTest runs a slot
// once for each row of its "_data" partner.
class SceneDocumentReaderTest : public QObject {
  Q_OBJECT

 private slots:
  void whatQtWritesIsReadBack_data() {
    QTest::addColumn<QBrush>("brush");
    QTest::addColumn<QPen>("pen");
    QLinearGradient linear(QPointF(0, 0), QPointF(10, 20));
    linear.setColorAt(0.25, Qt::red);
    linear.setSpread(QGradient::ReflectSpread);
    QConicalGradient conical(QPointF(5, 5), 30);
    // A colour is streamed with its colour model, so an HSV stop takes another branch than the RGB
    // ones.
    conical.setColorAt(1, QColor::fromHsv(200, 100, 50));
    conical.setCoordinateMode(QGradient::ObjectMode);
    QBrush transformed(Qt::Dense3Pattern);
    transformed.setTransform(QTransform().rotate(30).scale(2, 3));
    QPen custom(Qt::blue);
    // Setting a pattern also turns the pen style into Qt::CustomDashLine; the four numbers are
    // dash and gap in turn, in units of the pen width.
    custom.setDashPattern({4, 2, 1, 2});
    custom.setCosmetic(true);
    QTest::newRow("scene defaults") << QBrush() << QPen();
    QTest::newRow("class area") << sampleBrush() << samplePen();
    QTest::newRow("linear, custom dashes") << QBrush(linear) << custom;
    // Components outside 0 to 1 (1.5 and -0.1) make Qt store the colour in its extended RGB form
    // instead of clamping it.
    QTest::newRow("conical, extended colour")
        << QBrush(conical) << QPen(QColor::fromRgbF(1.5, 0.2, -0.1), 0);
    QTest::newRow("pattern with transform, pen of a gradient")
        << transformed << QPen(QBrush(linear), 7, Qt::DotLine, Qt::SquareCap, Qt::SvgMiterJoin);
  }
  void whatQtWritesIsReadBack() {
    QFETCH(QBrush, brush);
    QFETCH(QPen, pen);
    QJsonObject object;
    object.insert("item0", pathEntry(bytesOf(samplePath()), bytesOf(QPointF(-3.5, 1e6)),
                                     bytesOf(brush), bytesOf(pen)));
    // An empty path is streamed as a zero count alone, without subpath start and fill rule, so the
    // reader has to accept that shorter form.
    object.insert("item1", pathEntry(bytesOf(QPainterPath()), bytesOf(QPointF()), bytesOf(brush),
                                     bytesOf(pen), QDataStream::Qt_5_0));
    QJsonObject rect;
    rect.insert("type", "RectDataItem");
    // The negative width must come back as it is; a normalised rectangle would fail the comparison
    // below.
    rect.insert("rect", base64(bytesOf(QRectF(1, 2, -3, 4))));
    rect.insert("data", "label");
    rect.insert("dataStreamVersion", QDataStream::Qt_5_6);
    object.insert("item2", rect);
    QVector<CSceneDocumentReader::SItem> items;
    QString error;
    QVERIFY2(CSceneDocumentReader::read(QJsonDocument(object), items, error), qPrintable(error));
    // QJsonObject keeps its keys sorted, so item0, item1 and item2 arrive in this order and can be
    // checked by index.
    QCOMPARE(items.size(), 3);
    QCOMPARE(items[0].path, samplePath());
    QCOMPARE(items[0].pos, QPointF(-3.5, 1e6));
    QCOMPARE(items[0].brush, brush);
    QCOMPARE(items[0].pen, pen);
    QCOMPARE(items[0].id, QString("A"));
    QVERIFY(items[1].path.isEmpty());
    QCOMPARE(items[2].kind, CSceneDocumentReader::SItem::ERectData);
    QCOMPARE(items[2].rect, QRectF(1, 2, -3, 4));
    QCOMPARE(items[2].data, QString("label"));
  }

  // Each row spoils one aspect of item1 and names the text that the warning must contain: the
  // quoted member for a bad blob, otherwise a word of the cause.
  void aCorruptedDocumentLoadsNothingAndSaysSo_data() {
    QTest::addColumn<QJsonObject>("entry");
    QTest::addColumn<QString>("reason");
    const QByteArray path = bytesOf(samplePath());
    const QByteArray pos = bytesOf(QPointF(3, 4));
    const QByteArray brush = bytesOf(sampleBrush());
    const QByteArray pen = bytesOf(samplePen());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    using E = std::tuple<qint32, double, double>;
    // The first number is QPainterPath's element type: 0 move, 1 line, 2 curve, 3 curve data.
    const E move{0, 1, 1};
    const E line{1, 5, 5};

    QJsonObject badBase64 = soundEntry();
    // Qt's lenient Base64 decoding skips characters such as '*', so only a strict decoder reports
    // this text.
    badBase64.insert("path", "AAAA*AAA");
    QTest::newRow("bad Base64") << badBase64 << QString("not Base64");
    QJsonObject number = soundEntry();
    // QJsonValue::toString() turns a number into an empty string, so the JSON type has to be
    // checked before the text is used.
    number.insert("pen", 12);
    QTest::newRow("a number for a blob") << number << QString("not a text");
    QJsonObject missing = soundEntry();
    missing.remove("pos");
    QTest::newRow("a blob missing") << missing << QString("missing");
    // The last field is the four-byte fill rule; three bytes less leave one byte of it.
    QTest::newRow("truncated path")
        << pathEntry(path.left(path.size() - 3), pos, brush, pen) << QString("\"path\"");
    // The point's 16 bytes decode well; the one byte left over is the only sign of damage.
    QTest::newRow("trailing bytes") << pathEntry(path, pos + "x", brush, pen) << QString("\"pos\"");
    // Nine bytes hold the style word (2), the cosmetic flag (1) and six of the width's eight
    // bytes.
    QTest::newRow("truncated pen")
        << pathEntry(path, pos, brush, pen.left(9)) << QString("\"pen\"");
    QTest::newRow("empty brush") << pathEntry(path, pos, QByteArray(), pen) << QString("\"brush\"");
    // At 20 bytes an element this count claims about 43 GB, while the blob has 32 bytes.
    QTest::newRow("path count 2^31 - 1")
        << pathEntry(pathBlob(0x7fffffff, {move}), pos, brush, pen) << QString("\"path\"");
    QTest::newRow("negative path count")
        << pathEntry(pathBlob(-5, {move}), pos, brush, pen) << QString("\"path\"");
    // After two elements only the eight bytes of start and fill rule remain, too few for a third
    // element of 20.
    QTest::newRow("count above the elements")
        << pathEntry(pathBlob(3, {move, line}), pos, brush, pen) << QString("\"path\"");
    // The subpath start is 1, the index of the move, so the leading line is the only rule broken.
    QTest::newRow("first element a line")
        << pathEntry(pathBlob(2, {line, move}, 1), pos, brush, pen) << QString("\"path\"");
    // A curve element needs two curve-data elements after it; here a line follows.
    QTest::newRow("curve without its data")
        << pathEntry(pathBlob(3, {move, E{2, 3, 3}, line}), pos, brush, pen) << QString("\"path\"");
    QTest::newRow("element type 7")
        << pathEntry(pathBlob(2, {move, E{7, 3, 3}}), pos, brush, pen) << QString("\"path\"");
    QTest::newRow("subpath start beyond the elements")
        << pathEntry(pathBlob(2, {move, line}, 2), pos, brush, pen) << QString("\"path\"");
    // Index 1 lies within the two elements but names a line, and a subpath starts at a move.
    QTest::newRow("subpath start on a line")
        << pathEntry(pathBlob(2, {move, line}, 1), pos, brush, pen) << QString("\"path\"");
    QTest::newRow("fill rule 9") << pathEntry(pathBlob(2, {move, line}, 0, 9), pos, brush, pen)
                                 << QString("\"path\"");
    QTest::newRow("not-a-number vertex")
        << pathEntry(pathBlob(2, {move, E{1, nan, 2}}), pos, brush, pen) << QString("\"path\"");
    QTest::newRow("vertex at 1e300")
        << pathEntry(pathBlob(2, {move, E{1, 1e300, 2}}), pos, brush, pen) << QString("\"path\"");
    QTest::newRow("dash count 2^32 - 1")
        << pathEntry(path, pos, brush, penWithDashes(0xffffffffu, {1, 2})) << QString("\"pen\"");
    // Dashes count in pen widths, so with width 2 one period is 4e-9 long: a line of 100 would
    // break into 25 billion periods.
    QTest::newRow("dashes far below a pixel")
        << pathEntry(path, pos, brush, penWithDashes(2, {1e-9, 1e-9})) << QString("\"pen\"");
    // The sum is a positive 2, so a check of the total length alone would let this pattern pass.
    QTest::newRow("negative dash")
        << pathEntry(path, pos, brush, penWithDashes(2, {-1, 3})) << QString("\"pen\"");
    // Read as a signed 32-bit number, this count is negative and would slip under a plain upper
    // limit.
    QTest::newRow("gradient stop count 2^31")
        << pathEntry(path, pos, gradientBrushWithStops(0x80000000u), pen) << QString("\"brush\"");
    // Qt writes this brush itself, with the image embedded; the reader refuses it for its kind,
    // not for damage.
    QTest::newRow("texture brush")
        << pathEntry(path, pos, bytesOf(QBrush(QImage(4, 4, QImage::Format_RGB32))), pen)
        << QString("\"brush\"");
    // 0x63 is 99 and replaces the first byte, which holds the style; the remaining bytes stay as
    // they were.
    QTest::newRow("brush style 99")
        << pathEntry(path, pos, "\x63" + brush.mid(1), pen) << QString("\"brush\"");
    QTest::newRow("pen width 1e9")
        << pathEntry(path, pos, brush, bytesOf(QPen(QBrush(Qt::red), 1e9))) << QString("\"pen\"");
    // The lambda is called at once, because QJsonObject::remove does not return the object that
    // the row needs.
    QTest::newRow("no stream version") << [&] {
      QJsonObject e = soundEntry();
      e.remove("dataStreamVersion");
      return e;
    }() << QString("version");
    QTest::newRow("stream version of Qt 4.8")
        << pathEntry(path, pos, brush, pen, QDataStream::Qt_4_8) << QString("version");
    QTest::newRow("stream version from the future")
        << pathEntry(path, pos, brush, pen, QDataStream::Qt_DefaultCompiledVersion + 1)
        << QString("version");
    QJsonObject rect;
    rect.insert("type", "RectDataItem");
    // A rectangle takes four doubles, 32 bytes; 30 leave the height two bytes short.
    rect.insert("rect", base64(bytesOf(QRectF(1, 2, 3, 4)).left(30)));
    rect.insert("dataStreamVersion", QDataStream().version());
    QTest::newRow("truncated rectangle") << rect << QString("\"rect\"");
  }
  void aCorruptedDocumentLoadsNothingAndSaysSo() {
    QFETCH(QJsonObject, entry);
    QFETCH(QString, reason);
    CGraphicsScene scene;
    const int before = scene.items().size();
    // Has to come before the load: QTest swallows the matching warning and fails the row if none
    // arrives.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^loadSettings: .*item1: .*" +
                                                          QRegularExpression::escape(reason)));
    QVERIFY(!scene.loadSettings(documentOf(entry)));
    // An unchanged count shows that the sound item0 was not added before item1 was refused.
    QCOMPARE(scene.items().size(), before);
  }

  // The loop includes kMaxItems and so makes one member too many. None of the keys starts with
  // "item", so the limit must count all members, not just those that would be loaded.
  void absurdlyManyMembersLoadNothing() {
    QJsonObject object;
    // Keys in sorted order: each insert appends.
    for (int i = 0; i <= CSceneDocumentReader::kMaxItems; ++i) {
      // Six padded digits make text order equal number order: k000009 comes before k000010.
      object.insert(QStringLiteral("k%1").arg(i, 6, 10, QChar('0')), i);
    }
    CGraphicsScene scene;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^loadSettings: .*more than 100000"));
    QVERIFY(!scene.loadSettings(QJsonDocument(object)));
    QCOMPARE(scene.items().size(), 0);
  }

  // Unknown content is no error: loading succeeds with an empty scene. The "*" in item0 would be
  // bad Base64 if the path of a text item were decoded, and "other" holds a sound entry that only
  // its key keeps out.
  void otherTypesAndMembersArePassedOver() {
    QJsonObject object;
    object.insert("item0", QJsonObject{{"type", "TextItem"}, {"path", "*"}});
    object.insert("item1", "text");
    object.insert("item2", QJsonArray{1, 2});
    object.insert("other", soundEntry());
    CGraphicsScene scene;
    QVERIFY(scene.loadSettings(QJsonDocument(object)));
    QCOMPARE(scene.items().size(), 0);
  }

  // Random damage to the blobs and the JSON of a sound document, with a fixed seed: whatever
  // survives the checks must decode and show without a fault (ASan and UBSan watch).
  void mutatedDocumentsNeverFault() {
    // The standard fixes the output of mt19937, so a given seed repeats the same edits on each
    // platform.
    std::mt19937 random(75);
    QJsonObject rect;
    rect.insert("type", "RectDataItem");
    rect.insert("rect", base64(bytesOf(QRectF(1, 2, 3, 4))));
    rect.insert("data", "label");
    rect.insert("dataStreamVersion", QDataStream().version());
    const QVector<QJsonObject> seeds = {soundEntry(), rect};
    const char* blobKeys[] = {"path", "pos", "brush", "pen", "rect"};
    // Most rounds may end in a refusal, and each would log a warning.
    CQuietWarnings quiet;
    CGraphicsScene scene;
    QImage canvas(64, 64, QImage::Format_ARGB32);
    int loaded = 0;
    QElapsedTimer clock;
    clock.start();
    // Ends after 4000 rounds or eight seconds, whichever comes first, which bounds slow sanitizer
    // runs.
    for (int round = 0; round < 4000 && clock.elapsed() < 8000; ++round) {
      QJsonObject entry = seeds[random() % seeds.size()];
      const QString key = QLatin1String(blobKeys[random() % 5]);
      // The path entry has four of the five keys and the rectangle one, so about half of the
      // rounds are skipped here.
      if (!entry.contains(key)) {
        continue;
      }
      QByteArray blob = QByteArray::fromBase64(entry.value(key).toString().toLatin1());
      const int edits = 1 + int(random() % 4);
      for (int e = 0; e < edits; ++e) {
        // An empty blob, possible after a truncation, would mean a modulo by zero; position 0
        // still suits the insert, remove and replace cases.
        const int at = blob.isEmpty() ? 0 : int(random() % blob.size());
        switch (random() % 6) {
          case 0:
            if (!blob.isEmpty()) blob[at] = char(blob[at] ^ (1 << (random() % 8)));
            break;
          case 1:
            if (!blob.isEmpty()) blob[at] = char(random());
            break;
          case 2:
            blob.insert(at, char(random()));
            break;
          case 3:
            blob.remove(at, 1 + int(random() % 8));
            break;
          case 4:
            blob.truncate(at);
            break;
          // Near the end fewer than four bytes are replaced, so the blob grows.
          default:
            // Counts and types are 32-bit fields: all ones makes them absurd.
            blob.replace(at, 4, QByteArray(4, '\xff'));
            break;
        }
      }
      entry.insert(key, base64(blob));
      // About one document in 16 gets a version from 0 to 23, so that version checks and decoding
      // meet damaged blobs too.
      if (random() % 16 == 0) {
        entry.insert("dataStreamVersion", int(random() % 24));
      }
      QJsonObject object;
      object.insert("item0", entry);
      if (scene.loadSettings(QJsonDocument(object))) {
        ++loaded;
      }
      if (round % 50 == 0) {
        // What was loaded is painted and measured like the view and the exports do.
        QPainter painter(&canvas);
        scene.render(&painter);
        painter.end();
        scene.itemsBoundingRect();
        // Empties the scene so that items do not pile up over the whole run.
        scene.deleteAllItems();
      }
    }
    qInfo() << "mutated documents loaded:" << loaded;
    QVERIFY(loaded > 0);  // the mutations are not all caught by one check
  }
};

QTEST_MAIN(SceneDocumentReaderTest)
#include "zq_scene_document_reader_test.moc"
