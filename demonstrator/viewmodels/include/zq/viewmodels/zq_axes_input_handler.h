#pragma once
// The mouse handler of the 3D point-cloud graph: the left button rotates and tilts the camera
// (zooms with Control), the right button pans the X and Z axis ranges, the middle button resets
// the zoom; the wheel and touch keep the standard handling. GUI thread only.

#include <QtDataVisualization/Q3DInputHandler>
#include <QtDataVisualization/QAbstract3DAxis>
#include <QtDataVisualization/QAbstract3DGraph>

class AxesInputHandler : public QtDataVisualization::Q3DInputHandler {
  Q_OBJECT

 public:
  // States: normal, after an X, Z or Y axis label was selected, after a right-button press.
  enum EState { StateNormal = 0, StateAxisX = 1, StateAxisZ = 2, StateAxisY = 3, StatePan = 4 };

  // The graph is borrowed; it owns the handler once the handler is its active input handler.
  AxesInputHandler(QtDataVisualization::QAbstract3DGraph* aGraph, QObject* aParent);
  ~AxesInputHandler() override;

  void setAxisX(QtDataVisualization::QAbstract3DAxis* aAxis) { mAxisX = aAxis; }
  void setAxisZ(QtDataVisualization::QAbstract3DAxis* aAxis) { mAxisZ = aAxis; }
  int getState() const { return mState; }

  // Brings an angle in 1/16 degree into 0 ... 5760 (5760 itself stays).
  static void qNormalizeAngle(int& aAngle);

  void mousePressEvent(QMouseEvent* aEvent, const QPoint& aMousePos) override;
  void mouseReleaseEvent(QMouseEvent* aEvent, const QPoint& aMousePos) override;
  void mouseMoveEvent(QMouseEvent* aEvent, const QPoint& aMousePos) override;

 public slots:
  void handleElementSelected(QtDataVisualization::QAbstract3DGraph::ElementType aType);

 private:
  static constexpr int kUnset = 9999999;

  QtDataVisualization::QAbstract3DGraph* mGraph;
  QtDataVisualization::QAbstract3DAxis* mAxisX = nullptr;
  QtDataVisualization::QAbstract3DAxis* mAxisZ = nullptr;
  int mState = StateNormal;
  // Mouse position of the previous event; 0 means none since the last press.
  int mLastX = 0;
  int mLastY = 0;
  // The handler's own camera rotation in 1/16 degree, taken from the camera at the first left
  // press: the camera turns on from where the handler left it.
  int mCameraXRotation = kUnset;
  int mCameraYRotation = kUnset;
};
