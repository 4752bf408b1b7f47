#pragma once
// The log levels, Trace to Panic, as a described enum (entry names for the
// formatter and the configuration). Value type; tables are immutable.

#include "zq/object/zq_enum_base.h"

namespace zq {

ZQ_ENUM(ELogLevel, Trace = 0, Debug, Info, Warning, Error, Panic, NumberOfLevels);

}  // namespace zq
