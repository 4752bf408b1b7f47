// The scene's mouse and key handlers: the interaction modes turn presses, drags and releases
// into selection signals and annotation edits.
#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
#include <QGraphicsSceneMouseEvent>
#include <QInputDialog>
#include <QKeyEvent>

#include "zq/viewmodels/zq_graphics_scene.h"

namespace {

// Tests the buttons held down, not the one that caused the event: a move event is caused by no
// button, and a release no longer counts the button just let go.
bool isLeft(const QGraphicsSceneMouseEvent* aEvent) {
  return aEvent->buttons().testFlag(Qt::LeftButton);
}

bool noModifiers(const QGraphicsSceneMouseEvent* aEvent) {
  return aEvent->modifiers() == Qt::NoModifier;
}

// Rounds both corners to whole pixels; normalizing keeps width and height from going negative when
// the drag runs up or to the left.
QRect wholePixelRect(const QPointF& aFrom, const QPointF& aTo) {
  return QRect(aFrom.toPoint(), aTo.toPoint()).normalized();
}

// Stores null in aItem when nothing lies under the point. The tag is then empty, so a caller that
// has matched a non-empty tag may use the item without a null check.
QString topmostTag(const QGraphicsScene& aScene, const QPointF& aPos, QGraphicsItem** aItem) {
  QGraphicsItem* item = aScene.itemAt(aPos, QTransform());
  *aItem = item;
  return item != nullptr ? item->data(CGraphicsScene::kTagKey).toString() : QString();
}
}  // namespace

// The new rectangle starts with size (-1, -1): its bounds are empty, so the base press handler,
// which runs next, cannot grab it and the drag sizes it without moving it.
void CGraphicsScene::startRoiRectangle(const QPointF& aPos) {
  // Clearing has to come first: it destroys the previous rectangle, whose tag is not among the
  // kept ones, and runs initItems before mRectItem is used again.
  removeNonImageItems();
  mRectItem->setRect(QRectF(aPos.toPoint(), QSizeF(-1, -1)));
  addItem(mRectItem);
  // The two flags give the phase: (true, false) at the press, (false, true) during a drag in
  // ELiveRoiEdit and (false, false) at the release.
  emit rectSelectionChanged(mRectItem->rect(), true, false);
}

void CGraphicsScene::mousePressEvent(QGraphicsSceneMouseEvent* aEvent) {
  const QPointF p = checkSceneBoundaries(aEvent->scenePos());
  mPixelRect = QRect(p.toPoint(), QSize());
  // Kept for the release handler, whose own event no longer lists the released button.
  mPressButtons = aEvent->buttons();
  mRectDragActive = false;
  const bool left = isLeft(aEvent);
  const bool plainLeft = left && noModifiers(aEvent);
  // Pixel picking takes precedence over the mode: a left press with exactly Shift held reports the
  // point in any mode and skips the switch, so it neither starts nor extends a shape.
  if (left && (mMode == EPixelPick || aEvent->modifiers() == Qt::ShiftModifier)) {
    emit pixelSelectionChanged(p);
    QGraphicsScene::mousePressEvent(aEvent);
    return;
  }
  switch (mMode) {
    case ERoiRubberBand:
      if (left) {
        mPressPos = p;
      }
      break;
    case ELiveRoi:
      if (left) {
        mPressPos = p;
        startRoiRectangle(p);
      }
      break;
    case ELiveRoiEdit:
      if (left) {
        mPressPos = p;
        QGraphicsItem* hit = nullptr;
        if (topmostTag(*this, p, &hit) == QLatin1String("mRectItem") &&
            hit->type() == QGraphicsRectItem::Type) {
          // Pressing an existing rectangle starts a move instead of a new drawing. The flag makes
          // the move and release handlers report through rectDragChanged and leave the rectangle's
          // size alone.
          mRectDragActive = true;
          mRectItem = static_cast<QGraphicsRectItem*>(hit);
          emit rectSelectionChanged(mRectItem->rect(), true, false);
        } else {
          startRoiRectangle(p);
        }
      }
      break;
    case ELineSelection:
      if (plainLeft) {
        mPressPos = p;
        removeNonImageItems();
        mLineItem->setPen(mLinePen);
        mLineItem->setLine(QLineF(0, 0, 0, 0));
        addItem(mLineItem);
      }
      break;
    case EFreehandPath:
    case EPolylinePick:
    case EActivateLine:
    case EPolyline:
    case EDeactivateLine:
    case EPolylinePickMove:
    case EDeactivateMove:
    case EFreehandArea:
    case EPolygonArea:
      if (plainLeft) {
        const bool pathInProgress = mPathItem != nullptr;
        // While a path is being built, mPressPos stays at its first point; the two line modes take
        // a new start with each press.
        if (!pathInProgress || mMode == EActivateLine || mMode == EDeactivateLine) {
          mPressPos = p;
        }
        if (mMode == EPolylinePick || mMode == EPolylinePickMove) {
          // With a path in progress the click goes straight to it, without a hit test. Otherwise a
          // vertex under the cursor activates its path, and only a miss starts a new one.
          if (pathInProgress || !activateItem(p)) {
            createPathItem(p, QString());
          }
        } else if (mMode == EActivateLine) {
          activateItem(p);
        } else if (mMode == EDeactivateLine || mMode == EDeactivateMove) {
          setPathsDeactive();
        } else {
          createPathItem(p, QString());
        }
      } else if (mMode == EFreehandPath && (aEvent->buttons().testFlag(Qt::RightButton) ||
                                            (left && aEvent->modifiers() == Qt::AltModifier))) {
        completePathItem(false, QString());
      }
      break;
    case ERectData:
      if (plainLeft && !mAddDataDialog->isVisible()) {
        mPressPos = p;
        QGraphicsItem* hit = nullptr;
        // A press outside any data rectangle creates an empty one for the drag to size; a press on
        // an existing one selects it, so that the release can open the dialog with its label.
        if (!topmostTag(*this, p, &hit).contains(QLatin1String("RectDataItem"))) {
          mCurrentRectDataItem =
              setRectData(QRectF(p.toPoint(), QSizeF(-1, -1)), QVariant(), QColor());
        } else {
          mCurrentRectDataItem = hit->type() == QGraphicsRectItem::Type
                                     ? static_cast<QGraphicsRectItem*>(hit)
                                     : nullptr;
        }
      }
      break;
    default:
      break;
  }
  // Movable items (the ROI rectangle in mode 16) are grabbed by the base handler.
  QGraphicsScene::mousePressEvent(aEvent);
}

void CGraphicsScene::mouseMoveEvent(QGraphicsSceneMouseEvent* aEvent) {
  const QPointF p = checkSceneBoundaries(aEvent->scenePos());
  mPixelRect = wholePixelRect(mPressPos, p);
  const bool left = isLeft(aEvent);
  const bool plainLeft = left && noModifiers(aEvent);
  const bool controlLeft = left && aEvent->modifiers() == Qt::ControlModifier;
  // A QRect holds both corners: a drag from (2, 3) to (5, 7) covers 4 x 5 pixels.
  const QRectF inclusive(mPixelRect);
  bool handled = false;
  const bool annotationDraw = mMode == EFreehandPath || mMode == EPolylinePick ||
                              mMode == EPolyline || mMode == EFreehandArea || mMode == EPolygonArea;
  // The drawing modes appear in both lists, and the modifier decides: a plain left drag adds
  // points, while a drag with only Control held moves existing vertices. The modes in plainMove
  // move vertices without a modifier.
  const bool controlMove = mMode == EFreehandPath || mMode == EPolylinePick ||
                           mMode == EActivateLine || mMode == EPolyline ||
                           mMode == EDeactivateLine || mMode == EFreehandArea ||
                           mMode == EPolygonArea;
  const bool plainMove =
      mMode == EMoveItem || mMode == EPolylinePickMove || mMode == EDeactivateMove;
  if (mMode == ELiveRoi && mRectItem != nullptr && left) {
    mRectItem->setRect(inclusive);
  } else if (mMode == ELiveRoiEdit && mRectItem != nullptr && left) {
    if (mRectDragActive) {
      // Dragging changes the item's position, not its rect, so the two are combined: rect (10, 10,
      // 5, 5) at position (3, 2) is reported as (13, 12, 5, 5).
      emit rectDragChanged(mRectItem->rect().translated(mRectItem->pos()), true);
    } else {
      mRectItem->setRect(inclusive);
      emit rectSelectionChanged(mRectItem->rect(), false, true);
    }
  } else if (mMode == ELineSelection && mLineItem != nullptr && plainLeft) {
    mLineItem->setLine(QLineF(mPressPos, p));
    emit lineSelectionChanged(mLineItem->line(), false);
  } else if ((mMode == EActivateLine || mMode == EDeactivateLine) && !mCurrentId.isEmpty() &&
             plainLeft) {
    if (mCurrentLabel != QLatin1String("text")) {
      createLinePathItem();
      mLinePathItem->setLine(QLineF(mPressPos, p));
    }
  } else if (annotationDraw && plainLeft) {
    if (mCurrentLabel != QLatin1String("text")) {
      createPathItem(p, QString());
    }
  } else if ((controlMove && controlLeft) || (plainMove && plainLeft)) {
    // The grab radius grows with the pen and is cut to an integer: a thickness of 3 gives 4.5,
    // hence 4. A true result keeps the event from the base handler, which could otherwise act on
    // the same drag.
    handled = setItemPos(p, static_cast<int>(1.5 * mPenThickness));
  } else if (mMode == ERectData && mCurrentRectDataItem != nullptr &&
             !mCurrentRectDataItem->data(kLabelKey).isValid() && left) {
    mCurrentRectDataItem->setRect(QRectF(mPressPos, p).normalized());
  }
  const bool reportsPosition =
      !(mMode == ERoiRubberBand || annotationDraw || mMode == EActivateLine ||
        mMode == EDeactivateLine || mMode == EPolylinePickMove || mMode == EDeactivateMove);
  if (mImageItem != nullptr && reportsPosition) {
    // Reports the raw scene position, not p, which has been through checkSceneBoundaries.
    emit pixelPosChanged(aEvent->scenePos());
  }
  if (!handled) {
    QGraphicsScene::mouseMoveEvent(aEvent);
  }
}

void CGraphicsScene::mouseReleaseEvent(QGraphicsSceneMouseEvent* aEvent) {
  const bool pressedLeft = mPressButtons.testFlag(Qt::LeftButton);
  if (mMode == EFreehandArea) {
    completePathItem(true, QString());
  }
  if ((mMode == ELiveRoi || mMode == ELiveRoiEdit) && mRectItem != nullptr && pressedLeft) {
    if (mRectDragActive) {
      emit rectDragChanged(mRectItem->rect().translated(mRectItem->pos()), false);
    } else {
      // The drawn rectangle covers both corner pixels; its report spans from corner to corner.
      const QRectF rect = mRectItem->rect();
      // The drag from (2, 3) to (5, 7), drawn as 4 x 5, is reported as 3 x 4 at (2, 3).
      emit rectSelectionChanged(QRectF(rect.topLeft(), QSizeF(rect.width() - 1, rect.height() - 1)),
                                false, false);
    }
  }
  if (mMode == ERoiRubberBand && pressedLeft) {
    emit rectSelectionChanged(QRectF(mPixelRect), false, false);
  }
  if (mMode == ELineSelection && mLineItem != nullptr && pressedLeft) {
    emit lineSelectionChanged(mLineItem->line(), true);
  }
  if ((mMode == EActivateLine || mMode == EDeactivateLine) && mLinePathItem != nullptr) {
    // The line is completed before the current path is highlighted again; a release with no line
    // pending skips both.
    completeLinePathItem(mLinePathItem, true);
    activateItem(mCurrentId);
  }
  // A plain click leaves a new rectangle at size (-1, -1), so the size test keeps the dialog from
  // opening for it.
  if (mMode == ERectData && mCurrentRectDataItem != nullptr &&
      mCurrentRectDataItem->rect().width() > 0 && mCurrentRectDataItem->rect().height() > 0 &&
      pressedLeft) {
    // The accessible name carries the item's id along with the dialog. exec() runs its own event
    // loop, so the rest of this handler waits until the dialog closes.
    mAddDataDialog->setAccessibleName(mCurrentRectDataItem->data(kIdKey).toString());
    mAddDataDialog->setTextValue(mCurrentRectDataItem->data(kLabelKey).toString());
    mAddDataDialog->exec();
  }
  if (mMode == ENone && pressedLeft) {
    removeNonImageItems();
    emit lineSelectionChanged(QLineF(0, 0, 0, 0), true);
  }
  // Cleared only after the checks above have used it, so a release without a new press does not
  // count as a left one.
  mPressButtons = Qt::NoButton;
  emit cursorChanged(isDrawMode() ? Qt::CrossCursor : Qt::ArrowCursor);
  emit dragModeChanged(mDragMode);
  QGraphicsScene::mouseReleaseEvent(aEvent);
}

// The first click of the pair has already passed through mousePressEvent and added its point, so
// the drawing modes only complete the path here. Area modes pass true, polyline modes false. The
// base handler is not called.
void CGraphicsScene::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* aEvent) {
  const QPointF p = checkSceneBoundaries(aEvent->scenePos());
  switch (mMode) {
    case EPolylinePick:
    case EPolyline:
      completePathItem(false, QString());
      activateItem(mCurrentId);
      break;
    case EPolygonArea:
      completePathItem(true, QString());
      break;
    case EActivateLine:
    case EDeactivateLine:
    case EPolylinePickMove:
    case EDeactivateMove:
    case ERectData:
      break;
    default:
      emit pixelSelectionChanged(p);
      break;
  }
}

void CGraphicsScene::keyPressEvent(QKeyEvent* aEvent) {
  if (aEvent->key() == Qt::Key_Z && aEvent->modifiers() == Qt::ControlModifier) {
    undoItem();
  } else if (aEvent->key() == Qt::Key_Delete || aEvent->key() == Qt::Key_Backspace) {
    // selectedItems() returns its own list, so destroying the items does not disturb it.
    destroyItems(selectedItems());
    emit pathItemCompleted();
  } else if (aEvent->key() == Qt::Key_Escape) {
    resetPathItem();
  }
  QGraphicsScene::keyPressEvent(aEvent);
}
