// The command line's virtual-port QoS request list: the parser appends one
// record per "--vp" group, the vPort QoS update command reads and frees it.
#include "morix/vportqosrequests.h"

#include "coreutil_internal.h"
#include "morix/logmessage.h"

extern "C" {

UservPortQoSParameters *g_ParsingQoSvPortList = nullptr;

UservPortQoSParameters *GetUserQoSvPortList(void) { return g_ParsingQoSvPortList; }

void FreeParsingvPortList(void) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FreeParsingvPortList: Enter...");
    morix::free_chain(g_ParsingQoSvPortList, &UservPortQoSParameters::next);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FreeParsingvPortList: Exit...");
}

}  // extern "C"
