/*
 * Checks the evaluation of GenICam formulas, first on the processor alone and then through nodes
 * loaded from XML descriptions. A formula is set up with its variables before it is evaluated, and
 * most cases go through both the direct and the callback path, which have to agree on the value.
 * Expected results come from a fixed table, from a python3 process that evaluates equivalent
 * expressions, and from parenthesized forms of the same formula. The node tests load a description
 * into the fixture and look nodes up by name, one of them against a memory image laid out for
 * Aravis's description. Tests that need python3 or Aravis state that requirement before doing
 * their work.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>

#include "nodes/zq_genicam_math_formula_processor.h"
#include "zq_genicam_test_support.h"
#include "zq_test/zq_test_peers.h"

namespace zq {
namespace test {
namespace {

// A read-only variable for formulas. Its callbacks run before the call returns, so a formula over
// it has nothing to wait for. Minimum, maximum and increment simply repeat the value.
class CConstantInteger : public IGenICamInteger {
 public:
  explicit CConstantInteger(long long value) : mValue(value) {}
  // The variable maps hold base pointers; this override is what hands out the integer interface
  // behind one.
  IGenICamInteger* asInteger() override { return this; }
  EGenICamStatus setValue(long long) override { return EGenICamStatus::AccessDenied; }
  void setValueAsync(long long, const TGenICamCompletion& completion) override {
    if (completion) completion(EGenICamStatus::AccessDenied);
  }
  EGenICamStatus getValue(long long& value) const override {
    value = mValue;
    return EGenICamStatus::Success;
  }
  void getValueAsync(const TGenICamIntegerCompletion& completion) const override {
    if (completion) completion(EGenICamStatus::Success, mValue);
  }
  EGenICamStatus getMin(long long& value) const override { return getValue(value); }
  EGenICamStatus getMax(long long& value) const override { return getValue(value); }
  EGenICamStatus getInc(long long& value) const override { return getValue(value); }

 private:
  long long mValue;
};

// The expected values follow the formula language; where Python's integers
// differ the case says so (Python: -7 % 2 == 1, 7 // -2 == -4, 1 << 64 is
// 2**64, -2**2 == -4, no negative shift, 2**63 and 0**-1 exact or an error).
TEST(GenICamFormulaTest, EvaluatesTheTable) {
  // Runs each accepted formula through getValue() and getValueAsync(). The variables are declared
  // before the processors and outlive them, since the map holds bare pointers to them.
  CConstantInteger a(3), b(4), x(9);
  const std::map<std::string, IGenICamInterfaceBase*> variables = {{"A", &a}, {"B", &b}, {"x", &x}};
  struct SCase {
    const char* formula;
    // Expected return of setFormula(). With anything but 0 the formula is refused and the fields
    // after it are not looked at.
    int setUp;
    EGenICamStatus status;
    long long value;
    // Kept apart from status because the two paths can fail with different codes: "1 2" gives
    // Error directly and InvalidParameter through the callback.
    EGenICamStatus asyncStatus;
  };
  const EGenICamStatus ok = EGenICamStatus::Success;
  const EGenICamStatus error = EGenICamStatus::Error;
  // Several rows are chosen so that a wrong grouping changes the result: 8-3-2 is 3 and not 7,
  // 2**3**2 is 2**9 = 512 and not 64, and 1||0&&0 is 1 where grouping from the left would give 0.
  // In 1<<-1 the count becomes -1 AND 63 = 63, which sets the sign bit and yields INT64_MIN.
  const SCase cases[] = {
      {"A+B*2", 0, ok, 11, ok},
      {"(A+B)*2", 0, ok, 14, ok},
      {"-5+3", 0, ok, -2, ok},
      {"2*-3", 0, ok, -6, ok},
      {"5--3", 0, ok, 8, ok},
      {"2**3**2", 0, ok, 512, ok},
      {"-2**2", 0, ok, 4, ok},  // prefix binds tighter (Python: -4)
      {"8-3-2", 0, ok, 3, ok},
      {"1<<2+1", 0, ok, 5, ok},         // shifts share "+"'s precedence (Python: 8)
      {"7/-2", 0, ok, -3, ok},          // truncates (Python's // floors: -4)
      {"7%-2", 0, ok, 1, ok},           // sign of the dividend (Python: -1)
      {"-7%2", 0, ok, -1, ok},          // (Python: 1)
      {"1<<64", 0, ok, 1, ok},          // count AND 63 (Python: 2**64)
      {"1<<-1", 0, ok, INT64_MIN, ok},  // (Python: error)
      {"2**63", 0, ok, INT64_MIN, ok},  // out of range
      {"0**-1", 0, ok, INT64_MIN, ok},  // infinity
      {"-8>>1", 0, ok, -4, ok},
      {"SGN(0)", 0, ok, 1, ok},
      {"SGN(-5)", 0, ok, 0, ok},
      {"SGN(-3)", 0, ok, 0, ok},
      {"NEG(A)", 0, ok, -3, ok},
      {"0x10", 0, ok, 16, ok},
      {"0xFF&A", 0, ok, 3, ok},
      {"(-3)", 0, ok, -3, ok},
      {"A>B?A:B", 0, ok, 4, ok},
      {"A<>B", 0, ok, 1, ok},
      {"1||0&&0", 0, ok, 1, ok},  // && binds tighter than ||
      {"x/0", 0, error, 0, error},
      {"x%0", 0, error, 0, error},
      {"1 2", 0, error, 0, EGenICamStatus::InvalidParameter},
      {"A,B", -4097, ok, 0, ok},
      {"(1+2", -4096, ok, 0, ok},
      {"1+2)", -4096, ok, 0, ok},
      {"C+1", -4096, ok, 0, ok},
      {"FOO(1)", -4096, ok, 0, ok},
      {"1 !! 2", -4097, ok, 0, ok},
  };
  for (const SCase& c : cases) {
    CGenICamMathFormulaProcessor processor;
    ASSERT_EQ(c.setUp, processor.setFormula(c.formula, variables, {})) << c.formula;
    if (c.setUp != 0) continue;
    // No row expects 42, so a failed evaluation has to store the 0 of its row rather than leave
    // the variable untouched.
    long long value = 42;
    EXPECT_EQ(c.status, processor.getValue(value)) << c.formula;
    EXPECT_EQ(c.value, value) << c.formula;
    int calls = 0;
    // Capturing locals by reference works because the callback has run by the time the call
    // returns; the count of 1 below also rules out a second call.
    processor.getValueAsync([&](EGenICamStatus status, long long asyncValue) {
      ++calls;
      EXPECT_EQ(c.asyncStatus, status) << c.formula;
      EXPECT_EQ(c.value, asyncValue) << c.formula;
    });
    EXPECT_EQ(1, calls) << c.formula;
  }
}

// The floating-point counterpart, which gives the Python comparison its variable X. It denies
// writes and completes its callbacks at once, like the integer one.
class CConstantFloat : public IGenICamFloat {
 public:
  explicit CConstantFloat(double value) : mValue(value) {}
  IGenICamFloat* asFloat() override { return this; }
  EGenICamStatus getValue(double& value) const override {
    value = mValue;
    return EGenICamStatus::Success;
  }
  void getValueAsync(const TGenICamFloatCompletion& completion) const override {
    if (completion) completion(EGenICamStatus::Success, mValue);
  }
  EGenICamStatus setValue(double) override { return EGenICamStatus::AccessDenied; }
  void setValueAsync(double, const TGenICamCompletion& completion) override {
    if (completion) completion(EGenICamStatus::AccessDenied);
  }
  EGenICamStatus getMin(double& value) const override { return getValue(value); }
  EGenICamStatus getMax(double& value) const override { return getValue(value); }
  EGenICamStatus getInc(double& value) const override { return getValue(value); }

 private:
  double mValue;
};

// Runs the script with python3 and returns its lines; empty when it failed.
std::vector<std::string> runPython(const std::string& script) {
  // Has to be a writable array: mkdtemp() replaces the X characters in place with the name it
  // picked.
  char dir[] = "/tmp/zq_genicam_python_XXXXXX";
  if (::mkdtemp(dir) == nullptr) return {};
  const std::string path = std::string(dir) + "/formulas.py";
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return {};
  std::fputs(script.c_str(), file);
  std::fclose(file);
  std::vector<std::string> lines;
  // Captures standard output only; Python's error messages are not mixed into the lines.
  FILE* output = ::popen(("python3 " + path).c_str(), "r");
  if (output != nullptr) {
    std::string line;
    // The character is kept as an int so that EOF stays distinct from every byte value.
    for (int c = std::fgetc(output); c != EOF; c = std::fgetc(output)) {
      if (c != '\n') {
        line += static_cast<char>(c);
        continue;
      }
      // A line is stored at its newline, so text after the last newline would be dropped. Python's
      // print() ends its output with one.
      lines.push_back(line);
      line.clear();
    }
    // A script that stops halfway has already printed some lines; clearing them keeps the caller
    // from comparing a partial result.
    if (::pclose(output) != 0) lines.clear();
  }
  // Done after pclose() has waited for Python to end, and before rmdir(), which removes empty
  // directories only.
  std::remove(path.c_str());
  ::rmdir(dir);
  return lines;
}

// The formula language in Python: where its rule differs from Python's
// (truncating "/" and dividend-signed "%", shifts at "+"'s precedence and a
// count taken AND 63, comparisons above "&", a prefix over "**", "**"
// rounded half away from zero and INT64_MIN when out of range, 64-bit
// wrap-around), the case spells the language's rule with these helpers.
const char* const sPythonPrelude = R"(import math
A, B, x = 3, 4, 9
X, N = 1.5, 4.0
MIN = -2**63
def wrap(v): return (v + 2**63) % 2**64 - 2**63
def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q
def tmod(a, b): return a - b * tdiv(a, b)
def rha(v): return int(math.floor(abs(v) + 0.5)) * (1 if v >= 0 else -1)
def sgn(v): return 1 if v >= 0 else 0
def show(f):
    try:
        v = f()
    except (ArithmeticError, ValueError):
        print('ERR')
        return
    print(repr(float(v)) if isinstance(v, float) else str(wrap(int(v))))
)";

TEST(GenICamFormulaTest, AgreesWithPython) {
  // The command succeeds only if python3 can be started and exits with 0.
  ZQ_REQUIRE_PEER(std::system("python3 -c '' >/dev/null 2>&1") == 0, "python3");
  CConstantInteger a(3), b(4), x(9), n(4);
  // These values have to match the assignments at the top of the prelude. N is an integer here but
  // 4.0 in Python, so the floating-point cases also cover an integer variable in a float formula.
  CConstantFloat real(1.5);
  const std::map<std::string, IGenICamInterfaceBase*> integers = {{"A", &a}, {"B", &b}, {"x", &x}};
  const std::map<std::string, IGenICamInterfaceBase*> floats = {{"X", &real}, {"N", &n}};
  struct SCase {
    // Selects setFloatFormula() and the X and N variables instead of setFormula() and A, B and x.
    bool floating;
    std::string formula;
    std::string python;  // empty: the formula reads the same in Python
  };
  // An entry with its own Python text spells out a rule that differs. For -7%2, tdiv(-7,2) is -3,
  // so tmod gives -7 - 2 * -3 = -1, where Python's own % gives 1. For 2**-1, rha(0.5) rounds up to
  // 1, while 3**-1 rounds down to 0. Division by zero raises an exception in the helper and is
  // printed as ERR.
  std::vector<SCase> cases = {
      {false, "A+B*2", ""},
      {false, "(A+B)*2", ""},
      {false, "-5+3", ""},
      {false, "2*-3", ""},
      {false, "5--3", ""},
      {false, "8-3-2", ""},
      {false, "2**3**2", ""},
      {false, "2**62", ""},
      {false, "-2**2", "(-2)**2"},
      {false, "2**-1", "rha(2**-1)"},
      {false, "3**-1", "rha(3**-1)"},
      {false, "2**63", "MIN"},
      {false, "0**-1", "MIN"},
      {false, "1<<2+1", "(1<<2)+1"},
      {false, "1<<64", "1<<(64&63)"},
      {false, "1<<-1", "1<<(-1&63)"},
      {false, "-8>>1", ""},
      {false, "7/2", "7//2"},
      {false, "7/-2", "tdiv(7,-2)"},
      {false, "-7/2", "tdiv(-7,2)"},
      {false, "7%-2", "tmod(7,-2)"},
      {false, "-7%2", "tmod(-7,2)"},
      {false, "x/0", "tdiv(x,0)"},
      {false, "x%0", "tmod(x,0)"},
      {false, "9223372036854775807+1", ""},
      {false, "A&B|1", ""},
      {false, "A^B", ""},
      {false, "~A", ""},
      {false, "1<2&1", "int(1<2)&1"},
      {false, "A=B", "int(A==B)"},
      {false, "A<>B", "int(A!=B)"},
      {false, "A<B&&B<5", "int(A<B and B<5)"},
      {false, "A>B||0", "int(A>B or 0)"},
      {false, "A>B?A:B", "A if A>B else B"},
      {false, "SGN(0)", "sgn(0)"},
      {false, "SGN(-5)", "sgn(-5)"},
      {false, "NEG(A)", "-A"},
      {false, "0x10", ""},
      {false, "0xFF&A", ""},
      {false, "(-3)", ""},
      {false, "3*~1", ""},
      {false, "2*+3", ""},
      {false, "A|~B&&~0", "int(bool(A|~B) and bool(~0))"},
      {true, "X*N", ""},
      {true, "7/2", ""},
      {true, "7%N", "math.fmod(7,N)"},
      {true, "-7%2", "math.fmod(-7,2)"},
      {true, "2**0.5", ""},
      {true, "-2**2", "(-2)**2"},
      {true, "X>1?10:20", "10.0 if X>1 else 20.0"},
      {true, "SQRT(N)+0.25", "math.sqrt(N)+0.25"},
      {true, "TRUNC(-X)", "float(math.trunc(-X))"},
      {true, "FLOOR(-X)", "float(math.floor(-X))"},
      {true, "CEIL(-X)", "float(math.ceil(-X))"},
      {true, "ABS(-X)", "abs(-X)"},
      {true, "EXP(X)", "math.exp(X)"},
      {true, "LN(N)", "math.log(N)"},
      {true, "LG(N)", "math.log10(N)"},
      {true, "ATAN(X)+COS(X)+SIN(X)+TAN(X)", "math.atan(X)+math.cos(X)+math.sin(X)+math.tan(X)"},
      {true, "ASIN(0.5)*ACOS(0.5)", "math.asin(0.5)*math.acos(0.5)"},
      {true, "SGN(-X)", "float(sgn(-X))"},
  };
  // Precedence and associativity where both agree: flat random integer
  // expressions of small numbers over + - * & ^ | and prefix - and ~.
  std::mt19937 random(18);
  // Left out are the operators whose rules differ between the two languages, such as the shifts
  // and division, so these formulas can be handed to Python unchanged.
  const char* const operators[] = {"+", "-", "*", "&", "^", "|"};
  // The fixed seed and the plain remainder give the same formulas on every platform; the standard
  // distributions would not promise that. With at most 8 operands of magnitude 20 or less, even a
  // pure product stays near 2.6e10, far from 64-bit overflow.
  for (int i = 0; i < 300; ++i) {
    std::string formula;
    const int count = 2 + static_cast<int>(random() % 7);
    for (int operand = 0; operand < count; ++operand) {
      if (operand > 0) formula += operators[random() % 6];
      // One value in six negates, one inverts the bits, and the other four leave the operand
      // plain. A minus after a minus is wanted: 5--3 must parse as subtracting a negative.
      const unsigned prefix = random() % 6;
      if (prefix == 0) formula += "-";
      if (prefix == 1) formula += "~";
      formula += std::to_string(random() % 20);
    }
    cases.push_back({false, formula, ""});
  }

  std::string script = sPythonPrelude;
  for (const SCase& c : cases) {
    // The lambda delays evaluation until show() is inside its try block, so a division by zero
    // costs one ERR line and not the whole script. Every case prints exactly one line, which is
    // what lets the results be matched by index.
    script += "show(lambda: " + (c.python.empty() ? c.formula : c.python) + ")\n";
  }
  const std::vector<std::string> expected = runPython(script);
  // Stops here on a mismatch, because the loop below indexes both lists together.
  ASSERT_EQ(cases.size(), expected.size()) << "python3 failed on:\n" << script;
  for (size_t i = 0; i < cases.size(); ++i) {
    const SCase& c = cases[i];
    SCOPED_TRACE(c.formula);
    CGenICamMathFormulaProcessor processor;
    const int setUp = c.floating ? processor.setFloatFormula(c.formula, floats, {})
                                 : processor.setFormula(c.formula, integers, {});
    EXPECT_EQ(0, setUp);
    if (setUp != 0) continue;
    // The same word that the prelude prints, so a failure on both sides compares as equal.
    std::string ours = "ERR";
    if (c.floating) {
      double value = 0.0;
      if (!isGenICamFailure(processor.getFloatValue(value))) {
        std::ostringstream text;
        // With 17 significant digits a double is written without loss.
        text.precision(17);
        text << value;
        ours = text.str();
        // Numbers are compared as doubles because the texts differ even for equal values: X*N is
        // 6.0 in Python and 6 from the stream. If Python failed and the processor did not, control
        // falls through to the text comparison, which then reports it.
        if (expected[i] != "ERR") {
          EXPECT_DOUBLE_EQ(std::strtod(expected[i].c_str(), nullptr), value);
          continue;
        }
      }
    } else {
      long long value = 0;
      if (!isGenICamFailure(processor.getValue(value))) ours = std::to_string(value);
    }
    EXPECT_EQ(expected[i], ours);
  }
}

// Every pair of two-operand operators, of every two precedence levels in
// both orders and of one level with itself, on operands where the two ways
// of grouping differ: the formula without parentheses must group as the
// precedence (and, within a level, the associativity) says. Parentheses are
// the oracle: they group without asking the precedence.
TEST(GenICamFormulaTest, GroupsByPrecedenceAtEveryLevelPairwise) {
  // Only the order of the precedence numbers matters to this test; a higher one binds tighter.
  struct SLevel {
    int precedence;
    bool rightAssociative;
    std::vector<const char*> operators;
  };
  const SLevel levels[] = {
      {45, true, {"**"}},
      {40, false, {"*", "/", "%"}},
      {30, false, {"+", "-", "<<", ">>"}},
      {25, false, {"<", "<=", ">", ">="}},
      {20, false, {"=", "<>"}},
      {18, false, {"&"}},
      {16, false, {"^"}},
      {14, false, {"|"}},
      {10, false, {"&&"}},
      {8, false, {"||"}},
  };
  // Returns false both when the formula is refused and when it fails on its operands, as in a
  // division by zero. No variables are passed, since the formulas are built from literals.
  const auto evaluate = [](const std::string& formula, long long& value) {
    CGenICamMathFormulaProcessor processor;
    return processor.setFormula(formula, {}, {}) == 0 &&
           !isGenICamFailure(processor.getValue(value));
  };
  const int operands[] = {0, 1, 2, 3, 5};
  int pairs = 0;
  for (const SLevel& left : levels) {
    for (const SLevel& right : levels) {
      for (const char* first : left.operators) {
        for (const char* second : right.operators) {
          // Which way "a first b second c" groups.
          const bool groupsRight = right.precedence > left.precedence ||
                                   (right.precedence == left.precedence && left.rightAssociative);
          bool found = false;
          for (int a : operands) {
            for (int b : operands) {
              for (int c : operands) {
                const std::string x = std::to_string(a), y = std::to_string(b),
                                  z = std::to_string(c);
                // For - followed by *, the first triple that helps is 1, 0, 0: 1-(0*0) is 1 and
                // (1-0)*0 is 0. As * binds tighter, 1-0*0 has to give 1. For two minus signs it is
                // 0, 0, 1, where grouping from the left demands -1 instead of 1.
                long long rightFirst = 0, leftFirst = 0;
                // A triple is passed over when either grouping cannot be evaluated or both give
                // the same value, since it could not show which grouping was used.
                if (!evaluate(x + first + "(" + y + second + z + ")", rightFirst) ||
                    !evaluate("(" + x + first + y + ")" + second + z, leftFirst) ||
                    rightFirst == leftFirst) {
                  continue;
                }
                found = true;
                const std::string formula = x + first + y + second + z;
                const long long expected = groupsRight ? rightFirst : leftFirst;
                long long value = 0;
                EXPECT_TRUE(evaluate(formula, value)) << formula;
                EXPECT_EQ(expected, value) << formula;
                // The callback path is checked on a processor of its own, so nothing from the
                // direct evaluation can carry over.
                CGenICamMathFormulaProcessor processor;
                ASSERT_EQ(0, processor.setFormula(formula, {}, {})) << formula;
                long long asyncValue = 0;
                processor.getValueAsync(
                    [&](EGenICamStatus, long long result) { asyncValue = result; });
                EXPECT_EQ(expected, asyncValue) << formula;
                // One telling triple per pair is enough. This leaves only the innermost loop; the
                // flag ends the two around it.
                break;
              }
              if (found) break;
            }
            if (found) break;
          }
          // Some pairs group alike on every operand (a+b-c, a&&b&&c).
          if (found) ++pairs;
        }
      }
    }
  }
  // Pins how many pairs were really decided. Without it, pairs whose parenthesized forms stopped
  // evaluating would drop out of the test silently.
  EXPECT_EQ(350, pairs) << "of 484 pairs";
}

TEST(GenICamFormulaTest, OperatorLookupKnowsPrefixFromInfix) {
  // Starts at a value that no lookup here is expected to return, so the first check shows that the
  // index was stored.
  unsigned index = 99;
  EXPECT_TRUE(CGenICamSwissKnifeOperators::findOperator("-", true, index));
  EXPECT_EQ(1u, index);
  EXPECT_TRUE(CGenICamSwissKnifeOperators::findOperator("-", false, index));
  EXPECT_EQ(8u, index);
  EXPECT_FALSE(CGenICamSwissKnifeOperators::findOperator("~", false, index));
  // Dividing INT64_MIN by -1 gives 2**63, one more than a signed 64-bit integer can hold, and a
  // plain machine division traps on it on x86. The expected result wraps back to INT64_MIN. The
  // second call reuses the stack on purpose, after the first has taken operands off it.
  std::vector<long long> stack{INT64_MIN, -1};
  long long result = 0;
  EXPECT_TRUE(CGenICamSwissKnifeOperators::eval(5, stack, result));  // no trap
  EXPECT_EQ(INT64_MIN, result);
  EXPECT_FALSE(CGenICamSwissKnifeOperators::eval(5, stack, result));  // too few operands
}

class GenICamFormulaNodeTest : public CGenICamTest {};

TEST_F(GenICamFormulaNodeTest, BadFormulaIsNamedAtSetUp) {
  // The missing parenthesis yields the same -4096 as in the table above, passed on as the result
  // of loading. The log must hold exactly one matching entry with the node's name, the code and
  // the formula text, so that a bad description can be traced to its node.
  EXPECT_EQ(-4096, load(genicamDocument(
                       "<IntSwissKnife Name=\"Broken\"><Formula>(1+2</Formula></IntSwissKnife>")));
  EXPECT_EQ(1u, log().find("Formula of Broken cannot be set up (status: -4096): (1+2").size());
}

// Aravis's documented defaults behind its trimmed description.
TEST_F(GenICamFormulaNodeTest, ReadsTheTrimmedAravisDescription) {
  const std::string aravis = aravisFakeCameraXml();
  ZQ_REQUIRE_PEER(!aravis.empty(), "gresource or libaravis-0.8-0");
  const std::string xml = trimmedAravisXml(aravis);
  // One block serves as the device's memory: registers at their low addresses and the XML from
  // 0x10000 on, with the size chosen so that the XML just fits.
  std::vector<unsigned char> memory(0x10000 + xml.size(), 0);
  // Stores the value in big-endian order, highest byte first: 512 becomes 00 00 02 00.
  auto put = [&](size_t address, uint32_t value) {
    for (int i = 0; i < 4; ++i)
      memory[address + i] = static_cast<unsigned char>(value >> (24 - 8 * i));
  };
  put(0x100, 512);         // Width
  put(0x104, 512);         // Height
  put(0x11c, 2048);        // SensorWidth
  put(0x128, 17301505);    // PixelFormat Mono8
  put(0x1f0, 0x12345678);  // TestRegister
  std::copy(xml.begin(), xml.end(), memory.begin() + 0x10000);
  // With base address 0 a device address equals an index into the block. The block is moved away
  // here, so it has to be filled before this line.
  mTransport.setMemory(std::move(memory), 0);
  ASSERT_EQ(0, mDescription->readAndParseCameraDescriptionXml(0x10000,
                                                              static_cast<long long>(xml.size())));
  const CGenICamClientNodeMap& map = mDescription->getNodeMap();
  // PayloadSize is not among the values stored above. It has to come out as 512 * 512 = 262144,
  // one byte for each Mono8 pixel.
  const std::pair<const char*, long long> expected[] = {{"Width", 512},
                                                        {"Height", 512},
                                                        {"SensorWidth", 2048},
                                                        {"PayloadSize", 262144},
                                                        {"TestRegister", 0x12345678}};
  for (const auto& entry : expected) {
    IGenICamInteger* integer = map.findNode<IGenICamInteger*>(entry.first);
    ASSERT_NE(nullptr, integer) << entry.first;
    long long value = 0;
    EXPECT_EQ(EGenICamStatus::Success, integer->getValue(value)) << entry.first;
    EXPECT_EQ(entry.second, value) << entry.first;
  }
  long long pixelFormat = 0;
  EXPECT_EQ(EGenICamStatus::Success,
            map.findNode<IGenICamEnumeration*>("PixelFormat")->getIntValue(pixelFormat));
  EXPECT_EQ(17301505, pixelFormat);
  // Every readable integer feature answers.
  size_t read = 0;
  // Visits the whole map and skips nodes that are not integers or cannot be read. The walk only
  // counts successes; the lower bound after it decides the test.
  map.forEach([&](CGenICamClientNode* node) {
    IGenICamInteger* integer = node->asInteger();
    if (integer == nullptr || !node->isReadable()) return;
    long long value = 0;
    const EGenICamStatus status = integer->getValue(value);
    auto* reg = dynamic_cast<CGenICamClientNode*>(node);
    (void)reg;
    if (!isGenICamFailure(status)) ++read;
  });
  EXPECT_GE(read, 25u);
  // And every readable float, boolean and string feature.
  size_t others = 0;
  map.forEach([&](CGenICamClientNode* node) {
    if (!node->isReadable()) return;
    double real = 0.0;
    bool flag = false;
    char text[64];
    // The chain counts a node once, under the first interface it offers. Unlike the integer walk,
    // every value asked for here must be read successfully, and a failure names its node.
    if (IGenICamFloat* floating = node->asFloat()) {
      EXPECT_EQ(EGenICamStatus::Success, floating->getValue(real)) << node->getName();
      ++others;
    } else if (IGenICamBoolean* boolean = node->asBoolean()) {
      EXPECT_EQ(EGenICamStatus::Success, boolean->getValue(flag)) << node->getName();
      ++others;
    } else if (IGenICamString* string = node->asString()) {
      EXPECT_EQ(EGenICamStatus::Success, string->getValue(text, sizeof text)) << node->getName();
      ++others;
    }
  });
  EXPECT_GE(others, 9u);  // 2 Floats, TestBoolean, 6 StringRegs
}

// Floating-point formulas: doubles, the float functions, integer and float variables.
TEST_F(GenICamFormulaNodeTest, FloatSwissKnifeEvaluates) {
  struct SCase {
    const char* formula;
    EGenICamStatus status;
    double value;
  };
  // With X = 1.5 and N = 4, TRUNC(-X) is -1, where rounding down would give -2. The ampersand is
  // written as an XML entity because the text is pasted into a document. The values are exactly
  // representable as doubles, so plain equality can be used below.
  const SCase cases[] = {
      {"X*N", EGenICamStatus::Success, 6.0},
      {"SQRT(N)+0.25", EGenICamStatus::Success, 2.25},
      {"TRUNC(-X)", EGenICamStatus::Success, -1.0},
      {"(X>1)?10:20", EGenICamStatus::Success, 10.0},
      {"C+1", EGenICamStatus::Success, 17.0},  // the constant's text 0x10 reads as 16
      {"7%N", EGenICamStatus::Success, 3.0},
      {"X&amp;N", EGenICamStatus::Error, 0.0},  // no bitwise operators on doubles
      {"1 2", EGenICamStatus::Error, 0.0},
  };
  std::string nodes =
      "<Float Name=\"Xf\"><Value>1.5</Value></Float>"
      "<Integer Name=\"Ni\"><Value>4</Value></Integer>";
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    // The number in the node's name is the index of its case, which the second loop uses to find
    // it again.
    nodes += "<SwissKnife Name=\"K" + std::to_string(i) +
             "\"><pVariable Name=\"X\">Xf</pVariable><pVariable Name=\"N\">Ni</pVariable>"
             "<Constant Name=\"C\">0x10</Constant><Formula>" +
             cases[i].formula + "</Formula></SwissKnife>";
  }
  // Loading succeeds although two of the formulas cannot be evaluated; their errors appear only
  // when the value is read.
  ASSERT_EQ(0, load(genicamDocument(nodes)));
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    IGenICamFloat* knife =
        mDescription->getNodeMap().findNode<IGenICamFloat*>(("K" + std::to_string(i)).c_str());
    ASSERT_NE(nullptr, knife);
    // Differs from the 0.0 expected on failure, so a failed read is seen to overwrite it.
    double value = -1.0;
    EXPECT_EQ(cases[i].status, knife->getValue(value)) << cases[i].formula;
    EXPECT_EQ(cases[i].value, value) << cases[i].formula;
    int calls = 0;
    knife->getValueAsync([&](EGenICamStatus status, double asyncValue) {
      ++calls;
      // Compares only success against failure, since the callback may report another error code
      // than the direct call, as "1 2" does in the integer table.
      EXPECT_EQ(!isGenICamFailure(cases[i].status), !isGenICamFailure(status)) << cases[i].formula;
      EXPECT_EQ(cases[i].value, asyncValue) << cases[i].formula;
    });
    EXPECT_EQ(1, calls);
  }
}

}  // namespace
}  // namespace test
}  // namespace zq
