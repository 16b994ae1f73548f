// What the LUN discovery, identity and refresh tests share: one port of a
// described host opened with SDOpenDevice, hand-built device and target
// records of it, the SCSI commands the simulated driver received (callback
// 30, decoded from the journal's record head) and the core log lines.
#pragma once

#include "morix/discovery.h"
#include "morix/sdmdevice.h"

#include "bksdm/sd_api.h"
#include "bksim/control.h"
#include "brenik/testing/clock.h"
#include "brenik/timeseam.h"

#include "bk_test_host.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace scsitest {

using bktest::json;
using Wwn = std::array<std::uint8_t, 8>;
using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint64_t kHost = 1;
inline constexpr std::uint64_t kCbScsi = 30;
inline constexpr std::uint8_t kTestUnitReady = 0x00;
inline constexpr std::uint8_t kInquiry = 0x12;
inline constexpr std::uint8_t kReadCapacity10 = 0x25;
inline constexpr std::uint8_t kReadCapacity16 = 0x9E;
inline constexpr std::uint8_t kReportLuns = 0xA0;

// The target every test talks to, and a second one behind the same port.
inline const Wwn kTargetWwpn = bktest::wwn_bytes(0x50, 1);
inline const Wwn kTargetWwnn = bktest::wwn_bytes(0x40, 1);
inline const Wwn kOtherWwpn = bktest::wwn_bytes(0x50, 2);

// A SCSI target remote port of the test host.
inline json scsi_target(const Wwn& wwpn, json luns, json extra = json::object()) {
    json t = {{"kind", "scsi_target"},
              {"wwnn", bktest::wwn(0x40, wwpn[7])},
              {"wwpn", bktest::wwn(0x50, wwpn[7])},
              {"port_id", 0x010100 + wwpn[7]},
              {"luns", std::move(luns)}};
    t.update(extra);
    return t;
}

// One physical port (host 1) reaching `remotes`.
inline json one_port_host(json remotes, json driver = json::object(), json port_extra = json::object()) {
    json extra = {{"remote_ports", std::move(remotes)}};
    extra.update(port_extra);
    const json port = bktest::phys_port(kHost, extra);
    const json functions = json::array({bktest::function(0x41, 0, 0, json::array({port}))});
    return bktest::host(json::array({bktest::adapter("SCSI1", 0x2261, functions)}), std::move(driver));
}

// One command of callback 30 as the driver received it.
struct ScsiCall {
    Wwn wwpn{};
    std::uint16_t lun = 0;
    std::array<std::uint8_t, 16> cdb{};

    std::uint8_t opcode() const { return cdb[0]; }
    // The INQUIRY page asked, or -1 for standard data.
    int page() const { return opcode() == kInquiry && (cdb[1] & 1) != 0 ? cdb[2] : -1; }
    bool is(std::uint8_t op, int inquiry_page = -1) const { return opcode() == op && page() == inquiry_page; }
};

// Offsets of the pass-through record's head.
inline constexpr std::size_t kWwpnAt = 26;
inline constexpr std::size_t kLunAt = 38;
inline constexpr std::size_t kCdbAt = 42;

inline std::vector<ScsiCall> scsi_calls(const std::function<void()>& body) {
    std::vector<ScsiCall> calls;
    for (const auto& e : bktest::journal_calls(kCbScsi, body)) {
        if (e.head.size() < kCdbAt + 16) continue;
        ScsiCall c;
        std::copy_n(e.head.begin() + kWwpnAt, 8, c.wwpn.begin());
        c.lun = static_cast<std::uint16_t>(e.head[kLunAt] | e.head[kLunAt + 1] << 8);
        std::copy_n(e.head.begin() + kCdbAt, 16, c.cdb.begin());
        calls.push_back(c);
    }
    return calls;
}

inline std::size_t count_of(const std::vector<ScsiCall>& calls, std::uint8_t opcode, int page = -1) {
    return static_cast<std::size_t>(
        std::count_if(calls.begin(), calls.end(), [&](const ScsiCall& c) { return c.is(opcode, page); }));
}

// "op@lun" for each command (INQUIRY pages as "12/83"), for readable diffs.
inline std::vector<std::string> call_names(const std::vector<ScsiCall>& calls) {
    std::vector<std::string> names;
    for (const ScsiCall& c : calls) {
        char text[24];
        if (c.page() >= 0)
            std::snprintf(text, sizeof text, "12/%02x@%u", c.page(), unsigned{c.lun});
        else
            std::snprintf(text, sizeof text, "%02x@%u", c.opcode(), unsigned{c.lun});
        names.emplace_back(text);
    }
    return names;
}

// Hand-built records of the opened port and one of its targets; the LUN
// records the code under test makes are freed with them.
struct Records {
    SDMDevice device{};
    SDMTarget target{};

    Records() = default;
    Records(const Records&) = delete;
    Records& operator=(const Records&) = delete;
    ~Records() { RemoveAllLunsFromLunList(&target); }
};

class ScsiTargetTest : public bktest::OpenHostTest {
protected:
    void SetUp() override { brenik::timeseam::enable_virtual(); }

    // Opens the host and fills the records: the port's properties and the
    // discovered-target property of `wwpn` (by hand when the table lacks it).
    void open(const json& description, const Wwn& wwpn = kTargetWwpn) {
        records_ = std::make_unique<Records>();
        open_host(description, 1);
        if (HasFatalFailure()) return;
        SDMDevice& d = records_->device;
        d.DeviceHandle = port();
        ASSERT_EQ(SDGetHbaDeviceDriverProperty(port(), &d.DeviceDriverProperty), SD_ERR_NONE);
        ASSERT_EQ(SDGetHbaDevicePortProperty(port(), 0, &d.DevicePortProperty), SD_ERR_NONE);
        records_->target.TargetType = SDM_TARGET_TYPE_UNKNOWN;
        DISCTARGETPROPERTY& p = records_->target.DiscTargetProperty;
        for (SD_UINT32 i = 0; i < d.DevicePortProperty.DiscTargetCount; ++i) {
            DISCTARGETPROPERTY entry{};
            if (SDGetDiscTargetProperty(port(), 0, i, 0, &entry) == SD_ERR_NONE &&
                std::equal(wwpn.begin(), wwpn.end(), entry.PortWWN)) {
                p = entry;
                return;
            }
        }
        std::copy(wwpn.begin(), wwpn.end(), p.PortWWN);
    }
    void TearDown() override {
        records_.reset();
        bktest::OpenHostTest::TearDown();
    }

    SDMDevice& device() { return records_->device; }
    SDMTarget& target() { return records_->target; }

    // The LUN records of the target, in list order.
    std::vector<const SDMLun*> luns() const {
        std::vector<const SDMLun*> out;
        for (const SDMLun* l = records_->target.TargetLunList.Head; l != nullptr; l = l->Next) out.push_back(l);
        return out;
    }
    std::vector<std::uint16_t> lun_ids() const {
        std::vector<std::uint16_t> ids;
        for (const SDMLun* l : luns()) ids.push_back(l->LunID);
        return ids;
    }

    // Runs `call` on the virtual clock: its virtual seconds, its commands and
    // the core log lines it wrote (standard output, "Type: text").
    struct Run {
        std::int64_t seconds = 0;
        std::vector<ScsiCall> calls;
        std::string log;

        bool logged(const std::string& text) const { return log.find(text) != std::string::npos; }
    };
    static Run run(const std::function<void()>& call) {
        Run r;
        ::testing::internal::CaptureStdout();
        r.calls = scsi_calls([&] { r.seconds = brenik::testing::seconds_with_clock(call); });
        r.log = ::testing::internal::GetCapturedStdout();
        return r;
    }

    std::unique_ptr<Records> records_;
};

}  // namespace scsitest
