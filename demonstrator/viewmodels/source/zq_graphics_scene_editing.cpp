// Acting on annotations that exist: highlighting by id or by a point, dragging vertices and
// captions, cutting, copying, one-step undo and the removals. The active annotation is the one
// whose id is mCurrentId; a highlighted path wears the highlight pen, every other registered
// path the pen mPathPens holds for its id.
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QtDebug>

#include "zq/viewmodels/zq_graphics_scene.h"
#include "zq/viewmodels/zq_path_item.h"

namespace {
const QColor kActivationColor(0, 122, 200);
constexpr int kHighlightWidth = 4;
constexpr int kVertexHitTolerance = 2;

// Annotations carry a uuid as their tag. Tag text that does not parse as one, such as "mRectItem",
// converts to a null uuid, so the named helper shapes fail this test.
bool isAnnotation(const QGraphicsItem* aItem) {
  return !aItem->data(CGraphicsScene::kTagKey).toUuid().isNull();
}

// Tags of the items that survive removeNonImageItems besides the images (case-sensitive).
const QStringList kKeptTags = {
    QStringLiteral("RectDataItem"),       QStringLiteral("mPointSelectionItem"),
    QStringLiteral("mLineSelectionItem"), QStringLiteral("mLineOverlayItems"),
    QStringLiteral("mPathOverlayItems"),  QStringLiteral("mRectOverlayItems")};
}  // namespace

// The id becomes current even when no path is registered under it; the label is then empty and no
// pen changes. Otherwise the loop visits all registered paths, so a path highlighted earlier gets
// its own pen back in the same pass.
void CGraphicsScene::setPathActive(const QString& aId, bool aCenter, QColor aColor, int aWidth,
                                   bool aNotify) {
  mCurrentId = aId;
  mCurrentLabel.clear();
  if (!mPathItems.contains(aId)) {
    return;
  }
  QPen highlight = getPen();
  highlight.setColor(aColor);
  highlight.setWidth(aWidth);
  for (auto it = mPathItems.cbegin(); it != mPathItems.cend(); ++it) {
    PathItem* item = it.value();
    if (item == nullptr) {
      continue;
    }
    item->setOpacity(0.8);
    if (it.key() != aId) {
      item->setPen(mPathPens.value(it.key()));
      continue;
    }
    item->setPen(highlight);
    // The label has to be stored before the signal below, which passes it on.
    mCurrentLabel = item->data(kLabelKey).toString();
    if (aCenter && !views().isEmpty()) {
      views().front()->centerOn(item);
    }
    if (aNotify) {
      emit pathItemSelectionChanged(mCurrentId, mCurrentLabel);
    }
  }
}

void CGraphicsScene::activateItem(const QString& aId) {
  setPathActive(aId, false, kActivationColor, kHighlightWidth, false);
}

// The search runs from the topmost item down. A path is hit only near one of its elements, so a
// click on the middle of a long segment misses it; the first path hit becomes active and ends the
// search.
bool CGraphicsScene::activateItem(const QPointF& aPos) {
  for (QGraphicsItem* item : items(Qt::DescendingOrder)) {
    if (!isAnnotation(item)) {
      continue;
    }
    if (item->type() == QGraphicsTextItem::Type) {
      const int height = static_cast<int>(item->boundingRect().height());
      // The tolerance is the caption's own height without its fraction (22.6 gives 22), and it is
      // measured from the item's position, not from the middle of the text.
      if (comparePoints(aPos, item->pos(), height)) {
        setPathsDeactive();
        const QString id = item->data(kIdKey).toString();
        setTextActive(id, kActivationColor);
        setPathActive(id, false, kActivationColor, kHighlightWidth, true);
        mCurrentId = id;
        // setPathActive has just set the label from the path or cleared it. The caption's own
        // label must win, because the move handler compares mCurrentLabel with "text" before it
        // draws.
        mCurrentLabel = item->data(kLabelKey).toString();
      }
    } else if (item->type() == QGraphicsPathItem::Type) {
      const QPainterPath path = static_cast<QGraphicsPathItem*>(item)->path();
      for (int i = 0; i < path.elementCount(); ++i) {
        // Elements are in item coordinates and aPos is in scene coordinates; comparing them
        // directly relies on path items staying at position (0, 0).
        if (comparePoints(aPos, path.elementAt(i), kVertexHitTolerance)) {
          setPathActive(item->data(kIdKey).toString(), false, kActivationColor, kHighlightWidth,
                        true);
          return true;
        }
      }
    }
  }
  return false;
}

// Only the look is reset: mCurrentId and mCurrentLabel stay, so a drag in EDeactivateMove can
// still find the path it may edit.
void CGraphicsScene::setPathsDeactive() {
  for (auto it = mPathItems.cbegin(); it != mPathItems.cend(); ++it) {
    if (it.value() != nullptr) {
      it.value()->setPen(mPathPens.value(it.key()));
      it.value()->setOpacity(0.8);
    }
  }
}

void CGraphicsScene::setTextActive(const QString& aKey, QColor aColor) {
  if (!mTextItems.contains(aKey)) {
    return;
  }
  for (auto it = mTextItems.cbegin(); it != mTextItems.cend(); ++it) {
    QGraphicsTextItem* caption = it.value();
    if (caption == nullptr) {
      continue;
    }
    if (it.key() == aKey) {
      caption->setDefaultTextColor(aColor);
    } else {
      // A caption takes the colour of the path that shares its id; without a stored pen it falls
      // back to dark grey.
      caption->setDefaultTextColor(mPathPens.contains(it.key()) ? mPathPens.value(it.key()).color()
                                                                : QColor(30, 30, 30));
    }
    caption->setOpacity(0.8);
  }
}

void CGraphicsScene::centerOnSelection() {
  PathItem* item = mPathItems.value(mCurrentId);
  if (item != nullptr && !views().isEmpty()) {
    views().front()->centerOn(item);
  }
}

bool CGraphicsScene::setItemPos(const QPointF& aPos, int aTolerance) {
  // These modes edit only the active path.
  const bool activeOnly = mMode == EPolylinePick || mMode == EPolyline ||
                          mMode == EPolylinePickMove || mMode == EDeactivateMove;
  bool result = false;
  for (QGraphicsItem* item : items(Qt::DescendingOrder)) {
    if (!isAnnotation(item)) {
      continue;
    }
    const QString id = item->data(kIdKey).toString();
    if (item->type() == QGraphicsPathItem::Type) {
      if (activeOnly && id != mCurrentId) {
        continue;
      }
      auto* pathItem = static_cast<QGraphicsPathItem*>(item);
      QPainterPath path = pathItem->path();
      if (path.elementCount() < 2) {
        continue;
      }
      for (int i = 0; i < path.elementCount(); ++i) {
        // The loop goes on after a match. In an outline whose last element repeats the first, both
        // lie within the tolerance and move together, so the outline stays closed.
        if (comparePoints(path.elementAt(i), aPos, aTolerance)) {
          path.setElementPositionAt(i, aPos.x(), aPos.y());
          pathItem->setPath(path);
        }
      }
      result = true;
    } else if (item->type() == QGraphicsTextItem::Type && id == mCurrentId) {
      item->setPos(aPos);
      result = true;
    }
  }
  return result;
}

void CGraphicsScene::reshapeCollidingItems(const QGraphicsItem* aCutter) {
  if (aCutter == nullptr) {
    return;
  }
  // The cutter goes through scene coordinates because each target has its own coordinate system;
  // the loop maps it into the target's before intersecting.
  const QPainterPath cutter = aCutter->mapToScene(aCutter->shape());
  // Only paths are cut; a colliding caption keeps its text.
  for (QGraphicsItem* item : aCutter->collidingItems(Qt::IntersectsItemShape)) {
    if (!isAnnotation(item) || item->type() != QGraphicsPathItem::Type) {
      continue;
    }
    auto* pathItem = static_cast<QGraphicsPathItem*>(item);
    const QPainterPath overlap = pathItem->shape().intersected(pathItem->mapFromScene(cutter));
    pathItem->setPath(pathItem->path().subtracted(overlap));
  }
}

// Copies the path, pen, brush and data entries, but not position, z value or opacity. The copy
// joins the source's parent, which then owns it; with no parent it is in no scene and belongs to
// the caller. It is not entered in mPathItems.
QGraphicsPathItem* CGraphicsScene::createCopy(QGraphicsItem* aItem) {
  if (aItem == nullptr) {
    qWarning() << "createCopy"
               << "Warning: createCopy nullptr!";
    return nullptr;
  }
  if (aItem->type() != QGraphicsPathItem::Type) {
    qWarning() << "createCopy"
               << "Warning: nullptr!";
    return nullptr;
  }
  const auto* source = static_cast<const QGraphicsPathItem*>(aItem);
  auto* copy = new QGraphicsPathItem(aItem->parentItem());
  copy->setPath(source->path());
  copy->setPen(source->pen());
  copy->setBrush(source->brush());
  // This relies on the data keys being consecutive integers from kTagKey to kCustomIdKey.
  for (int key = kTagKey; key <= kCustomIdKey; ++key) {
    copy->setData(key, aItem->data(key));
  }
  return copy;
}

void CGraphicsScene::undoItem() {
  // A null uuid would match every standard item's tag text; nothing drawn means nothing to undo.
  if (!mCurrentUuid.isNull()) {
    for (QGraphicsItem* item : items(Qt::DescendingOrder)) {
      if (item->data(kTagKey).toUuid() == mCurrentUuid) {
        destroyItem(item);
        // A fresh uuid matches no existing item, so a second undo in a row removes nothing. The
        // loop must stop here too, as the list still holds the destroyed item.
        mCurrentUuid = QUuid::createUuid();
        break;
      }
    }
  }
  emit pathItemCompleted();
}

void CGraphicsScene::removeCustomItem(const QString& aCustomId) {
  // Items without a custom id read back as an empty string, so an empty argument would match all
  // of them.
  if (aCustomId.isEmpty()) {
    return;
  }
  QList<QGraphicsItem*> found;
  for (QGraphicsItem* item : items(Qt::DescendingOrder)) {
    if (item->data(kCustomIdKey).toString() == aCustomId) {
      found.append(item);
    }
  }
  destroyItems(found);
}

void CGraphicsScene::removeNonImageItems() {
  // Items are gathered first and destroyed together, so the loop never reads the data of one
  // already deleted. Annotations are among them, since a uuid tag contains none of the kept names.
  QList<QGraphicsItem*> doomed;
  for (QGraphicsItem* item : items(Qt::DescendingOrder)) {
    const QString tag = item->data(kTagKey).toString();
    const bool image =
        item->type() == QGraphicsItem::UserType && tag.contains(QLatin1String("ImageItem"));
    const bool kept = image || std::any_of(kKeptTags.cbegin(), kKeptTags.cend(),
                                           [&tag](const QString& k) { return tag.contains(k); });
    if (!kept) {
      doomed.append(item);
    }
  }
  destroyItems(doomed);
  // The line being drawn may have been among the destroyed items, so the pointer must not outlive
  // this call.
  mLinePathItem = nullptr;
  initItems();
}

void CGraphicsScene::setPathItemHidden(bool aHidden) {
  for (QGraphicsItem* item : items()) {
    // The match is on the label, not the item type: "Freehand Path" is affected, a caption
    // labelled "text" is not.
    if (item->data(kLabelKey).toString().contains(QLatin1String("path"), Qt::CaseInsensitive)) {
      item->setVisible(!aHidden);
    }
  }
}
