/*
 * Runs the value nodes of a GenICam client against a simulated device whose registers are plain
 * bytes in memory. A test composes a small XML description with the string helpers, has the
 * fixture place it in the transport's memory and parse it, then reaches the nodes by name,
 * directly or through typed references. Results are judged by returned status, by value, by the
 * bytes in memory and by the transport's read and write counts, which tell a cached answer from a
 * real access. The transport is shared state within a test: its counters keep running, so tests
 * compare against a snapshot, and an injected failure stays until it is replaced. Device bytes
 * must be set after the description is loaded, because loading replaces the whole memory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

#include "camera_description/zq_genicam_enumeration_desc.h"
#include "nodes/zq_genicam_client_register.h"
#include "nodes/zq_genicam_client_value_nodes.h"
#include "zq/genicam/zq_genicam_client_node_map.h"
#include "zq/genicam/zq_genicam_client_node_ref.h"
#include "zq/genicam/zq_genicam_client_read_together.h"
#include "zq/genicam/zq_genicam_client_write_together.h"
#include "zq_genicam_test_support.h"

namespace zq {
namespace test {
namespace {

// Registers live in the first 4 KiB; the description is served at 0x10000.
class GenICamValueNodeTest : public CGenICamTest {
 protected:
  // Builds a fresh memory image for the given nodes and parses it from there, returning the
  // parser's status: 0 for an accepted description, -4096 in the tests here that expect a refusal.
  // Earlier register contents are lost with each call, so a test that loads several descriptions
  // in turn starts from zeroed registers each time.
  int loadRegisters(const std::string& nodes) {
    const std::string xml = genicamDocument(nodes);
    // The image is exactly 0x10000 bytes plus the document, so the text ends at the last byte of
    // memory. Everything below it is zero, which is why a register that no test has touched reads
    // as 0.
    std::vector<unsigned char> memory(0x10000 + xml.size(), 0);
    std::copy(xml.begin(), xml.end(), memory.begin() + 0x10000);
    mTransport.setMemory(std::move(memory), 0);
    return mDescription->readAndParseCameraDescriptionXml(0x10000,
                                                          static_cast<long long>(xml.size()));
  }
  // Looks the name up in the current node map on each call instead of keeping pointers, so tests
  // that load a second description get the node of the new map.
  IGenICamInteger* integer(const char* name) {
    return mDescription->getNodeMap().findNode<IGenICamInteger*>(name);
  }
  // Copies the half-open range from address to address + length: bytes(0x20, 4) holds the bytes at
  // 0x20 to 0x23. The result is a snapshot and does not follow later writes. The range has to lie
  // inside the memory image, because the iterators are not checked.
  std::vector<unsigned char> bytes(size_t address, size_t length) {
    return {mTransport.memory().begin() + static_cast<std::ptrdiff_t>(address),
            mTransport.memory().begin() + static_cast<std::ptrdiff_t>(address + length)};
  }
};

// Composes one readable and writable integer register on the Device port. The address is written
// in decimal, and extra is inserted unchanged before the closing tag, which is where tests add
// Cachable or pInvalidator elements. Without extra the register carries no Cachable element, and
// its reads then go to the device each time.
std::string intReg(const std::string& name, int address, int length, const char* sign,
                   const char* endianess, const char* extra = "") {
  return "<IntReg Name=\"" + name + "\"><Address>" + std::to_string(address) +
         "</Address><Length>" + std::to_string(length) +
         "</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>" + sign +
         "</Sign><Endianess>" + endianess + "</Endianess>" + extra + "</IntReg>";
}

// The counterpart of intReg for floating point registers; it differs in having no Sign element.
// Length picks the encoding, 4 bytes for single and 8 for double precision.
std::string floatReg(const std::string& name, int address, int length, const char* endianess,
                     const char* extra = "") {
  return "<FloatReg Name=\"" + name + "\"><Address>" + std::to_string(address) +
         "</Address><Length>" + std::to_string(length) +
         "</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>" + endianess +
         "</Endianess>" + extra + "</FloatReg>";
}

// Checks the conversion between numbers and register bytes for a few widths, signs and byte
// orders. U8 and S8 deliberately share address 0x10, so the single byte 0xFF has to come back as
// 255 through one node and as -1 through the other.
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
  // In 32-bit two's complement -2 is 0xFFFFFFFE, stored most significant byte first. The
  // little-endian write below puts 0x1234 down as 0x34, 0x12.
  EXPECT_EQ(EGenICamStatus::Success, integer("S32")->setValue(-2));
  EXPECT_EQ((std::vector<unsigned char>{0xFF, 0xFF, 0xFF, 0xFE}), bytes(0x20, 4));
  EXPECT_EQ(EGenICamStatus::Success, integer("U16")->setValue(0x1234));
  EXPECT_EQ((std::vector<unsigned char>{0x34, 0x12}), bytes(0x30, 2));

  // From here on nothing may reach the device. 256 is one past what a byte holds and -1 lies below
  // an unsigned range. L3 is three bytes long, a width that is refused even for a value as small
  // as 1, and for reading as well as writing.
  const unsigned writesBefore = mTransport.writes();
  EXPECT_EQ(EGenICamStatus::InvalidParameter, integer("U8")->setValue(256));
  EXPECT_EQ(EGenICamStatus::InvalidParameter, integer("U32")->setValue(-1));
  EXPECT_EQ(EGenICamStatus::InvalidParameter, integer("L3")->setValue(1));
  EXPECT_EQ(EGenICamStatus::InvalidParameter, integer("L3")->getValue(value));
  EXPECT_EQ(writesBefore, mTransport.writes());
}

// The limits of every width and sign are accepted and read back; one past
// them is refused without traffic. Little-endian registers are read too.
TEST_F(GenICamValueNodeTest, IntegerRegisterLimitsInEveryWidthAndSign) {
  // One width and sign with its inclusive limits. The limits are long long because the node
  // interface is, so the unsigned eight-byte row ends at INT64_MAX and not at the largest unsigned
  // value.
  struct SCase {
    int length;
    const char* sign;
    long long min, max;
  };
  const SCase cases[] = {
      {1, "Unsigned", 0, 255},          {1, "Signed", -128, 127},
      {2, "Unsigned", 0, 65535},        {2, "Signed", -32768, 32767},
      {4, "Unsigned", 0, 4294967295ll}, {4, "Signed", -2147483648ll, 2147483647ll},
      {8, "Unsigned", 0, INT64_MAX},    {8, "Signed", INT64_MIN, INT64_MAX},
  };
  std::string nodes;
  // Each register gets a slot of 8 bytes whatever its length. Eight rows in two byte orders make
  // 16 slots, from 0x10 up to 0x8F, so no two registers overlap.
  int address = 0x10;
  for (const SCase& c : cases) {
    for (const char* endianess : {"BigEndian", "LittleEndian"}) {
      nodes += intReg(std::string(c.sign) + std::to_string(c.length) + endianess, address, c.length,
                      c.sign, endianess);
      address += 8;
    }
  }
  ASSERT_EQ(0, loadRegisters(nodes));
  // Addresses are not stored with the cases. The second walk recomputes them, so it has to visit
  // rows and byte orders in the same sequence as the loop that built the nodes, and advance by the
  // same 8 bytes.
  address = 0x10;
  for (const SCase& c : cases) {
    for (const char* endianess : {"BigEndian", "LittleEndian"}) {
      const std::string name = std::string(c.sign) + std::to_string(c.length) + endianess;
      SCOPED_TRACE(name);
      IGenICamInteger* node = integer(name.c_str());
      const bool big = std::string(endianess) == "BigEndian";
      long long bound = 0;
      EXPECT_EQ(EGenICamStatus::Success, node->getMin(bound));
      EXPECT_EQ(c.min, bound);
      EXPECT_EQ(EGenICamStatus::Success, node->getMax(bound));
      EXPECT_EQ(c.max, bound);
      for (long long limit : {c.min, c.max}) {
        EXPECT_EQ(EGenICamStatus::Success, node->setValue(limit)) << limit;
        // The device's bytes, as the byte order puts them.
        for (int i = 0; i < c.length; ++i) {
          // Gives the distance of byte i from the least significant end. For a four-byte register,
          // byte 0 is shifted by 24 when big-endian and by 0 when little-endian. With limit 32767
          // in two big-endian bytes, byte 0 is 0x7F and byte 1 is 0xFF.
          const int shift = 8 * (big ? c.length - 1 - i : i);
          // The limit is made unsigned before the shift, so negative limits shift as a plain bit
          // pattern. The outer cast then keeps the low eight bits.
          EXPECT_EQ(static_cast<unsigned char>(static_cast<unsigned long long>(limit) >> shift),
                    mTransport.memory()[static_cast<size_t>(address + i)])
              << limit << " byte " << i;
        }
        long long value = 0;
        EXPECT_EQ(EGenICamStatus::Success, node->getValue(value));
        EXPECT_EQ(limit, value);
      }
      const unsigned writes = mTransport.writes();
      // The guard keeps c.min - 1 from overflowing long long, which would be undefined for the
      // signed eight-byte row. The same reasoning holds for c.max + 1 below, where both eight-byte
      // rows are skipped.
      if (c.min > INT64_MIN) {
        EXPECT_EQ(EGenICamStatus::InvalidParameter, node->setValue(c.min - 1));
        // Starts at Success, the one status the refusal cannot be, so a completion that never ran
        // would fail the check. The status is examined right after the call, which also requires
        // the refusal to be delivered before setValueAsync returns.
        EGenICamStatus asyncStatus = EGenICamStatus::Success;
        node->setValueAsync(c.min - 1, [&](EGenICamStatus status) { asyncStatus = status; });
        EXPECT_EQ(EGenICamStatus::InvalidParameter, asyncStatus);
      }
      if (c.max < INT64_MAX) {
        EXPECT_EQ(EGenICamStatus::InvalidParameter, node->setValue(c.max + 1));
      }
      EXPECT_EQ(writes, mTransport.writes());

      // Bytes the device wrote itself (the register is not cached).
      for (int i = 0; i < c.length; ++i) {
        // The most significant byte is 0x81 in either order. A two-byte big-endian register
        // receives 0x81, 0x82 and a little-endian one 0x82, 0x81, and both must read as 0x8182.
        // The top bit is set on purpose, so signed registers have to extend their sign.
        mTransport.memory()[static_cast<size_t>(address + i)] =
            static_cast<unsigned char>(big ? 0x81 + i : 0x81 + c.length - 1 - i);
      }
      unsigned long long raw = 0;
      for (int i = 0; i < c.length; ++i) raw = (raw << 8) | static_cast<unsigned>(0x81 + i);
      long long expected = static_cast<long long>(raw);
      // Fills the bits above the register with ones to form the negative number. For two bytes,
      // 0x8182 combined with ~0 shifted left by 16 gives -32382. Eight-byte registers are left out
      // because a shift by 64 is undefined; their bits already fill the long long, so for both
      // signs the expected value is the same bit pattern taken as signed.
      if (std::string(c.sign) == "Signed" && c.length < 8) {
        expected = static_cast<long long>(raw | (~0ull << (8 * c.length)));
      }
      long long value = 0;
      EXPECT_EQ(EGenICamStatus::Success, node->getValue(value));
      EXPECT_EQ(expected, value);
      // Cleared first, so that the value of the synchronous read cannot pass for that of the
      // asynchronous one.
      value = 0;
      node->getValueAsync([&](EGenICamStatus status, long long read) {
        EXPECT_EQ(EGenICamStatus::Success, status);
        value = read;
      });
      EXPECT_EQ(expected, value);
      address += 8;
    }
  }
}

// Tells the caching modes apart by counting transport transactions. Each register has its own
// address, and the order of the steps matters, because every block relies on the cache state the
// previous calls left behind.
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
  // The write itself fills a WriteThrough cache, so the read that follows causes no traffic.
  // Writing 5 a second time is dropped, since the cache already holds that value and the write
  // count has to stay where it was.
  EXPECT_EQ(EGenICamStatus::Success, integer("Through")->setValue(5));
  EXPECT_EQ(EGenICamStatus::Success, integer("Through")->getValue(value));
  EXPECT_EQ(5, value);
  EXPECT_EQ(reads, mTransport.reads());
  const unsigned writes = mTransport.writes();
  EXPECT_EQ(EGenICamStatus::Success, integer("Through")->setValue(5));
  EXPECT_EQ(writes, mTransport.writes());

  // WriteAround sends the value but does not keep it. The first read therefore costs one
  // transaction and fills the cache, and the second read costs none.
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
  // The static cast is valid because Bare is declared as an IntReg; the map hands out plain node
  // pointers, and getCachable belongs to the register base class.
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
  // The read just above made the cache valid again, so it is invalidated here to force the next
  // read onto the failing transport. Once the failure is lifted, one more device read must follow,
  // which shows that the failed attempt stored nothing.
  mDescription->getNodeMap()["Dependent"]->invalidate();
  EXPECT_EQ(EGenICamStatus::Error, integer("Dependent")->getValue(value));
  mTransport.setFailure(EGenICamStatus::Success);
  reads = mTransport.reads();
  EXPECT_EQ(EGenICamStatus::Success, integer("Dependent")->getValue(value));
  EXPECT_EQ(reads + 1, mTransport.reads());
}

// The asynchronous writes leave the cache as the synchronous ones do.
TEST_F(GenICamValueNodeTest, AsynchronousWritesKeepTheCachingMode) {
  ASSERT_EQ(
      0,
      loadRegisters(
          intReg("Around", 0x10, 4, "Unsigned", "BigEndian", "<Cachable>WriteAround</Cachable>") +
          intReg("Through", 0x14, 4, "Unsigned", "BigEndian", "<Cachable>WriteThrough</Cachable>") +
          floatReg("Real", 0x18, 4, "BigEndian", "<Cachable>WriteAround</Cachable>") +
          "<StringReg Name=\"Text\"><Address>0x20</Address><Length>4</Length>"
          "<AccessMode>RW</AccessMode><pPort>Device</pPort>"
          "<Cachable>WriteAround</Cachable></StringReg>"));
  const CGenICamClientNodeMap& map = mDescription->getNodeMap();
  long long value = 0;
  ASSERT_EQ(EGenICamStatus::Success, integer("Around")->getValue(value));  // cache valid
  ASSERT_EQ(EGenICamStatus::Success, integer("Through")->getValue(value));
  double real = 0.0;
  ASSERT_EQ(EGenICamStatus::Success, map.findNode<IGenICamFloat*>("Real")->getValue(real));
  char text[4] = {};
  IGenICamString* string = map.findNode<IGenICamString*>("Text");
  ASSERT_EQ(EGenICamStatus::Success, string->getValue(text, sizeof text));

  // Nothing is held back by the transport in this test, so each completion runs inside its call
  // and the count can be checked at once, without waiting.
  int calls = 0;
  const auto count = [&](EGenICamStatus status) {
    ++calls;
    EXPECT_EQ(EGenICamStatus::Success, status);
  };
  integer("Around")->setValueAsync(5, count);
  integer("Through")->setValueAsync(6, count);
  map.findNode<IGenICamFloat*>("Real")->setValueAsync(1.5, count);
  string->setValueAsync("ab", 2, count);
  EXPECT_EQ(4, calls);
  // The device keeps something else than it was told (it clamps, rounds).
  mTransport.memory()[0x13] = 50;
  mTransport.memory()[0x17] = 60;
  // The asynchronous write left 3F C0 00 00 for 1.5. Replacing the first two bytes with 40 00
  // gives 0x40000000, which is 2.0 in single precision.
  mTransport.memory()[0x18] = 0x40;  // 2.0
  mTransport.memory()[0x19] = 0x00;
  mTransport.memory()[0x20] = 'z';
  EXPECT_EQ(EGenICamStatus::Success, integer("Around")->getValue(value));
  EXPECT_EQ(50, value) << "WriteAround answered from the cache";
  EXPECT_EQ(EGenICamStatus::Success, integer("Through")->getValue(value));
  EXPECT_EQ(6, value) << "WriteThrough did not answer from its cache";
  EXPECT_EQ(EGenICamStatus::Success, map.findNode<IGenICamFloat*>("Real")->getValue(real));
  EXPECT_EQ(2.0, real);
  EXPECT_EQ(EGenICamStatus::Success, string->getValue(text, sizeof text));
  EXPECT_EQ('z', text[0]);
}

// Covers the checks an Integer makes before writing, namely its increment and limits, and then the
// writing itself: where the value goes, in what order, and what happens to the feature the node
// selects.
TEST_F(GenICamValueNodeTest, IntegerIncrementAndWriteTargets) {
  ASSERT_EQ(0, loadRegisters("<Integer Name=\"Stepped\"><Min>5</Min><Inc>3</Inc></Integer>"
                             "<Integer Name=\"NoStep\"><Inc>0</Inc></Integer>"
                             "<Integer Name=\"Bounded\"><Min>-5</Min><Max>20</Max></Integer>"
                             "<Integer Name=\"Linked\"><pMin>Low</pMin><pMax>High</pMax>"
                             "<pValue>LinkedReg</pValue></Integer>"
                             "<Integer Name=\"Low\"><Value>-5</Value></Integer>"
                             "<Integer Name=\"High\"><Value>20</Value></Integer>" +
                             intReg("LinkedReg", 0x20, 4, "Signed", "BigEndian") +
                             "<Integer Name=\"Fan\"><pValueCopy>C1</pValueCopy><pValue>V</pValue>"
                             "<pValueCopy>C2</pValueCopy><pSelected>Sel</pSelected></Integer>" +
                             intReg("C1", 0x10, 4, "Unsigned", "BigEndian") +
                             intReg("V", 0x14, 4, "Unsigned", "BigEndian") +
                             intReg("C2", 0x18, 4, "Unsigned", "BigEndian") +
                             intReg("Sel", 0x1C, 4, "Unsigned", "BigEndian",
                                    "<Cachable>WriteThrough</Cachable>")));
  IGenICamInteger* stepped = integer("Stepped");
  // The increment counts from the minimum: with Min 5 and Inc 3 the accepted values are 5, 8, 11
  // and so on. That is why 9 is refused below. The value 2 would fit the step pattern but lies
  // under the minimum.
  for (long long value : {8ll, 11ll}) {
    EXPECT_EQ(EGenICamStatus::Success, stepped->setValue(value)) << value;
    EGenICamStatus asyncStatus = EGenICamStatus::Error;
    stepped->setValueAsync(value, [&](EGenICamStatus status) { asyncStatus = status; });
    EXPECT_EQ(EGenICamStatus::Success, asyncStatus) << value;
  }
  EXPECT_EQ(EGenICamStatus::InvalidParameter, stepped->setValue(9));
  EXPECT_EQ(EGenICamStatus::InvalidParameter, stepped->setValue(2));

  // Both limits are inclusive, constant or linked, synchronously and asynchronously.
  for (const char* name : {"Bounded", "Linked"}) {
    SCOPED_TRACE(name);
    for (const auto& [value, expected] : std::vector<std::pair<long long, EGenICamStatus>>{
             {-5, EGenICamStatus::Success},
             {20, EGenICamStatus::Success},
             {-6, EGenICamStatus::InvalidParameter},
             {21, EGenICamStatus::InvalidParameter}}) {
      EXPECT_EQ(expected, integer(name)->setValue(value)) << value;
      // Busy is neither of the expected results, so a completion that did not run shows up as a
      // mismatch for the accepted values as well as for the refused ones.
      EGenICamStatus asyncStatus = EGenICamStatus::Busy;
      integer(name)->setValueAsync(value, [&](EGenICamStatus status) { asyncStatus = status; });
      EXPECT_EQ(expected, asyncStatus) << value;
    }
  }
  EXPECT_EQ(EGenICamStatus::Success, integer("NoStep")->setValue(7));
  EGenICamStatus asyncStatus = EGenICamStatus::Success;
  integer("NoStep")->setValueAsync(7, [&](EGenICamStatus status) { asyncStatus = status; });
  EXPECT_EQ(EGenICamStatus::InvalidParameter, asyncStatus);

  IGenICamInteger* fan = integer("Fan");
  // Marks the end of the log so far, because the writes made to LinkedReg by the limit checks
  // above are already in it. The comparison further down looks at what Fan added.
  const size_t logged = mTransport.writeLog().size();
  long long selected = 0;
  // A write that succeeds invalidates the selected feature, also asynchronously.
  for (bool async : {false, true}) {
    // The first read makes the cache of Sel valid and the second proves it by causing no traffic.
    // After the write to Fan a read has to reach the device again, which is how the invalidation
    // becomes visible.
    EXPECT_EQ(EGenICamStatus::Success, integer("Sel")->getValue(selected));
    unsigned reads = mTransport.reads();
    EXPECT_EQ(EGenICamStatus::Success, integer("Sel")->getValue(selected));
    EXPECT_EQ(reads, mTransport.reads());
    if (async) {
      EGenICamStatus asyncStatus = EGenICamStatus::Error;
      fan->setValueAsync(4, [&](EGenICamStatus status) { asyncStatus = status; });
      EXPECT_EQ(EGenICamStatus::Success, asyncStatus);
    } else {
      EXPECT_EQ(EGenICamStatus::Success, fan->setValue(4));
    }
    reads = mTransport.reads();
    EXPECT_EQ(EGenICamStatus::Success, integer("Sel")->getValue(selected));
    EXPECT_EQ(reads + 1, mTransport.reads()) << async;
  }
  // The targets are written in the order of their elements in the description, copy C1, then the
  // value V, then copy C2, and not with pValue first. The sequence appears twice, once for the
  // synchronous and once for the asynchronous pass.
  EXPECT_EQ(
      (std::vector<long long>{0x10, 0x14, 0x18, 0x10, 0x14, 0x18}),
      std::vector<long long>(mTransport.writeLog().begin() + static_cast<std::ptrdiff_t>(logged),
                             mTransport.writeLog().end()));

  EXPECT_EQ(EGenICamStatus::Success, integer("Sel")->getValue(selected));
  const unsigned reads = mTransport.reads();
  // The refusal hits the second of three targets. C1 has been written by then, the attempt at 0x14
  // is logged although it fails, and C2 is not tried. The write as a whole failed, so the cache of
  // Sel, refreshed just before, has to survive.
  mTransport.failWritesAt(0x14, EGenICamStatus::InvalidParameter);
  EXPECT_EQ(EGenICamStatus::InvalidParameter, fan->setValue(9));
  EXPECT_EQ((std::vector<long long>{0x10, 0x14}),
            std::vector<long long>(mTransport.writeLog().end() - 2, mTransport.writeLog().end()));
  EXPECT_EQ(EGenICamStatus::Success, integer("Sel")->getValue(selected));
  EXPECT_EQ(reads, mTransport.reads()) << "a selected feature was invalidated";
}

// A reference is created with a feature name and bound afterwards with setNode. The three cases
// are a matching node, a name the description lacks and a node of another kind; the last two have
// to behave alike, as a feature that is not implemented.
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
    // A recognisable value shows that an unbound reference leaves the caller's variable untouched.
    // The asynchronous form has no such variable and hands 0 to its completion together with the
    // status.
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
    // An empty completion has to be accepted here, so that callers may start a request without
    // caring for its answer.
    ref->getValueAsync({});
    EXPECT_EQ(EGenICamStatus::NotImplemented, ref->setValue(1));
  }
  // Unbinding leaves the reference usable: it answers like one that was never bound instead of
  // reaching for the former node.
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
  // Each byte is the least significant one of a four-byte big-endian register, so writing it alone
  // sets the small positive number.
  mTransport.memory()[0x13] = 4;   // Lo
  mTransport.memory()[0x17] = 40;  // Hi
  mTransport.memory()[0x1B] = 2;   // Step
  mTransport.memory()[0x1F] = 1;   // Sel: the indexed link

  // The expected answers for one feature. Statuses that belong together share a field:
  // boundsStatus covers minimum and maximum, presentationStatus covers representation and unit,
  // and imposeStatus covers both impose calls.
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
  // Linked takes its limits and step from registers. Indexed, with index 1 selecting Linked,
  // reports that node's unit and representation but keeps its own unrestricted range and step of
  // 1. Short derives its range from two signed bytes, and it is the one row that lets limits be
  // imposed. Missing names nothing in the description, so its reference stays unbound.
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
    // The output is also compared when the status is InvalidParameter. Listed refuses the
    // question, having a list and no step, but still sets the output to 0, although the variable
    // started at -1. An unbound reference is excluded, because it leaves the variable alone.
    if (c.incStatus != absent) {
      EXPECT_EQ(c.inc, inc);
    }
    // Starts with one entry so that clearing is observable. A bound integer node empties the list
    // even when it answers InvalidParameter, as Linked does.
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
  // Index 2 leads to the constant 5, which has no node behind it, so the unit falls back to the
  // one declared on Indexed itself. Sel is not cached, so changing its byte takes effect at the
  // next call.
  mTransport.memory()[0x1F] = 2;
  std::string unit;
  EXPECT_EQ(EGenICamStatus::Success, indexed.getUnit(unit));
  EXPECT_EQ("own", unit);
  // Finding out which unit applies needs a device read of the index. When that read fails, the
  // answer is the transport's status and not a guess at the unit.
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
  // The answers are collected in call order, two for the bound register and then two for the
  // unbound one. The calls with an empty completion add nothing to the list. Address and length
  // are fixed in the description, so the read count may not move.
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

// A command writes its value to a register and counts as done once the register no longer holds
// it. StartReg asks for WriteThrough, but a cached register would go on answering the command
// value, so the command has to switch that cache off; the first expectation verifies this.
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
  // The register still holds the command value 1 that execute wrote, so the command is running.
  // Clearing the byte at 0x13 afterwards stands for the device finishing its work.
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
  // Starts true so that the failing check can be seen to set it to false: a caller who ignores the
  // status does not take a failed check for a finished command.
  bool done = true;
  EXPECT_EQ(EGenICamStatus::Busy, start->isDone(done));
  EXPECT_FALSE(done);
  mTransport.setFailure(EGenICamStatus::Success);

  // Not readable: done at once, without traffic.
  reads = mTransport.reads();
  // HiddenReg could be read, but the command is imposed as write-only, so there is no way to ask
  // the device and the check reports done. The variable starts false to show that the answer was
  // really written.
  done = false;
  EXPECT_EQ(EGenICamStatus::Success, map["Hidden"]->asCommand()->isDone(done));
  EXPECT_TRUE(done);
  EXPECT_EQ(reads, mTransport.reads());

  // Without a value node the command is done once executed.
  IGenICamCommand* local = map["Local"]->asCommand();
  // The variable is still true from the Hidden check, so the false found below comes from this
  // call. A command without a register keeps its own state, which starts as not done and changes
  // with execute.
  EXPECT_EQ(EGenICamStatus::Success, local->isDone(done));
  EXPECT_FALSE(done);
  EXPECT_EQ(EGenICamStatus::Success, local->execute());
  EXPECT_EQ(EGenICamStatus::Success, local->isDone(done));
  EXPECT_TRUE(done);
}

// Every done check goes to the device, whatever order the description lists the command, the
// Integers between it and its register and the register in: each is post-initialised in its
// turn, so the cache control may reach an Integer before its own link is bound.
TEST_F(GenICamValueNodeTest, CommandDisablesItsRegistersCacheInAnyOrder) {
  std::vector<std::string> nodes = {
      "<Command Name=\"Start\"><pValue>Outer</pValue><CommandValue>1</CommandValue></Command>",
      "<Integer Name=\"Outer\"><pValue>Inner</pValue></Integer>",
      "<Integer Name=\"Inner\"><pValue>StartReg</pValue></Integer>",
      intReg("StartReg", 0x10, 4, "Unsigned", "BigEndian", "<Cachable>WriteThrough</Cachable>")};
  // std::next_permutation visits the arrangements in ascending order and returns false after the
  // last, so the walk has to start from the sorted sequence. With four different nodes that makes
  // 24 descriptions.
  std::sort(nodes.begin(), nodes.end());
  do {
    std::string order;
    for (const std::string& node : nodes) {
      // The offset 6 is the length of Name=" including the quote. The first Name attribute of each
      // string is that of the node itself, so the trace lists the order in which the four nodes
      // stand in the document.
      const size_t name = node.find("Name=\"") + 6;
      order += node.substr(name, node.find('"', name) - name) + " ";
    }
    SCOPED_TRACE(order);
    std::string xml;
    for (const std::string& node : nodes) xml += node;
    // Loading again replaces both the memory and the node map, so each order starts with a cleared
    // register and freshly linked nodes. Pointers from the previous round are not used again.
    ASSERT_EQ(0, loadRegisters(xml));
    const CGenICamClientNodeMap& map = mDescription->getNodeMap();
    EXPECT_EQ(EGenICamCacheable::NoCache,
              static_cast<CGenICamClientRegisterBase*>(map["StartReg"])->getCachable());
    IGenICamCommand* start = map["Start"]->asCommand();
    ASSERT_EQ(EGenICamStatus::Success, start->execute());
    bool done = true;
    // This first check has to see the command value still in the register. Had it left that value
    // in a cache, the check after the register is cleared would still answer that the command is
    // running.
    ASSERT_EQ(EGenICamStatus::Success, start->isDone(done));
    EXPECT_FALSE(done);
    mTransport.memory()[0x13] = 0;  // the device is done
    ASSERT_EQ(EGenICamStatus::Success, start->isDone(done));
    EXPECT_TRUE(done) << "the done check read a cache";
  } while (std::next_permutation(nodes.begin(), nodes.end()));
}

// Devices cache their registers (WriteThrough): an Integer between a command
// or a selector and such a register must pass the cache control on.
TEST_F(GenICamValueNodeTest, IntegerPassesCacheControlToItsRegister) {
  // Two chains are tested: a command reaching its register through one Integer, and an enumeration
  // whose selected feature Width lies two Integers away from its register. The three registers are
  // all declared WriteThrough, so a cache request that got lost on the way would leave an outdated
  // answer.
  ASSERT_EQ(0, loadRegisters("<Command Name=\"Start\"><pValue>StartValue</pValue></Command>"
                             "<Integer Name=\"StartValue\"><pValue>StartReg</pValue></Integer>"
                             "<Enumeration Name=\"Selector\"><pSelected>Width</pSelected>"
                             "<EnumEntry Name=\"A\"><Value>0</Value></EnumEntry>"
                             "<EnumEntry Name=\"B\"><Value>1</Value></EnumEntry>"
                             "<pValue>SelectorReg</pValue></Enumeration>"
                             "<Integer Name=\"Width\"><pValue>WidthValue</pValue></Integer>"
                             "<Integer Name=\"WidthValue\"><pValue>WidthReg</pValue></Integer>" +
                             intReg("StartReg", 0x10, 4, "Unsigned", "BigEndian",
                                    "<Cachable>WriteThrough</Cachable>") +
                             intReg("SelectorReg", 0x14, 4, "Unsigned", "BigEndian",
                                    "<Cachable>WriteThrough</Cachable>") +
                             intReg("WidthReg", 0x18, 4, "Unsigned", "BigEndian",
                                    "<Cachable>WriteThrough</Cachable>")));
  const CGenICamClientNodeMap& map = mDescription->getNodeMap();
  IGenICamCommand* start = map["Start"]->asCommand();
  ASSERT_EQ(EGenICamStatus::Success, start->execute());
  mTransport.memory()[0x13] = 0;  // the device is done
  bool done = false;
  EXPECT_EQ(EGenICamStatus::Success, start->isDone(done));
  EXPECT_TRUE(done) << "the done check read a cache";
  // Puts the register back to a value that counts as still running, this time for the asynchronous
  // check. An answer left over from the finished state above would wrongly say done.
  mTransport.memory()[0x13] = 1;
  int calls = 0;
  start->isDoneAsync([&](EGenICamStatus status, bool asyncDone) {
    ++calls;
    EXPECT_EQ(EGenICamStatus::Success, status);
    EXPECT_FALSE(asyncDone);
  });
  EXPECT_EQ(1, calls);

  long long width = 0;
  // The byte at 0x1B is the low byte of WidthReg at 0x18. Reading it once as 10 stores it in the
  // register's cache, so the change to 20 that follows stays unseen until something invalidates
  // WidthReg.
  mTransport.memory()[0x1B] = 10;
  ASSERT_EQ(EGenICamStatus::Success, integer("Width")->getValue(width));
  EXPECT_EQ(10, width);
  mTransport.memory()[0x1B] = 20;  // the device's width for entry B
  IGenICamEnumeration* selector = map.findNode<IGenICamEnumeration*>("Selector");
  EXPECT_EQ(EGenICamStatus::Success, selector->setValue("B"));
  EXPECT_EQ(EGenICamStatus::Success, integer("Width")->getValue(width));
  EXPECT_EQ(20, width) << "the selected feature read a stale cache";
  // The same check for an asynchronous selector change, by integer this time: 0 is entry A. The
  // result is also read asynchronously, so both ways of reading through the two Integers are
  // covered.
  mTransport.memory()[0x1B] = 30;
  EGenICamStatus asyncStatus = EGenICamStatus::Error;
  selector->setIntValueAsync(0, [&](EGenICamStatus status) { asyncStatus = status; });
  EXPECT_EQ(EGenICamStatus::Success, asyncStatus);
  width = 0;
  integer("Width")->getValueAsync([&](EGenICamStatus status, long long value) {
    EXPECT_EQ(EGenICamStatus::Success, status);
    width = value;
  });
  EXPECT_EQ(30, width);
  // The write through both Integers leaves the register's cache valid.
  const unsigned reads = mTransport.reads();
  EXPECT_EQ(EGenICamStatus::Success, integer("Width")->setValue(40));
  EXPECT_EQ(EGenICamStatus::Success, integer("Width")->getValue(width));
  EXPECT_EQ(40, width);
  EXPECT_EQ(reads, mTransport.reads());
}

// pIndex picks a constant, a node, or else the default (pValueDefault, or
// ValueDefault without it); a write goes where a read would come from.
TEST_F(GenICamValueNodeTest, IndexedIntegerReadsAndWritesWhatItsIndexSelects) {
  const std::string indexed =
      "<pIndex>Index</pIndex><ValueIndexed Index=\"0\">7</ValueIndexed>"
      "<pValueIndexed Index=\"1\">One</pValueIndexed>";
  ASSERT_EQ(0, loadRegisters("<Integer Name=\"WithLink\">" + indexed +
                             "<pValueDefault>Other</pValueDefault></Integer>"
                             "<Integer Name=\"WithValue\">" +
                             indexed + "<ValueDefault>-4</ValueDefault></Integer>" +
                             intReg("Index", 0x10, 4, "Signed", "BigEndian") +
                             intReg("One", 0x14, 4, "Signed", "BigEndian") +
                             intReg("Other", 0x18, 4, "Signed", "BigEndian")));
  mTransport.memory()[0x17] = 11;  // One
  mTransport.memory()[0x1B] = 22;  // Other
  struct SCase {
    const char* node;
    unsigned char index;
    long long read;
    long long written;  // read back after writing 3; the register written, if any
    long long writtenAddress;
  };
  // The rows depend on each other because the registers are shared. WithLink at index 1 writes 3
  // into One, which is why WithValue at index 1 later reads 3 and not 11. The constant at index 0
  // belongs to each node, so WithValue still finds 7 there. At index 5 it keeps its default -4
  // after the write, with success as the status and no transfer.
  const SCase cases[] = {
      {"WithLink", 0, 7, 3, -1},  {"WithLink", 1, 11, 3, 0x14}, {"WithLink", 5, 22, 3, 0x18},
      {"WithValue", 0, 7, 3, -1}, {"WithValue", 1, 3, 3, 0x14}, {"WithValue", 5, -4, -4, -1},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::string(c.node) + " at index " + std::to_string(c.index));
    // Sets the low byte of the uncached Index register, so the selection changes with the next
    // access and needs no invalidation.
    mTransport.memory()[0x13] = c.index;
    IGenICamInteger* node = integer(c.node);
    long long value = 0;
    EXPECT_EQ(EGenICamStatus::Success, node->getValue(value));
    EXPECT_EQ(c.read, value);
    value = 0;
    node->getValueAsync([&](EGenICamStatus status, long long asyncValue) {
      EXPECT_EQ(EGenICamStatus::Success, status);
      value = asyncValue;
    });
    EXPECT_EQ(c.read, value);

    for (bool async : {false, true}) {
      // Both passes write the value 3. Because One and Other are not cached, the second write is
      // not dropped as a repetition, and each pass adds exactly one entry to the log.
      const size_t writes = mTransport.writeLog().size();
      EGenICamStatus status = EGenICamStatus::Error;
      if (async) {
        node->setValueAsync(3, [&](EGenICamStatus written) { status = written; });
      } else {
        status = node->setValue(3);
      }
      EXPECT_EQ(EGenICamStatus::Success, status) << async;
      EXPECT_EQ(EGenICamStatus::Success, node->getValue(value));
      EXPECT_EQ(c.written, value) << async;
      if (c.writtenAddress < 0) {
        EXPECT_EQ(writes, mTransport.writeLog().size()) << async;
      } else {
        ASSERT_EQ(writes + 1, mTransport.writeLog().size()) << async;
        EXPECT_EQ(c.writtenAddress, mTransport.writeLog().back()) << async;
      }
    }
  }
  // The index has to be read before anything else can be decided. When that read fails, the read
  // hands back its status and sets the output to 0, and the write ends with the same status.
  mTransport.setFailure(EGenICamStatus::Busy);
  long long value = 1;
  EXPECT_EQ(EGenICamStatus::Busy, integer("WithLink")->getValue(value));
  EXPECT_EQ(0, value);
  EXPECT_EQ(EGenICamStatus::Busy, integer("WithLink")->setValue(3));
}

// Covers waiting for a command through a reference: until it finishes, until the time limit
// passes, until a check fails, and on a reference that has no node.
TEST_F(GenICamValueNodeTest, CommandReferenceWaitsBoundedForDone) {
  ASSERT_EQ(0, loadRegisters("<Command Name=\"Start\"><pValue>StartReg</pValue></Command>" +
                             intReg("StartReg", 0x10, 4, "Unsigned", "BigEndian")));
  CGenICamClientCommandRef start("Start");
  CGenICamClientCommandRef unbound("Stop");
  start.setNode(mDescription->getNodeMap()[start.getFeatureName()]);
  unbound.setNode(mDescription->getNodeMap()[unbound.getFeatureName()]);

  // The device clears the register after the second poll.
  unsigned polls = 0;
  // The hook sees each device read and counts those of the command register. The byte cleared
  // during the second read takes effect with the third, so three polls are expected in total.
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
  // A limit of 40 ms with 4 ms between polls leaves room for about ten polls, plus one at either
  // end. The upper bound of 12 therefore catches a wait that polls without pausing, while the
  // lower bound of 2 stays small, because a busy machine may sleep much longer than asked.
  EXPECT_EQ(EGenICamStatus::Busy,
            start.waitUntilDone(std::chrono::milliseconds(40), std::chrono::milliseconds(4)));
  EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(40));
  EXPECT_GE(mTransport.reads() - reads, 2u);
  EXPECT_LE(mTransport.reads() - reads, 12u) << "polled back to back";

  // A failing poll ends the wait with its status.
  mTransport.setFailure(EGenICamStatus::Error);
  EXPECT_EQ(EGenICamStatus::Error, start.waitUntilDone());
  mTransport.setFailure(EGenICamStatus::Success);

  // Unlike the value getters of an unbound integer reference, which leave the output alone, the
  // done check sets it to false, so a missing command cannot look finished.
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

// Two enumerations of different kinds. Mode keeps its value in ModeReg, selects Sel and has an
// entry that is unavailable because it asks the node Zero, whose value is 0. Const holds its value
// itself. The using test has to add ModeReg and Sel, since the string only refers to them.
const char* const sModeEnumeration =
    "<Enumeration Name=\"Mode\"><pSelected>Sel</pSelected>"
    "<EnumEntry Name=\"Fast\"><Value>1</Value></EnumEntry>"
    "<EnumEntry Name=\"Slow\"><Value>2</Value></EnumEntry>"
    "<EnumEntry Name=\"Hidden\"><pIsAvailable>Zero</pIsAvailable><Value>3</Value></EnumEntry>"
    "<pValue>ModeReg</pValue></Enumeration>"
    "<Integer Name=\"Zero\"><Value>0</Value></Integer>"
    "<Enumeration Name=\"Const\"><EnumEntry Name=\"A\"><Value>1</Value></EnumEntry>"
    "<EnumEntry Name=\"B\"><Value>3</Value></EnumEntry><Value>1</Value></Enumeration>";

// Walks through setting by name, listing entries, the effect on the selected feature and the
// constant enumeration. ModeReg has no cache, so each value it reports comes from memory.
TEST_F(GenICamValueNodeTest, EnumerationSetsByNameAndListsAvailableEntries) {
  ASSERT_EQ(
      0, loadRegisters(
             sModeEnumeration + intReg("ModeReg", 0x10, 4, "Unsigned", "BigEndian") +
             intReg("Sel", 0x14, 4, "Unsigned", "BigEndian", "<Cachable>WriteThrough</Cachable>")));
  const CGenICamClientNodeMap& map = mDescription->getNodeMap();
  IGenICamEnumeration* mode = map.findNode<IGenICamEnumeration*>("Mode");
  long long selected = 0;
  // Makes the cache of Sel valid, so that the extra read after setting the mode can be put down to
  // the invalidation.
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
  // Availability filters the names but not the entries: the unavailable entry is missing from the
  // symbolics, while getEntries still counts three.
  std::vector<std::string> symbolics;
  EXPECT_EQ(EGenICamStatus::Success, mode->getSymbolics(symbolics));
  EXPECT_EQ((std::vector<std::string>{"Fast", "Slow"}), symbolics);
  IGenICamEnumEntry* const* entries = nullptr;
  unsigned count = 0;
  EXPECT_EQ(EGenICamStatus::Success, mode->getEntries(entries, count));
  EXPECT_EQ(3u, count);
  // The argument is the entry's integer value and not its position. With three entries a position
  // of 3 would be past the end, whereas Hidden carries the value 3.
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
  value = 0;
  int calls = 0;
  constant->getIntValueAsync([&](EGenICamStatus status, long long asyncValue) {
    ++calls;
    EXPECT_EQ(EGenICamStatus::Success, status);
    value = asyncValue;
  });
  EXPECT_EQ(1, calls);
  EXPECT_EQ(3, value);
  // No entry has the value 7, so there is no current entry afterwards, yet the stored integer is
  // kept and can be read. The empty completion has to be tolerated.
  constant->setIntValueAsync(7, {});
  EXPECT_EQ(nullptr, constant->getCurrentEntry());
  EXPECT_EQ(EGenICamStatus::Success, constant->getIntValue(value));
  EXPECT_EQ(7, value);
}

// Builds the enumeration by hand from a description object, without a document. Initialising copes
// with the entry's name alone, but the second stage looks the entry up in the node map, and since
// the map is empty it fails with -4096, the status a refused document gives.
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

// Chosen to differ from the device's entries below. Fast and Quick share the value 1 and so are
// aliases. Slow is 5 here and 2 on the device, so it can be matched by name alone. Other shares
// the integer 9 with the entry Nine but not its name. Absent matches neither way.
ZQ_ENUM(ETestSpeed, Fast = 1, Quick = 1, Slow = 5, Other = 9, Absent = 11);

// The typed reference translates between a C++ enumeration and the device's entries, the raw one
// passes names and integers through. Both are bound to the same node, so one can check what the
// other did. SpeedReg is eight bytes long so that the value of Far, 2 to the power of 32, fits.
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
  // Absent is known by name but has no counterpart on the device, and 42 is not even an
  // enumerator. Both have to be turned down before anything is sent.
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
  // Slow shows that the name wins: the device holds 2, yet the result is the enumerator with value
  // 5. Far holds 4294967296, whose low 32 bits are 0, so cutting it down would yield a wrong
  // number; the read reports an error and leaves the output at Absent.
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
  // The integer 6 belongs to no entry, but the raw reference writes it anyway. Asking for the name
  // then fails, and the string is emptied so the old text is not mistaken for an answer.
  EXPECT_EQ(EGenICamStatus::Success, raw.setIntValue(6));
  std::string entryless = "x";
  EXPECT_EQ(EGenICamStatus::Error, raw.getStringValue(entryless));
  EXPECT_EQ("", entryless);

  // Availability goes by the name given and does not follow the alias: Fast is reported as
  // unavailable although setting it succeeded above by way of Quick. Names are compared with their
  // case.
  EXPECT_TRUE(speed.isEntryAvailable(ETestSpeed::Slow));
  EXPECT_FALSE(speed.isEntryAvailable(ETestSpeed::Fast));
  EXPECT_TRUE(raw.isEntryAvailable("Nine"));
  EXPECT_FALSE(raw.isEntryAvailable("nine"));

  // The two kinds of unbound reference treat outputs differently. The raw one empties the string
  // and sets the integer to 0, while the typed one leaves the variable as it was, here at Slow,
  // since an enumeration has no neutral value to fall back on.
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

// Goes through the encodings of float, string and raw registers, with the memory bytes as the
// reference. Each register has its own address range, so one case does not disturb another.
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
  // The bytes are IEEE 754 patterns. In single precision 1.5 is 0x3FC00000 and -2.0 is 0xC0000000,
  // in double precision 1.5 is 0x3FF8000000000000; little-endian rows list them reversed. The
  // value 0.1 has no exact form and is rounded to 0x3DCCCCCD.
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
  // Widened back to double, the rounded single precision value is 0.10000000149011612. The cached
  // read has to return this and not the 0.1 that was passed in, otherwise the result would depend
  // on whether the cache was valid. The invalidated read afterwards gives the same number with one
  // transaction.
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
  // The largest finite single precision number is about 3.4e38, so 3.5e38 does not fit. F16 is two
  // bytes long, a width that is refused for every access tried here, including the question for
  // its maximum.
  EXPECT_EQ(EGenICamStatus::InvalidParameter, real("F32B")->setValue(3.5e38));
  EXPECT_EQ(EGenICamStatus::InvalidParameter, real("F16")->setValue(1.0));
  EXPECT_EQ(EGenICamStatus::InvalidParameter, real("F16")->getValue(value));
  EXPECT_EQ(EGenICamStatus::InvalidParameter, real("F16")->getMax(value));
  EXPECT_EQ(writes, mTransport.writes());
  EXPECT_EQ(reads, mTransport.reads());

  IGenICamString* text = map.findNode<IGenICamString*>("Text");
  // A short text is padded with zero bytes to the full register length, so nothing of a longer
  // earlier text would remain. Seventeen characters exceed the 16-byte register and are refused
  // before any transfer, not cut off.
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
  // A buffer that is too small gets as many characters as fit, without a terminator and with
  // success as the status, which is why the check builds the string from an explicit length. In a
  // larger buffer everything behind the text is zeroed, here 17 bytes of 20, even past the
  // register's own 16.
  EXPECT_EQ(EGenICamStatus::Success, text->getValue(shortBuffer, sizeof shortBuffer));
  EXPECT_EQ(std::string("AB"), std::string(shortBuffer, 2));
  EXPECT_EQ(EGenICamStatus::Success, text->getValue(longBuffer, sizeof longBuffer));
  EXPECT_EQ(std::string("ABC"), std::string(longBuffer));
  EXPECT_EQ(std::string(17, '\0'), std::string(longBuffer + 3, 17));
  long long maxLength = 0;
  EXPECT_EQ(EGenICamStatus::Success, text->getMaxLength(maxLength));
  EXPECT_EQ(16, maxLength);
  EXPECT_EQ(EGenICamNodeType::String, map["Text"]->getType());

  IGenICamRegister* raw = map["Raw"]->asRegister();
  const unsigned char head[2] = {0xAB, 0xCD};
  mTransport.memory()[0x62] = 0x77;
  // A raw register takes partial writes from its start: two bytes are replaced, and the 0x77
  // placed at the third stays. Reading five bytes from a register of four is refused.
  EXPECT_EQ(EGenICamStatus::Success, raw->write(head, 2));
  unsigned char readBack[4] = {};
  EXPECT_EQ(EGenICamStatus::Success, raw->read(readBack, 4));
  EXPECT_EQ((std::vector<unsigned char>{0xAB, 0xCD, 0x77, 0x00}),
            std::vector<unsigned char>(readBack, readBack + 4));
  EXPECT_EQ(EGenICamStatus::InvalidParameter, raw->read(readBack, 5));
}

// The first three descriptions are turned down as a whole at load time, because a register with a
// dangling port or invalidator, or an overlong string, would leave the node map incomplete. The
// last one loads and shows its defect at the first access.
TEST_F(GenICamValueNodeTest, RegistersNamingMissingNodesOrTooLongAreRefused) {
  struct SCase {
    const char* what;
    std::string nodes;
  };
  const SCase cases[] = {
      {"missing port",
       "<IntReg Name=\"Width\"><Address>0x10</Address><Length>4</Length>"
       "<pPort>Nowhere</pPort></IntReg>"},
      {"missing invalidator",
       intReg("Width", 0x10, 4, "Unsigned", "BigEndian", "<pInvalidator>Gone</pInvalidator>")},
      {"string longer than a string may be",
       "<StringReg Name=\"Huge\"><Address>0</Address><Length>65536</Length>"
       "<pPort>Device</pPort></StringReg>"},
  };
  for (const SCase& c : cases) EXPECT_EQ(-4096, loadRegisters(c.nodes)) << c.what;
  // A port element that names a node of another kind leaves the register without a port.
  ASSERT_EQ(0, loadRegisters("<Integer Name=\"NoPort\"/><IntReg Name=\"Width\"><Address>0x10"
                             "</Address><Length>4</Length><pPort>NoPort</pPort></IntReg>"));
  long long value = 0;
  EXPECT_EQ(EGenICamStatus::NotImplemented, integer("Width")->getValue(value));
}

// An IntReg of a length without a codec is a node of the description that
// refuses every value access.
TEST_F(GenICamValueNodeTest, IntegerRegisterOfAnOddLengthAnswersInvalidParameter) {
  ASSERT_EQ(0, loadRegisters(intReg("Wide", 0x10, 16, "Unsigned", "BigEndian") +
                             intReg("Odd", 0x30, 3, "Signed", "LittleEndian")));
  const unsigned reads = mTransport.reads();
  for (const char* name : {"Wide", "Odd"}) {
    SCOPED_TRACE(name);
    IGenICamInteger* node = integer(name);
    ASSERT_NE(nullptr, node);
    // A refused read still sets the output, to 0, unlike an unbound reference, which would leave
    // the 5 in place.
    long long value = 5;
    EXPECT_EQ(EGenICamStatus::InvalidParameter, node->getValue(value));
    EXPECT_EQ(0, value);
    EXPECT_EQ(EGenICamStatus::InvalidParameter, node->setValue(1));
    EXPECT_EQ(EGenICamStatus::InvalidParameter, node->getMin(value));
    EXPECT_EQ(EGenICamStatus::InvalidParameter, node->getMax(value));
    // Collects the statuses of three asynchronous calls. Comparing with a vector of exactly three
    // entries also proves that each completion ran once and before its call returned.
    std::vector<EGenICamStatus> answers;
    node->getValueAsync([&](EGenICamStatus status, long long) { answers.push_back(status); });
    node->setValueAsync(1, [&](EGenICamStatus status) { answers.push_back(status); });
    node->getMaxAsync([&](EGenICamStatus status, long long) { answers.push_back(status); });
    EXPECT_EQ(std::vector<EGenICamStatus>(3, EGenICamStatus::InvalidParameter), answers);
  }
  EXPECT_EQ(0u, mTransport.writes());
  EXPECT_EQ(reads, mTransport.reads());
}

// Covers three kinds of nodes that mostly hold their value themselves: a float with a step,
// booleans with their own on and off numbers, and a string without a register.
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
  // The double nearest to 0.1 is slightly larger than a tenth. 0.2 and 0.4 are exact multiples of
  // it, since doubling loses nothing, but 0.3 and 0.5 lie just below three and five times that
  // double, so an exact remainder is not zero and they are refused. 10.5 is above the maximum, and
  // NaN has to be refused as well.
  for (const auto& [value, accepted] :
       std::vector<std::pair<double, bool>>{{0.2, true},
                                            {0.4, true},
                                            {0.3, false},
                                            {0.5, false},
                                            {10.5, false},
                                            {std::nan(""), false}}) {
    const EGenICamStatus expected =
        accepted ? EGenICamStatus::Success : EGenICamStatus::InvalidParameter;
    EXPECT_EQ(expected, tenths->setValue(value)) << value;
    EGenICamStatus asyncStatus = EGenICamStatus::Busy;
    tenths->setValueAsync(value, [&](EGenICamStatus status) { asyncStatus = status; });
    EXPECT_EQ(expected, asyncStatus) << value;
  }
  // 0.4 was the last accepted value, so finding it here shows that the four refused ones after it
  // left the stored value alone.
  double real = 0.0;
  EXPECT_EQ(EGenICamStatus::Success, tenths->getValue(real));
  EXPECT_EQ(0.4, real);

  IGenICamBoolean* on = map["Switch"]->asBoolean();
  // The register receives the declared OnValue 5 and later OffValue 7, not 1 and 0. Reading
  // compares with these numbers and needs both directions to agree.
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

  // Imposed read-only, so both forms of writing are turned down. The status variable was Success
  // from the switch above, so AccessDenied can only come from this completion. The value then read
  // is still false.
  IGenICamBoolean* fixed = map["Fixed"]->asBoolean();
  EXPECT_EQ(EGenICamStatus::AccessDenied, fixed->setValue(true));
  fixed->setValueAsync(true, [&](EGenICamStatus status) { asyncStatus = status; });
  EXPECT_EQ(EGenICamStatus::AccessDenied, asyncStatus);
  EXPECT_EQ(EGenICamStatus::Success, fixed->getValue(value));
  EXPECT_FALSE(value);

  IGenICamString* label = map["Label"]->asString();
  char buffer[5];
  std::memset(buffer, 'x', sizeof buffer);
  // The text is followed by zeros up to the end of the buffer. The expected string is built with
  // an explicit length, because a plain literal would end at its first zero byte. Setting an empty
  // text has to clear the whole buffer in the same way.
  EXPECT_EQ(EGenICamStatus::Success, label->getValue(buffer, sizeof buffer));
  EXPECT_EQ(std::string("abc\0\0", 5), std::string(buffer, 5));
  EXPECT_EQ(EGenICamStatus::Success, label->setValue("", 0));
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(EGenICamStatus::Success, label->getValue(buffer, sizeof buffer));
  EXPECT_EQ(std::string(5, '\0'), std::string(buffer, 5));
}

// The same rules as for integer references, applied to the three other value kinds. Two references
// point at nodes of a different kind and one at a missing name; those three have to answer
// NotImplemented throughout.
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
  // The limit belongs to the node, so the reference passes on its refusal: 0.5 is below the Min of
  // 1.
  EXPECT_EQ(EGenICamStatus::InvalidParameter, exposure.setValue(0.5));
  EXPECT_EQ(EGenICamStatus::Success, enable.setValue(true));
  bool flag = false;
  EXPECT_EQ(EGenICamStatus::Success, enable.getValue(flag));
  EXPECT_TRUE(flag);
  char text[3] = {'x', 'x', 'x'};
  EXPECT_EQ(EGenICamStatus::Success, label.getValue(text, sizeof text));
  EXPECT_EQ(std::string("ab\0", 3), std::string(text, 3));

  // The synchronous getter leaves the 7.0 alone, whereas the asynchronous one below passes 0.0 to
  // its completion.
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
  // Three requests on unbound references must have completed by now: they are answered inside the
  // call, as there is no device to wait for.
  EXPECT_EQ(3, calls);
  EXPECT_EQ(EGenICamStatus::NotImplemented, missingBoolean.setValue(true));
  EXPECT_EQ(EGenICamStatus::NotImplemented, stringOnFloat.getValue(text, sizeof text));
  missingBoolean.setValueAsync(true, {});
}

// Lets the transport withhold its answers, so that the port's own time limit has to end a request.
// Checked are the status given to the caller, that a late answer is not delivered a second time,
// and that a timed-out write still counts as possibly done.
TEST_F(GenICamValueNodeTest, AsynchronousRequestsEndWithinTheirLimit) {
  ASSERT_EQ(0, loadRegisters(intReg("Slow", 0x10, 4, "Unsigned", "BigEndian") +
                             intReg("Dependent", 0x20, 4, "Unsigned", "BigEndian",
                                    "<Cachable>WriteThrough</Cachable>"
                                    "<pInvalidator>Slow</pInvalidator>")));
  auto* port = static_cast<CGenICamClientPort*>(mDescription->getNodeMap()["Device"]);
  // The limit is set on the port node, which both registers go through. The cast relies on Device
  // being the port of the description. Twenty milliseconds keep the test short.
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
         // The device holds 9, but a request that timed out has no value to give, so the
         // completion must receive 0. The inner lambda copies done, because it runs after the
         // start function has returned.
         integer("Slow")->getValueAsync([done](EGenICamStatus status, long long read) {
           EXPECT_EQ(0, read);
           done(status);
         });
       }},
      {"write", [&](const TGenICamCompletion& done) { integer("Slow")->setValueAsync(5, done); }},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Refreshes the dependent's cache in each round. The last refresh comes before the write case,
    // so the additional read counted after the loop is due to that write.
    ASSERT_EQ(EGenICamStatus::Success, integer("Dependent")->getValue(value));
    mTransport.holdAsync(true);
    // The completion may run on a thread other than the test's, hence the atomic counter. Only the
    // first call fulfils the promise, because setting it twice would throw and hide the wrong
    // count that the check below is meant to report.
    std::atomic<int> calls{0};
    std::promise<EGenICamStatus> ended;
    c.start([&](EGenICamStatus status) {
      if (calls.fetch_add(1) == 0) ended.set_value(status);
    });
    EXPECT_EQ(1u, mTransport.heldCount());
    std::future<EGenICamStatus> end = ended.get_future();
    // The 20 seconds are a safety net for the test itself, far above the 20 ms limit being tested,
    // so a slow machine does not cause a false failure.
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
  // One way to start a write, with the memory expected afterwards. The transfers field says how
  // many separate requests the write needs; it is 2 for the Integer, which has a value node and
  // one copy.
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
         // Changes the caller's buffer while the write is still held. The device has to receive
         // the letter a all the same, so the bytes must have been taken during the call. The
         // Register case below does the same with its first byte.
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
    // Exactly one request may be waiting in each round. For the Integer this proves that the copy
    // is not sent before the first target has been answered, and the check ahead of each release
    // proves that the completion does not run early.
    for (size_t transfer = 0; transfer < c.transfers; ++transfer) {
      EXPECT_EQ(0, calls);
      ASSERT_EQ(1u, mTransport.heldCount());
      mTransport.releaseHeld();
    }
    EXPECT_EQ(1, calls);
    EXPECT_EQ(EGenICamStatus::Success, status);
    // The asynchronous writes appear in both counters, so write counts elsewhere include them.
    EXPECT_EQ(asyncWrites + c.transfers, mTransport.asyncWrites());
    EXPECT_EQ(writes + c.transfers, mTransport.writes());
    EXPECT_EQ(c.bytes, bytes(c.address, c.bytes.size()));
  }
  EXPECT_EQ((std::vector<long long>{0x10, 0x14, 0x20, 0x24, 0x28, 0x2C}), mTransport.writeLog());
}

// A read's answer lands in bytes of the request's own: a write on the caller's thread while the
// read waits (its completion comes on a channel's thread) neither has its cached bytes
// overwritten by the late answer's transfer nor frees the place the answer is written to.
TEST_F(GenICamValueNodeTest, AWriteWhileAnAsynchronousReadWaitsKeepsBothWhole) {
  ASSERT_EQ(0, loadRegisters("<StringReg Name=\"Text\"><Address>0x20</Address><Length>4</Length>"
                             "<AccessMode>RW</AccessMode><pPort>Device</pPort>"
                             "<Cachable>WriteThrough</Cachable></StringReg>"));
  IGenICamString* text = mDescription->getNodeMap().findNode<IGenICamString*>("Text");
  ASSERT_NE(text, nullptr);
  // The device starts with the letter a. A read answered before the write would return it, which
  // makes the two possible orders distinguishable.
  mTransport.memory()[0x20] = 'a';
  mTransport.holdAsync(true);
  char read[5] = {};
  EGenICamStatus readStatus = EGenICamStatus::Error;
  text->getValueAsync(read, sizeof read, [&](EGenICamStatus status) { readStatus = status; });
  ASSERT_EQ(1u, mTransport.heldCount());
  // Holding applies to asynchronous requests, so this synchronous write passes the waiting read
  // and reaches both the device and the cache at once.
  ASSERT_EQ(EGenICamStatus::Success, text->setValue("cd", 2));
  mTransport.releaseHeld();  // the device holds the written text by now
  EXPECT_EQ(EGenICamStatus::Success, readStatus);
  EXPECT_STREQ(read, "cd");
  char cached[5] = {};
  // The text must now come from the cache without a transaction. That the cached bytes still say
  // cd shows that the late answer did not damage them.
  const unsigned reads = mTransport.reads();
  ASSERT_EQ(EGenICamStatus::Success, text->getValue(cached, sizeof cached));
  EXPECT_STREQ(cached, "cd");
  EXPECT_EQ(reads, mTransport.reads());
}

// A chain of n Integers, each naming the next as pValue (and as pMin when
// branching), ending in a register.
std::string integerChain(int n, bool branching) {
  std::string nodes;
  for (int i = 0; i < n; ++i) {
    const std::string next = i + 1 < n ? "I" + std::to_string(i + 1) : "Reg";
    nodes += "<Integer Name=\"I" + std::to_string(i) + "\"><pValue>" + next + "</pValue>" +
             (branching ? "<pMin>" + next + "</pMin>" : "") + "</Integer>";
  }
  return nodes + intReg("Reg", 0x10, 4, "Signed", "BigEndian");
}

// Every access recurses through the links: a hostile description must not
// reach deeper, or along more paths, than the bounds.
TEST_F(GenICamValueNodeTest, DescriptionsLinkingTooDeepOrTooBranchedAreRefused) {
  // Taken from the node map's own constant, so the two cases at the edge follow when the bound is
  // changed.
  const int deepest = static_cast<int>(CGenICamClientNodeMap::sMaxReferenceDepth);
  struct SCase {
    const char* what;
    int length;
    bool branching;
    int status;
  };
  const SCase cases[] = {
      {"deepest accepted", deepest, false, 0},  {"one deeper", deepest + 1, false, -4096},
      {"a hostile chain", 3000, false, -4096},  {"paths doubling 16 times", 16, true, -4096},
      {"paths doubling 14 times", 14, true, 0},
  };
  // Counts the refusals expected so far. The log keeps growing across the cases, so the number of
  // matching messages must equal this counter, meaning exactly one message per refused
  // description.
  size_t refusals = 0;
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new description object per case keeps a refused load from influencing the next one. The
    // transport is shared, and loading replaces its memory.
    mDescription = std::make_unique<CGenICamClientCameraDescription>(&mTransport);
    EXPECT_EQ(c.status, loadRegisters(integerChain(c.length, c.branching)));
    // A refused description offers no node to test, so the case ends after its log message. The
    // accepted ones go on to prove that a read and a write travel down the whole chain to Reg,
    // whose low byte is at 0x13.
    if (c.status < 0) {
      EXPECT_EQ(++refusals, log().find("Description refused: node I").size());
      continue;
    }
    mTransport.memory()[0x13] = 9;
    long long value = 0;
    EXPECT_EQ(EGenICamStatus::Success, integer("I0")->getValue(value));
    EXPECT_EQ(9, value);
    value = 0;
    integer("I0")->getValueAsync([&](EGenICamStatus status, long long read) {
      EXPECT_EQ(EGenICamStatus::Success, status);
      value = read;
    });
    EXPECT_EQ(9, value);
    EGenICamStatus written = EGenICamStatus::Error;
    integer("I0")->setValueAsync(10, [&](EGenICamStatus status) { written = status; });
    EXPECT_EQ(EGenICamStatus::Success, written);
    EXPECT_EQ(10, mTransport.memory()[0x13]);
  }
}

// The node map goes (a disconnection) while a completion runs into its nodes
// on the transport's thread: the map's destruction waits for it.
TEST_F(GenICamValueNodeTest, NodesOutliveTheCompletionsRunningIntoThem) {
  ASSERT_EQ(0, loadRegisters(integerChain(3, false)));
  mTransport.holdAsync(true);
  std::promise<void> entered;
  std::atomic<bool> destroyed{false};
  std::atomic<bool> destroyedWhileRunning{false};
  const CGenICamClientNode* node = mDescription->getNodeMap()["I0"];
  // Signals that it has begun and then watches the flag for up to 500 ms. In the expected case the
  // flag stays false and the loop runs its full time, so this test takes about half a second.
  integer("I0")->getValueAsync([&](EGenICamStatus, long long) {
    entered.set_value();
    // Long enough for an unguarded destruction to finish first.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (!destroyed.load() && std::chrono::steady_clock::now() < until) {
      std::this_thread::yield();
    }
    destroyedWhileRunning = destroyed.load();
    EXPECT_EQ("I0", node->getName());  // the nodes are still there
  });
  ASSERT_EQ(1u, mTransport.heldCount());
  // Releasing the request on a thread of its own makes the completion run there, leaving this
  // thread free to destroy the map at the same moment.
  std::thread transport([&] { mTransport.releaseHeld(); });
  // Waits until the completion is really running. Destroying the map earlier would test a request
  // that has not been answered yet, which is a different situation.
  ASSERT_EQ(std::future_status::ready, entered.get_future().wait_for(std::chrono::seconds(20)));
  mDescription.reset();
  // Set after the reset has returned. Had the reset not waited for the completion, the loop there
  // would see this within its half second. Joining then makes sure that the completion has
  // finished with the local variables it refers to.
  destroyed = true;
  transport.join();
  EXPECT_FALSE(destroyedWhileRunning.load());
}

// Registers that lie side by side answer the features of a group (the register itself, or an
// Integer or Enumeration over it) from one port read; a cached, a lone, a computed or a formula's
// register reads as ever.
TEST_F(GenICamValueNodeTest, ReadTogetherAnswersAdjacentRegistersWithOneRead) {
  const char* noCache = "<Cachable>NoCache</Cachable>";
  // The registers are laid out without gaps from 0xFC to 0x10B, with differing lengths, signs and
  // byte orders, so the shared read has to be cut up and decoded per register. Far at 0x200 has no
  // neighbour.
  ASSERT_EQ(0, loadRegisters(intReg("E", 0xFC, 4, "Unsigned", "BigEndian", noCache) +
                             intReg("A", 0x100, 4, "Unsigned", "BigEndian", noCache) +
                             intReg("B", 0x104, 4, "Unsigned", "LittleEndian", noCache) +
                             intReg("C", 0x108, 2, "Signed", "BigEndian", noCache) +
                             intReg("Cached", 0x10A, 2, "Unsigned", "BigEndian",
                                    "<Cachable>WriteThrough</Cachable>") +
                             intReg("Far", 0x200, 4, "Unsigned", "BigEndian", noCache) +
                             "<Enumeration Name=\"EMode\">"
                             "<EnumEntry Name=\"On\"><Value>6</Value></EnumEntry>"
                             "<pValue>E</pValue></Enumeration>"
                             "<Integer Name=\"AValue\"><pValue>A</pValue></Integer>"
                             "<IntSwissKnife Name=\"Twice\"><pVariable Name=\"X\">B</pVariable>"
                             "<Formula>X*2</Formula></IntSwissKnife>"));
  std::vector<unsigned char>& memory = mTransport.memory();
  memory[0xFF] = 6;                            // E
  memory[0x103] = 7;                           // A
  memory[0x104] = 0x34, memory[0x105] = 0x12;  // B, little-endian
  memory[0x108] = 0xFF, memory[0x109] = 0xFE;  // C = -2
  memory[0x10B] = 9;                           // Cached
  memory[0x203] = 5;                           // Far
  long long value = 0;
  // Gives Cached a valid cache before the group is formed. It can then answer for itself and does
  // not have to be read along, though it borders directly on C.
  ASSERT_EQ(EGenICamStatus::Success, integer("Cached")->getValue(value));
  CGenICamClientNodeMap& map = mDescription->getNodeMap();
  unsigned before = mTransport.reads();
  {
    // The constructor does the reading, which is why the count rises by one before any value is
    // asked for. The list may contain a null pointer, such as a lookup without a result. Twice is
    // computed from B and is not counted as a register of its own.
    const CGenICamClientReadTogether together({map["EMode"], map["AValue"], map["B"], map["C"],
                                               map["Cached"], map["Far"], map["Twice"], nullptr});
    // E (through its Enumeration), A (through its Integer), B and C; the cached one serves
    // itself, Far lies alone.
    EXPECT_EQ(together.getPrimedCount(), 4u);
    EXPECT_EQ(mTransport.reads(), before + 1);
    // Taken again after the shared read. Five values follow without a transaction, and then Far
    // costs one, as it would outside a group.
    before = mTransport.reads();
    EXPECT_EQ(EGenICamStatus::Success,
              map.findNode<IGenICamEnumeration*>("EMode")->getIntValue(value));
    EXPECT_EQ(value, 6);
    EXPECT_EQ(EGenICamStatus::Success, integer("AValue")->getValue(value));
    EXPECT_EQ(value, 7);
    EXPECT_EQ(EGenICamStatus::Success, integer("B")->getValue(value));
    EXPECT_EQ(value, 0x1234);
    EXPECT_EQ(EGenICamStatus::Success, integer("C")->getValue(value));
    EXPECT_EQ(value, -2);
    EXPECT_EQ(EGenICamStatus::Success, integer("Cached")->getValue(value));
    EXPECT_EQ(value, 9);
    EXPECT_EQ(mTransport.reads(), before);
    EXPECT_EQ(EGenICamStatus::Success, integer("Far")->getValue(value));
    EXPECT_EQ(value, 5);
    EXPECT_EQ(mTransport.reads(), before + 1);
  }
  // A failed port read leaves every feature to its own read.
  mTransport.setFailure(EGenICamStatus::Error);
  // The failing read primes nothing and throws nothing. The object stays in scope during the read
  // below, which shows that an unsuccessful group does not stand in the way of normal access.
  const CGenICamClientReadTogether failed({map["A"], map["B"]});
  EXPECT_EQ(failed.getPrimedCount(), 0u);
  mTransport.setFailure(EGenICamStatus::Success);
  before = mTransport.reads();
  EXPECT_EQ(EGenICamStatus::Success, integer("A")->getValue(value));
  EXPECT_EQ(mTransport.reads(), before + 1);
}

// A register's bytes read ahead serve its next read only: not a second one, not one after a
// write to it or to its invalidator, and not one after the group ended.
TEST_F(GenICamValueNodeTest, ReadTogetherNeverOutlivesItsReadItsGroupOrAWrite) {
  const char* noCache = "<Cachable>NoCache</Cachable>";
  ASSERT_EQ(
      0, loadRegisters(intReg("A", 0x100, 4, "Unsigned", "BigEndian", noCache) +
                       intReg("B", 0x104, 4, "Unsigned", "BigEndian", noCache) +
                       intReg("C", 0x108, 4, "Unsigned", "BigEndian",
                              "<Cachable>NoCache</Cachable><pInvalidator>Trigger</pInvalidator>") +
                       intReg("Trigger", 0x300, 4, "Unsigned", "BigEndian")));
  std::vector<unsigned char>& memory = mTransport.memory();
  CGenICamClientNodeMap& map = mDescription->getNodeMap();
  long long value = 0;
  {
    // The group reads while the memory is still zero, and the bytes are changed afterwards. From
    // then on a 0 means the value came from the bytes read ahead, and any other number means the
    // device was asked.
    const CGenICamClientReadTogether together({map["A"], map["B"], map["C"]});
    ASSERT_EQ(together.getPrimedCount(), 3u);
    memory[0x103] = 1, memory[0x107] = 2, memory[0x10B] = 3;
    // Taken once: the second read asks the device.
    EXPECT_EQ(EGenICamStatus::Success, integer("A")->getValue(value));
    EXPECT_EQ(value, 0);
    EXPECT_EQ(EGenICamStatus::Success, integer("A")->getValue(value));
    EXPECT_EQ(value, 1);
    // Written: the device holds what was written.
    EXPECT_EQ(EGenICamStatus::Success, integer("B")->setValue(4));
    EXPECT_EQ(EGenICamStatus::Success, integer("B")->getValue(value));
    EXPECT_EQ(value, 4);
    // Invalidated through another register's write.
    EXPECT_EQ(EGenICamStatus::Success, integer("Trigger")->setValue(1));
    EXPECT_EQ(EGenICamStatus::Success, integer("C")->getValue(value));
    EXPECT_EQ(value, 3);
  }
  {
    // This group ends without any of its bytes being used. The 5 read afterwards shows that the
    // leftovers were dropped with it.
    const CGenICamClientReadTogether together({map["A"], map["B"]});
    ASSERT_EQ(together.getPrimedCount(), 2u);
  }
  memory[0x103] = 5;
  EXPECT_EQ(EGenICamStatus::Success, integer("A")->getValue(value));
  EXPECT_EQ(value, 5);
}

// A group's register writes reach the device in their order when the group reads, writes
// anything but a register, or finishes; writes of another thread and of a group opened inside it
// are not held by it.
TEST_F(GenICamValueNodeTest, WriteTogetherHoldsRegisterWritesUntilTheGroupNeedsTheDevice) {
  const char* noCache = "<Cachable>NoCache</Cachable>";
  ASSERT_EQ(0, loadRegisters(intReg("E", 0xFC, 4, "Unsigned", "BigEndian", noCache) +
                             intReg("A", 0x100, 4, "Unsigned", "BigEndian", noCache) +
                             intReg("B", 0x104, 4, "Unsigned", "LittleEndian",
                                    "<Cachable>WriteThrough</Cachable>") +
                             intReg("C", 0x108, 4, "Unsigned", "BigEndian", noCache) +
                             intReg("Wide", 0x200, 8, "Unsigned", "BigEndian", noCache)));
  CGenICamClientNodeMap& map = mDescription->getNodeMap();
  // A reference to the transport's own log, so the later comparisons see each write as soon as it
  // happens, without fetching the log again.
  const std::vector<long long>& log = mTransport.writeLog();
  long long value = 0;
  {
    CGenICamClientWriteTogether together(map["Device"]);
    ASSERT_TRUE(together.isJoined());
    // While together is open on this thread, a second group does not join. The two writes that
    // follow are still held back, as the empty log shows.
    CGenICamClientWriteTogether inner(map["Device"]);
    EXPECT_FALSE(inner.isJoined());
    // Success here means that the write was accepted for the group, not that the device has it.
    // Errors of held writes therefore surface later, at a read or at finish.
    EXPECT_EQ(EGenICamStatus::Success, integer("A")->setValue(1));
    EXPECT_EQ(EGenICamStatus::Success, integer("B")->setValue(0x0201));
    EXPECT_TRUE(log.empty());
    // Another thread's write goes out at once, beside the held ones.
    std::thread other([&] { EXPECT_EQ(EGenICamStatus::Success, integer("C")->setValue(9)); });
    other.join();
    EXPECT_EQ(log, std::vector<long long>({0x108}));
    // A read sends what waits first and sees it.
    EXPECT_EQ(EGenICamStatus::Success, integer("A")->getValue(value));
    EXPECT_EQ(value, 1);
    EXPECT_EQ(log, std::vector<long long>({0x108, 0x100, 0x104}));
    EXPECT_EQ(bytes(0x104, 2), std::vector<unsigned char>({0x01, 0x02}));
    EXPECT_EQ(EGenICamStatus::Success, integer("C")->setValue(3));
    // The eight-byte write is not held. It first pushes out the waiting write to C, so 0x108 comes
    // before 0x200 and the device sees the order of the calls.
    EXPECT_EQ(EGenICamStatus::Success, integer("Wide")->setValue(4));
    EXPECT_EQ(log, std::vector<long long>({0x108, 0x100, 0x104, 0x108, 0x200}));
    EXPECT_EQ(EGenICamStatus::Success, integer("A")->setValue(5));
    EXPECT_EQ(EGenICamStatus::Success, together.finish());
    EXPECT_EQ(log.back(), 0x100);
    EXPECT_EQ(bytes(0x103, 1), std::vector<unsigned char>({5}));
  }
  // Ended: writes go out one by one again.
  EXPECT_EQ(EGenICamStatus::Success, integer("A")->setValue(6));
  // The seven entries are 0x108 from the other thread, 0x100 and 0x104 sent by the read, 0x108 and
  // 0x200, the write released by finish, and this last one, which was not held.
  EXPECT_EQ(log.size(), 7u);
}

// A refused write ends what the group sends: the writes before it took effect, the one refused
// and every later access of the group answer its status, and the registers not written read
// the device again instead of the bytes the held writes cached.
TEST_F(GenICamValueNodeTest, WriteTogetherStopsAtTheRefusedWrite) {
  const char* through = "<Cachable>WriteThrough</Cachable>";
  ASSERT_EQ(0, loadRegisters(
                   intReg("A", 0x100, 4, "Unsigned", "BigEndian", through) +
                   intReg("B", 0x104, 4, "Unsigned", "BigEndian", through) +
                   intReg("C", 0x108, 4, "Unsigned", "BigEndian", through) +
                   intReg("D", 0x10C, 4, "Unsigned", "BigEndian", "<Cachable>NoCache</Cachable>")));
  CGenICamClientNodeMap& map = mDescription->getNodeMap();
  const std::vector<long long>& log = mTransport.writeLog();
  mTransport.failWritesAt(0x104, EGenICamStatus::AccessDenied);
  long long value = 0;
  struct SCase {
    const char* mName;
    bool mReadInside;  // the refusal meets a read of the group, or its finish
    long long mValue;  // written to A (a cached register takes no write of what it holds)
  };
  // The two rows follow each other on the same nodes. Reading C at the end of the first leaves 0
  // in its cache, so writing 3 in the second is a real change and is not dropped, just as A needs
  // a new value to be written again.
  for (const SCase& c : {SCase{"at the finish", false, 1}, SCase{"at a read", true, 11}}) {
    SCOPED_TRACE(c.mName);
    const size_t before = log.size();
    CGenICamClientWriteTogether together(map["Device"]);
    // All three setters succeed although the device will refuse B, because nothing has been sent
    // yet.
    EXPECT_EQ(EGenICamStatus::Success, integer("A")->setValue(c.mValue));
    EXPECT_EQ(EGenICamStatus::Success, integer("B")->setValue(2));
    EXPECT_EQ(EGenICamStatus::Success, integer("C")->setValue(3));
    if (c.mReadInside) {
      // D is not cached, so reading it forces the held writes out and meets the refusal of B. The
      // read itself is then not answered with a value, and the write to C that follows gets the
      // same status instead of being held.
      EXPECT_EQ(EGenICamStatus::AccessDenied, integer("D")->getValue(value));
      EXPECT_EQ(EGenICamStatus::AccessDenied, integer("C")->setValue(4));
    }
    EXPECT_EQ(EGenICamStatus::AccessDenied, together.finish());
    // The refused attempt at 0x104 is in the log, but nothing for 0x108: what stood behind the
    // refused write is discarded, not sent later.
    EXPECT_EQ(std::vector<long long>(log.begin() + static_cast<std::ptrdiff_t>(before), log.end()),
              std::vector<long long>({0x100, 0x104}));
    const unsigned reads = mTransport.reads();
    EXPECT_EQ(EGenICamStatus::Success, integer("A")->getValue(value));
    EXPECT_EQ(value, c.mValue);
    EXPECT_EQ(mTransport.reads(), reads);  // written: its cache holds
    // The device has never received a 3 for C, so its register still holds 0. Exactly one more
    // transaction shows that the cache filled by the held write was thrown away.
    EXPECT_EQ(EGenICamStatus::Success, integer("C")->getValue(value));
    EXPECT_EQ(value, 0);
    EXPECT_EQ(mTransport.reads(), reads + 1);
  }
  // The next group starts clean.
  mTransport.failWritesAt(-1, EGenICamStatus::Success);
  CGenICamClientWriteTogether next(map["Device"]);
  EXPECT_EQ(EGenICamStatus::Success, integer("B")->setValue(7));
  EXPECT_EQ(EGenICamStatus::Success, next.finish());
  EXPECT_EQ(log.back(), 0x104);
}

}  // namespace
}  // namespace test
}  // namespace zq
