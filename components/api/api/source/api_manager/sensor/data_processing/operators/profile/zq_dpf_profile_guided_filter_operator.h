#pragma once
// Smooths profile rows with a guided filter in which each row is its own guide (window of five,
// epsilon 50); invalid points stay invalid. Threading: the node's task (see
// ADPFSensorDataFilterOperatorBase).

#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_profile_filter_operator_base.h"
#include "api_manager/sensor/data_processing/operators/profile/zq_guided_filter_1d.h"

namespace zq {

class CDPFProfileGuidedFilterOperator : public ADPFProfileFilterOperatorBase {
 public:
  static const char* const sOperatorName;
  static IDPFOperator* create(IDPFContext* context);
  static const uint32_t sKernelSize;
  static const double sFilterEpsilonValue;
  static const uint8_t sFilterZeroValuesExcludedValue;

  explicit CDPFProfileGuidedFilterOperator(IDPFContext* context);
  const char* getName() const override { return sOperatorName; }
  int32_t onStart() override;

  const CGuidedFilter1D<unsigned short, double>& getFilter() const { return mFilter; }

 protected:
  void filter(const uint16_t* in, const SSize2I& inSize, uint16_t* out, SSize2I& outSize) override;

 private:
  CGuidedFilter1D<unsigned short, double> mFilter;
};

}  // namespace zq
