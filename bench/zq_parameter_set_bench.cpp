// A sensor's parameter set: load (parse, read into the set, apply to a recording sensor) and
// save of the default set's file, beside nlohmann-json reading the same text into equivalent
// plain structs (enums kept as their names) and writing them back.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "api_manager/sensor/parameter_set/zq_api_sensor_parameter_set.h"
#include "zq/base/io/zq_memory_stream.h"
#include "zq/serial/json/zq_json_object_writer.h"
#include "zq/serial/json/zq_json_value_reader.h"
#include "zq_recording_sensor.h"

namespace zq::bench {

// Serializes set into an in-memory stream and returns the text as a string of its own.
// defaultFile() and BM_ParameterSetSave both go through here, so the load benchmarks parse exactly
// the format that the save benchmark produces, and the save figure includes building the stream,
// the writer and the final copy.
std::string writeSet(const SApiSensorParameterSet& set) {
  CMemoryStream output(4096u);
  // The writer is given the stream's address, so output is declared first and is destroyed after
  // it.
  CJsonObjectWriter writer(&output);
  (void)writer.serialize(&set);
  unsigned long long length = 0;
  (void)output.getLength(length);  // never fails on a memory stream
  // Pointer and length are passed together, so the buffer needs no terminating zero and the string
  // ends where the stream's content does.
  return std::string(reinterpret_cast<const char*>(output.getBuffer()), length);
}

// The text is built on the first call and kept for the whole run. Both load benchmarks call this
// ahead of their timed loop, so the serialization is not part of their figures, and the reference
// they hold stays valid.
const std::string& defaultFile() {
  static const std::string sFile = writeSet(SApiSensorParameterSet());
  return sFile;
}

// The same model as plain structs for nlohmann-json.
namespace plain {
// In this and the following structs a member's name is also its JSON key, because the macros below
// turn it into a string: renaming a member changes the file format. The initial values matter as
// well, since a key absent from the text leaves them in place and BM_NlohmannSave writes a
// default-constructed set.
struct SBinning {
  std::string horizontal = "Off", vertical = "Off";
};
// Enum values are plain strings here, so reading accepts whatever name the text holds without
// checking it against a list.
struct SAcquisition {
  std::string imageAcquisitionType = "ProfileIntensityLaserLineThickness";
  unsigned acquisitionImageTypeFlags = 7;
  std::string acquisitionMode = "SingleFrame";
  bool metaDataExportEnabled = false;
  std::string metaDataLevel = "Off";
  unsigned numberOfProfilesToCapture = 0, packetSize = 0, packetTimeoutInMS = 0, threshold = 0;
  float transportResolution = 0;
  std::string xEnhancement = "Off";
  SBinning binning;
};
struct SRoi {
  bool enabled = false;
  int originX = 0, originY = 0, width = 0, height = 0;
};
struct SOptimal {
  std::string valueType = "LaserLineThickness";
  unsigned value = 0;
};
struct SMerge {
  std::string mode = "Merge";
  SOptimal optimalValue;
};
struct SGain {
  bool enabled = false;
  int value = 0;
};
// The count and the list are read and written as independent fields; nothing here makes
// numberOfExposureTimes follow the size of exposureTimesUS.
struct SExposure {
  int numberOfExposureTimes = 0;
  std::vector<double> exposureTimesUS;
  SMerge multiExposureMerge;
  SGain gain;
};
struct SLaser {
  bool powerEnabled = true;
  int brightness = 0;
  std::string mode = "Pulsed";
};
struct SReady {
  int channel = 0;
  bool enabled = false;
};
struct SStart {
  std::string source = "None";
  bool enabled = false;
  std::string edgeMode = "FallingOrReverse";
  SReady readyForAcquisitionStatus;
};
struct SInternal {
  int frequency = 0;
};
struct SExternal {
  std::string source = "Input2";
  int divider = 0, delay = 0;
  std::string edgeModeOrDirection = "FallingOrReverse";
};
// Both trigger blocks are held and written whatever mode says, so neither is dropped when the
// other one applies.
struct SData {
  std::string mode = "FreeRunning";
  SInternal internalTriggerParameters;
  SExternal externalTriggerParameters;
};
struct SOutput {
  std::string signal = "StaticLow";
  float lengthInUS = 0;
};
struct SIo {
  SOutput output1, output2;
};
struct SPrecido {
  std::string mode = "Default";
};
struct SFluxino {
  bool enabled = false;
  std::string configurationFilename;
};
struct SClarivo {
  bool enabled = false;
  std::string presetFilename, dataGeneration3DMode = "Default",
                              algorithmType = "SingleProfileAccuracy";
};
struct SThickness {
  unsigned short min = 0, max = 0;
};
struct SPrefilter {
  SThickness laserLineThickness;
};
struct SReflection {
  bool enabled = false;
  int algorithm = 0, preset = 0;
};
struct SZMap {
  float lateralResolution = 0, verticalResolution = 0;
};
struct STilt {
  float pitch = 0, yaw = 0;
};
struct SSet {
  SAcquisition acquisition;
  // Starts with one region that has enabled = true and zero for its origin and size. Having
  // exactly one element also selects the single-object form in to_json below.
  std::vector<SRoi> roi{SRoi{true}};
  SExposure exposure;
  SLaser laser;
  SStart startTrigger;
  SData dataTrigger;
  SIo ioSignals;
  SPrecido precido;
  SFluxino fluxino;
  SClarivo clarivo;
  SPrefilter prefilter;
  SReflection reflectionFilter;
  SZMap zMap;
  STilt tiltCorrection;
};

using nlohmann::json;
// Copies one key into the member of the same name and expects locals called j and s.
// ZQ_FIELD_(width) looks up "width" and, if found, calls get_to(s.width). A missing key keeps the
// member's current value, while a present key of an incompatible type makes nlohmann throw. find()
// on a value that is not an object returns end(), so such input changes nothing.
#define ZQ_FIELD_(name) \
  if (auto it = j.find(#name); it != j.end()) it->get_to(s.name)
// Indexing a null json turns it into an object, so the to_json functions need no set-up of j. For
// a struct member the assignment calls that struct's own to_json.
#define ZQ_OUT_(name) j[#name] = s.name
// nlohmann finds these from_json/to_json pairs by argument-dependent lookup, so they must keep
// these names and stay in the namespace of the structs. Inner types come before the types that
// contain them, so a conversion is already declared where an outer one needs it.
void from_json(const json& j, SBinning& s) {
  ZQ_FIELD_(horizontal);
  ZQ_FIELD_(vertical);
}
void to_json(json& j, const SBinning& s) {
  ZQ_OUT_(horizontal);
  ZQ_OUT_(vertical);
}
void from_json(const json& j, SAcquisition& s) {
  ZQ_FIELD_(imageAcquisitionType);
  ZQ_FIELD_(acquisitionImageTypeFlags);
  ZQ_FIELD_(acquisitionMode);
  ZQ_FIELD_(metaDataExportEnabled);
  ZQ_FIELD_(metaDataLevel);
  ZQ_FIELD_(numberOfProfilesToCapture);
  ZQ_FIELD_(packetSize);
  ZQ_FIELD_(packetTimeoutInMS);
  // Written out by hand because the key starts with a digit and so cannot be a member name for the
  // macro. As with the macro, a missing key leaves threshold unchanged.
  if (auto it = j.find("3DLaserLineBrightnessThreshold"); it != j.end()) it->get_to(s.threshold);
  ZQ_FIELD_(transportResolution);
  ZQ_FIELD_(xEnhancement);
  ZQ_FIELD_(binning);
}
void to_json(json& j, const SAcquisition& s) {
  ZQ_OUT_(imageAcquisitionType);
  ZQ_OUT_(acquisitionImageTypeFlags);
  ZQ_OUT_(acquisitionMode);
  ZQ_OUT_(metaDataExportEnabled);
  ZQ_OUT_(metaDataLevel);
  ZQ_OUT_(numberOfProfilesToCapture);
  ZQ_OUT_(packetSize);
  ZQ_OUT_(packetTimeoutInMS);
  // This key must match the one in from_json letter for letter; unlike the macro fields, no shared
  // member name ties the two together.
  j["3DLaserLineBrightnessThreshold"] = s.threshold;
  ZQ_OUT_(transportResolution);
  ZQ_OUT_(xEnhancement);
  ZQ_OUT_(binning);
}
void from_json(const json& j, SRoi& s) {
  ZQ_FIELD_(enabled);
  ZQ_FIELD_(originX);
  ZQ_FIELD_(originY);
  ZQ_FIELD_(width);
  ZQ_FIELD_(height);
}
void to_json(json& j, const SRoi& s) {
  ZQ_OUT_(enabled);
  ZQ_OUT_(originX);
  ZQ_OUT_(originY);
  ZQ_OUT_(width);
  ZQ_OUT_(height);
}
void from_json(const json& j, SOptimal& s) {
  ZQ_FIELD_(valueType);
  ZQ_FIELD_(value);
}
void to_json(json& j, const SOptimal& s) {
  ZQ_OUT_(valueType);
  ZQ_OUT_(value);
}
void from_json(const json& j, SMerge& s) {
  ZQ_FIELD_(mode);
  ZQ_FIELD_(optimalValue);
}
void to_json(json& j, const SMerge& s) {
  ZQ_OUT_(mode);
  ZQ_OUT_(optimalValue);
}
void from_json(const json& j, SGain& s) {
  ZQ_FIELD_(enabled);
  ZQ_FIELD_(value);
}
void to_json(json& j, const SGain& s) {
  ZQ_OUT_(enabled);
  ZQ_OUT_(value);
}
void from_json(const json& j, SExposure& s) {
  ZQ_FIELD_(numberOfExposureTimes);
  // The array replaces the whole vector, so its length becomes that of the array in the text.
  ZQ_FIELD_(exposureTimesUS);
  ZQ_FIELD_(multiExposureMerge);
  ZQ_FIELD_(gain);
}
void to_json(json& j, const SExposure& s) {
  ZQ_OUT_(numberOfExposureTimes);
  ZQ_OUT_(exposureTimesUS);
  ZQ_OUT_(multiExposureMerge);
  ZQ_OUT_(gain);
}
void from_json(const json& j, SLaser& s) {
  ZQ_FIELD_(powerEnabled);
  ZQ_FIELD_(brightness);
  ZQ_FIELD_(mode);
}
void to_json(json& j, const SLaser& s) {
  ZQ_OUT_(powerEnabled);
  ZQ_OUT_(brightness);
  ZQ_OUT_(mode);
}
void from_json(const json& j, SReady& s) {
  ZQ_FIELD_(channel);
  ZQ_FIELD_(enabled);
}
void to_json(json& j, const SReady& s) {
  ZQ_OUT_(channel);
  ZQ_OUT_(enabled);
}
void from_json(const json& j, SStart& s) {
  ZQ_FIELD_(source);
  ZQ_FIELD_(enabled);
  ZQ_FIELD_(edgeMode);
  ZQ_FIELD_(readyForAcquisitionStatus);
}
void to_json(json& j, const SStart& s) {
  ZQ_OUT_(source);
  ZQ_OUT_(enabled);
  ZQ_OUT_(edgeMode);
  ZQ_OUT_(readyForAcquisitionStatus);
}
void from_json(const json& j, SInternal& s) { ZQ_FIELD_(frequency); }
void to_json(json& j, const SInternal& s) { ZQ_OUT_(frequency); }
void from_json(const json& j, SExternal& s) {
  ZQ_FIELD_(source);
  ZQ_FIELD_(divider);
  ZQ_FIELD_(delay);
  ZQ_FIELD_(edgeModeOrDirection);
}
void to_json(json& j, const SExternal& s) {
  ZQ_OUT_(source);
  ZQ_OUT_(divider);
  ZQ_OUT_(delay);
  ZQ_OUT_(edgeModeOrDirection);
}
void from_json(const json& j, SData& s) {
  ZQ_FIELD_(mode);
  ZQ_FIELD_(internalTriggerParameters);
  ZQ_FIELD_(externalTriggerParameters);
}
void to_json(json& j, const SData& s) {
  ZQ_OUT_(mode);
  ZQ_OUT_(internalTriggerParameters);
  ZQ_OUT_(externalTriggerParameters);
}
void from_json(const json& j, SOutput& s) {
  ZQ_FIELD_(signal);
  ZQ_FIELD_(lengthInUS);
}
void to_json(json& j, const SOutput& s) {
  ZQ_OUT_(signal);
  ZQ_OUT_(lengthInUS);
}
void from_json(const json& j, SIo& s) {
  ZQ_FIELD_(output1);
  ZQ_FIELD_(output2);
}
void to_json(json& j, const SIo& s) {
  ZQ_OUT_(output1);
  ZQ_OUT_(output2);
}
void from_json(const json& j, SPrecido& s) { ZQ_FIELD_(mode); }
void to_json(json& j, const SPrecido& s) { ZQ_OUT_(mode); }
void from_json(const json& j, SFluxino& s) {
  ZQ_FIELD_(enabled);
  ZQ_FIELD_(configurationFilename);
}
void to_json(json& j, const SFluxino& s) {
  ZQ_OUT_(enabled);
  ZQ_OUT_(configurationFilename);
}
void from_json(const json& j, SClarivo& s) {
  ZQ_FIELD_(enabled);
  ZQ_FIELD_(presetFilename);
  ZQ_FIELD_(dataGeneration3DMode);
  ZQ_FIELD_(algorithmType);
}
void to_json(json& j, const SClarivo& s) {
  ZQ_OUT_(enabled);
  ZQ_OUT_(presetFilename);
  ZQ_OUT_(dataGeneration3DMode);
  ZQ_OUT_(algorithmType);
}
void from_json(const json& j, SThickness& s) {
  ZQ_FIELD_(min);
  ZQ_FIELD_(max);
}
void to_json(json& j, const SThickness& s) {
  ZQ_OUT_(min);
  ZQ_OUT_(max);
}
void from_json(const json& j, SPrefilter& s) { ZQ_FIELD_(laserLineThickness); }
void to_json(json& j, const SPrefilter& s) { ZQ_OUT_(laserLineThickness); }
void from_json(const json& j, SReflection& s) {
  ZQ_FIELD_(enabled);
  ZQ_FIELD_(algorithm);
  ZQ_FIELD_(preset);
}
void to_json(json& j, const SReflection& s) {
  ZQ_OUT_(enabled);
  ZQ_OUT_(algorithm);
  ZQ_OUT_(preset);
}
void from_json(const json& j, SZMap& s) {
  ZQ_FIELD_(lateralResolution);
  ZQ_FIELD_(verticalResolution);
}
void to_json(json& j, const SZMap& s) {
  ZQ_OUT_(lateralResolution);
  ZQ_OUT_(verticalResolution);
}
void from_json(const json& j, STilt& s) {
  ZQ_FIELD_(pitch);
  ZQ_FIELD_(yaw);
}
void to_json(json& j, const STilt& s) {
  ZQ_OUT_(pitch);
  ZQ_OUT_(yaw);
}
void from_json(const json& j, SSet& s) {
  ZQ_FIELD_(acquisition);
  // The text may hold either a list of regions or a single region object, and both end up in the
  // vector.
  if (auto it = j.find("roi"); it != j.end()) {
    if (it->is_array()) {
      // Replaces the default region rather than adding to it: an array of three gives three
      // elements, an empty array gives none.
      it->get_to(s.roi);
    } else {
      // Wraps the lone object in a one-element vector. It is read into a fresh SRoi, so an object
      // without "enabled" yields false, not the true that SSet starts with.
      s.roi.assign(1, it->get<SRoi>());
    }
  }
  ZQ_FIELD_(exposure);
  ZQ_FIELD_(laser);
  ZQ_FIELD_(startTrigger);
  ZQ_FIELD_(dataTrigger);
  ZQ_FIELD_(ioSignals);
  ZQ_FIELD_(precido);
  ZQ_FIELD_(fluxino);
  ZQ_FIELD_(clarivo);
  ZQ_FIELD_(prefilter);
  ZQ_FIELD_(reflectionFilter);
  ZQ_FIELD_(zMap);
  ZQ_FIELD_(tiltCorrection);
}
void to_json(json& j, const SSet& s) {
  ZQ_OUT_(acquisition);
  // Mirrors the reader: one region is written as a bare object, while none or several are written
  // as an array. A default set therefore produces an object.
  if (s.roi.size() == 1) {
    j["roi"] = s.roi.front();
  } else {
    ZQ_OUT_(roi);
  }
  ZQ_OUT_(exposure);
  ZQ_OUT_(laser);
  ZQ_OUT_(startTrigger);
  ZQ_OUT_(dataTrigger);
  ZQ_OUT_(ioSignals);
  ZQ_OUT_(precido);
  ZQ_OUT_(fluxino);
  ZQ_OUT_(clarivo);
  ZQ_OUT_(prefilter);
  ZQ_OUT_(reflectionFilter);
  ZQ_OUT_(zMap);
  ZQ_OUT_(tiltCorrection);
}
#undef ZQ_FIELD_
#undef ZQ_OUT_
}  // namespace plain

// Times the full path from text to sensor: each pass parses, fills a new set and applies it, so no
// values carry over from the previous pass. Only the sensor is shared between passes.
void BM_ParameterSetLoadAndApply(benchmark::State& state) {
  const std::string& text = defaultFile();
  test::CRecordingSensor sensor;
  sensor.mRecording = false;
  for (auto _ : state) {
    CMemoryStream input(reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<unsigned>(text.size()));
    CJsonValue value;
    (void)CJsonValueReader::parse(&input, value);
    SApiSensorParameterSet set;
    // parse()'s status is dropped above, so this is where a bad load shows: the run is marked as
    // an error instead of giving a figure.
    if (set.set(value) != ApiErrorCode_Success) state.SkipWithError("set failed");
    benchmark::DoNotOptimize(set.apply(sensor));
  }
  // Gives a rate in JSON bytes read: 1000 iterations over a 2000-byte text count as 2,000,000
  // bytes. BM_NlohmannLoad counts the same text the same way, so the two rates compare directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParameterSetLoadAndApply);

void BM_ParameterSetSave(benchmark::State& state) {
  const SApiSensorParameterSet set;
  for (auto _ : state) benchmark::DoNotOptimize(writeSet(set));
}
BENCHMARK(BM_ParameterSetSave);

// Parses into a json tree and then copies that into the structs. There is no counterpart to
// apply() here, so BM_ParameterSetLoadAndApply does one step more when the two are compared.
void BM_NlohmannLoad(benchmark::State& state) {
  const std::string& text = defaultFile();
  for (auto _ : state) {
    plain::SSet set;
    nlohmann::json::parse(text).get_to(set);
    benchmark::DoNotOptimize(set);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannLoad);

// Each pass builds the json tree through the to_json functions and then prints it with an indent
// of two, so both steps are in the figure. The set itself is built once, outside the loop.
void BM_NlohmannSave(benchmark::State& state) {
  const plain::SSet set;
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json(set).dump(2));
}
BENCHMARK(BM_NlohmannSave);

}  // namespace zq::bench

// Expands to main(), so it has to stand outside the namespace.
BENCHMARK_MAIN();
