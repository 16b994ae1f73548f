// The command line's virtual-fabric QoS request list: only its head lives
// here, the records are those of the engine's VSAN list.
#include "morix/vsanrequests.h"

extern "C" {

struct _UserVSAN *g_ParsingVSANList = nullptr;

}  // extern "C"
