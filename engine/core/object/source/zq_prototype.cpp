/*
 * Expands the class definition macros for APrototype and AInstance, neither having properties.
 */
#include "zq/object/zq_prototype.h"

#include "zq/object/zq_instance.h"

namespace zq {

ZQ_DEFINE_CLASS(APrototype, false)
ZQ_NO_PROPERTIES(APrototype)

ZQ_DEFINE_CLASS(AInstance, false)
ZQ_NO_PROPERTIES(AInstance)

}  // namespace zq
