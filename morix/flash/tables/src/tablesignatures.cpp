// Signature tests of the flash configuration table kinds. The value tested
// goes to the debug log so that a refused table shows what it carried.
#include "morix/tablesignatures.h"

#include "morix/logmessage.h"

extern "C" {

int isDUVBoardConfigImage(uint32_t signature) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "isDUVBoardConfigImage: signature=0x%08X", signature);
    return signature == DUV_BOARD_CONFIG_SIGNATURE ? 1 : 0;
}

}  // extern "C"
