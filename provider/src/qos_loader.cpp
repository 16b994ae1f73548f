/*
 * Opens the FC library with dlopen, keeps its entry points in file-level state and turns each QoS
 * request into an open, one library call and a close. The QoS wrappers go through qos_call, which
 * loads the library when needed and passes the handle from Tovek_OpenAdapter to the entry. The
 * open, close, version and count functions load nothing themselves: on an empty table they take
 * their null-slot path. Module handle, table and loaded flag are changed without a lock here, so
 * callers must keep loading, calls and clean-up from overlapping.
 */
#include "qos_loader.h"

#include "provider_log.h"

#include <dlfcn.h>

#include <string>

namespace {

using Log = Brenik_NIC_Utils;

// The library fills the first 25 slots; the 26th stays empty.
struct EntryPointTable {
    VOXFC_ENTRYPOINTS filled{};
    void* spare = nullptr;
};

EntryPointTable entryPoints;
void* hbaApiModule = nullptr;
bool hbaApiLibLoadedFlag = false;
std::string g_library_name = kTovekLibraryName;

// Empties the table along with closing the module, so that no slot keeps an address inside
// unloaded code. The loaded flag is left alone; CleanupTovek resets it itself.
void unload_library() {
    if (hbaApiModule != nullptr) ::dlclose(hbaApiModule);
    hbaApiModule = nullptr;
    entryPoints = {};
}

// Registers the library's entry points and runs its load entry: whether
// both succeeded.
bool register_and_load() {
    // Each step needs the one before: the registrar fills the table, and only then is there a
    // LoadLibraryHandler to call. On false the module is still open and the table may be filled;
    // InitializeTovek undoes both.
    auto* registrar = reinterpret_cast<VOXFCRegisterLibraryFunc>(::dlsym(hbaApiModule, "VOXFC_RegisterLibrary"));
    if (registrar == nullptr) {
        Log::DebugPrint("Tovek_LoadLibrary: Cannot find VOXFC_RegisterLibrary() in specified library");
        return false;
    }
    if (const HBA_STATUS registered = registrar(&entryPoints.filled); registered != 0) {
        Log::DebugPrint("Tovek_LoadLibrary: VOXFC_RegisterLibrary failed with error: %u", registered);
        return false;
    }
    if (entryPoints.filled.LoadLibraryHandler == nullptr) {
        Log::DebugPrint("Tovek_LoadLibrary: LoadLibraryHandler is NULL");
        return false;
    }
    if (const HBA_STATUS loaded = entryPoints.filled.LoadLibraryHandler(); loaded != 0) {
        Log::DebugPrint("Tovek_LoadLibrary: LoadLibraryHandler failed with error: %u", loaded);
        return false;
    }
    return true;
}

// The wrappers bind the library on first use: nothing else loads it.
bool ensure_loaded() {
    // A failed load leaves the flag false, so the next QoS call tries the whole load again.
    if (!hbaApiLibLoadedFlag) InitializeTovek();
    return hbaApiLibLoadedFlag;
}

struct QosTexts {
    const char* name;          // "Tovek_QosEnable"
    const char* entry;         // "VOXFC_QosEnable"
    // With "," a status of 5 on device 0 is logged as "HBA(0), status = 5", with "" as "HBA(0)
    // status = 5".
    const char* failed_comma;  // "" or "," before " status"
};

// One QoS call on the adapter of `deviceNumber`: open, call, close.
// `Slot` is the entry's slot in the table; an empty one is not supported.
template <auto Slot, class... Args>
std::uint32_t qos_call(const QosTexts& texts, std::uint32_t deviceNumber, Args... args) {
    Log::DebugPrint("Entering %s: DeviceNumber [%u] ", texts.name, deviceNumber);
    if (!ensure_loaded()) return kTovekOpenFailed;
    std::uint32_t handle = 0;
    if (const std::uint32_t opened = Tovek_OpenAdapter(deviceNumber, handle); opened != 0) return opened;
    const auto slot = entryPoints.filled.*Slot;
    // An empty slot yields 2 without a library call; an entry that itself answers 2 is logged as
    // not supported too.
    const std::uint32_t status = slot != nullptr ? static_cast<std::uint32_t>(slot(handle, args...)) : kTovekNotSupported;
    if (status == 0) {
        Log::DebugPrint("%s: %s Successful for HBA(%d)", texts.name, texts.entry, static_cast<int>(deviceNumber));
        Tovek_CloseAdapter(handle);
        Log::DebugPrint("Exiting  %s", texts.name);
        return 0;
    }
    if (status == kTovekNotSupported)
        Log::LogError("%s: %s NOT SUPPORTED for HBA(%d)", texts.name, texts.entry, static_cast<int>(deviceNumber));
    else
        Log::LogError("%s: %s Failed for HBA(%d)%s status = %d", texts.name, texts.entry,
                      static_cast<int>(deviceNumber), texts.failed_comma, static_cast<int>(status));
    // The handle is given back on failure as well, and the caller gets the entry's status, not
    // that of the close.
    Tovek_CloseAdapter(handle);
    return status;
}

}  // namespace

// The flag is set only after dlopen, registration and the load entry have all succeeded. A failure
// is only logged, so callers learn the outcome from TovekLoaded.
void InitializeTovek() {
    Log::DebugPrint("Entering InitializeTovek");
    hbaApiModule = ::dlopen(g_library_name.c_str(), RTLD_LAZY);
    if (hbaApiModule == nullptr) {
        Log::DebugPrint("Tovek_LoadLibrary: Cannot load specified library");
    } else if (register_and_load()) {
        hbaApiLibLoadedFlag = true;
        Log::DebugPrint("Exiting  InitializeTovek");
        return;
    } else {
        unload_library();
    }
    Log::DebugPrint("No Brenik HBA present in the system OR Brenik driver is NOT loaded");
    Log::DebugPrint("Exiting  InitializeTovek");
}

void CleanupTovek() {
    Log::DebugPrint("Entering CleanupTovek");
    if (!hbaApiLibLoadedFlag) {
        Log::DebugPrint("Tovek_FreeLibrary: Library has not been loaded");
    } else if (hbaApiModule != nullptr) {
        const auto free_library = entryPoints.filled.FreeLibraryHandler;
        // A library without a free entry is unloaded directly. When the entry answers non-zero,
        // module, table and flag stay as they are, so the wrappers keep working and a later
        // clean-up can try again.
        if (free_library == nullptr || free_library() == 0) {
            unload_library();
            hbaApiLibLoadedFlag = false;
        }
    }
    Log::DebugPrint("Exiting  CleanupTovek");
}

bool TovekLoaded() { return hbaApiLibLoadedFlag; }

std::uint32_t Tovek_OpenAdapter(std::uint32_t deviceNumber, std::uint32_t& handle) {
    Log::DebugPrint("Entering Tovek_OpenAdapter: DeviceNumber [%u] ", deviceNumber);
    const VOXFC_ENTRYPOINTS& slots = entryPoints.filled;
    // Device numbers start at 0: with two adapters 0 and 1 pass and 2 is refused. An empty table,
    // as before the first load, also ends here.
    if (slots.GetNumberOfAdaptersHandler == nullptr || deviceNumber >= slots.GetNumberOfAdaptersHandler()) {
        Log::LogError("Tovek_OpenAdapter: Invalid device number");
        return kTovekInvalidDevice;
    }
    char name[256] = {};
    if (slots.GetAdapterNameHandler == nullptr || slots.GetAdapterNameHandler(deviceNumber, name) != 0) {
        Log::LogError("Tovek_OpenAdapter: VOXFC_GetAdapterName Failed for HBA(%d)", static_cast<int>(deviceNumber));
        return kTovekNameFailed;
    }
    // Ensures a terminator even if the library fills all 256 bytes, since the open entry is given
    // the name next.
    name[sizeof name - 1] = '\0';
    // Handle 0 means failure, so a missing open entry is mapped to 0 and shares the branch below.
    handle = slots.OpenAdapterHandler == nullptr ? 0 : slots.OpenAdapterHandler(name);
    if (handle == 0) {
        Log::LogError("Tovek_OpenAdapter: VOXFC_OpenAdapter Failed for HBA(%d)", static_cast<int>(deviceNumber));
        return kTovekOpenFailed;
    }
    Log::DebugPrint("Exiting  Tovek_OpenAdapter: AdapterHandle [%u] ", handle);
    return 0;
}

std::uint32_t Tovek_CloseAdapter(std::uint32_t handle) {
    Log::DebugPrint("Entering Tovek_CloseAdapter: AdapterHandle [%u] ", handle);
    if (entryPoints.filled.CloseAdapterHandler != nullptr) entryPoints.filled.CloseAdapterHandler(handle);
    Log::DebugPrint("Exiting  Tovek_CloseAdapter");
    return 0;
}

std::uint32_t Tovek_GetVersion(std::uint32_t& version) {
    Log::DebugPrint("Entering Tovek_GetVersion");
    const auto get_version = entryPoints.filled.GetVersionHandler;
    // Version 0 doubles as the failure value, which also covers a missing entry; the caller's
    // variable is written only on success.
    const std::uint32_t found = get_version == nullptr ? 0 : get_version();
    if (found == 0) {
        Log::LogError("Tovek_GetVersion: VOXFC_GetVersion failed.");
        return kTovekVersionFailed;
    }
    Log::DebugPrint("Tovek_GetVersion: VOXFC_GetVersion Successful, VOXFC LIBVERSION = %d", static_cast<int>(found));
    version = found;
    return 0;
}

std::uint32_t Tovek_GetNumberOfAdapters(std::int32_t& count) {
    Log::DebugPrint("Entering Tovek_GetNumberOfAdapters");
    const auto get_count = entryPoints.filled.GetNumberOfAdaptersHandler;
    // Read as signed so that a negative answer fails just like the -1 used for a missing entry. A
    // count of 0 is a success.
    const auto found = get_count == nullptr ? -1 : static_cast<std::int32_t>(get_count());
    if (found < 0) {
        Log::LogError("Tovek_GetNumberOfAdapters: VOXFC_GetNumberOfAdapters failed.");
        return kTovekCountFailed;
    }
    Log::DebugPrint("VOXFC_GetNumberOfAdapters Successful, Number of adapters found = %d ", found);
    count = found;
    return 0;
}

std::uint32_t Tovek_QosEnable(std::uint32_t deviceNumber) {
    return qos_call<&VOXFC_ENTRYPOINTS::QosEnableHandler>({"Tovek_QosEnable", "VOXFC_QosEnable", ""}, deviceNumber);
}

std::uint32_t Tovek_QosDisable(std::uint32_t deviceNumber) {
    return qos_call<&VOXFC_ENTRYPOINTS::QosDisableHandler>({"Tovek_QosDisable", "VOXFC_QosDisable", ""}, deviceNumber);
}

std::uint32_t Tovek_QosGetConfig(std::uint32_t deviceNumber, std::uint32_t size, VJ_QOS_CONFIG* config) {
    return qos_call<&VOXFC_ENTRYPOINTS::QosGetConfigHandler>({"Tovek_QosGetConfig", "VOXFC_QosGetConfig", ","}, deviceNumber, size, config);
}

std::uint32_t Tovek_QosSetConfig(std::uint32_t deviceNumber, std::uint32_t size, VJ_QOS_CONFIG* config) {
    return qos_call<&VOXFC_ENTRYPOINTS::QosSetConfigHandler>({"Tovek_QosSetConfig", "VOXFC_QosSetConfig", ","}, deviceNumber, size, config);
}

namespace provider::qos {
// Takes effect at the next dlopen; a library already loaded stays in use until it is unloaded.
void set_library_name(const char* name) { g_library_name = name == nullptr ? kTovekLibraryName : name; }
// This is the live table, so an emptied slot is seen by the next call, until an unload clears the
// whole table.
VOXFC_ENTRYPOINTS& entry_points() { return entryPoints.filled; }
}  // namespace provider::qos
