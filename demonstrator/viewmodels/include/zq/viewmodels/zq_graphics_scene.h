// The 2D image scene of a sensor tab: the rendered image (live, profile, intensity, thickness or
// height map), overlay images over it, the ROI rectangle, the measuring line, the line and point
// selections and the annotation paths, and the mouse and key handling that turns the user's
// gestures into selection signals. Scene coordinates are image pixels.
// Threading: GUI thread only, no lock. The tab's view model hands rendered images over on the GUI
// thread (the containers' render threads reach it through queued signals only).
#pragma once

#include <QColor>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHash>
#include <QImage>
#include <QLineF>
#include <QPen>
#include <QPointF>
#include <QRadialGradient>
#include <QRect>
#include <QSizeF>
#include <QString>
#include <QUuid>
#include <QVariant>
#include <QVector>
#include <memory>

class ImageItem;
class PathItem;
class QGraphicsLineItem;
class QGraphicsRectItem;
class QGraphicsTextItem;
class QInputDialog;

class CGraphicsScene : public QGraphicsScene {
  Q_OBJECT

 public:
  // A fixed underlying type: callers may pass values outside the modes (they act as 0).
  enum EMode : int {
    ENone = 0,
    ERoiRubberBand = 1,
    EPixelPick = 2,
    EPan = 3,
    ELineSelection = 4,
    EFreehandPath = 5,
    EPolylinePick = 6,
    EActivateLine = 7,
    EPolyline = 8,
    EDeactivateLine = 9,
    EMoveItem = 10,
    EPolylinePickMove = 11,
    EDeactivateMove = 12,
    EFreehandArea = 13,
    EPolygonArea = 14,
    ELiveRoi = 15,
    ELiveRoiEdit = 16,
    ERectData = 17,
    EKeepMode = 18
  };
  Q_ENUM(EMode)

  // Item data keys: the tag (standard items) or uuid (annotations), id, label and layer.
  static constexpr int kTagKey = 0;
  static constexpr int kIdKey = 1;
  static constexpr int kLabelKey = 2;
  static constexpr int kLayerKey = 3;

  CGraphicsScene();
  ~CGraphicsScene() override;

  QString getClassId() const;

  void setMode(EMode aMode);
  EMode getMode() const { return mMode; }
  EMode getPreviousMode() const { return mPreviousMode; }
  bool isDrawMode() const;
  QGraphicsView::DragMode getDragMode() const { return mDragMode; }

  int getActiveClass() const { return mActiveClass; }
  void setActiveClass(int aClass);
  void setPenColor(const QColor& aColor);
  void setPenColor(int aNumber, bool aOpaque);
  void setPenThickness(int aThickness);
  QPen getPen() const;
  const QRadialGradient& getClassGradient() const { return mClassGradient; }

  void setImage(const QImage& aImage, const QString& aName);
  void setOverlayImage(const QImage& aImage, int aSlot, int aLayer);
  QImage getImage() const;
  QSizeF getImageSize() const { return mImageSize; }
  bool isMirroredHorizontally() const { return mMirrorHorizontally; }
  bool isMirroredVertically() const { return mMirrorVertically; }
  int overlaySlotCount() const { return mOverlayImageItems.size(); }
  ImageItem* overlayItem(int aSlot) const;

  void setItemsControllable(bool aControllable);
  void hideDataItems(bool aHide);

  void setLineSelection(const QLineF& aLine, const QColor& aColor, int aWidth);
  void removeLineSelection();
  void setPointSelection(const QPointF& aPoint, const QColor& aColor, int aWidth);
  void removePointSelection();
  // The shown selections and the ROI rectangle; null when absent.
  QGraphicsLineItem* lineSelectionItem() const { return mLineSelectionItem; }
  QGraphicsLineItem* pointSelectionItem() const { return mPointSelectionItem; }
  QGraphicsRectItem* roiRectItem() const { return mRectItem; }

  void initItems();
  void deleteItem(QGraphicsItem* aItem);
  QPointF checkSceneBoundaries(const QPointF& aPos) const;
  static bool comparePoints(const QPointF& aA, const QPointF& aB, int aTolerance);

  // Annotations: the paths, line annotations and data rectangles that the modes draw.
  PathItem* createPathItem(const QPointF& aPos, const QString& aId);
  void completePathItem(bool aClosed, const QString& aId);
  void createLinePathItem();
  void completeLinePathItem(QGraphicsLineItem* aItem, bool aActivate);
  QGraphicsRectItem* setRectData(const QRectF& aRect, const QVariant& aLabel, const QColor& aColor);
  void resetPathItem();
  bool activateItem(const QPointF& aPos);
  void activateItem(const QString& aId);
  void setPathsDeactive();
  bool setItemPos(const QPointF& aPos, int aDistance);
  QList<PathItem*> pathItems() const { return mPathItems.values(); }
  const QVector<QGraphicsRectItem*>& rectDataItems() const { return mRectDataItems; }
  QString getCurrentId() const { return mCurrentId; }

 public slots:
  void mirrorImage(bool aHorizontally, bool aVertically);
  void resetZoom();
  void undoItem();
  void removeNonImageItems();
  void deleteAllItems();
  void onAddData(int aResult);

 signals:
  void imageUpdated();
  void lineSelectionChanged(QLineF aLine, bool aReleaseEvent = false);
  void rectSelectionChanged(QRectF aRect, bool aStarted = false, bool aMouseMoveEvent = false);
  void rectDragChanged(QRectF aRect, bool aMouseMoveEvent = false);
  void pixelPosChanged(QPointF aPos);
  void pixelSelectionChanged(QPointF aPos);
  void pathItemSelectionChanged(QString aId, QString aLabel = QString());
  void pathItemCompleted();
  void cursorChanged(Qt::CursorShape aShape);
  void dragModeChanged(QGraphicsView::DragMode aMode);

 protected:
  void keyPressEvent(QKeyEvent* aEvent) override;
  void mousePressEvent(QGraphicsSceneMouseEvent* aEvent) override;
  void mouseMoveEvent(QGraphicsSceneMouseEvent* aEvent) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* aEvent) override;
  void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* aEvent) override;

 private:
  void startRoiRectangle(const QPointF& aPos);
  void showSelection(QGraphicsLineItem*& aItem, bool& aVisible, const QString& aTag,
                     const QColor& aColor, int aWidth, const QLineF& aLine, bool aAccepted);
  void removeSelection(QGraphicsLineItem*& aItem, bool& aVisible);
  QList<QGraphicsItem*> topLevelItems() const;
  void dropAnnotation(QGraphicsItem* aItem);
  QImage mirrored(const QImage& aImage) const;

  QSizeF mImageSize{-1, -1};
  EMode mMode = EPan;
  EMode mPreviousMode = EPan;
  QGraphicsView::DragMode mDragMode = QGraphicsView::ScrollHandDrag;
  QUuid mCurrentUuid;
  QPointF mPressPos{0, 0};
  QColor mPenColor = Qt::green;
  double mPenThickness = 4.0;
  int mActiveClass = 0;
  bool mMirrorHorizontally = false;
  bool mMirrorVertically = false;
  QString mImageName;
  QVector<QColor> mClassColors{QColor(0, 255, 0)};
  ImageItem* mImageItem = nullptr;
  QVector<ImageItem*> mOverlayImageItems;
  QRect mPixelRect;
  bool mRectDragActive = false;
  bool mPointSelectionVisible = false;
  QGraphicsLineItem* mPointSelectionItem = nullptr;
  bool mLineSelectionVisible = false;
  QGraphicsLineItem* mLineSelectionItem = nullptr;
  QGraphicsLineItem* mLineItem = nullptr;
  QGraphicsLineItem* mLinePathItem = nullptr;
  PathItem* mPathItem = nullptr;
  QPointF mLastPathPoint{-1, -1};
  QString mCurrentId;
  QString mCurrentLabel;
  QHash<QString, QPen> mPathPens;
  QHash<QString, PathItem*> mPathItems;
  QHash<QString, QGraphicsTextItem*> mTextItems;
  QGraphicsRectItem* mRectItem = nullptr;
  QGraphicsRectItem* mCurrentRectDataItem = nullptr;
  QVector<QGraphicsRectItem*> mRectDataItems;
  QVector<bool> mOverlayLayerVisible = QVector<bool>(100, true);
  std::unique_ptr<QInputDialog> mAddDataDialog;  // top level, no parent: owned here
  QPen mLinePen;
  QColor mRectColor{0, 102, 180};
  QColor mRectDataColor{44, 75, 210};
  QRadialGradient mClassGradient;
  Qt::MouseButtons mPressButtons;
  bool mPathItemsRectsActive = false;
};
