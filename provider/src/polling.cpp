#include "polling.h"

#include "eswitch_store.h"

#include "fc_port_list.h"
#include "nic_ethernet_port_methods.h"
#include "properties.h"
#include "provider_log.h"
#include "provider_version.h"

#include "morix/morix_api.h"

#include <array>
#include <charconv>
#include <chrono>
#include <string_view>

std::atomic<std::int32_t> gNeedRefresh{0};
std::atomic<Brenik_Adapter_Provider*> g_Brenik_Adapter_Provider{nullptr};

namespace {

using Log = Brenik_NIC_Utils;

constexpr std::uint32_t kToolId = 10;
constexpr std::chrono::seconds kPollPass{1};
constexpr const char* kPollingThreadName = "AdapterPolling";

// The low bytes of the first three decimal fields of a dotted version
// text, and 0; a missing or unreadable field counts 0.
std::array<std::uint32_t, 4> version_fields(std::string_view text) {
    std::array<std::uint32_t, 4> fields{};
    for (std::size_t i = 0; i < 3 && !text.empty(); ++i) {
        const std::size_t dot = text.find('.');
        const std::string_view field = text.substr(0, dot);
        std::uint32_t value = 0;
        std::from_chars(field.data(), field.data() + field.size(), value);
        fields[i] = value & 0xFF;
        text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    }
    return fields;
}

// Steps of the start: the adapter API with the provider's trace level and
// identity. What the calls answer is not tested.
void start_adapter_api() {
    Log::DebugPrint("Before calling MORIX_Initialize()");
    MORIX_Initialize(static_cast<std::uint32_t>(Brenik_NIC_Properties::instance().DebugLog), nullptr);
    MORIX_SetToolID(kToolId);
    const auto version = version_fields(provider::kInstrumentationVersion);
    MORIX_SetToolVersion(version[0], version[1], version[2], version[3]);
    Log::DebugPrint("After calling MORIX_Initialize()");
    Log::DebugPrint("Before calling buildFCPortList()");
    buildFCPortList();
    Log::DebugPrint("After calling buildFCPortList()");
    (void)RestoreESwitchConfiguration();
}

// Attaches the thread to the broker when the broker prepared a context for
// it; a broker that refuses leaves the thread unattached.
bool attach(const Brenik_Adapter_Provider::PollingContext& context) {
    if (context.prepared == nullptr || context.prepared->isNull()) return false;
    try {
        context.broker.attachThread(*context.prepared);
    } catch (const CmpiStatus& refused) {
        Log::LogError("AdapterPollingLoop() attachThread failed: %d %s", refused.rc(), refused.msg().c_str());
        return false;
    }
    return true;
}

// Detaches a thread that was attached.
void detach(const Brenik_Adapter_Provider::PollingContext& context, bool attached) {
    const void* cell = context.prepared == nullptr ? nullptr : context.prepared->c_context();
    Log::DebugPrint("AdapterPollingLoop() calling detachThread(%p)", cell);
    try {
        if (attached) context.broker.detachThread(*context.prepared);
    } catch (const CmpiStatus& refused) {
        Log::LogError("AdapterPollingLoop() detachThread failed: %d %s", refused.rc(), refused.msg().c_str());
    }
    Log::DebugPrint("AdapterPollingLoop() returned from detachThread(%p)", cell);
}

}  // namespace

std::int32_t Brenik_Adapter_Provider::GetPollingInterval() const {
    return Brenik_NIC_Properties::instance().LinkStatusPollIntervalSeconds;
}

void Brenik_Adapter_Provider::startPollingLoop(const CmpiContext&) {
    Log::DebugPrint("Start Polling Loop");
    if (polling_.load()) {
        Log::DebugPrint("  Polling already enabled");
        return;
    }
    {
        const std::lock_guard lock(poll_mutex_);
        thread_ended_ = false;
        stop_requested_ = false;
    }
    // The thread counts as a periodic one from its start: a test's clock
    // waits for it to sleep.
    poll_sleeper_.reset();
    const auto started = threads_.start(
        kPollingThreadName, [this] { AdapterPollingLoop(&polling_context_); },
        [this] {
            {
                const std::lock_guard lock(poll_mutex_);
                stop_requested_ = true;
            }
            poll_sleeper_.stop();
        });
    if (!started.id) {
        // Without the thread no inventory comes: requests are refused
        // instead of waiting for ever at the gate.
        Log::LogError("startPollingLoop() cannot create the polling thread, error %d", started.error);
        poll_sleeper_.stop();
        start_failed_ = true;
        start_gate_.open();
        return;
    }
    polling_thread_ = started.id;
    polling_ = true;
    Log::DebugPrint("Polling Loop Started");
}

void Brenik_Adapter_Provider::stopPollingLoop() {
    Log::DebugPrint("Stop Polling Loop");
    if (!polling_.load()) {
        Log::DebugPrint("  Polling already disabled");
        return;
    }
    {
        std::unique_lock lock(poll_mutex_);
        stop_requested_ = true;
        // A sleeping thread wakes at once; a running pass ends first.
        poll_sleeper_.stop();
        poll_ended_.wait(lock, [this] { return thread_ended_; });
    }
    Log::DebugPrint("stopPollingLoop() calling pthread_join");
    if (const int error = threads_.join(*polling_thread_); error != 0)
        Log::LogError("stopPollingLoop() called to pthread_join failed with %d", error);
    else
        Log::DebugPrint("stopPollingLoop() completed pthread_join");
    polling_thread_.reset();
    polling_ = false;
}

bool Brenik_Adapter_Provider::stop_requested() {
    const std::lock_guard lock(poll_mutex_);
    return stop_requested_;
}

void Brenik_Adapter_Provider::report_thread_ended() {
    {
        const std::lock_guard lock(poll_mutex_);
        thread_ended_ = true;
    }
    poll_ended_.notify_all();
}

// The backup tree is built beside the current one, which requests go on
// reading (only sets and methods wait); the swap then runs alone.
bool Brenik_Adapter_Provider::rebuild_inventory() {
    Log::DebugPrint("gNeedRefresh flag is ON");
    {
        const std::lock_guard write_lock(provider_write_lock);
        Log::DebugPrint("About to call MORIX_UpdateBackupAdapterList()");
        MORIX_UpdateBackupAdapterList();
        Log::DebugPrint("After the call to MORIX_UpdateBackupAdapterList()");
    }
    const std::lock_guard lock(provider_lock);
    if (provider::nic::core_dump_running()) {
        Log::DebugPrint("A NIC core dump is running: the adapter list is not swapped");
        return false;
    }
    Log::DebugPrint("About to call MORIX_SwapBackupToMainAdapterList()");
    MORIX_SwapBackupToMainAdapterList();
    Log::DebugPrint("After the call to MORIX_SwapBackupToMainAdapterList()");
    // The list borrows the tree's records: rebuilt before the lock goes.
    removeFCPortList();
    buildFCPortList();
    Log::DebugPrint("After the call to buildFCPortList()");
    // An adapter forgets its eSwitch settings at a reset.
    (void)RestoreESwitchConfiguration();
    Log::DebugPrint("After the call to RestoreESwitchConfiguration()");
    return true;
}

void AdapterPollingLoop(Brenik_Adapter_Provider::PollingContext* context) {
    Log::DebugPrint("AdapterPollingLoop() starting");
    Brenik_Adapter_Provider& provider = *context->provider;
    g_Brenik_Adapter_Provider = &provider;
    const bool attached = attach(*context);
    start_adapter_api();
    provider.start_gate_.open();

    std::time_t last_check = brenik::timeseam::now();
    for (;;) {
        const std::time_t now = brenik::timeseam::now();
        if (now - last_check > provider.GetPollingInterval()) {
            // A change seen while a diagnostic test runs, or while a NIC
            // core dump holds an adapter entry of the tree, stays pending
            // until the first check after it.
            gNeedRefresh |= static_cast<std::int32_t>(MORIX_DidConfigChange());
            MORIX_ResetConfigChange();
            if (gNeedRefresh.load() != 0 && !g_bInDiagMode.load() && !provider::nic::core_dump_running()) {
                if (provider.rebuild_inventory()) gNeedRefresh = 0;
            }
            last_check = now;
        }
        if (provider.stop_requested()) break;
        provider.poll_sleeper_.sleep_for(kPollPass);
    }
    Log::DebugPrint("AdapterPollingLoop() thread has been killed");
    detach(*context, attached);
    provider.report_thread_ended();
    Log::DebugPrint("AdapterPollingLoop() ending...\n");
}
