#pragma once
// One JSON value owning everything below it; moved, never copied. Not
// thread-safe: a tree belongs to one thread at a time.

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zq {

class CJsonValue {
 public:
  enum EType { eNull = 0, eBoolean = 1, eNumber = 2, eString = 3, eObject = 4, eArray = 5 };
  using TObject = std::unordered_map<std::string, CJsonValue>;
  using TArray = std::vector<CJsonValue>;

  // A value of that type with nothing in it; objects and arrays made this way
  // cannot take members (use createObject and createArray).
  explicit CJsonValue(EType type = eNull) : mType(type) {}
  explicit CJsonValue(bool value) : mType(eBoolean), mBoolean(value) {}
  explicit CJsonValue(double value) : mType(eNumber), mNumber(value) {}
  explicit CJsonValue(std::string&& value) : mType(eString), mString(std::move(value)) {}
  explicit CJsonValue(const std::string& value) : mType(eString), mString(value) {}
  explicit CJsonValue(const char* value) : mType(eString), mString(value) {}
  // Inline: long arrays move and destroy their items in tight loops.
  CJsonValue(CJsonValue&& other) noexcept
      : mType(std::exchange(other.mType, eNull)),
        mBoolean(std::exchange(other.mBoolean, false)),
        mObject(std::move(other.mObject)),
        mArray(std::move(other.mArray)),
        mString(std::move(other.mString)),
        mNumber(std::exchange(other.mNumber, 0.0)) {
    other.mString.clear();
  }
  CJsonValue& operator=(CJsonValue&& other) noexcept;
  CJsonValue(const CJsonValue&) = delete;
  CJsonValue& operator=(const CJsonValue&) = delete;
  ~CJsonValue() = default;

  static CJsonValue createObject();
  static CJsonValue createArray();

  // False, keeping the existing member, when the key is already present.
  bool addObjectProperty(std::string&& key, CJsonValue&& value);
  void addArrayItem(CJsonValue&& value);
  // The member of that key, or null (also for values that are not objects).
  const CJsonValue* findMember(const std::string& key) const;

  // mBoolean next to mType keeps a value at 64 bytes (arrays of thousands of
  // numbers are common in parameter sets).
  EType mType;
  bool mBoolean = false;
  std::unique_ptr<TObject> mObject;
  std::unique_ptr<TArray> mArray;
  std::string mString;
  double mNumber = 0;
};

}  // namespace zq
