/*
 * Implements run-time class descriptions and the process-wide list that finds them. Constructing a
 * CClassDesc draws an id, totals the properties of the class and its ancestors, then enters the
 * description in the registry; the destructor takes it out again. Lookups by name, id or position
 * go through CClassDB to that mutex-guarded registry, while questions about inheritance and
 * properties follow the mParent links from derived to base.
 */
#include "zq/object/zq_class_desc.h"

#include <atomic>
#include <cstring>
#include <new>

#include "zq/object/zq_property.h"
#include "zq_desc_registry.h"

namespace zq {

namespace {

std::atomic<uint32_t> sIdGenerator{0};

using TClassRegistry = detail::CDescRegistry<CClassDesc, CClassDB::sInitialVectorCapacity>;

}  // namespace

// Pre-increment makes 1 the first id, and the atomic counter gives concurrent callers different
// values.
CClassId CClassId::generate(const char* /*name*/) { return CClassId(++sIdGenerator); }

CClassDesc::CClassDesc(const char* name, const CClassDesc* parent, unsigned instanceSize,
                       bool constructible, TPropertiesStorageFunction getPropertiesStorage,
                       TObjectFactoryFunction factory)
    : mId(CClassId::generate(name)),
      mName(name),
      mParent(parent),
      mInstanceSize(instanceSize),
      mConstructible(constructible),
      mGetPropertiesStorage(getPropertiesStorage),
      mFactory(factory),
      mPropertyCount(calculatePropertyCount(getPropertiesStorage, parent)) {
  // Registering after the member initialisers lets other threads find only a filled-in
  // description. It also completes the registry's static instance before this constructor ends, so
  // a static description is destroyed before the registry its destructor needs.
  CClassDB::registerClassDesc(this);
}

CClassDesc::~CClassDesc() { TClassRegistry::instance().remove(this); }

CObject* CClassDesc::construct() const { return mFactory != nullptr ? mFactory() : nullptr; }

// Searches the properties of this class alone; CObject::findPropertyInternal repeats the call up
// the chain.
const CProperty* CClassDesc::findProperty(const char* memberName) const {
  if (memberName == nullptr || mGetPropertiesStorage == nullptr) return nullptr;
  const CProperty* properties = nullptr;
  const unsigned count = mGetPropertiesStorage(properties);
  for (unsigned i = 0; i < count; ++i) {
    if (std::strcmp(properties[i].getName(), memberName) == 0) return &properties[i];
  }
  return nullptr;
}

const CProperty* CClassDesc::getProperty(unsigned int index) const {
  if (index >= mPropertyCount) return nullptr;
  const CProperty* properties = nullptr;
  const unsigned count = mGetPropertiesStorage != nullptr ? mGetPropertiesStorage(properties) : 0;
  // Indexes run through the whole chain, base classes first, so a class's own block starts at
  // properties[0].getIndex(). With two inherited and three own properties, index 3 gives
  // properties[1] and index 1 goes to the parent. The mPropertyCount test above is the upper
  // bound.
  if (count > 0 && index >= properties[0].getIndex()) {
    return &properties[index - properties[0].getIndex()];
  }
  return mParent != nullptr ? mParent->getProperty(index) : nullptr;
}

bool CClassDesc::isKindOf(const CClassDesc* base) const {
  if (base == nullptr) return false;
  for (const CClassDesc* desc = this; desc != nullptr; desc = desc->mParent) {
    if (desc->mId == base->mId) return true;
  }
  return false;
}

unsigned CClassDesc::calculatePropertyCount(TPropertiesStorageFunction getPropertiesStorage,
                                            const CClassDesc* parent) {
  const CProperty* properties = nullptr;
  unsigned count = getPropertiesStorage != nullptr ? getPropertiesStorage(properties) : 0;
  for (const CClassDesc* desc = parent; desc != nullptr; desc = desc->mParent) {
    if (desc->mGetPropertiesStorage != nullptr) count += desc->mGetPropertiesStorage(properties);
  }
  return count;
}

std::vector<const CClassDesc*> CClassDB::getClassDescs() {
  return TClassRegistry::instance().snapshot();
}

void CClassDB::registerClassDesc(const CClassDesc* desc) {
  TClassRegistry::instance().append(desc);
}

const CClassDesc* CClassDB::findByName(const char* name) {
  // The predicate below runs under the registry's non-recursive mutex, so it must not call
  // CClassDB. Among equal names the earliest registered wins.
  if (name == nullptr) return nullptr;
  return TClassRegistry::instance().findFirst(
      [name](const CClassDesc* desc) { return std::strcmp(desc->getName(), name) == 0; });
}

const CClassDesc* CClassDB::findByClassId(const CClassId& id) {
  return TClassRegistry::instance().findFirst(
      [&id](const CClassDesc* desc) { return desc->getId() == id; });
}

unsigned CClassDB::getClassCount() {
  return static_cast<unsigned>(TClassRegistry::instance().size());
}

const CClassDesc* CClassDB::getClass(unsigned int index) {
  return TClassRegistry::instance().at(index);
}

void* CClassDB::allocateZeroed(unsigned size) {
  // Throws std::bad_alloc on failure, so memset never sees null.
  void* storage = ::operator new(size);
  std::memset(storage, 0, size);
  return storage;
}

}  // namespace zq
