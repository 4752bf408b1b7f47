#pragma once
// The descriptor of one sample type: name, id (zlib's CRC-32 of the name), payload size and
// the function that ends a payload's life in place (drops its buffer references). Static
// instances, built once; read-only afterwards.

#include <cstdint>

namespace zq {

struct CDPFTypeDesc {
  const char* mName = nullptr;
  uint32_t mId = 0;
  uint32_t mSize = 0;
  void (*mDestructInPlace)(void* payload) = nullptr;
};

// The type id of a name: CRC-32 (reflected, polynomial 0xEDB88320) of its characters.
uint32_t getDPFTypeId(const char* name);

// The descriptor of a sample structure T named name: T's size, its destructor in place.
template <typename T>
CDPFTypeDesc makeDPFTypeDesc(const char* name) {
  return CDPFTypeDesc{name, getDPFTypeId(name), static_cast<uint32_t>(sizeof(T)),
                      [](void* payload) { static_cast<T*>(payload)->~T(); }};
}

}  // namespace zq
