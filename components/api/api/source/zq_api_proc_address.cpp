// The lookup of exports by name: no lock, no record, the same answer in every state of the
// library.

#include <new>

#include "api_manager/zq_api_proc_address_table.h"
#include "zq_api.h"

using zq::CApiProcAddressTable;

extern "C" {

int ZQ_API_GetProcAddress(const char* name, void** address) {
  if (name == nullptr || address == nullptr) return ApiErrorCode_NullPointer;
  *address = nullptr;
  try {
    void* found = nullptr;
    const int result = CApiProcAddressTable::get().find(name, found);
    *address = found;
    return result;
  } catch (const std::bad_alloc&) {
    return ApiErrorCode_AllocationFailed;
  }
}

}  // extern "C"
