/*
 * Executes a command by writing its command value to a linked integer node, and judges completion
 * by reading that node back. Both the command value and the target can be a linked node or a
 * number kept in this object, and a link takes precedence. initialize copies the numbers,
 * postInitialize resolves the links, and the execute and done calls rely on both having run. The
 * asynchronous forms capture this in their callbacks, so the node has to outlive pending
 * operations.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "camera_description/zq_genicam_enumeration_desc.h"
#include "camera_description/zq_genicam_value_feature_desc.h"
#include "nodes/zq_genicam_client_value_node_support.h"
#include "nodes/zq_genicam_client_value_nodes.h"
#include "zq/genicam/zq_genicam_client_node_map.h"
#include "zq/log/zq_log.h"

namespace zq {

CGenICamClientCommand::CGenICamClientCommand(std::string name)
    : CGenICamClientNode(EGenICamNodeType::Command, EGenICamInterfaceType::Command,
                         std::move(name)) {}

int CGenICamClientCommand::initialize(const CGenICamNodeDesc* desc) {
  const auto* command = descAs<CGenICamCommandDesc>(desc);
  if (command == nullptr) return -8192;
  const int status = CGenICamClientNode::initialize(desc);
  if (status < 0) return status;
  mCommandValue = command->mCommandValue;
  mValue = command->mValue;
  return 0;
}

int CGenICamClientCommand::postInitialize(const CGenICamNodeDesc* desc,
                                          const CGenICamClientNodeMap& map) {
  const int status = CGenICamClientNode::postInitialize(desc, map);
  if (status < 0) return status;
  const auto* command = descAs<CGenICamCommandDesc>(desc);
  if (command == nullptr) return -8192;
  // Both links are optional: a null result is not an error here, and the numbers copied by
  // initialize are used instead.
  mpCommandValue = map.findNode<IGenICamInteger*>(command->mpCommandValue.c_str());
  mpValue = map.findNode<IGenICamInteger*>(command->mpValue.c_str());
  // The done poll must reach the device every time.
  if (mpValue != nullptr) mpValue->disableCache();
  return status;
}

void CGenICamClientCommand::appendReadNodes(std::vector<CGenICamClientNode*>& nodes) const {
  CGenICamClientNode::appendReadNodes(nodes);
  appendNode(nodes, mpCommandValue);
  appendNode(nodes, mpValue);
}

// With no link this cannot fail and returns the number from the description. With a link the
// status is that of the linked node's read.
EGenICamStatus CGenICamClientCommand::getCommandValue(long long& value) const {
  value = 0;
  if (mpCommandValue != nullptr) return mpCommandValue->getValue(value);
  value = mCommandValue;
  return EGenICamStatus::Success;
}

void CGenICamClientCommand::getCommandValueAsync(
    const TGenICamIntegerCompletion& completion) const {
  if (mpCommandValue != nullptr) {
    mpCommandValue->getValueAsync(completion);
  } else if (completion) {
    completion(EGenICamStatus::Success, mCommandValue);
  }
}

// The command's own access mode is not consulted: the value node checks its own.
EGenICamStatus CGenICamClientCommand::execute() {
  long long commandValue = 0;
  const EGenICamStatus status = getCommandValue(commandValue);
  if (isGenICamFailure(status)) return status;
  if (mpValue != nullptr) return mpValue->setValue(commandValue);
  // Without a value node nothing is sent anywhere. Storing the command value makes a later isDone
  // compare equal and report done.
  mValue = commandValue;
  return EGenICamStatus::Success;
}

// Chains up to three steps: fetch the command value, write it, then poll once for completion. The
// first failure ends the chain and is the status handed to the caller.
void CGenICamClientCommand::executeAsync(const TGenICamCompletion& completion) {
  getCommandValueAsync([this, completion](EGenICamStatus status, long long commandValue) {
    if (isGenICamFailure(status)) {
      if (completion) completion(status);
      return;
    }
    if (mpValue == nullptr) {
      mValue = commandValue;
      if (completion) completion(EGenICamStatus::Success);
      return;
    }
    mpValue->setValueAsync(commandValue, [this, completion](EGenICamStatus writeStatus) {
      if (isGenICamFailure(writeStatus)) {
        if (completion) completion(writeStatus);
        return;
      }
      // Only the status of this one poll is passed on and the done flag is dropped. Success
      // therefore means that the command was written and the poll worked, not that the command has
      // finished; callers learn that from isDone or isDoneAsync.
      isDoneAsync([completion](EGenICamStatus doneStatus, bool /*done*/) {
        if (completion) completion(doneStatus);
      });
    });
  });
}

EGenICamStatus CGenICamClientCommand::isDone(bool& done) const {
  done = false;
  // A command nobody may read cannot be polled: it counts as done.
  if (!isReadable()) {
    done = true;
    return EGenICamStatus::Success;
  }
  long long commandValue = 0;
  EGenICamStatus status = getCommandValue(commandValue);
  if (isGenICamFailure(status)) return status;
  if (mpValue == nullptr) {
    // The local case tests for equality, the opposite of the linked case below, because execute
    // itself leaves the command value in mValue.
    done = mValue == commandValue;
    return EGenICamStatus::Success;
  }
  long long value = 0;
  status = mpValue->getValue(value);
  if (isGenICamFailure(status)) return status;
  // The command counts as running while the node still reads back the command value. With command
  // value 1, a read of 1 gives done = false and a read of 0 gives done = true.
  done = value != commandValue;
  return EGenICamStatus::Success;
}

void CGenICamClientCommand::isDoneAsync(const TGenICamBoolCompletion& completion) const {
  isReadableAsync([this, completion](EGenICamStatus status, bool readable) {
    if (isGenICamFailure(status) || !readable) {
      // Two cases share this exit: a failed access check reports its status with done = false,
      // while an unreadable command reports a successful status with done = true, as isDone does.
      if (completion) completion(status, !isGenICamFailure(status));
      return;
    }
    if (mpValue == nullptr) {
      getCommandValueAsync([this, completion](EGenICamStatus valueStatus, long long commandValue) {
        if (completion) {
          completion(valueStatus, !isGenICamFailure(valueStatus) && mValue == commandValue);
        }
      });
      return;
    }
    mpValue->getValueAsync([this, completion](EGenICamStatus readStatus, long long value) {
      if (isGenICamFailure(readStatus)) {
        if (completion) completion(readStatus, false);
        return;
      }
      // The value read before is captured by copy, because the comparison can only be made once
      // the command value has arrived too.
      getCommandValueAsync([completion, value](EGenICamStatus valueStatus, long long commandValue) {
        if (completion) {
          completion(valueStatus, !isGenICamFailure(valueStatus) && value != commandValue);
        }
      });
    });
  });
}

}  // namespace zq
