// The text chunks of a PNG file, read without the writer's library: tEXt, zTXt and iTXt
// (uncompressed or zlib) pairs of keyword and text. Not thread-safe: plain functions on a file.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QString>
#include <QtEndian>

namespace zq::demonstrator_test {

// Empty when the file is no PNG or a chunk runs past its end.
inline QHash<QString, QString> readPngTexts(const QString& aPath) {
  QHash<QString, QString> texts;
  QFile file(aPath);
  if (!file.open(QIODevice::ReadOnly)) return texts;
  const QByteArray bytes = file.readAll();
  static const QByteArray sSignature("\x89PNG\r\n\x1a\n", 8);
  if (!bytes.startsWith(sSignature)) return texts;
  // zlib data as qUncompress wants it: a big-endian size estimate first.
  auto inflate = [](const QByteArray& aData) {
    QByteArray framed(4, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(aData.size() * 16 + 1024), framed.data());
    return qUncompress(framed + aData);
  };
  int at = sSignature.size();
  while (at + 12 <= bytes.size()) {
    const quint32 length = qFromBigEndian<quint32>(bytes.constData() + at);
    const QByteArray type = bytes.mid(at + 4, 4);
    if (length > static_cast<quint32>(bytes.size() - at - 12)) return {};
    const QByteArray data = bytes.mid(at + 8, static_cast<int>(length));
    at += 12 + static_cast<int>(length);
    const int zero = data.indexOf('\0');
    if (zero <= 0) continue;
    const QString key = QString::fromLatin1(data.left(zero));
    if (type == "tEXt") {
      texts.insert(key, QString::fromLatin1(data.mid(zero + 1)));
    } else if (type == "zTXt" && data.size() > zero + 2) {
      texts.insert(key, QString::fromLatin1(inflate(data.mid(zero + 2))));
    } else if (type == "iTXt" && data.size() > zero + 3) {
      const bool compressed = data.at(zero + 1) != 0;
      const int language = data.indexOf('\0', zero + 3);
      const int translated = language < 0 ? -1 : data.indexOf('\0', language + 1);
      if (translated < 0) continue;
      const QByteArray text = data.mid(translated + 1);
      texts.insert(key, QString::fromUtf8(compressed ? inflate(text) : text));
    }
    if (type == "IEND") break;
  }
  return texts;
}

}  // namespace zq::demonstrator_test
