#pragma once
// Run-time class descriptions (name, parent, size, factory, property table)
// and the process-wide class registry. Descriptions are built during static
// initialisation and immutable afterwards; the registry appends under a mutex
// and may be read from any thread.

#include <cstdint>
#include <vector>

namespace zq {

class CObject;
class CProperty;

using TPropertiesStorageFunction = unsigned (*)(const CProperty*&);
using TObjectFactoryFunction = CObject* (*)();

class CClassId {
 public:
  static constexpr uint32_t sInvalidId = 0xFFFFFFFFu;

  CClassId() = default;
  // The next id of the process (the first is 1); the name is not used.
  static CClassId generate(const char* name);

  uint32_t getValue() const { return mValue; }
  bool operator==(const CClassId& other) const { return mValue == other.mValue; }
  bool operator!=(const CClassId& other) const { return mValue != other.mValue; }

 private:
  explicit CClassId(uint32_t value) : mValue(value) {}
  uint32_t mValue = sInvalidId;
};

class CClassDesc {
 public:
  // Generates the id, computes the property count (building the tables it
  // names) and registers the description with CClassDB, in this order.
  CClassDesc(const char* name, const CClassDesc* parent, unsigned instanceSize, bool constructible,
             TPropertiesStorageFunction getPropertiesStorage, TObjectFactoryFunction factory);
  // Leaves CClassDB: a description that ends is never found again.
  ~CClassDesc();
  CClassDesc(const CClassDesc&) = delete;
  CClassDesc& operator=(const CClassDesc&) = delete;

  const CClassId& getId() const { return mId; }
  const char* getName() const { return mName; }
  const CClassDesc* getParent() const { return mParent; }
  unsigned getInstanceSize() const { return mInstanceSize; }
  bool isConstructible() const { return mConstructible; }
  unsigned getPropertyCount() const { return mPropertyCount; }

  // A new object the caller owns; null for abstract classes.
  CObject* construct() const;
  // This class's own table only, by exact member name.
  const CProperty* findProperty(const char* memberName) const;
  // By global index: ancestors' properties first.
  const CProperty* getProperty(unsigned int index) const;
  // Whether this class is base or derives from it (class ids compared).
  bool isKindOf(const CClassDesc* base) const;

  static unsigned calculatePropertyCount(TPropertiesStorageFunction getPropertiesStorage,
                                         const CClassDesc* parent);

 private:
  CClassId mId;
  const char* mName;
  const CClassDesc* mParent;
  unsigned mInstanceSize;
  bool mConstructible;
  TPropertiesStorageFunction mGetPropertiesStorage;
  TObjectFactoryFunction mFactory;
  unsigned mPropertyCount;
};

class CClassDB {
 public:
  static constexpr unsigned sInitialVectorCapacity = 256;

  // A snapshot of the registry in registration order.
  static std::vector<const CClassDesc*> getClassDescs();
  static void registerClassDesc(const CClassDesc* desc);
  static const CClassDesc* findByName(const char* name);
  static const CClassDesc* findByClassId(const CClassId& id);
  static unsigned getClassCount();
  static const CClassDesc* getClass(unsigned int index);

  // Zero-filled storage for one instance; described classes are created in it
  // so that members without an initial value read as zero.
  static void* allocateZeroed(unsigned size);
};

}  // namespace zq
