/*
 * Turns a JSON scene document into a list of path and rectangle items and refuses it as a whole
 * when one of these items is unsound. read() picks out the numbered members and gives each to a
 * CItemDecoder, which decodes the Base64 text of a field, has CBlobCheck walk the bytes, and only
 * then lets QDataStream build the Qt value. The checks follow the layout of Qt's stream operators,
 * so the two must agree. A budget of path elements is shared by all items of the document.
 */
#include "zq/viewmodels/zq_scene_document_reader.h"

#include <QDataStream>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <cmath>
#include <cstring>

namespace {
// Qt 5.0 to the Qt this is built with write these values in one layout; other versions are
// refused rather than guessed at.
constexpr int kOldestStreamVersion = QDataStream::Qt_5_0;
constexpr int kNewestStreamVersion = QDataStream::Qt_DefaultCompiledVersion;

// Walks a QDataStream blob (big-endian, doubles as 8 bytes) and checks it field by field; the
// first failure sticks and every later read yields 0.
class CBlobCheck {
 public:
  explicit CBlobCheck(const QByteArray& aBytes) : mBytes(aBytes) {}

  bool ok() const { return mOk; }
  // Bytes left over count as a failure too, so a blob must hold one value and nothing else.
  bool atEnd() const { return mOk && mPos == mBytes.size(); }
  int remaining() const { return mOk ? mBytes.size() - mPos : 0; }
  void fail() { mOk = false; }

  // The first byte is the highest: 01 02 gives 1 * 256 + 2 = 258. A read past the end changes
  // nothing but the failure flag.
  quint64 unsignedValue(int aSize) {
    if (!mOk || remaining() < aSize) {
      mOk = false;
      return 0;
    }
    quint64 value = 0;
    for (int i = 0; i < aSize; ++i) {
      value = (value << 8) | quint8(mBytes[mPos + i]);
    }
    mPos += aSize;
    return value;
  }
  quint8 u8() { return quint8(unsignedValue(1)); }
  quint16 u16() { return quint16(unsignedValue(2)); }
  quint32 u32() { return quint32(unsignedValue(4)); }
  qint32 i32() { return qint32(u32()); }

  double real(double aLimit) {
    const quint64 bits = unsignedValue(8);
    double value = 0;
    std::memcpy(&value, &bits, sizeof(value));
    // NaN needs the isfinite test, because comparing it with the limit gives false.
    if (!std::isfinite(value) || std::fabs(value) > aLimit) {
      mOk = false;
      return 0;
    }
    return value;
  }
  double coordinate() { return real(CSceneDocumentReader::kMaxCoordinate); }

  void boolean() { expect(u8() <= 1); }
  void expect(bool aCondition) { mOk = mOk && aCondition; }

  // A count of records of aRecordSize bytes each that the remaining bytes can hold.
  quint32 count(quint32 aLimit, int aRecordSize) {
    const quint32 n = u32();
    // Divides the remaining bytes instead of multiplying n, whose product could wrap round in 32
    // bits. With 40 bytes left and records of 8, up to 5 are accepted.
    expect(n <= aLimit && n <= quint32(remaining() / aRecordSize));
    return mOk ? n : 0;
  }

  void point() {
    coordinate();
    coordinate();
  }

  void rect() {
    point();
    point();
  }

  // One signed byte and five 16-bit values, 11 bytes in all; the five values may be anything.
  void color() {
    const qint8 spec = qint8(u8());
    expect(spec >= QColor::Invalid && spec <= QColor::ExtendedRgb);
    for (int i = 0; i < 5; ++i) {
      u16();
    }
  }

  void transform() {
    for (int i = 0; i < 9; ++i) {
      coordinate();
    }
  }

  // Style, colour, gradient data if the style is a gradient, then the transform: a plain brush
  // takes 1 + 11 + 72 = 84 bytes.
  void brush() {
    const quint8 style = u8();
    color();
    if (style == Qt::TexturePattern) {
      // Never written by the scene; an embedded image is more than a document needs to carry.
      fail();
      return;
    }
    expect(style <= Qt::ConicalGradientPattern);
    if (style >= Qt::LinearGradientPattern && style <= Qt::ConicalGradientPattern) {
      const qint32 type = i32();
      expect(type == style - Qt::LinearGradientPattern);
      const qint32 spread = i32();
      expect(spread >= QGradient::PadSpread && spread <= QGradient::RepeatSpread);
      const qint32 mode = i32();
      expect(mode >= QGradient::LogicalMode && mode <= QGradient::ObjectMode);
      const qint32 interpolation = i32();
      expect(interpolation == QGradient::ColorInterpolation ||
             interpolation == QGradient::ComponentInterpolation);
      // A stop is a position of 8 bytes and a colour of 11.
      const quint32 stops = count(CSceneDocumentReader::kMaxGradientStops, 8 + 11);
      for (quint32 i = 0; i < stops; ++i) {
        real(1.0);
        color();
      }
      point();
      // The numbers that follow depend on the type: a second point for a linear gradient, a second
      // point and a radius for a radial one, an angle for a conical one.
      if (type == QGradient::LinearGradient) {
        point();
      } else if (type == QGradient::RadialGradient) {
        point();
        expect(coordinate() >= 0);
      } else {
        coordinate();
      }
    }
    transform();
  }

  void pen() {
    const quint16 flags = u16();
    const int style = flags & Qt::MPenStyle;
    const int cap = flags & Qt::MPenCapStyle;
    const int join = flags & Qt::MPenJoinStyle;
    expect((flags & ~(Qt::MPenStyle | Qt::MPenCapStyle | Qt::MPenJoinStyle)) == 0);
    // The mask lets through values up to 15, more than there are pen styles, hence this test.
    expect(style <= Qt::CustomDashLine);
    expect(cap == Qt::FlatCap || cap == Qt::SquareCap || cap == Qt::RoundCap);
    expect(join == Qt::MiterJoin || join == Qt::BevelJoin || join == Qt::RoundJoin ||
           join == Qt::SvgMiterJoin);
    boolean();
    expect(real(CSceneDocumentReader::kMaxPenWidth) >= 0);
    brush();
    real(CSceneDocumentReader::kMaxPenWidth);
    const quint32 dashes = count(CSceneDocumentReader::kMaxDashes, 8);
    // The sum counts, not the single dash: 0 and 4 pass, while 0.05 and 0.04 add up to 0.09 and
    // fail.
    double pattern = 0;
    for (quint32 i = 0; i < dashes; ++i) {
      const double dash = real(CSceneDocumentReader::kMaxPenWidth);
      expect(dash >= 0);
      pattern += dash;
    }
    // Dashes far shorter than a pixel would make stroking a long path endless.
    expect(dashes == 0 || pattern >= 0.1);
    real(CSceneDocumentReader::kMaxCoordinate);
    boolean();
  }

  // The element types Qt's painter path code relies on: a move first, every curve followed by
  // its two data elements, the current subpath starting at a move.
  void path(int& aElementBudget) {
    const qint32 size = i32();
    if (size == 0) {
      return;
    }
    // An element takes 20 bytes, a 4-byte type and two doubles. The size is tested before the
    // vector is allocated, so a false size cannot ask for more memory than the blob justifies.
    expect(size > 0 && size <= CSceneDocumentReader::kMaxPathElements && size <= remaining() / 20 &&
           size <= aElementBudget);
    if (!mOk) {
      return;
    }
    aElementBudget -= size;
    QVector<qint32> types(size);
    int pendingCurveData = 0;
    for (qint32 i = 0; i < size && mOk; ++i) {
      const qint32 type = i32();
      point();
      types[i] = type;
      if (pendingCurveData > 0) {
        expect(type == QPainterPath::CurveToDataElement);
        --pendingCurveData;
        continue;
      }
      expect(type == QPainterPath::MoveToElement || type == QPainterPath::LineToElement ||
             type == QPainterPath::CurveToElement);
      expect(i > 0 || type == QPainterPath::MoveToElement);
      if (type == QPainterPath::CurveToElement) {
        // Move, curve, data, data is accepted; a path that ends after the first data element fails
        // the test below the loop.
        pendingCurveData = 2;
      }
    }
    expect(pendingCurveData == 0);
    const qint32 start = i32();
    // value() gives 0 for an index out of range, which equals MoveToElement, so the range has to
    // be tested as well.
    expect(start >= 0 && start < size && types.value(start) == QPainterPath::MoveToElement);
    const qint32 fillRule = i32();
    expect(fillRule == Qt::OddEvenFill || fillRule == Qt::WindingFill);
  }

 private:
  // Only a reference: the byte array must outlive the check.
  const QByteArray& mBytes;
  int mPos = 0;
  bool mOk = true;
};

class CItemDecoder {
 public:
  CItemDecoder(const QJsonObject& aObject, int aVersion, int& aElementBudget)
      : mObject(aObject), mVersion(aVersion), mElementBudget(aElementBudget) {}

  QString error;

  // aCheck must describe the stream layout of T; the compiler does not notice a mismatch. On
  // failure the error text says which field was at fault.
  template <class T>
  bool value(const char* aKey, T& aValue, void (CBlobCheck::*aCheck)()) {
    QByteArray bytes;
    if (!blob(aKey, bytes)) {
      return false;
    }
    CBlobCheck check(bytes);
    (check.*aCheck)();
    return decode(aKey, bytes, check, aValue);
  }

  bool path(QPainterPath& aPath) {
    QByteArray bytes;
    if (!blob("path", bytes)) {
      return false;
    }
    CBlobCheck check(bytes);
    check.path(mElementBudget);
    return decode("path", bytes, check, aPath);
  }

  // A missing member or one that is no text gives an empty string and no error.
  QString text(const char* aKey) const { return mObject.value(QLatin1String(aKey)).toString(); }

 private:
  bool blob(const char* aKey, QByteArray& aBytes) {
    const QJsonValue value = mObject.value(QLatin1String(aKey));
    if (!value.isString()) {
      error = QStringLiteral("\"%1\" is missing or not a text").arg(QLatin1String(aKey));
      return false;
    }
    // Without the abort option Qt skips characters that are not Base64 and returns what is left.
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        value.toString().toLatin1(),
        QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
      error = QStringLiteral("\"%1\" is not Base64").arg(QLatin1String(aKey));
      return false;
    }
    aBytes = decoded.decoded;
    return true;
  }

  template <class T>
  bool decode(const char* aKey, const QByteArray& aBytes, const CBlobCheck& aCheck, T& aValue) {
    if (!aCheck.atEnd()) {
      error = QStringLiteral("\"%1\" does not hold a valid value").arg(QLatin1String(aKey));
      return false;
    }
    // The layout is sound now: Qt's reader cannot run past it nor reserve more than it holds.
    QDataStream in(aBytes);
    in.setVersion(mVersion);
    in >> aValue;
    // Also catches a difference between the check and Qt's own reader.
    if (in.status() != QDataStream::Ok || !in.atEnd()) {
      error = QStringLiteral("\"%1\" does not read back").arg(QLatin1String(aKey));
      return false;
    }
    return true;
  }

  const QJsonObject& mObject;
  int mVersion;
  int& mElementBudget;
};
}  // namespace

// aItems is empty after a failure and aError tells why. A document whose top level is not an
// object has no members, so it succeeds with an empty list.
bool CSceneDocumentReader::read(const QJsonDocument& aDocument, QVector<SItem>& aItems,
                                QString& aError) {
  aItems.clear();
  const QJsonObject object = aDocument.object();
  if (object.size() > kMaxItems) {
    aError = QStringLiteral("%1 members, more than %2").arg(object.size()).arg(kMaxItems);
    return false;
  }
  // One pass over the members (a lookup per number would cost the member count each): the
  // members named "item" and a number below the member count, in the order of their numbers.
  QMap<int, QJsonObject> numbered;
  for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
    const QString key = it.key();
    bool isNumber = false;
    const int n = key.startsWith(QLatin1String("item")) ? key.midRef(4).toInt(&isNumber) : -1;
    // Building the name again refuses other spellings of the number, such as item07. The map sorts
    // by number, so item2 comes before item10.
    if (isNumber && n >= 0 && n < object.size() && key == QStringLiteral("item%1").arg(n)) {
      numbered.insert(n, it.value().toObject());
    }
  }
  int elementBudget = kMaxDocumentElements;
  QVector<SItem> items;
  for (auto it = numbered.constBegin(); it != numbered.constEnd(); ++it) {
    const QString name = QStringLiteral("item%1").arg(it.key());
    const QJsonObject& entry = it.value();
    const QString type = entry.value(QLatin1String("type")).toString();
    const bool path = type.contains(QLatin1String("PathItem"));
    if (!path && !type.contains(QLatin1String("RectDataItem"))) {
      continue;
    }
    const QJsonValue versionValue = entry.value(QLatin1String("dataStreamVersion"));
    // A missing or non-numeric version becomes -1, which the test below refuses; it also refuses a
    // fraction such as 13.5, which int() would cut to 13.
    const double version = versionValue.toDouble(-1);
    if (version < kOldestStreamVersion || version > kNewestStreamVersion ||
        version != std::floor(version)) {
      aError = QStringLiteral("%1: data stream version %2 is not supported")
                   .arg(name, versionValue.isUndefined() ? QStringLiteral("(none)")
                                                         : QString::number(version));
      return false;
    }
    CItemDecoder decoder(entry, int(version), elementBudget);
    SItem item;
    bool decoded = false;
    if (path) {
      item.kind = SItem::EPath;
      // The chain stops at the first field that fails, so the error text belongs to that field.
      decoded = decoder.path(item.path) && decoder.value("pos", item.pos, &CBlobCheck::point) &&
                decoder.value("brush", item.brush, &CBlobCheck::brush) &&
                decoder.value("pen", item.pen, &CBlobCheck::pen);
      item.uuid = decoder.text("uuid");
      item.id = decoder.text("id");
      item.label = decoder.text("label");
      item.layer = decoder.text("layer");
      item.customId = decoder.text("customId");
    } else {
      item.kind = SItem::ERectData;
      decoded = decoder.value("rect", item.rect, &CBlobCheck::rect);
      item.data = decoder.text("data");
    }
    if (!decoded) {
      aError = name + QStringLiteral(": ") + decoder.error;
      return false;
    }
    items.append(item);
  }
  aItems = items;
  return true;
}
