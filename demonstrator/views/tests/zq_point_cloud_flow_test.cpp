// The 3D view of a data tab against the default emulated sensor, as a person uses it: a
// point-cloud acquisition from the tool bar shows the scene's box at its height, the option
// menu turns the heat map off, the cloud saved as ".asc" and as a picture through the save
// dialogs reads back as the same points, and a scene selection on a height image previews its
// region in the 3D view while the rectangle is dragged.
#include <QCheckBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImageReader>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QtDataVisualization/Q3DCamera>
#include <QtDataVisualization/Q3DScene>
#include <QtDataVisualization/QScatter3DSeries>
#include <map>
#include <set>

#include "zq/viewmodels/zq_scatter_series.h"
#include "zq/views/zq_pointcloud_widget.h"
#include "zq_data_view_fixture.h"

using namespace QtDataVisualization;

namespace {

// What the default emulated sensor looks at, in mm: the conveyor's plane, and a box on it for
// profiles 150 to 449 of an acquisition between y -35 and -10.
constexpr double kPlaneZ = -15.0;
constexpr double kBoxTopZ = kPlaneZ + 18.0;
constexpr double kBoxLeft = -35.0;
constexpr double kBoxRight = -10.0;
constexpr int kBoxFirst = 150;
constexpr int kBoxEnd = 450;
// Its table spans 44 mm of height over 1024 rows.
constexpr double kTableStepZ = 44.0 / 1023.0;

constexpr int kProfiles = 500;

// Points as the graph draws them, whatever series they are in.
int drawnPoints(Q3DScatter* aGraph) {
  int count = 0;
  for (QScatter3DSeries* series : aGraph->seriesList()) {
    count += series->dataProxy()->itemCount();
  }
  return count;
}

std::set<int> drawnLevels(Q3DScatter* aGraph) {
  std::set<int> levels;
  for (QScatter3DSeries* series : aGraph->seriesList()) {
    levels.insert(series->objectName().toInt());
  }
  return levels;
}

QColor levelColour(Q3DScatter* aGraph, int aLevel) {
  for (QScatter3DSeries* series : aGraph->seriesList()) {
    if (series->objectName().toInt() == aLevel) {
      return series->baseColor();
    }
  }
  return QColor();
}

// The screen's pixels inside aWidget (the 3D view's native window included).
QImage screenOf(QWidget* aWidget) {
  const QRect area(aWidget->mapToGlobal(QPoint(0, 0)), aWidget->size());
  return QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(area);
}

int pixelsNear(const QImage& aImage, const QColor& aColour, int aTolerance) {
  int count = 0;
  for (int y = 0; y < aImage.height(); ++y) {
    for (int x = 0; x < aImage.width(); ++x) {
      const QColor c = aImage.pixelColor(x, y);
      count += std::abs(c.red() - aColour.red()) + std::abs(c.green() - aColour.green()) +
                           std::abs(c.blue() - aColour.blue()) <=
                       aTolerance
                   ? 1
                   : 0;
    }
  }
  return count;
}

int colouredPixels(const QImage& aImage) {
  int count = 0;
  for (int y = 0; y < aImage.height(); ++y) {
    for (int x = 0; x < aImage.width(); ++x) {
      const QColor c = aImage.pixelColor(x, y);
      count +=
          std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 90
              ? 1
              : 0;
    }
  }
  return count;
}

// An ".asc" file read without the program's code: three numbers a line.
QVector<QVector3D> readAsc(const QString& aPath, bool* aWellFormed) {
  QVector<QVector3D> points;
  *aWellFormed = false;
  QFile file(aPath);
  if (!file.open(QIODevice::ReadOnly)) {
    return points;
  }
  for (const QByteArray& line : file.readAll().split('\n')) {
    if (line.isEmpty()) {
      continue;
    }
    const QList<QByteArray> fields = line.split('\t');
    bool ok[3] = {false, false, false};
    if (fields.size() != 3) {
      return points;
    }
    points.append(
        QVector3D(fields[0].toFloat(&ok[0]), fields[1].toFloat(&ok[1]), fields[2].toFloat(&ok[2])));
    if (!ok[0] || !ok[1] || !ok[2]) {
      return points;
    }
  }
  *aWellFormed = true;
  return points;
}

// Equal as the export's six significant digits keep them.
bool samePoint(const QVector3D& aLeft, const QVector3D& aRight) {
  for (int axis = 0; axis < 3; ++axis) {
    if (std::abs(aLeft[axis] - aRight[axis]) > 1e-5f * std::max(1.0f, std::abs(aRight[axis]))) {
      return false;
    }
  }
  return true;
}

// The first point of aRead that differs from aShown, -1 when all are equal; aRead.size() when
// the counts differ.
int firstDifference(const QVector<QVector3D>& aRead, const QVector<QVector3D>& aShown) {
  if (aRead.size() != aShown.size()) {
    return aRead.size();
  }
  for (int i = 0; i < aRead.size(); ++i) {
    if (!samePoint(aRead[i], aShown[i])) {
      return i;
    }
  }
  return -1;
}

// Types aName into the save dialog, after choosing the file type aFilter when it is given.
void answerSaveDialog(const QString& aName, const QString& aFilter = QString()) {
  answerModal<QFileDialog>([aName, aFilter](QFileDialog* aDialog) {
    if (!aFilter.isEmpty()) {
      auto* types = aDialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
      if (types != nullptr) {
        types->setFocus(Qt::OtherFocusReason);
        for (int step = 0; step < 8 && !types->currentText().startsWith(aFilter); ++step) {
          QTest::keyClick(types, Qt::Key_Down);
        }
      }
    }
    typeIntoFileDialog(aDialog, aName);
  });
}

// A press at aFrom of the viewport, moves with the button held, no release.
void pressAndMove(QWidget* aViewport, QPoint aFrom, QPoint aTo, int aSteps) {
  QTest::mousePress(aViewport, Qt::LeftButton, Qt::NoModifier, aFrom);
  for (int i = 1; i <= aSteps; ++i) {
    const QPoint at = aFrom + (aTo - aFrom) * i / aSteps;
    QMouseEvent move(QEvent::MouseMove, at, aViewport->mapToGlobal(at), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(aViewport, &move);
  }
}

void moveHeld(QWidget* aViewport, QPoint aTo) {
  QMouseEvent move(QEvent::MouseMove, aTo, aViewport->mapToGlobal(aTo), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(aViewport, &move);
}

}  // namespace

class PointCloudFlowTest : public DataViewFixture {
  Q_OBJECT

  // Columns 256 to 895 (y -38 to -6 mm): the box and the plane on both of its sides, in a third
  // of the points of the whole line. Set by each test: the sensor keeps it between them.
  static int useBoxColumns(DataView* aView) {
    return aView->getModel()->getSensorInterface()->setRoi(256, 640, 0, 1024);
  }

  // Waits until the loader and the refresh are done and the graph draws every point.
  static bool waitForDrawn(ScatterSeries* aSeries, int aTimeoutMs = sWaitMs) {
    return waitFor(
        [aSeries] {
          const int points = aSeries->getPoints().size();
          return points > 0 && !aSeries->isBusy() && !aSeries->isRefreshPending() &&
                 drawnPoints(aSeries->getGraph()) == points;
        },
        aTimeoutMs);
  }

 private slots:
  void initTestCase() { startProgram(); }
  void init() { openWindow(); }
  void cleanup() { closeWindow(); }

  // Point-cloud mode, a snap from the tool bar: the cloud holds every profile, the box's top and
  // the plane at their heights, drawn in the heat map's two ends; the option menu greys it; the
  // ".asc" and the picture saved through the dialogs; the ".asc" dropped back is the same cloud.
  void aPointCloudAcquisitionShowsTheBoxAndSavesIt() {
    DataView* view = connectSensor(sFirst);
    QVERIFY(view != nullptr);
    QCOMPARE(useBoxColumns(view), 0);
    QVERIFY(chooseMode(ModePointCloud));
    QTRY_COMPARE_WITH_TIMEOUT(int(view->getModel()->getSensorInterface()->getAcquisitionMode()),
                              int(ModePointCloud), sWaitMs);
    PointCloudWidget* pane = view->getPointCloudView();
    QVERIFY(pane->isVisible());
    QVERIFY(view->getImageView()->isHidden());
    ScatterSeries* series = pane->getSeries();
    Q3DScatter* graph = series->getGraph();
    typeProfileCount(kProfiles);
    QVERIFY(clickAction(action("mActionAcquisitionSnap")));
    QVERIFY(waitForStop(view, 30000));
    QVERIFY(waitForDrawn(series));

    // Every profile of the snap is in the cloud (x along the transport is the view's depth).
    const QVector<QVector3D> shown = series->getPoints();
    std::set<float> depths;
    for (const QVector3D& point : shown) {
      depths.insert(point.z());
    }
    QCOMPARE(int(depths.size()), kProfiles);
    const float first = *depths.begin();
    const float step = (*depths.rbegin() - first) / float(kProfiles - 1);
    QVERIFY(step > 0);
    // Heights within a step of the table: the box's top where and when it passed, the plane
    // elsewhere (a millimetre kept off the box's sides, where a column's y moves with the
    // height).
    std::map<int, int> boxPointsOfProfile;
    int checked = 0;
    double worst = 0;
    QString worstAt;
    for (const QVector3D& point : shown) {
      const int profile = int(std::lround((point.z() - first) / step));
      const double y = point.x();
      const bool boxTime = profile >= kBoxFirst && profile < kBoxEnd;
      const bool onBox = boxTime && y > kBoxLeft + 1 && y < kBoxRight - 1;
      const bool offBox = !boxTime || y < kBoxLeft - 1 || y > kBoxRight + 1;
      if (!onBox && !offBox) {
        continue;
      }
      const double error = std::abs(point.y() - (onBox ? kBoxTopZ : kPlaneZ));
      if (error > worst) {
        worst = error;
        worstAt = QStringLiteral("profile %1 y %2 height %3").arg(profile).arg(y).arg(point.y());
      }
      boxPointsOfProfile[profile] += onBox ? 1 : 0;
      ++checked;
    }
    QVERIFY(checked > shown.size() * 9 / 10);
    QVERIFY2(worst <= kTableStepZ, qPrintable(QStringLiteral("%1 at %2").arg(worst).arg(worstAt)));
    for (int profile = kBoxFirst; profile < kBoxEnd; ++profile) {
      QVERIFY2(boxPointsOfProfile[profile] > 50, qPrintable(QString::number(profile)));
    }
    // Drawn as two levels apart: the box's top and the plane, in the heat map's colours.
    const std::set<int> levels = drawnLevels(graph);
    QCOMPARE(*levels.rbegin(), int(kBoxTopZ + 2 * kTableStepZ));
    QVERIFY(*levels.begin() <= int(kPlaneZ + 2 * kTableStepZ));
    const QColor top = levelColour(graph, *levels.rbegin());
    const QColor bottom = levelColour(graph, *levels.begin());
    QVERIFY2(std::abs(top.hue() - bottom.hue()) > 60,
             qPrintable(top.name() + QLatin1Char(' ') + bottom.name()));
    QWidget* container = pane->getGraphContainer();
    QVERIFY(waitFor([&] {
      const QImage screen = screenOf(container);
      return pixelsNear(screen, top, 60) > 500 && pixelsNear(screen, bottom, 60) > 2000;
    }));
    QVERIFY(!grabScreen(QStringLiteral("point_cloud_flow_box")).isEmpty());

    // Two camera presets (nothing in the window chooses them): from the right above, and
    // straight down.
    for (const auto& [preset, name] :
         {std::pair{Q3DCamera::CameraPresetIsometricRightHigh, "point_cloud_flow_isometric"},
          std::pair{Q3DCamera::CameraPresetDirectlyAbove, "point_cloud_flow_above"}}) {
      while (ScatterSeries::getPresetCounter() != int(preset)) {
        series->changePresetCamera();
      }
      series->changePresetCamera();
      QCOMPARE(graph->scene()->activeCamera()->cameraPreset(), preset);
      QVERIFY(waitFor([&] { return pixelsNear(screenOf(container), top, 60) > 200; }));
      QVERIFY(!grabScreen(QString::fromLatin1(name)).isEmpty());
    }

    // The option menu: heat map off paints every level grey.
    graph->scene()->activeCamera()->setCameraPreset(Q3DCamera::CameraPresetFront);
    QTest::mouseClick(pane->findChild<QPushButton*>(QStringLiteral("mMenuButton")), Qt::LeftButton);
    auto* heatmap = pane->findChild<QCheckBox*>(QStringLiteral("Heatmap"));
    QVERIFY(heatmap != nullptr && heatmap->isVisible() && heatmap->isChecked());
    QTest::mouseClick(heatmap, Qt::LeftButton, Qt::NoModifier, QPoint(5, heatmap->height() / 2));
    QVERIFY(!heatmap->isChecked());
    QVERIFY(waitFor([&] {
      return !series->isRefreshPending() &&
             levelColour(graph, *levels.rbegin()).saturation() == 0 &&
             levelColour(graph, *levels.begin()).saturation() == 0;
    }));
    QVERIFY(waitFor([&] { return colouredPixels(screenOf(container)) < 50; }));
    QVERIFY(!grabScreen(QStringLiteral("point_cloud_flow_grey")).isEmpty());

    // Ctrl+S, a name typed into the dialog: the points as the graph holds them, each line the
    // sensor's x, y and z.
    mWindow->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(mWindow));
    const QString asc = mFolder.filePath(QStringLiteral("cloud.asc"));
    answerSaveDialog(asc);
    QTest::keyClick(mWindow, Qt::Key_S, Qt::ControlModifier);
    QVERIFY(QFile::exists(asc));
    bool wellFormed = false;
    QVector<QVector3D> lines = readAsc(asc, &wellFormed);
    QVERIFY(wellFormed);
    for (QVector3D& line : lines) {
      line = QVector3D(line.y(), line.z(), line.x());
    }
    QCOMPARE(firstDifference(lines, shown), -1);

    // The picture through the menu's point-cloud entry, its file type chosen in the dialog.
    const QString picture = mFolder.filePath(QStringLiteral("cloud.jpg"));
    answerSaveDialog(picture, QStringLiteral("Point Cloud Image"));
    QVERIFY(clickAction(action("mActionSavePointCloudFileAs")));
    QImageReader reader(picture);
    QCOMPARE(reader.format(), QByteArray("jpeg"));
    const QImage saved = reader.read();
    QCOMPARE(saved.size(), graph->renderToImage(0, QSize()).size());

    // The saved file dropped onto the 3D view is the same cloud again.
    series->clearData(false);
    QVERIFY(series->getPoints().isEmpty());
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(asc)});
    const QPoint at(container->width() / 2, container->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(container, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(container, &drop);
    QVERIFY(waitForDrawn(series));
    QCOMPARE(firstDifference(series->getPoints(), shown), -1);
    QCOMPARE(drawnLevels(graph), levels);
  }

  // A height map, the scene selection drawn beside the box, then dragged over it: every step
  // of the drag is drawn in the 3D view while the button is held.
  void aSceneSelectionPreviewsItsRegionWhileDragged() {
    DataView* view = connectSensor(sFirst);
    QVERIFY(view != nullptr);
    QCOMPARE(useBoxColumns(view), 0);
    snapHeightMap(view, kProfiles);
    if (QTest::currentTestFailed()) {
      return;
    }
    GraphicsWidget* image = view->getImageView();
    const SZmapGeometry geometry = zmapGeometry(view);

    QToolButton* selection = imageButton(view, QStringLiteral("SceneSelection"));
    QVERIFY(selection != nullptr && selection->isVisible());
    QTest::mouseClick(selection, Qt::LeftButton);
    PointCloudWidget* pane = view->getPointCloudView();
    QVERIFY(pane->isVisible());
    ScatterSeries* series = pane->getSeries();
    Q3DScatter* graph = series->getGraph();
    CGraphicsScene* scene = view->getModel()->getImageScene();

    // A rectangle over the plane beside and before the box; its region is the cloud.
    const QPointF corner(double(geometry.columnAt(kBoxLeft - 12)), 30.0);
    const QPointF opposite(double(geometry.columnAt(kBoxRight + 2)), 110.0);
    QWidget* viewport = image->viewport();
    const QPoint from = image->mapFromScene(corner);
    const QPoint to = image->mapFromScene(opposite);
    QSignalSpy selected(scene, &CGraphicsScene::rectSelectionChanged);
    pressAndMove(viewport, from, to, 4);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, to);
    QVERIFY(!selected.isEmpty());
    QVERIFY(waitForDrawn(series));
    QVERIFY2(geometry.heightOf(*drawnLevels(graph).rbegin()) < kPlaneZ + 2,
             qPrintable(QString::number(geometry.heightOf(*drawnLevels(graph).rbegin()))));

    // 3D live selection on (no menu or tool bar holds the action): the rectangle dragged down
    // over the box shows, at every step and with the button still held, the region it covers.
    QAction* live = action("mActionLiveSelection3D");
    QVERIFY(live != nullptr && live->isCheckable());
    live->setChecked(true);
    QCOMPARE(scene->getMode(), CGraphicsScene::ELiveRoiEdit);
    QSignalSpy dragged(scene, &CGraphicsScene::rectDragChanged);
    const QPoint grip = (from + to) / 2;
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, grip);
    const int rowsPerStep = 60;
    for (int stepNumber = 1; stepNumber <= 4; ++stepNumber) {
      QVERIFY(waitFor([&] { return !series->isBusy(); }));
      const QPointF moved = image->mapToScene(grip) + QPointF(0, rowsPerStep * stepNumber);
      moveHeld(viewport, image->mapFromScene(moved));
      QVERIFY(!dragged.isEmpty());
      QCOMPARE(dragged.last().at(1).toBool(), true);
      const QRect region = dragged.last().at(0).toRectF().toRect();
      const cv::Mat pixels =
          view->getModel()->getProfileSeries()->getSourceImageRoi(region, ProfileSeries::EProfile);
      std::set<int> expected;
      int count = 0;
      for (int row = 0; row < pixels.rows; ++row) {
        for (int column = 5; column < pixels.cols; ++column) {
          const int value = pixels.at<uint16_t>(row, column);
          if (value != 0) {
            expected.insert(value);
            ++count;
          }
        }
      }
      QVERIFY2(waitFor([&] {
                 return !series->isSuspended() && drawnPoints(graph) == count &&
                        drawnLevels(graph) == expected;
               }),
               qPrintable(QStringLiteral("step %1: %2 of %3 points drawn, suspended %4")
                              .arg(stepNumber)
                              .arg(drawnPoints(graph))
                              .arg(count)
                              .arg(series->isSuspended())));
    }
    // At the last step the rectangle lies over the box: its top stands 18 mm above the plane.
    const std::set<int> levels = drawnLevels(graph);
    QVERIFY2(
        std::abs(geometry.heightOf(*levels.rbegin()) - kBoxTopZ) <= 2 * geometry.mSampleMm + 0.2,
        qPrintable(QString::number(geometry.heightOf(*levels.rbegin()))));
    QVERIFY(!grabScreen(QStringLiteral("point_cloud_flow_scene_selection")).isEmpty());
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier,
                        image->mapFromScene(image->mapToScene(grip) + QPointF(0, 4 * rowsPerStep)));
    QVERIFY(waitForDrawn(series));
  }
};

QTEST_MAIN(PointCloudFlowTest)
#include "zq_point_cloud_flow_test.moc"
