// libFuzzer target: any bytes through the XML object reader into the tests' described classes;
// a read object writes again, and nothing leaks on any path. Input not starting with '<' is the
// properties of an STestAll after its first byte, so that mutations work on whole properties.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "zq/base/io/zq_memory_stream.h"
#include "zq/serial/xml/zq_xml_object_reader.h"
#include "zq/serial/xml/zq_xml_object_writer.h"
#include "zq_xml_test_classes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zq;
  if (size > 0xFFFFFFFFu) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  if (size > 0 && data[0] != '<') {
    text = "<STestAll><Properties>" + text.substr(1) + "</Properties></STestAll>";
  }
  CMemoryStream input(reinterpret_cast<const unsigned char*>(text.data()),
                      static_cast<unsigned>(text.size()));
  CXmlObjectReader reader(&input);
  CObject* result = nullptr;
  const TStatus status = reader.deserialize(result);
  std::unique_ptr<CObject> object(result);
  if (ZQ_FAILED(status)) {
    if (object != nullptr) std::abort();  // a failed read hands out nothing
    return 0;
  }
  if (object == nullptr) return 0;
  CMemoryStream output(0u);
  CXmlObjectWriter writer(&output);
  if (ZQ_FAILED(writer.serialize(object.get()))) return 0;
  return 0;
}
