/*
 * Tests CXmlTokenizer by itself, one byte at a time, against the events, error codes and
 * end-of-document verdict it should give. Most tests go through tokenize, which writes the events
 * of a document into one string; the others drive the tokenizer directly to look at its state
 * between bytes. The caller provides the buffer for names through init and has to keep it alive
 * while parsing. A negative answer from parse is an error, while an unfinished document is
 * reported by eof alone.
 */
#include "zq/serial/xml/zq_xml_tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zq {
namespace {

using T = CXmlTokenizer;

// In the event string 1 and 3 are the start and end of an element, 2 is content, 4 to 6 are the
// start, value and end of an attribute, and 7 to 9 the same for a processing instruction.
struct SRun {
  std::string events;  // "1(a) 4(x) 5(1) 6 ..." ; consecutive pieces merged when asked
  int error = 0;       // first negative answer, 0 if none
  int eof = 0;
};

SRun tokenize(const std::string& document, bool mergePieces = true, size_t bufferSize = 8192) {
  std::vector<char> buffer(bufferSize);
  CXmlTokenizer tokenizer;
  tokenizer.init(buffer.data(), buffer.size());
  SRun run;
  int lastToken = T::TokenNone;
  for (char c : document) {
    const int token = tokenizer.parse(static_cast<unsigned char>(c));
    if (token < 0) {
      run.error = token;
      break;
    }
    // Bytes without an event leave lastToken alone, so text on both sides of a comment still
    // merges: "a<!-- in -->b" gives one 2(ab).
    if (token == T::TokenNone) continue;
    const bool piece =
        token == T::TokenContent || token == T::TokenAttributeValue || token == T::TokenPiContent;
    if (mergePieces && piece && token == lastToken) {
      // Goes in before the closing bracket of the previous entry, so 2(a) followed by "b" becomes
      // 2(ab).
      run.events.insert(run.events.size() - 1, tokenizer.getData());
      continue;
    }
    if (!run.events.empty()) run.events += ' ';
    run.events += std::to_string(token);
    switch (token) {
      case T::TokenElementStart:
        run.events += std::string("(") + tokenizer.getElement() + ")";
        break;
      case T::TokenAttributeStart:
        run.events += std::string("(") + tokenizer.getAttribute() + ")";
        break;
      case T::TokenPiStart:
        run.events += std::string("(") + tokenizer.getTarget() + ")";
        break;
      case T::TokenContent:
      case T::TokenAttributeValue:
      case T::TokenPiContent:
        run.events += std::string("(") + tokenizer.getData() + ")";
        break;
      default:
        break;
    }
    lastToken = token;
  }
  // Asked even after an error, because a document whose root is closed stays complete when
  // something behind it is refused.
  run.eof = tokenizer.eof();
  return run;
}

TEST(XmlTokenizerTest, ReportsEventsInDocumentOrder) {
  const SRun run = tokenize("<a x=\"1\">t<b/></a>", false);
  // Each call returns at most one token, so the empty element <b/> is spread over two bytes: the
  // slash ends the name and gives 1, the closing bracket gives 3.
  EXPECT_EQ(run.events, "1(a) 4(x) 5(1) 6 2(t) 1(b) 3 3");
  EXPECT_EQ(run.error, 0);
  EXPECT_EQ(run.eof, 0);
}

TEST(XmlTokenizerTest, NamesTheInnermostElementAndTheAttributeDuringEvents) {
  std::vector<char> buffer(8192);
  CXmlTokenizer tokenizer;
  tokenizer.init(buffer.data(), buffer.size());
  std::vector<std::string> seen;
  for (char c : std::string("<root><child k='v'>x</child>y</root>")) {
    const int token = tokenizer.parse(static_cast<unsigned char>(c));
    ASSERT_GE(token, 0);
    if (token == T::TokenNone) continue;
    // At an end event the closed element is already gone, so getElement gives its parent. This is
    // why closing child yields "3:root" and closing the root yields "3:" with an empty name.
    std::string entry = std::to_string(token) + ":" + tokenizer.getElement();
    if (token >= T::TokenAttributeStart && token <= T::TokenAttributeEnd) {
      entry += std::string("/") + tokenizer.getAttribute();
    }
    seen.push_back(entry);
  }
  const std::vector<std::string> expected = {"1:root",    "1:child",   "4:child/k",
                                             "5:child/k", "6:child/k", "2:child",
                                             "3:root",    "2:root",    "3:"};
  EXPECT_EQ(seen, expected);
}

TEST(XmlTokenizerTest, DecodesReferencesInContentAndAttributes) {
  // The expected string is split before B because a hex escape takes in all hex digits that
  // follow, and \xACB would be read as one escape. Leading zeros in a reference do not matter:
  // &#0000066; is 66, the letter B.
  EXPECT_EQ(tokenize("<a>&lt;&gt;&amp;&apos;&quot;&#65;&#x41;&#x20AC;&#0000066;</a>").events,
            "1(a) 2(<>&'\"AA\xE2\x82\xAC"
            "B) 3");
  // A decoded "<" is allowed in a value although a literal one is refused. The code point 1F600
  // becomes four bytes of UTF-8.
  EXPECT_EQ(tokenize("<a v='&lt;&#x1F600;&quot;'/>").events,
            "1(a) 4(v) 5(<\xF0\x9F\x98\x80\") 6 3");
}

TEST(XmlTokenizerTest, RefusesUnknownAndInvalidReferences) {
  // Besides unknown names and missing digits or semicolons, the list holds numbers that are not
  // XML characters: zero, a surrogate, FFFE and a value above 10FFFF. The last number does not fit
  // 64 bits, so adding up its digits without a limit would wrap around.
  const char* documents[] = {"<a>&foo;</a>",
                             "<a>&#0;</a>",
                             "<a>&#xD800;</a>",
                             "<a>&#xFFFE;</a>",
                             "<a>&#x110000;</a>",
                             "<a>&#;</a>",
                             "<a>&#x;</a>",
                             "<a>&lt</a>",
                             "<a>& </a>",
                             "<a x='&bad;'/>",
                             "<a>&#99999999999999999999;</a>"};
  for (const char* document : documents) {
    EXPECT_EQ(tokenize(document).error, T::TokenErrorReference) << document;
  }
}

TEST(XmlTokenizerTest, TurnsLineEndsIntoLineFeedsAndNormalisesAttributeSpace) {
  // A carriage return and line feed together count as one line end and a lone carriage return as
  // another. So "\n\r" gives two line feeds, and so does "\r\r\n".
  EXPECT_EQ(tokenize("<a>1\r\n2\r3\n\r4\r\r\n5</a>").events, "1(a) 2(1\n2\n3\n\n4\n\n5) 3");
  // Literal white space in a value becomes a space, with the pair "\r\n" giving just one, but a
  // line feed written as &#10; is kept.
  EXPECT_EQ(tokenize("<a x=\"1\r\n2\t3\n4&#10;5\"/>").events, "1(a) 4(x) 5(1 2 3 4\n5) 6 3");
  EXPECT_EQ(tokenize("<a\r\nx='1'\r/>").events, "1(a) 4(x) 5(1) 6 3");
}

TEST(XmlTokenizerTest, ReadsCDataAsContent) {
  // Of the three brackets before the final ">", the first is content and the other two belong to
  // the terminator. The reference inside the section stays undecoded.
  EXPECT_EQ(tokenize("<a>x<![CDATA[<&amp;]] ]]]>y</a>").events, "1(a) 2(x<&amp;]] ]y) 3");
  // An empty section causes no content event at all.
  EXPECT_EQ(tokenize("<a><![CDATA[]]></a>").events, "1(a) 3");
  EXPECT_EQ(tokenize("<![CDATA[x]]><a/>").error, T::TokenErrorSyntax);
  EXPECT_EQ(tokenize("<a>x]]>y</a>").error, T::TokenErrorSyntax);
  // The brackets are separated from ">" by a space and another bracket, so this is not the
  // forbidden "]]>" and passes as text.
  EXPECT_EQ(tokenize("<a>]] ]></a>").events, "1(a) 2(]] ]>) 3");
}

TEST(XmlTokenizerTest, SkipsPrologCommentsAndDoctypeWithoutEvents) {
  const SRun run = tokenize(
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding='UTF-8' standalone=\"yes\" ?>\n"
      "<!-- before - root -->\n<!DOCTYPE root SYSTEM \"r.dtd\" [ <!ELEMENT root ANY> ]>\n"
      "<root><!---->a<!-- in -->b</root>\n<!-- after -->");
  EXPECT_EQ(run.events, "1(root) 2(ab) 3");
  // The comment after the root is refused, but the document is complete.
  EXPECT_EQ(run.error, T::TokenErrorSyntax);
  EXPECT_EQ(run.eof, 0);
}

TEST(XmlTokenizerTest, ReportsProcessingInstructions) {
  EXPECT_EQ(tokenize("<?pi  some ?text?"
                     "?><a><?x?></a>")
                .events,
            "7(pi) 8(some ?text?) 9 1(a) 7(x) 9 3");
}

TEST(XmlTokenizerTest, ChecksTheDeclaration) {
  const char* accepted[] = {"<?xml version=\"1.0\"?><a/>", "<?xml version = '1.1' ?><a/>",
                            "<?xml version='1.0' encoding='utf-8'?><a/>",
                            "<?xml version='1.0' standalone='no'?><a/>"};
  for (const char* document : accepted) EXPECT_EQ(tokenize(document).error, 0) << document;
  // The version is required and comes first, attributes need white space between them, and
  // standalone takes yes or no. The declaration must start at the first byte, so even one space
  // before it is an error, and elsewhere the target xml is refused in any letter case.
  const char* refused[] = {"<?xml?><a/>",
                           "<?xml encoding='UTF-8'?><a/>",
                           "<?xml version='1.0'encoding='UTF-8'?><a/>",
                           "<?xml version='1.0' standalone='maybe'?><a/>",
                           "<?xml version='1.0' encoding='UTF-8' version='1.0'?><a/>",
                           " <?xml version='1.0'?><a/>",
                           "<!-- c --><?xml version='1.0'?><a/>",
                           "<?XML version='1.0'?><a/>",
                           "<a><?xml version='1.0'?></a>",
                           "<a><?XmL x?></a>"};
  for (const char* document : refused) {
    EXPECT_EQ(tokenize(document).error, T::TokenErrorSyntax) << document;
  }
  // The reserved target is the exact name, so a longer one that begins with xml is an ordinary
  // processing instruction and gives events.
  EXPECT_EQ(tokenize("<?xml-stylesheet href='s'?><a/>").events,
            "7(xml-stylesheet) 8(href='s') 9 1(a) 3");
}

TEST(XmlTokenizerTest, RefusesMalformedDocuments) {
  struct SCase {
    const char* document;
    int error;
  };
  // A closing tag whose name differs from the open element gives TokenErrorClose. With no element
  // open, as in "</a>" alone, it is a syntax error instead.
  const SCase cases[] = {
      {"text<a/>", T::TokenErrorSyntax},
      {"<a>", 0},  // incomplete: only eof() tells
      {"<a></b>", T::TokenErrorClose},
      {"<a></ab>", T::TokenErrorClose},
      {"<ab></a>", T::TokenErrorClose},
      {"<a><b></a></b>", T::TokenErrorClose},
      {"<a></ a>", T::TokenErrorSyntax},
      {"<a/ >", T::TokenErrorSyntax},
      {"<1a/>", T::TokenErrorSyntax},
      {"<-a/>", T::TokenErrorSyntax},
      {"<a x='1'y='2'/>", T::TokenErrorSyntax},
      {"<a x=1/>", T::TokenErrorSyntax},
      {"<a x/>", T::TokenErrorSyntax},
      {"<a x='<'/>", T::TokenErrorSyntax},
      {"<a x='1/>", 0},
      {"<a>\x01</a>", T::TokenErrorSyntax},
      {"<a><!-- -- --></a>", T::TokenErrorSyntax},
      {"<a><!-- ---></a>", T::TokenErrorSyntax},
      {"<a><!- x --></a>", T::TokenErrorSyntax},
      {"<a><? x?></a>", T::TokenErrorSyntax},
      {"<!DOCTYPE a><!DOCTYPE a><a/>", T::TokenErrorSyntax},
      {"<a><!DOCTYPE a></a>", T::TokenErrorSyntax},
      {"</a>", T::TokenErrorSyntax},
      {"\xEF\xBB<a/>", T::TokenErrorSyntax},
      {"<a/><b/>", T::TokenErrorSyntax},
  };
  for (const SCase& testCase : cases) {
    const SRun run = tokenize(testCase.document);
    EXPECT_EQ(run.error, testCase.error) << testCase.document;
    // The cases without an error code are the unfinished ones, so eof has to refuse them.
    if (run.error == 0) {
      EXPECT_EQ(run.eof, T::TokenErrorEof) << testCase.document;
    }
  }
  // The length is given because a plain C string would end at the NUL: three bytes, the NUL and
  // four more make eight.
  EXPECT_EQ(tokenize(std::string("<a>\0</a>", 8)).error, T::TokenErrorSyntax);
}

TEST(XmlTokenizerTest, StaysInErrorAfterTheRootWhileTheDocumentStaysComplete) {
  std::vector<char> buffer(8192);
  CXmlTokenizer tokenizer;
  tokenizer.init(buffer.data(), buffer.size());
  for (char c : std::string("<r>x</r> \n\t"))
    ASSERT_GE(tokenizer.parse(static_cast<unsigned char>(c)), 0);
  EXPECT_EQ(tokenizer.eof(), 0);
  // White space was accepted after the root, but a NUL byte is not, and the refusal has to last
  // for all further bytes.
  for (int i = 0; i < 1000; ++i) {
    ASSERT_LT(tokenizer.parse(0), 0);
  }
  // Nothing after the first refusal is read any more, not even white space or markup.
  for (char c : std::string(" <r/>")) EXPECT_LT(tokenizer.parse(static_cast<unsigned char>(c)), 0);
  EXPECT_EQ(tokenizer.eof(), 0);

  // An error inside the root is sticky too, and the document is incomplete.
  tokenizer.init(buffer.data(), buffer.size());
  // Calling init again cleared the old error, so these bytes are read as a fresh document that
  // fails at the ">" after the second "<".
  for (char c : std::string("<r><")) tokenizer.parse(static_cast<unsigned char>(c));
  EXPECT_EQ(tokenizer.parse('>'), T::TokenErrorSyntax);
  for (char c : std::string("a\r\n\n")) {
    EXPECT_EQ(tokenizer.parse(static_cast<unsigned char>(c)), T::TokenErrorSyntax);
  }
  EXPECT_EQ(tokenizer.eof(), T::TokenErrorEof);
}

TEST(XmlTokenizerTest, AcceptsBytesAboveAsciiInNamesAndText) {
  EXPECT_EQ(
      tokenize("<\xC3\xA9t\xC3\xA9 \xC3\xA0='\xE2\x82\xAC'>\xC3\xBC</\xC3\xA9t\xC3\xA9>").events,
      "1(\xC3\xA9t\xC3\xA9) 4(\xC3\xA0) 5(\xE2\x82\xAC) 6 2(\xC3\xBC) 3");
}

TEST(XmlTokenizerTest, KeepsOpenNamesAndTheAttributeNameWithinTheBuffer) {
  // Two open names "a" and "b" take four bytes with their terminators.
  EXPECT_EQ(tokenize("<a><b/></a>", true, 4).error, 0);
  // The names need "a" and "bc" with a terminator each, which is five bytes in a buffer of four.
  EXPECT_EQ(tokenize("<a><bc/></a>", true, 4).error, T::TokenErrorStack);
  // The attribute name counts as well: "a" and "x" fit four bytes, "xy" does not.
  EXPECT_EQ(tokenize("<a x='1'/>", true, 4).error, 0);
  EXPECT_EQ(tokenize("<a xy='1'/>", true, 4).error, T::TokenErrorStack);

  // Nesting until the 8192-byte buffer is exhausted: 4096 names of one letter fit.
  std::string deep;
  // Each open name takes two bytes with its terminator, so 4096 of them fill 8192 bytes exactly
  // and one more level must fail.
  for (int i = 0; i < 4096; ++i) deep += "<e>";
  EXPECT_EQ(tokenize(deep).error, 0);
  EXPECT_EQ(tokenize(deep + "<e>").error, T::TokenErrorStack);
  // The longest single name is one byte shorter than the buffer, since the terminator needs a
  // place too.
  EXPECT_EQ(tokenize(std::string("<") + std::string(8191, 'n') + "/>").error, 0);
  EXPECT_EQ(tokenize(std::string("<") + std::string(8192, 'n') + "/>").error, T::TokenErrorStack);
}

TEST(XmlTokenizerTest, HandsOverUnlimitedContentInBoundedPieces) {
  // The buffer holds names alone, so 64 bytes are enough for millions of bytes of content.
  std::vector<char> buffer(64);
  CXmlTokenizer tokenizer;
  tokenizer.init(buffer.data(), buffer.size());
  std::string document = "<a v='" + std::string(1000, 'v') + "'>";
  const size_t contentLength = 3 * 1000 * 1000;
  size_t text = 0;
  size_t value = 0;
  size_t longestPiece = 0;
  auto feed = [&](char c) {
    const int token = tokenizer.parse(static_cast<unsigned char>(c));
    ASSERT_GE(token, 0);
    if (token == T::TokenContent || token == T::TokenAttributeValue) {
      const size_t length = std::char_traits<char>::length(tokenizer.getData());
      (token == T::TokenContent ? text : value) += length;
      longestPiece = std::max(longestPiece, length);
    }
  };
  for (char c : document) feed(c);
  // A bracket could begin "]]>", so the tokenizer must watch it and still pass it on. One in each
  // hundred bytes checks that none of them gets lost.
  for (size_t i = 0; i < contentLength; ++i) feed(i % 100 == 99 ? ']' : 'c');
  for (char c : std::string("&amp;</a>")) feed(c);
  EXPECT_EQ(value, 1000u);
  // The reference &amp; decodes to a single byte, hence the one extra.
  EXPECT_EQ(text, contentLength + 1);
  EXPECT_LE(longestPiece, CXmlTokenizer::sDataPieceCapacity + 4);
  EXPECT_EQ(tokenizer.eof(), 0);
}

}  // namespace
}  // namespace zq
