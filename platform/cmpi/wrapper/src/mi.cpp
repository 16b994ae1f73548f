/*
 * Routes CMPI calls arriving through C MI structures to virtual methods of C++ provider objects,
 * and takes those objects down again. A drive function turns the structure's hdl back into the
 * object, wraps the raw CMPI pointers and calls the matching virtual, whose default here answers
 * "not supported", so a provider overrides just what it offers. CmpiProviderBase owns the base MI
 * and counts its users under one mutex. cleanupOf lowers that count, and only the call that brings
 * it to zero takes the object out of the base, cleans it up and destroys it.
 */
#include "cmpiwrap/mi.h"

// ---- The provider base ----

CmpiBaseMI* CmpiProviderBase::getBaseMI() const {
    // The lock covers reading the pointer, not its later use. The caller borrows the object, and
    // the pointer dangles once setBaseMI replaces it or the owner returned by releaseBaseMI is
    // destroyed.
    const std::lock_guard lock(mutex_);
    return base_.get();
}

void CmpiProviderBase::setBaseMI(std::unique_ptr<CmpiBaseMI> mi) {
    const std::lock_guard lock(mutex_);
    // Any object held before is destroyed by this assignment, while mutex_ is still locked, so its
    // destructor must not call back into this provider base.
    base_ = std::move(mi);
}

// Moving out leaves base_ null, so a second call returns null and the object can have just one new
// owner. That owner destroys it outside the lock.
std::unique_ptr<CmpiBaseMI> CmpiProviderBase::releaseBaseMI() {
    const std::lock_guard lock(mutex_);
    return std::move(base_);
}

unsigned CmpiProviderBase::incUseCount() {
    const std::lock_guard lock(mutex_);
    return ++use_count_;
}

// Stops at zero because the unsigned count would otherwise wrap to its largest value. A count of 2
// returns 1, then 0, and a further call returns 0 again, so zero means "no users left" and not
// "this call was the last user".
unsigned CmpiProviderBase::decUseCount() {
    const std::lock_guard lock(mutex_);
    if (use_count_ > 0) --use_count_;
    return use_count_;
}

unsigned CmpiProviderBase::useCount() const {
    const std::lock_guard lock(mutex_);
    return use_count_;
}

// ---- The base MI ----

CmpiBaseMI::CmpiBaseMI(const CmpiBroker& broker, const CmpiContext&) : broker_(broker) {}

CmpiBaseMI::~CmpiBaseMI() = default;

CmpiStatus CmpiBaseMI::initialize(const CmpiContext&) { return CmpiStatus(); }

CmpiStatus CmpiBaseMI::cleanup(CmpiContext&) { return CmpiStatus(); }

// Nonzero lets an unforced cleanup go ahead. An override that returns 0 makes cleanupOf refuse,
// except when the termination is forced.
int CmpiBaseMI::isUnloadable() { return 1; }

CMPIStatus CmpiBaseMI::cleanupOf(const void* handle, const CMPIContext* context, CMPIBoolean terminating) noexcept {
    CmpiBaseMI* self = handle == nullptr ? nullptr : of(handle);
    // Without an object there is no broker to make a message string with, so this answer carries
    // the code alone.
    if (self == nullptr) return CmpiStatus(CMPI_RC_ERR_INVALID_HANDLE).c_status(nullptr);
    // The object may be gone when the answer is made: its broker is kept.
    const CMPIBroker* broker = self->broker().c_broker();
    // This function is noexcept, so an exception leaving it would end the process. A thrown
    // CmpiStatus is caught inside to keep its own code and text; other exceptions are left to
    // at_c_boundary.
    const CmpiStatus answer = brenik::at_c_boundary<CmpiOutcomes>([&]() -> CmpiStatus {
        try {
            // A forced termination unloads the module whatever the provider
            // wishes: it must not keep running inside it.
            if (terminating == 0 && self->isUnloadable() == 0) return CmpiStatus(CMPI_RC_ERR_NOT_SUPPORTED);
            CmpiProviderBase* base = self->getProviderBase();
            // The refusal above comes before this decrement, so a refused call leaves the count as
            // it was. With two users, the first cleanup leaves 1 and reports success with the
            // object untouched; the second leaves 0 and goes on to the teardown.
            if (base != nullptr && base->decUseCount() > 0) return CmpiStatus();
            // Ownership moves here before cleanup runs, so the base's object is destroyed when
            // this block is left, even if cleanup throws. It has to outlive the cleanup call
            // below. Without a base, owned is null and nothing is deleted here.
            std::unique_ptr<CmpiBaseMI> owned = base != nullptr ? base->releaseBaseMI() : nullptr;
            self->setProviderBase(nullptr);
            CmpiContext ctx(context);
            return self->cleanup(ctx);
        } catch (const CmpiStatus& thrown) {
            return thrown;
        }
    });
    return answer.c_status(broker);
}

// ---- The instance MI ----

namespace {

CmpiStatus not_supported() { return CmpiStatus(CMPI_RC_ERR_NOT_SUPPORTED); }

}  // namespace

CmpiStatus CmpiInstanceMI::enumInstanceNames(const CmpiContext&, CmpiResult&, const CmpiObjectPath&) {
    return not_supported();
}

CmpiStatus CmpiInstanceMI::enumInstances(const CmpiContext&, CmpiResult&, const CmpiObjectPath&, const char**) {
    return not_supported();
}

CmpiStatus CmpiInstanceMI::getInstance(const CmpiContext&, CmpiResult&, const CmpiObjectPath&, const char**) {
    return not_supported();
}

CmpiStatus CmpiInstanceMI::createInstance(const CmpiContext&, CmpiResult&, const CmpiObjectPath&, const CmpiInstance&) {
    return not_supported();
}

CmpiStatus CmpiInstanceMI::setInstance(const CmpiContext&, CmpiResult&, const CmpiObjectPath&, const CmpiInstance&,
                                       const char**) {
    return not_supported();
}

CmpiStatus CmpiInstanceMI::deleteInstance(const CmpiContext&, CmpiResult&, const CmpiObjectPath&) {
    return not_supported();
}

CmpiStatus CmpiInstanceMI::execQuery(const CmpiContext&, CmpiResult&, const CmpiObjectPath&, const char*, const char*) {
    return not_supported();
}

// The pattern of all the drive functions: a null mi is passed on as a null handle instead of being
// dereferenced. The result is a named local because the virtual takes it by non-const reference,
// while context and path can be temporaries. All these wrappers end with the call, so a provider
// must not keep references to them.
CMPIStatus CmpiInstanceMI::driveEnumInstanceNames(CMPIInstanceMI* mi, const CMPIContext* context,
                                                  const CMPIResult* result, const CMPIObjectPath* path) {
    return drive<CmpiInstanceMI>(mi == nullptr ? nullptr : mi->hdl, [&](CmpiInstanceMI& self) {
        CmpiResult rslt(result);
        return self.enumInstanceNames(CmpiContext(context), rslt, CmpiObjectPath(path));
    });
}

// The property list is handed over as the raw C pointer, null included, so an override has to deal
// with a null list itself.
CMPIStatus CmpiInstanceMI::driveEnumInstances(CMPIInstanceMI* mi, const CMPIContext* context, const CMPIResult* result,
                                              const CMPIObjectPath* path, const char** properties) {
    return drive<CmpiInstanceMI>(mi == nullptr ? nullptr : mi->hdl, [&](CmpiInstanceMI& self) {
        CmpiResult rslt(result);
        return self.enumInstances(CmpiContext(context), rslt, CmpiObjectPath(path), properties);
    });
}

CMPIStatus CmpiInstanceMI::driveGetInstance(CMPIInstanceMI* mi, const CMPIContext* context, const CMPIResult* result,
                                            const CMPIObjectPath* path, const char** properties) {
    return drive<CmpiInstanceMI>(mi == nullptr ? nullptr : mi->hdl, [&](CmpiInstanceMI& self) {
        CmpiResult rslt(result);
        return self.getInstance(CmpiContext(context), rslt, CmpiObjectPath(path), properties);
    });
}

CMPIStatus CmpiInstanceMI::driveCreateInstance(CMPIInstanceMI* mi, const CMPIContext* context, const CMPIResult* result,
                                               const CMPIObjectPath* path, const CMPIInstance* instance) {
    return drive<CmpiInstanceMI>(mi == nullptr ? nullptr : mi->hdl, [&](CmpiInstanceMI& self) {
        CmpiResult rslt(result);
        return self.createInstance(CmpiContext(context), rslt, CmpiObjectPath(path), CmpiInstance(instance));
    });
}

CMPIStatus CmpiInstanceMI::driveSetInstance(CMPIInstanceMI* mi, const CMPIContext* context, const CMPIResult* result,
                                            const CMPIObjectPath* path, const CMPIInstance* instance,
                                            const char** properties) {
    return drive<CmpiInstanceMI>(mi == nullptr ? nullptr : mi->hdl, [&](CmpiInstanceMI& self) {
        CmpiResult rslt(result);
        return self.setInstance(CmpiContext(context), rslt, CmpiObjectPath(path), CmpiInstance(instance), properties);
    });
}

CMPIStatus CmpiInstanceMI::driveDeleteInstance(CMPIInstanceMI* mi, const CMPIContext* context, const CMPIResult* result,
                                               const CMPIObjectPath* path) {
    return drive<CmpiInstanceMI>(mi == nullptr ? nullptr : mi->hdl, [&](CmpiInstanceMI& self) {
        CmpiResult rslt(result);
        return self.deleteInstance(CmpiContext(context), rslt, CmpiObjectPath(path));
    });
}

CMPIStatus CmpiInstanceMI::driveExecQuery(CMPIInstanceMI* mi, const CMPIContext* context, const CMPIResult* result,
                                          const CMPIObjectPath* path, const char* query, const char* language) {
    return drive<CmpiInstanceMI>(mi == nullptr ? nullptr : mi->hdl, [&](CmpiInstanceMI& self) {
        CmpiResult rslt(result);
        // The C entry receives the query before its language, but the virtual takes the language
        // first. Both are const char*, so the compiler would not notice a swap.
        return self.execQuery(CmpiContext(context), rslt, CmpiObjectPath(path), language, query);
    });
}

// ---- The method MI ----

CmpiStatus CmpiMethodMI::invokeMethod(const CmpiContext&, CmpiResult&, const CmpiObjectPath&, const char*,
                                      const CmpiArgs&, CmpiArgs&) {
    return not_supported();
}

CMPIStatus CmpiMethodMI::driveInvokeMethod(CMPIMethodMI* mi, const CMPIContext* context, const CMPIResult* result,
                                           const CMPIObjectPath* path, const char* method, const CMPIArgs* in,
                                           CMPIArgs* out) {
    return drive<CmpiMethodMI>(mi == nullptr ? nullptr : mi->hdl, [&](CmpiMethodMI& self) {
        CmpiResult rslt(result);
        // Output arguments need a named, modifiable wrapper: what the provider sets on it goes
        // through the function table to the caller's own CMPIArgs. The input arguments are passed
        // as a const temporary.
        CmpiArgs outArgs(out);
        return self.invokeMethod(CmpiContext(context), rslt, CmpiObjectPath(path), method, CmpiArgs(in), outArgs);
    });
}
