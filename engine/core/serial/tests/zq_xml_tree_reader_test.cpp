/*
 * Checks how CXmlTreeReader turns the bytes of a stream into a tree of CNode objects, and how that
 * tree behaves once built. Most cases pass a short document through readTree and compare names,
 * trimmed text, attributes and parent links, or the status of a failed read. The last two go round
 * the helper: one calls the same reader twice on one stream, the other builds its nodes with
 * addChild and needs no XML.
 */
#include "zq/serial/xml/zq_xml_tree_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "zq/base/io/zq_memory_stream.h"
#include "zq/base/zq_status.h"

namespace zq {
namespace {

using CNode = CXmlTreeReader::CNode;

// Stream and reader end with this call, so the checks that follow rely on the tree alone.
int readTree(const std::string& document, std::shared_ptr<CNode>& root) {
  CMemoryStream stream(reinterpret_cast<const unsigned char*>(document.data()),
                       static_cast<unsigned int>(document.size()));
  CXmlTreeReader reader(&stream);
  return reader.deserialize(root);
}

TEST(XmlTreeReaderTest, BuildsTheTreeWithTrimmedTextAndAttributes) {
  std::shared_ptr<CNode> root;
  ASSERT_EQ(readTree("<?xml version=\"1.0\"?>\n<Config version=\" 2 \">\n"
                     "  <Name>\n    Fluxino &amp; more\n  </Name>\n"
                     "  <Empty>  \n\t </Empty>\n"
                     "  <Group id='g'>\n    <Value unit='mm'>1.5</Value>\n  </Group>\n"
                     "</Config>",
                     root),
            0);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->mData, "Config");
  // The line breaks and indentation between the children count as text of Config, and trimming
  // leaves nothing of them.
  EXPECT_EQ(root->mText, "");
  EXPECT_EQ(root->mAttributes.at("version"), "2");
  ASSERT_EQ(root->mChildren.size(), 3u);
  EXPECT_EQ(root->mChildren[0]->mText, "Fluxino & more");
  EXPECT_EQ(root->mChildren[1]->mData, "Empty");
  EXPECT_EQ(root->mChildren[1]->mText, "");
  const std::shared_ptr<CNode> value = root->getChild("Value", true);
  ASSERT_TRUE(value);
  EXPECT_EQ(value->mText, "1.5");
  EXPECT_EQ(value->mAttributes.at("unit"), "mm");
  EXPECT_EQ(value->mParent.lock(), root->mChildren[2]);
  EXPECT_EQ(root->mChildren[2]->mParent.lock(), root);
}

TEST(XmlTreeReaderTest, GivesTextBeforeAChildToTheParent) {
  std::shared_ptr<CNode> root;
  ASSERT_EQ(readTree("<a> x <b> y </b> z </a>", root), 0);
  // The pieces " x " and " z " are joined before trimming, so both inner spaces stay; trimming
  // each piece first would give "xz".
  EXPECT_EQ(root->mText, "x  z");
  EXPECT_EQ(root->mChildren[0]->mText, "y");
}

TEST(XmlTreeReaderTest, FailsWithoutTree) {
  struct SCase {
    const char* document;
    int status;
  };
  const SCase cases[] = {
      {"<a x='1' x='2'/>", StatusInvalidArgument},
      {"<a><b></a>", StatusUnknownError},
      {"<a>", StatusUnknownError},
      {"", StatusUnknownError},
  };
  for (const SCase& testCase : cases) {
    // Starting from a node that is already set shows that a failed read clears the caller's
    // pointer and leaves no old or partial tree.
    std::shared_ptr<CNode> root = std::make_shared<CNode>("stale");
    EXPECT_EQ(readTree(testCase.document, root), testCase.status) << testCase.document;
    EXPECT_FALSE(root) << testCase.document;
  }
}

TEST(XmlTreeReaderTest, ReadsANewTreeOnEachCall) {
  const std::string documents = "<first/><second/>";
  CMemoryStream stream(reinterpret_cast<const unsigned char*>(documents.data()),
                       static_cast<unsigned int>(documents.size()));
  CXmlTreeReader reader(&stream);
  std::shared_ptr<CNode> root;
  ASSERT_EQ(reader.deserialize(root), 0);
  EXPECT_EQ(root->mData, "first");
  // "<first/>" is 8 bytes long, so the second read starts exactly at "<second/>".
  ASSERT_EQ(stream.seek(AStream::SeekBegin, 8), 0);
  std::shared_ptr<CNode> second;
  ASSERT_EQ(reader.deserialize(second), 0);
  EXPECT_EQ(second->mData, "second");
  EXPECT_TRUE(second->mChildren.empty());
  EXPECT_EQ(root->mData, "first");
}

TEST(TreeTest, FindsChildrenDepthFirstInDocumentOrder) {
  auto root = std::make_shared<CNode>("root");
  std::shared_ptr<CNode> first = root->addChild("first", root);
  // This "target" lies one level deeper but under the earlier child, so the recursive search meets
  // it before the root's own "target".
  first->addChild("target", first)->mText = "grandchild";
  root->addChild("target", root)->mText = "child";

  EXPECT_EQ(root->getChild("target", true)->mText, "grandchild");
  EXPECT_EQ(root->getChild("target", false)->mText, "child");
  EXPECT_FALSE(root->getChild("", true));
  // The search covers descendants only; the node it starts from is not matched.
  EXPECT_FALSE(root->getChild("root", true));
  EXPECT_FALSE(root->getChild("missing", true));

  // A node handed out keeps its subtree alive, not its parent.
  std::shared_ptr<CNode> kept = root->getChild("first", false);
  // This was the last strong pointer to the root, because children refer to their parent weakly.
  root.reset();
  EXPECT_FALSE(kept->mParent.lock());
  EXPECT_EQ(kept->getChild("target", false)->mText, "grandchild");
}

}  // namespace
}  // namespace zq
