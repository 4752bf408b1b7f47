/*
 * Tests the path from GenICam description text to a node map. The first group works without a
 * transport: it sets members of description objects from text through the parser's event handler
 * and reads back the result or the failure status. The second group loads whole documents through
 * the fixture's fake transport, then looks at the returned status, the nodes in the map, the
 * recorded log lines and the number of reads. Helpers from the test support wrap a body in a
 * document and supply a port named Device by default, which is why node counts are one higher than
 * the bodies suggest.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

#include "camera_description/zq_genicam_client_camera_description_processor.h"
#include "camera_description/zq_genicam_enumeration_desc.h"
#include "camera_description/zq_genicam_register_desc.h"
#include "camera_description/zq_genicam_value_feature_desc.h"
#include "nodes/zq_genicam_client_register.h"
#include "nodes/zq_genicam_client_value_nodes.h"
#include "zq_genicam_test_support.h"
#include "zq_test/zq_test_peers.h"

namespace zq {
namespace test {
namespace {

using THandler = CGenICamClientCameraDescriptionXmlParser::CXmlEventHandler;

// Finds the member by its registered name and runs the parser's own conversion on it, so these
// tests exercise the same code as element and attribute texts in a document. The result is 0, or
// -4096 for a text the member's type refuses.
int setText(CObject& object, const char* member, const std::string& text) {
  return THandler::setPropertyValue(object.getProperty(member), text);
}

TEST(GenICamDescriptionConversionTest, TextsConvertByPropertyType) {
  // One object serves the whole test, so a member keeps the value of the last successful
  // conversion unless it is set again.
  CGenICamMaskedIntRegDesc reg;  // bool, u32, i32, u64, i64, enum and string members
  EXPECT_EQ(0, setText(reg, "mIsDeprecated", "Yes"));
  EXPECT_TRUE(reg.mIsDeprecated);
  for (const char* falseText : {"0", "No", "no", "false", "FALSE"}) {
    // Set back to true before each text, otherwise a conversion that returned 0 without writing
    // would pass after the first round.
    reg.mIsDeprecated = true;
    EXPECT_EQ(0, setText(reg, "mIsDeprecated", falseText));
    EXPECT_FALSE(reg.mIsDeprecated) << falseText;
  }
  // Hexadecimal is accepted here: 0x1F is 1 * 16 + 15 = 31.
  EXPECT_EQ(0, setText(reg, "mEventId", "0x1F"));
  EXPECT_EQ(31u, reg.mEventId);
  EXPECT_EQ(0, setText(reg, "mPollingTime", "0x1F"));
  EXPECT_EQ(31u, reg.mPollingTime);
  EXPECT_EQ(0, setText(reg, "mLength", "0x1F"));
  EXPECT_EQ(31, reg.mLength);
  // Signed 32-bit texts are decimal only: the number ends at the x.
  EXPECT_EQ(0, setText(reg, "mBit", "0x1F"));
  // The leading 0 is taken as the whole number, and the rest of the text is not an error: the
  // status above is 0.
  EXPECT_EQ(0, reg.mBit);
  // Blanks around a number are ignored, unlike those around a string, which are kept further down.
  EXPECT_EQ(0, setText(reg, "mMSB", " -12 "));
  EXPECT_EQ(-12, reg.mMSB);
  // The member is unsigned and 32 bits wide. Both -1 and 0x100000000, which is one above the
  // largest value 4294967295, are refused instead of wrapping round.
  EXPECT_EQ(-4096, setText(reg, "mEventId", "-1"));
  EXPECT_EQ(-4096, setText(reg, "mEventId", "0x100000000"));
  EXPECT_EQ(-4096, setText(reg, "mLength", "none"));
  EXPECT_EQ(0, setText(reg, "mAccessMode", "RW"));
  EXPECT_EQ(EGenICamAccessMode::RW, reg.mAccessMode);
  // Enumeration members take the exact symbolic name: neither another case nor a numeric text
  // converts.
  EXPECT_EQ(-4096, setText(reg, "mAccessMode", "rw"));
  EXPECT_EQ(-4096, setText(reg, "mAccessMode", "0x11"));
  EXPECT_EQ(0, setText(reg, "mName", " spaced "));
  EXPECT_EQ(" spaced ", reg.mName);
  // For a list member each call appends, so repeated elements in a document collect in document
  // order where a scalar member would be overwritten.
  EXPECT_EQ(0, setText(reg, "mpInvalidator", "A"));
  EXPECT_EQ(0, setText(reg, "mpInvalidator", "B"));
  EXPECT_EQ((std::vector<std::string>{"A", "B"}), reg.mpInvalidator);
}

// Pins how many properties each description class registers itself, without the inherited ones.
// Adding or removing a property means changing this table. A 0, as for CGenICamIntSwissKnifeDesc,
// says that the class adds nothing to its parent's properties.
TEST(GenICamDescriptionConversionTest, OwnPropertyCountsOfEveryClass) {
  const std::map<std::string, unsigned> expected = {
      {"CGenICamNodeDesc", 17},         {"CGenICamRegisterDescriptionDesc", 12},
      {"CGenICamIntegerDesc", 19},      {"CGenICamFloatDesc", 19},
      {"CGenICamPortDesc", 0},          {"CGenICamEnumerationDesc", 5},
      {"CGenICamEnumEntryDesc", 3},     {"CGenICamSwissKnifeDesc", 5},
      {"CGenICamIntSwissKnifeDesc", 0}, {"CGenICamRegisterDesc", 10},
      {"CGenICamIntRegDesc", 3},        {"CGenICamMaskedIntRegDesc", 6},
      {"CGenICamFloatRegDesc", 1},      {"CGenICamStringRegDesc", 0},
      {"CGenICamStructRegDesc", 4},     {"CGenICamStructEntryDesc", 4},
      {"CGenICamRegisterIndexDesc", 2}};
  for (const auto& entry : expected) {
    const CClassDesc* desc = CClassDB::findByName(entry.first.c_str());
    ASSERT_NE(nullptr, desc) << entry.first;
    // The count of a class includes what it inherits, so the parent's count is subtracted. A class
    // without a parent has nothing to subtract.
    const unsigned parentCount =
        desc->getParent() != nullptr ? desc->getParent()->getPropertyCount() : 0;
    EXPECT_EQ(entry.second, desc->getPropertyCount() - parentCount) << entry.first;
  }
}

TEST(GenICamDescriptionConversionTest, IntegerKeepsPValueOrderAmongCopies) {
  CGenICamIntegerDesc integer;
  EXPECT_EQ(0, setText(integer, "mpValueCopy", "A"));
  EXPECT_EQ(0, setText(integer, "mpValue", "B"));
  EXPECT_EQ(0, setText(integer, "mpValueCopy", "C"));
  EXPECT_EQ("B", integer.mpValue);
  // The position is the number of copies seen before pValue: A came first, so B is at 1, and C,
  // which follows, does not move it.
  EXPECT_EQ(1u, integer.mPValuePosition);
}

class GenICamDescriptionTest : public CGenICamTest {};

TEST_F(GenICamDescriptionTest, GroupIsTransparentAndExtensionIgnored) {
  ASSERT_EQ(0,
            load(genicamDocument(
                "<Group Comment=\"g\"><Integer Name=\"InGroup\"><Value>4</Value></Integer>"
                "</Group><Extension><Unknown><Integer Name=\"Hidden\"/></Unknown></Extension>")));
  const CGenICamClientNodeMap& map = mDescription->getNodeMap();
  EXPECT_NE(nullptr, map["InGroup"]);
  EXPECT_EQ(nullptr, map["Hidden"]);
  // InGroup and the port Device; neither the Group nor anything below Extension adds a node.
  EXPECT_EQ(2u, map.size());
}

TEST_F(GenICamDescriptionTest, DuplicateNameKeepsTheFirstAndFails) {
  EXPECT_EQ(-4096, load(genicamDocument("<Integer Name=\"A\"><Value>1</Value></Integer>"
                                        "<Integer Name=\"A\"><Value>2</Value></Integer>")));
  // The failed load leaves nothing behind: the first A is gone from the map too, and so is the
  // port.
  EXPECT_EQ(0u, mDescription->getNodeMap().size());
  EXPECT_EQ(1u, log().find("A second node is named A").size());
}

// An unknown child is dropped with its whole subtree, here the b inside Unit, and parsing goes on
// with the next sibling. The Length and AccessMode that follow the Unit elements must therefore
// still arrive. Unit occurs twice but is logged once.
TEST_F(GenICamDescriptionTest, UnknownChildIsSkippedWithOneWarningPerName) {
  ASSERT_EQ(0, load(genicamDocument(
                   "<IntReg Name=\"R\"><Address>0x10</Address><Unit>mm<b/></Unit><Length>4</Length>"
                   "<Unit>mm</Unit><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>"
                   "<Command Name=\"C\"><PollingTime>10</PollingTime><CommandValue>3</CommandValue>"
                   "</Command>")));
  // The cast is unchecked and relies on an IntReg element building this class. A missing node
  // stays null through it, so the assertion below still catches that case.
  auto* reg = static_cast<CGenICamClientIntReg*>(mDescription->getNodeMap()["R"]);
  ASSERT_NE(nullptr, reg);
  EXPECT_EQ(4, reg->getLength());
  EXPECT_EQ(EGenICamAccessMode::RW, reg->getAccessMode());
  EXPECT_EQ(1u, log().find("Element Unit is not understood").size());
  EXPECT_EQ(1u, log().find("Element PollingTime is not understood").size());
}

TEST_F(GenICamDescriptionTest, FailuresOfStructureAndKind) {
  struct SCase {
    const char* name;
    std::string xml;
    int status;
  };
  // Each case is a complete load, and the status tells the kinds of failure apart: -8192 for a
  // node kind the client does not build, -4105 for the masked register, -4097 for a register
  // length that is missing or too large, and -4096 for structure and references that do not
  // resolve.
  const SCase cases[] = {
      {"unknown node kind", genicamDocument("<Converter Name=\"X\"/>"), -8192},
      {"masked register",
       genicamDocument("<MaskedIntReg Name=\"M\"><Address>0</Address>"
                       "<Length>4</Length><Bit>3</Bit></MaskedIntReg>"),
       -4105},
      {"no port Device", genicamDocument("<Port Name=\"Other\"/>", false), -4096},
      {"element inside a value",
       genicamDocument("<Integer Name=\"I\"><Value><x/></Value></Integer>"), -4096},
      {"truncated", genicamDocument("<Integer Name=\"I\"/>").substr(0, 150), -4096},
      {"register too long",
       genicamDocument("<Register Name=\"R\"><Length>65536</Length></Register>"), -4097},
      {"register without length", genicamDocument("<Register Name=\"R\"/>"), -4097},
      {"missing entry-less category member",
       genicamDocument("<Category Name=\"C\"><pFeature>Nope</pFeature></Category>"), -4096},
  };
  for (const SCase& c : cases) {
    EXPECT_EQ(c.status, load(c.xml)) << c.name;
  }
}

TEST_F(GenICamDescriptionTest, ParseFailureNamesElementAndOffset) {
  // Bogus is merely an unknown child and is skipped, so the failure must be reported for the
  // Converter after it and not for the first odd element.
  const std::string xml = genicamDocument("<Integer Name=\"I\"><Bogus/></Integer><Converter/>");
  EXPECT_EQ(-8192, load(xml));
  EXPECT_EQ(0u, mDescription->getNodeMap().size());
  const auto lines = log().find("failed to parse");
  ASSERT_EQ(1u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find("at element Converter"));
  // The reported offset lies just behind the element's name: "<Converter" is 10 characters long,
  // so it points at the "/>".
  EXPECT_NE(std::string::npos,
            lines[0].find("byte offset " + std::to_string(xml.find("<Converter") + 10)));
}

TEST_F(GenICamDescriptionTest, StructRegGivesNoNodeAndEnumerationNamesItsEntries) {
  ASSERT_EQ(0, load(genicamDocument(
                   "<StructReg Comment=\"S\"><Address>0</Address><Length>4</Length>"
                   "<StructEntry Name=\"E1\"><Bit>0</Bit><Sign>Unsigned</Sign></StructEntry>"
                   "</StructReg><Enumeration Name=\"Mode\"><EnumEntry Name=\"A\"><Value>1</Value>"
                   "</EnumEntry><EnumEntry Name=\"B\"><Value>2</Value></EnumEntry>"
                   "<Value>1</Value></Enumeration>")));
  const CGenICamClientNodeMap& map = mDescription->getNodeMap();
  EXPECT_EQ(nullptr, map["E1"]);
  ASSERT_NE(nullptr, map["Mode"]);
  // An entry's node name is the enumeration's name, an underscore and the entry's name, which
  // keeps equal entry names in different enumerations apart. The symbolic stays the bare entry
  // name.
  ASSERT_NE(nullptr, map["Mode_A"]);
  ASSERT_NE(nullptr, map["Mode_B"]);
  EXPECT_EQ("B", map["Mode_B"]->asEnumEntry()->getSymbolic());
  std::vector<std::string> symbolics;
  EXPECT_EQ(EGenICamStatus::Success, map["Mode"]->asEnumeration()->getSymbolics(symbolics));
  EXPECT_EQ((std::vector<std::string>{"A", "B"}), symbolics);
  // Mode, its two entries and the port Device. The StructReg and its entry contribute none.
  EXPECT_EQ(4u, map.size());
}

TEST_F(GenICamDescriptionTest, DownloadEdges) {
  // Zero padding after the root parses; progress arrives in 536-byte pieces.
  const std::string xml = genicamDocument("<Integer Name=\"I\"><Value>7</Value></Integer>");
  ASSERT_EQ(0, load(xml, 4096));
  // 4096 bytes in pieces of 536 take 8 reads: seven full ones make 3752, and the last brings the
  // remaining 344. Progress is cumulative, so it starts at 536 and ends at 4096.
  EXPECT_EQ(8u, mTransport.reads());
  EXPECT_EQ(536, mTransport.progressReports().front());
  EXPECT_EQ(4096, mTransport.progressReports().back());
  long long value = 0;
  EXPECT_EQ(EGenICamStatus::Success,
            mDescription->getNodeMap().findNode<IGenICamInteger*>("I")->getValue(value));
  EXPECT_EQ(7, value);

  // Length 0 leaves the map as it is; a failed read empties it.
  EXPECT_EQ(-4097, mDescription->readAndParseCameraDescriptionXml(0x10000, 0));
  EXPECT_EQ(2u, mDescription->getNodeMap().size());
  // Makes the transport's reads fail until it is set back to Success below.
  mTransport.setFailure(EGenICamStatus::Error);
  EXPECT_EQ(-4096, mDescription->readAndParseCameraDescriptionXml(0x10000, 100));
  EXPECT_EQ(0u, mDescription->getNodeMap().size());
  mTransport.setFailure(EGenICamStatus::Success);

  // A device may not make the host allocate without bound.
  EXPECT_EQ(-4097, mDescription->readAndParseCameraDescriptionXml(0x10000, 0x100000000ll));
  // Without a transport the call answers with the same status as for a bad length.
  CGenICamClientCameraDescription unconnected(nullptr);
  EXPECT_EQ(-4097, unconnected.readAndParseCameraDescriptionXml(0, 10));
}

TEST_F(GenICamDescriptionTest, LongTextIsLoggedInPiecesAtDebug) {
  std::string filler(40000, ' ');
  const std::string body = "<String Name=\"S\"><Value>\x7F</Value></String>";
  std::string xml = genicamDocument(body);
  // Blanks go in before the closing root tag, so the document stays well-formed. Their number is
  // computed from the size before the insertion, which brings the total to exactly 40000 bytes.
  xml.insert(xml.find("</RegisterDescription>"), filler.substr(0, 40000 - xml.size()));
  ASSERT_EQ(40000u, xml.size());
  ASSERT_EQ(0, load(xml));
  const auto records = log().find("Camera Description Xml ( 0x");
  // Pieces are 32768 bytes long. The first covers 0 to 0x7fff, the second the remaining 7232 bytes
  // from 0x8000 to 0x9c3f, which is 39999, the last byte.
  ASSERT_EQ(2u, records.size());
  // A position of 0 means that the record begins with its level.
  EXPECT_EQ(0u, records[0].find("Debug|"));
  EXPECT_NE(std::string::npos, records[0].find("( 0x00000000 - 0x00007fff )"));
  EXPECT_NE(std::string::npos,
            records[1].find("Camera Description Xml ( 0x00008000 - 0x00009c3f )"));
  // The unprintable byte 0x7F from the String value appears in the log as an escape of four
  // characters.
  EXPECT_NE(std::string::npos, records[0].find("\\x7f"));
}

TEST_F(GenICamDescriptionTest, DumpWritesOnlyANewFileInTheNamedDirectory) {
  const std::string xml = genicamDocument("");
  mTransport.setMemory(std::vector<unsigned char>(xml.begin(), xml.end()));
  CGenICamClientCameraDescriptionProcessor processor;
  CGenICamClientNodeMap map;
  ASSERT_EQ(0, processor.readFromSensor(&mTransport, 0, static_cast<long long>(xml.size()), map));
  // A writable array is needed because mkdtemp replaces the trailing X characters in place.
  char directory[] = "/tmp/zq_genicam_dumpXXXXXX";
  ASSERT_NE(nullptr, ::mkdtemp(directory));
  EXPECT_EQ(-4097, processor.dumpCameraDescriptionXml(""));
  EXPECT_EQ(0, processor.dumpCameraDescriptionXml(directory));
  // Failures to create the file give a positive result, whereas the empty directory name above
  // gives the negative -4097.
  EXPECT_GT(0, processor.dumpCameraDescriptionXml(directory));  // never over a file
  const std::string path = std::string(directory) + "/camdesc.xml";
  struct stat info {};
  ASSERT_EQ(0, ::stat(path.c_str(), &info));
  // The file is one byte longer than the document that was read.
  EXPECT_EQ(static_cast<off_t>(xml.size() + 1), info.st_size);
  ::unlink(path.c_str());
  // The link's target does not exist, so an open that followed the link would create it. The
  // access check below would then find it. The test relies on nothing else having made that path.
  ASSERT_EQ(0, ::symlink("/tmp/zq_genicam_elsewhere", path.c_str()));
  EXPECT_GT(0, processor.dumpCameraDescriptionXml(directory));  // never through a link
  EXPECT_NE(0, ::access("/tmp/zq_genicam_elsewhere", F_OK));
  ::unlink(path.c_str());
  ::rmdir(directory);
}

TEST_F(GenICamDescriptionTest, RegisterAddressesSumAndComputedAddressesRefuseAccess) {
  ASSERT_EQ(0,
            load(genicamDocument(
                "<IntReg Name=\"Summed\"><Address>0x100</Address><Address>0x20</Address>"
                "<Length>4</Length><pPort>Device</pPort></IntReg>"
                "<IntReg Name=\"Indexed\"><Address>0x100</Address><pIndex Offset=\"4\">Sel</pIndex>"
                "<Length>4</Length><pPort>Device</pPort></IntReg>"
                "<IntReg Name=\"Formula\"><IntSwissKnife Name=\"F\"><Formula>1</Formula>"
                "</IntSwissKnife><Length>4</Length><pPort>Device</pPort></IntReg>"
                "<Integer Name=\"Sel\"/>")));
  const CGenICamClientNodeMap& map = mDescription->getNodeMap();
  auto* summed = static_cast<CGenICamClientIntReg*>(map["Summed"]);
  ASSERT_NE(nullptr, summed);
  // Several Address elements add up: 0x100 + 0x20 = 0x120.
  EXPECT_EQ(0x120, summed->getAddress());
  // A formula nested in a register serves that register only and gets no node of its own.
  EXPECT_EQ(nullptr, map["F"]);
  for (const char* name : {"Indexed", "Formula"}) {
    long long value = 1;
    // The count is compared after the access to show that the refusal comes before any transport
    // read, and not from a read at a partly computed address such as 0x100.
    const unsigned readsBefore = mTransport.reads();
    EXPECT_EQ(EGenICamStatus::Error, map.findNode<IGenICamInteger*>(name)->getValue(value)) << name;
    EXPECT_EQ(readsBefore, mTransport.reads());
    EXPECT_EQ(1u, log().find("Register " + std::string(name) + " takes its address").size());
  }
}

// The three descriptions the client meets: its own sensor's, Aravis's as
// shipped (which has Converters the client does not build) and Aravis's
// without them.
TEST_F(GenICamDescriptionTest, ThreeDescriptions) {
  const std::string aravis = aravisFakeCameraXml();
  ZQ_REQUIRE_PEER(!aravis.empty(), "gresource or libaravis-0.8-0");
  const std::string sensor = emulatedSensorXml();
  ZQ_REQUIRE_PEER(!sensor.empty(), "the emulated sensor's description (orvo-emulator-description)");
  struct SCase {
    const char* name;
    std::string xml;
    int status;
    std::map<EGenICamNodeType::EValue, size_t> kinds;
    // The emulator grows: its kinds are a lower bound.
    bool atLeast;
  };
  // The order matters: the checks after the loop look at the map left by the last case, the
  // trimmed Aravis description.
  const SCase cases[] = {
      {"sensor",
       sensor,
       0,
       {{EGenICamNodeType::Category, 1},
        {EGenICamNodeType::String, 1},
        {EGenICamNodeType::Command, 1},
        {EGenICamNodeType::IntReg, 1},
        {EGenICamNodeType::Integer, 1},
        {EGenICamNodeType::Enumeration, 1},
        {EGenICamNodeType::EnumEntry, 2},
        {EGenICamNodeType::Boolean, 1},
        {EGenICamNodeType::Float, 1},
        {EGenICamNodeType::FloatReg, 1},
        {EGenICamNodeType::Port, 1}},
       true},
      {"aravis as shipped", aravis, -8192, {}, false},
      {"aravis trimmed",
       trimmedAravisXml(aravis),
       0,
       {{EGenICamNodeType::Category, 7},
        {EGenICamNodeType::String, 6},
        {EGenICamNodeType::Integer, 12},
        {EGenICamNodeType::IntReg, 20},
        {EGenICamNodeType::Float, 2},
        {EGenICamNodeType::Enumeration, 7},
        {EGenICamNodeType::EnumEntry, 20},
        {EGenICamNodeType::Command, 3},
        {EGenICamNodeType::Boolean, 1},
        {EGenICamNodeType::IntSwissKnife, 1},
        {EGenICamNodeType::Port, 1}},
       false},
  };
  for (const SCase& c : cases) {
    EXPECT_EQ(c.status, load(c.xml)) << c.name;
    // Tallied afresh for each case. For the description that fails to load the map is empty, which
    // matches its empty expectation.
    std::map<EGenICamNodeType::EValue, size_t> kinds;
    size_t total = 0;
    mDescription->getNodeMap().forEach([&](CGenICamClientNode* node) {
      ++kinds[static_cast<EGenICamNodeType::EValue>(node->getType())];
      ++total;
    });
    if (c.status == 0) {
      // Far inside the bounds that refuse hostile descriptions.
      CGenICamClientNodeMap::SReferenceExtent extent;
      EXPECT_EQ(0, mDescription->getNodeMap().checkReferenceExtent(extent)) << c.name;
      EXPECT_LE(extent.depth, 10u) << c.name << ": " << extent.node;
      EXPECT_LE(extent.paths, 1000u) << c.name << ": " << extent.node;
    }
    if (c.atLeast) {
      for (const auto& [kind, count] : c.kinds) {
        // A kind that is absent from the map is inserted with 0 by the lookup, so it fails the
        // comparison as it should.
        EXPECT_GE(kinds[kind], count) << c.name << ": " << EGenICamNodeType(kind).toString();
      }
      // The port is checked exactly even though the other kinds are lower bounds: more features
      // may appear, but a second port may not.
      EXPECT_EQ(1u, kinds[EGenICamNodeType::Port]) << c.name;
      EXPECT_NE(nullptr, mDescription->getNodeMap()["Device"]) << c.name;
    } else {
      // Comparing whole maps also fails on a node kind that is not in the expected table, not just
      // on a wrong count.
      EXPECT_EQ(c.kinds, kinds) << c.name;
    }
  }
  const CGenICamClientNodeMap& map = mDescription->getNodeMap();
  ASSERT_NE(nullptr, map["TestBoolean"]);
  EXPECT_EQ(EGenICamNodeType::Boolean, map["TestBoolean"]->getType());
  ASSERT_NE(nullptr, map["PayloadSize"]);
  EXPECT_EQ(EGenICamNodeType::IntSwissKnife, map["PayloadSize"]->getType());
  EXPECT_NE(nullptr, map["Device"]->asPort());
}

// The emulated sensor caches as devices do, so that the host's invalidation
// is exercised against it: selected settings are written through, device
// values are not cached, and a command's register is polled uncached.
TEST_F(GenICamDescriptionTest, EmulatedSensorCachesSelectedSettingsAndPollsCommands) {
  const std::string sensor = emulatedSensorXml();
  ZQ_REQUIRE_PEER(!sensor.empty(), "the emulated sensor's description (orvo-emulator-description)");
  ASSERT_EQ(0, load(sensor));
  const CGenICamClientNodeMap& map = mDescription->getNodeMap();
  const std::pair<const char*, EGenICamCacheable::EValue> cases[] = {
      {"ExposureTimeReg", EGenICamCacheable::WriteThrough},
      {"ROIWidthDesiredReg", EGenICamCacheable::WriteThrough},
      {"ROIWidthReg", EGenICamCacheable::NoCache},
      {"AcquisitionStartReg", EGenICamCacheable::NoCache},
  };
  for (const auto& [name, expected] : cases) {
    // The checked cast gives null both for a missing name and for a node that is not a register,
    // so one assertion covers the two.
    const auto* reg = dynamic_cast<const CGenICamClientRegisterBase*>(map[name]);
    ASSERT_NE(nullptr, reg) << name;
    EXPECT_EQ(expected, reg->getCachable()) << name;
  }
}

}  // namespace
}  // namespace test
}  // namespace zq
