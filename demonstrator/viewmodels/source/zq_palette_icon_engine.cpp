/*
 * Scales the loaded drawing to the requested size and fills its shape with a palette colour chosen
 * by the icon mode. paint goes through pixmap, so both give the same colours. Nothing is cached:
 * each call starts again from mSource, which stays unchanged.
 */
#include "zq_palette_icon_engine.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

CPaletteIconEngine::CPaletteIconEngine(const QString& aPath) : mSource(aPath) {}

void CPaletteIconEngine::paint(QPainter* aPainter, const QRect& aRect, QIcon::Mode aMode,
                               QIcon::State aState) {
  aPainter->drawPixmap(aRect, pixmap(aRect.size(), aMode, aState));
}

// The on/off state has no effect on the result. The aspect ratio is kept, so a 64x32 drawing asked
// for at 16x16 comes out as 16x8.
QPixmap CPaletteIconEngine::pixmap(const QSize& aSize, QIcon::Mode aMode, QIcon::State) {
  if (mSource.isNull() || aSize.isEmpty()) {
    return QPixmap();
  }
  const QPalette palette = QGuiApplication::palette();
  const QColor colour = aMode == QIcon::Disabled ? palette.color(QPalette::Disabled, QPalette::Text)
                        : aMode == QIcon::Selected
                            ? palette.color(QPalette::Active, QPalette::HighlightedText)
                            : palette.color(QPalette::Active, QPalette::Text);
  // The drawing's own alpha keeps its smoothed edges; only the colour is replaced.
  QImage image = mSource.scaled(aSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                     .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  // SourceIn multiplies the fill by the alpha already in the image, so a half transparent edge
  // pixel becomes half transparent text colour.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(image.rect(), colour);
  painter.end();
  return QPixmap::fromImage(image);
}

QIconEngine* CPaletteIconEngine::clone() const { return new CPaletteIconEngine(*this); }
