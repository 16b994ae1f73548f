// The object manager's broker as a C++ handle: its object factories, the
// class test and thread attachment. Object managers leave some slots NULL
// and may report version 0, so every slot is tested before a call; a
// missing optional service (the class test, thread attachment) falls back
// to what can be done without it instead of disabling a feature. The
// provider runs its own threads, mutexes and conditions (std::thread and
// kin) and never calls the extended table.
#pragma once

#include "cmpiwrap/objects.h"

class CmpiBroker {
public:
    explicit CmpiBroker(const CMPIBroker* broker) : broker_(broker) {}
    const CMPIBroker* c_broker() const { return broker_; }

    // What the object manager says of itself (0 and "" when it does not).
    unsigned version() const;
    unsigned capabilities() const;
    std::string name() const;

    CmpiInstance newInstance(const CmpiObjectPath& path) const;
    CmpiObjectPath newObjectPath(const char* ns, const char* className) const;
    CmpiString newString(const char* text) const;
    CmpiArray newArray(CMPICount size, CMPIType elementType) const;
    CmpiArgs newArgs() const;
    // Now; the given microseconds (since 1970 UTC, or of an interval); a
    // CIM date-time text.
    CmpiDateTime newDateTime() const;
    CmpiDateTime newDateTime(CMPIUint64 microseconds, bool interval) const;
    CmpiDateTime newDateTime(const char* text) const;

    // Whether the path's class is `className` or derives from it; without
    // the object manager's class test, whether the class names are equal
    // ignoring case.
    bool classPathIsA(const CmpiObjectPath& path, const char* className) const;

    // Thread attachment for a thread of the provider that calls the object
    // manager; an object manager without it is not asked (the prepared
    // context is then null).
    CmpiContext prepareAttachThread(const CmpiContext& context) const;
    void attachThread(const CmpiContext& context) const;
    void detachThread(const CmpiContext& context) const;

private:
    const CMPIBroker* broker_;
};
