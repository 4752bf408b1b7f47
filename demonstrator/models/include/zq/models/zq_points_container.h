#pragma once
// Stores the points of one 3D point cloud with their per-axis bounds, colours them by height and
// writes them to ".asc" text files.
// Not thread-safe: its owner (the scatter series) keeps the threads that reach it apart.

#include <QObject>
#include <QString>
#include <QVector3D>
#include <QVector>
#include <memory>

#include "zq/models/zq_color_gradient.h"

class PointsContainer : public QObject {
  Q_OBJECT

 public:
  PointsContainer();
  ~PointsContainer() override;

  bool addData(const QVector3D& aPoint, bool aReset);
  bool addData(float aX, float aY, float aZ, bool aReset);
  void clearData(bool aKeepBounds);
  QVector<QVector3D>& getPoints() { return mPoints; }
  QVector3D& getMinPoint() { return mMinPoint; }
  QVector3D& getMaxPoint() { return mMaxPoint; }
  QVector<QRgb>& getColorMap() { return mGradient->getColorTable(); }
  void createHeatmap();
  bool exportPointCloud(const QString& aPath);

 private:
  QVector3D mMinPoint;
  QVector3D mMaxPoint;
  QVector<QVector3D> mPoints;
  std::unique_ptr<ColorGradient> mGradient;
  int mTableSize = 255;
};

// Orders by height (the second coordinate), then by the first, then by the third.
bool operator<(const QVector3D& aLeft, const QVector3D& aRight);
