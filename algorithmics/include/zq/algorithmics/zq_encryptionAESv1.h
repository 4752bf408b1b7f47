#pragma once
// The version-1 content cipher: 51-byte section (marker 0, version 0, type, initial vector, salt)
// and the AES-256-CTR payload under a key derived with SHA-1. No checksum: a wrong key yields
// meaningless text, which the reader must recognise. Not thread-safe (one owner).

#include <array>
#include <cstdint>
#include <vector>

namespace zq {
namespace algorithmics {

class ZQEncryptionAESv1 {
 public:
  static constexpr uint32_t sHeaderSectionSize = 51;

  ZQEncryptionAESv1(bool headerMode, uint8_t appKeyType);
  ~ZQEncryptionAESv1();
  ZQEncryptionAESv1(const ZQEncryptionAESv1&) = delete;
  ZQEncryptionAESv1& operator=(const ZQEncryptionAESv1&) = delete;

  void setKey(const std::array<uint8_t, 32>& key);
  void setInitialVector(const std::array<uint8_t, 16>& initialVector);
  // Fresh bytes from the operating system's random source; -11000 when it fails.
  [[nodiscard]] int generateInitialVector();
  [[nodiscard]] int generateSalt();
  [[nodiscard]] int hashKey();
  [[nodiscard]] int assignKeyAndInitialVector();
  std::vector<uint8_t> writingHeaderSection() const;
  // The caller guarantees 51 readable bytes.
  int readingHeaderSection(const uint8_t* container);

  [[nodiscard]] int encryptData(uint32_t size, const uint8_t* plain, std::vector<uint8_t>& out);
  [[nodiscard]] int decryptData(uint32_t size, const uint8_t* container, std::vector<uint8_t>& out);

 private:
  [[nodiscard]] int transform(uint32_t size, const uint8_t* in, std::vector<uint8_t>& out);

  std::array<uint8_t, 32> mWorkingKey{};
  std::array<uint8_t, 32> mStoredKey{};
  std::array<uint8_t, 16> mInitialVector{};
  std::array<uint8_t, 32> mSalt{};
  std::array<uint8_t, 3> mHeader{};
  std::vector<uint8_t> mCipherKey;
  std::vector<uint8_t> mCipherVector;
  bool mHeaderMode;
  uint8_t mAppKeyType;
};

}  // namespace algorithmics
}  // namespace zq
