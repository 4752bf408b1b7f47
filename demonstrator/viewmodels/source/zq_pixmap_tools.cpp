/*
 * Recolours PNG icons: pixels of the key colour take the fill colour and the rest become
 * transparent. loadPixmap and setColor read a file and hand it to colorPixmap; loadPixmap also
 * scales the result. Invalid colours, other file extensions and failed loads give a null pixmap.
 */
#include "zq/viewmodels/zq_pixmap_tools.h"

#include <QBitmap>
#include <QPainter>

namespace {
bool isPngPath(const QString& aPath) {
  return aPath.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive);
}
}  // namespace

CPixmapTools::CPixmapTools(const QString& aPath) : mPath(aPath) {}

CPixmapTools::~CPixmapTools() = default;

QPixmap CPixmapTools::colorPixmap(const QPixmap& aSource, const QColor& aFillColor,
                                  const QColor& aKeyColor) {
  if (aSource.isNull() || !aFillColor.isValid() || !aKeyColor.isValid()) {
    return QPixmap();
  }
  QPixmap result(aSource.size());
  result.fill(Qt::transparent);
  // With MaskOutColor the pixels that match the key are the opaque ones. Drawing the bitmap then
  // paints those in the pen colour and leaves the others untouched.
  const QBitmap mask = aSource.createMaskFromColor(aKeyColor, Qt::MaskOutColor);
  QPainter painter(&result);
  painter.setBackgroundMode(Qt::TransparentMode);
  painter.setPen(aFillColor);
  painter.drawPixmap(QRectF(result.rect()), mask, QRectF(aSource.rect()));
  painter.end();
  return result;
}

QPixmap CPixmapTools::loadPixmap(const QString& aPath, const QSize& aSize, const QColor& aFillColor,
                                 const QColor& aKeyColor) {
  if (!isPngPath(aPath) || !aSize.isValid() || !aFillColor.isValid() || !aKeyColor.isValid()) {
    return QPixmap();
  }
  QPixmap pixmap(aSize);
  pixmap.fill(Qt::transparent);
  if (!pixmap.load(aPath)) {
    return QPixmap();
  }
  // Recolouring comes before scaling because the mask needs exact key pixels, and smooth scaling
  // would blend the edges into other colours. A 100x50 icon fitted to 32x32 ends up as 32x16.
  return colorPixmap(pixmap, aFillColor, aKeyColor)
      .scaled(aSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QPixmap CPixmapTools::setColor(const QColor& aFillColor, const QColor& aKeyColor) const {
  if (!isPngPath(mPath) || !aFillColor.isValid() || !aKeyColor.isValid()) {
    return QPixmap();
  }
  QPixmap pixmap;
  if (!pixmap.load(mPath)) {
    return QPixmap();
  }
  return colorPixmap(pixmap, aFillColor, aKeyColor);
}
