/*
 * Builds the main window's pop-up menu, main tool bar and filter row, and turns the user's input
 * into Qt signals. The constructor creates the widgets, then init() makes the actions before
 * anything else, because the menu and the tool bar are filled from the same action objects. Some
 * actions call slots of the main view directly, others are relayed as signals of this object.
 * After construction, each resize of the main tool bar comes back through eventFilter() to
 * fitToolBar(), which gives up padding and then the logo to save room, while onFilterToggle()
 * slides the filter row open or shut.
 */
#include "zq/views/zq_main_view_controls.h"

#include <QEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QPropertyAnimation>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>

#include "zq/models/zq_constants.h"
#include "zq/viewmodels/zq_pixmap_tools.h"
#include "zq/views/zq_main_view.h"
#include "zq_tool_bar_style.h"

namespace {
QIcon makeIcon(const QString& aPath, const QSize& aSize) {
  return QIcon(CPixmapTools::loadPixmap(aPath, aSize, Styles::sGreenColorKorvane, Qt::black));
}

// Returns a blank widget without a parent; the tool bar takes ownership when the caller passes it
// to addWidget(). A positive width gives a fixed gap, so 20 stays 20 pixels at any window size.
// Zero or less gives a stretching spacer that takes up spare room and pushes what follows to the
// right.
QWidget* makeSpacer(int aWidth) {
  auto* spacer = new QWidget;
  if (aWidth > 0) {
    spacer->setFixedWidth(aWidth);
    spacer->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  } else {
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }
  return spacer;
}
}  // namespace

// aMainView must be a live object, since init() uses it before the constructor returns; it is kept
// as a plain pointer and not deleted here. The widgets start without a parent. Those added to a
// tool bar pass to that bar, and the bars pass to the main view through addToolBar().
MainViewControls::MainViewControls(MainView* aMainView)
    : QWidget(nullptr),
      mMainView(aMainView),
      mMenu(new QMenu),
      mToolBar(new QToolBar),
      mFilterToolBar(new QToolBar),
      mModeComboBox(new QComboBox),
      mProfileSpinBox(new QSpinBox),
      mProfileSlider(new QSlider(Qt::Horizontal)),
      mProfileIndexDisplay(new QDoubleSpinBox),
      mScanRateDisplay(new QDoubleSpinBox),
      mMaxScanRateDisplay(new QDoubleSpinBox),
      mTransmissionRateDisplay(new QDoubleSpinBox),
      mInfoLabel(new QLabel),
      mColorRangeMinSlider(new QSlider(Qt::Horizontal)),
      mColorRangeMaxSlider(new QSlider(Qt::Horizontal)),
      mProgressBar(new QProgressBar) {
  // Object names let findChild() and style sheet selectors reach these widgets, so renaming one
  // can break a lookup that the compiler can't check.
  mToolBar->setObjectName(QStringLiteral("mToolBar"));
  mFilterToolBar->setObjectName(QStringLiteral("mFilterToolBar"));
  mMenu->setObjectName(QStringLiteral("mMenu"));
  mModeComboBox->setObjectName(QStringLiteral("mModeComboBox"));
  mProfileSpinBox->setObjectName(QStringLiteral("mProfileSpinBox"));
  mProfileSlider->setObjectName(QStringLiteral("mProfileSlider"));
  mProfileIndexDisplay->setObjectName(QStringLiteral("mProfileIndexDisplay"));
  mScanRateDisplay->setObjectName(QStringLiteral("mScanRateDisplay"));
  mMaxScanRateDisplay->setObjectName(QStringLiteral("mMaxScanRateDisplay"));
  mTransmissionRateDisplay->setObjectName(QStringLiteral("mTransmissionRateDisplay"));
  mInfoLabel->setObjectName(QStringLiteral("mInfoLabel"));
  mColorRangeMinSlider->setObjectName(QStringLiteral("mColorRangeMinSlider"));
  mColorRangeMaxSlider->setObjectName(QStringLiteral("mColorRangeMaxSlider"));
  init();
}

// Deletes what has no Qt parent to do it: setMenu() on a tool button does not take over mMenu, the
// recent-file actions are created without a parent, and mProgressBar is placed in no bar or layout
// here. Actions from makeAction() are children of this object and go with it.
MainViewControls::~MainViewControls() {
  delete mMenu;
  qDeleteAll(mRecentFiles);
  delete mProgressBar;
}

// The order matters: initMenuBar() and initToolBar() use action pointers that initActions() sets.
void MainViewControls::init() {
  initActions();
  initMenuBar();
  // The commands are reached through the menu button on the tool bar instead, so the window's own
  // menu bar and status bar give up their rows.
  mMainView->menuBar()->hide();
  mMainView->statusBar()->hide();
  mMainView->addToolBar(Qt::TopToolBarArea, mToolBar);
  // Fusion's extension button is a 12-pixel strip of dark arrow on the dark bar.
  ToolBarStyle* style = ToolBarStyle::instance();
  // QWidget::setStyle() does not reach child widgets, which is why the extension button below gets
  // the same style separately. It doesn't take ownership either, so the one shared instance can
  // serve both.
  mToolBar->setStyle(style);
  if (auto* extension =
          mToolBar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"))) {
    // The button is looked up by a name internal to Qt. If the lookup finds nothing, this block is
    // skipped and the tool bar keeps its default extension button.
    extension->setStyle(style);
    // The button took its icon from the style it was made with.
    extension->setIcon(style->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton));
    // A frame, so that it reads as a button before the pointer finds it.
    extension->setStyleSheet(QStringLiteral(
        "QToolButton { border: 1px solid rgb(150, 150, 150); border-radius: 2px; }"));
    extension->setToolTip(tr("More tools"));
  }
  initToolBar(mToolBar);
  // The break has to come before the filter bar is added; otherwise both bars would share the
  // first row.
  mMainView->addToolBarBreak(Qt::TopToolBarArea);
  // The filter row takes the second row and no room until "Show Filters" opens it.
  initFilterToolBar(mFilterToolBar);
  mMainView->addToolBar(Qt::TopToolBarArea, mFilterToolBar);
}

// The action becomes a child of this object, so callers must not delete it. Only the icon text is
// set: QAction falls back on it when the normal text is empty, so the same string also labels the
// menu entries.
QAction* MainViewControls::makeAction(const QString& aText, const QString& aToolTip,
                                      const QString& aIcon, bool aCheckable,
                                      const QSize& aIconSize) {
  auto* action = new QAction(this);
  action->setIconText(aText);
  action->setToolTip(aToolTip);
  action->setIcon(makeIcon(aIcon, aIconSize));
  action->setCheckable(aCheckable);
  return action;
}

// Creates the actions from one table. Each row holds the address of the member pointer to fill, so
// a new action needs its member and a row here before the menu or tool bar may use it. The console
// has two actions, one for the menu and one for the tool bar, each with its own connection and
// checked state.
void MainViewControls::initActions() {
  const QSize size = Styles::sIconSizeToolBar;
  struct SActionSpec {
    QAction** mMember;
    const char* mName;
    QString mText;
    QString mToolTip;
    const QString* mIcon;
    bool mCheckable;
  };
  const SActionSpec specs[] = {
      {&mActionMenu, "mActionMenu", tr("Menu"), tr("Open menu"), &Paths::sIconMenu, false},
      {&mActionQuit, "mActionQuit", tr("Quit"), tr("Quit application"), &Paths::sIconPower, false},
      {&mActionOpenFile, "mActionOpenFile", tr("Open File"), tr("Open file"), &Paths::sIconFolder,
       false},
      {&mActionSaveFile, "mActionSaveFile", tr("Save File"), tr("Save to file"),
       &Paths::sIconSaveFile, false},
      {&mActionSaveFileAs, "mActionSaveFileAs", tr("Save File As..."), tr("Save file to folder"),
       &Paths::sIconSaveFile, false},
      {&mActionSaveImageFileAs, "mActionSaveImageFileAs", tr("Save Image File As..."),
       tr("Save image file to folder"), &Paths::sIconSaveFile, false},
      {&mActionSavePointCloudFileAs, "mActionSavePointCloudFileAs",
       tr("Save Point Cloud File As..."), tr("Save point cloud file to folder"),
       &Paths::sIconSaveFile, false},
      {&mActionSaveParametersFileAs, "mActionSaveParametersFileAs",
       tr("Save Parameters File As..."), tr("Save parameters file to folder"),
       &Paths::sIconSaveFile, false},
      {&mActionLoadParameters, "mActionLoadParameters", tr("Load Parameters"),
       tr("Load sensor parameters file"), &Paths::sIconFolder, false},
      {&mActionSaveParameters, "mActionSaveParameters", tr("Save Parameters"),
       tr("Save sensor parameters file"), &Paths::sIconSaveFile, false},
      {&mActionAbout, "mActionAbout", tr("About"), tr("About dialog"), &Paths::sIconInfo, false},
      {&mActionAdminMode, "mActionAdminMode", tr("Admin Mode"), tr("Activate admin mode"),
       &Paths::sIconExecute, false},
      {&mActionOptions, "mActionOptions", QStringLiteral("Options..."),
       QStringLiteral("Global settings"), &Paths::sIconSettings, false},
      {&mActionOptions2, "mActionOptions2", QStringLiteral("Options..."),
       QStringLiteral("Global settings"), &Paths::sIconSettings, false},
      {&mActionFullscreen, "mActionFullscreen", tr("Fullscreen"), tr("Show app in fullscreen mode"),
       &Paths::sIconFullscreen, true},
      {&mActionDarkTheme, "mActionDarkTheme", tr("Dark Theme"),
       tr("Set dark theme for the application"), &Paths::sIconPainterPalette, true},
      {&mActionShowConsole, "mActionShowConsole", QStringLiteral("Show Console"),
       QStringLiteral("Show the console"), &Paths::sIconTerminal, true},
      {&mActionShowConsoleTool, "mActionShowConsoleTool", QStringLiteral("Show Console"),
       QStringLiteral("Show the console"), &Paths::sIconTerminal, true},
      {&mActionShowSensorParameters, "mActionShowSensorParameters", tr("Show Sensor Parameters"),
       tr("Show sensor parameters"), &Paths::sIconParameters, true},
      {&mActionExecute, "mActionExecute", QStringLiteral("Execute"),
       QStringLiteral("Execute setup process"), &Paths::sIconStart, true},
      {&mActionFindSensors, "mActionFindSensors", QStringLiteral("Find Sensors"),
       QStringLiteral("Find sensors in network range"), &Paths::sIconFindRefresh, false},
      {&mActionDisconnect, "mActionDisconnect", tr("Disconnect"),
       tr("Disconnect the sensor and reset view"), &Paths::sIconPower, false},
      {&mActionAcquisitionSnap, "mActionAcquisitionSnap", tr("Snap Acquisition"),
       tr("Start snap acquisition (profile amount)"), &Paths::sIconPlayStep, false},
      {&mActionAcquisitionLive, "mActionAcquisitionLive", tr("Live Acquisition"),
       tr("Start live acquisition (freerun)"), &Paths::sIconPlay, true},
      {&mActionAcquisitionStop, "mActionAcquisitionStop", tr("Stop Acquisition"),
       tr("Stop acquisition"), &Paths::sIconStop, false},
      {&mActionShowChart, "mActionShowChart", tr("Show Chart"), tr("Show chart view"),
       &Paths::sIconProfile, true},
      {&mActionShowPointCloud, "mActionShowPointCloud", tr("Show Point Cloud"),
       tr("Show point cloud view"), &Paths::sIconPointCloud, true},
      {&mActionShowSplitscreen, "mActionShowSplitscreen", tr("Toggle Split Screen"),
       tr("Toggle split screen view"), &Paths::sIconLayout, false},
      {&mActionShowFilters, "mActionShowFilters", tr("Show Filters"), tr("Show filter options"),
       &Paths::sIconFilter, true},
      {&mActionImageScaling, "mActionImageScaling", tr("Image Scaling"),
       tr("Auto scale image in scene"), &Paths::sIconExpand, true},
      {&mActionLiveSelection3D, "mActionLiveSelection3D", tr("3D Live Selection"),
       tr("Live selection mode for 3D data"), &Paths::sIconPointCloud, true},
  };
  for (const SActionSpec& spec : specs) {
    // The row is recognised by the address of its member, not by its text, so translation can't
    // affect the match. The stop icon is drawn at 16 x 16, the others at the tool bar icon size.
    const bool small = spec.mMember == &mActionAcquisitionStop;
    *spec.mMember = makeAction(spec.mText, spec.mToolTip, *spec.mIcon, spec.mCheckable,
                               small ? QSize(16, 16) : size);
    (*spec.mMember)->setObjectName(QString::fromLatin1(spec.mName));
  }
  // Image scaling starts switched on. This changes only the check mark: setAutoScaling() hangs on
  // triggered(), which setChecked() does not emit, so the main view has to start in the same state
  // by itself.
  mActionImageScaling->setChecked(true);
}

void MainViewControls::initMenuBar() {
  // clear() deletes only actions the menu itself owns. The shared ones belong to this object and
  // survive, so they can be added again.
  mMenu->clear();
  QMenu* file = mMenu->addMenu(tr("&File"));
  file->addAction(mActionOpenFile);
  file->addAction(mActionSaveImageFileAs);
  file->addAction(mActionSavePointCloudFileAs);
  file->addAction(mActionSaveParametersFileAs);
  QMenu* view = mMenu->addMenu(tr("&View"));
  view->addAction(mActionDarkTheme);
  view->addAction(mActionFullscreen);
  view->addAction(mActionImageScaling);
  view->addAction(mActionShowFilters);
  view->addAction(mActionShowSplitscreen);
  view->addAction(mActionShowConsole);
  QMenu* tools = mMenu->addMenu(tr("&Tools"));
  tools->addAction(mActionAdminMode);
  tools->addAction(mActionFindSensors);
  tools->addAction(mActionDisconnect);
  tools->addAction(mActionOptions);
  QMenu* help = mMenu->addMenu(tr("&Help"));
  help->addAction(mActionAbout);
  mMenu->addAction(mActionQuit);

  // Makes five slots, named mRecentFile0 to mRecentFile4, all connected to the same argument-less
  // slot of the main view. They are not put in the menu here and have no parent, so mRecentFiles
  // is what keeps them reachable for the destructor.
  for (int slot = 0; slot < 5; ++slot) {
    auto* action = new QAction;
    action->setObjectName(QStringLiteral("mRecentFile%1").arg(slot));
    mRecentFiles.append(action);
    connect(action, SIGNAL(triggered()), mMainView, SLOT(onOpenRecentFile()));
  }

  // These string-based connections are matched at run time. A slot renamed in the main view still
  // compiles here, but the action then does nothing except log a warning, so names such as
  // onSaveParamtersFile must agree letter for letter on both sides.
  connect(mActionOpenFile, SIGNAL(triggered()), mMainView, SLOT(onOpenFile()));
  connect(mActionSaveImageFileAs, SIGNAL(triggered()), mMainView, SLOT(onSaveImageFile()));
  connect(mActionSavePointCloudFileAs, SIGNAL(triggered()), mMainView,
          SLOT(onSavePointCloudFile()));
  connect(mActionSaveParametersFileAs, SIGNAL(triggered()), mMainView, SLOT(onSaveParamtersFile()));
  connect(mActionDarkTheme, SIGNAL(triggered()), mMainView, SLOT(onThemeToggle()));
  connect(mActionFullscreen, SIGNAL(triggered()), this, SLOT(onToggleFullscreen()));
  connect(mActionShowSplitscreen, SIGNAL(triggered()), mMainView, SLOT(showSplitscreen()));
  // triggered(bool) carries the state after the click, so the slot receives the new setting and
  // needn't ask the action for it.
  connect(mActionImageScaling, SIGNAL(triggered(bool)), mMainView, SLOT(setAutoScaling(bool)));
  connect(mActionShowConsole, SIGNAL(triggered()), mMainView, SLOT(onTerminalToggle()));
  connect(mActionAdminMode, SIGNAL(triggered()), mMainView, SLOT(onAdminMode()));
  connect(mActionAbout, SIGNAL(triggered()), this, SLOT(showAboutDialog()));
  connect(mActionQuit, SIGNAL(triggered()), mMainView, SLOT(close()));
  connect(mActionOptions, SIGNAL(triggered()), this, SIGNAL(settingsDialog()));
  // Uses toggled(), unlike the connections above, so the signal also goes out when code changes
  // the check state.
  connect(mActionLiveSelection3D, SIGNAL(toggled(bool)), this, SIGNAL(liveSelectionToggle(bool)));
}

// Turns a spin box into a read-only number field. The user can't edit it, but setValue() still
// works. Values are clamped to 0 to 99999 and rounded to aDecimals: with one decimal and the
// suffix " Hz", 1234.56 is shown as 1234.6 Hz.
void MainViewControls::setupDisplay(QDoubleSpinBox* aDisplay, int aDecimals, const QString& aPrefix,
                                    const QString& aSuffix, const QString& aStyleSheet) {
  aDisplay->setButtonSymbols(QAbstractSpinBox::NoButtons);
  aDisplay->setAlignment(Qt::AlignHCenter);
  aDisplay->setMinimumWidth(65);
  aDisplay->setMaximumWidth(75);
  aDisplay->setRange(0, 99999);
  aDisplay->setReadOnly(true);
  aDisplay->setDisabled(true);
  aDisplay->setDecimals(aDecimals);
  aDisplay->setPrefix(aPrefix);
  aDisplay->setSuffix(aSuffix);
  aDisplay->setStyleSheet(aStyleSheet);
}

// Fills the bar from left to right, so the order of the calls is the order on screen. Along the
// way it collects two groups, mDiscoveryControls and mSensorControls. Widgets enter them as the
// action that addWidget() returns, because a tool bar shows or hides a widget through that action,
// not through the widget itself. The menu and open-file buttons, the first separator, the
// stretching spacer and the logo are in neither group.
void MainViewControls::initToolBar(QToolBar* aToolBar) {
  mDiscoveryControls.clear();
  mSensorControls.clear();
  aToolBar->setIconSize(QSize(23, 23));
  aToolBar->setMovable(false);
  aToolBar->setContextMenuPolicy(Qt::PreventContextMenu);
  // These controls start disabled, and a disabled action can't be triggered, so none of them sends
  // a signal until it has been enabled.
  mActionShowSensorParameters->setDisabled(true);
  mActionDisconnect->setDisabled(true);
  mActionAcquisitionSnap->setDisabled(true);
  mActionAcquisitionLive->setDisabled(true);
  mActionAcquisitionStop->setDisabled(true);
  mModeComboBox->setDisabled(true);

  const QString grey = QStringLiteral("QDoubleSpinBox { color: white; background-color: grey; }");
  setupDisplay(mProfileIndexDisplay, 0, QStringLiteral("#"), QString(),
               QStringLiteral("QDoubleSpinBox { color: white; background-color: black; }"));
  setupDisplay(mScanRateDisplay, 1, QString(), QStringLiteral(" Hz"), grey);
  setupDisplay(mMaxScanRateDisplay, 1, QString(), QStringLiteral(" Hz"), grey);
  setupDisplay(mTransmissionRateDisplay, 1, QString(), QStringLiteral(" Hz"), grey);

  aToolBar->addAction(mActionMenu);
  // The button exists only once the action has been added, so addAction() must come first. With
  // InstantPopup a press opens the menu at once and mActionMenu itself is not triggered, which is
  // why it has no connection.
  auto* menuButton = qobject_cast<QToolButton*>(aToolBar->widgetForAction(mActionMenu));
  menuButton->setPopupMode(QToolButton::InstantPopup);
  menuButton->setMenu(mMenu);
  aToolBar->addAction(mActionOpenFile);
  mOpenFileButton = qobject_cast<QToolButton*>(aToolBar->widgetForAction(mActionOpenFile));
  mOpenFileButton->setObjectName(QStringLiteral("mOpenFileButton"));
  // With DelayedPopup a short click still triggers mActionOpenFile; a menu attached to the button
  // would open only when it is held down.
  mOpenFileButton->setPopupMode(QToolButton::DelayedPopup);
  aToolBar->addSeparator();
  aToolBar->addAction(mActionShowConsoleTool);
  mDiscoveryControls.append(mActionShowConsoleTool);
  aToolBar->addAction(mActionFindSensors);
  mDiscoveryControls.append(mActionFindSensors);
  mDiscoveryControls.append(aToolBar->addWidget(makeSpacer(20)));
  mInfoLabel->setText(QString());
  mDiscoveryControls.append(aToolBar->addWidget(mInfoLabel));

  mModeComboBox->setMaximumWidth(150);
  mModeComboBox->setFixedHeight(24);
  mModeComboBox->setToolTip(tr("Choose an acquisition mode."));
  // The item's position is what acquisitionModeChanged() reports: 0 for this prompt, 1 LiveImage,
  // 2 PIL, 3 ZIL, 4 PointCloud. Inserting or reordering items changes the numbers that receivers
  // get.
  mModeComboBox->addItem(tr(" Choose mode.."));
  mModeComboBox->addItem(makeIcon(Paths::sIconLiveImage, Styles::sIconSizeToolBar),
                         tr(" LiveImage"));
  mModeComboBox->addItem(makeIcon(Paths::sIconProfile, Styles::sIconSizeToolBar), tr(" PIL"));
  mModeComboBox->addItem(makeIcon(Paths::sIconProfile, Styles::sIconSizeToolBar), tr(" ZIL"));
  mModeComboBox->addItem(makeIcon(Paths::sIconPointCloud, Styles::sIconSizeToolBar),
                         tr(" PointCloud"));
  mSensorControls.append(aToolBar->addWidget(mModeComboBox));
  // On the tool bar so that a sensor can be disconnected and its tab closed.
  aToolBar->addAction(mActionDisconnect);
  mSensorControls.append(mActionDisconnect);

  // The range must be set before the value: a new spin box ends at 99 and would cut 1000 down to
  // that. The signal is connected further down, so this starting value is not announced through
  // numberOfProfilesToCaptureChanged().
  mProfileSpinBox->setRange(0, 100000);
  mProfileSpinBox->setValue(1000);
  mProfileSpinBox->setSingleStep(10);
  mProfileSpinBox->setToolTip(tr("Set the amount of profiles to acquire"));
  mSensorControls.append(aToolBar->addWidget(mProfileSpinBox));
  for (QAction* action : {mActionAcquisitionSnap, mActionAcquisitionLive, mActionAcquisitionStop}) {
    aToolBar->addAction(action);
    mSensorControls.append(action);
  }
  // The separator joins the group too, so it can be hidden with its neighbours instead of leaving
  // a stray line.
  mSensorControls.append(aToolBar->addSeparator());
  for (QAction* action :
       {mActionShowSensorParameters, mActionShowChart, mActionShowPointCloud, mActionShowFilters}) {
    aToolBar->addAction(action);
    mSensorControls.append(action);
  }
  aToolBar->addWidget(makeSpacer(0));

  // The slider gives way first when the window narrows; the spacer before it takes the rest.
  mProfileSlider->setMinimumWidth(60);
  // Between 60 and 200 pixels the slider adapts to the room there is; beyond that the spacer takes
  // the surplus.
  mProfileSlider->setMaximumWidth(200);
  mProfileSlider->setTickPosition(QSlider::NoTicks);
  mProfileSlider->setTickInterval(1);
  mProfileSlider->setToolTip(tr("Profile choice slider (CTRL + \u2191 or \u2193)"));
  mProfileSlider->setEnabled(true);
  mSensorControls.append(aToolBar->addWidget(mProfileSlider));
  for (QDoubleSpinBox* display :
       {mProfileIndexDisplay, mScanRateDisplay, mMaxScanRateDisplay, mTransmissionRateDisplay}) {
    mSensorControls.append(aToolBar->addWidget(display));
  }
  auto* logo = new QLabel;
  logo->setObjectName(QStringLiteral("mLogoLabel"));
  logo->setAlignment(Qt::AlignCenter);
  // The width follows from the height, so the proportions are kept: an image of 200 x 70 becomes
  // 100 x 35.
  logo->setPixmap(QPixmap(Paths::sLogoKorvane).scaledToHeight(35, Qt::SmoothTransformation));
  logo->setFixedHeight(35);
  mLogoAction = aToolBar->addWidget(logo);
  // Installed after mLogoAction is set, since fitToolBar() needs the logo to work out the widths.
  aToolBar->installEventFilter(this);

  connect(mActionShowConsoleTool, SIGNAL(triggered()), this, SIGNAL(terminalToggle()));
  connect(mActionFindSensors, SIGNAL(triggered()), this, SIGNAL(networkScan()));
  connect(mActionDisconnect, SIGNAL(triggered()), this, SIGNAL(disconnectDevice()));
  // activated() fires only on a choice by the user, also when the same item is picked again.
  // Setting the index from code sends nothing.
  connect(mModeComboBox, SIGNAL(activated(int)), this, SIGNAL(acquisitionModeChanged(int)));
  connect(mProfileSpinBox, SIGNAL(valueChanged(int)), this,
          SIGNAL(numberOfProfilesToCaptureChanged(int)));
  connect(mActionAcquisitionStop, SIGNAL(triggered()), this, SIGNAL(acquisitionStop()));
  connect(mActionAcquisitionLive, SIGNAL(triggered(bool)), this, SLOT(onAcquisitionLive(bool)));
  connect(mActionAcquisitionSnap, SIGNAL(triggered()), this, SIGNAL(acquisitionSnap()));
  connect(mActionShowSensorParameters, SIGNAL(triggered()), this, SIGNAL(parametersToggle()));
  connect(mActionShowFilters, SIGNAL(triggered()), this, SLOT(onFilterToggle()));
  // The chart action reports each change of state, including those made by code, whereas the point
  // cloud action below reports only when it is triggered. Code that sets either check mark must
  // allow for that difference.
  connect(mActionShowChart, SIGNAL(toggled(bool)), this, SIGNAL(chartToggle(bool)));
  connect(mActionShowPointCloud, SIGNAL(triggered(bool)), this, SIGNAL(pointCloudToggle(bool)));
  // Moving the slider from code emits this as well, unless the value stays the same. Block its
  // signals where an update must not come back as a user's choice.
  connect(mProfileSlider, SIGNAL(valueChanged(int)), this, SIGNAL(profileIndexChanged(int)));
}

// Runs on triggered(), so calling setChecked() on the live action changes the button without
// starting or stopping anything.
void MainViewControls::onAcquisitionLive(bool aChecked) {
  // Un-checking the running live acquisition stops it; a second start would be refused.
  if (aChecked) {
    emit acquisitionStart();
  } else {
    emit acquisitionStop();
  }
}

// Only observes. The base class result is passed on, so the tool bar still handles its own resize.
// By the time the event arrives, width() already returns the new size.
bool MainViewControls::eventFilter(QObject* aWatched, QEvent* aEvent) {
  if (aWatched == mToolBar && aEvent->type() == QEvent::Resize) {
    fitToolBar();
  }
  return QWidget::eventFilter(aWatched, aEvent);
}

// Picks one of three layouts from the bar's width: full padding with the logo, compact padding
// with the logo, or compact padding without it. The size hint depends on the layout now in use, so
// it is first converted to the width of the full layout. Both limits then stay put when the layout
// changes, and the bar doesn't flip back and forth around them.
void MainViewControls::fitToolBar() {
  if (mLogoAction == nullptr) {
    return;
  }
  // The style sheet's padding and separator margin, and their compact values.
  constexpr int padding = 7;
  // Has to agree with the 4px in the style string below; if only one is changed, the saving
  // computed here no longer matches what is drawn.
  constexpr int compactPadding = 4;
  static const QString compactStyle = QStringLiteral(
      "QToolButton, QToolButton:pressed, QToolButton:checked, QToolButton:hover { padding: 4px; }"
      " QToolBar::separator { margin: 4px; }");
  const int spacing =
      mToolBar->style()->pixelMetric(QStyle::PM_ToolBarItemSpacing, nullptr, mToolBar);
  // Measured by size hint, not by actual width, because the logo may be hidden at this point and
  // its current width would then mean nothing.
  const int logoRoom = mToolBar->widgetForAction(mLogoAction)->sizeHint().width() + 5 + 2 * spacing;
  int narrowing = 0;
  for (QAction* action : mToolBar->actions()) {
    if (action->isVisible() &&
        (action->isSeparator() ||
         qobject_cast<QToolButton*>(mToolBar->widgetForAction(action)) != nullptr)) {
      // Each visible button or separator saves 3 pixels on both sides, 6 in all. Labels, spin
      // boxes and sliders are left out, as the compact style doesn't touch them.
      narrowing += 2 * (padding - compactPadding);
    }
  }
  // The width that everything takes with the logo and the full padding.
  const int full = mToolBar->sizeHint().width() + (mLogoAction->isVisible() ? 0 : logoRoom) +
                   (mCompactToolBar ? narrowing : 0);
  // Say full is 1200 and 15 items narrow, which makes narrowing 90. From 1200 up nothing is given
  // up, from 1110 to 1199 the padding shrinks, and below 1110 the logo goes as well.
  const bool compact = mToolBar->width() < full;
  const bool logo = mToolBar->width() >= full - narrowing;
  if (logo != mLogoAction->isVisible()) {
    mLogoAction->setVisible(logo);
  }
  // Applied only on a change, because setting a style sheet restyles the whole bar and would be
  // costly on every resize step. The empty string removes the compact rules, so the outer style
  // applies again.
  if (compact != mCompactToolBar) {
    mCompactToolBar = compact;
    mToolBar->setStyleSheet(compact ? compactStyle : QString());
  }
}

// Sets up the row shut, with a maximum height of 0; onFilterToggle() is what later gives it room.
void MainViewControls::initFilterToolBar(QToolBar* aToolBar) {
  aToolBar->setMovable(false);
  aToolBar->setContextMenuPolicy(Qt::PreventContextMenu);
  aToolBar->setMaximumHeight(0);
  auto* label = new QLabel(tr("  Col range   "));
  label->setAlignment(Qt::AlignCenter);
  aToolBar->addWidget(label);
  mColorRangeMinSlider->setTickPosition(QSlider::NoTicks);
  mColorRangeMinSlider->setTickInterval(1);
  mColorRangeMinSlider->setToolTip(tr("Color range MIN"));
  mColorRangeMaxSlider->setTickPosition(QSlider::NoTicks);
  mColorRangeMaxSlider->setTickInterval(1);
  mColorRangeMaxSlider->setToolTip(tr("Color range MAX"));
  // A slider's travel, not the row's width: stretched over the whole row a step of the range
  // became a long move of the mouse.
  for (QSlider* slider : {mColorRangeMinSlider, mColorRangeMaxSlider}) {
    slider->setMinimumWidth(100);
    slider->setMaximumWidth(200);
    aToolBar->addWidget(slider);
  }
  aToolBar->addWidget(makeSpacer(0));
  // Both sliders emit the same signal without a value, so a receiver has to read the two positions
  // itself. It fires for changes made by code too.
  connect(mColorRangeMinSlider, SIGNAL(valueChanged(int)), this, SIGNAL(colorRangeChanged()));
  connect(mColorRangeMaxSlider, SIGNAL(valueChanged(int)), this, SIGNAL(colorRangeChanged()));
}

// Runs after the action has switched, so isChecked() is the state now wanted. Opening animates the
// minimum height from 0 to 35 pixels, shutting from 35 to 0, each in 100 ms.
void MainViewControls::onFilterToggle() {
  int from = 0;
  int to = 35;
  if (!mActionShowFilters->isChecked()) {
    // The row is already shut, so there is nothing to animate; going on would make it jump open to
    // 35 first.
    if (mFilterToolBar->minimumHeight() <= 0) {
      return;
    }
    from = 35;
    to = 0;
  }
  // The maximum height follows, so that the row really takes no room when shut.
  mFilterToolBar->setMaximumHeight(35);
  auto* animation = new QPropertyAnimation(mFilterToolBar, "minimumHeight");
  animation->setDuration(100);
  animation->setStartValue(from);
  animation->setEndValue(to);
  // When shutting, the maximum must stay at 35 until the slide has ended, or the row would vanish
  // at once. With the tool bar as context object, the connection ends if the bar is destroyed
  // first.
  if (to == 0) {
    connect(animation, &QPropertyAnimation::finished, mFilterToolBar,
            [this] { mFilterToolBar->setMaximumHeight(0); });
  }
  // The animation has no parent and frees itself when it stops, so no pointer to it may be kept.
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}
