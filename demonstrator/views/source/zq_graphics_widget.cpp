/*
 * Shows a graphics scene with zoom, rotation and hand scrolling, under a strip of buttons and
 * combo boxes along the top edge. Zooming writes a pure scale from mZoomFactor, while rotating
 * rebuilds the transform from mRotationAngle and mRotationScale; a fit to the scene refreshes both
 * scales. The scene drives cursor, drag mode and refits through signals. Strip controls are found
 * by object name and grouped by a dynamic property; a click settles the checked states before the
 * button's name is emitted.
 */
#include "zq/views/zq_graphics_widget.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGLWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QUrl>
#include <QWheelEvent>
#include <cmath>

#include "zq/viewmodels/zq_graphics_scene.h"
#include "zq/viewmodels/zq_pixmap_tools.h"

namespace {
constexpr double kMaxZoom = 30.0;
constexpr double kZoomStep = 1.1;
constexpr int kScrollStep = 10;
// One pixel less than kStripSize, so neighbouring buttons overlap by a pixel and their borders
// fall on one line.
constexpr int kStripPitch = 29;
constexpr int kStripSize = 30;
const char* const kGroupName = "GroupName";
const char* const kSingleSelection = "SingleSelection";
const QString kSpacerName = QStringLiteral("ButtonSpacer");

// The strip's look, selected by accessible name; buttons add the pressed and checked states.
QString stripStyle(const char* aClass, const QString& aName, bool aButtonStates) {
  const QString selector = QLatin1String(aClass) + "[accessibleName=" + aName + "]";
  const QString state =
      "{ background-color: rgb(0, 102, 180); border: 1px solid gray; border-radius: 0; "
      "padding: 7px; }";
  QString style = selector +
                  "{ border: 1px solid gray; border-radius: 0; border-radius: 0; padding: 7px; "
                  "background-color: rgb( 79, 82, 80 ); color: rgb( 250, 250, 250 );  }" +
                  selector +
                  ":hover{ background-color: rgb(0, 128, 226); border: 1px solid gray; "
                  "border-radius: 0; padding: 7px; }";
  if (aButtonStates) {
    // These come after the hover rule: with equal weight the later rule wins, so a pressed or
    // checked button keeps its colour under the pointer.
    style += selector + ":pressed" + state + selector + ":checked" + state;
  }
  return style;
}

// Turns a place in the strip into pixels: position 3 with an offset of 120 gives x = 29 * 3 + 120
// = 207. The y of -1 puts the top border just outside the view.
QRect stripRect(int aPosition, int aOffset) {
  return QRect(kStripPitch * aPosition + aOffset, -1, kStripSize, kStripSize);
}

QString groupOf(const QWidget* aWidget) { return aWidget->property(kGroupName).toString(); }
}  // namespace

GraphicsWidget::GraphicsWidget(CGraphicsScene* aScene)
    : QGraphicsView(static_cast<QWidget*>(nullptr)) {
  setScene(aScene);
  setRenderHint(QPainter::Antialiasing, true);
  setDragMode(QGraphicsView::ScrollHandDrag);
  // The view no longer undoes painter changes made by an item, so an item has to restore what it
  // changes.
  setOptimizationFlag(QGraphicsView::DontSavePainterState);
  setViewportUpdateMode(QGraphicsView::SmartViewportUpdate);
  setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
  // Has to follow setDragMode(), which puts the open hand on the viewport.
  viewport()->setCursor(Qt::ArrowCursor);
  viewport()->grabGesture(Qt::PinchGesture);
  setMouseTracking(true);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setInteractive(true);
  setBackgroundBrush(QBrush(QColor(52, 52, 52), Qt::SolidPattern));
  setContentsMargins(0, 0, 0, 0);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  resetZoom(true);
  if (aScene != nullptr) {
    connect(aScene, &CGraphicsScene::imageUpdated, this, &GraphicsWidget::updateZoomLevel);
    // Set on the viewport, the widget the mouse is really over. The direct connection applies the
    // shape before the scene's emit returns, so it is in place when a drag mode change follows.
    connect(
        aScene, &CGraphicsScene::cursorChanged, this,
        [this](Qt::CursorShape aShape) { viewport()->setCursor(aShape); }, Qt::DirectConnection);
    connect(
        aScene, &CGraphicsScene::dragModeChanged, this,
        [this](QGraphicsView::DragMode aMode) { followDragMode(aMode); }, Qt::DirectConnection);
  }
}

GraphicsWidget::~GraphicsWidget() = default;

void GraphicsWidget::followDragMode(QGraphicsView::DragMode aMode) {
  // Leaving the hand drag mode puts the viewport's original cursor back, over the one the scene
  // announced just before: keep the scene's. The hand drag mode shows its open hand.
  const QCursor announced = viewport()->cursor();
  setDragMode(aMode);
  if (aMode != QGraphicsView::ScrollHandDrag) {
    viewport()->setCursor(announced);
  }
}

void GraphicsWidget::setZoomFactor(double aFactor) {
  mZoomFactor = std::min(aFactor, kMaxZoom);
  // A pure scale: a rotation shown so far is dropped, its angle and scale are kept.
  setTransform(QTransform(mZoomFactor, 0, 0, mZoomFactor, 0, 0));
}

void GraphicsWidget::zoomIn() { setZoomFactor(getZoomFactor() * kZoomStep); }

void GraphicsWidget::zoomOut() { setZoomFactor(getZoomFactor() / kZoomStep); }

void GraphicsWidget::resetZoom(bool aFitScene) {
  if (!aFitScene) {
    setZoomFactor(0.3);
    return;
  }
  const QRectF sceneArea = sceneRect();
  fitInView(QRectF(0, 0, sceneArea.width(), sceneArea.height()), Qt::KeepAspectRatio);
  // fitInView() replaces the old scale but keeps a rotation, so this matrix may still be turned.
  const QTransform fitted = transform();
  mZoomFactor = fitted.m11();
  // A matrix turned by a multiple of 180 degrees has its scale in m11, one turned by 90 has it in
  // m12. At scale 0.5, 180 degrees gives m11 = -0.5, and 90 degrees gives m11 = 0 and m12 = 0.5.
  const bool straight = mRotationAngle == -360 || mRotationAngle == -180 || mRotationAngle == 0 ||
                        mRotationAngle == 180 || mRotationAngle == 360;
  const double element = straight ? fitted.m11() : fitted.m12();
  // fabs() drops the sign the turn brings. The element is zero when, say, the angle is 90 but
  // setZoomFactor() has since written a pure scale; a zero scale would collapse the image.
  mRotationScale = element == 0 ? 1.0 : std::fabs(element);
}

void GraphicsWidget::updateZoomLevel() {
  if (mAutoScaling) {
    resetZoom(true);
  }
}

// Adds to the angle kept so far and takes off at most one full turn: 270 + 90 gives 0, -300 - 90
// gives -30. A step of up to 360 degrees either way keeps the angle within one turn.
void GraphicsWidget::rotateImage(double aDegrees) {
  const double angle = mRotationAngle + aDegrees;
  if (angle >= 360) {
    mRotationAngle = angle - 360;
  } else if (angle <= -360) {
    mRotationAngle = angle + 360;
  } else {
    mRotationAngle = angle;
  }
  // From here on wheelEvent() changes mRotationScale, since a plain zoom would write a transform
  // without the rotation.
  mRotationMode = true;
  updateTransform();
}

// Builds the matrix anew from angle and scale instead of turning the current one, so repeated
// steps add no rounding errors to it.
void GraphicsWidget::updateTransform() {
  // A zero scale gives a matrix without an inverse, which the view needs to map mouse positions to
  // the scene.
  if (mRotationScale <= 0) {
    mRotationScale = 0.01;
  }
  QTransform rebuilt;
  rebuilt.scale(mRotationScale, mRotationScale);
  rebuilt.rotate(mRotationAngle, Qt::ZAxis);
  setTransform(rebuilt);
}

// Vertical position first. Scroll bars clamp values to their range, so here and in the moves below
// a step past the end stops at the end.
void GraphicsWidget::setScrollBarsPos(int aVer, int aHor) {
  verticalScrollBar()->setValue(aVer);
  horizontalScrollBar()->setValue(aHor);
}

void GraphicsWidget::moveScrollBarUp() {
  verticalScrollBar()->setValue(verticalScrollBar()->value() - kScrollStep);
}

void GraphicsWidget::moveScrollBarDown() {
  verticalScrollBar()->setValue(verticalScrollBar()->value() + kScrollStep);
}

void GraphicsWidget::moveScrollBarLeft() {
  horizontalScrollBar()->setValue(horizontalScrollBar()->value() - kScrollStep);
}

void GraphicsWidget::moveScrollBarRight() {
  horizontalScrollBar()->setValue(horizontalScrollBar()->value() + kScrollStep);
}

// The view owns the new viewport and deletes the previous one. False leaves the current viewport
// in place.
void GraphicsWidget::setOpenGL(bool aState) {
  if (aState) {
    setViewport(new QGLWidget(QGLFormat(QGL::SampleBuffers)));
  }
}

void GraphicsWidget::setDarkTheme(bool aState) {
  setBackgroundBrush(QBrush(aState ? QColor(52, 52, 52) : QColor(160, 160, 160), Qt::SolidPattern));
}

void GraphicsWidget::setAntialiasing(bool aState) { setRenderHint(QPainter::Antialiasing, aState); }

// Lets the right button drive the base class's hand scrolling, which reacts to the left one. The
// base handlers are called by qualified name, so the overrides below do not see the made-up event.
void GraphicsWidget::sendHandScrollEvent(QEvent::Type aType, const QPointF& aPos) {
  QMouseEvent synthetic(aType, QPointF(aPos.toPoint()), Qt::LeftButton,
                        aType == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                        Qt::MetaModifier);
  // Hand scrolling works without scene interaction; the scene has had the real event.
  const bool interactive = isInteractive();
  setInteractive(false);
  if (aType == QEvent::MouseButtonPress) {
    QGraphicsView::mousePressEvent(&synthetic);
  } else {
    QGraphicsView::mouseReleaseEvent(&synthetic);
  }
  setInteractive(interactive);
}

// The base class runs first, so the scene sees the press and can change the drag mode in response;
// the hand drag set for right-button scrolling comes after and wins.
void GraphicsWidget::mousePressEvent(QMouseEvent* aEvent) {
  QGraphicsView::mousePressEvent(aEvent);
  if (mRightButtonScrolling && aEvent->button() == Qt::RightButton) {
    setDragMode(QGraphicsView::ScrollHandDrag);
    sendHandScrollEvent(QEvent::MouseButtonPress, aEvent->localPos());
    // Lets the release handler end just the scrolling begun here, even if mRightButtonScrolling
    // changes in between.
    mRightButtonScrollActive = true;
    aEvent->accept();
  } else if (aEvent->button() == Qt::MiddleButton) {
    resetZoom(true);
  }
}

void GraphicsWidget::mouseReleaseEvent(QMouseEvent* aEvent) {
  // The view ends hand scrolling only at a left release in the hand drag mode: without this the
  // pointer would go on scrolling after the right button is up. Before the scene's release,
  // which gives the mode's own drag mode back.
  if (mRightButtonScrollActive && aEvent->button() == Qt::RightButton) {
    mRightButtonScrollActive = false;
    sendHandScrollEvent(QEvent::MouseButtonRelease, aEvent->localPos());
  }
  QGraphicsView::mouseReleaseEvent(aEvent);
}

// Exactly Ctrl passes the wheel to the base class; with no modifier or another combination it
// zooms, or scales the rotated image.
void GraphicsWidget::wheelEvent(QWheelEvent* aEvent) {
  if (aEvent->modifiers() == Qt::ControlModifier) {
    QGraphicsView::wheelEvent(aEvent);
    // Ignored although the base class has handled it, so that the parent widget gets the event
    // too.
    aEvent->ignore();
    return;
  }
  const int delta = aEvent->angleDelta().y();
  if (mRotationMode) {
    mRotationScale *= delta > 0 ? 1.1 : 0.9;
    updateTransform();
  } else if (delta > 0) {
    zoomIn();
  } else {
    zoomOut();
  }
  aEvent->accept();
}

void GraphicsWidget::dragEnterEvent(QDragEnterEvent* aEvent) {
  if (aEvent->mimeData()->hasUrls()) {
    aEvent->acceptProposedAction();
  } else {
    aEvent->ignore();
  }
}

// The base class would ask the scene, which refuses a drag where no item accepts drops.
void GraphicsWidget::dragMoveEvent(QDragMoveEvent* aEvent) { aEvent->accept(); }

// One signal goes out for each URL, in order. A URL that is not a local file gives an empty name,
// which receivers have to expect.
void GraphicsWidget::dropEvent(QDropEvent* aEvent) {
  const QList<QUrl> urls = aEvent->mimeData()->urls();
  for (const QUrl& url : urls) {
    emit fileDropped(url.toLocalFile());
  }
  // Taken: the file manager that dragged it hears so.
  if (!urls.isEmpty()) {
    aEvent->acceptProposedAction();
  }
}

// The button is a child of the view, not of the viewport, so it stays put while the scene scrolls.
// Its object name, or aText when none is given, is the key for later calls.
void GraphicsWidget::addInterfaceButton(const QString& aText, const QString& aIconPath,
                                        const QString& aToolTip, const QString& aObjectName,
                                        const QString& aGroupName, bool aSingleSelection,
                                        bool aCheckable) {
  auto* button = new QToolButton(this);
  button->setCheckable(aCheckable);
  button->setToolTip(aToolTip);
  const QString name = aObjectName.isEmpty() ? aText : aObjectName;
  button->setObjectName(name);
  // Set before the style sheet, whose selector matches on it.
  button->setAccessibleName(name);
  button->setProperty(kSingleSelection, aSingleSelection);
  button->setProperty(kGroupName, aGroupName);
  button->setGeometry(stripRect(mInterfaceButtons.size(), mComboOffset));
  button->setStyleSheet(stripStyle("QToolButton", name, true));
  if (!aIconPath.isEmpty()) {
    button->setIcon(QIcon(CPixmapTools::loadPixmap(aIconPath, QSize(kStripSize, kStripSize),
                                                   QColor(250, 250, 250), QColor(0, 0, 0))));
  } else {
    button->setText(aText);
  }
  mInterfaceButtons.append(button);
  connect(button, &QToolButton::clicked, this, &GraphicsWidget::onInterfaceButtonPressed);
}

// A disabled, transparent button in the same list, so it takes up one place. aName becomes its
// group in either case, so hiding that group reaches it too.
void GraphicsWidget::addInterfaceButtonSpacer(const QString& aName, bool aUseName) {
  auto* spacer = new QToolButton(this);
  spacer->setCheckable(false);
  spacer->setEnabled(false);
  spacer->setGeometry(stripRect(mInterfaceButtons.size(), mComboOffset));
  const QString name = aUseName ? aName : kSpacerName;
  spacer->setObjectName(name);
  spacer->setAccessibleName(name);
  spacer->setProperty(kGroupName, aName);
  spacer->setStyleSheet(QStringLiteral("QToolButton[accessibleName=") + name +
                        "]{ border: 0px transparent; background-color: transparent; }");
  mInterfaceButtons.append(spacer);
}

// aTitle becomes item 0 and serves as the caption, so indexes outside are one lower than the combo
// box's own: the first of aItems is 1 inside and 0 outside.
void GraphicsWidget::addInterfaceCombobox(const QString& aTitle, const QStringList& aItems,
                                          const QString& aToolTip, const QString& aObjectName,
                                          const QString& aGroupName) {
  auto* combo = new QComboBox(this);
  combo->addItem(aTitle);
  combo->addItems(aItems);
  combo->setToolTip(aToolTip);
  combo->setObjectName(aObjectName);
  combo->setAccessibleName(aObjectName);
  combo->setProperty(kGroupName, aGroupName);
  combo->setGeometry(kStripPitch * mInterfaceButtons.size() + mComboOffset, -1, 100, kStripSize);
  combo->setStyleSheet(stripStyle("QComboBox", aObjectName, false));
  combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  combo->adjustSize();
  combo->setMaximumHeight(kStripSize);
  mComboOffset += combo->width();
  if (auto* model = qobject_cast<QStandardItemModel*>(combo->model())) {
    QStandardItem* title = model->item(0);
    title->setFlags(title->flags() & ~Qt::ItemIsEnabled);
  }
  mInterfaceComboboxes.append(combo);
  // Connected after filling the list, which moves the index from -1 to 0, so that change is not
  // reported.
  connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &GraphicsWidget::onInterfaceComboboxChanged);
}

// Closes gaps: with three buttons and the second hidden, the first stands at x = 0 and the third
// at x = 29, on the same rectangle as the hidden one.
void GraphicsWidget::refreshInterfaceButtons() {
  int position = 0;
  for (QToolButton* button : qAsConst(mInterfaceButtons)) {
    button->setGeometry(stripRect(position, 0));
    // A hidden button frees its place, except the anonymous spacer, which keeps it.
    if (!button->isHidden() || button->objectName() == kSpacerName) {
      ++position;
    }
  }
}

// setChecked() does not emit clicked, so no interfaceButtonPressed follows. The rest of the group
// is unchecked whatever aState is.
void GraphicsWidget::setInterfaceButtonChecked(const QString& aName, bool aState) {
  QString group;
  for (QToolButton* button : qAsConst(mInterfaceButtons)) {
    if (button->objectName() == aName) {
      button->setChecked(aState);
      group = groupOf(button);
    }
  }
  if (group.isEmpty()) {
    return;
  }
  for (QToolButton* button : qAsConst(mInterfaceButtons)) {
    if (button->objectName() != aName && groupOf(button) == group) {
      button->setChecked(false);
    }
  }
}

void GraphicsWidget::setInterfaceButtonDisabled(const QString& aName, bool aState) {
  for (QToolButton* button : qAsConst(mInterfaceButtons)) {
    if (button->objectName() == aName) {
      button->setDisabled(aState);
    }
  }
}

// Changes just the caption; the object name stays, so the button is still found under aName.
bool GraphicsWidget::renameInterfaceButton(const QString& aName, const QString& aText) {
  for (QToolButton* button : qAsConst(mInterfaceButtons)) {
    if (button->objectName() == aName) {
      button->setText(aText);
      return true;
    }
  }
  return false;
}

void GraphicsWidget::setInterfaceButtonHidden(const QString& aName, bool aState) {
  for (QToolButton* button : qAsConst(mInterfaceButtons)) {
    if (button->objectName() == aName) {
      button->setHidden(aState);
    }
  }
  refreshInterfaceButtons();
}

void GraphicsWidget::setInterfaceButtonsHidden(bool aState) {
  for (int i = 0; i < mInterfaceButtons.size(); ++i) {
    mInterfaceButtons[i]->setHidden(aState);
    mInterfaceButtons[i]->setGeometry(stripRect(i, 0));
  }
}

void GraphicsWidget::setInterfaceGroupHidden(const QString& aGroup, bool aState) {
  for (QToolButton* button : qAsConst(mInterfaceButtons)) {
    if (groupOf(button) == aGroup) {
      button->setHidden(aState);
    }
  }
  refreshInterfaceButtons();
}

bool GraphicsWidget::getInterfaceButtonState(const QString& aName) const {
  for (QToolButton* button : mInterfaceButtons) {
    if (button->objectName() == aName) {
      return button->isChecked();
    }
  }
  return false;
}

// aIndex counts without the caption, so -1 shows the caption again. A real change also emits
// comboBoxChanged, as if the user had picked the item.
void GraphicsWidget::setInterfaceComboboxIndex(const QString& aName, int aIndex) {
  for (QComboBox* combo : qAsConst(mInterfaceComboboxes)) {
    if (combo->objectName() == aName) {
      combo->setCurrentIndex(aIndex + 1);
    }
  }
}

int GraphicsWidget::getInterfaceComboboxIndex(const QString& aName) const {
  for (QComboBox* combo : mInterfaceComboboxes) {
    if (combo->objectName() == aName) {
      return combo->currentIndex() - 1;
    }
  }
  return -1;
}

void GraphicsWidget::removeInterfaceButtons() {
  for (QToolButton* button : qAsConst(mInterfaceButtons)) {
    disconnect(button, &QToolButton::clicked, this, &GraphicsWidget::onInterfaceButtonPressed);
    delete button;
  }
  mInterfaceButtons.clear();
}

void GraphicsWidget::removeInterfaceComboboxes() {
  for (QComboBox* combo : qAsConst(mInterfaceComboboxes)) {
    disconnect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
               &GraphicsWidget::onInterfaceComboboxChanged);
    delete combo;
  }
  mInterfaceComboboxes.clear();
}

// sender() is null outside a signal, so a direct call does nothing. Qt has already toggled a
// checkable button when clicked arrives, so the states are corrected afterwards.
void GraphicsWidget::onInterfaceButtonPressed(bool) {
  auto* pressed = qobject_cast<QToolButton*>(sender());
  if (pressed == nullptr) {
    return;
  }
  const bool single = pressed->property(kSingleSelection).toBool();
  const QString group = groupOf(pressed);
  for (QToolButton* button : qAsConst(mInterfaceButtons)) {
    if (button->objectName() == pressed->objectName()) {
      // A single-selection button cannot be unchecked by clicking it again.
      if (single) {
        button->setChecked(true);
      }
    } else if (!group.isEmpty() && groupOf(button) == group) {
      // Needs a named group; otherwise buttons without one would switch each other off.
      button->setChecked(false);
    }
  }
  // Emitted last, so a receiver that calls getInterfaceButtonState() gets the settled state.
  emit interfaceButtonPressed(pressed->objectName());
}

void GraphicsWidget::onInterfaceComboboxChanged(int) {
  if (auto* combo = qobject_cast<QComboBox*>(sender())) {
    emit comboBoxChanged(combo->objectName(), combo->currentIndex() - 1);
  }
}
