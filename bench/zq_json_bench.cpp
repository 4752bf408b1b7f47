// Parse + deserialize of a parameter-set-sized JSON document (about 50 KB)
// into described objects, beside nlohmann-json parsing the same text and
// mapping it onto equivalent plain structs; and the same for a document that
// is one long list of numbers.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "zq/base/io/zq_memory_stream.h"
#include "zq/object/zq_enum_base.h"
#include "zq/object/zq_object.h"
#include "zq/serial/json/zq_json_object_writer.h"
#include "zq/serial/json/zq_json_value_object_deserializer.h"
#include "zq/serial/json/zq_json_value_reader.h"

// Set-up steps run on loopback with arguments known to be good: their statuses are dropped
// ((void)); a failing one shows as a wrong figure or a stalled run, not as a wrong pass.
namespace zq::bench {

// Values without an initialiser count on from the one before, so Profile is 1 and PointCloud is 3.
// The JSON text carries the enumerator names: the plain structs below read these fields into
// std::string, so renaming an enumerator changes the benchmark document.
ZQ_ENUM(EBenchImageType, LiveImage = 0, Profile, ProfileIntensityLaserLineThickness, PointCloud);
ZQ_ENUM(EBenchOnOff, Off = 0, On);
ZQ_ENUM(EBenchBinning, None = 0, Two, Four);
ZQ_ENUM(EBenchMergeMode, Merge = 0, Optimal, First);
// Counting starts at -1 here, so Input1 is 0, Input2 is 1 and Encoder is 2.
ZQ_ENUM(EBenchTriggerSource, NoSource = -1, Input1, Input2, Encoder);

// A parameter set shaped like a sensor's: nested groups of scalars and
// enums, a short ROI list and a list of exposure times.
class SBenchBinning : public CObject {
  // The declaration pairs with the ZQ_DEFINE_CLASS and property list further down. A member's JSON
  // key is its name without the m and with a small first letter: mHorizontal becomes "horizontal",
  // the key fromJson looks up.
  ZQ_DECLARE_CLASS(SBenchBinning, CObject)
  EBenchBinning mHorizontal;
  EBenchBinning mVertical;
};

class SBenchAcquisition : public CObject {
  ZQ_DECLARE_CLASS(SBenchAcquisition, CObject)
  EBenchImageType mImageAcquisitionType;
  unsigned int mAcquisitionImageTypeFlags = 0;
  bool mMetaDataExportEnabled = false;
  unsigned int mNumberOfProfilesToCapture = 0;
  unsigned int mPacketSize = 0;
  unsigned int mPacketTimeoutInMS = 0;
  float mTransportResolution = 0;
  EBenchOnOff mXEnhancement;
  // Held by value, so it needs no delete, and it appears in the JSON as a nested object under
  // "binning".
  SBenchBinning mBinning;
};

class SBenchRoi : public CObject {
  ZQ_DECLARE_CLASS(SBenchRoi, CObject)
  bool mEnabled = false;
  int mOriginX = 0;
  int mOriginY = 0;
  int mWidth = 0;
  int mHeight = 0;
};

class SBenchMerge : public CObject {
  ZQ_DECLARE_CLASS(SBenchMerge, CObject)
  EBenchMergeMode mMode;
  unsigned int mValue = 0;
};

class SBenchExposure : public CObject {
  ZQ_DECLARE_CLASS(SBenchExposure, CObject)
  int mNumberOfExposureTimes = 0;
  std::vector<double> mExposureTimesUS;
  SBenchMerge mMultiExposureMerge;
  bool mGainEnabled = false;
  int mGainValue = 0;
};

class SBenchTrigger : public CObject {
  ZQ_DECLARE_CLASS(SBenchTrigger, CObject)
  EBenchTriggerSource mSource;
  bool mEnabled = false;
  int mDivider = 0;
  int mFrequency = 0;
};

class SBenchParameterSet : public CObject {
  ZQ_DECLARE_CLASS(SBenchParameterSet, CObject)
  ~SBenchParameterSet() override {
    // The set owns its ROIs through raw pointers. A member-wise copy of a set would delete the
    // same ROIs twice, so sets are handled by pointer. Deleting through CObject* reaches the
    // derived destructor because the base destructor is virtual, as the override here requires.
    for (CObject* roi : mRoi) delete roi;
  }
  std::string mName;
  SBenchAcquisition mAcquisition;
  // The elements are stored as base pointers; their concrete class, SBenchRoi, is named in the
  // array property of the list below.
  std::vector<CObject*> mRoi;
  SBenchExposure mExposure;
  bool mLaserPowerEnabled = false;
  int mLaserBrightness = 0;
  SBenchTrigger mStartTrigger;
  SBenchTrigger mDataTrigger;
  double mPitch = 0;
  double mYaw = 0;
};

class SBenchDocument : public CObject {
  ZQ_DECLARE_CLASS(SBenchDocument, CObject)
  ~SBenchDocument() override {
    // Deleting a set runs its own destructor, which frees its ROIs in turn: for the benchmark
    // document, 27 sets and 108 ROIs. Objects parsed in the timed loop are freed there as well, so
    // this cost is part of the measured time.
    for (CObject* set : mSensors) delete set;
  }
  std::string mDescription;
  std::vector<CObject*> mSensors;
};

// The property lists from here on tie the members to JSON keys. A new member needs an entry in its
// class's list, and if the comparison is to stay equal, a field in the plain struct and a line in
// fromJson too.
ZQ_DEFINE_CLASS(SBenchBinning, true)
ZQ_PROPERTIES_BEGIN(SBenchBinning)
ZQ_PROPERTY(mHorizontal), ZQ_PROPERTY(mVertical),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(SBenchAcquisition, true) ZQ_PROPERTIES_BEGIN(SBenchAcquisition)
            ZQ_PROPERTY(mImageAcquisitionType),
    ZQ_PROPERTY(mAcquisitionImageTypeFlags), ZQ_PROPERTY(mMetaDataExportEnabled),
    ZQ_PROPERTY(mNumberOfProfilesToCapture), ZQ_PROPERTY(mPacketSize),
    ZQ_PROPERTY(mPacketTimeoutInMS), ZQ_PROPERTY(mTransportResolution), ZQ_PROPERTY(mXEnhancement),
    ZQ_PROPERTY(mBinning),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(SBenchRoi, true) ZQ_PROPERTIES_BEGIN(SBenchRoi) ZQ_PROPERTY(mEnabled),
    ZQ_PROPERTY(mOriginX), ZQ_PROPERTY(mOriginY), ZQ_PROPERTY(mWidth), ZQ_PROPERTY(mHeight),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(SBenchMerge, true) ZQ_PROPERTIES_BEGIN(SBenchMerge) ZQ_PROPERTY(mMode),
    ZQ_PROPERTY(mValue),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(SBenchExposure, true) ZQ_PROPERTIES_BEGIN(SBenchExposure)
            ZQ_PROPERTY(mNumberOfExposureTimes),
    ZQ_PROPERTY(mExposureTimesUS), ZQ_PROPERTY(mMultiExposureMerge), ZQ_PROPERTY(mGainEnabled),
    ZQ_PROPERTY(mGainValue),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(SBenchTrigger, true) ZQ_PROPERTIES_BEGIN(SBenchTrigger)
            ZQ_PROPERTY(mSource),
    ZQ_PROPERTY(mEnabled), ZQ_PROPERTY(mDivider), ZQ_PROPERTY(mFrequency),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(SBenchParameterSet, true) ZQ_PROPERTIES_BEGIN(SBenchParameterSet)
            ZQ_PROPERTY(mName),
    ZQ_PROPERTY(mAcquisition),
    ZQ_OBJECT_ARRAY_PROPERTY(mRoi, SBenchRoi).setUnwrapSingleElementArray(), ZQ_PROPERTY(mExposure),
    ZQ_PROPERTY(mLaserPowerEnabled), ZQ_PROPERTY(mLaserBrightness), ZQ_PROPERTY(mStartTrigger),
    ZQ_PROPERTY(mDataTrigger), ZQ_PROPERTY(mPitch), ZQ_PROPERTY(mYaw),
    ZQ_PROPERTIES_END()

        ZQ_DEFINE_CLASS(SBenchDocument, true) ZQ_PROPERTIES_BEGIN(SBenchDocument)
            ZQ_PROPERTY(mDescription),
    ZQ_OBJECT_ARRAY_PROPERTY(mSensors, SBenchParameterSet),
    ZQ_PROPERTIES_END()

    // The same data as plain structs for nlohmann-json (enums as their names).
    struct PlainAcquisition {
  // The horizontal and vertical strings come from the nested "binning" object; the plain struct
  // flattens that level.
  std::string imageAcquisitionType, xEnhancement, horizontal, vertical;
  // These scalars have no initialisers and hold indeterminate values until fromJson has filled
  // them.
  unsigned acquisitionImageTypeFlags, numberOfProfilesToCapture, packetSize, packetTimeoutInMS;
  bool metaDataExportEnabled;
  float transportResolution;
};
struct PlainRoi {
  bool enabled;
  int originX, originY, width, height;
};
struct PlainTrigger {
  std::string source;
  bool enabled;
  int divider, frequency;
};
// ROIs and exposure times are held by value, so no destructor is needed. mergeMode and mergeValue
// are lifted out of the nested "multiExposureMerge" object.
struct PlainSet {
  std::string name;
  PlainAcquisition acquisition;
  std::vector<PlainRoi> roi;
  int numberOfExposureTimes;
  std::vector<double> exposureTimesUS;
  std::string mergeMode;
  unsigned mergeValue;
  bool gainEnabled;
  int gainValue;
  bool laserPowerEnabled;
  int laserBrightness;
  PlainTrigger startTrigger, dataTrigger;
  double pitch, yaw;
};
struct PlainDocument {
  std::string description;
  std::vector<PlainSet> sensors;
};

// The name is not the from_json that nlohmann-json searches for, so get_to cannot find these
// functions and they are called explicitly. at() throws on a missing key and get_to on an
// unsuitable type; with nothing here to catch it, a mismatch with the writer's keys ends the run.
void fromJson(const nlohmann::json& j, PlainTrigger& t) {
  j.at("source").get_to(t.source);
  j.at("enabled").get_to(t.enabled);
  j.at("divider").get_to(t.divider);
  j.at("frequency").get_to(t.frequency);
}

void fromJson(const nlohmann::json& j, PlainSet& s) {
  j.at("name").get_to(s.name);
  const nlohmann::json& a = j.at("acquisition");
  a.at("imageAcquisitionType").get_to(s.acquisition.imageAcquisitionType);
  a.at("acquisitionImageTypeFlags").get_to(s.acquisition.acquisitionImageTypeFlags);
  a.at("metaDataExportEnabled").get_to(s.acquisition.metaDataExportEnabled);
  a.at("numberOfProfilesToCapture").get_to(s.acquisition.numberOfProfilesToCapture);
  a.at("packetSize").get_to(s.acquisition.packetSize);
  a.at("packetTimeoutInMS").get_to(s.acquisition.packetTimeoutInMS);
  a.at("transportResolution").get_to(s.acquisition.transportResolution);
  a.at("xEnhancement").get_to(s.acquisition.xEnhancement);
  a.at("binning").at("horizontal").get_to(s.acquisition.horizontal);
  a.at("binning").at("vertical").get_to(s.acquisition.vertical);
  // Emptied first because the loop appends: filling the same set twice would otherwise double its
  // ROIs.
  s.roi.clear();
  // Relies on "roi" being a list. Over a single JSON object, this loop would walk the object's
  // member values, and item.at would throw on the first.
  for (const nlohmann::json& item : j.at("roi")) {
    PlainRoi roi{};
    item.at("enabled").get_to(roi.enabled);
    item.at("originX").get_to(roi.originX);
    item.at("originY").get_to(roi.originY);
    item.at("width").get_to(roi.width);
    item.at("height").get_to(roi.height);
    s.roi.push_back(roi);
  }
  const nlohmann::json& e = j.at("exposure");
  e.at("numberOfExposureTimes").get_to(s.numberOfExposureTimes);
  // get_to replaces the whole vector and converts any JSON number to double, so a value written
  // without a fraction is accepted as well.
  e.at("exposureTimesUS").get_to(s.exposureTimesUS);
  e.at("multiExposureMerge").at("mode").get_to(s.mergeMode);
  e.at("multiExposureMerge").at("value").get_to(s.mergeValue);
  e.at("gainEnabled").get_to(s.gainEnabled);
  e.at("gainValue").get_to(s.gainValue);
  j.at("laserPowerEnabled").get_to(s.laserPowerEnabled);
  j.at("laserBrightness").get_to(s.laserBrightness);
  fromJson(j.at("startTrigger"), s.startTrigger);
  fromJson(j.at("dataTrigger"), s.dataTrigger);
  j.at("pitch").get_to(s.pitch);
  j.at("yaw").get_to(s.yaw);
}

void fromJson(const nlohmann::json& j, PlainDocument& d) {
  j.at("description").get_to(d.description);
  d.sensors.clear();
  for (const nlohmann::json& item : j.at("sensors")) {
    // Left uninitialised on purpose of speed or not, its scalars are all assigned by fromJson,
    // which either completes or throws before the set is stored.
    PlainSet set;
    fromJson(item, set);
    // Moved, so the strings and vectors change hands without being copied inside the timed loop.
    d.sensors.push_back(std::move(set));
  }
}

// The stream is declared before the writer that points to it, so it outlives the writer. The
// result is a copy made with an explicit length, so it needs no terminator and stays valid after
// the stream is gone.
std::string writeDocument(const CObject& object) {
  CMemoryStream stream(0u);
  CJsonObjectWriter writer(&stream);
  (void)writer.serialize(&object);
  unsigned long long length = 0;
  (void)stream.getLength(length);
  return std::string(reinterpret_cast<const char*>(stream.getBuffer()), length);
}

// About 50 KB in the writer's own layout: parameter sets of 27 sensors.
const std::string& document() {
  // Built once, on the first call, and then shared. The benchmarks call this before their loops,
  // so building is not timed and both parsers read the same bytes.
  static const std::string sText = [] {
    SBenchDocument document;
    document.mDescription = "Parameter sets of a measuring station";
    for (int s = 0; s < 27; ++s) {
      // The set belongs to the document from the push_back at the end of this loop body, and the
      // document's destructor frees it after the text is written.
      SBenchParameterSet* set = new SBenchParameterSet;
      set->mName = "Parameter set of sensor S#" + std::to_string(s);
      set->mAcquisition.mImageAcquisitionType = EBenchImageType::ProfileIntensityLaserLineThickness;
      set->mAcquisition.mAcquisitionImageTypeFlags = 7;
      set->mAcquisition.mNumberOfProfilesToCapture = 1000 + s;
      set->mAcquisition.mPacketSize = 8192;
      set->mAcquisition.mPacketTimeoutInMS = 500;
      // Multiples of 0.125 are exact in binary: sensor 26 gets 3.25.
      set->mAcquisition.mTransportResolution = 0.125f * s;
      set->mAcquisition.mXEnhancement = EBenchOnOff::On;
      set->mAcquisition.mBinning.mHorizontal = EBenchBinning::Two;
      set->mAcquisition.mBinning.mVertical = EBenchBinning::None;
      // Keep more than one ROI per set: mRoi is declared with setUnwrapSingleElementArray, while
      // the plain mapping walks "roi" as a list.
      for (int r = 0; r < 4; ++r) {
        SBenchRoi* roi = new SBenchRoi;
        roi->mEnabled = r % 2 == 0;
        roi->mOriginX = 64 * r;
        roi->mOriginY = 32 * r + s;
        // Origin and width always add up to 1280: for r = 3, 192 + 1088.
        roi->mWidth = 1280 - 64 * r;
        roi->mHeight = 256;
        set->mRoi.push_back(roi);
      }
      set->mExposure.mNumberOfExposureTimes = 6;
      // Sensor 0 gets 50 to 112.5 in steps of 12.5, and sensor 26 gets 76 to 138.5, so whole and
      // fractional numbers are mixed.
      for (int e = 0; e < 6; ++e) set->mExposure.mExposureTimesUS.push_back(50.0 + 12.5 * e + s);
      set->mExposure.mMultiExposureMerge.mMode = EBenchMergeMode::Optimal;
      set->mExposure.mMultiExposureMerge.mValue = 180;
      set->mExposure.mGainValue = 3;
      set->mLaserPowerEnabled = true;
      set->mLaserBrightness = 75;
      set->mStartTrigger.mSource = EBenchTriggerSource::NoSource;
      set->mDataTrigger.mSource = EBenchTriggerSource::Encoder;
      set->mDataTrigger.mDivider = 4;
      set->mDataTrigger.mFrequency = 2000;
      set->mPitch = 0.25 * s;
      set->mYaw = -0.5;
      document.mSensors.push_back(set);
    }
    return writeDocument(document);
  }();
  return sText;
}

// One long numeric list (a look-up table) of 2000 numbers: some 128 KB of
// values, near the size from which the allocator maps memory afresh.
class SBenchTable : public CObject {
  ZQ_DECLARE_CLASS(SBenchTable, CObject)
  std::vector<int> mValues;
};
ZQ_DEFINE_CLASS(SBenchTable, true)
ZQ_PROPERTIES_BEGIN(SBenchTable)
ZQ_PROPERTY(mValues), ZQ_PROPERTIES_END()

                          const std::string& tableDocument() {
  static const std::string sText = [] {
    SBenchTable table;
    // Spreads the numbers over the signed 16-bit range: i = 0 gives -32768, i = 1 gives -24849, i
    // = 8 gives 30584. As 7919 is odd, the 2000 values are all different, and the largest product,
    // 15830081, fits an int.
    for (int i = 0; i < 2000; ++i) table.mValues.push_back((i * 7919) % 65536 - 32768);
    return writeDocument(table);
  }();
  return sText;
}

void BM_ParseAndDeserialize_Ours(benchmark::State& state) {
  const std::string& text = document();
  // One mapper serves all iterations, so its construction is not timed.
  const CDefaultPropertyMapper mapper;
  for (auto _ : state) {
    CMemoryStream stream(reinterpret_cast<const unsigned char*>(text.data()),
                         static_cast<unsigned>(text.size()));
    // The value tree and the parsed object live for one iteration, so their allocation and release
    // are timed, as they are on the nlohmann-json side.
    CJsonValue value;
    SBenchDocument parsed;
    // Deserializing starts after a successful parse because || stops at the first failure. The
    // count of 27 must match the loop in document().
    if (CJsonValueReader::parse(&stream, value) != StatusOk ||
        CJsonValueObjectDeserializer().deserialize(value, &parsed, &mapper) != StatusOk ||
        parsed.mSensors.size() != 27) {
      state.SkipWithError("parse failed");
    }
    benchmark::DoNotOptimize(parsed.mSensors.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  // Reports the text's real size, which follows from the writer's layout.
  state.counters["document_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParseAndDeserialize_Ours);

void BM_ParseAndDeserialize_NlohmannJson(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    // Parsing throws on malformed text, so there is no status to check. As in our version, a tree
    // is built first and then mapped onto the objects.
    const nlohmann::json j = nlohmann::json::parse(text);
    PlainDocument parsed;
    fromJson(j, parsed);
    benchmark::DoNotOptimize(parsed.sensors.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseAndDeserialize_NlohmannJson);

long minorFaults() {
  // Zeroed first, so a failed call yields 0. The count covers the whole process since its start,
  // hence the use of differences.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Page faults per iteration: memory the allocator maps afresh shows here.
class CFaultCounter {
 public:
  explicit CFaultCounter(benchmark::State& state) : mState(state), mStart(minorFaults()) {}
  ~CFaultCounter() {
    // Written on destruction, once the loop is over and the iteration count is known.
    // kAvgIterations divides by that count: 640 faults over 20 iterations show as 32.
    mState.counters["page_faults"] = benchmark::Counter(static_cast<double>(minorFaults() - mStart),
                                                        benchmark::Counter::kAvgIterations);
  }

 private:
  benchmark::State& mState;
  long mStart;
};

void BM_ParseAndDeserializeTable_Ours(benchmark::State& state) {
  // Declared first and so destroyed last: the counted span is the whole function, including what
  // runs before the loop.
  CFaultCounter faults(state);
  const std::string& text = tableDocument();
  const CDefaultPropertyMapper mapper;
  for (auto _ : state) {
    CMemoryStream stream(reinterpret_cast<const unsigned char*>(text.data()),
                         static_cast<unsigned>(text.size()));
    CJsonValue value;
    SBenchTable parsed;
    if (CJsonValueReader::parse(&stream, value) != StatusOk ||
        CJsonValueObjectDeserializer().deserialize(value, &parsed, &mapper) != StatusOk) {
      state.SkipWithError("parse failed");
    }
    benchmark::DoNotOptimize(parsed.mValues.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["document_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParseAndDeserializeTable_Ours);

void BM_ParseAndDeserializeTable_NlohmannJson(benchmark::State& state) {
  CFaultCounter faults(state);
  const std::string& text = tableDocument();
  for (auto _ : state) {
    const nlohmann::json j = nlohmann::json::parse(text);
    // A fresh vector per iteration, so its memory is requested anew, like that of the SBenchTable
    // in our version.
    std::vector<int> values;
    // The key is the one the writer derives from mValues.
    j.at("values").get_to(values);
    benchmark::DoNotOptimize(values.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseAndDeserializeTable_NlohmannJson);

}  // namespace zq::bench

// Defines main, so it must stand outside the namespace.
BENCHMARK_MAIN();
