// The content ciphers and their primitives: published vectors, the container layouts, damage
// detection, and containers made and read by the openssl command line.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "zq/algorithmics/zq_algorithmicsCodes.h"
#include "zq/algorithmics/zq_encryptionAESv1.h"
#include "zq/algorithmics/zq_encryptionAESv2.h"
#include "zq_cryptoKit.h"
#include "zq_test/zq_test_peers.h"
#include "zq_test_keys.h"

// The build names the program it found; else the one on the path, if any.
#ifndef ZQ_TEST_OPENSSL
#define ZQ_TEST_OPENSSL "openssl"
#endif

namespace zq {
namespace algorithmics {
namespace {

using test::CTestKeys;
using Bytes = test::TBytes;
using test::bytesOf;
using test::hexOf;

// Checks AES-256-CTR and the digest helpers against fixed vectors, then the two container classes,
// and last both against the openssl program. Expected values are kept as hex text, and the first
// helpers turn that text into bytes for the calls. The container tests pass container bytes and
// keys from CTestKeys between a writing and a reading step, usually with separate cipher objects.
// A version 2 container is a 3-byte head, a 16-byte initial vector, a 32-byte salt, a 16-byte
// digest and the cipher text; version 1 has no digest, so its cipher text starts at byte 51
// instead of 67.
Bytes fromHex(const std::string& hex) {
  Bytes bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// The text must decode to at most N bytes, because the copy takes its length from the text and not
// from the array. Shorter text leaves zeros at the end.
template <size_t N>
std::array<uint8_t, N> arrayFromHex(const std::string& hex) {
  const Bytes bytes = fromHex(hex);
  std::array<uint8_t, N> out{};
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}

TEST(CryptoKitTest, Aes256CtrMatchesNistVectorAndKeepsPartialBlockLength) {
  // NIST SP 800-38A, F.5.5 CTR-AES256.Encrypt.
  const auto key =
      arrayFromHex<32>("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
  // The last byte is ff, so the step to the second block must already carry: ...feff becomes
  // ...ff00. The 64 bytes of text use four counter values.
  const auto counter = arrayFromHex<16>("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
  const Bytes plain = fromHex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
  const std::string cipher =
      "601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5"
      "2b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6";
  Bytes out(plain.size());
  ASSERT_TRUE(crypto::aes256Ctr(key, counter, plain.data(), plain.size(), out.data()));
  EXPECT_EQ(hexOf(out), cipher);
  // In place, and a length that is no multiple of 16: the leading key-stream bytes.
  Bytes partial(plain.begin(), plain.begin() + 37);
  ASSERT_TRUE(crypto::aes256Ctr(key, counter, partial.data(), partial.size(), partial.data()));
  // 37 bytes are two whole blocks and 5 bytes of a third, and each byte is two hex digits, hence
  // 74.
  EXPECT_EQ(hexOf(partial), cipher.substr(0, 74));
}

TEST(CryptoKitTest, DigestsMatchPublishedVectors) {
  struct SCase {
    std::string input, md5, sha1, sha256;
  };
  // The third input is 56 bytes long. With one padding byte and the 8-byte length it comes to 65
  // bytes, so all three digests have to spill into a second 64-byte block, which the shorter
  // inputs never do.
  const SCase cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "8215ef0796a20bcaaae116d3876c664a", "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const SCase& c : cases) {
    const auto* data = reinterpret_cast<const uint8_t*>(c.input.data());
    std::array<uint8_t, 16> md5;
    std::array<uint8_t, 20> sha1;
    std::array<uint8_t, 32> sha256;
    ASSERT_TRUE(crypto::md5(data, c.input.size(), md5));
    ASSERT_TRUE(crypto::sha1(data, c.input.size(), sha1));
    ASSERT_TRUE(crypto::sha256(data, c.input.size(), sha256));
    EXPECT_EQ(crypto::toHex(md5.data(), md5.size()), c.md5) << c.input;
    EXPECT_EQ(crypto::toHex(sha1.data(), sha1.size()), c.sha1) << c.input;
    EXPECT_EQ(crypto::toHex(sha256.data(), sha256.size()), c.sha256) << c.input;
  }
}

TEST(EncryptionAESv2Test, ContainerLayoutAndRoundTrip) {
  CTestKeys keys;
  ZQEncryptionAESv2 cipher(2, keys.key(2));
  // Empty, one-byte and multi-block texts. The cipher adds no padding, so the container sizes are
  // exactly 67, 68 and 1067.
  for (const std::string& text : {std::string(), std::string("x"), std::string(1000, 'q')}) {
    Bytes container;
    ASSERT_EQ(cipher.encryptData(bytesOf(text), container), 0);
    ASSERT_EQ(container.size(), text.size() + 67);
    // The head: a zero marker byte, the version byte 1, and the key type given to the constructor,
    // here 2.
    EXPECT_EQ(hexOf(Bytes(container.begin(), container.begin() + 3)), "000102");
    const Bytes digest(container.begin() + 51, container.begin() + 67);
    const auto expected = cipher.getMD5checkSum(bytesOf(text));
    EXPECT_EQ(hexOf(digest), crypto::toHex(expected.data(), expected.size()));
    // Starts with stale bytes to show that decryption replaces the output instead of appending to
    // it; for the empty text it must end up empty.
    Bytes plain{1, 2, 3};
    // A new object does the reading, so nothing the writer remembers can help: initial vector and
    // salt have to come from the container.
    EXPECT_EQ(ZQEncryptionAESv2(2, keys.key(2)).decryptData(container, plain), 0);
    EXPECT_EQ(plain, bytesOf(text));
  }
}

TEST(EncryptionAESv2Test, TwoContainersOfOneTextDifferEverywhereAfterTheHead) {
  CTestKeys keys;
  ZQEncryptionAESv2 cipher(1, keys.key(1));
  const Bytes text = bytesOf(std::string(64, 'a'));
  Bytes first, second;
  ASSERT_EQ(cipher.encryptData(text, first), 0);
  ASSERT_EQ(cipher.encryptData(text, second), 0);
  // True as soon as one byte in [from, to) differs; it doesn't ask that every byte does.
  const auto differs = [&](size_t from, size_t to) {
    return !std::equal(first.begin() + from, first.begin() + to, second.begin() + from);
  };
  EXPECT_TRUE(differs(3, 19));                 // initial vector
  EXPECT_TRUE(differs(19, 51));                // salt
  EXPECT_TRUE(differs(67, 67 + text.size()));  // cipher text
  // The digest is taken over the plain text without the salt, so equal texts show equal digests
  // even though all the random parts changed.
  EXPECT_FALSE(differs(51, 67));               // the same text's digest
}

TEST(EncryptionAESv2Test, DamagedOrForeignContainersAreRefused) {
  CTestKeys keys;
  const Bytes text = bytesOf("<KorvaneAlgorithmics>payload</KorvaneAlgorithmics>");
  Bytes container;
  ASSERT_EQ(ZQEncryptionAESv2(1, keys.key(1)).encryptData(text, container), 0);
  Bytes plain;
  // Every byte from the initial vector on takes part: the digest no longer matches.
  for (size_t at : {size_t(3), size_t(18), size_t(19), size_t(50), size_t(51), size_t(66),
                    size_t(67), container.size() - 1}) {
    Bytes damaged = container;
    // The positions are the first and last byte of each field: 3 and 18 for the initial vector, 19
    // and 50 for the salt, 51 and 66 for the digest, 67 and the end for the cipher text. A changed
    // salt or vector alters the key stream, while a changed cipher byte alters just the matching
    // plain byte, so one flipped bit there still has to be caught by the digest.
    damaged[at] ^= 0x01;
    EXPECT_EQ(ZQEncryptionAESv2(1, keys.key(1)).decryptData(damaged, plain), eAlgChecksumMismatch)
        << at;
  }
  // A wrong key under the right type can only show in the digest. In the next call the key is the
  // right one and just the type differs, which has its own code.
  EXPECT_EQ(ZQEncryptionAESv2(1, keys.key(2)).decryptData(container, plain), eAlgChecksumMismatch);
  EXPECT_EQ(ZQEncryptionAESv2(2, keys.key(1)).decryptData(container, plain), eAlgTypeMismatch);
  Bytes version = container;
  // Zero is the version byte of a version 1 container, so this class must not take such a
  // container for its own.
  version[1] = 0;
  EXPECT_EQ(ZQEncryptionAESv2(1, keys.key(1)).decryptData(version, plain), eAlgTypeMismatch);
  // 66 bytes is one less than the fixed part of 67, the size of a container with an empty text.
  EXPECT_EQ(ZQEncryptionAESv2(1, keys.key(1))
                .decryptData(Bytes(container.begin(), container.begin() + 66), plain),
            eAlgTooShort);
  // The same vector went through every refused call, so a failure must not leave half-checked text
  // in the output.
  EXPECT_TRUE(plain.empty());
}

TEST(EncryptionAESv1Test, ContainerLayoutRoundTripAndWrongKey) {
  CTestKeys keys;
  const Bytes text = bytesOf("seventeen bytes!!");
  ZQEncryptionAESv1 writer(true, 3);
  writer.setKey(keys.key(3));
  Bytes container;
  ASSERT_EQ(writer.encryptData(static_cast<uint32_t>(text.size()), text.data(), container), 0);
  // 3 + 16 + 32 = 51 bytes come before the cipher text. The 17-byte text is one block and one
  // byte, giving 68 in all.
  ASSERT_EQ(container.size(), text.size() + 51);
  EXPECT_EQ(hexOf(Bytes(container.begin(), container.begin() + 3)), "000003");
  ZQEncryptionAESv1 reader(true, 3);
  reader.setKey(keys.key(3));
  Bytes plain;
  ASSERT_EQ(reader.decryptData(static_cast<uint32_t>(container.size()), container.data(), plain),
            0);
  EXPECT_EQ(plain, text);
  // No checksum: another key gives other bytes of the same length, and success.
  reader.setKey(keys.key(1));
  ASSERT_EQ(reader.decryptData(static_cast<uint32_t>(container.size()), container.data(), plain),
            0);
  EXPECT_EQ(plain.size(), text.size());
  EXPECT_NE(plain, text);
  // A bare section is an empty text.
  ASSERT_EQ(reader.decryptData(51, container.data(), plain), 0);
  EXPECT_TRUE(plain.empty());
}

TEST(EncryptionAESv1Test, RefusesBadArgumentsAndForeignContainers) {
  CTestKeys keys;
  ZQEncryptionAESv1 cipher(true, 1);
  cipher.setKey(keys.key(1));
  Bytes container;
  const uint8_t byte = 'x';
  EXPECT_EQ(cipher.encryptData(1, nullptr, container), eAlgNullPointer);
  // Just one byte lies behind the pointer, so the length has to be refused before any data is
  // read. Adding the 51 bytes of the fixed part to this length would also wrap a 32-bit sum round
  // to 50.
  EXPECT_EQ(cipher.encryptData(0xFFFFFFFFu, &byte, container), eAlgInvalidLength);
  ASSERT_EQ(cipher.encryptData(1, &byte, container), 0);
  Bytes plain;
  // Length 1 is too short as well, so the result shows that the pointer is checked before the
  // length.
  EXPECT_EQ(cipher.decryptData(1, nullptr, plain), eAlgNullPointer);
  EXPECT_EQ(cipher.decryptData(0xFFFFFFFFu, container.data(), plain), eAlgInvalidLength);
  // One byte below the fixed part. Version 1 reports this as a general error, where version 2 has
  // eAlgTooShort.
  EXPECT_EQ(cipher.decryptData(50, container.data(), plain), eAlgGeneralError);
  Bytes marker = container;
  marker[0] = 1;
  EXPECT_EQ(cipher.decryptData(static_cast<uint32_t>(marker.size()), marker.data(), plain),
            eAlgNotSupported);
  Bytes type = container;
  // The object was built for type 1. The type byte is compared in its own right, as this version
  // has no digest to notice a wrong key.
  type[2] = 2;
  EXPECT_EQ(cipher.decryptData(static_cast<uint32_t>(type.size()), type.data(), plain),
            eAlgTypeMismatch);
}

// The openssl command line as an independent implementation of the same container. Built for
// the Linux hosts only: a Windows program can start neither the check's shell scripts nor the
// host's openssl program, and the Windows cipher meets the NIST vectors above.
#if !defined(_WIN32)
class OpensslCrossCheckTest : public ::testing::Test {
 protected:
  // ZQ_TEST_OPENSSL must be a string literal, since it is joined to its neighbours at compile
  // time.
  void SetUp() override {
    // scripts/setup installs it: under CI a missing program fails the check.
    ZQ_REQUIRE_PEER(std::system("command -v " ZQ_TEST_OPENSSL " >/dev/null 2>&1") == 0,
                    "the openssl program");
  }
  // Runs a bash script in the key directory; its exit status.
  int run(const std::string& script) {
    // Each call overwrites run.sh but leaves the other files, so a later script of the same test
    // can use what an earlier one or put() stored. Scripts name their files relative to this
    // directory.
    const std::string file = test::writeFile(mKeys.directory() + "/run.sh", script);
    return std::system(("cd '" + mKeys.directory() + "' && bash '" + file + "'").c_str());
  }
  std::string at(const std::string& name) const { return mKeys.directory() + "/" + name; }
  void put(const std::string& name, const Bytes& bytes) {
    test::writeFile(at(name), std::string(bytes.begin(), bytes.end()));
  }
  Bytes get(const std::string& name) const { return bytesOf(test::readFile(at(name))); }

  // openssl takes -K and -iv as hex, while the files hold raw bytes. The -v keeps od from folding
  // repeated rows into an asterisk, which would shorten the key.
  static constexpr const char* sHex = "hex() { od -An -tx1 -v \"$1\" | tr -d ' \\n'; }\n";
  CTestKeys mKeys;
};

TEST_F(OpensslCrossCheckTest, CounterWrapsAsOpensslEncDoes) {
  const auto key = mKeys.key(1);
  // With all bits set, the three blocks use ff..ff, then 00..00, then 00..01, so the carry has to
  // run through all 16 bytes and drop off the end.
  const auto counter = arrayFromHex<16>("ffffffffffffffffffffffffffffffff");
  const Bytes plain = bytesOf(std::string(48, 'w'));
  put("key.bin", Bytes(key.begin(), key.end()));
  put("plain.bin", plain);
  ASSERT_EQ(run(std::string(sHex) + ZQ_TEST_OPENSSL +
                " enc -aes-256-ctr -K $(hex key.bin) -iv ffffffffffffffffffffffffffffffff "
                "-in plain.bin -out cipher.bin"),
            0);
  Bytes ours(plain.size());
  ASSERT_TRUE(crypto::aes256Ctr(key, counter, plain.data(), plain.size(), ours.data()));
  EXPECT_EQ(hexOf(ours), hexOf(get("cipher.bin")));
}

TEST_F(OpensslCrossCheckTest, Version2ContainersGoBothWays) {
  const std::string text = "<KorvaneAlgorithmics>\n\t<Name>shell</Name>\n</KorvaneAlgorithmics>\n";
  put("key.bin", Bytes(mKeys.key(1).begin(), mKeys.key(1).end()));
  // The derivation text sits between key and salt in the hashed input; both scripts below must
  // join the three in that order.
  put("derivation.bin", bytesOf(mKeys.derivationText()));
  put("text.bin", bytesOf(text));
  // Made by the shell: SHA-256 derivation, MD5 of the text, AES-256-CTR.
  ASSERT_EQ(run(std::string(sHex) + "set -e\n" + "head -c 16 /dev/urandom > iv.bin\n" +
                "head -c 32 /dev/urandom > salt.bin\n" + "cat key.bin derivation.bin salt.bin | " +
                ZQ_TEST_OPENSSL + " dgst -sha256 -binary > aes.bin\n" + ZQ_TEST_OPENSSL +
                " enc -aes-256-ctr -K $(hex aes.bin) -iv $(hex iv.bin) -in text.bin -out c.bin\n" +
                ZQ_TEST_OPENSSL + " dgst -md5 -binary text.bin > md5.bin\n" +
                "printf '\\000\\001\\001' > container.bin\n" +
                "cat iv.bin salt.bin md5.bin c.bin >> container.bin\n"),
            0);
  Bytes plain;
  // The script's printf wrote the head 00 01 01, so the reader must be built for type 1.
  ASSERT_EQ(ZQEncryptionAESv2(1, mKeys.key(1)).decryptData(get("container.bin"), plain), 0);
  EXPECT_EQ(plain, bytesOf(text));

  // Made by us, read by the shell.
  Bytes container;
  ASSERT_EQ(ZQEncryptionAESv2(1, mKeys.key(1)).encryptData(bytesOf(text), container), 0);
  put("ours.bin", container);
  // key.bin and derivation.bin are still there from the first half. The skips 3, 19 and 67 are the
  // field offsets; the digest at 51 isn't read, as the recovered text is compared directly.
  ASSERT_EQ(run(std::string(sHex) + "set -e\n" +
                "dd if=ours.bin of=iv.bin bs=1 skip=3 count=16 status=none\n" +
                "dd if=ours.bin of=salt.bin bs=1 skip=19 count=32 status=none\n" +
                "dd if=ours.bin of=c.bin bs=1 skip=67 status=none\n" +
                "cat key.bin derivation.bin salt.bin | " + ZQ_TEST_OPENSSL +
                " dgst -sha256 -binary > aes.bin\n" + ZQ_TEST_OPENSSL +
                " enc -d -aes-256-ctr -K $(hex aes.bin) -iv $(hex iv.bin) -in c.bin "
                "-out back.bin 2>/dev/null\n"),
            0);
  EXPECT_EQ(get("back.bin"), bytesOf(text));
}

TEST_F(OpensslCrossCheckTest, Version1ContainerMadeByTheShellOpens) {
  const std::string text = "<KorvaneAlgorithmics>v1</KorvaneAlgorithmics>";
  put("key.bin", Bytes(mKeys.key(3).begin(), mKeys.key(3).end()));
  put("text.bin", bytesOf(text));
  // The key is the first 32 hexadecimal digits of SHA-1(key || salt), as characters.
  ASSERT_EQ(run(std::string(sHex) + "set -e\n" + "head -c 16 /dev/urandom > iv.bin\n" +
                "head -c 32 /dev/urandom > salt.bin\n" + "cat key.bin salt.bin | " +
                ZQ_TEST_OPENSSL + " dgst -sha1 -binary > sha.bin\n" +
                "printf %s \"$(hex sha.bin | cut -c1-32)\" > aes.bin\n" + ZQ_TEST_OPENSSL +
                " enc -aes-256-ctr -K $(hex aes.bin) -iv $(hex iv.bin) -in text.bin -out c.bin\n" +
                "printf '\\000\\000\\003' > container.bin\n" +
                "cat iv.bin salt.bin c.bin >> container.bin\n"),
            0);
  // The cipher key is text: a digest byte a9 gives the characters "a9", which are the key bytes 61
  // 39 and reach -K as 6139. 32 of the 40 digits fill the 32 bytes that AES-256 needs.
  const Bytes container = get("container.bin");
  ZQEncryptionAESv1 reader(true, 3);
  reader.setKey(mKeys.key(3));
  Bytes plain;
  ASSERT_EQ(reader.decryptData(static_cast<uint32_t>(container.size()), container.data(), plain),
            0);
  // Without a checksum the return code 0 would also come with a wrong key, so this comparison is
  // what proves the derivation.
  EXPECT_EQ(plain, bytesOf(text));
}
#endif

}  // namespace
}  // namespace algorithmics
}  // namespace zq
