/*
 * Records COG samples in memory while the graph runs and writes them as one archive at stop. It is
 * a sink: one input port and no output. onStart clears the previous run and reads the settings,
 * processInput copies matching samples into mDump as frames, and onStop exports and frees them.
 * mArchiving gates all of this: it becomes true only when every required setting could be read and
 * the archive path is not empty. Otherwise samples are still accepted, but dropped.
 */
#include "api_manager/sensor/data_processing/operators/pcog/zq_dpf_sensor_cog_archiver_operator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "api_manager/sensor/zq_api_sensor.h"
#include "api_manager/zq_api_manager_guard.h"
#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

using algorithmics::ZQDataCOG;

namespace {

// Room reserved up front so that appending frames does not move the whole list during a run. It is
// no limit: the vector grows beyond it.
constexpr size_t sReservedArchiveFrames = 20000;

}  // namespace

const char* const CDPFSensorCOGArchiverOperator::sOperatorName = "COGArchiver";

IDPFOperator* CDPFSensorCOGArchiverOperator::create(IDPFContext* context) {
  return new CDPFSensorCOGArchiverOperator(context);
}

CDPFSensorCOGArchiverOperator::CDPFSensorCOGArchiverOperator(IDPFContext* context)
    : ADPFSensorOperator(context, sOperatorName) {}

int32_t CDPFSensorCOGArchiverOperator::getInputAvailableType(uint32_t port, uint32_t index,
                                                             uint32_t& type) {
  type = 0;
  if (port != 0) return DPFStatusNoSuchPort;
  // A caller can list the types by counting the index up until this code; here index 1 already
  // ends the list.
  if (index != 0) return DPFStatusTypeIndexPastEnd;
  type = CDPFSensorCOGType::getDesc().mId;
  return 0;
}

int32_t CDPFSensorCOGArchiverOperator::getOutputAvailableType(uint32_t, uint32_t, uint32_t& type) {
  type = 0;
  return DPFStatusNoSuchPort;
}

int32_t CDPFSensorCOGArchiverOperator::setInputType(uint32_t port, uint32_t type) {
  if (port != 0) return DPFStatusNoSuchPort;
  if (type != CDPFSensorCOGType::getDesc().mId) return DPFStatusTypeNotAccepted;
  mInputType = type;
  return 0;
}

int32_t CDPFSensorCOGArchiverOperator::getInputType(uint32_t port, uint32_t& type) {
  type = 0;
  if (port != 0) return DPFStatusNoSuchPort;
  type = mInputType;
  return 0;
}

int32_t CDPFSensorCOGArchiverOperator::setOutputType(uint32_t, uint32_t) {
  return DPFStatusNoSuchPort;
}

int32_t CDPFSensorCOGArchiverOperator::getOutputType(uint32_t, uint32_t& type) {
  type = 0;
  return DPFStatusNoSuchPort;
}

int32_t CDPFSensorCOGArchiverOperator::getOutput(uint32_t, void*, uint32_t) {
  return DPFStatusNoSuchPort;
}

bool CDPFSensorCOGArchiverOperator::canInputAcceptData(uint32_t port) {
  // Independent of mArchiving, so that an operator that records nothing does not hold up its
  // source.
  return port == 0 && mCanAccept;
}

void CDPFSensorCOGArchiverOperator::processInput(uint32_t port, const void* sample, uint32_t size) {
  // The size check has to come before the cast, as the sample arrives untyped.
  if (!mArchiving || port != 0 || sample == nullptr || size != sizeof(CDPFSensorCOGType)) return;
  process(*static_cast<const CDPFSensorCOGType*>(sample));
}

void CDPFSensorCOGArchiverOperator::process(const CDPFSensorCOGType& sample) {
  // Samples of other sequences, later profiles and samples without a buffer are sorted out before
  // the lock, so these returns owe no unlock.
  if (sample.mSequenceNumber != sRecordedSequence ||
      sample.mProfileIndex > sMaxRecordedProfileIndex || !sample.mBuffer)
    return;
  uint8_t* data = nullptr;
  uint32_t max = 0;
  uint32_t length = 0;
  // A failed lock returns without an unlock; past this line each path runs to the unlock at the
  // end.
  if (sample.mBuffer->lock(data, max, length) < 0) return;
  // Widened to 64 bits first, so that a large candidate count cannot wrap the product and slip
  // through the comparison with the buffer's length.
  const uint64_t bytes = uint64_t{sample.mCandidateCount} * sizeof(ZQDataCOG);
  if (bytes <= length) {
    algorithmics::COGFrame frame;
    // Stored one lower than in the sample: profile 1 becomes index 0.
    frame.profileIndex = sample.mProfileIndex - 1;
    // While archiving, the list holds exactly mNumberOfExposureTimes entries, so the index stays
    // within it.
    frame.exposureTime = mExposureTimes.empty() ? 0 : mExposureTimes[mExposureIndex];
    frame.gain = static_cast<uint32_t>(mGain);
    frame.roiWidth = static_cast<uint32_t>(mAppliedRegion.mWidth);
    frame.roiHeight = static_cast<uint32_t>(mAppliedRegion.mHeight);
    frame.roiX = static_cast<uint32_t>(mAppliedRegion.mX);
    frame.roiY = static_cast<uint32_t>(mAppliedRegion.mY);
    frame.cogs.resize(sample.mCandidateCount);
    // A profile without candidates is still recorded as an empty frame; the copy is skipped
    // because data() of an empty vector may be null.
    if (bytes != 0) std::memcpy(frame.cogs.data(), data, static_cast<size_t>(bytes));
    mDump.frames.push_back(std::move(frame));
    // Exposure times are assigned in turn: with three of them, successive frames get entries 0, 1,
    // 2 and then 0 again.
    if (++mExposureIndex >= mNumberOfExposureTimes) mExposureIndex = 0;
  }
  (void)sample.mBuffer->unlock();
}

int32_t CDPFSensorCOGArchiverOperator::onStart() {
  (void)ADPFSensorOperator::onStart();
  // All state of an earlier run is reset before the settings are read, because readSettings may
  // return early and leave the rest at these defaults.
  mCanAccept = true;
  mArchiving = false;
  mArchivePath.clear();
  mAppliedRegion = SRectI();
  mGain = 0;
  mExposureIndex = 0;
  mNumberOfExposureTimes = 1;
  mExposureTimes.clear();
  mDump.frames.clear();
  // Settings set directly take precedence over the sensor. With neither, archiving stays off and
  // the start still succeeds.
  if (mSettings != nullptr) {
    readSettings(*mSettings);
  } else if (mSensor != nullptr) {
    // The adapter is a temporary that lives only for this call, so readSettings must not keep a
    // reference to it.
    readSettings(CDPFSensorCandidateSettings(*mSensor, mClarivo));
  }
  return 0;
}

// Each failed query returns at once, which leaves mArchiving false, as it is set only after the
// last query that can fail. A new query that may fail belongs before that point.
void CDPFSensorCOGArchiverOperator::readSettings(const IDPFCandidateSettings& settings) {
  SRectI region;
  if (settings.getAppliedRegion(region) < 0) return;
  mAppliedRegion = region;
  int exposures = 0;
  if (settings.getNumberOfExposureTimes(exposures) < 0 || exposures < 1) return;
  int maxWidth = 0;
  int maxHeight = 0;
  if (settings.getMaxWidth(maxWidth) < 0 || settings.getMaxHeight(maxHeight) < 0) return;
  mNumberOfExposureTimes = static_cast<uint32_t>(exposures);
  int maxExposures = 0;
  if (settings.getMaxNumberOfExposureTimes(maxExposures) < 0) return;
  mExposureTimes.reserve(static_cast<size_t>(std::max(maxExposures, exposures)));
  for (int i = 0; i < exposures; ++i) {
    double microseconds = 0;
    if (settings.getExposureDuration(i, microseconds) < 0) return;
    // Rounded up to whole microseconds: 12.3 is stored as 13.
    mExposureTimes.push_back(static_cast<uint32_t>(std::ceil(microseconds)));
  }
  bool gainEnabled = false;
  int gain = 0;
  if (settings.getGain(gainEnabled, gain) < 0) return;
  // A disabled gain is recorded as 0, even if the sensor still reports a value.
  mGain = gainEnabled ? gain : 0;
  EHorizontalSubsampling horizontal = EHorizontalSubsampling::Off;
  EVerticalSubsampling vertical = EVerticalSubsampling::Off;
  if (settings.getHorizontalSubsampling(horizontal) < 0 ||
      settings.getVerticalSubsampling(vertical) < 0)
    return;
  mArchivePath = settings.getArchivePath();
  mArchiving = !mArchivePath.empty();
  if (!mArchiving) return;
  mDump.apiVersion = CApiManagerGuard::sVersion;
  // True for x2 only; any other subsampling mode is recorded as false.
  mDump.lss = horizontal == EHorizontalSubsampling::x2;
  mDump.vss = vertical == EVerticalSubsampling::x2;
  const IDPFCandidateSettings::SFlips flips = settings.getFlips();
  mDump.liveHorizontalFlip = flips.mLiveHorizontal;
  mDump.liveVerticalFlip = flips.mLiveVertical;
  mDump.profileHorizontalFlip = flips.mProfileHorizontal;
  mDump.profileVerticalFlip = flips.mProfileVertical;
  mDump.imgWidth = static_cast<uint32_t>(maxWidth);
  mDump.imgHeight = static_cast<uint32_t>(maxHeight);
  // onStart clears only the frames, so without this a run without a filter would carry the filter
  // text of the run before.
  mDump.filterInfo.clear();
  if (const auto filter = settings.getReflectionFilter())
    mDump.filterInfo = filter->getParameterSet().getParameterSetAsXML(true);
  // Done last, so that the memory is taken only when something will be archived.
  mDump.frames.reserve(sReservedArchiveFrames);
}

int32_t CDPFSensorCOGArchiverOperator::onStop() {
  (void)ADPFSensorOperator::onStop();
  if (mArchiving) {
    // Must run before the frames are cleared below, as this is the only place where they are
    // written out.
    const int result = mDump.exportpCOGs(mArchivePath, true);
    // Without this the user would take a missing archive for a written one.
    if (result != 0) {
      const std::string text = "Clarivo archive \"" + mArchivePath +
                               "\" could not be written (error " + std::to_string(result) + ")";
      // The callback replaces the sensor's notification when it is set. With neither, the failure
      // goes unreported.
      if (mStatusMessage) {
        mStatusMessage(text);
      } else if (mSensor != nullptr) {
        // The text is passed as an argument, not as the format, so a percent sign in the path is
        // printed as it is.
        mSensor->notifyUser(MessageType_Error, SubMessageType_1, result, "Sensor Index %u: %s",
                            mSensor->getIndex(), text.c_str());
      }
    }
  }
  mDump.frames.clear();
  // clear() alone keeps the capacity, which would hold the room for 20000 frames until the next
  // run.
  mDump.frames.shrink_to_fit();
  return 0;
}

}  // namespace zq
