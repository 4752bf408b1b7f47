#pragma once
// One emulated sensor: its register bank (bootstrap registers, description,
// feature registers built from the feature table), control privilege and
// heartbeat, file access, and the GVCP answer to each request datagram.
// Thread-safe: every public operation takes the sensor's lock.

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zq/emulator/zq_emulator_block_builder.h"
#include "zq/emulator/zq_emulator_device_events.h"
#include "zq/emulator/zq_emulator_feature_table.h"
#include "zq/emulator/zq_emulator_model.h"
#include "zq/emulator/zq_emulator_scene.h"
#include "zq/emulator/zq_emulator_stream_sender.h"

namespace zq {

// One register or feature write, as the log records it.
struct SEmulatorWrite {
  std::string mName;       // feature name, or the bootstrap register's name
  int64_t mSelector = -1;  // value of the feature's selector, -1 without one
  uint32_t mAddress = 0;
  int64_t mValue = 0;
  double mFloat = 0;
};

// The PACKETRESEND requests the sensor was sent, and the packets they asked for.
struct SEmulatorResendRequests {
  uint64_t mCount = 0;
  uint64_t mPackets = 0;
};

// One datagram to send in answer.
struct SEmulatorReply {
  std::vector<uint8_t> mBytes;
  uint32_t mDelayMs = 0;
  bool mFromOtherPort = false;
};

class CEmulatedSensor {
 public:
  static constexpr uint16_t sStatusInvalidAddress = 0x8003;
  static constexpr uint16_t sStatusWriteProtect = 0x8004;
  static constexpr uint16_t sStatusAccessDenied = 0x8006;

  CEmulatedSensor(const SEmulatorModel& model, const SEmulatorFaults& faults, uint32_t address,
                  uint64_t nowMs);

  // The answers to one GVCP datagram from fromAddress:fromPort (host byte order).
  std::vector<SEmulatorReply> handleDatagram(const uint8_t* data, size_t size, uint32_t fromAddress,
                                             uint16_t fromPort, uint64_t nowMs);
  // Runs the clocks: heartbeat time-out, dropped control, restarts, locks.
  void tick(uint64_t nowMs);

  uint32_t getAddress() const { return mAddress; }
  std::string getSerial() const;
  std::string getDescription() const;
  const CEmulatorFeatureTable& getFeatureTable() const { return mTable; }

  // The stream channel's source port the sensor reports (SCSP).
  void setStreamSourcePort(uint16_t port);
  // Register-model values as the host would read them; selector -1 is the current one.
  int64_t getInteger(const std::string& name, int64_t selector = -1);
  double getFloat(const std::string& name, int64_t selector = -1);
  uint32_t readRegister(uint32_t address);
  std::vector<uint8_t> getFile(const std::string& name);
  bool hasControl();
  std::vector<SEmulatorWrite> getWriteLog();
  void clearWriteLog();
  // Called on the sensor's loop for every feature write it applied, before the acknowledgement
  // leaves: the host waits for it meanwhile. Runs under the sensor's lock: it must not call the
  // sensor. An empty function removes it.
  void setWriteObserver(std::function<void(const SEmulatorWrite&)> observer);
  void setFaults(const SEmulatorFaults& faults);
  // Back to the power-on state: control released, registers and ids reset.
  void restart(uint64_t nowMs);
  // Pending stream datagrams (test packets, resends, due blocks); false when none.
  // The packets point into the sensor's block ring and into out.mScratch: they
  // stay valid until the next takeStream, which must wait until they are sent.
  bool takeStream(uint64_t nowUs, SEmulatorStreamOutput& out);
  // While a block is being sent: the resends and test packets asked for
  // meanwhile (copies, valid until the next takeUrgent); false when none.
  bool takeUrgent(SEmulatorStreamOutput& out);
  // When takeStream will next have something (microseconds, on its clock;
  // in the past: at once), 0 when nothing is scheduled.
  uint64_t nextStreamUs();
  void setStreamFaults(const SEmulatorStreamFaults& faults);
  uint64_t getBlocksSent();
  SEmulatorResendRequests getResendRequests();
  // Datagrams that went unanswered because the sensor was silent or restarting.
  uint64_t getUnansweredRequests();
  // Blocks never made because the stream was taken too late for the scan rate.
  uint64_t getSkippedBlocks();
  // Receives one line per request (Debug log); empty to switch off.
  void setDebugSink(std::function<void(const std::string&)> sink);

  // The message channel's source port the sensor reports (MCSP).
  void setMessageSourcePort(uint16_t port);
  // Where the host wants events (MCDA:MCP, MCTT, MCRC).
  SEmulatorMessageChannel getMessageChannel();
  // Events raised since the last call; runs the temperature log's clock.
  std::vector<SEmulatorEvent> takeEvents(uint64_t nowMs);
  // A frame-drop event (0x9000) on demand.
  void addFrameDropEvent(uint32_t hardware, uint32_t software);
  // The levels UserInputValueAll reads (bit n: input line n, low eight bits); wired, so a
  // restart keeps them. Outputs as a host left them (UserOutputValueAll).
  void setLineLevels(uint32_t inputs, uint32_t outputs);
  // How often UserInputValueAll was read.
  uint64_t getInputLineReads();

 private:
  struct SFile {
    std::string mName;
    std::vector<uint8_t> mData;
    bool mWritable = false;
  };

  void reset(uint64_t nowMs);
  // The served calibration table's bytes, made at the first need.
  void ensureLookUpTable();
  // The applied regions' bounding box, in sensor pixels.
  void regionBounds(int64_t& left, int64_t& top, int64_t& right, int64_t& bottom);
  static constexpr size_t sLutFile = 1;
  bool isDelayedFeature(const SEmulatorFeature& f) const;
  uint16_t readWord(uint32_t address, uint32_t& value);
  uint16_t writeWord(uint32_t address, uint32_t value, uint64_t nowMs);
  uint16_t readBytes(uint32_t address, uint32_t count, uint8_t* out);
  uint16_t writeFeature(const SEmulatorFeature& f, uint32_t raw, uint64_t nowMs);
  uint32_t readFeature(const SEmulatorFeature& f);
  int64_t selectorValue(const SEmulatorFeature& f);
  std::string key(const SEmulatorFeature& f, int64_t selector = -1);
  int64_t computed(const std::string& name);
  int64_t stored(const std::string& name);
  void applyRegion();
  void runFileOperation(uint64_t nowMs);
  bool writeLocked(uint64_t nowMs) const;
  uint32_t& bootstrapWord(uint32_t address);
  bool allowedWrite(uint32_t fromAddress, uint16_t fromPort) const;
  void debug(const std::string& line);
  void onStreamWrite(const std::string& name, uint32_t value, uint64_t nowMs);
  void queueTestPacket(uint32_t size);
  // triggerUs: when the block's trigger came, which its time stamps carry.
  void produceBlock(uint64_t nowUs, uint64_t triggerUs);
  void resend(uint64_t blockId, uint32_t first, uint32_t last);
  // Block producers: lay out one block (leader = header + leaderBody, payload
  // packets cut from data, trailer = header + trailerBody; no leader or
  // trailer when its body is null) in the next ring slot and queue it through
  // the stream faults. Returns the block's ring slot. Only from takeStream:
  // until then the sender may still be sending from the ring.
  size_t buildBlock(uint64_t id, const std::vector<uint8_t>* leaderBody, const uint8_t* data,
                    size_t size, const std::vector<uint8_t>* trailerBody, uint16_t status);
  // The same with the payload written in place: fill(context, to, offset, n)
  // writes block bytes [offset, offset + n) to the packet at `to`.
  using TFill = void (*)(const void* context, uint8_t* to, size_t offset, size_t n);
  size_t buildBlock(uint64_t id, const std::vector<uint8_t>* leaderBody, size_t size, TFill fill,
                    const void* context, const std::vector<uint8_t>* trailerBody, uint16_t status);
  struct SBlock;
  // Lays the block out in `block` for packets of packetSize bytes; touches nothing else.
  static void layOutBlock(SBlock& block, uint32_t packetSize, uint64_t id,
                          const std::vector<uint8_t>* leaderBody, size_t size, TFill fill,
                          const void* context, const std::vector<uint8_t>* trailerBody,
                          uint16_t status);
  struct SImageFill {
    const uint8_t* mRamp;
    size_t mColumns;
    uint64_t mId;
  };
  static void fillImage(const void* context, uint8_t* to, size_t offset, size_t n);
  void queueBlock(size_t slot, uint64_t nowUs);
  uint64_t nextBlockId();
  void queueCopy(const uint8_t* data, size_t size, uint8_t flags = 0);
  void sizeRing();
  // Events, the LUT file block and raw candidates (zq_emulated_sensor_device_side.cpp).
  float temperatureOf(int64_t sensor) const;
  uint64_t ticksAt(uint64_t nowMs) const;
  void onDeviceSideCommand(const std::string& name, uint64_t nowMs);
  void resetDeviceSide();
  // Starts building the LUT's file block beside the loop; queueFileBlock queues it once built.
  // Both from takeStream, like every block.
  void startFileStream(uint64_t nowUs);
  void queueFileBlock(uint64_t nowUs);
  bool resendFileBlock(uint64_t blockId, uint32_t first, uint32_t last);
  void produceRawCandidateBlock(uint64_t id, uint16_t status, uint64_t nowUs);
  // The host was too slow for count blocks: a frame-drop event says so.
  void onBlocksSkipped(uint64_t count, uint64_t nowUs);

  mutable std::mutex mMutex;
  const SEmulatorModel mModel;
  SEmulatorFaults mFaults;
  const uint32_t mAddress;
  CEmulatorFeatureTable mTable;
  const CEmulatorScene mScene;
  bool mLookUpTableBuilt = false;
  std::string mDescription;
  std::vector<uint32_t> mBootstrap;  // words in host order; texts big-endian in them
  std::map<std::string, int64_t> mValues;
  std::map<std::string, double> mFloats;
  std::vector<uint8_t> mFileBuffer;
  std::vector<SFile> mFiles;
  std::vector<SEmulatorWrite> mWriteLog;
  std::function<void(const std::string&)> mDebugSink;
  std::function<void(const SEmulatorWrite&)> mWriteObserver;
  uint16_t mStreamSourcePort = 0;

  // Control privilege.
  uint32_t mControllerAddress = 0;
  uint16_t mControllerPort = 0;
  uint64_t mLastControllerMs = 0;
  uint64_t mControlTakenMs = 0;
  uint64_t mStartMs = 0;
  uint64_t mClockMs = 0;  // the latest time the sensor was told
  bool mRestarted = false;

  // Repeat rule: the last acknowledgement and what it answered.
  uint16_t mLastRequestId = 0;
  uint32_t mLastRequestAddress = 0;
  uint16_t mLastRequestPort = 0;
  std::vector<uint8_t> mLastAck;
  bool mLastAckLost = false;   // the fault lose-write-acks took it
  bool mIsAckDelayed = false;  // the request reached the delay-feature's register
  uint32_t mAckCount = 0;
  uint32_t mAcquisitionStarts = 0;  // AcquisitionStart commands since the faults were set

  // Stream channel. A block's packets lie back to back in one buffer, so
  // that equal payload packets leave as one segmented send.
  struct SPacketSpan {
    uint32_t mOffset;
    uint32_t mSize;
    uint32_t mPacketId;
  };
  struct SBlock {
    uint64_t mId = 0;
    bool mHeld = false;
    std::vector<uint8_t> mBytes;
    std::vector<SPacketSpan> mPackets;
  };
  // Resends a held block's packets in [first, last]; ids it does not have get unavailable.
  void resendFromBlock(const SBlock& block, uint32_t first, uint32_t last);
  // Up to `most` PacketUnavailable headers for [first, last]; how many went.
  size_t queueUnavailable(uint64_t blockId, uint32_t first, uint32_t last, size_t most);
  // Bounds the answers to one request that asks for ids nobody has.
  static constexpr size_t sUnavailableAnswersMax = 1024;
  struct SPending {
    int32_t mSlot;  // ring slot, -1 for the scratch buffer
    uint32_t mOffset;
    uint32_t mSize;
    uint8_t mFlags;
  };
  struct SDelayedPacket {
    uint64_t mDueUs;
    std::vector<uint8_t> mBytes;
  };
  struct SLayout {
    int64_t mComponent = 2;
    uint32_t mColumns = 0;
    uint32_t mRows = 0;
    uint32_t mPayloadSize = 0;
    uint32_t mShift = 0;
    bool mLeader = false;
    bool mTrailer = false;
    uint64_t mSequenceLength = 0;  // profiles per sequence, 0 endless
    uint32_t mScanPeriodTicks = 0;
    // Blocks cycle through the exposures: block k of the acquisition is exposure k mod n.
    uint32_t mExposures = 1;
    uint32_t mExposureTicks[8] = {};
    SEmulatorSceneWindow mWindow;
  };
  // The objects scene's profile k into mBlockData, and its live image into mImage.
  void produceSceneProfile(uint32_t columns, uint64_t profile);
  void produceSceneImage(uint32_t columns, uint32_t rows);
  SLayout mLayout;  // of the blocks of this turn
  SEmulatorStreamFaults mStreamFaults;
  std::vector<SPending> mPending;
  std::vector<uint8_t> mScratch;
  std::vector<SDelayedPacket> mDelayedStream;
  std::vector<SBlock> mRing;  // recent blocks for resends
  size_t mRingNext = 0;
  size_t mRingSlots = 8;
  std::vector<uint8_t> mBlockData;  // the block being produced
  std::vector<uint8_t> mRamp;       // scene patterns, cut per block
  std::vector<uint8_t> mProfileRamp;
  uint64_t mProfileKey = 0;  // the layout mBlockData's fixed parts were written for
  // The objects scene's profiles of one period, made as they are first sent, and the layout
  // they were made for; its live image and the background it is drawn on.
  std::vector<uint8_t> mSceneProfiles;
  std::vector<bool> mSceneProfileMade;
  uint64_t mSceneKey[7] = {};
  std::vector<uint8_t> mImage, mImageBackground;
  uint32_t mImageColumns = 0;
  // The exposure whose intensity and thickness mBlockData holds.
  uint32_t mIntensityExposure = UINT32_MAX;
  std::vector<uint8_t> mLeaderBody, mTrailerBody;
  bool mFireTestPacket = false;
  bool mAcquiring = false;
  uint64_t mNextBlockId = 1;
  uint64_t mNextBlockUs = 0;
  uint64_t mSkippedBlocks = 0;  // blocks the host was too slow for
  uint64_t mBlocksThisAcquisition = 0;
  uint64_t mBlocksSent = 0;
  SEmulatorResendRequests mResendRequests;
  uint64_t mUnansweredRequests = 0;
  uint64_t mDataPacketsSent = 0;
  uint64_t mBlocksQueued = 0;
  uint32_t mRandom = 1;
  uint32_t mSoftwareTriggers = 0;
  uint32_t mInputLines = 0;
  uint64_t mInputLineReads = 0;

  // Message channel, file stream.
  CEmulatorDeviceEvents mEvents;
  uint16_t mMessageSourcePort = 0;
  uint64_t mLastEventMs = 0;
  bool mFileStreamPending = false;  // FileStreamStart executed, block not built yet
  bool mFileBlockCurrent = false;   // block id 1 means the file until the next acquisition
  size_t mFileSlot = 0;             // the file block's ring slot while it is current
  // The file block being built, with the table when it was made for it. Declared after mFiles:
  // the builder reads a built table until done.
  struct SFileBuild {
    SBlock mBlock;
    std::vector<uint8_t> mTable;
  };
  std::future<SFileBuild> mFileBuild;
  bool mFileBuildWanted = false;  // false once the session or an acquisition left it behind

  // File access.
  bool mFileOpen = false;
  int64_t mOpenFile = -1;
  int64_t mOpenMode = 0;
  bool mFirmwareWritten = false;
  uint64_t mWriteLockUntilMs = 0;
  uint64_t mRestartAtMs = 0;       // after a firmware upload
  uint64_t mRebootingUntilMs = 0;  // answers nothing before
  static constexpr uint64_t sFirmwareRestartDelayMs = 1500;
};

}  // namespace zq
