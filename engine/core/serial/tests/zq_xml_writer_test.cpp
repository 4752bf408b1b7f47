/*
 * Checks the exact bytes CXmlWriter puts into a memory stream and the status of each call. The
 * writer works as a state machine: an element is opened, takes its attributes, then either content
 * or children, and is closed by name. The cases cover both indentation styles, escaping, number
 * formatting, calls in the wrong order and streams that refuse data.
 */
#include "zq/serial/xml/zq_xml_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "zq/base/io/zq_memory_stream.h"
#include "zq/base/zq_status.h"

namespace zq {
namespace {

// The length is passed explicitly because the buffer is not taken to end in a terminator.
std::string contents(const CMemoryStream& stream) {
  unsigned long long length = 0;
  EXPECT_EQ(stream.getLength(length), StatusOk);
  return std::string(reinterpret_cast<const char*>(stream.getBuffer()), length);
}

TEST(XmlWriterTest, WritesDeclarationIndentationAndEmptyElements) {
  CMemoryStream stream(0u);
  // With true the indentation is one tab per level; with false, as in the next test, the last
  // argument is the number of spaces per level.
  CXmlWriter writer(&stream, true, 0);
  EXPECT_EQ(writer.openElement("root"), 0);
  EXPECT_EQ(writer.writeAttribute("a", "1"), 0);
  EXPECT_EQ(writer.openElement("child"), 0);
  EXPECT_EQ(writer.closeElement("child"), 0);
  EXPECT_EQ(writer.closeElement("root"), 0);
  // A start tag can only be finished once the next call is known: opening child ends root's tag
  // with ">", while closing child straight away gives "<child/>".
  EXPECT_EQ(contents(stream),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root a=\"1\">\n\t<child/>\n</root>");
}

TEST(XmlWriterTest, IndentsBySpacesAndWritesContent) {
  CMemoryStream stream(0u);
  CXmlWriter writer(&stream, false, 3);
  ASSERT_EQ(writer.openElement("r"), 0);
  ASSERT_EQ(writer.openElement("a"), 0);
  ASSERT_EQ(writer.writeContent("x<y&z>", 0), 0);
  ASSERT_EQ(writer.closeElement("a"), 0);
  ASSERT_EQ(writer.openElement("b"), 0);
  // Attribute values escape the quote, "<" and "&" but keep ">", whereas content escapes ">" as
  // well.
  ASSERT_EQ(writer.writeAttribute("q", "\"<&>"), 0);
  ASSERT_EQ(writer.openElement("c"), 0);
  // Successive contents are joined without a separator, so -5 and 65535 appear as "-565535". The
  // signed char has to come out as a number, not as a character.
  ASSERT_EQ(writer.writeContent(static_cast<signed char>(-5)), 0);
  ASSERT_EQ(writer.writeContent(static_cast<unsigned short>(65535)), 0);
  // Written as a subtraction because 2147483648 does not fit an int literal.
  ASSERT_EQ(writer.writeContent(-2147483647 - 1), 0);
  ASSERT_EQ(writer.writeContent(18446744073709551615ull), 0);
  ASSERT_EQ(writer.writeFormattedContent(" %s=%.2f", "pi", 3.14159), 0);
  ASSERT_EQ(writer.closeElement("c"), 0);
  ASSERT_EQ(writer.closeElement("b"), 0);
  ASSERT_EQ(writer.closeElement("r"), 0);
  EXPECT_EQ(
      contents(stream),
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>\n   <a>x&lt;y&amp;z&gt;</a>\n"
      "   <b q=\"&quot;&lt;&amp;>\">\n      <c>-565535-214748364818446744073709551615 pi=3.14</c>\n"
      "   </b>\n</r>");
}

TEST(XmlWriterTest, RefusesOperationsOutOfOrder) {
  CMemoryStream stream(0u);
  CXmlWriter writer(&stream, true, 0);
  EXPECT_EQ(writer.writeAttribute("a", "1"), StatusWrongState);
  EXPECT_EQ(writer.closeElement("r"), StatusWrongState);
  EXPECT_EQ(writer.writeContent("t", 0), StatusWrongState);
  EXPECT_EQ(writer.openElement(nullptr), StatusInvalidArgument);
  ASSERT_EQ(writer.openElement("r"), 0);
  EXPECT_EQ(writer.writeAttribute(nullptr, "1"), StatusInvalidArgument);
  EXPECT_EQ(writer.writeAttribute("a", nullptr), StatusInvalidArgument);
  EXPECT_EQ(writer.writeContent(nullptr, 0), StatusInvalidArgument);
  EXPECT_EQ(writer.writeFormattedContent(nullptr), StatusInvalidArgument);
  ASSERT_EQ(writer.writeContent("t", 0), 0);
  EXPECT_EQ(writer.writeAttribute("a", "1"), StatusWrongState);
  // An element that already has content takes no children, just as it takes no more attributes.
  EXPECT_EQ(writer.openElement("child"), StatusWrongState);
  // A result 2000 characters wide is refused as a whole; the final comparison shows that none of
  // it reached the stream.
  EXPECT_EQ(writer.writeFormattedContent("%2000d", 1), StatusUnknownError);
  EXPECT_EQ(writer.closeElement(nullptr), StatusInvalidArgument);
  ASSERT_EQ(writer.closeElement("r"), 0);
  EXPECT_EQ(writer.closeElement("r"), StatusWrongState);
  // A document has a single root, so nothing can be opened after it is closed.
  EXPECT_EQ(writer.openElement("second"), StatusWrongState);
  EXPECT_EQ(contents(stream), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>t</r>");

  CXmlWriter withoutStream(nullptr, true, 0);
  EXPECT_EQ(withoutStream.openElement("r"), StatusWrongState);
  EXPECT_EQ(withoutStream.writeContent(1), StatusWrongState);
  EXPECT_EQ(withoutStream.closeElement("r"), StatusWrongState);
}

TEST(XmlWriterTest, PassesStreamFailuresOn) {
  // The declaration takes 38 of the 40 bytes, which leaves two for a line break and "<root" that
  // need six.
  unsigned char buffer[40];
  CMemoryStream small(buffer, sizeof(buffer));
  CXmlWriter writer(&small, false, 2);
  // The declaration fits, the line break and the tag do not.
  EXPECT_EQ(writer.openElement("root"), StatusWrongState);

  const unsigned char bytes[] = "x";
  CMemoryStream readOnly(bytes, 1);
  CXmlWriter refused(&readOnly, false, 2);
  EXPECT_EQ(refused.openElement("root"), StatusWrongState);
}

}  // namespace
}  // namespace zq
