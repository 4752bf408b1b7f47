// Decodes the 2D scene's JSON document (path items and data rectangles whose values are Base64
// QDataStream blobs) into plain records, treating it as outside input: every blob's layout is
// checked against the bytes it has before Qt reads it, so a hostile count, an unknown type or
// a truncated value rejects the whole document instead of allocating or reading out of bounds.
// Threading: not thread-safe per instance; holds no state, so any thread may use its own.
#pragma once

#include <QBrush>
#include <QJsonDocument>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVector>

class CSceneDocumentReader {
 public:
  // Bounds of a document this program could have written; more is taken as hostile.
  static constexpr int kMaxItems = 100000;
  static constexpr int kMaxPathElements = 1000000;
  static constexpr int kMaxDocumentElements = 4000000;
  static constexpr int kMaxGradientStops = 256;
  static constexpr int kMaxDashes = 64;
  static constexpr double kMaxCoordinate = 1e7;
  static constexpr double kMaxPenWidth = 1e4;

  struct SItem {
    enum EKind { EPath, ERectData };
    EKind kind = EPath;
    QPainterPath path;
    QPointF pos;
    QBrush brush;
    QPen pen;
    // Data keys 0 to 4 of a path item, as texts.
    QString uuid, id, label, layer, customId;
    QRectF rect;
    QString data;
  };

  // The items of members item0 to item<n - 1>, n the document's member count, in that order;
  // missing members and other types are passed over. False with aError set, and aItems
  // empty, when any visited item does not decode.
  static bool read(const QJsonDocument& aDocument, QVector<SItem>& aItems, QString& aError);
};
