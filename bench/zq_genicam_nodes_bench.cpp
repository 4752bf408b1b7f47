// Feature access through the node map: a cached Integer read through a
// reference, an uncached IntReg read, a 5-variable IntSwissKnife and an
// Enumeration set by name. Beside Aravis's arv_gc_* getters on the same
// description (Aravis's fake-camera description without its Converters and
// StructReg, plus the bench's own nodes), both reading and writing the memory
// of Aravis's in-process fake device. Aravis is linked here only, never into
// the library; nothing leaves the process.

#include <arv.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "zq/genicam/zq_genicam_client_camera_description.h"
#include "zq/genicam/zq_genicam_client_node_ref.h"
#include "zq_genicam_bench_platform.h"

namespace zq {
namespace {

// Our transport over the fake device's memory; the description is served from a string.
class CFakeDeviceTransport : public IGenICamTransportLayer {
 public:
  // Splits the address space: anything from 2^40 up is description text, anything below, such as
  // the register at 0x1f0, goes to the device. The ll suffix matters, since shifting a 32-bit int
  // by 40 is undefined.
  static constexpr long long sDescriptionAddress = 1ll << 40;

  // Takes no reference on the device and copies no text; SFixture owns both and must keep them
  // alive.
  CFakeDeviceTransport(ArvDevice* device, const std::string& xml) : mDevice(device), mXml(xml) {}
  EGenICamStatus read(unsigned char* buffer, long long address, long long length,
                      const TProgressFunction& progress) override {
    if (address >= sDescriptionAddress) {
      // The offset into the text is the address minus the base, so base + 100 starts at character
      // 100. An offset beyond the end makes std::string::copy throw.
      mXml.copy(reinterpret_cast<char*>(buffer), static_cast<size_t>(length),
                static_cast<size_t>(address - sDescriptionAddress));
      // The copy is one step, so progress is called once with the full length, unlike a transport
      // that reports piece by piece.
      if (progress) progress(length);
      return EGenICamStatus::Success;
    }
    // The null error argument drops Aravis's reason for a failure; callers only see Error.
    return arv_device_read_memory(mDevice, static_cast<guint64>(address),
                                  static_cast<guint32>(length), buffer, nullptr)
               ? EGenICamStatus::Success
               : EGenICamStatus::Error;
  }
  void readAsync(unsigned char* buffer, long long address, long long length,
                 const TGenICamCompletion& completion) override {
    // Completes inline, before returning to the caller.
    const EGenICamStatus status = read(buffer, address, length, {});
    if (completion) completion(status);
  }
  EGenICamStatus write(const unsigned char* buffer, long long address, long long length) override {
    // There is no description branch here: every write address is passed to the device.
    return arv_device_write_memory(mDevice, static_cast<guint64>(address),
                                   static_cast<guint32>(length), const_cast<unsigned char*>(buffer),
                                   nullptr)
               ? EGenICamStatus::Success
               : EGenICamStatus::Error;
  }
  void writeAsync(const unsigned char* buffer, long long address, long long length,
                  const TGenICamCompletion& completion) override {
    const EGenICamStatus status = write(buffer, address, length);
    if (completion) completion(status);
  }

 private:
  ArvDevice* mDevice;
  const std::string& mXml;
};

// Extra nodes spliced into the fake camera's description. BenchCached reaches a write-through
// register at 0x1f0. BenchFive takes five literal integers, so it costs formula evaluation without
// register access: (3+4)*5-60/7 is 35 - 8 = 27 in integer arithmetic.
const char* const sBenchNodes =
    "<Integer Name=\"BenchCached\"><pValue>BenchCachedReg</pValue></Integer>\n"
    "<IntReg Name=\"BenchCachedReg\"><Address>0x1f0</Address><Length>4</Length>"
    "<AccessMode>RW</AccessMode><pPort>Device</pPort><Cachable>WriteThrough</Cachable>"
    "<Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>\n"
    "<Integer Name=\"BenchA\"><Value>3</Value></Integer>\n"
    "<Integer Name=\"BenchB\"><Value>4</Value></Integer>\n"
    "<Integer Name=\"BenchC\"><Value>5</Value></Integer>\n"
    "<Integer Name=\"BenchD\"><Value>60</Value></Integer>\n"
    "<Integer Name=\"BenchE\"><Value>7</Value></Integer>\n"
    "<IntSwissKnife Name=\"BenchFive\"><pVariable Name=\"A\">BenchA</pVariable>"
    "<pVariable Name=\"B\">BenchB</pVariable><pVariable Name=\"C\">BenchC</pVariable>"
    "<pVariable Name=\"D\">BenchD</pVariable><pVariable Name=\"E\">BenchE</pVariable>"
    "<Formula>(A+B)*C-D/E</Formula></IntSwissKnife>\n";

// Works on its own copy of the text. It cuts out the listed elements by plain text search, then
// adds the bench nodes, so both parsers receive the same reduced description.
std::string trimmed(std::string xml) {
  for (const char* tag : {"Converter", "StructReg"}) {
    // The opening tag is left without its ">" so that it matches elements with attributes.
    // "<IntConverter" does not match, because the "<" must come directly before the name.
    const std::string open = std::string("<") + tag;
    const std::string close = std::string("</") + tag + ">";
    // The search resumes at the same position, since erasing moves the following text down to it.
    for (size_t start = xml.find(open); start != std::string::npos; start = xml.find(open, start)) {
      const size_t end = xml.find(close, start);
      // Without a closing tag the rest of the text is kept as it is.
      if (end == std::string::npos) break;
      // The closing tag goes too: with start 100, end 180 and the 12 characters of "</Converter>",
      // 92 characters are removed.
      xml.erase(start, end + close.size() - start);
    }
  }
  // The nodes must sit inside the root element, so they go just before its last closing tag.
  // Without that tag nothing is inserted.
  const size_t root = xml.rfind("</RegisterDescription>");
  if (root != std::string::npos) xml.insert(root, sBenchNodes);
  return xml;
}

// One fake device and the description built from its XML, for both sides.
struct SFixture {
  // The order matters: the text comes from the device, the transport refers to both, and the
  // description reads through the transport. Once the transport exists, xml must not be changed.
  SFixture() {
    device = arv_fake_device_new("bench", nullptr);
    size_t size = 0;
    const char* text = device != nullptr ? arv_device_get_genicam_xml(device, &size) : nullptr;
    if (text != nullptr) xml = trimmed(std::string(text, size));
    // Attached to the same device, so Aravis's register reads hit the same memory as the
    // transport's.
    aravis = arv_gc_new(device, xml.data(), xml.size());
    transport = std::make_unique<CFakeDeviceTransport>(device, xml);
    description = std::make_unique<CGenICamClientCameraDescription>(transport.get());
    // Starting at sDescriptionAddress steers these reads to the string instead of the device.
    status = description->readAndParseCameraDescriptionXml(
        CFakeDeviceTransport::sDescriptionAddress, static_cast<long long>(xml.size()));
  }
  ~SFixture() {
    // Released first because it was given a raw pointer to the transport. The GObject references
    // have no owner type and need an explicit unref.
    description.reset();
    if (aravis != nullptr) g_object_unref(aravis);
    if (device != nullptr) g_object_unref(device);
  }
  CGenICamClientNode* node(const char* name) const { return description->getNodeMap()[name]; }
  ArvGcNode* aravisNode(const char* name) const { return arv_gc_get_node(aravis, name); }

  // Declared first, so it exists before the description is parsed and goes away after the other
  // members.
  CGenICamBenchPlatform platform{1};
  ArvDevice* device = nullptr;
  std::string xml;
  ArvGc* aravis = nullptr;
  std::unique_ptr<CFakeDeviceTransport> transport;
  std::unique_ptr<CGenICamClientCameraDescription> description;
  // Starts as a failure; only a result of 0 from the parse lets the benchmarks run.
  int status = -1;
};

SFixture& fixture() {
  // Built once, on first use, and shared by all benchmarks in this program, so register contents
  // and cache policy carry over from one to the next.
  static SFixture instance;
  return instance;
}

bool ready(benchmark::State& state) {
  // The first call here builds the fixture, which keeps device creation and parsing out of the
  // timed loops.
  if (fixture().status != 0 || fixture().aravis == nullptr) {
    state.SkipWithError("description refused");
    return false;
  }
  return true;
}

void runIntegerRef(benchmark::State& state, const char* feature) {
  if (!ready(state)) return;
  CGenICamClientIntegerRef ref(feature);
  // The node is looked up by name once, before timing, so the loop measures the access through the
  // reference and not the map search.
  ref.setNode(fixture().node(feature));
  long long value = 0;
  // An untimed read proves that the node works and lets a cached node fill its cache. Skipping
  // before the loop means that the loop body does not run.
  if (isGenICamFailure(ref.getValue(value))) state.SkipWithError("read failed");
  for (auto _ : state) {
    (void)ref.getValue(value);
    benchmark::DoNotOptimize(value);
  }
}

void runAravisInteger(benchmark::State& state, const char* feature, ArvRegisterCachePolicy policy) {
  if (!ready(state)) return;
  // Set before the first read, so that the warm-up already runs under the policy being measured.
  arv_gc_set_register_cache_policy(fixture().aravis, policy);
  ArvGcNode* node = fixture().aravisNode(feature);
  GError* error = nullptr;
  benchmark::DoNotOptimize(arv_gc_integer_get_value(ARV_GC_INTEGER(node), &error));
  if (error != nullptr) {
    // The message belongs to the GError, so it must be handed over before g_clear_error frees it.
    state.SkipWithError(error->message);
    g_clear_error(&error);
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(arv_gc_integer_get_value(ARV_GC_INTEGER(node), nullptr));
  }
  // The policy sits on the shared ArvGc, so it is put back to the default for the benchmarks that
  // follow.
  arv_gc_set_register_cache_policy(fixture().aravis, ARV_REGISTER_CACHE_POLICY_DEFAULT);
}

void BM_Ours_CachedIntegerRef(benchmark::State& state) { runIntegerRef(state, "BenchCached"); }
void BM_Aravis_CachedInteger(benchmark::State& state) {
  // Caching is switched on here to match the WriteThrough register behind BenchCached.
  runAravisInteger(state, "BenchCached", ARV_REGISTER_CACHE_POLICY_ENABLE);
}
void BM_Ours_UncachedIntReg(benchmark::State& state) { runIntegerRef(state, "TestRegister"); }
void BM_Aravis_UncachedIntReg(benchmark::State& state) {
  // With caching disabled, each timed read has to go to the fake device's memory.
  runAravisInteger(state, "TestRegister", ARV_REGISTER_CACHE_POLICY_DISABLE);
}
void BM_Ours_IntSwissKnife5(benchmark::State& state) { runIntegerRef(state, "BenchFive"); }
void BM_Aravis_IntSwissKnife5(benchmark::State& state) {
  runAravisInteger(state, "BenchFive", ARV_REGISTER_CACHE_POLICY_DISABLE);
}

const char* const sModes[] = {"Continuous", "SingleFrame"};

void BM_Ours_EnumerationSetByName(benchmark::State& state) {
  if (!ready(state)) return;
  CGenICamClientRawEnumerationRef ref("AcquisitionMode");
  ref.setNode(fixture().node("AcquisitionMode"));
  unsigned i = 0;
  if (isGenICamFailure(ref.setStringValue(sModes[0]))) state.SkipWithError("write failed");
  // The untimed write selected entry 0 and the pre-increment makes the first timed write use entry
  // 1, then 0, 1 and so on. Each write therefore changes the mode instead of repeating it.
  // Wrap-around of the unsigned counter keeps the alternation.
  for (auto _ : state) benchmark::DoNotOptimize(ref.setStringValue(sModes[++i & 1]));
}

void BM_Aravis_EnumerationSetByName(benchmark::State& state) {
  if (!ready(state)) return;
  // The node lookup and the checked cast stay outside the loop, as on the other side.
  ArvGcEnumeration* node = ARV_GC_ENUMERATION(fixture().aravisNode("AcquisitionMode"));
  GError* error = nullptr;
  arv_gc_enumeration_set_string_value(node, sModes[0], &error);
  if (error != nullptr) {
    state.SkipWithError(error->message);
    g_clear_error(&error);
    return;
  }
  unsigned i = 0;
  // Same alternation as the other benchmark, so both sides write the same sequence of modes.
  for (auto _ : state) arv_gc_enumeration_set_string_value(node, sModes[++i & 1], nullptr);
}

// No UseRealTime is needed: the transport answers on the calling thread, so its CPU time covers
// the work.
BENCHMARK(BM_Ours_CachedIntegerRef);
BENCHMARK(BM_Aravis_CachedInteger);
BENCHMARK(BM_Ours_UncachedIntReg);
BENCHMARK(BM_Aravis_UncachedIntReg);
BENCHMARK(BM_Ours_IntSwissKnife5);
BENCHMARK(BM_Aravis_IntSwissKnife5);
BENCHMARK(BM_Ours_EnumerationSetByName);
BENCHMARK(BM_Aravis_EnumerationSetByName);

}  // namespace
}  // namespace zq

BENCHMARK_MAIN();
