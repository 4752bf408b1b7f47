/*
 * Shows a QImage as a scene item with its top left corner at the item's origin; a null image has
 * empty bounds and paints nothing.
 */
#include "zq/viewmodels/zq_image_item.h"

#include <QPainter>

ImageItem::ImageItem(const QImage& aImage) : mImage(aImage) {}

ImageItem::~ImageItem() = default;

void ImageItem::setImage(const QImage& aImage) {
  // The scene must be told before the bounds change; an image of equal size only needs the
  // repaint.
  if (aImage.size() != mImage.size()) {
    prepareGeometryChange();
  }
  mImage = aImage;
  update();
}

QRectF ImageItem::boundingRect() const {
  if (mImage.isNull()) {
    return QRectF();
  }
  return QRectF(0, 0, mImage.width(), mImage.height());
}

void ImageItem::paint(QPainter* aPainter, const QStyleOptionGraphicsItem*, QWidget*) {
  if (!mImage.isNull()) {
    aPainter->drawImage(QPointF(0, 0), mImage);
  }
}
