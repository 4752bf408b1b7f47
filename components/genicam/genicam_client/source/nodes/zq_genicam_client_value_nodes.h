/*
 * Turns node descriptions into objects that answer reads and writes. Each concrete class joins the
 * common node base with one typed interface and offers it through its asX() override, which is how
 * a formula finds out what a node can be read as. Set-up takes two steps: initialize() sees only
 * the description, while postInitialize() also gets the node map that names are looked up in. The
 * pointer members start null and nothing here releases them, so linked nodes must outlive the
 * nodes that use them. Synchronous calls return a status and the Async forms report to a
 * completion.
 */
#pragma once
// The value nodes built from the description (integer, float, boolean,
// string, category, command, enumeration and its entries, the two SwissKnife
// kinds): each links to the nodes its description names. Not thread-safe:
// the holder of the node map serialises access.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "nodes/zq_genicam_client_shared_completion.h"
#include "nodes/zq_genicam_math_formula_processor.h"
#include "zq/genicam/zq_genicam_client_node.h"

namespace zq {

// An integer whose value, bounds and increment can be constants held here or come from linked
// integer nodes. A constant and its link sit in paired members such as mMin and mpMin.
class CGenICamClientInteger : public CGenICamClientNode, public IGenICamInteger {
 public:
  explicit CGenICamClientInteger(std::string name);

  // Formula variables are looked up through this: compile() accepts a node that offers an integer,
  // and the formula then reads it with getValue() or getValueAsync().
  IGenICamInteger* asInteger() override { return this; }
  int initialize(const CGenICamNodeDesc* desc) override;
  // Other nodes may not have been through their own postInitialize() when this runs, so only their
  // existence can be relied on here, not their links.
  int postInitialize(const CGenICamNodeDesc* desc, const CGenICamClientNodeMap& map) override;
  void appendReadNodes(std::vector<CGenICamClientNode*>& nodes) const override;

  EGenICamStatus setValue(long long value) override;
  // May finish after the call has returned, so the node has to stay alive until the completion has
  // run.
  void setValueAsync(long long value, const TGenICamCompletion& completion) override;
  EGenICamStatus getValue(long long& value) const override;
  void getValueAsync(const TGenICamIntegerCompletion& completion) const override;
  EGenICamStatus getMin(long long& value) const override;
  void getMinAsync(const TGenICamIntegerCompletion& completion) const override;
  EGenICamStatus getMax(long long& value) const override;
  void getMaxAsync(const TGenICamIntegerCompletion& completion) const override;
  EGenICamStatus getIncMode(EGenICamIncMode& mode) const override;
  // 0x8002 unless the increment mode is FixedIncrement.
  EGenICamStatus getInc(long long& value) const override;
  void getIncAsync(const TGenICamIntegerCompletion& completion) const override;
  EGenICamStatus getListOfValidValue(std::vector<long long>& values) const override;
  // The indexed node's, when pIndex selects one.
  EGenICamStatus getRepresentation(EGenICamRepresentation& representation) const override;
  EGenICamStatus getUnit(std::string& unit) const override;
  EGenICamStatus imposeMin(long long value) override;
  EGenICamStatus imposeMax(long long value) override;
  // The node pIndex selects now: its indexed link, else the default link;
  // none without pIndex or when the index selects a constant.
  EGenICamStatus getIndexedReference(IGenICamInteger*& reference) const;

  // The plain bool leaves no room for a status: a caller cannot tell a check that failed from a
  // node that is really not readable.
  bool isReadable() const override;
  bool isWritable() const override;
  void isReadableAsync(const TGenICamBoolCompletion& completion) const override;
  void isWritableAsync(const TGenICamBoolCompletion& completion) const override;
  void invalidate() override;
  void disableCache() override;
  // Refers to the node's own list, so it must not be kept longer than the node, and the pointers
  // in it are not the caller's to delete.
  const std::vector<IGenICamInteger*>& getWriteTargets() const { return mWriteTargets; }

 private:
  // What an index value selects: a constant of the table, a node (an indexed
  // link or the default link), or else the default value.
  struct SIndexed {
    // Null when the index selects a plain number; then value holds the answer.
    IGenICamInteger* link;
    long long value;
    // Tells a constant found in the table from the default value, since both arrive with a null
    // link. With the constants 0 to 10 and 1 to 20, a default of 5 and no links, index 1 gives 20
    // as a constant and index 7 gives 5 as the default.
    bool constant;
  };
  // Takes an index value that has already been read, so the synchronous and asynchronous paths can
  // share one lookup.
  SIndexed resolveIndex(long long index) const;
  // Writability, bounds and increment; 0 or the status to refuse the value with.
  EGenICamStatus checkValue(long long value) const;
  void invalidateAfterWrite();
  void writeTargetAsync(size_t index, long long value,
                        const TSharedCompletion<TGenICamCompletion>& completion);

  long long mValue = 0;
  // Until a description or a link narrows them, the bounds span the whole 64-bit range and so
  // exclude no value.
  long long mMin = INT64_MIN;
  long long mMax = INT64_MAX;
  // Has a meaning only while mIncMode is FixedIncrement; the default step of 1 lets every integer
  // through.
  long long mInc = 1;
  EGenICamIncMode mIncMode = EGenICamIncMode::FixedIncrement;
  std::string mUnit;
  EGenICamRepresentation mRepresentation = EGenICamRepresentation::PureNumber;
  // No syntax for the description's valid-value set is settled: stays empty.
  std::vector<long long> mValidValues;
  long long mValueDefault = 0;
  // The node form of the default, which goes before the constant mValueDefault when an index finds
  // no entry of its own.
  IGenICamInteger* mpValueDefault = nullptr;
  IGenICamInteger* mpValue = nullptr;
  // Asked before mpValue was bound (post-initialisation runs in any order): handed on then.
  bool mCacheDisabled = false;
  IGenICamInteger* mpMin = nullptr;
  IGenICamInteger* mpMax = nullptr;
  IGenICamInteger* mpInc = nullptr;
  // Null means the value is not indexed; the two indexed tables and the defaults matter only when
  // it is set.
  IGenICamInteger* mpIndex = nullptr;
  // pValue among the pValueCopy nodes, in document order.
  std::vector<IGenICamInteger*> mWriteTargets;
  // Keyed by index value, not by position, so the indices may have gaps and may be negative.
  std::map<long long, long long> mValueIndexed;
  // The same keys as mValueIndexed, but each leads to a node to go through instead of a number.
  std::map<long long, IGenICamInteger*> mpValueIndexed;
};

// The floating counterpart of the integer node. Its value, bounds, increment and indexed entries
// link to float nodes, while the index itself stays an integer, so that table lookups compare
// exact keys.
class CGenICamClientFloat : public CGenICamClientNode, public IGenICamFloat {
 public:
  explicit CGenICamClientFloat(std::string name);

  // compile() asks for this only when it builds a floating formula; an integer formula does not
  // look at the float side of a variable.
  IGenICamFloat* asFloat() override { return this; }
  int initialize(const CGenICamNodeDesc* desc) override;
  int postInitialize(const CGenICamNodeDesc* desc, const CGenICamClientNodeMap& map) override;
  void appendReadNodes(std::vector<CGenICamClientNode*>& nodes) const override;

  EGenICamStatus getValue(double& value) const override;
  void getValueAsync(const TGenICamFloatCompletion& completion) const override;
  EGenICamStatus setValue(double value) override;
  void setValueAsync(double value, const TGenICamCompletion& completion) override;
  // Unlike the integer node, this class overrides only the synchronous forms for bounds and
  // increment.
  EGenICamStatus getMin(double& value) const override;
  EGenICamStatus getMax(double& value) const override;
  EGenICamStatus getIncMode(EGenICamIncMode& mode) const override;
  EGenICamStatus getInc(double& value) const override;
  EGenICamStatus getListOfValidValue(std::vector<double>& values) const override;
  EGenICamStatus getRepresentation(EGenICamRepresentation& representation) const override;
  EGenICamStatus getUnit(std::string& unit) const override;
  EGenICamStatus getDisplayPrecision(long long& digits) const override;

  bool isReadable() const override;
  bool isWritable() const override;
  void isReadableAsync(const TGenICamBoolCompletion& completion) const override;
  void isWritableAsync(const TGenICamBoolCompletion& completion) const override;
  void invalidate() override;
  void disableCache() override;

 private:
  // Bounds and increment; 0 or the status to refuse the value with.
  EGenICamStatus checkValue(double value) const;

  double mValue = 0.0;
  // The lowest and highest finite doubles, so the default range takes in every finite value but
  // not the infinities. The lower one is spelled out as a negative number because
  // numeric_limits<double>::min() is the smallest positive normal value.
  double mMin = -1.7976931348623157e308;
  double mMax = 1.7976931348623157e308;
  double mInc = 1.0;
  // A float starts without an increment, whereas the integer node starts with a fixed step of 1.
  EGenICamIncMode mIncMode = EGenICamIncMode::NoIncrement;
  double mValueDefault = 0.0;
  std::string mUnit;
  EGenICamRepresentation mRepresentation = EGenICamRepresentation::PureNumber;
  unsigned mDisplayPrecision = 6;
  IGenICamFloat* mpValue = nullptr;
  // Asked before mpValue was bound (post-initialisation runs in any order): handed on then.
  bool mCacheDisabled = false;
  IGenICamFloat* mpMin = nullptr;
  IGenICamFloat* mpMax = nullptr;
  IGenICamFloat* mpInc = nullptr;
  // An integer link even in a float node: it supplies the key for mValueIndexed and
  // mpValueIndexed.
  IGenICamInteger* mpIndex = nullptr;
  IGenICamFloat* mpValueDefault = nullptr;
  std::map<long long, double> mValueIndexed;
  std::map<long long, IGenICamFloat*> mpValueIndexed;
};

// A boolean kept as an integer. mOnValue and mOffValue are the two numbers that stand for true and
// false, so a linked integer may use a pair other than 1 and 0.
class CGenICamClientBoolean : public CGenICamClientNode, public IGenICamBoolean {
 public:
  explicit CGenICamClientBoolean(std::string name);

  IGenICamBoolean* asBoolean() override { return this; }
  int initialize(const CGenICamNodeDesc* desc) override;
  int postInitialize(const CGenICamNodeDesc* desc, const CGenICamClientNodeMap& map) override;
  void appendReadNodes(std::vector<CGenICamClientNode*>& nodes) const override;

  EGenICamStatus getValue(bool& value) const override;
  void getValueAsync(const TGenICamBoolCompletion& completion) const override;
  EGenICamStatus setValue(bool value) override;
  void setValueAsync(bool value, const TGenICamCompletion& completion) override;

  bool isReadable() const override;
  bool isWritable() const override;
  void isReadableAsync(const TGenICamBoolCompletion& completion) const override;
  void isWritableAsync(const TGenICamBoolCompletion& completion) const override;
  void invalidate() override;
  void disableCache() override;

 private:
  // With the defaults true is 1 and false is 0; a description with 5 and 9 would make the linked
  // integer hold 5 for true and 9 for false.
  long long mOnValue = 1;
  long long mOffValue = 0;
  // Starts equal to the default mOffValue, so an unlinked node begins as false unless its
  // description changes these numbers.
  long long mValue = 0;
  IGenICamInteger* mpValue = nullptr;
  // Asked before mpValue was bound (post-initialisation runs in any order): handed on then.
  bool mCacheDisabled = false;
};

// The text lives in the node; it never reaches the device.
class CGenICamClientString : public CGenICamClientNode, public IGenICamString {
 public:
  // 65535, held as long long like the length that getMaxLength() reports.
  static constexpr long long sMaxLength = 0xFFFF;

  explicit CGenICamClientString(std::string name);

  IGenICamString* asString() override { return this; }
  // There is no linked node to hand the request to, so there is nothing to switch off.
  void disableCache() override {}
  int initialize(const CGenICamNodeDesc* desc) override;

  EGenICamStatus getValue(char* buffer, unsigned int size) const override;
  // The buffer belongs to the caller and has to stay valid until the completion has run.
  void getValueAsync(char* buffer, unsigned int size,
                     const TGenICamCompletion& completion) const override;
  // The length comes from count, so a caller passes the number of characters along with the
  // pointer.
  EGenICamStatus setValue(const char* source, unsigned int count) override;
  void setValueAsync(const char* source, unsigned int count,
                     const TGenICamCompletion& completion) override;
  EGenICamStatus getMaxLength(long long& length) const override;

 private:
  std::string mValue;
};

// Groups nodes for display or traversal and has no value of its own.
class CGenICamClientCategory : public CGenICamClientNode, public IGenICamCategory {
 public:
  explicit CGenICamClientCategory(std::string name);

  IGenICamCategory* asCategory() override { return this; }
  int initialize(const CGenICamNodeDesc* desc) override;
  int postInitialize(const CGenICamNodeDesc* desc, const CGenICamClientNodeMap& map) override;
  const std::vector<CGenICamClientNode*>& getFeatures() const { return mFeatures; }

 private:
  // Kept as base class pointers because a feature can be of any node kind, another category
  // included. The category does not own them.
  std::vector<CGenICamClientNode*> mFeatures;
};

// Writes a command value to a target when executed. The value to send and the target each have a
// constant member and a link, like the paired members of the integer node.
class CGenICamClientCommand : public CGenICamClientNode, public IGenICamCommand {
 public:
  explicit CGenICamClientCommand(std::string name);

  IGenICamCommand* asCommand() override { return this; }
  // The command caches nothing itself.
  void disableCache() override {}
  int initialize(const CGenICamNodeDesc* desc) override;
  int postInitialize(const CGenICamNodeDesc* desc, const CGenICamClientNodeMap& map) override;
  void appendReadNodes(std::vector<CGenICamClientNode*>& nodes) const override;

  EGenICamStatus execute() override;
  void executeAsync(const TGenICamCompletion& completion) override;
  // A separate question from execute(): a successful execute() status alone should not be taken as
  // the command having finished.
  EGenICamStatus isDone(bool& done) const override;
  void isDoneAsync(const TGenICamBoolCompletion& completion) const override;
  EGenICamStatus getCommandValue(long long& value) const;
  void getCommandValueAsync(const TGenICamIntegerCompletion& completion) const;

 private:
  // The constant form of the number to send, 1 unless the description says otherwise;
  // mpCommandValue is its node form.
  long long mCommandValue = 1;
  long long mValue = 0;
  IGenICamInteger* mpCommandValue = nullptr;
  IGenICamInteger* mpValue = nullptr;
};

// One named choice of an enumeration. Its fields are plain data with no links to other nodes, so
// the getters cannot fail and need no asynchronous forms.
class CGenICamClientEnumEntry : public CGenICamClientNode, public IGenICamEnumEntry {
 public:
  explicit CGenICamClientEnumEntry(std::string name);

  IGenICamEnumEntry* asEnumEntry() override { return this; }
  int initialize(const CGenICamNodeDesc* desc) override;
  int postInitialize(const CGenICamNodeDesc* desc, const CGenICamClientNodeMap& map) override;

  EGenICamStatus getValue(long long& value) const override {
    value = mValue;
    return EGenICamStatus::Success;
  }
  // Independent of getValue(): an entry can have the integer value 3 and the numeric value 2.5,
  // and neither is worked out from the other here.
  EGenICamStatus getNumericValue(double& value) const override {
    value = mNumericValue;
    return EGenICamStatus::Success;
  }
  const std::string& getSymbolic() const override { return mSymbolic; }
  bool isSelfClearing() const override { return mIsSelfClearing; }

 private:
  long long mValue = 0;
  std::string mSymbolic;
  double mNumericValue = 0.0;
  bool mIsSelfClearing = false;
};

// Keeps one integer and a list of entries that give names to its possible values. Callers can
// write by number or by name, and look entries up either way.
class CGenICamClientEnumeration : public CGenICamClientNode, public IGenICamEnumeration {
 public:
  explicit CGenICamClientEnumeration(std::string name);

  // Lets an enumeration serve as a formula variable: when a variable offers no integer, the
  // formula reads it through getIntValue().
  IGenICamEnumeration* asEnumeration() override { return this; }
  int initialize(const CGenICamNodeDesc* desc) override;
  int postInitialize(const CGenICamNodeDesc* desc, const CGenICamClientNodeMap& map) override;
  void appendReadNodes(std::vector<CGenICamClientNode*>& nodes) const override;

  EGenICamStatus getIntValue(long long& value) const override;
  void getIntValueAsync(const TGenICamIntegerCompletion& completion) const override;
  EGenICamStatus setIntValue(long long value) override;
  void setIntValueAsync(long long value, const TGenICamCompletion& completion) override;
  EGenICamStatus setValue(std::string_view name) override;
  // Answers with a pointer to an array of entry pointers and its length, so the two must be used
  // together. The const keeps a caller from replacing entries through it.
  EGenICamStatus getEntries(IGenICamEnumEntry* const*& entries, unsigned int& count) const override;
  EGenICamStatus getSymbolics(std::vector<std::string>& symbolics) const override;
  EGenICamStatus getEntryByName(std::string_view name, IGenICamEnumEntry*& entry) const override;
  // Has no status to return, so a null pointer is the only way to say that no entry fits; check it
  // before use.
  IGenICamEnumEntry* getEntry(long long value) const override;
  // Also returns no status: a null result cannot tell a failed read from a value that has no
  // entry.
  IGenICamEnumEntry* getCurrentEntry() const override;

  bool isReadable() const override;
  bool isWritable() const override;
  void isReadableAsync(const TGenICamBoolCompletion& completion) const override;
  void isWritableAsync(const TGenICamBoolCompletion& completion) const override;
  void invalidate() override;
  void disableCache() override;
  // Kept from the description; no operation polls.
  unsigned long long getPollingTime() const { return mPollingTime; }

 private:
  void invalidateSelected();

  long long mValue = 0;
  unsigned long long mPollingTime = 0;
  IGenICamInteger* mpValue = nullptr;
  // Asked before mpValue was bound (post-initialisation runs in any order): handed on then.
  bool mCacheDisabled = false;
  // The entries are nodes in their own right and are only pointed to from here.
  std::vector<IGenICamEnumEntry*> mEntries;
};

// The formula, its variables and constants, shared by both SwissKnife kinds.
class CGenICamClientSwissKnifeBase : public CGenICamClientNode {
 public:
  void appendReadNodes(std::vector<CGenICamClientNode*>& nodes) const override;

  // The text as held by the node; reading a value runs the program compiled into mProcessor and
  // does not parse this again.
  const std::string& getFormula() const { return mFormula; }
  const std::map<std::string, CGenICamClientNode*>& getVariables() const { return mVariables; }

 protected:
  CGenICamClientSwissKnifeBase(EGenICamNodeType nodeType, EGenICamInterfaceType interfaceType,
                               std::string name);
  // Integer constants for the integer form, doubles otherwise.
  int linkFormula(const CGenICamNodeDesc* desc, const CGenICamClientNodeMap& map,
                  bool integerConstants);

  std::string mFormula;
  // Holds node pointers, while the processor takes a map of interface pointers, so the variables
  // have to be converted before the formula is compiled.
  std::map<std::string, CGenICamClientNode*> mVariables;
  std::map<std::string, double> mConstants;
  // Kept apart from mConstants because a double holds whole numbers exactly only up to 2^53:
  // 9007199254740993 would turn into 9007199254740992.
  std::map<std::string, long long> mIntegerConstants;
  // Asynchronous reads keep a pointer to this member until they complete, so the node must not be
  // destroyed or relinked while one is pending.
  CGenICamMathFormulaProcessor mProcessor;
};

// The floating form: the formula runs on doubles, and integer or enumeration variables are
// converted as they are read.
class CGenICamClientSwissKnife : public CGenICamClientSwissKnifeBase, public IGenICamFloat {
 public:
  explicit CGenICamClientSwissKnife(std::string name);

  IGenICamFloat* asFloat() override { return this; }
  int initialize(const CGenICamNodeDesc* desc) override;
  int postInitialize(const CGenICamNodeDesc* desc, const CGenICamClientNodeMap& map) override;

  // Read-only: writes answer 0x8006.
  EGenICamStatus getValue(double& value) const override;
  void getValueAsync(const TGenICamFloatCompletion& completion) const override;
  EGenICamStatus setValue(double value) override;
  void setValueAsync(double value, const TGenICamCompletion& completion) override;
  EGenICamStatus getMin(double& value) const override;
  EGenICamStatus getMax(double& value) const override;
  EGenICamStatus getInc(double& value) const override;
};

// The integer form: the formula runs on 64-bit integers with wrapping arithmetic, and a variable
// that offers only a float is refused when the formula is compiled.
class CGenICamClientIntSwissKnife : public CGenICamClientSwissKnifeBase, public IGenICamInteger {
 public:
  explicit CGenICamClientIntSwissKnife(std::string name);

  IGenICamInteger* asInteger() override { return this; }
  int initialize(const CGenICamNodeDesc* desc) override;
  int postInitialize(const CGenICamNodeDesc* desc, const CGenICamClientNodeMap& map) override;

  EGenICamStatus setValue(long long value) override;
  void setValueAsync(long long value, const TGenICamCompletion& completion) override;
  EGenICamStatus getValue(long long& value) const override;
  void getValueAsync(const TGenICamIntegerCompletion& completion) const override;
  // The 64-bit range and increment 1, as for any computed integer.
  EGenICamStatus getMin(long long& value) const override;
  EGenICamStatus getMax(long long& value) const override;
  EGenICamStatus getInc(long long& value) const override;
  // The formula has none of these: 0x8001, outputs untouched.
  EGenICamStatus getIncMode(EGenICamIncMode& /*mode*/) const override {
    return EGenICamStatus::NotImplemented;
  }
  EGenICamStatus getListOfValidValue(std::vector<long long>& /*values*/) const override {
    return EGenICamStatus::NotImplemented;
  }
  EGenICamStatus getRepresentation(EGenICamRepresentation& /*representation*/) const override {
    return EGenICamStatus::NotImplemented;
  }
  EGenICamStatus getUnit(std::string& /*unit*/) const override {
    return EGenICamStatus::NotImplemented;
  }
  EGenICamStatus imposeMin(long long /*value*/) override { return EGenICamStatus::NotImplemented; }
  EGenICamStatus imposeMax(long long /*value*/) override { return EGenICamStatus::NotImplemented; }
};

}  // namespace zq
