// Single-colour icons: keeps exactly the key-coloured pixels of an icon file, paints them in a
// fill colour and scales the result. GUI thread only (pixmaps and painters).
#pragma once

#include <QColor>
#include <QObject>
#include <QPixmap>
#include <QSize>
#include <QString>

class CPixmapTools : public QObject {
 public:
  explicit CPixmapTools(const QString& aPath);
  ~CPixmapTools() override;

  // Null pixmap for a path that does not end in ".png", a negative size, an invalid colour or
  // a file that does not load.
  static QPixmap loadPixmap(const QString& aPath, const QSize& aSize, const QColor& aFillColor,
                            const QColor& aKeyColor);
  static QPixmap colorPixmap(const QPixmap& aSource, const QColor& aFillColor,
                             const QColor& aKeyColor);
  QPixmap setColor(const QColor& aFillColor, const QColor& aKeyColor) const;

 private:
  QString mPath;
};
