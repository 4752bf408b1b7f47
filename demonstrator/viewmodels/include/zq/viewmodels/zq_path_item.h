// An annotation path of the 2D scene that can mark each vertex with a small filled square.
// GUI thread only, like the scene that owns it.
#pragma once

#include <QGraphicsPathItem>

class PathItem : public QGraphicsPathItem {
 public:
  PathItem();
  ~PathItem() override;

  void setRectsActive(bool aActive) { mRectsActive = aActive; }
  bool getRectsActive() const { return mRectsActive; }

  // The squares drawn for the current path and pen, before the path itself; one per vertex
  // that lies at least 1.5 pen widths from its predecessor (the first always gets one).
  QVector<QRectF> vertexRects() const;

  void paint(QPainter* aPainter, const QStyleOptionGraphicsItem* aOption,
             QWidget* aWidget) override;

 private:
  bool mRectsActive = false;
};
