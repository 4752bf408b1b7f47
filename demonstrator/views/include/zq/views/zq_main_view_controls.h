// Every command item of the main window: actions, the menu, the main and filter tool bars with
// their acquisition, profile and rate widgets, and the recent files; turns gestures into
// signals that the window and every data view connect to. GUI thread only.
#pragma once

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QList>
#include <QMenu>
#include <QPair>
#include <QProgressBar>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>
#include <QVariant>
#include <QVector>
#include <QWidget>

class MainView;

class MainViewControls : public QWidget {
  Q_OBJECT

 public:
  explicit MainViewControls(MainView* aMainView);
  // The window deletes the controls last; the placed widgets go with its tool bars.
  ~MainViewControls() override;

  void setToolBarInfoText(const QString& aText);
  void setProgressBarRange(int aMin, int aMax);
  void setProgressBar(int aValue, QPalette aPalette);
  void setProgressBarMaxValue();
  void setProfileRange(int aRange);
  void setNumberOfProfilesToCapture(int aNumber);
  int getProfileIndex() const;
  int getProfileSliderIndex() const;
  // The profile index the display shows (whoever set it last: main window or a data view).
  int getShownProfileIndex() const;
  void setProfileIndex(int aIndex, bool aUnused);
  void disableProfileSlider(bool aDisable);
  int getAcquisitionMode() const;
  void setAcquisitionMode(int aIndex, bool aBlockSignals);
  void disableAcquisitionMode(bool aDisable);
  bool isDarkThemeActive() const;
  void disableSensorControls(bool aDisable);
  void disableFindSensors(bool aDisable);
  void setColorSlidersRange(int aMin, int aMax, bool aBlockSignals);
  void getColorSliderValues(int& aMin, int& aMax);
  void setColorSliderValues(int aMin, int aMax, bool aBlockSignals);
  void setSensorParamsActive(bool aActive);
  bool isSensorParamsActive() const;
  bool isSensorParamsDisabled() const;
  void disableSensorDisconnect(bool aDisable);
  void disableProfileSpinBox(bool aDisable);
  void disableAcquisitionSnap(bool aDisable);
  void setAcquisitionSnapActive(bool aActive);
  void disableAcquisitionLive(bool aDisable);
  void setAcquisitionLiveActive(bool aActive);
  bool isAcquisitionLiveActive() const;
  void disableAcquisitionStop(bool aDisable);
  void disableToggleChart(bool aDisable);
  void setToggleChartActive(bool aActive);
  void disableTogglePointCloud(bool aDisable);
  void setTogglePointCloudActive(bool aActive);
  void disableSaveAsImage(bool aDisable);
  void disableSaveAsPointCloud(bool aDisable);
  void showSensorControls(bool aShow);
  void showDiscoveryControls(bool aShow);
  void setExecuteActive(bool aActive);
  void setAdminMode(bool aActive);
  const QList<QAction*>& getRecentFiles() const { return mRecentFiles; }
  void addRecentFile(const QString& aFilename);
  void loadSettings(const QSettings* aSettings);
  void saveSettings(QVector<QPair<QString, QVariant>>& aSettings);

 signals:
  void liveSelectionToggle(bool aActive);
  void settingsDialog();
  void terminalToggle();
  void parametersToggle();
  void disconnectDevice();
  void acquisitionSnap();
  void acquisitionStart();
  void acquisitionStop();
  void acquisitionModeChanged(int aIndex);
  void numberOfProfilesToCaptureChanged(int aNumber);
  void networkScan();
  void profileIndexChanged(int aIndex);
  void filterToggle();
  void chartToggle(bool aActive);
  void pointCloudToggle(bool aActive);
  // A colour-range slider moved; the data views read the range with getColorSliderValues.
  void colorRangeChanged();

 public slots:
  void onToggleFullscreen();
  void onFilterToggle();
  void onSetFrequency(double aValue, bool triggerOverflow);
  void onSetMaxFrequency(double aValue);
  void onSetTransmissionFrequency(double aValue);
  void showAboutDialog();

 private slots:
  void onAcquisitionLive(bool aChecked);

 private:
  void init();
  void initActions();
  void initMenuBar();
  void initToolBar(QToolBar* aToolBar);
  void initFilterToolBar(QToolBar* aToolBar);
  // Fits the tool bar to the window: the buttons and separators narrow their padding first,
  // then the logo goes; what still does not fit goes to the tool bar's extension menu.
  // Called on the tool bar's resizes and when the controls shown change, never from its own
  // layout requests (the changes it makes post those).
  void fitToolBar();
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override;
  QAction* makeAction(const QString& aText, const QString& aToolTip, const QString& aIcon,
                      bool aCheckable, const QSize& aIconSize);
  static void setRate(QDoubleSpinBox* aDisplay, const QString& aLabel, double aValue,
                      bool aOverflow);
  static void setupDisplay(QDoubleSpinBox* aDisplay, int aDecimals, const QString& aPrefix,
                           const QString& aSuffix, const QString& aStyleSheet);

  MainView* mMainView;
  QMenu* mMenu;
  QToolBar* mToolBar;
  QToolBar* mFilterToolBar;
  QAction* mActionMenu = nullptr;
  QAction* mActionQuit = nullptr;
  QAction* mActionOpenFile = nullptr;
  QAction* mActionSaveFile = nullptr;
  QAction* mActionSaveFileAs = nullptr;
  QAction* mActionSaveImageFileAs = nullptr;
  QAction* mActionSavePointCloudFileAs = nullptr;
  QAction* mActionSaveParametersFileAs = nullptr;
  QAction* mActionLoadParameters = nullptr;
  QAction* mActionSaveParameters = nullptr;
  QAction* mActionAbout = nullptr;
  QAction* mActionAdminMode = nullptr;
  QAction* mActionOptions = nullptr;
  QAction* mActionOptions2 = nullptr;
  QAction* mActionFullscreen = nullptr;
  QAction* mActionDarkTheme = nullptr;
  QAction* mActionShowConsole = nullptr;
  QAction* mActionShowConsoleTool = nullptr;
  QAction* mActionShowSensorParameters = nullptr;
  QAction* mActionExecute = nullptr;
  QAction* mActionFindSensors = nullptr;
  QAction* mActionDisconnect = nullptr;
  QAction* mActionAcquisitionSnap = nullptr;
  QAction* mActionAcquisitionLive = nullptr;
  QAction* mActionAcquisitionStop = nullptr;
  QAction* mActionShowChart = nullptr;
  QAction* mActionShowPointCloud = nullptr;
  QAction* mActionShowSplitscreen = nullptr;
  QAction* mActionShowFilters = nullptr;
  QAction* mActionImageScaling = nullptr;
  QAction* mActionLiveSelection3D = nullptr;
  QComboBox* mModeComboBox;
  QSpinBox* mProfileSpinBox;
  QSlider* mProfileSlider;
  QDoubleSpinBox* mProfileIndexDisplay;
  QDoubleSpinBox* mScanRateDisplay;
  QDoubleSpinBox* mMaxScanRateDisplay;
  QDoubleSpinBox* mTransmissionRateDisplay;
  QList<QAction*> mRecentFiles;
  int mRecentFileIndex = 0;
  QToolButton* mOpenFileButton = nullptr;
  QLabel* mInfoLabel;
  QVector<QAction*> mDiscoveryControls;
  QVector<QAction*> mSensorControls;
  QSlider* mColorRangeMinSlider;
  QSlider* mColorRangeMaxSlider;
  QProgressBar* mProgressBar;
  QAction* mLogoAction = nullptr;
  bool mCompactToolBar = false;
};
