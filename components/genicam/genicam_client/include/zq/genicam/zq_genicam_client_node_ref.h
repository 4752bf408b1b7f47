/*
 * Lets code use device features through members of fixed type while the nodes behind them come and
 * go. A holder looks a node up under getFeatureName and passes it to setNode, which asks the node
 * for the one interface the reference is typed for and stores that pointer or null. Operations
 * then test the stored pointer and forward to the interface, most of them through call or
 * callAsync, while the command and enumeration references test it themselves. The typed
 * enumeration reference adds a translation between device entry names and a library enum. The
 * stored pointer is the only state that changes, so reset has to run before the node goes away.
 */
#pragma once
// Typed references to features by name: members of their holders, bound to
// the node of their name after a connection (setNode with the map's lookup)
// and reset when it ends; an unbound reference answers 0x8001 (an
// asynchronous call completes at once with a zero value). Never own their
// node. Not thread-safe: the holder serialises binding and use.

#include <chrono>
#include <string>
#include <string_view>

#include "zq/genicam/zq_genicam_client_node.h"
#include "zq/object/zq_enum_base.h"

namespace zq {

// Root without a type parameter, so a holder can keep references of different kinds in one list
// and bind or reset them all in one loop.
class AGenICamClientNodeRefBase {
 public:
  // The name is not copied: holders pass literals.
  explicit AGenICamClientNodeRefBase(const char* featureName) : mFeatureName(featureName) {}
  virtual ~AGenICamClientNodeRefBase() = default;
  // After this, operations answer as unbound until setNode is called again.
  virtual void reset() = 0;
  // Null is a valid argument and unbinds, so the result of a failed lookup can be passed straight
  // in.
  virtual void setNode(CGenICamClientNode* node) = 0;
  const char* getFeatureName() const { return mFeatureName; }

 private:
  // Only the pointer is kept, so the text must outlive the reference; a name built in a temporary
  // string would dangle.
  const char* mFeatureName;
};

namespace detail {
// The unnamed second parameter is a tag: its type selects the overload for the wanted interface
// and its value is never read. The node is dereferenced without a test, so callers must rule out
// null first. A new interface kind needs its own overload here before a reference can be typed for
// it.
inline IGenICamInteger* castTo(CGenICamClientNode* node, IGenICamInteger*) {
  return node->asInteger();
}
inline IGenICamFloat* castTo(CGenICamClientNode* node, IGenICamFloat*) { return node->asFloat(); }
inline IGenICamBoolean* castTo(CGenICamClientNode* node, IGenICamBoolean*) {
  return node->asBoolean();
}
inline IGenICamString* castTo(CGenICamClientNode* node, IGenICamString*) {
  return node->asString();
}
inline IGenICamRegister* castTo(CGenICamClientNode* node, IGenICamRegister*) {
  return node->asRegister();
}
inline IGenICamCommand* castTo(CGenICamClientNode* node, IGenICamCommand*) {
  return node->asCommand();
}
inline IGenICamEnumeration* castTo(CGenICamClientNode* node, IGenICamEnumeration*) {
  return node->asEnumeration();
}
}  // namespace detail

// Holds the binding logic once for all kinds. TInterface must be one of the types detail::castTo
// has an overload for, otherwise setNode does not compile.
template <class TInterface>
class CGenICamClientNodeRefBase : public AGenICamClientNodeRefBase {
 public:
  using AGenICamClientNodeRefBase::AGenICamClientNodeRefBase;
  // Only forgets the pointer; the node itself is not called, so nothing is sent to the device.
  void reset() override { mpNode = nullptr; }
  // A node of another kind leaves the reference unbound.
  void setNode(CGenICamClientNode* node) override {
    // The cast gives the null pointer a type, which overload resolution needs, as a bare nullptr
    // would fit every castTo. Each call replaces the earlier binding, even when the new result is
    // null.
    mpNode = node != nullptr ? detail::castTo(node, static_cast<TInterface*>(nullptr)) : nullptr;
  }
  // True says only that a node of the right kind was found, not that the feature is implemented or
  // available at the moment.
  bool isBound() const { return mpNode != nullptr; }
  // The typed interface has no isImplemented, so the question goes through its node face. asNode
  // returns null by default in the interface root, hence the second test. An unbound reference
  // counts as not implemented.
  bool isImplemented() const {
    return mpNode != nullptr && mpNode->asNode() != nullptr && mpNode->asNode()->isImplemented();
  }
  // Null while unbound. The pointer is borrowed, so it must not be kept beyond the next reset or
  // setNode.
  TInterface* getInterface() const { return mpNode; }

 protected:
  // Forwards to the node, or answers 0x8001 while unbound.
  template <class TCall>
  EGenICamStatus call(TCall&& call) const {
    // While unbound the callable does not run, so output arguments it would fill keep the caller's
    // old contents. Check the status before using them.
    return mpNode != nullptr ? call(*mpNode) : EGenICamStatus::NotImplemented;
  }
  // Forwards to the node, or completes at once with 0x8001 and the zero values.
  template <class TCompletion, class TCall, class... TZero>
  void callAsync(const TCompletion& completion, TCall&& call, TZero... zero) const {
    // The callable runs before this returns, so the callers' lambdas may capture their parameters
    // by reference. The zero values are used only on the unbound path.
    if (mpNode != nullptr) {
      // From here the node is responsible for running the completion; calling it here as well
      // would deliver two answers.
      call(*mpNode);
    } else if (completion) {
      // Runs on the caller's thread before the call returns, so the caller must not hold anything
      // the completion needs, such as a non-recursive lock. An empty std::function would throw if
      // called, which the test above prevents.
      completion(EGenICamStatus::NotImplemented, zero...);
    }
  }

  // Null means unbound. Protected because the command and enumeration references use it without
  // going through call.
  TInterface* mpNode = nullptr;
};

// Adds no checks of its own: range, increment and access rules are left to the bound node, whose
// status comes back unchanged.
class CGenICamClientIntegerRef : public CGenICamClientNodeRefBase<IGenICamInteger> {
 public:
  using CGenICamClientNodeRefBase::CGenICamClientNodeRefBase;

  EGenICamStatus setValue(long long value) {
    return call([&](IGenICamInteger& node) { return node.setValue(value); });
  }
  void setValueAsync(long long value, const TGenICamCompletion& completion) {
    callAsync(completion, [&](IGenICamInteger& node) { node.setValueAsync(value, completion); });
  }
  EGenICamStatus getValue(long long& value) const {
    return call([&](IGenICamInteger& node) { return node.getValue(value); });
  }
  // The trailing 0ll is what the completion receives while unbound, together with NotImplemented.
  // Only the status tells it from a feature whose value really is 0.
  void getValueAsync(const TGenICamIntegerCompletion& completion) const {
    callAsync(
        completion, [&](IGenICamInteger& node) { node.getValueAsync(completion); }, 0ll);
  }
  EGenICamStatus getMin(long long& value) const {
    return call([&](IGenICamInteger& node) { return node.getMin(value); });
  }
  void getMinAsync(const TGenICamIntegerCompletion& completion) const {
    callAsync(
        completion, [&](IGenICamInteger& node) { node.getMinAsync(completion); }, 0ll);
  }
  EGenICamStatus getMax(long long& value) const {
    return call([&](IGenICamInteger& node) { return node.getMax(value); });
  }
  void getMaxAsync(const TGenICamIntegerCompletion& completion) const {
    callAsync(
        completion, [&](IGenICamInteger& node) { node.getMaxAsync(completion); }, 0ll);
  }
  EGenICamStatus getIncMode(EGenICamIncMode& mode) const {
    return call([&](IGenICamInteger& node) { return node.getIncMode(mode); });
  }
  EGenICamStatus getInc(long long& value) const {
    return call([&](IGenICamInteger& node) { return node.getInc(value); });
  }
  void getIncAsync(const TGenICamIntegerCompletion& completion) const {
    callAsync(
        completion, [&](IGenICamInteger& node) { node.getIncAsync(completion); }, 0ll);
  }
  // The interface's default clears the list and answers InvalidParameter, whereas an unbound
  // reference leaves the list as it was.
  EGenICamStatus getListOfValidValue(std::vector<long long>& values) const {
    return call([&](IGenICamInteger& node) { return node.getListOfValidValue(values); });
  }
  EGenICamStatus getRepresentation(EGenICamRepresentation& representation) const {
    return call([&](IGenICamInteger& node) { return node.getRepresentation(representation); });
  }
  EGenICamStatus getUnit(std::string& unit) const {
    return call([&](IGenICamInteger& node) { return node.getUnit(unit); });
  }
  // The interface's default refuses with Error, so this takes effect only on nodes that override
  // it.
  EGenICamStatus imposeMin(long long value) {
    return call([&](IGenICamInteger& node) { return node.imposeMin(value); });
  }
  EGenICamStatus imposeMax(long long value) {
    return call([&](IGenICamInteger& node) { return node.imposeMax(value); });
  }
};

// Same scheme as the integer reference with double values; the unbound asynchronous getters
// deliver 0.0.
class CGenICamClientFloatRef : public CGenICamClientNodeRefBase<IGenICamFloat> {
 public:
  using CGenICamClientNodeRefBase::CGenICamClientNodeRefBase;

  EGenICamStatus getValue(double& value) const {
    return call([&](IGenICamFloat& node) { return node.getValue(value); });
  }
  void getValueAsync(const TGenICamFloatCompletion& completion) const {
    callAsync(
        completion, [&](IGenICamFloat& node) { node.getValueAsync(completion); }, 0.0);
  }
  EGenICamStatus setValue(double value) {
    return call([&](IGenICamFloat& node) { return node.setValue(value); });
  }
  void setValueAsync(double value, const TGenICamCompletion& completion) {
    callAsync(completion, [&](IGenICamFloat& node) { node.setValueAsync(value, completion); });
  }
  EGenICamStatus getMin(double& value) const {
    return call([&](IGenICamFloat& node) { return node.getMin(value); });
  }
  void getMinAsync(const TGenICamFloatCompletion& completion) const {
    callAsync(
        completion, [&](IGenICamFloat& node) { node.getMinAsync(completion); }, 0.0);
  }
  EGenICamStatus getMax(double& value) const {
    return call([&](IGenICamFloat& node) { return node.getMax(value); });
  }
  void getMaxAsync(const TGenICamFloatCompletion& completion) const {
    callAsync(
        completion, [&](IGenICamFloat& node) { node.getMaxAsync(completion); }, 0.0);
  }
  EGenICamStatus getIncMode(EGenICamIncMode& mode) const {
    return call([&](IGenICamFloat& node) { return node.getIncMode(mode); });
  }
  EGenICamStatus getInc(double& value) const {
    return call([&](IGenICamFloat& node) { return node.getInc(value); });
  }
  void getIncAsync(const TGenICamFloatCompletion& completion) const {
    callAsync(
        completion, [&](IGenICamFloat& node) { node.getIncAsync(completion); }, 0.0);
  }
  EGenICamStatus getListOfValidValue(std::vector<double>& values) const {
    return call([&](IGenICamFloat& node) { return node.getListOfValidValue(values); });
  }
  EGenICamStatus getRepresentation(EGenICamRepresentation& representation) const {
    return call([&](IGenICamFloat& node) { return node.getRepresentation(representation); });
  }
  EGenICamStatus getUnit(std::string& unit) const {
    return call([&](IGenICamFloat& node) { return node.getUnit(unit); });
  }
  // NotImplemented has two sources here: an unbound reference, which leaves digits alone, and the
  // interface's default, which sets digits to 0. Use isBound to tell them apart.
  EGenICamStatus getDisplayPrecision(long long& digits) const {
    return call([&](IGenICamFloat& node) { return node.getDisplayPrecision(digits); });
  }
  EGenICamStatus imposeMin(double value) {
    return call([&](IGenICamFloat& node) { return node.imposeMin(value); });
  }
  EGenICamStatus imposeMax(double value) {
    return call([&](IGenICamFloat& node) { return node.imposeMax(value); });
  }
};

class CGenICamClientBooleanRef : public CGenICamClientNodeRefBase<IGenICamBoolean> {
 public:
  using CGenICamClientNodeRefBase::CGenICamClientNodeRefBase;

  EGenICamStatus getValue(bool& value) const {
    return call([&](IGenICamBoolean& node) { return node.getValue(value); });
  }
  // An unbound reference delivers false, which looks like a feature that is off, so look at the
  // status first.
  void getValueAsync(const TGenICamBoolCompletion& completion) const {
    callAsync(
        completion, [&](IGenICamBoolean& node) { node.getValueAsync(completion); }, false);
  }
  EGenICamStatus setValue(bool value) {
    return call([&](IGenICamBoolean& node) { return node.setValue(value); });
  }
  void setValueAsync(bool value, const TGenICamCompletion& completion) {
    callAsync(completion, [&](IGenICamBoolean& node) { node.setValueAsync(value, completion); });
  }
};

class CGenICamClientStringRef : public CGenICamClientNodeRefBase<IGenICamString> {
 public:
  using CGenICamClientNodeRefBase::CGenICamClientNodeRefBase;

  // Under the interface's contract, with size 8 a text of 3 bytes is followed by 5 zeros, while
  // one of 8 bytes has no terminator. An unbound reference writes nothing, not even zeros.
  EGenICamStatus getValue(char* buffer, unsigned int size) const {
    return call([&](IGenICamString& node) { return node.getValue(buffer, size); });
  }
  // The buffer must stay alive until the completion has run, not just until this call returns.
  void getValueAsync(char* buffer, unsigned int size, const TGenICamCompletion& completion) const {
    callAsync(completion,
              [&](IGenICamString& node) { node.getValueAsync(buffer, size, completion); });
  }
  // count gives the length in bytes, so the source needs no terminator.
  EGenICamStatus setValue(const char* source, unsigned int count) {
    return call([&](IGenICamString& node) { return node.setValue(source, count); });
  }
  void setValueAsync(const char* source, unsigned int count, const TGenICamCompletion& completion) {
    callAsync(completion,
              [&](IGenICamString& node) { node.setValueAsync(source, count, completion); });
  }
  EGenICamStatus getMaxLength(long long& length) const {
    return call([&](IGenICamString& node) { return node.getMaxLength(length); });
  }
};

class CGenICamClientRegisterRef : public CGenICamClientNodeRefBase<IGenICamRegister> {
 public:
  using CGenICamClientNodeRefBase::CGenICamClientNodeRefBase;

  // The buffer must have room for count bytes; no length is compared here. getLength gives the
  // register's size.
  EGenICamStatus read(unsigned char* buffer, long long count) const {
    return call([&](IGenICamRegister& node) { return node.read(buffer, count); });
  }
  void readAsync(unsigned char* buffer, long long count,
                 const TGenICamCompletion& completion) const {
    callAsync(completion,
              [&](IGenICamRegister& node) { node.readAsync(buffer, count, completion); });
  }
  EGenICamStatus write(const unsigned char* buffer, long long count) {
    return call([&](IGenICamRegister& node) { return node.write(buffer, count); });
  }
  // The source bytes must stay alive and unchanged until the completion has run.
  void writeAsync(const unsigned char* buffer, long long count,
                  const TGenICamCompletion& completion) {
    callAsync(completion,
              [&](IGenICamRegister& node) { node.writeAsync(buffer, count, completion); });
  }
  EGenICamStatus getAddress(long long& address) const {
    return call([&](IGenICamRegister& node) { return node.getAddress(address); });
  }
  void getAddressAsync(const TGenICamIntegerCompletion& completion) const {
    callAsync(
        completion, [&](IGenICamRegister& node) { node.getAddressAsync(completion); }, 0ll);
  }
  EGenICamStatus getLength(long long& length) const {
    return call([&](IGenICamRegister& node) { return node.getLength(length); });
  }
  void getLengthAsync(const TGenICamIntegerCompletion& completion) const {
    callAsync(
        completion, [&](IGenICamRegister& node) { node.getLengthAsync(completion); }, 0ll);
  }
};

// Starts a command and learns when it has finished. These are separate steps: the status of
// execute does not say that the command is done, which isDone or one of the waiting methods
// answers.
class CGenICamClientCommandRef : public CGenICamClientNodeRefBase<IGenICamCommand> {
 public:
  // Long enough for a device that clears its command register late, short
  // enough that a register that never clears cannot hang the caller.
  static constexpr std::chrono::milliseconds sDoneWaitLimit{3000};
  // With the default limit this allows at most about 3000 / 2 = 1500 polls, and fewer in practice
  // because each poll takes time too.
  static constexpr std::chrono::milliseconds sDonePollInterval{2};

  using CGenICamClientNodeRefBase::CGenICamClientNodeRefBase;

  EGenICamStatus execute() {
    return mpNode != nullptr ? mpNode->execute() : EGenICamStatus::NotImplemented;
  }
  void executeAsync(const TGenICamCompletion& completion) {
    if (mpNode != nullptr) {
      mpNode->executeAsync(completion);
    } else if (completion) {
      completion(EGenICamStatus::NotImplemented);
    }
  }
  EGenICamStatus isDone(bool& done) const {
    // Cleared first so that an unbound reference also yields false, matching the interface's rule
    // for failures.
    done = false;
    return mpNode != nullptr ? mpNode->isDone(done) : EGenICamStatus::NotImplemented;
  }
  void isDoneAsync(const TGenICamBoolCompletion& completion) const {
    if (mpNode != nullptr) {
      mpNode->isDoneAsync(completion);
    } else if (completion) {
      completion(EGenICamStatus::NotImplemented, false);
    }
  }
  // Polls isDone with a short sleep between polls until the command is done
  // (0), a poll fails (its status) or the limit has passed (0x8007 Busy).
  // Blocks the calling thread: never call it on the transport's thread.
  EGenICamStatus waitUntilDone(std::chrono::milliseconds limit = sDoneWaitLimit,
                               std::chrono::milliseconds interval = sDonePollInterval) const;
  // execute, then waitUntilDone.
  EGenICamStatus executeAndWait(std::chrono::milliseconds limit = sDoneWaitLimit);
};

// An enumeration on the device's terms: integer values and entry names.
class CGenICamClientRawEnumerationRef : public CGenICamClientNodeRefBase<IGenICamEnumeration> {
 public:
  using CGenICamClientNodeRefBase::CGenICamClientNodeRefBase;

  // Passes the number on without looking for an entry, so a value that no entry has can reach the
  // node.
  EGenICamStatus setIntValue(long long value) {
    return mpNode != nullptr ? mpNode->setIntValue(value) : EGenICamStatus::NotImplemented;
  }
  void setIntValueAsync(long long value, const TGenICamCompletion& completion) {
    if (mpNode != nullptr) {
      mpNode->setIntValueAsync(value, completion);
    } else if (completion) {
      completion(EGenICamStatus::NotImplemented);
    }
  }
  EGenICamStatus getIntValue(long long& value) const {
    // Zeroed first, so value is defined even while unbound, unlike in the integer reference's
    // getValue.
    value = 0;
    return mpNode != nullptr ? mpNode->getIntValue(value) : EGenICamStatus::NotImplemented;
  }
  void getIntValueAsync(const TGenICamIntegerCompletion& completion) const {
    if (mpNode != nullptr) {
      mpNode->getIntValueAsync(completion);
    } else if (completion) {
      completion(EGenICamStatus::NotImplemented, 0);
    }
  }
  // Goes to the node's setValue by name, which is case-sensitive and refuses names that are
  // missing or not available.
  EGenICamStatus setStringValue(std::string_view name) {
    return mpNode != nullptr ? mpNode->setValue(name) : EGenICamStatus::NotImplemented;
  }
  // The current entry's name; 0x8FFF when no entry has the current value.
  EGenICamStatus getStringValue(std::string& name) const;
  EGenICamStatus getEntryByName(std::string_view name, IGenICamEnumEntry*& entry) const {
    // Cleared so that the caller never sees a stale entry pointer when unbound. The entry belongs
    // to the node map.
    entry = nullptr;
    return mpNode != nullptr ? mpNode->getEntryByName(name, entry) : EGenICamStatus::NotImplemented;
  }
  EGenICamStatus getEntries(IGenICamEnumEntry* const*& entries, unsigned int& count) const {
    // Null and 0 make a loop over the result run zero times if the status is ignored while
    // unbound. The array is not the caller's to free.
    entries = nullptr;
    count = 0;
    return mpNode != nullptr ? mpNode->getEntries(entries, count) : EGenICamStatus::NotImplemented;
  }
  EGenICamStatus getSymbolics(std::vector<std::string>& symbolics) const {
    // Names from an earlier call are dropped even while unbound.
    symbolics.clear();
    return mpNode != nullptr ? mpNode->getSymbolics(symbolics) : EGenICamStatus::NotImplemented;
  }
  // The device has an entry of that name and it is available now.
  bool isEntryAvailable(std::string_view name) const;
};

// A device enumeration read and written as one of the library's own enums
// (a ZQ_ENUM type): values travel by entry name, so the library's numbering
// need not match the device's. Aliases (entries sharing a value) are tried
// after the value's first name.
template <class E>
class CGenICamClientEnumerationRef : public CGenICamClientNodeRefBase<IGenICamEnumeration> {
 public:
  using CGenICamClientNodeRefBase::CGenICamClientNodeRefBase;

  // A value without a name in E sends nothing: 0x8002.
  EGenICamStatus setValue(E value) {
    if (mpNode == nullptr) return EGenICamStatus::NotImplemented;
    const char* canonical = value.toString();
    // Tested before anything is sent, because a null name cannot be turned into a string_view.
    if (canonical == nullptr) return EGenICamStatus::InvalidParameter;
    EGenICamStatus status = mpNode->setValue(canonical);
    // Every status that does not count as a failure is reported as plain Success, so callers may
    // compare with Success directly.
    if (!isGenICamFailure(status)) return EGenICamStatus::Success;
    const CEnumEntryDesc* entries = nullptr;
    const unsigned count = E::getEnumEntries(entries);
    for (unsigned i = 0; i < count; ++i) {
      // Entries of other values and the first name are passed over. If E has A = 1 and B = 1 and
      // the device knows only B, setting A is refused, then B is sent and succeeds.
      if (entries[i].getValue() != value.getValue() || entries[i].getName() == canonical) continue;
      // Any failure leads on to the next alias, not only a missing name.
      status = mpNode->setValue(entries[i].getName());
      if (!isGenICamFailure(status)) return EGenICamStatus::Success;
    }
    // The status of the last name tried, which is that of the first name when the value has no
    // alias.
    return status;
  }

  // The device entry's name decides; its integer only when E lacks the name.
  EGenICamStatus getValue(E& value) const {
    // On every failing path value keeps what the caller had in it.
    if (mpNode == nullptr) return EGenICamStatus::NotImplemented;
    long long deviceValue = 0;
    const EGenICamStatus status = mpNode->getIntValue(deviceValue);
    if (isGenICamFailure(status)) return status;
    // When several device entries share the integer, the node returns the first, and that one's
    // name is used below. Null means the device reports a number none of its entries has.
    const IGenICamEnumEntry* entry = mpNode->getEntry(deviceValue);
    if (entry == nullptr) return EGenICamStatus::Error;
    const CEnumEntryDesc* entries = nullptr;
    const unsigned count = E::getEnumEntries(entries);
    for (unsigned i = 0; i < count; ++i) {
      // Matching by name lets the numbers differ: if the device has Mono = 7 and E has Mono = 2, a
      // device value of 7 sets value to 2.
      if (entries[i].getName() == entry->getSymbolic()) {
        value.setValue(entries[i].getValue());
        return EGenICamStatus::Success;
      }
    }
    // Reached only when E lacks the entry's name. The device value is 64 bits wide, so numbers
    // beyond the signed 32-bit range, such as 2147483648, skip the search and end as Error.
    if (deviceValue >= INT32_MIN && deviceValue <= INT32_MAX) {
      for (unsigned i = 0; i < count; ++i) {
        // The first entry of E with that number wins, even though its name differs from the
        // device's.
        if (entries[i].getValue() == deviceValue) {
          value.setValue(entries[i].getValue());
          return EGenICamStatus::Success;
        }
      }
    }
    return EGenICamStatus::Error;
  }

  // Asks for the value's first name only. Aliases are not tried as in setValue, so false does not
  // rule out that setting the value succeeds through an alias.
  bool isEntryAvailable(const E& value) const {
    const char* canonical = value.toString();
    if (mpNode == nullptr || canonical == nullptr) return false;
    IGenICamEnumEntry* entry = nullptr;
    // A lookup may fail by its status or leave the pointer null; either counts as not available.
    if (isGenICamFailure(mpNode->getEntryByName(canonical, entry)) || entry == nullptr) {
      return false;
    }
    // Availability belongs to the node face, which the entry interface does not itself provide,
    // and asNode may return null.
    const IGenICamNode* node = entry->asNode();
    return node != nullptr && node->isAvailable();
  }
};

}  // namespace zq
