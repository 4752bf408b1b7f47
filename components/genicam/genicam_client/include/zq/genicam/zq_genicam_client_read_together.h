#pragma once
// Reads the registers behind a group of features with one port read per run of adjacent
// registers, so that each feature's next read while the group lives takes its register's bytes
// from it: a block of status registers costs one request instead of one each. Only a register, or
// an Integer or Enumeration that reads one register and nothing else (no formula, index or flag
// node), whose address is fixed and whose cache does not serve it, joins; the others read as ever,
// and so do all when the port read fails. What no feature took is dropped when the group ends.
// Not thread-safe: the holder of the node map serialises, as for the reads themselves.

#include <cstddef>
#include <vector>

namespace zq {

class CGenICamClientNode;
class CGenICamClientRegisterBase;

class CGenICamClientReadTogether {
 public:
  // A request carries at most this many bytes (one GVCP READMEM).
  static constexpr long long sMaxRunLength = 536;

  explicit CGenICamClientReadTogether(const std::vector<CGenICamClientNode*>& features);
  ~CGenICamClientReadTogether();
  CGenICamClientReadTogether(const CGenICamClientReadTogether&) = delete;
  CGenICamClientReadTogether& operator=(const CGenICamClientReadTogether&) = delete;

  // The registers read ahead, for tests.
  std::size_t getPrimedCount() const { return mPrimed.size(); }

 private:
  std::vector<CGenICamClientRegisterBase*> mPrimed;
};

}  // namespace zq
