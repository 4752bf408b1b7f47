#pragma once
// Reads a GVSP file leader behind its generic fields. Stateless; any thread.

#include <cstdint>

#include "zq/base/zq_status.h"

namespace zq {

class CMemoryStream;

class CGEVFilePacketReader {
 public:
  CGEVFilePacketReader() = delete;

  // Starts behind the reserved word and payload type. The name points into the
  // stream's buffer (valid as long as the packet) and the stream is left at its
  // start. StatusSyntaxError when no zero byte ends the name; the outputs then stay zero.
  ZQ_NODISCARD static TStatus readLeaderPacketAdditionalData(CMemoryStream& stream,
                                                             uint64_t& timestamp,
                                                             uint64_t& fileSize,
                                                             const char*& fileName);
};

}  // namespace zq
