// One image of the 2D scene (the base image or an overlay), painted at the item's origin at its
// own size. GUI thread only, like the scene that owns it.
#pragma once

#include <QGraphicsItem>
#include <QImage>

class ImageItem : public QGraphicsItem {
 public:
  explicit ImageItem(const QImage& aImage = QImage());
  ~ImageItem() override;

  // The scene replaces the image in place for every frame; a changed size moves the bounds.
  void setImage(const QImage& aImage);
  const QImage& getImage() const { return mImage; }

  QRectF boundingRect() const override;
  void paint(QPainter* aPainter, const QStyleOptionGraphicsItem* aOption,
             QWidget* aWidget) override;

 private:
  QImage mImage;
};
