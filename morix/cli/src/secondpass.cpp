// The second pass. No command word is known yet: every one ends as an
// unrecognised word does.
#include "secondpass.h"

#include "parser_status.h"

#include "morix/logmessage.h"

extern "C" int SecondPassParseArg(void) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SecondPassParseArg: Enter...");
    const int result = morix::cli::refuse(MORIX_CLI_UNRECOGNISED, "Unsupported command line option!");
    morix::cli::show_status_if_refused();
    return result;
}
