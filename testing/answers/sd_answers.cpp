// The FC library entries that tests answer themselves (see sd_answers.h).
// Each entry reaches the library's own through dlsym(RTLD_NEXT) unless a
// test turned its answering on. One block per entry.
#include "brenik/testing/sd_answers.h"

#include "bksdm/sd_api.h"
#include "bksim/control.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <exception>
#include <optional>
#include <string_view>

namespace sdanswers {

// Defines extern "C" functions with the FC library's own entry names, so a program's calls to
// those names land here first, are counted, and are then answered from test settings or passed on
// to the library. The settings are the variables below, shared by the whole program; while they
// hold their reset values, calls go through to the library. Three kinds of answer exist: fixed
// values and records a test puts in place, requests to the simulated driver in bksim, and the
// library's own. A request to the simulated driver first turns the caller's handle and port into a
// host number by reading the port's name, then translates the result into a library status.
std::atomic<int> busy_answers{0};
std::atomic<SDStatusCode> fixed_status{0};
std::atomic<std::uint32_t> speed{0};
std::atomic<int> speed_calls{0};
std::atomic<bool> names_from_store{false};
// Answers SDGetLunUdevName alone, with udev_status and udev_name, and is checked before
// names_from_store. Setting and deleting names do not look at it.
std::atomic<bool> udev_answers{false};
SDStatusCode udev_status = 0;
std::string udev_name;
// Shared by the get, set and delete name entries, so one set followed by one get makes 2.
std::atomic<int> name_calls{0};
// Sends the vPort and VSAN entries to the simulated driver. Records in the two maps below still
// come first in the get-info entries.
std::atomic<bool> npiv_answers{false};
// Limits vport_records and vsan_records to one handle; kAnyHandle lets them answer for every
// handle. The other settings apply whatever the handle.
std::atomic<int> given_handle{kAnyHandle};
// Keyed by the index the caller asks for. Both maps, like udev_status and udev_name, are plain
// objects read without a lock, so change them only while no other thread is inside an entry.
std::map<std::uint32_t, VPORT_INFO> vport_records;
std::map<std::uint32_t, VsanRecord> vsan_records;
std::atomic<int> create_vport_calls{0};
std::atomic<int> delete_vport_calls{0};
std::atomic<int> vport_info_calls{0};
std::atomic<int> vsan_create_calls{0};
std::atomic<int> vsan_delete_calls{0};
std::atomic<int> vsan_bind_calls{0};
std::atomic<int> vsan_unbind_calls{0};
std::atomic<int> vsan_info_calls{0};
std::atomic<int> uncleared_vport_records{0};

// The settings are cleared one after another, not as a unit, so call this while no entry is
// running; a concurrent call could see some settings old and some new.
void reset() {
    busy_answers = 0;
    fixed_status = 0;
    speed = 0;
    speed_calls = 0;
    names_from_store = false;
    udev_answers = false;
    udev_status = 0;
    udev_name.clear();
    name_calls = 0;
    npiv_answers = false;
    given_handle = kAnyHandle;
    vport_records.clear();
    vsan_records.clear();
    // A counter added to this group must also be listed here, or its count carries over into the
    // next test. speed_calls and name_calls are cleared above.
    for (std::atomic<int>* counter : {&create_vport_calls, &delete_vport_calls, &vport_info_calls, &vsan_create_calls,
                                      &vsan_delete_calls, &vsan_bind_calls, &vsan_unbind_calls, &vsan_info_calls,
                                      &uncleared_vport_records})
        *counter = 0;
}

}  // namespace sdanswers

namespace {

using NameEntry = SDStatusCode (*)(int, SD_UINT16, SD_UINT16, SD_UINT16, SD_INT8*);
using SpeedEntry = SDStatusCode (*)(int, SD_UINT16, DESTINATIONADDRESS*, SD_UINT32*);

// The FC library's own entry; without one loaded there is nothing a test
// could mean, so the program stops.
template <typename Entry>
Entry library_entry(const char* name) {
    // RTLD_NEXT searches only the objects after this one in the lookup order. A default lookup
    // could find the function defined here, and the entry would then call itself without end.
    auto* found = reinterpret_cast<Entry>(::dlsym(RTLD_NEXT, name));
    if (found == nullptr) {
        std::fprintf(stderr, "bk_sd_answers: the FC library's %s is not loaded\n", name);
        // The entries call the returned pointer without checking it, so null must never get out of
        // here.
        std::abort();
    }
    return found;
}

// The simulated port behind the handle, matched by its port name; the
// library's status when it cannot read the port, "no device" when no
// simulated port has the name.
struct PortLookup {
    // Empty when no simulated port was found; status then holds the reason, which with_port
    // returns to the caller.
    std::optional<std::uint64_t> host_no;
    SDStatusCode status = SD_ERR_NONE;
};

// Reads exactly 8 bytes, so `bytes` must not be null; SDCreateVport checks its two names before
// coming here.
std::array<std::uint8_t, 8> wwn_of(const SD_UINT8* bytes) {
    std::array<std::uint8_t, 8> wwn{};
    std::memcpy(wwn.data(), bytes, wwn.size());
    return wwn;
}

PortLookup simulated_port(int device, SD_UINT16 port) {
    DEVICEPORTPROPERTY property{};
    // The port name is read through the library interface even for simulated answers, so the
    // handle and port must be ones this call accepts. Its failure status goes back to the caller
    // unchanged.
    if (const SDStatusCode status = SDGetHbaDevicePortProperty(device, port, &property); status != SD_ERR_NONE)
        return {std::nullopt, status};
    if (const auto host_no = bksim::port_named(wwn_of(property.WWN))) return {*host_no, SD_ERR_NONE};
    return {std::nullopt, SD_ERR_DEVICE_NOT_FOUND};
}

// The caller's name: a terminated text within the driver's buffer size.
std::optional<std::string_view> caller_name(const SD_INT8* name) {
    if (name == nullptr) return std::nullopt;
    const std::size_t length = ::strnlen(name, sdanswers::kNameBufferSize);
    // strnlen returns the limit when it meets no terminator within it. With the 253-byte buffer, a
    // 252-character name passes and 253 characters without a terminator are refused, with no read
    // past the buffer.
    if (length == sdanswers::kNameBufferSize) return std::nullopt;
    return std::string_view(name, length);
}

// Copies at most 252 characters of `text` and the terminator.
void put_names(SD_INT8* buffer, std::string_view text) {
    // One byte stays reserved for the terminator: a 300-character text is cut to 252 characters
    // and the zero goes to index 252.
    const std::size_t length = std::min(text.size(), sdanswers::kNameBufferSize - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

SDStatusCode status_of(bksim::UdevNameResult result) {
    switch (result) {
    case bksim::UdevNameResult::added:
    case bksim::UdevNameResult::deleted:
        return SD_ERR_NONE;
    case bksim::UdevNameResult::not_there:
        return sdanswers::kNoEntry;
    case bksim::UdevNameResult::refused:
        // Leaves the switch for the shared return below, which also covers a value outside the
        // enumerators.
        break;
    }
    return SD_ERR_INVALID_PARAMETER;
}

// Runs a request of the simulated driver (`what` names it in a failure) on
// the handle's port: its answer, or the status that kept it from the port.
template <typename Request>
SDStatusCode with_port(int device, SD_UINT16 port, const char* what, Request request) {
    // The entries have C linkage and report failures by status, so an exception from the simulator
    // is printed and turned into SD_ERR_UNKNOWN here instead of travelling into the caller.
    try {
        const PortLookup found = simulated_port(device, port);
        if (!found.host_no) return found.status;
        // The request runs before this function returns, which is why callers can pass lambdas
        // that capture their arguments by reference.
        return request(*found.host_no);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bk_sd_answers: %s failed: %s\n", what, e.what());
        return SD_ERR_UNKNOWN;
    }
}

// A request of the name store.
template <typename Request>
SDStatusCode with_store(int device, SD_UINT16 port, Request request) {
    return with_port(device, port, "the name store", request);
}

SDStatusCode change_name(int device, SD_UINT16 port, SD_UINT16 target, SD_UINT16 lun, const SD_INT8* name,
                         bool add) {
    // The name is checked before the port is looked up, so a null or unterminated name gives
    // SD_ERR_INVALID_PARAMETER even when the handle is bad as well.
    const std::optional<std::string_view> text = caller_name(name);
    if (!text) return SD_ERR_INVALID_PARAMETER;
    return with_store(device, port, [&](std::uint64_t host_no) {
        return status_of(add ? bksim::set_udev_name(host_no, target, lun, *text)
                             : bksim::delete_udev_name(host_no, target, lun, *text));
    });
}

// The simulated driver's answer to an NPIV request: refusals are invalid
// parameters.
SDStatusCode status_of(bksim::NpivResult result) {
    return result == bksim::NpivResult::done ? SD_ERR_NONE : SD_ERR_INVALID_PARAMETER;
}

// Runs an NPIV request on the handle's physical port (the handle names the
// adapter port, HbaDevPortNum 0).
template <typename Request>
SDStatusCode with_npiv(int device, Request request) {
    return with_port(device, 0, "an NPIV request", request);
}

bool given_for(int device) {
    // Read once into a local so that both comparisons see the same value if a test changes the
    // setting meanwhile.
    const int handle = sdanswers::given_handle;
    return handle == sdanswers::kAnyHandle || handle == device;
}

void put_vport(VPORT_INFO& out, const bksim::VportInfo& in) {
    out.free = in.free;
    out.used = in.used;
    out.id = in.id;
    out.state = in.state;
    out.bound = in.bound;
    // The length comes from the destination array, so the source names must be at least as long.
    std::memcpy(out.wwnn, in.wwnn.data(), sizeof out.wwnn);
    std::memcpy(out.wwpn, in.wwpn.data(), sizeof out.wwpn);
}

void put_vsan(sdanswers::VsanRecord& out, const bksim::VsanInfo& in) {
    // Starting from a fresh record keeps the caller's old bytes out of the vp_id slots that are
    // not filled below.
    out = {};
    out.free = in.free;
    out.used = in.used;
    out.handle = in.handle;
    out.id = in.id;
    // Clipped to the slots of vp_id. vp_count gets the clipped number, so it always matches the
    // ids stored, even when the simulator lists more.
    const std::size_t count = std::min(in.vp_ids.size(), std::size(out.vp_id));
    out.vp_count = static_cast<std::uint32_t>(count);
    std::copy_n(in.vp_ids.begin(), count, out.vp_id);
}

}  // namespace

// ---- SDCreateVport ----
extern "C" SDStatusCode SDCreateVport(int Device, SD_PUINT8 vp_wwnn, SD_PUINT8 vp_wwpn, SD_UINT32 options,
                                      SD_UINT32* vport_handle) {
    // Counted before any decision, so refused and passed-on calls are included; the other entries
    // do the same.
    ++sdanswers::create_vport_calls;
    if (sdanswers::npiv_answers) {
        if (vp_wwnn == nullptr || vp_wwpn == nullptr) return SD_ERR_INVALID_PARAMETER;
        return with_npiv(Device, [&](std::uint64_t host_no) {
            const bksim::VportCreated created =
                bksim::vport_create(host_no, wwn_of(vp_wwnn), wwn_of(vp_wwpn), options);
            // The new id is written only on success, and a caller that passes null for it still
            // gets its vPort created.
            if (created.result == bksim::NpivResult::done && vport_handle != nullptr) *vport_handle = created.vp_id;
            return status_of(created.result);
        });
    }
    using Entry = SDStatusCode (*)(int, SD_PUINT8, SD_PUINT8, SD_UINT32, SD_UINT32*);
    // Looked up on the first call that gets this far and then kept. A test that has every call
    // answered above never needs the library to have this entry.
    static const auto next = library_entry<Entry>("SDCreateVport");
    return next(Device, vp_wwnn, vp_wwpn, options, vport_handle);
}

// ---- SDDeleteVport ----
extern "C" SDStatusCode SDDeleteVport(int Device, SD_UINT32 vp_id) {
    ++sdanswers::delete_vport_calls;
    if (sdanswers::npiv_answers)
        return with_npiv(Device, [&](std::uint64_t host_no) { return status_of(bksim::vport_delete(host_no, vp_id)); });
    static const auto next = library_entry<SDStatusCode (*)(int, SD_UINT32)>("SDDeleteVport");
    return next(Device, vp_id);
}

// ---- SDVportGetinfo ----
extern "C" SDStatusCode SDVportGetinfo(int Device, SD_UINT32 vp_id, VPORT_INFO* vport_info) {
    using namespace sdanswers;
    ++vport_info_calls;
    // The engine asks for every slot of every port: one comparison per call.
    static constexpr VPORT_INFO kCleared{};
    // Compares the record's raw bytes, so a caller must clear all of it, padding included, before
    // each call. A null pointer is not counted. This runs before the answer is chosen, so calls
    // passed on to the library are checked too.
    if (vport_info != nullptr && std::memcmp(vport_info, &kCleared, sizeof(VPORT_INFO)) != 0) ++uncleared_vport_records;
    // The second argument is the index of the vPort asked for.
    if (given_for(Device)) {
        // A record placed by the test wins over the simulated driver and works with npiv_answers
        // off. An index without a record falls through to the next source, so a test can replace a
        // single slot and leave the others as they are.
        if (const auto given = vport_records.find(vp_id); given != vport_records.end()) {
            if (vport_info == nullptr) return SD_ERR_INVALID_PARAMETER;
            *vport_info = given->second;
            return SD_ERR_NONE;
        }
    }
    if (npiv_answers) {
        if (vport_info == nullptr) return SD_ERR_INVALID_PARAMETER;
        return with_npiv(Device, [&](std::uint64_t host_no) {
            const std::optional<bksim::VportInfo> info = bksim::vport_info(host_no, vp_id);
            // An index the simulator has no vPort for is an invalid parameter, and the caller's
            // record stays untouched.
            if (!info) return SD_ERR_INVALID_PARAMETER;
            put_vport(*vport_info, *info);
            return SD_ERR_NONE;
        });
    }
    static const auto next = library_entry<SDStatusCode (*)(int, SD_UINT32, VPORT_INFO*)>("SDVportGetinfo");
    return next(Device, vp_id, vport_info);
}

// ---- SDVsanCreate ----
extern "C" SDStatusCode SDVsanCreate(int device, SD_UINT32 vf_id) {
    ++sdanswers::vsan_create_calls;
    if (sdanswers::npiv_answers)
        return with_npiv(device, [&](std::uint64_t host_no) { return status_of(bksim::vsan_create(host_no, vf_id)); });
    static const auto next = library_entry<SDStatusCode (*)(int, SD_UINT32)>("SDVsanCreate");
    return next(device, vf_id);
}

// ---- SDVsanDelete ----
extern "C" SDStatusCode SDVsanDelete(int device, SD_UINT32 vf_id) {
    ++sdanswers::vsan_delete_calls;
    if (sdanswers::npiv_answers)
        return with_npiv(device, [&](std::uint64_t host_no) { return status_of(bksim::vsan_delete(host_no, vf_id)); });
    static const auto next = library_entry<SDStatusCode (*)(int, SD_UINT32)>("SDVsanDelete");
    return next(device, vf_id);
}

// ---- SDVsanBind ----
extern "C" SDStatusCode SDVsanBind(int device, SD_UINT32 vf_id, SD_UINT32 vp_id) {
    ++sdanswers::vsan_bind_calls;
    if (sdanswers::npiv_answers)
        return with_npiv(device,
                         [&](std::uint64_t host_no) { return status_of(bksim::vsan_bind(host_no, vf_id, vp_id)); });
    static const auto next = library_entry<SDStatusCode (*)(int, SD_UINT32, SD_UINT32)>("SDVsanBind");
    return next(device, vf_id, vp_id);
}

// ---- SDVsanUnbind ----
extern "C" SDStatusCode SDVsanUnbind(int device, SD_UINT32 vf_id, SD_UINT32 vp_id) {
    ++sdanswers::vsan_unbind_calls;
    if (sdanswers::npiv_answers)
        return with_npiv(device,
                         [&](std::uint64_t host_no) { return status_of(bksim::vsan_unbind(host_no, vf_id, vp_id)); });
    static const auto next = library_entry<SDStatusCode (*)(int, SD_UINT32, SD_UINT32)>("SDVsanUnbind");
    return next(device, vf_id, vp_id);
}

// ---- SDVsanGetinfo ----
extern "C" SDStatusCode SDVsanGetinfo(int device, SD_UINT32 instance, void* info) {
    using namespace sdanswers;
    ++vsan_info_calls;
    // The interface passes an untyped pointer; the caller's buffer must have the layout and at
    // least the size of VsanRecord, because whole records are written through it.
    auto* record = static_cast<VsanRecord*>(info);
    if (given_for(device)) {
        // Same order as in SDVportGetinfo: the test's record, then the simulated driver, then the
        // library.
        if (const auto given = vsan_records.find(instance); given != vsan_records.end()) {
            if (record == nullptr) return SD_ERR_INVALID_PARAMETER;
            *record = given->second;
            return SD_ERR_NONE;
        }
    }
    if (npiv_answers) {
        if (record == nullptr) return SD_ERR_INVALID_PARAMETER;
        return with_npiv(device, [&](std::uint64_t host_no) {
            const std::optional<bksim::VsanInfo> found = bksim::vsan_info(host_no, instance);
            if (!found) return SD_ERR_INVALID_PARAMETER;
            put_vsan(*record, *found);
            return SD_ERR_NONE;
        });
    }
    static const auto next = library_entry<SDStatusCode (*)(int, SD_UINT32, void*)>("SDVsanGetinfo");
    return next(device, instance, info);
}

// ---- SDGetLunUdevName ----
extern "C" SDStatusCode SDGetLunUdevName(int Device, SD_UINT16 HbaDevPortNum, SD_UINT16 TargetId, SD_UINT16 LunId,
                                         SD_INT8* pUdevName) {
    using namespace sdanswers;
    ++name_calls;
    if (udev_answers) {
        // The bytes of udev_name are copied as they are, up to the buffer size and with no
        // terminator added, unlike put_names. A test that wants a terminated text must put the
        // zero into udev_name itself. With a failing udev_status the buffer is left alone.
        if (udev_status == SD_ERR_NONE && pUdevName != nullptr)
            std::memcpy(pUdevName, udev_name.data(), std::min(udev_name.size(), kNameBufferSize));
        return udev_status;
    }
    if (names_from_store) {
        if (pUdevName == nullptr) return SD_ERR_INVALID_PARAMETER;
        return with_store(Device, HbaDevPortNum, [&](std::uint64_t host_no) {
            const std::string text = bksim::udev_names(host_no, TargetId, LunId);
            // An empty text means the store has no name for this LUN; the caller gets kNoEntry and
            // its buffer is not written.
            if (text.empty()) return kNoEntry;
            put_names(pUdevName, text);
            return SD_ERR_NONE;
        });
    }
    static const auto next = library_entry<NameEntry>("SDGetLunUdevName");
    return next(Device, HbaDevPortNum, TargetId, LunId, pUdevName);
}

// ---- SDSetLunUdevName ----
extern "C" SDStatusCode SDSetLunUdevName(int Device, SD_UINT16 HbaDevPortNum, SD_UINT16 TargetId, SD_UINT16 LunId,
                                         SD_INT8* pUdevName) {
    ++sdanswers::name_calls;
    // udev_answers plays no part here: only names_from_store keeps a set or delete from the
    // library.
    if (sdanswers::names_from_store) return change_name(Device, HbaDevPortNum, TargetId, LunId, pUdevName, true);
    static const auto next = library_entry<NameEntry>("SDSetLunUdevName");
    return next(Device, HbaDevPortNum, TargetId, LunId, pUdevName);
}

// ---- SDDeleteLunUdevName ----
extern "C" SDStatusCode SDDeleteLunUdevName(int Device, SD_UINT16 HbaDevPortNum, SD_UINT16 TargetId, SD_UINT16 LunId,
                                            SD_INT8* pUdevName) {
    ++sdanswers::name_calls;
    if (sdanswers::names_from_store) return change_name(Device, HbaDevPortNum, TargetId, LunId, pUdevName, false);
    static const auto next = library_entry<NameEntry>("SDDeleteLunUdevName");
    return next(Device, HbaDevPortNum, TargetId, LunId, pUdevName);
}

// ---- SDGetTargetIDMALinkSpeed ----
extern "C" SDStatusCode SDGetTargetIDMALinkSpeed(int Device, SD_UINT16 HbaDevPortNum, DESTINATIONADDRESS* pTargetAddr,
                                                 SD_UINT32* pIDMALinkSpeed) {
    using namespace sdanswers;
    // Answers are tried in order: busy, fixed status, fixed speed, library. With busy_answers 2
    // and speed 16, the first two calls return kBusy, leaving 1 and then 0, and the third writes
    // 16. A failed exchange reloads `left`, so a caller that loses the last busy answer to another
    // thread leaves the loop and goes on.
    ++speed_calls;
    // Takes one busy answer when any is left, also with several callers.
    for (int left = busy_answers; left > 0;)
        if (busy_answers.compare_exchange_weak(left, left - 1)) return kBusy;
    // SD_ERR_NONE stands for "no fixed status", so success cannot be forced this way; set speed
    // for that.
    if (const SDStatusCode status = fixed_status; status != SD_ERR_NONE) return status;
    // Zero means "not set", so a speed of 0 cannot be answered from here. The single read keeps
    // the tested value and the written value the same.
    if (const std::uint32_t fixed = speed; fixed != 0) {
        if (pIDMALinkSpeed == nullptr) return SD_ERR_INVALID_PARAMETER;
        *pIDMALinkSpeed = fixed;
        return SD_ERR_NONE;
    }
    static const auto next = library_entry<SpeedEntry>("SDGetTargetIDMALinkSpeed");
    return next(Device, HbaDevPortNum, pTargetAddr, pIDMALinkSpeed);
}
