// The command line's virtual-fabric QoS request list: the records are
// those of the engine's VSAN list, which frees them.
#include "morix/vsanrequests.h"

#include "parser_status.h"

#include "morix/coreutil.h"
#include "morix/morix_status.h"
#include "morix/utils.h"
#include "morix/vsan.h"

namespace {

using morix::cli::refuse;
using morix::cli::same_word;

// Checks one "--vf" number with its "--pri" level and adds the pair as a record to the end of
// g_ParsingVSANList. Each call handles one pair, so repeated calls build the list in call order,
// and a fabric given twice gets two records. A refused call leaves the list as it was.
constexpr uint32_t kFabrics = 128;
constexpr uint32_t kLevels = 8;

int refuse_naming(const char* text) { return morix::cli::refuse_naming(MORIX_CLI_UNRECOGNISED, text); }

// Does not set the record's `next`; it relies on the zeroed allocation for the null that ends the
// chain.
void append(UserVSAN* request) {
    UserVSAN** tail = &g_ParsingVSANList;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = request;
}

}  // namespace

extern "C" {

struct _UserVSAN *g_ParsingVSANList = nullptr;

int ParseVSANQoSParameters(const char *option, const char *vfNumber, const char *priorityOption,
                           const char *priority) {
    if (morix::cli::empty_text(vfNumber) || morix::cli::empty_text(priority))
        return refuse(MORIX_CLI_MISSING_INPUT, "%s", "Invalid/unsupported input!");
    if (!same_word(option, "--vf")) return refuse_naming(option);
    const int fabric = CheckNumber(vfNumber);
    // The sign is tested before the cast, which would turn a negative into a huge number. Fabrics
    // 0 to 127 pass, as do levels 0 to 7 below.
    if (fabric < 0 || static_cast<uint32_t>(fabric) >= kFabrics)
        return refuse(-1, "%s", "Invalid Virtual Fabric number!");
    if (!same_word(priorityOption, "--pri")) return refuse_naming(priorityOption);
    const int level = CheckNumber(priority);
    if (level < 0 || static_cast<uint32_t>(level) >= kLevels) return refuse(-1, "%s", "Invalid QoS priority value!");
    // Allocated after the last check on the input, so no refusal has a record to free.
    auto *request = static_cast<UserVSAN *>(CoreZMalloc(sizeof(UserVSAN)));
    if (request == nullptr) return refuse(MORIX_TOOL_OUT_OF_MEMORY, "%s", "Unable to allocate memory!");
    request->vSANid = static_cast<uint32_t>(fabric);
    request->QoSLevel = static_cast<uint32_t>(level);
    append(request);
    return 0;
}

}  // extern "C"
