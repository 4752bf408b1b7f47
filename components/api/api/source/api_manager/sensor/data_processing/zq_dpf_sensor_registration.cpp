/*
 * Offers the sensor's sample types and operators to a context, going through one table for each.
 * The types come from getDPFSensorSampleTypes, the operators from the constant sOperators, whose
 * rows pair a name and a description with the class's create function. Neither registering
 * function calls the other or undoes what it registered, so the caller runs both and has to deal
 * with a partly filled context after a failure. getDPFSensorOperatorNames needs no context: it
 * hands out a second list of the same names, which is kept equal to sOperators by hand.
 */
#include "api_manager/sensor/data_processing/zq_dpf_sensor_registration.h"

#include "api_manager/sensor/data_processing/operators/live_image/zq_dpf_sensor_live_image_callback_sink_operator.h"
#include "api_manager/sensor/data_processing/operators/live_image/zq_dpf_sensor_live_image_packet_decoder_operator.h"
#include "api_manager/sensor/data_processing/operators/metadata/zq_dpf_sensor_extended_data_to_meta_data_operator.h"
#include "api_manager/sensor/data_processing/operators/multiplexer/zq_dpf_extended_data_multiplexer_operator.h"
#include "api_manager/sensor/data_processing/operators/multiplexer/zq_dpf_intensity_multiplexer_operator.h"
#include "api_manager/sensor/data_processing/operators/multiplexer/zq_dpf_laser_line_thickness_multiplexer_operator.h"
#include "api_manager/sensor/data_processing/operators/multiplexer/zq_dpf_profile_multiplexer_operator.h"
#include "api_manager/sensor/data_processing/operators/packetizer/zq_dpf_sensor_basic_packetizer_operator.h"
#include "api_manager/sensor/data_processing/operators/packetizer/zq_dpf_sensor_zil_packetizer_operator.h"
#include "api_manager/sensor/data_processing/operators/pcog/zq_dpf_sensor_cog_archiver_operator.h"
#include "api_manager/sensor/data_processing/operators/pcog/zq_dpf_sensor_cog_filter_operator.h"
#include "api_manager/sensor/data_processing/operators/pcog/zq_dpf_sensor_raw_pcog_packet_decoder_operator.h"
#include "api_manager/sensor/data_processing/operators/pcog/zq_dpf_sensor_raw_pcog_to_cog_operator.h"
#include "api_manager/sensor/data_processing/operators/pil/zq_dpf_sensor_pil_packet_decoder_operator.h"
#include "api_manager/sensor/data_processing/operators/point_cloud/zq_dpf_sensor_point_cloud_to_zil_operator.h"
#include "api_manager/sensor/data_processing/operators/point_cloud/zq_dpf_sensor_profile_to_point_cloud_operator.h"
#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_intensity_llt_multiply_operator.h"
#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_profile_guided_filter_operator.h"
#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_profile_outlier_removal_filter_operator.h"
#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_sensor_crop_filter_operator.h"
#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_sensor_multi_exposure_merge_operator.h"
#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_sensor_scale_filter_operator.h"
#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_sensor_translate_filter_operator.h"
#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_sensor_upsample_filter_operator.h"
#include "api_manager/sensor/data_processing/operators/sink/zq_dpf_sensor_callback_sink_operator.h"
#include "api_manager/sensor/data_processing/operators/source/zq_dpf_file_block_source_operator.h"
#include "api_manager/sensor/data_processing/operators/source/zq_dpf_sensor_stream_source_operator.h"
#include "api_manager/sensor/data_processing/zq_dpf_sensor_sample_types.h"

namespace zq {

namespace {

// One row of the operator table. The rows are initialized by position, so swapping the two strings
// in a row would still compile and would register the description as the name.
struct SOperatorEntry {
  // The operator class's own sOperatorName, the constant getDPFSensorOperatorNames lists too, so
  // changing its text in the class reaches both lists at once.
  const char* mName;
  // Free text for the registration; no decision in these functions depends on it.
  const char* mDescription;
  // Address of the class's create function. Filling the table makes no operator; it only requires
  // that each listed class has a create that fits TOperatorFactory, or the row does not compile.
  IDPFContext::TOperatorFactory mFactory;
};

// In the order of the sensor's set-up.
const SOperatorEntry sOperators[] = {
    {CDPFSensorStreamSourceOperator::sOperatorName,
     "Hands the stream receiver's packets to the graph", &CDPFSensorStreamSourceOperator::create},
    {CDPFSensorLiveImagePacketDecoderOperator::sOperatorName,
     "Turns the packets of an image block into a live image",
     &CDPFSensorLiveImagePacketDecoderOperator::create},
    {CDPFSensorLiveImageCallbackSinkOperator::sOperatorName,
     "Delivers the newest live image to the sensor",
     &CDPFSensorLiveImageCallbackSinkOperator::create},
    {CDPFSensorPILPacketDecoderOperator::sOperatorName,
     "Decodes profile blocks into profile, intensity, thickness and extended data",
     &CDPFSensorPILPacketDecoderOperator::create},
    {CDPFIntensityLltMultiplyOperator::sOperatorName,
     "Multiplies the intensity and thickness rows of a profile",
     &CDPFIntensityLltMultiplyOperator::create},
    {CDPFSensorMultiExposureMergeOperator::sOperatorName,
     "Merges the exposures of a profile sequence into one profile stream",
     &CDPFSensorMultiExposureMergeOperator::create},
    {CDPFProfileOutlierRemovalFilterOperator::sOperatorName, "Removes outliers from profile rows",
     &CDPFProfileOutlierRemovalFilterOperator::create},
    {CDPFProfileGuidedFilterOperator::sOperatorName, "Smooths profile rows with a guided filter",
     &CDPFProfileGuidedFilterOperator::create},
    {CDPFSensorTranslateFilterOperator::sOperatorName,
     "Translates profile, intensity or thickness rows", &CDPFSensorTranslateFilterOperator::create},
    {CDPFSensorScaleFilterOperator::sOperatorName, "Scales profile, intensity or thickness rows",
     &CDPFSensorScaleFilterOperator::create},
    {CDPFSensorCropFilterOperator::sOperatorName, "Crops profile, intensity or thickness rows",
     &CDPFSensorCropFilterOperator::create},
    {CDPFSensorUpsampleFilterOperator::sOperatorName,
     "Upsamples profile, intensity or thickness rows", &CDPFSensorUpsampleFilterOperator::create},
    {CDPFSensorExtendedDataToMetaDataOperator::sOperatorName,
     "Turns extended-data records into metadata records",
     &CDPFSensorExtendedDataToMetaDataOperator::create},
    {CDPFProfileMultiplexerOperator::sOperatorName, "Joins two profile producers into one stream",
     &CDPFProfileMultiplexerOperator::create},
    {CDPFIntensityMultiplexerOperator::sOperatorName,
     "Joins two intensity producers into one stream", &CDPFIntensityMultiplexerOperator::create},
    {CDPFLaserLineThicknessMultiplexerOperator::sOperatorName,
     "Joins two thickness producers into one stream",
     &CDPFLaserLineThicknessMultiplexerOperator::create},
    {CDPFExtendedDataMultiplexerOperator::sOperatorName,
     "Joins two extended-data producers into one stream",
     &CDPFExtendedDataMultiplexerOperator::create},
    {CDPFSensorRawPCOGPacketDecoderOperator::sOperatorName,
     "Decodes raw-candidate blocks into raw candidates and extended data",
     &CDPFSensorRawPCOGPacketDecoderOperator::create},
    {CDPFSensorRawPCOGToCOGOperator::sOperatorName, "Unpacks raw candidates into candidate records",
     &CDPFSensorRawPCOGToCOGOperator::create},
    {CDPFSensorCOGFilterOperator::sOperatorName,
     "Reduces the candidates of a profile to one point per column",
     &CDPFSensorCOGFilterOperator::create},
    {CDPFSensorCOGArchiverOperator::sOperatorName,
     "Records the candidates of an acquisition into a dump file",
     &CDPFSensorCOGArchiverOperator::create},
    {CDPFSensorProfileToPointCloudOperator::sOperatorName,
     "Turns profiles into point clouds through the calibration table",
     &CDPFSensorProfileToPointCloudOperator::create},
    {CDPFSensorPointCloudToZILOperator::sOperatorName,
     "Renders point clouds with intensity and thickness into Z-map rows",
     &CDPFSensorPointCloudToZILOperator::create},
    {CDPFSensorBasicPacketizerOperator::sOperatorName,
     "Packs profile, point-cloud, intensity, thickness and metadata rows into packets",
     &CDPFSensorBasicPacketizerOperator::create},
    {CDPFSensorZILPacketizerOperator::sOperatorName,
     "Packs Z-map, intensity and thickness rows into packets",
     &CDPFSensorZILPacketizerOperator::create},
    {CDPFSensorCallbackSinkOperator::sOperatorName,
     "Hands finished packets to the sensor's delivery functions",
     &CDPFSensorCallbackSinkOperator::create},
    {CDPFFileBlockSourceOperator::sOperatorName, "Replays recorded stream packets from files",
     &CDPFFileBlockSourceOperator::create},
};

}  // namespace

// Passes each descriptor by pointer, in table order. The descriptors are function-local statics,
// so the pointers stay good after this call, until the program ends. With thirteen types, a
// refusal at i = 2 leaves the first two registered and the ten after it not offered.
int32_t registerDPFSensorTypes(IDPFContext& context) {
  uint32_t count = 0;
  // Sets count as well; the first call builds the table and, with it, the descriptors.
  const SDPFSensorSampleOps* types = getDPFSensorSampleTypes(count);
  for (uint32_t i = 0; i < count; ++i) {
    // Only the descriptor goes to the context; the copy function in the same entry is for callers
    // of findDPFSensorSampleType.
    const int32_t status = context.registerType(types[i].mDesc);
    // Only a negative value counts as a refusal: a positive status moves on to the next type and
    // is not reported, as the function then ends with 0.
    if (status < 0) return status;
  }
  return 0;
}

// Works like registerDPFSensorTypes, with sOperators as its source. A refusal at the fourth row
// returns at once, with three operators registered and twenty-three not tried. Nothing remembers
// how far an earlier call got, so a repeated call starts again at the first row.
int32_t registerDPFSensorOperators(IDPFContext& context) {
  // The loop takes its bounds from the array itself, so a new row is registered without a count to
  // adjust.
  for (const SOperatorEntry& entry : sOperators) {
    const int32_t status =
        context.registerOperator(entry.mName, entry.mDescription, entry.mFactory);
    if (status < 0) return status;
  }
  return 0;
}

// Lists the names without touching a context, so it can be called before or without any
// registration. The list has no null entry at its end: count is the only mark of where it stops.
const char* const* getDPFSensorOperatorNames(uint32_t& count) {
  // Not derived from sOperators: an operator added, removed or moved there needs the same change
  // here, or the names and their order no longer match what registerDPFSensorOperators registers.
  // The compiler does not notice a difference.
  static const char* const sNames[] = {
      CDPFSensorStreamSourceOperator::sOperatorName,
      CDPFSensorLiveImagePacketDecoderOperator::sOperatorName,
      CDPFSensorLiveImageCallbackSinkOperator::sOperatorName,
      CDPFSensorPILPacketDecoderOperator::sOperatorName,
      CDPFIntensityLltMultiplyOperator::sOperatorName,
      CDPFSensorMultiExposureMergeOperator::sOperatorName,
      CDPFProfileOutlierRemovalFilterOperator::sOperatorName,
      CDPFProfileGuidedFilterOperator::sOperatorName,
      CDPFSensorTranslateFilterOperator::sOperatorName,
      CDPFSensorScaleFilterOperator::sOperatorName,
      CDPFSensorCropFilterOperator::sOperatorName,
      CDPFSensorUpsampleFilterOperator::sOperatorName,
      CDPFSensorExtendedDataToMetaDataOperator::sOperatorName,
      CDPFProfileMultiplexerOperator::sOperatorName,
      CDPFIntensityMultiplexerOperator::sOperatorName,
      CDPFLaserLineThicknessMultiplexerOperator::sOperatorName,
      CDPFExtendedDataMultiplexerOperator::sOperatorName,
      CDPFSensorRawPCOGPacketDecoderOperator::sOperatorName,
      CDPFSensorRawPCOGToCOGOperator::sOperatorName,
      CDPFSensorCOGFilterOperator::sOperatorName,
      CDPFSensorCOGArchiverOperator::sOperatorName,
      CDPFSensorProfileToPointCloudOperator::sOperatorName,
      CDPFSensorPointCloudToZILOperator::sOperatorName,
      CDPFSensorBasicPacketizerOperator::sOperatorName,
      CDPFSensorZILPacketizerOperator::sOperatorName,
      CDPFSensorCallbackSinkOperator::sOperatorName,
      CDPFFileBlockSourceOperator::sOperatorName,
  };
  // Bytes of the array divided by bytes of one pointer: with 8-byte pointers the twenty-seven
  // names take 216 bytes, and 216 / 8 = 27. This works only on the array; on the returned pointer
  // the same division would give 1.
  count = static_cast<uint32_t>(sizeof(sNames) / sizeof(sNames[0]));
  // The list has static storage, so it outlives the call and the caller must not free it.
  return sNames;
}

}  // namespace zq
