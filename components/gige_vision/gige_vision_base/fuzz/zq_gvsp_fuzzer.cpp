// libFuzzer target: any datagram through the GVSP header reader and the leader and trailer
// readers of every payload type; none goes beyond the datagram.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "zq/base/io/zq_memory_stream.h"
#include "zq/gev/channels/stream_channel/zq_gev_file_packet_reader.h"
#include "zq/gev/channels/stream_channel/zq_gev_image_packet_reader.h"
#include "zq/gev/channels/stream_channel/zq_gev_raw_pcog_packet_reader.h"
#include "zq/gev/channels/stream_channel/zq_gev_stream_channel_packet_reader.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

unsigned long long positionOf(const zq::CMemoryStream& stream) {
  unsigned long long position = 0;
  stream.getPosition(position);
  return position;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  using namespace zq;
  // Larger inputs are dropped: a UDP length field has 16 bits, and the limit keeps the cast to
  // unsigned lossless.
  if (size > 0xFFFF) return 0;
  // The block has exactly the datagram's size (one byte if empty), so a read past the end leaves
  // the allocation, where AddressSanitizer can report it.
  std::unique_ptr<unsigned char[]> packet(new unsigned char[size == 0 ? 1 : size]);
  if (size != 0) std::memcpy(packet.get(), bytes, size);
  const unsigned char* data = packet.get();
  CMemoryStream stream(data, static_cast<unsigned>(size));
  SStreamChannelPacketHeaderExtended header;
  if (ZQ_FAILED(CGEVStreamChannelPacketReader::readPacketHeader(stream, header))) return 0;
  // Taken from the stream instead of a constant, so it follows however many bytes the header
  // reader consumed.
  const unsigned long long start = positionOf(stream);
  check(start <= size);
  // Puts the stream back behind the header; without it a reader would start wherever the previous
  // one stopped, even after a failure.
  auto rewind = [&] { stream.seek(AStream::SeekBegin, static_cast<long long>(start)); };
  SGEVImageLeaderPacketData imageLeader;
  (void)CGEVImagePacketReader::readLeaderPacketAdditionalData(stream, imageLeader);
  rewind();
  SGEVImageTrailerPacketData imageTrailer;
  (void)CGEVImagePacketReader::readTrailerPacketAdditionalData(stream, imageTrailer);
  rewind();
  SGEVRawPCOGLeaderPacketData rawLeader;
  (void)CGEVRawPCOGPacketReader::readLeaderPacketAdditionalData(stream, rawLeader);
  rewind();
  SGEVRawPCOGTrailerPacketData rawTrailer;
  (void)CGEVRawPCOGPacketReader::readTrailerPacketAdditionalData(stream, rawTrailer);
  rewind();
  uint16_t reserved = 0;
  uint16_t payloadType = 0;
  // The file leader is read in two steps on the same stream: its own fields follow these two, so
  // there is no rewind in between.
  if (ZQ_SUCCEEDED(CGEVStreamChannelPacketReader::readLeaderPacketHeaderAdditionalData(
          stream, reserved, payloadType))) {
    uint64_t timestamp = 0;
    uint64_t fileSize = 0;
    const char* name = nullptr;
    if (ZQ_SUCCEEDED(CGEVFilePacketReader::readLeaderPacketAdditionalData(stream, timestamp,
                                                                          fileSize, name))) {
      const char* end = reinterpret_cast<const char*>(data + size);
      // The name points into the datagram, so its terminating zero must lie there too; a name
      // running up to the last byte without one has to be refused. Testing name < end first keeps
      // the length given to memchr positive.
      check(name < end && std::memchr(name, 0, static_cast<size_t>(end - name)) != nullptr);
    }
  }
  check(positionOf(stream) <= size);
  return 0;
}
