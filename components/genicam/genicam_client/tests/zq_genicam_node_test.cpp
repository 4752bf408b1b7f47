/*
 * Checks nodes of a loaded description: access rights, identity, selector links and the refusal of
 * cyclic documents. SetUp loads one shared document, and tests that need other links load their
 * own over it. Queries follow a node's links down to an in-memory transport, whose read counter
 * shows what was touched; refusals show in the return code and the captured log. The invalidation
 * test stands apart, linking its nodes by hand without a document.
 */
#include <gtest/gtest.h>

#include "zq/genicam/zq_genicam_client_node.h"
#include "zq_genicam_test_support.h"

namespace zq {
namespace test {
namespace {

class GenICamNodeTest : public CGenICamTest {
 protected:
  void SetUp() override {
    CGenICamTest::SetUp();
    // One and Zero serve as true and false conditions. Broken makes a condition linked to it fail:
    // 0x900000 lies far past the text served from 0x10000, so the transport answers
    // InvalidParameter.
    ASSERT_EQ(0,
              load(genicamDocument(
                  "<Integer Name=\"One\"><Value>5</Value></Integer>"
                  "<Integer Name=\"Zero\"><Value>0</Value></Integer>"
                  "<IntReg Name=\"Broken\"><Address>0x900000</Address><Length>4</Length>"
                  "<pPort>Device</pPort></IntReg>"
                  "<Boolean Name=\"Flag\"/>"
                  "<Integer Name=\"Plain\"/>"
                  "<Integer Name=\"ReadOnly\"><ImposedAccessMode>RO</ImposedAccessMode></Integer>"
                  "<Integer Name=\"WriteOnly\"><ImposedAccessMode>WO</ImposedAccessMode></Integer>"
                  "<Integer Name=\"Available\"><pIsAvailable>One</pIsAvailable></Integer>"
                  "<Integer Name=\"Unavailable\"><pIsAvailable>Zero</pIsAvailable></Integer>"
                  "<Integer Name=\"NotImplemented\"><pIsImplemented>Zero</pIsImplemented>"
                  "<pIsAvailable>Broken</pIsAvailable></Integer>"
                  "<Integer Name=\"Locked\"><pIsLocked>One</pIsLocked></Integer>"
                  "<Integer Name=\"LockUnreadable\"><pIsLocked>Broken</pIsLocked></Integer>"
                  "<Integer Name=\"BooleanLink\"><pIsAvailable>Flag</pIsAvailable></Integer>"
                  "<Integer Name=\"Custom\" NameSpace=\"Custom\"><IsDeprecated>No</IsDeprecated>"
                  "<Visibility>Guru</Visibility><DisplayName>Shown</DisplayName></Integer>")));
  }
  IGenICamNode* node(const char* name) {
    CGenICamClientNode* found = mDescription->getNodeMap()[name];
    return found != nullptr ? found->asNode() : nullptr;
  }
};

TEST_F(GenICamNodeTest, ReadableAndWritableSyncAndAsync) {
  struct SCase {
    const char* name;
    bool readable;
    bool writable;
    EGenICamStatus readableAsyncStatus;
    EGenICamStatus writableAsyncStatus;
    // Separate from writable because the two forms disagree in one row, LockUnreadable: true from
    // the synchronous call, false in the completion.
    bool writableAsync;
  };
  const EGenICamStatus ok = EGenICamStatus::Success;
  const EGenICamStatus broken = EGenICamStatus::InvalidParameter;  // the transport's answer
  const SCase cases[] = {
      {"Plain", true, true, ok, ok, true},
      {"ReadOnly", true, false, ok, ok, false},
      {"WriteOnly", false, true, ok, ok, true},
      {"Available", true, true, ok, ok, true},
      {"Unavailable", false, false, ok, ok, false},
      {"NotImplemented", false, false, ok, ok, false},
      {"Locked", true, false, ok, ok, false},
      // A failing lock read: not locked for the synchronous form, a failure for the other.
      {"LockUnreadable", true, true, ok, broken, false},
      {"BooleanLink", true, true, ok, ok, true},
  };
  for (const SCase& c : cases) {
    IGenICamNode* n = node(c.name);
    ASSERT_NE(nullptr, n) << c.name;
    const unsigned readsBefore = mTransport.reads();
    EXPECT_EQ(c.readable, n->isReadable()) << c.name;
    // NotImplemented links its availability to Broken, and the transport counts refused reads too,
    // so even a failed attempt would move the counter. An unchanged count shows that
    // pIsImplemented settled the answer alone.
    if (std::string(c.name) == "NotImplemented") {
      EXPECT_EQ(readsBefore, mTransport.reads()) << "availability read although not implemented";
    }
    EXPECT_EQ(c.writable, n->isWritable()) << c.name;
    // The transport is not holding requests, so both completions must have run before the count is
    // compared. Without the count, a completion that never ran would go unnoticed.
    int calls = 0;
    n->isReadableAsync([&](EGenICamStatus status, bool readable) {
      ++calls;
      EXPECT_EQ(c.readableAsyncStatus, status) << c.name;
      EXPECT_EQ(c.readable, readable) << c.name;
    });
    n->isWritableAsync([&](EGenICamStatus status, bool writable) {
      ++calls;
      EXPECT_EQ(c.writableAsyncStatus, status) << c.name;
      EXPECT_EQ(c.writableAsync, writable) << c.name;
    });
    EXPECT_EQ(2, calls) << c.name;
    n->isAvailableAsync({});  // an empty completion is not called
  }
}

TEST_F(GenICamNodeTest, IdentityComesFromTheDescription) {
  IGenICamNode* custom = node("Custom");
  ASSERT_NE(nullptr, custom);
  EXPECT_FALSE(custom->isStandard());
  EXPECT_FALSE(custom->isDeprecated());  // "No" is false
  EXPECT_EQ(EGenICamVisibility::Guru, custom->getVisibility());
  EXPECT_EQ("Shown", custom->getDisplayName());
  EXPECT_EQ(EGenICamNodeType::Integer, custom->getType());
  EXPECT_EQ(EGenICamInterfaceType::Integer, custom->getInterfaceType());
  EXPECT_EQ(nullptr, custom->asFloat());
  EXPECT_NE(nullptr, custom->asInteger());
  EXPECT_TRUE(node("Plain")->isStandard());
}

// Makes invalidation visible from outside: invalidateOwn is the overridable step of invalidate, so
// a node visited twice would show 2.
class CCountingNode : public CGenICamClientNode {
 public:
  explicit CCountingNode(std::string name)
      : CGenICamClientNode(EGenICamNodeType::Node, EGenICamInterfaceType::Node, std::move(name)) {}
  int invalidations = 0;

 protected:
  void invalidateOwn() override { ++invalidations; }
};

TEST(GenICamNodeInvalidationTest, ReachesEveryDependentOnce) {
  CCountingNode a("A"), b("B"), c("C"), d("D");
  a.addDependentNode(&b);
  a.addDependentNode(&c);
  a.addDependentNode(&b);  // listed once
  // B and C both lead to D, which closes a diamond: D is reachable over A-B-D and A-C-D, yet must
  // be invalidated once, not once per path.
  b.addDependentNode(&d);
  c.addDependentNode(&d);
  EXPECT_EQ(2u, a.getDependentNodes().size());
  a.invalidate();
  EXPECT_EQ(1, a.invalidations);
  EXPECT_EQ(1, b.invalidations);
  EXPECT_EQ(1, c.invalidations);
  EXPECT_EQ(1, d.invalidations);
}

TEST_F(GenICamNodeTest, SelectorsMirrorSelectedFeatures) {
  // Gain carries no selector element itself; its selectors come from the links in SelA and SelB.
  // SelB names Gain twice, so the expected two selectors and one selected feature show duplicates
  // dropped on both sides.
  ASSERT_EQ(0, load(genicamDocument(
                   "<Integer Name=\"Gain\"/>"
                   "<Enumeration Name=\"SelA\"><pSelected>Gain</pSelected></Enumeration>"
                   "<Integer Name=\"SelB\"><pSelected>Gain</pSelected><pSelected>Gain</pSelected>"
                   "</Integer>")));
  IGenICamNode* gain = node("Gain");
  ASSERT_NE(nullptr, gain);
  EXPECT_EQ(2u, gain->getSelectors().size());
  EXPECT_FALSE(gain->isSelector());
  EXPECT_TRUE(node("SelB")->isSelector());
  EXPECT_EQ(1u, node("SelB")->getSelectedFeatures().size());
  EXPECT_EQ(-4096,
            load(genicamDocument("<Integer Name=\"S\"><pSelected>Gone</pSelected></Integer>")));
}

TEST_F(GenICamNodeTest, CyclesAreRefusedWhenLinking) {
  // Each document closes its loop through a different kind of link: values, a node's own
  // availability, a formula variable, and invalidators.
  const char* const documents[] = {
      "<Integer Name=\"A\"><pValue>B</pValue></Integer><Integer Name=\"B\"><pValue>A</pValue>"
      "</Integer>",
      "<Integer Name=\"Self\"><pIsAvailable>Self</pIsAvailable></Integer>",
      "<IntSwissKnife Name=\"K\"><pVariable Name=\"X\">K</pVariable><Formula>X</Formula>"
      "</IntSwissKnife>",
      "<IntReg Name=\"R1\"><Address>0</Address><Length>4</Length><pInvalidator>R2</pInvalidator>"
      "</IntReg><IntReg Name=\"R2\"><Address>4</Address><Length>4</Length>"
      "<pInvalidator>R1</pInvalidator></IntReg>",
  };
  for (const char* nodes : documents) {
    EXPECT_EQ(-4096, load(genicamDocument(nodes))) << nodes;
    // On the first pass the nodes from SetUp were still loaded, so an empty map shows that a
    // refused load drops them too.
    EXPECT_EQ(0u, mDescription->getNodeMap().size());
  }
  EXPECT_EQ(4u, log().find("reaches itself").size());

  // A long chain is no cycle but too deep, and checking it does not recurse.
  std::string chain;
  // N0 points to N1 and so on up to N19999, which points to the constant N20000 added below: 20000
  // links in a row.
  for (int i = 0; i < 20000; ++i) {
    chain += "<Integer Name=\"N" + std::to_string(i) + "\"><pValue>N" + std::to_string(i + 1) +
             "</pValue></Integer>";
  }
  chain += "<Integer Name=\"N20000\"><Value>9</Value></Integer>";
  EXPECT_EQ(-4096, load(genicamDocument(chain)));
  // The log is not cleared between loads, so these are totals. Still four means the chain was not
  // reported as a cycle; one "Description refused" means the cyclic documents were refused without
  // that text.
  EXPECT_EQ(4u, log().find("reaches itself").size());
  EXPECT_EQ(1u, log().find("Description refused").size());
}

}  // namespace
}  // namespace test
}  // namespace zq
