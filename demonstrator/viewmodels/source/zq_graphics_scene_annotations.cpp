// The annotations the scene's modes draw and callers place: free paths and areas, line
// annotations with their captions, placed paths, free captions and data rectangles, and the
// queries that hand their geometry back. An annotation carries its uuid under data key 0, which
// is what setItemsControllable and the editing operations look for.
#include <QFontDatabase>
#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
#include <QGraphicsTextItem>
#include <QInputDialog>
#include <QSet>
#include <algorithm>

#include "zq/viewmodels/zq_graphics_scene.h"
#include "zq/viewmodels/zq_image_item.h"
#include "zq/viewmodels/zq_path_item.h"

namespace {
const QString kLineSuffix = QStringLiteral("_line");
const QString kLineLabel = QStringLiteral("line");
const QString kPathLabel = QStringLiteral("path");
const QString kTextLabel = QStringLiteral("text");
const QString kLineTextLabel = QStringLiteral("line_text");
const QString kRectDataTag = QStringLiteral("RectDataItem");

void setRoles(QGraphicsItem* aItem, const QVariant& aUuid, int aLayer, const QString& aId,
              const QString& aLabel) {
  aItem->setData(CGraphicsScene::kTagKey, aUuid);
  aItem->setData(CGraphicsScene::kLayerKey, aLayer);
  aItem->setData(CGraphicsScene::kIdKey, aId);
  aItem->setData(CGraphicsScene::kLabelKey, aLabel);
}

QFont captionFont(int aSizeDelta) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setWeight(75);
  font.setPointSizeF(font.pointSizeF() + aSizeDelta);
  return font;
}

// An upward line (p1 below p2 on screen) gets the caption above its end, any other below it.
void placeCaption(QGraphicsTextItem* aCaption, const QPointF& aP1, const QPointF& aP2) {
  // The box is in the caption's own coordinates, so its offset is taken off. For a box at (4, 4)
  // of 40 by 16 and an end at (100, 50), an upward line puts the caption at (96, 30), the box
  // covering y 34 to 50; any other puts it at (96, 46), covering 50 to 66. Text and font must be
  // set before, as they decide the shape.
  const QRectF r = aCaption->shape().boundingRect();
  if (aP1.y() > aP2.y()) {
    aCaption->setPos(aP2.x() - r.x(), aP2.y() - (r.y() + r.height()));
  } else {
    aCaption->setPos(aP2.x() - r.x(), aP2.y() - r.y());
  }
}

// Searches by pointer, not by key, so the id need not be known and an item filed under several
// keys goes from each of them. aItem is only compared, not read.
template <class T>
void eraseItem(QHash<QString, T*>& aTable, const QGraphicsItem* aItem) {
  for (auto it = aTable.begin(); it != aTable.end();) {
    if (it.value() == aItem) {
      it = aTable.erase(it);
    } else {
      ++it;
    }
  }
}
}  // namespace

void CGraphicsScene::createPathItem(const QPointF& aPos, const QString& aCustomId) {
  // mPathItem is set while a path is in progress, so the first call starts a path and later ones
  // extend it. A point less than 1 away from the last one taken is dropped, but small steps add
  // up: at 0.4 each in one direction, the third lies 1.2 away and is added.
  if (mPathItem != nullptr) {
    if (comparePoints(aPos, mLastPathPoint, 1)) {
      return;
    }
    QPainterPath path = mPathItem->path();
    path.lineTo(aPos);
    mPathItem->setPath(path);
    mLastPathPoint = aPos;
    return;
  }
  // A free path drawn after a line annotation takes the line's base id.
  if (mCurrentId.endsWith(kLineLabel)) {
    mCurrentId.remove(kLineSuffix);
  }
  if (mMode == EPolylinePick || mMode == EPolyline) {
    // These modes redraw the active annotation; without one there is nothing to redraw.
    removeSelectedItem(mCurrentId, true);
    if (mCurrentId.isEmpty()) {
      return;
    }
  }
  mCurrentUuid = QUuid::createUuid();
  auto* item = new PathItem();
  item->setRectsActive(false);
  item->setPen(getPen());
  item->setOpacity(0.8);
  QPainterPath path;
  path.moveTo(aPos);
  item->setPath(path);
  // Without an active id the class number stands in: in class 2 the id is "2", so
  // removeSelectedItem("2", true) destroys the unnamed paths of that class.
  setRoles(item, mCurrentUuid, 1, mCurrentId.isEmpty() ? QString::number(mActiveClass) : mCurrentId,
           kPathLabel);
  item->setData(kCustomIdKey, aCustomId);
  item->setRectsActive(mPathItemsRectsActive);
  addItem(item);
  mPathItem = item;
  mLastPathPoint = aPos;
  mCurrentLabel = kPathLabel;
}

void CGraphicsScene::completePathItem(bool aClosed, const QString& aCustomId) {
  if (mPathItem == nullptr) {
    return;
  }
  // An area runs back to its first point, so three corners are stored as four points. Only a
  // closed path is filled.
  if (aClosed) {
    QPainterPath path = mPathItem->path();
    path.lineTo(path.elementAt(0));
    mPathItem->setPath(path);
    mPathItem->setBrush(QBrush(mClassGradient));
  }
  const QString id = mCurrentId.isEmpty() ? QString::number(mActiveClass) : mCurrentId;
  // Id, class and pen may have changed since createPathItem started the path; the values at the
  // end count.
  setRoles(mPathItem, mCurrentUuid, 1, id, kPathLabel);
  mPathItem->setData(kCustomIdKey, aCustomId);
  mPathItem->setPen(getPen());
  // An unnamed path does not enter mPathItems, so getPaths does not return it.
  if (!mCurrentId.isEmpty()) {
    mPathItem->setToolTip(QStringLiteral("ID: ") + mCurrentId);
    mPathItems.insert(mCurrentId, mPathItem);
  }
  // Paths drawn without an id are filed under their class number.
  mPathPens.insert(id, mPathItem->pen());
  // Cleared before the signal, so that a slot can start the next path. The item itself stays in
  // the scene.
  mPathItem = nullptr;
  emit pathItemCompleted();
}

// Feeds the points through the drawing calls, so their rules hold: points closer than 1 to the
// last one taken are dropped, and a path already in progress is extended, not replaced.
void CGraphicsScene::setPathItem(const QVector<QPointF>& aPoints, bool aClosed,
                                 const QString& aCustomId) {
  for (const QPointF& point : aPoints) {
    createPathItem(point, aCustomId);
  }
  completePathItem(aClosed, aCustomId);
}

void CGraphicsScene::createLinePathItem() {
  if (mLinePathItem != nullptr) {
    return;
  }
  mCurrentLabel = kLineLabel;
  // "A" becomes "A_line", which files the line apart from a free path with the same base id; an id
  // already ending in "line" is left as it is.
  if (!mCurrentId.endsWith(kLineLabel)) {
    mCurrentId += kLineSuffix;
  }
  QPen pen = getPen();
  pen.setColor(QColor(100, 0, 150));
  if (mPathItems.contains(mCurrentId)) {
    // A redrawn line keeps its pen.
    pen = mPathPens.value(mCurrentId);
    // Has to follow the reading of the pen, because it also drops the entry in mPathPens. The pen
    // lives on in the new mLinePathItem, from which completeLinePathItem can take it through
    // aLine.
    removeSelectedItem(mCurrentId, true);
  }
  mLinePathItem = new QGraphicsLineItem();
  mLinePathItem->setPen(pen);
  mLinePathItem->setOpacity(0.8);
  addItem(mLinePathItem);
}

QGraphicsTextItem* CGraphicsScene::newCaption(const QString& aText, const QColor& aColor,
                                              const QVariant& aUuid, const QString& aId,
                                              const QPointF& aP1, const QPointF& aP2) {
  auto* caption = new QGraphicsTextItem();
  caption->setPlainText(aText);
  caption->setFont(captionFont(4));
  caption->setDefaultTextColor(aColor);
  caption->setOpacity(0.8);
  setRoles(caption, aUuid, 1, aId, kLineTextLabel);
  placeCaption(caption, aP1, aP2);
  return caption;
}

// Turns the line into a PathItem with the same two points, so that getPaths can read it like a
// free path. Unless createLinePathItem has run before, nothing happens.
void CGraphicsScene::completeLinePathItem(const QGraphicsLineItem* aLine, bool aWithCaption) {
  if (mLinePathItem == nullptr || aLine == nullptr) {
    return;
  }
  // Geometry and pen are copied out first: removeSelectedItem drops the stored pen, and aLine may
  // be mLinePathItem itself, which is deleted at the end.
  const QLineF line = aLine->line();
  const QPen pen = mPathPens.contains(mCurrentId) ? mPathPens.value(mCurrentId) : aLine->pen();
  removeSelectedItem(mCurrentId, true);
  auto* item = new PathItem();
  item->setRectsActive(false);
  item->setPen(pen);
  item->setOpacity(0.8);
  QPainterPath path;
  path.moveTo(line.p1());
  path.lineTo(line.p2());
  item->setPath(path);
  // Line and caption share this uuid and the id, so removeSelectedItem takes both at once.
  mCurrentUuid = QUuid::createUuid();
  setRoles(item, mCurrentUuid, 1, mCurrentId, kLineLabel);
  mPathItems.insert(mCurrentId, item);
  mPathPens.insert(mCurrentId, pen);
  addItem(item);
  if (aWithCaption) {
    QGraphicsTextItem* caption =
        newCaption(mCurrentId, pen.color(), mCurrentUuid, mCurrentId, line.p1(), line.p2());
    mTextItems.insert(mCurrentId, caption);
    addItem(caption);
  }
  deleteItem(mLinePathItem);
  mLinePathItem = nullptr;
}

void CGraphicsScene::setPath(const QVector<QPointF>& aPoints, const QString& aId, QColor aColor,
                             int aWidth, bool aRelative, const QString& aLabel) {
  // Collects the points without those at exactly (0, 0), tested before scaling; (0, 5) stays. A
  // relative point is a fraction of the image size: (0.5, 0.25) on 640 by 480 becomes (320, 120),
  // so an image has to be set first.
  QVector<QPointF> kept;
  for (const QPointF& point : aPoints) {
    // Written so that a coordinate that is not a number counts as non-zero.
    if (point.x() == 0 && point.y() == 0) {
      continue;
    }
    kept.append(aRelative ? QPointF(point.x() * mImageSize.width(), point.y() * mImageSize.height())
                          : point);
  }
  // Nothing to draw and no end to put a caption at.
  if (kept.isEmpty()) {
    return;
  }
  QPainterPath path;
  path.moveTo(kept.front());
  for (const QPointF& point : kept) {
    path.lineTo(point);
  }
  const bool line = aLabel == kLineLabel;
  // Colour and width come from the arguments either way; getPen contributes only its round cap and
  // join.
  QPen pen = line ? QPen() : getPen();
  pen.setColor(aColor);
  pen.setWidth(aWidth);
  auto* item = new PathItem();
  item->setZValue(10);
  item->setPen(pen);
  item->setOpacity(0.8);
  item->setPath(path);
  const QUuid uuid = QUuid::createUuid();
  setRoles(item, uuid, 1, aId, aLabel);
  item->setToolTip(QStringLiteral("ID: ") + aId);
  item->setRectsActive(line ? false : mPathItemsRectsActive);
  // The tables hold one item per id. Setting a path under an id in use replaces the entry, while
  // the earlier item stays in the scene; removeSelectedItem finds both by their data keys.
  mPathPens.insert(aId, pen);
  mPathItems.insert(aId, item);
  addItem(item);
  if (line) {
    QGraphicsTextItem* caption = newCaption(aId, aColor, uuid, aId, kept.front(), kept.back());
    mTextItems.insert(aId, caption);
    addItem(caption);
  }
}

void CGraphicsScene::setPathRelative(const QVector<QPointF>& aPoints, const QString& aId,
                                     QColor aColor, int aWidth) {
  setPath(aPoints, aId, aColor, aWidth, true, kPathLabel);
}

void CGraphicsScene::setPathLineRelative(const QVector<QPointF>& aPoints, const QString& aId,
                                         QColor aColor, int aWidth) {
  setPath(aPoints, aId, aColor, aWidth, true, kLineLabel);
}

void CGraphicsScene::setText(const QPointF& aPos, const QString& aText, bool aRelative,
                             int aSizeDelta, QColor aColor, int aLayer) {
  const QPointF centre =
      aRelative ? QPointF(aPos.x() * mImageSize.width(), aPos.y() * mImageSize.height()) : aPos;
  auto* caption = new QGraphicsTextItem();
  caption->setDefaultTextColor(aColor);
  caption->setFont(captionFont(aSizeDelta));
  caption->setOpacity(0.8);
  // The text serves as id and as key in mTextItems, so of two captions with the same text getTexts
  // returns the later one.
  setRoles(caption, QUuid::createUuid(), aLayer, aText, kTextLabel);
  caption->setPlainText(aText);
  // Measured only after font and text are set. A box of 60 by 20 centred on (320, 120) is placed
  // at (290, 110); getTexts adds the half sizes back.
  const QRectF bounds = caption->boundingRect();
  caption->setPos(centre - QPointF(bounds.width() / 2, bounds.height() / 2));
  mTextItems.insert(aText, caption);
  addItem(caption);
}

void CGraphicsScene::setActiveClass(int aClass) {
  // A number without a colour changes nothing and leaves a path in progress alone.
  if (aClass < 0 || aClass >= mClassColors.size()) {
    return;
  }
  // Has to come before the new colour and class are stored: in EPolygonArea the open polygon is
  // finished here and must get those of the old class. In other modes the path in progress is let
  // go as it stands.
  if (mMode == EPolygonArea) {
    completePathItem(true, QString());
  } else {
    resetPathItem();
  }
  mPenColor = mClassColors[aClass];
  QColor fill = mPenColor;
  fill.setAlphaF(0.3);
  mClassGradient = QRadialGradient(QPointF(100, 100), 100);
  for (double stop : {0.0, 0.5, 1.0}) {
    mClassGradient.setColorAt(stop, fill);
  }
  mActiveClass = aClass;
}

void CGraphicsScene::setActiveClassColors(QVector<QColor> aColors) {
  mClassColors = std::move(aColors);
}

void CGraphicsScene::setPathItemsRectsActive(bool aActive) { mPathItemsRectsActive = aActive; }

// Only lets go of the item, which stays in the scene; the next createPathItem starts a new path.
// Unlike completePathItem, it files no pen and sends no signal.
void CGraphicsScene::resetPathItem() { mPathItem = nullptr; }

// Here the uuid sits under kIdKey and the tag is a fixed text, so setItemsControllable and
// removeSelectedItem pass data rectangles over. The scene owns the returned item.
QGraphicsRectItem* CGraphicsScene::setRectData(const QRectF& aRect, const QVariant& aLabel,
                                               const QColor& aColor) {
  auto* item = new QGraphicsRectItem(aRect);
  item->setBrush(QBrush(aColor.isValid() ? aColor : mRectColor));
  item->setOpacity(0.35);
  item->setData(kTagKey, kRectDataTag);
  item->setData(kLayerKey, 1);
  item->setData(kIdKey, QUuid::createUuid());
  item->setData(kLabelKey, aLabel);
  item->setZValue(10);
  // Data rectangles are shown in their own mode only.
  item->setVisible(mMode == ERectData);
  addItem(item);
  mRectDataItems.append(item);
  return item;
}

void CGraphicsScene::onAddData(int aResult) {
  // The dialog's accessible name carries the uuid of the rectangle being edited, so it has to be
  // set before the dialog closes. A text that is no uuid gives a null id, which matches no
  // rectangle made by setRectData.
  const QUuid id(mAddDataDialog->accessibleName());
  const QString text = mAddDataDialog->textValue();
  mAddDataDialog->setTextValue(QString());
  const auto found =
      std::find_if(mRectDataItems.cbegin(), mRectDataItems.cend(),
                   [&id](const QGraphicsItem* a) { return a->data(kIdKey).toUuid() == id; });
  if (found == mRectDataItems.cend()) {
    return;
  }
  // Copied out of the list, because destroyItem removes the entry and so invalidates found.
  QGraphicsRectItem* item = *found;
  if (aResult != 0) {
    item->setData(kLabelKey, text);
    item->setToolTip(text);
  } else {
    // The dialog's cancel button reads "Delete".
    destroyItem(item);
  }
}

void CGraphicsScene::removeSelectedItem(const QString& aId, bool aDestroy) {
  QList<QGraphicsItem*> found;
  // Topmost first, so that a child, by default stacked above its parent, comes before it.
  // destroyItems relies on this order: it asks each item for its parent, which needs the item
  // alive.
  for (QGraphicsItem* item : items(Qt::DescendingOrder)) {
    if (!item->data(kTagKey).toUuid().isNull() && item->data(kIdKey).toString() == aId) {
      found.append(item);
    }
  }
  if (!aDestroy) {
    // Taken out but not deleted: the scene no longer owns these items, and the tables still point
    // to them.
    for (QGraphicsItem* item : qAsConst(found)) {
      removeItem(item);
    }
    return;
  }
  destroyItems(found);
  // dropAnnotation clears the item tables by pointer, but the pens are stored by id alone and have
  // to go here.
  mPathPens.remove(aId);
  mPathItems.remove(aId);
  mTextItems.remove(aId);
}

// Undoes the scaling of setPath when aRelative is set, which needs an image size other than 0. The
// line suffix is cut from the key, so "A" and "A_line" both come back as "A"; aLabel picks the
// kind wanted, and an empty one lets each kind through.
QHash<QString, QVector<QPointF>> CGraphicsScene::getPaths(bool aRelative,
                                                          const QString& aLabel) const {
  QHash<QString, QVector<QPointF>> result;
  for (auto it = mPathItems.cbegin(); it != mPathItems.cend(); ++it) {
    const PathItem* item = it.value();
    if (item == nullptr || (!aLabel.isEmpty() && item->data(kLabelKey).toString() != aLabel)) {
      continue;
    }
    QVector<QPointF> points;
    const QPainterPath& path = item->path();
    for (int i = 0; i < path.elementCount(); ++i) {
      const QPointF point = path.elementAt(i);
      points.append(aRelative
                        ? QPointF(point.x() / mImageSize.width(), point.y() / mImageSize.height())
                        : point);
    }
    QString key = it.key();
    if (key.endsWith(kLineSuffix)) {
      key.remove(kLineSuffix);
    }
    result.insert(key, points);
  }
  return result;
}

QHash<QString, QVector<QPointF>> CGraphicsScene::getPathLines(bool aRelative) const {
  return getPaths(aRelative, kLineLabel);
}

QHash<QString, QPointF> CGraphicsScene::getTexts(bool aRelative, const QString& aId) const {
  QHash<QString, QPointF> result;
  for (auto it = mTextItems.cbegin(); it != mTextItems.cend(); ++it) {
    const QGraphicsTextItem* caption = it.value();
    // Captions of lines carry kLineTextLabel and are left out here; those placed by setText
    // remain.
    if (caption == nullptr || caption->data(kLabelKey).toString() != kTextLabel ||
        (!aId.isEmpty() && caption->data(kIdKey).toString() != aId)) {
      continue;
    }
    const QRectF bounds = caption->boundingRect();
    const QPointF centre = caption->pos() + QPointF(bounds.width() / 2, bounds.height() / 2);
    result.insert(it.key(), aRelative ? QPointF(centre.x() / mImageSize.width(),
                                                centre.y() / mImageSize.height())
                                      : centre);
  }
  return result;
}

// Every pointer and table entry that refers to aItem goes, so nothing dangles once it is deleted.
void CGraphicsScene::dropAnnotation(QGraphicsItem* aItem) {
  // Deleting aItem deletes its children, so whatever refers to them has to go as well. This reads
  // aItem, so it must run before deleteItem.
  for (QGraphicsItem* child : aItem->childItems()) {
    dropAnnotation(child);
  }
  eraseItem(mPathItems, aItem);
  eraseItem(mTextItems, aItem);
  eraseItem(mLineOverlayItems, aItem);
  eraseItem(mPathOverlayItems, aItem);
  eraseItem(mRectOverlayItems, aItem);
  mRectDataItems.erase(std::remove_if(mRectDataItems.begin(), mRectDataItems.end(),
                                      [aItem](const QGraphicsItem* a) { return a == aItem; }),
                       mRectDataItems.end());
  for (ImageItem*& overlay : mOverlayImageItems) {
    if (overlay == aItem) {
      // The slot is emptied, not removed, so the other overlays keep their slot numbers.
      overlay = nullptr;
    }
  }
  if (aItem == mImageItem) {
    mImageItem = nullptr;
  }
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
  // Pointer and flag are reset together, as in removeSelection, so that showSelection starts
  // afresh with a new item.
  if (aItem == mLineSelectionItem) {
    mLineSelectionItem = nullptr;
    mLineSelectionVisible = false;
  }
  if (aItem == mPointSelectionItem) {
    mPointSelectionItem = nullptr;
    mPointSelectionVisible = false;
  }
}

void CGraphicsScene::destroyItem(QGraphicsItem* aItem) { destroyItems({aItem}); }

// An item whose ancestor is among aItems dies with that ancestor and is not deleted again.
void CGraphicsScene::destroyItems(const QList<QGraphicsItem*>& aItems) {
  const QSet<QGraphicsItem*> doomed(aItems.cbegin(), aItems.cend());
  for (QGraphicsItem* item : aItems) {
    if (item == nullptr) {
      continue;
    }
    bool ancestorDoomed = false;
    for (QGraphicsItem* up = item->parentItem(); up != nullptr && !ancestorDoomed;
         up = up->parentItem()) {
      ancestorDoomed = doomed.contains(up);
    }
    if (!ancestorDoomed) {
      dropAnnotation(item);
      deleteItem(item);
    }
  }
}
