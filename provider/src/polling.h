// The provider's adapter polling thread: it builds the first adapter
// inventory and opens the start gate, then, once per polling interval,
// asks the adapter API whether the configuration changed and, unless a
// diagnostic test runs, rebuilds the inventory and swaps it in.
#pragma once

#include "provider_object.h"

#include <atomic>
#include <cstdint>

// What the last change check answered, ORed with the answers after it while
// a diagnostic test held the rebuild off; cleared by a rebuild and by the
// server's refresh.
extern std::atomic<std::int32_t> gNeedRefresh;

// The provider the polling thread runs for; set by the thread first.
extern std::atomic<Brenik_Adapter_Provider*> g_Brenik_Adapter_Provider;

// The thread's body.
void AdapterPollingLoop(Brenik_Adapter_Provider::PollingContext* context);
