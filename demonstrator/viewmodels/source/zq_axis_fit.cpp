/*
 * Chooses an axis range and a tick count so that the ticks fall on values the label format can
 * show exactly and the labels fit the axis length. The format gives the smallest step, the range
 * is widened to whole multiples of it, and the resulting labels are measured with the font.
 * Starting from the wanted tick count, fit drops one tick at a time until there is room.
 */
#include "zq/viewmodels/zq_axis_fit.h"

#include <QFontMetricsF>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace {
// Room a label needs beyond its text, along the axis: the chart's text margins and padding on
// both sides, and a gap so that neighbours never touch.
constexpr double kHorizontalRoom = 20.0;
// Per label of a vertical axis: its line and a third of one between neighbours.
constexpr double kVerticalLines = 1.34;

// Judged by the first conversion found; a format without one counts as an integer format.
bool isIntegerFormat(const QString& aFormat) {
  static const QRegularExpression spec(QStringLiteral("%[-+ #0]*\\d*(\\.\\d+)?([diouxXeEfgG])"));
  const QRegularExpressionMatch match = spec.match(aFormat);
  return !match.hasMatch() || QStringLiteral("diouxX").contains(match.captured(2));
}

// With 0.3 to 9.7, resolution 1 and 5 ticks, the data spans 10 units over 4 intervals, so the step
// is 3 and the range becomes 0 to 12.
SAxisRange stepped(double aMin, double aMax, double aResolution, int aTicks) {
  const int intervals = std::max(aTicks - 1, 1);
  // The ends on whole steps of the resolution; the tolerance keeps 2.0000000001 at 2.
  const double low = std::floor(aMin / aResolution + 1e-9);
  const double high = std::ceil(aMax / aResolution - 1e-9);
  const double units = std::max(high - low, 0.0);
  // At least one unit, so equal ends still give a range: 5 to 5 with 5 ticks becomes 3 to 7.
  const double step = std::max(std::ceil(units / intervals - 1e-9), 1.0);
  const double span = step * intervals;
  double first = low - std::floor((span - units) / 2);
  // Data without negative values gets no negative ticks; the span is kept, so the surplus moves to
  // the upper end.
  if (aMin >= 0 && first < 0) {
    first = 0;
  }
  SAxisRange range;
  range.min = first * aResolution;
  range.max = (first + span) * aResolution;
  range.ticks = aTicks;
  return range;
}

double widest(const QStringList& aLabels, const QFontMetricsF& aMetrics) {
  double width = 0;
  for (const QString& label : aLabels) {
    width = std::max(width, aMetrics.horizontalAdvance(label.trimmed()));
  }
  return width;
}
}  // namespace

double AxisFit::resolutionOf(const QString& aFormat) {
  if (isIntegerFormat(aFormat)) {
    return 1.0;
  }
  static const QRegularExpression precision(QStringLiteral("%[-+ #0]*\\d*\\.(\\d+)[eEfgG]"));
  const QRegularExpressionMatch match = precision.match(aFormat);
  // Without a precision printf shows six decimals.
  const int digits = match.hasMatch() ? match.captured(1).toInt() : 6;
  // The cap keeps the resolution at 1e-12 or above; "%.2f" gives 0.01.
  return std::pow(10.0, -std::min(digits, 12));
}

QStringList AxisFit::labelsOf(const SAxisRange& aRange, const QString& aFormat) {
  const QByteArray format = aFormat.toLatin1();
  const bool integer = isIntegerFormat(aFormat);
  QStringList labels;
  // At least two ticks, or the division by ticks - 1 below would be by zero.
  const int ticks = std::max(aRange.ticks, 2);
  for (int i = 0; i < ticks; ++i) {
    const double value = aRange.min + (i * (aRange.max - aRange.min) / (ticks - 1));
    labels << (integer ? QString::asprintf(format.constData(), qint64(value))
                       : QString::asprintf(format.constData(), value));
  }
  return labels;
}

SAxisRange AxisFit::fit(double aMin, double aMax, const QString& aFormat, int aTicks,
                        Qt::Orientation aOrientation, const QFont& aFont, double aLength) {
  const int most = std::max(aTicks, 2);
  // The negated comparison also catches NaN; such ends are returned unchanged.
  if (!(aMax >= aMin) || !std::isfinite(aMin) || !std::isfinite(aMax)) {
    return SAxisRange{aMin, aMax, most};
  }
  const double resolution = resolutionOf(aFormat);
  const QFontMetricsF metrics(aFont);
  SAxisRange range;
  // If even two labels lack room, the two-tick range is the result.
  for (int ticks = most; ticks >= 2; --ticks) {
    range = stepped(aMin, aMax, resolution, ticks);
    // Without a length there is nothing to fit, so the full tick count stands.
    if (aLength <= 0) {
      break;
    }
    const double room = aOrientation == Qt::Horizontal
                            ? widest(labelsOf(range, aFormat), metrics) + kHorizontalRoom
                            : metrics.height() * kVerticalLines;
    // With 50 per label and a length of 220, 5 ticks need 250 and fail, while 4 need 200 and fit.
    if (room * ticks <= aLength) {
      break;
    }
  }
  return range;
}
