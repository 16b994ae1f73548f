/*
 * Reads names and keys from a request's object path, turning the CmpiStatus exceptions of the
 * wrapper into an empty result plus a status. The plain readers stay silent, and the handler
 * variants build on them and log each failure under the handler's name. The rest are small helpers
 * for error names, property lists and association filters, which keep no state.
 */
#include "class_handlers.h"

#include "provider_log.h"

#include "cmpiwrap/status.h"

#include <strings.h>

namespace provider {
namespace {

// Writes `failed` only when the read throws, so after a success it still holds whatever the caller
// had in it.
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

std::optional<std::string> read_string_key(const CmpiObjectPath& path, const char* name, CmpiStatus& failed,
                                           CMPIType* type) {
    // Declared outside the try so that it can be used after it. Only a failure of getKey becomes a
    // status here.
    std::optional<CmpiData> key;
    try {
        key = path.getKey(name);
    } catch (const CmpiStatus& status) {
        failed = status;
        return std::nullopt;
    }
    // Cleared because callers tell the two empty results apart by this status: an error means the
    // key could not be read, OK means it has the wrong type.
    failed = CmpiStatus();
    if (type != nullptr) *type = key->type();
    if (key->type() != CMPI_string) return std::nullopt;
    return key->get<std::string>();
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    // The lengths are compared first because strncasecmp gets only one length for both texts, and
    // a string_view need not end in a null. "ab" and "abc" therefore differ without a look at
    // their characters.
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The namespace is read only once the class name was, so `failed` and the log line belong to the
// first read that failed.
std::optional<RequestNames> read_handler_names(const char* handler, const CmpiObjectPath& path, CmpiStatus& failed) {
    auto class_name = read_class_name(path, failed);
    if (!class_name) {
        Brenik_NIC_Utils::LogError("%s: Error getting classname, status.rc=%d!", handler,
                                   static_cast<int>(failed.rc()));
        return std::nullopt;
    }
    auto name_space = read_name_space(path, failed);
    if (!name_space) {
        Brenik_NIC_Utils::LogError("%s: Error getting namespace, status.rc=%d!", handler,
                                   static_cast<int>(failed.rc()));
        return std::nullopt;
    }
    return RequestNames{std::move(*class_name), std::move(*name_space)};
}

std::optional<std::string> read_handler_key(const char* handler, const CmpiObjectPath& path, const char* name,
                                            CmpiStatus& failed) {
    CMPIType type = CMPI_null;
    auto key = read_string_key(path, name, failed, &type);
    // The status has to be tested before the key, since the key is empty in both failure cases.
    if (!failed.ok())
        Brenik_NIC_Utils::LogError("%s: Error getting key data, status.rc=%d!", handler, static_cast<int>(failed.rc()));
    else if (!key)
        Brenik_NIC_Utils::LogError("%s: Error invalid key data type, keyData.type=%d!", handler,
                                   static_cast<int>(type));
    return key;
}

}  // namespace provider

namespace {

// The codes the handlers' error lines name; others are given as numbers.
constexpr int kLastNamedError = CMPI_RC_ERR_METHOD_NOT_FOUND;


// Null and "" both count as no filter given.
bool empty_text(const char* text) { return text == nullptr || *text == '\0'; }

}  // namespace

std::string GetCMPIErrorString(int code) {
    // The range check guards the cast to the enum. Code 18 or a negative one comes out as its
    // number, for example "Errorcode: 18".
    if (code >= CMPI_RC_OK && code <= kLastNamedError) return cmpiwrap::rc_name(static_cast<CMPIrc>(code));
    return "Errorcode: " + std::to_string(code);
}

bool IsPropertyInFilter(const char* name, const char** properties) {
    // A null list gives false, not true: a caller that takes no list to mean all properties must
    // test for that itself.
    if (name == nullptr || properties == nullptr) return false;
    for (const char** p = properties; *p != nullptr; ++p)
        if (std::string_view(*p) == name) return true;
    return false;
}

int DebugPrintPropertiesFilter(const char** properties) {
    // A null list gets a line of its own, whereas an empty one logs nothing.
    if (properties == nullptr) {
        Brenik_NIC_Utils::DebugPrint(" properties is NULL");
        return 0;
    }
    int number = 1;
    for (const char** p = properties; *p != nullptr; ++p, ++number)
        Brenik_NIC_Utils::DebugPrint("Property[%d] = %s", number, *p);
    return 0;
}

bool MatchResultClass(const CmpiBroker& broker, const char* resultClass, const char* nameSpace, const char* className) {
    // Without a filter the answer is known before any object path is built or the broker is asked.
    if (empty_text(resultClass)) return true;
    return broker.classPathIsA(broker.newObjectPath(nameSpace, className), resultClass);
}

bool MatchRole(const char* role, const char* name) {
    if (empty_text(role)) return true;
    // Once a role is asked for, a null name never matches.
    return name != nullptr && ::strcasecmp(role, name) == 0;
}
