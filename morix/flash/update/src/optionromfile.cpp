// The flash update request record and the lock that serialises flash updates.
#include "optionromfile_internal.h"
#include "morix_boundary.h"

#include "morix/bitutils.h"
#include "coreutil_internal.h"
#include "morix/logmessage.h"
#include "utils_internal.h"

#include "field_text.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>
#include <new>

extern "C" {

// Allocated zero-filled (CoreZMalloc) by the first recorded request; read
// and replaced only under the update state's mutex below.
SOptionROMRequest *g_ptrOptionROMRequest = nullptr;

}  // extern "C"

namespace {

constexpr uint32_t kOk = 0;
constexpr uint32_t kFirmwareTooLarge = 30;
constexpr uint32_t kBootCodeTooLarge = 31;

constexpr uint32_t kWholeFlash = 0xFF;
constexpr uint32_t kBareBootCodeRegion = 0x00;
constexpr uint32_t kSerdesRegion = 0x2B;
constexpr uint32_t kEdcRegion = 0xFE;

// ---- the update lock -------------------------------------------------------

// The recursive update lock and the request's release. A release asked for
// while another thread holds the lock cannot free the record under the
// holder's feet, and must not wait for the lock either (its caller may hold
// the OS critical section that the holder's region reads wait for): the
// record is retired instead and freed by the holder's final unlock.
struct UpdateState {
    std::mutex mutex;
    std::condition_variable released;
    std::thread::id owner;
    unsigned depth = 0;
    // Records released while held: the holder may still read each of them.
    std::vector<SOptionROMRequest *> retired;
};

UpdateState &state() {
    static UpdateState s;
    return s;
}

void free_record(SOptionROMRequest *record) {
    if (record == nullptr) return;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "freeUserOptionROMReq: Freeing allocated memory...");
    CoreFree(record);
}

void free_records(const std::vector<SOptionROMRequest *> &records) {
    for (SOptionROMRequest *record : records) free_record(record);
}

bool held_by_other_thread(const UpdateState &s) { return s.depth > 0 && s.owner != std::this_thread::get_id(); }

// ---- keywords --------------------------------------------------------------

enum class Kind {
    file,      // a file whose size is measured and limited
    region,    // sets a fixed region, no file
    activate,  // "act"
    number,    // "region": the value is the region code
};

struct Keyword {
    const char *name;
    Kind kind;
    std::optional<uint32_t> limit;  // largest file size accepted
    uint32_t too_large;             // status of a larger file
    uint32_t region;                // region set; "all" decides by size
};

// Tried in this order; the first match applies.
constexpr Keyword kKeywords[] = {
    {"all", Kind::file, std::nullopt, kOk, kWholeFlash},
    {"fw", Kind::file, 0x40000, kFirmwareTooLarge, 0x01},
    {"fwmorv", Kind::file, 0x80000, kFirmwareTooLarge, 0x01},
    {"fwvamofc", Kind::file, 0x80000, kFirmwareTooLarge, 0x01},
    {"fwlorn", Kind::file, 2621440, kFirmwareTooLarge, 0x01},
    {"fwvamofcoe", Kind::file, 0x80000, kFirmwareTooLarge, 0xA4},
    {"boot", Kind::file, 0x40000, kBootCodeTooLarge, 0x07},
    {"sp", Kind::region, std::nullopt, kOk, kSerdesRegion},
    {"edc", Kind::region, std::nullopt, kOk, kEdcRegion},
    {"act", Kind::activate, std::nullopt, kOk, 0},
    {"region", Kind::number, std::nullopt, kOk, 0},
};

// Sizes of a bare boot-code image, which "all" writes to region 0.
constexpr uint32_t kBareBootCodeSizes[] = {0x10000, 0x20000};

const Keyword *find_keyword(const char *keyword) {
    for (const Keyword &k : kKeywords) {
        if (striscmp(keyword, k.name) == 0) return &k;
    }
    return nullptr;
}

uint32_t region_of_all(uint32_t size) {
    for (const uint32_t bare : kBareBootCodeSizes) {
        if (size == bare) return kBareBootCodeRegion;
    }
    return kWholeFlash;
}

uint32_t apply_file(SOptionROMRequest &request, const Keyword &k, const char *value) {
    uint32_t size = 0;
    if (value != nullptr) {
        if (const int status = getFileSize(value, &size); status != 0) return static_cast<uint32_t>(status);
        request.FileSize = size;
        // The name only feeds log lines (updaters are given the path), so a
        // longer path is cut to the field.
        morix::inventory::copy_terminated(value, request.FileName, sizeof request.FileName);
    }
    // Compared as signed 32-bit numbers, as the sizes were always judged.
    if (k.limit && static_cast<int32_t>(size) > static_cast<int32_t>(*k.limit)) return k.too_large;
    request.Region = std::string_view(k.name) == "all" ? region_of_all(size) : k.region;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "addUserOptionROMRequest: OptionROM request file=%s region=0x%x fsize=%d.",
                   request.FileName, request.Region, static_cast<int>(request.FileSize));
    return kOk;
}

uint32_t apply(SOptionROMRequest &request, const Keyword &k, const char *value) {
    switch (k.kind) {
    case Kind::file: return apply_file(request, k, value);
    case Kind::region:
        request.Region = k.region;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "addUserOptionROMRequest: OptionROM request region=0x%x", request.Region);
        return kOk;
    case Kind::activate:
        if (value != nullptr) request.ActivateFw = striscmp(value, "0") == 0 ? 0 : 1;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "addUserOptionROMRequest: Activate Fw=%d", request.ActivateFw);
        return kOk;
    case Kind::number: request.Region = TrimHexString(value); return kOk;
    }
    return kOk;
}

// The record, created zero-filled on first use; null when memory runs short.
SOptionROMRequest *record_in_use(UpdateState &s) {
    const std::lock_guard guard(s.mutex);
    if (g_ptrOptionROMRequest == nullptr)
        g_ptrOptionROMRequest = static_cast<SOptionROMRequest *>(CoreZMalloc(sizeof(SOptionROMRequest)));
    return g_ptrOptionROMRequest;
}

}  // namespace

extern "C" {

void lockOptionROMUpdate(void) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&]() {
        UpdateState &s = state();
        std::unique_lock guard(s.mutex);
        const std::thread::id me = std::this_thread::get_id();
        if (s.depth > 0 && s.owner == me) {
            ++s.depth;
            return;
        }
        s.released.wait(guard, [&] { return s.depth == 0; });
        s.owner = me;
        s.depth = 1;
    });
}

void unlockOptionROMUpdate(void) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&]() {
        UpdateState &s = state();
        std::vector<SOptionROMRequest *> retired;
        {
            const std::lock_guard guard(s.mutex);
            if (s.depth == 0 || s.owner != std::this_thread::get_id()) {
                TUVOLogMessage(MESSAGE_TYPE_ERROR, "unlockOptionROMUpdate: the flash update lock is not held");
                return;
            }
            if (--s.depth > 0) return;
            s.owner = std::thread::id();
            retired.swap(s.retired);
        }
        s.released.notify_one();
        free_records(retired);
    });
}

uint32_t addUserOptionROMRequest(const char *keyword, const char *value) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        const morix::flash::UpdateLock lock;
        SOptionROMRequest *request = record_in_use(state());
        if (request == nullptr) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Unable to allocate memory!");
            return MORIX_TOOL_OUT_OF_MEMORY;
        }
        if (keyword == nullptr) return kOk;
        const Keyword *k = find_keyword(keyword);
        return k != nullptr ? apply(*request, *k, value) : kOk;
    });
}

int IsFamilyFirmwareRequestKeyword(const char *keyword) {
    const Keyword *k = keyword != nullptr ? find_keyword(keyword) : nullptr;
    if (k == nullptr || k->kind != Kind::file) return 0;
    const std::string_view name(k->name);
    return name != "all" && name != "fw" && name != "boot" ? 1 : 0;
}

SOptionROMRequest *getUserOptionROMReq(void) {
    return morix::at_c_boundary<morix::NullOutcomes<SOptionROMRequest>>([&]() -> SOptionROMRequest * {
        UpdateState &s = state();
        const std::lock_guard guard(s.mutex);
        return g_ptrOptionROMRequest;
    });
}

void freeUserOptionROMReq(void) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&]() {
        UpdateState &s = state();
        SOptionROMRequest *record = nullptr;
        bool retired = false;
        {
            const std::lock_guard guard(s.mutex);
            record = std::exchange(g_ptrOptionROMRequest, nullptr);
            if (record != nullptr && held_by_other_thread(s)) {
                // The holder may still read it: freed by its final unlock. A
                // record that cannot be kept aside leaks rather than being freed
                // under the holder.
                try {
                    s.retired.push_back(record);
                } catch (const std::bad_alloc &) {}
                retired = true;
            }
        }
        if (retired) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "freeUserOptionROMReq: update running, record released at its end");
            return;
        }
        free_record(record);
    });
}

}  // extern "C"
