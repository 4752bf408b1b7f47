// libFuzzer target: a sensor's set-up from a mutated description and product file. The input
// is a list of edits of the emulated sensor's own description, a zero byte, then the bytes of
// its "ProductModelParameters" file (none: the sensor's own). An edit line is
// "Node/Element=Text" (the first <Element> after the node named Node holds Text instead) or
// "-Feature" (left out of the description and the registers); input that starts with "<" is
// the whole description. The library connects to that sensor through the C interface, starts
// and stops an acquisition once connected and disconnects: whatever the device says, every
// call answers a code in time and nothing crashes or leaks. Runs only in a network namespace
// of its own (scripts/netns-run): the library broadcasts discovery on every interface.

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zq/emulator/zq_emulator.h"
#include "zq/emulator/zq_emulator_feature_table.h"
#include "zq_api.h"

namespace zq {
namespace {

constexpr uint32_t sSensorAddress = 0x7F000002;  // 127.0.0.2
constexpr uint16_t sGvcpPort = 3956;
constexpr size_t sMaxEdits = 32;

void checkAt(bool condition, int line) {
  if (condition) return;
  std::fprintf(stderr, "check failed at line %d\n", line);
  std::abort();
}
#define check(condition) checkAt((condition), __LINE__)

// Only loopback: anything else is a network the discovery would reach.
bool isIsolated() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool isolated = true;
  for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    const uint32_t address =
        ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
    if ((address >> 24) != 127) isolated = false;
  }
  freeifaddrs(list);
  return isolated;
}

// The text of the first <element> after the node named `node` becomes `text`.
void applyEdit(std::string& xml, const std::string& node, const std::string& element,
               const std::string& text) {
  const size_t named = xml.find("Name=\"" + node + "\"");
  if (named == std::string::npos || element.empty()) return;
  const std::string open = "<" + element + ">";
  const size_t begin = xml.find(open, named);
  if (begin == std::string::npos) return;
  const size_t end = xml.find("</" + element + ">", begin);
  if (end == std::string::npos) return;
  xml.replace(begin + open.size(), end - begin - open.size(), text);
}

int connectAndAcquire(const SEmulatorModel& model) {
  CEmulator emulator;
  emulator.addSensor(model, SEmulatorFaults(), sSensorAddress);
  std::string error;
  if (!emulator.start({sGvcpPort}, error)) return 0;
  ZQSensor record;
  std::memset(&record, 0, sizeof(record));
  const std::string text = CEmulator::addressText(sSensorAddress);
  std::memcpy(record.ipAddress, text.c_str(), text.size());
  record.port = sGvcpPort;
  const int connected = ZQ_API_ConnectSensor(&record, 2);
  const int32_t state = __atomic_load_n(&record.connectionState, __ATOMIC_ACQUIRE);
  check(connected == 0 || connected == ApiErrorCode_ConnectionTimeout ||
        connected == ApiErrorCode_NotSuccessful || connected == ApiErrorCode_NoSyspar ||
        connected == ApiErrorCode_NoMpar);
  check(connected == 0 ? state == 30 : state == 0);
  if (connected == 0) {
    const int started = ZQ_API_StartAcquisition(&record);
    check(started <= 0);
    const int stopped = ZQ_API_StopAcquisition(&record);
    check(started == 0 ? stopped == 0 || stopped < 0 : stopped != 0);
    check(ZQ_API_DisconnectSensor(&record) == 0);
  } else {
    check(ZQ_API_DisconnectSensor(&record) == ApiErrorCode_InvalidParameter);
  }
  emulator.stop();
  return 0;
}

}  // namespace
}  // namespace zq

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!zq::isIsolated()) {
    std::fprintf(stderr, "run through scripts/netns-run: the network is not isolated\n");
    std::exit(1);
  }
  zq::check(ZQ_API_Initalize(nullptr) == 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zq;
  const char* bytes = reinterpret_cast<const char*>(data);
  const char* zero = static_cast<const char*>(std::memchr(bytes, 0, size));
  const std::string edits(bytes, zero != nullptr ? static_cast<size_t>(zero - bytes) : size);
  SEmulatorModel model;
  if (zero != nullptr && zero + 1 < bytes + size) {
    model.mFileOverrides = {{"ProductModelParameters",
                             std::string(zero + 1, static_cast<size_t>(bytes + size - zero - 1))}};
  }
  if (!edits.empty() && edits[0] == '<') {
    model.mDescriptionOverride = edits;
    return connectAndAcquire(model);
  }
  std::vector<std::string> lines;
  for (size_t begin = 0; begin < edits.size() && lines.size() < sMaxEdits;) {
    size_t end = edits.find('\n', begin);
    if (end == std::string::npos) end = edits.size();
    lines.push_back(edits.substr(begin, end - begin));
    begin = end + 1;
  }
  for (const std::string& line : lines) {
    if (line.size() > 1 && line[0] == '-') model.mOmittedFeatures.push_back(line.substr(1));
  }
  std::string xml = CEmulatorFeatureTable(model).buildDescription(model);
  bool edited = false;
  for (const std::string& line : lines) {
    const size_t slash = line.find('/');
    const size_t equals = line.find('=', slash == std::string::npos ? 0 : slash);
    if (line.empty() || line[0] == '-' || slash == std::string::npos || equals == std::string::npos)
      continue;
    applyEdit(xml, line.substr(0, slash), line.substr(slash + 1, equals - slash - 1),
              line.substr(equals + 1));
    edited = true;
  }
  if (edited) model.mDescriptionOverride = xml;
  return connectAndAcquire(model);
}
