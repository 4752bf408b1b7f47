/*
 * Drives a point cloud widget on a real screen through mouse, keyboard, drop events and direct
 * calls, and checks what the series, the 3D graph, the files written and the screen's pixels then
 * show. Every test starts from a new series and widget, shown and exposed by init; the temporary
 * directory is shared by all tests of a run. Work that finishes later is awaited with a signal spy
 * created before the call, and waitFor. The colour checks read the screen itself, so they need the
 * window uncovered.
 */
#include "zq/views/zq_pointcloud_widget.h"

#include <QAction>
#include <QCheckBox>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QUrl>
#include <QtDataVisualization/Q3DCamera>
#include <QtDataVisualization/Q3DScene>
#include <QtDataVisualization/Q3DTheme>
#include <QtDataVisualization/QScatter3DSeries>
#include <QtDataVisualization/QValue3DAxis>
#include <cmath>
#include <opencv2/core.hpp>

#include "zq/demonstrator_test/zq_gui_test.h"
#include "zq/models/zq_constants.h"
#include "zq/viewmodels/zq_scatter_series.h"

using namespace QtDataVisualization;
using namespace zq::demonstrator_test;

namespace {

// The test object: a dome of heights 20..100 on a 160 x 120 grid (rows are the depth).
cv::Mat domeImage() {
  // Most of the grid lies near the floor of 20; the peak of 100 is at column 85, row 60, where
  // both offsets are 0. No pixel is 0, and the cast to 16 bits cuts off fractions.
  cv::Mat image(120, 160, CV_16UC1);
  for (int row = 0; row < image.rows; ++row) {
    for (int column = 0; column < image.cols; ++column) {
      const double dx = (column - 85.0) / 45.0;
      const double dz = (row - 60.0) / 35.0;
      image.at<uint16_t>(row, column) = uint16_t(20.0 + 80.0 * std::exp(-(dx * dx + dz * dz)));
    }
  }
  return image;
}

// Answers the middle of the handle in the slider's own coordinates, as mouse events need it. The
// style works out the handle's place from range and position, so the option must carry the
// slider's current values.
QPoint handleCentre(QSlider* aSlider) {
  QStyleOptionSlider option;
  option.initFrom(aSlider);
  option.orientation = aSlider->orientation();
  option.minimum = aSlider->minimum();
  option.maximum = aSlider->maximum();
  option.sliderPosition = aSlider->sliderPosition();
  option.sliderValue = aSlider->value();
  return aSlider->style()
      ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, aSlider)
      .center();
}

// Pixels of the screen inside aWidget whose colour is clearly not grey (heat-map colours).
int colouredPixels(QWidget* aWidget) {
  // The graph is a native window of its own inside the widget, so the whole screen is grabbed and
  // cut to the widget's area; that shows what the user sees there.
  const QRect area(aWidget->mapToGlobal(QPoint(0, 0)), aWidget->size());
  const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(area);
  int count = 0;
  // Every second pixel of every second row is looked at, so the count is about a quarter of the
  // coloured area; the limits in the tests are in this unit.
  for (int y = 0; y < screen.height(); y += 2) {
    for (int x = 0; x < screen.width(); x += 2) {
      const QColor c = screen.pixelColor(x, y);
      const int spread =
          std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()});
      // Grey has equal channels and a spread of 0. For example (200, 120, 100) has a spread of 100
      // and counts, (180, 100, 100) has 80 and does not.
      count += spread > 90 ? 1 : 0;
    }
  }
  return count;
}

}  // namespace

class PointCloudWidgetTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir mDir;
  std::unique_ptr<PointCloudWidget> mWidget;
  // Set anew by init together with mWidget and never deleted here; use it only between init and
  // cleanup.
  ScatterSeries* mSeries = nullptr;

  // Searches all descendants by object name and type. The warning names a missing child before the
  // caller goes on with the null pointer.
  template <class T>
  T* child(const QString& aName) {
    T* found = mWidget->findChild<T*>(aName);
    if (found == nullptr) {
      qWarning("no child %s", qPrintable(aName));
    }
    return found;
  }

  void openMenu() {
    auto* panel = child<QWidget>(QStringLiteral("mMenuPanel"));
    // The button toggles the panel, so it is clicked only while the panel is hidden; a second
    // click would fold the menu in again.
    if (panel->isHidden()) {
      QTest::mouseClick(child<QPushButton>(QStringLiteral("mMenuButton")), Qt::LeftButton);
    }
  }

  bool loadDome() {
    // The spy must exist before openImage, or an early dataReady would be missed. The signal alone
    // is not enough for the callers: the graph must also hold a series.
    QSignalSpy ready(mSeries, &ScatterSeries::dataReady);
    mSeries->openImage(domeImage(), true, false, false, false);
    return waitFor(
        [&] { return ready.count() == 1 && !mSeries->getGraph()->seriesList().isEmpty(); });
  }

 private slots:
  void init() {
    mSeries = new ScatterSeries;
    mWidget = std::make_unique<PointCloudWidget>(mSeries);
    mWidget->resize(1100, 760);
    mWidget->move(20, 20);
    mWidget->show();
    QVERIFY(QTest::qWaitForWindowExposed(mWidget.get()));
    // The graph has its own native window, so it is waited for apart from the widget; the tests
    // click into it and grab its pixels.
    QVERIFY(QTest::qWaitForWindowExposed(mSeries->getGraph()));
  }
  void cleanup() { mWidget.reset(); }

  void theGraphIsEmbeddedWithItsMenu() {
    QVERIFY(mSeries->getGraph()->hasContext());
    QCOMPARE(mWidget->getGraphContainer()->parentWidget(), mWidget.get());
    QVERIFY(mWidget->getGraphContainer()->acceptDrops());
    auto* panel = child<QWidget>(QStringLiteral("mMenuPanel"));
    QVERIFY(panel->isHidden());
    // Folding out the menu toggles the grid twice, so that it ends as it was.
    QSignalSpy grid(mSeries->getGraph()->activeTheme(), &Q3DTheme::gridEnabledChanged);
    // Read before the click, because two toggles are right only if they end at this starting
    // state.
    const bool gridOn = mSeries->getGraph()->activeTheme()->isGridEnabled();
    QTest::mouseClick(child<QPushButton>(QStringLiteral("mMenuButton")), Qt::LeftButton);
    QVERIFY(panel->isVisible());
    QVERIFY(waitFor([&] { return grid.count() == 2; }));
    QCOMPARE(mSeries->getGraph()->activeTheme()->isGridEnabled(), gridOn);
    QTest::mouseClick(child<QPushButton>(QStringLiteral("mMenuButton")), Qt::LeftButton);
    QVERIFY(panel->isHidden());
  }

  void thePointSizeSliderSetsATenthOfItsToolTip() {
    openMenu();
    auto* slider = child<QSlider>(QStringLiteral("mPointSizeSlider"));
    // One slider step is 0.0001 of item size and 0.001 in the tool tip: 200 stands for a size of
    // 0.02 and a tip of 0.2.
    QCOMPARE(slider->value(), 200);
    QCOMPARE(mSeries->getItemSize(), 0.02f);
    // A real drag of the handle.
    const QPoint from = handleCentre(slider);
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, from);
    // QTest's move of a widget moves the cursor without the button; this one holds it.
    QMouseEvent move(QEvent::MouseMove, from + QPoint(30, 0),
                     slider->mapToGlobal(from + QPoint(30, 0)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(slider, &move);
    QVERIFY(slider->isSliderDown());
    const int dragged = slider->value();
    // How far 30 pixels carry the handle depends on the style and the slider's width, so only the
    // direction is fixed, and tip and size are checked against the value reached.
    QVERIFY(dragged > 200);
    QVERIFY(waitFor([&] { return QToolTip::text() == QString::number(dragged * 0.001); }));
    QCOMPARE(mSeries->getItemSize(), float(dragged * 0.0001));
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, from + QPoint(30, 0));
    // Dragged to exactly 350.
    slider->setSliderDown(true);
    // With the slider marked as down, setting the position counts as a drag and emits sliderMoved,
    // which a plain position change would not do.
    slider->setSliderPosition(350);
    QVERIFY(waitFor([&] { return QToolTip::text() == QStringLiteral("0.35"); }));
    QCOMPARE(mSeries->getItemSize(), 0.035f);
    slider->setSliderDown(false);
    // A size reported by the series moves the slider without sending it back.
    QSignalSpy moved(slider, &QSlider::valueChanged);
    QSignalSpy sizes(mSeries, &ScatterSeries::itemSizeChanged);
    mSeries->setItemSize(0.05);
    QCOMPARE(slider->value(), 500);
    // The slider goes to 500 silently. A valueChanged here could send the size back to the series
    // and show up as a second itemSizeChanged.
    QCOMPARE(moved.count(), 0);
    QCOMPARE(sizes.count(), 1);
    QCOMPARE(mSeries->getItemSize(), 0.05f);
  }

  void droppedFilesAreReportedInOrder_data() {
    QTest::addColumn<bool>("onGraph");
    QTest::newRow("on the graph") << true;
    QTest::newRow("on the side column") << false;
  }
  void droppedFilesAreReportedInOrder() {
    QFETCH(bool, onGraph);
    QWidget* target = onGraph ? mWidget->getGraphContainer() : mWidget.get();
    QSignalSpy dropped(mWidget.get(), &PointCloudWidget::fileDropped);
    QMimeData data;
    // Nothing is written at these paths, as only the names are reported. The space in the second
    // must survive the way through a URL, and the picture shows that other suffixes are passed on
    // too.
    const QStringList files{mDir.filePath("a.asc"), mDir.filePath("b c.asc"),
                            mDir.filePath("c.png")};
    QList<QUrl> urls;
    for (const QString& file : files) {
      urls.append(QUrl::fromLocalFile(file));
    }
    data.setUrls(urls);
    const QPoint at(target->width() / 2, target->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Starts from not accepted, so that acceptance can come only from the widget's handler.
    enter.ignore();
    QCoreApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    QCOMPARE(dropped.count(), 3);
    for (int i = 0; i < 3; ++i) {
      QCOMPARE(dropped.at(i).at(0).toString(), files.at(i));
    }
  }

  void theWindowsShortcutsWorkOverThe3DView() {
    QAction save;
    save.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    mWidget->addAction(&save);
    QSignalSpy triggered(&save, &QAction::triggered);
    // A shortcut of the default window context fires only in the active window, so activation is
    // awaited before the focus and the key.
    mWidget->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(mWidget.get()));
    QWidget* container = mWidget->getGraphContainer();
    container->setFocus();
    QVERIFY(waitFor([&] { return container->hasFocus(); }));
    QTest::keyClick(container, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(triggered.count(), 1);
    mWidget->removeAction(&save);
  }

  void theScaleButtonsPutTheStretchBackWithoutARange() {
    for (int height = 10; height <= 110; height += 10) {
      mSeries->addData(float(height), float(height), float(height), false);
    }
    openMenu();
    auto* stretch = child<QSlider>(QStringLiteral("mHeightStretchSlider"));
    QValue3DAxis* y = mSeries->getGraph()->axisY();
    for (const QString& button : {QStringLiteral("Default Scale"), QStringLiteral("Auto Scale")}) {
      stretch->setFocus();
      // Five pages of 10 take the slider from 0 to 50. The second round relies on the first button
      // having put it back to 0.
      for (int page = 0; page < 5; ++page) {
        QTest::keyClick(stretch, Qt::Key_PageUp);
      }
      QCOMPARE(stretch->value(), 50);
      QCOMPARE(qMakePair(y->min(), y->max()), qMakePair(65.0f, 110.0f));
      QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton);
      QCOMPARE(stretch->value(), 0);
      if (button == QLatin1String("Default Scale")) {
        // The ranges of the data, not a stretch of 0 (which would end at 110).
        QCOMPARE(qMakePair(y->min(), y->max()), qMakePair(10.0f, 1.025f * 110.0f));
      } else {
        QVERIFY(y->isAutoAdjustRange());
      }
    }
    // New data puts it back as well.
    QTest::keyClick(stretch, Qt::Key_PageUp);
    mWidget->addData(1, 2, 3);
    QCOMPARE(stretch->value(), 0);
  }

  void thePointStyleBoxSwitchesMeshAndShadows() {
    mSeries->addData(1, 2, 3, false);
    // The loop below takes the first series of the graph, so the added point has to be in the
    // graph before the clicks.
    mSeries->onRefreshSeries();
    openMenu();
    auto* box = child<QCheckBox>(QStringLiteral("Point Style"));
    QVERIFY(box->isChecked());
    // The box starts checked, so the first click must give unchecked with cubes and the second
    // checked with points.
    for (const auto& [checked, mesh] : {std::pair{false, QAbstract3DSeries::MeshCube},
                                        std::pair{true, QAbstract3DSeries::MeshPoint}}) {
      // Shadows are switched on before each click; otherwise finding none afterwards would prove
      // nothing.
      mSeries->getGraph()->setShadowQuality(QAbstract3DGraph::ShadowQualityMedium);
      // The click goes to the left end, on the box itself: a check box ignores clicks in the empty
      // space beyond its label.
      QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(5, box->height() / 2));
      QCOMPARE(box->isChecked(), checked);
      QCOMPARE(mSeries->getMesh(), mesh);
      QCOMPARE(mSeries->getGraph()->seriesList().first()->mesh(), mesh);
      QCOMPARE(mSeries->getGraph()->shadowQuality(), QAbstract3DGraph::ShadowQualityNone);
    }
  }

  void exportsAPictureWithTheLogoOrThePoints() {
    QVERIFY(loadDome());
    // The suffix in capitals checks that the picture format is chosen whatever the case.
    QVERIFY(mWidget->exportToFile(mDir.filePath("cloud.PNG")));
    QImageReader reader(mDir.filePath("cloud.PNG"));
    QCOMPARE(reader.format(), QByteArray("png"));
    const QImage exported = reader.read();
    // The same view rendered again without the logo serves as reference: any pixel that differs
    // must come from the export.
    const QImage plain = mSeries->getGraph()->renderToImage(0, QSize());
    QCOMPARE(exported.size(), plain.size());
    QImage logo(Paths::sLogoKorvane);
    QVERIFY(!logo.isNull());
    logo = logo.scaledToHeight(50, Qt::SmoothTransformation);
    // The logo is 50 high and ends 10 pixels from the right and bottom edges, hence the top at
    // height - 60.
    const QRect logoArea(exported.width() - logo.width() - 10, exported.height() - 60, logo.width(),
                         50);
    int inside = 0;
    int outside = 0;
    for (int y = 0; y < exported.height(); ++y) {
      for (int x = 0; x < exported.width(); ++x) {
        if (exported.pixel(x, y) != plain.pixel(x, y)) {
          (logoArea.contains(x, y) ? inside : outside) += 1;
        }
      }
    }
    // Logo pixels may equal the picture behind them, so a twentieth of the area is enough: for a
    // logo 200 wide, more than 500 of 10000 pixels.
    QVERIFY2(inside > logoArea.width() * logoArea.height() / 20,
             qPrintable(QString::number(inside)));
    QCOMPARE(outside, 0);

    // Any other name writes the points: one line for each.
    for (const auto& [name, written] :
         {std::pair{"cloud.asc", "cloud.asc"}, std::pair{"cloud.txt", "cloud.txt.asc"}}) {
      QVERIFY(mWidget->exportToFile(mDir.filePath(name)));
      QFile file(mDir.filePath(written));
      QVERIFY(file.open(QIODevice::ReadOnly));
      // Counting line ends also requires the last point's line to be ended.
      QCOMPARE(file.readAll().count('\n'), mSeries->getPoints().size());
    }
  }

  void aFileOpenIsPassedOnAndAlwaysTrue() {
    QSignalSpy ready(mSeries, &ScatterSeries::dataReady);
    QFile file(mDir.filePath("open.asc"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("1 2 3\n4 5 6\n");
    file.close();
    QVERIFY(mWidget->openFile(file.fileName()));
    QVERIFY(waitFor([&] { return ready.count() == 1; }));
    QCOMPARE(mSeries->getPoints().size(), 2);
    // Must be announced before the call; QTest fails the test if the expected message never comes.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("can not be read"));
    QVERIFY(mWidget->openFile(mDir.filePath("missing.asc")));
    // A file that cannot be read still ends in dataReady, and the two points loaded before are
    // gone.
    QVERIFY(waitFor([&] { return ready.count() == 2; }));
    QVERIFY(mSeries->getPoints().isEmpty());

    // Without a series, opening and exporting answer false, while adding and clearing only have to
    // return.
    PointCloudWidget without(nullptr);
    QVERIFY(!without.openFile(file.fileName()));
    QVERIFY(!without.exportToFile(mDir.filePath("none.png")));
    without.addData(1, 2, 3);
    without.clearData();
  }

  void theViewShowsAHeightColouredCloud() {
    QVERIFY(loadDome());
    QWidget* container = mWidget->getGraphContainer();
    Q3DCamera* camera = mSeries->getGraph()->scene()->activeCamera();
    // The dome's levels 20..100 with the heat map: clearly coloured pixels on the screen.
    QVERIFY(waitFor([&] { return colouredPixels(container) > 2000; }));
    QVERIFY(!grabScreen(QStringLiteral("pointcloud_heatmap_front")).isEmpty());

    // Turned and tilted with a left drag on the graph window.
    QWindow* window = mSeries->getGraph();
    const QPoint start(300, 300);
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, start);
    QTest::mouseMove(window, start + QPoint(1, 1));
    // Read after the first small move, so that only the 80 pixels of the ten steps count: at half
    // a degree for each pixel they turn the camera by 40 degrees.
    const float turn = camera->xRotation();
    for (int step = 1; step <= 10; ++step) {
      QTest::mouseMove(window, start + QPoint(1 + 8 * step, 1 + 6 * step));
    }
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, start + QPoint(81, 61));
    QCOMPARE(camera->xRotation(), turn + 40.0f);
    QVERIFY(waitFor([&] { return colouredPixels(container) > 2000; }));
    QVERIFY(!grabScreen(QStringLiteral("pointcloud_heatmap_turned")).isEmpty());

    // Two presets that look from elsewhere: isometric from the right and straight from above.
    while (ScatterSeries::getPresetCounter() != int(Q3DCamera::CameraPresetIsometricRightHigh)) {
      mSeries->changePresetCamera();
    }
    for (const char* name :
         {"pointcloud_preset_isometric_right_high", "pointcloud_preset_directly_above"}) {
      // The counter names the preset that the next change applies, so it is read before the change
      // and compared with the camera after it.
      const Q3DCamera::CameraPreset preset =
          Q3DCamera::CameraPreset(ScatterSeries::getPresetCounter());
      mSeries->changePresetCamera();
      QCOMPARE(camera->cameraPreset(), preset);
      QVERIFY(waitFor([&] { return colouredPixels(container) > 1000; }));
      QVERIFY(!grabScreen(QString::fromLatin1(name)).isEmpty());
    }

    // Heat map off: the levels are redrawn in grey.
    camera->setCameraPreset(Q3DCamera::CameraPresetFront);
    openMenu();
    // Counted from the front and with the menu already open, so that the click on the heat map is
    // the one difference between the two counts.
    const int coloured = colouredPixels(container);
    auto* heatmap = child<QCheckBox>(QStringLiteral("Heatmap"));
    QTest::mouseClick(heatmap, Qt::LeftButton, Qt::NoModifier, QPoint(5, heatmap->height() / 2));
    QVERIFY(!heatmap->isChecked());
    QVERIFY(waitFor([&] {
      const QList<QScatter3DSeries*> series = mSeries->getGraph()->seriesList();
      // The list may be empty while the levels are redrawn, so it is checked before first(). A
      // saturation of 0 means grey.
      return !series.isEmpty() && series.first()->baseColor().saturation() == 0;
    }));
    // The screen follows later than the series, so the pixels are awaited too; from 5000 coloured
    // ones, fewer than 500 may remain.
    QVERIFY2(waitFor([&] { return colouredPixels(container) < coloured / 10; }),
             qPrintable(QStringLiteral("%1 of %2").arg(colouredPixels(container)).arg(coloured)));
    QVERIFY(!grabScreen(QStringLiteral("pointcloud_grey")).isEmpty());
  }
};

// The icons and the logo are compiled into the views' static library.
static void initResources() { Q_INIT_RESOURCE(zq_images); }

// Written out instead of a QTEST_MAIN so that the resources are registered before any test loads
// an icon or the logo; a linker may drop a static library's own registration. The result of qExec
// becomes the exit code.
int main(int argc, char** argv) {
  QApplication application(argc, argv);
  initResources();
  PointCloudWidgetTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "zq_pointcloud_widget_test.moc"
