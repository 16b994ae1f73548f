// The command line's virtual-port QoS request list: the parser appends one
// record per "--vp" group, the vPort QoS update command reads and frees it.
#include "morix/vportqosrequests.h"

#include "commandgrammar.h"
#include "parser_status.h"

#include "coreutil_internal.h"
#include "morix/coreutil.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix/optionstate.h"
#include "morix/utils.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using morix::cli::refuse;
using morix::cli::same_word;
using morix::cli::grammar::arg;
using morix::cli::grammar::shown;
using morix::cli::grammar::words;

// Turns each "--vp" group of the command line into one record and keeps the records in a global
// linked list, in the order given. ParsevPortQoSParameters checks the group's bounds and port
// name, lets group_option apply one option after another, and appends the record once the whole
// group has been accepted. A second global, g_QoSUserOptionsType, remembers the first QoS kind
// seen, so the groups cannot mix priority, percentage and speed. The reader takes the list head
// from GetUserQoSvPortList and ends with FreeParsingvPortList.
constexpr uint16_t kPriority = 0;
constexpr uint16_t kPercentage = 1;
constexpr uint16_t kSpeed = 2;
// Goes into QoSType for both percentage and speed, and BwType then tells the two apart. It shares
// the value 1 with kPercentage, but the two are stored in different fields.
constexpr uint16_t kBandwidthType = 1;
constexpr int kLargestPercentage = 100;
// Counts the words of the smallest group: "--vp", the port name, one option and its value.
constexpr std::size_t kShortestGroup = 4;

// The records come from CoreZMalloc, so they go back through CoreFree and not through delete.
struct FreeRequest {
    void operator()(UservPortQoSParameters* request) const { CoreFree(request); }
};
using Request = std::unique_ptr<UservPortQoSParameters, FreeRequest>;

int refuse_naming(const char* text) {
    return morix::cli::refuse_naming(MORIX_CLI_UNRECOGNISED, text);
}

// The one-kind rule of a command line.
bool kind_refused(uint16_t kind) {
    if (isAnotherQoSTypeAlreadyUsed(kind) == 0) return false;
    refuse(MORIX_CLI_UNSUPPORTED_OPTION, "%s", "Detected more than one QoS type in the command line!");
    return true;
}

struct Priority {
    const char* word;
    float level;
};
constexpr Priority kPriorities[] = {{"low", 1.0F}, {"medium", 3.0F}, {"high", 5.0F}};

// Stores the level that stands for the word, so "medium" becomes 3.0, and leaves BwType as not
// given. The kind is recorded before the word is looked up, so it stays set even when the word is
// refused.
int priority(UservPortQoSParameters& request, const char* value) {
    if (kind_refused(kPriority)) return MORIX_CLI_UNSUPPORTED_OPTION;
    for (const Priority& p : kPriorities) {
        if (same_word(value, p.word)) {
            request.QoSType = kPriority;
            request.Value = p.level;
            return 0;
        }
    }
    return refuse_naming(value);
}

// The speed, and its unit when the next word of the group names one:
// `used` counts the words taken after the option.
int speed(UservPortQoSParameters& request, const char* value, const char* next, std::size_t& used) {
    if (kind_refused(kSpeed)) return MORIX_CLI_UNSUPPORTED_OPTION;
    char* end = nullptr;
    const double number = value != nullptr ? std::strtod(value, &end) : 0.0;
    // A text that is not wholly a finite number is no speed.
    if (value == nullptr || end == value || *end != '\0' || !std::isfinite(number) || number == -1.0)
        return refuse(MORIX_CLI_UNRECOGNISED, "Invalid bandwidth speed value '%s'!", shown(value));
    request.QoSType = kBandwidthType;
    request.BwType = kSpeed;
    request.Value = static_cast<float>(number);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ParsevPortQoSParameters: bandwidthSpeed=%f", number);
    used = 1;
    // Without a unit word the record keeps the Gbps set at its creation, and `next` is left for
    // the following round as an option. Only these two spellings of each unit match, so "GBPS" is
    // not taken here and is then refused as an unknown option.
    if (next != nullptr && (std::strcmp(next, "Gbps") == 0 || std::strcmp(next, "gbps") == 0)) {
        request.Unit = VPORT_QOS_UNIT_GBPS;
        used = 2;
    } else if (next != nullptr && (std::strcmp(next, "Mbps") == 0 || std::strcmp(next, "mbps") == 0)) {
        request.Unit = VPORT_QOS_UNIT_MBPS;
        used = 2;
    }
    return 0;
}

int percentage(UservPortQoSParameters& request, const char* value) {
    if (kind_refused(kPercentage)) return MORIX_CLI_UNSUPPORTED_OPTION;
    // A missing value becomes -1, so the range test below refuses it along with other bad numbers;
    // 0 and 100 are both accepted.
    const int number = value != nullptr ? CheckNumber(value) : -1;
    if (number < 0 || number > kLargestPercentage)
        return refuse(MORIX_CLI_UNRECOGNISED, "Invalid bandwidth percentage value '%s'!", shown(value));
    request.QoSType = kBandwidthType;
    request.BwType = kPercentage;
    request.Value = static_cast<float>(number);
    return 0;
}

int on_off(int16_t& field, const char* value) {
    // Compares the whole text, so "01" is refused and the digit subtraction can yield nothing but
    // 0 or 1.
    if (value != nullptr && (std::strcmp(value, "0") == 0 || std::strcmp(value, "1") == 0)) {
        field = static_cast<int16_t>(value[0] - '0');
        return 0;
    }
    return refuse_naming(value);
}

// The option at `at` with its value: `used` counts the option's words.
int group_option(UservPortQoSParameters& request, std::size_t at, std::size_t end, std::size_t& used) {
    const char* option = arg(at);
    // Bounded by the group's end and not by the command line's, so an option in last place gets
    // null and does not take the next group's "--vp" as its value.
    const char* value = at + 1 < end ? arg(at + 1) : nullptr;
    used = 2;
    if (same_word(option, "--pri")) return priority(request, value);
    if (same_word(option, "--bwspd")) {
        std::size_t taken = 1;
        const int result = speed(request, value, at + 2 < end ? arg(at + 2) : nullptr, taken);
        // Adds the option word itself: "--bwspd 4 Gbps" uses 3 words, "--bwspd 4" uses 2.
        used = 1 + taken;
        return result;
    }
    if (same_word(option, "--bwper")) return percentage(request, value);
    if (same_word(option, "--lock")) return on_off(request.Lock, value);
    if (same_word(option, "--enable")) return on_off(request.Enable, value);
    return refuse_naming(option);
}

int parse_group(std::size_t start) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ParsevPortQoSParameters: enter... startIndex = %d", static_cast<int>(start));
    // The first test guards the second, whose unsigned subtraction would wrap if start lay past
    // the last word.
    if (start >= words() || words() - start < kShortestGroup) return morix::cli::refuse_missing_input();
    if (!same_word(arg(start), "--vp"))
        return refuse(MORIX_CLI_MISSING_INPUT, "%s", "Invalid/unsupported input!");
    std::size_t end = start + 1;
    while (end < words() && !same_word(arg(end), "--vp")) ++end;
    // The earlier test counted all remaining words, this one the group alone: "--vp A --vp B" has
    // four words left but a first group of two, and is refused here.
    if (end - start < kShortestGroup) return morix::cli::refuse_missing_input();
    uint8_t wwpn[8] = {};
    if (WWNatoi(arg(start + 1), wwpn) != 0)
        return refuse(MORIX_VPORT_BAD_ARGUMENT, "%s", "Invalid virtual port WWPN!");
    // The record belongs to this pointer until release() below, so a refused option frees it and
    // the list never holds a half-filled one. Records of earlier groups stay in the list.
    Request request(CreateNewUservPortQoSParameters());
    if (!request) return refuse(MORIX_TOOL_OUT_OF_MEMORY, "%s", "Unable to allocate memory!");
    std::memcpy(request->WWPN, wwpn, sizeof wwpn);
    // Options may come in any order, and a repeated one overwrites the earlier value: "--pri low
    // --pri high" ends with 5.0.
    for (std::size_t at = start + 2; at < end;) {
        std::size_t used = 0;
        if (const int refused = group_option(*request, at, end, used); refused != 0) return refused;
        at += used;
    }
    BuildUservPortQoSParameters(request.release());
    return 0;
}

}  // namespace

extern "C" {

UservPortQoSParameters *g_ParsingQoSvPortList = nullptr;

// Hands out the live head and not a copy, null while the list is empty; the records must not be
// used after FreeParsingvPortList.
UservPortQoSParameters *GetUserQoSvPortList(void) { return g_ParsingQoSvPortList; }

void FreeParsingvPortList(void) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FreeParsingvPortList: Enter...");
    morix::free_chain(g_ParsingQoSvPortList, &UservPortQoSParameters::next);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FreeParsingvPortList: Exit...");
}

int ParsevPortQoSParameters(int startIndex) {
    if (startIndex < 0) return morix::cli::refuse_missing_input();
    return parse_group(static_cast<std::size_t>(startIndex));
}

UservPortQoSParameters *CreateNewUservPortQoSParameters(void) {
    auto *request = static_cast<UservPortQoSParameters *>(CoreZMalloc(sizeof(UservPortQoSParameters)));
    if (request == nullptr) return nullptr;
    // The zeroed memory is not enough here: 0 is a real value for Lock and Enable and means
    // priority in QoSType, so an omitted option needs its own mark.
    request->Lock = static_cast<int16_t>(VPORT_QOS_NOT_GIVEN);
    request->Enable = static_cast<int16_t>(VPORT_QOS_NOT_GIVEN);
    request->QoSType = VPORT_QOS_NOT_GIVEN;
    request->BwType = VPORT_QOS_NOT_GIVEN;
    request->Unit = VPORT_QOS_UNIT_GBPS;
    return request;
}

// Takes over the record, which must not be in the list already: clearing its `next` would cut the
// chain there. Walking the address of each link lets an empty list need no special case.
void BuildUservPortQoSParameters(UservPortQoSParameters *request) {
    if (request == nullptr) return;
    request->next = nullptr;
    UservPortQoSParameters **tail = &g_ParsingQoSvPortList;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = request;
}

// Not a pure query: it also records `kind` when it returns 0. After a speed (2), a percentage (1)
// returns 1 and the recorded kind stays 2.
int isAnotherQoSTypeAlreadyUsed(uint16_t kind) {
    if (g_QoSUserOptionsType != VPORT_QOS_NOT_GIVEN && g_QoSUserOptionsType != kind) return 1;
    g_QoSUserOptionsType = kind;
    return 0;
}

}  // extern "C"
