// The simulated FCoE engine: its requests and answers, the FC chip's login
// on the seam clock, persistence across processes and resets, the journal,
// injected statuses and counts; and the engine shim, which carries the FC
// library's SDOrvelMgt records to it.
#include "sim_test_util.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_cna.h"
#include "brenik/byteorder.h"
#include "brenik/testing/child.h"
#include "brenik/timeseam.h"

#include <chrono>

using namespace simtest;
using namespace std::chrono_literals;
namespace timeseam = brenik::timeseam;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Adapter "ENGINE" (device 0x8001) with ports 1 and 2 on two functions and
// an engine at version 4.5.6 with one described block; adapter "PLAIN"
// (0x8021, no engine) with port 3.
constexpr std::string_view kHost = R"json({
  "adapters": [
    { "serial": "ENGINE", "model": "CNA-E", "device_id": "0x8001",
      "engine": { "firmware_version": [4, 5, 6], "login_delay": 3, "asic_length": 1000,
                  "statistics": [ { "type": 3, "context": 4, "hex": "0a0b0c0d0e" } ] },
      "functions": [
        { "bus": 5, "device": 0, "function": 0,
          "ports": [ { "host_no": 1, "wwnn": "20:00:00:1e:6b:00:e0:01", "wwpn": "21:00:00:1e:6b:00:e0:01",
                       "port_id": "0x010100", "link_state3": 1 } ] },
        { "bus": 5, "device": 0, "function": 1,
          "ports": [ { "host_no": 2, "wwnn": "20:00:00:1e:6b:00:e0:02", "wwpn": "21:00:00:1e:6b:00:e0:02",
                       "port_id": "0x010200", "link_state3": 1 } ] }
      ] },
    { "serial": "PLAIN", "model": "CNA-P", "device_id": "0x8021",
      "functions": [
        { "bus": 6, "device": 0, "function": 0,
          "ports": [ { "host_no": 3, "wwnn": "20:00:00:1e:6b:00:f0:01", "wwpn": "21:00:00:1e:6b:00:f0:01",
                       "port_id": "0x010300" } ] }
      ] }
  ]
})json";

constexpr std::uint16_t kReset = 1, kVersion = 2, kUpdate = 3, kManage = 4;
constexpr std::uint16_t kSetConfiguration = 2, kGetInformation = 3;
constexpr std::uint32_t kInvalidRequest = 6;
constexpr std::uint16_t kLoggedIn = 0x8, kGolden = 0x4;

Bytes request(std::uint16_t operation, std::uint16_t sub_operation = 0, std::array<std::uint32_t, 3> parameters = {},
              std::uint32_t byte_count = 0, std::uint16_t flags = 0, const Bytes& data = {}) {
    Bytes r(bksim::kEngineDataAt, 0);
    brenik::le::store16(r.data() + bksim::kEngineOperationAt, operation);
    brenik::le::store16(r.data() + bksim::kEngineSubOperationAt, sub_operation);
    for (std::size_t i = 0; i < 3; ++i)
        brenik::le::store32(r.data() + bksim::kEngineParametersAt + 4 * i, parameters[i]);
    brenik::le::store32(r.data() + bksim::kEngineByteCountAt, byte_count);
    brenik::le::store16(r.data() + bksim::kEngineFlagsAt, flags);
    r.insert(r.end(), data.begin(), data.end());
    return r;
}

Bytes information(std::uint32_t type, std::uint32_t context, std::uint32_t byte_count = 32768) {
    return request(kManage, kGetInformation, {type, context, 0}, byte_count);
}

// An image whose third 32-bit word holds the version.
Bytes image_of_version(std::uint32_t version, std::size_t size = 64) {
    Bytes image(size, 0x5A);
    brenik::le::store32(image.data() + 8, version);
    return image;
}

std::uint32_t running_version(std::uint64_t host_no = 1) {
    const bksim::EngineAnswer a = bksim::engine_request(host_no, request(kVersion));
    EXPECT_EQ(a.status, 0u);
    EXPECT_EQ(a.count, 4u);
    return a.bytes.size() == 4 ? brenik::le::load32(a.bytes.data()) : 0;
}

// Byte i of a default block of type t and context c.
std::uint8_t pattern(std::size_t i, std::uint32_t type, std::uint32_t context) {
    return static_cast<std::uint8_t>(i * 3 + type * 0x40 + context * 0x11 + 1);
}

std::uint16_t link_state3(std::uint64_t host_no) {
    return static_cast<std::uint16_t>(le(call(19, host_no).record, 56, 2));
}

class Engine : public SimTest {
protected:
    std::string description() const override { return std::string(kHost); }
    void SetUp() override {
        timeseam::enable_virtual();
        SimTest::SetUp();
        bksim::clear_engine_requests();
    }
};

TEST_F(Engine, VersionAndStatisticsBlocksByTypeAndContext) {
    EXPECT_EQ(running_version(), 0x040506u);
    EXPECT_EQ(running_version(2), 0x040506u) << "one engine behind both ports";

    const bksim::EngineAnswer port0 = bksim::engine_request(1, information(3, 0));
    ASSERT_EQ(port0.status, 0u);
    ASSERT_EQ(port0.bytes.size(), 4096u);
    EXPECT_EQ(port0.count, 4096u);
    for (std::size_t i = 0; i < port0.bytes.size(); ++i) ASSERT_EQ(port0.bytes[i], pattern(i, 3, 0)) << i;

    struct Case {
        std::uint32_t type, context, byte_count;
        std::size_t length;
    };
    for (const Case& c : {Case{4, 6, 32768, 4096}, Case{5, 0, 32768, 1000}, Case{3, 5, 100, 100}, Case{4, 1, 1, 1}}) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " context " << c.context);
        const bksim::EngineAnswer a = bksim::engine_request(2, information(c.type, c.context, c.byte_count));
        ASSERT_EQ(a.status, 0u);
        EXPECT_EQ(a.count, c.length) << "what it wrote, no more than the buffer sent";
        ASSERT_EQ(a.bytes.size(), c.length);
        EXPECT_EQ(a.bytes.front(), pattern(0, c.type, c.context));
        EXPECT_EQ(a.bytes.back(), pattern(c.length - 1, c.type, c.context));
    }
    const bksim::EngineAnswer described = bksim::engine_request(1, information(3, 4));
    EXPECT_EQ(described.bytes, (Bytes{0x0a, 0x0b, 0x0c, 0x0d, 0x0e}));
    EXPECT_EQ(described.count, 5u);
}

TEST_F(Engine, WhatIsNotServedAnswersInvalidRequest) {
    EXPECT_EQ(bksim::engine_request(1, information(3, 7)).status, kInvalidRequest) << "no such context";
    EXPECT_EQ(bksim::engine_request(1, information(6, 0)).status, kInvalidRequest) << "parameters: not here yet";
    EXPECT_EQ(bksim::engine_request(1, request(kManage, 0, {0x1000, 0, 0}, 64)).status, kInvalidRequest);
    EXPECT_EQ(bksim::engine_request(1, request(9)).status, kInvalidRequest);
    EXPECT_EQ(bksim::engine_request(1, Bytes(bksim::kEngineDataAt - 1, 0)).status, kInvalidRequest) << "short";
    EXPECT_EQ(bksim::engine_request(1, request(kUpdate, 0, {}, 100, 2, Bytes(99))).status, kInvalidRequest)
        << "fewer image bytes than counted";
    EXPECT_EQ(running_version(), 0x040506u);
    EXPECT_THROW(bksim::engine_request(3, request(kVersion)), std::invalid_argument) << "no engine there";
    EXPECT_THROW(bksim::engine_request(99, request(kVersion)), std::invalid_argument);
    EXPECT_TRUE(bksim::has_engine(2));
    EXPECT_FALSE(bksim::has_engine(3));
}

TEST_F(Engine, JournalKeepsEachRequestsWordsPortAndStatus) {
    bksim::inject_engine_status(1, kManage, 4, 9);
    bksim::engine_request(2, request(kManage, kSetConfiguration, {4, 0x11, 0x0302}, 32768));
    bksim::engine_request(1, request(kManage, kSetConfiguration, {4, 0x11, 0x0302}, 32768));
    bksim::engine_request(1, request(kReset, 0, {}, 0, 0x0007));
    const auto journal = bksim::engine_requests();
    ASSERT_EQ(journal.size(), 3u);
    EXPECT_EQ(journal[0].host_no, 2u);
    EXPECT_EQ(journal[0].operation, kManage);
    EXPECT_EQ(journal[0].sub_operation, kSetConfiguration);
    EXPECT_EQ(journal[0].parameters, (std::array<std::uint32_t, 3>{4, 0x11, 0x0302}));
    EXPECT_EQ(journal[0].byte_count, 32768u);
    EXPECT_EQ(journal[0].status, 9u) << "the adapter's engine failed it, whichever port it came through";
    EXPECT_EQ(journal[1].status, 0u) << "once";
    EXPECT_EQ(journal[2].flags, 0x0007u);
    EXPECT_EQ(journal[2].head, request(kReset, 0, {}, 0, 0x0007));
    bksim::clear_engine_requests();
    EXPECT_TRUE(bksim::engine_requests().empty());
}

TEST_F(Engine, InjectedStatusesMatchOperationAndSelector) {
    bksim::inject_engine_status(1, kManage, 5, 0x17, 2);
    bksim::inject_engine_status(bksim::kAnyPort, kVersion, bksim::kAnySelector, 8);
    EXPECT_EQ(bksim::engine_request(1, information(3, 0)).status, 0u) << "another information type";
    const bksim::EngineAnswer failed = bksim::engine_request(2, information(5, 0));
    EXPECT_EQ(failed.status, 0x17u);
    EXPECT_TRUE(failed.bytes.empty()) << "nothing written";
    EXPECT_EQ(failed.count, 0u);
    EXPECT_EQ(bksim::engine_request(1, information(5, 0)).status, 0x17u);
    EXPECT_EQ(bksim::engine_request(1, information(5, 0)).status, 0u) << "two times only";
    EXPECT_EQ(bksim::engine_request(1, request(kVersion)).status, 8u);
    EXPECT_THROW(bksim::inject_engine_status(3, kVersion, 0, 8), std::invalid_argument) << "no engine";

    bksim::inject_engine_status(1, kUpdate, 0, 0x1C);
    bksim::clear_injections();
    EXPECT_EQ(bksim::engine_request(1, request(kUpdate, 0, {}, 64, 2, image_of_version(0x070809))).status, 0u);
}

TEST_F(Engine, OverriddenCountIsReportedOverWhatWasWritten) {
    bksim::override_engine_count(1, 3, 40000);
    const bksim::EngineAnswer a = bksim::engine_request(2, information(3, 1));
    EXPECT_EQ(a.count, 40000u);
    EXPECT_EQ(a.bytes.size(), 4096u);
    EXPECT_EQ(bksim::engine_request(2, information(3, 1)).count, 4096u) << "once";
    bksim::override_engine_count(1, 5, 0);
    EXPECT_EQ(bksim::engine_request(2, information(4, 0)).count, 4096u) << "another type";
    EXPECT_EQ(bksim::engine_request(2, information(5, 0)).count, 0u);
}

TEST_F(Engine, UpdateRunsTheImagesVersionAndTheFcChipLogsInAfterTheDelay) {
    EXPECT_EQ(link_state3(1), 1 | kLoggedIn);
    const Bytes image = image_of_version(0x00'0A'0B'0C, 300);
    ASSERT_EQ(bksim::engine_request(2, request(kUpdate, 0, {}, 300, 2, image)).status, 0u);
    EXPECT_EQ(running_version(), 0x0A0B0Cu);
    EXPECT_EQ(bksim::engine_image("ENGINE"), image);
    EXPECT_EQ(link_state3(1), 1) << "logged out after the update";
    EXPECT_EQ(link_state3(2), 1);
    timeseam::advance(2s);
    EXPECT_EQ(link_state3(1), 1);
    timeseam::advance(1s);
    EXPECT_EQ(link_state3(1), 1 | kLoggedIn) << "three seam seconds later";

    ASSERT_EQ(bksim::engine_request(1, request(kUpdate, 0, {}, 11, 2, Bytes(11, 0xFF))).status, 0u);
    EXPECT_EQ(running_version(), 0u) << "too short to hold a version word";

    bksim::inject_engine_status(1, kUpdate, 0, 0x1C);
    EXPECT_EQ(bksim::engine_request(1, request(kUpdate, 0, {}, 64, 2, image_of_version(0x010101))).status, 0x1Cu);
    EXPECT_EQ(running_version(), 0u) << "a failed update keeps the running firmware";
}

TEST_F(Engine, ResetIsLoggedAndLogsTheFcChipOut) {
    bksim::clear_reset_log();
    ASSERT_EQ(bksim::engine_request(2, request(kReset, 0, {}, 0, 5)).status, 0u);
    const auto log = bksim::reset_log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].engine);
    EXPECT_EQ(log[0].host_no, 2u);
    EXPECT_EQ(log[0].serial, "ENGINE");
    EXPECT_EQ(log[0].sub_code, 5u);
    EXPECT_EQ(link_state3(1) & kLoggedIn, 0);
    timeseam::advance(3s);
    EXPECT_EQ(link_state3(1) & kLoggedIn, kLoggedIn);
    EXPECT_EQ(running_version(), 0x040506u) << "a reset keeps the firmware";
}

TEST_F(Engine, StatePersistsIntoOtherProcessesUntilReset) {
    const Bytes image = image_of_version(0x000203, 128);
    ASSERT_EQ(bksim::engine_request(1, request(kUpdate, 0, {}, 128, 2, image)).status, 0u);
    brenik::testing::ChildResult child = brenik::testing::run_in_child([&] {
        bksim::close_interface(kFc);
        bksim::use_description(std::string(kHost));
        if (bksim::open_interface(kFc) != 0) return 1;
        if (running_version(2) != 0x000203) return 2;
        if (bksim::engine_image("ENGINE") != image) return 3;
        if ((link_state3(2) & kLoggedIn) != 0) return 4;  // the login time persists too
        return 0;
    });
    EXPECT_EQ(child.exit_code, 0) << child.stderr_text;

    bksim::reset_state();
    EXPECT_EQ(running_version(), 0x040506u) << "back to the description";
    EXPECT_TRUE(bksim::engine_image("ENGINE").empty());
    EXPECT_EQ(link_state3(1), 1 | kLoggedIn);
}

TEST_F(Engine, LinkStateBitsFollowGoldenImageNeverLoggingInAndSetWords) {
    bksim::set_port_state(1, {.link_state3 = 0x0100}, false);
    EXPECT_EQ(link_state3(1), 0x0100) << "a word a test set reads as set";
    EXPECT_EQ(link_state3(2), 1 | kLoggedIn);

    const std::string golden = R"json({ "adapters": [ { "serial": "G", "model": "M", "device_id": "0x8001",
        "engine": { "golden": true, "login_delay": -1 },
        "functions": [ { "bus": 1, "device": 0, "function": 0, "ports": [ { "host_no": 7,
          "wwnn": "20:00:00:1e:6b:00:70:01", "wwpn": "21:00:00:1e:6b:00:70:01", "port_id": "0x070000",
          "link_state3": "0x30" } ] } ] } ] })json";
    bksim::close_interface(kFc);
    bksim::use_description(golden);
    ASSERT_EQ(bksim::open_interface(kFc), 0);
    EXPECT_EQ(link_state3(7), 0x30 | kLoggedIn | kGolden);
    EXPECT_EQ(running_version(7), 0x010203u) << "the default firmware";
    ASSERT_EQ(bksim::engine_request(7, request(kReset)).status, 0u);
    timeseam::advance(std::chrono::hours(1));
    EXPECT_EQ(link_state3(7), 0x30 | kGolden) << "never logs in again";
    bksim::reset_state();
}

TEST_F(Engine, SetXgmacReplacesThePortsBlockInThisProcess) {
    ASSERT_EQ(bksim::open_interface(kCna), 0);
    bksim::set_xgmac(2, {1, 2, 3});
    const Answer changed = call(19, 2, 0, 0, 8, kCna);
    ASSERT_EQ(changed.status(), 0u);
    EXPECT_EQ(bytes_at(changed.record, 8, 4), (Bytes{1, 2, 3, 0}));
    const Answer other = call(19, 1, 0, 0, 8, kCna);
    EXPECT_EQ(other.record[8], 2) << "the other port keeps its described block";
    EXPECT_THROW(bksim::set_xgmac(99, {}), std::invalid_argument);
    bksim::close_interface(kCna);
}

TEST(EngineDescription, ErrorsNameTheField) {
    const auto error = [](const std::string& device, const std::string& engine) {
        const std::string text = R"({ "adapters": [ { "serial": "X", "model": "M", "device_id": ")" + device +
                                 R"(", "engine": )" + engine + R"(, "functions": [] } ] })";
        try {
            bksim::validate_description(text, "h.json");
        } catch (const bksim::DescriptionError& e) {
            return std::string(e.what());
        }
        return std::string("accepted");
    };
    EXPECT_EQ(error("0x8001", "{}"), "accepted");
    EXPECT_EQ(error("0x2532", "{}"),
              "h.json: adapters[0].engine: only adapters of the FCoE device set (0x0101, 0x8001, 0x8021, 0x8031, "
              "0x8044) carry an FCoE engine");
    EXPECT_EQ(error("0x8001", R"({ "login_delay": -2 })"),
              "h.json: adapters[0].engine.login_delay: must be -1 (never) or a number of seconds up to 86400");
    EXPECT_EQ(error("0x8001", R"({ "statistics": [ { "type": 6, "context": 0, "hex": "00" } ] })"),
              "h.json: adapters[0].engine.statistics[0].type: must be 3 (port), 4 (LIF) or 5 (chip) statistics");
    EXPECT_EQ(error("0x8001", R"({ "statistics": [ { "type": 3, "context": 0 } ] })"),
              "h.json: adapters[0].engine.statistics[0].hex: missing");
    EXPECT_EQ(error("0x8001", R"({ "asic_length": 40000 })"),
              "h.json: adapters[0].engine.asic_length: must be at most 32768");
    EXPECT_EQ(error("0x8001", R"({ "golden": 1 })"), "h.json: adapters[0].engine.golden: must be true or false");
}

// ---- The engine shim over the FC library ----

class Shim : public Engine {
protected:
    void SetUp() override {
        Engine::SetUp();
        ASSERT_EQ(SDOpenDevice(0, &engine_), SD_ERR_NONE);
        ASSERT_EQ(SDOpenDevice(2, &plain_), SD_ERR_NONE);
        CHIPPROPERTY chip{};
        ASSERT_EQ(SDGetHbaDeviceChipProperty(plain_, &chip), SD_ERR_NONE);
        ASSERT_EQ(chip.PciBusNumber, 6) << "instance 2 is the adapter without an engine";
    }
    void TearDown() override {
        SDCloseDevice(engine_);
        SDCloseDevice(plain_);
        Engine::TearDown();
    }
    // A get-information record over a data area of `size` bytes.
    SD_ORVEL_MGT information_record(Bytes& area, std::uint32_t type, std::uint32_t context) {
        SD_ORVEL_MGT r{};
        r.OrvelManageInfo.Operation = kGetInformation;
        r.OrvelManageInfo.Parameters.OrvelInfo.InfoDataType = type;
        r.OrvelManageInfo.Parameters.OrvelInfo.InfoContext = context;
        r.OrvelManageInfo.TotalByteCount = static_cast<SD_UINT32>(area.size());
        r.OrvelManageInfo.pDataBytes = area.data();
        return r;
    }
    int engine_ = -1;
    int plain_ = -1;
};

TEST_F(Shim, EngineAdapterRecordsReachTheEngine) {
    SD_ORVEL_MGT version{};
    ASSERT_EQ(SDOrvelMgt(engine_, kVersion, &version), SD_ERR_NONE);
    EXPECT_EQ(version.OrvelGetFwVer.FwVersion, 0x040506u);

    Bytes area(32768, 0xEE);
    SD_ORVEL_MGT info = information_record(area, 5, 0);
    ASSERT_EQ(SDOrvelMgt(engine_, kManage, &info), SD_ERR_NONE);
    EXPECT_EQ(info.OrvelManageInfo.TotalByteCount, 1000u);
    EXPECT_EQ(area[999], pattern(999, 5, 0));
    EXPECT_EQ(area[1000], 0) << "the rest of the buffer cleared";

    bksim::override_engine_count(1, 3, 40000);
    Bytes small(100);
    SD_ORVEL_MGT cut = information_record(small, 3, 0);
    ASSERT_EQ(SDOrvelMgt(engine_, kManage, &cut), SD_ERR_NONE);
    EXPECT_EQ(cut.OrvelManageInfo.TotalByteCount, 40000u) << "the count reported, as the engine gave it";
    EXPECT_EQ(small[99], pattern(99, 3, 0));

    Bytes image = image_of_version(0x000C0D0E, 70000);
    SD_ORVEL_MGT update{};
    update.OrvelUpdateFw.Flags = 2;
    update.OrvelUpdateFw.TotalByteCount = static_cast<SD_UINT32>(image.size());
    update.OrvelUpdateFw.pFwDataBytes = image.data();
    ASSERT_EQ(SDOrvelMgt(engine_, kUpdate, &update), SD_ERR_NONE);
    EXPECT_EQ(bksim::engine_image("ENGINE"), image);

    SD_ORVEL_MGT reset{};
    reset.OrvelReset.Flags = 3;
    ASSERT_EQ(SDOrvelMgt(engine_, kReset, &reset), SD_ERR_NONE);

    const auto journal = bksim::engine_requests();
    ASSERT_EQ(journal.size(), 5u);
    EXPECT_EQ(journal[0].host_no, 1u);
    EXPECT_EQ(journal[1].parameters, (std::array<std::uint32_t, 3>{5, 0, 0}));
    EXPECT_EQ(journal[1].byte_count, 32768u);
    EXPECT_EQ(journal[2].byte_count, 100u);
    EXPECT_EQ(journal[3].operation, kUpdate);
    EXPECT_EQ(journal[3].byte_count, 70000u);
    EXPECT_EQ(journal[3].flags, 2u);
    EXPECT_EQ(journal[4].flags, 3u);
}

TEST_F(Shim, DriverStatusesTranslateAsTheLibraryDoes) {
    bksim::inject_engine_status(1, kVersion, 0, 9);
    SD_ORVEL_MGT version{};
    EXPECT_EQ(SDOrvelMgt(engine_, kVersion, &version), SDXlateSDMErr(9, 0));

    bksim::inject_engine_status(1, kManage, 3, 8);
    Bytes area(64, 0xEE);
    SD_ORVEL_MGT info = information_record(area, 3, 0);
    EXPECT_EQ(SDOrvelMgt(engine_, kManage, &info), SD_ERR_NONE) << "an underrun is no failure";
    EXPECT_EQ(info.OrvelManageInfo.TotalByteCount, 0u);
    EXPECT_EQ(area, Bytes(64, 0)) << "nothing delivered";

    SD_ORVEL_MGT no_buffer{};
    no_buffer.OrvelManageInfo.Operation = kGetInformation;
    no_buffer.OrvelManageInfo.TotalByteCount = 64;
    EXPECT_EQ(SDOrvelMgt(engine_, kManage, &no_buffer), SD_ERR_INVALID_PARAMETER);
    SD_ORVEL_MGT no_image{};
    EXPECT_EQ(SDOrvelMgt(engine_, kUpdate, &no_image), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SDOrvelMgt(engine_, 5, &version), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SDOrvelMgt(engine_, kManage, nullptr), SD_ERR_INVALID_PARAMETER) << "the library's own refusal";
    EXPECT_EQ(bksim::engine_requests().size(), 2u) << "refused records never reach the engine";
}

TEST_F(Shim, OtherAdaptersGetTheLibrarysEntry) {
    SD_ORVEL_MGT reset{};
    EXPECT_EQ(SDOrvelMgt(plain_, kReset, &reset), SD_ERR_INVALID_PARAMETER);
    Bytes area(32768, 0xEE);
    SD_ORVEL_MGT info = information_record(area, 3, 0);
    ASSERT_EQ(SDOrvelMgt(plain_, kManage, &info), SD_ERR_NONE);
    EXPECT_EQ(info.OrvelManageInfo.TotalByteCount, 32768u) << "the library leaves the count as it was";
    EXPECT_EQ(area[4095], static_cast<std::uint8_t>(4095 * 5 + 2)) << "the XGMAC block";
    EXPECT_EQ(area[4096], 0xEE);
    EXPECT_TRUE(bksim::engine_requests().empty());
}

}  // namespace
