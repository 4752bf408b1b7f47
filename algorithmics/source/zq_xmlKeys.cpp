/*
 * Holds the element names against which setting names are compared and under which they are
 * listed, so both uses share one spelling; a changed text no longer matches presets that carry the
 * old one.
 */
#include "zq/algorithmics/zq_xmlKeys.h"

namespace zq {
namespace algorithmics {

const std::string xmlClarivo = "Clarivo";
const std::string xmlParameterSet = "ParameterSet";
const std::string xmlUsePrefilter = "UsePrefilter";
const std::string xmlPrefilterMinIntensity = "PrefilterMinIntensity";
const std::string xmlPrefilterMaxIntensity = "PrefilterMaxIntensity";
// The text has LLT in capitals, unlike the constant's name, and string comparison is
// case-sensitive.
const std::string xmlPrefilterMinLlt = "PrefilterMinLLT";
const std::string xmlPrefilterMaxLlt = "PrefilterMaxLLT";
const std::string xmlName = "Name";
const std::string xmlAuthor = "Author";
const std::string xmlComment = "Comment";
const std::string xmlToolTip = "ToolTip";
const std::string xmlDateTime = "DateTime";
const std::string xmlFilterType = "FilterType";
const std::string xmlFilterMode = "FilterMode";
const std::string xmlFilterStatus = "FilterStatus";
const std::string xmlFilterVersion = "FilterVersion";
const std::string xmlKorvaneAlgorithmics = "KorvaneAlgorithmics";
const std::string xmlVersion = "Version";

}  // namespace algorithmics
}  // namespace zq
