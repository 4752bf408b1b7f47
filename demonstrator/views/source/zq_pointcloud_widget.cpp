/*
 * Embeds a 3D scatter graph in a widget, next to a fold-out menu with scale, appearance and height
 * controls. init builds the container, the menu and the connections; from then on the controls act
 * on the series, and signals of the series come back to keep controls in step or to be passed on.
 * Calls that load, add or clear data first put the stretch slider back to 0 and then hand the work
 * to the series. Files dropped on the view are caught by an event filter and announced through
 * fileDropped.
 */
#include "zq/views/zq_pointcloud_widget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QOpenGLContext>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

#include "zq/models/zq_constants.h"
#include "zq/viewmodels/zq_pixmap_tools.h"
#include "zq/viewmodels/zq_scatter_series.h"

using namespace QtDataVisualization;

namespace {

constexpr int kSideColumnWidth = 120;
constexpr int kPointSizeInitial = 200;
// Item size per slider step, used to turn a size back into a position: 0.02 / 0.0001 gives 200,
// the initial position.
constexpr double kSliderToItemSize = 0.0001;
// The tool tip has its own scale: position 200 reads 0.2.
constexpr double kSliderToToolTip = 0.001;

// Sets the state before the caller can connect anything, so the initial check mark reaches no
// slot. The object name is the label text and therefore changes with a translated label.
QCheckBox* addCheckBox(QVBoxLayout* aLayout, QWidget* aParent, const QString& aText,
                       bool aChecked) {
  auto* box = new QCheckBox(aText, aParent);
  box->setObjectName(aText);
  box->setChecked(aChecked);
  aLayout->addWidget(box);
  return box;
}

QSlider* makeSlider(QWidget* aParent, const QString& aName, int aMinimum, int aMaximum,
                    int aValue) {
  auto* slider = new QSlider(Qt::Horizontal, aParent);
  slider->setObjectName(aName);
  slider->setSingleStep(1);
  slider->setRange(aMinimum, aMaximum);
  slider->setValue(aValue);
  return slider;
}

}  // namespace

// Takes ownership of aSeries, which the destructor deletes. The sliders get their start values
// here, before any connection exists. The result of init is not passed on.
PointCloudWidget::PointCloudWidget(ScatterSeries* aSeries)
    : QWidget(nullptr),
      mSeries(aSeries),
      mMenuPanel(new QWidget(this)),
      mPointSizeSlider(
          makeSlider(this, QStringLiteral("mPointSizeSlider"), 1, 1000, kPointSizeInitial)),
      mHeightStretchSlider(makeSlider(this, QStringLiteral("mHeightStretchSlider"), -100, 100, 0)) {
  setObjectName(QStringLiteral("mPointCloudWidget"));
  mMenuPanel->setObjectName(QStringLiteral("mMenuPanel"));
  init();
}

PointCloudWidget::~PointCloudWidget() {
  // The series deletes its graph window; the container only watches it.
  delete mSeries;
  // Deleting a child by hand also removes it from its parent, so the base class does not delete
  // the panel again.
  delete mMenuPanel;
}

// Returns false without a series or an OpenGL context, in both cases before the layout, the menu
// contents and the connections are made.
bool PointCloudWidget::init() {
  if (mSeries == nullptr) {
    return false;
  }
  Q3DScatter* graph = mSeries->getGraph();
  mGraphContainer = QWidget::createWindowContainer(graph, this);
  mGraphContainer->setObjectName(QStringLiteral("mGraphContainer"));
  mGraphContainer->setContentsMargins(0, 0, 0, 0);
  mGraphContainer->setAcceptDrops(true);
  mGraphContainer->installEventFilter(this);
  setContentsMargins(0, 0, 0, 0);
  setAcceptDrops(true);
  // The filter watches the widget itself as well as the container, so a drop beside the graph is
  // handled like one on it.
  installEventFilter(this);
  if (!graph->hasContext()) {
    QMessageBox box(QMessageBox::Critical, QString(),
                    tr("Error: Couldn't initialize the OpenGL context!"));
    box.setModal(true);
    box.exec();
    return false;
  }
  mGraphContainer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  mGraphContainer->setFocusPolicy(Qt::StrongFocus);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(mGraphContainer);
  auto* sideColumn = new QWidget(this);
  sideColumn->setContentsMargins(0, 0, 0, 0);
  sideColumn->setMaximumWidth(kSideColumnWidth);
  layout->addWidget(sideColumn);
  auto* sideLayout = new QVBoxLayout(sideColumn);
  sideLayout->setContentsMargins(0, 0, 0, 0);

  auto* menuButton = new QPushButton(sideColumn);
  menuButton->setObjectName(QStringLiteral("mMenuButton"));
  menuButton->setIcon(CPixmapTools::loadPixmap(Paths::sIconMenuDots, QSize(25, 25),
                                               QColor(10, 10, 10), QColor(Qt::black)));
  menuButton->setContentsMargins(0, 0, 0, 0);
  menuButton->setMaximumWidth(15);
  sideLayout->addWidget(menuButton, 0, Qt::AlignLeft | Qt::AlignTop);
  sideLayout->addWidget(mMenuPanel);

  auto* menu = new QVBoxLayout(mMenuPanel);
  menu->setContentsMargins(0, 0, 0, 0);
  mMenuPanel->hide();
  mMenuPanel->setContentsMargins(5, 10, 5, 0);

  auto* defaultScale = new QPushButton(tr("Default Scale"), mMenuPanel);
  defaultScale->setObjectName(QStringLiteral("Default Scale"));
  menu->addWidget(defaultScale);
  auto* autoScale = new QPushButton(tr("Auto Scale"), mMenuPanel);
  autoScale->setObjectName(QStringLiteral("Auto Scale"));
  menu->addWidget(autoScale, 0, Qt::AlignTop);
  menu->addWidget(new QLabel(QStringLiteral(" "), mMenuPanel));
  // Set before their connections: the series keeps its own defaults until the user changes one.
  QCheckBox* ignoreZeros = addCheckBox(menu, mMenuPanel, tr("Ignore Zeros"), true);
  QCheckBox* heatmap = addCheckBox(menu, mMenuPanel, tr("Heatmap"), true);
  QCheckBox* background = addCheckBox(menu, mMenuPanel, tr("Background"), true);
  // Background and grid are pushed to the series by hand, since no connection exists yet to carry
  // the checked state over.
  mSeries->setBackgroundEnabled(1);
  QCheckBox* grid = addCheckBox(menu, mMenuPanel, tr("Grid"), true);
  mSeries->setGridEnabled(1);
  QCheckBox* pointStyle = addCheckBox(menu, mMenuPanel, tr("Point Style"), true);
  menu->addWidget(new QLabel(tr("Point Size"), mMenuPanel));
  mPointSizeSlider->setParent(mMenuPanel);
  menu->addWidget(mPointSizeSlider);
  menu->addWidget(new QLabel(QStringLiteral(" "), mMenuPanel));
  menu->addWidget(new QLabel(tr("Stretch Height"), mMenuPanel));
  mHeightStretchSlider->setParent(mMenuPanel);
  menu->addWidget(mHeightStretchSlider);
  QCheckBox* invertHeight = addCheckBox(menu, mMenuPanel, tr("Invert Height"), false);
  menu->setStretchFactor(invertHeight, 1);
  menu->setAlignment(invertHeight, Qt::AlignTop);

  connect(defaultScale, &QPushButton::clicked, this, [this] {
    mSeries->setAxesAspectRatio();
    resetAxisYRange();
  });
  connect(autoScale, &QPushButton::clicked, this, [this] {
    mSeries->setAxesAutoAdjustRange();
    resetAxisYRange();
  });
  // stateChanged carries 0 or 2 (Qt::Checked), whereas init and setDarkTheme pass 1, so receivers
  // have to treat any non-zero value as on.
  connect(ignoreZeros, &QCheckBox::stateChanged, mSeries, &ScatterSeries::setIgnoreZeros);
  connect(heatmap, &QCheckBox::stateChanged, mSeries, &ScatterSeries::setHeatmap);
  connect(background, &QCheckBox::stateChanged, mSeries, &ScatterSeries::setBackgroundEnabled);
  // Background and grid are linked both ways. The exchange ends by itself, because setChecked
  // emits nothing when the state is already the same.
  connect(mSeries, &ScatterSeries::backgroundEnabledChanged, background, &QCheckBox::setChecked);
  connect(grid, &QCheckBox::stateChanged, mSeries, &ScatterSeries::setGridEnabled);
  connect(mSeries, &ScatterSeries::gridEnabledChanged, grid, &QCheckBox::setChecked);
  connect(pointStyle, &QCheckBox::stateChanged, this, &PointCloudWidget::setDotMeshStyle);
  // setItemSize also takes a double, so qOverload picks the version that receives the raw slider
  // position.
  connect(mPointSizeSlider, &QSlider::valueChanged, mSeries,
          qOverload<int>(&ScatterSeries::setItemSize));
  // sliderMoved comes only while the handle is dragged, so changes from code or the keyboard show
  // no tool tip.
  connect(mPointSizeSlider, &QSlider::sliderMoved, this, [this](int aValue) {
    QToolTip::showText(QCursor::pos(), QString::number(double(aValue) * kSliderToToolTip),
                       mPointSizeSlider);
  });
  connect(mHeightStretchSlider, &QSlider::valueChanged, this, &PointCloudWidget::setAxisYRange);
  connect(invertHeight, &QCheckBox::stateChanged, mSeries, &ScatterSeries::setAxisYReversed);

  connect(menuButton, &QPushButton::clicked, this, &PointCloudWidget::onToggleMenu);
  connect(mSeries, &ScatterSeries::itemSizeChanged, this, &PointCloudWidget::onItemSizeChanged);
  connect(mSeries, &ScatterSeries::dataReady, this, &PointCloudWidget::resetAxisYRange);
  connect(mSeries, &ScatterSeries::selectionChanged, this, &PointCloudWidget::onSelectionChanged);
  connect(graph, &QAbstract3DGraph::shadowQualityChanged, mSeries,
          &ScatterSeries::shadowQualityUpdatedByVisual);
  return true;
}

void PointCloudWidget::setDarkTheme(bool aState) { mSeries->setDarkTheme(aState ? 1 : 0); }

void PointCloudWidget::setItemSize(double aItemSize) { mSeries->setItemSize(aItemSize); }

// aStyle is the index in the combo box that sent the signal; the mesh is read from that item's
// user data. Without a combo box as sender, as in a direct call, nothing changes.
void PointCloudWidget::setMeshStyle(int aStyle) {
  if (auto* box = qobject_cast<QComboBox*>(sender())) {
    mSeries->setMeshStyle(QAbstract3DSeries::Mesh(box->itemData(aStyle, Qt::UserRole).toInt()));
  }
}

void PointCloudWidget::setDotMeshStyle(int aState) {
  mSeries->setMeshStyle(aState != 0 ? QAbstract3DSeries::MeshPoint : QAbstract3DSeries::MeshCube);
  mSeries->changeShadowQuality(0);
}

// Moves only the slider. With its signal blocked setAxisYRange does not run, so the axis range
// held by the series is left alone.
void PointCloudWidget::resetAxisYRange() {
  const bool blocked = mHeightStretchSlider->blockSignals(true);
  mHeightStretchSlider->setValue(0);
  mHeightStretchSlider->blockSignals(blocked);
}

void PointCloudWidget::setAxisYRange(int aValue) {
  if (mSeries != nullptr) {
    mSeries->setAxisYRange(double(aValue));
  }
}

void PointCloudWidget::onToggleMenu() {
  // isHidden looks at the panel's own flag, so the toggle also works while the whole window is not
  // visible.
  mMenuPanel->setVisible(mMenuPanel->isHidden());
  // Twice, so that the grid ends as it was: the graph redraws its new width.
  QTimer::singleShot(100, mSeries, &ScatterSeries::toggleGrid);
  // With mSeries as the receiver, a pending call is dropped if the series is deleted first.
  QTimer::singleShot(200, mSeries, &ScatterSeries::toggleGrid);
}

void PointCloudWidget::onSelectionChanged(QVector3D aPosition) { emit selectionChanged(aPosition); }

// Turns the size back into a slider position, silently, so the size does not return to the series.
// The small addend offsets float rounding before the cast truncates: 0.02f lies slightly below
// 0.02 and gives about 199.999996, which would become 199 instead of 200.
void PointCloudWidget::onItemSizeChanged(float aItemSize) {
  const bool blocked = mPointSizeSlider->blockSignals(true);
  mPointSizeSlider->setValue(int(double(aItemSize) / kSliderToItemSize + 1e-3));
  mPointSizeSlider->blockSignals(blocked);
}

void PointCloudWidget::clearData() {
  if (mSeries == nullptr) {
    return;
  }
  resetAxisYRange();
  mSeries->clearData(false);
}

void PointCloudWidget::addData(float aX, float aY, float aZ) {
  if (mSeries == nullptr) {
    return;
  }
  resetAxisYRange();
  mSeries->addData(aX, aY, aZ, true);
}

void PointCloudWidget::addSelectionData(float aX, float aY, float aZ) {
  if (mSeries != nullptr) {
    mSeries->addSelectionData(aX, aY, aZ, true);
  }
}

void PointCloudWidget::changeSelectionColor(const QColor& aColor) {
  if (mSeries != nullptr) {
    mSeries->changeSelectionColor(aColor);
  }
}

void PointCloudWidget::setAxisYReversed() {
  if (mSeries != nullptr) {
    mSeries->setAxisYReversed();
  }
}

// true means that the request was handed to the series; it does not report whether the file could
// be read.
bool PointCloudWidget::openFile(const QString& aFilename) {
  if (mSeries == nullptr) {
    return false;
  }
  resetAxisYRange();
  mSeries->openFile(aFilename, true);
  return true;
}

// The name's ending picks the format regardless of case: scan.PNG is exported as an image, while a
// name without .png goes to the point cloud export.
bool PointCloudWidget::exportToFile(const QString& aFilename) {
  if (mSeries == nullptr) {
    return false;
  }
  if (aFilename.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)) {
    return mSeries->exportImage(aFilename);
  }
  return mSeries->exportPointCloud(aFilename);
}

bool PointCloudWidget::eventFilter(QObject* aWatched, QEvent* aEvent) {
  // Accepting every event is what lets drags enter. A shortcut override stays as it came: taken,
  // it would keep the window's shortcuts from firing while the 3D view has the focus.
  if (aEvent->type() != QEvent::ShortcutOverride) {
    aEvent->accept();
  }
  if (aEvent->type() == QEvent::Drop) {
    const QMimeData* data = static_cast<QDropEvent*>(aEvent)->mimeData();
    // One signal per URL; toLocalFile gives an empty string for a URL that is not a local file.
    for (const QUrl& url : data->urls()) {
      emit fileDropped(url.toLocalFile());
    }
    // true ends the handling of the drop here; other events go on to their target.
    return true;
  }
  return QWidget::eventFilter(aWatched, aEvent);
}
