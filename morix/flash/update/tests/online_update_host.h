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

#include "flash_versions_host.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_flash.h"
#include "bksdm/sd_nvram.h"
#include "bksim/control.h"

#include "flashfix/families.h"
#include "flashfix/firmware.h"
#include "flashfix/ilt.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// ---- doubles of the session entries and the region read -------------------------------------------------

namespace sdsession {

// One session entry: the next calls may answer a scripted status; every
// call's argument (the token for an end, the attributes for a send) is
// kept. A scripted answer is given without reaching the library, unless
// the entry is set to reach it all the same: then a session the script
// reports as opened is one, and a session whose end the script fails is
// closed.
class Entry {
public:
    void script(SDStatusCode status) {
        const std::lock_guard lock(mutex_);
        answers_.push_back(status);
    }
    void reach_library(bool always) {
        const std::lock_guard lock(mutex_);
        reach_library_ = always;
    }
    bool reaches_library() const {
        const std::lock_guard lock(mutex_);
        return reach_library_;
    }
    std::vector<std::uint64_t> calls() const {
        const std::lock_guard lock(mutex_);
        return calls_;
    }
    // Forgets the calls and the answers not given.
    void clear() {
        const std::lock_guard lock(mutex_);
        answers_.clear();
        calls_.clear();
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
    bool reach_library_ = false;
};

inline Entry& starts() {
    static Entry entry;
    return entry;
}
inline Entry& ends() {
    static Entry entry;
    return entry;
}
// The token of the last session the library opened.
inline std::int32_t& last_token() {
    static std::int32_t token = 0;
    return token;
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
    static const auto next = sdsession::library_entry<SDStatusCode (*)(int, SD_UINT16, int32_t*)>("SDStartFlashUpdate");
    sdsession::Entry& entry = sdsession::starts();
    const std::optional<SDStatusCode> answer = entry.take(0);
    if (answer && !entry.reaches_library()) return *answer;
    const SDStatusCode status = next(Device, HbaDevPortNum, pToken);
    if (status == SD_ERR_NONE && pToken != nullptr) sdsession::last_token() = *pToken;
    // A scripted answer is given only for a session the library opened.
    return answer && status == SD_ERR_NONE ? *answer : status;
}

extern "C" SDStatusCode SDEndFlashUpdate(int Device, SD_UINT16 HbaDevPortNum, int32_t Token) {
    static const auto next = sdsession::library_entry<SDStatusCode (*)(int, SD_UINT16, int32_t)>("SDEndFlashUpdate");
    sdsession::Entry& entry = sdsession::ends();
    const std::optional<SDStatusCode> answer = entry.take(static_cast<std::uint32_t>(Token));
    if (answer && !entry.reaches_library()) return *answer;
    const SDStatusCode status = next(Device, HbaDevPortNum, Token);
    return answer ? *answer : status;
}

extern "C" SDStatusCode SDSendFlashUpdateFWAttributes(int Device, SD_UINT16 HbaDevPortNum, SD_UINT64 Attributes,
                                                      SD_UINT32 OutageDuration) {
    static const auto next = sdsession::library_entry<SDStatusCode (*)(int, SD_UINT16, SD_UINT64, SD_UINT32)>(
        "SDSendFlashUpdateFWAttributes");
    if (const auto answer = sdsession::sends().take(Attributes)) return *answer;
    return next(Device, HbaDevPortNum, Attributes, OutageDuration);
}

extern "C" SDStatusCode SDGetOptionRomEx(int Device, SD_UINT16 HbaDevPortNum, SD_UINT8* pBuffer, SD_UINT32 BufferSize,
                                         SD_UINT32 Region) {
    static const auto next =
        sdsession::library_entry<SDStatusCode (*)(int, SD_UINT16, SD_UINT8*, SD_UINT32, SD_UINT32)>("SDGetOptionRomEx");
    if (const auto answer = sdsession::reads().take(Region)) return *answer;
    return next(Device, HbaDevPortNum, pBuffer, BufferSize, Region);
}

// ---- what the adapter shows afterwards ---------------------------------------------------

namespace onlinehost {

// The preset with a RISC firmware of version `major`.`minor`.`sub`, built
// for the chip `chip_support` names and carrying the attribute word given
// (the running firmware reports it too).
inline flashfix::FamilyPreset with_firmware(flashfix::FamilyPreset p, std::uint32_t major, std::uint32_t minor,
                                            std::uint32_t sub, std::uint32_t chip_support, std::uint32_t attributes) {
    flashfix::FirmwareHeaderSpec h;
    h.major = major;
    h.minor = minor;
    h.sub = sub;
    h.chip_support = chip_support;
    h.attributes = attributes;
    p.components[flashfix::region_index(p, 0x01)] = flashfix::risc_component(h);
    return p;
}

// An image of the preset whose card lists name only another board of the
// family.
inline std::vector<std::uint8_t> image_for_another_board(flashfix::FamilyPreset p) {
    const flashfix::CardEntry other{0x1E6B, p.device_id, p.subsystem_vendor,
                                    static_cast<std::uint16_t>(p.subsystem_device + 1)};
    p.table.lists = {flashfix::CardList{flashfix::kPresetCardType, {other}, std::nullopt}};
    return flashfix::family_image(p);
}

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The port of host number `host`; the test fails when there is none.
inline SDMDevice* port_of(std::uint32_t host) {
    SDMDevice* d = fvtest::port_of(host);
    EXPECT_NE(d, nullptr);
    return d;
}

// A process over `host` that opens a session on the port of host number
// `host_no` and ends with it still open, as another tool would.
inline void open_session_elsewhere(const fvtest::json& host, std::uint32_t host_no) {
    fvtest::on_host(host, [host_no] {
        std::int32_t token = 0;
        ASSERT_EQ(SDStartFlashUpdate(port_of(host_no)->DeviceHandle, 0, &token), SD_ERR_NONE);
    });
}

// How the update's messages name the port's adapter: "HBA <n> (".
inline std::string hba_of(const SDMDevice* d) { return "HBA " + std::to_string(d->DeviceNumber) + " ("; }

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
