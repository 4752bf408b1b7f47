/*
 * Draws a path and, while mRectsActive is set, a filled square on its vertices. paint asks
 * vertexRects for the squares and draws them first, so the path itself lies on top. Vertices
 * crowded close to their predecessor get no square.
 */
#include "zq/viewmodels/zq_path_item.h"

#include <QPainter>

PathItem::PathItem() = default;

PathItem::~PathItem() = default;

QVector<QRectF> PathItem::vertexRects() const {
  QVector<QRectF> rects;
  const QPainterPath& itemPath = path();
  if (!mRectsActive || itemPath.elementCount() == 0) {
    return rects;
  }
  // The cast drops the fraction: a pen of width 3 gives 4, so a vertex less than 4 units from its
  // predecessor is skipped and one at exactly 4 is kept.
  const int spacing = static_cast<int>(1.5 * pen().width());
  const double half = pen().widthF() / 2.0;
  for (int i = 0; i < itemPath.elementCount(); ++i) {
    const QPainterPath::Element element = itemPath.elementAt(i);
    if (i > 0) {
      // Measured against the predecessor, whether or not that one got a square.
      const QPainterPath::Element previous = itemPath.elementAt(i - 1);
      const double dx = element.x - previous.x;
      const double dy = element.y - previous.y;
      // Comparing squares avoids a square root.
      if (static_cast<double>(spacing) * spacing > dx * dx + dy * dy) {
        continue;
      }
    }
    // Each square is centred on its vertex and as wide as the pen.
    rects.append(QRectF(element.x - half, element.y - half, 2 * half, 2 * half));
  }
  return rects;
}

void PathItem::paint(QPainter* aPainter, const QStyleOptionGraphicsItem* aOption,
                     QWidget* aWidget) {
  const QVector<QRectF> rects = vertexRects();
  if (!rects.isEmpty()) {
    const QColor colour = pen().color();
    aPainter->save();
    aPainter->setPen(QPen(QBrush(colour), static_cast<int>(pen().widthF() / 2.0), Qt::SolidLine,
                          Qt::SquareCap, Qt::RoundJoin));
    for (const QRectF& rect : rects) {
      aPainter->drawRect(rect);
      aPainter->fillRect(rect, colour);
    }
    aPainter->restore();
  }
  QGraphicsPathItem::paint(aPainter, aOption, aWidget);
}
