// A provider's management interfaces in C++. The object manager calls the
// C drivers of a static MI record (a handle and a table); the record's
// handle is the provider's one object, a CmpiBaseMI that is both an
// instance and a method MI. The drivers answer through one C boundary:
// a CmpiStatus a handler throws is the answer, an allocation failure or any
// other exception CMPI_RC_ERR_FAILED.
//
//   class MyProvider : public CmpiInstanceMI, public CmpiMethodMI { ... };
//   static CmpiProviderBase base;
//   static CMPIInstanceMI record = {nullptr, nullptr};
//   static const CMPIInstanceMIFT table = CmpiInstanceMI::table("instanceMy");
//   CMPI_EXTERN_C CMPIInstanceMI* My_Create_InstanceMI(const CMPIBroker* b, const CMPIContext* c, CMPIStatus* rc) {
//       return cmpiwrap::create_mi<MyProvider>(base, record, table, b, c, rc);
//   }
#pragma once

#include "cmpiwrap/broker.h"

#include "brenik/c_boundary.h"

#include <memory>
#include <mutex>

class CmpiBaseMI;

// The one base object of a provider module and how many MI records hand it
// out; shared by the module's factories.
class CmpiProviderBase {
public:
    CmpiBaseMI* getBaseMI() const;
    void setBaseMI(std::unique_ptr<CmpiBaseMI> mi);
    // Unlinks the base object; its owner is the caller.
    std::unique_ptr<CmpiBaseMI> releaseBaseMI();
    unsigned incUseCount();
    unsigned decUseCount();
    unsigned useCount() const;
    // Held by the factories while they make or link the object.
    std::mutex& factoryLock() { return factory_lock_; }

private:
    mutable std::mutex mutex_;
    std::mutex factory_lock_;
    std::unique_ptr<CmpiBaseMI> base_;
    unsigned use_count_ = 0;
};

class CmpiBaseMI {
public:
    CmpiBaseMI(const CmpiBroker& broker, const CmpiContext& context);
    CmpiBaseMI(const CmpiBaseMI&) = delete;
    CmpiBaseMI& operator=(const CmpiBaseMI&) = delete;
    virtual ~CmpiBaseMI();

    virtual CmpiStatus initialize(const CmpiContext& context);
    virtual CmpiStatus cleanup(CmpiContext& context);
    // 0 asks to stay loaded; anything else consents to an unload. A
    // provider may clean itself up here before it consents.
    virtual int isUnloadable();

    CmpiProviderBase* getProviderBase() const { return provider_base_; }
    void setProviderBase(CmpiProviderBase* base) { provider_base_ = base; }
    const CmpiBroker& broker() const { return broker_; }

    // The clean-up entry of every MI record: a provider that consents (or a
    // forced termination) gives up one use; the last one cleans the object
    // up and deletes it. A refusal answers CMPI_RC_ERR_NOT_SUPPORTED.
    template <class Record>
    static CMPIStatus driveBaseCleanup(Record* mi, const CMPIContext* context, CMPIBoolean terminating);

protected:
    // The object an MI record's handle names, or null.
    static CmpiBaseMI* of(const void* handle) { return static_cast<CmpiBaseMI*>(const_cast<void*>(handle)); }

    // Runs a driver's body on the object of `handle` as `Self`, at the C
    // boundary; an unknown handle answers CMPI_RC_ERR_INVALID_HANDLE.
    template <class Self, class Body>
    static CMPIStatus drive(const void* handle, Body&& body) noexcept;

private:
    static CMPIStatus cleanupOf(const void* handle, const CMPIContext* context, CMPIBoolean terminating) noexcept;

    CmpiBroker broker_;
    CmpiProviderBase* provider_base_ = nullptr;
};

class CmpiInstanceMI : virtual public CmpiBaseMI {
public:
    CmpiInstanceMI(const CmpiBroker& broker, const CmpiContext& context) : CmpiBaseMI(broker, context) {}

    // Every operation answers CMPI_RC_ERR_NOT_SUPPORTED unless the provider
    // serves it.
    virtual CmpiStatus enumInstanceNames(const CmpiContext& context, CmpiResult& result, const CmpiObjectPath& path);
    virtual CmpiStatus enumInstances(const CmpiContext& context, CmpiResult& result, const CmpiObjectPath& path,
                                     const char** properties);
    virtual CmpiStatus getInstance(const CmpiContext& context, CmpiResult& result, const CmpiObjectPath& path,
                                   const char** properties);
    virtual CmpiStatus createInstance(const CmpiContext& context, CmpiResult& result, const CmpiObjectPath& path,
                                      const CmpiInstance& instance);
    virtual CmpiStatus setInstance(const CmpiContext& context, CmpiResult& result, const CmpiObjectPath& path,
                                   const CmpiInstance& instance, const char** properties);
    virtual CmpiStatus deleteInstance(const CmpiContext& context, CmpiResult& result, const CmpiObjectPath& path);
    virtual CmpiStatus execQuery(const CmpiContext& context, CmpiResult& result, const CmpiObjectPath& path,
                                 const char* language, const char* query);

    static CMPIStatus driveEnumInstanceNames(CMPIInstanceMI* mi, const CMPIContext* context, const CMPIResult* result,
                                             const CMPIObjectPath* path);
    static CMPIStatus driveEnumInstances(CMPIInstanceMI* mi, const CMPIContext* context, const CMPIResult* result,
                                         const CMPIObjectPath* path, const char** properties);
    static CMPIStatus driveGetInstance(CMPIInstanceMI* mi, const CMPIContext* context, const CMPIResult* result,
                                       const CMPIObjectPath* path, const char** properties);
    static CMPIStatus driveCreateInstance(CMPIInstanceMI* mi, const CMPIContext* context, const CMPIResult* result,
                                          const CMPIObjectPath* path, const CMPIInstance* instance);
    static CMPIStatus driveSetInstance(CMPIInstanceMI* mi, const CMPIContext* context, const CMPIResult* result,
                                       const CMPIObjectPath* path, const CMPIInstance* instance,
                                       const char** properties);
    static CMPIStatus driveDeleteInstance(CMPIInstanceMI* mi, const CMPIContext* context, const CMPIResult* result,
                                          const CMPIObjectPath* path);
    static CMPIStatus driveExecQuery(CMPIInstanceMI* mi, const CMPIContext* context, const CMPIResult* result,
                                     const CMPIObjectPath* path, const char* query, const char* language);

    // The table of an instance MI record: versions of this interface level,
    // the name, the base clean-up and these drivers.
    static constexpr CMPIInstanceMIFT table(const char* name) {
        return {CMPICurrentVersion,
                CMPICurrentVersion,
                name,
                driveBaseCleanup<CMPIInstanceMI>,
                driveEnumInstanceNames,
                driveEnumInstances,
                driveGetInstance,
                driveCreateInstance,
                driveSetInstance,
                driveDeleteInstance,
                driveExecQuery};
    }
};

class CmpiMethodMI : virtual public CmpiBaseMI {
public:
    CmpiMethodMI(const CmpiBroker& broker, const CmpiContext& context) : CmpiBaseMI(broker, context) {}

    virtual CmpiStatus invokeMethod(const CmpiContext& context, CmpiResult& result, const CmpiObjectPath& path,
                                    const char* method, const CmpiArgs& in, CmpiArgs& out);

    static CMPIStatus driveInvokeMethod(CMPIMethodMI* mi, const CMPIContext* context, const CMPIResult* result,
                                        const CMPIObjectPath* path, const char* method, const CMPIArgs* in,
                                        CMPIArgs* out);

    static constexpr CMPIMethodMIFT table(const char* name) {
        return {CMPICurrentVersion, CMPICurrentVersion, name, driveBaseCleanup<CMPIMethodMI>, driveInvokeMethod};
    }
};

template <class Record>
CMPIStatus CmpiBaseMI::driveBaseCleanup(Record* mi, const CMPIContext* context, CMPIBoolean terminating) {
    return cleanupOf(mi == nullptr ? nullptr : mi->hdl, context, terminating);
}

template <class Self, class Body>
CMPIStatus CmpiBaseMI::drive(const void* handle, Body&& body) noexcept {
    Self* self = handle == nullptr ? nullptr : dynamic_cast<Self*>(of(handle));
    if (self == nullptr) return CmpiStatus(CMPI_RC_ERR_INVALID_HANDLE).c_status(nullptr);
    const CmpiStatus answer = brenik::at_c_boundary<CmpiOutcomes>([&]() -> CmpiStatus {
        try {
            return body(*self);
        } catch (const CmpiStatus& thrown) {
            return thrown;
        }
    });
    return answer.c_status(self->broker().c_broker());
}

namespace cmpiwrap {

// One factory of a provider module: puts the table into the record, makes
// the module's one object on the first call (constructed from the broker
// and the context, linked to the provider base, initialised), hands it out
// as the record's handle and counts the use. The status out is set OK; a
// provider that cannot be made answers null with CMPI_RC_ERR_FAILED.
template <class Provider, class Record, class Table>
Record* create_mi(CmpiProviderBase& base, Record& record, const Table& table, const CMPIBroker* broker,
                  const CMPIContext* context, CMPIStatus* rc) noexcept {
    const CmpiStatus status = brenik::at_c_boundary<CmpiOutcomes>([&]() -> CmpiStatus {
        try {
            const std::lock_guard lock(base.factoryLock());
            record.ft = &table;
            if (base.getBaseMI() == nullptr) {
                auto made = std::make_unique<Provider>(CmpiBroker(broker), CmpiContext(context));
                made->setProviderBase(&base);
                made->initialize(CmpiContext(context));
                base.setBaseMI(std::move(made));
            }
            record.hdl = base.getBaseMI();
            base.incUseCount();
            return CmpiStatus();
        } catch (const CmpiStatus& thrown) {
            return thrown;
        }
    });
    if (rc != nullptr) *rc = status.c_status(broker);
    return status.ok() ? &record : nullptr;
}

}  // namespace cmpiwrap
