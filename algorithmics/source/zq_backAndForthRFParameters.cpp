// The back-and-forth filter's parameters, texts, printing and parameter set.

#include <string>

#include "zq/algorithmics/zq_backAndForthRF.h"

namespace zq {
namespace algorithmics {

namespace {

// Moves the filter's settings between text and fields: it parses key and value pairs, prints the
// current state for a log, and describes the public settings as a ParameterSet with labels, limits
// and groups. Setting tries the public parameters first and then the base filter, while
// getParameterSet starts from the base's set and appends to it. The tags written there are the
// same keys that setParameter compares, so a new or renamed setting must change in both places.
// The chain-type names serve printing and the enum labels alike, and their order must follow the
// enum values.
const char* const sChainWinsTypeNames[] = {"Neither chain wins", "Longer chain wins",
                                           "Shorter chain wins", "Upper chain wins",
                                           "Lower chain wins"};
// Indexed by mode number. The entries from 1 on begin with an underscore because getModeInfoBrief
// puts the number in front of them.
const char* const sBackAndForthModeNames[] = {"Normal", "_OnlyUniques", "_OnlyUniquesFiltered",
                                              "_OnlyBackwardContinuation",
                                              "_OnlyForwardContinuation"};

}  // namespace

// The enum value is the table index, so the check must run before the lookup, and a new type needs
// its name at the same position in the table.
std::string ZQBackAndForthRF::ParametersPublic::chainWinsTypeToString(eChainWinsType type) {
  if (type < eNeitherChainWins || type > eLowerChainWins) return "Invalid chain wins type";
  return sChainWinsTypeNames[type];
}

// Returns true once a value is stored, and false for an unknown key or a chain type out of range.
// A text without a leading number does not give false: std::stoi and std::stod throw, and the
// exception passes through to the caller.
bool ZQBackAndForthRF::ParametersPublic::setParameter(const std::string& key,
                                                      const std::string& value) {
  // Every number is parsed before anything is stored, so a malformed text changes nothing.
  const auto integer = [&]() { return std::stoi(value); };
  const auto natural = [&]() { return static_cast<unsigned>(std::stoi(value)); };
  // Flags travel as numbers: "0" is false and another number such as "1" or "2" is true. The word
  // "true" has no digits and makes std::stoi throw.
  const auto flag = [&]() { return std::stoi(value) != 0; };
  if (key == "ThresholdHeightUnambiguousSP") {
    thresholdHeightUnambiguousSP = integer();
  } else if (key == "MaximalGapLength") {
    maximalGapLength = integer();
  } else if (key == "MaximalAntiGapLength") {
    maximalAntiGapLength = integer();
  } else if (key == "UseChainLengths") {
    useChainLengths = flag();
  } else if (key == "MinimalChainLength") {
    minimalChainLength = integer();
  } else if (key == "ChainWinsType") {
    const unsigned type = natural();
    // The unsigned type lets one comparison cover both ends: "-1" wraps to a huge number and is
    // refused just like "5", while "4" is the last value accepted. The check comes before the
    // cast, so chainWinsType keeps its old value on refusal.
    if (type > eLowerChainWins) return false;
    chainWinsType = static_cast<eChainWinsType>(type);
  } else if (key == "ThresholdFactorLengthWins") {
    thresholdFactorLengthWins = std::stod(value);
  } else if (key == "DeleteLoosingChains") {
    deleteLoosingChains = flag();
  } else if (key == "UseRunningSlope") {
    useRunningSlope = flag();
  } else if (key == "MaximalRunningSlopeSP") {
    maximalRunningSlopeSP = integer();
  } else if (key == "UseTrackingForUniques") {
    useTrackingForUniques = flag();
  } else if (key == "TrackingMaxProfileDistance") {
    // The tracking keys carry a prefix that the fields lack: "TrackingMaxProfileDistance" is
    // stored in maxProfileDistance, and the two keys below follow the same pattern.
    maxProfileDistance = natural();
  } else if (key == "TrackingHeightUnambiguousSP") {
    heightUnambiguousSP = natural();
  } else if (key == "TrackingProfileDistanceFactorSP") {
    profileDistanceFactorSP = natural();
  } else if (key == "UseOptimalLLTRangeForUniques") {
    useOptimalLLTRangeForUniques = flag();
  } else if (key == "MinOptimalLLT") {
    minOptimalLLT = natural();
  } else if (key == "MaxOptimalLLT") {
    maxOptimalLLT = natural();
  } else if (key == "UseScoreForUniques") {
    useScoreForUniques = flag();
  } else {
    // An unknown key is no error at this level; the false lets ZQBackAndForthRF::setParameter
    // offer it to the base filter.
    return false;
  }
  return true;
}

// Writes one line per topic, and leaves out values that the current switches make irrelevant. The
// height threshold appears twice, raw in sixteenths and scaled by 0.0625, so a stored 24 also
// shows as 1.5.
void ZQBackAndForthRF::ParametersPublic::print(std::ostream& out, const std::string& prefix) const {
  out << prefix << "thresholdHeightUnambiguousSP=" << thresholdHeightUnambiguousSP
      << " (thresholdHeightUnambiguous=" << thresholdHeightUnambiguousSP * 0.0625
      << "), maximalGapLength=" << maximalGapLength
      << ", maximalAntiGapLength=" << maximalAntiGapLength
      << ", minimalChainLength=" << minimalChainLength << ", useChainLengths=" << useChainLengths
      << std::endl;
  out << prefix << "chainWinsType=" << static_cast<int32_t>(chainWinsType) << " ("
      << chainWinsTypeToString(chainWinsType) << ")";
  // The factor is shown for the longer and shorter types alone, and the deletion flag for each
  // type except "Neither chain wins". With "Upper chain wins" the line therefore has
  // deleteLoosingChains but no factor.
  if (chainWinsType == eLongerChainWins || chainWinsType == eShorterChainWins)
    out << ", thresholdFactorLengthWins=" << thresholdFactorLengthWins;
  if (chainWinsType != eNeitherChainWins) out << ", deleteLoosingChains=" << deleteLoosingChains;
  out << std::endl;
  out << prefix << "useRunningSlope=" << useRunningSlope;
  if (useRunningSlope) out << ", maximalRunningSlopeSP=" << maximalRunningSlopeSP;
  out << std::endl;
  out << prefix << "useTrackingForUniques=" << useTrackingForUniques;
  if (useTrackingForUniques) {
    out << ", maxProfileDistance=" << maxProfileDistance
        << ", heightUnambiguousSP=" << heightUnambiguousSP
        << ", profileDistanceFactorSP=" << profileDistanceFactorSP;
  }
  out << std::endl;
  out << prefix << "useOptimalLLTRangeForUniques=" << useOptimalLLTRangeForUniques;
  if (useOptimalLLTRangeForUniques)
    out << ", minOptimalLLT=" << minOptimalLLT << ", maxOptimalLLT=" << maxOptimalLLT;
  out << std::endl;
}

// The direct threshold is printed only in its scaled form, so a stored 8 appears as 0.5; compare
// it with the bracketed value of the public threshold, not with the raw one.
void ZQBackAndForthRF::ParametersInternal::print(std::ostream& out,
                                                 const std::string& prefix) const {
  out << prefix << "thresholdHeightDirect=" << thresholdHeightDirect * 0.0625
      << ", radiusOutlierRemoval=" << radiusOutlierRemoval
      << ", maxNumNeighborsForRemoval=" << maxNumNeighborsForRemoval << std::endl;
}

// The twelve tab-separated titles must stay in the order in which print writes its fields, or the
// table's columns no longer match their headings.
void ZQBackAndForthRF::ColumnInfo::printHeader(std::ostream& out, const std::string& prefix,
                                               const std::string& suffix) {
  out << prefix
      << "count\tlastIdx\tIdxUniq\tIdxBW\tIdxFW\tIdxChos\tlenBW\tlenFW\tslopeBW\tslopeFW\tchainID"
         "\tisStart"
      << suffix << std::endl;
}

void ZQBackAndForthRF::ColumnInfo::print(std::ostream& out, const std::string& prefix,
                                         const std::string& suffix) const {
  // With a count of 0 there is no last index, so -1 takes the place of whatever lastIdx still
  // holds.
  out << prefix << count << '\t' << (count == 0 ? -1 : lastIdx) << '\t' << IdxUniq << '\t' << IdxBW
      << '\t' << IdxFW << '\t' << IdxChos << '\t' << lenBW << '\t' << lenFW << '\t' << slopeBW
      << '\t' << slopeFW << '\t' << chainID << '\t' << isStart << suffix << std::endl;
}

// The filter's own parameters come first, so a key known to both levels would be taken here and
// never reach the base. A chain type refused as out of range is also passed on, since false does
// not tell the two cases apart.
bool ZQBackAndForthRF::setParameter(const std::string& key, const std::string& value) {
  if (m_parameters.setParameter(key, value)) return true;
  return ZQReflectionFilter::setParameter(key, value);
}

// Mode 0 gives the bare "Normal", while mode 2 gives "2_OnlyUniquesFiltered". The range test
// protects the table lookup, so getNumberOfModes must not exceed the number of names.
std::string ZQBackAndForthRF::getModeInfoBrief(int mode) const {
  if (mode == 0) return sBackAndForthModeNames[0];
  if (mode < 0 || mode >= getNumberOfModes()) return "INVALID";
  return std::to_string(mode) + sBackAndForthModeNames[mode];
}

// The normal mode adds nothing to the name; mode 3 yields "Back and forth reflection filter
// (3_OnlyBackwardContinuation)".
std::string ZQBackAndForthRF::getInfoShort() const {
  const std::string name = "Back and forth reflection filter";
  return getMode() == 0 ? name : name + " (" + getModeInfoBrief(getMode()) + ")";
}

void ZQBackAndForthRF::printParameters(std::ostream& out, const std::string& prefix) const {
  out << prefix << "Internal: " << std::endl;
  m_internal.print(out, prefix + "  ");
  out << prefix << "Public: " << std::endl;
  m_parameters.print(out, prefix + "  ");
}

// Builds a fresh snapshot on each call: the value texts are the settings held now, not defaults,
// and editing the returned set does not change the filter.
ParameterSet ZQBackAndForthRF::getParameterSet() const {
  ParameterSet set = ZQReflectionFilter::getParameterSet();
  // Group identifiers are positions in the group list, after whatever the base holds.
  const auto group = [&](const char* name) {
    // The name is appended first, so the new group's position is the size minus one: with two
    // groups from the base, "Continuation" gets 2. A group must be created before its parameters,
    // which need the number.
    set.groupNames.emplace_back(name);
    return static_cast<int>(set.groupNames.size()) - 1;
  };
  const ParametersPublic& p = m_parameters;
  // Values and limits are all passed as text; flags have empty limits, and only the chain type
  // supplies enumLabels.
  const auto add = [&](const char* tag, ParameterProperty::DataType type, const std::string& value,
                       const char* label, const char* tooltip, const char* min, const char* max,
                       int groupID, const std::vector<std::string>& enumLabels = {}) {
    set.parameters.emplace_back(tag, type, value, label, tooltip, min, max, groupID, enumLabels,
                                true, true);
  };
  // Also used for the double factor, which std::to_string writes with six decimals: 1.5 becomes
  // "1.500000".
  const auto number = [](auto value) { return std::to_string(value); };
  // Writes "1" or "0" rather than words because setParameter reads flags with std::stoi.
  const auto flag = [](bool value) { return std::string(value ? "1" : "0"); };
  using T = ParameterProperty;

  const int continuation = group("Continuation");
  add("ThresholdHeightUnambiguousSP", T::eInt32, number(p.thresholdHeightUnambiguousSP),
      "Threshold height unambiguous (in SP)",
      "Threshold value (height in subpixels) for searching unambiguous continuation in next "
      "column (above and below current pCOG)",
      "1", "9999", continuation);
  add("MaximalGapLength", T::eInt32, number(p.maximalGapLength), "Maximal gap length",
      "Maximal number of allowed columns in a gap when searching for a continuation", "0", "999",
      continuation);
  add("MaximalAntiGapLength", T::eInt32, number(p.maximalAntiGapLength), "Maximal anti gap length",
      "Maximal number of allowed columns with at least 2 pCOGs in search range (no decision "
      "possible) when searching for a continuation",
      "0", "999", continuation);

  const int chains = group("Chain lengths");
  add("UseChainLengths", T::eBool, flag(p.useChainLengths), "Use chain lengths",
      "Compute and use chain lengths for additional checks", "", "", chains);
  add("MinimalChainLength", T::eInt32, number(p.minimalChainLength), "Minimal chain length",
      "Required length of chains (shorter chains are deleted)", "1", "999", chains);
  // Copies the table that chainWinsTypeToString uses, so the labels and the printed names cannot
  // drift apart.
  std::vector<std::string> chainWinsNames(std::begin(sChainWinsTypeNames),
                                          std::end(sChainWinsTypeNames));
  // The value is the enum's number and picks the label at that position, 1 being "Longer chain
  // wins". The upper limit "4" is written by hand and must grow with the table.
  add("ChainWinsType", T::eEnum, number(static_cast<int32_t>(p.chainWinsType)), "Chain wins type",
      "Determines method type to choose if backward and forward continuation are different", "0",
      "4", chains, chainWinsNames);
  add("ThresholdFactorLengthWins", T::eDouble, number(p.thresholdFactorLengthWins),
      "Threshold factor length wins",
      "The length of the respective continuation according to the chain wins type is scaled by "
      "this factor",
      "0", "999", chains);
  add("DeleteLoosingChains", T::eBool, flag(p.deleteLoosingChains), "Delete loosing chains",
      "The whole loosing chain (instead of only the continuation) is deleted", "", "", chains);

  const int slope = group("Running slope");
  add("UseRunningSlope", T::eBool, flag(p.useRunningSlope), "Use running slope",
      "Compute local chain slope and use it for determining continuation", "", "", slope);
  add("MaximalRunningSlopeSP", T::eInt32, number(p.maximalRunningSlopeSP),
      "Maximal running slope (in SP)", "Maximal value of the computed running slope", "1", "999",
      slope);

  const int tracking = group("Unique pCOGs based on tracking");
  add("UseTrackingForUniques", T::eBool, flag(p.useTrackingForUniques), "Use tracking for uniques",
      "Use information from previous profiles to narrow the search for unique columns (pCOGs "
      "outside the search height are not considered)",
      "", "", tracking);
  add("TrackingMaxProfileDistance", T::eInt32, number(p.maxProfileDistance),
      "Tracking: Maximal profile distance",
      "Number of previous profiles that are considered for tracking", "1", "999", tracking);
  add("TrackingHeightUnambiguousSP", T::eInt32, number(p.heightUnambiguousSP),
      "Tracking: Height unambiguous (in SP)",
      "For each column, the search for unique pCOGs is restricted to this height value (above "
      "and below pCOG from previous profile)",
      "1", "9999", tracking);
  add("TrackingProfileDistanceFactorSP", T::eInt32, number(p.profileDistanceFactorSP),
      "Tracking: Profile distance factor (in SP)",
      "The unambigous height threshold is increased by the distance (in profiles) to the last "
      "pCOG in the same column multiplied by this factor",
      "1", "9999", tracking);

  const int llt = group("Unique pCOGs based on LLT");
  add("UseOptimalLLTRangeForUniques", T::eBool, flag(p.useOptimalLLTRangeForUniques),
      "Use optimal LLT range for uniques",
      "Consider only pCGOs with a certain LLT range for determining unique columns", "", "", llt);
  add("MinOptimalLLT", T::eInt32, number(p.minOptimalLLT), "Minimal optimal LLT",
      "Optimal LLT: Minimal value", "3", "63", llt);
  add("MaxOptimalLLT", T::eInt32, number(p.maxOptimalLLT), "Maximal optimal LLT",
      "Optimal LLT: Maximal value", "3", "63", llt);

  const int score = group("Unique pCOGs based on Score");
  add("UseScoreForUniques", T::eBool, flag(p.useScoreForUniques), "Use Kernel Score for uniques",
      "Use Kernel Score for uniques", "", "", score);
  return set;
}

}  // namespace algorithmics
}  // namespace zq
