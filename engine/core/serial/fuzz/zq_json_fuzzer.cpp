// libFuzzer target: any bytes through the JSON reader, the tree builder and
// the deserializer into the tests' described object of every property type;
// what deserialises and writes back must read again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zq/base/io/zq_memory_stream.h"
#include "zq/serial/json/zq_json_object_writer.h"
#include "zq/serial/json/zq_json_value_object_deserializer.h"
#include "zq/serial/json/zq_json_value_reader.h"
#include "zq_test_classes.h"

namespace zq::fuzz {

// Hexadecimal strings and object pointers are written but not read back, so
// the re-read skips them.
class CReReadMapper : public CDefaultPropertyMapper {
 public:
  CPropertyRef getPropertyByKey(CObject* object, const std::string& key) const override {
    if (key == "hex" || key == "hexList" || key == "pointer") return CPropertyRef();
    return CDefaultPropertyMapper::getPropertyByKey(object, key);
  }
};

}  // namespace zq::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zq;
  if (size > 0xFFFFFFFFu) return 0;
  CMemoryStream input(static_cast<const unsigned char*>(data), static_cast<unsigned>(size));
  CJsonValue value(true);
  const TStatus parsed = CJsonValueReader::parse(&input, value);
  if (ZQ_FAILED(parsed) && value.mType != CJsonValue::eNull) std::abort();
  if (ZQ_FAILED(parsed) || value.mType != CJsonValue::eObject) return 0;

  test::STestAll root;
  root.mLevel = test::ETestLevel::Info;  // an unset enum cannot be written
  const CDefaultPropertyMapper mapper;
  if (ZQ_FAILED(CJsonValueObjectDeserializer().deserialize(value, &root, &mapper))) return 0;

  CMemoryStream output(0u);
  CJsonObjectWriter writer(&output);
  // Numbers beyond the double range read as infinities, which are refused.
  if (ZQ_FAILED(writer.serialize(&root))) return 0;
  unsigned long long length = 0;
  output.getLength(length);
  CMemoryStream again(output.getBuffer(), static_cast<unsigned>(length));
  CJsonValue reread;
  if (ZQ_FAILED(CJsonValueReader::parse(&again, reread))) std::abort();
  test::STestAll copy;
  const fuzz::CReReadMapper reReadMapper;
  if (ZQ_FAILED(CJsonValueObjectDeserializer().deserialize(reread, &copy, &reReadMapper))) {
    std::abort();
  }
  return 0;
}
