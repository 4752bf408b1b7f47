// Reading and writing enciphered containers through the managers: the order and codes of the
// header checks, the key search, the key file, and the writer's versions.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "zq/algorithmics/zq_algorithmicsCodes.h"
#include "zq/algorithmics/zq_decryptionManager.h"
#include "zq/algorithmics/zq_encryptionAESv1.h"
#include "zq/algorithmics/zq_encryptionManager.h"
#include "zq_test_keys.h"

namespace zq {
namespace algorithmics {
namespace {

using test::CTestKeys;
using Bytes = test::TBytes;
using test::bytesOf;
using test::hexOf;

// The closing root tag matters here: a version-1 container opens only when its decrypted text
// holds one, so this text can make the round trip in both versions.
const std::string sDocument =
    "<KorvaneAlgorithmics>\n\t<Version>1</Version>\n</KorvaneAlgorithmics>\n";

// Writes with the type's current key, so a CTestKeys must be alive in the caller to supply the key
// file. The check is EXPECT because gtest's ASSERT macros cannot be used in a function that
// returns a value; on a failure the test goes on with whatever the container holds.
Bytes encrypt(ZQEncryptionManager::EncryptionVersion version, ZQAppKeyTypes::eType type,
              const std::string& text) {
  ZQEncryptionManager manager(version);
  manager.appType(type);
  Bytes container;
  EXPECT_EQ(manager.encryptData(bytesOf(text), container), 0);
  return container;
}

// Each row breaks one thing and reads off how far the checks got. Version and type number stay -1
// until their check has passed: a bad marker leaves both at -1, type 9 leaves version 1 and type
// -1, and a known type that merely differs from the expected one still reports version 1 and type
// 3.
TEST(DecryptionManagerTest, HeaderChecksComeInOrderWithTheirCodes) {
  CTestKeys keys;
  struct SCase {
    const char* what;
    Bytes container;
    ZQAppKeyTypes::eType expected;
    int code, version, appId;
    // Failing rows can leave this out, since a key set is reported only once a key has opened the
    // container.
    int32_t keySet = ZQDecryptionManager::eNone;
  };
  Bytes v2 = encrypt(ZQEncryptionManager::eV2, ZQAppKeyTypes::eFluxinoConfiguration, sDocument);
  // Containers at each size limit and one past it: a bare version-1 section, and version-1 and
  // version-2 containers of an empty and a one-byte payload.
  const auto fluxino = [](ZQEncryptionManager::EncryptionVersion version, size_t payload,
                          size_t size) {
    // The payload of x letters has no closing root tag. Version 2 opens it all the same, while
    // version 1 rejects it even though its size is right.
    Bytes container =
        encrypt(version, ZQAppKeyTypes::eFluxinoConfiguration, std::string(payload, 'x'));
    EXPECT_EQ(container.size(), size);
    return container;
  };
  // One payload byte plus 51 bytes of overhead. The row that drops the last byte therefore sits
  // exactly on the size limit, with an empty payload.
  const Bytes v1 = fluxino(ZQEncryptionManager::eV1, 1, 52);
  // Changes one byte in a copy of the valid type-3 container. Offsets 0, 1 and 2 are the marker,
  // the version and the type.
  const auto with = [&](size_t at, uint8_t value) {
    Bytes changed = v2;
    changed[at] = value;
    return changed;
  };
  // The size is judged twice. At 66 bytes the version-2 container passes the general minimum of 51
  // and the type check, then fails its own minimum of 67, which is why version 1 and type 3 are
  // already known when eAlgTooShort comes back. Reserved type 5 passes the type check too and
  // stops only at the key search.
  const SCase cases[] = {
      {"50 bytes", Bytes(50, 0), ZQAppKeyTypes::eAny, eAlgTooShort, -1, -1},
      // A version-1 payload without a closing root tag is taken for a wrong key.
      {"version-1, 51 bytes", Bytes(v1.begin(), v1.begin() + 51), ZQAppKeyTypes::eAny,
       eAlgGeneralError, 0, 3},
      {"version-1, 52 bytes", v1, ZQAppKeyTypes::eAny, eAlgGeneralError, 0, 3},
      {"version-2, 67 bytes", fluxino(ZQEncryptionManager::eV2, 0, 67), ZQAppKeyTypes::eAny,
       eAlgSuccess, 1, 3, ZQDecryptionManager::eCurrent},
      {"version-2, 68 bytes", fluxino(ZQEncryptionManager::eV2, 1, 68), ZQAppKeyTypes::eAny,
       eAlgSuccess, 1, 3, ZQDecryptionManager::eCurrent},
      {"marker 1", with(0, 1), ZQAppKeyTypes::eAny, eAlgNotFound, -1, -1},
      {"version byte 2", with(1, 2), ZQAppKeyTypes::eAny, eAlgNotFound, -1, -1},
      {"type 3, 1 expected", v2, ZQAppKeyTypes::eClarivoConfiguration, eAlgTypeMismatch, 1, 3},
      {"type 0", with(2, 0), ZQAppKeyTypes::eAny, eAlgTypeMismatch, 1, -1},
      {"type 9", with(2, 9), ZQAppKeyTypes::eAny, eAlgTypeMismatch, 1, -1},
      {"type 9, 3 expected", with(2, 9), ZQAppKeyTypes::eFluxinoConfiguration, eAlgTypeMismatch, 1,
       -1},
      {"version-2 section cut short", Bytes(v2.begin(), v2.begin() + 66), ZQAppKeyTypes::eAny,
       eAlgTooShort, 1, 3},
      {"reserved type 5, no key", with(2, 5), ZQAppKeyTypes::eAny, eAlgNotSupported, 1, 5},
      {"flipped cipher byte", with(v2.size() - 1, v2.back() ^ 0x80), ZQAppKeyTypes::eAny,
       eAlgGeneralError, 1, 3},
  };
  for (const SCase& c : cases) {
    // A new manager for each row, so that version, type and key set cannot be left over from the
    // row before.
    ZQDecryptionManager manager(c.expected);
    Bytes plain;
    EXPECT_EQ(manager.decryptData(c.container, plain), c.code) << c.what;
    EXPECT_EQ(manager.version(), c.version) << c.what;
    EXPECT_EQ(manager.appId(), c.appId) << c.what;
    EXPECT_EQ(manager.keySet(), c.keySet) << c.what;
  }
  // Only the length counts in this check: 51 zero bytes pass it although they are no real
  // container.
  ZQDecryptionManager sizes(ZQAppKeyTypes::eAny);
  EXPECT_EQ(sizes.headerSizeCheck(Bytes(50, 0)), eAlgTooShort);
  EXPECT_EQ(sizes.headerSizeCheck(Bytes(51, 0)), eAlgSuccess);
}

// With eAny the reader has no type to compare, so it takes the type from the header and looks up
// the key by it.
TEST(DecryptionManagerTest, AnyTypeOpensEachTypeWithItsKeyInBothVersions) {
  CTestKeys keys;
  for (auto version : {ZQEncryptionManager::eV1, ZQEncryptionManager::eV2}) {
    for (auto type : {ZQAppKeyTypes::eClarivoConfiguration, ZQAppKeyTypes::eClarivoDump,
                      ZQAppKeyTypes::eFluxinoConfiguration}) {
      const Bytes container = encrypt(version, type, sDocument);
      ZQDecryptionManager manager(ZQAppKeyTypes::eAny);
      Bytes plain;
      ASSERT_EQ(manager.decryptData(container, plain), 0) << version << " " << type;
      EXPECT_EQ(plain, bytesOf(sDocument));
      // The enumerators equal the version bytes in the header, so version 1 is reported as 0 and
      // version 2 as 1.
      EXPECT_EQ(manager.version(), version);
      EXPECT_EQ(manager.appId(), type);
      EXPECT_EQ(manager.keySet(), ZQDecryptionManager::eCurrent);
      EXPECT_EQ(manager.keyIndex(), 0u);
    }
  }
}

TEST(DecryptionManagerTest, Version1KeyIsRecognisedByAClosingRootTagAnywhere) {
  CTestKeys keys;
  struct SCase {
    std::string text;
    int code;
  };
  // The tag may stand anywhere and needs no opening tag before it, and either of two root names
  // will do. It must be complete, though: the last row lacks only the final bracket and fails.
  const SCase cases[] = {
      {"", eAlgGeneralError},
      {"no tag at all", eAlgGeneralError},
      {"<KorvaneAlgorithmics></KorvaneAlgorithmics> and more", 0},
      {"x</KorvaneMultiSensorRegistration>", 0},
      {"</KorvaneAlgorithmics", eAlgGeneralError},
  };
  for (const SCase& c : cases) {
    // Uses the version-1 writer directly, because the encryption manager refuses empty data in
    // version 1 and the first row needs an empty payload. Key 1 belongs to the type the reader
    // below expects.
    ZQEncryptionAESv1 writer(true, 1);
    writer.setKey(keys.key(1));
    Bytes container;
    const uint8_t none = 0;
    ASSERT_EQ(
        writer.encryptData(static_cast<uint32_t>(c.text.size()),
                           c.text.empty() ? &none : reinterpret_cast<const uint8_t*>(c.text.data()),
                           container),
        0);
    ZQDecryptionManager manager(ZQAppKeyTypes::eClarivoConfiguration);
    Bytes plain;
    EXPECT_EQ(manager.decryptData(container, plain), c.code) << c.text;
  }
}

TEST(DecryptionManagerTest, WithoutAUsableKeyFileNothingOpens) {
  Bytes container;
  {
    // Confined to a block so that this key file is out of use before the next ones are set up.
    CTestKeys keys;
    container = encrypt(ZQEncryptionManager::eV2, ZQAppKeyTypes::eClarivoDump, sDocument);
  }
  // Readable by others: refused as if missing. So is another installation's file.
  for (unsigned mode : {0644u, 0640u, 0602u}) {
    // Each mode grants something beyond the owner: 0640 lets the group read, and 0602 lets others
    // write without reading, which is refused as well.
    CTestKeys keys(mode);
    ZQKeys::TKey key{};
    EXPECT_FALSE(ZQKeys::getCurrentKey(ZQAppKeyTypes::eClarivoDump, key)) << mode;
    ZQDecryptionManager manager(ZQAppKeyTypes::eClarivoDump);
    Bytes plain;
    EXPECT_EQ(manager.decryptData(container, plain), eAlgNotSupported) << mode;
  }
  // This file is usable but holds different keys, so the code changes: eAlgGeneralError means a
  // key was found and did not fit, eAlgNotSupported that there was no key to try.
  CTestKeys other;
  ZQDecryptionManager manager(ZQAppKeyTypes::eClarivoDump);
  Bytes plain;
  EXPECT_EQ(manager.decryptData(container, plain), eAlgGeneralError);
  // The same manager notices the new path, as the key is looked up again for each call.
  ZQKeys::setKeyFilePath(other.directory() + "/missing.json");
  EXPECT_EQ(manager.decryptData(container, plain), eAlgNotSupported);
}

TEST(DecryptionManagerTest, DecryptStringKeepsZeroBytesAndReportsPlainText) {
  CTestKeys keys;
  // The explicit length keeps both zero bytes; without it the string would end after the first
  // letter.
  const std::string text("a\0b\0", 4);
  ZQEncryptionManager writer(ZQEncryptionManager::eV2);
  writer.appType(ZQAppKeyTypes::eClarivoConfiguration);
  std::string container;
  ASSERT_EQ(writer.encryptString(text, container), 0);
  EXPECT_EQ(container.size(), text.size() + 67);
  EXPECT_EQ(container.substr(0, 3), std::string("\0\1\1", 3));
  ZQDecryptionManager reader(ZQAppKeyTypes::eClarivoConfiguration);
  std::string plain;
  ASSERT_EQ(reader.decryptString(container, plain), 0);
  EXPECT_EQ(plain, text);
  // Plain XML is no container: too short, or no marker.
  EXPECT_EQ(reader.decryptString("<a/>", plain), eAlgTooShort);
  // A failed call clears the text left by the successful one before it, so old plain text cannot
  // be mistaken for a result.
  EXPECT_TRUE(plain.empty());
  EXPECT_EQ(reader.decryptString(sDocument, plain), eAlgNotFound);
  EXPECT_TRUE(plain.empty());
}

TEST(DecryptionManagerTest, KeySetNames) {
  EXPECT_EQ(ZQDecryptionManager::decryptionKeySetToString(ZQDecryptionManager::eCurrent),
            "Current");
  EXPECT_EQ(ZQDecryptionManager::decryptionKeySetToString(ZQDecryptionManager::eDeprecated),
            "Deprecated");
  EXPECT_EQ(ZQDecryptionManager::decryptionKeySetToString(ZQDecryptionManager::eInvalid),
            "Invalid");
  EXPECT_EQ(ZQDecryptionManager::decryptionKeySetToString(ZQDecryptionManager::eNone), "Undefined");
}

TEST(EncryptionManagerTest, VersionsTypesAndTheirFailures) {
  CTestKeys keys;
  const Bytes text = bytesOf("12345");
  // The version is a plain int so that a row can hold 2, which is no enumerator, and cast it for
  // the manager.
  struct SCase {
    int version;
    ZQAppKeyTypes::eType type;
    bool setType;
    int code;
    size_t size;
    const char* head;
  };
  const SCase cases[] = {
      {ZQEncryptionManager::eV2, ZQAppKeyTypes::eClarivoDump, true, 0, 5 + 67, "\0\1\2"},
      {ZQEncryptionManager::eV1, ZQAppKeyTypes::eClarivoConfiguration, true, 0, 5 + 51, "\0\0\1"},
      {ZQEncryptionManager::eV2, ZQAppKeyTypes::eAny, false, eAlgNotSupported, 0, ""},
      {ZQEncryptionManager::eV2, ZQAppKeyTypes::eReserved4, true, eAlgNotSupported, 0, ""},
      {ZQEncryptionManager::eNone, ZQAppKeyTypes::eClarivoDump, true, eAlgTypeMismatch, 0, ""},
      {2, ZQAppKeyTypes::eClarivoDump, true, eAlgGeneralError, 0, ""},
  };
  for (const SCase& c : cases) {
    ZQEncryptionManager manager(static_cast<ZQEncryptionManager::EncryptionVersion>(c.version));
    if (c.setType) manager.appType(c.type);
    // A filled container shows whether a failing call writes to it.
    Bytes container{9};
    EXPECT_EQ(manager.encryptData(text, container), c.code) << c.version << " " << c.type;
    if (c.code != 0) {
      EXPECT_EQ(container, Bytes{9}) << "left untouched";
      continue;
    }
    ASSERT_EQ(container.size(), c.size);
    // The heads contain zero bytes, so both strings are built with a length of 3 rather than up to
    // a terminator.
    EXPECT_EQ(std::string(container.begin(), container.begin() + 3), std::string(c.head, 3));
  }
  ZQEncryptionManager v1(ZQEncryptionManager::eV1);
  v1.appType(ZQAppKeyTypes::eClarivoDump);
  Bytes container;
  // Empty input is refused in version 1 only; version 2 turns it into a container of 67 bytes.
  EXPECT_EQ(v1.encryptData(Bytes(), container), eAlgNullPointer);
  std::string textOut = "old";
  // Unlike encryptData, encryptString empties its output on failure. No type is set here either,
  // so the missing version is reported ahead of the missing type.
  EXPECT_EQ(ZQEncryptionManager(ZQEncryptionManager::eNone).encryptString("x", textOut),
            eAlgTypeMismatch);
  EXPECT_TRUE(textOut.empty());
}

}  // namespace
}  // namespace algorithmics
}  // namespace zq

namespace zq {
namespace algorithmics {
namespace {

// A key needs 64 hexadecimal digits, giving 32 bytes, and a good derivation text beside it. A
// missing type 2 does not hurt type 1, but a short or absent derivation text makes even a whole
// key unusable.
TEST(KeysTest, KeyFileEntriesMustBeWhole) {
  test::CTempDir dir;
  const std::string path = dir.path() + "/" + ZQKeys::sKeyFileName;
  const std::string hex64(64, 'a');
  const std::string text18 = "abcdefghijklmnopqr";
  struct SCase {
    const char* what;
    std::string json;
    bool type1, type2;
  };
  const SCase cases[] = {
      {"both",
       "{\"derivationText\":\"" + text18 + "\",\"keys\":{\"1\":\"" + hex64 + "\",\"2\":\"" +
           std::string(64, 'F') + "\"}}",
       true, true},
      {"type 2 missing",
       "{\"derivationText\":\"" + text18 + "\",\"keys\":{\"1\":\"" + hex64 + "\"}}", true, false},
      {"63 digits",
       "{\"derivationText\":\"" + text18 + "\",\"keys\":{\"1\":\"" + hex64.substr(1) + "\"}}",
       false, false},
      {"not hexadecimal",
       "{\"derivationText\":\"" + text18 + "\",\"keys\":{\"1\":\"" + hex64.substr(1) + "g\"}}",
       false, false},
      {"derivation text 17 characters",
       "{\"derivationText\":\"" + text18.substr(1) + "\",\"keys\":{\"1\":\"" + hex64 + "\"}}",
       false, false},
      {"no derivation text", "{\"keys\":{\"1\":\"" + hex64 + "\"}}", false, false},
      {"key as a number", "{\"derivationText\":\"" + text18 + "\",\"keys\":{\"1\":12}}", false,
       false},
      {"no JSON", "derivationText=" + text18, false, false},
  };
  ZQKeys::setKeyFilePath(path);
  for (const SCase& c : cases) {
    test::writeFile(path, c.json);
    // With wider permissions the file would be refused for its mode, and the rows would say
    // nothing about its contents.
    chmod(path.c_str(), 0600);
    ZQKeys::TKey key{};
    EXPECT_EQ(ZQKeys::getCurrentKey(ZQAppKeyTypes::eClarivoConfiguration, key), c.type1) << c.what;
    if (c.type1) {
      EXPECT_EQ(key[0], 0xAA) << c.what;
    }
    EXPECT_EQ(ZQKeys::getCurrentKey(ZQAppKeyTypes::eClarivoDump, key), c.type2) << c.what;
    if (c.type2) {
      // The last of the 32 bytes shows that the whole key was filled in, and that upper-case
      // digits are accepted.
      EXPECT_EQ(key[31], 0xFF) << c.what;
    }
  }
  // Types without a key: 0, -1 and 9 clear the array, others leave it.
  for (int type : {0, -1, 9, 10, 4}) {
    ZQKeys::TKey key;
    key.fill(7);
    EXPECT_FALSE(ZQKeys::getCurrentKey(static_cast<ZQAppKeyTypes::eType>(type), key));
    EXPECT_EQ(key[5], type == 0 || type == -1 || type == 9 ? 0 : 7) << type;
  }
  EXPECT_TRUE(ZQKeys::getDeprecatedKeys(ZQAppKeyTypes::eClarivoDump).empty());
  EXPECT_TRUE(ZQKeys::getInvalidKeys(ZQAppKeyTypes::eClarivoDump).empty());
  // The path is a static setting that outlives this test, so it must not stay pointed into the
  // test's own directory.
  ZQKeys::setKeyFilePath(std::string());
}

}  // namespace
}  // namespace algorithmics
}  // namespace zq

#if defined(__linux__)
#include <sys/inotify.h>
#include <unistd.h>

namespace zq {
namespace algorithmics {
namespace {

// Counts the opens of one file, as the kernel reports them. Closes are watched too: the kernel
// merges an event into an identical unread one before it, so two opens in a row read as one.
class COpenCounter {
 public:
  // Non-blocking, so that reading an empty queue returns at once instead of hanging the test.
  explicit COpenCounter(const std::string& path)
      : mFd(inotify_init1(IN_NONBLOCK)),
        mWatch(inotify_add_watch(mFd, path.c_str(), IN_OPEN | IN_CLOSE)) {}
  ~COpenCounter() { close(mFd); }
  // A copy would share the descriptor and close it a second time.
  COpenCounter(const COpenCounter&) = delete;
  COpenCounter& operator=(const COpenCounter&) = delete;
  bool watching() const { return mFd >= 0 && mWatch >= 0; }
  // The opens since the last call.
  int take() {
    int opens = 0;
    // Aligned because the bytes are read in place as inotify_event.
    alignas(inotify_event) char buffer[4096];
    ssize_t length;
    while ((length = read(mFd, buffer, sizeof(buffer))) > 0) {
      for (ssize_t at = 0; at < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if ((event->mask & IN_OPEN) != 0) ++opens;
        // Events vary in length: a fixed header, then len bytes of name.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return opens;
  }

 private:
  // Must be declared before mWatch, whose initialiser uses it.
  int mFd;
  int mWatch;
};

TEST(KeysTest, AContainerOperationReadsTheKeyFileOnceAndEachOperationAgain) {
  CTestKeys keys;
  // Created after the key file, so that writing the file is not counted.
  COpenCounter opens(keys.path());
  ASSERT_TRUE(opens.watching());
  for (const auto version : {ZQEncryptionManager::eV1, ZQEncryptionManager::eV2}) {
    const Bytes container = encrypt(version, ZQAppKeyTypes::eFluxinoConfiguration, sDocument);
    EXPECT_EQ(opens.take(), 1) << "writing version " << version;
    ZQDecryptionManager reader(ZQAppKeyTypes::eAny);
    Bytes plain;
    ASSERT_EQ(reader.decryptData(container, plain), 0);
    EXPECT_EQ(opens.take(), 1) << "opening version " << version;
    // A change of the file between operations is seen by the next one.
    ASSERT_EQ(chmod(keys.path().c_str(), 0644), 0);
    EXPECT_EQ(reader.decryptData(container, plain), eAlgNotSupported);
    ASSERT_EQ(chmod(keys.path().c_str(), 0600), 0);
    EXPECT_EQ(reader.decryptData(container, plain), 0);
    // And so is a change of its contents: another key of the type opens nothing.
    const std::string content = test::readFile(keys.path());
    const std::string key = hexOf(test::TBytes(keys.key(3).begin(), keys.key(3).end()));
    std::string changed = content;
    const size_t at = changed.find(key);
    ASSERT_NE(at, std::string::npos);
    // Changing one digit leaves 64 valid ones, so the file still loads and the failure comes from
    // the key itself.
    changed[at] = changed[at] == '0' ? '1' : '0';
    test::writeFile(keys.path(), changed);
    EXPECT_NE(reader.decryptData(container, plain), 0);
    test::writeFile(keys.path(), content);
    EXPECT_EQ(reader.decryptData(container, plain), 0);
    // Discards the opens made by the edits and reads above, so the next version starts counting
    // from zero.
    opens.take();
  }
}

}  // namespace
}  // namespace algorithmics
}  // namespace zq
#endif
