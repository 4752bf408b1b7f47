#pragma once
// The data side of one sensor: its own operator context with the sensor's sample types and
// operators, the 2D topology (live images) and the 3D topology (profiles, point clouds, height
// maps) built once, and the session that runs one of them while an acquisition is active.
// Before each start it switches the 3D operators from the acquisition settings; the sinks hand
// their results to the static delivery functions, which call the host's callbacks.
// Threading: initialize, startAcquisition and stopAcquisition on the sensor's operation thread
// (under the sensor mutex, or before the sensor is shared); the delivery functions run on the
// sinks' tasks and only read what does not change while the sensor exists. stopAcquisition does
// not wait for a delivery in progress; waitUntilNoDelivery does (at once from inside one), and
// is called without the sensor mutex, which a callback may be waiting for. Packets queued for
// delivery when the acquisition stops are dropped.

#include <cstdint>
#include <memory>

#include "api_manager/sensor/data_processing/operators/sink/zq_dpf_sensor_callback_sink_operator.h"
#include "api_manager/sensor/data_processing/zq_dpf_sensor_sample_types.h"
#include "zq/data_processing/zq_dpf_context.h"
#include "zq/data_processing/zq_dpf_session.h"
#include "zq/data_processing/zq_dpf_topology.h"
#include "zq_api.h"

namespace zq {

class CApiSensor;
class CApiSensorDecoderEnvironment;
class CDPFSensorLiveImageCallbackSinkOperator;
class CDPFSensorStreamSourceOperator;

class CApiSensorDataProcessing {
 public:
  // The nodes of the 3D topology, in creation (and start) order.
  enum ENode : uint32_t {
    StreamSource,
    PILPacketDecoder,
    PCOGPacketDecoder,
    PCOGToCOG,
    COGArchiver,
    COGFilter,
    ProfileMultiplexer,
    IntensityMultiplexer,
    LaserLineThicknessMultiplexer,
    ExtendedDataMultiplexer,
    IntensityLaserLineThicknessMultiplication,
    ProfileOutlierRemovalFilter,
    ProfileGuidedFilter,
    MultiExposureMergeFilter,
    ProfileScaleFilter,
    IntensityScaleFilter,
    LaserLineThicknessScaleFilter,
    ProfileUpsampleFilter,
    IntensityUpsampleFilter,
    LLTUpsampleFilter,
    ExtendedDataToMetaData,
    ProfileToPointCloud,
    PointCloudToZIL,
    BasicPacketizer,
    ZILPacketizer,
    Callback,
    NodeCount
  };

  // What the switches of a start are made of.
  struct SAcquisitionSwitches {
    unsigned mImageTypeFlags = 0;
    bool mCandidateMode = false;
    bool mHorizontalSubsampling = false;
    bool mVerticalSubsampling = false;
    bool mMetaData = false;
    // More than one exposure to merge: the merge takes part (else it is passed by).
    bool mMergesExposures = false;
  };

  static constexpr uint16_t sScaleFactor = 2;
  // Inputs of a 3D node at most.
  static constexpr uint32_t sMaxInputs = 5;
  // The most profiles in flight the pools are made for at start.
  static constexpr uint32_t sMaxProfilesInFlight = 512;
  // Profiles the graph holds beside those in flight: the decoder's building buffers, samples
  // still referenced from the channels between nodes, the packet in delivery.
  static constexpr uint32_t sProfilesHeldBesideFlight = 64;

  // sensor: null builds the graphs without a sensor (the operators then start without settings).
  explicit CApiSensorDataProcessing(CApiSensor* sensor, const SDPFEnvironment& environment = {});
  ~CApiSensorDataProcessing();
  CApiSensorDataProcessing(const CApiSensorDataProcessing&) = delete;
  CApiSensorDataProcessing& operator=(const CApiSensorDataProcessing&) = delete;

  // Registers the types and operators, builds both topologies; the first failure is returned
  // (a refused registration too) as ApiErrorCode_NotSuccessful or the registry's code.
  int32_t initialize();
  // Stops a session a failed stop left started, reads the switches from the sensor, writes
  // them, starts the topology of the flags and gives the receiver its stream source.
  EApiErrorCode startAcquisition();
  // Detaches the stream source from the receiver (not on a lost connection, whose receivers go
  // with it) and stops the session; ApiErrorCode_NotSuccessful when a node did not stop in time
  // (detached all the same).
  EApiErrorCode stopAcquisition(bool detach = true);
  // Until no host callback of this sensor runs, unless the caller is that callback.
  void waitUntilNoDelivery();

  // Writes every switch of the 3D topology.
  void writeSwitches(const SAcquisitionSwitches& switches);
  // Connects the inputs of the operators that drop all they get while switched off only while
  // they are on (the decoder of the other mode, point clouds, Z maps, metadata): a switched-off
  // consumer's channel would hold samples, and the producers' buffers, as long as its node
  // lags. Nodes that would hand every sample on unchanged (multiplexers, a merge of one
  // exposure, scale and upsample filters switched off) are passed by: their producers feed
  // their consumers. While stopped; the first failure is returned.
  int32_t routeInputs(const SAcquisitionSwitches& switches);
  // Sizes the 3D operators' pools for packets of packetSize profiles.
  void writeProfilesInFlight(uint32_t packetSize);
  // The 2D topology for the live image, else the 3D topology.
  IDPFTopology* selectTopology(unsigned imageTypeFlags) const;
  IDPFTopology* getTopology2D() const { return mTopology2D.get(); }
  IDPFTopology* getTopology3D() const { return mTopology3D.get(); }
  IDPFOperator* getOperator(ENode node) const { return mOperators[node]; }
  static const char* getNodeName(ENode node);
  CDPFSensorStreamSourceOperator* getStreamSource(unsigned imageTypeFlags) const;

  // Result delivery, from the sinks' tasks; nothing happens without a sensor.
  static int onPILImage(CApiSensor* sensor, int xOrigin, const SSize2I& size,
                        const uint16_t* profile, const uint16_t* intensity,
                        const uint16_t* thickness, const void* metadata, unsigned metadataSize);
  static int onPointCloudImage(CApiSensor* sensor, const SSize2I& size, const ZQ_3DPOINT* points,
                               const uint16_t* intensity, const uint16_t* thickness,
                               const void* metadata, unsigned metadataSize);
  static int onZILImage(CApiSensor* sensor, const SSize2I& size, float lateralResolution,
                        float verticalResolution, float lateralOrigin, const uint16_t* z,
                        const uint16_t* intensity, const uint16_t* thickness, const void* metadata,
                        unsigned metadataSize);
  static int onLiveImage(CApiSensor* sensor, const SRectI& rectangle, const uint8_t* image);

 private:
  struct SInput {
    ENode mSource;
    uint32_t mPort;
  };
  // What feeds an input of the 3D topology.
  struct SProducer {
    ENode mNode = StreamSource;
    uint32_t mPort = 0;
    bool mConnected = false;
    bool operator==(const SProducer& other) const {
      return mConnected == other.mConnected &&
             (!mConnected || (mNode == other.mNode && mPort == other.mPort));
    }
  };
  // The producer routeInputs gives the input under these switches.
  static SProducer getRoutedProducer(ENode consumer, uint32_t port,
                                     const SAcquisitionSwitches& switches);
  // Creates the operator by its registered name, hands it the sensor, places it in a node and
  // connects its inputs.
  int32_t buildNode(IDPFTopology& topology, const char* nodeName, const char* operatorName,
                    const SInput* inputs, uint32_t inputCount, IDPFTopology::INode** nodes,
                    IDPFTopology::INode*& node, IDPFOperator*& op);
  int32_t createTopology2D();
  int32_t createTopology3D();

  CApiSensor* const mSensor;
  CDPFContext mContext;
  std::unique_ptr<IDPFSession> mSession;
  std::unique_ptr<IDPFTopology> mTopology2D;
  std::unique_ptr<IDPFTopology> mTopology3D;
  IDPFOperator* mStreamSource2D = nullptr;
  IDPFTopology::INode* mNodes[NodeCount] = {};
  // What feeds each input of the 3D topology now.
  SProducer mProducers[NodeCount][sMaxInputs] = {};
  IDPFOperator* mOperators[NodeCount] = {};
  CDPFSensorCallbackSinkOperator* mCallbackSink = nullptr;
  CDPFSensorLiveImageCallbackSinkOperator* mLiveImageSink = nullptr;
  // What the decoders read of the sensor; null without one.
  std::unique_ptr<CApiSensorDecoderEnvironment> mDecoderEnvironment;
};

}  // namespace zq
