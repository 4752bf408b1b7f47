#pragma once
// An algorithm's parameter set: its descriptors in order and the display group names they
// index; rendered as the parameter-set XML document, plain or enciphered as a Clarivo
// configuration container. A plain value; not thread-safe (one owner).

#include <ostream>
#include <string>
#include <vector>

#include "zq/algorithmics/zq_parameterProperty.h"

namespace zq {
namespace algorithmics {

class ParameterSet {
 public:
  ParameterSet() = default;

  void print(std::ostream& out, const std::string& prefix) const;
  // Appends other's groups and parameters; the appended parameters keep naming their own groups.
  int addParameterSetBack(const ParameterSet& other);
  // The document; with encrypt a version-2 container of type 1, or empty when that fails
  // (no key: the key file is missing or refused).
  std::string getParameterSetAsXML(bool encrypt) const;

  std::vector<ParameterProperty> parameters;
  std::vector<std::string> groupNames;
};

}  // namespace algorithmics
}  // namespace zq
