/*
 * Resolves a fixed list of feature names against a node map and then serves entry, integer,
 * command and buffer access through the pointers it found. bind() has to run first; until then,
 * and for a feature whose node is absent or of the wrong kind, the accessors answer
 * NotImplemented. Control runs in the order select, execute(), poll isDone(), with data moved by
 * readBuffer() and writeBuffer(), but the class keeps no record of that order. The bound pointers
 * are the shared state, and reset() clears them together.
 */
#include "file_access/zq_genicam_client_file_access_node_features.h"

#include <algorithm>
#include <vector>

#include "nodes/zq_genicam_client_register.h"
#include "nodes/zq_genicam_client_value_nodes.h"
#include "zq/genicam/zq_genicam_client_node_map.h"

namespace zq {

namespace {

using F = EGenICamClientFileAccessFeature;

// The position in this table is the enum value: bind() casts the loop index to the feature and
// index() goes the other way. Reordering one side without the other would bind nodes under the
// wrong feature.
constexpr const char* sFeatureNames[sGenICamClientFileAccessFeatureCount] = {
    "FileSelector",     "FileOperationSelector", "FileOperationExecute",
    "FileOpenMode",     "FileAccessBuffer",      "FileAccessOffset",
    "FileAccessLength", "FileOperationStatus",   "FileOperationResult",
    "FileSize"};

size_t index(F feature) { return static_cast<size_t>(feature); }

// The nodes a node reads beyond the flag links of every node: its value
// sources, in the order the node links them.
std::vector<CGenICamClientNode*> valueSources(const CGenICamClientNode* node) {
  // The virtual call lists the base links followed by the node's own, while the qualified call
  // lists the base links alone, so cutting that many from the front leaves the value sources. With
  // 2 base links and 4 in total, the last 2 remain. This needs each override to call the base
  // version before it appends anything.
  std::vector<CGenICamClientNode*> all;
  std::vector<CGenICamClientNode*> base;
  node->appendReadNodes(all);
  node->CGenICamClientNode::appendReadNodes(base);
  all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(base.size()));
  return all;
}

}  // namespace

const char* getFileAccessFeatureName(EGenICamClientFileAccessFeature feature) {
  const size_t i = index(feature);
  // An out-of-range feature gives an empty string, never a null pointer.
  return i < sGenICamClientFileAccessFeatureCount ? sFeatureNames[i] : "";
}

CGenICamClientFileAccessNodeFeatures::CGenICamClientFileAccessNodeFeatures()
    : mAccessOffset("FileAccessOffset"),
      mAccessLength("FileAccessLength"),
      mOperationResult("FileOperationResult"),
      mFileSize("FileSize") {}

void CGenICamClientFileAccessNodeFeatures::reset() {
  mNodes.fill(nullptr);
  mEnumerations.fill(SEnumeration());
  for (CGenICamClientIntegerRef* ref :
       {&mAccessOffset, &mAccessLength, &mOperationResult, &mFileSize}) {
    ref->reset();
  }
  mCommandValueNode = nullptr;
  mCommandValueSource = nullptr;
  mBuffer = nullptr;
  mPort = nullptr;
  mDevice = nullptr;
}

// Each feature is bound on its own, so one that fails its checks stays unbound without stopping
// the rest. mNodes[i] is set last in each case, which makes a non-null entry mean that all checks
// for that feature passed.
void CGenICamClientFileAccessNodeFeatures::bind(const CGenICamClientNodeMap& nodeMap) {
  // Drops the pointers of the previous map first; a feature missing from the new map would
  // otherwise keep pointing into the old one.
  reset();
  for (size_t i = 0; i < sGenICamClientFileAccessFeatureCount; ++i) {
    CGenICamClientNode* node = nodeMap[sFeatureNames[i]];
    if (node == nullptr) continue;
    const F feature = static_cast<F>(i);
    switch (feature) {
      case F::FileSelector:
      case F::FileOperationSelector:
      case F::FileOpenMode:
      case F::FileOperationStatus: {
        auto* enumeration = dynamic_cast<CGenICamClientEnumeration*>(node);
        if (enumeration == nullptr) break;
        const std::vector<CGenICamClientNode*> sources = valueSources(enumeration);
        // The first value source must offer the integer interface, otherwise the enumeration
        // counts as unbound.
        IGenICamInteger* value = sources.empty() ? nullptr : sources.front()->asInteger();
        if (value == nullptr) break;
        mEnumerations[i] = SEnumeration{enumeration, value};
        mNodes[i] = node;
        break;
      }
      case F::FileOperationExecute: {
        if (node->asCommand() == nullptr) break;
        // [pCommandValue,] pValue: the command writes its value into pValue
        // and is done once pValue reads something else.
        const std::vector<CGenICamClientNode*> sources = valueSources(node);
        // The back of the list is pValue whether or not pCommandValue comes before it, and it must
        // be an integer because execute() writes it and isDone() reads it back.
        if (sources.empty() || sources.back()->asInteger() == nullptr) break;
        mCommandValueNode = sources.back()->asInteger();
        // With a single source, front and back are the same node, so the size check keeps pValue
        // from being taken as its own command value.
        mCommandValueSource = sources.size() > 1 ? sources.front()->asInteger() : nullptr;
        mNodes[i] = node;
        break;
      }
      case F::FileAccessBuffer: {
        const auto* reg = dynamic_cast<const CGenICamClientRegisterBase*>(node);
        CGenICamClientNode* device = nodeMap["Device"];
        // Transfers go straight to the port at the register's address, so the register needs a
        // usable address and the map needs a "Device" node that acts as a port. If either is
        // missing, mBuffer, mPort and mDevice all stay null.
        if (reg == nullptr || node->asRegister() == nullptr || !reg->isAddressUsable() ||
            device == nullptr || device->asPort() == nullptr) {
          break;
        }
        mBuffer = reg;
        mPort = device->asPort();
        mDevice = device;
        mNodes[i] = node;
        break;
      }
      case F::FileAccessOffset:
      case F::FileAccessLength:
      case F::FileOperationResult:
      case F::FileSize: {
        CGenICamClientIntegerRef* ref = integerRef(feature);
        ref->setNode(node);
        // The reference decides whether it accepts the node; one it rejects leaves the feature
        // unbound.
        if (ref->isBound()) mNodes[i] = node;
        break;
      }
    }
  }
}

bool CGenICamClientFileAccessNodeFeatures::isBound(F feature) const {
  const size_t i = index(feature);
  return i < mNodes.size() && mNodes[i] != nullptr;
}

bool CGenICamClientFileAccessNodeFeatures::isImplemented(F feature) const {
  return isBound(feature) && mNodes[index(feature)]->isImplemented();
}

// Gives null for a feature that is not one of the four integers, which setInteger() and
// getInteger() turn into NotImplemented.
CGenICamClientIntegerRef* CGenICamClientFileAccessNodeFeatures::integerRef(F feature) {
  switch (feature) {
    case F::FileAccessOffset:
      return &mAccessOffset;
    case F::FileAccessLength:
      return &mAccessLength;
    case F::FileOperationResult:
      return &mOperationResult;
    case F::FileSize:
      return &mFileSize;
    default:
      return nullptr;
  }
}

const CGenICamClientIntegerRef* CGenICamClientFileAccessNodeFeatures::integerRef(F feature) const {
  // The cast only reuses the switch above: the non-const overload changes nothing, and the result
  // is const again on return.
  return const_cast<CGenICamClientFileAccessNodeFeatures*>(this)->integerRef(feature);
}

const CGenICamClientFileAccessNodeFeatures::SEnumeration*
CGenICamClientFileAccessNodeFeatures::enumeration(F feature) const {
  const size_t i = index(feature);
  if (i >= mEnumerations.size() || mEnumerations[i].mNode == nullptr) return nullptr;
  return &mEnumerations[i];
}

EGenICamStatus CGenICamClientFileAccessNodeFeatures::setEntry(F feature, const std::string& entry) {
  const SEnumeration* e = enumeration(feature);
  if (e == nullptr) return EGenICamStatus::NotImplemented;
  if (!e->mNode->isWritable()) return EGenICamStatus::AccessDenied;
  return e->mNode->setValue(entry);
}

EGenICamStatus CGenICamClientFileAccessNodeFeatures::getEntry(F feature, std::string& entry) const {
  // Cleared up front so that no failure path leaves an old entry name with the caller.
  entry.clear();
  const SEnumeration* e = enumeration(feature);
  if (e == nullptr) return EGenICamStatus::NotImplemented;
  long long value = 0;
  const EGenICamStatus status = e->mNode->getIntValue(value);
  if (isGenICamFailure(status)) return status;
  // The enumeration is read as an integer and mapped back to the entry with that value, whose
  // symbolic name is returned.
  if (const IGenICamEnumEntry* current = e->mNode->getEntry(value)) {
    entry = current->getSymbolic();
    return EGenICamStatus::Success;
  }
  // A value without an entry is no answer the host can use.
  return EGenICamStatus::Error;
}

EGenICamStatus CGenICamClientFileAccessNodeFeatures::setInteger(F feature, long long value) {
  CGenICamClientIntegerRef* ref = integerRef(feature);
  return ref != nullptr ? ref->setValue(value) : EGenICamStatus::NotImplemented;
}

EGenICamStatus CGenICamClientFileAccessNodeFeatures::getInteger(F feature, long long& value) const {
  value = 0;
  const CGenICamClientIntegerRef* ref = integerRef(feature);
  return ref != nullptr ? ref->getValue(value) : EGenICamStatus::NotImplemented;
}

EGenICamStatus CGenICamClientFileAccessNodeFeatures::execute() {
  if (mCommandValueNode == nullptr) return EGenICamStatus::NotImplemented;
  // mNodes is not null here, because bind() sets it together with mCommandValueNode and reset()
  // clears both.
  if (!mNodes[index(F::FileOperationExecute)]->isWritable()) return EGenICamStatus::AccessDenied;
  long long commandValue = 1;
  if (mCommandValueSource != nullptr) {
    const EGenICamStatus status = mCommandValueSource->getValue(commandValue);
    if (isGenICamFailure(status)) return status;
  }
  return mCommandValueNode->setValue(commandValue);
}

// Compares the value node with the command value, read afresh on each call. With the constant 1, a
// node that still reads 1 is pending and one that reads 0 is done. Nothing remembers whether
// execute() ran, so a node holding 0 beforehand also reads as done. On failure done stays false,
// so the status has to be looked at first.
EGenICamStatus CGenICamClientFileAccessNodeFeatures::isDone(bool& done) const {
  done = false;
  if (mCommandValueNode == nullptr) return EGenICamStatus::NotImplemented;
  long long commandValue = 1;
  if (mCommandValueSource != nullptr) {
    const EGenICamStatus status = mCommandValueSource->getValue(commandValue);
    if (isGenICamFailure(status)) return status;
  }
  long long value = 0;
  const EGenICamStatus status = mCommandValueNode->getValue(value);
  if (isGenICamFailure(status)) return status;
  done = value != commandValue;
  return EGenICamStatus::Success;
}

EGenICamStatus CGenICamClientFileAccessNodeFeatures::getBufferLength(long long& length) const {
  length = 0;
  if (mBuffer == nullptr) return EGenICamStatus::NotImplemented;
  length = mBuffer->getLength();
  return EGenICamStatus::Success;
}

// Reads from the start of the register and may stop short of its end: with a register length of
// 512, a length of 512 passes and 513 gives InvalidParameter. A null data pointer is refused even
// for length 0.
EGenICamStatus CGenICamClientFileAccessNodeFeatures::readBuffer(unsigned char* data,
                                                                long long length) const {
  if (mBuffer == nullptr || mPort == nullptr) return EGenICamStatus::NotImplemented;
  if (!mBuffer->isReadable()) return EGenICamStatus::AccessDenied;
  if (data == nullptr || length < 0 || length > mBuffer->getLength()) {
    return EGenICamStatus::InvalidParameter;
  }
  // A zero length succeeds without a port access, but only after the access and argument checks.
  if (length == 0) return EGenICamStatus::Success;
  return mPort->read(mBuffer->getAddress(), length, data);
}

EGenICamStatus CGenICamClientFileAccessNodeFeatures::writeBuffer(const unsigned char* data,
                                                                 long long length) {
  if (mBuffer == nullptr || mPort == nullptr) return EGenICamStatus::NotImplemented;
  if (!mBuffer->isWritable()) return EGenICamStatus::AccessDenied;
  if (data == nullptr || length < 0 || length > mBuffer->getLength()) {
    return EGenICamStatus::InvalidParameter;
  }
  if (length == 0) return EGenICamStatus::Success;
  // The port's write takes data, address, length, whereas its read takes address, length, data.
  return mPort->write(data, mBuffer->getAddress(), length);
}

}  // namespace zq
