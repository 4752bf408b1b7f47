#pragma once
// The SwissKnife vocabulary (operator and integer function tables) and the
// integer formula processor: a shunting-yard pass turns the formula into
// reverse Polish order once, at link time; evaluation runs on a value stack.
// Tables are constant (any thread); a processor belongs to its node (the
// holder of the node map serialises access).

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "nodes/zq_genicam_client_shared_completion.h"
#include "zq/genicam/zq_genicam_interfaces.h"

namespace zq {

class CGenICamSwissKnifeOperators {
 public:
  struct SOperatorInfo {
    const char* mToken;
    bool mIsRightAssociative;
    unsigned mPrecedence;
    unsigned mOperandCount;
    bool mIsPrefix;
    long long (*mEvalInteger)(const std::vector<long long>& stack);
  };
  static constexpr unsigned sOperatorCount = 25;

  static bool findOperator(std::string_view token, bool prefix, unsigned& index);
  static const SOperatorInfo* getOperator(unsigned index);
  static bool eval(unsigned index, std::vector<long long>& stack, long long& result);
  // False as well for the operators doubles do not have (~, <<, >>, &, ^, |).
  static bool eval(unsigned index, std::vector<double>& stack, double& result);
};

// The sixteen functions of floating-point formulas.
class CGenICamSwissKnifeFunctions {
 public:
  static bool findFunction(std::string_view name, unsigned& index);
  static bool eval(unsigned index, std::vector<double>& stack, double& result);
};

class CGenICamIntSwissKnifeFunctions {
 public:
  static bool findFunction(std::string_view name, unsigned& index);
  static bool eval(unsigned index, std::vector<long long>& stack, long long& result);
};

class CGenICamMathFormulaProcessor {
 public:
  // 0; -4097 for a token the formula language does not have; -4096 for an
  // unknown operator, function or name, or unbalanced parentheses.
  // Variables are integer or enumeration nodes (the latter read as integers).
  int setFormula(const std::string& formula,
                 const std::map<std::string, IGenICamInterfaceBase*>& variables,
                 const std::map<std::string, long long>& constants);
  // The same in doubles: variables may also be float nodes, numbers may have
  // a fraction, and the float functions apply.
  int setFloatFormula(const std::string& formula,
                      const std::map<std::string, IGenICamInterfaceBase*>& variables,
                      const std::map<std::string, double>& constants);
  bool isEmpty() const { return mProgram.empty(); }
  // Integer "/" and "%" by zero, a malformed program: 0x8FFF.
  EGenICamStatus getValue(long long& value) const;
  // Reads the variables one after the other, then evaluates (0x8002 for a
  // malformed program).
  void getValueAsync(const TGenICamIntegerCompletion& completion) const;
  size_t getVariableCount() const { return mVariables.size(); }
  // A floating-point formula's value (any failure 0x8FFF; asynchronously a
  // malformed program gives 0x8002, as the integer form).
  EGenICamStatus getFloatValue(double& value) const;
  void getFloatValueAsync(const TGenICamFloatCompletion& completion) const;

 private:
  enum EKind { eNumber, eVariable, eOperator, eFunction };
  struct SItem {
    EKind kind;
    long long value;  // number, variable slot, operator or function index
    double number;    // the number of a floating-point formula
  };
  int compile(const std::string& formula,
              const std::map<std::string, IGenICamInterfaceBase*>& variables,
              const std::map<std::string, long long>* integerConstants,
              const std::map<std::string, double>* floatConstants);
  // Evaluates with the variables' values already read; false on failure.
  bool evaluate(const std::vector<long long>& variableValues, long long& value,
                bool& malformed) const;
  bool evaluate(const std::vector<double>& variableValues, double& value, bool& malformed) const;
  // Reads the variables from next on, one after the other, then evaluates.
  template <class TValue, class TCompletion>
  void readVariablesAsync(size_t next, std::vector<TValue> values,
                          const TSharedCompletion<TCompletion>& completion) const;

  std::vector<SItem> mProgram;
  struct SVariable {
    IGenICamInteger* integer;
    IGenICamEnumeration* enumeration;
    IGenICamFloat* real;
    EGenICamStatus read(long long& value) const;
    void readAsync(const TGenICamIntegerCompletion& completion) const;
    EGenICamStatus readFloat(double& value) const;
    void readFloatAsync(const TGenICamFloatCompletion& completion) const;
  };
  static void readVariable(const SVariable& variable, const TGenICamIntegerCompletion& completion);
  static void readVariable(const SVariable& variable, const TGenICamFloatCompletion& completion);

  bool mFloating = false;
  std::vector<SVariable> mVariables;
};

}  // namespace zq
