// NVMe identity entry points: the host identity as the driver gives it, and
// the adapters they serve.
#include "bk_scsi_host.h"

#include "bksdm/sd_api.h"
#include "bksim/control.h"
#include "bksim/driver.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using bktest::json;
using Bytes = std::vector<std::uint8_t>;

// Compares the library's NVMe host identity with the simulated driver's own answer, and checks
// which device ids get through to the driver at all. For the first part driver_host_info bypasses
// the library to obtain reference bytes, and bytes_of flattens the library's record so the two can
// be compared whole. For the second part NvmeDevices describes a host with one adapter per entry
// of kDevices, in table order, so opened port i belongs to kDevices[i]. Injected statuses and the
// host description live in the simulator, outside the fixture object, so NvmeDevices resets them
// around each test.
constexpr std::uint64_t kCbNvmePassThru = 76;
constexpr std::uint64_t kCbNvmeHostInfo = 80;
// The record is an 8-byte host number, the 512-byte answer and a 4-byte driver status: 8 + 512 + 4
// = 524. The offsets 8 and 520 used below follow from this.
constexpr std::size_t kHostInfoRecord = 524;
constexpr std::size_t kHostInfoBytes = 512;  // host id, host NQN, reserved

std::size_t calls_of(const std::vector<bksim::JournalEntry>& journal, std::uint64_t callback) {
    std::size_t n = 0;
    for (const auto& e : journal) n += e.callback_id == callback ? 1 : 0;
    return n;
}

// What the driver itself answers to the host identity query of a port.
Bytes driver_host_info(std::uint64_t host_no) {
    Bytes record(kHostInfoRecord, 0);
    // Stores the host number little-endian, lowest byte first, in the first eight bytes.
    for (int i = 0; i < 8; ++i) record[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(host_no >> (8 * i));
    // Two results are checked: the return value of the call and the status inside the record.
    // EXPECT is needed because ASSERT only works in functions returning void, so after a failure
    // the bytes are still returned.
    EXPECT_EQ(bksim::invoke("bknativefc", kCbNvmeHostInfo, record), 0);
    EXPECT_EQ(record[520] | record[521] | record[522] | record[523], 0) << "driver status";
    return Bytes(record.begin() + 8, record.begin() + 8 + kHostInfoBytes);
}

Bytes bytes_of(const NVMEHOSTINFO& info) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&info);
    return Bytes(p, p + sizeof info);
}

using NvmeHost = bktest::ScsiHostTest;

TEST_F(NvmeHost, HostInfoIsTheDriversAnswerWhole) {
    // Keeps the two byte vectors compared below the same length; a change to the structure's size
    // stops the build here.
    static_assert(sizeof(NVMEHOSTINFO) == kHostInfoBytes);
    NVMEHOSTINFO info;
    // Any byte the call fails to fill stays 0xEE and shows up as a difference from the driver's
    // answer.
    std::memset(&info, 0xEE, sizeof info);
    bksim::start_journal();
    ASSERT_EQ(SDGetNVMeHostInfo(port(), 9, &info), SD_ERR_NONE);
    const auto journal = bksim::stop_journal();
    ASSERT_EQ(calls_of(journal, kCbNvmeHostInfo), 1u);
    for (const auto& e : journal) {
        if (e.callback_id == kCbNvmeHostInfo) {
            EXPECT_EQ(e.host_no, bktest::kScsiHost);
        }
    }

    EXPECT_EQ(bytes_of(info), driver_host_info(bktest::kScsiHost)) << "all 512 bytes, reserved ones included";
    // Not an all-zero answer copied from an all-zero answer.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.HostNQN)), "nqn.2014-08.com.brenik:nvme-host:S1");
    EXPECT_NE(Bytes(info.HostId, info.HostId + 16), Bytes(16, 0));
    EXPECT_EQ(Bytes(info.Reserved, info.Reserved + sizeof info.Reserved), Bytes(sizeof info.Reserved, 0));
}

TEST_F(NvmeHost, HostInfoFailuresAreTranslatedAndLeaveTheRecord) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*inject)();
        SDStatusCode expected;
    };
    const Case cases[] = {
        {"busy", [] { bksim::inject_status(bktest::kScsiHost, kCbNvmeHostInfo, 2); }, SD_ERR_DEVICE_BUSY},
        {"no such device", [] { bksim::inject_status(bktest::kScsiHost, kCbNvmeHostInfo, 9); },
         SD_ERR_DEVICE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        c.inject();
        NVMEHOSTINFO info;
        std::memset(&info, 0xEE, sizeof info);
        EXPECT_EQ(SDGetNVMeHostInfo(port(), 0, &info), c.expected) << c.name;
        // The output is compared with the fill over its full size, so a failed request may not
        // clear the record or leave part of an answer in it.
        EXPECT_EQ(bytes_of(info), Bytes(sizeof info, 0xEE)) << c.name;
    }
    EXPECT_EQ(SDGetNVMeHostInfo(port(), 0, nullptr), SD_ERR_INVALID_PARAMETER);
}

// ---------------------------------------------------------------------------
// Which adapters the NVMe identity entry points serve

const std::uint16_t kDevices[] = {0x2031, 0x2071, 0x2532, 0x2A61, 0x2261, 0x2831};
// The expected set is spelled out here and not taken from the library: three of the six ids in
// kDevices are served. An id added to kDevices counts as refused unless it is added here too.
bool serves_nvme(std::uint16_t device_id) { return device_id == 0x2071 || device_id == 0x2A61 || device_id == 0x2261; }
// The raw bytes of the same WWPN that device_host gives its targets as wwn(0x51, 1). The two must
// stay in step or the target lookup fails.
const std::array<std::uint8_t, 8> kTarget = bktest::wwn_bytes(0x51, 1);

// One adapter per device id, each with one physical port (host numbers 1,
// 2, ...) and an NVMe target behind it.
json device_host() {
    json adapters = json::array();
    std::uint32_t n = 1;
    for (const std::uint16_t id : kDevices) {
        // Each adapter gets an identical target, so a difference in the outcome can only come from
        // the device id. Controller id 3 is the number the test later expects back.
        const json target = {{"kind", "nvme_target"},
                             {"wwnn", bktest::wwn(0x41, 1)},
                             {"wwpn", bktest::wwn(0x51, 1)},
                             {"port_id", 0x010201},
                             {"controllers", {{{"id", 3}, {"queue_ids", {0, 1}}}}}};
        // The counter goes into the serial (D1, D2, ...), the first argument of function and the
        // port's host number, which keeps the adapters distinct.
        adapters.push_back(bktest::adapter(
            std::string("D").append(std::to_string(n)), id,
            json::array({bktest::function(0x40 + static_cast<int>(n), 0, 0,
                                          json::array({bktest::phys_port(n, {{"remote_ports", {target}}})}))})));
        ++n;
    }
    return bktest::host(adapters);
}

class NvmeDevices : public ::testing::Test {
protected:
    void SetUp() override {
        bksim::clear_injections();
        // The description has to be in place before the ports are opened, since opening works on
        // the host described at that moment.
        bktest::use_host(device_host());
        ports_ = std::make_unique<bktest::OpenPorts>();
        // Stops the test if a port is missing, because the loop indexes the ports with positions
        // from kDevices.
        ASSERT_EQ(ports_->size(), std::size(kDevices));
    }
    void TearDown() override {
        // The ports are released first, while the description they were opened under is still
        // installed.
        ports_.reset();
        bksim::clear_injections();
        bksim::use_default_description();
    }
    std::unique_ptr<bktest::OpenPorts> ports_;
};

TEST_F(NvmeDevices, OnlyTheListedAdaptersAreAskedOthersAreRefusedWithoutACall) {
    for (std::size_t i = 0; i < std::size(kDevices); ++i) {
        const std::uint16_t id = kDevices[i];
        const bool served = serves_nvme(id);
        const std::string name = "device 0x" + [&] {
            char t[8];
            std::snprintf(t, sizeof t, "%04X", id);
            return std::string(t);
        }();
        const int handle = (*ports_)[i];

        NVMEHOSTINFO host{};
        DESTINATIONADDRESS dest{};
        dest.AddressType = SD_ADDRESS_TYPE_PORT_WWN;
        std::memcpy(dest.AddressUsing.PortWWN, kTarget.data(), 8);
        NVMETGTINFO target;
        std::memset(&target, 0xEE, sizeof target);

        // One journal covers both requests. For a refused adapter it must be empty, so neither
        // entry point may probe the driver before deciding.
        bksim::start_journal();
        const SDStatusCode host_status = SDGetNVMeHostInfo(handle, 0, &host);
        const SDStatusCode target_status = SDGetNVMeTargetInfo(handle, &dest, &target);
        const auto journal = bksim::stop_journal();

        if (served) {
            EXPECT_EQ(host_status, SD_ERR_NONE) << name;
            EXPECT_EQ(target_status, SD_ERR_NONE) << name;
            EXPECT_EQ(target.ControllerNumber, 3) << name;
            EXPECT_EQ(calls_of(journal, kCbNvmeHostInfo), 1u) << name;
            EXPECT_EQ(calls_of(journal, kCbNvmePassThru), 1u) << name;
        } else {
            EXPECT_EQ(host_status, SD_ERR_NOT_SUPPORTED) << name;
            EXPECT_EQ(target_status, SD_ERR_NOT_SUPPORTED) << name;
            EXPECT_TRUE(journal.empty()) << name << ": nothing is sent";
            NVMETGTINFO untouched;
            std::memset(&untouched, 0xEE, sizeof untouched);
            // The refused call must not have touched the output, which still has to equal a record
            // filled with 0xEE.
            EXPECT_EQ(std::memcmp(&target, &untouched, sizeof target), 0) << name;
        }
    }
}

}  // namespace
