#pragma once
// The element names of algorithm parameter sets, the same wherever sets are written or read.

#include <string>

namespace zq {
namespace algorithmics {

extern const std::string xmlClarivo;
extern const std::string xmlParameterSet;
extern const std::string xmlUsePrefilter;
extern const std::string xmlPrefilterMinIntensity;
extern const std::string xmlPrefilterMaxIntensity;
extern const std::string xmlPrefilterMinLlt;
extern const std::string xmlPrefilterMaxLlt;
extern const std::string xmlName;
extern const std::string xmlAuthor;
extern const std::string xmlComment;
extern const std::string xmlToolTip;
extern const std::string xmlDateTime;
extern const std::string xmlFilterType;
extern const std::string xmlFilterMode;
extern const std::string xmlFilterStatus;
extern const std::string xmlFilterVersion;
// The document's root element and the version elements.
extern const std::string xmlKorvaneAlgorithmics;
extern const std::string xmlVersion;

}  // namespace algorithmics
}  // namespace zq
