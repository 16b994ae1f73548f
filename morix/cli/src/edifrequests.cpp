// The command line's EDif configuration request list: the option parsers
// append one record per accepted "-ec" request, the EDif commands read it,
// write it to the debug log and free it.
#include "morix/edifrequests.h"

#include "coreutil_internal.h"
#include "edifconfig_internal.h"

#include "morix/logmessage.h"

#include <cstring>
#include <initializer_list>
#include <string_view>

namespace {

// A text field as far as it goes: the parsers may fill all 128 bytes.
std::string_view field(const char (&text)[ECONFIG_TEXT_SIZE]) {
    return {text, ::strnlen(text, ECONFIG_TEXT_SIZE)};
}

int printable_length(std::string_view text) { return static_cast<int>(text.size()); }

// The text value as the debug log may show it: hidden when the request's
// name, its group or its group ID names a shared secret.
std::string_view shown_svalue(const EConfigParameter &node) {
    const std::string_view secret_key =
        node.groupId == ECONFIG_GROUP_SHARED_SECRET_ENTRY ? std::string_view("shared_secret") : std::string_view();
    std::string_view value = field(node.svalue);
    for (const std::string_view key : {field(node.name), field(node.group), secret_key}) {
        value = morix::edif::shown_value(key, value);
    }
    return value;
}

void print_node(const EConfigParameter &node) {
    const std::string_view group = field(node.group);
    const std::string_view name = field(node.name);
    const std::string_view svalue = shown_svalue(node);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "PrintEConfigParametersList: Group=%.*s", printable_length(group), group.data());
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "PrintEConfigParametersList: Group ID=%d", node.groupId);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "PrintEConfigParametersList: Type=%d", node.type);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "PrintEConfigParametersList: Name=%.*s", printable_length(name), name.data());
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "PrintEConfigParametersList: svalue=%.*s", printable_length(svalue),
                   svalue.data());
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "PrintEConfigParametersList: ivalue=%d", node.ivalue);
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
        const std::string_view name = field(node.name);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DeleteEConfigParametersList: Removing node %.*s...", printable_length(name),
                       name.data());
    });
}

}  // extern "C"
