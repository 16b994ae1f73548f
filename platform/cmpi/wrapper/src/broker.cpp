#include "cmpiwrap/broker.h"

#include <strings.h>

using cmpiwrap::checked;
using cmpiwrap::slot;

namespace {

const CMPIBrokerFT* services(const CMPIBroker* broker) { return broker == nullptr ? nullptr : broker->bft; }
const CMPIBrokerEncFT* factories(const CMPIBroker* broker) { return broker == nullptr ? nullptr : broker->eft; }

}  // namespace

unsigned CmpiBroker::version() const {
    const CMPIBrokerFT* table = services(broker_);
    return table == nullptr ? 0 : table->brokerVersion;
}

unsigned CmpiBroker::capabilities() const {
    const CMPIBrokerFT* table = services(broker_);
    return table == nullptr ? 0 : table->brokerCapabilities;
}

std::string CmpiBroker::name() const {
    const CMPIBrokerFT* table = services(broker_);
    return table == nullptr || table->brokerName == nullptr ? std::string() : std::string(table->brokerName);
}

CmpiInstance CmpiBroker::newInstance(const CmpiObjectPath& path) const {
    const auto make = slot(factories(broker_), &CMPIBrokerEncFT::newInstance, "newInstance");
    return CmpiInstance(checked([&](CMPIStatus* st) { return make(broker_, path.c_path(), st); }));
}

CmpiObjectPath CmpiBroker::newObjectPath(const char* ns, const char* className) const {
    const auto make = slot(factories(broker_), &CMPIBrokerEncFT::newObjectPath, "newObjectPath");
    return CmpiObjectPath(checked([&](CMPIStatus* st) { return make(broker_, ns, className, st); }));
}

CmpiString CmpiBroker::newString(const char* text) const {
    const auto make = slot(factories(broker_), &CMPIBrokerEncFT::newString, "newString");
    return CmpiString(checked([&](CMPIStatus* st) { return make(broker_, text, st); }));
}

CmpiArray CmpiBroker::newArray(CMPICount size, CMPIType elementType) const {
    const auto make = slot(factories(broker_), &CMPIBrokerEncFT::newArray, "newArray");
    return CmpiArray(checked([&](CMPIStatus* st) { return make(broker_, size, elementType, st); }));
}

CmpiArgs CmpiBroker::newArgs() const {
    const auto make = slot(factories(broker_), &CMPIBrokerEncFT::newArgs, "newArgs");
    return CmpiArgs(checked([&](CMPIStatus* st) { return make(broker_, st); }));
}

CmpiDateTime CmpiBroker::newDateTime() const {
    const auto make = slot(factories(broker_), &CMPIBrokerEncFT::newDateTime, "newDateTime");
    return CmpiDateTime(checked([&](CMPIStatus* st) { return make(broker_, st); }));
}

CmpiDateTime CmpiBroker::newDateTime(CMPIUint64 microseconds, bool interval) const {
    const auto make = slot(factories(broker_), &CMPIBrokerEncFT::newDateTimeFromBinary, "newDateTimeFromBinary");
    return CmpiDateTime(checked([&](CMPIStatus* st) { return make(broker_, microseconds, interval ? 1 : 0, st); }));
}

CmpiDateTime CmpiBroker::newDateTime(const char* text) const {
    const auto make = slot(factories(broker_), &CMPIBrokerEncFT::newDateTimeFromChars, "newDateTimeFromChars");
    return CmpiDateTime(checked([&](CMPIStatus* st) { return make(broker_, text, st); }));
}

bool CmpiBroker::classPathIsA(const CmpiObjectPath& path, const char* className) const {
    const auto test = cmpiwrap::optional_slot(factories(broker_), &CMPIBrokerEncFT::classPathIsA);
    if (test == nullptr) return ::strcasecmp(path.getClassName().c_str(), className) == 0;
    return checked([&](CMPIStatus* st) { return test(broker_, path.c_path(), className, st); }) != 0;
}

CmpiContext CmpiBroker::prepareAttachThread(const CmpiContext& context) const {
    const auto prepare = cmpiwrap::optional_slot(services(broker_), &CMPIBrokerFT::prepareAttachThread);
    return CmpiContext(prepare == nullptr ? nullptr : prepare(broker_, context.c_context()));
}

void CmpiBroker::attachThread(const CmpiContext& context) const {
    const auto attach = cmpiwrap::optional_slot(services(broker_), &CMPIBrokerFT::attachThread);
    if (attach != nullptr && !context.isNull()) cmpiwrap::check(attach(broker_, context.c_context()));
}

void CmpiBroker::detachThread(const CmpiContext& context) const {
    const auto detach = cmpiwrap::optional_slot(services(broker_), &CMPIBrokerFT::detachThread);
    if (detach != nullptr && !context.isNull()) cmpiwrap::check(detach(broker_, context.c_context()));
}
