/*
 * Translates between external keys and member names: "help" becomes "mHelp" for the lookup, and
 * "mHelp" becomes "help" again.
 */
#include "zq/object/zq_property_mapper.h"

#include <cctype>
#include <cstring>

#include "zq/object/zq_object.h"

namespace zq {

CPropertyRef CDefaultPropertyMapper::getPropertyByKey(CObject* object,
                                                      const std::string& key) const {
  // The 64-byte buffer also holds the 'm' and the terminator, so sMaxKeyLength must not exceed 62.
  if (object == nullptr || key.size() > sMaxKeyLength) return CPropertyRef();
  char memberName[64];
  memberName[0] = 'm';
  std::memcpy(memberName + 1, key.data(), key.size());
  memberName[key.size() + 1] = '\0';
  memberName[1] = static_cast<char>(std::toupper(static_cast<unsigned char>(memberName[1])));
  return object->getProperty(memberName);
}

void CDefaultPropertyMapper::getSerializedName(const char* memberName, std::string& name) {
  name.clear();
  if (memberName == nullptr || memberName[0] == '\0') return;
  // Drops the first character whatever it is, so "m" alone gives an empty name.
  name.assign(memberName + 1);
  if (!name.empty()) {
    name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
  }
}

}  // namespace zq
