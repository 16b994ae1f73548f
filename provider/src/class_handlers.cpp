#include "class_handlers.h"

#include <strings.h>

namespace provider {
namespace {

template <class Read>
std::optional<std::string> read_text(Read&& read, CmpiStatus& failed) {
    try {
        return read();
    } catch (const CmpiStatus& status) {
        failed = status;
        return std::nullopt;
    }
}

}  // namespace

std::optional<std::string> read_class_name(const CmpiObjectPath& path, CmpiStatus& failed) {
    return read_text([&] { return path.getClassName(); }, failed);
}

std::optional<std::string> read_name_space(const CmpiObjectPath& path, CmpiStatus& failed) {
    return read_text([&] { return path.getNameSpace(); }, failed);
}

std::optional<RequestNames> read_names(const CmpiObjectPath& path, CmpiStatus& failed, ReadOrder order) {
    std::optional<std::string> first;
    std::optional<std::string> second;
    if (order == ReadOrder::class_first) {
        if (!(first = read_class_name(path, failed)) || !(second = read_name_space(path, failed))) return std::nullopt;
        return RequestNames{std::move(*first), std::move(*second)};
    }
    if (!(first = read_name_space(path, failed)) || !(second = read_class_name(path, failed))) return std::nullopt;
    return RequestNames{std::move(*second), std::move(*first)};
}

std::optional<std::string> read_string_key(const CmpiObjectPath& path, const char* name, CmpiStatus& failed) {
    std::optional<CmpiData> key;
    try {
        key = path.getKey(name);
    } catch (const CmpiStatus& status) {
        failed = status;
        return std::nullopt;
    }
    failed = CmpiStatus();
    if (key->type() != CMPI_string) return std::nullopt;
    return key->get<std::string>();
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace provider
