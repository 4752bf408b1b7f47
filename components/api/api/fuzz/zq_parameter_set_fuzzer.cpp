// libFuzzer target: any bytes as a JSON parameter-set file, or (input starting with "L") as a
// legacy image, into a sensor's parameter set, which is then applied to a recording sensor and
// written again. Nothing may crash or leak; a set read from JSON must write and read back.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "api_manager/sensor/parameter_set/zq_api_legacy_parameter_set.h"
#include "api_manager/sensor/parameter_set/zq_api_sensor_parameter_set.h"
#include "zq/base/io/zq_memory_stream.h"
#include "zq/serial/json/zq_json_object_writer.h"
#include "zq/serial/json/zq_json_value_reader.h"
#include "zq_recording_sensor.h"

namespace {

using namespace zq;

// The interpreted fields of the image, so that short inputs reach them: offset and width.
constexpr unsigned sFields[][2] = {
    {171452, 4}, {171456, 4}, {173396, 1}, {173397, 1},  {173398, 1}, {173404, 2},
    {173406, 1}, {175454, 1}, {177776, 2}, {177778, 2},  {178048, 6}, {187300, 1},
    {187304, 4}, {187308, 4}, {187350, 2}, {187352, 2},  {187354, 2}, {187356, 2},
    {187358, 2}, {187360, 2}, {187362, 8}, {187380, 64}, {249592, 4}, {249596, 4},
    {255530, 4}, {255534, 2}, {255536, 2}, {255538, 2},  {257545, 1}, {257547, 1},
    {257548, 1}, {273004, 2}, {273006, 2}, {273008, 12}, {277108, 8}, {277122, 1},
};

std::string write(const SApiSensorParameterSet& set, bool& written) {
  CMemoryStream output(0u);
  CJsonObjectWriter writer(&output);
  written = ZQ_SUCCEEDED(writer.serialize(&set));
  unsigned long long length = 0;
  output.getLength(length);
  return std::string(reinterpret_cast<const char*>(output.getBuffer()), length);
}

void fuzzJson(const uint8_t* data, size_t size) {
  CMemoryStream input(data, static_cast<unsigned>(size));
  CJsonValue value;
  if (ZQ_FAILED(CJsonValueReader::parse(&input, value))) return;
  SApiSensorParameterSet set;
  set.setRoiLimit(4);
  const std::string before = [&] {
    bool ok = false;
    return write(set, ok);
  }();
  test::CRecordingSensor sensor;
  sensor.mRecording = false;
  if (set.set(value) != ApiErrorCode_Success) {
    bool ok = false;
    if (write(set, ok) != before) std::abort();  // a refused file changes nothing
    return;
  }
  (void)set.apply(sensor);
  bool written = false;
  const std::string text = write(set, written);
  // Doubles beyond what the writer can read back are refused by it; all else must round-trip.
  if (!written) return;
  CMemoryStream again(reinterpret_cast<const unsigned char*>(text.data()),
                      static_cast<unsigned>(text.size()));
  CJsonValue reread;
  SApiSensorParameterSet copy;
  copy.setRoiLimit(4);
  if (ZQ_FAILED(CJsonValueReader::parse(&again, reread)) ||
      copy.set(reread) != ApiErrorCode_Success) {
    std::abort();
  }
}

void fuzzLegacy(const uint8_t* data, size_t size) {
  CApiLegacyParameterSet source;
  unsigned char* image = source.getImage();
  size_t used = 0;
  for (const auto& field : sFields) {
    for (unsigned i = 0; i < field[1] && used < size; ++i) image[field[0] + i] = data[used++];
  }
  // A const pointer: the other constructor makes an empty writable stream.
  CMemoryStream input(static_cast<const unsigned char*>(image), CApiLegacyParameterSet::sImageSize);
  CApiLegacyParameterSet legacy;
  if (legacy.loadFromStream(&input) != ApiErrorCode_Success) std::abort();
  SApiSensorParameterSet set;
  (void)set.setFromLegacyParameterSet(legacy);
  test::CRecordingSensor sensor;
  sensor.mRecording = false;
  (void)set.apply(sensor);
  bool written = false;
  (void)write(set, written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  if (size > 0 && data[0] == 'L') {
    fuzzLegacy(data + 1, size - 1);
  } else {
    fuzzJson(data, size);
  }
  return 0;
}
