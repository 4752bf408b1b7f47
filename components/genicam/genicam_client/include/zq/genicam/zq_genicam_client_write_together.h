#pragma once
// Sends the register writes a step makes through one port while it lives as few requests as the
// device takes (several pairs in one WRITEREG where it announces them): each write answers
// Success at once, and waits until the step reads or accesses the port otherwise, or ends. A
// refused write fails that access (or finish) with the device's status, nothing after it is
// sent, and every later access of the step answers the same; so a step that reports any failure
// of its accesses with one code reports the same code as one write each. The writes and their
// order stay the device's as they were. Only the thread that made the group joins; a group made
// while another is open joins nothing.
// Thread-bound: made, finished and destroyed by one thread, the holder of the node map's lock.

#include <atomic>

#include "zq/genicam/zq_genicam_status.h"

namespace zq {

class CGenICamClientNode;
class CGenICamClientPort;

class CGenICamClientWriteTogether {
 public:
  // port: the node map's port node (the device's); anything else joins nothing.
  explicit CGenICamClientWriteTogether(CGenICamClientNode* port);
  // Sends what waits when finish did not; its status is lost then, as the step failed already.
  ~CGenICamClientWriteTogether();
  CGenICamClientWriteTogether(const CGenICamClientWriteTogether&) = delete;
  CGenICamClientWriteTogether& operator=(const CGenICamClientWriteTogether&) = delete;

  // Sends what waits: the group's first failure, or Success. The group ends.
  [[nodiscard]] EGenICamStatus finish();
  bool isJoined() const { return mPort != nullptr; }

  // Off, groups made from now on join nothing (one write a request): tests compare the two.
  static void setEnabled(bool enabled) { sEnabled.store(enabled, std::memory_order_relaxed); }

 private:
  static std::atomic<bool> sEnabled;
  CGenICamClientPort* mPort = nullptr;
};

}  // namespace zq
