// Shared set-up of the user-parameter tests: hand-built port records of a
// chip type and family, the user's request table filled by long name and
// restored afterwards, and the console lines captured.
#pragma once

#include "morix/nvramparamtable.h"
#include "morix/print.h"
#include "seams.h"
#include "xml_report_internal.h"

#include "brenik/timeseam.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace userparams {

constexpr std::uint16_t kMaker = 0x1E6B;

// A port record with these PCI ids, as discovery would fill it.
inline SDMDevice card(std::uint16_t device_id, std::uint16_t sub_vendor = kMaker, std::uint16_t sub_system = 0x0001) {
    SDMDevice d;
    std::memset(&d, 0, sizeof d);
    d.DeviceNumber = 3;
    d.DeviceChipProperty.VendorID = kMaker;
    d.DeviceChipProperty.DeviceID = device_id;
    d.DeviceChipProperty.SubVendorID = sub_vendor;
    d.DeviceChipProperty.SubSystemID = sub_system;
    d.DeviceNodeProperty.InterfaceType = 1;
    std::memcpy(d.DeviceNodeProperty.Model, "BK-TEST", 7);
    return d;
}

// A driver that reports the port's supported speeds, with these bits.
inline SDMDevice reporting_speeds(SDMDevice d, std::uint8_t bits) {
    constexpr std::string_view kReportingDriver = "2.1.90.0";
    std::memcpy(d.DeviceNodeProperty.DriverVersion, kReportingDriver.data(), kReportingDriver.size());
    d.DevicePortProperty.SupportedSpeed = bits;
    return d;
}

using Requests = std::vector<std::pair<const char*, std::int32_t>>;

inline std::vector<std::string>& captured_lines() {
    static std::vector<std::string> lines;
    return lines;
}
inline void capture(int sink, const char* text) {
    if (sink == ZEFX_SINK_PRINT) captured_lines().emplace_back(text);
}

// Only these rows requested, by long name; every other row unrequested.
inline void request(const Requests& requests) {
    for (UserNVRamEntry& row : User_NVRam_Entry) row.Value = USER_NVRAM_NOT_SET;
    for (const auto& [name, value] : requests) {
        bool found = false;
        for (UserNVRamEntry& row : User_NVRam_Entry) {
            if (std::string_view(row.Name) == name) {
                row.Value = value;
                found = true;
            }
        }
        ASSERT_TRUE(found) << name;
    }
}

inline const std::vector<std::string>& lines() { return captured_lines(); }

// For the length of a test: the kernel release pinned, the virtual clock,
// the console captured; the request table and the XML switch restored.
class UserParamsSession {
public:
    UserParamsSession() {
        morix::seams::set_host_facts_source([] {
            return std::optional<morix::seams::HostFacts>(morix::seams::HostFacts{"Linux", "host", "5.1.0", "x86_64"});
        });
        brenik::timeseam::enable_virtual();
        std::memcpy(saved_, User_NVRam_Entry, sizeof saved_);
        captured_lines().clear();
        zefxSetCaptureHook(capture);
    }
    ~UserParamsSession() {
        zefxSetCaptureHook(nullptr);
        bXmlOutPut = 0;
        std::memcpy(User_NVRam_Entry, saved_, sizeof saved_);
    }
    UserParamsSession(const UserParamsSession&) = delete;
    UserParamsSession& operator=(const UserParamsSession&) = delete;

private:
    UserNVRamEntry saved_[USER_NVRAM_ENTRY_COUNT];
};

class UserParamsTest : public ::testing::Test {
private:
    UserParamsSession session_;
};

}  // namespace userparams
