// libFuzzer target: any bytes as a SwissKnife formula over two variables,
// set up and, when accepted, evaluated synchronously and asynchronously, in
// integers and in doubles. The two answers must agree, and the completion
// must run exactly once.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "nodes/zq_genicam_math_formula_processor.h"

namespace {

// Feeds one formula through two processors, first in integers and then in doubles, with constant
// nodes as its variables. In each pass the synchronous answer is taken first and becomes the
// reference that the asynchronous completion compares itself with. The nodes complete inside the
// call and refuse writes, so both evaluations see the same inputs. A formula refused by the
// integer setup never reaches the double pass.
class CFuzzInteger : public zq::IGenICamInteger {
 public:
  explicit CFuzzInteger(long long value) : mValue(value) {}
  zq::IGenICamInteger* asInteger() override { return this; }
  zq::EGenICamStatus setValue(long long) override { return zq::EGenICamStatus::AccessDenied; }
  void setValueAsync(long long, const zq::TGenICamCompletion& completion) override {
    if (completion) completion(zq::EGenICamStatus::AccessDenied);
  }
  zq::EGenICamStatus getValue(long long& value) const override {
    value = mValue;
    return zq::EGenICamStatus::Success;
  }
  void getValueAsync(const zq::TGenICamIntegerCompletion& completion) const override {
    if (completion) completion(zq::EGenICamStatus::Success, mValue);
  }
  zq::EGenICamStatus getMin(long long& value) const override { return getValue(value); }
  zq::EGenICamStatus getMax(long long& value) const override { return getValue(value); }
  zq::EGenICamStatus getInc(long long& value) const override { return getValue(value); }

 private:
  long long mValue;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CFuzzInteger a(3);
  // The minimum, -9223372036854775808, is built by subtraction because its magnitude does not fit
  // a long long literal.
  static CFuzzInteger b(-0x7FFFFFFFFFFFFFFFll - 1);
  // The explicit size keeps zero bytes inside the formula instead of ending it at the first one.
  const std::string formula(reinterpret_cast<const char*>(data), size);
  zq::CGenICamMathFormulaProcessor processor;
  if (processor.setFormula(formula, {{"A", &a}, {"B", &b}}, {{"C", 7}}) < 0) return 0;
  long long value = 0;
  const zq::EGenICamStatus status = processor.getValue(value);
  int calls = 0;
  processor.getValueAsync([&](zq::EGenICamStatus asyncStatus, long long asyncValue) {
    ++calls;
    // Only a synchronous success binds the asynchronous answer: for "A+C", 3 + 7 gives 10, so the
    // completion must succeed with 10.
    if (!zq::isGenICamFailure(status) &&
        (zq::isGenICamFailure(asyncStatus) || asyncValue != value)) {
      std::abort();
    }
  });
  // Checked before returning, since the completion refers to locals of this call.
  if (calls != 1) std::abort();

  zq::CGenICamMathFormulaProcessor floating;
  if (floating.setFloatFormula(formula, {{"A", &a}, {"B", &b}}, {{"C", 0.5}}) < 0) return 0;
  double real = 0.0;
  const zq::EGenICamStatus floatStatus = floating.getFloatValue(real);
  calls = 0;
  floating.getFloatValueAsync([&](zq::EGenICamStatus asyncStatus, double asyncValue) {
    ++calls;
    // NaN never equals itself, so two NaN answers are matched explicitly.
    const bool same = asyncValue == real || (std::isnan(asyncValue) && std::isnan(real));
    if (!zq::isGenICamFailure(floatStatus) && (zq::isGenICamFailure(asyncStatus) || !same)) {
      std::abort();
    }
  });
  if (calls != 1) std::abort();
  return 0;
}
