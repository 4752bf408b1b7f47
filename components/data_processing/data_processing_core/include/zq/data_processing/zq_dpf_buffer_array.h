#pragma once
// The pieces of one multi-packet item (an image), in order, each held by reference.
// Not thread-safe: filled by its producer before it is shared, only read afterwards.

#include <cstddef>
#include <vector>

#include "zq/data_processing/zq_dpf_buffer.h"
#include "zq/data_processing/zq_dpf_shared_ptr.h"

namespace zq {

class CDPFBufferArray : public CDPFRefObject {
 public:
  using TBuffers = std::vector<CDPFSharedPtr<IDPFBuffer>>;

  void validate() {}
  // Keeps the list's room, so that a recycled array appends without allocating.
  void invalidate() override { mBuffers.clear(); }

  void addBuffer(const CDPFSharedPtr<IDPFBuffer>& buffer) { mBuffers.push_back(buffer); }
  void addBuffer(CDPFSharedPtr<IDPFBuffer>&& buffer) { mBuffers.push_back(std::move(buffer)); }
  TBuffers::const_iterator begin() const { return mBuffers.begin(); }
  TBuffers::const_iterator end() const { return mBuffers.end(); }
  size_t size() const { return mBuffers.size(); }

 private:
  TBuffers mBuffers;
};

}  // namespace zq
