#pragma once
// A recording stand-in for the C interface: every export the models call records its name and
// arguments as one text and answers a scripted status; getters copy scripted outputs. Not
// thread-safe: the tests drive it from one thread.

#include <map>
#include <string>
#include <vector>

#include "zq_api.h"

namespace zq_stub {

struct SState {
  // "ZQ_API_SetGain(true, 3)": the call's name and its arguments, in order.
  std::vector<std::string> mCalls;
  // Status per export (0 when not scripted).
  std::map<std::string, int> mStatus;
  // Output values per getter, one per output pointer in order (0 when not scripted).
  std::map<std::string, std::vector<double>> mOutputs;
  // The text ZQ_API_GetClarivoPreset hands out.
  std::string mClarivoPreset;
  // The callbacks registered last, for a test to call as the library's workers would.
  StatusMessageCallback mStatusCallback = nullptr;
  PilImageCallback mPilCallback = nullptr;
  // Texts the identity getters copy out, by export name (the model name's default
  // "ORVO 340.020", the others empty).
  std::map<std::string, std::string> mTexts;
};

SState& state();
void reset();
// The calls recorded since the last take, those of the given prefix only ("" all).
std::vector<std::string> takeCalls(const std::string& aPrefix = "ZQ_API_Set");

}  // namespace zq_stub
