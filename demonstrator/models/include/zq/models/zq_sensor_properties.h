/*
 * Ties the rows of a DataContainer to one sensor handle: panel values go out through setParameter,
 * and readBackRoi brings the sensor's region back into the panel. Each parameter is named by an
 * EParameter, which converts between a plain number, an id and its text. Values the GUI asks for
 * are cached in members, so the inline getters answer without a call to the sensor and QML can
 * read several of them as properties. Hand over the SensorInterface before making changes that
 * have to stop a running acquisition.
 */
#pragma once
// SensorProperties: one connected sensor's parameter panel — its vocabulary, the mapping of every
// row to the C interface, preset parameter sets and the address change. Thread-bound: built on
// the thread that connects the sensor, then used on the GUI thread only; it has no lock.

#include <QFileInfoList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "zq/models/zq_data_container.h"
#include "zq_api.h"

// A forward declaration is enough because this header only stores and passes a pointer; a source
// file that calls the class needs its full definition.
class SensorInterface;

// The ids of the panel's parameters, each knowing its name; the names come from the one
// declaration text of the entries.
#define ZQ_DECLARE_PARAMETERS(...)                                               \
  class EParameter {                                                             \
   public:                                                                       \
    enum _enumerated : int { __VA_ARGS__ };                                      \
    static constexpr const char* sDeclaration = #__VA_ARGS__;                    \
    constexpr EParameter(_enumerated aValue) : mValue(aValue) {}                 \
    constexpr operator _enumerated() const { return mValue; }                    \
    /* Throws std::runtime_error "EParameter::_from_index: invalid argument". */ \
    static EParameter _from_index(std::size_t aIndex);                           \
    /* The first entry with that value, else none. */                            \
    static std::optional<EParameter> _from_integral_nothrow(int aValue);         \
    const char* _to_string() const;                                              \
    static constexpr std::size_t _size() { return ParameterEnd + 1; }            \
                                                                                 \
   private:                                                                      \
    _enumerated mValue;                                                          \
  };
// The values run without gaps from 0 to ParameterEnd, which is 55, so _size() is 56; Gain, for
// example, is 7. ParameterEnd has to stay last because _size() is derived from it, and an entry
// inserted in the middle shifts the number of each one after it, which matters wherever a number
// was stored. The same text becomes sDeclaration, with line breaks reduced to single spaces and
// the "= 0" still in it, so code that takes names from it has to cut that part off.
ZQ_DECLARE_PARAMETERS(ParameterUndefined = 0, ExposureTimeAmount, ExposureTimeSelection,
                      ExposureDurationValue, ExposureMergeMode, ExposureMergeModeOptimalType,
                      ExposureMergeModeOptimalValue, Gain, ReflectionFilterAlgorithm, RoiFull, RoiX,
                      RoiWidth, RoiY, RoiHeight, HorizontalBinning, VerticalBinning, LaserPower,
                      LaserMode, LaserBrightness, ZMapLateral, ZMapVertical, TransportResolution,
                      XEnhancement, TiltCorrectionPitch, TiltCorrectionYaw, PacketSize,
                      PacketTimeout, StartTriggerSource, StartTriggerState, StartTriggerMode,
                      DataTriggerMode, DataTriggerInternalFrequency, DataTriggerExternalSource,
                      DataTriggerExternalDivider, DataTriggerExternalDelay, DataTriggerExternalMode,
                      SensorOriginX, SensorOriginY, FluxinoMode, PrecidoMode, ClarivoEnable,
                      ClarivoPreset, Clarivo3DDataGenerationMode, ClarivoAlgorithm, MeanFilter,
                      MeanFilter_X, MeanFilter_Y, MedianFilter, MedianFilter_X, MedianFilter_Y,
                      ExportPath, ExportProfile, ExportIntensity, ExportLlt, ExportPointCloud,
                      ParameterEnd)
#undef ZQ_DECLARE_PARAMETERS

// The base folder of the demonstrator's data folders.
std::string getKorvanePath();

// The origin and binning properties have a NOTIFY signal, so code that changes one of those
// members must also emit its signal or QML keeps the old number. The other six properties have
// none: a QML binding does not follow their later changes.
class SensorProperties : public QObject {
  Q_OBJECT
  Q_PROPERTY(int roiOriginX READ getROIOriginX NOTIFY roiOriginXChanged)
  Q_PROPERTY(int roiOriginY READ getROIOriginY NOTIFY roiOriginYChanged)
  Q_PROPERTY(int binningX READ getBinningX NOTIFY binningXChanged)
  Q_PROPERTY(int binningY READ getBinningY NOTIFY binningYChanged)
  Q_PROPERTY(int maxDimensionX READ getMaxDimensionX)
  Q_PROPERTY(int maxDimensionY READ getMaxDimensionY)
  Q_PROPERTY(int measurementRangeMin READ getMeasurementRangeMin)
  Q_PROPERTY(int measurementRangeMax READ getMeasurementRangeMax)
  Q_PROPERTY(int sensorOriginX READ getSensorOriginX)
  Q_PROPERTY(int sensorOriginY READ getSensorOriginY)

 public:
  // Everything is 0 until the bounds are filled, and maxDimensionX and maxDimensionY pass that 0
  // on. Code that rounds a region to a step must rule out 0 before it divides.
  struct SRoiBounds {
    int32_t mWidthStep = 0;
    int32_t mHeightStep = 0;
    int32_t mMaxWidth = 0;
    int32_t mMaxHeight = 0;
  };

  enum EParameterSet { LiveImage2D = 1, Snapshot3D = 2, RepeatSnapshot3D = 3 };

  static const std::array<QString, 3> sReflectionFilterAlgorithmNames;

  SensorProperties(ZQSensor* sensor, const QString& exportPath);
  ~SensorProperties() override;

  // The sensor interface that owns this object; the stop and restart around a change go through
  // it. Borrowed; null (no acquisition known to run) until set.
  void setSensorInterface(SensorInterface* aSensorInterface) {
    mSensorInterface = aSensorInterface;
  }

  bool initParameters(DataContainer* container);
  DataContainer* getDataContainer() { return mDataContainer; }

  int getROIOriginX() const { return mRoiOriginX; }
  int getROIOriginY() const { return mRoiOriginY; }
  int getBinningX() const { return mBinningX; }
  int getBinningY() const { return mBinningY; }
  int getMaxDimensionX() const { return mRoiBounds.mMaxWidth; }
  int getMaxDimensionY() const { return mRoiBounds.mMaxHeight; }
  int getMeasurementRangeMin() const { return mMeasurementRangeMin; }
  int getMeasurementRangeMax() const { return mMeasurementRangeMax; }
  int getSensorOriginX() const { return mSensorOriginX; }
  int getSensorOriginY() const { return mSensorOriginY; }
  // Hands out the member itself, not a copy: a kept reference shows later changes and must not
  // outlive this object.
  const SRoiBounds& getROIBounds() const { return mRoiBounds; }

  void setSensorSeries(std::string aSeries) { mSensorSeries = std::move(aSeries); }
  std::string getSensorSeries() const { return mSensorSeries; }
  void setSensorPartNumber(std::string aPartNumber) { mSensorPartNumber = std::move(aPartNumber); }
  std::string getSensorPartNumber() const { return mSensorPartNumber; }

  void getZmapDimensions(unsigned& width, float& first, float& second, float& third);
  QPoint getOriginPoint();
  bool getMeanFilter(unsigned& width, unsigned& height);
  bool getMedianFilter(unsigned& width, unsigned& height);
  // The four flags share one type, so swapping two of them still compiles; keep the order profile,
  // intensity, llt, point cloud. The path comes back by reference, so copy it if it has to be
  // kept.
  const QString& getExportStates(bool& profile, bool& intensity, bool& llt, bool& pointCloud);
  void onTerminalPrint(const QString& text);
  void getActualState();
  QFileInfoList getFluxinoFileList();

  // The mapping between panel values and the C interface.
  int setParameter(EParameter id, const std::string& value);
  void setAllParameterValues();
  // Each origin is followed by its own extent, unlike QRect, which takes both origins first. The
  // region QRect(100, 50, 640, 480) is therefore setRoi(100, 640, 50, 480); all four are plain
  // int, so the compiler does not catch a mix-up. showRoi uses the same order.
  int setRoi(int x, int width, int y, int height);
  // Shows the sensor's region in the panel and updates the origins; answers GetROI's status.
  int readBackRoi();
  // QRect's right() and bottom() are inclusive: with x 100 and width 640, right() is 739, so use
  // width() for sizes.
  QRect getROI() const;
  int setExposureTime(int time);
  void setAcquisitionState(bool acquiring, bool liveImage);
  void setPointCloudMode(bool pointCloud);
  int configureImageAquisition(ImageAquisitionType type);
  std::pair<float, float> getResolutionZmap() const;
  int setMetaDataExportEnabled(bool enabled) const;

  // Preset parameter sets and the address change.
  int loadParameterSet(EParameterSet set) const;
  // The port has 16 bits, so a larger int is cut down without an error: 70000 would arrive as
  // 4464. Check the range before the call.
  int setAddress(const char* ip, unsigned short port);

 signals:
  void terminalPrint(QString aText);
  void roiOriginXChanged(int newROIOriginX);
  void roiOriginYChanged(int newROIOriginY);
  void binningXChanged(int newBinningX);
  void binningYChanged(int newBinningY);

 public slots:
  // The slot receives no argument, so the changed row has to be found from the container's state,
  // for instance where a value differs from its last value.
  void onParameterValueChanged();

 private:
  void initStaticParameters();
  void initClarivoPresets();
  void buildPanel();
  int setRoiComponent(EParameter id, int value);
  int setFluxinoMode(int value);
  int setStartTrigger(EParameter id, int value);
  int setExternalTrigger(EParameter id, int value);
  void showRoi(int x, int width, int y, int height, bool full);
  void readClarivoPreset();
  void setBinning(EParameter id, int mode);

  // These two pointers have no initial value here, unlike the other plain members, so the
  // constructor must set both before anything reads them.
  ZQSensor* mSensor;
  DataContainer* mDataContainer;
  std::string mSensorSeries;
  std::string mSensorPartNumber;
  bool mOwnsDataContainer = true;
  uint32_t mZmapWidth = 0;
  std::array<float, 3> mZmapDimensions{0.0F, 0.0F, 0.0F};
  int mExposureIndex = 0;
  int mExposureTimeCount = 4;
  double mExposureDurationMin = 0.1;
  double mExposureDurationMax = 10.0;
  // The flag and the sizes are separate: the sizes start at 5 while the filter is off, so a
  // nonzero size does not mean that it is on. The median filter's members follow the same pattern.
  bool mMeanFilterEnabled = false;
  uint32_t mMeanFilterX = 5;
  uint32_t mMeanFilterY = 5;
  bool mMedianFilterEnabled = false;
  uint32_t mMedianFilterX = 5;
  uint32_t mMedianFilterY = 5;
  QString mExportPath;
  bool mExportProfile = false;
  bool mExportIntensity = false;
  bool mExportLlt = false;
  bool mExportPointCloud = false;
  SRoiBounds mRoiBounds;
  int mRoiOriginX = 0;
  int mRoiOriginY = 0;
  // Starts at 0, not 1, so it cannot serve as a divisor until a binning has been stored.
  int mBinningX = 0;
  int mBinningY = 0;
  int mMeasurementRangeMin = 0;
  int mMeasurementRangeMax = 0;
  int mSensorOriginX = 0;
  int mSensorOriginY = 0;
  bool mXEnhancementAvailable = false;
  QStringList mClarivoPresetNames;
  QStringList mClarivoPresetPaths;
  SensorInterface* mSensorInterface = nullptr;
};
