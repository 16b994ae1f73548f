// Test support for the online updates of the dual-image families: forwarding
// doubles of the FC library's session entries (start, end, firmware
// attributes) and of its region read, for answers the simulated driver
// never gives; and what a test reads back from the adapter afterwards: the
// active regions of callback 67, the running firmware, the firmware resets,
// whether a session was left open.
//
// The header defines the entries themselves: include it in exactly one
// source file of a test executable. The executable's definitions stand in
// front of the library's for every caller in the process (and its children).
#pragma once

#include "morix/sdmdevice.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_flash.h"
#include "bksdm/sd_nvram.h"
#include "bksim/control.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// ---- doubles of the session entries and the region read -------------------------------------------------

namespace sdsession {

// One session entry: the next calls may answer a scripted status without
// reaching the library; every call's argument (the token for an end, the
// attributes for a send) is kept.
class Entry {
public:
    void script(SDStatusCode status) {
        const std::lock_guard lock(mutex_);
        answers_.push_back(status);
    }
    std::vector<std::uint64_t> calls() const {
        const std::lock_guard lock(mutex_);
        return calls_;
    }
    std::optional<SDStatusCode> take(std::uint64_t argument) {
        const std::lock_guard lock(mutex_);
        calls_.push_back(argument);
        if (answers_.empty()) return std::nullopt;
        const SDStatusCode answer = answers_.front();
        answers_.pop_front();
        return answer;
    }

private:
    mutable std::mutex mutex_;
    std::deque<SDStatusCode> answers_;
    std::vector<std::uint64_t> calls_;
};

inline Entry& starts() {
    static Entry entry;
    return entry;
}
inline Entry& ends() {
    static Entry entry;
    return entry;
}
inline Entry& sends() {
    static Entry entry;
    return entry;
}

// Reads of one region: the first `passing` go to the library, the next
// answer `status` without reaching it.
class RegionReads {
public:
    void fail_after(std::uint32_t region, int passing, SDStatusCode status) {
        const std::lock_guard lock(mutex_);
        region_ = region;
        passing_ = passing;
        status_ = status;
    }
    std::optional<SDStatusCode> take(std::uint32_t region) {
        const std::lock_guard lock(mutex_);
        if (status_ == SD_ERR_NONE || region != region_) return std::nullopt;
        if (passing_ > 0) {
            --passing_;
            return std::nullopt;
        }
        return status_;
    }

private:
    std::mutex mutex_;
    std::uint32_t region_ = 0;
    int passing_ = 0;
    SDStatusCode status_ = SD_ERR_NONE;
};

inline RegionReads& reads() {
    static RegionReads entry;
    return entry;
}

template <class Fn>
Fn library_entry(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace sdsession

extern "C" SDStatusCode SDStartFlashUpdate(int Device, SD_UINT16 HbaDevPortNum, int32_t* pToken) {
    static const auto next =
        sdsession::library_entry<SDStatusCode (*)(int, SD_UINT16, int32_t*)>("SDStartFlashUpdate");
    if (const auto answer = sdsession::starts().take(0)) return *answer;
    return next(Device, HbaDevPortNum, pToken);
}

extern "C" SDStatusCode SDEndFlashUpdate(int Device, SD_UINT16 HbaDevPortNum, int32_t Token) {
    static const auto next = sdsession::library_entry<SDStatusCode (*)(int, SD_UINT16, int32_t)>("SDEndFlashUpdate");
    if (const auto answer = sdsession::ends().take(static_cast<std::uint32_t>(Token))) return *answer;
    return next(Device, HbaDevPortNum, Token);
}

extern "C" SDStatusCode SDSendFlashUpdateFWAttributes(int Device, SD_UINT16 HbaDevPortNum, SD_UINT64 Attributes,
                                                      SD_UINT32 OutageDuration) {
    static const auto next = sdsession::library_entry<SDStatusCode (*)(int, SD_UINT16, SD_UINT64, SD_UINT32)>(
        "SDSendFlashUpdateFWAttributes");
    if (const auto answer = sdsession::sends().take(Attributes)) return *answer;
    return next(Device, HbaDevPortNum, Attributes, OutageDuration);
}

extern "C" SDStatusCode SDGetOptionRomEx(int Device, SD_UINT16 HbaDevPortNum, SD_UINT8* pBuffer,
                                        SD_UINT32 BufferSize, SD_UINT32 Region) {
    static const auto next =
        sdsession::library_entry<SDStatusCode (*)(int, SD_UINT16, SD_UINT8*, SD_UINT32, SD_UINT32)>(
            "SDGetOptionRomEx");
    if (const auto answer = sdsession::reads().take(Region)) return *answer;
    return next(Device, HbaDevPortNum, pBuffer, BufferSize, Region);
}

// ---- what the adapter shows afterwards ---------------------------------------------------

namespace onlinehost {

// The image behind a PLDM firmware-update package header of `header_size`
// bytes.
inline std::vector<std::uint8_t> in_pldm_package(const std::vector<std::uint8_t>& image,
                                                 std::uint16_t header_size = 0x90) {
    constexpr std::array<std::uint8_t, 16> kIdentifier = {0xf0, 0x18, 0x87, 0x8c, 0xcb, 0x7d, 0x49, 0x43,
                                                          0x98, 0x00, 0xa0, 0x2f, 0x05, 0x9a, 0xca, 0x02};
    std::vector<std::uint8_t> b(header_size + image.size(), 0x00);
    std::copy(image.begin(), image.end(), b.begin() + header_size);
    std::copy(kIdentifier.begin(), kIdentifier.end(), b.begin());
    b[16] = 1;
    b[17] = static_cast<std::uint8_t>(header_size & 0xFF);
    b[18] = static_cast<std::uint8_t>(header_size >> 8);
    b[35] = 3;
    std::memcpy(b.data() + 36, "1.0", 3);
    return b;
}

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Callback 67's answer, as the port's library reports it.
inline SD_ACTIVE_REGIONS active_regions(const SDMDevice* port) {
    SD_ACTIVE_REGIONS regions{};
    if (port == nullptr) {
        ADD_FAILURE() << "no port";
        return regions;
    }
    EXPECT_EQ(SDGetActiveRegions(port->DeviceHandle, 0, &regions), SD_ERR_NONE);
    return regions;
}

inline std::string running_firmware(const SDMDevice* port) {
    DEVICENODEPROPERTY node{};
    if (port == nullptr) {
        ADD_FAILURE() << "no port";
        return {};
    }
    EXPECT_EQ(SDGetHbaDeviceNodeProperty(port->DeviceHandle, &node), SD_ERR_NONE);
    return node.FirmwareVersion;
}

// The sub-codes of the resets the driver performed; the flash-version
// refreshes (sub-code 4) that follow reset-disabled writes change nothing
// that runs.
inline std::vector<std::uint32_t> firmware_resets() {
    std::vector<std::uint32_t> codes;
    for (const bksim::ResetEntry& e : bksim::reset_log())
        if (e.sub_code != 4) codes.push_back(e.sub_code);
    return codes;
}

// A session can be opened (none was left open), and is closed again.
inline void expect_no_session(const SDMDevice* port) {
    ASSERT_NE(port, nullptr);
    std::int32_t token = 0;
    ASSERT_EQ(SDStartFlashUpdate(port->DeviceHandle, 0, &token), SD_ERR_NONE) << "a session was left open";
    EXPECT_EQ(SDEndFlashUpdate(port->DeviceHandle, 0, token), SD_ERR_NONE);
}

}  // namespace onlinehost
