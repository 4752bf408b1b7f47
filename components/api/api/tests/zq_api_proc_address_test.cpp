// The lookup of exports by name: in this program against the exports linked in, and against
// the shared library as a host loads it, export by export of its symbol list.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "api_manager/zq_api_proc_address_table.h"
#include "zq_api.h"

#if defined(ZQ_TEST_HAVE_ZLIB)
#include <zlib.h>
#endif

namespace zq {
namespace {

using TGetProcAddress = int (*)(const char*, void**);

template <typename TFunction>
void* addressOf(TFunction* function) {
  return reinterpret_cast<void*>(function);
}

// Exports of the library that the lookup does not offer.
const std::set<std::string> sOutsideTheLookup = {
    "ZQ_API_GetSensorMinDimensions",
    "ZQ_API_Sensor_RegisterMessageHandler",
    "ZQ_API_SetSensorTemperatureSettings",
    "ZQ_API_GetSensorTemperatures",
    "ZQ_API_EnableBufferedTemperatureValues",
    "ZQ_API_GetBufferedTemperatureValue",
    "ZQ_API_GetBufferedVirtualTemperatureValue",
    "ZQ_API_GetSensorTemperatureSensorIDByType",
    "ZQ_API_GetSensorTemperatureSensorName",
    "ZQ_API_SetSubsamplingParameter",
    "ZQ_API_GetSubsamplingParameter",
    "ZQ_API_MSR_CreateRegistrationFile",
    "ZQ_API_MSR_GetRegistrationWarnings",
    "ZQ_API_MSR_GetMergePointer",
    "ZQ_API_UnregisterUserCB",
    "ZQ_API_LUT_writeToFitsFile",
    "ZQ_API_3DPointToImageCoordinate",
    "ZQ_API_UnregisterLiveImageCB",
    "ZQ_API_RegisterPCogCB",
    "ZQ_API_UnregisterPCogCB",
    "ZQ_API_DualHead_Registration",
    "ZQ_API_DualHead_Registration_SetResolutions",
    "ZQ_API_DualHead_Registration_GetResolutions",
    "ZQ_API_DualHead_Registration_SetTiltCorrection",
    "ZQ_API_DualHead_Registration_GetTiltCorrection",
    "ZQ_API_MSR_SetTiltCorrection",
    "ZQ_API_MSR_GetTiltCorrection",
    "ZQ_API_PilToLive",
    "isLiveHorizontalFlip",
    "isLiveVerticalFlip",
    "isProfileHorizontalFlip",
    "isProfileVerticalFlip",
    "enableLiveHorizontalFlip",
    "enableLiveVerticalFlip",
    "enableProfileHorizontalFlip",
    "enableProfileVerticalFlip",
    "mergeMultiExposure",
    "upsample_vertical",
    "upsample_horizontal",
};

// The two exports of C++ linkage: their symbols and the plain names hosts know them by.
const std::vector<std::pair<std::string, std::string>> sMangledExports = {
    {"_Z46ZQ_API_SetMaxTemperatureSensorVisibilityAccessP8ZQSensori",
     "ZQ_API_SetMaxTemperatureSensorVisibilityAccess"},
    {"_Z36ZQ_API_Sensor_RegisterMessageHandlerP8ZQSensorPFiS0_P13ZQMessageImplPvES3_",
     "ZQ_API_Sensor_RegisterMessageHandler"},
};

std::vector<std::string> exportedSymbols() {
  std::ifstream file(ZQ_TEST_EXPORTED_SYMBOLS);
  std::vector<std::string> symbols;
  for (std::string line; std::getline(file, line);) {
    if (!line.empty() && line[0] != '#') symbols.push_back(line);
  }
  return symbols;
}

TEST(ApiProcAddressTest, FindsExportsByTheirExactNameOnly) {
  void* address = nullptr;
  ASSERT_EQ(ZQ_API_GetProcAddress("ZQ_API_GetProcAddress", &address), 0);
  EXPECT_EQ(address, addressOf(&ZQ_API_GetProcAddress));
  ASSERT_EQ(ZQ_API_GetProcAddress("ZQ_API_GetErrorMsg", &address), 0);
  const char* text = nullptr;
  ASSERT_EQ(reinterpret_cast<int (*)(int, const char**)>(address)(-11, &text), 0);
  EXPECT_STREQ(text, "Error code: -11 | Function is not available");
  // A retired export in the table answers its fixed value through the address too.
  ASSERT_EQ(ZQ_API_GetProcAddress("ZQ_API_ChangeIp", &address), 0);
  EXPECT_EQ(reinterpret_cast<int (*)(ZQSensor*, const unsigned char*, unsigned short)>(address)(
                nullptr, nullptr, 0),
            ApiErrorCode_NotSuccessful);

  // "ZQ_API_Stop8\"7\xe0" has the CRC-32 of "ZQ_API_Exit": a key alone would answer with Exit.
  const char* const collider = "ZQ_API_Stop8\x22\x37\xe0";
  ASSERT_EQ(CApiProcAddressTable::keyOf(collider), CApiProcAddressTable::keyOf("ZQ_API_Exit"));
  for (const char* name :
       {"ZQ_API_GetSensorMinDimensions", "ZQ_API_Sensor_RegisterMessageHandler", "ZQ_API_PilToLive",
        "upsample_vertical", "", "zq_api_exit", "ZQ_API_Exit ", collider}) {
    SCOPED_TRACE(name);
    address = &address;
    EXPECT_EQ(ZQ_API_GetProcAddress(name, &address), ApiErrorCode_NotAvailable);
    EXPECT_EQ(address, nullptr);
  }

  address = &address;
  EXPECT_EQ(ZQ_API_GetProcAddress(nullptr, &address), ApiErrorCode_NullPointer);
  EXPECT_EQ(address, &address);
  EXPECT_EQ(ZQ_API_GetProcAddress("ZQ_API_Exit", nullptr), ApiErrorCode_NullPointer);
}

TEST(ApiProcAddressTest, KeysAreTheCrc32OfTheNamesAndNeverCollide) {
  const CApiProcAddressTable& table = CApiProcAddressTable::get();
  EXPECT_EQ(table.getNumberOfCollisions(), 0u);
  EXPECT_EQ(CApiProcAddressTable::keyOf(""), 0u);
  EXPECT_EQ(CApiProcAddressTable::keyOf("123456789"), 0xCBF43926u);  // the check value
  for (const auto& [key, entry] : table.entries()) {
    SCOPED_TRACE(entry.mName);
    EXPECT_EQ(key, CApiProcAddressTable::keyOf(entry.mName));
#if defined(ZQ_TEST_HAVE_ZLIB)
    EXPECT_EQ(key, crc32(0L, reinterpret_cast<const Bytef*>(entry.mName),
                         static_cast<uInt>(std::strlen(entry.mName))));
#endif
  }
}

// The library as a host loads it: every symbol it exports is either found by its name, at the
// address the loader gives for that symbol, or is one of the exports outside the lookup.
TEST(ApiProcAddressTest, EveryExportOfTheLibraryIsFoundAtItsLoaderAddress) {
  void* library = dlopen(ZQ_TEST_API_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  const auto lookup = reinterpret_cast<TGetProcAddress>(dlsym(library, "ZQ_API_GetProcAddress"));
  ASSERT_NE(lookup, nullptr);
  const std::vector<std::string> symbols = exportedSymbols();
  ASSERT_FALSE(symbols.empty());
  size_t found = 0;
  for (const std::string& symbol : symbols) {
    SCOPED_TRACE(symbol);
    std::string name = symbol;
    for (const auto& [mangled, plain] : sMangledExports) {
      if (symbol == mangled) {
        name = plain;
        EXPECT_EQ(dlsym(library, plain.c_str()), nullptr);
      }
    }
    void* loaded = dlsym(library, symbol.c_str());
    ASSERT_NE(loaded, nullptr);
    void* address = &address;
    const int result = lookup(name.c_str(), &address);
    if (sOutsideTheLookup.count(name) != 0) {
      EXPECT_EQ(result, ApiErrorCode_NotAvailable);
      EXPECT_EQ(address, nullptr);
    } else {
      EXPECT_EQ(result, ApiErrorCode_Success)
          << "an export the lookup does not know: list it in ZQ_API_PROC_ADDRESS_EXPORTS "
             "(source/api_manager/zq_api_proc_address_table.cpp)";
      EXPECT_EQ(address, loaded);
      ++found;
    }
  }
  // Nothing in the table that the library does not export.
  EXPECT_EQ(found, CApiProcAddressTable::get().entries().size());
  dlclose(library);
}

// First calls racing each other: one builds the table, the others wait for it.
TEST(ApiProcAddressTest, ConcurrencyFirstCallsFromManyThreadsAllAnswer) {
  std::atomic<bool> go{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&go, &wrong] {
      while (!go.load()) std::this_thread::yield();
      void* address = nullptr;
      if (ZQ_API_GetProcAddress("ZQ_API_Exit", &address) != 0 ||
          address != addressOf(&ZQ_API_Exit)) {
        ++wrong;
      }
      if (ZQ_API_GetProcAddress("zq_api_exit", &address) != ApiErrorCode_NotAvailable) ++wrong;
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace zq
