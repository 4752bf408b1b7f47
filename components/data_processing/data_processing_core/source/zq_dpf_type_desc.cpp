/*
 * Derives a type's id from its name as a CRC-32, so equal names give equal ids; a null name gives
 * 0.
 */
#include "zq/data_processing/zq_dpf_type_desc.h"

#include <cstring>

#ifdef ZQ_DPF_HAVE_ZLIB
#include <zlib.h>
#else
#include "zq/base/zq_math_i.h"
#endif

namespace zq {

uint32_t getDPFTypeId(const char* name) {
  if (name == nullptr) return 0;
  const size_t length = std::strlen(name);
#ifdef ZQ_DPF_HAVE_ZLIB
  return static_cast<uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(name), static_cast<uInt>(length)));
#else
  return CMathI::calculateCrc32(name, length);
#endif
}

}  // namespace zq
