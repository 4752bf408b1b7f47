// Reflection filter manager: filter types, presets read back plain and enciphered into a
// configured filter, and every way a preset can be refused, none of them by an exception.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zq/algorithmics/zq_algorithmicsCodes.h"
#include "zq/algorithmics/zq_backAndForthRF.h"
#include "zq/algorithmics/zq_reflectionFilterManager.h"
#include "zq_test_keys.h"

namespace zq {
namespace algorithmics {
namespace {

using Manager = ZQReflectionFilterManager;
using TFilter = std::shared_ptr<ZQReflectionFilter>;

// Every descriptor's tag and value except the writing time.
std::vector<std::pair<std::string, std::string>> valuesOf(const ZQReflectionFilter& filter) {
  std::vector<std::pair<std::string, std::string>> values;
  for (const ParameterProperty& p : filter.getParameterSet().parameters) {
    // Two sets rendered in different seconds would differ in this entry alone, and comparing
    // filters would fail by chance.
    if (p.xmlTag != "DateTime") values.emplace_back(p.xmlTag, p.value);
  }
  return values;
}

// Returns a filter whose settings differ from a fresh one's, for instance mode 3 instead of 0 and
// a gap length of 7 instead of 10, so a preset that was not applied is noticed. Name and ToolTip
// bring markup and a line feed along.
ZQBackAndForthRF configuredFilter() {
  ZQBackAndForthRF rf(2);
  const std::pair<const char*, const char*> settings[] = {
      {"Name", "Shiny <metal> & glass"},
      {"ToolTip", "For two\nlines"},
      {"Author", "Mr. Y"},
      {"Comment", "c"},
      {"FilterMode", "3"},
      {"FilterVersion", "1"},
      {"PrefilterMinIntensity", "12"},
      {"PrefilterMaxLLT", "40"},
      {"MaximalGapLength", "7"},
      {"ChainWinsType", "3"},
      {"ThresholdFactorLengthWins", "1.25"},
      {"UseTrackingForUniques", "1"},
      {"MaxOptimalLLT", "11"},
  };
  // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
  // value.
  for (const auto& s : settings) EXPECT_TRUE(rf.setParameter(s.first, s.second)) << s.first;
  return rf;
}

TEST(ReflectionFilterManager, TypesAndStatuses) {
  const std::pair<int, const char*> names[] = {
      {0, "BasicRF"},
      {1, "ZQWeightedShortestPathRF"},
      {2, "ZQBackAndForthRF"},
      {3, "MultiLaserBasic"},
      {4, "DemoRF"},
      {5, "DeepLearning"},
      {6, "Invalid reflection filter type"},
      {-1, "Invalid reflection filter type"},
  };
  // Numbers outside 0 to 5 get the invalid text instead of failing. A name does not mean that a
  // type can be created: type 2 alone gives a filter here, the others a null pointer.
  for (const auto& n : names) {
    const auto type = static_cast<Manager::eReflectionFilterType>(n.first);
    EXPECT_EQ(Manager::reflectionFilterTypeToString(type), n.second);
    EXPECT_EQ(Manager::instantiateReflectionFilter(type) != nullptr, n.first == 2) << n.first;
  }
  const TFilter filter = Manager::instantiateReflectionFilter(Manager::eBackAndForthRF);
  EXPECT_EQ(filter->getType(), 2);
  EXPECT_EQ(filter->getVersion(), 1);
  EXPECT_EQ(filter->getStatus(), ZQReflectionFilter::eFilterStatusRelease);
  EXPECT_EQ(Manager::getNumberOfFilterTypes(), 6);
  EXPECT_EQ(Manager::getFilterByStatus(ZQReflectionFilter::eFilterStatusRelease),
            std::vector<Manager::eReflectionFilterType>{Manager::eBackAndForthRF});
  EXPECT_TRUE(Manager::getFilterByStatus(ZQReflectionFilter::eFilterStatusBeta).empty());
  // A status of -1 selects no particular status and lists all six types, including those that
  // cannot be instantiated.
  EXPECT_EQ(
      Manager::getFilterByStatus(static_cast<ZQReflectionFilter::eFilterStatusType>(-1)).size(),
      6u);
}

TEST(ReflectionFilterManager, PresetReadsBackIntoAnEquallyConfiguredFilter) {
  // Needed before the enciphered preset is made, which would otherwise be empty and stop the test
  // at the ASSERT below.
  test::CTestKeys keys;
  const ZQBackAndForthRF written = configuredFilter();
  const std::string plain = written.getParameterSet().getParameterSetAsXML(false);
  std::string crlf;
  for (char c : plain) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const std::string enciphered = written.getParameterSet().getParameterSetAsXML(true);
  ASSERT_FALSE(enciphered.empty());
  for (const std::string* preset : {&plain, &enciphered}) {
    // The pointer goes in holding a filter with default settings, so the checks below show that
    // the preset's settings are in place after the call.
    TFilter filter = Manager::instantiateReflectionFilter(Manager::eBackAndForthRF);
    ASSERT_EQ(Manager::instantiateReflectionFilterFromXML(*preset, filter), 0);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->getMode(), 3);
    EXPECT_EQ(filter->checkFilterVer(), 0);
    // Compares every setting, also those that configuredFilter leaves alone, and not just the ones
    // spot-checked above.
    EXPECT_EQ(valuesOf(*filter), valuesOf(written));
  }
  // Carriage returns end lines harmlessly; inside a value they stay.
  TFilter filter;
  // Here the pointer goes in empty: the call makes the filter itself, from the type named in the
  // preset.
  ASSERT_EQ(Manager::instantiateReflectionFilterFromXML(crlf, filter), 0);
  EXPECT_EQ(filter->getMode(), 3);
  // Name and tooltip come back as plain text, with the markup unescaped. An unreadable preset
  // gives two empty strings, with no code to tell it from a preset that has neither.
  EXPECT_EQ(Manager::getReflectionFilterInfoFromXML(plain),
            std::make_pair(std::string("Shiny <metal> & glass"), std::string("For two\nlines")));
  EXPECT_EQ(Manager::getReflectionFilterInfoFromXML(""),
            std::make_pair(std::string(), std::string()));
}

TEST(ReflectionFilterManager, RefusedPresetsAnswerCodesNeverExceptions) {
  test::CTestKeys keys;
  const std::string good = configuredFilter().getParameterSet().getParameterSetAsXML(false);
  // Changes the first occurrence in a copy of the good preset. The check on the position names the
  // text that was not found, for example after the writer's number format has changed.
  const auto replaced = [&](const std::string& what, const std::string& with) {
    std::string text = good;
    const size_t at = text.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    return text.replace(at, what.size(), with);
  };
  struct SCase {
    const char* what;
    std::string preset;
    int code;
    bool filterSet;
  };
  // The leading bytes decide the path: with a third byte of 2 the text is searched as plain and
  // has no Clarivo element, while with 1 it is taken as enciphered and fails to open. Type 0 has a
  // name but no filter, hence eAlgNotSupported. The factor set as 1.25 is searched as 1.250000,
  // the way it is written out.
  const SCase cases[] = {
      {"empty", "", eAlgTooShort, false},
      {"zero first byte, third byte 2: plain", std::string("\0\1\2", 3) + std::string(80, 'x'),
       eAlgNotFound, false},
      {"enciphered but no key opens it", std::string("\0\0\1", 3) + std::string(80, 'x'),
       eAlgGeneralError, false},
      {"no Clarivo element", replaced("<Clarivo>", "<Clarivx>"), eAlgNotFound, false},
      {"empty filter type", replaced("<FilterType>2<", "<FilterType><"), eAlgNotFound, false},
      {"filter type 0", replaced("<FilterType>2<", "<FilterType>0<"), eAlgNotSupported, false},
      {"filter type not a number", replaced("<FilterType>2<", "<FilterType>x2<"),
       eAlgMalformedKeyValue, false},
      {"filter type out of range", replaced("<FilterType>2<", "<FilterType>99999999999<"),
       eAlgMalformedKeyValue, false},
      {"parameter not a number", replaced("<MaximalGapLength>7<", "<MaximalGapLength>abc<"),
       eAlgMalformedKeyValue, false},
      {"parameter out of range", replaced("<FilterMode>3<", "<FilterMode>3000000000<"),
       eAlgMalformedKeyValue, false},
      {"factor not a number",
       replaced("<ThresholdFactorLengthWins>1.250000<", "<ThresholdFactorLengthWins>-<"),
       eAlgMalformedKeyValue, false},
      {"prefilter value not a number",
       replaced("<PrefilterMinIntensity>12<", "<PrefilterMinIntensity>?<"), eAlgMalformedKeyValue,
       false},
      {"no closing ParameterSet", replaced("</ParameterSet>", ""), eAlgNotFound, true},
  };
  for (const SCase& c : cases) {
    // Starting from an existing filter shows that a refusal resets the caller's pointer. The
    // missing closing ParameterSet is the exception: it is answered with an error too, but a
    // filter is still there afterwards.
    TFilter filter = Manager::instantiateReflectionFilter(Manager::eBackAndForthRF);
    int code = 0;
    EXPECT_NO_THROW(code = Manager::instantiateReflectionFilterFromXML(c.preset, filter)) << c.what;
    EXPECT_EQ(code, c.code) << c.what;
    EXPECT_EQ(filter != nullptr, c.filterSet) << c.what;
    if (filter) {
      // The preset asks for mode 3, so 0 shows that none of it reached the remaining filter.
      EXPECT_EQ(filter->getMode(), 0) << c.what;
    }
  }
  // A malformed element ends the reading; what came before it is applied.
  TFilter filter;
  ASSERT_EQ(Manager::instantiateReflectionFilterFromXML(
                replaced("</MaximalGapLength>", "</MaximalGap>"), filter),
            0);
  EXPECT_EQ(filter->getMode(), 3);
  // The unchecked cast holds because the preset still names type 2, which is created as a
  // ZQBackAndForthRF.
  const auto& parameters = static_cast<ZQBackAndForthRF&>(*filter).getParameters();
  // The broken element is the gap length itself, so the filter keeps its own 10 and not the
  // preset's 7, while the mode read before it is applied.
  EXPECT_EQ(parameters.maximalGapLength, 10);
  EXPECT_EQ(parameters.chainWinsType, ZQBackAndForthRF::ParametersPublic::eLongerChainWins);
}

}  // namespace
}  // namespace algorithmics
}  // namespace zq
