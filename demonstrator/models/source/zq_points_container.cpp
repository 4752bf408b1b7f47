/*
 * Collects 3D points with a running bounding box, sizes a colour table from the box's upper y and
 * writes the points to a text file. Adding a point grows the box; clearing either keeps the box
 * for the next fill or puts the default one back. The ordering operator compares y first, then x,
 * then z.
 */
#include "zq/models/zq_points_container.h"

#include <QFile>
#include <QTextStream>
#include <algorithm>
#include <cmath>

namespace {

constexpr float kCoordinateLimit = 999990.0f;

}  // namespace

PointsContainer::PointsContainer()
    : QObject(nullptr), mGradient(std::make_unique<ColorGradient>()) {
  mGradient->buildHeatMapTable(mTableSize);
  clearData(false);
}

PointsContainer::~PointsContainer() = default;

bool PointsContainer::addData(const QVector3D& aPoint, bool aReset) {
  for (int axis = 0; axis < 3; ++axis) {
    if (aPoint[axis] > kCoordinateLimit || aPoint[axis] < -kCoordinateLimit) {
      return false;
    }
  }
  mPoints.append(aPoint);
  if (aReset) {
    // The swapped limits make the next point set both corners: after a reset, (5, 7, 9) becomes
    // minimum and maximum. Points stored earlier stay in the list.
    mMinPoint = QVector3D(kCoordinateLimit, kCoordinateLimit, kCoordinateLimit);
    mMaxPoint = QVector3D(-kCoordinateLimit, -kCoordinateLimit, -kCoordinateLimit);
  }
  for (int axis = 0; axis < 3; ++axis) {
    mMinPoint[axis] = std::min(mMinPoint[axis], aPoint[axis]);
    mMaxPoint[axis] = std::max(mMaxPoint[axis], aPoint[axis]);
  }
  return true;
}

bool PointsContainer::addData(float aX, float aY, float aZ, bool aReset) {
  return addData(QVector3D(aX, aY, aZ), aReset);
}

void PointsContainer::clearData(bool aKeepBounds) {
  // resize keeps the capacity, unlike clear.
  mPoints.resize(0);
  if (!aKeepBounds) {
    mMinPoint = QVector3D(0, 0, 0);
    mMaxPoint = QVector3D(1920, 1200, 1000);
    // With 0 here the next createHeatmap can build a table smaller than the previous one.
    mTableSize = 0;
  }
}

void PointsContainer::createHeatmap() {
  // A negative height gives a negative size, which is below any built size: nothing changes.
  const int size = int(std::trunc(mMaxPoint.y()));
  if (size < mTableSize) {
    return;
  }
  mTableSize = size;
  mGradient->buildHeatMapTable(size);
}

bool PointsContainer::exportPointCloud(const QString& aPath) {
  if (aPath.isEmpty()) {
    return false;
  }
  QString fileName = aPath;
  if (!fileName.endsWith(QLatin1String(".asc"), Qt::CaseInsensitive)) {
    fileName += QLatin1String(".asc");
  }
  QFile file(fileName);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
    return false;
  }
  QTextStream stream(&file);
  for (const QVector3D& point : qAsConst(mPoints)) {
    // Readers of the file must expect the column order z, x, y, parted by tabs.
    stream << QString::number(double(point.z()), 'g', 6) << '\t'
           << QString::number(double(point.x()), 'g', 6) << '\t'
           << QString::number(double(point.y()), 'g', 6) << '\n';
    stream.flush();
  }
  file.close();
  return true;
}

bool operator<(const QVector3D& aLeft, const QVector3D& aRight) {
  if (aLeft.y() != aRight.y()) return aLeft.y() < aRight.y();
  if (aLeft.x() != aRight.x()) return aLeft.x() < aRight.x();
  return aLeft.z() < aRight.z();
}
