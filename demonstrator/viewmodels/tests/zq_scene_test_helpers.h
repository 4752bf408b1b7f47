// What the scene's tests share: a plain frame and counts of the items a scene holds.
#pragma once

#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QImage>
#include <QPainterPath>
#include <QVector>

#include "zq/viewmodels/zq_graphics_scene.h"

namespace zq::scene_test {

inline QImage greyImage(int aWidth, int aHeight) {
  QImage image(aWidth, aHeight, QImage::Format_Grayscale8);
  image.fill(90);
  return image;
}

inline QVector<QPointF> elementsOf(const QPainterPath& aPath) {
  QVector<QPointF> points;
  for (int i = 0; i < aPath.elementCount(); ++i) {
    points.append(aPath.elementAt(i));
  }
  return points;
}

inline int countTagged(const QGraphicsScene& aScene, const QString& aTag) {
  int n = 0;
  for (QGraphicsItem* item : aScene.items()) {
    n += item->data(CGraphicsScene::kTagKey).toString() == aTag ? 1 : 0;
  }
  return n;
}

}  // namespace zq::scene_test
