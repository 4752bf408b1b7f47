// A C++ host of the Windows library and its two export rules of its own: the sensor package's
// assignments, called through the DLL's exports, and the visibility-access export, which only the
// lookup by name offers. Exits 0 when every check held.
#include <windows.h>

#include <cstdio>
#include <utility>

#include "zq_api.h"

namespace {

ZQ_MSR_SensorPackage numbered(int64_t base) {
  ZQ_MSR_SensorPackage package{};
  package.value0 = base + 0x100000000LL;
  package.value1 = static_cast<int32_t>(base + 1);
  package.value2 = base + 0x200000002LL;
  package.value3 = base + 3;
  package.value4 = -(base + 4);
  package.value5 = static_cast<int32_t>(-(base + 5));
  package.value6 = base + 0x600000006LL;
  package.value7 = base + 7;
  package.value8 = base + 8;
  package.value9 = static_cast<int32_t>(base + 9);
  package.value10 = static_cast<int32_t>(base + 10);
  return package;
}

bool sameMembers(const ZQ_MSR_SensorPackage& a, const ZQ_MSR_SensorPackage& b) {
  return a.value0 == b.value0 && a.value1 == b.value1 && a.value2 == b.value2 &&
         a.value3 == b.value3 && a.value4 == b.value4 && a.value5 == b.value5 &&
         a.value6 == b.value6 && a.value7 == b.value7 && a.value8 == b.value8 &&
         a.value9 == b.value9 && a.value10 == b.value10;
}

}  // namespace

int main() {
  int failures = 0;
  const ZQ_MSR_SensorPackage source = numbered(1000);
  for (int move = 0; move < 2; ++move) {
    ZQ_MSR_SensorPackage from = source;
    ZQ_MSR_SensorPackage to = numbered(-77);
    ZQ_MSR_SensorPackage* result = move != 0 ? &(to = std::move(from)) : &(to = from);
    if (result != &to || !sameMembers(to, source) || !sameMembers(from, source)) {
      std::fprintf(stderr, "%s assignment: members differ\n", move != 0 ? "move" : "copy");
      ++failures;
    }
  }
  // Declared without C linkage and left out of the export table: the lookup gives the function.
  void* address = nullptr;
  HMODULE library = GetModuleHandleA("Korvane_api-x64.dll");
  if (ZQ_API_GetProcAddress("ZQ_API_SetMaxTemperatureSensorVisibilityAccess", &address) != 0 ||
      address == nullptr || library == nullptr ||
      GetProcAddress(library, "ZQ_API_SetMaxTemperatureSensorVisibilityAccess") != nullptr) {
    std::fprintf(stderr, "the visibility access is not found by the lookup alone\n");
    ++failures;
  } else {
    // Before the library starts, as every per-sensor export: not initialised.
    using TAccess = int (*)(ZQSensor*, int);
    const int result = reinterpret_cast<TAccess>(address)(nullptr, 1);
    if (result != ApiErrorCode_NotInitialized) {
      std::fprintf(stderr, "the looked-up visibility access answered %d\n", result);
      ++failures;
    }
  }
  std::printf("Windows exports: %d check(s) failed\n", failures);
  return failures == 0 ? 0 : 1;
}
