// Import and export of ImageContainer: image files, matrices and encoded bytes in, PNG out.
#include <QBuffer>
#include <QByteArray>
#include <QDebug>
#include <QImageReader>
#include <algorithm>
#include <cstring>
#include <opencv2/imgcodecs.hpp>

#include "zq/models/zq_image_container.h"

namespace {

// Compares only the end of the name, ignoring case: "A.TIF" passes, "a.tiff" does not.
bool hasImageExtension(const QString& aPath) {
  for (const char* extension : {".png", ".tif", ".jpeg", ".jpg"}) {
    if (aPath.endsWith(QLatin1String(extension), Qt::CaseInsensitive)) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool ImageContainer::openFile(const QString& aPath) {
  QHash<QString, QString> scratch;
  return openFile(aPath, scratch);
}

// Loads a grey image as a profile if it has 16 bits, or as a picture if it has 8. A wrong
// extension is refused before anything changes; past that check the old content is gone even if
// the file cannot be decoded. A profile is rendered here before returning, while an 8-bit picture
// needs no render to be shown.
bool ImageContainer::openFile(const QString& aPath, QHash<QString, QString>& aMetaData) {
  if (aPath.isEmpty() || !hasImageExtension(aPath)) {
    return false;
  }
  const std::unique_lock<std::mutex> lock = lockForRewrite();
  std::unique_lock<std::mutex> content(mContentMutex);
  clearDataRewriting();
  // The format is recognised from the content, so that a JPEG's entries are read as well.
  QImageReader textReader(aPath);
  for (const QString& key : textReader.textKeys()) {
    mMetaData.insert(key, textReader.text(key));
  }
  // Handed over before the pixels are decoded, so the caller gets the text entries even when the
  // open fails afterwards.
  aMetaData = mMetaData;
  // With this flag alone, colour is reduced to one grey channel and 16-bit depth is kept.
  const cv::Mat matrix = cv::imread(aPath.toUtf8().toStdString(), cv::IMREAD_ANYDEPTH);
  if (matrix.type() == CV_16UC1) {
    openProfileDataRewriting(matrix);
    mFilePath = aPath;
    mNewData = true;
    // Has to follow the open, because the overlay takes the new display size.
    clearOverlayLocked();
    const bool opened = !mSourceMat.empty();
    // renderRendering locks mContentMutex itself, and locking it twice in one thread is not
    // allowed. The render lock it relies on stays held.
    content.unlock();
    renderRendering();
    return opened;
  }
  // An unreadable file gives an empty matrix of this type, which openMat refuses.
  if (matrix.type() == CV_8UC1) {
    return openMatRewriting(matrix);
  }
  qWarning() << "openFile"
             << "unsupported image format type!" << matrix.type();
  return false;
}

bool ImageContainer::openProfileData(const cv::Mat& aMatrix) {
  const std::unique_lock<std::mutex> lock = lockForRewrite();
  std::lock_guard<std::mutex> content(mContentMutex);
  return openProfileDataRewriting(aMatrix);
}

// Needs both locks. A matrix that is empty or not single-channel 16-bit is refused before the
// content changes.
bool ImageContainer::openProfileDataRewriting(const cv::Mat& aMatrix) {
  if (aMatrix.empty() || aMatrix.type() != CV_16UC1) {
    return false;
  }
  takeContentLocked(kProfileSamples, aMatrix.cols, aMatrix.rows);
  mSourceData.clear();
  // Copied row by row, since a matrix that is a region of a larger one has gaps between its rows.
  for (int row = 0; row < aMatrix.rows; ++row) {
    const uint16_t* samples = aMatrix.ptr<uint16_t>(row);
    mSourceData.insert(mSourceData.end(), samples, samples + aMatrix.cols);
  }
  resetRenderedRowsRewriting();
  mSourceMat = cv::Mat(mHeight, mWidth, CV_16UC1, mSourceData.data());
  return true;
}

// Decodes an encoded image into a profile. Only an invalid variant returns false: bytes that
// cannot be decoded leave a profile of 0 × 0 and return true.
bool ImageContainer::openProfileData(const QVariant& aEncodedImage) {
  if (!aEncodedImage.isValid()) {
    return false;
  }
  QByteArray bytes = aEncodedImage.toByteArray();
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  QImage decoded = reader.read();
  // Only a 16-bit grey image holds width 16-bit samples per line: others are converted first.
  if (!decoded.isNull() && decoded.format() != QImage::Format_Grayscale16) {
    decoded = decoded.convertToFormat(QImage::Format_Grayscale16);
  }
  // Locked only after decoding and conversion, which can take long and touch no shared state.
  const std::unique_lock<std::mutex> lock = lockForRewrite();
  std::lock_guard<std::mutex> content(mContentMutex);
  mDecodedImage = decoded;
  mWidth = mDecodedImage.width();
  mHeight = mDecodedImage.height();
  mNewData = true;
  mDataKind = kProfileSamples;
  setScalingRectForSize(mWidth, mHeight);
  mSourceData.clear();
  resetRenderedRowsRewriting();
  if (mDecodedImage.isNull()) {
    mSourceMat.release();
    return true;
  }
  // QImage pads its lines to 4 bytes: 3 samples take 6 bytes but the line has 8. The stride skips
  // the padding, and the clone packs the rows, so that they can go into mSourceData in one piece.
  // constBits avoids the deep copy that bits() could cause.
  mSourceMat = cv::Mat(mHeight, mWidth, CV_16UC1, const_cast<uchar*>(mDecodedImage.constBits()),
                       size_t(mDecodedImage.bytesPerLine()))
                   .clone();
  if (mSourceMat.isContinuous()) {
    const uint16_t* samples = mSourceMat.ptr<uint16_t>(0);
    mSourceData.assign(samples, samples + mSourceMat.total() * size_t(mSourceMat.channels()));
  } else {
    for (int row = 0; row < mSourceMat.rows; ++row) {
      const uint16_t* samples = mSourceMat.ptr<uint16_t>(row);
      mSourceData.insert(mSourceData.end(), samples,
                         samples + size_t(mSourceMat.cols) * size_t(mSourceMat.channels()));
    }
  }
  return true;
}

bool ImageContainer::openMat(const cv::Mat& aMatrix) {
  const std::unique_lock<std::mutex> lock = lockForRewrite();
  std::lock_guard<std::mutex> content(mContentMutex);
  return openMatRewriting(aMatrix);
}

// Needs both locks. An empty matrix is refused before anything changes.
bool ImageContainer::openMatRewriting(const cv::Mat& aMatrix) {
  if (aMatrix.empty()) {
    return false;
  }
  takeContentLocked(kCameraImage, aMatrix.cols, aMatrix.rows);
  // The clone makes the pixels independent of the caller's memory and leaves no gaps between rows,
  // which matToQImage relies on.
  mSourceMat = aMatrix.clone();
  // Display bytes of an earlier render would otherwise stand in for the picture until the next
  // render empties them.
  mDisplayData.clear();
  resetRenderedRowsRewriting();
  // An 8-bit picture is its own display; a wider one shows nothing until its render.
  QImage picture;
  if (mSourceMat.depth() == CV_8U) {
    matToQImage(mSourceMat, picture, QImage::Format_Grayscale8);
  }
  // picture only wraps the memory of mSourceMat. The copy lets the shown image outlive the next
  // open or clear.
  publishImageRendering(picture.copy());
  return true;
}

// Wraps the matrix without copying, so the image is valid only as long as the matrix memory and
// the rows must be contiguous. Formats other than 8-bit grey are taken as 2 bytes per pixel, and
// their swap changes the matrix itself.
void ImageContainer::matToQImage(const cv::Mat& aMatrix, QImage& aImage,
                                 QImage::Format aFormat) const {
  if (aFormat == QImage::Format_Grayscale8) {
    aImage = QImage(aMatrix.data, aMatrix.cols, aMatrix.rows, aMatrix.cols, aFormat);
    return;
  }
  aImage = QImage(aMatrix.data, aMatrix.cols, aMatrix.rows, 2 * aMatrix.cols, aFormat);
  // Qt swaps only into a copy of an external buffer: the swapped lines go back into the bytes.
  const QImage swapped = aImage.rgbSwapped();
  // The two line lengths can differ by padding: 3 pixels take 6 bytes here but 8 in an image
  // aligned by Qt. The shorter one keeps the copy inside both.
  const int lineBytes = std::min(swapped.bytesPerLine(), aImage.bytesPerLine());
  for (int y = 0; y < aImage.height(); ++y) {
    std::memcpy(aMatrix.data + size_t(y) * size_t(aImage.bytesPerLine()), swapped.constScanLine(y),
                size_t(lineBytes));
  }
}

// Writes either the shown picture or the held data, with the texts embedded. The extension is
// added, not replaced: "a.tif" becomes "a.tif.png". With nothing to export the image stays null
// and saving returns false.
bool ImageContainer::exportToFile(const QString& aPath,
                                  const QVector<QPair<QString, QString>>& aTexts, int aQuality,
                                  bool aDisplayImage) {
  QString fileName = aPath;
  if (!fileName.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)) {
    fileName += QLatin1String(".png");
  }
  QImage image;
  if (aDisplayImage) {
    // getDisplayImage takes the content lock itself, so it is called without holding it.
    image = getDisplayImage().copy();
  } else {
    std::lock_guard<std::mutex> lock(mContentMutex);
    if (mDataKind == kProfileSamples) {
      if (!mSourceData.empty()) {
        // The copy is made under the lock, so that the slow PNG encoding can run without it while
        // appends continue. Samples keep their full 16 bits.
        image = QImage(reinterpret_cast<const uchar*>(mSourceData.data()), mWidth, mHeight,
                       2 * mWidth, QImage::Format_Grayscale16)
                    .copy();
      }
    } else if (!mSourceMat.empty()) {
      image = QImage(mSourceMat.data, mSourceMat.cols, mSourceMat.rows, mSourceMat.cols,
                     QImage::Format_Grayscale8)
                  .copy();
    }
  }
  for (const auto& text : aTexts) {
    image.setText(text.first, text.second);
  }
  const bool saved = image.save(fileName, "PNG", aQuality);
  qDebug() << "exportToFile" << saved << fileName << aQuality << aDisplayImage << aTexts;
  return saved;
}
