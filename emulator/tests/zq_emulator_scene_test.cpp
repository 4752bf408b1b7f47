/*
 * Checks the emulated scene and the sensor built on it, without any network. The first two tests
 * ask the scene directly: its look-up table is read back as raw bytes and compared with its row
 * and height conversions, then the laser line is followed through a whole period. The other two
 * build a sensor from a model and read its registers, features and files. A model is adjusted
 * before the sensor that is to show the change is constructed.
 */
#include "zq/emulator/zq_emulator_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "zq/emulator/zq_emulated_sensor.h"

namespace zq {
namespace {

// Points lie row by row, three floats each, so column 5 of row 1 at width 2048 starts (2048 + 5) *
// 12 = 24636 bytes after start. The copy is needed because start is 62 for the default header,
// which is not a multiple of 4.
float tableValue(const std::vector<uint8_t>& table, size_t start, size_t width, size_t column,
                 size_t row, int axis) {
  float v;
  std::memcpy(&v, &table[start + ((row * width + column) * 3 + size_t(axis)) * 4], 4);
  return v;
}

TEST(EmulatorSceneTest, TheDefaultTableCoversTheImagerWithTheSensorsOptics) {
  const SEmulatorModel model;
  const CEmulatorScene scene(model);
  EXPECT_EQ(scene.getTableHeight(), model.mHeightMax);
  const std::vector<uint8_t> table = scene.buildLookUpTable();
  ASSERT_EQ(table.size(), scene.getLookUpTableSize());
  // Reads up to the first zero byte, so the text must be terminated inside the table.
  const std::string header(reinterpret_cast<const char*>(table.data()));
  EXPECT_EQ(header, "LUTWIDTH:2048;LUTHEIGHT:1024;MIDVIEW_X:1024;MIDVIEW_Y:512;");
  const size_t start = header.size() + 4;
  ASSERT_EQ(table.size(), start + size_t(2048) * 1024 * 12);
  // z grows with the row over the measurement range (40 mm, centred), y along the columns.
  EXPECT_LT(tableValue(table, start, 2048, 1024, 0, 2), -20.0f);
  EXPECT_GT(tableValue(table, start, 2048, 1024, 1023, 2), 20.0f);
  for (size_t row = 1; row < 1024; row += 37) {
    EXPECT_GT(tableValue(table, start, 2048, 5, row, 2),
              tableValue(table, start, 2048, 5, row - 1, 2));
    EXPECT_LT(tableValue(table, start, 2048, 9, row, 1),
              tableValue(table, start, 2048, 10, row, 1));
    // The scene's rows and heights are the table's.
    const double z = tableValue(table, start, 2048, 700, row, 2);
    EXPECT_NEAR(scene.rowOfHeight(z), double(row), 1e-3);
    EXPECT_EQ(tableValue(table, start, 2048, 700, row, 0), 0.0f);  // no X data
  }
}

TEST(EmulatorSceneTest, TheLineStaysOnTheImagerAndTheObjectsPass) {
  const SEmulatorModel model;
  const CEmulatorScene scene(model);
  double low = 1e9, high = -1e9;
  for (uint64_t k = 0; k < CEmulatorScene::sPeriodProfiles; ++k) {
    for (uint32_t c = 0; c < model.mWidthMax; c += 5) {
      const double row = scene.lineRow(c, k);
      low = std::min(low, row);
      high = std::max(high, row);
    }
  }
  EXPECT_GE(low, 0.0);
  EXPECT_LT(high, double(model.mHeightMax - 1));
  // Rows grow with height, so the lowest row is the bare plane and the highest the top of the
  // ramp.
  EXPECT_NEAR(scene.heightAtRow(low), CEmulatorScene::sPlaneZ, 1e-9);
  EXPECT_NEAR(scene.heightAtRow(high), CEmulatorScene::sPlaneZ + CEmulatorScene::sRampHeight, 1e-9);
}

// Returns 0 for an unknown name, which callers must rule out before reading.
uint32_t featureAddress(const CEmulatedSensor& sensor, const char* name) {
  const SEmulatorFeature* f = sensor.getFeatureTable().find(name);
  return f ? f->mAddress : 0;
}

TEST(EmulatorSceneTest, TemperaturesDriftSlowlyFromTheirStartingValues) {
  SEmulatorModel model;
  CEmulatedSensor sensor(model, {}, 0x7F000002, 0);
  const uint32_t address = featureAddress(sensor, "TemperatureValue");
  ASSERT_NE(address, 0u);
  auto at = [&](uint64_t ms) {
    sensor.tick(ms);
    const uint32_t bits = sensor.readRegister(address);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
  };
  EXPECT_FLOAT_EQ(at(0), 38.5f);
  const float later = at(10 * 60000);
  // The bounds leave the drift's course open but demand a visible change.
  EXPECT_GT(std::fabs(later - 38.5f), 0.3f);
  EXPECT_LT(std::fabs(later - 38.5f), 2.0f * model.mTemperatureDrift);
  EXPECT_LT(std::fabs(at(10 * 60000 + 1000) - later), 0.05f);  // slowly
  model.mTemperatureDrift = 0;
  CEmulatedSensor still(model, {}, 0x7F000002, 0);
  still.tick(10 * 60000);
  const uint32_t bits = still.readRegister(address);
  float value;
  std::memcpy(&value, &bits, 4);
  EXPECT_FLOAT_EQ(value, 38.5f);
}

TEST(EmulatorSceneTest, AModelWithoutRegionFeaturesStreamsTheWholeImager) {
  SEmulatorModel model;
  model.mOmittedFeatures = {"RegionSelector", "RegionMode"};
  CEmulatedSensor sensor(model, {}, 0x7F000002, 0);
  EXPECT_EQ(sensor.getInteger("Width"), int64_t(model.mWidthMax));
  // Four bytes per column are a 16-bit profile value and two 8-bit components; 308 is 8 bytes
  // ahead of a 300-byte extended-data record.
  EXPECT_EQ(sensor.getInteger("PayloadSize"), int64_t(4 * model.mWidthMax + 308));
  EXPECT_EQ(sensor.getFile("LUT").size(), CEmulatorScene(model).getLookUpTableSize());
}

}  // namespace
}  // namespace zq
