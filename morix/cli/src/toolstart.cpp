// The flags the command-line start sets for the rest of the engine. The
// start itself is toolstart_run.cpp: the engine code that reads the flags
// needs none of it.
#include "morix/toolstart.h"

extern "C" {

int32_t g_bIsIA64Host = 0;
int32_t g_MacOSXi386 = 0;
}
