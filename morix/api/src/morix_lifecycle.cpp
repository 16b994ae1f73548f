// The library's life: initialise (the device database and a new tree, NIC
// half first, then FC), stop, refresh, the backup tree built beside the
// current one and swapped in, and the change poll. Every step that frees or
// edits the device database holds its guard exclusively, then the
// library-wide lock; the trees change only under the tree lock.
#include "morix_lifecycle.h"

#include "api_state.h"
#include "common2_internal.h"
#include "device_guard.h"
#include "fchelper.h"
#include "library_lock.h"
#include "morix_entry.h"
#include "morix_hbaconf.h"
#include "nichelper.h"
#include "ossimpl_internal.h"

#include "brenik/files.h"
#include "brenik/paths.h"
#include "corvnet/corvnet.h"
#include "morix/corechange.h"
#include "morix/corestruc.h"
#include "morix/displaymode.h"
#include "morix/logmessage.h"
#include "morix/logmessage2.h"
#include "morix/rebuild.h"
#include "morix/sdmdevice.h"
#include "morix/tuvoprefs.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace morix::api {
namespace {

// Trace bits of MORIX_Initialize.
constexpr std::uint32_t kTraceInfo = 0x1;
constexpr std::uint32_t kTraceWarning = 0x2;
constexpr std::uint32_t kTraceToolCore = 0x8;
// In fopen's terms this mode appends and does not truncate. That matters because the step that
// uses it also runs during a refresh.
constexpr const char* kToolLogMode = "a+";
// The limit counts a terminator: GetInstallationPath accepts paths of up to 255 characters.
constexpr std::size_t kLibraryFileSize = 256;
constexpr mode_t kSharedWriteBits = S_IWGRP | S_IWOTH;

// Written by GetInstallationPath and handed out by reference through fc_library_file(), so a later
// initialise changes what a holder of that reference sees.
std::string g_fc_library_file;

// True between the two stores in refresh_data. start_services uses it to skip what must survive a
// refresh, and did_config_change uses it to stay quiet meanwhile.
bool refreshing() { return in_refresh().load() != 0; }

// Steps 2 to 4: what only a start outside a refresh does, the NIC library,
// and the logs.
void start_services(std::uint32_t traceFlags) {
    // A refresh must not come in here: it would empty the alarm slots that callers filled after
    // the first start.
    if (!refreshing()) {
        for (std::size_t slot = 0; slot < MORIX_ALARM_SLOTS; ++slot) alarm_slot(slot).store(nullptr);
        cnaSetCacheDataMode(1);
        make_working_folder();
    }
    {
        const ProfilerScope profiled("cnaLoadLibrary()");
        cnaLoadLibrary();
    }
    // Without trace bits the core's debug messages are switched off, and the return skips all the
    // log steps below.
    if (traceFlags == 0) {
        SetCoreEnableDebugMessage(0);
        CoreSetQuietMode(1);
        SetDisplayMode(1);
        return;
    }
    gTraceLevel = traceFlags;
    // The rename comes before the open, so new messages do not go on in the previous run's file. A
    // refresh skips the block and keeps the current log.
    if ((traceFlags & kTraceInfo) != 0 && !refreshing()) {
        InitializeLogMessageFile();
        RenameLogFile(messagesfile, oldmessagesfile);
        OpenCoreMessagesFile();
    }
    if ((traceFlags & kTraceWarning) != 0 && !refreshing()) {
        const CnaStatus status = cnaSetEventLogFile(messagesfile);
        LogDebug(__FILE__, __LINE__, "cnaSetEventLogFile() call returned %u", status);
        cnaSetEventLogFilter(0);
    }
    // Unlike the two blocks above, this one has no refresh test, so it runs again on each refresh
    // that carries the bit.
    if ((traceFlags & kTraceToolCore) != 0) {
        SetLogFileName(messagesfile);
        TUVOInitializeLogFile(kToolLogMode);
        SetCoreEnableDebugMessage(1);
    }
}

// Passes on whatever gpInstallationPath holds at the time, even an empty string. initialize calls
// it first for the library's own folder, and again through use_installation_dir when the caller
// names a directory.
void take_installation_dir() {
    TUVOSetInstallationDir(gpInstallationPath);
    TUVOSetReferenceFile();
}

// Step 8: the caller's installation directory, when it fits. It may be
// gpInstallationPath itself (a refresh passes it), so it is read only now.
void use_installation_dir(const char* installDir) {
    if (installDir == nullptr) return;
    // The copy is taken before the array is written, because a memcpy from installDir would
    // overlap itself when both are the same array. During a refresh this reads the folder that
    // GetInstallationPath has just stored.
    const std::string dir(installDir);
    if (dir.size() >= sizeof gpInstallationPath) {
        LogError(__FILE__, __LINE__, "MORIX_Initialize(): installation directory %s does not fit; none is used",
                 dir.c_str());
        // A directory that is too long is dropped, not cut, since a shortened path would name
        // another place.
        gpInstallationPath[0] = '\0';
    } else {
        std::memcpy(gpInstallationPath, dir.c_str(), dir.size() + 1);
    }
    take_installation_dir();
}

// A new tree: the NIC half, then the FC half, which joins the NIC
// builder's adapters by serial number.
TreePtr build_tree() {
    // The tree owns itself from here on. If the list cannot be created, neither builder runs and
    // the caller receives an empty pointer to store.
    TreePtr tree(core_CreateAdapterEntryList());
    if (!tree) return tree;
    nic::BuildAdapterInfoForNIC(tree.get());
    fc::BuildAdapterInfoForFC(tree.get());
    return tree;
}

// Both callers refresh the cna cache just before this and hold the device guard and the library
// lock, as the shared device database changes here.
void rebuild_device_database() {
    TUVOReinitializeDevices();
    CoreHandlePortStateChange();
}

// ProtocolType decides which part of the entry may be read; a type not listed logs nothing. The
// temporary texts live until the end of the full LogDebug call, so their pointers hold for its
// duration.
void log_protocol(const _morix_protocol_t& protocol) {
    switch (protocol.ProtocolType) {
    case MORIX_PROTOCOL_FC:
    case MORIX_PROTOCOL_FCOE:
        LogDebug(__FILE__, __LINE__, "FC Protocol Entry Type WWPN = %s, WWNN = %s",
                 fc::wwn_text(protocol.FCInfo.WWPN).data(), fc::wwn_text(protocol.FCInfo.WWNN).data());
        break;
    case MORIX_PROTOCOL_NIC:
        LogDebug(__FILE__, __LINE__, "NIC Protocol Entry Type = %s", nic::if_name_text(protocol).c_str());
        break;
    case MORIX_PROTOCOL_ISCSI:
        // The precision stops the read after 32 characters, even if the field has no terminator.
        LogDebug(__FILE__, __LINE__, "iSCSI Protocol Entry Type = %.32s", protocol.iSCSIInfo.MACAddress);
        break;
    default: break;
    }
}

void log_tree(const _morix_list_t* tree) {
    for_each_entry<_morix_adapter_t>(tree, [](const _morix_adapter_t& adapter) {
        LogDebug(__FILE__, __LINE__, "Begin Adapter = %s", adapter.SerialNumber);
        LogDebug(__FILE__, __LINE__, "FlashBIOSVersion = %s", adapter.FlashBIOSVersion);
        LogDebug(__FILE__, __LINE__, "FCodeVersion = %s", adapter.FCodeVersion);
        LogDebug(__FILE__, __LINE__, "EFIVersion = %s", adapter.EFIVersion);
        LogDebug(__FILE__, __LINE__, "FlashFirmwareVersion = %s", adapter.FlashFirmwareVersion);
        LogDebug(__FILE__, __LINE__, "FlashMultiBootVersion = %s, pAdapterEntry = %u", adapter.FlashMultiBootVersion,
                 address_word(&adapter));
        for_each_entry<_morix_phy_port_t>(adapter.PhyPortList, [](const _morix_phy_port_t& port) {
            LogDebug(__FILE__, __LINE__, "Begin PhysicalPort Entry = %d", port.PortNumber);
            for_each_entry<_morix_protocol_t>(port.ProtocolList, log_protocol);
            LogDebug(__FILE__, __LINE__, "End PhysicalPort Entry = %d", port.PortNumber);
        });
        LogDebug(__FILE__, __LINE__, "End Adapter = %s", adapter.SerialNumber);
    });
}

std::string working_directory() {
    // getcwd writes a C string into the oversized buffer, and the resize below trims it to the
    // real length. A failure gives an empty string.
    std::string dir(PATH_MAX, '\0');
    if (::getcwd(dir.data(), dir.size()) == nullptr) return {};
    dir.resize(std::strlen(dir.c_str()));
    return dir;
}

}  // namespace

const std::string& fc_library_file() { return g_fc_library_file; }

void make_working_folder() {
    const std::string folder = brenik::paths::resolve(kWorkingFolder);
    // A folder created here belongs to this user and has no rights for others, so it needs none of
    // the checks below.
    if (::mkdir(folder.c_str(), 0700) == 0) return;
    // Failures in this function are logged and not returned, so initialisation goes on without the
    // folder.
    if (errno != EEXIST) {
        LogError(__FILE__, __LINE__, "MORIX_Initialize(): cannot create %s: %s", folder.c_str(), std::strerror(errno));
        return;
    }
    // Fixed names are written there: only a folder of our own will do, and
    // nobody else may write into it.
    const brenik::files::Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    // The checks use the open descriptor, not the path, so the folder examined is the same one
    // that fchmod changes, even if the name is replaced in between. O_NOFOLLOW makes the open fail
    // when the name is a symbolic link.
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        LogError(__FILE__, __LINE__, "MORIX_Initialize(): %s is not a folder of this user; left alone", folder.c_str());
        return;
    }
    // Only the write bits of group and others go: 0777 becomes 0755, while 0700 needs no change.
    if ((st.st_mode & kSharedWriteBits) != 0) ::fchmod(fd.get(), st.st_mode & 07777 & ~kSharedWriteBits);
}

void GetInstallationPath() {
    const ProfilerScope profiled("GetInstallationPath");
    Dl_info info{};
    // dladdr reports failure with 0, unlike most calls here. SDGetVersion serves as an address
    // inside the library whose file is wanted.
    const bool found = ::dladdr(reinterpret_cast<void*>(&SDGetVersion), &info) != 0 && info.dli_fname != nullptr;
    const std::string file = found ? info.dli_fname : "";
    LogDebug(__FILE__, __LINE__, "module %s is loaded", file.c_str());
    // Both results are cleared first, so the paths that do not fit leave them empty and not
    // holding an earlier start's values.
    gpInstallationPath[0] = '\0';
    g_fc_library_file.clear();
    // A path cut to fit would name another file.
    if (file.size() < kLibraryFileSize)
        g_fc_library_file = file;
    else
        LogError(__FILE__, __LINE__, "GetInstallationPath(): module path %s does not fit; not used", file.c_str());
    const std::size_t slash = file.rfind('/');
    // "/opt/x/libfoo.so" gives "/opt/x", and the slash added below makes it "/opt/x/". A name
    // without a slash is taken as lying in the working directory.
    std::string dir = slash == std::string::npos ? working_directory() : file.substr(0, slash);
    LogDebug(__FILE__, __LINE__, "module is located at %s", dir.c_str());
    dir += '/';
    // Tested after the slash is added, and with >= because the terminator needs a byte too. The
    // library file found above stays remembered even if its folder does not fit.
    if (dir.size() >= sizeof gpInstallationPath) {
        LogError(__FILE__, __LINE__, "GetInstallationPath(): installation directory %s does not fit; none is used",
                 dir.c_str());
        return;
    }
    std::memcpy(gpInstallationPath, dir.c_str(), dir.size() + 1);
}

int CheckStructureSizes() {
    const ProfilerScope profiled("CheckStructureSizes");
    // The first check that fails decides the result, and its own code is returned; the NIC check
    // then does not run.
    if (const int fc_check = fc::CheckFCStructureSizes(); fc_check != 0) {
        LogError(__FILE__, __LINE__, "CheckStructureSizes(): CheckFCStructureSizes() failed");
        return fc_check;
    }
    if (const int nic_check = nic::CheckNICStructureSizes(); nic_check != 0) {
        LogError(__FILE__, __LINE__, "CheckStructureSizes(): CheckNICStructureSizes() failed");
        return nic_check;
    }
    return 0;
}

MorixStatus initialize(std::uint32_t traceFlags, const char* installDir) {
    // Guard first, then lock, as in the other functions that take both. Taking them in the
    // opposite order in one place could deadlock two threads.
    const ExclusiveDeviceAccess access;
    const LibraryLock lock;
    start_services(traceFlags);
    // Must run before checkAndInstallHBAConfFile, which is given the library file found here.
    GetInstallationPath();
    take_installation_dir();
    LogDebug(__FILE__, __LINE__, "Before checkAndInstallHBAConfFile()");
    checkAndInstallHBAConfFile(kRegistryPath, g_fc_library_file);
    LogDebug(__FILE__, __LINE__, "After checkAndInstallHBAConfFile()");
    // The command line's start-up ends the process here; the library
    // refuses and goes on, its tree as it was.
    if (oss_start(0, nullptr) != OssStart::started) {
        LogError(__FILE__, __LINE__, "MORIX_Initialize(): OSSInitialize() failed");
        return MORIX_STATUS_BAD;
    }
    use_installation_dir(installDir);
    // The sizes are checked while the old tree is still in place, so a mismatch returns without
    // touching it.
    if (const int sizes = CheckStructureSizes(); sizes != 0) {
        LogError(__FILE__, __LINE__, "MORIX_Initialize(): CheckStructureSizes() failed");
        return static_cast<MorixStatus>(sizes);
    }
    // From here until the new tree is stored there is no current tree, and get_adapter_count
    // reports 0.
    replace_current_tree(nullptr);
    // The cache is renewed first so that the device database and the tree are both built from
    // fresh data.
    cnaRefreshCacheData();
    rebuild_device_database();
    OSSInitCriticalSection();
    replace_current_tree(build_tree());
    // Changes noticed up to now are already in the new tree. Polling once and then clearing the
    // flag keeps did_config_change from reporting them as new.
    nic::NIC_CorePollForAEN();
    config_changed().store(0);
    log_tree(current_tree());
    LogDebug(__FILE__, __LINE__, "returning MORIX_SUCCESS");
    return MORIX_SUCCESS;
}

MorixStatus uninitialize() {
    const ExclusiveDeviceAccess access;
    const LibraryLock lock;
    {
        const ProfilerScope profiled("OSSDeleteCriticalSection()");
        OSSDeleteCriticalSection();
    }
    LogDebug(__FILE__, __LINE__, "Before RemoveAllDevicesFromDeviceList() call");
    RemoveAllDevicesFromDeviceList();
    FreeMyDeviceList(0);
    LogDebug(__FILE__, __LINE__, "After RemoveAllDevicesFromDeviceList() call");
    // The cached data goes while the cna library is still loaded; cnaFreeLibrary has to stay after
    // it.
    cnaDeleteCacheData();
    LogDebug(__FILE__, __LINE__, "Before cnaFreeLibrary() call");
    cnaFreeLibrary();
    LogDebug(__FILE__, __LINE__, "After cnaFreeLibrary() call");
    LogDebug(__FILE__, __LINE__, "Before core_FreeAdapterList() call");
    replace_current_tree(nullptr);
    LogDebug(__FILE__, __LINE__, "After core_FreeAdapterList() call");
    return MORIX_SUCCESS;
}

MorixStatus refresh_data() {
    // Held over the whole stop and start, so no other thread that takes these locks can work
    // between the two.
    const ExclusiveDeviceAccess access;
    const LibraryLock lock;
    // Has to be set before the calls below, because start_services reads it to decide what to
    // keep.
    in_refresh().store(1);
    MORIX_Uninitialize();
    MORIX_Initialize(gTraceLevel, gpInstallationPath);
    // Cleared while in_refresh is still set: did_config_change answers 0 until the next line, so
    // no poll can see a flag left over from the rebuild.
    config_changed().store(0);
    in_refresh().store(0);
    return MORIX_SUCCESS;
}

MorixStatus update_backup_adapter_list() {
    const ExclusiveDeviceAccess access;
    const LibraryLock lock;
    // Only the backup is dropped and rebuilt here; the current tree stays available to callers
    // until the swap.
    replace_backup_tree(nullptr);
    cnaRefreshCacheData();
    rebuild_device_database();
    replace_backup_tree(build_tree());
    log_tree(backup_tree());
    return MORIX_SUCCESS;
}

MorixStatus swap_backup_to_main_adapter_list() {
    // Needs neither the device guard nor the library lock, because the two trees change places
    // without the device database being touched.
    swap_backup_to_current_tree();
    return MORIX_SUCCESS;
}

std::uint32_t did_config_change() {
    // The flag is not cleared here, so a change recorded during a flash update is still reported
    // by a later call.
    if (refreshing() || flash_update_running()) return 0;
    // A rebuild or another poll under way: the flag as it stands.
    const std::optional<ExclusiveDeviceAccess> access = ExclusiveDeviceAccess::try_take();
    // try_take does not wait, so a caller that polls regularly is not held up by a long rebuild.
    if (access) {
        FC_CorePollForAEN();
        nic::NIC_CorePollForAEN();
    }
    // Reading leaves the flag set; it goes back to 0 through reset_config_change, an initialise or
    // a refresh.
    return config_changed().load();
}

MorixStatus reset_config_change() {
    config_changed().store(0);
    return MORIX_SUCCESS;
}

MorixStatus set_tool_id(std::uint32_t id) {
    // Only the low 8 bits count: 0x1FF is stored as 0xFF.
    const auto byte = static_cast<std::uint8_t>(id);
    CoreSetToolId(byte);
    LogDebug(__FILE__, __LINE__, "Got ToolID=0x%X, set g_AuxToolId=0x%X", byte, CoreGetToolId());
    LogDebug(__FILE__, __LINE__, "returning MORIX_SUCCESS");
    return MORIX_SUCCESS;
}

MorixStatus set_tool_version(std::uint32_t major, std::uint32_t minor, std::uint32_t build, std::uint32_t extra) {
    // Each part is cut to one byte, so a build number of 300 arrives as 44.
    CoreSetToolVersion(static_cast<std::uint8_t>(major), static_cast<std::uint8_t>(minor),
                       static_cast<std::uint8_t>(build), static_cast<std::uint8_t>(extra));
    return MORIX_SUCCESS;
}

// The library keeps ownership. The pointer must not be freed by the caller, nor kept across an
// initialise, refresh, stop or swap, which put another tree or none in its place.
_morix_list_t* get_adapter_list() { return current_tree(); }

std::uint32_t get_adapter_count() {
    const _morix_list_t* tree = current_tree();
    // Without a tree, as before the first initialise or after a stop, the count is 0.
    return tree == nullptr ? 0 : tree->Count;
}

}  // namespace morix::api
