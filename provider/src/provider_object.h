// The provider object: the one Brenik_Adapter_Provider that both factories
// of the module hand out (an instance and a method interface over one
// object with its use count), its lifecycle, and the requests it serves
// under its locks through the dispatch by CIM class. It also carries the
// association and indication operations of a provider, which no object
// manager reaches: the module exports neither interface.
#pragma once

#include "cmpiwrap/mi.h"
#include "flash_jobs.h"
#include "threads.h"

#include "brenik/timeseam.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

// Indication filters' select expressions: the provider takes them but never
// looks into one.
class CmpiSelectExp;

// Set while an FC or network diagnostic test runs: the inventory is then
// not replaced beneath it.
extern std::atomic<bool> g_bInDiagMode;

// Keeps requests out until the provider's first inventory is complete:
// closed on one thread, opened on another; every taker of the provider's
// lock waits on it first. Open unless closed.
class StartGate {
public:
    void close();
    void open();
    void wait();

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool closed_ = false;
};

class Brenik_Adapter_Provider : public CmpiInstanceMI, public CmpiMethodMI {
public:
    Brenik_Adapter_Provider(const CmpiBroker& broker, const CmpiContext& context);
    ~Brenik_Adapter_Provider() override;

    CmpiStatus enumInstanceNames(const CmpiContext& context, CmpiResult& result, const CmpiObjectPath& path) override;
    CmpiStatus enumInstances(const CmpiContext& context, CmpiResult& result, const CmpiObjectPath& path,
                             const char** properties) override;
    CmpiStatus getInstance(const CmpiContext& context, CmpiResult& result, const CmpiObjectPath& path,
                           const char** properties) override;
    CmpiStatus createInstance(const CmpiContext& context, CmpiResult& result, const CmpiObjectPath& path,
                              const CmpiInstance& instance) override;
    CmpiStatus setInstance(const CmpiContext& context, CmpiResult& result, const CmpiObjectPath& path,
                           const CmpiInstance& instance, const char** properties) override;
    CmpiStatus deleteInstance(const CmpiContext& context, CmpiResult& result, const CmpiObjectPath& path) override;
    CmpiStatus invokeMethod(const CmpiContext& context, CmpiResult& result, const CmpiObjectPath& path,
                            const char* method, const CmpiArgs& in, CmpiArgs& out) override;

    // A second initialize only waits 2 seconds.
    CmpiStatus initialize(const CmpiContext& context) override;
    CmpiStatus cleanup(CmpiContext& context) override;
    // 0 stays loaded, non-zero consents; from release 5.5 on the answer is
    // the status CMPI_RC_NEVER_UNLOAD, thrown. With MemoryTracing on, an
    // initialised provider cleans itself up and consents.
    int isUnloadable() override;

    // Associations: no class has associated classes, so each answers an
    // empty, finished result.
    CmpiStatus associators(const CmpiContext& context, CmpiResult& result, const CmpiObjectPath& path,
                           const char* assocClass, const char* resultClass, const char* role, const char* resultRole,
                           const char** properties);
    CmpiStatus associatorNames(const CmpiContext& context, CmpiResult& result, const CmpiObjectPath& path,
                               const char* assocClass, const char* resultClass, const char* role,
                               const char* resultRole);
    CmpiStatus references(const CmpiContext& context, CmpiResult& result, const CmpiObjectPath& path,
                          const char* resultClass, const char* role, const char** properties);
    CmpiStatus referenceNames(const CmpiContext& context, CmpiResult& result, const CmpiObjectPath& path,
                              const char* resultClass, const char* role);

    // Indications: the filters are only counted.
    CmpiStatus authorizeFilter(const CmpiContext& context, CmpiResult& result, const CmpiSelectExp* filter,
                               const char* className, const CmpiObjectPath& path, const char* owner);
    CmpiStatus mustPoll(const CmpiContext& context, CmpiResult& result, const CmpiSelectExp* filter,
                        const char* className, const CmpiObjectPath& path);
    CmpiStatus activateFilter(const CmpiContext& context, CmpiResult& result, const CmpiSelectExp* filter,
                              const char* className, const CmpiObjectPath& path, bool firstActivation);
    CmpiStatus deActivateFilter(const CmpiContext& context, CmpiResult& result, const CmpiSelectExp* filter,
                                const char* className, const CmpiObjectPath& path, bool lastActivation);
    CmpiStatus enableIndications(const CmpiContext& context);
    CmpiStatus disableIndications(const CmpiContext& context);

    // Start and end of what the provider runs of the adapter API.
    void initializeAgent();
    void cleanupAgent();
    // Kept for the FC start-up's place in the log; they start nothing.
    void initializeFC();
    void cleanupFC();

    // The polling thread: started once, stopped and joined (polling.cpp).
    void startPollingLoop(const CmpiContext& context);
    void stopPollingLoop();
    // LinkStatusPollIntervalSeconds of the properties file.
    std::int32_t GetPollingInterval() const;

    bool initialised() const { return initialised_.load(); }
    bool polling() const { return polling_.load(); }
    // The provider's own threads; every clean-up joins them.
    provider::ThreadRegistry& threads() { return threads_; }
    // The flash-update jobs, their map and the adapters' flash flags.
    provider::FlashJobs& flash_jobs() { return flash_jobs_; }
    std::size_t running_flash_jobs() const { return flash_jobs_.running(); }

    // What the provider's polling thread receives: the broker, the context
    // the broker prepared for a thread of the provider (null when the
    // broker has no thread attachment: the thread then runs unattached),
    // the provider.
    struct PollingContext {
        CmpiBroker broker;
        std::unique_ptr<CmpiContext> prepared;
        Brenik_Adapter_Provider* provider;
    };

    // Active indication filters and whether indications are on.
    static std::atomic<std::int32_t> m_numSubscriptions;
    static std::atomic<bool> m_bIndicationEnabled;
    // Source class and associated class.
    struct AssocRow {
        const char* source;
        const char* associated;
    };
    static const std::span<const AssocRow> m_assocLookupTable;
    static const std::size_t m_assocLookupTableSize;

private:
    friend void AdapterPollingLoop(PollingContext* context);

    // The start gate, then provider_lock.
    std::unique_lock<std::mutex> lock_requests();
    // Serves a request under the start gate and provider_lock; a provider
    // whose polling thread could not be started serves none.
    template <class Serve>
    CmpiStatus serve_request(Serve&& serve);
    CmpiStatus serve_association(const char* operation, CmpiResult& result, const CmpiObjectPath& path,
                                 const char* givenClass);
    CmpiStatus associate(const char* operation, CmpiResult& result, const CmpiObjectPath& path,
                         const char* givenClass);

    // One request at a time, and the swap of the adapter list; setInstance
    // and invokeMethod hold provider_write_lock too (taken second), which
    // keeps them apart from a rebuild of the backup list.
    std::mutex provider_lock;
    std::mutex provider_write_lock;
    std::mutex enable_indications_mutex;
    StartGate start_gate_;
    std::atomic<bool> initialised_{false};
    // Set once allocation tracing has consented to the unload: the object
    // manager then cleans up each interface, and every one must be told
    // yes, the last one ending the object.
    std::atomic<bool> unload_consented_{false};

    PollingContext polling_context_;

    // The polling thread (polling.cpp): its flag and id, and what it shares
    // with its stopper under the poll mutex.
    // False when a NIC core dump began while the backup list was built:
    // the tree it holds is kept and the change stays pending.
    bool rebuild_inventory();
    bool stop_requested();
    void report_thread_ended();
    std::atomic<bool> polling_{false};
    std::optional<provider::ThreadRegistry::Id> polling_thread_;
    std::mutex poll_mutex_;
    std::condition_variable poll_ended_;
    bool thread_ended_ = false;
    bool stop_requested_ = false;
    brenik::timeseam::Sleeper poll_sleeper_;
    // The polling thread could not be started: the first inventory never
    // comes, and requests are refused until the provider is loaded anew.
    std::atomic<bool> start_failed_{false};

    // Its job threads are threads_' own, joined before it goes.
    provider::FlashJobs flash_jobs_{threads_};

    // Last: joins what is left before any other member goes.
    provider::ThreadRegistry threads_;
};

// The module's provider base: its one object and the use count both
// factories share.
extern CmpiProviderBase baseBrenik_Adapter_Provider;

CMPI_EXTERN_C CMPIInstanceMI* Brenik_Adapter_Provider_Create_InstanceMI(const CMPIBroker* broker,
                                                                        const CMPIContext* context, CMPIStatus* rc);
CMPI_EXTERN_C CMPIMethodMI* Brenik_Adapter_Provider_Create_MethodMI(const CMPIBroker* broker,
                                                                    const CMPIContext* context, CMPIStatus* rc);
