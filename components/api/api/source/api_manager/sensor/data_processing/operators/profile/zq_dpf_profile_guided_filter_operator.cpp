/*
 * Supplies the guided row filter to the profile filter base: onStart() configures mFilter from the
 * constants below, and filter() then runs it on each row, leaving the size unchanged.
 */
#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_profile_guided_filter_operator.h"

namespace zq {

const char* const CDPFProfileGuidedFilterOperator::sOperatorName = "ProfileGuidedFilter";
const uint32_t CDPFProfileGuidedFilterOperator::sKernelSize = 5;
const double CDPFProfileGuidedFilterOperator::sFilterEpsilonValue = 50.0;
const uint8_t CDPFProfileGuidedFilterOperator::sFilterZeroValuesExcludedValue = 1;

IDPFOperator* CDPFProfileGuidedFilterOperator::create(IDPFContext* context) {
  return new CDPFProfileGuidedFilterOperator(context);
}

CDPFProfileGuidedFilterOperator::CDPFProfileGuidedFilterOperator(IDPFContext* context)
    : ADPFProfileFilterOperatorBase(context, sOperatorName) {}

int32_t CDPFProfileGuidedFilterOperator::onStart() {
  (void)ADPFProfileFilterOperatorBase::onStart();
  // Has to come before the first row; the settings are constants, so each start configures the
  // filter the same way.
  mFilter.configure(sFilterEpsilonValue, sFilterZeroValuesExcludedValue != 0);
  return 0;
}

void CDPFProfileGuidedFilterOperator::filter(const uint16_t* in, const SSize2I& inSize,
                                             uint16_t* out, SSize2I& outSize) {
  filterRows(mFilter, in, inSize, out, outSize);
}

}  // namespace zq
