// libFuzzer target: any bytes as an enciphered container for every expected type; and any bytes
// as a payload, enciphered in both versions, which must open again to the same bytes. Nothing
// may crash or leak.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "zq/algorithmics/zq_decryptionManager.h"
#include "zq/algorithmics/zq_encryptionManager.h"
#include "zq_fuzz_keys.h"

using namespace zq::algorithmics;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::installKeys();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> input(data, data + size);
  std::vector<uint8_t> plain;
  for (int expected = 0; expected <= 3; ++expected) {
    ZQDecryptionManager reader(static_cast<ZQAppKeyTypes::eType>(expected));
    reader.useKeys(true, true);
    (void)reader.decryptData(input, plain);
  }
  if (size == 0) return 0;
  // The first byte picks the version and type of the round trip.
  const auto version = (data[0] & 1) ? ZQEncryptionManager::eV2 : ZQEncryptionManager::eV1;
  const auto type = static_cast<ZQAppKeyTypes::eType>(1 + (data[0] >> 1) % 3);
  std::vector<uint8_t> payload(input);
  // A version-1 payload is recognised by its closing root tag.
  if (version == ZQEncryptionManager::eV1) {
    const char tag[] = "</KorvaneAlgorithmics>";
    payload.insert(payload.end(), tag, tag + sizeof(tag) - 1);
  }
  ZQEncryptionManager writer(version);
  writer.appType(type);
  std::vector<uint8_t> container;
  if (writer.encryptData(payload, container) != 0) std::abort();
  ZQDecryptionManager reader(type);
  if (reader.decryptData(container, plain) != 0 || plain != payload) std::abort();
  return 0;
}
