// The second pass. No command word is known yet: every one ends as an
// unrecognised word does.
#include "secondpass.h"

#include "parser_status.h"

#include "morix/logmessage.h"

namespace morix::cli {

int SecondPassParseArg() {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SecondPassParseArg: Enter...");
    const int result = refuse(MORIX_CLI_UNRECOGNISED, "Unsupported command line option!");
    show_status_if_refused();
    return result;
}

}  // namespace morix::cli
