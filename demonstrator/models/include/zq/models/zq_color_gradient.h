#pragma once
// The heat-map colour table: six colour points and a table of colours interpolated between them.
// Not thread-safe: its owner (an image or points container) serialises the calls.

#include <QColor>
#include <QVector>
#include <vector>

class ColorGradient {
 public:
  struct ColorPoint {
    float red;
    float green;
    float blue;
    float position;
  };

  // The six heat-map points, then n colours: entry i is the colour at position i / n.
  void buildHeatMapTable(int aSize);
  QColor colorAt(float aPosition) const;

  int getTableSize() const { return mTableSize; }
  QVector<QRgb>& getColorTable() { return mColorTable; }
  const QVector<QRgb>& getColorTable() const { return mColorTable; }

 private:
  std::vector<ColorPoint> mColorPoints;
  int mTableSize = 0;
  QVector<QRgb> mColorTable;
};
