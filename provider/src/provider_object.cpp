/*
 * Implements the provider object that the CMPI broker calls: its start and clean-up, its requests
 * and its indication switches. The factories at the end create it for the instance and method
 * interfaces; initialize then closes the start gate and starts the polling loop. Instance
 * requests, method calls and associations pass through serve_request, which waits for the gate,
 * takes provider_lock and refuses service if the start failed, so they run one at a time. Clean-up
 * runs in the opposite direction: polling stops first, then jobs and threads end, and last the
 * libraries are released under the same lock.
 */
#include "provider_object.h"

#include "class_handlers.h"
#include "dispatch.h"
#include "fc_port_list.h"
#include "fc_scm_stats.h"
#include "iscsi_port.h"
#include "fc_port_methods.h"
#include "network_tests.h"
#include "nic_dump_block.h"
#include "nic_ethernet_port_methods.h"
#include "polling.h"
#include "properties.h"
#include "provider_log.h"
#include "qos_loader.h"
#include "server_class.h"

#include "morix/morix_api.h"

#include "brenik/timeseam.h"

#include <chrono>
#include <mcheck.h>

// Handed to create_mi by both factories, so the instance and the method interface share one base.
CmpiProviderBase baseBrenik_Adapter_Provider;

std::atomic<bool> g_bInDiagMode{false};
// Stops the build if the atomic flag ever takes more than one byte.
static_assert(sizeof(g_bInDiagMode) == 1, "the diagnostic-mode flag is one byte");

std::atomic<std::int32_t> Brenik_Adapter_Provider::m_numSubscriptions{0};
std::atomic<bool> Brenik_Adapter_Provider::m_bIndicationEnabled{false};
// The table has no rows and its size is 0, so associated_class finds nothing for any class. The
// span and the size are separate values: rows added here need the size changed as well.
const std::span<const Brenik_Adapter_Provider::AssocRow> Brenik_Adapter_Provider::m_assocLookupTable{};
const std::size_t Brenik_Adapter_Provider::m_assocLookupTableSize = 0;

namespace {

using Log = Brenik_NIC_Utils;

// One record and one function table per interface kind; each factory passes its own pair to
// create_mi.
CMPIInstanceMI g_instance_record{nullptr, nullptr};
CMPIMethodMI g_method_record{nullptr, nullptr};
constexpr CMPIInstanceMIFT kInstanceTable = CmpiInstanceMI::table("instanceBrenik_Adapter_Provider");
constexpr CMPIMethodMIFT kMethodTable = CmpiMethodMI::table("methodBrenik_Adapter_Provider");

// How long a repeated initialize call pauses before it reports success.
constexpr std::chrono::seconds kRepeatedInitializeWait{2};
// What every request answers once the polling thread could not be started.
constexpr const char* kNotInitialized = "Brenik_Adapter_Provider is not initialized";

bool memory_tracing() { return Brenik_NIC_Properties::instance().MemoryTracing; }

// Passing null for %s is undefined in printf formatting, so the log gets a word instead.
const char* text_or_null(const char* text) { return text == nullptr ? "NULL" : text; }

// The class associated with `className`, or the given class; with no row
// in the table nothing is associated.
const char* associated_class(const std::string& className, const char* givenClass) {
    for (const auto& row : Brenik_Adapter_Provider::m_assocLookupTable)
        if (provider::equal_ignoring_case(row.source, className)) return row.associated;
    // With a size of 0 the answer is null even when the caller named a class. The given class is
    // returned only if the size is not 0 and no row matches.
    return Brenik_Adapter_Provider::m_assocLookupTableSize == 0 ? nullptr : givenClass;
}

}  // namespace

// ---- The start gate ----

void StartGate::close() {
    const std::lock_guard lock(mutex_);
    closed_ = true;
}

// Clears the flag under the mutex, so a waiter cannot miss the change between its test and its
// sleep. The notification follows after the mutex is free, so woken threads need not wait for this
// one.
void StartGate::open() {
    {
        const std::lock_guard lock(mutex_);
        closed_ = false;
    }
    opened_.notify_all();
}

void StartGate::wait() {
    std::unique_lock lock(mutex_);
    // The condition is tested before sleeping and after each wake-up: an open gate lets the caller
    // through at once, and a spurious wake-up sends it back to sleep.
    opened_.wait(lock, [&] { return !closed_; });
}

// ---- Construction and lifecycle ----

Brenik_Adapter_Provider::Brenik_Adapter_Provider(const CmpiBroker& broker, const CmpiContext& context)
    : CmpiBaseMI(broker, context),
      CmpiInstanceMI(broker, context),
      CmpiMethodMI(broker, context),
      polling_context_{broker, std::make_unique<CmpiContext>(broker.prepareAttachThread(context)), this} {
    gGetOstrafeCoreDumpThreadArgs.state = kCoreDumpNotRun;
    // Must come before the first DebugPrint, which would otherwise find no log name and drop its
    // line.
    Brenik_NIC_Utils::InitializeLogFile();
    Log::DebugPrint("Brenik_Adapter_Provider constructor was called");
}

// Stops the agent here only if memory tracing is on and no earlier clean-up has cleared
// initialised_. In either case the running flash jobs are waited for before the object goes away.
Brenik_Adapter_Provider::~Brenik_Adapter_Provider() {
    Log::DebugPrint("Brenik_Adapter_Provider destructor was called");
    if (memory_tracing() && initialised_.load()) {
        Log::DebugPrint("Brenik_Adapter_Provider destructor - about to call stopPollingLoop()");
        stopPollingLoop();
        Log::DebugPrint("Brenik_Adapter_Provider destructor - after the call to stopPollingLoop()");
        Log::DebugPrint("Brenik_Adapter_Provider destructor - about to call cleanupAgent()");
        cleanupAgent();
        Log::DebugPrint("Brenik_Adapter_Provider destructor - after the call to cleanupAgent()");
        initialised_ = false;
    }
    // Running jobs still write their outcome into the map: it is emptied
    // once every job thread has ended.
    flash_jobs_.wait_for_running_jobs();
    flash_jobs_.clear();
    Brenik_Adapter_Provider* self = this;
    // Clears the global pointer only if it still refers to this object, so a different provider
    // registered there stays. A failed exchange overwrites its first argument, hence the local
    // copy of this.
    g_Brenik_Adapter_Provider.compare_exchange_strong(self, nullptr);
    Log::DebugPrint("Brenik_Adapter_Provider destructor complete");
}

CmpiStatus Brenik_Adapter_Provider::initialize(const CmpiContext& context) {
    Log::DebugPrint("***** Brenik_Adapter_Provider initialize was called\n");
    // The exchange lets exactly one caller do the start, even if two arrive together. The others
    // pause two seconds and report success without checking how the start went; their requests
    // still have to pass the start gate. After a clean-up the flag is false again and a new start
    // is possible.
    if (initialised_.exchange(true)) {
        Log::DebugPrint("***** Brenik_Adapter_Provider already initialized provider\n");
        brenik::timeseam::sleep_for(kRepeatedInitializeWait);
        return CmpiStatus();
    }
    Log::DebugPrint("***** Brenik_Adapter_Provider initializing....\n");
    // Closes the gate before the polling loop is started; in the other order, a gate already
    // opened by the start could be closed again and hold up requests.
    initializeAgent();
    startPollingLoop(context);
    Log::DebugPrint("***** Brenik_Adapter_Provider initialize done\n");
    return CmpiStatus();
}

void Brenik_Adapter_Provider::initializeAgent() {
    Log::DebugPrint("Entering initializeAgent\n");
    // glibc's mtrace records allocations only if the environment variable MALLOC_TRACE names a
    // file. It comes before the rest of the start so that those allocations are recorded too.
    if (memory_tracing()) ::mtrace();
    // From here on lock_requests blocks its callers until the gate is opened.
    start_gate_.close();
    buildComputerSystem(hostName_ComputerSystem, hostNameType_ComputerSystem);
    Log::DebugPrint("Exiting initializeAgent\n");
}

// Every path here has stopped the polling thread; the provider's other
// threads end too before the adapter API stops beneath them. A flash job
// cannot be cut short: clean-up waits for it.
void Brenik_Adapter_Provider::cleanupAgent() {
    // Both waits come before the request lock is taken, so a job or thread that needs that lock to
    // finish can still get it.
    flash_jobs_.wait_for_running_jobs();
    threads_.stop_and_join_all();
    {
        // Waits for the start gate as well as for the running request, so clean-up cannot go on
        // while the gate is closed. Holding the lock keeps requests served through serve_request
        // out while the state below is released.
        const auto lock = lock_requests();
        // A port test runs inside the NIC library until it is released: it
        // must not outlive the library unloaded below.
        gEthernet_Port_DiagTest.ReleaseAtCleanup();
        // Its thread was stopped and joined with the others above.
        giSCSI_Loopback_DiagTest.ReleaseAtCleanup();
        removeFCPortList();
        // The congestion list is the unified API's: released before it stops.
        gFC_Port_SCMStats.ResetToDefaultSettings(nullptr);
        provider::fcport::reset_dump_state();
        provider::fcport::reset_upload_state();
        provider::nic::reset_method_state();
        provider::iscsi::reset_method_state();
        CleanupTovek();
        MORIX_Uninitialize();
    }
    // Ends the trace begun in initializeAgent, after the releases above, so that their frees are
    // recorded as well.
    if (memory_tracing()) ::muntrace();
}

// May be called more than once: after the first clean-up initialised_ is false, and later calls
// only write their log lines. The polling loop has to stop before cleanupAgent, which relies on
// that.
CmpiStatus Brenik_Adapter_Provider::cleanup(CmpiContext&) {
    Log::DebugPrint("***** Brenik_Adapter_Provider cleanup starts\n");
    if (initialised_.load()) {
        stopPollingLoop();
        cleanupAgent();
        initialised_ = false;
    }
    Log::DebugPrint("***** Brenik_Adapter_Provider cleanup done\n");
    return CmpiStatus();
}

// Has two modes. With memory tracing on and the agent started, it cleans up and returns 1.
// Otherwise the host's release decides: "5.5.0" or "6.7.0" throws a never-unload status, "5.1.0"
// returns the never-unload code, and an older or unknown release returns 0.
int Brenik_Adapter_Provider::isUnloadable() {
    Log::DebugPrint("Brenik_Adapter_Provider isUnloadable was called\n");
    // The second flag keeps later calls in this branch once the first has cleared initialised_;
    // without it the next interface to ask would get the answer by host release.
    if (memory_tracing() && (initialised_.load() || unload_consented_.load())) {
        // Each interface's clean-up gives up its own use, and the last one
        // ends the object. Giving up the other interfaces' uses here too
        // would end the object under the object manager, which still
        // cleans up the next interface through it.
        unload_consented_ = true;
        // Only the first call finds the agent running and stops it; the calls that follow just
        // return 1.
        if (initialised_.load()) {
            Log::DebugPrint("decCount = %d\n", 1);
            stopPollingLoop();
            cleanupAgent();
            initialised_ = false;
        }
        return 1;
    }
    const int release = provider::IsESX5OrAbove();
    // Covers both 2 and 3, though the log line names only 2. The status is thrown because the
    // return type is a plain int, so a caller has to expect an exception here.
    if (release >= 2) {
        Log::DebugPrint("IsESX5OrAbove() returned 2 - ESX50OrAbove");
        throw CmpiStatus(CMPI_RC_NEVER_UNLOAD, "");
    }
    if (release == 1) {
        Log::DebugPrint("IsESX5OrAbove() returned 1 - ESX50OrAbove");
        return CMPI_RC_NEVER_UNLOAD;
    }
    Log::DebugPrint("IsESX5OrAbove() returned 0 - NOT ESX50OrAbove");
    return 0;
}

void Brenik_Adapter_Provider::initializeFC() {
    Log::DebugPrint("Entering initializeFC");
    Log::DebugPrint("Calling initFCCore()...");
    const std::time_t started = brenik::timeseam::now();
    const std::time_t ended = brenik::timeseam::now();
    Log::DebugPrint("Brenik_Adapter_Provider::time taken to initialize FC devices: %.0f seconds.",
                    std::difftime(ended, started));
    Log::DebugPrint("Exiting  initializeFC");
}

void Brenik_Adapter_Provider::cleanupFC() { Log::DebugPrint("In cleanupFC provider call"); }

// Waits for the gate before locking; in the other order a request would hold provider_lock while
// it waits, and block whoever needs that lock to finish the start. The lock moves to the caller
// and lasts as long as the caller keeps the returned object, so ignoring the result would release
// it at once.
std::unique_lock<std::mutex> Brenik_Adapter_Provider::lock_requests() {
    start_gate_.wait();
    return std::unique_lock(provider_lock);
}

// Holds provider_lock for the whole run of serve. Code called from serve must not call
// lock_requests again in the same thread, as the mutex is not recursive.
template <class Serve>
CmpiStatus Brenik_Adapter_Provider::serve_request(Serve&& serve) {
    const auto lock = lock_requests();
    // Read only after the gate has opened; earlier, the outcome of the start may not be known yet.
    if (start_failed_.load()) return CmpiStatus(CMPI_RC_ERR_FAILED, kNotInitialized);
    return serve();
}

// ---- Requests ----

CmpiStatus Brenik_Adapter_Provider::enumInstanceNames(const CmpiContext& context, CmpiResult& result,
                                                      const CmpiObjectPath& path) {
    // The lambda captures by reference, which holds because serve_request runs it before returning
    // and does not store it.
    return serve_request([&] { return provider::dispatch::enumInstanceNames(broker(), context, result, path); });
}

CmpiStatus Brenik_Adapter_Provider::enumInstances(const CmpiContext& context, CmpiResult& result,
                                                  const CmpiObjectPath& path, const char** properties) {
    return serve_request(
        [&] { return provider::dispatch::enumInstances(broker(), context, result, path, properties); });
}

CmpiStatus Brenik_Adapter_Provider::getInstance(const CmpiContext& context, CmpiResult& result,
                                                const CmpiObjectPath& path, const char** properties) {
    return serve_request([&] { return provider::dispatch::getInstance(broker(), context, result, path, properties); });
}

CmpiStatus Brenik_Adapter_Provider::createInstance(const CmpiContext&, CmpiResult&, const CmpiObjectPath&,
                                                   const CmpiInstance&) {
    Log::DebugPrint("Brenik_Adapter_Provider createInstance was called but NOT SUPPORTED\n");
    // Answers at once, without the gate or the lock, so it works even during the start.
    return CmpiStatus(CMPI_RC_ERR_NOT_SUPPORTED, "Brenik_Adapter_Provider cannot create");
}

CmpiStatus Brenik_Adapter_Provider::setInstance(const CmpiContext& context, CmpiResult& result,
                                                const CmpiObjectPath& path, const CmpiInstance& instance,
                                                const char** properties) {
    Log::DebugPrint("Brenik_Adapter_Provider setInstance was called.\n");
    return serve_request([&] {
        // Taken inside provider_lock. Code that needs both mutexes has to keep this order, or two
        // threads could block each other.
        const std::lock_guard write_lock(provider_write_lock);
        return provider::dispatch::setInstance(broker(), context, result, path, instance, properties);
    });
}

CmpiStatus Brenik_Adapter_Provider::deleteInstance(const CmpiContext&, CmpiResult&, const CmpiObjectPath&) {
    Log::DebugPrint("Brenik_Adapter_Provider deleteInstance was called but NOT SUPPORTED\n");
    return CmpiStatus(CMPI_RC_ERR_NOT_SUPPORTED, "Brenik_Adapter_Provider cannot delete");
}

CmpiStatus Brenik_Adapter_Provider::invokeMethod(const CmpiContext& context, CmpiResult& result,
                                                 const CmpiObjectPath& path, const char* method, const CmpiArgs& in,
                                                 CmpiArgs& out) {
    return serve_request([&] {
        // A method can change state just as setInstance can, so it takes the same second lock in
        // the same order.
        const std::lock_guard write_lock(provider_write_lock);
        return provider::dispatch::invokeMethod(broker(), context, result, path, method, in, out);
    });
}

// ---- Associations ----

CmpiStatus Brenik_Adapter_Provider::serve_association(const char* operation, CmpiResult& result,
                                                      const CmpiObjectPath& path, const char* givenClass) {
    return serve_request([&] { return associate(operation, result, path, givenClass); });
}

// Runs under the request lock through serve_association. It reads the class name, logs what the
// table gives for it and ends the result without adding an object, so a readable path yields an
// empty but successful answer.
CmpiStatus Brenik_Adapter_Provider::associate(const char* operation, CmpiResult& result, const CmpiObjectPath& path,
                                              const char* givenClass) {
    CmpiStatus failed;
    const auto class_name = provider::read_class_name(path, failed);
    if (!class_name) {
        Log::LogError("Brenik_Adapter_Provider: Error getting ClassName %s", operation);
        // The result is ended on the error path too, before the failure status goes back.
        result.returnDone();
        return CmpiStatus(CMPI_RC_ERR_FAILED, "Error retrieving Class Name from CIMObjectPath.");
    }
    Log::DebugPrint("Brenik_Adapter_Provider %s: classname = %s, class = %s", operation, class_name->c_str(),
                    text_or_null(givenClass));
    // The looked-up class goes to the log only. With the empty table it is null and this line is
    // not written.
    if (const char* associated = associated_class(*class_name, givenClass))
        Log::DebugPrint("Brenik_Adapter_Provider %s: associated class = %s", operation, associated);
    result.returnDone();
    return CmpiStatus();
}

CmpiStatus Brenik_Adapter_Provider::associators(const CmpiContext&, CmpiResult& result, const CmpiObjectPath& path,
                                                const char* assocClass, const char*, const char*, const char*,
                                                const char**) {
    // The association class takes the role of the given class; references and referenceNames pass
    // their result class instead. The remaining filters are ignored.
    return serve_association("associators", result, path, assocClass);
}

CmpiStatus Brenik_Adapter_Provider::associatorNames(const CmpiContext&, CmpiResult& result,
                                                    const CmpiObjectPath& path, const char* assocClass, const char*,
                                                    const char*, const char*) {
    return serve_association("associatorNames", result, path, assocClass);
}

CmpiStatus Brenik_Adapter_Provider::references(const CmpiContext&, CmpiResult& result, const CmpiObjectPath& path,
                                               const char* resultClass, const char*, const char**) {
    return serve_association("references", result, path, resultClass);
}

CmpiStatus Brenik_Adapter_Provider::referenceNames(const CmpiContext&, CmpiResult& result, const CmpiObjectPath& path,
                                                   const char* resultClass, const char*) {
    return serve_association("referenceNames", result, path, resultClass);
}

// ---- Indications ----

CmpiStatus Brenik_Adapter_Provider::authorizeFilter(const CmpiContext&, CmpiResult&, const CmpiSelectExp*,
                                                    const char*, const CmpiObjectPath&, const char*) {
    // Accepts each filter without looking at it.
    return CmpiStatus();
}

CmpiStatus Brenik_Adapter_Provider::mustPoll(const CmpiContext&, CmpiResult&, const CmpiSelectExp*, const char*,
                                             const CmpiObjectPath&) {
    return CmpiStatus();
}

CmpiStatus Brenik_Adapter_Provider::activateFilter(const CmpiContext&, CmpiResult&, const CmpiSelectExp*,
                                                   const char*, const CmpiObjectPath&, bool) {
    // Switched on before the count goes up, so a thread that already sees the new count also sees
    // indications enabled.
    m_bIndicationEnabled = true;
    // Keeps the value this call produced; reading the counter again for the log could show another
    // thread's change.
    const std::int32_t count = ++m_numSubscriptions;
    Log::DebugPrint("Number of subscriptions is: %d\n", count);
    return CmpiStatus();
}

CmpiStatus Brenik_Adapter_Provider::deActivateFilter(const CmpiContext&, CmpiResult&, const CmpiSelectExp*,
                                                     const char*, const CmpiObjectPath&, bool) {
    // fetch_sub returns the count before the decrement, so 1 marks the last subscription. With two
    // active, the first call gets 2 and leaves indications on, and the second gets 1 and switches
    // them off.
    const std::int32_t before = m_numSubscriptions.fetch_sub(1);
    Log::DebugPrint("Number of subscriptions still available is: %d\n", before);
    if (before == 1) m_bIndicationEnabled = false;
    return CmpiStatus();
}

CmpiStatus Brenik_Adapter_Provider::enableIndications(const CmpiContext&) {
    const std::lock_guard lock(enable_indications_mutex);
    // Sets the flag without touching the subscription count, so indications can be on with no
    // filter active.
    m_bIndicationEnabled = true;
    Log::DebugPrint("enableIndications: Indication enabled\n");
    return CmpiStatus();
}

CmpiStatus Brenik_Adapter_Provider::disableIndications(const CmpiContext&) {
    // Leaves the count as it is: active filters stay counted, and the next activateFilter or
    // enableIndications switches indications on again.
    m_bIndicationEnabled = false;
    Log::DebugPrint("disableIndications:Indications disabled\n");
    return CmpiStatus();
}

// ---- The factories ----

CMPIInstanceMI* Brenik_Adapter_Provider_Create_InstanceMI(const CMPIBroker* broker, const CMPIContext* context,
                                                          CMPIStatus* rc) {
    // Differs from the method factory only in the record and table it passes. Both name the same
    // base, so changes to how the object is created should be made in the two together.
    return cmpiwrap::create_mi<Brenik_Adapter_Provider>(baseBrenik_Adapter_Provider, g_instance_record, kInstanceTable,
                                                        broker, context, rc);
}

CMPIMethodMI* Brenik_Adapter_Provider_Create_MethodMI(const CMPIBroker* broker, const CMPIContext* context,
                                                      CMPIStatus* rc) {
    return cmpiwrap::create_mi<Brenik_Adapter_Provider>(baseBrenik_Adapter_Provider, g_method_record, kMethodTable,
                                                        broker, context, rc);
}
