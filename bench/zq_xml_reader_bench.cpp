// Throughput of the XML tokenizer and reader over a 1 MB device description fed byte by byte
// (as the description parser does), beside expat on the same document and handlers.

#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstring>
#include <random>
#include <string>

#include "zq/base/io/zq_memory_stream.h"
#include "zq/serial/xml/zq_xml_reader.h"
#include "zq/serial/xml/zq_xml_tokenizer.h"

namespace {

// The fixed seed makes the document identical in every run, so results can be compared. Whole
// entries are added until the target is reached, so the result ends slightly above targetSize.
std::string makeDescription(size_t targetSize) {
  std::mt19937 random(7);
  std::string out =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<RegisterDescription ModelName=\"ORVO\" "
      "VendorName=\"Korvane\" SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\">\r\n";
  static const char* const sKinds[] = {"Integer", "Float", "Enumeration", "IntReg", "SwissKnife"};
  // An entry takes roughly 300 characters. One that outgrew the buffer would be cut by snprintf,
  // lose its closing tag and make the document malformed.
  char line[512];
  for (unsigned i = 0; out.size() < targetSize; ++i) {
    const char* kind = sKinds[random() % 5];
    // The entities and CRLF line ends make the parsers do more than copy plain text; kind is
    // passed twice so that the opening and closing tags match.
    std::snprintf(line, sizeof(line),
                  "  <%s Name=\"Feature%05u\" NameSpace=\"Custom\">\r\n"
                  "    <ToolTip>Value of feature %u &lt;in mm&gt; &amp; more</ToolTip>\r\n"
                  "    <Visibility>Expert</Visibility>\r\n"
                  "    <pValue>Feature%05uReg</pValue>\r\n"
                  "    <Address>0x%08X</Address>\r\n"
                  "    <Formula>(A &gt; 0) ? A * 2 : 0</Formula>\r\n"
                  "  </%s>\r\n",
                  kind, i, i, i, static_cast<unsigned>(random()), kind);
    out += line;
  }
  out += "</RegisterDescription>\r\n";
  return out;
}

// Built on the first call and kept. The benchmarks call it ahead of their timed loops, so
// generation is not measured.
const std::string& description() {
  static const std::string sDescription = makeDescription(1 << 20);
  return sDescription;
}

// The work a description parser does with the events: collect names, values and text.
class CCollectingHandler : public zq::CXmlReader::IEventHandler {
 public:
  int onStartElement(const char* element) override {
    mName = element;
    mText.clear();
    ++mElements;
    return 0;
  }
  // Appends, because the text of one element may arrive in several parts.
  int onElementPart(const char*, const char* data) override {
    mText += data;
    return 0;
  }
  // Counts the text since the latest start or end tag: <pValue>Feature00001Reg</pValue> adds 15.
  // Clearing afterwards keeps a child's text out of its parent's count.
  int onEndElement() override {
    mBytes += mText.size();
    mText.clear();
    return 0;
  }
  int onStartAttribute(const char*, const char* attribute) override {
    mAttribute = attribute;
    mValue.clear();
    return 0;
  }
  int onAttributePart(const char*, const char*, const char* data) override {
    mValue += data;
    return 0;
  }
  // The value is complete here; mValue is cleared when the next attribute starts.
  int onEndAttribute(const char*, const char*) override {
    mBytes += mValue.size();
    return 0;
  }
  // Nothing to record: the benchmarks learn of a refusal from the result of endParse() or read().
  void onErrorOccurred() override {}

  std::string mName, mText, mAttribute, mValue;
  size_t mElements = 0;
  // Grows across all iterations and serves to keep the collecting work observable to the
  // optimiser.
  size_t mBytes = 0;
};

void BM_XmlTokenizer(benchmark::State& state) {
  const std::string& document = description();
  // Allocated once, outside the timed loop, with the buffer size the reader itself declares.
  std::string buffer(zq::CXmlReader::sBufferSize, '\0');
  for (auto _ : state) {
    zq::CXmlTokenizer tokenizer;
    tokenizer.init(&buffer[0], buffer.size());
    int sum = 0;
    // Summing the results and handing the sum to DoNotOptimize keeps the compiler from discarding
    // them. The cast keeps bytes from 0x80 up from turning negative where char is signed.
    for (char c : document) sum += tokenizer.parse(static_cast<unsigned char>(c));
    benchmark::DoNotOptimize(sum);
    if (tokenizer.eof() != 0) state.SkipWithError("document refused");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.size()));
}
BENCHMARK(BM_XmlTokenizer)->Unit(benchmark::kMillisecond);

// One reader and one handler serve all iterations; beginParse() opens each pass and endParse()
// gives the verdict on the whole document.
void BM_XmlReaderByteByByte(benchmark::State& state) {
  const std::string& document = description();
  CCollectingHandler handler;
  zq::CXmlReader reader(&handler);
  for (auto _ : state) {
    reader.beginParse();
    for (char c : document) reader.parse(static_cast<unsigned char>(c));
    if (reader.endParse() != 0) state.SkipWithError("document refused");
  }
  benchmark::DoNotOptimize(handler.mBytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.size()));
}
BENCHMARK(BM_XmlReaderByteByByte)->Unit(benchmark::kMillisecond);

void BM_XmlReaderFromStream(benchmark::State& state) {
  const std::string& document = description();
  CCollectingHandler handler;
  for (auto _ : state) {
    // Made anew for each pass so that reading starts at the first byte; its construction is part
    // of the measured time.
    zq::CMemoryStream stream(reinterpret_cast<const unsigned char*>(document.data()),
                             static_cast<unsigned int>(document.size()));
    if (zq::CXmlReader::read(&stream, &handler) != 0) state.SkipWithError("document refused");
  }
  benchmark::DoNotOptimize(handler.mBytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.size()));
}
BENCHMARK(BM_XmlReaderFromStream)->Unit(benchmark::kMillisecond);

// Counterpart of CCollectingHandler for expat. It needs no attribute buffers, since expat hands
// over complete values with the start tag.
struct SExpatContext {
  std::string mName, mText;
  size_t mElements = 0;
  size_t mBytes = 0;
};

void XMLCALL expatStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto* context = static_cast<SExpatContext*>(data);
  context->mName = name;
  context->mText.clear();
  ++context->mElements;
  // The array alternates names and values and ends with a null, hence the step of two.
  // Name="Feature00001" NameSpace="Custom" adds 12 + 6 = 18 bytes.
  for (; *attributes != nullptr; attributes += 2) context->mBytes += std::strlen(attributes[1]);
}

void XMLCALL expatEnd(void* data, const XML_Char*) {
  auto* context = static_cast<SExpatContext*>(data);
  context->mBytes += context->mText.size();
  context->mText.clear();
}

// Expat's text is not null-terminated and may come in several calls, so it is appended by length.
void XMLCALL expatText(void* data, const XML_Char* text, int length) {
  static_cast<SExpatContext*>(data)->mText.append(text, static_cast<size_t>(length));
}

// Feeds the document in pieces of chunk bytes, which must not be zero or the offset would never
// advance. The document's size as chunk gives one call, 1 gives a call per byte. Creating and
// freeing the parser is timed too.
void runExpat(benchmark::State& state, size_t chunk) {
  const std::string& document = description();
  SExpatContext context;
  for (auto _ : state) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &context);
    XML_SetElementHandler(parser, expatStart, expatEnd);
    XML_SetCharacterDataHandler(parser, expatText);
    bool ok = true;
    for (size_t offset = 0; ok && offset < document.size(); offset += chunk) {
      // The last piece may be shorter than chunk.
      const size_t length = std::min(chunk, document.size() - offset);
      ok =
          XML_Parse(parser, document.data() + offset, static_cast<int>(length), 0) == XML_STATUS_OK;
    }
    // The empty final call tells expat that the input has ended, which is when an unclosed element
    // is reported. It is skipped if a piece was already refused.
    ok = ok && XML_Parse(parser, nullptr, 0, 1) == XML_STATUS_OK;
    // Freed before the result is examined, so a refused document does not leak the parser.
    XML_ParserFree(parser);
    if (!ok) state.SkipWithError("expat refused the document");
  }
  benchmark::DoNotOptimize(context.mBytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.size()));
}

void BM_ExpatWholeBuffer(benchmark::State& state) { runExpat(state, description().size()); }
BENCHMARK(BM_ExpatWholeBuffer)->Unit(benchmark::kMillisecond);

// The closest match to BM_XmlReaderByteByByte, as both pay for one parser call per byte.
void BM_ExpatByteByByte(benchmark::State& state) { runExpat(state, 1); }
BENCHMARK(BM_ExpatByteByByte)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
