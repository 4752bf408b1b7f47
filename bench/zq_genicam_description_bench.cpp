// Download + parse + build of a GenICam description over an in-memory
// transport (536-byte pieces with progress, parsed on a worker while the
// next piece is "read"), beside Aravis's own parser (arv_gc_new) on the same
// bytes. Aravis is linked here only, never into the library.

#include <arv.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "zq/genicam/zq_genicam_client_camera_description.h"
#include "zq_genicam_bench_platform.h"

namespace zq {
namespace {

// Serves the description text from memory. Reads run to completion on the calling thread, so the
// figure holds parse and copy cost but no device latency. The caller must keep address + length
// inside the text, because read takes both as given.
class CBenchTransport : public IGenICamTransportLayer {
 public:
  explicit CBenchTransport(const std::string& text) : mText(text) {}
  EGenICamStatus read(unsigned char* buffer, long long address, long long length,
                      const TProgressFunction& progress) override {
    long long done = 0;
    while (done < length) {
      // The last piece is shorter: 1200 bytes go out as 536, 536 and 128, and progress reports
      // 536, 1072 and 1200.
      const long long piece = std::min<long long>(length - done, 536);
      std::memcpy(buffer + done, mText.data() + address + done, static_cast<size_t>(piece));
      done += piece;
      // Progress gets the running total, not the size of the piece. An empty function is allowed,
      // which readAsync relies on.
      if (progress) progress(done);
    }
    return EGenICamStatus::Success;
  }
  void readAsync(unsigned char* buffer, long long address, long long length,
                 const TGenICamCompletion& completion) override {
    // The completion runs before readAsync returns, on the same thread, so a caller must not hold
    // anything the completion needs.
    const EGenICamStatus status = read(buffer, address, length, {});
    if (completion) completion(status);
  }
  EGenICamStatus write(const unsigned char*, long long, long long) override {
    // Writes leave the text untouched and still report success.
    return EGenICamStatus::Success;
  }
  void writeAsync(const unsigned char*, long long, long long,
                  const TGenICamCompletion& completion) override {
    if (completion) completion(EGenICamStatus::Success);
  }

 private:
  // Held by reference, so the string must outlive the transport. The benchmarks here pass
  // function-local statics.
  const std::string& mText;
};

// The root element stays open here; generatedDescription closes it after the last node.
const char* const sHeader =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<RegisterDescription ModelName=\"Bench\" VendorName=\"Korvane\" StandardNameSpace=\"None\""
    " SchemaMajorVersion=\"1\" SchemaMinorVersion=\"0\" SchemaSubMinorVersion=\"0\""
    " MajorVersion=\"1\" MinorVersion=\"0\" SubMinorVersion=\"0\""
    " ProductGuid=\"0\" VersionGuid=\"0\" xmlns=\"http://www.genicam.org/GenApi/Version_1_0\">\n";

// Each block links three nodes: FeatureN and ModeN both take their value from the register
// FeatureNReg, which names the port Device. That port is declared only at the end of the text, so
// a parser must resolve names after reading the nodes.
std::string featureBlock(int i) {
  const std::string n = std::to_string(i);
  return "<Integer Name=\"Feature" + n +
         "\" NameSpace=\"Custom\">\n"
         "  <Description>Generated feature " +
         n +
         ".</Description>\n"
         "  <pValue>Feature" +
         n +
         "Reg</pValue>\n  <Min>0</Min>\n  <Max>65535</Max>\n"
         "</Integer>\n"
         "<IntReg Name=\"Feature" +
         n +
         "Reg\" NameSpace=\"Custom\">\n"
         "  <Address>0x" +
         std::to_string(1000 + i * 4) +
         "</Address>\n  <Length>4</Length>\n"
         "  <AccessMode>RW</AccessMode>\n  <pPort>Device</pPort>\n  <Sign>Unsigned</Sign>\n"
         "  <Endianess>BigEndian</Endianess>\n</IntReg>\n"
         "<Enumeration Name=\"Mode" +
         n +
         "\" NameSpace=\"Custom\">\n"
         "  <EnumEntry Name=\"Off\"><Value>0</Value></EnumEntry>\n"
         "  <EnumEntry Name=\"On\"><Value>1</Value></EnumEntry>\n"
         "  <pValue>Feature" +
         n + "Reg</pValue>\n</Enumeration>\n";
}

std::string generatedDescription(size_t targetBytes) {
  std::string xml = sHeader;
  // Whole blocks are added until the target is reached, so the text overshoots by at most one
  // block plus the closing lines. A target no larger than the header yields a description with the
  // port alone.
  for (int i = 0; xml.size() < targetBytes; ++i) xml += featureBlock(i);
  xml += "<Port Name=\"Device\" NameSpace=\"Standard\"/>\n</RegisterDescription>\n";
  return xml;
}

// The node kinds of the sensor's own description, about its size.
std::string sensorSizedDescription() { return generatedDescription(60 * 1024); }

void runOurs(benchmark::State& state, const std::string& xml) {
  // Declared first so that it is destroyed last, after the description and transport that may
  // still use its managers.
  CGenICamBenchPlatform platform{2};
  CBenchTransport transport(xml);
  // One description object is reused for all passes, so a later pass also pays for replacing the
  // earlier result.
  CGenICamClientCameraDescription description(&transport);
  for (auto _ : state) {
    // Address 0 is the start of the text in CBenchTransport, and a result of 0 means success.
    if (description.readAndParseCameraDescriptionXml(0, static_cast<long long>(xml.size())) != 0) {
      state.SkipWithError("description refused");
      break;
    }
    benchmark::DoNotOptimize(description.getNodeMap().size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
}

void runAravis(benchmark::State& state, const std::string& xml) {
  for (auto _ : state) {
    // No device is attached, so only the text is processed. Creating and releasing the object both
    // fall inside the timed loop.
    ArvGc* genicam = arv_gc_new(nullptr, xml.data(), xml.size());
    benchmark::DoNotOptimize(arv_gc_get_node(genicam, "Device"));
    g_object_unref(genicam);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
}

const std::string& oneMegabyte() {
  // Built on the first call, which happens while the arguments are evaluated and so before timing
  // starts. Both parsers then get identical bytes.
  static const std::string xml = generatedDescription(1024 * 1024);
  return xml;
}
const std::string& sensorSized() {
  static const std::string xml = sensorSizedDescription();
  return xml;
}

void BM_Ours_Generated1MB(benchmark::State& state) { runOurs(state, oneMegabyte()); }
void BM_Aravis_Generated1MB(benchmark::State& state) { runAravis(state, oneMegabyte()); }
void BM_Ours_SensorSized(benchmark::State& state) { runOurs(state, sensorSized()); }
void BM_Aravis_SensorSized(benchmark::State& state) { runAravis(state, sensorSized()); }

// Wall time is the measure because part of the parse runs on workers, whose CPU time the calling
// thread's clock would miss.
BENCHMARK(BM_Ours_Generated1MB)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Aravis_Generated1MB)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Ours_SensorSized)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Aravis_SensorSized)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace zq

BENCHMARK_MAIN();
