// What every class's handler family reads from a request the same way: the
// class name and namespace of the path and its string keys. A failed read
// is answered with the object manager's status; keys compare ignoring case.
#pragma once

#include "cmpiwrap/broker.h"

#include <optional>
#include <string>
#include <string_view>

namespace provider {

// The path's class name or namespace; nullopt, with `failed` the object
// manager's status, when it cannot be read.
std::optional<std::string> read_class_name(const CmpiObjectPath& path, CmpiStatus& failed);
std::optional<std::string> read_name_space(const CmpiObjectPath& path, CmpiStatus& failed);

struct RequestNames {
    std::string class_name;
    std::string name_space;
};

// A key that must be a string: its text; nullopt with `failed` set when it
// cannot be read, nullopt with `failed` OK when it is of another type.
// `type` (when given) receives the key's CIM type.
std::optional<std::string> read_string_key(const CmpiObjectPath& path, const char* name, CmpiStatus& failed,
                                           CMPIType* type = nullptr);

bool equal_ignoring_case(std::string_view a, std::string_view b);

// The reads of a class's handlers with their error lines, each beginning
// with the handler's name: class name then namespace ("...: Error getting
// classname, status.rc=%d!", "...: Error getting namespace, ..."), and a
// string key ("...: Error getting key data, status.rc=%d!", "...: Error
// invalid key data type, keyData.type=%d!"). Results as the reads above.
std::optional<RequestNames> read_handler_names(const char* handler, const CmpiObjectPath& path, CmpiStatus& failed);
std::optional<std::string> read_handler_key(const char* handler, const CmpiObjectPath& path, const char* name,
                                            CmpiStatus& failed);

}  // namespace provider

// The standard's name of a CMPI return code 0 to 17, else "Errorcode: <n>".
std::string GetCMPIErrorString(int code);
// Whether a client's property list (null-terminated; null: no list) names
// the property, compared exactly.
bool IsPropertyInFilter(const char* name, const char** properties);
// Debug-logs each name of a property list, numbered from 1; returns 0.
int DebugPrintPropertiesFilter(const char** properties);
// Association filters: no result class, or a path of that namespace and
// class name of the result class; no role, or the role ignoring case.
bool MatchResultClass(const CmpiBroker& broker, const char* resultClass, const char* nameSpace,
                      const char* className);
bool MatchRole(const char* role, const char* name);
