/*
 * Supplies the outlier filter to the profile filter base. onStart() passes the constants below to
 * mFilter, and filter() applies it row by row, so a value is judged only against its own row and
 * the output keeps the input's size.
 */
#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_profile_outlier_removal_filter_operator.h"

namespace zq {

const char* const CDPFProfileOutlierRemovalFilterOperator::sOperatorName =
    "ProfileOutlierRemovalFilter";
const uint32_t CDPFProfileOutlierRemovalFilterOperator::sKernelSize = 5;
const uint8_t CDPFProfileOutlierRemovalFilterOperator::sZeroValuesExcludedValue = 1;
const uint8_t CDPFProfileOutlierRemovalFilterOperator::sKeepDataIntegrityValue = 1;
const uint16_t CDPFProfileOutlierRemovalFilterOperator::sMinimalDistance = 48;

IDPFOperator* CDPFProfileOutlierRemovalFilterOperator::create(IDPFContext* context) {
  return new CDPFProfileOutlierRemovalFilterOperator(context);
}

CDPFProfileOutlierRemovalFilterOperator::CDPFProfileOutlierRemovalFilterOperator(
    IDPFContext* context)
    : ADPFProfileFilterOperatorBase(context, sOperatorName) {}

int32_t CDPFProfileOutlierRemovalFilterOperator::onStart() {
  (void)ADPFProfileFilterOperatorBase::onStart();
  // The flags are stored as bytes and become bool here. This runs at each start, before rows
  // arrive, and is the one place where the four constants reach the filter.
  mFilter.configure(sKernelSize, sZeroValuesExcludedValue != 0, sKeepDataIntegrityValue != 0,
                    sMinimalDistance);
  return 0;
}

void CDPFProfileOutlierRemovalFilterOperator::filter(const uint16_t* in, const SSize2I& inSize,
                                                     uint16_t* out, SSize2I& outSize) {
  filterRows(mFilter, in, inSize, out, outSize);
}

}  // namespace zq
