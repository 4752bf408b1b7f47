/*
 * Turns mouse events on a 3D graph into camera turns, zooms and shifts of the X and Z axis ranges.
 * A left or right press clears the last pointer position and sets the state; each move then works
 * on the distance from the move before. Events that fit no gesture here go on to Q3DInputHandler.
 * Camera angles are kept as whole sixteenths of a degree and converted only when handed to the
 * camera.
 */
#include "zq/viewmodels/zq_axes_input_handler.h"

#include <QMouseEvent>
#include <QtDataVisualization/Q3DCamera>
#include <QtDataVisualization/Q3DScene>
#include <algorithm>

using namespace QtDataVisualization;

namespace {

constexpr int kFullCircle = 360 * 16;
constexpr int kRightAngle = 90 * 16;
// Half a degree of turn and 0.125 axis units of pan per pixel.
constexpr int kAngleStepPerPixel = 8;
constexpr float kPanPerPixel = 0.125f;
constexpr float kResetZoom = 170.0f;

// Both ends move by the same amount, so the span stays as it was; an axis that is null is passed
// over.
void moveRange(QAbstract3DAxis* aAxis, float aDelta) {
  if (aAxis != nullptr) {
    aAxis->setRange(aAxis->min() + aDelta, aAxis->max() + aDelta);
  }
}

}  // namespace

AxesInputHandler::AxesInputHandler(QAbstract3DGraph* aGraph, QObject* aParent)
    : Q3DInputHandler(aParent), mGraph(aGraph) {
  connect(mGraph, &QAbstract3DGraph::selectedElementChanged, this,
          &AxesInputHandler::handleElementSelected);
}

AxesInputHandler::~AxesInputHandler() = default;

// A right drag pans in any state but StateNormal, so selecting something other than an axis label
// ends a running pan.
void AxesInputHandler::handleElementSelected(QAbstract3DGraph::ElementType aType) {
  switch (aType) {
    case QAbstract3DGraph::ElementAxisXLabel:
      mState = StateAxisX;
      break;
    case QAbstract3DGraph::ElementAxisZLabel:
      mState = StateAxisZ;
      break;
    case QAbstract3DGraph::ElementAxisYLabel:
      mState = StateAxisY;
      break;
    default:
      mState = StateNormal;
      break;
  }
}

// Brings an angle into 0 to 5760, both ends included: -8 becomes 5752, 5768 becomes 8 and 5760
// stays.
void AxesInputHandler::qNormalizeAngle(int& aAngle) {
  while (aAngle < 0) {
    aAngle += kFullCircle;
  }
  while (aAngle > kFullCircle) {
    aAngle -= kFullCircle;
  }
}

void AxesInputHandler::mousePressEvent(QMouseEvent* aEvent, const QPoint& aMousePos) {
  Q3DCamera* camera = mGraph->scene()->activeCamera();
  const Qt::MouseButtons buttons = aEvent->buttons();
  if (buttons & Qt::LeftButton) {
    // As the standard handler does: the next frame selects what lies under the mouse, so a
    // click on a point reports it.
    scene()->setSelectionQueryPosition(aMousePos);
    mLastX = 0;
    mLastY = 0;
    // The camera's angle is read only while the field holds kUnset; otherwise the drag counts on
    // from the stored value.
    if (mCameraXRotation == kUnset) {
      mCameraXRotation = int(camera->xRotation() * 16.0f);
    }
    if (mCameraYRotation == kUnset) {
      mCameraYRotation = int(camera->yRotation() * 16.0f);
    }
    mState = StateNormal;
  } else if (buttons & Qt::RightButton) {
    mLastX = 0;
    mLastY = 0;
    mState = StatePan;
  } else if (buttons & Qt::MiddleButton) {
    camera->setZoomLevel(kResetZoom);
    mState = StateNormal;
  } else {
    Q3DInputHandler::mousePressEvent(aEvent, aMousePos);
  }
}

void AxesInputHandler::mouseReleaseEvent(QMouseEvent* aEvent, const QPoint& aMousePos) {
  mState = StateNormal;
  Q3DInputHandler::mouseReleaseEvent(aEvent, aMousePos);
}

void AxesInputHandler::mouseMoveEvent(QMouseEvent* aEvent, const QPoint& aMousePos) {
  const int x = qRound(aEvent->localPos().x());
  const int y = qRound(aEvent->localPos().y());
  // A last position of 0 means none yet, so the first move after a press causes no jump: moves to
  // 305 and then 308 give 0 and 3.
  const int dx = mLastX != 0 ? x - mLastX : 0;
  const int dy = mLastY != 0 ? y - mLastY : 0;
  const Qt::MouseButtons buttons = aEvent->buttons();
  Q3DCamera* camera = mGraph->scene()->activeCamera();
  if (buttons & Qt::LeftButton) {
    if (aEvent->modifiers() == Qt::ControlModifier) {
      // Moving up zooms in.
      camera->setZoomLevel(camera->zoomLevel() - float(3 * dy));
    } else {
      // A drag of 10 pixels adds 80 sixteenths, or 5 degrees. This angle wraps round, while the
      // one below stops at 90 degrees either way.
      int angle = mCameraXRotation + kAngleStepPerPixel * dx;
      qNormalizeAngle(angle);
      if (angle != mCameraXRotation) {
        camera->setXRotation(float(angle) / 16.0f);
        mCameraXRotation = angle;
      }
      if (dy != 0) {
        mCameraYRotation =
            std::clamp(mCameraYRotation + kAngleStepPerPixel * dy, -kRightAngle, kRightAngle);
        camera->setYRotation(float(mCameraYRotation) / 16.0f);
      }
    }
  } else if ((buttons & Qt::RightButton) && mState != StateNormal) {
    // Dragging 8 pixels to the right lowers both ends of the X range by 1.
    moveRange(mAxisX, -kPanPerPixel * float(dx));
    // Seen from below, the Z axis runs the other way on the screen.
    const float zSign = camera->yRotation() < 0.0f ? -1.0f : 1.0f;
    moveRange(mAxisZ, zSign * kPanPerPixel * float(dy));
  } else {
    Q3DInputHandler::mouseMoveEvent(aEvent, aMousePos);
  }
  mLastX = x;
  mLastY = y;
}
