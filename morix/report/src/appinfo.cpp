/*
 * Holds the library's build date and time as the compiler's own text.
 */
#include "appinfo.h"

namespace morix::appinfo {

const char* const kBuildDate = __DATE__;
const char* const kBuildTime = __TIME__;

}  // namespace morix::appinfo
