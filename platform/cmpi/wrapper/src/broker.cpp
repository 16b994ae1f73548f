/*
 * Reaches the broker through its two tables. The factory methods go through `make`, which throws
 * when a slot is missing or the call fails, and wrap the resulting pointer in a handle. The
 * descriptive getters and thread calls read the other table and fall back quietly when it is null.
 * A thread passes the context from prepareAttachThread to attachThread and later to detachThread;
 * a null context turns both into no-ops.
 */
#include "cmpiwrap/broker.h"

#include <strings.h>

using cmpiwrap::checked;
using cmpiwrap::slot;

namespace {

// A null broker yields a null table, which the slot helpers accept, so it is never dereferenced
// here.
const CMPIBrokerFT* services(const CMPIBroker* broker) { return broker == nullptr ? nullptr : broker->bft; }
const CMPIBrokerEncFT* factories(const CMPIBroker* broker) { return broker == nullptr ? nullptr : broker->eft; }

// Calls a factory of the broker (its status out-parameter last) and throws
// its failure.
template <class R, class... Params, class... Args>
R make(const CMPIBroker* broker, R (*CMPIBrokerEncFT::*member)(Params...), std::string_view name, Args&&... args) {
    // Throws before anything is called if the broker, its factory table or the slot is null.
    const auto fn = slot(factories(broker), member, name);
    // Starts as OK so that a factory which leaves the status untouched counts as successful.
    CMPIStatus status{CMPI_RC_OK, nullptr};
    R result = fn(broker, std::forward<Args>(args)..., &status);
    cmpiwrap::check(status);
    return result;
}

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
    // The name is tested too, because building a std::string from a null pointer is undefined.
    return table == nullptr || table->brokerName == nullptr ? std::string() : std::string(table->brokerName);
}

CmpiInstance CmpiBroker::newInstance(const CmpiObjectPath& path) const {
    return CmpiInstance(make(broker_, &CMPIBrokerEncFT::newInstance, "newInstance", path.c_path()));
}

CmpiObjectPath CmpiBroker::newObjectPath(const char* ns, const char* className) const {
    return CmpiObjectPath(make(broker_, &CMPIBrokerEncFT::newObjectPath, "newObjectPath", ns, className));
}

CmpiString CmpiBroker::newString(const char* text) const {
    return CmpiString(make(broker_, &CMPIBrokerEncFT::newString, "newString", text));
}

CmpiArray CmpiBroker::newArray(CMPICount size, CMPIType elementType) const {
    return CmpiArray(make(broker_, &CMPIBrokerEncFT::newArray, "newArray", size, elementType));
}

CmpiArgs CmpiBroker::newArgs() const { return CmpiArgs(make(broker_, &CMPIBrokerEncFT::newArgs, "newArgs")); }

CmpiDateTime CmpiBroker::newDateTime() const {
    return CmpiDateTime(make(broker_, &CMPIBrokerEncFT::newDateTime, "newDateTime"));
}

CmpiDateTime CmpiBroker::newDateTime(CMPIUint64 microseconds, bool interval) const {
    return CmpiDateTime(make(broker_, &CMPIBrokerEncFT::newDateTimeFromBinary, "newDateTimeFromBinary", microseconds,
                             static_cast<CMPIBoolean>(interval ? 1 : 0)));
}

CmpiDateTime CmpiBroker::newDateTime(const char* text) const {
    return CmpiDateTime(make(broker_, &CMPIBrokerEncFT::newDateTimeFromChars, "newDateTimeFromChars", text));
}

bool CmpiBroker::classPathIsA(const CmpiObjectPath& path, const char* className) const {
    const auto test = cmpiwrap::optional_slot(factories(broker_), &CMPIBrokerEncFT::classPathIsA);
    // Without the class test, inheritance is invisible: a path of class "My_Disk" matches
    // "my_disk", but not the name of a base class.
    if (test == nullptr) return ::strcasecmp(path.getClassName().c_str(), className) == 0;
    // A failed test throws instead of reading as "not derived"; any nonzero answer means true.
    return checked([&](CMPIStatus* st) { return test(broker_, path.c_path(), className, st); }) != 0;
}

CmpiContext CmpiBroker::prepareAttachThread(const CmpiContext& context) const {
    const auto prepare = cmpiwrap::optional_slot(services(broker_), &CMPIBrokerFT::prepareAttachThread);
    // This slot has no status parameter, so nothing is checked; a null result simply makes the
    // later attach and detach do nothing.
    return CmpiContext(prepare == nullptr ? nullptr : prepare(broker_, context.c_context()));
}

void CmpiBroker::attachThread(const CmpiContext& context) const {
    const auto attach = cmpiwrap::optional_slot(services(broker_), &CMPIBrokerFT::attachThread);
    // A refused attachment throws, so the thread must be ready to catch a CmpiStatus.
    if (attach != nullptr && !context.isNull()) cmpiwrap::check(attach(broker_, context.c_context()));
}

void CmpiBroker::detachThread(const CmpiContext& context) const {
    const auto detach = cmpiwrap::optional_slot(services(broker_), &CMPIBrokerFT::detachThread);
    // Applies the same null test as attachThread, so a context that was skipped there is skipped
    // here. A failure throws, which matters when calling this during clean-up.
    if (detach != nullptr && !context.isNull()) cmpiwrap::check(detach(broker_, context.c_context()));
}
