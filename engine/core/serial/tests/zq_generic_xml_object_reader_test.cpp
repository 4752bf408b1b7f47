/*
 * Checks that the generic XML reader builds objects from elements, with a mapper that turns tags
 * into classes or properties and attributes into properties. The tests go through the parse
 * helper, which reads a text from memory and gives the resulting object to a unique_ptr. A status
 * of 0 is success and failures are negative; a failed parse must leave no object behind.
 */
#include "zq/serial/xml/zq_generic_xml_object_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "zq/base/io/zq_memory_stream.h"
#include "zq/object/zq_object.h"
#include "zq_xml_test_classes.h"

namespace zq {
namespace {

using namespace zq::test;

// Tags are member names without their "m"; a few tags name classes.
class CProductModelMapper : public CGenericXmlObjectReader::ITagObjectMapper {
 public:
  const CClassDesc* getClassDescByTag(const char* tag) override {
    if (std::strcmp(tag, "ProductModelParameters") == 0) return SXmlProductModel::classDesc();
    if (std::strcmp(tag, "Holder") == 0) return SXmlValueHolder::classDesc();
    if (std::strcmp(tag, "Abstract") == 0) return STestAbstract::classDesc();
    return nullptr;
  }
  // "RoiStep" becomes the property name "mRoiStep".
  CPropertyRef getPropertyByTag(CObject* object, const char* tag) override {
    return object->getProperty(("m" + std::string(tag)).c_str());
  }
  CPropertyRef getPropertyByAttribute(const CObject* object, const char* attribute) override {
    // Other attributes, such as version and unit in the test below, get an empty reference, which
    // the reader has to tolerate.
    if (std::strcmp(attribute, "weight") != 0) return CPropertyRef();
    return object->getProperty("mWeight");
  }
};

TStatus parse(const std::string& text, std::unique_ptr<CObject>& root) {
  CMemoryStream stream(reinterpret_cast<const unsigned char*>(text.data()),
                       static_cast<unsigned int>(text.size()));
  CProductModelMapper mapper;
  // An invalid start value makes the test depend on parse setting object on failure too; otherwise
  // the unique_ptr would delete a bad address.
  CObject* object = reinterpret_cast<CObject*>(1);
  const TStatus status = CGenericXmlObjectReader::parse(&stream, &mapper, object);
  root.reset(object);
  return status;
}

TEST(GenericXmlObjectReaderTest, ReadsAProductModelFile) {
  std::unique_ptr<CObject> root;
  // Booleans are accepted in any of these spellings, and text after a child element is dropped.
  // Repeated Items elements append to the list. Holder is accepted because the mapper knows its
  // class, while an unknown tag in the same place fails in the last test.
  ASSERT_EQ(parse("<?xml version=\"1.0\"?>\n<ProductModelParameters version=\"2\">\n"
                  "  <FlipX>False</FlipX>\n  <FlipY>TRUE</FlipY>\n"
                  "  <FlipZ>FALSE</FlipZ>\n  <FlipIntensity>0</FlipIntensity>\n"
                  "  <RoiStep unit=\"px\">16</RoiStep>\n  <Resolution>0.5</Resolution>\n"
                  "  <Name>ORVO &amp; Co</Name>\n"
                  "  <Item weight=\"2.5\"><Id>5</Id>ignored tail</Item>\n"
                  "  <Pointer><Id>6</Id></Pointer>\n"
                  "  <Items><Id>1</Id></Items><Items><Id>2</Id></Items>\n"
                  "  <Holder>kept nowhere</Holder>\n"
                  "</ProductModelParameters>",
                  root),
            0);
  ASSERT_NE(root, nullptr);
  // Has to hold before the cast below, which does not check the class itself.
  ASSERT_EQ(root->getClassDesc(), SXmlProductModel::classDesc());
  const auto& model = static_cast<const SXmlProductModel&>(*root);
  EXPECT_FALSE(model.mFlipX);
  EXPECT_TRUE(model.mFlipY);
  EXPECT_FALSE(model.mFlipZ);
  EXPECT_FALSE(model.mFlipIntensity);
  EXPECT_EQ(model.mRoiStep, 16u);
  EXPECT_EQ(model.mResolution, 0.5);
  EXPECT_EQ(model.mName, "ORVO & Co");
  EXPECT_EQ(model.mItem.mId, 5);
  EXPECT_EQ(model.mItem.mWeight, 2.5);
  ASSERT_NE(model.mPointer, nullptr);
  EXPECT_EQ(model.mPointer->mId, 6);
  ASSERT_EQ(model.mItems.size(), 2u);
  EXPECT_EQ(static_cast<STestItem*>(model.mItems[1])->mId, 2);
}

TEST(GenericXmlObjectReaderTest, ARepeatedPointerElementReplacesTheObjectOfTheFirst) {
  std::unique_ptr<CObject> root;
  // The first object is freed (the leak check of the build sees it otherwise).
  ASSERT_EQ(parse("<ProductModelParameters><Pointer><Id>1</Id></Pointer><Pointer><Id>2</Id>"
                  "</Pointer></ProductModelParameters>",
                  root),
            0);
  const auto& model = static_cast<const SXmlProductModel&>(*root);
  ASSERT_NE(model.mPointer, nullptr);
  EXPECT_EQ(model.mPointer->mId, 2);
}

TEST(GenericXmlObjectReaderTest, StoresALeafsTextInItsValueMember) {
  std::unique_ptr<CObject> root;
  // Blanks around the text of a leaf are kept.
  ASSERT_EQ(parse("<Holder>  leaf text </Holder>", root), 0);
  EXPECT_EQ(static_cast<SXmlValueHolder&>(*root).mValue, "  leaf text ");
  // Once an element has a child, its own text is not stored: "tail" does not replace the "a" set
  // by Value.
  ASSERT_EQ(parse("<Holder><Value>a</Value>tail</Holder>", root), 0);
  EXPECT_EQ(static_cast<SXmlValueHolder&>(*root).mValue, "a");
}

TEST(GenericXmlObjectReaderTest, FailsWithoutObject) {
  struct SCase {
    const char* text;
    TStatus status;
  };
  // The cases fail at different depths: at the root, in a member and inside a nested object.
  // Abstract has a class but yields no object, and 70000000000 does not fit in 32 bits. A
  // malformed attribute such as weight='heavy' is tolerated, although malformed element text is an
  // error. The last text ends with elements still open, after objects have already been started.
  const SCase cases[] = {
      {"<Unknown/>", StatusClassNotRegistered},
      {"<Abstract/>", StatusNoObjectConstructed},
      {"<ProductModelParameters><Unknown/></ProductModelParameters>", StatusClassNotRegistered},
      {"<ProductModelParameters><RoiStep><x/></RoiStep></ProductModelParameters>",
       StatusUnknownError},
      {"<ProductModelParameters><RoiStep>70000000000</RoiStep></ProductModelParameters>",
       StatusUnknownError},
      {"<ProductModelParameters><Item weight='heavy'/></ProductModelParameters>", 0},
      {"<ProductModelParameters><Pointer><Id>99999999999</Id></Pointer></ProductModelParameters>",
       StatusUnknownError},
      {"<ProductModelParameters><Holder><Value>a</Value>", StatusUnknownError},
  };
  for (const SCase& testCase : cases) {
    std::unique_ptr<CObject> root;
    EXPECT_EQ(parse(testCase.text, root), testCase.status) << testCase.text;
    // Checks both directions at once: the root is null exactly when the status is negative.
    EXPECT_EQ(root == nullptr, testCase.status < 0) << testCase.text;
  }
}

}  // namespace
}  // namespace zq
