/*
 * Assembles the main window around one set of controls that the data views share. A new UUID ties
 * each data view together: it is the object name, the key in mDataViews and the id in the view
 * model. Changing the tab or clicking into a view runs showPageControls(), which points
 * mCurrentTabId and the controls at that page; saving, opening files and stepping profiles then
 * act on that id. One data view can stand beside the tabs in a splitter. Closing a view or the
 * window saves the settings before the views are deleted.
 */
#include "zq/views/zq_main_view.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QFileDialog>
#include <QFocusEvent>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QShortcut>
#include <QStyle>
#include <QStyleFactory>
#include <QTime>
#include <QUuid>

#include "zq/models/zq_constants.h"
#include "zq/models/zq_login_password.h"
#include "zq/viewmodels/zq_data_viewmodel.h"
#include "zq/viewmodels/zq_main_viewmodel.h"
#include "zq/viewmodels/zq_pixmap_tools.h"
#include "zq/viewmodels/zq_terminal.h"
#include "zq/views/zq_data_view.h"
#include "zq/views/zq_discovery_widget.h"
#include "zq/views/zq_main_view_controls.h"
#include "zq/views/zq_setup_dialog.h"

namespace {
// Object name of the device list page, by which showSplitscreen() tells it from the data views.
const QString sDiscoveryName = QStringLiteral("mDiscoveryWidget");

QIcon tabIcon(const QString& aPath) {
  return QIcon(CPixmapTools::loadPixmap(aPath, Styles::sIconSizeToolBar, Styles::sGreenColorKorvane,
                                        Qt::black));
}

QString versionedName() {
  return Constants::sAppName + QStringLiteral(" ") + QString::fromStdString(Constants::sVersionApp);
}
}  // namespace

// Layout, splitters, tabs and terminal start without a parent and get one as they are put together
// below. The view model and the controls are left to the destructor.
MainView::MainView(QWidget* aParent)
    : QMainWindow(aParent),
      mViewModel(new MainViewModel),
      mCentralWidget(new QWidget),
      mMainLayout(new QHBoxLayout),
      mControls(new MainViewControls(this)),
      mSplitter(new QSplitter(Qt::Horizontal)),
      mVerticalSplitter(new QSplitter(Qt::Vertical)),
      mTabWidget(new QTabWidget),
      mDiscoveryWidget(new DiscoveryWidget),
      mTerminal(new Terminal(nullptr)),
      mSetupDialog(new SetupDialog(this)) {
  setObjectName(QStringLiteral("mMainView"));
  setWindowTitle(versionedName());
  const QPixmap icon(Paths::sIconKorvane);
  if (!icon.isNull()) {
    setWindowIcon(QIcon(icon.scaled(40, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  }
  // SLOT strings let one loop connect receivers of different classes. They are resolved at run
  // time, so a misspelt slot shows up as a warning from connect and not in the build. Ctrl+Up
  // lowers the profile index and Ctrl+Down raises it.
  const struct {
    QKeySequence mKeys;
    QObject* mReceiver;
    const char* mSlot;
  } shortcuts[] = {
      {QKeySequence(Qt::CTRL + Qt::Key_Q), this, SLOT(close())},
      {QKeySequence(Qt::Key_F5), this, SLOT(onAdminMode())},
      {QKeySequence(Qt::CTRL + Qt::Key_F), mControls, SLOT(onToggleFullscreen())},
      {QKeySequence(Qt::CTRL + Qt::Key_S), this, SLOT(onSaveFile())},
      {QKeySequence(Qt::CTRL + Qt::Key_Up), this, SLOT(onProfileIndexDown())},
      {QKeySequence(Qt::CTRL + Qt::Key_Down), this, SLOT(onProfileIndexUp())},
      {QKeySequence(Qt::CTRL + Qt::Key_F5), this, SLOT(showDataTab())},
      {QKeySequence(Qt::Key_Backspace), mTerminal, SLOT(clear())},
      {QKeySequence(Qt::Key_Delete), mTerminal, SLOT(clear())},
      {QKeySequence(Qt::CTRL + Qt::Key_T), this, SLOT(onTerminalToggle())},
      {QKeySequence(Qt::CTRL + Qt::Key_VolumeUp), this, SLOT(onTerminalToggle())},
  };
  for (const auto& shortcut : shortcuts) {
    // The window owns them all: the terminal's go with it, the controls' never get a parent.
    auto* key = new QShortcut(shortcut.mKeys, this, nullptr, nullptr, Qt::WindowShortcut);
    connect(key, SIGNAL(activated()), shortcut.mReceiver, shortcut.mSlot);
  }
  setMinimumSize(900, 600);
  setGeometry(0, 0, 1280, 900);

  setCentralWidget(mCentralWidget);
  mCentralWidget->setLayout(mMainLayout);
  mControls->showDiscoveryControls(true);
  mControls->showSensorControls(false);

  connect(mControls, SIGNAL(settingsDialog()), this, SLOT(onSettingsDialog()));
  connect(mControls, SIGNAL(terminalToggle()), this, SLOT(onTerminalToggle()));
  connect(mControls, SIGNAL(networkScan()), this, SLOT(onNetworkScan()));

  mMainLayout->setContentsMargins(0, 0, 0, 0);
  mMainLayout->setSpacing(0);
  mMainLayout->addWidget(mSplitter);
  mSplitter->setContentsMargins(0, 0, 0, 0);
  mSplitter->addWidget(mVerticalSplitter);
  mVerticalSplitter->setContentsMargins(0, 0, 0, 0);
  mVerticalSplitter->addWidget(mTabWidget);
  mTabWidget->setObjectName(QStringLiteral("mTabWidget"));
  mTabWidget->setContentsMargins(0, 0, 0, 0);
  mTabWidget->setTabPosition(QTabWidget::West);
  mTabWidget->setTabsClosable(false);
  mTabWidget->setTabBarAutoHide(true);
  mTabWidget->setMovable(true);
  mTabWidget->setIconSize(Styles::sIconSizeToolBar);
  // Connected before the first page goes in, so adding that page already runs
  // onCurrentTabChanged().
  connect(mTabWidget, SIGNAL(currentChanged(int)), this, SLOT(onCurrentTabChanged(int)));

  mTabWidget->addTab(mDiscoveryWidget, tabIcon(Paths::sIconMenuSquares), tr("Devices"));
  mDiscoveryWidget->onAdminMode(true);
  mDiscoveryWidget->setSensorMode(true);
  mDiscoveryWidget->setFocus(Qt::OtherFocusReason);
  mDiscoveryWidget->setObjectName(sDiscoveryName);

  connect(mViewModel, SIGNAL(clearDevices()), mDiscoveryWidget, SLOT(clearDeviceList()));
  connect(mViewModel, SIGNAL(addSensor(SSensorInfo)), mDiscoveryWidget,
          SLOT(addSensor(SSensorInfo)));
  connect(mDiscoveryWidget, SIGNAL(deviceSetAddressSignal(QString, int, QString, int)), this,
          SLOT(onSetAddress(QString, int, QString, int)));
  connect(mDiscoveryWidget, &DiscoveryWidget::deviceConnectSignal, mViewModel,
          &MainViewModel::onConnectSensor);
  connect(mDiscoveryWidget, SIGNAL(updateFirmwareSignal(QString, QString)), this,
          SLOT(onUpdateFirmware(QString, QString)));
  connect(mDiscoveryWidget, &DiscoveryWidget::fileDropped, this, &MainView::onFileDropped);
  connect(mViewModel, &MainViewModel::sensorVersionKnown, mDiscoveryWidget,
          &DiscoveryWidget::onSensorVersionKnown);

  mTerminal->setObjectName(QStringLiteral("mTerminal"));
  mVerticalSplitter->addWidget(mTerminal);
  mTerminal->hide();
  mTerminal->print(versionedName() + QStringLiteral(" started"), true);

  connect(mViewModel, SIGNAL(showInfo(const QString&)), this, SLOT(onShowInfo(const QString&)));
  connect(mViewModel, SIGNAL(printTerminal(const QString&)), this,
          SLOT(onTerminalPrint(const QString&)));
  // Parameters are saved when the dialog is accepted; cancelling it emits rejected() and changes
  // nothing here.
  connect(mSetupDialog, SIGNAL(accepted()), this, SLOT(onParameterSave()));
  connect(mViewModel, SIGNAL(sensorConnected(QString, int)), this,
          SLOT(onSensorConnected(QString, int)));

  // Needs the controls and the device list built above, as both take their state from the
  // settings.
  loadSettings();
  mViewModel->loadSettings();
  // Comes last, since the filter sees events of the whole application and works with the members
  // set up above.
  qApp->installEventFilter(this);
}

// The order follows who uses whom: the filter goes first, the settings are saved while the data
// views still exist, and the view model and controls handed to those views outlive them.
MainView::~MainView() {
  qApp->removeEventFilter(this);
  saveSettings();
  // A deleted data view leaves the tabs, and the tab change would reach its deleted model.
  disconnect(mTabWidget, nullptr, this, nullptr);
  qDeleteAll(mDataViews);
  mDataViews.clear();
  delete mTabWidget;
  mTabWidget = nullptr;
  delete mSplitter;
  mSplitter = nullptr;
  // Syncs and deletes the settings and the API wrapper, which ends the library.
  delete mViewModel;
  mViewModel = nullptr;
  delete mControls;
  mControls = nullptr;
}

bool MainView::isDarkThemeActive() { return mControls->isDarkThemeActive(); }

// Without a saved geometry the size set in the constructor stays. The theme comes last because its
// state is read from the controls, which have just loaded it.
void MainView::loadSettings() {
  const QSettings* settings = mViewModel->getSettings();
  const QByteArray geometry =
      settings->value(QStringLiteral("Geometry"), QByteArray()).toByteArray();
  if (!geometry.isEmpty()) {
    restoreGeometry(geometry);
  }
  mControls->loadSettings(settings);
  mDiscoveryWidget->load(settings);
  onThemeToggle();
}

// Collects name and value pairs from the window, the data views, the controls and the device list,
// then hands them to the view model in one call.
void MainView::saveSettings() {
  QVector<QPair<QString, QVariant>> settings;
  settings.append({QStringLiteral("Fullscreen"), isFullScreen()});
  settings.append({QStringLiteral("Geometry"), saveGeometry()});
  for (DataView* view : mDataViews) {
    if (view != nullptr) {
      view->saveSettings(settings);
    }
  }
  mControls->saveSettings(settings);
  mDiscoveryWidget->save(settings);
  mViewModel->saveSettings(settings);
}

void MainView::onThemeToggle() {
  const bool dark = isDarkThemeActive();
  setDarkTheme(dark);
  for (DataView* view : mDataViews) {
    view->setDarkTheme(dark);
  }
}

// Palette and style are set on QApplication, so the change reaches other windows and dialogs too.
void MainView::setDarkTheme(bool aState) {
  if (aState) {
    QPalette palette;
    // The order matters: an entry for All also sets the disabled colours, so a Disabled entry has
    // to follow it. WindowText becomes 247 in each group and then 127 for disabled widgets.
    const struct {
      QPalette::ColorGroup mGroup;
      QPalette::ColorRole mRole;
      QColor mColor;
    } entries[] = {
        {QPalette::All, QPalette::Window, QColor(36, 36, 36)},
        {QPalette::All, QPalette::WindowText, QColor(247, 247, 247)},
        {QPalette::Disabled, QPalette::WindowText, QColor(127, 127, 127)},
        {QPalette::All, QPalette::Base, QColor(42, 42, 42)},
        {QPalette::All, QPalette::AlternateBase, QColor(52, 52, 52)},
        {QPalette::All, QPalette::ToolTipBase, QColor(243, 243, 243)},
        {QPalette::All, QPalette::ToolTipText, QColor(243, 243, 243)},
        {QPalette::All, QPalette::Text, QColor(243, 243, 243)},
        {QPalette::Disabled, QPalette::Text, QColor(100, 100, 100)},
        {QPalette::All, QPalette::Dark, QColor(35, 35, 35)},
        {QPalette::All, QPalette::Shadow, QColor(20, 20, 20)},
        {QPalette::All, QPalette::Button, QColor(62, 62, 62)},
        {QPalette::All, QPalette::ButtonText, QColor(243, 243, 243)},
        {QPalette::Disabled, QPalette::ButtonText, QColor(127, 127, 127)},
        {QPalette::All, QPalette::BrightText, QColor(255, 0, 0)},
        {QPalette::All, QPalette::Link, QColor(0, 102, 180)},
        {QPalette::All, QPalette::LinkVisited, QColor(0, 152, 240)},
        {QPalette::All, QPalette::Highlight, QColor(0, 102, 180)},
        {QPalette::Disabled, QPalette::Highlight, QColor(80, 80, 80)},
        {QPalette::All, QPalette::HighlightedText, QColor(247, 247, 247)},
        {QPalette::Disabled, QPalette::HighlightedText, QColor(127, 127, 127)},
    };
    for (const auto& entry : entries) {
      palette.setBrush(entry.mGroup, entry.mRole, QBrush(entry.mColor, Qt::SolidPattern));
    }
    QApplication::setPalette(palette);
  } else {
    QApplication::setPalette(QApplication::style()->standardPalette());
  }
  // Both themes use Fusion, which draws from the palette, while native styles may ignore parts of
  // it. QApplication takes ownership of the style object.
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}

void MainView::setAutoScaling(bool aState) {
  for (DataView* view : mDataViews) {
    view->setAutoScaling(aState);
  }
}

void MainView::onShowInfo(const QString& aText) { mControls->setToolBarInfoText(aText); }

// Qt sends -1 when no tab is left, and then there is no page to show.
void MainView::onCurrentTabChanged(int aCurrentTab) {
  if (aCurrentTab < 0) {
    return;
  }
  showPageControls(mTabWidget->currentWidget());
}

// Makes a data view current when the user clicks into it or reaches it with the Tab key. A view
// beside the tabs depends on this, since using it causes no tab change. The event is only watched
// here; the base class decides whether it goes on.
bool MainView::eventFilter(QObject* aWatched, QEvent* aEvent) {
  const bool pressed = aEvent->type() == QEvent::MouseButtonPress;
  bool tabbed = false;
  if (aEvent->type() == QEvent::FocusIn) {
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(aEvent)->reason();
    // Focus also moves by code or when the window is activated; those moves leave the current view
    // alone.
    tabbed = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
  }
  if ((pressed || tabbed) && aWatched->isWidgetType()) {
    // Climbs from the widget that got the event to the nearest enclosing DataView. Outside a data
    // view the loop runs out at the top-level widget without effect.
    for (QWidget* widget = static_cast<QWidget*>(aWatched); widget != nullptr;
         widget = widget->parentWidget()) {
      auto* view = qobject_cast<DataView*>(widget);
      if (view == nullptr) {
        continue;
      }
      // Also for the tab already named: another tab's acquisition may have written its states
      // into the shared controls since.
      if (mDataViews.value(view->objectName()) == view) {
        // Reached only for a view registered under its object name.
        showPageControls(view);
      }
      break;
    }
  }
  return QMainWindow::eventFilter(aWatched, aEvent);
}

// Points the shared state at aPage: mCurrentTabId, the view model's current tab, the current flag
// of the views and the controls. A null page keeps the id and just switches the controls to sensor
// mode.
void MainView::showPageControls(QWidget* aPage) {
  if (QWidget* page = aPage) {
    if (page->objectName() != mCurrentTabId) {
      mCurrentTabId = page->objectName();
      mViewModel->setCurrentTab(mCurrentTabId);
    }
    for (DataView* view : qAsConst(mDataViews)) {
      view->setCurrent(view == page);
    }
    // The device controls appear only while nothing stands beside the tabs: count() is 1 with the
    // vertical splitter alone and 2 with a data view next to it.
    if (page == mDiscoveryWidget && mSplitter->count() == 1) {
      mControls->disableSensorControls(true);
      mControls->showDiscoveryControls(true);
      mControls->showSensorControls(false);
      return;
    }
  }
  mControls->showDiscoveryControls(false);
  mControls->showSensorControls(true);
  mControls->disableSensorControls(false);
  // Finds nothing when the device list is current beside a split view, because its object name is
  // not a key in mDataViews.
  if (DataView* view = mDataViews.value(mCurrentTabId, nullptr)) {
    view->applyAcquisitionStates();
  }
}

// Creates a model and a view as a pair under one new identifier. An empty aAddress gives a tab
// without a sensor, as showDataTab() uses it.
void MainView::addDataViewTab(QString aLabel, QString aAddress, int aPort) {
  const QString identifier = QUuid::createUuid().toString();
  DataViewModel* model = mViewModel->addDataModel(identifier, aAddress, aPort);
  auto* view = new DataView(model, mControls, this);
  view->setObjectName(identifier);
  view->loadSettings(mViewModel->getSettings());
  // Has to come before the tab is made current: the tab change looks the view up in mDataViews by
  // the object name set above.
  mDataViews.insert(identifier, view);
  connect(this, SIGNAL(resetZoom()), view, SLOT(onResetZoom()));
  connect(view, SIGNAL(disconnected()), this, SLOT(onRemoveTab()));
  connect(view, SIGNAL(terminalPrint(const QString&)), this, SLOT(onTerminalPrint(const QString&)));
  // A lost sensor's tab says so until the library has the sensor back.
  connect(view, &DataView::sensorConnectionChanged, this, [this, view, aLabel](bool aConnected) {
    const QString label = aConnected ? aLabel : aLabel + tr(" - connection lost");
    const int index = mTabWidget->indexOf(view);
    if (index >= 0) {
      mTabWidget->setTabText(index, label);
    } else if (mSplitter->indexOf(view) >= 0) {
      // A view beside the tabs has no tab text to change, so the label is kept for its return to
      // the tabs.
      mSplitTabLabel = label;
    }
  });
  if (!aAddress.isEmpty()) {
    view->onSensorConnected(aAddress, aPort);
  }
  const int index = mTabWidget->addTab(
      view, tabIcon(aAddress.isEmpty() ? Paths::sIconProfile : Paths::sIconLaser), aLabel);
  mTabWidget->setCurrentIndex(index);
}

// The search for sensors stays disabled until onRemoveTab() finds the device list as the last tab.
void MainView::onSensorConnected(QString aAddress, int aPort) {
  mControls->disableFindSensors(true);
  mControls->showDiscoveryControls(false);
  // The device list stays a page, so that further sensors can be connected.
  addDataViewTab(aAddress + QStringLiteral("::") + QString::number(aPort), aAddress, aPort);
}

void MainView::showDataTab() { addDataViewTab(tr("Data View")); }

// Closes the view whose disconnected() signal led here; without such a sender only the check of
// the remaining tabs runs.
void MainView::onRemoveTab() {
  auto* view = qobject_cast<DataView*>(sender());
  if (view != nullptr) {
    const QString identifier = view->objectName();
    if (identifier.isEmpty()) {
      return;
    }
    // Done while the view still exists, so that its own settings are included.
    saveSettings();
    // The device list becomes current first, so mCurrentTabId no longer names the view about to
    // go. For a view beside the tabs indexOf() gives -1 and removeTab() does nothing; deleting the
    // view then takes it out of the splitter.
    mTabWidget->setCurrentWidget(mDiscoveryWidget);
    mTabWidget->removeTab(mTabWidget->indexOf(view));
    mViewModel->removeDataModel(identifier);
    delete view;
    mDataViews.remove(identifier);
  }
  // Only the device list is left among the tabs. If the closed view stood beside them, the
  // splitter count has just dropped back to 1, so the controls are set again to show the device
  // ones.
  if (mTabWidget->count() == 1) {
    onCurrentTabChanged(0);
    mControls->disableFindSensors(false);
  }
}

// Moves the current page out of the tabs to the place on their left, or swaps it with the view
// already there. A first split needs three tabs, the device list and two others, so that a data
// view stays behind in the tabs.
void MainView::showSplitscreen() {
  if (mTabWidget->count() <= 2 && mSplitter->count() <= 1) {
    return;
  }
  QWidget* page = mTabWidget->currentWidget();
  if (page == nullptr || page->objectName() == sDiscoveryName) {
    return;
  }
  // A page that takes another's place beside the tabs keeps the divider where it stood.
  const QList<int> sizes = mSplitter->sizes();
  const bool replacing = mSplitter->count() > 1;
  if (replacing) {
    // The returning page gets the label and icon kept when it left, as both are lost with its tab.
    mTabWidget->addTab(mSplitter->widget(0), mSplitTabIcon, mSplitTabLabel);
  }
  const int index = mTabWidget->indexOf(page);
  // Read before insertWidget(), which takes the page out of the tabs and with it the tab that
  // holds label and icon.
  const QString label = mTabWidget->tabText(index);
  const QIcon icon = mTabWidget->tabIcon(index);
  mSplitter->insertWidget(0, page);
  if (replacing) {
    mSplitter->setSizes(sizes);
  }
  // No kept label means nothing was split before. Equal stretch and two equal, oversized values
  // make the splitter share its width in halves.
  if (mSplitTabLabel.isEmpty()) {
    mSplitter->setStretchFactor(0, 1);
    mSplitter->setStretchFactor(1, 1);
    mSplitter->setSizes({2147483647, 2147483647});
    mSplitter->setHandleWidth(10);
  }
  mSplitTabLabel = label;
  mSplitTabIcon = icon;
}

void MainView::onTerminalToggle() { mTerminal->onWidgetToggle(125); }

void MainView::onTerminalPrint(const QString& aString) { mTerminal->print(aString, true); }

// A matching password passed in is accepted without a dialog; an empty or wrong one leads to the
// prompt. Switching the mode off takes the same check as switching it on.
void MainView::onAdminMode(bool aActive, QString aPassword) {
  if ((!aPassword.isEmpty() && Constants::isLoginPassword(*mViewModel->getSettings(), aPassword)) ||
      onPasswordCheck()) {
    mAdminMode = aActive;
    mControls->setAdminMode(aActive);
  }
}

// Asks again until the password matches or the dialog is cancelled. Both ways out leave the loop
// by break, so the window disabled at the start is enabled again.
bool MainView::onPasswordCheck() {
  setEnabled(false);
  bool accepted = false;
  QInputDialog dialog(this, Qt::SplashScreen);
  dialog.setObjectName(QStringLiteral("mLoginDialog"));
  dialog.setLabelText(tr("Login Password:"));
  dialog.setCancelButtonText(tr("Quit"));
  dialog.setTextEchoMode(QLineEdit::Password);
  for (;;) {
    dialog.setTextValue(QString());
    if (dialog.exec() != QDialog::Accepted) {
      break;
    }
    if (Constants::isLoginPassword(*mViewModel->getSettings(), dialog.textValue())) {
      accepted = true;
      break;
    }
  }
  setEnabled(true);
  return accepted;
}

// Acts on the current data view; while the device list is current its id is not in mDataViews and
// nothing is saved.
void MainView::saveFile(int aType) {
  if (DataView* view = mDataViews.value(mCurrentTabId, nullptr)) {
    view->onSaveFile(static_cast<DataView::ESaveFileType>(aType));
  }
}

void MainView::onSaveFile() { saveFile(DataView::SaveAll); }

void MainView::onSaveImageFile() { saveFile(DataView::SaveProfileImage); }

void MainView::onSavePointCloudFile() { saveFile(DataView::SavePointCloud); }

void MainView::onSaveParamtersFile() { saveFile(DataView::SaveSensorParameters); }

// Names ending in .cfg, in upper or lower case, go to the view model, others to a data view. True
// means the name was taken up, not that the contents could be read.
bool MainView::openFile(const QString& aFilename, bool aAddRecent) {
  if (aFilename.isEmpty()) {
    return false;
  }
  if (aFilename.endsWith(QStringLiteral(".cfg"), Qt::CaseInsensitive)) {
    mViewModel->addConfigFile(aFilename);
  } else {
    // Without a current data view a new tab is opened. Its tab change sets mCurrentTabId, so the
    // lookup below finds the new view.
    if (!mDataViews.contains(mCurrentTabId)) {
      showDataTab();
    }
    if (DataView* view = mDataViews.value(mCurrentTabId, nullptr)) {
      (void)view->openFile(aFilename, aAddRecent);
    }
  }
  if (aAddRecent) {
    mControls->addRecentFile(aFilename);
  }
  return true;
}

void MainView::onOpenFile() {
  const QString choice = DataView::chooseFileToOpen();
  if (!choice.isEmpty()) {
    (void)openFile(choice, true);
  }
}

// The action's text serves as the file name. It comes from the recent list, so it is not added
// again.
void MainView::onOpenRecentFile() {
  if (auto* action = qobject_cast<QAction*>(sender())) {
    (void)openFile(action->text(), false);
  }
}

void MainView::onFileDropped(QString aFilename) { (void)openFile(aFilename, true); }

void MainView::onNetworkScan(QString aIdAddress) {
  mTerminal->print(QStringLiteral("Network scan started"), true);
  onShowInfo(QStringLiteral("Netscan: Searching for devices..."));
  mViewModel->onNetworkScan(aIdAddress);
}

void MainView::onSensorDiscovered() { onShowInfo(QStringLiteral("Netscan: Sensor(s) discovered")); }

// Handles events for about a second, so that a message box just shown gets painted before the
// caller starts its long call. User input is handled during that time too.
void MainView::waitOneSecond() {
  const QTime until = QTime::currentTime().addSecs(1);
  while (QTime::currentTime() < until) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
  }
}

// show() returns at once, so the change can run while the box is up; exec() then presents the
// result in the same box and waits for the user.
void MainView::onSetAddress(QString aAddress, int aPort, QString aNewAddress, int aNewPort) {
  QMessageBox box;
  box.setText(tr("Please wait, the sensor address is being changed."));
  box.show();
  box.setFocus(Qt::OtherFocusReason);
  waitOneSecond();
  const bool ok = mViewModel->setSensorAddress(aAddress, aPort, aNewAddress, aNewPort);
  box.close();
  if (ok) {
    // Only now: after a refused change the list must keep the address the sensor still has.
    mDiscoveryWidget->onSensorAddressChanged(aAddress, aPort, aNewAddress, aNewPort);
  }
  box.setText(ok ? tr("The sensor address has been modified. \nPlease restart the sensor!")
                 : tr("An error has occurred! \nThe sensor address has not been modified."));
  box.exec();
}

void MainView::onUpdateFirmware(QString aAddress, QString aPort) {
  const QString file = QFileDialog::getOpenFileName(nullptr, tr("Open File"), QString(),
                                                    QStringLiteral("Sensor Firmware (*.swu)"),
                                                    nullptr, QFileDialog::DontUseNativeDialog);
  if (file.isEmpty()) {
    return;
  }
  QMessageBox box;
  box.setText(
      tr("Please wait, the sensor firmware is being updated. \n\nCaution: Do not "
         "power-off the sensor or close the application!"));
  box.show();
  box.setFocus(Qt::OtherFocusReason);
  waitOneSecond();
  qDebug() << "onUpdateFirmware" << aAddress << aPort << file;
  // An image whose name names another series is sent only when the user agrees; the wrapper
  // asks from inside the update, on this thread, before anything is sent.
  bool declined = false;
  const auto confirm = [&box, &declined](const QString& aFileName, const QString& aSeries) {
    // Taken away while the question is open and shown again only if the update goes on.
    box.hide();
    const QMessageBox::StandardButton answer = QMessageBox::question(
        nullptr, tr("Update firmware"),
        tr("The firmware image %1 does not seem to fit the sensor series %2.\n\nUpdate the "
           "sensor with it anyway?")
            .arg(aFileName, aSeries),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // Closing the question without choosing Yes counts as a refusal.
    declined = answer != QMessageBox::Yes;
    if (!declined) {
      box.show();
    }
    return !declined;
  };
  const bool ok = mViewModel->updateSensorFirmware(aAddress, aPort.toInt(), file, confirm);
  box.close();
  // Checked before the result, so that the user's own refusal is not reported as an error.
  if (declined) {
    box.setText(tr("The sensor firmware has not been updated."));
  } else {
    box.setText(ok ? tr("The sensor firmware has been updated. \n\nThe sensor will reboot now!")
                   : tr("An error has occurred! \n\nThe sensor firmware update was unsuccessful."));
  }
  box.exec();
}

// A negative aMaxIndex means that the highest index is asked from the view model. Indexes there
// start at 0 while the controls count from 1, so a highest index of 99 gives a range of 100.
void MainView::setProfileIndex(int aIndex, int aMaxIndex) {
  int highest = aMaxIndex;
  if (aMaxIndex < 0) {
    int lowest = 0;
    highest = aMaxIndex;
    mViewModel->getProfileIndexRange(mCurrentTabId, lowest, highest);
  }
  mControls->setProfileRange(highest + 1);
  mControls->setProfileIndex(aIndex, aMaxIndex >= 0);
  mProfileIndex = aIndex;
}

// A negative index stands for the slider's position. Index 5 in the controls is 4 for the view
// model; if that call returns false, the controls and mProfileIndex stay as they were.
void MainView::onProfileIndexChanged(int aIndex) {
  if (aIndex < 0) {
    aIndex = mControls->getProfileSliderIndex();
  }
  if (mViewModel->onProfileIndexChanged(mCurrentTabId, aIndex - 1)) {
    setProfileIndex(aIndex, -1);
  }
}

// The data views write the index into the controls themselves (row picks, acquisitions): the
// keys step from what the controls show, which the index set here last may no longer be.
void MainView::onProfileIndexUp() { onProfileIndexChanged(mControls->getShownProfileIndex() + 1); }

void MainView::onProfileIndexDown() {
  onProfileIndexChanged(mControls->getShownProfileIndex() - 1);
}

void MainView::onSettingsDialog() { mSetupDialog->showDialog(mViewModel->getParameters()); }

// The dialog's values go to the view model and the settings are saved before refreshConfig() is
// called.
void MainView::onParameterSave() {
  QVector<QPair<QString, QString>> parameters;
  mSetupDialog->getParameters(parameters);
  mViewModel->saveParameters(parameters);
  saveSettings();
  mViewModel->refreshConfig(false);
}
