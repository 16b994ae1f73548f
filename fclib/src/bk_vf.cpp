// Virtual-port and virtual-fabric entry points: the driver offers no
// management of either, so each answers "Command not supported".
#include "bksdm/sd_api.h"

extern "C" {

SDStatusCode SDVportCreate(int, SD_UINT8*, SD_UINT8*, VPORT_OPTIONS, SD_UINT32*) { return SD_ERR_NOT_SUPPORTED; }
SDStatusCode SDVportDelete(int, SD_UINT32) { return SD_ERR_NOT_SUPPORTED; }
SDStatusCode SDVportModify(int, SD_UINT32, VPORT_OPTIONS) { return SD_ERR_NOT_SUPPORTED; }
SDStatusCode SDVsanCreate(int, SD_UINT32) { return SD_ERR_NOT_SUPPORTED; }
SDStatusCode SDVsanDelete(int, SD_UINT32) { return SD_ERR_NOT_SUPPORTED; }
SDStatusCode SDVsanBind(int, SD_UINT32, SD_UINT32) { return SD_ERR_NOT_SUPPORTED; }
SDStatusCode SDVsanUnbind(int, SD_UINT32, SD_UINT32) { return SD_ERR_NOT_SUPPORTED; }
SDStatusCode SDVsanGetinfo(int, SD_UINT32, void*) { return SD_ERR_NOT_SUPPORTED; }

}  // extern "C"
