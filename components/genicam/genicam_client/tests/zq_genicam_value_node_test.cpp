#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>

#include "camera_description/zq_genicam_enumeration_desc.h"
#include "nodes/zq_genicam_client_register.h"
#include "nodes/zq_genicam_client_value_nodes.h"
#include "zq/genicam/zq_genicam_client_node_map.h"
#include "zq/genicam/zq_genicam_client_node_ref.h"
#include "zq_genicam_test_support.h"

namespace zq {
namespace test {
namespace {

// Registers live in the first 4 KiB; the description is served at 0x10000.
class GenICamValueNodeTest : public CGenICamTest {
 protected:
  int loadRegisters(const std::string& nodes) {
    const std::string xml = genicamDocument(nodes);
    std::vector<unsigned char> memory(0x10000 + xml.size(), 0);
    std::copy(xml.begin(), xml.end(), memory.begin() + 0x10000);
    mTransport.setMemory(std::move(memory), 0);
    return mDescription->readAndParseCameraDescriptionXml(0x10000,
                                                          static_cast<long long>(xml.size()));
  }
  IGenICamInteger* integer(const char* name) {
    return mDescription->getNodeMap().findNode<IGenICamInteger*>(name);
  }
  std::vector<unsigned char> bytes(size_t address, size_t length) {
    return {mTransport.memory().begin() + static_cast<std::ptrdiff_t>(address),
            mTransport.memory().begin() + static_cast<std::ptrdiff_t>(address + length)};
  }
};

std::string intReg(const std::string& name, int address, int length, const char* sign,
                   const char* endianess, const char* extra = "") {
  return "<IntReg Name=\"" + name + "\"><Address>" + std::to_string(address) +
         "</Address><Length>" + std::to_string(length) +
         "</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>" + sign +
         "</Sign><Endianess>" + endianess + "</Endianess>" + extra + "</IntReg>";
}

TEST_F(GenICamValueNodeTest, IntegerRegisterCodecs) {
  ASSERT_EQ(0, loadRegisters(intReg("U8", 0x10, 1, "Unsigned", "BigEndian") +
                             intReg("S8", 0x10, 1, "Signed", "BigEndian") +
                             intReg("S32", 0x20, 4, "Signed", "BigEndian") +
                             intReg("U16", 0x30, 2, "Unsigned", "LittleEndian") +
                             intReg("U32", 0x40, 4, "Unsigned", "BigEndian") +
                             intReg("L3", 0x50, 3, "Unsigned", "BigEndian")));
  mTransport.memory()[0x10] = 0xFF;
  long long value = 0;
  EXPECT_EQ(EGenICamStatus::Success, integer("U8")->getValue(value));
  EXPECT_EQ(255, value);
  EXPECT_EQ(EGenICamStatus::Success, integer("S8")->getValue(value));
  EXPECT_EQ(-1, value);
  EXPECT_EQ(EGenICamStatus::Success, integer("S32")->setValue(-2));
  EXPECT_EQ((std::vector<unsigned char>{0xFF, 0xFF, 0xFF, 0xFE}), bytes(0x20, 4));
  EXPECT_EQ(EGenICamStatus::Success, integer("U16")->setValue(0x1234));
  EXPECT_EQ((std::vector<unsigned char>{0x34, 0x12}), bytes(0x30, 2));

  const unsigned writesBefore = mTransport.writes();
  EXPECT_EQ(EGenICamStatus::InvalidParameter, integer("U8")->setValue(256));
  EXPECT_EQ(EGenICamStatus::InvalidParameter, integer("U32")->setValue(-1));
  EXPECT_EQ(EGenICamStatus::InvalidParameter, integer("L3")->setValue(1));
  EXPECT_EQ(EGenICamStatus::InvalidParameter, integer("L3")->getValue(value));
  EXPECT_EQ(writesBefore, mTransport.writes());
}

TEST_F(GenICamValueNodeTest, CachingByTransactionCount) {
  ASSERT_EQ(
      0,
      loadRegisters(
          intReg("Through", 0x10, 4, "Unsigned", "BigEndian", "<Cachable>WriteThrough</Cachable>") +
          intReg("Around", 0x14, 4, "Unsigned", "BigEndian", "<Cachable>WriteAround</Cachable>") +
          intReg("Never", 0x18, 4, "Unsigned", "BigEndian") +
          "<IntReg Name=\"Bare\"><Address>0x1C</Address><Length>4</Length>"
          "<pPort>Device</pPort></IntReg>" +
          intReg("Dependent", 0x20, 4, "Unsigned", "BigEndian",
                 "<Cachable>WriteThrough</Cachable><pInvalidator>Never</pInvalidator>")));
  long long value = 0;
  unsigned reads = mTransport.reads();
  EXPECT_EQ(EGenICamStatus::Success, integer("Through")->setValue(5));
  EXPECT_EQ(EGenICamStatus::Success, integer("Through")->getValue(value));
  EXPECT_EQ(5, value);
  EXPECT_EQ(reads, mTransport.reads());
  const unsigned writes = mTransport.writes();
  EXPECT_EQ(EGenICamStatus::Success, integer("Through")->setValue(5));
  EXPECT_EQ(writes, mTransport.writes());

  EXPECT_EQ(EGenICamStatus::Success, integer("Around")->setValue(6));
  EXPECT_EQ(EGenICamStatus::Success, integer("Around")->getValue(value));
  EXPECT_EQ(reads + 1, mTransport.reads());
  EXPECT_EQ(EGenICamStatus::Success, integer("Around")->getValue(value));
  EXPECT_EQ(reads + 1, mTransport.reads());

  reads = mTransport.reads();
  EXPECT_EQ(EGenICamStatus::Success, integer("Never")->getValue(value));
  EXPECT_EQ(EGenICamStatus::Success, integer("Never")->getValue(value));
  EXPECT_EQ(reads + 2, mTransport.reads());

  // No AccessMode: read-only, refused without traffic; no Cachable: no cache.
  const unsigned writesBefore = mTransport.writes();
  EXPECT_EQ(EGenICamStatus::AccessDenied, integer("Bare")->setValue(1));
  EXPECT_EQ(writesBefore, mTransport.writes());
  auto* bare = static_cast<CGenICamClientRegisterBase*>(mDescription->getNodeMap()["Bare"]);
  EXPECT_EQ(EGenICamCacheable::NoCache, bare->getCachable());

  // A write invalidates the dependents even when the port fails.
  EXPECT_EQ(EGenICamStatus::Success, integer("Dependent")->getValue(value));
  mTransport.failWritesAt(0x18, EGenICamStatus::Error);
  EXPECT_EQ(EGenICamStatus::Error, integer("Never")->setValue(3));
  reads = mTransport.reads();
  EXPECT_EQ(EGenICamStatus::Success, integer("Dependent")->getValue(value));
  EXPECT_EQ(reads + 1, mTransport.reads());

  // A failed read leaves the cache invalid.
  mTransport.setFailure(EGenICamStatus::Error);
  mDescription->getNodeMap()["Dependent"]->invalidate();
  EXPECT_EQ(EGenICamStatus::Error, integer("Dependent")->getValue(value));
  mTransport.setFailure(EGenICamStatus::Success);
  reads = mTransport.reads();
  EXPECT_EQ(EGenICamStatus::Success, integer("Dependent")->getValue(value));
  EXPECT_EQ(reads + 1, mTransport.reads());
}

TEST_F(GenICamValueNodeTest, IntegerIncrementAndWriteTargets) {
  ASSERT_EQ(0, loadRegisters("<Integer Name=\"Stepped\"><Min>5</Min><Inc>3</Inc></Integer>"
                             "<Integer Name=\"NoStep\"><Inc>0</Inc></Integer>"
                             "<Integer Name=\"Fan\"><pValueCopy>C1</pValueCopy><pValue>V</pValue>"
                             "<pValueCopy>C2</pValueCopy><pSelected>Sel</pSelected></Integer>" +
                             intReg("C1", 0x10, 4, "Unsigned", "BigEndian") +
                             intReg("V", 0x14, 4, "Unsigned", "BigEndian") +
                             intReg("C2", 0x18, 4, "Unsigned", "BigEndian") +
                             intReg("Sel", 0x1C, 4, "Unsigned", "BigEndian",
                                    "<Cachable>WriteThrough</Cachable>")));
  IGenICamInteger* stepped = integer("Stepped");
  for (long long value : {8ll, 11ll}) {
    EXPECT_EQ(EGenICamStatus::Success, stepped->setValue(value)) << value;
    EGenICamStatus asyncStatus = EGenICamStatus::Error;
    stepped->setValueAsync(value, [&](EGenICamStatus status) { asyncStatus = status; });
    EXPECT_EQ(EGenICamStatus::Success, asyncStatus) << value;
  }
  EXPECT_EQ(EGenICamStatus::InvalidParameter, stepped->setValue(9));
  EXPECT_EQ(EGenICamStatus::InvalidParameter, stepped->setValue(2));
  EXPECT_EQ(EGenICamStatus::Success, integer("NoStep")->setValue(7));
  EGenICamStatus asyncStatus = EGenICamStatus::Success;
  integer("NoStep")->setValueAsync(7, [&](EGenICamStatus status) { asyncStatus = status; });
  EXPECT_EQ(EGenICamStatus::InvalidParameter, asyncStatus);

  IGenICamInteger* fan = integer("Fan");
  EXPECT_EQ(EGenICamStatus::Success, fan->setValue(4));
  EXPECT_EQ((std::vector<long long>{0x10, 0x14, 0x18}), mTransport.writeLog());

  long long selected = 0;
  EXPECT_EQ(EGenICamStatus::Success, integer("Sel")->getValue(selected));
  const unsigned reads = mTransport.reads();
  mTransport.failWritesAt(0x14, EGenICamStatus::InvalidParameter);
  EXPECT_EQ(EGenICamStatus::InvalidParameter, fan->setValue(9));
  EXPECT_EQ((std::vector<long long>{0x10, 0x14, 0x18, 0x10, 0x14}), mTransport.writeLog());
  EXPECT_EQ(EGenICamStatus::Success, integer("Sel")->getValue(selected));
  EXPECT_EQ(reads, mTransport.reads()) << "a selected feature was invalidated";
}

TEST_F(GenICamValueNodeTest, ReferencesBindByNameAndAnswerWhileUnbound) {
  ASSERT_EQ(0, loadRegisters("<Integer Name=\"Gain\"><Value>12</Value></Integer>"
                             "<Float Name=\"Exposure\"/>"));
  CGenICamClientIntegerRef gain("Gain");
  CGenICamClientIntegerRef missing("NoSuchFeature");
  CGenICamClientIntegerRef wrongKind("Exposure");
  for (CGenICamClientIntegerRef* ref : {&gain, &missing, &wrongKind}) {
    ref->setNode(mDescription->getNodeMap()[ref->getFeatureName()]);
  }
  long long value = 0;
  EXPECT_EQ(EGenICamStatus::Success, gain.getValue(value));
  EXPECT_EQ(12, value);
  for (CGenICamClientIntegerRef* ref : {&missing, &wrongKind}) {
    EXPECT_FALSE(ref->isImplemented());
    value = 77;
    EXPECT_EQ(EGenICamStatus::NotImplemented, ref->getValue(value));
    EXPECT_EQ(77, value);
    int calls = 0;
    ref->getValueAsync([&](EGenICamStatus status, long long asyncValue) {
      ++calls;
      EXPECT_EQ(EGenICamStatus::NotImplemented, status);
      EXPECT_EQ(0, asyncValue);
    });
    EXPECT_EQ(1, calls);
    ref->getValueAsync({});
    EXPECT_EQ(EGenICamStatus::NotImplemented, ref->setValue(1));
  }
  gain.reset();
  EXPECT_EQ(EGenICamStatus::NotImplemented, gain.getValue(value));
}

// What the sensor components ask of an integer feature besides its value, through
// the reference, synchronously and asynchronously, for each kind of integer node.
TEST_F(GenICamValueNodeTest, IntegerReferencesAnswerBoundsIncrementAndPresentation) {
  ASSERT_EQ(0,
            loadRegisters("<Integer Name=\"Linked\"><pMin>Lo</pMin><pMax>Hi</pMax><pInc>Step</pInc>"
                          "<Unit>us</Unit><Representation>Linear</Representation></Integer>"
                          "<Integer Name=\"Listed\"><Min>1</Min><Max>9</Max>"
                          "<IncMode>ListIncrement</IncMode></Integer>"
                          "<Integer Name=\"Plain\"><Min>-3</Min><Max>30</Max><Inc>3</Inc></Integer>"
                          "<Integer Name=\"Indexed\"><pIndex>Sel</pIndex><Unit>own</Unit>"
                          "<pValueIndexed Index=\"1\">Linked</pValueIndexed>"
                          "<ValueIndexed Index=\"2\">5</ValueIndexed></Integer>"
                          "<IntSwissKnife Name=\"Knife\"><Formula>2</Formula></IntSwissKnife>" +
                          intReg("Lo", 0x10, 4, "Signed", "BigEndian") +
                          intReg("Hi", 0x14, 4, "Signed", "BigEndian") +
                          intReg("Step", 0x18, 4, "Signed", "BigEndian") +
                          intReg("Sel", 0x1C, 4, "Signed", "BigEndian") +
                          intReg("Short", 0x20, 2, "Signed", "LittleEndian") +
                          "<Register Name=\"Raw\"><Address>0x30</Address><Length>12</Length>"
                          "<AccessMode>RW</AccessMode><pPort>Device</pPort></Register>"));
  mTransport.memory()[0x13] = 4;   // Lo
  mTransport.memory()[0x17] = 40;  // Hi
  mTransport.memory()[0x1B] = 2;   // Step
  mTransport.memory()[0x1F] = 1;   // Sel: the indexed link

  struct SCase {
    const char* feature;
    EGenICamStatus boundsStatus;
    long long min, max;
    EGenICamStatus incModeStatus;
    EGenICamIncMode incMode;
    EGenICamStatus incStatus;
    long long inc;
    EGenICamStatus listStatus;
    EGenICamStatus presentationStatus;
    EGenICamRepresentation representation;
    const char* unit;
    EGenICamStatus imposeStatus;
  };
  constexpr auto ok = EGenICamStatus::Success;
  constexpr auto invalid = EGenICamStatus::InvalidParameter;
  constexpr auto absent = EGenICamStatus::NotImplemented;
  constexpr auto fixed = EGenICamIncMode::FixedIncrement;
  constexpr auto none = EGenICamIncMode::NoIncrement;
  constexpr auto pure = EGenICamRepresentation::PureNumber;
  const SCase cases[] = {
      {"Linked", ok, 4, 40, ok, fixed, ok, 2, invalid, ok, EGenICamRepresentation::Linear, "us",
       EGenICamStatus::Error},
      {"Listed", ok, 1, 9, ok, EGenICamIncMode::ListIncrement, invalid, 0, ok, ok, pure, "",
       EGenICamStatus::Error},
      {"Plain", ok, -3, 30, ok, fixed, ok, 3, invalid, ok, pure, "", EGenICamStatus::Error},
      {"Indexed", ok, INT64_MIN, INT64_MAX, ok, fixed, ok, 1, invalid, ok,
       EGenICamRepresentation::Linear, "us", EGenICamStatus::Error},
      {"Short", ok, -32768, 32767, ok, none, ok, 1, ok, ok, pure, "", ok},
      {"Knife", ok, INT64_MIN, INT64_MAX, absent, none, ok, 1, absent, absent, pure, "", absent},
      {"Missing", absent, 0, 0, absent, none, absent, 0, absent, absent, pure, "", absent},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.feature);
    CGenICamClientIntegerRef ref(c.feature);
    ref.setNode(mDescription->getNodeMap()[c.feature]);
    long long min = 0;
    long long max = 0;
    EXPECT_EQ(c.boundsStatus, ref.getMin(min));
    EXPECT_EQ(c.boundsStatus, ref.getMax(max));
    if (!isGenICamFailure(c.boundsStatus)) {
      EXPECT_EQ(c.min, min);
      EXPECT_EQ(c.max, max);
    }
    EGenICamIncMode mode = EGenICamIncMode::NoIncrement;
    EXPECT_EQ(c.incModeStatus, ref.getIncMode(mode));
    EXPECT_EQ(c.incMode.getValue(), mode.getValue());
    long long inc = -1;
    EXPECT_EQ(c.incStatus, ref.getInc(inc));
    if (c.incStatus != absent) {
      EXPECT_EQ(c.inc, inc);
    }
    std::vector<long long> list{7};
    EXPECT_EQ(c.listStatus, ref.getListOfValidValue(list));
    if (c.listStatus != absent) {
      EXPECT_TRUE(list.empty());
    }
    EGenICamRepresentation representation = EGenICamRepresentation::PureNumber;
    std::string unit;
    EXPECT_EQ(c.presentationStatus, ref.getRepresentation(representation));
    EXPECT_EQ(c.presentationStatus, ref.getUnit(unit));
    EXPECT_EQ(c.representation.getValue(), representation.getValue());
    EXPECT_EQ(c.unit, unit);
    EXPECT_EQ(c.imposeStatus, ref.imposeMin(0));
    EXPECT_EQ(c.imposeStatus, ref.imposeMax(0));

    // The asynchronous forms answer what the synchronous ones do, exactly once.
    const auto expectAsync = [&](const char* what, EGenICamStatus status, long long value,
                                 auto start) {
      SCOPED_TRACE(what);
      int calls = 0;
      start([&](EGenICamStatus asyncStatus, long long asyncValue) {
        ++calls;
        EXPECT_EQ(status, asyncStatus);
        if (!isGenICamFailure(status) || status == absent) {
          EXPECT_EQ(isGenICamFailure(status) ? 0 : value, asyncValue);
        }
      });
      EXPECT_EQ(1, calls);
    };
    expectAsync("min", c.boundsStatus, c.min,
                [&](const TGenICamIntegerCompletion& done) { ref.getMinAsync(done); });
    expectAsync("max", c.boundsStatus, c.max,
                [&](const TGenICamIntegerCompletion& done) { ref.getMaxAsync(done); });
    expectAsync("inc", c.incStatus, c.inc,
                [&](const TGenICamIntegerCompletion& done) { ref.getIncAsync(done); });
    ref.getMinAsync({});
  }

  // The index selecting a constant: the node's own unit; a failing index read: its status.
  CGenICamClientIntegerRef indexed("Indexed");
  indexed.setNode(mDescription->getNodeMap()["Indexed"]);
  mTransport.memory()[0x1F] = 2;
  std::string unit;
  EXPECT_EQ(EGenICamStatus::Success, indexed.getUnit(unit));
  EXPECT_EQ("own", unit);
  mTransport.setFailure(EGenICamStatus::Busy);
  EXPECT_EQ(EGenICamStatus::Busy, indexed.getUnit(unit));
  mTransport.setFailure(EGenICamStatus::Success);

  CGenICamClientRegisterRef raw("Raw");
  CGenICamClientRegisterRef unbound("NoRegister");
  raw.setNode(mDescription->getNodeMap()["Raw"]);
  std::vector<std::pair<EGenICamStatus, long long>> answers;
  const auto record = [&](EGenICamStatus status, long long value) {
    answers.emplace_back(status, value);
  };
  const unsigned reads = mTransport.reads();
  for (CGenICamClientRegisterRef* ref : {&raw, &unbound}) {
    ref->getAddressAsync(record);
    ref->getLengthAsync(record);
    ref->getLengthAsync({});
  }
  EXPECT_EQ(
      (std::vector<std::pair<EGenICamStatus, long long>>{{EGenICamStatus::Success, 0x30},
                                                         {EGenICamStatus::Success, 12},
                                                         {EGenICamStatus::NotImplemented, 0},
                                                         {EGenICamStatus::NotImplemented, 0}}),
      answers);
  EXPECT_EQ(reads, mTransport.reads());
}

TEST_F(GenICamValueNodeTest, CommandIsDoneOnlyOnceItsRegisterChanged) {
  ASSERT_EQ(0, loadRegisters(
                   "<Command Name=\"Start\"><pValue>StartReg</pValue><CommandValue>1</CommandValue>"
                   "</Command>"
                   "<Command Name=\"Hidden\"><ImposedAccessMode>WO</ImposedAccessMode>"
                   "<pValue>HiddenReg</pValue></Command>"
                   "<Command Name=\"Local\"/>" +
                   intReg("StartReg", 0x10, 4, "Unsigned", "BigEndian",
                          "<Cachable>WriteThrough</Cachable>") +
                   intReg("HiddenReg", 0x14, 4, "Unsigned", "BigEndian")));
  const CGenICamClientNodeMap& map = mDescription->getNodeMap();
  EXPECT_EQ(EGenICamCacheable::NoCache,
            static_cast<CGenICamClientRegisterBase*>(map["StartReg"])->getCachable());
  IGenICamCommand* start = map["Start"]->asCommand();
  EXPECT_EQ(EGenICamStatus::Success, start->execute());
  EXPECT_EQ((std::vector<unsigned char>{0, 0, 0, 1}), bytes(0x10, 4));

  // Sync and async agree, and every check reads the device.
  const auto expectDone = [&](bool expected) {
    const unsigned reads = mTransport.reads();
    bool done = !expected;
    EXPECT_EQ(EGenICamStatus::Success, start->isDone(done));
    EXPECT_EQ(expected, done);
    int calls = 0;
    start->isDoneAsync([&](EGenICamStatus status, bool asyncDone) {
      ++calls;
      EXPECT_EQ(EGenICamStatus::Success, status);
      EXPECT_EQ(expected, asyncDone);
    });
    EXPECT_EQ(1, calls);
    EXPECT_EQ(reads + 2, mTransport.reads());
  };
  expectDone(false);
  mTransport.memory()[0x13] = 0;  // the device cleared its register
  expectDone(true);

  // The asynchronous execution ends with one done check; a failing check is its status.
  unsigned reads = mTransport.reads();
  EGenICamStatus asyncStatus = EGenICamStatus::Error;
  start->executeAsync([&](EGenICamStatus status) { asyncStatus = status; });
  EXPECT_EQ(EGenICamStatus::Success, asyncStatus);
  EXPECT_EQ(reads + 1, mTransport.reads());
  mTransport.setFailure(EGenICamStatus::Busy);
  bool done = true;
  EXPECT_EQ(EGenICamStatus::Busy, start->isDone(done));
  EXPECT_FALSE(done);
  mTransport.setFailure(EGenICamStatus::Success);

  // Not readable: done at once, without traffic.
  reads = mTransport.reads();
  done = false;
  EXPECT_EQ(EGenICamStatus::Success, map["Hidden"]->asCommand()->isDone(done));
  EXPECT_TRUE(done);
  EXPECT_EQ(reads, mTransport.reads());

  // Without a value node the command is done once executed.
  IGenICamCommand* local = map["Local"]->asCommand();
  EXPECT_EQ(EGenICamStatus::Success, local->isDone(done));
  EXPECT_FALSE(done);
  EXPECT_EQ(EGenICamStatus::Success, local->execute());
  EXPECT_EQ(EGenICamStatus::Success, local->isDone(done));
  EXPECT_TRUE(done);
}

TEST_F(GenICamValueNodeTest, CommandReferenceWaitsBoundedForDone) {
  ASSERT_EQ(0, loadRegisters("<Command Name=\"Start\"><pValue>StartReg</pValue></Command>" +
                             intReg("StartReg", 0x10, 4, "Unsigned", "BigEndian")));
  CGenICamClientCommandRef start("Start");
  CGenICamClientCommandRef unbound("Stop");
  start.setNode(mDescription->getNodeMap()[start.getFeatureName()]);
  unbound.setNode(mDescription->getNodeMap()[unbound.getFeatureName()]);

  // The device clears the register after the second poll.
  unsigned polls = 0;
  mTransport.setReadHook([&](long long address) {
    if (address == 0x10 && ++polls == 2) mTransport.memory()[0x13] = 0;
  });
  EXPECT_EQ(EGenICamStatus::Success, start.executeAndWait());
  EXPECT_EQ(3u, polls);

  // A register that never clears: a failure once the limit has passed, after a bounded number of
  // polls.
  mTransport.setReadHook({});
  const unsigned reads = mTransport.reads();
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(EGenICamStatus::Success, start.execute());
  EXPECT_EQ(EGenICamStatus::Busy,
            start.waitUntilDone(std::chrono::milliseconds(40), std::chrono::milliseconds(4)));
  EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(40));
  EXPECT_GE(mTransport.reads() - reads, 2u);
  EXPECT_LE(mTransport.reads() - reads, 12u) << "polled back to back";

  // A failing poll ends the wait with its status.
  mTransport.setFailure(EGenICamStatus::Error);
  EXPECT_EQ(EGenICamStatus::Error, start.waitUntilDone());
  mTransport.setFailure(EGenICamStatus::Success);

  bool done = true;
  EXPECT_EQ(EGenICamStatus::NotImplemented, unbound.isDone(done));
  EXPECT_FALSE(done);
  EXPECT_EQ(EGenICamStatus::NotImplemented, unbound.execute());
  EXPECT_EQ(EGenICamStatus::NotImplemented, unbound.waitUntilDone());
  int calls = 0;
  unbound.isDoneAsync([&](EGenICamStatus status, bool asyncDone) {
    ++calls;
    EXPECT_EQ(EGenICamStatus::NotImplemented, status);
    EXPECT_FALSE(asyncDone);
  });
  unbound.executeAsync([&](EGenICamStatus status) {
    ++calls;
    EXPECT_EQ(EGenICamStatus::NotImplemented, status);
  });
  EXPECT_EQ(2, calls);
}

const char* const sModeEnumeration =
    "<Enumeration Name=\"Mode\"><pSelected>Sel</pSelected>"
    "<EnumEntry Name=\"Fast\"><Value>1</Value></EnumEntry>"
    "<EnumEntry Name=\"Slow\"><Value>2</Value></EnumEntry>"
    "<EnumEntry Name=\"Hidden\"><pIsAvailable>Zero</pIsAvailable><Value>3</Value></EnumEntry>"
    "<pValue>ModeReg</pValue></Enumeration>"
    "<Integer Name=\"Zero\"><Value>0</Value></Integer>"
    "<Enumeration Name=\"Const\"><EnumEntry Name=\"A\"><Value>1</Value></EnumEntry>"
    "<EnumEntry Name=\"B\"><Value>3</Value></EnumEntry><Value>1</Value></Enumeration>";

TEST_F(GenICamValueNodeTest, EnumerationSetsByNameAndListsAvailableEntries) {
  ASSERT_EQ(
      0, loadRegisters(
             sModeEnumeration + intReg("ModeReg", 0x10, 4, "Unsigned", "BigEndian") +
             intReg("Sel", 0x14, 4, "Unsigned", "BigEndian", "<Cachable>WriteThrough</Cachable>")));
  const CGenICamClientNodeMap& map = mDescription->getNodeMap();
  IGenICamEnumeration* mode = map.findNode<IGenICamEnumeration*>("Mode");
  long long selected = 0;
  EXPECT_EQ(EGenICamStatus::Success, integer("Sel")->getValue(selected));

  EXPECT_EQ(EGenICamStatus::Success, mode->setValue("Slow"));
  EXPECT_EQ((std::vector<unsigned char>{0, 0, 0, 2}), bytes(0x10, 4));
  unsigned reads = mTransport.reads();
  EXPECT_EQ(EGenICamStatus::Success, integer("Sel")->getValue(selected));
  EXPECT_EQ(reads + 1, mTransport.reads()) << "the selected feature kept its cache";
  ASSERT_NE(nullptr, mode->getCurrentEntry());
  EXPECT_EQ("Slow", mode->getCurrentEntry()->getSymbolic());

  // Names are case-sensitive; an unavailable entry is found but not set.
  const unsigned writes = mTransport.writes();
  EXPECT_EQ(EGenICamStatus::InvalidParameter, mode->setValue("slow"));
  EXPECT_EQ(EGenICamStatus::InvalidParameter, mode->setValue("Slo"));
  EXPECT_EQ(EGenICamStatus::AccessDenied, mode->setValue("Hidden"));
  EXPECT_EQ(writes, mTransport.writes());
  IGenICamEnumEntry* hidden = nullptr;
  EXPECT_EQ(EGenICamStatus::Success, mode->getEntryByName("Hidden", hidden));
  ASSERT_NE(nullptr, hidden);
  std::vector<std::string> symbolics;
  EXPECT_EQ(EGenICamStatus::Success, mode->getSymbolics(symbolics));
  EXPECT_EQ((std::vector<std::string>{"Fast", "Slow"}), symbolics);
  IGenICamEnumEntry* const* entries = nullptr;
  unsigned count = 0;
  EXPECT_EQ(EGenICamStatus::Success, mode->getEntries(entries, count));
  EXPECT_EQ(3u, count);
  EXPECT_EQ(hidden, mode->getEntry(3));

  // A failed write through the value node invalidates no selected feature.
  EXPECT_EQ(EGenICamStatus::Success, integer("Sel")->getValue(selected));
  mTransport.failWritesAt(0x10, EGenICamStatus::AccessDenied);
  EGenICamStatus asyncStatus = EGenICamStatus::Success;
  mode->setIntValueAsync(1, [&](EGenICamStatus status) { asyncStatus = status; });
  EXPECT_EQ(EGenICamStatus::AccessDenied, asyncStatus);
  reads = mTransport.reads();
  EXPECT_EQ(EGenICamStatus::Success, integer("Sel")->getValue(selected));
  EXPECT_EQ(reads, mTransport.reads());

  // A constant enumeration stores any value, entry or not.
  IGenICamEnumeration* constant = map.findNode<IGenICamEnumeration*>("Const");
  EXPECT_EQ(EGenICamStatus::Success, constant->setIntValue(3));
  long long value = 0;
  EXPECT_EQ(EGenICamStatus::Success, constant->getIntValue(value));
  EXPECT_EQ(3, value);
  constant->getIntValueAsync([&](EGenICamStatus status, long long asyncValue) {
    EXPECT_EQ(EGenICamStatus::Success, status);
    value = asyncValue;
  });
  EXPECT_EQ(3, value);
  constant->setIntValueAsync(7, {});
  EXPECT_EQ(nullptr, constant->getCurrentEntry());
  EXPECT_EQ(EGenICamStatus::Success, constant->getIntValue(value));
  EXPECT_EQ(7, value);
}

TEST_F(GenICamValueNodeTest, EnumerationLinkNeedsEveryEntryNode) {
  CGenICamEnumerationDesc desc;
  desc.mName = "Mode";
  auto* entry = new CGenICamEnumEntryDesc();
  entry->mName = "Fast";
  desc.mEnumEntry.push_back(entry);
  CGenICamClientNodeMap map;
  CGenICamClientEnumeration mode("Mode");
  ASSERT_EQ(0, mode.initialize(&desc));
  EXPECT_EQ(-4096, mode.postInitialize(&desc, map));
}

ZQ_ENUM(ETestSpeed, Fast = 1, Quick = 1, Slow = 5, Other = 9, Absent = 11);

TEST_F(GenICamValueNodeTest, EnumerationReferencesGoByNameWithAliasAndValueFallback) {
  ASSERT_EQ(0, loadRegisters("<Enumeration Name=\"Speed\">"
                             "<EnumEntry Name=\"Quick\"><Value>1</Value></EnumEntry>"
                             "<EnumEntry Name=\"Slow\"><Value>2</Value></EnumEntry>"
                             "<EnumEntry Name=\"Nine\"><Value>9</Value></EnumEntry>"
                             "<EnumEntry Name=\"Far\"><Value>4294967296</Value></EnumEntry>"
                             "<pValue>SpeedReg</pValue></Enumeration>" +
                             intReg("SpeedReg", 0x10, 8, "Unsigned", "BigEndian")));
  CGenICamClientEnumerationRef<ETestSpeed> speed("Speed");
  CGenICamClientRawEnumerationRef raw("Speed");
  CGenICamClientRawEnumerationRef unboundRaw("NoSuchEnumeration");
  CGenICamClientEnumerationRef<ETestSpeed> unbound("NoSuchEnumeration");
  for (AGenICamClientNodeRefBase* ref :
       std::initializer_list<AGenICamClientNodeRefBase*>{&speed, &raw, &unboundRaw, &unbound}) {
    ref->setNode(mDescription->getNodeMap()[ref->getFeatureName()]);
  }

  // "Fast" is unknown to the device; its alias "Quick" is taken, one write in all.
  unsigned writes = mTransport.writes();
  EXPECT_EQ(EGenICamStatus::Success, speed.setValue(ETestSpeed::Fast));
  EXPECT_EQ(writes + 1, mTransport.writes());
  std::string name;
  EXPECT_EQ(EGenICamStatus::Success, raw.getStringValue(name));
  EXPECT_EQ("Quick", name);
  writes = mTransport.writes();
  EXPECT_EQ(EGenICamStatus::InvalidParameter, speed.setValue(ETestSpeed::Absent));
  EXPECT_EQ(EGenICamStatus::InvalidParameter,
            speed.setValue(ETestSpeed(static_cast<ETestSpeed::EValue>(42))));
  EXPECT_EQ(writes, mTransport.writes());

  struct SCase {
    const char* deviceEntry;
    EGenICamStatus status;
    int expected;  // the output, unchanged (Absent) on failure
  };
  const SCase cases[] = {
      {"Quick", EGenICamStatus::Success, ETestSpeed::Quick},  // by name
      {"Slow", EGenICamStatus::Success, ETestSpeed::Slow},    // by name, integers differ
      {"Nine", EGenICamStatus::Success, ETestSpeed::Other},   // by integer
      {"Far", EGenICamStatus::Error, ETestSpeed::Absent},     // beyond 32 bits
  };
  for (const SCase& testCase : cases) {
    EXPECT_EQ(EGenICamStatus::Success, raw.setStringValue(testCase.deviceEntry));
    ETestSpeed value = ETestSpeed::Absent;
    EXPECT_EQ(testCase.status, speed.getValue(value)) << testCase.deviceEntry;
    EXPECT_EQ(testCase.expected, value.getValue()) << testCase.deviceEntry;
  }
  EXPECT_EQ(EGenICamStatus::Success, raw.setIntValue(6));
  std::string entryless = "x";
  EXPECT_EQ(EGenICamStatus::Error, raw.getStringValue(entryless));
  EXPECT_EQ("", entryless);

  EXPECT_TRUE(speed.isEntryAvailable(ETestSpeed::Slow));
  EXPECT_FALSE(speed.isEntryAvailable(ETestSpeed::Fast));
  EXPECT_TRUE(raw.isEntryAvailable("Nine"));
  EXPECT_FALSE(raw.isEntryAvailable("nine"));

  name = "x";
  EXPECT_EQ(EGenICamStatus::NotImplemented, unboundRaw.getStringValue(name));
  EXPECT_EQ("", name);
  long long value = 5;
  EXPECT_EQ(EGenICamStatus::NotImplemented, unboundRaw.getIntValue(value));
  EXPECT_EQ(0, value);
  EXPECT_FALSE(unboundRaw.isEntryAvailable("Quick"));
  ETestSpeed speedValue = ETestSpeed::Slow;
  EXPECT_EQ(EGenICamStatus::NotImplemented, unbound.getValue(speedValue));
  EXPECT_EQ(ETestSpeed::Slow, speedValue);
  EXPECT_EQ(EGenICamStatus::NotImplemented, unbound.setValue(ETestSpeed::Fast));
  EXPECT_FALSE(unbound.isEntryAvailable(ETestSpeed::Fast));
}

std::string floatReg(const std::string& name, int address, int length, const char* endianess,
                     const char* extra = "") {
  return "<FloatReg Name=\"" + name + "\"><Address>" + std::to_string(address) +
         "</Address><Length>" + std::to_string(length) +
         "</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>" + endianess +
         "</Endianess>" + extra + "</FloatReg>";
}

TEST_F(GenICamValueNodeTest, FloatStringAndRawRegisterCodecs) {
  ASSERT_EQ(0,
            loadRegisters(
                floatReg("F32B", 0x10, 4, "BigEndian") + floatReg("F32L", 0x14, 4, "LittleEndian") +
                floatReg("F64L", 0x18, 8, "LittleEndian") + floatReg("F16", 0x20, 2, "BigEndian") +
                floatReg("Tenth", 0x24, 4, "BigEndian", "<Cachable>WriteThrough</Cachable>") +
                "<StringReg Name=\"Text\"><Address>0x40</Address><Length>16</Length>"
                "<AccessMode>RW</AccessMode><pPort>Device</pPort></StringReg>"
                "<Register Name=\"Raw\"><Address>0x60</Address><Length>4</Length>"
                "<AccessMode>RW</AccessMode><pPort>Device</pPort></Register>"));
  const CGenICamClientNodeMap& map = mDescription->getNodeMap();
  const auto real = [&](const char* name) { return map.findNode<IGenICamFloat*>(name); };
  struct SCase {
    const char* node;
    double value;
    size_t address;
    std::vector<unsigned char> bytes;
  };
  const SCase cases[] = {
      {"F32B", 1.5, 0x10, {0x3F, 0xC0, 0x00, 0x00}},
      {"F32L", -2.0, 0x14, {0x00, 0x00, 0x00, 0xC0}},
      {"F64L", 1.5, 0x18, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
      {"Tenth", 0.1, 0x24, {0x3D, 0xCC, 0xCC, 0xCD}},
  };
  for (const SCase& testCase : cases) {
    EXPECT_EQ(EGenICamStatus::Success, real(testCase.node)->setValue(testCase.value))
        << testCase.node;
    EXPECT_EQ(testCase.bytes, bytes(testCase.address, testCase.bytes.size())) << testCase.node;
  }
  // The cache holds the device's bytes: cached or not, a read answers what the device holds.
  double value = 0.0;
  unsigned reads = mTransport.reads();
  EXPECT_EQ(EGenICamStatus::Success, real("Tenth")->getValue(value));
  EXPECT_EQ(0.10000000149011612, value);
  EXPECT_EQ(reads, mTransport.reads());
  map["Tenth"]->invalidate();
  real("Tenth")->getValueAsync([&](EGenICamStatus status, double asyncValue) {
    EXPECT_EQ(EGenICamStatus::Success, status);
    value = asyncValue;
  });
  EXPECT_EQ(0.10000000149011612, value);
  EXPECT_EQ(reads + 1, mTransport.reads());

  unsigned writes = mTransport.writes();
  reads = mTransport.reads();
  EXPECT_EQ(EGenICamStatus::InvalidParameter, real("F32B")->setValue(3.5e38));
  EXPECT_EQ(EGenICamStatus::InvalidParameter, real("F16")->setValue(1.0));
  EXPECT_EQ(EGenICamStatus::InvalidParameter, real("F16")->getValue(value));
  EXPECT_EQ(EGenICamStatus::InvalidParameter, real("F16")->getMax(value));
  EXPECT_EQ(writes, mTransport.writes());
  EXPECT_EQ(reads, mTransport.reads());

  IGenICamString* text = map.findNode<IGenICamString*>("Text");
  EXPECT_EQ(EGenICamStatus::Success, text->setValue("ABC", 3));
  std::vector<unsigned char> expected(16, 0);
  expected[0] = 'A';
  expected[1] = 'B';
  expected[2] = 'C';
  EXPECT_EQ(expected, bytes(0x40, 16));
  writes = mTransport.writes();
  EXPECT_EQ(EGenICamStatus::InvalidParameter, text->setValue("0123456789abcdefg", 17));
  EXPECT_EQ(writes, mTransport.writes());
  char shortBuffer[2] = {'x', 'x'};
  char longBuffer[20];
  std::memset(longBuffer, 'x', sizeof longBuffer);
  EXPECT_EQ(EGenICamStatus::Success, text->getValue(shortBuffer, sizeof shortBuffer));
  EXPECT_EQ(std::string("AB"), std::string(shortBuffer, 2));
  EXPECT_EQ(EGenICamStatus::Success, text->getValue(longBuffer, sizeof longBuffer));
  EXPECT_EQ(std::string("ABC"), std::string(longBuffer));
  EXPECT_EQ(std::string(17, '\0'), std::string(longBuffer + 3, 17));
  long long maxLength = 0;
  EXPECT_EQ(EGenICamStatus::Success, text->getMaxLength(maxLength));
  EXPECT_EQ(16, maxLength);

  IGenICamRegister* raw = map["Raw"]->asRegister();
  const unsigned char head[2] = {0xAB, 0xCD};
  mTransport.memory()[0x62] = 0x77;
  EXPECT_EQ(EGenICamStatus::Success, raw->write(head, 2));
  unsigned char readBack[4] = {};
  EXPECT_EQ(EGenICamStatus::Success, raw->read(readBack, 4));
  EXPECT_EQ((std::vector<unsigned char>{0xAB, 0xCD, 0x77, 0x00}),
            std::vector<unsigned char>(readBack, readBack + 4));
  EXPECT_EQ(EGenICamStatus::InvalidParameter, raw->read(readBack, 5));
}

TEST_F(GenICamValueNodeTest, StringRegisterLongerThanAStringIsRefused) {
  EXPECT_EQ(-4096, loadRegisters("<StringReg Name=\"Huge\"><Address>0</Address>"
                                 "<Length>65536</Length><pPort>Device</pPort></StringReg>"));
}

TEST_F(GenICamValueNodeTest, FloatIncrementBooleanOnOffAndStringNode) {
  ASSERT_EQ(
      0, loadRegisters("<Float Name=\"Tenths\"><Min>0</Min><Inc>0.1</Inc><Max>10</Max></Float>"
                       "<Boolean Name=\"Switch\"><pValue>SwitchReg</pValue><OnValue>5</OnValue>"
                       "<OffValue>7</OffValue></Boolean>"
                       "<Boolean Name=\"Fixed\"><ImposedAccessMode>RO</ImposedAccessMode></Boolean>"
                       "<String Name=\"Label\"><Value>abc</Value></String>" +
                       intReg("SwitchReg", 0x10, 4, "Unsigned", "BigEndian")));
  const CGenICamClientNodeMap& map = mDescription->getNodeMap();
  IGenICamFloat* tenths = map.findNode<IGenICamFloat*>("Tenths");
  for (const auto& [value, accepted] : std::vector<std::pair<double, bool>>{
           {0.2, true}, {0.4, true}, {0.3, false}, {0.5, false}, {10.5, false}}) {
    const EGenICamStatus expected =
        accepted ? EGenICamStatus::Success : EGenICamStatus::InvalidParameter;
    EXPECT_EQ(expected, tenths->setValue(value)) << value;
    EGenICamStatus asyncStatus = EGenICamStatus::Busy;
    tenths->setValueAsync(value, [&](EGenICamStatus status) { asyncStatus = status; });
    EXPECT_EQ(expected, asyncStatus) << value;
  }
  double real = 0.0;
  EXPECT_EQ(EGenICamStatus::Success, tenths->getValue(real));
  EXPECT_EQ(0.4, real);

  IGenICamBoolean* on = map["Switch"]->asBoolean();
  EXPECT_EQ(EGenICamStatus::Success, on->setValue(true));
  EXPECT_EQ((std::vector<unsigned char>{0, 0, 0, 5}), bytes(0x10, 4));
  bool value = false;
  EXPECT_EQ(EGenICamStatus::Success, on->getValue(value));
  EXPECT_TRUE(value);
  EGenICamStatus asyncStatus = EGenICamStatus::Busy;
  on->setValueAsync(false, [&](EGenICamStatus status) { asyncStatus = status; });
  EXPECT_EQ(EGenICamStatus::Success, asyncStatus);
  EXPECT_EQ((std::vector<unsigned char>{0, 0, 0, 7}), bytes(0x10, 4));
  value = true;
  on->getValueAsync([&](EGenICamStatus status, bool asyncValue) {
    EXPECT_EQ(EGenICamStatus::Success, status);
    value = asyncValue;
  });
  EXPECT_FALSE(value);
  mTransport.memory()[0x13] = 2;  // neither on nor off
  EXPECT_EQ(EGenICamStatus::Success, on->getValue(value));
  EXPECT_FALSE(value);

  IGenICamBoolean* fixed = map["Fixed"]->asBoolean();
  EXPECT_EQ(EGenICamStatus::AccessDenied, fixed->setValue(true));
  fixed->setValueAsync(true, [&](EGenICamStatus status) { asyncStatus = status; });
  EXPECT_EQ(EGenICamStatus::AccessDenied, asyncStatus);
  EXPECT_EQ(EGenICamStatus::Success, fixed->getValue(value));
  EXPECT_FALSE(value);

  IGenICamString* label = map["Label"]->asString();
  char buffer[5];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(EGenICamStatus::Success, label->getValue(buffer, sizeof buffer));
  EXPECT_EQ(std::string("abc\0\0", 5), std::string(buffer, 5));
  EXPECT_EQ(EGenICamStatus::Success, label->setValue("", 0));
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(EGenICamStatus::Success, label->getValue(buffer, sizeof buffer));
  EXPECT_EQ(std::string(5, '\0'), std::string(buffer, 5));
}

TEST_F(GenICamValueNodeTest, FloatBooleanStringReferences) {
  ASSERT_EQ(0, loadRegisters("<Float Name=\"Exposure\"><Value>2.5</Value><Min>1</Min></Float>"
                             "<Boolean Name=\"Enable\"/>"
                             "<String Name=\"Label\"><Value>ab</Value></String>"));
  CGenICamClientFloatRef exposure("Exposure");
  CGenICamClientBooleanRef enable("Enable");
  CGenICamClientStringRef label("Label");
  CGenICamClientFloatRef floatOnBoolean("Enable");
  CGenICamClientBooleanRef missingBoolean("Missing");
  CGenICamClientStringRef stringOnFloat("Exposure");
  for (AGenICamClientNodeRefBase* ref : std::initializer_list<AGenICamClientNodeRefBase*>{
           &exposure, &enable, &label, &floatOnBoolean, &missingBoolean, &stringOnFloat}) {
    ref->setNode(mDescription->getNodeMap()[ref->getFeatureName()]);
  }
  double real = 0.0;
  EXPECT_EQ(EGenICamStatus::Success, exposure.getValue(real));
  EXPECT_EQ(2.5, real);
  EXPECT_EQ(EGenICamStatus::Success, exposure.getMin(real));
  EXPECT_EQ(1.0, real);
  EXPECT_EQ(EGenICamStatus::InvalidParameter, exposure.setValue(0.5));
  EXPECT_EQ(EGenICamStatus::Success, enable.setValue(true));
  bool flag = false;
  EXPECT_EQ(EGenICamStatus::Success, enable.getValue(flag));
  EXPECT_TRUE(flag);
  char text[3] = {'x', 'x', 'x'};
  EXPECT_EQ(EGenICamStatus::Success, label.getValue(text, sizeof text));
  EXPECT_EQ(std::string("ab\0", 3), std::string(text, 3));

  real = 7.0;
  EXPECT_EQ(EGenICamStatus::NotImplemented, floatOnBoolean.getValue(real));
  EXPECT_EQ(7.0, real);
  int calls = 0;
  floatOnBoolean.getValueAsync([&](EGenICamStatus status, double value) {
    ++calls;
    EXPECT_EQ(EGenICamStatus::NotImplemented, status);
    EXPECT_EQ(0.0, value);
  });
  missingBoolean.getValueAsync([&](EGenICamStatus status, bool value) {
    ++calls;
    EXPECT_EQ(EGenICamStatus::NotImplemented, status);
    EXPECT_FALSE(value);
  });
  stringOnFloat.setValueAsync("a", 1, [&](EGenICamStatus status) {
    ++calls;
    EXPECT_EQ(EGenICamStatus::NotImplemented, status);
  });
  EXPECT_EQ(3, calls);
  EXPECT_EQ(EGenICamStatus::NotImplemented, missingBoolean.setValue(true));
  EXPECT_EQ(EGenICamStatus::NotImplemented, stringOnFloat.getValue(text, sizeof text));
  missingBoolean.setValueAsync(true, {});
}

TEST_F(GenICamValueNodeTest, AsynchronousRequestsEndWithinTheirLimit) {
  ASSERT_EQ(0, loadRegisters(intReg("Slow", 0x10, 4, "Unsigned", "BigEndian") +
                             intReg("Dependent", 0x20, 4, "Unsigned", "BigEndian",
                                    "<Cachable>WriteThrough</Cachable>"
                                    "<pInvalidator>Slow</pInvalidator>")));
  auto* port = static_cast<CGenICamClientPort*>(mDescription->getNodeMap()["Device"]);
  port->setAsyncTimeLimit(CTimespan::fromMilliseconds(20));
  mTransport.memory()[0x13] = 9;
  long long value = 0;
  struct SCase {
    const char* what;
    std::function<void(const TGenICamCompletion&)> start;
  };
  const SCase cases[] = {
      {"read",
       [&](const TGenICamCompletion& done) {
         integer("Slow")->getValueAsync([done](EGenICamStatus status, long long read) {
           EXPECT_EQ(0, read);
           done(status);
         });
       }},
      {"write", [&](const TGenICamCompletion& done) { integer("Slow")->setValueAsync(5, done); }},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(EGenICamStatus::Success, integer("Dependent")->getValue(value));
    mTransport.holdAsync(true);
    std::atomic<int> calls{0};
    std::promise<EGenICamStatus> ended;
    c.start([&](EGenICamStatus status) {
      if (calls.fetch_add(1) == 0) ended.set_value(status);
    });
    EXPECT_EQ(1u, mTransport.heldCount());
    std::future<EGenICamStatus> end = ended.get_future();
    ASSERT_EQ(std::future_status::ready, end.wait_for(std::chrono::seconds(20))) << "never ended";
    EXPECT_EQ(EGenICamStatus::Busy, end.get());
    // The transport answers late: nothing completes twice.
    mTransport.holdAsync(false);
    mTransport.releaseHeld();
    EXPECT_EQ(1, calls.load());
  }
  // The timed-out write still invalidated its dependent.
  const unsigned reads = mTransport.reads();
  EXPECT_EQ(EGenICamStatus::Success, integer("Dependent")->getValue(value));
  EXPECT_EQ(reads + 1, mTransport.reads());
}

// What callers may rely on: the bytes are taken at the call, the device sees an
// asynchronous write, the completion runs once after the transport's answer,
// and an Integer writes its targets one after the other.
TEST_F(GenICamValueNodeTest, AsynchronousWritesGoThroughTheTransport) {
  ASSERT_EQ(0, loadRegisters(intReg("Int", 0x10, 4, "Unsigned", "BigEndian") +
                             floatReg("Real", 0x14, 4, "BigEndian") +
                             "<StringReg Name=\"Text\"><Address>0x20</Address><Length>4</Length>"
                             "<AccessMode>RW</AccessMode><pPort>Device</pPort></StringReg>"
                             "<Register Name=\"Raw\"><Address>0x24</Address><Length>4</Length>"
                             "<AccessMode>RW</AccessMode><pPort>Device</pPort></Register>"
                             "<Integer Name=\"Fan\"><pValue>V</pValue><pValueCopy>C</pValueCopy>"
                             "</Integer>" +
                             intReg("V", 0x28, 4, "Unsigned", "BigEndian") +
                             intReg("C", 0x2C, 4, "Unsigned", "BigEndian")));
  const CGenICamClientNodeMap& map = mDescription->getNodeMap();
  unsigned char raw[4] = {1, 2, 3, 4};
  char text[4] = {'a', 'b', 0, 0};
  struct SCase {
    const char* what;
    std::function<void(const TGenICamCompletion&)> start;
    size_t address;
    std::vector<unsigned char> bytes;
    size_t transfers;
  };
  const SCase cases[] = {
      {"IntReg",
       [&](const TGenICamCompletion& done) { integer("Int")->setValueAsync(7, done); },
       0x10,
       {0, 0, 0, 7},
       1},
      {"FloatReg",
       [&](const TGenICamCompletion& done) {
         map.findNode<IGenICamFloat*>("Real")->setValueAsync(1.5, done);
       },
       0x14,
       {0x3F, 0xC0, 0, 0},
       1},
      {"StringReg",
       [&](const TGenICamCompletion& done) {
         map.findNode<IGenICamString*>("Text")->setValueAsync(text, 2, done);
         text[0] = 'x';
       },
       0x20,
       {'a', 'b', 0, 0},
       1},
      {"Register",
       [&](const TGenICamCompletion& done) {
         map["Raw"]->asRegister()->writeAsync(raw, 4, done);
         raw[0] = 9;
       },
       0x24,
       {1, 2, 3, 4},
       1},
      {"Integer",
       [&](const TGenICamCompletion& done) { integer("Fan")->setValueAsync(6, done); },
       0x28,
       {0, 0, 0, 6, 0, 0, 0, 6},
       2},
  };
  mTransport.holdAsync(true);
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    const unsigned writes = mTransport.writes();
    const unsigned asyncWrites = mTransport.asyncWrites();
    int calls = 0;
    EGenICamStatus status = EGenICamStatus::Error;
    c.start([&](EGenICamStatus written) {
      ++calls;
      status = written;
    });
    for (size_t transfer = 0; transfer < c.transfers; ++transfer) {
      EXPECT_EQ(0, calls);
      ASSERT_EQ(1u, mTransport.heldCount());
      mTransport.releaseHeld();
    }
    EXPECT_EQ(1, calls);
    EXPECT_EQ(EGenICamStatus::Success, status);
    EXPECT_EQ(asyncWrites + c.transfers, mTransport.asyncWrites());
    EXPECT_EQ(writes + c.transfers, mTransport.writes());
    EXPECT_EQ(c.bytes, bytes(c.address, c.bytes.size()));
  }
  EXPECT_EQ((std::vector<long long>{0x10, 0x14, 0x20, 0x24, 0x28, 0x2C}), mTransport.writeLog());
}

}  // namespace
}  // namespace test
}  // namespace zq
