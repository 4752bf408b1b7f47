/*
 * Keeps a run open on a port for the lifetime of an object; with a null pointer, another node kind
 * or a refused run it does nothing.
 */
#include "zq/genicam/zq_genicam_client_write_together.h"

#include "nodes/zq_genicam_client_register.h"

namespace zq {

std::atomic<bool> CGenICamClientWriteTogether::sEnabled{true};

CGenICamClientWriteTogether::CGenICamClientWriteTogether(CGenICamClientNode* port) {
  if (!sEnabled.load(std::memory_order_relaxed)) return;
  auto* clientPort = dynamic_cast<CGenICamClientPort*>(port);
  if (clientPort != nullptr && clientPort->beginRun()) mPort = clientPort;
}

// Drops the status, so callers who need it call finish() themselves.
CGenICamClientWriteTogether::~CGenICamClientWriteTogether() { (void)finish(); }

EGenICamStatus CGenICamClientWriteTogether::finish() {
  if (mPort == nullptr) return EGenICamStatus::Success;
  CGenICamClientPort* port = mPort;
  // Cleared first, so a second finish() cannot end the run twice.
  mPort = nullptr;
  return port->endRun();
}

}  // namespace zq
