// The 2D image view of a sensor tab over its scene: zoom in fixed steps up to 30, fit, rotation,
// scrolling, right-button hand scrolling, a strip of tool buttons along the top edge in
// exclusive groups, and file drops. GUI thread only: the scene's signals come from it too.
#pragma once

#include <QComboBox>
#include <QEvent>
#include <QGraphicsView>
#include <QString>
#include <QStringList>
#include <QToolButton>
#include <QVector>

class CGraphicsScene;

class GraphicsWidget : public QGraphicsView {
  Q_OBJECT

 public:
  // The scene stays the caller's (the tab's view model owns it).
  explicit GraphicsWidget(CGraphicsScene* aScene);
  ~GraphicsWidget() override;

  void setAutoScaling(bool aState) { mAutoScaling = aState; }
  void setMouseDragMode(bool aState) { mRightButtonScrolling = aState; }
  void rotateImage(double aDegrees);
  void updateTransform();
  double getRotationAngle() const { return mRotationAngle; }
  double getRotationScale() const { return mRotationScale; }

  void addInterfaceButton(const QString& aText, const QString& aIconPath, const QString& aToolTip,
                          const QString& aObjectName, const QString& aGroupName,
                          bool aSingleSelection, bool aCheckable);
  void addInterfaceButtonSpacer(const QString& aName, bool aUseName);
  void addInterfaceCombobox(const QString& aTitle, const QStringList& aItems,
                            const QString& aToolTip, const QString& aObjectName,
                            const QString& aGroupName);
  void refreshInterfaceButtons();
  void setInterfaceButtonChecked(const QString& aName, bool aState);
  void setInterfaceButtonDisabled(const QString& aName, bool aState);
  bool renameInterfaceButton(const QString& aName, const QString& aText);
  void setInterfaceButtonHidden(const QString& aName, bool aState);
  void setInterfaceButtonsHidden(bool aState);
  void setInterfaceGroupHidden(const QString& aGroup, bool aState);
  bool getInterfaceButtonState(const QString& aName) const;
  void setInterfaceComboboxIndex(const QString& aName, int aIndex);
  int getInterfaceComboboxIndex(const QString& aName) const;
  void removeInterfaceButtons();
  void removeInterfaceComboboxes();

 public slots:
  double getZoomFactor() const { return mZoomFactor; }
  void setZoomFactor(double aFactor);
  void setZoom(double aValue) { setZoomFactor(aValue); }
  void zoomIn();
  void zoomOut();
  void resetZoom(bool aFitScene);
  void resetZoom() { resetZoom(true); }
  void setScrollBarsPos(int aVer, int aHor);
  void moveScrollBarUp();
  void moveScrollBarDown();
  void moveScrollBarLeft();
  void moveScrollBarRight();
  void setOpenGL(bool aState);
  void setDarkTheme(bool aState);
  void setAntialiasing(bool aState);

 signals:
  void fileDropped(QString aFilename);
  void interfaceButtonPressed(QString aObjectName);
  void comboBoxChanged(QString aObjectName, int aIndex);

 protected:
  void mousePressEvent(QMouseEvent* aEvent) override;
  void mouseReleaseEvent(QMouseEvent* aEvent) override;
  void wheelEvent(QWheelEvent* aEvent) override;
  void dragEnterEvent(QDragEnterEvent* aEvent) override;
  void dragMoveEvent(QDragMoveEvent* aEvent) override;
  void dropEvent(QDropEvent* aEvent) override;

 private slots:
  void updateZoomLevel();
  void onInterfaceButtonPressed(bool aClicked);
  void onInterfaceComboboxChanged(int aIndex);

 private:
  // Sends a left button event of that type to the plain view with the scene left out, so that
  // the view's hand scrolling starts or ends without the scene seeing a left press.
  void sendHandScrollEvent(QEvent::Type aType, const QPointF& aPos);
  void followDragMode(QGraphicsView::DragMode aMode);

  double mZoomFactor = 1.0;
  double mRotationScale = 1.0;
  double mRotationAngle = 0.0;
  bool mRotationMode = false;
  QVector<QToolButton*> mInterfaceButtons;   // children of the widget, not owned here
  QVector<QComboBox*> mInterfaceComboboxes;  // children of the widget, not owned here
  int mComboOffset = 0;
  bool mAutoScaling = false;
  bool mRightButtonScrolling = true;
  bool mRightButtonScrollActive = false;
};
