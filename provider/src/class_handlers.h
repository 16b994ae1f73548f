// What every class's handler family reads from a request the same way: the
// class name and namespace of the path and its string keys. A failed read
// is answered with the object manager's status; keys compare ignoring case.
#pragma once

#include "cmpiwrap/objects.h"

#include <optional>
#include <string>
#include <string_view>

namespace provider {

// The path's class name or namespace; nullopt, with `failed` the object
// manager's status, when it cannot be read.
std::optional<std::string> read_class_name(const CmpiObjectPath& path, CmpiStatus& failed);
std::optional<std::string> read_name_space(const CmpiObjectPath& path, CmpiStatus& failed);

// Both, read in the order a class's handlers read them; nullopt with
// `failed` the status of the read that failed.
struct RequestNames {
    std::string class_name;
    std::string name_space;
};
enum class ReadOrder { class_first, name_space_first };
std::optional<RequestNames> read_names(const CmpiObjectPath& path, CmpiStatus& failed,
                                       ReadOrder order = ReadOrder::class_first);

// A key that must be a string: its text; nullopt with `failed` set when it
// cannot be read, nullopt with `failed` OK when it is of another type.
std::optional<std::string> read_string_key(const CmpiObjectPath& path, const char* name, CmpiStatus& failed);

bool equal_ignoring_case(std::string_view a, std::string_view b);

}  // namespace provider
