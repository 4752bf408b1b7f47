// The demonstrator's only top-level window: builds its view model, controls, tabs (the device
// list first, then one data tab per sensor or file), terminal and setup dialog, and wires them.
// GUI thread only; texts and connections from other threads reach it through queued signals.
// The tab the shared tool bar acts on is the tab in front, or the page a person last pressed
// or tabbed into (in split screen the half beside the tabs): the window watches the
// application's presses and focus changes for that.
#pragma once

#include <QHBoxLayout>
#include <QHash>
#include <QIcon>
#include <QMainWindow>
#include <QPair>
#include <QSplitter>
#include <QString>
#include <QTabWidget>
#include <QVariant>
#include <QVector>

class DataView;
class DiscoveryWidget;
class MainViewControls;
class MainViewModel;
class SetupDialog;
class Terminal;

class MainView : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainView(QWidget* aParent = nullptr);
  ~MainView() override;

  MainViewModel* getViewModel() const { return mViewModel; }
  MainViewControls* getControls() const { return mControls; }
  bool isAdminMode() const { return mAdminMode; }

 public slots:
  bool isDarkThemeActive();
  void loadSettings();
  void saveSettings();
  void onThemeToggle();
  void setDarkTheme(bool aState);
  void setAutoScaling(bool aState);
  void onShowInfo(const QString& aText);
  void addDataViewTab(QString aLabel, QString aAddress = QString(), int aPort = 0);
  void showDataTab();
  void onRemoveTab();
  void onCurrentTabChanged(int aCurrentTab);
  QString currentTabId() { return mCurrentTabId; }
  void showSplitscreen();
  void onTerminalToggle();
  void onTerminalPrint(const QString& aString);
  void onAdminMode(bool aActive = true, QString aPassword = QString());
  bool onPasswordCheck();
  void onSaveFile();
  void onSaveImageFile();
  void onSavePointCloudFile();
  void onSaveParamtersFile();
  void onFileDropped(QString aFilename);
  void onOpenFile();
  void onOpenRecentFile();
  bool openFile(const QString& aFilename, bool aAddRecent);
  void onNetworkScan(QString aIdAddress = QString());
  void onSensorDiscovered();
  void onSensorConnected(QString aAddress, int aPort);
  void onSetAddress(QString aAddress, int aPort, QString aNewAddress, int aNewPort);
  void onUpdateFirmware(QString aAddress, QString aPort);
  void setProfileIndex(int aIndex, int aMaxIndex = -1);
  void onProfileIndexUp();
  void onProfileIndexDown();
  void onProfileIndexChanged(int aIndex);
  void onSettingsDialog();
  void onParameterSave();

 signals:
  void resetZoom();

 protected:
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override;

 private:
  // Names aPage (the tab in front or a split-out page) as the one the tool bar acts on and
  // shows its controls.
  void showPageControls(QWidget* aPage);
  void saveFile(int aType);
  void waitOneSecond();

  MainViewModel* mViewModel;
  QWidget* mCentralWidget;
  QHBoxLayout* mMainLayout;
  MainViewControls* mControls;
  QSplitter* mSplitter;
  QSplitter* mVerticalSplitter;
  QString mSplitTabLabel;
  QIcon mSplitTabIcon;
  QTabWidget* mTabWidget;
  QString mCurrentTabId;
  bool mAdminMode = false;
  DiscoveryWidget* mDiscoveryWidget;
  int mProfileIndex = 0;
  Terminal* mTerminal;
  SetupDialog* mSetupDialog;
  QHash<QString, DataView*> mDataViews;
};
