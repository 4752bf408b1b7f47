#pragma once
// Run-time descriptions of enums: entries (value and name), the enum
// description and the process-wide enum registry. Descriptions and tables are
// immutable once built; the registry appends under a mutex and may be used
// from any thread.

#include <cstdint>
#include <string>
#include <vector>

namespace zq {

class CEnumEntryDesc {
 public:
  static constexpr uint32_t sFlagUnselectable = 1u;

  // text is the enumerator as written ("Trace = 0"); it is reduced to the name.
  CEnumEntryDesc(int value, const char* text);

  // The name in an enumerator text: the text before the first "=", without
  // the blanks directly before it; the whole text without "=".
  static std::string getEntryName(const char* text);

  CEnumEntryDesc& setDescription(const std::string& description);
  CEnumEntryDesc& setTooltip(const std::string& tooltip);
  CEnumEntryDesc& setDisplayName(const std::string& displayName);
  CEnumEntryDesc& setUnselectable();

  int getValue() const { return mValue; }
  const std::string& getName() const { return mName; }
  const std::string& getDescription() const { return mDescription; }
  const std::string& getTooltip() const { return mTooltip; }
  const std::string& getDisplayName() const { return mDisplayName; }
  uint32_t getFlags() const { return mFlags; }
  bool isUnselectable() const { return (mFlags & sFlagUnselectable) != 0; }

 private:
  int32_t mValue;
  std::string mName;
  std::string mDescription;
  std::string mTooltip;
  std::string mDisplayName;
  uint32_t mFlags = 0;
};

using TEnumEntriesFunction = unsigned (*)(const CEnumEntryDesc*&);

class CEnumId {
 public:
  static constexpr uint32_t sInvalidId = 0xFFFFFFFFu;

  CEnumId() = default;
  // The next id of the process (the first is 1); the name is not used.
  static CEnumId generate(const char* name);

  uint32_t getValue() const { return mValue; }
  bool operator==(const CEnumId& other) const { return mValue == other.mValue; }
  bool operator!=(const CEnumId& other) const { return mValue != other.mValue; }

 private:
  explicit CEnumId(uint32_t value) : mValue(value) {}
  uint32_t mValue = sInvalidId;
};

class CEnumBase;

class CEnumDesc {
 public:
  // Generates the id and registers the description with CEnumDB.
  CEnumDesc(const char* name, TEnumEntriesFunction getEnumEntries);
  // Leaves CEnumDB: a description that ends is never found again.
  ~CEnumDesc();
  CEnumDesc(const CEnumDesc&) = delete;
  CEnumDesc& operator=(const CEnumDesc&) = delete;

  const char* getName() const { return mName; }
  const CEnumId& getId() const { return mId; }
  TEnumEntriesFunction getEntriesFunction() const { return mGetEnumEntries; }
  unsigned getEntries(const CEnumEntryDesc*& entries) const;
  // A value of this enum that is not set (0xCFCFCFCF).
  CEnumBase construct() const;

 private:
  const char* mName;
  CEnumId mId;
  TEnumEntriesFunction mGetEnumEntries;
};

class CEnumDB {
 public:
  static constexpr unsigned sInitialVectorCapacity = 64;

  // A snapshot: descriptions built later are not in it.
  static std::vector<const CEnumDesc*> getEnumDescs();
  static void registerEnumDesc(const CEnumDesc* desc);
  static const CEnumDesc* findByName(const char* name);
  static const CEnumDesc* findByEnumId(const CEnumId& id);
};

}  // namespace zq
