// An icon drawn black on transparent, painted at every use in the text colour of the
// application's palette at that moment: black on the light theme, light on the dark one, so that
// a theme switch needs no reload. GUI thread only (pixmaps, painters, the application palette).
#pragma once

#include <QIconEngine>
#include <QImage>
#include <QPixmap>
#include <QString>

class CPaletteIconEngine : public QIconEngine {
 public:
  // An icon file that does not load gives a null pixmap at every size.
  explicit CPaletteIconEngine(const QString& aPath);

  void paint(QPainter* aPainter, const QRect& aRect, QIcon::Mode aMode,
             QIcon::State aState) override;
  QPixmap pixmap(const QSize& aSize, QIcon::Mode aMode, QIcon::State aState) override;
  QIconEngine* clone() const override;

 private:
  QImage mSource;
};
