// The FC library entries that tests answer themselves (see sd_answers.h).
// Each entry reaches the library's own through dlsym(RTLD_NEXT) unless a
// test turned its answering on. One block per entry.
#include "brenik/testing/sd_answers.h"

#include "bksdm/sd_api.h"
#include "bksim/control.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <exception>
#include <optional>
#include <string_view>

namespace sdanswers {

std::atomic<int> busy_answers{0};
std::atomic<SDStatusCode> fixed_status{0};
std::atomic<std::uint32_t> speed{0};
std::atomic<int> speed_calls{0};
std::atomic<bool> names_from_store{false};
std::atomic<bool> udev_answers{false};
SDStatusCode udev_status = 0;
std::string udev_name;
std::atomic<int> name_calls{0};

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
}

}  // namespace sdanswers

namespace {

using NameEntry = SDStatusCode (*)(int, SD_UINT16, SD_UINT16, SD_UINT16, SD_INT8*);
using SpeedEntry = SDStatusCode (*)(int, SD_UINT16, DESTINATIONADDRESS*, SD_UINT32*);

// The FC library's own entry; without one loaded there is nothing a test
// could mean, so the program stops.
template <typename Entry>
Entry library_entry(const char* name) {
    auto* found = reinterpret_cast<Entry>(::dlsym(RTLD_NEXT, name));
    if (found == nullptr) {
        std::fprintf(stderr, "bk_sd_answers: the FC library's %s is not loaded\n", name);
        std::abort();
    }
    return found;
}

// The simulated port behind the handle, matched by its port name; the
// library's status when it cannot read the port, "no device" when no
// simulated port has the name.
struct PortLookup {
    std::optional<std::uint64_t> host_no;
    SDStatusCode status = SD_ERR_NONE;
};

PortLookup simulated_port(int device, SD_UINT16 port) {
    DEVICEPORTPROPERTY property{};
    if (const SDStatusCode status = SDGetHbaDevicePortProperty(device, port, &property); status != SD_ERR_NONE)
        return {std::nullopt, status};
    for (const bksim::PortInfo& p : bksim::ports())
        if (std::memcmp(p.wwpn, property.WWN, sizeof p.wwpn) == 0) return {p.host_no, SD_ERR_NONE};
    return {std::nullopt, SD_ERR_DEVICE_NOT_FOUND};
}

// The caller's name: a terminated text within the driver's buffer size.
std::optional<std::string_view> caller_name(const SD_INT8* name) {
    if (name == nullptr) return std::nullopt;
    const std::size_t length = ::strnlen(name, sdanswers::kNameBufferSize);
    if (length == sdanswers::kNameBufferSize) return std::nullopt;
    return std::string_view(name, length);
}

// Copies at most 252 characters of `text` and the terminator.
void put_names(SD_INT8* buffer, std::string_view text) {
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
        break;
    }
    return SD_ERR_INVALID_PARAMETER;
}

// Runs a store request for the handle's port: the store's answer, or the
// status that kept it from the store.
template <typename Request>
SDStatusCode with_store(int device, SD_UINT16 port, Request request) {
    try {
        const PortLookup found = simulated_port(device, port);
        if (!found.host_no) return found.status;
        return request(*found.host_no);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bk_sd_answers: the name store failed: %s\n", e.what());
        return SD_ERR_UNKNOWN;
    }
}

SDStatusCode change_name(int device, SD_UINT16 port, SD_UINT16 target, SD_UINT16 lun, const SD_INT8* name,
                         bool add) {
    const std::optional<std::string_view> text = caller_name(name);
    if (!text) return SD_ERR_INVALID_PARAMETER;
    return with_store(device, port, [&](std::uint64_t host_no) {
        return status_of(add ? bksim::set_udev_name(host_no, target, lun, *text)
                             : bksim::delete_udev_name(host_no, target, lun, *text));
    });
}

}  // namespace

// ---- SDGetLunUdevName ----
extern "C" SDStatusCode SDGetLunUdevName(int Device, SD_UINT16 HbaDevPortNum, SD_UINT16 TargetId, SD_UINT16 LunId,
                                         SD_INT8* pUdevName) {
    using namespace sdanswers;
    ++name_calls;
    if (udev_answers) {
        if (udev_status == SD_ERR_NONE && pUdevName != nullptr)
            std::memcpy(pUdevName, udev_name.data(), std::min(udev_name.size(), kNameBufferSize));
        return udev_status;
    }
    if (names_from_store) {
        if (pUdevName == nullptr) return SD_ERR_INVALID_PARAMETER;
        return with_store(Device, HbaDevPortNum, [&](std::uint64_t host_no) {
            const std::string text = bksim::udev_names(host_no, TargetId, LunId);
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
    ++speed_calls;
    // Takes one busy answer when any is left, also with several callers.
    for (int left = busy_answers; left > 0;)
        if (busy_answers.compare_exchange_weak(left, left - 1)) return kBusy;
    if (const SDStatusCode status = fixed_status; status != SD_ERR_NONE) return status;
    if (const std::uint32_t fixed = speed; fixed != 0) {
        if (pIDMALinkSpeed == nullptr) return SD_ERR_INVALID_PARAMETER;
        *pIDMALinkSpeed = fixed;
        return SD_ERR_NONE;
    }
    static const auto next = library_entry<SpeedEntry>("SDGetTargetIDMALinkSpeed");
    return next(Device, HbaDevPortNum, pTargetAddr, pIDMALinkSpeed);
}
