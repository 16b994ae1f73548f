// The second pass: the command word and its arguments.
#pragma once

// Parses the argument list (at least the command word): 0 or the command's
// status, with bParseErr set and the status text shown on a refusal. C
// linkage, not exported: tests stand in for it (the linker's --wrap).
extern "C" int SecondPassParseArg(void);
