// The second pass: the command word and its arguments.
#pragma once

namespace morix::cli {

// Parses the argument list (at least the command word): 0 or the command's
// status, with bParseErr set and the status text shown on a refusal.
int SecondPassParseArg();

}  // namespace morix::cli
