/*
 * Runs an image scene: it shows a base image with overlays above it, keeps the drawing mode and
 * pen, and makes and destroys the helper items. Items are told apart by the value under kTagKey,
 * on which hiding and selectability depend. setMode stores the mode and reports cursor and drag
 * mode through signals. setImage sets mImageSize, on which the selections and checkSceneBoundaries
 * are based, so it comes before them. deleteAllItems forgets its pointers into the scene and ends
 * with initItems, which makes a new ROI rectangle and measuring line outside the scene.
 */
#include "zq/viewmodels/zq_graphics_scene.h"

#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
#include <QGraphicsTextItem>
#include <QInputDialog>

#include "zq/viewmodels/zq_image_item.h"
#include "zq/viewmodels/zq_path_item.h"

namespace {
const QString kImageTag = QStringLiteral("ImageItem");
const QString kOverlayTag = QStringLiteral("ImageItemOverlay");
const QString kLineSelectionTag = QStringLiteral("mLineSelectionItem");
const QString kPointSelectionTag = QStringLiteral("mPointSelectionItem");
const QString kRectTag = QStringLiteral("mRectItem");

bool isImageItem(const QGraphicsItem* aItem) {
  // The overlay tag "ImageItemOverlay" contains "ImageItem", so this accepts the base image and
  // the overlays alike; renaming either tag can break that.
  return aItem->type() == QGraphicsItem::UserType &&
         aItem->data(CGraphicsScene::kTagKey).toString().contains(kImageTag);
}

// The three stops get one colour, so the gradient paints as a flat fill.
void setDefaultGradient(QRadialGradient& aGradient, const QColor& aColor) {
  aGradient = QRadialGradient(QPointF(100, 100), 100);
  for (double stop : {0.0, 0.5, 1.0}) {
    aGradient.setColorAt(stop, aColor);
  }
}

QGraphicsLineItem* newSelectionItem(const QString& aTag, const QColor& aColor, int aWidth) {
  auto* item = new QGraphicsLineItem();
  item->setPen(QPen(aColor, aWidth));
  item->setOpacity(0.8);
  item->setData(CGraphicsScene::kTagKey, aTag);
  item->setData(CGraphicsScene::kLayerKey, 0);
  item->setZValue(100);
  return item;
}
}  // namespace

CGraphicsScene::CGraphicsScene() : QGraphicsScene(nullptr) {
  // Comes before the colour lines because it can set the pen colour and gradient itself; the
  // values below then win.
  setActiveClass(0);
  mLinePen.setColor(QColor(200, 210, 37));
  mLinePen.setWidth(3);
  mPenColor = Qt::green;
  setDefaultGradient(mClassGradient, QColor(0, 250, 0, 40));
  setItemsControllable(false);
  mAddDataDialog = std::make_unique<QInputDialog>();
  mAddDataDialog->setInputMode(QInputDialog::TextInput);
  mAddDataDialog->setOption(QInputDialog::UsePlainTextEditForTextInput);
  mAddDataDialog->setCancelButtonText(tr("Delete"));
  // finished carries the result of either button; the one labelled "Delete" gives 0, on which
  // onAddData destroys the rectangle.
  connect(mAddDataDialog.get(), &QDialog::finished, this, &CGraphicsScene::onAddData);
  // The ROI rectangle and the measuring line exist whenever a mode needs them.
  initItems();
}

CGraphicsScene::~CGraphicsScene() {
  deleteAllItems();
  // The ROI rectangle and the measuring line of the last initItems, not in the scene.
  delete mRectItem;
  delete mLineItem;
}

QString CGraphicsScene::getClassId() const {
  return QStringLiteral("60e92e47-b012-46ad-b16e-5e425450d413");
}

bool CGraphicsScene::isDrawMode() const {
  switch (mMode) {
    case ELineSelection:
    case EFreehandPath:
    case EActivateLine:
    case EDeactivateLine:
    case EMoveItem:
    case EFreehandArea:
    case ELiveRoi:
    case ELiveRoiEdit:
      return true;
    default:
      return false;
  }
}

void CGraphicsScene::setMode(EMode aMode) {
  hideDataItems(aMode != ERectData);
  Qt::CursorShape cursor = Qt::ArrowCursor;
  QGraphicsView::DragMode drag = QGraphicsView::NoDrag;
  EMode mode = aMode;
  switch (aMode) {
    case ERoiRubberBand:
      setItemsControllable(true);
      drag = QGraphicsView::RubberBandDrag;
      break;
    case EPan:
      setItemsControllable(false);
      drag = QGraphicsView::ScrollHandDrag;
      break;
    case ELineSelection:
    case EFreehandPath:
    case EPolylinePick:
    case EActivateLine:
    case EPolyline:
    case EDeactivateLine:
    case EFreehandArea:
    case EPolygonArea:
    case ELiveRoi:
      setItemsControllable(false);
      if (aMode != EPolylinePick && aMode != EPolyline && aMode != EPolygonArea) {
        cursor = Qt::CrossCursor;
      }
      break;
    case EMoveItem:
    case EPolylinePickMove:
    case EDeactivateMove:
      setItemsControllable(false);
      cursor = Qt::CrossCursor;
      break;
    case ELiveRoiEdit:
      setItemsControllable(true);
      break;
    case EKeepMode:
      mode = mMode;
      break;
    // A mode without a case, such as ERectData, keeps the selectability the last mode left and
    // gets the arrow cursor and no drag.
    default:
      break;
  }
  // A slot called directly by this signal still finds the old mode in mMode, while one on
  // dragModeChanged finds the new one.
  emit cursorChanged(cursor);
  mPreviousMode = mMode;
  mMode = mode;
  mDragMode = drag;
  emit dragModeChanged(drag);
}

void CGraphicsScene::setPenColor(const QColor& aColor) { mPenColor = aColor; }

void CGraphicsScene::setPenColor(int aNumber, bool aOpaque) {
  switch (aNumber) {
    case 1:
      mPenColor = QColor(255, 0, 0);
      break;
    case 2:
      mPenColor = QColor(0, 0, 255);
      break;
    case 3:
      mPenColor = QColor(0, 255, 255);
      break;
    case 4:
      mPenColor = QColor(255, 255, 0);
      break;
    default:
      mPenColor = QColor(0, 255, 0);
      break;
  }
  // Only this copy turns translucent; mPenColor stays opaque for the outlines.
  QColor fill = mPenColor;
  fill.setAlphaF(aOpaque ? 1.0 : 0.3);
  setDefaultGradient(mClassGradient, fill);
}

void CGraphicsScene::setPenThickness(int aThickness) { mPenThickness = aThickness; }

QPen CGraphicsScene::getPen() const {
  return QPen(QBrush(mPenColor), static_cast<int>(mPenThickness), Qt::SolidLine, Qt::RoundCap,
              Qt::RoundJoin);
}

// Applied to each new base or overlay image, so a mirroring chosen once through mirrorImage also
// holds for images set later.
QImage CGraphicsScene::mirrored(const QImage& aImage) const {
  if (!mMirrorHorizontally && !mMirrorVertically) {
    return aImage;
  }
  return aImage.mirrored(mMirrorHorizontally, mMirrorVertically);
}

void CGraphicsScene::setImage(const QImage& aImage, const QString& aName) {
  const QImage image = mirrored(aImage);
  mImageSize = image.size();
  mImageName = aName;
  if (mImageItem != nullptr) {
    mImageItem->setImage(image);
  } else {
    mImageItem = new ImageItem(image);
    mImageItem->setData(kTagKey, kImageTag);
    mImageItem->setData(kLayerKey, 0);
    mImageItem->setZValue(0);
    addItem(mImageItem);
  }
  setSceneRect(0, 0, image.width(), image.height());
  emit imageUpdated();
}

// aLayer must be an index of mOverlayLayerVisible; a bad layer or a negative slot is ignored.
// Slots may be filled in any order: slot 3 on an empty list gives four entries, the first three
// null, so overlayItem can return null for a slot within the range.
void CGraphicsScene::setOverlayImage(const QImage& aImage, int aSlot, int aLayer) {
  if (aLayer < 0 || aLayer >= mOverlayLayerVisible.size() || aSlot < 0) {
    return;
  }
  const QImage image = mirrored(aImage);
  if (aSlot >= mOverlayImageItems.size()) {
    mOverlayImageItems.resize(aSlot + 1);
  }
  // Taken after the resize, which may move the elements; being a reference, it puts a new item
  // straight into the slot.
  ImageItem*& item = mOverlayImageItems[aSlot];
  if (item != nullptr) {
    item->setImage(image);
  } else {
    item = new ImageItem(image);
    item->setData(kTagKey, kOverlayTag);
    item->setData(kLayerKey, aLayer);
    item->setZValue(1);
    addItem(item);
  }
  item->setVisible(mOverlayLayerVisible[aLayer]);
}

ImageItem* CGraphicsScene::overlayItem(int aSlot) const {
  return aSlot >= 0 && aSlot < mOverlayImageItems.size() ? mOverlayImageItems[aSlot] : nullptr;
}

QImage CGraphicsScene::getImage() const {
  // items() lists the topmost first: an overlay wins over the base image.
  for (QGraphicsItem* item : items(Qt::DescendingOrder)) {
    if (isImageItem(item)) {
      return static_cast<ImageItem*>(item)->getImage();
    }
  }
  return QImage();
}

// The shown images already carry the earlier flips and get only the new one, while the flags keep
// the total by exclusive or: two horizontal calls take the flag from false to true to false, and
// the picture is back as it was.
void CGraphicsScene::mirrorImage(bool aHorizontally, bool aVertically) {
  for (QGraphicsItem* item : items()) {
    if (isImageItem(item)) {
      auto* image = static_cast<ImageItem*>(item);
      image->setImage(image->getImage().mirrored(aHorizontally, aVertically));
    }
  }
  mMirrorHorizontally ^= aHorizontally;
  mMirrorVertically ^= aVertically;
}

void CGraphicsScene::resetZoom() { emit imageUpdated(); }

void CGraphicsScene::setItemsControllable(bool aControllable) {
  for (QGraphicsItem* item : items()) {
    // Annotations have a uuid as tag. Texts such as "ImageItem" or "mRectItem" parse to a null
    // QUuid, so images, selections and the ROI rectangle are left alone.
    if (!QUuid(item->data(kTagKey).toString()).isNull()) {
      item->setFlag(QGraphicsItem::ItemIsSelectable, aControllable);
      item->setFlag(QGraphicsItem::ItemIsMovable, false);
    }
  }
}

void CGraphicsScene::hideDataItems(bool aHide) {
  for (QGraphicsItem* item : items()) {
    if (item->data(kTagKey).toString().contains(QLatin1String("RectDataItem"))) {
      item->setVisible(!aHide);
    }
  }
}

// Both selections: the old one goes, the item is made when missing (it stays, empty, when the
// new position is refused), and a position that is not below and right of the origin shows none.
void CGraphicsScene::showSelection(QGraphicsLineItem*& aItem, bool& aVisible, const QString& aTag,
                                   const QColor& aColor, int aWidth, const QLineF& aLine,
                                   bool aAccepted) {
  removeSelection(aItem, aVisible);
  if (aItem == nullptr) {
    aItem = newSelectionItem(aTag, aColor, aWidth);
    addItem(aItem);
  }
  if (aAccepted) {
    aItem->setLine(aLine);
    aVisible = true;
  }
}

// The pointer and flag come by reference, so that one routine can reset the members of either
// selection.
void CGraphicsScene::removeSelection(QGraphicsLineItem*& aItem, bool& aVisible) {
  if (aVisible && aItem != nullptr) {
    deleteItem(aItem);
    aItem = nullptr;
    aVisible = false;
  }
}

// A line from (10, 50) to (20, 70) on an image 640 wide becomes (0, 50) to (640, 70). Both y
// values must be above 0; with one at 0 nothing is shown.
void CGraphicsScene::setLineSelection(const QLineF& aLine, const QColor& aColor, int aWidth) {
  // The selection spans the whole image width whatever the line's x coordinates.
  showSelection(mLineSelectionItem, mLineSelectionVisible, kLineSelectionTag, aColor, aWidth,
                QLineF(0, aLine.y1(), mImageSize.width(), aLine.y2()),
                aLine.y1() > 0 && aLine.y2() > 0);
}

void CGraphicsScene::removeLineSelection() {
  removeSelection(mLineSelectionItem, mLineSelectionVisible);
}

void CGraphicsScene::setPointSelection(const QPointF& aPoint, const QColor& aColor, int aWidth) {
  // Half the length of the upright line, 5 percent of the image width: at width 1000, a point at y
  // 200 gives a line from 150 to 250.
  const int extent = static_cast<int>(0.05 * mImageSize.width());
  showSelection(mPointSelectionItem, mPointSelectionVisible, kPointSelectionTag, aColor, aWidth,
                QLineF(aPoint.x(), aPoint.y() - extent, aPoint.x(), aPoint.y() + extent),
                aPoint.x() > 0 && aPoint.y() > 0);
}

void CGraphicsScene::removePointSelection() {
  removeSelection(mPointSelectionItem, mPointSelectionVisible);
}

// Forgets paths and captions without deleting them, which is why deleteAllItems destroys them
// first. The new rectangle and line are not added here; until something adds them, this object has
// to delete them.
void CGraphicsScene::initItems() {
  mPathItem = nullptr;
  mPathPens.clear();
  mPathItems.clear();
  mTextItems.clear();
  // Callers have deleted and cleared the previous two when they were in the scene; ones that
  // were never added are still ours.
  delete mRectItem;
  delete mLineItem;
  mRectItem = new QGraphicsRectItem();
  mRectItem->setBrush(QBrush(mRectColor, Qt::SolidPattern));
  mRectItem->setOpacity(0.35);
  mRectItem->setFlag(QGraphicsItem::ItemIsMovable);
  mRectItem->setData(kTagKey, kRectTag);
  mRectItem->setData(kLayerKey, 1);
  mLineItem = new QGraphicsLineItem();
  mLineItem->setPen(mLinePen);
  mLineItem->setOpacity(0.95);
}

void CGraphicsScene::deleteItem(QGraphicsItem* aItem) {
  if (aItem == nullptr) {
    return;
  }
  // removeItem is for items of this scene; one that was never added is just deleted.
  if (aItem->scene() == this) {
    removeItem(aItem);
  }
  delete aItem;
}

void CGraphicsScene::deleteAllItems() {
  // Asked now, because scene() cannot be called once the loop has deleted the items. A pointer to
  // an item in the scene is cleared below, so that initItems does not delete it twice; an item
  // outside keeps its pointer and is deleted there.
  const bool rectInScene = mRectItem != nullptr && mRectItem->scene() == this;
  const bool lineInScene = mLineItem != nullptr && mLineItem->scene() == this;
  // Children go with their parents.
  for (QGraphicsItem* item : topLevelItems()) {
    removeItem(item);
    delete item;
  }
  clear();
  if (rectInScene) {
    mRectItem = nullptr;
  }
  if (lineInScene) {
    mLineItem = nullptr;
  }
  mImageItem = nullptr;
  mOverlayImageItems.clear();
  mRectDataItems.clear();
  mCurrentRectDataItem = nullptr;
  mPathItem = nullptr;
  mLinePathItem = nullptr;
  mLineSelectionItem = nullptr;
  mPointSelectionItem = nullptr;
  mLineSelectionVisible = false;
  mPointSelectionVisible = false;
  mPathPens.clear();
  mPathItems.clear();
  mTextItems.clear();
  mLineOverlayItems.clear();
  mPathOverlayItems.clear();
  mRectOverlayItems.clear();
  mCurrentId.clear();
  mCurrentLabel.clear();
  initItems();
}

// items() lists children as well, and deleting a parent deletes them, so they must not appear in
// the result.
QList<QGraphicsItem*> CGraphicsScene::topLevelItems() const {
  QList<QGraphicsItem*> result;
  for (QGraphicsItem* item : items()) {
    if (item->parentItem() == nullptr) {
      result.append(item);
    }
  }
  return result;
}

QPointF CGraphicsScene::checkSceneBoundaries(const QPointF& aPos) const {
  // A size below zero, as a default-constructed QSizeF has, would put the upper bound under the
  // lower one; qMax raises it to 0.
  return QPointF(qBound(0.0, aPos.x(), qMax(0.0, mImageSize.width())),
                 qBound(0.0, aPos.y(), qMax(0.0, mImageSize.height())));
}

// Compares squared distances, and strictly: with tolerance 1, points 0.8 apart match (0.64 is
// below 1), points exactly 1 apart do not, and tolerance 0 matches nothing, not even equal points.
bool CGraphicsScene::comparePoints(const QPointF& aA, const QPointF& aB, int aTolerance) {
  const QPointF d = aA - aB;
  return static_cast<double>(aTolerance) * aTolerance > d.x() * d.x() + d.y() * d.y();
}
