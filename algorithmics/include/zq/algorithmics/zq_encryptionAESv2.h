#pragma once
// The version-2 content cipher: head (marker 0, version 1, type), initial vector, salt, the MD5
// of the plain text, then the AES-256-CTR payload under a key derived with SHA-256 from the key,
// the installation's derivation text and the salt. The MD5 tells a right key from a wrong one;
// it protects nothing against a deliberate change (anyone can recompute it for a new text).
// Not thread-safe (one owner).

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zq {
namespace algorithmics {

class ZQEncryptionAESv2 {
 public:
  static constexpr size_t sHeadSize = 67;

  ZQEncryptionAESv2(uint8_t appKeyType, const std::array<uint8_t, 32>& key);
  ~ZQEncryptionAESv2();
  ZQEncryptionAESv2(const ZQEncryptionAESv2&) = delete;
  ZQEncryptionAESv2& operator=(const ZQEncryptionAESv2&) = delete;

  void setKey(const std::array<uint8_t, 32>& key);
  // The installation's derivation text, read by the caller with the key: the cipher then reads
  // the key file no more. Without it, every derivation reads the text from the key file.
  void setDerivationText(const std::array<uint8_t, 18>& text);
  // The derived AES key; false without the installation's derivation text.
  [[nodiscard]] bool getMangledKey(std::array<uint8_t, 32>& key) const;
  std::array<uint8_t, 16> getMD5checkSum(std::vector<uint8_t> data) const;
  // The plain text under the derived key and the current initial vector; false on failure.
  [[nodiscard]] bool encrypt(const std::vector<uint8_t>& plain, std::vector<uint8_t>& out) const;
  void writeHead(std::vector<uint8_t>& out) const;
  // Fresh initial vector, then salt, from the operating system's random source; -11000 on
  // failure.
  [[nodiscard]] int initVecSalt();

  [[nodiscard]] int encryptData(const std::vector<uint8_t>& plain, std::vector<uint8_t>& out);
  [[nodiscard]] int decryptData(const std::vector<uint8_t>& container, std::vector<uint8_t>& plain);

 private:
  uint8_t mAppKeyType;
  std::array<uint8_t, 32> mKey;
  std::array<uint8_t, 16> mInitialVector{};
  std::array<uint8_t, 32> mSalt{};
  std::array<uint8_t, 18> mDerivationText{};
  bool mHasDerivationText = false;
};

}  // namespace algorithmics
}  // namespace zq
