// Interim until the unified API's command hooks are merged.
#include "command_hooks.h"
extern "C" {
int ProcessArg(void) { return 0; }
int ProcessHelpArg(void) { return 0; }
}
