/*
 * Checks how one sensor data-processing object is set up for an acquisition: which operator
 * switches it writes, which topology it selects and which node inputs it wires. Each test
 * initializes its own object without a sensor and drives it with a switches struct, reusing that
 * object across configurations, so a setting left over from an earlier pass shows as a failure.
 * The first test reads switches back from the operators. The other two let routeInputs rewire the
 * 3D topology after writeSwitches, then probe single links and restore them, so that probing does
 * not change what later steps see. Nodes are addressed by ENode value used as an index, which
 * relies on the enumeration order the tests assert.
 */
#include "api_manager/sensor/zq_api_sensor_data_processing.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "api_manager/sensor/data_processing/operators/pil/zq_dpf_sensor_pil_packet_decoder_operator.h"
#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_sensor_scale_filter_operator.h"
#include "zq/data_processing/zq_dpf_status.h"

namespace zq {
namespace {

using ENode = CApiSensorDataProcessing::ENode;
using S = EDPFSensorSwitch;

// The switches a start writes, read back from the operators of the built 3D topology, for four
// image types (metadata on, no candidates, no subsampling).
TEST(ApiSensorDataProcessingTest, TheSwitchTableOverTheBuiltTopology) {
  CApiSensorDataProcessing processing(nullptr);
  ASSERT_EQ(processing.initialize(), 0);
  std::vector<std::string> names;
  // The caller owns the enumerator, hence the unique_ptr.
  std::unique_ptr<IDPFTopology::IEnumerator> nodes(processing.getTopology3D()->getEnumerator());
  for (nodes->reset(); nodes->isValid(); nodes->next())
    names.push_back(nodes->getNode()->getName());
  // Fatal, because the loop below casts each index to an ENode, and a longer list would yield
  // values beyond the nodes.
  ASSERT_EQ(names.size(), static_cast<size_t>(CApiSensorDataProcessing::NodeCount));
  for (uint32_t n = 0; n < names.size(); ++n)
    EXPECT_EQ(names[n], CApiSensorDataProcessing::getNodeName(static_cast<ENode>(n)));

  // The concrete type is needed to read the decoder's own fields further down. The pointer stays
  // in use across all later writeSwitches calls, which change this same operator.
  auto* pil = dynamic_cast<CDPFSensorPILPacketDecoderOperator*>(
      processing.getOperator(ENode::PILPacketDecoder));
  ASSERT_NE(pil, nullptr);
  // Position f here selects column f of mOn in the table below.
  const unsigned flags[] = {0x7, 0x707, 0x777, 0x1000};
  struct SRow {
    ENode mNode;
    S mSwitch;
    bool mOn[4];
  };
  // Read a row across the flags: PointCloudToZIL's Enabled {0, 0, 1, 0} is on for 0x777 alone,
  // while ProfileToPointCloud's {0, 1, 1, 0} is on for 0x707 and 0x777. Output and plane switches
  // are set independently of Enabled: ZILPacketizer has ThicknessPlane on for 0x7 although the
  // node itself is off.
  const SRow rows[] = {
      {ENode::PILPacketDecoder, S::Enabled, {1, 1, 1, 1}},
      {ENode::PILPacketDecoder, S::IntensityOutput, {1, 1, 1, 0}},
      {ENode::PILPacketDecoder, S::ThicknessOutput, {1, 1, 1, 0}},
      {ENode::PCOGPacketDecoder, S::Enabled, {0, 0, 0, 0}},
      {ENode::COGFilter, S::IntensityOutput, {1, 1, 1, 0}},
      {ENode::MultiExposureMergeFilter, S::ThicknessOutput, {1, 1, 1, 0}},
      {ENode::ProfileScaleFilter, S::Enabled, {0, 0, 0, 0}},
      {ENode::LLTUpsampleFilter, S::Enabled, {0, 0, 0, 0}},
      {ENode::ExtendedDataToMetaData, S::Enabled, {1, 1, 1, 1}},
      {ENode::ProfileToPointCloud, S::Enabled, {0, 1, 1, 0}},
      {ENode::PointCloudToZIL, S::Enabled, {0, 0, 1, 0}},
      {ENode::PointCloudToZIL, S::IntensityOutput, {1, 1, 1, 0}},
      {ENode::BasicPacketizer, S::Enabled, {1, 1, 1, 0}},
      {ENode::BasicPacketizer, S::ProfilePlane, {1, 1, 1, 0}},
      {ENode::BasicPacketizer, S::PointCloudPlane, {0, 1, 1, 0}},
      {ENode::BasicPacketizer, S::IntensityPlane, {1, 1, 1, 0}},
      {ENode::BasicPacketizer, S::MetaDataPlane, {1, 1, 1, 1}},
      {ENode::BasicPacketizer, S::SoleConsumer, {1, 0, 0, 1}},
      {ENode::BasicPacketizer, S::SoleConsumerOfRows, {1, 1, 0, 1}},
      {ENode::ZILPacketizer, S::Enabled, {0, 0, 1, 0}},
      {ENode::ZILPacketizer, S::ThicknessPlane, {1, 1, 1, 0}},
      {ENode::Callback, S::ProfilePlane, {1, 1, 1, 0}},
      {ENode::Callback, S::PointCloudPlane, {0, 1, 1, 0}},
      {ENode::Callback, S::ThicknessPlane, {1, 1, 1, 0}},
      {ENode::Callback, S::ZPlane, {1, 1, 1, 1}},
  };
  // The same operators are written four times, so switches must also be cleared:
  // ProfileToPointCloud, on for 0x777, has to read off again for 0x1000.
  for (int f = 0; f < 4; ++f) {
    SCOPED_TRACE(flags[f]);
    // A new struct for each pass, so the fields not set here keep their defaults.
    CApiSensorDataProcessing::SAcquisitionSwitches switches;
    switches.mImageTypeFlags = flags[f];
    switches.mMetaData = true;
    processing.writeSwitches(switches);
    for (const SRow& row : rows) {
      SCOPED_TRACE(CApiSensorDataProcessing::getNodeName(row.mNode));
      // getSwitch belongs to the common operator base, so one cast serves every row whatever the
      // concrete operator is.
      auto* op = dynamic_cast<ADPFSensorOperator*>(processing.getOperator(row.mNode));
      ASSERT_NE(op, nullptr);
      EXPECT_EQ(op->getSwitch(row.mSwitch), row.mOn[f]) << static_cast<int>(row.mSwitch);
    }
    // The decoder keeps its output switches as fields of its own.
    EXPECT_EQ(pil->mIntensityOutputEnabled, flags[f] != 0x1000);
    EXPECT_TRUE(pil->mOperatorEnabled);
    EXPECT_TRUE(pil->mExtendedDataOutputEnabled);
    EXPECT_EQ(processing.selectTopology(flags[f]),
              flags[f] == 0x1000 ? processing.getTopology2D() : processing.getTopology3D());
  }
  auto* scale = dynamic_cast<CDPFSensorScaleFilterOperator*>(
      processing.getOperator(ENode::IntensityScaleFilter));
  ASSERT_NE(scale, nullptr);
  // The factor is already 2 although no pass so far asked for subsampling; whether the filter
  // scales is told by mEnabled, checked below.
  EXPECT_EQ(scale->mFactor, 2);

  // Candidates and subsampling move the decoders and the row filters.
  CApiSensorDataProcessing::SAcquisitionSwitches candidates;
  // mMetaData and mMergesExposures are left at their defaults, which the extended data expectation
  // below depends on.
  candidates.mImageTypeFlags = 0x1;
  candidates.mCandidateMode = true;
  candidates.mHorizontalSubsampling = true;
  candidates.mVerticalSubsampling = true;
  processing.writeSwitches(candidates);
  EXPECT_FALSE(pil->mOperatorEnabled);
  // Neither metadata nor a merge: nobody reads the extended data.
  EXPECT_FALSE(pil->mExtendedDataOutputEnabled);
  EXPECT_TRUE(dynamic_cast<ADPFSensorOperator*>(processing.getOperator(ENode::PCOGPacketDecoder))
                  ->getSwitch(S::Enabled));
  EXPECT_TRUE(scale->mEnabled);
  EXPECT_TRUE(
      dynamic_cast<ADPFSensorOperator*>(processing.getOperator(ENode::ProfileUpsampleFilter))
          ->getSwitch(S::Enabled));
  EXPECT_FALSE(
      dynamic_cast<ADPFSensorOperator*>(processing.getOperator(ENode::ExtendedDataToMetaData))
          ->getSwitch(S::Enabled));
}

// The 3D topology's nodes in their order, which is ENode's.
std::vector<IDPFTopology::INode*> nodesOf(CApiSensorDataProcessing& processing) {
  // The result is indexed by ENode. The nodes belong to the topology and not to the enumerator,
  // which is gone on return, so the pointers are good only as long as processing lives.
  std::vector<IDPFTopology::INode*> nodes;
  std::unique_ptr<IDPFTopology::IEnumerator> all(processing.getTopology3D()->getEnumerator());
  for (all->reset(); all->isValid(); all->next()) nodes.push_back(all->getNode());
  return nodes;
}

// A producer's output feeding a consumer's input port.
struct SLink {
  ENode mProducer;
  uint32_t mOutput;
  ENode mConsumer;
  uint32_t mPort;
};

// Consumers that drop all they get while switched off have no input channel then: a lagging
// node's channel would hold the producers' buffers. Each input is probed by connecting it
// again (refused while connected) and undoing what the probe connected.
TEST(ApiSensorDataProcessingTest, SwitchedOffConsumersAreLeftWithoutInputs) {
  CApiSensorDataProcessing processing(nullptr);
  ASSERT_EQ(processing.initialize(), 0);
  const std::vector<IDPFTopology::INode*> nodes = nodesOf(processing);
  // Guards the unchecked nodes[...] lookups in the lambda below.
  ASSERT_EQ(nodes.size(), static_cast<size_t>(CApiSensorDataProcessing::NodeCount));
  const SLink inputs[] = {
      {ENode::StreamSource, 0, ENode::PILPacketDecoder, 0},
      {ENode::StreamSource, 0, ENode::PCOGPacketDecoder, 0},
      {ENode::ProfileUpsampleFilter, 0, ENode::ProfileToPointCloud, 0},
      {ENode::ProfileToPointCloud, 0, ENode::PointCloudToZIL, 0},
      {ENode::LLTUpsampleFilter, 0, ENode::PointCloudToZIL, 2},
      {ENode::MultiExposureMergeFilter, 3, ENode::ExtendedDataToMetaData, 0},
      // A multiplexer is always passed by; the packetizer always has a profile producer.
      {ENode::PILPacketDecoder, 0, ENode::ProfileMultiplexer, 0},
      {ENode::ProfileUpsampleFilter, 0, ENode::BasicPacketizer, 0},
  };
  // Tells whether the consumer's port is taken by any producer, not whether the named one feeds
  // it. With 0x7 and metadata, BasicPacketizer's port 0 counts as connected here, while the next
  // test finds ProfileGuidedFilter, not ProfileUpsampleFilter, feeding it.
  auto connected = [&](const SLink& input) {
    IDPFTopology::INode* producer = nodes[input.mProducer];
    IDPFTopology::INode* consumer = nodes[input.mConsumer];
    const int32_t probe = producer->connectOutput(input.mOutput, consumer, input.mPort);
    if (probe == DPFStatusInputConnected) return true;
    // Non-fatal checks, since a fatal assertion cannot be used in a lambda that returns a value.
    EXPECT_EQ(probe, 0);
    // Without this undo the probe itself would leave the input connected, and the routing of the
    // next case would start from a wrong state.
    EXPECT_EQ(producer->disconnectOutput(input.mOutput, consumer, input.mPort), 0);
    return false;
  };
  struct SCase {
    unsigned mFlags;
    bool mCandidates;
    bool mMetaData;
    // Entry k is the expectation for inputs[k]; both arrays must keep the same length, as the loop
    // below runs over inputs.
    bool mConnected[8];
  };
  // In an order that switches every routed input off and on again.
  const SCase cases[] = {
      {0x7, false, true, {1, 0, 0, 0, 0, 1, 0, 1}},
      {0x707, false, false, {1, 0, 1, 0, 0, 0, 0, 1}},
      {0x777, true, false, {0, 1, 1, 1, 1, 0, 0, 1}},
      {0x7, false, true, {1, 0, 0, 0, 0, 1, 0, 1}},
      {0x70, true, true, {0, 1, 1, 1, 1, 1, 0, 1}},
  };
  // The fourth case repeats the first after two different ones, so it must give the same row
  // again: decoder input 0 back on PILPacketDecoder, the point cloud inputs dropped.
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << std::hex << c.mFlags << (c.mCandidates ? " candidates" : ""));
    CApiSensorDataProcessing::SAcquisitionSwitches switches;
    switches.mImageTypeFlags = c.mFlags;
    switches.mCandidateMode = c.mCandidates;
    switches.mMetaData = c.mMetaData;
    processing.writeSwitches(switches);
    ASSERT_EQ(processing.routeInputs(switches), 0);
    for (size_t k = 0; k < sizeof(inputs) / sizeof(inputs[0]); ++k) {
      SCOPED_TRACE(CApiSensorDataProcessing::getNodeName(inputs[k].mConsumer));
      EXPECT_EQ(connected(inputs[k]), c.mConnected[k]);
    }
  }
}

// Nodes that would hand every sample on unchanged are passed by: which producer feeds an input
// follows the decoder in use, the exposures and the subsampling, and switches back. Each pair
// is probed by disconnecting it (refused unless connected) and connecting it again.
TEST(ApiSensorDataProcessingTest, PassThroughNodesArePassedByAndTakeBackTheirPlace) {
  CApiSensorDataProcessing processing(nullptr);
  ASSERT_EQ(processing.initialize(), 0);
  const std::vector<IDPFTopology::INode*> nodes = nodesOf(processing);
  ASSERT_EQ(nodes.size(), static_cast<size_t>(CApiSensorDataProcessing::NodeCount));
  // Some pairs compete for one input, such as the first two for port 0 of
  // ProfileOutlierRemovalFilter, so at most one of them may be expected in a case.
  const SLink pairs[] = {
      {ENode::PILPacketDecoder, 0, ENode::ProfileOutlierRemovalFilter, 0},
      {ENode::COGFilter, 0, ENode::ProfileOutlierRemovalFilter, 0},
      {ENode::PILPacketDecoder, 2, ENode::IntensityLaserLineThicknessMultiplication, 1},
      {ENode::PILPacketDecoder, 2, ENode::BasicPacketizer, 3},
      {ENode::ProfileGuidedFilter, 0, ENode::BasicPacketizer, 0},
      {ENode::ProfileGuidedFilter, 0, ENode::MultiExposureMergeFilter, 0},
      {ENode::MultiExposureMergeFilter, 0, ENode::ProfileScaleFilter, 0},
      {ENode::ProfileScaleFilter, 0, ENode::ProfileToPointCloud, 0},
      {ENode::ProfileUpsampleFilter, 0, ENode::BasicPacketizer, 0},
      {ENode::IntensityLaserLineThicknessMultiplication, 0, ENode::IntensityUpsampleFilter, 0},
      {ENode::PILPacketDecoder, 3, ENode::ExtendedDataToMetaData, 0},
      {ENode::PCOGPacketDecoder, 1, ENode::ExtendedDataToMetaData, 0},
      {ENode::COGFilter, 2, ENode::PointCloudToZIL, 2},
  };
  // A compile-time constant, because it is also the bound of mFeeds.
  constexpr size_t sPairs = sizeof(pairs) / sizeof(pairs[0]);
  auto feeds = [&](const SLink& pair) {
    IDPFTopology::INode* producer = nodes[pair.mProducer];
    IDPFTopology::INode* consumer = nodes[pair.mConsumer];
    // Disconnecting succeeds only for this very producer and port, so unlike a connect probe it
    // identifies who feeds the input. A successful probe has broken the link, hence the reconnect.
    if (producer->disconnectOutput(pair.mOutput, consumer, pair.mPort) != 0) return false;
    EXPECT_EQ(producer->connectOutput(pair.mOutput, consumer, pair.mPort), 0);
    return true;
  };
  struct SCase {
    unsigned mFlags;
    bool mCandidates;
    bool mMetaData;
    bool mMerge;
    bool mVertical;
    bool mHorizontal;
    // Entry k belongs to pairs[k]. A pair added without a value in a case is silently expected to
    // be unconnected, as missing initializers become false.
    bool mFeeds[sPairs];
  };
  // In the second case, merge and vertical subsampling put both nodes into the chain:
  // ProfileGuidedFilter feeds MultiExposureMergeFilter, that feeds ProfileScaleFilter, and that
  // feeds ProfileToPointCloud. In the first case none of these links exists and
  // ProfileGuidedFilter feeds BasicPacketizer directly.
  const SCase cases[] = {
      {0x7, false, true, false, false, false, {1, 0, 1, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0}},
      {0x707, false, false, true, true, false, {1, 0, 1, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0}},
      {0x7, true, false, false, false, true, {0, 1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0}},
      {0x7, false, true, false, false, false, {1, 0, 1, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0}},
      {0x70, true, true, false, false, false, {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 1}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << std::hex << c.mFlags << (c.mCandidates ? " candidates" : "")
                 << (c.mMerge ? " merge" : "") << (c.mVertical ? " vertical" : "")
                 << (c.mHorizontal ? " horizontal" : ""));
    CApiSensorDataProcessing::SAcquisitionSwitches switches;
    switches.mImageTypeFlags = c.mFlags;
    switches.mCandidateMode = c.mCandidates;
    switches.mMetaData = c.mMetaData;
    switches.mMergesExposures = c.mMerge;
    switches.mVerticalSubsampling = c.mVertical;
    switches.mHorizontalSubsampling = c.mHorizontal;
    processing.writeSwitches(switches);
    // Fatal, since after a failed routing the links probed below would say nothing about this
    // case.
    ASSERT_EQ(processing.routeInputs(switches), 0);
    for (size_t k = 0; k < sPairs; ++k) {
      SCOPED_TRACE(testing::Message()
                   << CApiSensorDataProcessing::getNodeName(pairs[k].mProducer) << " -> "
                   << CApiSensorDataProcessing::getNodeName(pairs[k].mConsumer));
      EXPECT_EQ(feeds(pairs[k]), c.mFeeds[k]);
    }
  }
}

}  // namespace
}  // namespace zq
