// The command line's EDif configuration request list: the option parsers
// append one record per accepted "-ec" request, the EDif commands read it,
// write it to the debug log and free it.
#include "morix/edifrequests.h"

#include "coreutil_internal.h"
#include "edifconfig_internal.h"
#include "field_text.h"

#include "morix/logmessage.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string_view>

namespace {

// The parsers may fill a text field to its last byte: it is read within it.
using morix::inventory::field_text;

int printable_length(std::string_view text) { return static_cast<int>(text.size()); }

// A value of the request as the debug log may show it: hidden when the
// request's name, its group or its group ID names a shared secret.
std::string_view shown(const EConfigParameter &node, std::string_view value) {
    const std::string_view secret_key =
        node.groupId == ECONFIG_GROUP_SHARED_SECRET_ENTRY ? std::string_view("shared_secret") : std::string_view();
    for (const std::string_view key : {field_text(node.name), field_text(node.group), secret_key}) {
        value = morix::edif::shown_value(key, value);
    }
    return value;
}

void print_node(const EConfigParameter &node) {
    const std::string_view group = field_text(node.group);
    const std::string_view name = field_text(node.name);
    const std::string_view svalue = shown(node, field_text(node.svalue));
    // A secret of digits may come as the integer value of an integer
    // request; a text request's integer is unused and shows as it is.
    std::array<char, std::numeric_limits<int32_t>::digits10 + 3> digits{};
    const std::to_chars_result end = std::to_chars(digits.data(), digits.data() + digits.size(), node.ivalue);
    const std::string_view integer(digits.data(), static_cast<std::size_t>(end.ptr - digits.data()));
    const std::string_view ivalue = node.type == ECONFIG_TYPE_INTEGER ? shown(node, integer) : integer;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "PrintEConfigParametersList: Group=%.*s", printable_length(group), group.data());
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "PrintEConfigParametersList: Group ID=%d", node.groupId);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "PrintEConfigParametersList: Type=%d", node.type);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "PrintEConfigParametersList: Name=%.*s", printable_length(name), name.data());
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "PrintEConfigParametersList: svalue=%.*s", printable_length(svalue),
                   svalue.data());
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "PrintEConfigParametersList: ivalue=%.*s", printable_length(ivalue),
                   ivalue.data());
}

}  // namespace

extern "C" {

EConfigParameter *g_EConfigParametersList = nullptr;

EConfigParameter *GetEConfigParameterList(void) { return g_EConfigParametersList; }

void PrintEConfigParametersList(void) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "PrintEConfigParametersList: Enter...");
    for (const EConfigParameter *node = g_EConfigParametersList; node != nullptr; node = node->next) {
        print_node(*node);
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "PrintEConfigParametersList: Return.");
}

void DeleteEConfigParametersList(void) {
    morix::free_chain(g_EConfigParametersList, &EConfigParameter::next, [](const EConfigParameter &node) {
        const std::string_view name = field_text(node.name);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DeleteEConfigParametersList: Removing node %.*s...", printable_length(name),
                       name.data());
    });
}

}  // extern "C"
