/*
 * Maps a position from 0 to 1 to a heat-map colour, dark blue through cyan, yellow and red to dark
 * red, and samples it into a table. buildHeatMapTable sets the points that colorAt interpolates
 * between; without points colorAt returns an invalid QColor.
 */
#include "zq/models/zq_color_gradient.h"

#include <algorithm>

namespace {

// Interpolation in float may step a hair outside 0 … 1, which QColor refuses.
qreal channel(float aValue) { return qreal(std::clamp(aValue, 0.0f, 1.0f)); }

}  // namespace

void ColorGradient::buildHeatMapTable(int aSize) {
  mTableSize = aSize;
  mColorTable.clear();
  mColorPoints = {{0.0f, 0.0f, 0.375f, 0.0f},    {0.0f, 0.0f, 1.0f, 0.09375f},
                  {0.0f, 1.0f, 1.0f, 0.34375f},  {1.0f, 1.0f, 0.0f, 0.609375f},
                  {1.0f, 0.0f, 0.0f, 0.859375f}, {0.62109375f, 0.0f, 0.0f, 0.984375f}};
  if (aSize <= 0) {
    return;
  }
  mColorTable.reserve(aSize);
  for (int i = 0; i < aSize; ++i) {
    // Dividing by aSize leaves out position 1: four entries sample 0, 0.25, 0.5 and 0.75.
    mColorTable.append(colorAt(float(i) / float(aSize)).rgb());
  }
}

QColor ColorGradient::colorAt(float aPosition) const {
  QColor color;
  if (mColorPoints.empty()) {
    return color;
  }
  for (size_t i = 0; i < mColorPoints.size(); ++i) {
    const ColorPoint& p = mColorPoints[i];
    if (p.position <= aPosition) {
      continue;
    }
    const ColorPoint& q = mColorPoints[i == 0 ? 0 : i - 1];
    const float span = q.position - p.position;
    // The weight is 0 at p and 1 at q, the point before it. Position 0.5 lies between cyan and
    // yellow: f is about 0.41, giving red 0.59, green 1, blue 0.41.
    const float f = span == 0.0f ? 0.0f : (aPosition - p.position) / span;
    color.setRgbF(channel(p.red + f * (q.red - p.red)), channel(p.green + f * (q.green - p.green)),
                  channel(p.blue + f * (q.blue - p.blue)), 1.0);
    return color;
  }
  const ColorPoint& last = mColorPoints.back();
  color.setRgbF(channel(last.red), channel(last.green), channel(last.blue), 1.0);
  return color;
}
