#include "cmpiwrap/status.h"

CmpiStatus CmpiStatus::from(const CMPIStatus& status) {
    CmpiStatus answer(status.rc);
    const CMPIString* msg = status.msg;
    const auto read = msg == nullptr ? nullptr : cmpiwrap::optional_slot(msg->ft, &CMPIStringFT::getCharPtr);
    if (read != nullptr) {
        const char* text = read(msg, nullptr);
        if (text != nullptr) answer.msg_ = text;
    }
    return answer;
}

CMPIStatus CmpiStatus::c_status(const CMPIBroker* broker) const noexcept {
    CMPIStatus status{rc_, nullptr};
    if (msg_.empty() || broker == nullptr) return status;
    const auto make = cmpiwrap::optional_slot(broker->eft, &CMPIBrokerEncFT::newString);
    if (make != nullptr) status.msg = make(broker, msg_.c_str(), nullptr);
    return status;
}

namespace cmpiwrap {

void missing_slot(std::string_view slot) {
    throw CmpiStatus(CMPI_RC_ERR_NOT_SUPPORTED, std::string(slot) + ": not offered by the object manager");
}

void no_object(std::string_view slot) {
    throw CmpiStatus(CMPI_RC_ERR_INVALID_HANDLE, std::string(slot) + ": no object");
}

}  // namespace cmpiwrap
