// The scene document: path items and data rectangles as JSON objects "item0", "item1", ...
// whose geometry and pens are Base64 QDataStream blobs. Loading adds to what the scene holds.
#include <QDataStream>
#include <QGraphicsPathItem>
#include <QGraphicsRectItem>
#include <QJsonObject>
#include <QtDebug>

#include "zq/viewmodels/zq_graphics_scene.h"
#include "zq/viewmodels/zq_scene_document_reader.h"

namespace {
// Writes the value in Qt's binary stream format and turns the bytes into Base64, because a JSON
// string cannot hold raw binary. The stream keeps its default version, which follows the Qt
// library in use, so saveSettings stores that number next to the blobs.
template <class T>
QString serialised(const T& aValue) {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out << aValue;
  return QString::fromLatin1(bytes.toBase64());
}

bool skippedOnSave(const QGraphicsItem* aItem) {
  return aItem->data(CGraphicsScene::kSkipOnSaveKey).toBool();
}
}  // namespace

bool CGraphicsScene::saveSettings(QJsonDocument& aDocument) {
  const int version = QDataStream().version();
  QJsonObject document;
  int n = 0;
  // Descending order visits the topmost item first, so item0 is the topmost item that was saved.
  for (QGraphicsItem* item : items(Qt::DescendingOrder)) {
    QJsonObject entry;
    // The type test is what makes the static_cast on the next line valid.
    if (item->type() == QGraphicsPathItem::Type && !skippedOnSave(item)) {
      const auto* path = static_cast<const QGraphicsPathItem*>(item);
      entry.insert("type", "PathItem");
      entry.insert("path", serialised(path->path()));
      // The scene position is stored rather than the one relative to a parent, since loadSettings
      // adds the item without a parent.
      entry.insert("pos", serialised(path->scenePos()));
      entry.insert("brush", serialised(path->brush()));
      entry.insert("pen", serialised(path->pen()));
      entry.insert("uuid", item->data(kTagKey).toString());
      entry.insert("id", item->data(kIdKey).toString());
      entry.insert("label", item->data(kLabelKey).toString());
      entry.insert("layer", item->data(kLayerKey).toString());
      entry.insert("customId", item->data(kCustomIdKey).toString());
      entry.insert("dataStreamVersion", version);
    } else if (item->type() == QGraphicsRectItem::Type &&
               item->data(kTagKey).toString().contains(QLatin1String("RectDataItem")) &&
               !skippedOnSave(item)) {
      // Only rectangles whose tag contains RectDataItem get here; others leave the entry empty and
      // are not written.
      entry.insert("type", "RectDataItem");
      entry.insert("rect", serialised(static_cast<const QGraphicsRectItem*>(item)->rect()));
      entry.insert("data", item->data(kLabelKey).toString());
      entry.insert("dataStreamVersion", version);
    }
    if (!entry.isEmpty()) {
      // The counter moves only for written entries, so the names have no gaps: with the second of
      // three items skipped, the keys are item0 and item1.
      document.insert(QStringLiteral("item%1").arg(n++), entry);
    }
  }
  aDocument = QJsonDocument(document);
  return !aDocument.isEmpty();
}

// Decodes the whole document into records before it touches the scene, so a document that fails to
// decode leaves the scene as it was.
bool CGraphicsScene::loadSettings(const QJsonDocument& aDocument) {
  QVector<CSceneDocumentReader::SItem> decoded;
  QString error;
  if (!CSceneDocumentReader::read(aDocument, decoded, error)) {
    qWarning().noquote() << "loadSettings: the document does not decode, nothing loaded:" << error;
    return false;
  }
  for (const CSceneDocumentReader::SItem& record : qAsConst(decoded)) {
    if (record.kind == CSceneDocumentReader::SItem::ERectData) {
      // The saved entry holds no colour, so the rectangle takes the scene's present one.
      setRectData(record.rect, record.data, mRectDataColor);
      continue;
    }
    // A plain path item, registered in no table: a loaded annotation shows but is not redrawn.
    auto* item = new QGraphicsPathItem();
    item->setPath(record.path);
    item->setPos(record.pos);
    item->setBrush(record.brush);
    item->setPen(record.pen);
    // These are the same data keys that saveSettings reads, so a loaded item can be saved again.
    item->setData(kTagKey, record.uuid);
    item->setData(kIdKey, record.id);
    item->setData(kLabelKey, record.label);
    item->setData(kLayerKey, record.layer);
    item->setData(kCustomIdKey, record.customId);
    item->setZValue(0);
    item->setOpacity(1);
    addItem(item);
  }
  // Runs after the loop so that the items just added are already in the scene.
  hideDataItems(mMode != ERectData);
  return true;
}
