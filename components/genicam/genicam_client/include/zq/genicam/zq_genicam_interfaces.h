#pragma once
// The node interfaces of the GenICam node map. Every operation has a
// synchronous form (returning EGenICamStatus) and an asynchronous one (name
// ending in Async) whose completion runs exactly once, where the last
// asynchronous step completed, or on the caller's thread before the call
// returns when the answer is known at once; an empty completion is not
// called, the work still runs. Nodes take no locks: their holder serialises
// access to one node map.

#include <string>
#include <string_view>
#include <vector>

#include "zq/genicam/zq_genicam_enums.h"
#include "zq/genicam/zq_genicam_status.h"

namespace zq {

class IGenICamNode;
class IGenICamInteger;
class IGenICamFloat;
class IGenICamBoolean;
class IGenICamCommand;
class IGenICamString;
class IGenICamEnumeration;
class IGenICamEnumEntry;
class IGenICamCategory;
class IGenICamRegister;
class IGenICamPort;

// Hands a synchronous getter's answer to the completion (when it is not empty).
template <class TValue, class TGetter>
void answerAtOnce(TGetter getter, const std::function<void(EGenICamStatus, TValue)>& completion) {
  TValue value{};
  const EGenICamStatus status = getter(value);
  if (completion) completion(status, value);
}

// Shared virtual root of every node interface: a node shows exactly one typed
// face besides its node face.
class IGenICamInterfaceBase {
 public:
  virtual ~IGenICamInterfaceBase() = default;
  virtual IGenICamBoolean* asBoolean() { return nullptr; }
  virtual IGenICamCategory* asCategory() { return nullptr; }
  virtual IGenICamCommand* asCommand() { return nullptr; }
  virtual IGenICamEnumEntry* asEnumEntry() { return nullptr; }
  virtual IGenICamEnumeration* asEnumeration() { return nullptr; }
  virtual IGenICamFloat* asFloat() { return nullptr; }
  virtual IGenICamInteger* asInteger() { return nullptr; }
  virtual IGenICamNode* asNode() { return nullptr; }
  virtual IGenICamPort* asPort() { return nullptr; }
  virtual IGenICamRegister* asRegister() { return nullptr; }
  virtual IGenICamString* asString() { return nullptr; }
  virtual void disableCache() {}
};

class IGenICamNode : public virtual IGenICamInterfaceBase {
 public:
  virtual const std::string& getName() const = 0;
  virtual EGenICamNodeType getType() const = 0;
  virtual EGenICamInterfaceType getInterfaceType() const = 0;
  virtual EGenICamNamespace getNamespace() const = 0;
  virtual const std::string& getToolTip() const = 0;
  virtual const std::string& getDescription() const = 0;
  virtual const std::string& getDisplayName() const = 0;
  virtual EGenICamVisibility getVisibility() const = 0;
  virtual EGenICamAccessMode getImposedAccessMode() const = 0;
  virtual bool isReadable() const = 0;
  virtual void isReadableAsync(const TGenICamBoolCompletion& completion) const = 0;
  virtual bool isWritable() const = 0;
  virtual void isWritableAsync(const TGenICamBoolCompletion& completion) const = 0;
  virtual bool isDeprecated() const = 0;
  virtual bool isStandard() const = 0;
  virtual bool isAvailable() const = 0;
  virtual void isAvailableAsync(const TGenICamBoolCompletion& completion) const = 0;
  virtual bool isImplemented() const = 0;
  virtual void isImplementedAsync(const TGenICamBoolCompletion& completion) const = 0;
  virtual bool isLocked() const = 0;
  virtual void isLockedAsync(const TGenICamBoolCompletion& completion) const = 0;
  virtual void invalidate() = 0;
  virtual bool isSelector() const = 0;
  virtual const std::vector<IGenICamNode*>& getSelectedFeatures() const = 0;
  virtual const std::vector<IGenICamNode*>& getSelectors() const = 0;
};

class IGenICamInteger : public virtual IGenICamInterfaceBase {
 public:
  virtual EGenICamStatus setValue(long long value) = 0;
  virtual void setValueAsync(long long value, const TGenICamCompletion& completion) = 0;
  // The value is 0 on failure.
  virtual EGenICamStatus getValue(long long& value) const = 0;
  virtual void getValueAsync(const TGenICamIntegerCompletion& completion) const = 0;
  virtual EGenICamStatus getMin(long long& value) const = 0;
  virtual void getMinAsync(const TGenICamIntegerCompletion& completion) const {
    answerAtOnce<long long>([this](long long& value) { return getMin(value); }, completion);
  }
  virtual EGenICamStatus getMax(long long& value) const = 0;
  virtual void getMaxAsync(const TGenICamIntegerCompletion& completion) const {
    answerAtOnce<long long>([this](long long& value) { return getMax(value); }, completion);
  }
  virtual EGenICamStatus getIncMode(EGenICamIncMode& mode) const {
    mode = EGenICamIncMode::NoIncrement;
    return EGenICamStatus::Success;
  }
  virtual EGenICamStatus getInc(long long& value) const = 0;
  virtual void getIncAsync(const TGenICamIntegerCompletion& completion) const {
    answerAtOnce<long long>([this](long long& value) { return getInc(value); }, completion);
  }
  // Filled under ListIncrement only.
  virtual EGenICamStatus getListOfValidValue(std::vector<long long>& values) const {
    values.clear();
    return EGenICamStatus::InvalidParameter;
  }
  virtual EGenICamStatus getRepresentation(EGenICamRepresentation& representation) const {
    representation = EGenICamRepresentation::PureNumber;
    return EGenICamStatus::Success;
  }
  virtual EGenICamStatus getUnit(std::string& unit) const {
    unit.clear();
    return EGenICamStatus::Success;
  }
  virtual EGenICamStatus imposeMin(long long /*value*/) { return EGenICamStatus::Error; }
  virtual EGenICamStatus imposeMax(long long /*value*/) { return EGenICamStatus::Error; }
};

// Device memory behind a port: the port adds nothing to a request.
class IGenICamPort : public virtual IGenICamInterfaceBase {
 public:
  virtual EGenICamStatus read(long long address, long long length, unsigned char* buffer) const = 0;
  virtual void readAsync(long long address, long long length, unsigned char* buffer,
                         const TGenICamCompletion& completion) const = 0;
  virtual EGenICamStatus write(const unsigned char* buffer, long long address,
                               long long length) = 0;
  virtual void writeAsync(const unsigned char* buffer, long long address, long long length,
                          const TGenICamCompletion& completion) = 0;
};

// The typed faces whose value operations come with the value nodes.
class IGenICamCategory : public virtual IGenICamInterfaceBase {};

class IGenICamFloat : public virtual IGenICamInterfaceBase {
 public:
  // The value is 0 on failure.
  virtual EGenICamStatus getValue(double& value) const = 0;
  virtual void getValueAsync(const TGenICamFloatCompletion& completion) const = 0;
  virtual EGenICamStatus setValue(double value) = 0;
  virtual void setValueAsync(double value, const TGenICamCompletion& completion) = 0;
  virtual EGenICamStatus getMin(double& value) const = 0;
  virtual void getMinAsync(const TGenICamFloatCompletion& completion) const {
    answerAtOnce<double>([this](double& value) { return getMin(value); }, completion);
  }
  virtual EGenICamStatus getMax(double& value) const = 0;
  virtual void getMaxAsync(const TGenICamFloatCompletion& completion) const {
    answerAtOnce<double>([this](double& value) { return getMax(value); }, completion);
  }
  virtual EGenICamStatus getIncMode(EGenICamIncMode& mode) const {
    mode = EGenICamIncMode::NoIncrement;
    return EGenICamStatus::Success;
  }
  virtual EGenICamStatus getInc(double& value) const = 0;
  virtual void getIncAsync(const TGenICamFloatCompletion& completion) const {
    answerAtOnce<double>([this](double& value) { return getInc(value); }, completion);
  }
  virtual EGenICamStatus getListOfValidValue(std::vector<double>& values) const {
    values.clear();
    return EGenICamStatus::InvalidParameter;
  }
  virtual EGenICamStatus getRepresentation(EGenICamRepresentation& representation) const {
    representation = EGenICamRepresentation::PureNumber;
    return EGenICamStatus::Success;
  }
  virtual EGenICamStatus getUnit(std::string& unit) const {
    unit.clear();
    return EGenICamStatus::Success;
  }
  virtual EGenICamStatus getDisplayPrecision(long long& digits) const {
    digits = 0;
    return EGenICamStatus::NotImplemented;
  }
  virtual EGenICamStatus imposeMin(double /*value*/) { return EGenICamStatus::Error; }
  virtual EGenICamStatus imposeMax(double /*value*/) { return EGenICamStatus::Error; }
};

// on value / off value: any other value reads as false.
class IGenICamBoolean : public virtual IGenICamInterfaceBase {
 public:
  virtual EGenICamStatus getValue(bool& value) const = 0;
  virtual void getValueAsync(const TGenICamBoolCompletion& completion) const = 0;
  virtual EGenICamStatus setValue(bool value) = 0;
  virtual void setValueAsync(bool value, const TGenICamCompletion& completion) = 0;
};

// Bytes, not C strings: a text as long as the buffer comes without a
// terminator; a shorter one is zero-filled up to the buffer's size.
// Asynchronous forms keep the caller's pointer until the completion ran.
class IGenICamString : public virtual IGenICamInterfaceBase {
 public:
  virtual EGenICamStatus getValue(char* buffer, unsigned int size) const = 0;
  virtual void getValueAsync(char* buffer, unsigned int size,
                             const TGenICamCompletion& completion) const = 0;
  virtual EGenICamStatus setValue(const char* source, unsigned int count) = 0;
  virtual void setValueAsync(const char* source, unsigned int count,
                             const TGenICamCompletion& completion) = 0;
  virtual EGenICamStatus getMaxLength(long long& length) const = 0;
};

// Raw bytes from the start of a register, in device order.
class IGenICamRegister : public virtual IGenICamInterfaceBase {
 public:
  virtual EGenICamStatus read(unsigned char* buffer, long long count) const = 0;
  virtual void readAsync(unsigned char* buffer, long long count,
                         const TGenICamCompletion& completion) const = 0;
  virtual EGenICamStatus write(const unsigned char* buffer, long long count) = 0;
  virtual void writeAsync(const unsigned char* buffer, long long count,
                          const TGenICamCompletion& completion) = 0;
  virtual EGenICamStatus getAddress(long long& address) const = 0;
  virtual void getAddressAsync(const TGenICamIntegerCompletion& completion) const = 0;
  virtual EGenICamStatus getLength(long long& length) const = 0;
  virtual void getLengthAsync(const TGenICamIntegerCompletion& completion) const = 0;
};

// Executing writes the command value; the command is done once its value
// node reads something else (a self-clearing register was cleared).
class IGenICamCommand : public virtual IGenICamInterfaceBase {
 public:
  virtual EGenICamStatus execute() = 0;
  // Ends with one done check; its status (not its answer) is delivered.
  virtual void executeAsync(const TGenICamCompletion& completion) = 0;
  // done is false on failure.
  virtual EGenICamStatus isDone(bool& done) const = 0;
  virtual void isDoneAsync(const TGenICamBoolCompletion& completion) const = 0;
};

class IGenICamEnumEntry : public virtual IGenICamInterfaceBase {
 public:
  virtual EGenICamStatus getValue(long long& value) const = 0;
  virtual EGenICamStatus getNumericValue(double& value) const = 0;
  virtual const std::string& getSymbolic() const = 0;
  virtual bool isSelfClearing() const = 0;
};

class IGenICamEnumeration : public virtual IGenICamInterfaceBase {
 public:
  // The current value as an integer; 0 on failure.
  virtual EGenICamStatus getIntValue(long long& value) const = 0;
  virtual void getIntValueAsync(const TGenICamIntegerCompletion& completion) const = 0;
  // The value need not be an entry's.
  virtual EGenICamStatus setIntValue(long long value) = 0;
  virtual void setIntValueAsync(long long value, const TGenICamCompletion& completion) = 0;
  // By entry name, case-sensitive: 0x8002 without such an entry, 0x8006 when
  // it is not available or not implemented.
  virtual EGenICamStatus setValue(std::string_view name) = 0;
  // Every entry in document order, available or not; valid while the map lives.
  virtual EGenICamStatus getEntries(IGenICamEnumEntry* const*& entries,
                                    unsigned int& count) const = 0;
  // The names of the available entries, in document order.
  virtual EGenICamStatus getSymbolics(std::vector<std::string>& symbolics) const = 0;
  virtual EGenICamStatus getEntryByName(std::string_view name, IGenICamEnumEntry*& entry) const = 0;
  // The first entry of that value, or null.
  virtual IGenICamEnumEntry* getEntry(long long value) const = 0;
  virtual IGenICamEnumEntry* getCurrentEntry() const = 0;
};

}  // namespace zq
