// Failover target and LUN data of any bytes through the binding commands:
// the binding list, the persistent device list, the binding save's LUN merge
// and the unbinding's LUN rewrite, over the legacy-layer fake (its scripted
// driver answers with the input's bytes; the persistent store, in the old
// form, is written from them through the failover layer) and a simulated
// port with three targets.
//
// Input: one control byte, then a FoPortSummaryList's bytes, then a
// TGT_LUN_DATA_LIST's (missing bytes are zero). Control bit 0 binds by port
// ID; bit 1 writes the input lists to the persistent store first; bit 2
// runs the unbinding under the feature command (the LUN rewrite); the bits
// above pick the operation.
#include "morix/autobinding.h"
#include "morix/bindingsave.h"
#include "morix/bkfoapi.h"
#include "morix/optionstate.h"
#include "morix/persistentdevice.h"
#include "morix/print.h"
#include "morix/rebuild.h"
#include "morix/sdmdevice.h"
#include "morix/targetitems.h"
#include "morix/unbinding.h"
#include "ossimpl_internal.h"
#include "seams.h"
#include "targetmatch.h"

#include "../morix/inventory/tests/legacy_fake.h"

#include "bksim/control.h"
#include "brenik/paths.h"

#include <sched.h>
#include <sys/mount.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

constexpr std::uint8_t kByPortId = 0x01;
constexpr std::uint8_t kWriteStore = 0x02;
constexpr std::uint8_t kSetFeatures = 0x04;
constexpr unsigned kOperationShift = 3;  // then the operation, modulo kOperations
constexpr unsigned kOperations = 5;

constexpr std::size_t kTargetsAt = 1;
constexpr std::size_t kLunsAt = kTargetsAt + sizeof(FoPortSummaryList);

// One 0x2261 port with three SCSI targets (two share a node name) of two LUNs.
std::string fuzz_host() {
    return R"({"adapters": [{"serial": "FZB", "model": "BK-FZB", "device_id": "0x2261", "functions": [
      {"bus": 19, "device": 0, "function": 0, "ports": [
        {"host_no": 1, "wwnn": "20:00:00:1e:6b:00:00:01", "wwpn": "21:00:00:1e:6b:00:00:01",
         "port_id": "0x010100", "interface_type": 1, "remote_ports": [
           {"kind": "scsi_target", "wwnn": "50:00:00:1e:6b:00:00:01", "wwpn": "51:00:00:1e:6b:00:00:01",
            "port_id": "0x200101", "lun_count": 2},
           {"kind": "scsi_target", "wwnn": "50:00:00:1e:6b:00:00:02", "wwpn": "51:00:00:1e:6b:00:00:02",
            "port_id": "0x200102", "lun_count": 2},
           {"kind": "scsi_target", "wwnn": "50:00:00:1e:6b:00:00:02", "wwpn": "51:00:00:1e:6b:00:00:03",
            "port_id": "0x200103", "lun_count": 2}]}]}]}]})";
}

void require(bool condition) {
    if (!condition) __builtin_trap();
}

void discard(int, const char*) {}

SDMDevice& port() {
    SDMDevice* first = GetMyDeviceList()->Head;
    if (first == nullptr) std::abort();
    return *first;
}

// Every list the commands use is empty again.
void require_lists_freed() {
    require(g_headtargetitemlist == nullptr);
    require(g_UsedTargetIDList == nullptr);
}

void run(SDMDevice& device, std::uint8_t control) {
    const std::uint32_t mode = (control & kByPortId) != 0 ? 0 : 1;
    switch ((control >> kOperationShift) % kOperations) {
    case 0:  // the binding list and its ID check
        GetTargetItemBindingListfromHBA(&device, mode);
        require(GetTotalTargetInTargetItemList() <= FO_LIST_ENTRIES);
        checkForInvalidAndDuplicateID(&device);
        FreeTargetItemList();
        break;
    case 1:  // the persistent device list and the IDs taken from it
        GetPersistentDeviceListSpecificHBA(&device, mode);
        require(PersistentDeviceListCount() <= FO_LIST_ENTRIES);
        AddIDFromFOPortSumary();
        FindNextAvailableIDFromFOPortSumary();
        FreePersistentDeviceList();
        FreeUsedTargetIDList();
        break;
    case 2:  // the save with its LUN merge
        GetTargetItemBindingListfromHBA(&device, mode);
        saveTargetPersistentData(&device);
        FreeTargetItemList();
        break;
    case 3:  // the automatic binding, which saves
        AutoConfigureTargetPersistentBinding(&device);
        break;
    default:  // the port's unbinding, with the LUN rewrite under the feature command
        bSetFeatures = (control & kSetFeatures) != 0 ? 1 : 0;
        UnbindAllTargetsSpecificHBA(&device, 0);
        bSetFeatures = 0;
        FreePersistentDeviceList();
        break;
    }
    require_lists_freed();
}

// Inside the launcher's namespaces the run keeps its BRENIK_ROOT in memory,
// in a mount namespace of its own (the mount goes with the process): every
// input rewrites the store, and each rewrite's flushes would otherwise wait
// for the disk. Elsewhere the files stay where they are.
void root_in_memory() {
    const char* root = std::getenv("BRENIK_ROOT");
    if (root == nullptr || std::getenv("BRENIK_TEST_NAMESPACE") == nullptr) return;
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
    ::mount("tmpfs", root, "tmpfs", 0, "mode=0700");
}

}  // namespace

// Every command allocates and frees megabyte LUN lists: the sanitizer
// clears the shadow of such a block with a fill instead of remapping it,
// which would flush the TLB of every core each time.
extern "C" const char* __asan_default_options() { return "clear_shadow_mmap_threshold=1073741824"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (std::getenv("BRENIK_ROOT") == nullptr) {
        static char dir[] = "/tmp/fuzz-binding-data-XXXXXX";
        if (mkdtemp(dir) != nullptr) setenv("BRENIK_ROOT", dir, 1);
    }
    root_in_memory();
    // The core log stays quiet: writing it is most of an input's time.
    g_bOperateInQuietMode = 1;
    zefxSetCaptureHook(discard);
    morix::seams::set_host_facts_source([] { return morix::seams::HostFacts{"Linux", "fuzz", "5.10.0-fuzz", "x86_64"}; });
    // The failover layer's module dependency update is recorded nowhere and never run.
    morix::seams::set_runner([](const std::vector<std::string>&, morix::seams::Output) { return 0; });
    bksim::use_description(fuzz_host());
    TUVOReinitializeDevices();
    port();
    return 0;
}

namespace {

// What every input reuses: the lists are a megabyte, and a fresh one per
// input (an allocation the sanitizer maps and faults in page by page) costs
// more than the run. Each input overwrites all of it.
struct Reused {
    std::unique_ptr<FoPortSummaryList> targets = std::make_unique<FoPortSummaryList>();
    std::unique_ptr<TGT_LUN_DATA_LIST> luns = std::make_unique<TGT_LUN_DATA_LIST>();
    morix::legacy::testing::Fake fake;
    Reused() {
        // Nothing reads the journal here, and each entry would copy its request.
        fake.keep_journal = false;
    }
};

Reused& reused() {
    static Reused r;
    return r;
}

// The legacy layer's fake as a fresh one would be, for the port: its
// records, answers and lookups are all an input leaves in it. An answer
// left at its defaults is what the fake gives a command it has none for;
// the two the driver answers keep their buffers.
void reset_fake(morix::legacy::testing::Fake& fake, const SDMDevice& device) {
    fake.records = {};
    for (auto& [command, answer] : fake.answers) {
        answer.status = 0;
        answer.detail = 0;
        answer.bytes.clear();
    }
    fake.journal.clear();
    fake.api_lookups.clear();
    bkapi_priv_db_t& record = fake.add_record(device.DeviceNumber, "bkafc10");
    std::memcpy(record.wwpn, device.DevicePortProperty.WWN, sizeof record.wwpn);
    fake.handle_index = static_cast<std::uint16_t>(device.DeviceNumber);
}

// The input's bytes of the field of `length` bytes at `at`: those it has.
std::span<const std::uint8_t> field(const std::uint8_t* data, std::size_t size, std::size_t at, std::size_t length) {
    if (at >= size) return {};
    return {data + at, std::min(length, size - at)};
}

// `list` holds `bytes` and zeros after them.
void fill(void* list, std::size_t length, std::span<const std::uint8_t> bytes) {
    std::memset(list, 0, length);
    if (!bytes.empty()) std::memcpy(list, bytes.data(), bytes.size());
}

// The driver answers `command` with the input's bytes as they come; the
// buffer it answers into starts zeroed, so what the input lacks reads as
// zero there too.
void answer_with(morix::legacy::testing::Fake& fake, std::uint32_t command, std::span<const std::uint8_t> bytes) {
    fake.answers[command].bytes.assign(bytes.begin(), bytes.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reused& r = reused();
    const std::uint8_t control = size > 0 ? data[0] : 0;
    const auto target_bytes = field(data, size, kTargetsAt, sizeof(FoPortSummaryList));
    const auto lun_bytes = field(data, size, kLunsAt, sizeof(TGT_LUN_DATA_LIST));
    FoPortSummaryList* targets = r.targets.get();
    TGT_LUN_DATA_LIST* luns = r.luns.get();
    fill(targets, sizeof *targets, target_bytes);
    fill(luns, sizeof *luns, lun_bytes);

    // A fresh old-form store for every input (written plainly: nothing
    // needs it to outlive the run).
    const std::string etc = brenik::paths::resolve("/etc");
    std::filesystem::remove_all(etc);
    require(brenik::paths::make_dirs(etc, false));
    std::ofstream conf(etc + "/modules.conf");
    conf << "alias scsi bkafc10\n";
    conf.close();
    require(!conf.fail());

    SDMDevice& device = port();
    morix::legacy::testing::Fake& fake = r.fake;
    reset_fake(fake, device);
    answer_with(fake, FO_CC_GET_TARGET_DATA, target_bytes);
    answer_with(fake, FO_CC_GET_LUN_DATA, lun_bytes);

    if ((control & kWriteStore) != 0) {
        const FoAdapterKey key = morix::inventory::failover_key(device, true);
        const auto instance = static_cast<std::uint16_t>(device.DeviceNumber);
        ISDFoSetLunData(device.DeviceHandle, instance, &key, luns, 1);
        ISDFoSetTargetData(device.DeviceHandle, instance, &key, targets, 1);
    }
    run(device, control);
    return 0;
}
