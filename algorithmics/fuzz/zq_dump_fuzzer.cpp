// libFuzzer target: any bytes as a candidate dump file, plain and inside a dump container. A
// dump that loads is validated, printed and written again, and its format-4 form must load to
// an equal dump. Nothing may crash or leak.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "zq/algorithmics/zq_encryptionManager.h"
#include "zq/algorithmics/zq_pCOGDumpV4.h"
#include "zq_fuzz_keys.h"

using namespace zq::algorithmics;

namespace {

void check(const std::string& data) {
  PCOGDumpV4 dump;
  if (dump.readDump(data) != 0) return;
  (void)dump.validate();
  (void)dump.getExposureLevels();
  (void)dump.getPreFilterInfo();
  std::ostringstream out;
  dump.print(out);
  // Format 4 keeps every field the older formats carry, and the candidates' packed form.
  const std::vector<uint8_t> bytes = dump.serialize();
  PCOGDumpV4 again;
  if (again.readDump(std::string(bytes.begin(), bytes.end())) != 0) std::abort();
  PCOGDumpV4 expected = dump;
  (void)expected.exportpCOGs("/dev/null", false);  // the export's version: 4
  if (!(again == expected) || again.filterInfo != dump.filterInfo) std::abort();
  dump.removeEmptyCogs();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::installKeys();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  check(input);
  ZQEncryptionManager writer(ZQEncryptionManager::eV2);
  writer.appType(ZQAppKeyTypes::eClarivoDump);
  std::string container;
  if (writer.encryptString(input, container) != 0) std::abort();
  check(container);
  return 0;
}
