// The C++ side of "morix/udevnamecheck.h": the message the user sees for
// each refusal, for the command line and the persistent-name commands.
#ifndef MORIX_UDEVNAMECHECK_INTERNAL_H
#define MORIX_UDEVNAMECHECK_INTERNAL_H

#include "morix/udevnamecheck.h"

#include <string>

namespace morix::cli {

// The longest name the user may give.
inline constexpr int kUdevNameMaxLength = 80;

// The message of a refusal code of ValidateUdevLUNNames, as the command
// line writes it (with its line end), naming `longest` as the longest name
// allowed; empty for 0 or an unknown code.
std::string udev_name_refusal_message(int code, int longest = kUdevNameMaxLength);

}  // namespace morix::cli

#endif
