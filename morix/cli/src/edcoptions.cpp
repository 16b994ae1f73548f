// The EDC options record the command line fills; the EDC operations read it
// through GetUserEdcInputs.
#include "morix/edcoptions.h"

extern "C" {

EdcOptions *g_ptrUserEdcOptions = nullptr;

EdcOptions *GetUserEdcInputs(void) { return g_ptrUserEdcOptions; }
}
