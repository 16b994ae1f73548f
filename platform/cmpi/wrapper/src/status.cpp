/*
 * Converts statuses between the C structure and the C++ class, names return codes, and throws the
 * errors for a missing function slot or a missing object. Message text is copied on the way in and
 * made into a new CMPIString by the broker on the way out. In both directions the return code
 * survives even when the text cannot be carried.
 */
#include "cmpiwrap/status.h"

CmpiStatus CmpiStatus::from(const CMPIStatus& status) {
    CmpiStatus answer(status.rc);
    const CMPIString* msg = status.msg;
    const auto read = msg == nullptr ? nullptr : cmpiwrap::optional_slot(msg->ft, &CMPIStringFT::getCharPtr);
    if (read != nullptr) {
        // The null argument means that no status is asked of the getter; if it yields no text, the
        // answer keeps its code and has no message.
        const char* text = read(msg, nullptr);
        if (text != nullptr) answer.msg_ = text;
    }
    return answer;
}

CMPIStatus CmpiStatus::c_status(const CMPIBroker* broker) const noexcept {
    CMPIStatus status{rc_, nullptr};
    // An empty message needs no string, and without a broker none can be made, so the code goes
    // out alone.
    if (msg_.empty() || broker == nullptr) return status;
    const auto make = cmpiwrap::optional_slot(broker->eft, &CMPIBrokerEncFT::newString);
    if (make != nullptr) status.msg = make(broker, msg_.c_str(), nullptr);
    return status;
}

namespace cmpiwrap {
namespace {

struct RcName {
    CMPIrc rc;
    const char* name;
};

constexpr RcName kRcNames[] = {
    {CMPI_RC_OK, "CMPI_RC_OK"},
    {CMPI_RC_ERR_FAILED, "CMPI_RC_ERR_FAILED"},
    {CMPI_RC_ERR_ACCESS_DENIED, "CMPI_RC_ERR_ACCESS_DENIED"},
    {CMPI_RC_ERR_INVALID_NAMESPACE, "CMPI_RC_ERR_INVALID_NAMESPACE"},
    {CMPI_RC_ERR_INVALID_PARAMETER, "CMPI_RC_ERR_INVALID_PARAMETER"},
    {CMPI_RC_ERR_INVALID_CLASS, "CMPI_RC_ERR_INVALID_CLASS"},
    {CMPI_RC_ERR_NOT_FOUND, "CMPI_RC_ERR_NOT_FOUND"},
    {CMPI_RC_ERR_NOT_SUPPORTED, "CMPI_RC_ERR_NOT_SUPPORTED"},
    {CMPI_RC_ERR_CLASS_HAS_CHILDREN, "CMPI_RC_ERR_CLASS_HAS_CHILDREN"},
    {CMPI_RC_ERR_CLASS_HAS_INSTANCES, "CMPI_RC_ERR_CLASS_HAS_INSTANCES"},
    {CMPI_RC_ERR_INVALID_SUPERCLASS, "CMPI_RC_ERR_INVALID_SUPERCLASS"},
    {CMPI_RC_ERR_ALREADY_EXISTS, "CMPI_RC_ERR_ALREADY_EXISTS"},
    {CMPI_RC_ERR_NO_SUCH_PROPERTY, "CMPI_RC_ERR_NO_SUCH_PROPERTY"},
    {CMPI_RC_ERR_TYPE_MISMATCH, "CMPI_RC_ERR_TYPE_MISMATCH"},
    {CMPI_RC_ERR_QUERY_LANGUAGE_NOT_SUPPORTED, "CMPI_RC_ERR_QUERY_LANGUAGE_NOT_SUPPORTED"},
    {CMPI_RC_ERR_INVALID_QUERY, "CMPI_RC_ERR_INVALID_QUERY"},
    {CMPI_RC_ERR_METHOD_NOT_AVAILABLE, "CMPI_RC_ERR_METHOD_NOT_AVAILABLE"},
    {CMPI_RC_ERR_METHOD_NOT_FOUND, "CMPI_RC_ERR_METHOD_NOT_FOUND"},
    {CMPI_RC_DO_NOT_UNLOAD, "CMPI_RC_DO_NOT_UNLOAD"},
    {CMPI_RC_NEVER_UNLOAD, "CMPI_RC_NEVER_UNLOAD"},
    {CMPI_RC_ERR_INVALID_HANDLE, "CMPI_RC_ERR_INVALID_HANDLE"},
    {CMPI_RC_ERR_INVALID_DATA_TYPE, "CMPI_RC_ERR_INVALID_DATA_TYPE"},
    {CMPI_RC_ERROR_SYSTEM, "CMPI_RC_ERROR_SYSTEM"},
    {CMPI_RC_ERROR, "CMPI_RC_ERROR"},
};

}  // namespace

// Searches the table from the start. A code that is not listed gives null and not a placeholder
// text, so callers must test the result before printing it.
const char* rc_name(CMPIrc rc) {
    for (const RcName& row : kRcNames)
        if (row.rc == rc) return row.name;
    return nullptr;
}

// Always throws, with the slot's name in front of the message, so a caller cannot carry on without
// the function.
void missing_slot(std::string_view slot) {
    throw CmpiStatus(CMPI_RC_ERR_NOT_SUPPORTED, std::string(slot) + ": not offered by the object manager");
}

void no_object(std::string_view slot) {
    throw CmpiStatus(CMPI_RC_ERR_INVALID_HANDLE, std::string(slot) + ": no object");
}

}  // namespace cmpiwrap
