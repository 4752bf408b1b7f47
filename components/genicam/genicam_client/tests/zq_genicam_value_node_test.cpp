#include <gtest/gtest.h>

#include "genicam/zq_genicam_client_node_ref.h"
#include "nodes/zq_genicam_client_register.h"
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
  ASSERT_EQ(0, loadRegisters(
                   intReg("Through", 0x10, 4, "Unsigned", "BigEndian",
                          "<Cachable>WriteThrough</Cachable>") +
                   intReg("Around", 0x14, 4, "Unsigned", "BigEndian",
                          "<Cachable>WriteAround</Cachable>") +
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
  ASSERT_EQ(0, loadRegisters(
                   "<Integer Name=\"Stepped\"><Min>5</Min><Inc>3</Inc></Integer>"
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

}  // namespace
}  // namespace test
}  // namespace zq
