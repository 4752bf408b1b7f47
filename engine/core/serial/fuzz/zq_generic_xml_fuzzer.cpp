// libFuzzer target: any bytes through the generic XML reader with a mapper whose tags are the
// member names without their "m"; nothing leaks on any path.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "zq/base/io/zq_memory_stream.h"
#include "zq/serial/xml/zq_generic_xml_object_reader.h"
#include "zq_xml_test_classes.h"

namespace zq::fuzz {

class CTagMapper : public CGenericXmlObjectReader::ITagObjectMapper {
 public:
  const CClassDesc* getClassDescByTag(const char* tag) override {
    if (std::strcmp(tag, "ProductModelParameters") == 0) return test::SXmlProductModel::classDesc();
    if (std::strcmp(tag, "Holder") == 0) return test::SXmlValueHolder::classDesc();
    if (std::strcmp(tag, "All") == 0) return test::STestAll::classDesc();
    if (std::strcmp(tag, "Abstract") == 0) return test::STestAbstract::classDesc();
    return nullptr;
  }
  CPropertyRef getPropertyByTag(CObject* object, const char* tag) override {
    return object->getProperty(("m" + std::string(tag)).c_str());
  }
  CPropertyRef getPropertyByAttribute(const CObject* object, const char* attribute) override {
    return object->getProperty(("m" + std::string(attribute)).c_str());
  }
};

}  // namespace zq::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zq;
  if (size > 0xFFFFFFFFu) return 0;
  CMemoryStream input(static_cast<const unsigned char*>(data), static_cast<unsigned>(size));
  fuzz::CTagMapper mapper;
  CObject* root = nullptr;
  const TStatus status = CGenericXmlObjectReader::parse(&input, &mapper, root);
  std::unique_ptr<CObject> object(root);
  if (ZQ_FAILED(status) && object != nullptr) std::abort();  // a failed read hands out nothing
  return 0;
}
