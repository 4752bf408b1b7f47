/*
 * Implements enum descriptions, their named entries and CEnumBase, a value that carries the
 * function listing its entries. A CEnumDesc registers itself on construction and leaves the
 * registry on destruction, and CEnumDB searches that registry. CEnumBase translates between number
 * and name by scanning the entries on each call, so it caches nothing and depends on the entry
 * table staying alive.
 */
#include "zq/object/zq_enum_desc.h"

#include <atomic>
#include <cstring>

#include "zq/object/zq_enum_base.h"
#include "zq_desc_registry.h"

namespace zq {

namespace {

// Separate from the counter for classes, so an enum and a class may carry the same number.
std::atomic<uint32_t> sIdGenerator{0};

using TEnumRegistry = detail::CDescRegistry<CEnumDesc, CEnumDB::sInitialVectorCapacity>;

}  // namespace

CEnumEntryDesc::CEnumEntryDesc(int value, const char* text)
    : mValue(value), mName(getEntryName(text)) {}

// Reduces the source text of an enumerator to its name: "eRed = 3" is cut at '=' and then loses
// the space before it, giving "eRed". Only spaces are trimmed, and text without '=' is kept whole.
// Testing end > text first keeps end[-1] inside the text when nothing precedes the '='.
std::string CEnumEntryDesc::getEntryName(const char* text) {
  if (text == nullptr) return std::string();
  const char* equals = std::strchr(text, '=');
  if (equals == nullptr) return std::string(text);
  const char* end = equals;
  while (end > text && end[-1] == ' ') --end;
  return std::string(text, static_cast<size_t>(end - text));
}

CEnumEntryDesc& CEnumEntryDesc::setDescription(const std::string& description) {
  mDescription = description;
  return *this;
}

CEnumEntryDesc& CEnumEntryDesc::setTooltip(const std::string& tooltip) {
  mTooltip = tooltip;
  return *this;
}

CEnumEntryDesc& CEnumEntryDesc::setDisplayName(const std::string& displayName) {
  mDisplayName = displayName;
  return *this;
}

CEnumEntryDesc& CEnumEntryDesc::setUnselectable() {
  mFlags |= sFlagUnselectable;
  return *this;
}

CEnumId CEnumId::generate(const char* /*name*/) { return CEnumId(++sIdGenerator); }

CEnumDesc::CEnumDesc(const char* name, TEnumEntriesFunction getEnumEntries)
    : mName(name), mId(CEnumId::generate(name)), mGetEnumEntries(getEnumEntries) {
  CEnumDB::registerEnumDesc(this);
}

CEnumDesc::~CEnumDesc() { TEnumRegistry::instance().remove(this); }

unsigned CEnumDesc::getEntries(const CEnumEntryDesc*& entries) const {
  // Cleared first, so a description without an entries function yields null together with the
  // count 0.
  entries = nullptr;
  return mGetEnumEntries != nullptr ? mGetEnumEntries(entries) : 0;
}

// Hands over the entries function, without which CEnumBase::assign rejects every name.
CEnumBase CEnumDesc::construct() const { return CEnumBase(mGetEnumEntries); }

std::vector<const CEnumDesc*> CEnumDB::getEnumDescs() {
  return TEnumRegistry::instance().snapshot();
}

void CEnumDB::registerEnumDesc(const CEnumDesc* desc) { TEnumRegistry::instance().append(desc); }

const CEnumDesc* CEnumDB::findByName(const char* name) {
  if (name == nullptr) return nullptr;
  return TEnumRegistry::instance().findFirst(
      [name](const CEnumDesc* desc) { return std::strcmp(desc->getName(), name) == 0; });
}

const CEnumDesc* CEnumDB::findByEnumId(const CEnumId& id) {
  return TEnumRegistry::instance().findFirst(
      [&id](const CEnumDesc* desc) { return desc->getId() == id; });
}

// Gives getDisplayName something lasting to return by reference when the value has no entry.
const std::string CEnumBase::sUnknownEntryStr;

const CEnumEntryDesc* CEnumBase::getEnumEntryDesc() const {
  if (mGetEnumEntries == nullptr) return nullptr;
  const CEnumEntryDesc* entries = nullptr;
  const unsigned count = mGetEnumEntries(entries);
  for (unsigned i = 0; i < count; ++i) {
    // The first entry with the value wins. If A and B both stand for 1, assign("B") stores 1 and
    // toString then yields A.
    if (entries[i].getValue() == mValue) return &entries[i];
  }
  return nullptr;
}

const char* CEnumBase::toString() const {
  const CEnumEntryDesc* entry = getEnumEntryDesc();
  return entry != nullptr ? entry->getName().c_str() : nullptr;
}

bool CEnumBase::toString(std::string& name) const {
  name.clear();
  const CEnumEntryDesc* entry = getEnumEntryDesc();
  if (entry != nullptr) name = entry->getName();
  // False both for a value without an entry and for an entry whose name is empty; name is left
  // empty in either case.
  return !name.empty();
}

const std::string& CEnumBase::getDisplayName() const {
  const CEnumEntryDesc* entry = getEnumEntryDesc();
  return entry != nullptr ? entry->getDisplayName() : sUnknownEntryStr;
}

bool CEnumBase::assign(const std::string& name) {
  if (mGetEnumEntries == nullptr) return false;
  const CEnumEntryDesc* entries = nullptr;
  const unsigned count = mGetEnumEntries(entries);
  for (unsigned i = 0; i < count; ++i) {
    if (entries[i].getName() == name) {
      mValue = entries[i].getValue();
      return true;
    }
  }
  // An unknown name leaves mValue as it was.
  return false;
}

CEnumBase::operator std::string() const {
  std::string name;
  toString(name);
  return name;
}

}  // namespace zq
