// AxisFit: the range and tick count of one chart axis whose tick labels are exact, distinct and
// evenly stepped multiples of the label format's resolution, and fit the plot beside them.
// Pure functions; any thread.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

struct SAxisRange {
  double min = 0;
  double max = 0;
  int ticks = 2;
};

class AxisFit {
 public:
  // The printf-style format's smallest label step: 1 for an integer format, 10^-n for "%.nf".
  static double resolutionOf(const QString& aFormat);
  // The labels the chart draws for aRange, as it formats them (integers truncated).
  static QStringList labelsOf(const SAxisRange& aRange, const QString& aFormat);
  // [aMin, aMax] widened to a whole number of label steps on at most aTicks ticks (fewer when
  // the labels would not fit beside each other in aLength pixels; aLength 0: no limit). The
  // widening goes to both sides evenly, never below 0 for a range that starts at or above 0.
  // An empty range (aMax below aMin) is passed through with aTicks.
  static SAxisRange fit(double aMin, double aMax, const QString& aFormat, int aTicks,
                        Qt::Orientation aOrientation, const QFont& aFont, double aLength);
};
