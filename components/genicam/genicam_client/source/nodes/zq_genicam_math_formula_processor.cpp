/*
 * Compiles a formula into a postfix program and runs it on integers or doubles. compile() moves
 * the tokens through a stack of pending operators and gives each distinct variable a slot. A read
 * first fetches all variables in slot order, directly or through completions, and only then does
 * evaluate() run the program on a value stack, using the operator and function tables. The integer
 * and the floating getters refuse a program compiled for the other kind. Pending asynchronous
 * reads point back to the processor, so it must stay alive and must not be given a new formula
 * until they complete.
 */
#include "nodes/zq_genicam_math_formula_processor.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "zq/base/zq_math_expression_tokenizer.h"

namespace zq {

namespace {

using TStack = std::vector<long long>;
using u64 = unsigned long long;

// Counts from the top: for 7 - 3 the stack ends in 7, 3, so top(s, 1) is the left operand and
// top(s, 0) the right one. The depth is not checked here; eval() does that before it calls an
// operator.
long long top(const TStack& s, size_t fromTop) { return s[s.size() - 1 - fromTop]; }
// Sums and products are formed unsigned because signed overflow is undefined. The way back gives
// the two's complement value, so INT64_MAX + 1 becomes INT64_MIN.
long long wrap(u64 value) { return static_cast<long long>(value); }

// Serves unary plus, and also ":" and ",", which leave their operand as it is.
long long nop(const TStack& s) { return top(s, 0); }
long long neg(const TStack& s) { return wrap(0ull - static_cast<u64>(top(s, 0))); }
long long bwNot(const TStack& s) { return ~top(s, 0); }
// Goes through double, so results beyond 2^53 may lose low digits. Halves round away from zero: 2
// ** -1 is 0.5 and gives 1, while 2 ** -2 gives 0.
long long power(const TStack& s) {
  const double result =
      std::round(std::pow(static_cast<double>(top(s, 1)), static_cast<double>(top(s, 0))));
  // 2^63 itself is out of range: the cast would be undefined.
  if (std::isnan(result) || result >= 9223372036854775808.0 || result < -9223372036854775808.0) {
    return INT64_MIN;
  }
  return static_cast<long long>(result);
}
long long mul(const TStack& s) {
  return wrap(static_cast<u64>(top(s, 1)) * static_cast<u64>(top(s, 0)));
}
long long add(const TStack& s) {
  return wrap(static_cast<u64>(top(s, 1)) + static_cast<u64>(top(s, 0)));
}
long long sub(const TStack& s) {
  return wrap(static_cast<u64>(top(s, 1)) - static_cast<u64>(top(s, 0)));
}
// The mask keeps the count within 0 to 63, since a shift by 64 or more is undefined: 1 << 65
// shifts by 1 and gives 2.
long long shl(const TStack& s) { return wrap(static_cast<u64>(top(s, 1)) << (top(s, 0) & 63)); }
// Shifts the signed value, so the sign is kept: -8 >> 1 gives -4.
long long shr(const TStack& s) { return top(s, 1) >> (top(s, 0) & 63); }
long long isLess(const TStack& s) { return top(s, 1) < top(s, 0); }
long long isLessOrEqual(const TStack& s) { return top(s, 1) <= top(s, 0); }
long long isGreater(const TStack& s) { return top(s, 1) > top(s, 0); }
long long isGreaterOrEqual(const TStack& s) { return top(s, 1) >= top(s, 0); }
long long isEqual(const TStack& s) { return top(s, 1) == top(s, 0); }
long long isNotEqual(const TStack& s) { return top(s, 1) != top(s, 0); }
long long bitAnd(const TStack& s) { return top(s, 1) & top(s, 0); }
long long bitXOr(const TStack& s) { return top(s, 1) ^ top(s, 0); }
long long bitOr(const TStack& s) { return top(s, 1) | top(s, 0); }
// Both operands have been computed by now, so nothing is short-circuited: with X = 0, "X <> 0 &&
// 10 / X > 1" fails on the division.
long long logAnd(const TStack& s) { return top(s, 1) != 0 && top(s, 0) != 0; }
long long logOr(const TStack& s) { return top(s, 1) != 0 || top(s, 0) != 0; }
// The stack ends in condition, second and third operand. Both branches have already been computed,
// so a division by zero in the branch not taken still fails the formula.
long long ternary(const TStack& s) { return top(s, 2) != 0 ? top(s, 1) : top(s, 0); }
// Two-way, not three-way: 1 for zero and above, 0 for negative numbers. The floating SGN answers
// the same.
long long sgn(const TStack& s) { return top(s, 0) >= 0 ? 1 : 0; }

// Division and remainder are checked before they run (by zero, INT64_MIN / -1).
long long divide(const TStack& s) {
  // Dividing by -1 is done as a wrapping negation, because INT64_MIN / -1 overflows; here it gives
  // INT64_MIN again.
  return top(s, 0) == -1 ? wrap(0ull - static_cast<u64>(top(s, 1))) : top(s, 1) / top(s, 0);
}
// Any number leaves 0 when divided by -1, so that case is answered without running INT64_MIN % -1,
// which is undefined. Otherwise the sign follows the left operand: -7 % 3 is -1.
long long remainder(const TStack& s) { return top(s, 0) == -1 ? 0 : top(s, 1) % top(s, 0); }

// A higher precedence binds tighter. Shifts share 30 with plus and minus, so 1 << 2 + 1 is (1 <<
// 2) + 1 = 5. "+" and "-" stand here twice, as prefix and as binary operators. Programs store
// positions in this table, and sFloatOperators, sDivideIndex and sRemainderIndex rely on the same
// order, so a new row has to be matched in all of them.
constexpr CGenICamSwissKnifeOperators::SOperatorInfo sOperators[] = {
    {"+", true, 50, 1, true, nop},
    {"-", true, 50, 1, true, neg},
    {"~", true, 50, 1, true, bwNot},
    {"**", true, 45, 2, false, power},
    {"*", false, 40, 2, false, mul},
    {"/", false, 40, 2, false, divide},
    {"%", false, 40, 2, false, remainder},
    {"+", false, 30, 2, false, add},
    {"-", false, 30, 2, false, sub},
    {"<<", false, 30, 2, false, shl},
    {">>", false, 30, 2, false, shr},
    {"<", false, 25, 2, false, isLess},
    {"<=", false, 25, 2, false, isLessOrEqual},
    {">", false, 25, 2, false, isGreater},
    {">=", false, 25, 2, false, isGreaterOrEqual},
    {"=", false, 20, 2, false, isEqual},
    {"<>", false, 20, 2, false, isNotEqual},
    {"&", false, 18, 2, false, bitAnd},
    {"^", false, 16, 2, false, bitXOr},
    {"|", false, 14, 2, false, bitOr},
    {"&&", false, 10, 2, false, logAnd},
    {"||", false, 8, 2, false, logOr},
    {"?", true, 5, 3, false, ternary},
    {":", true, 5, 1, false, nop},
    {",", true, 2, 1, false, nop},
};
// Catches a changed number of rows but not a changed order.
static_assert(sizeof(sOperators) / sizeof(sOperators[0]) ==
              CGenICamSwissKnifeOperators::sOperatorCount);

using TFloatStack = std::vector<double>;
double ftop(const TFloatStack& s, size_t fromTop) { return s[s.size() - 1 - fromTop]; }
// NaN counts as true: it does not compare equal to 0.
bool truth(double value) { return !(value == 0.0); }

// Index-aligned with sOperators; null where doubles have no such operator.
double (*const sFloatOperators[])(const TFloatStack&) = {
    [](const TFloatStack& s) { return ftop(s, 0); },
    [](const TFloatStack& s) { return -ftop(s, 0); },
    nullptr,
    [](const TFloatStack& s) { return std::pow(ftop(s, 1), ftop(s, 0)); },
    [](const TFloatStack& s) { return ftop(s, 1) * ftop(s, 0); },
    [](const TFloatStack& s) { return ftop(s, 1) / ftop(s, 0); },
    [](const TFloatStack& s) { return std::fmod(ftop(s, 1), ftop(s, 0)); },
    [](const TFloatStack& s) { return ftop(s, 1) + ftop(s, 0); },
    [](const TFloatStack& s) { return ftop(s, 1) - ftop(s, 0); },
    nullptr,
    nullptr,
    [](const TFloatStack& s) { return ftop(s, 1) < ftop(s, 0) ? 1.0 : 0.0; },
    [](const TFloatStack& s) { return ftop(s, 1) <= ftop(s, 0) ? 1.0 : 0.0; },
    [](const TFloatStack& s) { return ftop(s, 1) > ftop(s, 0) ? 1.0 : 0.0; },
    [](const TFloatStack& s) { return ftop(s, 1) >= ftop(s, 0) ? 1.0 : 0.0; },
    [](const TFloatStack& s) { return ftop(s, 1) == ftop(s, 0) ? 1.0 : 0.0; },
    [](const TFloatStack& s) { return ftop(s, 1) != ftop(s, 0) ? 1.0 : 0.0; },
    nullptr,
    nullptr,
    nullptr,
    [](const TFloatStack& s) { return truth(ftop(s, 1)) && truth(ftop(s, 0)) ? 1.0 : 0.0; },
    [](const TFloatStack& s) { return truth(ftop(s, 1)) || truth(ftop(s, 0)) ? 1.0 : 0.0; },
    [](const TFloatStack& s) { return truth(ftop(s, 2)) ? ftop(s, 1) : ftop(s, 0); },
    [](const TFloatStack& s) { return ftop(s, 0); },
    [](const TFloatStack& s) { return ftop(s, 0); },
};
static_assert(sizeof(sFloatOperators) / sizeof(sFloatOperators[0]) ==
              CGenICamSwissKnifeOperators::sOperatorCount);

struct SFloatFunction {
  const char* mName;
  double (*mEval)(double);
};
// Arguments outside a function's domain are not refused: SQRT(-1) gives NaN and LN(0) gives minus
// infinity, and evaluation goes on with them.
const SFloatFunction sFloatFunctions[] = {
    {"SGN", [](double x) { return x >= 0.0 ? 1.0 : 0.0; }},
    {"NEG", [](double x) { return -x; }},
    {"ATAN", [](double x) { return std::atan(x); }},
    {"COS", [](double x) { return std::cos(x); }},
    {"SIN", [](double x) { return std::sin(x); }},
    {"TAN", [](double x) { return std::tan(x); }},
    {"ABS", [](double x) { return std::fabs(x); }},
    {"EXP", [](double x) { return std::exp(x); }},
    {"LN", [](double x) { return std::log(x); }},
    {"LG", [](double x) { return std::log10(x); }},
    {"SQRT", [](double x) { return std::sqrt(x); }},
    {"TRUNC", [](double x) { return std::trunc(x); }},
    {"FLOOR", [](double x) { return std::floor(x); }},
    {"CEIL", [](double x) { return std::ceil(x); }},
    {"ASIN", [](double x) { return std::asin(x); }},
    {"ACOS", [](double x) { return std::acos(x); }},
};
// The loop bound for findFunction() and eval(). It has to match the table: too large reads past
// the end, too small hides the last names.
constexpr unsigned sFloatFunctionCount = 16;

// The positions of "/" and "%" in sOperators, which integer eval() uses to refuse a zero divisor.
constexpr unsigned sDivideIndex = 5;
constexpr unsigned sRemainderIndex = 6;

struct SIntFunction {
  const char* mName;
  long long (*mEval)(const TStack&);
};
// The only functions an integer formula can use; any other function name makes compile() answer
// -4096.
constexpr SIntFunction sIntFunctions[] = {{"SGN", sgn}, {"NEG", neg}};

// Gets what follows the leading zero: for 0x1F the tail is "x1F", and the digits build 1, then 1 *
// 16 + 15 = 31. The limit of 17 characters is the x and sixteen digits, so no digit is shifted out
// of the 64 bits.
bool parseHexTail(std::string_view tail, long long& value) {
  // "0" then "x…" from the tokenizer: a hexadecimal literal.
  if (tail.size() < 2 || (tail[0] != 'x' && tail[0] != 'X') || tail.size() > 17) return false;
  u64 result = 0;
  for (char c : tail.substr(1)) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return false;
    }
    result = (result << 4) | digit;
  }
  // Sixteen F digits are all one bits and come out as -1.
  value = wrap(result);
  return true;
}

}  // namespace

// The prefix flag picks between operators of the same spelling: "-" is row 1 as a prefix and row 8
// between two operands. On a miss index is 0, which is also the row of unary plus, so only the
// returned bool tells whether something was found.
bool CGenICamSwissKnifeOperators::findOperator(std::string_view token, bool prefix,
                                               unsigned& index) {
  for (index = 0; index < sOperatorCount; ++index) {
    if (sOperators[index].mIsPrefix == prefix && token == sOperators[index].mToken) return true;
  }
  index = 0;
  return false;
}

const CGenICamSwissKnifeOperators::SOperatorInfo* CGenICamSwissKnifeOperators::getOperator(
    unsigned index) {
  // Has no range check; pass an index that findOperator() reported as found.
  return &sOperators[index];
}

// Takes the operands off the stack but does not push the result, which the evaluator does. A
// failure leaves the stack as it was and result at INT64_MIN.
bool CGenICamSwissKnifeOperators::eval(unsigned index, std::vector<long long>& stack,
                                       long long& result) {
  result = INT64_MIN;
  if (index >= sOperatorCount || stack.size() < sOperators[index].mOperandCount) return false;
  // Integer division by zero is undefined, so it is refused before the operator runs. The depth
  // check above guarantees that back() exists.
  if ((index == sDivideIndex || index == sRemainderIndex) && stack.back() == 0) return false;
  result = sOperators[index].mEvalInteger(stack);
  stack.resize(stack.size() - sOperators[index].mOperandCount);
  return true;
}

// A zero divisor is not refused here, because doubles answer it with an infinity or NaN. Operators
// with no double form, such as "&" and "<<", compile in a floating formula and fail at this point,
// when the value is read.
bool CGenICamSwissKnifeOperators::eval(unsigned index, std::vector<double>& stack, double& result) {
  result = -1.7976931348623157e308;
  if (index >= sOperatorCount || stack.size() < sOperators[index].mOperandCount ||
      sFloatOperators[index] == nullptr) {
    return false;
  }
  result = sFloatOperators[index](stack);
  stack.resize(stack.size() - sOperators[index].mOperandCount);
  return true;
}

bool CGenICamSwissKnifeFunctions::findFunction(std::string_view name, unsigned& index) {
  for (index = 0; index < sFloatFunctionCount; ++index) {
    if (name == sFloatFunctions[index].mName) return true;
  }
  index = 0;
  return false;
}

bool CGenICamSwissKnifeFunctions::eval(unsigned index, std::vector<double>& stack, double& result) {
  result = -1.7976931348623157e308;
  if (index >= sFloatFunctionCount || stack.empty()) return false;
  result = sFloatFunctions[index].mEval(stack.back());
  stack.pop_back();
  return true;
}

bool CGenICamIntSwissKnifeFunctions::findFunction(std::string_view name, unsigned& index) {
  // The 2 is the length of sIntFunctions, here and in eval() below.
  for (index = 0; index < 2; ++index) {
    if (name == sIntFunctions[index].mName) return true;
  }
  index = 0;
  return false;
}

bool CGenICamIntSwissKnifeFunctions::eval(unsigned index, std::vector<long long>& stack,
                                          long long& result) {
  result = INT64_MIN;
  if (index >= 2 || stack.empty()) return false;
  result = sIntFunctions[index].mEval(stack);
  stack.pop_back();
  return true;
}

int CGenICamMathFormulaProcessor::setFormula(
    const std::string& formula, const std::map<std::string, IGenICamInterfaceBase*>& variables,
    const std::map<std::string, long long>& constants) {
  // The constants map that is not null tells compile() which kind of program to build.
  return compile(formula, variables, &constants, nullptr);
}

int CGenICamMathFormulaProcessor::setFloatFormula(
    const std::string& formula, const std::map<std::string, IGenICamInterfaceBase*>& variables,
    const std::map<std::string, double>& constants) {
  return compile(formula, variables, nullptr, &constants);
}

// Turns infix into postfix with a stack of pending operators: "2 + 3 * 4" becomes 2 3 4 * +.
// Answers 0, -4096 for a formula it cannot build, or -4097 for a token of another type. Whether
// operands and operators balance is not checked here; that shows when the program runs.
int CGenICamMathFormulaProcessor::compile(
    const std::string& formula, const std::map<std::string, IGenICamInterfaceBase*>& variables,
    const std::map<std::string, long long>* integerConstants,
    const std::map<std::string, double>* floatConstants) {
  const bool floating = floatConstants != nullptr;
  mFloating = floating;
  // Emptied before parsing and filled only on success, so after a failed compile the getters find
  // no program and answer Error.
  mProgram.clear();
  mVariables.clear();
  struct SPending {
    enum EType { eOp, eFunc, eBracket } type;
    unsigned index;
  };
  std::vector<SPending> pending;
  std::vector<SItem> program;
  std::map<std::string, size_t> slots;
  // An operand is expected at the start, after an operator, "(" and ",".
  bool expectOperand = true;
  CMathExpressionTokenizer tokenizer(formula);
  const char* previousEnd = nullptr;
  SItem* previousNumber = nullptr;
  for (auto it = tokenizer.begin(); it != tokenizer.end(); ++it) {
    const std::string_view text = it->mText;
    switch (it->mType) {
      case CMathExpressionTokenizer::eNumber: {
        char* end = nullptr;
        const std::string digits(text);
        errno = 0;
        if (floating) {
          const double number = std::strtod(digits.c_str(), &end);
          if (end != digits.c_str() + digits.size()) return -4096;
          // In a floating program value only marks whether the literal is zero, which the check
          // for a hexadecimal tail needs; number holds the literal itself.
          program.push_back({eNumber, number == 0.0 ? 0 : 1, number});
        } else {
          const unsigned long long number = std::strtoull(digits.c_str(), &end, 10);
          // Literals carry no sign, since a minus is an operator of its own, so
          // 9223372036854775808 is refused although its negative would fit.
          if (errno != 0 || end != digits.c_str() + digits.size() || number > INT64_MAX) {
            return -4096;
          }
          program.push_back({eNumber, static_cast<long long>(number), 0.0});
        }
        // Points into the vector, so it is good only until the next push_back; the hexadecimal
        // check uses it on the very next token or not at all.
        previousNumber = &program.back();
        expectOperand = false;
        previousEnd = text.data() + text.size();
        // Skips the reset after the switch, so that the next token can still see this number.
        continue;
      }
      case CMathExpressionTokenizer::eIdentifier: {
        long long hex = 0;
        // The tokenizer splits 0x1F into the number 0 and the identifier x1F. They are joined only
        // when they touch in the text, so "0 x1F" is not a hexadecimal literal.
        if (previousNumber != nullptr && previousNumber->value == 0 && previousEnd == text.data() &&
            parseHexTail(text, hex)) {
          previousNumber->value = hex;
          // Converted as unsigned, so sixteen F digits give about 1.8e19 in a floating formula but
          // -1 in an integer one.
          previousNumber->number = static_cast<double>(static_cast<u64>(hex));
          previousNumber = nullptr;
          previousEnd = text.data() + text.size();
          continue;
        }
        const std::string name(text);
        // Constants are looked up first, so a constant hides a variable of the same name.
        if (floating && floatConstants->count(name) != 0) {
          program.push_back({eNumber, 0, floatConstants->at(name)});
        } else if (!floating && integerConstants->count(name) != 0) {
          program.push_back({eNumber, integerConstants->at(name), 0.0});
        } else {
          auto variable = variables.find(name);
          if (variable == variables.end() || variable->second == nullptr) return -4096;
          // The float side is recorded only for a floating formula. A node that offers only a
          // float thus has no source in an integer formula and is refused below, before read()
          // could meet two null pointers.
          SVariable source{variable->second->asInteger(), variable->second->asEnumeration(),
                           floating ? variable->second->asFloat() : nullptr};
          if (source.integer == nullptr && source.enumeration == nullptr &&
              source.real == nullptr) {
            return -4096;
          }
          // A name used twice shares one slot and is read once per evaluation: "A + A * B" has
          // slots 0 and 1, and both uses of A see the same value.
          auto slot = slots.emplace(name, mVariables.size());
          if (slot.second) mVariables.push_back(source);
          program.push_back({eVariable, static_cast<long long>(slot.first->second), 0.0});
        }
        expectOperand = false;
        break;
      }
      case CMathExpressionTokenizer::eFunction: {
        unsigned index = 0;
        if (!(floating ? CGenICamSwissKnifeFunctions::findFunction(text, index)
                       : CGenICamIntSwissKnifeFunctions::findFunction(text, index))) {
          return -4096;
        }
        // Waits below the opening bracket until the matching closing bracket moves it into the
        // program.
        pending.push_back({SPending::eFunc, index});
        expectOperand = true;
        break;
      }
      case CMathExpressionTokenizer::eOperator: {
        // The tokenizer joins adjacent operator characters ("*~", "|+"): the
        // longest operator from the front is taken, then the rest.
        std::string_view rest = text;
        while (!rest.empty()) {
          unsigned index = 0;
          size_t length = rest.size();
          // With "*~" after an operand, "*~" is unknown and "*" matches; the rest "~" is then
          // looked up as a prefix operator. Trying the longest piece first keeps "<<" from being
          // read as two "<".
          while (length > 0 && !CGenICamSwissKnifeOperators::findOperator(rest.substr(0, length),
                                                                          expectOperand, index)) {
            --length;
          }
          if (length == 0) return -4096;
          rest.remove_prefix(length);
          const auto* info = CGenICamSwissKnifeOperators::getOperator(index);
          while (!pending.empty() && pending.back().type == SPending::eOp) {
            const auto* stacked = CGenICamSwissKnifeOperators::getOperator(pending.back().index);
            // Pending operators that bind tighter go out first. On equal precedence the
            // associativity decides: 10 - 4 - 3 is (10 - 4) - 3 = 3, while 2 ** 3 ** 2 is 2 ** 9 =
            // 512. In "a ? b : c" the ":" leaves the "?" pending, so all three operands are on the
            // stack when it runs.
            if (stacked->mPrecedence > info->mPrecedence ||
                (stacked->mPrecedence == info->mPrecedence && !info->mIsRightAssociative)) {
              program.push_back({eOperator, pending.back().index, 0.0});
              pending.pop_back();
            } else {
              break;
            }
          }
          pending.push_back({SPending::eOp, index});
          expectOperand = true;
        }
        break;
      }
      case CMathExpressionTokenizer::eOpeningBracket:
        // Stops the popping loops, so operators before the bracket wait until its content is
        // complete.
        pending.push_back({SPending::eBracket, 0});
        expectOperand = true;
        break;
      case CMathExpressionTokenizer::eClosingBracket: {
        while (!pending.empty() && pending.back().type == SPending::eOp) {
          program.push_back({eOperator, pending.back().index, 0.0});
          pending.pop_back();
        }
        // No opening bracket is left for this closing one.
        if (pending.empty()) return -4096;
        pending.pop_back();
        if (!pending.empty() && pending.back().type == SPending::eFunc) {
          program.push_back({eFunction, pending.back().index, 0.0});
          pending.pop_back();
        }
        expectOperand = false;
        break;
      }
      default:
        return -4097;
    }
    previousNumber = nullptr;
    previousEnd = text.data() + text.size();
  }
  while (!pending.empty()) {
    // A bracket or function still waiting at the end was never closed.
    if (pending.back().type != SPending::eOp) return -4096;
    program.push_back({eOperator, pending.back().index, 0.0});
    pending.pop_back();
  }
  mProgram = std::move(program);
  return 0;
}

// Needs an integer or enumeration source; compile() stores no variable without a source of any
// kind, and the float readers turn to real first.
EGenICamStatus CGenICamMathFormulaProcessor::SVariable::read(long long& value) const {
  return integer != nullptr ? integer->getValue(value) : enumeration->getIntValue(value);
}

void CGenICamMathFormulaProcessor::SVariable::readAsync(
    const TGenICamIntegerCompletion& completion) const {
  if (integer != nullptr) {
    integer->getValueAsync(completion);
  } else {
    enumeration->getIntValueAsync(completion);
  }
}

// Prefers the float source. An integer or enumeration is converted instead, exactly up to 2^53 and
// rounded beyond.
EGenICamStatus CGenICamMathFormulaProcessor::SVariable::readFloat(double& value) const {
  if (real != nullptr) return real->getValue(value);
  long long integerValue = 0;
  const EGenICamStatus status = read(integerValue);
  value = static_cast<double>(integerValue);
  return status;
}

void CGenICamMathFormulaProcessor::SVariable::readFloatAsync(
    const TGenICamFloatCompletion& completion) const {
  if (real != nullptr) {
    real->getValueAsync(completion);
    return;
  }
  // Captures the completion by value, because the read may finish after this call has returned.
  readAsync(TGenICamIntegerCompletion([completion](EGenICamStatus status, long long value) {
    if (completion) completion(status, static_cast<double>(value));
  }));
}

// Expects one value per variable slot, in slot order. False means that a step failed or that the
// program did not come down to a single value; malformed is set only for the latter.
bool CGenICamMathFormulaProcessor::evaluate(const std::vector<double>& variableValues,
                                            double& value, bool& malformed) const {
  malformed = false;
  std::vector<double> stack;
  // Each program item pushes at most one value, so the stack never outgrows this.
  stack.reserve(mProgram.size());
  for (const SItem& item : mProgram) {
    double result = 0.0;
    switch (item.kind) {
      case eNumber:
        stack.push_back(item.number);
        continue;
      case eVariable:
        stack.push_back(variableValues[static_cast<size_t>(item.value)]);
        continue;
      case eOperator:
        if (!CGenICamSwissKnifeOperators::eval(static_cast<unsigned>(item.value), stack, result)) {
          return false;
        }
        break;
      case eFunction:
        if (!CGenICamSwissKnifeFunctions::eval(static_cast<unsigned>(item.value), stack, result)) {
          return false;
        }
        break;
    }
    stack.push_back(result);
  }
  // "1 2" compiles but leaves two values here, and an empty program would leave none.
  if (stack.size() != 1) {
    malformed = true;
    return false;
  }
  value = stack.back();
  return true;
}

EGenICamStatus CGenICamMathFormulaProcessor::getFloatValue(double& value) const {
  value = 0.0;
  // An integer program must not run here: its decimal literals keep 0.0 in number.
  if (mProgram.empty() || !mFloating) return EGenICamStatus::Error;
  std::vector<double> values(mVariables.size(), 0.0);
  for (size_t i = 0; i < mVariables.size(); ++i) {
    const EGenICamStatus status = mVariables[i].readFloat(values[i]);
    // The first failing read ends the evaluation with its own status, and value stays 0.
    if (isGenICamFailure(status)) return status;
  }
  bool malformed = false;
  double result = 0.0;
  if (!evaluate(values, result, malformed)) return EGenICamStatus::Error;
  value = result;
  return EGenICamStatus::Success;
}

void CGenICamMathFormulaProcessor::getFloatValueAsync(
    const TGenICamFloatCompletion& completion) const {
  if (mProgram.empty() || !mFloating) {
    if (completion) completion(EGenICamStatus::Error, 0.0);
    return;
  }
  // Starts with no values; each read adds one, so the position in the list equals the slot.
  readVariablesAsync(0, std::vector<double>(), shareCompletion(completion));
}

// The same walk as the floating evaluate(), but with the integer tables, so a zero divisor makes
// it answer false.
bool CGenICamMathFormulaProcessor::evaluate(const std::vector<long long>& variableValues,
                                            long long& value, bool& malformed) const {
  malformed = false;
  std::vector<long long> stack;
  stack.reserve(mProgram.size());
  for (const SItem& item : mProgram) {
    long long result = 0;
    switch (item.kind) {
      case eNumber:
        stack.push_back(item.value);
        continue;
      case eVariable:
        stack.push_back(variableValues[static_cast<size_t>(item.value)]);
        continue;
      case eOperator:
        if (!CGenICamSwissKnifeOperators::eval(static_cast<unsigned>(item.value), stack, result)) {
          return false;
        }
        break;
      case eFunction:
        if (!CGenICamIntSwissKnifeFunctions::eval(static_cast<unsigned>(item.value), stack,
                                                  result)) {
          return false;
        }
        break;
    }
    stack.push_back(result);
  }
  if (stack.size() != 1) {
    malformed = true;
    return false;
  }
  value = stack.back();
  return true;
}

EGenICamStatus CGenICamMathFormulaProcessor::getValue(long long& value) const {
  value = 0;
  // A floating program must not run here: its literals keep only a zero or non-zero mark in value.
  if (mProgram.empty() || mFloating) return EGenICamStatus::Error;
  std::vector<long long> values(mVariables.size(), 0);
  for (size_t i = 0; i < mVariables.size(); ++i) {
    const EGenICamStatus status = mVariables[i].read(values[i]);
    if (isGenICamFailure(status)) return status;
  }
  bool malformed = false;
  long long result = 0;
  if (!evaluate(values, result, malformed)) return EGenICamStatus::Error;
  value = result;
  return EGenICamStatus::Success;
}

void CGenICamMathFormulaProcessor::getValueAsync(
    const TGenICamIntegerCompletion& completion) const {
  if (mProgram.empty() || mFloating) {
    if (completion) completion(EGenICamStatus::Error, 0);
    return;
  }
  readVariablesAsync(0, std::vector<long long>(), shareCompletion(completion));
}

// Two overloads that differ in the completion type, so the template below picks the integer or the
// floating read from its own types.
void CGenICamMathFormulaProcessor::readVariable(const SVariable& variable,
                                                const TGenICamIntegerCompletion& completion) {
  variable.readAsync(completion);
}

void CGenICamMathFormulaProcessor::readVariable(const SVariable& variable,
                                                const TGenICamFloatCompletion& completion) {
  variable.readFloatAsync(completion);
}

template <class TValue, class TCompletion>
void CGenICamMathFormulaProcessor::readVariablesAsync(
    size_t next, std::vector<TValue> values,
    const TSharedCompletion<TCompletion>& completion) const {
  // Iterates while the reads complete at once; a read that completes later
  // continues from its completion, so the stack stays flat either way.
  auto state = std::make_shared<std::vector<TValue>>(std::move(values));
  // The flag settles who goes on after a read. If the completion runs within the call, it sets
  // eDoneHere and the loop takes the next variable. If the loop gets there first, it sets
  // eContinueThere and returns, and the completion later starts again at next + 1. The
  // compare-and-exchange lets only one of them win, even on different threads.
  enum : int { ePending = 0, eDoneHere, eContinueThere, eFailed };
  while (next < mVariables.size()) {
    auto flag = std::make_shared<std::atomic<int>>(ePending);
    // Holds this as a plain pointer, while the values, the completion and the flag are shared and
    // live as long as the read needs them.
    readVariable(mVariables[next], TCompletion([this, next, state, completion, flag](
                                                   EGenICamStatus status, TValue value) {
                   int expected = ePending;
                   if (isGenICamFailure(status)) {
                     complete(completion, status, TValue());
                     // Tells the loop, if it is still waiting at this variable, to stop without
                     // evaluating; the completion has already been given the failure.
                     flag->compare_exchange_strong(expected, eFailed);
                     return;
                   }
                   // Has to come before the exchange: once the flag changes, the loop may go on
                   // and use the list.
                   state->push_back(value);
                   if (!flag->compare_exchange_strong(expected, eDoneHere)) {
                     readVariablesAsync(next + 1, *state, completion);
                   }
                 }));
    int expected = ePending;
    // The read is still pending, so the list now belongs to its completion and must not be touched
    // here.
    if (flag->compare_exchange_strong(expected, eContinueThere)) return;
    if (expected == eFailed) return;
    ++next;
  }
  bool malformed = false;
  TValue result = TValue();
  // Reached only when every slot has its value, and at once for a formula without variables.
  const bool ok = evaluate(*state, result, malformed);
  // A program that does not come down to one value answers InvalidParameter, a step that fails,
  // such as an integer division by zero, answers Error, and both pass a zero value.
  complete(completion,
           ok ? EGenICamStatus::Success
              : (malformed ? EGenICamStatus::InvalidParameter : EGenICamStatus::Error),
           ok ? result : TValue());
}

}  // namespace zq
