#pragma once
// The 3D pane of a data view: embeds the scatter series' graph window and adds a fold-out menu
// of display options (scale, zeros, heat map, background, grid, point style and size, height
// stretch and inversion); reports dropped files and the graph's selection, and otherwise only
// forwards to the series, which it owns. GUI thread only; the series' loader reports through
// its queued signals.

#include <QColor>
#include <QSlider>
#include <QString>
#include <QVector3D>
#include <QWidget>

class ScatterSeries;

class PointCloudWidget : public QWidget {
  Q_OBJECT

 public:
  // Takes over the series (deleted with the widget); no parent: the data view's splitter adopts it.
  explicit PointCloudWidget(ScatterSeries* aSeries);
  ~PointCloudWidget() override;

  // Builds the pane; false when the graph has no OpenGL context (a message box says so).
  bool init();

  ScatterSeries* getSeries() const { return mSeries; }
  QWidget* getGraphContainer() const { return mGraphContainer; }

  void clearData();
  void addData(float aX, float aY, float aZ);
  void addSelectionData(float aX, float aY, float aZ);
  void changeSelectionColor(const QColor& aColor);
  void setAxisYReversed();
  bool openFile(const QString& aFilename);
  // ".png" in any case: a picture of the 3D view with the logo; any other name: the points.
  bool exportToFile(const QString& aFilename);

  bool eventFilter(QObject* aWatched, QEvent* aEvent) override;

 public slots:
  void setDarkTheme(bool aState);
  void setItemSize(double aItemSize);
  void setMeshStyle(int aStyle);
  void setDotMeshStyle(int aState);
  void resetAxisYRange();
  void setAxisYRange(int aValue);

 signals:
  void fileDropped(QString aFilename);
  void selectionChanged(QVector3D aPosition);

 private slots:
  void onToggleMenu();
  void onSelectionChanged(QVector3D aPosition);
  void onItemSizeChanged(float aItemSize);

 private:
  ScatterSeries* mSeries;
  QWidget* mGraphContainer = nullptr;
  QWidget* mMenuPanel;
  QSlider* mPointSizeSlider;
  QSlider* mHeightStretchSlider;
};
