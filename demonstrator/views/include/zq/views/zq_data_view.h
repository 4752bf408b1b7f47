// One data tab of the main window: the 2D image view with its buttons, the chart panel above
// the 3D view, and the sliding parameter panel; routes the shared tool-bar controls to its view
// model (owned) and keeps their states in step with the mode and the acquisition.
// GUI thread only: the view model's signals from its refresh thread arrive queued.
#pragma once

#include <QByteArray>
#include <QHBoxLayout>
#include <QPair>
#include <QPoint>
#include <QPointer>
#include <QPropertyAnimation>
#include <QQuickWidget>
#include <QSettings>
#include <QSplitter>
#include <QString>
#include <QVariant>
#include <QVector>
#include <QWidget>
#include <cstdint>

class DataViewModel;
class GraphicsWidget;
class MainViewControls;
class ParameterPanel;
class PointCloudWidget;

class DataView : public QWidget {
  Q_OBJECT
  Q_PROPERTY(int quickWidgetWidth READ getQuickWidgetWidth NOTIFY quickWidgetWidthChanged)
  Q_PROPERTY(int quickWidgetHeight READ getQuickWidgetHeight NOTIFY quickWidgetHeightChanged)

 public:
  enum ESaveFileType {
    SaveAll = 0,
    SaveProfileImage = 1,
    SavePointCloud = 2,
    SaveSensorParameters = 3
  };
  Q_ENUM(ESaveFileType)

  static const QByteArray graphicsViewDefault;
  static const QByteArray dataViewDefault;
  static constexpr int sPanelWidth = 310;

  // Takes over aModel; aControls is shared and borrowed.
  DataView(DataViewModel* aModel, MainViewControls* aControls, QWidget* aParent);
  ~DataView() override;

  // The open dialog of the main window and of every data view.
  static QString chooseFileToOpen();

  DataViewModel* getModel() const { return mModel; }
  GraphicsWidget* getImageView() const { return mImageView; }
  PointCloudWidget* getPointCloudView() const { return mPointCloudView; }
  QQuickWidget* getChartPanel() const { return mChartPanel; }
  QQuickWidget* getParameterPanel() const;
  bool isAcquiring() const { return mAcquiring; }
  // The main window names the data tab in front: the shared tool bar's disconnect means it.
  void setCurrent(bool aCurrent) { mCurrent = aCurrent; }
  // A tab that comes to the front writes its own acquisition states into the shared controls.
  void applyAcquisitionStates();
  void togglePointCloudWidget(int aState);
  void clearData();

 public slots:
  bool isQtLegacyMode() const { return mQtLegacyMode; }
  bool isDarkThemeActive() const { return mDarkTheme; }
  void setDarkTheme(bool aState);
  void loadSettings(const QSettings* aSettings);
  void saveSettings(QVector<QPair<QString, QVariant>>& aSettings);
  int getQuickWidgetWidth() const { return sPanelWidth; }
  int getQuickWidgetHeight() const { return height(); }
  bool initSensorParameterWidget(QString aAddress, int aPort);
  void deleteSensorParameterWidget();
  void onQuickWidgetToggle(int aDuration = 125);
  void onQuickWidgetWidthChange(QVariant aVariant);
  void onSaveFile(DataView::ESaveFileType aType = SaveAll);
  void onFileDropped(QString aFilename);
  void onOpenFile();
  bool openFile(QString aFilename, bool aAddRecent = true);
  void onSensorConnected(QString aAddress, int aPort);
  void onDisconnect();
  void onAcquisitionStop();
  void onAcquisitionSnap();
  void onAcquisitionStart(bool aSnap = false);
  void onAcquisitionModeChanged(int aAcquisitionMode);
  void onNumberOfProfilesToCaptureChangedFromModel(int aNumberOfProfiles);
  void onNumberOfProfilesToCaptureChangedFromView(int aNumberOfProfiles);
  void onAcquisitionChanged(bool aAcquisitionStart);
  void setAutoScaling(bool aState);
  void onMirrorImage(bool aHorizontally, bool aVertically);
  void setProfileIndex(int aIndex, int aMaxIndex = -1);
  void onProfileIndexUp();
  void onProfileIndexDown();
  void onProfileIndexChanged(int aIndex);
  void onToggleLivePointCloud(bool aState);
  void onTogglePointCloudWidget(bool aState);
  void onChangeColorRange();
  void onPixelPosChanged(QPoint aPos, int aIntensity);
  void onInterfaceButtonPressed(QString aButton);
  void onShowChartWidget();
  void onToggleChartWidget(bool aState);
  void onResetZoom();
  void onTerminalPrint(QString aString);
  // The sensor object went away: the tab shows it and the controls follow.
  void onSensorRemoved();
  // The sensor stopped answering or came back: the controls follow, the window marks the tab.
  void onSensorConnectionChanged(bool aConnected);

 signals:
  void disconnected();
  void sensorConnectionChanged(bool aConnected);
  void resetZoom();
  void terminalPrint(QString aText);
  void quickWidgetWidthChanged();
  void quickWidgetHeightChanged();

 protected:
  void resizeEvent(QResizeEvent* aEvent) override;

 private:
  void initWidget();
  void addInterfaceButtons();
  void connectControls();
  bool isFront() const { return mCurrent; }

  DataViewModel* mModel;
  QHBoxLayout* mMainLayout;
  QSplitter* mImageSplitter;
  QSplitter* mSideSplitter;
  MainViewControls* mControls;
  bool mDarkTheme = true;
  GraphicsWidget* mImageView = nullptr;
  PointCloudWidget* mPointCloudView = nullptr;
  bool mSnap = false;
  bool mAcquiring = false;
  bool mConnectionLost = false;
  uint32_t mRequestedProfiles = 0;
  bool mQtLegacyMode = false;
  bool mCurrent = false;
  bool mPanelOpen = false;
  QHBoxLayout* mPanelLayout;
  ParameterPanel* mPanel = nullptr;
  QPointer<QPropertyAnimation> mPanelAnimation;
  int mProfileIndex = 0;
  QQuickWidget* mChartPanel = nullptr;
};
