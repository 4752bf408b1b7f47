#pragma once
// The model behind a sensor tab's 3D point-cloud view: owns the 3D scatter graph and the tab's
// points container, turns height images and ".asc" files into points on its loader thread, and
// rebuilds the graph 150 ms after points arrive, one series per whole-number height level,
// coloured by height.
// Thread-bound to the GUI thread, except run() (the loader thread). The loader thread touches
// only the request fields (under mLoaderMutex), the height buckets and the points container
// (under mDataMutex) and the atomic flags; it never touches the graph. It reports a finished
// request with the queued signal loaderFinished, on whose GUI-thread slot the colour table and
// the axis ranges follow and dataReady is emitted. It stops when the destructor sets mStop under
// mLoaderMutex and wakes mLoaderWakeUp; the destructor waits for it with a bound.

#include <QColor>
#include <QFont>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QTimer>
#include <QVector3D>
#include <QWaitCondition>
#include <QtDataVisualization/Q3DScatter>
#include <QtDataVisualization/QAbstract3DSeries>
#include <QtDataVisualization/QScatterDataProxy>
#include <atomic>
#include <functional>
#include <memory>
#include <opencv2/core.hpp>
#include <vector>

#include "zq/models/zq_points_container.h"

class AxesInputHandler;

class ScatterSeries : public QThread {
  Q_OBJECT

 public:
  ScatterSeries();
  ~ScatterSeries() override;

  QtDataVisualization::Q3DScatter* getGraph() const { return mGraph; }
  AxesInputHandler* getInputHandler() const { return mInputHandler; }

  // Requests. The loader reads them; a request made while it is busy waits for its next pass
  // (files; an image also stops the pass, whose data it clears) or is ignored (samples).
  void openFile(const QString& aPath, bool aStart);
  void openImage(const cv::Mat& aImage, bool aStart, bool aAppend, bool aKeepGraph,
                 bool aSynchronous);
  void openData(int aWidth, int aHeight, const std::vector<unsigned short>& aSamples, bool aStart);
  void clearData(bool aKeepGraph);

  // Any thread but the loader's may add live points (a refresh is then scheduled on the GUI
  // thread); the selection points and everything below belong to the GUI thread.
  bool addData(float aX, float aY, float aZ, bool aRefresh);
  bool addSelectionData(float aX, float aY, float aZ, bool aRefresh);
  void createHeatmap();

  void setBackgroundEnabled(int aState);
  void setGridEnabled(int aState);
  void setIgnoreZeros(int aState) { mIgnoreZeros = aState != 0; }
  void setAxisYReversed();
  void setSceneWidth(int aWidth) { mSceneWidth = aWidth; }
  void setAxisAutoRange(bool aAuto);
  void setAxesAspectRatio() { setAxisAutoRange(false); }
  void setAxesAutoAdjustRange() { setAxisAutoRange(true); }
  void rotateX(int aRotation);
  void rotateY(int aRotation);
  void changePresetCamera();
  void changeSelectionColor(const QColor& aColor);
  void setSmoothDots(bool aSmooth);
  void setMeshStyle(QtDataVisualization::QAbstract3DSeries::Mesh aMesh);
  bool exportPointCloud(const QString& aPath);
  bool exportImage(const QString& aPath);

  // What a test or the data view reads back. GUI thread.
  QVector<QVector3D> getPoints();
  QVector3D getMinPoint();
  QVector3D getMaxPoint();
  QVector<QRgb> getColorMap();
  QHash<int, int> getBucketSizes();
  bool isSuspended() const { return mSuspended; }
  bool isBusy() const { return mLoaderBusy; }
  bool isRefreshPending() const { return mRefreshTimer->isActive(); }
  float getItemSize() const { return mItemSize; }
  QtDataVisualization::QAbstract3DSeries::Mesh getMesh() const { return mMesh; }
  static int getPresetCounter() { return sPresetCounter; }
  // The colour of a height level with the heat map on or off, as the refresh paints it.
  static QColor levelColor(int aLevel, float aMinY, float aMaxY, bool aHeatmap,
                           const QVector<QRgb>& aTable);

  bool eventFilter(QObject* aWatched, QEvent* aEvent) override;

 public slots:
  void startThread();
  void onRefreshSeries();
  void setDarkTheme(int aState);
  void toggleGrid();
  void changeShadowQuality(int aQuality);
  void shadowQualityUpdatedByVisual(QtDataVisualization::QAbstract3DGraph::ShadowQuality aQuality);
  // Also repaints the levels shown.
  void setHeatmap(int aState);
  void setAxisYRange(double aValue);
  void setItemSize(double aSize);
  void setItemSize(int aSize);

 signals:
  void backgroundEnabledChanged(bool aEnabled);
  void gridEnabledChanged(bool aEnabled);
  void shadowQualityChanged(int aQuality);
  void fontChanged(QFont aFont);
  void selectionChanged(QVector3D aPosition);
  void itemSizeChanged(float aItemSize);
  void dataReady();
  // Emitted by the loader thread, queued to the GUI thread: the request of that generation was
  // read (aComplete: to its end).
  void loaderFinished(quint64 aGeneration, bool aComplete);

 protected:
  void run() override;

 private slots:
  void onSelectedElementChanged(QtDataVisualization::QAbstract3DGraph::ElementType aType);
  void onLoaderFinished(quint64 aGeneration, bool aComplete);

 private:
  // Readers: false when they stop early. They add points under mDataMutex and stop when the
  // data is cleared or replaced (the generation moves on) or the object is being destroyed.
  bool readImage(const cv::Mat& aImage, quint64 aGeneration);
  bool readFile(const QString& aPath, quint64 aGeneration);
  bool readSamples(int aWidth, int aHeight, const std::vector<unsigned short>& aSamples,
                   quint64 aGeneration);
  // Caller holds mDataMutex.
  bool addPointLocked(float aX, float aY, float aZ);
  bool stillCurrent(quint64 aGeneration) const;
  void finishLoad();
  void removeAllSeries();
  void applyToSeries(const std::function<void(QtDataVisualization::QScatter3DSeries*)>& aApply);
  void startRefreshTimer();

  // Loader lock: guards the request fields below and, with mLoaderBusy, the loader's hand-over;
  // the idle loader waits on mLoaderWakeUp; the GUI thread takes it to store a request and to
  // wake the loader. Never taken together with mDataMutex.
  QMutex mLoaderMutex;
  QWaitCondition mLoaderWakeUp;
  std::atomic<bool> mStop{false};
  std::atomic<bool> mLoaderBusy{false};
  QString mFilePath;                     // guarded by mLoaderMutex
  bool mFilePending = false;             // guarded by mLoaderMutex
  int mSampleWidth = 0;                  // guarded by mLoaderMutex
  int mSampleHeight = 0;                 // guarded by mLoaderMutex
  std::vector<unsigned short> mSamples;  // guarded by mLoaderMutex
  bool mSamplesPending = false;          // guarded by mLoaderMutex
  cv::Mat mImage;                        // guarded by mLoaderMutex
  bool mImagePending = false;            // guarded by mLoaderMutex
  // Moves on with every clear; a reader of an older generation stops adding points.
  std::atomic<quint64> mGeneration{0};
  std::atomic<bool> mReset{false};

  QtDataVisualization::Q3DScatter* mGraph = nullptr;
  AxesInputHandler* mInputHandler = nullptr;  // owned by the graph
  std::unique_ptr<QtDataVisualization::QScatterDataArray> mSelectionPoints;

  // Data lock: guards the height buckets and the points container, which the loader thread
  // fills while the GUI thread adds live points, refreshes, colours and clears. The refresh
  // holds it only to take a shallow copy of the buckets.
  QMutex mDataMutex;
  QHash<int, QtDataVisualization::QScatterDataArray> mBuckets;  // guarded by mDataMutex
  std::unique_ptr<PointsContainer> mPoints;                     // guarded by mDataMutex

  QTimer* mRefreshTimer = nullptr;
  std::atomic<int> mSceneWidth{200};
  int mFontSize = 12;
  QtDataVisualization::QAbstract3DSeries::Mesh mMesh =
      QtDataVisualization::QAbstract3DSeries::MeshPoint;
  bool mSmoothMesh = false;
  float mItemSize = 0.02f;
  bool mAxisAutoRange = false;
  bool mHeatmap = true;
  // Set while a clear runs: refreshes return at once and readers stop.
  std::atomic<bool> mSuspended{false};
  float mCameraXRotation = 0.0f;
  float mCameraYRotation = 0.0f;
  std::atomic<bool> mIgnoreZeros{true};

  // One camera preset counter for the whole program, not one per tab. GUI thread.
  static int sPresetCounter;
};
