/*
 * Ties one sensor or file tab together: an image view on the left, the chart and the 3D pane
 * stacked on the right, and a parameter panel that slides in at the far left. Gestures from the
 * tool bar and the image's button strip arrive as signals and become calls to the model; the
 * model's signals come back and set the panes and the tool bar. The tool bar is shared by all data
 * views, so its state has to be derived again from this view's mode, its running acquisition and
 * its connection. Profile indices are one-based here and in the controls, and zero-based when
 * asked of the model.
 */
#include "zq/views/zq_data_view.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QQmlContext>
#include <QQuickWindow>
#include <QTimer>
#include <QToolTip>

#include "zq/models/zq_constants.h"
#include "zq/models/zq_data_container.h"
#include "zq/viewmodels/zq_chart_object.h"
#include "zq/viewmodels/zq_data_viewmodel.h"
#include "zq/views/zq_graphics_widget.h"
#include "zq/views/zq_main_view_controls.h"
#include "zq/views/zq_parameter_panel.h"
#include "zq/views/zq_pointcloud_widget.h"

namespace {

QByteArray fromHex(const char* aHex) { return QByteArray::fromHex(QByteArray(aHex)); }

// Gives the name filters for the save dialog. A type without a case of its own gets the combined
// list, so a general save offers all four formats.
QString saveFilter(DataView::ESaveFileType aType) {
  switch (aType) {
    case DataView::SaveProfileImage:
      return QStringLiteral("Profile Image (*.png)");
    case DataView::SavePointCloud:
      return QStringLiteral("Point Cloud Data (*.asc);;Point Cloud Image (*.jpg)");
    case DataView::SaveSensorParameters:
      return QStringLiteral("Sensor Parameters (*.json)");
    default:
      return QStringLiteral(
          "Profile Image (*.png);;Point Cloud Data (*.asc);;Point Cloud Image (*.jpg);;Sensor "
          "Parameters (*.json)");
  }
}

// Keeps the GUI alive for at least aMilliseconds. processEvents returns as soon as the queue is
// empty, hence the loop; aSliceMs limits how long one call may go on handling events. Slots can
// run inside this call, so a caller must expect its object's state to have changed afterwards.
void runEventsFor(int aMilliseconds, int aSliceMs) {
  QElapsedTimer shown;
  shown.start();
  while (shown.elapsed() < aMilliseconds) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, aSliceMs);
  }
}

}  // namespace

// State of the outer splitter (image against side panes) in the hex form of QSplitter's own saved
// state. initWidget applies it, and loadSettings falls back to it when the settings lack the key.
// To change the layout, store a newly saved state rather than editing digits.
const QByteArray DataView::graphicsViewDefault = fromHex(
    "000000ff00000001000000020000029200000417"
    "01ffffffff010000000100"
    "00");
// The same for the inner splitter, which stacks the chart over the 3D pane.
const QByteArray DataView::dataViewDefault = fromHex(
    "000000ff00000001000000020000020a0000020f"
    "01ffffffff010000000200"
    "00");

// Takes over aModel, which the destructor deletes; aControls is shared with the other tabs and
// stays the caller's. The validators are registered here because the panel's QML needs those types
// by the time initSensorParameterWidget loads it.
DataView::DataView(DataViewModel* aModel, MainViewControls* aControls, QWidget* aParent)
    : QWidget(aParent),
      mModel(aModel),
      mMainLayout(new QHBoxLayout),
      mImageSplitter(new QSplitter(Qt::Horizontal)),
      mSideSplitter(new QSplitter(Qt::Vertical)),
      mControls(aControls),
      mPanelLayout(new QHBoxLayout) {
  ParameterPanel::registerValidators();
  mQtLegacyMode = false;
  initWidget();
}

// The order matters: the panel borrows the model's data container, and the splitter's children
// show the model's scene and chart object. The model therefore goes last, when nothing on screen
// refers to it any more.
DataView::~DataView() {
  delete mPanel;
  mPanel = nullptr;
  delete mImageSplitter;
  mImageSplitter = nullptr;
  delete mModel;
  mModel = nullptr;
}

QQuickWidget* DataView::getParameterPanel() const { return mPanel; }

// Builds the panes once, from the constructor. The views must exist before addInterfaceButtons and
// connectControls use them, and each splitter must have its children before restoreState, which
// hands out sizes to the children present.
void DataView::initWidget() {
  setLayout(mMainLayout);
  mMainLayout->setContentsMargins(0, 0, 0, 0);
  mMainLayout->setSpacing(0);
  mPanelLayout->setContentsMargins(0, 1, 0, 3);
  mPanelLayout->setSizeConstraint(QLayout::SetFixedSize);
  mMainLayout->addLayout(mPanelLayout);
  mMainLayout->addWidget(mImageSplitter);

  // The three panes are made without a parent; adding them to a splitter gives them one, and so
  // deleting mImageSplitter deletes them too.
  mImageView = new GraphicsWidget(mModel->getImageScene());
  mImageView->setObjectName(QStringLiteral("mImageView"));
  mPointCloudView = new PointCloudWidget(mModel->getScatterSeries());
  mPointCloudView->setObjectName(QStringLiteral("mPointCloudView"));
  mChartPanel = new QQuickWidget;
  mChartPanel->setObjectName(QStringLiteral("mChartPanel"));

  mImageSplitter->setContentsMargins(0, 0, 0, 0);
  mImageSplitter->addWidget(mImageView);
  mImageSplitter->addWidget(mSideSplitter);
  // Both halves grow at the same rate when the window does, and neither can be dragged down to
  // nothing.
  for (int i = 0; i < 2; ++i) {
    mImageSplitter->setStretchFactor(i, 1);
    mImageSplitter->setCollapsible(i, false);
  }
  mImageView->setAutoScaling(true);
  addInterfaceButtons();

  // A static setting that counts only for text elements created later, so it has to come before
  // setSource loads the chart's QML.
  QQuickWindow::setTextRenderType(QQuickWindow::NativeTextRendering);
  // Both names must be in the context before setSource, because the QML looks them up while it
  // loads.
  mChartPanel->rootContext()->setContextProperty(QStringLiteral("mainWindow"), this);
  mChartPanel->rootContext()->setContextProperty(QStringLiteral("chartObject"),
                                                 mModel->getChartObject());
  // The panel's file comes with the chart; without it the pane stays empty.
  if (QFile::exists(QStringLiteral(":/zq_chart_widget.qml"))) {
    mChartPanel->setSource(QUrl(Paths::qmlChartWidget));
  }
  mChartPanel->setResizeMode(QQuickWidget::SizeRootObjectToView);
  mChartPanel->setAttribute(Qt::WA_AcceptTouchEvents);
  mChartPanel->setContentsMargins(0, 0, 0, 0);
  mChartPanel->setMinimumWidth(200);
  // The panel's own background, also before (or without) its file.
  mChartPanel->setClearColor(QColor(42, 42, 42));
  mControls->setToggleChartActive(true);

  mPointCloudView->hide();
  mControls->setTogglePointCloudActive(false);

  mSideSplitter->setContentsMargins(2, 0, 0, 0);
  mSideSplitter->addWidget(mChartPanel);
  mSideSplitter->addWidget(mPointCloudView);
  for (int i = 0; i < 2; ++i) {
    mSideSplitter->setStretchFactor(i, 1);
    mSideSplitter->setCollapsible(i, false);
  }
  (void)mSideSplitter->restoreState(dataViewDefault);
  (void)mImageSplitter->restoreState(graphicsViewDefault);
  // Connected last, so that the setter calls above cannot come back into this view's slots while
  // it is half built.
  connectControls();
  mControls->setNumberOfProfilesToCapture(mModel->getNumberOfProfilesToCapture());
}

// Fills the strip in display order: selectors, spacer, flips, spacer, data planes. The object
// names are keys: onInterfaceButtonPressed dispatches on them, and the mode and acquisition slots
// hide and check buttons by them. A name changed here must change there as well.
void DataView::addInterfaceButtons() {
  struct SButton {
    // Object name of the button, sent back by interfaceButtonPressed when it is pressed.
    const char* mName;
    const char* mGroup;
    QString mText;
    QString mIcon;
    const char* mToolTip;
    // Passed on as aSingleSelection; set for the three planes, of which one is shown at a time.
    bool mSingle;
  };
  const SButton selectors[] = {
      {"ROISelection", "Selectors", QString(), Paths::sIconRectangle, "ROI Selection", false},
      {"SceneSelection", "Selectors", QString(), Paths::sIconRectangle, "Scene Selection", false},
      {"Selector", "Selectors", QString(), Paths::sIconEdit, "Line Selector", false},
  };
  const SButton view[] = {
      {"FlipVer", "View", QString(), Paths::sIconMirrorVertical, "Flip Vertical", false},
      {"FlipHor", "View", QString(), Paths::sIconMirrorHorizontal, "Flip Horizontal", false},
  };
  const SButton planes[] = {
      {"Profile", "DataMode", QStringLiteral("P"), QString(), "Profile Data View", true},
      {"Intensity", "DataMode", QStringLiteral("I"), QString(), "Intensity Data View", true},
      {"LLT", "DataMode", QStringLiteral("L"), QString(), "LLT Data View", true},
  };
  auto add = [this](const SButton& aButton) {
    mImageView->addInterfaceButton(aButton.mText, aButton.mIcon, tr(aButton.mToolTip),
                                   QString::fromLatin1(aButton.mName),
                                   QString::fromLatin1(aButton.mGroup), aButton.mSingle, true);
  };
  for (const SButton& button : selectors) {
    add(button);
  }
  // The spacers carry names so that onAcquisitionChanged can hide them along with the buttons they
  // separate.
  mImageView->addInterfaceButtonSpacer(QStringLiteral("Selectors"), true);
  for (const SButton& button : view) {
    add(button);
  }
  mImageView->addInterfaceButtonSpacer(QStringLiteral("DataMode"), true);
  for (const SButton& button : planes) {
    add(button);
  }
  // Both selection buttons start hidden because the choice depends on the mode:
  // onAcquisitionModeChanged shows ROISelection in mode 1 and SceneSelection in modes 2 and 3, and
  // openFile shows SceneSelection for an image.
  mImageView->setInterfaceButtonHidden(QStringLiteral("ROISelection"), true);
  mImageView->setInterfaceButtonHidden(QStringLiteral("SceneSelection"), true);
  mImageView->setInterfaceButtonChecked(QStringLiteral("Profile"), true);
}

// Wires the view in two halves: signals of the panes and the model first, then the gestures of the
// shared controls. The casts to a member pointer without arguments pick the resetZoom overload
// that fits the whole scene.
void DataView::connectControls() {
  connect(this, &DataView::resetZoom, mImageView,
          static_cast<void (GraphicsWidget::*)()>(&GraphicsWidget::resetZoom));
  connect(mImageView, &GraphicsWidget::fileDropped, this, &DataView::onFileDropped);
  connect(mImageView, &GraphicsWidget::interfaceButtonPressed, this,
          &DataView::onInterfaceButtonPressed);
  connect(mModel, &DataViewModel::showChart, this, &DataView::onShowChartWidget);
  connect(mPointCloudView, &PointCloudWidget::fileDropped, this, &DataView::onFileDropped);
  connect(mModel, &DataViewModel::frequencyChanged, mControls, &MainViewControls::onSetFrequency);
  connect(mModel, &DataViewModel::maxFrequencyChanged, mControls,
          &MainViewControls::onSetMaxFrequency);
  connect(mModel, &DataViewModel::transmissionFrequencyChanged, mControls,
          &MainViewControls::onSetTransmissionFrequency);
  connect(mModel, &DataViewModel::acquisitionChanged, this, &DataView::onAcquisitionChanged);
  connect(mModel, &DataViewModel::acquisitionModeChanged, this,
          &DataView::onAcquisitionModeChanged);
  connect(mModel, &DataViewModel::numberOfProfilesToCaptureChanged, this,
          &DataView::onNumberOfProfilesToCaptureChangedFromModel);
  connect(mModel, &DataViewModel::acquisitionIndexChanged, this, &DataView::setProfileIndex);
  // A lambda, because a connected member pointer cannot use its default argument: this signal
  // brings only the index, while acquisitionIndexChanged above connects to setProfileIndex
  // directly.
  connect(mModel, &DataViewModel::profileIndexChanged, this,
          [this](int aIndex) { setProfileIndex(aIndex); });
  connect(mModel, &DataViewModel::pixelPosChanged, this, &DataView::onPixelPosChanged);
  connect(mModel, &DataViewModel::sensorRemoved, this, &DataView::onSensorRemoved);
  connect(mModel, &DataViewModel::sensorConnectionChanged, this,
          &DataView::onSensorConnectionChanged);
  // The model's texts reach the terminal through the main view model, which hears every model:
  // a second road here would print each of them twice.

  connect(mControls, &MainViewControls::disconnectDevice, this, &DataView::onDisconnect);
  connect(mControls, &MainViewControls::acquisitionStop, this, &DataView::onAcquisitionStop);
  // False asks for a live run, which has no fixed number of profiles; a snap goes through
  // onAcquisitionSnap.
  connect(mControls, &MainViewControls::acquisitionStart, this,
          [this] { onAcquisitionStart(false); });
  connect(mControls, &MainViewControls::acquisitionSnap, this, &DataView::onAcquisitionSnap);
  connect(mControls, &MainViewControls::parametersToggle, this,
          [this] { onQuickWidgetToggle(125); });
  connect(mControls, &MainViewControls::acquisitionModeChanged, this,
          &DataView::onAcquisitionModeChanged);
  connect(mControls, &MainViewControls::numberOfProfilesToCaptureChanged, this,
          &DataView::onNumberOfProfilesToCaptureChangedFromView);
  connect(mControls, &MainViewControls::chartToggle, this, &DataView::onToggleChartWidget);
  connect(mControls, &MainViewControls::pointCloudToggle, this,
          &DataView::onTogglePointCloudWidget);
  connect(mControls, &MainViewControls::liveSelectionToggle, this,
          &DataView::onToggleLivePointCloud);
  connect(mControls, &MainViewControls::profileIndexChanged, this,
          &DataView::onProfileIndexChanged);
  connect(mControls, &MainViewControls::colorRangeChanged, this, &DataView::onChangeColorRange);
}

// Derives the acquisition buttons from the mode and the flags mAcquiring, mSnap and
// mConnectionLost, and does nothing without a sensor interface. Example: a live run in mode 2
// locks the mode, count and snap controls but leaves live enabled and checked and stop enabled. If
// the connection is then lost, all five are disabled and live is unchecked.
void DataView::applyAcquisitionStates() {
  if (mModel->getSensorInterface() == nullptr) {
    return;
  }
  const int mode = mModel->getAcquisitionMode();
  // A lost sensor takes no command until the library has it back.
  const bool busy = mAcquiring || mConnectionLost;
  mControls->disableAcquisitionMode(busy);
  mControls->disableProfileSpinBox(busy || mode == 1);
  mControls->disableAcquisitionSnap(busy || mode == 1);
  // While acquiring, live is blocked only for a snap, since a live run is ended through the same
  // button; when idle it is blocked in mode 4, which offers no live run.
  mControls->disableAcquisitionLive(mConnectionLost || (mAcquiring ? mSnap : mode == 4));
  mControls->disableAcquisitionStop(!mAcquiring || mConnectionLost);
  mControls->setAcquisitionLiveActive(mAcquiring && !mSnap && !mConnectionLost);
}

// Tells the QML panels that the host's height has changed. The widget already has its new size
// when this event arrives, so a binding that reads the height again gets the new one.
void DataView::resizeEvent(QResizeEvent* aEvent) {
  emit quickWidgetHeightChanged();
  QWidget::resizeEvent(aEvent);
}

void DataView::setDarkTheme(bool aState) {
  mDarkTheme = aState;
  mImageView->setDarkTheme(aState);
}

// Keys that were never saved fall back to the built-in layouts. The result of restoreState is
// dropped on purpose: a state it rejects leaves the splitter as it was.
void DataView::loadSettings(const QSettings* aSettings) {
  (void)mImageSplitter->restoreState(
      aSettings->value(QStringLiteral("GraphicsViewSplitterSizes"), graphicsViewDefault)
          .toByteArray());
  (void)mSideSplitter->restoreState(
      aSettings->value(QStringLiteral("DataViewSplitterSizes"), dataViewDefault).toByteArray());
}

// Appends to the caller's list. The keys must match those in loadSettings; they name no sensor, so
// the layout is not kept per device.
void DataView::saveSettings(QVector<QPair<QString, QVariant>>& aSettings) {
  aSettings.append({QStringLiteral("GraphicsViewSplitterSizes"), mImageSplitter->saveState()});
  aSettings.append({QStringLiteral("DataViewSplitterSizes"), mSideSplitter->saveState()});
}

// Replaces the parameter panel by a new one for the model's current container; false when there is
// none, and an old panel then stays. Deleting the old panel also resets mPanelOpen, so the toggle
// further down is sure to slide open and not shut.
bool DataView::initSensorParameterWidget(QString aAddress, int aPort) {
  DataContainer* container = mModel->getSensorDataContainer();
  if (container == nullptr) {
    qWarning() << "initSensorParameterWidget"
               << "Error: Sensor parameters not initilized!" << aAddress << aPort;
    emit terminalPrint(QStringLiteral("Error: Sensor parameters not initilized!"));
    return false;
  }
  container->setNumberPrecision(5);
  deleteSensorParameterWidget();
  mPanel = new ParameterPanel(this, container);
  mPanel->setObjectName(QStringLiteral("mParameterPanel"));
  // Starts at zero width so that the slide has somewhere to come from. If the parameter button is
  // disabled the toggle returns at once and the panel stays invisible, which is why
  // onSensorConnected enables the sensor controls first.
  mPanel->setFixedWidth(0);
  mPanelLayout->addWidget(mPanel);
  mPanel->setFocus(Qt::OtherFocusReason);
  onQuickWidgetToggle(125);
  connect(container, &DataContainer::parameterValueChanged, mModel,
          &DataViewModel::onParameterValueChanged);
  connect(container, &DataContainer::terminalPrint, this, &DataView::onTerminalPrint);
  return true;
}

// Can be called with no panel open; the flag and the button are reset either way. A slide still
// running stops by itself when its target is destroyed.
void DataView::deleteSensorParameterWidget() {
  if (mPanel != nullptr) {
    mPanelLayout->removeWidget(mPanel);
    delete mPanel;
    mPanel = nullptr;
  }
  mPanelOpen = false;
  mControls->setSensorParamsActive(false);
}

// Slides the panel open or shut within aDuration milliseconds. It does nothing without a panel or
// while the parameter button is disabled.
void DataView::onQuickWidgetToggle(int aDuration) {
  if (mPanel == nullptr || mControls->isSensorParamsDisabled()) {
    return;
  }
  // Owned by the view as well: a view closed before the slide ends takes it along.
  auto* animation = new QPropertyAnimation(mPanel, "maximumWidth", this);
  animation->setDuration(aDuration);
  // The start and end values use the state before the flip: a closed panel runs from 0 to
  // sPanelWidth, an open one back to 0. From the flip on, mPanelOpen names the state the slide is
  // heading for, not the width reached so far.
  animation->setStartValue(mPanelOpen ? sPanelWidth : 0);
  animation->setEndValue(mPanelOpen ? 0 : sPanelWidth);
  mPanelOpen = !mPanelOpen;
  mControls->setSensorParamsActive(mPanelOpen);
  // The animation itself only moves the maximum width. The slot fixes the minimum to the same
  // value at each step, so the layout has to give the panel exactly that width.
  connect(animation, &QPropertyAnimation::valueChanged, this, &DataView::onQuickWidgetWidthChange);
  mPanelAnimation = animation;
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void DataView::onQuickWidgetWidthChange(QVariant aVariant) {
  if (mPanel != nullptr && !aVariant.isNull()) {
    mPanel->setFixedWidth(aVariant.toInt());
  }
}

// Prepares the tab and the tool bar for a sensor; an empty address is ignored. The controls are
// enabled before the panel is built because the panel's opening slide depends on them. The buttons
// are then set for an idle sensor: no count or snap in mode 1, no live in mode 4, and nothing to
// stop.
void DataView::onSensorConnected(QString aAddress, int aPort) {
  if (aAddress.isEmpty()) {
    return;
  }
  mProfileIndex = 0;
  mControls->disableProfileSlider(true);
  mControls->disableSensorControls(false);
  mControls->showSensorControls(true);
  if (!initSensorParameterWidget(aAddress, aPort)) {
    emit terminalPrint(QStringLiteral("Sensor parameters not initialized!"));
    // The controls stay enabled: the tab can still be closed.
    mControls->disableSensorDisconnect(false);
    return;
  }
  const int mode = mModel->getAcquisitionMode();
  // Run even though the mode is not new: it chooses the panes and strip buttons that belong to the
  // mode and clears old data.
  onAcquisitionModeChanged(mode);
  mControls->disableSensorDisconnect(false);
  mControls->disableAcquisitionMode(false);
  mControls->disableProfileSpinBox(mode == 1);
  mControls->disableAcquisitionSnap(mode == 1);
  mControls->disableAcquisitionLive(mode == 4);
  mControls->disableAcquisitionStop(true);
  mControls->setColorSlidersRange(0, 65535, false);
}

// Arranges panes, strip and save actions for a mode, whether the model, the tool bar or
// onSensorConnected reports it. Values of zero or less are ignored, as is a call without a sensor
// interface.
void DataView::onAcquisitionModeChanged(int aAcquisitionMode) {
  if (aAcquisitionMode <= 0 || mModel->getSensorInterface() == nullptr) {
    return;
  }
  // Only the low byte names the mode: 0x102 is handled as mode 2.
  const int mode = aAcquisitionMode & 0xff;
  // Signals are blocked so that moving the selector does not report a mode change back to this
  // slot.
  mControls->setAcquisitionMode(mode, true);
  const bool live = mModel->getAcquisitionMode() == 1;
  mControls->disableProfileSpinBox(live);
  mControls->disableAcquisitionSnap(live);
  // Start from everything shown and the 3D pane closed; each case then hides or opens what
  // differs, so nothing is left over from the previous mode.
  mImageView->setInterfaceButtonsHidden(false);
  togglePointCloudWidget(0);
  switch (mode) {
    // Live image: there are no data planes to choose between, no chart and nothing to save, so
    // only the image with its ROI selection remains.
    case 1:
      mModel->setAcquisitionMode(SensorInterface::AcquisitionModeLiveImage);
      mImageView->setInterfaceGroupHidden(QStringLiteral("DataMode"), true);
      mImageView->setInterfaceButtonHidden(QStringLiteral("ROISelection"), false);
      mImageView->setInterfaceButtonHidden(QStringLiteral("SceneSelection"), true);
      mImageView->setInterfaceButtonChecked(QStringLiteral("ROISelection"), false);
      mImageView->show();
      mChartPanel->hide();
      mControls->setToggleChartActive(false);
      togglePointCloudWidget(0);
      mControls->disableAcquisitionSnap(true);
      mControls->disableAcquisitionLive(false);
      mControls->disableSaveAsImage(true);
      mControls->disableSaveAsPointCloud(true);
      break;
    // Both modes share one layout, and the cast relies on the enumerators having the values 2 and
    // 3. Only the text of the first plane button differs, P or Z; its object name stays "Profile",
    // so presses are still dispatched the same way.
    case 2:
    case 3:
      mModel->setAcquisitionMode(static_cast<SensorInterface::EAcquisitionMode>(mode));
      mImageView->setInterfaceButtonHidden(QStringLiteral("ROISelection"), true);
      mImageView->setInterfaceButtonHidden(QStringLiteral("SceneSelection"), false);
      mImageView->setInterfaceButtonChecked(QStringLiteral("SceneSelection"), false);
      (void)mImageView->renameInterfaceButton(
          QStringLiteral("Profile"), mode == 2 ? QStringLiteral("P") : QStringLiteral("Z"));
      mImageView->show();
      mChartPanel->show();
      mControls->setToggleChartActive(true);
      togglePointCloudWidget(0);
      mControls->disableAcquisitionLive(false);
      mControls->disableSaveAsImage(false);
      mControls->disableSaveAsPointCloud(true);
      break;
    // Point cloud: the image and its strip give way to the 3D pane, and saving switches from image
    // to point cloud.
    case 4:
      mModel->setAcquisitionMode(SensorInterface::AcquisitionModePointCloud);
      mImageView->setInterfaceButtonsHidden(true);
      mImageView->hide();
      mChartPanel->show();
      mControls->setToggleChartActive(true);
      togglePointCloudWidget(1);
      mControls->disableAcquisitionLive(true);
      mControls->disableSaveAsImage(true);
      mControls->disableSaveAsPointCloud(false);
      break;
    // An unknown mode, such as 5, returns from here, so the model keeps its mode and its data.
    default:
      togglePointCloudWidget(0);
      mControls->disableAcquisitionSnap(true);
      mControls->disableAcquisitionLive(true);
      mControls->disableSaveAsImage(true);
      mControls->disableSaveAsPointCloud(true);
      qWarning() << "onAcquisitionModeChanged"
                 << "unknown acquisition mode:" << mode;
      return;
  }
  // Data taken in the former mode does not fit the new panes, so it is dropped and the colour
  // sliders go back to their full range.
  mModel->clearData();
  mControls->setColorSlidersRange(0, 65535, false);
}

// Starts a live run with count 0, or a snap with the number set in the controls. The flag and the
// count are stored before the model is called because onAcquisitionChanged reads them and may run
// as early as during that call.
void DataView::onAcquisitionStart(bool aSnap) {
  if (mModel->getSensorInterface() == nullptr) {
    return;
  }
  const uint32_t count = aSnap ? static_cast<uint32_t>(mControls->getProfileIndex()) : 0;
  qDebug() << "onAcquisitionStart" << aSnap << count;
  mSnap = aSnap;
  mRequestedProfiles = count;
  (void)mModel->startAcquisition(count);
}

void DataView::onAcquisitionSnap() { onAcquisitionStart(true); }

// Only asks the model to stop; buttons and flags change when it answers through
// onAcquisitionChanged.
void DataView::onAcquisitionStop() { mModel->stopAcquisition(); }

// Moves the view between running and idle when the model reports it. Starting locks the controls
// and clears the data; stopping brings back the state that fits the mode.
void DataView::onAcquisitionChanged(bool aAcquisitionStart) {
  if (aAcquisitionStart) {
    mAcquiring = true;
    mControls->disableAcquisitionMode(true);
    mControls->disableProfileSpinBox(true);
    mControls->disableAcquisitionSnap(true);
    // A live run stays on its checked button: un-checking it stops the run.
    mControls->disableAcquisitionLive(mSnap);
    mControls->disableAcquisitionStop(false);
    mControls->disableProfileSlider(true);
    // The selection tools are unchecked as well as hidden, so none comes back switched on after
    // the run. The flips and planes below are only hidden and keep their choice.
    for (const char* name : {"ROISelection", "SceneSelection", "Selector"}) {
      mImageView->setInterfaceButtonHidden(QString::fromLatin1(name), true);
      mImageView->setInterfaceButtonChecked(QString::fromLatin1(name), false);
    }
    for (const char* name : {"FlipVer", "FlipHor", "Selectors", "DataMode"}) {
      mImageView->setInterfaceButtonHidden(QString::fromLatin1(name), true);
    }
    // Index 0 stands before the first profile: it reaches the model as -1.
    onProfileIndexChanged(0);
    if (mModel->getSensorInterface() != nullptr) {
      mModel->clearData();
    }
    return;
  }
  const int mode = mModel->getAcquisitionMode();
  // After a snap of 100 the controls get 100 again; after a live run they keep their own number.
  // This must come before mSnap is cleared below.
  mControls->setProfileIndex(
      mSnap ? static_cast<int>(mRequestedProfiles) : mControls->getProfileIndex(), false);
  if (mode == 2 || mode == 3) {
    // While acquiring the slider's range ran ahead of the rows (the running count plus two);
    // after the stop it spans the profiles the planes hold.
    int first = 0;
    // Starts at -1 so that a model that reports no profiles yields a range of 0; with profiles 0
    // to 99 the range becomes 100.
    int last = -1;
    mModel->getProfileIndexRange(first, last);
    mControls->setProfileRange(last + 1);
  }
  mControls->onSetFrequency(0.0, false);
  mSnap = false;
  mAcquiring = false;
  mControls->setAcquisitionLiveActive(false);
  mControls->disableAcquisitionMode(false);
  mControls->disableProfileSpinBox(mode == 1);
  mControls->disableAcquisitionSnap(mode == 1);
  mControls->disableAcquisitionLive(mode == 4);
  mControls->disableAcquisitionStop(true);
  mControls->disableProfileSlider(false);
  // Exactly one of the two selection buttons returns: ROISelection in mode 1, SceneSelection in
  // any other.
  mImageView->setInterfaceButtonHidden(QStringLiteral("ROISelection"), mode != 1);
  mImageView->setInterfaceButtonHidden(QStringLiteral("SceneSelection"), mode == 1);
  for (const char* name : {"Selector", "FlipVer", "FlipHor", "Selectors", "DataMode"}) {
    mImageView->setInterfaceButtonHidden(QString::fromLatin1(name), false);
  }
}

void DataView::onNumberOfProfilesToCaptureChangedFromModel(int aNumberOfProfiles) {
  mControls->setNumberOfProfilesToCapture(aNumberOfProfiles);
}

void DataView::onNumberOfProfilesToCaptureChangedFromView(int aNumberOfProfiles) {
  mModel->changeNumberOfProfilesToCapture(aNumberOfProfiles);
}

void DataView::setAutoScaling(bool aState) { mImageView->setAutoScaling(aState); }

void DataView::onMirrorImage(bool aHorizontally, bool aVertically) {
  mModel->mirrorImage(aHorizontally, aVertically);
}

// Shows a one-based index without asking the model to move there. A negative aMaxIndex means the
// last index is unknown and is fetched from the model; with a last index of 99 the controls get a
// range of 100. mProfileIndex is kept as the base for the up and down steps.
void DataView::setProfileIndex(int aIndex, int aMaxIndex) {
  int maximum = aMaxIndex;
  if (aMaxIndex < 0) {
    int first = 0;
    mModel->getProfileIndexRange(first, maximum);
  }
  mControls->setProfileRange(maximum + 1);
  mControls->setProfileIndex(aIndex, aMaxIndex >= 0);
  mProfileIndex = aIndex;
}

// No upper limit is checked here: the model refuses an index it does not have, and the display
// then stays where it is.
void DataView::onProfileIndexUp() { onProfileIndexChanged(mProfileIndex + 1); }

// From 1 this goes to 0, sent to the model as -1. From 0 it yields -1, which onProfileIndexChanged
// replaces by the slider's position.
void DataView::onProfileIndexDown() { onProfileIndexChanged(mProfileIndex - 1); }

// Asks the model for a profile and updates the display only if it agrees. A negative index means
// "where the slider stands". The model counts from zero, so index 1 asks it for profile 0.
void DataView::onProfileIndexChanged(int aIndex) {
  if (aIndex < 0) {
    aIndex = mControls->getProfileSliderIndex();
  }
  if (mModel->onProfileIndexChanged(aIndex - 1)) {
    setProfileIndex(aIndex, -1);
  }
}

void DataView::onToggleLivePointCloud(bool aState) { mModel->setLiveSelectionMode(aState); }

// 1 shows the 3D pane, -1 flips it, and any other value hides it. The model, the pane and the
// button are changed together here; changing one alone would let them disagree.
void DataView::togglePointCloudWidget(int aState) {
  if (aState == 1 || (aState == -1 && mPointCloudView->isHidden())) {
    mModel->setPointCloudActive(true);
    mPointCloudView->show();
    mControls->setTogglePointCloudActive(true);
  } else {
    mModel->setPointCloudActive(false);
    mPointCloudView->hide();
    mControls->setTogglePointCloudActive(false);
  }
}

// A press is passed on as a flip, not as "show": if the pane is already visible, even a checked
// button hides it.
void DataView::onTogglePointCloudWidget(bool aState) { togglePointCloudWidget(aState ? -1 : 0); }

void DataView::onShowChartWidget() {
  if (mChartPanel->isHidden()) {
    // The refit waits 100 ms so that the splitter can first give the chart its room; fitting at
    // once would use the old image size. With mImageView as context, the timer does nothing if the
    // view is gone by then.
    QTimer::singleShot(100, mImageView,
                       static_cast<void (GraphicsWidget::*)()>(&GraphicsWidget::resetZoom));
  }
  mChartPanel->show();
  mControls->setToggleChartActive(true);
}

// Refits the image only when the chart appears, since that is when the image loses width; hiding
// the chart leaves the zoom alone.
void DataView::onToggleChartWidget(bool aState) {
  if (aState) {
    QTimer::singleShot(100, mImageView,
                       static_cast<void (GraphicsWidget::*)()>(&GraphicsWidget::resetZoom));
    mChartPanel->show();
  } else {
    mChartPanel->hide();
  }
  mModel->setChartActive(aState);
  mControls->setToggleChartActive(aState);
}

void DataView::onChangeColorRange() {
  int lower = 0;
  int upper = 0;
  mControls->getColorSliderValues(lower, upper);
  // The lower slider gives way when the two meet or cross: lower 500 and upper 300 become 300 and
  // 300. The values are then read again, so the model gets what the sliders really hold.
  if (upper <= lower) {
    mControls->setColorSliderValues(upper, upper, false);
  }
  mControls->getColorSliderValues(lower, upper);
  mModel->setPixelValueRange(lower, upper);
}

// A negative intensity means there is no pixel to report, and an empty text makes QToolTip hide
// the tip. Positions are shown one-based: pixel (0, 9) reads "x:1 y:10". The offset keeps the tip
// clear of the pointer.
void DataView::onPixelPosChanged(QPoint aPos, int aIntensity) {
  if (aIntensity < 0) {
    QToolTip::showText(QCursor::pos(), QString());
    return;
  }
  const QString text = QStringLiteral("x:") + QString::number(aPos.x() + 1) +
                       QStringLiteral(" y:") + QString::number(aPos.y() + 1) +
                       QStringLiteral(" v:") + QString::number(aIntensity);
  QToolTip::showText(QCursor::pos() + QPoint(10, 5), text);
}

void DataView::onInterfaceButtonPressed(QString aButton) {
  qDebug() << "onInterfaceButtonPressed" << aButton;
  if (aButton == QLatin1String("Profile") || aButton == QLatin1String("Intensity") ||
      aButton == QLatin1String("LLT")) {
    // The button's object name doubles as the name of the plane to show.
    mModel->onProfileViewChanged(aButton);
  } else if (aButton.endsWith(QStringLiteral("selection"), Qt::CaseInsensitive)) {
    // Reached for ROISelection and SceneSelection; "Selector" does not end in "selection" and has
    // its own branch. ROISelection makes just this call, while SceneSelection follows it with a
    // second one and opens the 3D pane.
    mModel->toggleRoiSelectionMode(false);
    if (aButton == QLatin1String("SceneSelection")) {
      mModel->toggleRoiSelectionMode(true);
      togglePointCloudWidget(1);
    }
  } else if (aButton == QLatin1String("Selector")) {
    mModel->toggleLineSelectorMode();
  } else if (aButton == QLatin1String("FlipVer")) {
    onMirrorImage(false, true);
  } else if (aButton == QLatin1String("FlipHor")) {
    onMirrorImage(true, false);
  }
}

void DataView::onResetZoom() { emit resetZoom(); }

void DataView::onTerminalPrint(QString aString) { emit terminalPrint(aString); }

void DataView::clearData() { mModel->clearData(); }

// Loads a file by its suffix, compared in lower case, so "SCAN.PNG" opens as an image. Refused
// without a message for an empty name or during an acquisition, which is filling the same data. A
// failed load is reported to the terminal and returns before the recent files are touched.
bool DataView::openFile(QString aFilename, bool aAddRecent) {
  if (aFilename.isEmpty() || mAcquiring) {
    return false;
  }
  const QString suffix = QFileInfo(aFilename).suffix().toLower();
  if (suffix == QLatin1String("par") || suffix == QLatin1String("json")) {
    if (!mModel->openSensorParameters(aFilename)) {
      emit terminalPrint(QStringLiteral("Can not open sensor parameters file ") + aFilename +
                         QStringLiteral("!"));
      return false;
    }
  } else if (suffix == QLatin1String("png") || suffix == QLatin1String("tif")) {
    if (!mModel->openProfileImage(aFilename)) {
      emit terminalPrint(QStringLiteral("Can not open profile image file ") + aFilename +
                         QStringLiteral("!"));
      return false;
    }
    int minimum = 0;
    int maximum = 0;
    mModel->getPixelValueRange(minimum, maximum);
    // The range goes first because a slider clamps its value to the current range. Signals are
    // blocked so that these steps do not run onChangeColorRange with half-set values.
    mControls->setColorSlidersRange(minimum, maximum, true);
    mControls->setColorSliderValues(minimum, maximum, true);
    mControls->disableProfileSlider(false);
    onProfileIndexChanged(mProfileIndex);
    mImageView->resetZoom(true);
    togglePointCloudWidget(1);
    // A loaded image is handled like modes 2 and 3: it offers the scene selection, not the
    // sensor's ROI.
    mImageView->setInterfaceButtonHidden(QStringLiteral("ROISelection"), true);
    mImageView->setInterfaceButtonHidden(QStringLiteral("SceneSelection"), false);
  } else if (suffix == QLatin1String("asc")) {
    togglePointCloudWidget(1);
    if (!mPointCloudView->openFile(aFilename)) {
      emit terminalPrint(QStringLiteral("Can not open point cloud data file ") + aFilename +
                         QStringLiteral("!"));
      return false;
    }
  }
  if (aAddRecent) {
    mControls->addRecentFile(aFilename);
  }
  return true;
}

void DataView::onFileDropped(QString aFilename) { (void)openFile(aFilename, true); }

// Returns an empty string when the dialog is cancelled, which onOpenFile takes as nothing to do.
QString DataView::chooseFileToOpen() {
  return QFileDialog::getOpenFileName(
      nullptr, tr("Open File"), QString(),
      QStringLiteral("All files(*.*);;Sensor Parameters (*.par *.json);;Profile Image (*.png "
                     "*.tif);;Point Cloud Data (*.asc)"),
      nullptr, QFileDialog::DontUseNativeDialog);
}

void DataView::onOpenFile() {
  const QString name = chooseFileToOpen();
  if (!name.isEmpty()) {
    (void)openFile(name, true);
  }
}

// aType only selects the filters offered; the ending of the chosen name decides what is written.
// Thus ".json" saves parameters, ".asc" and ".jpg" the point cloud, and another non-empty name the
// profile image, even if the dialog was opened for something else.
void DataView::onSaveFile(DataView::ESaveFileType aType) {
  const QString name =
      QFileDialog::getSaveFileName(this, tr("Save File"), QString(), saveFilter(aType), nullptr,
                                   QFileDialog::DontUseNativeDialog);
  QMessageBox box;
  box.setStandardButtons(QMessageBox::NoButton);
  box.setText(tr("Please wait, data is being saved!"));
  box.show();
  // Saving blocks the GUI thread, so the notice gets a second of event handling first to be
  // painted and read.
  runEventsFor(1000, 200);
  bool saved = false;
  if (name.endsWith(QStringLiteral(".json"))) {
    saved = mModel->saveSensorParameters(name);
  } else if (name.endsWith(QStringLiteral(".asc")) || name.endsWith(QStringLiteral(".jpg"))) {
    saved = mModel->savePointCloudData(name);
  } else if (!name.isEmpty()) {
    saved = mModel->saveProfileImage(name);
  }
  box.close();
  qDebug() << "onSaveFile" << (saved ? "true" : "false");
}

void DataView::onDisconnect() {
  // Every data view hears the one tool bar; only the tab in front is meant.
  if (!isFront()) {
    return;
  }
  mControls->setAcquisitionSnapActive(false);
  mControls->setAcquisitionLiveActive(false);
  mControls->disableAcquisitionMode(true);
  mControls->disableProfileSpinBox(true);
  mControls->disableAcquisitionSnap(true);
  mControls->disableAcquisitionLive(true);
  mControls->disableAcquisitionStop(true);
  mControls->disableProfileSlider(false);
  // The panel goes before the model disconnects, because it still shows the sensor's container.
  deleteSensorParameterWidget();
  mModel->onDisconnect();
  mControls->setToolBarInfoText(QStringLiteral("Sensor disconnected"));
  // Emitted last, so that whoever listens finds the panel gone and the model already disconnected.
  emit disconnected();
}

// Handles a sensor that is gone for good, unlike onSensorConnectionChanged, where it may return:
// the panel is deleted and the run counts as over. The acquisition buttons and info text belong to
// the tab in front, so a tab behind leaves them alone and only reports to the terminal.
void DataView::onSensorRemoved() {
  deleteSensorParameterWidget();
  mAcquiring = false;
  if (isFront()) {
    mControls->disableAcquisitionMode(true);
    mControls->disableProfileSpinBox(true);
    mControls->disableAcquisitionSnap(true);
    mControls->disableAcquisitionLive(true);
    mControls->disableAcquisitionStop(true);
    mControls->setToolBarInfoText(QStringLiteral("Sensor disconnected"));
  }
  emit terminalPrint(QStringLiteral("Sensor connection lost"));
}

void DataView::onSensorConnectionChanged(bool aConnected) {
  // Set for a tab in the background too, and before applyAcquisitionStates, which reads it.
  // mAcquiring is left as it is, so a live run that was cut off gets its live and stop buttons
  // back once the connection returns.
  mConnectionLost = !aConnected;
  const QString text = aConnected ? QStringLiteral("Sensor connection restored")
                                  : QStringLiteral("Sensor connection lost");
  if (isFront()) {
    applyAcquisitionStates();
    mControls->setToolBarInfoText(text);
  }
  emit terminalPrint(text);
  emit sensorConnectionChanged(aConnected);
}
