#pragma once
// Base of the profile filters: hands each profile's rows to filter() with an output buffer from
// the operator's pool and publishes the result with the input's header. Threading: the node's
// task (see ADPFSensorDataFilterOperatorBase).

#include <cstddef>
#include <cstdint>

#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_sensor_data_filter_operator_base.h"

namespace zq {

class ADPFProfileFilterOperatorBase
    : public ADPFSensorDataFilterOperatorBase<CDPFSensorProfileType> {
 public:
  ADPFProfileFilterOperatorBase(IDPFContext* context, const char* name);

 protected:
  int32_t process(const CDPFSensorProfileType& in, CDPFSensorProfileType& out) override;
  // Filters inSize.mHeight rows of inSize.mWidth values; out holds at least
  // max(width, maximum width) x height values. outSize comes in as 0 x 0.
  virtual void filter(const uint16_t* in, const SSize2I& inSize, uint16_t* out,
                      SSize2I& outSize) = 0;

  // Runs a row filter's compute(in, width, out) over every row; the size stays.
  template <typename TRowFilter>
  static void filterRows(TRowFilter& rowFilter, const uint16_t* in, const SSize2I& inSize,
                         uint16_t* out, SSize2I& outSize) {
    const auto width = static_cast<unsigned>(inSize.mWidth);
    for (int32_t r = 0; r < inSize.mHeight; ++r)
      rowFilter.compute(in + size_t{width} * r, width, out + size_t{width} * r);
    outSize = inSize;
  }
};

}  // namespace zq
