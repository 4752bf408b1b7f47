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
#include <QJsonDocument>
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
class QGraphicsPathItem;
class QGraphicsRectItem;
class QGraphicsTextItem;
class QInputDialog;

// Three kinds of content sit side by side: single items held by pointer (image, selections, ROI
// rectangle), annotations and overlays found by id in hashes, and data rectangles in a list.
// QGraphicsScene knows nothing of these members, so code that deletes an item also has to clear
// the pointer or hash entry that names it, or the next lookup returns a dangling pointer.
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
  // Gives the meta-object system the enumerator names, so a mode can be printed or looked up by
  // name at run time. It has to follow the enum in the class body.
  Q_ENUM(EMode)

  // Item data keys: the tag (standard items) or uuid (annotations), id, label, layer, the
  // caller's grouping key, and the mark of path items that saveSettings leaves out.
  static constexpr int kTagKey = 0;
  static constexpr int kIdKey = 1;
  static constexpr int kLabelKey = 2;
  static constexpr int kLayerKey = 3;
  static constexpr int kCustomIdKey = 4;
  static constexpr int kSkipOnSaveKey = 10;

  CGraphicsScene();
  // Has to be defined in a source file that includes QInputDialog: the class is merely
  // forward-declared here, and the unique_ptr member cannot delete an incomplete type.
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
  // Both arguments are needed to reach this overload. A lone number would convert to a QColor as
  // an RGB value and pick the one above: 255 would give blue, not number 255.
  void setPenColor(int aNumber, bool aOpaque);
  void setPenThickness(int aThickness);
  QPen getPen() const;
  // A reference to the member, so it shows later changes and lives no longer than the scene;
  // getPen above hands out a copy.
  const QRadialGradient& getClassGradient() const { return mClassGradient; }

  void setImage(const QImage& aImage, const QString& aName);
  void setOverlayImage(const QImage& aImage, int aSlot, int aLayer);
  QImage getImage() const;
  // -1 x -1 until a size is set, which QSizeF::isValid reports as false; test for that before
  // scaling or dividing by it.
  QSizeF getImageSize() const { return mImageSize; }
  bool isMirroredHorizontally() const { return mMirrorHorizontally; }
  bool isMirroredVertically() const { return mMirrorVertically; }
  // Counts the entries of the slot vector, null ones included, so it is an upper bound for slot
  // numbers and not a number of shown images.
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

  // Annotations: free paths, line annotations with captions, placed paths, free captions and
  // data rectangles (zq_graphics_scene_annotations.cpp).
  void createPathItem(const QPointF& aPos, const QString& aCustomId);
  void completePathItem(bool aClosed, const QString& aCustomId);
  void setPathItem(const QVector<QPointF>& aPoints, bool aClosed, const QString& aCustomId);
  void createLinePathItem();
  void completeLinePathItem(const QGraphicsLineItem* aLine, bool aWithCaption);
  void setPath(const QVector<QPointF>& aPoints, const QString& aId, QColor aColor, int aWidth,
               bool aRelative, const QString& aLabel);
  void setPathRelative(const QVector<QPointF>& aPoints, const QString& aId, QColor aColor,
                       int aWidth);
  void setPathLineRelative(const QVector<QPointF>& aPoints, const QString& aId, QColor aColor,
                           int aWidth);
  void setText(const QPointF& aPos, const QString& aText, bool aRelative, int aSizeDelta,
               QColor aColor, int aLayer);
  void setActiveClassColors(QVector<QColor> aColors);
  void setPathItemsRectsActive(bool aActive);
  void resetPathItem();
  QGraphicsRectItem* setRectData(const QRectF& aRect, const QVariant& aLabel, const QColor& aColor);
  void removeSelectedItem(const QString& aId, bool aDestroy);
  QHash<QString, QVector<QPointF>> getPaths(bool aRelative, const QString& aLabel) const;
  QHash<QString, QVector<QPointF>> getPathLines(bool aRelative) const;
  QHash<QString, QPointF> getTexts(bool aRelative, const QString& aId) const;
  // The list is a copy in the unspecified order of the hash, but its pointers are the scene's own
  // items. Removing an annotation leaves a dangling pointer in a list taken earlier.
  QList<PathItem*> pathItems() const { return mPathItems.values(); }
  // value() answers null for an unknown id and inserts nothing, whereas operator[] on the
  // non-const hash would add a null entry. The text and overlay getters below work the same way.
  PathItem* pathItem(const QString& aId) const { return mPathItems.value(aId); }
  QGraphicsTextItem* textItem(const QString& aKey) const { return mTextItems.value(aKey); }
  bool hasPathPen(const QString& aId) const { return mPathPens.contains(aId); }
  // An unknown id yields a default QPen, which looks like a real one; ask hasPathPen first to tell
  // the two apart.
  QPen pathPen(const QString& aId) const { return mPathPens.value(aId); }
  PathItem* pathInProgress() const { return mPathItem; }
  QGraphicsLineItem* linePathItem() const { return mLinePathItem; }
  // A live reference: adding or removing a rectangle while iterating over it can invalidate the
  // iterators, so copy the vector before a loop that deletes.
  const QVector<QGraphicsRectItem*>& rectDataItems() const { return mRectDataItems; }
  QString getCurrentId() const { return mCurrentId; }
  QString getCurrentLabel() const { return mCurrentLabel; }
  QUuid getCurrentUuid() const { return mCurrentUuid; }
  // Lends the dialog out; the unique_ptr keeps ownership, so a caller must not delete it. Null
  // while no dialog exists.
  QInputDialog* addDataDialog() const { return mAddDataDialog.get(); }

  // Activation and editing of existing annotations (zq_graphics_scene_editing.cpp).
  void setPathActive(const QString& aId, bool aCenter, QColor aColor, int aWidth, bool aNotify);
  bool activateItem(const QPointF& aPos);
  void activateItem(const QString& aId);
  void setPathsDeactive();
  void setTextActive(const QString& aKey, QColor aColor);
  void centerOnSelection();
  bool setItemPos(const QPointF& aPos, int aTolerance);
  void reshapeCollidingItems(const QGraphicsItem* aCutter);
  QGraphicsPathItem* createCopy(QGraphicsItem* aItem);
  void removeCustomItem(const QString& aCustomId);
  void setPathItemHidden(bool aHidden);

  // Overlays by id in 100 layers (zq_graphics_scene_overlays.cpp).
  void setLineOverlay(const QLineF& aLine, const QString& aId, int aLayer, QColor aColor,
                      int aWidth);
  void setPathOverlay(const QVector<QPointF>& aPoints, const QString& aId, int aLayer,
                      QColor aColor, int aWidth, bool aSkipOnSave);
  void setRectOverlay(const QRectF& aRect, const QString& aId, int aLayer, QColor aColor,
                      int aWidth);
  void removeLineOverlay(const QString& aId);
  void removePathOverlay(const QString& aId);
  void removeRectOverlay(const QString& aId);
  void setLineOverlayHidden(bool aHidden, const QString& aId);
  void setPathOverlayHidden(bool aHidden, const QString& aId);
  void setRectOverlayHidden(bool aHidden, const QString& aId);
  void toggleOverlayItems(int aLayer);
  void removeOverlayItems();
  void setOverlayImageHidden(bool aHidden, int aSlot);
  // A layer outside the vector reads as hidden: with its 100 entries, layers 0 to 99 give their
  // flag, while -1 and 100 give false.
  bool isOverlayLayerVisible(int aLayer) const { return mOverlayLayerVisible.value(aLayer); }
  QGraphicsLineItem* lineOverlay(const QString& aId) const { return mLineOverlayItems.value(aId); }
  QGraphicsPathItem* pathOverlay(const QString& aId) const { return mPathOverlayItems.value(aId); }
  QGraphicsRectItem* rectOverlay(const QString& aId) const { return mRectOverlayItems.value(aId); }

  // The scene document (zq_graphics_scene_persistence.cpp). Loading treats the document as
  // outside input: one that does not decode adds nothing, returns false and logs why.
  bool saveSettings(QJsonDocument& aDocument);
  bool loadSettings(const QJsonDocument& aDocument);

  // Exports (zq_graphics_scene_export.cpp).
  bool exportToImage(const QString& aFileName);
  bool exportPathItems(const QString& aFileName);
  // Unlike the two exports above, this one and exportToPDF return nothing, so a caller cannot
  // learn from the call whether a file was written.
  void exportToSVG(const QString& aFileName);
  void exportToPDF(const QString& aFileName);

 public slots:
  void mirrorImage(bool aHorizontally, bool aVertically);
  void resetZoom();
  void undoItem();
  void removeNonImageItems();
  void deleteAllItems();
  void onAddData(int aResult);

 signals:
  void imageUpdated();
  // The default is filled in where the signal is emitted: an emit with the line alone sends false.
  // A slot connected with both arguments receives that false, and its own default, such as the
  // true of DataViewModel::onLineSelectionChanged, does not apply.
  void lineSelectionChanged(QLineF aLine, bool aReleaseEvent = false);
  void rectSelectionChanged(QRectF aRect, bool aStarted = false, bool aMouseMoveEvent = false);
  void rectDragChanged(QRectF aRect, bool aMouseMoveEvent = false);
  void pixelPosChanged(QPointF aPos);
  void pixelSelectionChanged(QPointF aPos);
  void pathItemSelectionChanged(QString aId, QString aLabel = QString());
  void pathItemCompleted();
  void cursorChanged(Qt::CursorShape aShape);
  // The drag mode is a property of QGraphicsView, which a scene cannot set on itself; the wanted
  // value is kept in mDragMode, and this signal carries a change to the view.
  void dragModeChanged(QGraphicsView::DragMode aMode);

 protected:
  void keyPressEvent(QKeyEvent* aEvent) override;
  void mousePressEvent(QGraphicsSceneMouseEvent* aEvent) override;
  void mouseMoveEvent(QGraphicsSceneMouseEvent* aEvent) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* aEvent) override;
  void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* aEvent) override;

 private:
  void startRoiRectangle(const QPointF& aPos);
  // Item and flag come by reference, so the helper can create the item and store it in the
  // caller's own member. The parameters fit both pairs, mLineSelectionItem with
  // mLineSelectionVisible and mPointSelectionItem with mPointSelectionVisible.
  void showSelection(QGraphicsLineItem*& aItem, bool& aVisible, const QString& aTag,
                     const QColor& aColor, int aWidth, const QLineF& aLine, bool aAccepted);
  // Takes the pointer by reference so that the member itself can be reset along with the item, not
  // just a local copy of it.
  void removeSelection(QGraphicsLineItem*& aItem, bool& aVisible);
  // Deleting a QGraphicsItem deletes its children too. A list mixing parents and children would
  // hold dangling pointers as soon as a parent went, so bulk deletion has to start from items
  // without a parent.
  QList<QGraphicsItem*> topLevelItems() const;
  void dropAnnotation(QGraphicsItem* aItem);
  void destroyItem(QGraphicsItem* aItem);
  void destroyItems(const QList<QGraphicsItem*>& aItems);
  QGraphicsTextItem* newCaption(const QString& aText, const QColor& aColor, const QVariant& aUuid,
                                const QString& aId, const QPointF& aP1, const QPointF& aP2);
  // T is deduced from the hash, so one body serves the line, path and rectangle overlays. The
  // definition must be visible in the source file that calls it, or the instantiation fails to
  // link.
  template <class T>
  void setOverlayHidden(QHash<QString, T*>& aItems, bool aHidden, const QString& aId);
  template <class T>
  void removeOverlay(QHash<QString, T*>& aItems, const QString& aId);
  QImage mirrored(const QImage& aImage) const;

  QSizeF mImageSize{-1, -1};
  // The starting mode and mDragMode below agree: panning goes with the view's ScrollHandDrag.
  // Changing one default without the other would start the scene with a mode and a drag behaviour
  // that do not match.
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
  // One colour at index 0, which matches the starting mActiveClass of 0 and equals the starting
  // pen colour, Qt::green. A shorter list or a higher class number makes the index run past the
  // end, so check it against the size.
  QVector<QColor> mClassColors{QColor(0, 255, 0)};
  // Items added to a QGraphicsScene belong to it, and its clear() deletes them. The raw item
  // pointers from here on do not own anything and have to be reset whenever their items are
  // deleted.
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
  // Starts at (-1, -1), which lies outside the image, since scene coordinates are image pixels
  // counted from 0.
  QPointF mLastPathPoint{-1, -1};
  QString mCurrentId;
  QString mCurrentLabel;
  QHash<QString, QPen> mPathPens;
  // One item per id: inserting a second under the same id replaces the entry but does not delete
  // the first item, which would stay in the scene with no way to find it by id.
  QHash<QString, PathItem*> mPathItems;
  QHash<QString, QGraphicsTextItem*> mTextItems;
  // Lines, paths and rectangles have separate hashes, so the same id may name one of each, and
  // removing the line leaves the other two in place.
  QHash<QString, QGraphicsLineItem*> mLineOverlayItems;
  QHash<QString, QGraphicsPathItem*> mPathOverlayItems;
  QHash<QString, QGraphicsRectItem*> mRectOverlayItems;
  QGraphicsRectItem* mRectItem = nullptr;
  QGraphicsRectItem* mCurrentRectDataItem = nullptr;
  QVector<QGraphicsRectItem*> mRectDataItems;
  // Parentheses matter here: they mean 100 entries of true, while braces would be read as a list
  // of bool values.
  QVector<bool> mOverlayLayerVisible = QVector<bool>(100, true);
  std::unique_ptr<QInputDialog> mAddDataDialog;  // top level, no parent: owned here
  QPen mLinePen;
  QColor mRectColor{0, 102, 180};
  QColor mRectDataColor{44, 75, 210};
  QRadialGradient mClassGradient;
  Qt::MouseButtons mPressButtons;
  bool mPathItemsRectsActive = false;
};
