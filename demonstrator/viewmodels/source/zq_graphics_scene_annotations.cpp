// The annotations the scene's modes draw: free paths and polygons, line annotations and data
// rectangles, their activation, point moves, undo and removal. Each annotation carries its uuid
// under data key 0 (so setItemsControllable finds it) and key 1, its label under key 2.
#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
#include <QGraphicsTextItem>
#include <QInputDialog>
#include <algorithm>

#include "zq/viewmodels/zq_graphics_scene.h"
#include "zq/viewmodels/zq_image_item.h"
#include "zq/viewmodels/zq_path_item.h"

namespace {

QString newId() { return QUuid::createUuid().toString(); }
}  // namespace

PathItem* CGraphicsScene::createPathItem(const QPointF& aPos, const QString& aId) {
  if (mPathItem == nullptr) {
    mPathItem = new PathItem();
    mPathItem->setRectsActive(mPathItemsRectsActive);
    mPathItem->setPen(getPen());
    mCurrentId = aId.isEmpty() ? newId() : aId;
    mCurrentLabel.clear();
    mPathItem->setData(kTagKey, mCurrentId);
    mPathItem->setData(kIdKey, mCurrentId);
    mPathItem->setData(kLayerKey, 0);
    mPathItem->setZValue(10);
    QPainterPath path;
    path.moveTo(aPos);
    mPathItem->setPath(path);
    addItem(mPathItem);
    mPathItems.insert(mCurrentId, mPathItem);
    mPathPens.insert(mCurrentId, mPathItem->pen());
  } else if (aPos != mLastPathPoint) {
    QPainterPath path = mPathItem->path();
    path.lineTo(aPos);
    mPathItem->setPath(path);
  }
  mLastPathPoint = aPos;
  return mPathItem;
}

void CGraphicsScene::completePathItem(bool aClosed, const QString&) {
  if (mPathItem == nullptr) {
    return;
  }
  if (aClosed) {
    QPainterPath path = mPathItem->path();
    path.closeSubpath();
    mPathItem->setPath(path);
    mPathItem->setBrush(QBrush(mClassGradient));
  }
  mPathItem = nullptr;
  mLastPathPoint = QPointF(-1, -1);
  emit pathItemCompleted();
}

void CGraphicsScene::createLinePathItem() {
  if (mLinePathItem == nullptr) {
    mLinePathItem = new QGraphicsLineItem();
    mLinePathItem->setPen(getPen());
    mLinePathItem->setZValue(10);
    addItem(mLinePathItem);
  }
}

void CGraphicsScene::completeLinePathItem(QGraphicsLineItem* aItem, bool aActivate) {
  if (aItem == nullptr) {
    return;
  }
  // The drawn line becomes a path annotation of its own.
  const QLineF line = aItem->line();
  PathItem* saved = mPathItem;
  mPathItem = nullptr;
  createPathItem(line.p1(), QString());
  createPathItem(line.p2(), QString());
  const QString id = mCurrentId;
  completePathItem(false, QString());
  mPathItem = saved;
  deleteItem(aItem);
  if (aItem == mLinePathItem) {
    mLinePathItem = nullptr;
  }
  if (aActivate) {
    activateItem(id);
  }
}

QGraphicsRectItem* CGraphicsScene::setRectData(const QRectF& aRect, const QVariant& aLabel,
                                               const QColor& aColor) {
  auto* item = new QGraphicsRectItem(aRect);
  item->setBrush(QBrush(aColor.isValid() ? aColor : mRectColor));
  item->setOpacity(0.35);
  item->setData(kTagKey, QStringLiteral("RectDataItem"));
  item->setData(kIdKey, newId());
  if (aLabel.isValid()) {
    item->setData(kLabelKey, aLabel);
  }
  item->setVisible(mMode == ERectData);
  addItem(item);
  mRectDataItems.append(item);
  return item;
}

void CGraphicsScene::resetPathItem() {
  if (mPathItem != nullptr) {
    dropAnnotation(mPathItem);
    deleteItem(mPathItem);
    mPathItem = nullptr;
  }
  mLastPathPoint = QPointF(-1, -1);
}

bool CGraphicsScene::activateItem(const QPointF& aPos) {
  const int distance = static_cast<int>(1.5 * mPenThickness);
  for (auto it = mPathItems.cbegin(); it != mPathItems.cend(); ++it) {
    const QPainterPath& path = it.value()->path();
    for (int i = 0; i < path.elementCount(); ++i) {
      if (comparePoints(path.elementAt(i), aPos, distance)) {
        activateItem(it.key());
        return true;
      }
    }
  }
  return false;
}

void CGraphicsScene::activateItem(const QString& aId) {
  setPathsDeactive();
  if (PathItem* item = mPathItems.value(aId)) {
    mCurrentId = aId;
    mCurrentLabel = item->data(kLabelKey).toString();
    item->setRectsActive(true);
    item->update();
    emit pathItemSelectionChanged(aId, mCurrentLabel);
  }
}

void CGraphicsScene::setPathsDeactive() {
  for (PathItem* item : qAsConst(mPathItems)) {
    item->setRectsActive(mPathItemsRectsActive);
    item->update();
  }
  mCurrentId.clear();
  mCurrentLabel.clear();
}

bool CGraphicsScene::setItemPos(const QPointF& aPos, int aDistance) {
  PathItem* item = mPathItems.value(mCurrentId);
  if (item == nullptr) {
    return false;
  }
  QPainterPath path = item->path();
  for (int i = 0; i < path.elementCount(); ++i) {
    if (comparePoints(path.elementAt(i), aPos, aDistance)) {
      path.setElementPositionAt(i, aPos.x(), aPos.y());
      item->setPath(path);
      return true;
    }
  }
  return false;
}

void CGraphicsScene::undoItem() {
  // The path in progress loses its last point; without one the newest annotation goes.
  PathItem* item = mPathItem != nullptr ? mPathItem : mPathItems.value(mCurrentId);
  if (item == nullptr) {
    return;
  }
  const QPainterPath path = item->path();
  if (path.elementCount() > 1) {
    QPainterPath shorter;
    shorter.moveTo(path.elementAt(0));
    for (int i = 1; i < path.elementCount() - 1; ++i) {
      shorter.lineTo(path.elementAt(i));
    }
    item->setPath(shorter);
    return;
  }
  if (item == mPathItem) {
    mPathItem = nullptr;
  }
  dropAnnotation(item);
  deleteItem(item);
}

void CGraphicsScene::dropAnnotation(QGraphicsItem* aItem) {
  const QString id = aItem->data(kIdKey).toString();
  if (!id.isEmpty()) {
    mPathItems.remove(id);
    mPathPens.remove(id);
    mTextItems.remove(id);
    if (id == mCurrentId) {
      mCurrentId.clear();
      mCurrentLabel.clear();
    }
  }
  mRectDataItems.erase(
      std::remove_if(mRectDataItems.begin(), mRectDataItems.end(),
                     [aItem](const QGraphicsItem* aRect) { return aRect == aItem; }),
      mRectDataItems.end());
  if (aItem == mCurrentRectDataItem) {
    mCurrentRectDataItem = nullptr;
  }
  if (aItem == mPathItem) {
    mPathItem = nullptr;
  }
  if (aItem == mRectItem) {
    mRectItem = nullptr;
  }
  if (aItem == mLineItem) {
    mLineItem = nullptr;
  }
  if (aItem == mLinePathItem) {
    mLinePathItem = nullptr;
  }
}

void CGraphicsScene::removeNonImageItems() {
  // Children go with their parents: only the top-level items are visited.
  for (QGraphicsItem* item : topLevelItems()) {
    const QString tag = item->data(kTagKey).toString();
    const bool kept =
        tag.contains(QLatin1String("ImageItem")) || tag.contains(QLatin1String("RectDataItem")) ||
        tag == QLatin1String("mLineSelectionItem") || tag == QLatin1String("mPointSelectionItem");
    if (!kept) {
      dropAnnotation(item);
      deleteItem(item);
    }
  }
  mPathItem = nullptr;
  mLinePathItem = nullptr;
  mCurrentId.clear();
  mCurrentLabel.clear();
  initItems();
}

void CGraphicsScene::onAddData(int aResult) {
  QGraphicsRectItem* item = nullptr;
  for (QGraphicsRectItem* candidate : qAsConst(mRectDataItems)) {
    if (candidate->data(kIdKey).toString() == mAddDataDialog->accessibleName()) {
      item = candidate;
    }
  }
  if (item == nullptr) {
    return;
  }
  if (aResult == QDialog::Accepted) {
    item->setData(kLabelKey, mAddDataDialog->textValue());
    item->setToolTip(mAddDataDialog->textValue());
  } else {
    // The dialog's cancel button reads "Delete".
    dropAnnotation(item);
    deleteItem(item);
  }
  mCurrentRectDataItem = nullptr;
}
