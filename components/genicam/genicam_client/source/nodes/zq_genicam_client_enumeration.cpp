/*
 * Presents an integer as a choice among named entries. The integer lives in the node linked as
 * mpValue or, without a link, in mValue; the entries only translate between names and numbers.
 * Setting by name finds the entry, checks that it can be used and continues through setIntValue,
 * while getCurrentEntry goes the other way from the number to the entry. A successful write also
 * invalidates the selected features. postInitialize has to build the entry list before any lookup
 * can succeed.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "camera_description/zq_genicam_enumeration_desc.h"
#include "camera_description/zq_genicam_value_feature_desc.h"
#include "nodes/zq_genicam_client_value_node_support.h"
#include "nodes/zq_genicam_client_value_nodes.h"
#include "zq/genicam/zq_genicam_client_node_map.h"
#include "zq/log/zq_log.h"

namespace zq {

CGenICamClientEnumeration::CGenICamClientEnumeration(std::string name)
    : CGenICamClientNode(EGenICamNodeType::Enumeration, EGenICamInterfaceType::Enumeration,
                         std::move(name)) {}

int CGenICamClientEnumeration::initialize(const CGenICamNodeDesc* desc) {
  const auto* enumeration = descAs<CGenICamEnumerationDesc>(desc);
  if (enumeration == nullptr) return -8192;
  const int status = CGenICamClientNode::initialize(desc);
  if (status < 0) return status;
  mValue = enumeration->mValue;
  mPollingTime = enumeration->mPollingTime;
  return 0;
}

int CGenICamClientEnumeration::postInitialize(const CGenICamNodeDesc* desc,
                                              const CGenICamClientNodeMap& map) {
  int status = CGenICamClientNode::postInitialize(desc, map);
  if (status < 0) return status;
  const auto* enumeration = descAs<CGenICamEnumerationDesc>(desc);
  if (enumeration == nullptr) return -8192;
  mEntries.clear();
  mEntries.reserve(enumeration->mEnumEntry.size());
  for (const CObject* object : enumeration->mEnumEntry) {
    const auto* entryDesc = static_cast<const CGenICamEnumEntryDesc*>(object);
    // Entry nodes are registered under the enumeration's name, an underscore and the entry's name,
    // so an entry On of an enumeration Mode is found as Mode_On. Two enumerations can thus use the
    // same entry name without a clash.
    CGenICamClientNode* node = map[getName() + "_" + entryDesc->mName];
    IGenICamEnumEntry* entry = node != nullptr ? node->asEnumEntry() : nullptr;
    // A missing node and a node that is not an enumeration entry are treated alike: either one
    // ends the linking with -4096.
    if (entry == nullptr) return -4096;
    // Entries are not in the description's node table: their own links
    // (pIsAvailable, ...) are made here.
    status = node->postInitialize(entryDesc, map);
    if (status < 0) return status;
    mEntries.push_back(entry);
  }
  status = linkSelected(*this, enumeration->mpSelected, map);
  if (status < 0) return status;
  mpValue = map.findNode<IGenICamInteger*>(enumeration->mpValue.c_str());
  // disableCache can be called before the link exists. The flag remembers that request, and it is
  // carried out here.
  if (mCacheDisabled && mpValue != nullptr) mpValue->disableCache();
  return 0;
}

void CGenICamClientEnumeration::appendReadNodes(std::vector<CGenICamClientNode*>& nodes) const {
  CGenICamClientNode::appendReadNodes(nodes);
  appendNode(nodes, mpValue);
}

bool CGenICamClientEnumeration::isReadable() const { return readableThrough(*this, mpValue); }

bool CGenICamClientEnumeration::isWritable() const { return writableThrough(*this, mpValue); }

void CGenICamClientEnumeration::isReadableAsync(const TGenICamBoolCompletion& completion) const {
  readableThroughAsync(*this, mpValue, completion);
}

void CGenICamClientEnumeration::isWritableAsync(const TGenICamBoolCompletion& completion) const {
  writableThroughAsync(*this, mpValue, completion);
}

// The linked node is invalidated as well, since it is the one that holds the value.
void CGenICamClientEnumeration::invalidate() {
  CGenICamClientNode::invalidate();
  invalidateLink(mpValue);
}

void CGenICamClientEnumeration::disableCache() {
  mCacheDisabled = true;
  if (mpValue != nullptr) mpValue->disableCache();
}

// What a selected feature reads can depend on this enumeration's value, so its cached state must
// not survive a change of the selector.
void CGenICamClientEnumeration::invalidateSelected() {
  for (IGenICamNode* selected : getSelectedFeatures()) selected->invalidate();
}

EGenICamStatus CGenICamClientEnumeration::getIntValue(long long& value) const {
  value = 0;
  if (!isReadable()) return EGenICamStatus::AccessDenied;
  // Reads the linked node if there is one and falls back to mValue otherwise.
  return readLinkOr(mpValue, mValue, value);
}

void CGenICamClientEnumeration::getIntValueAsync(
    const TGenICamIntegerCompletion& completion) const {
  readWhenReadableAsync(*this, completion, [this](const TGenICamIntegerCompletion& read) {
    if (mpValue != nullptr) {
      mpValue->getValueAsync(read);
    } else if (read) {
      read(EGenICamStatus::Success, mValue);
    }
  });
}

// The number is not compared with the entries here, so a value that belongs to no entry is passed
// on to the linked node or stored.
EGenICamStatus CGenICamClientEnumeration::setIntValue(long long value) {
  if (!isWritable()) return EGenICamStatus::AccessDenied;
  if (mpValue != nullptr) {
    const EGenICamStatus status = mpValue->setValue(value);
    // Leaving here keeps the selected features' caches, as the write did not succeed.
    if (isGenICamFailure(status)) return status;
  } else {
    mValue = value;
  }
  invalidateSelected();
  return EGenICamStatus::Success;
}

void CGenICamClientEnumeration::setIntValueAsync(long long value,
                                                 const TGenICamCompletion& completion) {
  isWritableAsync([this, value, completion](EGenICamStatus status, bool writable) {
    if (isGenICamFailure(status) || !writable) {
      // A failed access check keeps its own status; only a check that worked and said no becomes
      // AccessDenied.
      if (completion) completion(isGenICamFailure(status) ? status : EGenICamStatus::AccessDenied);
      return;
    }
    if (mpValue == nullptr) {
      mValue = value;
      invalidateSelected();
      if (completion) completion(EGenICamStatus::Success);
      return;
    }
    mpValue->setValueAsync(value, [this, completion](EGenICamStatus writeStatus) {
      // Invalidation comes before the completion, so a caller that reads a selected feature from
      // its completion does not meet the state cached before the write.
      if (!isGenICamFailure(writeStatus)) invalidateSelected();
      if (completion) completion(writeStatus);
    });
  });
}

// An unknown name gives InvalidParameter, while a known entry that is unavailable or not
// implemented gives AccessDenied. setIntValue then checks the access of the enumeration itself.
EGenICamStatus CGenICamClientEnumeration::setValue(std::string_view name) {
  IGenICamEnumEntry* entry = nullptr;
  const EGenICamStatus status = getEntryByName(name, entry);
  if (isGenICamFailure(status)) return status;
  const IGenICamNode* node = entry->asNode();
  if (node == nullptr || !node->isAvailable() || !node->isImplemented()) {
    return EGenICamStatus::AccessDenied;
  }
  long long value = 0;
  (void)entry->getValue(value);
  return setIntValue(value);
}

EGenICamStatus CGenICamClientEnumeration::getEntries(IGenICamEnumEntry* const*& entries,
                                                     unsigned int& count) const {
  // The caller gets a pointer into mEntries, not a copy. It is valid until postInitialize rebuilds
  // the list, and it is null when there are no entries.
  entries = mEntries.empty() ? nullptr : mEntries.data();
  count = static_cast<unsigned int>(mEntries.size());
  return EGenICamStatus::Success;
}

EGenICamStatus CGenICamClientEnumeration::getSymbolics(std::vector<std::string>& symbolics) const {
  symbolics.clear();
  symbolics.reserve(mEntries.size());
  for (IGenICamEnumEntry* entry : mEntries) {
    const IGenICamNode* node = entry->asNode();
    // Entries that are currently unavailable are left out, so the result can be shorter than the
    // list from getEntries and its positions need not match.
    if (node != nullptr && node->isAvailable()) symbolics.push_back(entry->getSymbolic());
  }
  return EGenICamStatus::Success;
}

EGenICamStatus CGenICamClientEnumeration::getEntryByName(std::string_view name,
                                                         IGenICamEnumEntry*& entry) const {
  entry = nullptr;
  for (IGenICamEnumEntry* candidate : mEntries) {
    // The comparison is exact and case-sensitive, and the first match wins.
    if (candidate->getSymbolic() == name) {
      entry = candidate;
      return EGenICamStatus::Success;
    }
  }
  return EGenICamStatus::InvalidParameter;
}

IGenICamEnumEntry* CGenICamClientEnumeration::getEntry(long long value) const {
  for (IGenICamEnumEntry* entry : mEntries) {
    long long entryValue = 0;
    // Entries whose value cannot be read are passed over. If two entries share a value, the one
    // listed first is returned.
    if (!isGenICamFailure(entry->getValue(entryValue)) && entryValue == value) return entry;
  }
  return nullptr;
}

// Null can mean two things: the integer could not be read, or no entry has its value.
IGenICamEnumEntry* CGenICamClientEnumeration::getCurrentEntry() const {
  long long value = 0;
  if (isGenICamFailure(getIntValue(value))) return nullptr;
  return getEntry(value);
}

}  // namespace zq
