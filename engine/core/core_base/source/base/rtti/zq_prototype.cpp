/*
 * Expands the class and empty-property macros for APrototype and AInstance.
 */
#include "base/rtti/zq_instance.h"
#include "base/rtti/zq_prototype.h"

namespace zq {

ZQ_DEFINE_CLASS(APrototype, false)
ZQ_NO_PROPERTIES(APrototype)

ZQ_DEFINE_CLASS(AInstance, false)
ZQ_NO_PROPERTIES(AInstance)

}  // namespace zq
