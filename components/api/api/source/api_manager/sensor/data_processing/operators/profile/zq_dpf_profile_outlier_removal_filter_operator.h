#pragma once
// Replaces single profile values that stick out of their five-value window by the median of
// the window's valid values; invalid points (0) stay invalid. Threading: the node's task (see
// ADPFSensorDataFilterOperatorBase).

#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_profile_filter_operator_base.h"
#include "api_manager/sensor/data_processing/operators/profile/zq_outlier_removal_filter_1d.h"

namespace zq {

class CDPFProfileOutlierRemovalFilterOperator : public ADPFProfileFilterOperatorBase {
 public:
  static const char* const sOperatorName;
  static IDPFOperator* create(IDPFContext* context);
  static const uint32_t sKernelSize;
  static const uint8_t sZeroValuesExcludedValue;
  static const uint8_t sKeepDataIntegrityValue;
  static const uint16_t sMinimalDistance;

  explicit CDPFProfileOutlierRemovalFilterOperator(IDPFContext* context);
  const char* getName() const override { return sOperatorName; }
  int32_t onStart() override;

  const COutlierRemovalFilter1D<unsigned short>& getFilter() const { return mFilter; }

 protected:
  void filter(const uint16_t* in, const SSize2I& inSize, uint16_t* out, SSize2I& outSize) override;

 private:
  COutlierRemovalFilter1D<unsigned short> mFilter;
};

}  // namespace zq
