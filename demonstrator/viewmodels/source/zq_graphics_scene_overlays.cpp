// Shapes a caller places on the image by id (lines, polylines, rectangles), each in one of the
// 100 overlay layers, and the visibility of those layers, which the overlay images share.
#include <QGraphicsLineItem>
#include <QGraphicsPathItem>
#include <QGraphicsRectItem>

#include "zq/viewmodels/zq_graphics_scene.h"
#include "zq/viewmodels/zq_image_item.h"

namespace {
const QString kLineOverlayTag = QStringLiteral("mLineOverlayItems");
const QString kPathOverlayTag = QStringLiteral("mPathOverlayItems");
const QString kRectOverlayTag = QStringLiteral("mRectOverlayItems");

// Works on its own copy of the pen, so the caller's pen keeps its colour and width.
QPen recoloured(QPen aPen, const QColor& aColor, int aWidth) {
  aPen.setColor(aColor);
  aPen.setWidth(aWidth);
  return aPen;
}

// The item of aId, made, tagged and added when the id is new, with its pen and opacity.
template <class T>
T* overlayFor(QGraphicsScene& aScene, QHash<QString, T*>& aItems, const QString& aId,
              const QString& aTag, int aLayer, const QPen& aPen, double aOpacity) {
  // A reference into the hash: a new id gets a null entry, which the new item then fills in place,
  // so no separate insert is needed.
  T*& item = aItems[aId];
  if (item == nullptr) {
    item = new T();
    item->setData(CGraphicsScene::kTagKey, aTag);
    item->setData(CGraphicsScene::kLayerKey, aLayer);
    item->setZValue(10);
    aScene.addItem(item);
  }
  item->setData(CGraphicsScene::kTagKey, aTag);
  // Set again for existing items too, so that calling with a known id can move its shape to
  // another layer.
  item->setData(CGraphicsScene::kLayerKey, aLayer);
  item->setData(CGraphicsScene::kIdKey, aId);
  item->setPen(aPen);
  item->setOpacity(aOpacity);
  return item;
}
}  // namespace

void CGraphicsScene::setLineOverlay(const QLineF& aLine, const QString& aId, int aLayer,
                                    QColor aColor, int aWidth) {
  // A line whose two ends coincide is ignored, and so is a layer outside the visibility table.
  if (aLine.isNull() || aLayer < 0 || aLayer >= mOverlayLayerVisible.size()) {
    return;
  }
  // Only the end point is held inside the scene.
  QLineF line = aLine;
  // In a 640 x 480 scene an end at (700, 500) becomes (640, 500) and then (640, 480). The second
  // step must read the updated line, or it would undo the first. Moving the end can change the
  // line's slope.
  if (line.x2() > sceneRect().width()) {
    line.setP2(QPointF(sceneRect().width(), line.y2()));
  }
  if (line.y2() > sceneRect().height()) {
    line.setP2(QPointF(line.x2(), sceneRect().height()));
  }
  overlayFor(*this, mLineOverlayItems, aId, kLineOverlayTag, aLayer,
             recoloured(getPen(), aColor, aWidth), 0.8)
      ->setLine(line);
  setLineOverlayHidden(!mOverlayLayerVisible[aLayer], QString());
}

void CGraphicsScene::setPathOverlay(const QVector<QPointF>& aPoints, const QString& aId, int aLayer,
                                    QColor aColor, int aWidth, bool aSkipOnSave) {
  if (aPoints.isEmpty() || aLayer < 0 || aLayer >= mOverlayLayerVisible.size()) {
    return;
  }
  QPainterPath path;
  bool first = true;
  for (const QPointF& point : aPoints) {
    // A point at exactly (0, 0) counts as absent: (0, 0), (5, 5), (9, 5) gives a path from (5, 5)
    // to (9, 5). The first remaining point has to open the path with moveTo, otherwise the path
    // would begin at the origin.
    if (point.x() == 0 && point.y() == 0) {
      continue;
    }
    if (first) {
      path.moveTo(point);
      first = false;
    }
    path.lineTo(point);
  }
  QGraphicsPathItem* item = overlayFor(*this, mPathOverlayItems, aId, kPathOverlayTag, aLayer,
                                       recoloured(getPen(), aColor, aWidth), 0.7);
  item->setPath(path);
  item->setData(kSkipOnSaveKey, aSkipOnSave);
  setPathOverlayHidden(!mOverlayLayerVisible[aLayer], QString());
}

void CGraphicsScene::setRectOverlay(const QRectF& aRect, const QString& aId, int aLayer,
                                    QColor aColor, int aWidth) {
  // Written as a negated test so that a NaN width or height is rejected as well; the plain
  // comparison is false for it.
  if (!(aRect.width() > 0 && aRect.height() > 0) || aLayer < 0 ||
      aLayer >= mOverlayLayerVisible.size()) {
    return;
  }
  // A plain pen, square cap and bevel join: the corners stay sharp.
  overlayFor(*this, mRectOverlayItems, aId, kRectOverlayTag, aLayer,
             recoloured(QPen(aColor), aColor, aWidth), 0.8)
      ->setRect(aRect);
  setRectOverlayHidden(!mOverlayLayerVisible[aLayer], QString());
}

template <class T>
void CGraphicsScene::setOverlayHidden(QHash<QString, T*>& aItems, bool aHidden,
                                      const QString& aId) {
  // A known id changes that item alone; an empty id addresses all items in the hash.
  if (!aId.isEmpty() && aItems.value(aId) != nullptr) {
    aItems.value(aId)->setVisible(!aHidden);
    return;
  }
  for (T* item : qAsConst(aItems)) {
    if (item != nullptr) {
      item->setVisible(!aHidden);
    }
  }
}

template <class T>
void CGraphicsScene::removeOverlay(QHash<QString, T*>& aItems, const QString& aId) {
  // take() removes the entry before the item is deleted, so the hash never holds a dangling
  // pointer; an unknown id yields null and nothing happens.
  if (T* item = aItems.take(aId)) {
    deleteItem(item);
  }
}

void CGraphicsScene::removeLineOverlay(const QString& aId) {
  removeOverlay(mLineOverlayItems, aId);
}

void CGraphicsScene::removePathOverlay(const QString& aId) {
  removeOverlay(mPathOverlayItems, aId);
}

void CGraphicsScene::removeRectOverlay(const QString& aId) {
  removeOverlay(mRectOverlayItems, aId);
}

void CGraphicsScene::setLineOverlayHidden(bool aHidden, const QString& aId) {
  setOverlayHidden(mLineOverlayItems, aHidden, aId);
}

void CGraphicsScene::setPathOverlayHidden(bool aHidden, const QString& aId) {
  setOverlayHidden(mPathOverlayItems, aHidden, aId);
}

void CGraphicsScene::setRectOverlayHidden(bool aHidden, const QString& aId) {
  setOverlayHidden(mRectOverlayItems, aHidden, aId);
}

// The stored flag flips first and the items then follow it, so shapes placed later can read the
// same state. Matching by tag and layer reaches lines, polylines and rectangles in one pass,
// whichever hash holds them.
void CGraphicsScene::toggleOverlayItems(int aLayer) {
  if (aLayer < 0 || aLayer >= mOverlayLayerVisible.size()) {
    return;
  }
  mOverlayLayerVisible[aLayer] = !mOverlayLayerVisible[aLayer];
  for (QGraphicsItem* item : items()) {
    if (item->data(kTagKey).toString().contains(QLatin1String("overlay"), Qt::CaseInsensitive) &&
        item->data(kLayerKey).toInt() == aLayer) {
      item->setVisible(mOverlayLayerVisible[aLayer]);
    }
  }
}

void CGraphicsScene::removeOverlayItems() {
  // Iterates by reference so that each slot itself becomes null; the slots stay in place and can
  // be filled again.
  for (ImageItem*& item : mOverlayImageItems) {
    deleteItem(item);
    item = nullptr;
  }
}

void CGraphicsScene::setOverlayImageHidden(bool aHidden, int aSlot) {
  // A slot number changes just that image and leaves the layer flags alone; a negative one
  // addresses all overlay images and also updates the flag below.
  if (aSlot >= 0) {
    if (ImageItem* item = overlayItem(aSlot)) {
      item->setVisible(!aHidden);
    }
    return;
  }
  for (ImageItem* item : qAsConst(mOverlayImageItems)) {
    if (item != nullptr) {
      item->setVisible(!aHidden);
    }
  }
  // Entry 1 means shown when true, like every other entry: it takes the negation, so that
  // overlay images added to layer 1 later follow this call.
  mOverlayLayerVisible[1] = !aHidden;
}
