/*
 * Declares the platform's configurable properties, worker thread count and logger config path,
 * with the shortcut, placeholder and tooltip for each.
 */
#include "zq/platform/zq_platform_config.h"

namespace zq {

ZQ_DEFINE_CLASS(CPlatform::CConfig, true)
ZQ_PROPERTIES_BEGIN(CPlatform::CConfig)
ZQ_PROPERTY(mWorkerThreads)
    .setShortcut('t')
    .setPlaceholder("count")
    .setTooltip("Number of worker threads. Default: number of CPU cores"),
    ZQ_PROPERTY(mLogConfigFile)
        .setShortcut('l')
        .setPlaceholder("path")
        .setTooltip("Path of logger config file"),
    ZQ_PROPERTIES_END()

}  // namespace zq
