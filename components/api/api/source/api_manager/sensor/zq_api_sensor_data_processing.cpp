/*
 * Builds and runs the processing graphs that turn a sensor's packet stream into images for the
 * user's callbacks: a three-node chain for live images and a table-driven graph for profiles,
 * point clouds and Z maps. Both are created once in initialize and share one session, which is
 * given one of them at each start. Before a start, the sensor's settings are condensed into one
 * set of switches; these set the operators' flags and decide which nodes the samples pass through.
 * Operators are switched and inputs reconnected only while the session is stopped. Finished images
 * come back through static callbacks, which hand them to the sensor's delegates.
 */
#include "api_manager/sensor/zq_api_sensor_data_processing.h"

#include <algorithm>

#include "api_manager/sensor/data_processing/operators/live_image/zq_dpf_sensor_live_image_callback_sink_operator.h"
#include "api_manager/sensor/data_processing/operators/live_image/zq_dpf_sensor_live_image_packet_decoder_operator.h"
#include "api_manager/sensor/data_processing/operators/pcog/zq_dpf_sensor_cog_archiver_operator.h"
#include "api_manager/sensor/data_processing/operators/pcog/zq_dpf_sensor_cog_filter_operator.h"
#include "api_manager/sensor/data_processing/operators/pil/zq_dpf_sensor_pil_packet_decoder_operator.h"
#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_intensity_llt_multiply_operator.h"
#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_sensor_multi_exposure_merge_operator.h"
#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_sensor_row_filter_operator.h"
#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_sensor_scale_filter_operator.h"
#include "api_manager/sensor/data_processing/operators/source/zq_dpf_sensor_stream_source_operator.h"
#include "api_manager/sensor/data_processing/zq_dpf_sensor_block_decoder_operator.h"
#include "api_manager/sensor/data_processing/zq_dpf_sensor_operator.h"
#include "api_manager/sensor/data_processing/zq_dpf_sensor_registration.h"
#include "api_manager/sensor/zq_api_sensor.h"
#include "api_manager/sensor/zq_api_sensor_decoder_environment.h"
#include "api_manager/zq_api_delegate_manager.h"
#include "zq/log/zq_log.h"

namespace zq {

namespace {

using ENode = CApiSensorDataProcessing::ENode;

// One row of the graph table. The table is indexed by ENode, so a row's position has to equal its
// enum value. A producer also has to stand before its consumers, because buildNode looks up the
// already created producer node while it connects the new one.
struct SNodeSpec {
  const char* mName;
  const char* mOperator;
  // Producer node and output of each input port, in port order.
  struct {
    // These are the connections of the full graph. Routing at a start may replace them, but it
    // walks this table to find the replacement, so the rows have to stay complete even for nodes
    // that are often left out.
    ENode mSource;
    uint32_t mPort;
  } mInputs[CApiSensorDataProcessing::sMaxInputs];
  uint32_t mInputCount;
};

// In creation order, which is also the order the session arms, starts and stops them.
const SNodeSpec sNodes3D[CApiSensorDataProcessing::NodeCount] = {
    {"Stream Source", "SensorStreamSource", {}, 0},
    {"PIL Packet Decoder", "PILPacketDecoder", {{ENode::StreamSource, 0}}, 1},
    {"PCOG Packet Decoder", "PCOGPacketDecoder", {{ENode::StreamSource, 0}}, 1},
    {"PCOG To COG", "RawPCOGToCOG", {{ENode::PCOGPacketDecoder, 0}}, 1},
    {"COG Archiver", "COGArchiver", {{ENode::PCOGToCOG, 0}}, 1},
    {"COG Filter", "COGFilter", {{ENode::PCOGToCOG, 0}}, 1},
    {"Profile Multiplexer",
     "Profile Multiplexer",
     {{ENode::PILPacketDecoder, 0}, {ENode::COGFilter, 0}},
     2},
    {"Intensity Multiplexer",
     "Intensity Multiplexer",
     {{ENode::PILPacketDecoder, 1}, {ENode::COGFilter, 1}},
     2},
    {"Laser Line Thickness Multiplexer",
     "Laser Line Thickness Multiplexer",
     {{ENode::PILPacketDecoder, 2}, {ENode::COGFilter, 2}},
     2},
    {"Extended Data Multiplexer",
     "Extended Data Multiplexer",
     {{ENode::PILPacketDecoder, 3}, {ENode::PCOGPacketDecoder, 1}},
     2},
    {"Intensity LaserLineThickness Multiplication",
     "Intensity Laser-Line-Thickness Multiply",
     {{ENode::IntensityMultiplexer, 0}, {ENode::LaserLineThicknessMultiplexer, 0}},
     2},
    {"Profile Outlier Removal Filter",
     "ProfileOutlierRemovalFilter",
     {{ENode::ProfileMultiplexer, 0}},
     1},
    {"Profile Guided Filter", "ProfileGuidedFilter", {{ENode::ProfileOutlierRemovalFilter, 0}}, 1},
    {"Multi Exposure Merge Filter",
     "MultiExposureMergeFilter",
     {{ENode::ProfileGuidedFilter, 0},
      {ENode::IntensityLaserLineThicknessMultiplication, 0},
      {ENode::LaserLineThicknessMultiplexer, 0},
      {ENode::ExtendedDataMultiplexer, 0}},
     4},
    {"Profile Scale Filter", "ScaleFilter", {{ENode::MultiExposureMergeFilter, 0}}, 1},
    {"Intensity Scale Filter", "ScaleFilter", {{ENode::MultiExposureMergeFilter, 1}}, 1},
    {"Laser Line Thickness Scale Filter", "ScaleFilter", {{ENode::MultiExposureMergeFilter, 2}}, 1},
    {"Profile Upsample Filter", "UpsampleFilter", {{ENode::ProfileScaleFilter, 0}}, 1},
    {"Intensity Upsample Filter", "UpsampleFilter", {{ENode::IntensityScaleFilter, 0}}, 1},
    {"LLT Upsample Filter", "UpsampleFilter", {{ENode::LaserLineThicknessScaleFilter, 0}}, 1},
    {"Extended data To Meta data",
     "ExtendedData to MetaData",
     {{ENode::MultiExposureMergeFilter, 3}},
     1},
    {"Profile to Point Cloud", "ProfileToPointCloudFilter", {{ENode::ProfileUpsampleFilter, 0}}, 1},
    {"Point Cloud to ZIL",
     "PointCloudToZILFilter",
     {{ENode::ProfileToPointCloud, 0},
      {ENode::IntensityUpsampleFilter, 0},
      {ENode::LLTUpsampleFilter, 0}},
     3},
    {"Basic Packetizer",
     "BasicPacketizer",
     {{ENode::ProfileUpsampleFilter, 0},
      {ENode::ProfileToPointCloud, 0},
      {ENode::IntensityUpsampleFilter, 0},
      {ENode::LLTUpsampleFilter, 0},
      {ENode::ExtendedDataToMetaData, 0}},
     5},
    {"ZIL Packetizer",
     "ZILPacketizer",
     {{ENode::PointCloudToZIL, 0}, {ENode::PointCloudToZIL, 1}, {ENode::PointCloudToZIL, 2}},
     3},
    {"Callback", "CallbackSink", {{ENode::BasicPacketizer, 0}, {ENode::ZILPacketizer, 0}}, 2},
};

// Yields null for a null pointer as well as for an operator of another family, so callers need
// only the one check.
ADPFSensorOperator* asSensorOperator(IDPFOperator* op) {
  return dynamic_cast<ADPFSensorOperator*>(op);
}

// Operators that do not derive from ADPFSensorOperator are skipped silently, which lets callers
// pass any node's operator without knowing its type.
void setSwitch(IDPFOperator* op, EDPFSensorSwitch which, bool on) {
  if (ADPFSensorOperator* sensorOperator = asSensorOperator(op))
    sensorOperator->setSwitch(which, on);
}

// The operators that keep a switch as a field of their own get it there too.
void setEnabled(IDPFOperator* op, bool on) {
  setSwitch(op, EDPFSensorSwitch::Enabled, on);
  if (auto* decoder = dynamic_cast<ADPFSensorBlockDecoderOperator*>(op))
    decoder->mOperatorEnabled = on;
  if (auto* filter = dynamic_cast<ADPFSensorRowFilterOperator*>(op)) filter->mEnabled = on;
}

// The two flags go out as generic switches first, then into the fields of the two operator types
// that keep their own copy. Both forms have to agree, so change them through this function rather
// than one by one.
void setOutputs(IDPFOperator* op, bool intensity, bool thickness) {
  setSwitch(op, EDPFSensorSwitch::IntensityOutput, intensity);
  setSwitch(op, EDPFSensorSwitch::ThicknessOutput, thickness);
  if (auto* decoder = dynamic_cast<CDPFSensorPILPacketDecoderOperator*>(op)) {
    decoder->mIntensityOutputEnabled = intensity;
    decoder->mLaserLineThicknessOutputEnabled = thickness;
  }
  // A merge waits for a row on every plane it keeps: only for those that are decoded.
  if (auto* merge = dynamic_cast<CDPFSensorMultiExposureMergeOperator*>(op)) {
    merge->mIntensityEnabled = intensity;
    merge->mLltEnabled = thickness;
  }
}

// Serves both the basic packetizer and the callback sink, which are given the same five values so
// that they agree on which planes a packet carries.
void setPlanes(IDPFOperator* op, bool profile, bool points, bool intensity, bool thickness,
               bool metadata) {
  setSwitch(op, EDPFSensorSwitch::ProfilePlane, profile);
  setSwitch(op, EDPFSensorSwitch::PointCloudPlane, points);
  setSwitch(op, EDPFSensorSwitch::IntensityPlane, intensity);
  setSwitch(op, EDPFSensorSwitch::ThicknessPlane, thickness);
  setSwitch(op, EDPFSensorSwitch::MetaDataPlane, metadata);
}

// This bit alone picks the live image graph. It wins over the other image type bits: flags of
// 0x1001 still select the 2D topology.
constexpr unsigned sLiveImageFlag = 0x1000;

// Tells whether a node's own inputs are to be connected. The flags hold one hex digit per image
// kind: 0x7 for profile images, 0x70 for Z maps, 0x700 for point clouds. A Z map is computed from
// the point cloud, so 0x10 turns on both ProfileToPointCloud and PointCloudToZIL, while 0x100
// turns on only the first.
bool isSwitchedOn(ENode consumer, const CApiSensorDataProcessing::SAcquisitionSwitches& s) {
  switch (consumer) {
    case ENode::PILPacketDecoder:
      return !s.mCandidateMode;
    case ENode::PCOGPacketDecoder:
      return s.mCandidateMode;
    case ENode::ProfileToPointCloud:
      return (s.mImageTypeFlags & 0x770) != 0;
    case ENode::PointCloudToZIL:
      return (s.mImageTypeFlags & 0x70) != 0;
    case ENode::ExtendedDataToMetaData:
      return s.mMetaData;
    default:
      // Other nodes keep their inputs even when their enabled switch is off; for them
      // writeSwitches alone decides whether they work.
      return true;
  }
}

// A node that hands every sample on as it came (a multiplexer with one producer, a merge of
// one exposure, a switched-off scale or upsample filter) is left out of the stream: its
// producer feeds its consumers directly. Each such node is a hop per profile and plane.
bool isPassedBy(ENode node, const CApiSensorDataProcessing::SAcquisitionSwitches& s) {
  switch (node) {
    case ENode::ProfileMultiplexer:
    case ENode::IntensityMultiplexer:
    case ENode::LaserLineThicknessMultiplexer:
    case ENode::ExtendedDataMultiplexer:
      // Only one of the two decoders has input.
      return true;
    case ENode::IntensityLaserLineThicknessMultiplication:
      // Without both planes there is no product: the intensity goes on as the sensor measured
      // it (a pairing that waited for the missing plane would hold the stream for good).
      return (s.mImageTypeFlags & 0x222) == 0 || (s.mImageTypeFlags & 0x444) == 0;
    case ENode::MultiExposureMergeFilter:
      // Has to follow the same switch that writeSwitches uses for the decoders' extended data,
      // since a merge that stays in the stream reads that plane on its input 3.
      return !s.mMergesExposures;
    case ENode::ProfileScaleFilter:
    case ENode::IntensityScaleFilter:
    case ENode::LaserLineThicknessScaleFilter:
      return !s.mVerticalSubsampling;
    case ENode::ProfileUpsampleFilter:
    case ENode::IntensityUpsampleFilter:
    case ENode::LLTUpsampleFilter:
      return !s.mHorizontalSubsampling;
    default:
      return false;
  }
}

// The input of a passed-by node whose samples leave it on output.
uint32_t getPassedInput(ENode node, uint32_t output,
                        const CApiSensorDataProcessing::SAcquisitionSwitches& s) {
  // Only meaningful for nodes that isPassedBy accepts; the returned number indexes that node's row
  // in sNodes3D.
  switch (node) {
    case ENode::ProfileMultiplexer:
    case ENode::IntensityMultiplexer:
    case ENode::LaserLineThicknessMultiplexer:
    case ENode::ExtendedDataMultiplexer:
      // Relies on the port order in the table: input 0 of each multiplexer comes from the PIL
      // decoder, input 1 from the candidate branch. A new multiplexer row has to keep that order.
      return s.mCandidateMode ? 1 : 0;
    case ENode::MultiExposureMergeFilter:
      // The merge's inputs and outputs are numbered alike: 0 profile, 1 intensity, 2 thickness, 3
      // extended data. Output 2 is therefore fed straight from whatever feeds input 2.
      return output;
    default:
      // Scale and upsample filters have a single input. For the multiplication, input 0 is the
      // intensity, which is the plane that has to go on when there is no product.
      return 0;
  }
}

CLogger* getSetUpLogger() { return CLogger::getOrCreate("KorvaneApi.DataProcessing"); }

}  // namespace

// A null sensor is accepted: the graphs can still be built, but the decoders then get no
// environment and startAcquisition refuses to run.
CApiSensorDataProcessing::CApiSensorDataProcessing(CApiSensor* sensor,
                                                   const SDPFEnvironment& environment)
    : mSensor(sensor),
      mContext(environment),
      mDecoderEnvironment(
          sensor != nullptr ? std::make_unique<CApiSensorDecoderEnvironment>(*sensor) : nullptr) {}

CApiSensorDataProcessing::~CApiSensorDataProcessing() {
  // The topology stops its nodes' tasks before any node goes, but not the sink's own delivery
  // task, whose packets hold buffers of the pools upstream.
  if (mCallbackSink != nullptr) mCallbackSink->stopDelivery();
  // The session works with a plain pointer to the topology, so it has to let go of it before the
  // topologies are destroyed below. The session is missing if initialize failed early or was not
  // called.
  if (mSession) (void)mSession->setTopology(nullptr);
  mTopology2D.reset();
  mTopology3D.reset();
  mSession.reset();
}

const char* CApiSensorDataProcessing::getNodeName(ENode node) {
  // The result points to a string literal, so it stays valid for the life of the program. A value
  // at or past NodeCount gives an empty string instead of reading beyond the table.
  return node < NodeCount ? sNodes3D[node].mName : "";
}

// Has to succeed before the first startAcquisition. The order matters: operators are created by
// name, so they must be registered before either topology is built. Negative results are failures;
// the first one ends the setup and is returned, and what was built up to then stays in the members
// until the destructor.
int32_t CApiSensorDataProcessing::initialize() {
  // A registry that refuses the sensor's types or operators leaves no graph worth building.
  int32_t result = registerDPFSensorTypes(mContext);
  if (result >= 0) result = registerDPFSensorOperators(mContext);
  if (result < 0) {
    ZQ_LOG_ERROR(getSetUpLogger())
        << "Registering the sensor's types and operators failed: " << result;
    return result;
  }
  mSession.reset(mContext.createSession());
  if (!mSession) return ApiErrorCode_NotSuccessful;
  result = createTopology2D();
  if (result < 0) return result;
  return createTopology3D();
}

// Creates one operator and its node, hands the operator what it needs from the sensor, then
// connects the inputs. Until setOperator succeeds the operator belongs to this function, which
// deletes it and clears op on failure. After that it is left to the node, so a failed connection
// returns without deleting it. The caller's node is usually an element of the nodes array, which
// is how later nodes find it as their producer.
int32_t CApiSensorDataProcessing::buildNode(IDPFTopology& topology, const char* nodeName,
                                            const char* operatorName, const SInput* inputs,
                                            uint32_t inputCount, IDPFTopology::INode** nodes,
                                            IDPFTopology::INode*& node, IDPFOperator*& op) {
  // Cleared first so that an early return cannot leave the caller with a node from before.
  node = nullptr;
  op = mContext.createOperator(operatorName);
  if (op == nullptr) return ApiErrorCode_NotSuccessful;
  if (ADPFSensorOperator* sensorOperator = asSensorOperator(op)) sensorOperator->setSensor(mSensor);
  // Without an environment the decoders stay not ready: there is no sensor to read.
  if (auto* decoder = dynamic_cast<ADPFSensorBlockDecoderOperator*>(op))
    decoder->setEnvironment(mDecoderEnvironment.get());
  if (auto* decoder = dynamic_cast<CDPFSensorLiveImagePacketDecoderOperator*>(op))
    decoder->setEnvironment(mDecoderEnvironment.get());
  // The candidate operators take the loaded preset's filter and the archive path at each start.
  const IDPFClarivoSettings* clarivo =
      mSensor != nullptr ? &mSensor->getClarivoComponent() : nullptr;
  if (auto* filter = dynamic_cast<CDPFSensorCOGFilterOperator*>(op))
    filter->setClarivoSettings(clarivo);
  if (auto* archiver = dynamic_cast<CDPFSensorCOGArchiverOperator*>(op))
    archiver->setClarivoSettings(clarivo);
  if (topology.createNode(nodeName, node) < 0 || node == nullptr) {
    delete op;
    op = nullptr;
    return ApiErrorCode_NotSuccessful;
  }
  node->setName(nodeName);
  if (node->setOperator(op) < 0) {
    delete op;
    op = nullptr;
    return ApiErrorCode_NotSuccessful;
  }
  for (uint32_t port = 0; port < inputCount; ++port) {
    // The source is used as a plain index into the caller's array. That is why the short 2D chain
    // can pass its own positions cast to ENode, although they do not match the 3D nodes of the
    // same value.
    IDPFTopology::INode* source = nodes[inputs[port].mSource];
    if (source == nullptr || source->connectOutput(inputs[port].mPort, node, port) < 0) {
      ZQ_LOG_ERROR(getSetUpLogger()) << "Connecting " << nodeName << " input " << port << " failed";
      return ApiErrorCode_NotSuccessful;
    }
  }
  return 0;
}

// Builds the live image chain, in which each node after the first reads output 0 of the one before
// it. It has no optional nodes, so its connections stay as made here and routeInputs does not deal
// with it.
int32_t CApiSensorDataProcessing::createTopology2D() {
  mTopology2D.reset(mContext.createTopology());
  if (!mTopology2D) return ApiErrorCode_NotSuccessful;
  static const char* const sNames[] = {"Stream Source", "Live Image Packet Decoder",
                                       "Live Image Callback"};
  static const char* const sOperators[] = {"SensorStreamSource", "LiveImagePacketDecoder",
                                           "LiveImageCallbackSink"};
  IDPFTopology::INode* nodes[3] = {};
  for (uint32_t i = 0; i < 3; ++i) {
    // For i = 2 the source is node 1, the decoder. For i = 0 the value is only a placeholder: the
    // input count passed below is 0, so it is not read.
    const SInput input{static_cast<ENode>(i == 0 ? 0 : i - 1), 0};
    IDPFOperator* op = nullptr;
    const int32_t result = buildNode(*mTopology2D, sNames[i], sOperators[i], &input, i == 0 ? 0 : 1,
                                     nodes, nodes[i], op);
    if (result < 0) return result;
    // Kept because the receiver has to be pointed at this graph's own source when live images are
    // started.
    if (i == 0) mStreamSource2D = op;
    if (i == 2) mLiveImageSink = dynamic_cast<CDPFSensorLiveImageCallbackSinkOperator*>(op);
  }
  if (mLiveImageSink != nullptr) mLiveImageSink->setLiveImageCallback(&onLiveImage);
  return 0;
}

// Builds the graph with the full set of connections from the table, whatever the sensor's settings
// are. The first start then takes out the nodes that are not needed.
int32_t CApiSensorDataProcessing::createTopology3D() {
  mTopology3D.reset(mContext.createTopology());
  if (!mTopology3D) return ApiErrorCode_NotSuccessful;
  for (uint32_t n = 0; n < NodeCount; ++n) {
    const SNodeSpec& spec = sNodes3D[n];
    // Five is the largest input count in the table, that of the basic packetizer. A row with more
    // inputs needs a larger array here.
    SInput inputs[5];
    for (uint32_t i = 0; i < spec.mInputCount; ++i)
      inputs[i] = SInput{spec.mInputs[i].mSource, spec.mInputs[i].mPort};
    const int32_t result = buildNode(*mTopology3D, spec.mName, spec.mOperator, inputs,
                                     spec.mInputCount, mNodes, mNodes[n], mOperators[n]);
    if (result < 0) return result;
    // mProducers mirrors what is really connected. It is filled only after buildNode has made the
    // connections, and routeInputs later compares against it to find what to change.
    for (uint32_t i = 0; i < spec.mInputCount; ++i)
      mProducers[n][i] = SProducer{spec.mInputs[i].mSource, spec.mInputs[i].mPort, true};
  }
  // The factor is fixed once; whether the filters apply at all is decided at each start by the
  // vertical subsampling switch.
  for (ENode scale : {ProfileScaleFilter, IntensityScaleFilter, LaserLineThicknessScaleFilter}) {
    if (auto* filter = dynamic_cast<CDPFSensorScaleFilterOperator*>(mOperators[scale]))
      filter->mFactor = sScaleFactor;
  }
  // Its intensity input is the multiplexer's (or a decoder's, the multiplexer passed by), which
  // feeds no other node.
  if (auto* multiply = dynamic_cast<CDPFIntensityLltMultiplyOperator*>(
          mOperators[IntensityLaserLineThicknessMultiplication]))
    multiply->mProductInPlace = true;
  // Also used by the destructor and waitUntilNoDelivery, which both cope with null should the
  // registered operator be of another type.
  mCallbackSink = dynamic_cast<CDPFSensorCallbackSinkOperator*>(mOperators[Callback]);
  if (mCallbackSink != nullptr) {
    mCallbackSink->setPilCallback(&onPILImage);
    mCallbackSink->setPointCloudCallback(&onPointCloudImage);
    mCallbackSink->setZilCallback(&onZILImage);
  }
  return 0;
}

// Translates the switches into operator settings without touching connections. For flags 0x021, a
// profile image and a Z map with intensity: intensity is on and thickness off, point cloud and Z
// map conversion both run, the basic packetizer runs for its profile plane only, and it is not the
// sole consumer of the profile or the rows.
void CApiSensorDataProcessing::writeSwitches(const SAcquisitionSwitches& s) {
  const unsigned f = s.mImageTypeFlags;
  const bool intensity = (f & 0x222) != 0;
  const bool thickness = (f & 0x444) != 0;
  setEnabled(mOperators[PILPacketDecoder], !s.mCandidateMode);
  setOutputs(mOperators[PILPacketDecoder], intensity, thickness);
  setEnabled(mOperators[PCOGPacketDecoder], s.mCandidateMode);
  // Only the metadata and a merge of exposures read the extended data.
  for (ENode node : {PILPacketDecoder, PCOGPacketDecoder}) {
    if (auto* decoder = dynamic_cast<ADPFSensorBlockDecoderOperator*>(mOperators[node]))
      decoder->mExtendedDataOutputEnabled = s.mMetaData || s.mMergesExposures;
  }
  // In candidate mode the planes first appear at the COG filter rather than at the decoder, so it
  // gets the same output flags as the PIL decoder. Both are set each time, so neither keeps a
  // value from an earlier run.
  setOutputs(mOperators[COGFilter], intensity, thickness);
  setOutputs(mOperators[MultiExposureMergeFilter], intensity, thickness);
  for (ENode node : {ProfileScaleFilter, IntensityScaleFilter, LaserLineThicknessScaleFilter})
    setEnabled(mOperators[node], s.mVerticalSubsampling);
  for (ENode node : {ProfileUpsampleFilter, IntensityUpsampleFilter, LLTUpsampleFilter})
    setEnabled(mOperators[node], s.mHorizontalSubsampling);
  setEnabled(mOperators[ExtendedDataToMetaData], s.mMetaData);
  setEnabled(mOperators[ProfileToPointCloud], (f & 0x770) != 0);
  setEnabled(mOperators[PointCloudToZIL], (f & 0x70) != 0);
  setOutputs(mOperators[PointCloudToZIL], intensity, thickness);
  // The basic packetizer serves profile images and point clouds. A pure Z map request such as 0x40
  // goes through the ZIL packetizer alone.
  setEnabled(mOperators[BasicPacketizer], (f & 0x707) != 0);
  // Point clouds read the profile the packetizer gets, Z maps the point cloud, intensity and
  // thickness too: it copies what another node reads.
  setSwitch(mOperators[BasicPacketizer], EDPFSensorSwitch::SoleConsumer, (f & 0x770) == 0);
  // For flags 0x100 the two differ: the point cloud conversion also reads the profile, so
  // SoleConsumer is off, but no Z map reads the other rows, so SoleConsumerOfRows is on.
  setSwitch(mOperators[BasicPacketizer], EDPFSensorSwitch::SoleConsumerOfRows, (f & 0x70) == 0);
  setPlanes(mOperators[BasicPacketizer], (f & 0x7) != 0, (f & 0x700) != 0, intensity, thickness,
            s.mMetaData);
  setEnabled(mOperators[ZILPacketizer], (f & 0x70) != 0);
  setSwitch(mOperators[ZILPacketizer], EDPFSensorSwitch::IntensityPlane, intensity);
  setSwitch(mOperators[ZILPacketizer], EDPFSensorSwitch::ThicknessPlane, thickness);
  setPlanes(mOperators[Callback], (f & 0x7) != 0, (f & 0x700) != 0, intensity, thickness,
            s.mMetaData);
}

// Finds the real producer of an input by walking upstream over the passed-by nodes. With flags
// 0x001, no subsampling and no merge, the packetizer's intensity input goes from the upsample
// filter over scale filter, merge output 1, multiplication and multiplexer to output 1 of the PIL
// decoder. The walk ends because each producer stands earlier in the table and the stream source
// is not passed by.
CApiSensorDataProcessing::SProducer CApiSensorDataProcessing::getRoutedProducer(
    ENode consumer, uint32_t port, const SAcquisitionSwitches& switches) {
  // A default SProducer means not connected. A node that is passed by loses its inputs too,
  // otherwise it would still receive samples nobody takes from it.
  if (!isSwitchedOn(consumer, switches) || isPassedBy(consumer, switches)) return SProducer();
  const auto* from = &sNodes3D[consumer].mInputs[port];
  while (isPassedBy(from->mSource, switches))
    from = &sNodes3D[from->mSource].mInputs[getPassedInput(from->mSource, from->mPort, switches)];
  return SProducer{from->mSource, from->mPort, true};
}

// Brings the 3D graph's connections to what the switches ask for, changing only the inputs that
// differ. The wanted state is worked out completely before the first change. Call it only while
// the session is stopped.
int32_t CApiSensorDataProcessing::routeInputs(const SAcquisitionSwitches& switches) {
  SProducer wanted[NodeCount][sMaxInputs];
  for (uint32_t n = 0; n < NodeCount; ++n) {
    for (uint32_t port = 0; port < sNodes3D[n].mInputCount; ++port)
      wanted[n][port] = getRoutedProducer(ENode(n), port, switches);
  }
  // Every input that changes is let go first: an input takes one producer at a time.
  for (int connect = 0; connect < 2; ++connect) {
    for (uint32_t n = 0; n < NodeCount; ++n) {
      for (uint32_t port = 0; port < sNodes3D[n].mInputCount; ++port) {
        SProducer& now = mProducers[n][port];
        const SProducer& next = wanted[n][port];
        // The first pass skips inputs that are not connected, the second those that still are. An
        // input moving to another producer is thus handled once in each pass, and one that is
        // merely dropped already equals its wanted state by the second.
        if (now == next || (connect != 0) == now.mConnected) continue;
        const SProducer& change = connect != 0 ? next : now;
        IDPFTopology::INode* producer = mNodes[change.mNode];
        IDPFTopology::INode* consumer = mNodes[n];
        if (producer == nullptr || consumer == nullptr) return ApiErrorCode_NotSuccessful;
        const int32_t result = connect != 0
                                   ? producer->connectOutput(change.mPort, consumer, port)
                                   : producer->disconnectOutput(change.mPort, consumer, port);
        if (result < 0) {
          ZQ_LOG_ERROR(getSetUpLogger())
              << (connect != 0 ? "Connecting " : "Disconnecting ") << sNodes3D[n].mName << " input "
              << port << " failed: " << result;
          return result;
        }
        // Recorded only after the call succeeded, so after a failure partway mProducers still
        // describes the real graph and the next start can carry on from there.
        now = connect != 0 ? next : SProducer();
      }
    }
  }
  return 0;
}

// Sizes the buffers by the packet length: a packet of 1000 profiles adds 2000 to the two
// constants, up to the cap. The sum is formed in 64 bits, because doubling a packet size of
// 2147483648 would wrap to 0 in 32 bits and slip under the cap.
void CApiSensorDataProcessing::writeProfilesInFlight(uint32_t packetSize) {
  // A steady stream keeps a few hundred profiles in flight, and a packet being filled with
  // the next ones behind it, and the graph holds some beside them; a larger backlog is left to
  // the pools' growth.
  const uint64_t count = std::min<uint64_t>(
      ADPFSensorOperator::sDefaultProfilesInFlight + 2ull * packetSize + sProfilesHeldBesideFlight,
      sMaxProfilesInFlight);
  // Covers the 3D operators only; the live image chain keeps its own sizes.
  for (IDPFOperator* op : mOperators) {
    if (ADPFSensorOperator* sensorOperator = asSensorOperator(op))
      sensorOperator->setProfilesInFlight(static_cast<uint32_t>(count));
  }
}

IDPFTopology* CApiSensorDataProcessing::selectTopology(unsigned imageTypeFlags) const {
  return (imageTypeFlags & sLiveImageFlag) != 0 ? mTopology2D.get() : mTopology3D.get();
}

// Has to choose by the same flag as selectTopology, or the receiver would feed a graph that is not
// running. Returns null if the operator is not a stream source.
CDPFSensorStreamSourceOperator* CApiSensorDataProcessing::getStreamSource(
    unsigned imageTypeFlags) const {
  IDPFOperator* source =
      (imageTypeFlags & sLiveImageFlag) != 0 ? mStreamSource2D : mOperators[StreamSource];
  return dynamic_cast<CDPFSensorStreamSourceOperator*>(source);
}

// Stops the session, reads the settings, writes switches and routes, selects the topology, starts
// it, and only then attaches the receiver, so that no packet arrives at a graph that is not
// running. Settings are taken over here alone: a change on the sensor during a run has no effect
// on the graph until the next start.
EApiErrorCode CApiSensorDataProcessing::startAcquisition() {
  if (!mSession || mSensor == nullptr) return ApiErrorCode_NotSuccessful;
  // A session whose last stop failed is still started: stopped first (the switches and routes
  // change only while it is), or nothing would start again.
  if (mSession->stop() < 0) return ApiErrorCode_NotSuccessful;
  // Every read first: a failing one leaves the switches as they were and starts nothing.
  EHorizontalSubsampling horizontal = EHorizontalSubsampling::Off;
  EVerticalSubsampling vertical = EVerticalSubsampling::Off;
  bool candidates = false;
  ZQ_MetaDataLevel level = ZQ_MetaDataLevel_Off;
  unsigned flags = 0;
  // Each read runs only if those before it succeeded, so result holds the first failure.
  EApiErrorCode result = mSensor->getActualSensorSubsampling(horizontal, vertical);
  if (result >= 0) result = mSensor->isPCOGModeEnabled(candidates);
  if (result >= 0) result = mSensor->getMetaDataLevel(level);
  if (result >= 0) result = mSensor->getAcquisitionImageTypeFlags(flags);
  if (result < 0) return result;
  // The merge reads these itself at its start: unread, it stays in the stream and decides.
  int exposures = 2;
  MultipleExposureMergeModeType mergeMode =
      MultipleExposureMergeModeType_HighAccuracy_Point_Selector;
  // The default is set again on failure, so that nothing a failed call may have left in the
  // variable counts.
  if (mSensor->getNumberOfExposureTimes(exposures) < 0) exposures = 2;
  if (mSensor->getMultiExposureMode(mergeMode) < 0)
    mergeMode = MultipleExposureMergeModeType_HighAccuracy_Point_Selector;
  SAcquisitionSwitches switches;
  switches.mImageTypeFlags = flags;
  switches.mCandidateMode = candidates;
  switches.mHorizontalSubsampling = horizontal != EHorizontalSubsampling::Off;
  switches.mVerticalSubsampling = vertical != EVerticalSubsampling::Off;
  switches.mMetaData = level != ZQ_MetaDataLevel_Off;
  // The merge hands one exposure's samples on as they came.
  switches.mMergesExposures = exposures > 1 && mergeMode != MultipleExposureMergeModeType_No_Merge;
  writeSwitches(switches);
  // For live images the 3D connections are left as they are; mProducers still matches them, so a
  // later 3D start finds the right differences.
  if ((flags & sLiveImageFlag) == 0 && routeInputs(switches) < 0) return ApiErrorCode_NotSuccessful;
  uint32_t packetSize = 0;
  // An unreadable packet size does not prevent the start; the operators then keep the sizes they
  // had.
  if (mSensor->getPacketSize(packetSize) >= 0) writeProfilesInFlight(packetSize);
  if (mSession->setTopology(selectTopology(flags)) < 0) return ApiErrorCode_NotSuccessful;
  if (mSession->start() < 0) {
    (void)mSession->stop();
    return ApiErrorCode_NotSuccessful;
  }
  // The receiver feeds the running topology's source from now on.
  if (mSensor->getDeviceClient().setStreamListener(0, getStreamSource(flags)) < 0) {
    (void)mSession->stop();
    // Without a listener the started session would run with no input, so it is stopped before the
    // failure is reported.
    return ApiErrorCode_NotSuccessful;
  }
  return ApiErrorCode_Success;
}

// With detach false the receiver keeps the source as its listener and only the session is stopped.
// A failure to detach is ignored, so that the session is stopped in either case.
EApiErrorCode CApiSensorDataProcessing::stopAcquisition(bool detach) {
  if (!mSession) return ApiErrorCode_NotSuccessful;
  // No packet reaches the source once the receiver lets go of it (it waits for one in hand).
  if (detach && mSensor != nullptr) (void)mSensor->getDeviceClient().setStreamListener(0, nullptr);
  const int32_t result = mSession->stop();
  return result < 0 ? ApiErrorCode_NotSuccessful : ApiErrorCode_Success;
}

// Both sinks are asked, whichever graph ran last. Stopping the session is not enough, since the
// callback sink delivers from a task of its own.
void CApiSensorDataProcessing::waitUntilNoDelivery() {
  if (mCallbackSink != nullptr) mCallbackSink->waitUntilNoDelivery();
  if (mLiveImageSink != nullptr) mLiveImageSink->waitUntilNoDelivery();
}

// Passes a profile image on to the user's callback. The buffers are not copied here, and the const
// casts only satisfy the callback's parameter types. The delegate's result is dropped, so the sink
// gets 0 whatever the user's code returned.
int CApiSensorDataProcessing::onPILImage(CApiSensor* sensor, int xOrigin, const SSize2I& size,
                                         const uint16_t* profile, const uint16_t* intensity,
                                         const uint16_t* thickness, const void* metadata,
                                         unsigned metadataSize) {
  if (sensor == nullptr) return 0;
  // The type follows from which planes are present. Thickness counts only next to intensity,
  // though its pointer is passed on either way.
  const ImageDataType type = intensity != nullptr && thickness != nullptr
                                 ? ImageDataType_ProfileIntensityLaserLineThickness
                             : intensity != nullptr ? ImageDataType_ProfileIntensity
                                                    : ImageDataType_Profile;
  (void)sensor->getDelegates().invokePilImageCallback(
      sensor->getSensorRecord(), type, xOrigin, size.mHeight, size.mWidth,
      const_cast<unsigned short*>(profile), const_cast<unsigned short*>(intensity),
      const_cast<unsigned short*>(thickness), static_cast<int>(metadataSize),
      const_cast<void*>(metadata));
  ZQ_LOG_INFO(sensor->getLogger())
      << "PIL image with size: " << size.mWidth << " x " << size.mHeight;
  return 0;
}

// Unlike the other two 3D callbacks, this one reports a fixed type, so the receiver tells optional
// planes by their pointers. The delegate takes the total number of points and the number of rows:
// 2048 by 1000 gives 2048000 and 1000.
int CApiSensorDataProcessing::onPointCloudImage(CApiSensor* sensor, const SSize2I& size,
                                                const ZQ_3DPOINT* points, const uint16_t* intensity,
                                                const uint16_t* thickness, const void* metadata,
                                                unsigned metadataSize) {
  if (sensor == nullptr) return 0;
  (void)sensor->getDelegates().invokePointCloudCallback(
      sensor->getSensorRecord(), ImageDataType_PointCloud,
      static_cast<unsigned>(size.mWidth) * static_cast<unsigned>(size.mHeight),
      static_cast<unsigned>(size.mHeight), const_cast<ZQ_3DPOINT*>(points),
      const_cast<unsigned short*>(intensity), const_cast<unsigned short*>(thickness), nullptr,
      nullptr, metadataSize, const_cast<void*>(metadata));
  ZQ_LOG_INFO(sensor->getLogger())
      << "Point cloud image with size: " << size.mWidth << " x " << size.mHeight;
  return 0;
}

// The delegate expects the vertical resolution before the lateral one, the reverse of this
// parameter order, and both are floats, so the compiler would not notice a mix-up. Metadata is not
// passed on for Z maps: the delegate gets 0 and null.
int CApiSensorDataProcessing::onZILImage(CApiSensor* sensor, const SSize2I& size,
                                         float lateralResolution, float verticalResolution,
                                         float lateralOrigin, const uint16_t* z,
                                         const uint16_t* intensity, const uint16_t* thickness,
                                         const void*, unsigned) {
  if (sensor == nullptr) return 0;
  const ImageDataType type = intensity != nullptr && thickness != nullptr
                                 ? ImageDataType_ZMapIntensityLaserLineThickness
                             : intensity != nullptr ? ImageDataType_ZMapIntensity
                                                    : ImageDataType_ZMap;
  (void)sensor->getDelegates().invokeZilImageCallback(
      sensor->getSensorRecord(), type, size.mHeight, size.mWidth, verticalResolution,
      lateralResolution, const_cast<unsigned short*>(z), const_cast<unsigned short*>(intensity),
      const_cast<unsigned short*>(thickness), lateralOrigin, 0, nullptr);
  ZQ_LOG_INFO(sensor->getLogger())
      << "ZIL image with size: " << size.mWidth << " x " << size.mHeight;
  return 0;
}

// Height goes before width here as well, and of the rectangle's position only mX is handed on.
int CApiSensorDataProcessing::onLiveImage(CApiSensor* sensor, const SRectI& rectangle,
                                          const uint8_t* image) {
  if (sensor == nullptr) return 0;
  (void)sensor->getDelegates().invokeLiveImageCallback(
      sensor->getSensorRecord(), ImageDataType_LiveImage, rectangle.mX, rectangle.mHeight,
      rectangle.mWidth, const_cast<unsigned char*>(image));
  ZQ_LOG_INFO(sensor->getLogger())
      << "Live image with size: " << rectangle.mWidth << " x " << rectangle.mHeight;
  return 0;
}

}  // namespace zq
