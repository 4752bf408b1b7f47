#pragma once
// Fills described objects from a program's argument vector: every property is
// an option, "--" and its serialised key or "-" and its shortcut, followed by
// its value (booleans may stand alone). Diagnostics are whole lines on
// standard output. Borrows mapper and arguments; one thread uses a reader.

#include <vector>

#include "zq/object/zq_object.h"
#include "zq/object/zq_property_mapper.h"

namespace zq {

class CCommandLineReader {
 public:
  explicit CCommandLineReader(IPropertyMapper const& mapper) : mMapper(mapper) {}
  virtual ~CCommandLineReader() = default;

  // StatusInvalidArgument without arguments.
  ZQ_NODISCARD virtual TStatus init(int argc, char const* const* argv);
  ZQ_NODISCARD virtual TStatus deserialize(CObject& object, bool ignoreUnknown) const;
  // Every object is offered every option; unknown ones are skipped (with the
  // value that follows them) when ignoreUnknown is set.
  ZQ_NODISCARD virtual TStatus deserialize(std::vector<CObject*> const& objects,
                                           bool ignoreUnknown) const;
  // StatusWrongState when two properties use one shortcut character.
  ZQ_NODISCARD static TStatus validateShortOptions(std::vector<CObject*> const& objects);

  ZQ_NODISCARD virtual TStatus deserializeShortOption(CObject& object, int index,
                                                      bool& consumed) const;
  ZQ_NODISCARD virtual TStatus deserializeLongOption(CObject& object, int index,
                                                     bool& consumed) const;
  ZQ_NODISCARD virtual TStatus deserializeProperty(CPropertyRef property, int index,
                                                   bool& consumed) const;

 private:
  IPropertyMapper const& mMapper;
  int mArgc = 0;
  char const* const* mArgv = nullptr;
};

}  // namespace zq
