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

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>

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

// Operation codes of an engine request. kManage is divided further by the sub-operation.
constexpr std::uint16_t kReset = 1, kVersion = 2, kUpdate = 3, kManage = 4;
// Sub-operations of kManage. Reading and writing memory are 0 and 1, which the memory helpers
// further down write as plain numbers.
constexpr std::uint16_t kSetConfiguration = 2, kGetInformation = 3;
constexpr std::uint32_t kInvalidRequest = 6;
// Bits the simulation adds to the described link_state3 word. A described 1 reads as 1 | 8 = 9
// while the FC chip is logged in.
constexpr std::uint16_t kLoggedIn = 0x8, kGolden = 0x4;

// Lays out a request: a fixed header of kEngineDataAt bytes with little-endian fields, then the
// data. byte_count is passed separately and never derived from `data`, so that a test can send a
// count that disagrees with the bytes.
Bytes request(std::uint16_t operation, std::uint16_t sub_operation = 0, std::array<std::uint32_t, 3> parameters = {},
              std::uint32_t byte_count = 0, std::uint16_t flags = 0, const Bytes& data = {}) {
    // Zeroed first, so header bytes that no field covers are 0 and the journal test can compare
    // complete requests.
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

// The block's type and context go out as the first two parameters. byte_count is the room for the
// reply, and the engine cuts the block to it.
Bytes information(std::uint32_t type, std::uint32_t context, std::uint32_t byte_count = 32768) {
    return request(kManage, kGetInformation, {type, context, 0}, byte_count);
}

// An image whose third 32-bit word holds the version.
Bytes image_of_version(std::uint32_t version, std::size_t size = 64) {
    // The version occupies bytes 8 to 11, little-endian, so `size` must be at least 12. The rest
    // is filler.
    Bytes image(size, 0x5A);
    brenik::le::store32(image.data() + 8, version);
    return image;
}

// Asks the engine itself through the given port. A malformed answer yields 0, which is also the
// version of an image too short to have one; the two checks above the return tell these apart.
std::uint32_t running_version(std::uint64_t host_no = 1) {
    const bksim::EngineAnswer a = bksim::engine_request(host_no, request(kVersion));
    EXPECT_EQ(a.status, 0u);
    EXPECT_EQ(a.count, 4u);
    return a.bytes.size() == 4 ? brenik::le::load32(a.bytes.data()) : 0;
}

// Byte i of a default block of type t and context c.
std::uint8_t pattern(std::size_t i, std::uint32_t type, std::uint32_t context) {
    // The sum is cut to eight bits. Byte 1 of type 4, context 6 is 3 + 256 + 102 + 1 = 362, which
    // leaves 0x6A. Type and context shift the whole sequence, so a block delivered for the wrong
    // one shows in its first byte.
    return static_cast<std::uint8_t>(i * 3 + type * 0x40 + context * 0x11 + 1);
}

std::uint16_t link_state3(std::uint64_t host_no) {
    // Read through the FC library's port query, so these tests see the engine's effect where a
    // client of that library would.
    return static_cast<std::uint16_t>(le(call(19, host_no).record, 56, 2));
}

class Engine : public SimTest {
protected:
    std::string description() const override { return std::string(kHost); }
    void SetUp() override {
        // The virtual clock is switched on before the base set-up, so that everything from there
        // on runs on seam time and the login delay can be passed with advance() instead of
        // waiting.
        timeseam::enable_virtual();
        SimTest::SetUp();
        // Last, so that the journal of each test begins empty whatever the set-up sent.
        bksim::clear_engine_requests();
    }
};

TEST_F(Engine, VersionAndStatisticsBlocksByTypeAndContext) {
    EXPECT_EQ(running_version(), 0x040506u);
    EXPECT_EQ(running_version(2), 0x040506u) << "one engine behind both ports";

    // Without a description a port statistics block is 4096 bytes of pattern. It is compared byte
    // by byte here; the cases below compare the ends.
    const bksim::EngineAnswer port0 = bksim::engine_request(1, information(3, 0));
    ASSERT_EQ(port0.status, 0u);
    ASSERT_EQ(port0.bytes.size(), 4096u);
    EXPECT_EQ(port0.count, 4096u);
    for (std::size_t i = 0; i < port0.bytes.size(); ++i) ASSERT_EQ(port0.bytes[i], pattern(i, 3, 0)) << i;

    struct Case {
        std::uint32_t type, context, byte_count;
        std::size_t length;
    };
    // The length is the smaller of block and buffer: 4096 by default, 1000 for the chip block
    // because the description sets asic_length, then 100 and 1 where the buffer is shorter. The
    // requests go through port 2 and yield the same pattern as port 1.
    for (const Case& c : {Case{4, 6, 32768, 4096}, Case{5, 0, 32768, 1000}, Case{3, 5, 100, 100}, Case{4, 1, 1, 1}}) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " context " << c.context);
        const bksim::EngineAnswer a = bksim::engine_request(2, information(c.type, c.context, c.byte_count));
        ASSERT_EQ(a.status, 0u);
        EXPECT_EQ(a.count, c.length) << "what it wrote, no more than the buffer sent";
        ASSERT_EQ(a.bytes.size(), c.length);
        EXPECT_EQ(a.bytes.front(), pattern(0, c.type, c.context));
        EXPECT_EQ(a.bytes.back(), pattern(c.length - 1, c.type, c.context));
    }
    // A described block replaces the default one for its type and context, and its length is that
    // of its bytes: five, not 4096.
    const bksim::EngineAnswer described = bksim::engine_request(1, information(3, 4));
    EXPECT_EQ(described.bytes, (Bytes{0x0a, 0x0b, 0x0c, 0x0d, 0x0e}));
    EXPECT_EQ(described.count, 5u);
}

TEST_F(Engine, WhatIsNotServedAnswersInvalidRequest) {
    EXPECT_EQ(bksim::engine_request(1, information(3, 7)).status, kInvalidRequest) << "no such context";
    EXPECT_EQ(bksim::engine_request(1, information(2, 0)).status, kInvalidRequest) << "no log described";
    EXPECT_EQ(bksim::engine_request(1, information(8, 0)).status, kInvalidRequest) << "no such type";
    EXPECT_EQ(bksim::engine_request(1, request(kManage, 0, {0x1000, 0, 0}, 64)).status, kInvalidRequest)
        << "below the memory window";
    EXPECT_EQ(bksim::engine_request(1, request(kManage, kSetConfiguration, {7, 0, 0})).status, kInvalidRequest)
        << "no such configuration id";
    EXPECT_EQ(bksim::engine_request(1, request(kManage, 4)).status, kInvalidRequest) << "no such sub-operation";
    EXPECT_EQ(bksim::engine_request(1, request(9)).status, kInvalidRequest);
    // One byte less than the header. Such a request must be answered with a status before any
    // field beyond its end is read.
    EXPECT_EQ(bksim::engine_request(1, Bytes(bksim::kEngineDataAt - 1, 0)).status, kInvalidRequest) << "short";
    EXPECT_EQ(bksim::engine_request(1, request(kUpdate, 0, {}, 100, 2, Bytes(99))).status, kInvalidRequest)
        << "fewer image bytes than counted";
    // The refused update above must not have touched the running firmware.
    EXPECT_EQ(running_version(), 0x040506u);
    // A port without an engine and an unknown host number are errors of the caller, so they throw
    // instead of answering with a status.
    EXPECT_THROW(bksim::engine_request(3, request(kVersion)), std::invalid_argument) << "no engine there";
    EXPECT_THROW(bksim::engine_request(99, request(kVersion)), std::invalid_argument);
    EXPECT_TRUE(bksim::has_engine(2));
    EXPECT_FALSE(bksim::has_engine(3));
}

TEST_F(Engine, JournalKeepsEachRequestsWordsPortAndStatus) {
    // For a set-configuration request the selector is the configuration ID, here 4. The injection
    // names port 1 but belongs to the adapter's engine, so the request through port 2 uses it up.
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
    // The recorded head equals the request as sent; this one carries no data behind its header.
    EXPECT_EQ(journal[2].head, request(kReset, 0, {}, 0, 0x0007));
    bksim::clear_engine_requests();
    EXPECT_TRUE(bksim::engine_requests().empty());
}

TEST_F(Engine, InjectedStatusesMatchOperationAndSelector) {
    // For get-information the selector is the information type, here 5, and the last argument
    // allows two uses. Requests through either port of the adapter draw on the same two.
    bksim::inject_engine_status(1, kManage, 5, 0x17, 2);
    bksim::inject_engine_status(bksim::kAnyPort, kVersion, bksim::kAnySelector, 8);
    // A request that does not match must leave the injection's count alone, or the two failures
    // below would not both happen.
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
    // clear_injections() has dropped the pending 0x1C, so this update goes through.
    EXPECT_EQ(bksim::engine_request(1, request(kUpdate, 0, {}, 64, 2, image_of_version(0x070809))).status, 0u);
}

TEST_F(Engine, OverriddenCountIsReportedOverWhatWasWritten) {
    // Changes the reported count only. The reply still holds the 4096 bytes written, which lets a
    // test present a count that does not fit the data.
    bksim::override_engine_count(1, 3, 40000);
    const bksim::EngineAnswer a = bksim::engine_request(2, information(3, 1));
    EXPECT_EQ(a.count, 40000u);
    EXPECT_EQ(a.bytes.size(), 4096u);
    EXPECT_EQ(bksim::engine_request(2, information(3, 1)).count, 4096u) << "once";
    bksim::override_engine_count(1, 5, 0);
    // The override for type 5 stays pending through this request for type 4 and is used by the
    // next one.
    EXPECT_EQ(bksim::engine_request(2, information(4, 0)).count, 4096u) << "another type";
    EXPECT_EQ(bksim::engine_request(2, information(5, 0)).count, 0u);
}

TEST_F(Engine, UpdateRunsTheImagesVersionAndTheFcChipLogsInAfterTheDelay) {
    EXPECT_EQ(link_state3(1), 1 | kLoggedIn);
    // The version word is 0x000A0B0C, and the image is longer than the default 64 bytes so that
    // the comparison of the stored copy covers more than a header.
    const Bytes image = image_of_version(0x00'0A'0B'0C, 300);
    ASSERT_EQ(bksim::engine_request(2, request(kUpdate, 0, {}, 300, 2, image)).status, 0u);
    EXPECT_EQ(running_version(), 0x0A0B0Cu);
    // The image is kept by the adapter's serial, not by the port it was sent through.
    EXPECT_EQ(bksim::engine_image("ENGINE"), image);
    EXPECT_EQ(link_state3(1), 1) << "logged out after the update";
    EXPECT_EQ(link_state3(2), 1);
    // login_delay is 3: at two seconds the chip is still logged out, and at exactly three it is
    // back. The two steps pin both sides of the limit.
    timeseam::advance(2s);
    EXPECT_EQ(link_state3(1), 1);
    timeseam::advance(1s);
    EXPECT_EQ(link_state3(1), 1 | kLoggedIn) << "three seam seconds later";

    // The version word ends at byte 12, so an image of 11 bytes is accepted but runs as version 0.
    ASSERT_EQ(bksim::engine_request(1, request(kUpdate, 0, {}, 11, 2, Bytes(11, 0xFF))).status, 0u);
    EXPECT_EQ(running_version(), 0u) << "too short to hold a version word";

    bksim::inject_engine_status(1, kUpdate, 0, 0x1C);
    // The request is well formed and would set 1.1.1; the injected status has to win before
    // anything is stored.
    EXPECT_EQ(bksim::engine_request(1, request(kUpdate, 0, {}, 64, 2, image_of_version(0x010101))).status, 0x1Cu);
    EXPECT_EQ(running_version(), 0u) << "a failed update keeps the running firmware";
}

TEST_F(Engine, ResetIsLoggedAndLogsTheFcChipOut) {
    // Entries from earlier work would break the count of one below.
    bksim::clear_reset_log();
    ASSERT_EQ(bksim::engine_request(2, request(kReset, 0, {}, 0, 5)).status, 0u);
    const auto log = bksim::reset_log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].engine);
    EXPECT_EQ(log[0].host_no, 2u);
    EXPECT_EQ(log[0].serial, "ENGINE");
    // The request's flags show up as the log entry's sub-code.
    EXPECT_EQ(log[0].sub_code, 5u);
    EXPECT_EQ(link_state3(1) & kLoggedIn, 0);
    // A reset starts the same three-second login delay as an update does.
    timeseam::advance(3s);
    EXPECT_EQ(link_state3(1) & kLoggedIn, kLoggedIn);
    EXPECT_EQ(running_version(), 0x040506u) << "a reset keeps the firmware";
}

TEST_F(Engine, StatePersistsIntoOtherProcessesUntilReset) {
    const Bytes image = image_of_version(0x000203, 128);
    ASSERT_EQ(bksim::engine_request(1, request(kUpdate, 0, {}, 128, 2, image)).status, 0u);
    // The child returns a different number for each check, since its exit code is what the parent
    // compares. Reopening the interface there makes it load the description anew and find the
    // state this process stored.
    brenik::testing::ChildResult child = brenik::testing::run_in_child([&] {
        bksim::close_interface(kFc);
        bksim::use_description(std::string(kHost));
        if (bksim::open_interface(kFc) != 0) return 1;
        if (running_version(2) != 0x000203) return 2;
        if (bksim::engine_image("ENGINE") != image) return 3;
        // No seam time has passed since the update, so the chip must still be logged out when seen
        // from the child.
        if ((link_state3(2) & kLoggedIn) != 0) return 4;  // the login time persists too
        return 0;
    });
    EXPECT_EQ(child.exit_code, 0) << child.stderr_text;

    // Takes back all three effects of the update: version, stored image and pending login.
    bksim::reset_state();
    EXPECT_EQ(running_version(), 0x040506u) << "back to the description";
    EXPECT_TRUE(bksim::engine_image("ENGINE").empty());
    EXPECT_EQ(link_state3(1), 1 | kLoggedIn);
}

TEST_F(Engine, LinkStateBitsFollowGoldenImageNeverLoggingInAndSetWords) {
    // The login bit is not added to a word set this way, although the chip is logged in. Port 2,
    // which was not set, still shows the computed bits.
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
    // 0x30 | 0x8 | 0x4 = 0x3C. A login_delay of -1 does not keep the chip out from the start; it
    // matters after the first reset or update.
    EXPECT_EQ(link_state3(7), 0x30 | kLoggedIn | kGolden);
    EXPECT_EQ(running_version(7), 0x010203u) << "the default firmware";
    ASSERT_EQ(bksim::engine_request(7, request(kReset)).status, 0u);
    // Far more than the 3 seconds of the other host, to show that -1 is not treated as a delay.
    timeseam::advance(std::chrono::hours(1));
    EXPECT_EQ(link_state3(7), 0x30 | kGolden) << "never logs in again";
    // Removes the logged-out state, which would otherwise persist beyond this test.
    bksim::reset_state();
}

TEST_F(Engine, SetXgmacReplacesThePortsBlockInThisProcess) {
    // The XGMAC block is read through the CNA interface, which this test opens itself and closes
    // at its end.
    ASSERT_EQ(bksim::open_interface(kCna), 0);
    bksim::set_xgmac(2, {1, 2, 3});
    // Callback 19 of the CNA interface returns the XGMAC block, not the port record that the same
    // number means on the FC interface. The data starts at offset 8.
    const Answer changed = call(19, 2, 0, 0, 8, kCna);
    ASSERT_EQ(changed.status(), 0u);
    // Three bytes were set; the fourth reads 0, so nothing of the former block shows behind a
    // shorter replacement.
    EXPECT_EQ(bytes_at(changed.record, 8, 4), (Bytes{1, 2, 3, 0}));
    const Answer other = call(19, 1, 0, 0, 8, kCna);
    // 2 is the first byte of the default sequence i * 5 + 2, which the library test at the end
    // checks at index 4095.
    EXPECT_EQ(other.record[8], 2) << "the other port keeps its described block";
    EXPECT_THROW(bksim::set_xgmac(99, {}), std::invalid_argument);
    bksim::close_interface(kCna);
}

TEST(EngineDescription, ErrorsNameTheField) {
    // Validates an adapter that has nothing but the given device ID and engine section. `engine`
    // is pasted in as raw JSON, and the empty function list is accepted, so a message can only be
    // about these two.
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
    // An empty section is valid: every engine field has a default.
    EXPECT_EQ(error("0x8001", "{}"), "accepted");
    EXPECT_EQ(error("0x2532", "{}"),
              "h.json: adapters[0].engine: only adapters of the FCoE device set (0x0101, 0x8001, 0x8021, 0x8031, "
              "0x8044) and 0x8432 carry an FCoE engine");
    EXPECT_EQ(error("0x8432", "{}"), "accepted");
    // -1 is the one negative value with a meaning, so -2 is the first refused.
    EXPECT_EQ(error("0x8001", R"({ "login_delay": -2 })"),
              "h.json: adapters[0].engine.login_delay: must be -1 (never) or a number of seconds up to 86400");
    EXPECT_EQ(error("0x8001", R"({ "statistics": [ { "type": 6, "context": 0, "hex": "00" } ] })"),
              "h.json: adapters[0].engine.statistics[0].type: must be 3 (port), 4 (LIF) or 5 (chip) statistics");
    EXPECT_EQ(error("0x8001", R"({ "statistics": [ { "type": 3, "context": 0 } ] })"),
              "h.json: adapters[0].engine.statistics[0].hex: missing");
    EXPECT_EQ(error("0x8001", R"({ "asic_length": 40000 })"),
              "h.json: adapters[0].engine.asic_length: must be at most 32768");
    EXPECT_EQ(error("0x8001", R"({ "golden": 1 })"), "h.json: adapters[0].engine.golden: must be true or false");

    struct Case {
        const char* engine;
        const char* message;
    };
    // Messages relative to adapters[0]. Several cases sit one step past a limit: 169 bytes of
    // parameters, a 16-character log name, 33 registers. The size limit for a log is 4 + 16384 x
    // 64 = 1048580 against 1048576.
    const Case cases[] = {
        {R"({ "parameter_length": 169 })", "engine.parameter_length: must be at most 168"},
        {R"({ "parameters": { "ports": [ {}, {}, {} ] } })", "engine.parameters.ports: holds at most two engine ports"},
        {R"({ "parameters": { "ports": [ { "cos": 256 } ] } })", "engine.parameters.ports[0].cos: must be at most 255"},
        {R"({ "parameters": { "fc_map": "0e:fc" } })", "engine.parameters.fc_map: must be a text like \"0e:fc:00\""},
        {R"({ "parameters": { "mtu": 1 } })", "engine.parameters.mtu: unknown field"},
        {R"({ "memory_size": 0 })", "engine.memory_size: must be 1 to 16777216 bytes"},
        {R"({ "logs": [ { "name": "Debug" } ] })", "engine.logs[0].id: missing"},
        {R"({ "logs": [ { "id": 1, "name": "0123456789abcdef" } ] })",
         "engine.logs[0].name: must be at most 15 bytes long"},
        {R"({ "logs": [ { "id": 1, "name": "A" }, { "id": 1, "name": "B" } ] })", "engine.logs[1].id: is not unique"},
        {R"({ "logs": [ { "id": 1, "name": "A", "entries": 1, "texts": ["a", "b"] } ] })",
         "engine.logs[0].texts: holds more texts than `entries`"},
        {R"({ "logs": [ { "id": 1, "name": "A", "entry_size": 2, "texts": ["abc"] } ] })",
         "engine.logs[0].texts[0]: must be at most 2 bytes long"},
        {R"({ "logs": [ { "id": 1, "name": "A", "entry_size": 0 } ] })",
         "engine.logs[0].entry_size: must be at least 1"},
        {R"({ "logs": [ { "id": 1, "name": "A", "entries": 16384, "entry_size": 64 } ] })",
         "engine.logs[0]: 4 + entries x entry_size must be at most 1048576 bytes"},
        {R"({ "panic": { "registers": [ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                        0, 0, 0, 0, 0, 0, 0, 0, 0 ] } })",
         "engine.panic.registers: holds at most 32 numbers"},
        {R"({ "panic": { "entries": 423, "entry_size": 64 } })",
         "engine.panic: 168 + entries x entry_size + 5592 must be at most 32768 bytes"},
    };
    for (const Case& c : cases) EXPECT_EQ(error("0x8432", c.engine), std::string("h.json: adapters[0].") + c.message);
    // 168 + 422 x 64 + 5592 = 32768, exactly the limit; one more entry in the last case above
    // gives 32832.
    EXPECT_EQ(error("0x8432", R"({ "panic": { "entries": 422, "entry_size": 64 } })"), "accepted") << "just fits";
    // 4 + 16383 x 64 = 1048516, within the limit for a log.
    EXPECT_EQ(error("0x8432", R"({ "logs": [ { "id": 1, "name": "A", "entries": 16383, "entry_size": 64 } ] })"),
              "accepted");
}

// ---- What the engine keeps: parameters, memory, logs, panic log ----

// Adapter "CNA" (0x8432) with FCoE function ports 1 (function 0: engine
// port 0) and 2 (function 1: engine port 1) and an engine with described
// parameters, a 4 KiB memory window, two logs and a panic log.
constexpr std::string_view kKeepingHost = R"json({
  "adapters": [
    { "serial": "CNA", "model": "CNA-8432", "device_id": "0x8432",
      "engine": {
        "parameters": { "ports": [ { "cos": 4, "pause_type": 2, "pause_mask": "0x81", "port_type": 1 },
                                   { "cos": 5, "pause_type": 1, "pause_mask": "0x42", "port_type": 0 } ],
                        "orvel_timeout": 10, "fw_update_timeout": 513, "retry_count": 7, "fc_map": "0e:fd:01",
                        "fcoe_config": 0, "fcoe_config_max": 2, "fcoe_config_min": 1 },
        "memory_size": 4096,
        "logs": [ { "id": 8, "name": " Link Events", "entries": 5, "entry_size": 16, "head": 3,
                    "texts": [ "zero", "", "two", "three", "0123456789abcdef" ] },
                  { "id": 0, "name": "debug", "texts": [ "<x&y>" ] } ],
        "panic": { "flag": 1, "type": 3, "epc": "0x80001234", "cause": "0x5c", "status": "0x1000ff01",
                   "registers": [ 0, 1, 2 ], "preset": 9, "entries": 10, "entry_size": 64, "head": 2,
                   "texts": [ "first", "", "third" ] } },
      "functions": [
        { "bus": 7, "device": 0, "function": 0,
          "ports": [ { "host_no": 1, "interface_type": 4, "wwnn": "20:00:00:1e:6b:00:e0:01",
                       "wwpn": "21:00:00:1e:6b:00:e0:01", "port_id": "0x010100" } ] },
        { "bus": 7, "device": 0, "function": 1,
          "ports": [ { "host_no": 2, "interface_type": 4, "wwnn": "20:00:00:1e:6b:00:e0:02",
                       "wwpn": "21:00:00:1e:6b:00:e0:02", "port_id": "0x010200" } ] }
      ] }
  ]
})json";

// Start of the engine's memory window. With the described memory_size of 4096 its last address is
// 0x80000FFF.
constexpr std::uint32_t kMemoryBase = 0x80000000;

// Byte i of the memory window as never written.
std::uint8_t memory_pattern(std::size_t i) { return static_cast<std::uint8_t>(i * 7 + (i >> 8) + 0x21); }

// Sub-operation 0 with the address as first parameter. It expects success and a full count, so a
// test of refused reads has to send the request itself.
Bytes read_memory(std::uint64_t host_no, std::uint32_t address, std::uint32_t count) {
    const bksim::EngineAnswer a = bksim::engine_request(host_no, request(kManage, 0, {address, 0, 0}, count));
    EXPECT_EQ(a.status, 0u);
    EXPECT_EQ(a.count, count);
    return a.bytes;
}

// Sub-operation 1. The optional count overrides the size of `data`, to send a write that announces
// more bytes than it carries. The status is returned unchecked, because some callers expect a
// refusal.
std::uint32_t write_memory(std::uint64_t host_no, std::uint32_t address, const Bytes& data,
                           std::optional<std::uint32_t> count = std::nullopt) {
    const std::uint32_t n = count.value_or(static_cast<std::uint32_t>(data.size()));
    return bksim::engine_request(host_no, request(kManage, 1, {address, 0, 0}, n, 0, data)).status;
}

// Fetches a block into a 32768-byte buffer and demands that the count agrees with the bytes. It
// cannot be used where a status or count was injected.
Bytes reply(std::uint64_t host_no, std::uint32_t type, std::uint32_t context = 0) {
    const bksim::EngineAnswer a = bksim::engine_request(host_no, information(type, context));
    EXPECT_EQ(a.status, 0u);
    EXPECT_EQ(a.count, a.bytes.size());
    return a.bytes;
}

// Sends one configuration command. The port it goes through matters: it decides which engine
// port's fields a per-port command changes.
std::uint32_t set_configuration(std::uint64_t host_no, std::uint32_t id, std::uint32_t data0, std::uint32_t data1) {
    return bksim::engine_request(host_no, request(kManage, kSetConfiguration, {id, data0, data1})).status;
}

// Ends at the first zero byte or after `size` bytes, whichever comes first, so an entry filled to
// its last byte is returned complete.
std::string text_at(const Bytes& bytes, std::size_t at, std::size_t size) {
    const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(at);
    return {begin, std::find(begin, begin + static_cast<std::ptrdiff_t>(size), 0)};
}

// The fields of a parameter block by the offsets the tool reads.
struct Parameters {
    // Index 0 and 1 are the engine ports. The fields outside these arrays exist once for the whole
    // engine.
    std::array<unsigned, 2> cos, pause_type, pause_mask, port_type;
    unsigned orvel_timeout, fw_update_timeout, retry_count;
    std::array<unsigned, 3> fc_map;  // most significant first
    unsigned fcoe_config, fcoe_config_max, fcoe_config_min;
    // Lets a test compare complete blocks, so that a change to a field it did not mean to touch
    // fails as well.
    bool operator==(const Parameters&) const = default;
};

// Reads up to offset 162, so the block must have at least 163 bytes. The fc_map bytes are stored
// in reverse: 159, 158, 157 give 0E, FD, 01 for the described "0e:fd:01".
Parameters decoded(const Bytes& b) {
    return {{b[4], b[5]},
            {b[6], b[7]},
            {b[8], b[9]},
            {b[12], b[16]},
            brenik::le::load16(b.data() + 148),
            brenik::le::load16(b.data() + 152),
            b[156],
            {b[159], b[158], b[157]},
            b[160],
            b[161],
            b[162]};
}

class EngineKeeps : public SimTest {
protected:
    std::string description() const override { return std::string(kKeepingHost); }
    void SetUp() override {
        // The same order as in the Engine fixture: clock first, then the base set-up, and the
        // journal cleared last.
        timeseam::enable_virtual();
        SimTest::SetUp();
        bksim::clear_engine_requests();
    }
    // Runs `body` in a new process on the same host and state.
    static void in_new_process(const std::function<int()>& body) {
        // An exit code of 100 marks a failed open, apart from the small numbers the bodies return
        // for their own checks.
        brenik::testing::ChildResult child = brenik::testing::run_in_child([&] {
            bksim::close_interface(kFc);
            bksim::use_description(std::string(kKeepingHost));
            if (bksim::open_interface(kFc) != 0) return 100;
            return body();
        });
        EXPECT_EQ(child.exit_code, 0) << child.stderr_text;
    }
};

// What kKeepingHost describes, in decoded form. Keep the two in step: the tests start from this
// value and change single fields.
const Parameters kDescribed{{4, 5}, {2, 1}, {0x81, 0x42}, {1, 0}, 10, 513, 7, {0x0E, 0xFD, 0x01}, 0, 2, 1};

TEST_F(EngineKeeps, ParameterBlockAnswersByTheToolsOffsets) {
    const Bytes block = reply(1, 6);
    ASSERT_EQ(block.size(), 168u);
    EXPECT_EQ(decoded(block), kDescribed);
    EXPECT_EQ(reply(2, 6), block) << "one block for both engine ports";
    // Offsets that belong to no known field read as 0x5A, not 0, so a reader that takes a wrong
    // offset gets a conspicuous value.
    for (const std::size_t filler : {0u, 3u, 10u, 13u, 17u, 100u, 147u, 150u, 151u, 154u, 155u, 163u, 167u})
        EXPECT_EQ(block[filler], 0x5A) << filler;
    EXPECT_EQ(bksim::engine_request(1, information(6, 0, 100)).bytes, Bytes(block.begin(), block.begin() + 100))
        << "no more than the buffer sent";

    struct Case {
        const char* engine;
        std::size_t length;
    };
    // parameter_length shortens the block as firmware with a smaller layout would. 163 still
    // contains the last decoded offset, 162, and 150 ends before the second timeout.
    for (const Case& c : {Case{R"({ "parameter_length": 167 })", 167}, Case{R"({ "parameter_length": 163 })", 163},
                          Case{R"({ "parameter_length": 150 })", 150}, Case{"{}", 168}}) {
        SCOPED_TRACE(c.engine);
        bksim::close_interface(kFc);
        bksim::use_description(R"({ "adapters": [ { "serial": "L", "model": "M", "device_id": "0x8432", "engine": )" +
                               std::string(c.engine) +
                               R"(, "functions": [ { "bus": 1, "device": 0, "function": 0, "ports": [
                                   { "host_no": 5, "wwnn": "20:00:00:1e:6b:00:50:01",
                                     "wwpn": "21:00:00:1e:6b:00:50:01", "port_id": "0x050000" } ] } ] } ] })");
        ASSERT_EQ(bksim::open_interface(kFc), 0);
        const Bytes cut = reply(5, 6);
        ASSERT_EQ(cut.size(), c.length);
        // Only the full-length block is decoded, since decoded() would read past the end of the
        // 150-byte one.
        if (c.length == 168) {
            EXPECT_EQ(decoded(cut),
                      (Parameters{{3, 3}, {1, 2}, {0x08, 0x28}, {0, 0}, 30, 600, 3, {0x0E, 0xFC, 0x00}, 1, 1, 0}))
                << "the defaults";
        }
        // Clears the state kept for this adapter before the next description is loaded.
        bksim::reset_state();
    }
}

TEST_F(EngineKeeps, SetConfigurationChangesThePortItCameThroughAndPersists) {
    // The five commands a parameter write sends, through engine port 1.
    ASSERT_EQ(set_configuration(2, 2, 1, 0), 0u);
    // ID 4 packs both pause values into the second data word, type in the low byte and mask above
    // it: 2 | 0xA5 << 8 = 0xA502.
    ASSERT_EQ(set_configuration(2, 4, 1, 2 | 0xA5 << 8), 0u);
    // ID 6 carries the map in the upper three bytes and the FCoE configuration in the lowest:
    // 0x0EFC0001 is 0E:FC:00 with configuration 1.
    ASSERT_EQ(set_configuration(2, 6, 0x0EFC0001, 0), 0u);
    // ID 3 takes the class of service from the second data word, not the first.
    ASSERT_EQ(set_configuration(2, 3, 0, 6), 0u);
    // ID 5 packs three values. Of 0x1FF only the low byte is kept as the retry count, 0xFF;
    // 0x23450050 splits into a firmware update timeout of 0x2345 and an orvel timeout of 0x50.
    ASSERT_EQ(set_configuration(2, 5, 0x1FF, 0x23450050), 0u);
    // Port type, pause values and class of service change for engine port 1 alone, while the map,
    // the configuration, the retry count and the timeouts are shared.
    Parameters expected = kDescribed;
    expected.port_type[1] = 1;
    expected.pause_type[1] = 2;
    expected.pause_mask[1] = 0xA5;
    expected.fc_map = {0x0E, 0xFC, 0x00};
    expected.fcoe_config = 1;
    expected.cos[1] = 6;
    expected.retry_count = 0xFF;
    expected.fw_update_timeout = 0x2345;
    expected.orvel_timeout = 0x50;
    EXPECT_EQ(decoded(reply(1, 6)), expected) << "engine port 0's fields unchanged";

    // Through engine port 0 only port 0's fields change.
    ASSERT_EQ(set_configuration(1, 2, 0, 0), 0u);
    // The three commands through port 0 touch per-port fields only, so the shared values set
    // through port 1 must still stand in the comparison below.
    ASSERT_EQ(set_configuration(1, 3, 0, 7), 0u);
    ASSERT_EQ(set_configuration(1, 4, 0, 1 | 0x10 << 8), 0u);
    expected.port_type[0] = 0;
    expected.cos[0] = 7;
    expected.pause_type[0] = 1;
    expected.pause_mask[0] = 0x10;
    EXPECT_EQ(decoded(reply(2, 6)), expected);

    // Selector 3 is the class-of-service command. It is injected through port 1 and met through
    // port 2, as both lead to the same engine.
    bksim::inject_engine_status(1, kManage, 3, 9);
    EXPECT_EQ(set_configuration(2, 3, 0, 1), 9u);
    EXPECT_EQ(decoded(reply(1, 6)).cos[1], 6u) << "a failed command changes nothing";

    // Unlike memory and logs, the parameters outlast an engine reset; only bksim::reset_state()
    // brings back the described ones.
    ASSERT_EQ(bksim::engine_request(1, request(kReset)).status, 0u);
    in_new_process([&] {
        if (decoded(reply(1, 6)) != expected) return 1;  // kept by an engine reset, seen by every process
        // A failed EXPECT inside the child would not reach the parent by itself, so it is turned
        // into an exit code.
        return ::testing::Test::HasFailure() ? 2 : 0;
    });
    bksim::reset_state();
    EXPECT_EQ(decoded(reply(1, 6)), kDescribed) << "bksim reset: the description's again";
}

TEST_F(EngineKeeps, MemoryWindowReadsWritesAndForgetsOnReset) {
    const Bytes first = read_memory(1, kMemoryBase, 4096);
    // The i >> 8 term makes one 256-byte stretch differ from the next, as i * 7 alone repeats
    // after 256. Byte 4095 is 28665 + 15 + 33 = 28713, cut to 0x29.
    for (std::size_t i = 0; i < first.size(); ++i) ASSERT_EQ(first[i], memory_pattern(i)) << i;
    EXPECT_EQ(read_memory(2, kMemoryBase + 4095, 1), Bytes{memory_pattern(4095)}) << "the window's last byte";

    struct Outside {
        const char* what;
        std::uint16_t sub_operation;
        std::uint32_t address, count;
    };
    // One case for each way to leave the window. A range may start inside and end outside: 4000 +
    // 97 is one byte too many. The last case ends at 0xFFFFFFFF + 2, which is 1 in 32 bits and
    // would slip through a check of the wrapped end.
    for (const Outside& c :
         {Outside{"below the window", 0, kMemoryBase - 1, 2}, Outside{"across its end", 0, kMemoryBase + 4000, 97},
          Outside{"past its end", 1, kMemoryBase + 4096, 1}, Outside{"no bytes", 0, kMemoryBase, 0},
          Outside{"wrapping the address", 0, 0xFFFFFFFF, 2}}) {
        SCOPED_TRACE(c.what);
        // As many data bytes as counted, so that the write case can only fail because of its
        // address.
        const Bytes data(c.count, 0x11);
        const bksim::EngineAnswer a =
            bksim::engine_request(1, request(kManage, c.sub_operation, {c.address, 0, 0}, c.count, 0, data));
        EXPECT_EQ(a.status, kInvalidRequest);
        EXPECT_TRUE(a.bytes.empty());
    }
    EXPECT_EQ(write_memory(1, kMemoryBase + 16, Bytes(3, 0xAB), 4), kInvalidRequest) << "fewer bytes than counted";
    // Covers the refused writes above, including the short one at offset 16 that started inside
    // the window.
    EXPECT_EQ(read_memory(1, kMemoryBase, 4096), first) << "no refused write changed anything";

    const bksim::EngineAnswer written =
        bksim::engine_request(2, request(kManage, 1, {kMemoryBase + 10, 0, 0}, 3, 0, Bytes{0xEF, 0x00, 0x21}));
    ASSERT_EQ(written.status, 0u);
    EXPECT_EQ(written.bytes, (Bytes{0xEF, 0x00, 0x21})) << "answered back as it now stands";
    // Starts as a copy of the untouched window, so the comparison also shows that the neighbours
    // of the three bytes stayed.
    Bytes expected = first;
    expected[10] = 0xEF;
    expected[11] = 0x00;
    expected[12] = 0x21;
    EXPECT_EQ(read_memory(1, kMemoryBase, 4096), expected) << "exactly those bytes, whichever port";

    // The child compares the complete window through the other port. HasFailure() adds the checks
    // made inside read_memory().
    in_new_process([&] { return read_memory(2, kMemoryBase, 4096) == expected && !HasFailure() ? 0 : 1; });
    // Written memory lives until the next engine reset, then the pattern is back, in other
    // processes too.
    ASSERT_EQ(bksim::engine_request(1, request(kReset)).status, 0u);
    EXPECT_EQ(read_memory(1, kMemoryBase, 4096), first) << "an engine reset forgets what was written";
    in_new_process(
        [&] { return read_memory(1, kMemoryBase + 10, 3) == Bytes(first.begin() + 10, first.begin() + 13) ? 0 : 1; });

    // For memory access the selector is the sub-operation, 1 for a write, and not the first
    // parameter, which holds the address.
    bksim::inject_engine_status(1, kManage, 1, 9);
    EXPECT_EQ(write_memory(1, kMemoryBase, Bytes{1}), 9u);
    EXPECT_EQ(read_memory(1, kMemoryBase, 1), Bytes{first[0]}) << "a failed write stores nothing";
}

TEST_F(EngineKeeps, LogLayoutAndLogsUntilAnEngineReset) {
    const Bytes layout = reply(1, 1);
    // A 4-byte header starting with the number of logs, followed by 28 bytes for each log: 60
    // bytes for two.
    ASSERT_EQ(layout.size(), 4u + 2 * 28);
    EXPECT_EQ(brenik::le::load16(layout.data()), 2u);
    struct Record {
        unsigned id, entries, entry_size;
        std::string name;
        bool operator==(const Record&) const = default;
    };
    // Within a record the ID, the number of entries and the entry size are 16-bit words at 0, 2
    // and 4, and the name starts at 8 with at most 15 characters.
    const auto record = [&](std::size_t i) {
        const std::size_t at = 4 + 28 * i;
        return Record{brenik::le::load16(layout.data() + at), brenik::le::load16(layout.data() + at + 2),
                      brenik::le::load16(layout.data() + at + 4), text_at(layout, at + 8, 15)};
    };
    // Records come in the order described, not by ID, and the name keeps its leading blank.
    EXPECT_EQ(record(0), (Record{8, 5, 16, " Link Events"}));
    // This log describes neither entries nor entry_size: it gets one entry for its one text, of
    // the default 64 bytes.
    EXPECT_EQ(record(1), (Record{0, 1, 64, "debug"}));

    const Bytes link = reply(2, 2, 8);
    // A log is a 4-byte header that begins with the head, then entries of fixed size: 4 + 5 x 16 =
    // 84 bytes.
    ASSERT_EQ(link.size(), 4u + 5 * 16);
    EXPECT_EQ(brenik::le::load16(link.data()), 3u) << "the head";
    EXPECT_EQ(text_at(link, 4, 16), "zero");
    EXPECT_EQ(text_at(link, 4 + 16, 16), "") << "blank";
    EXPECT_EQ(text_at(link, 4 + 3 * 16, 16), "three");
    EXPECT_EQ(Bytes(link.begin() + 4 + 4 * 16, link.end()),
              Bytes(std::begin("0123456789abcdef"), std::end("0123456789abcdef") - 1))
        << "a text filling its entry has no terminating zero";
    EXPECT_EQ(text_at(reply(1, 2, 0), 4, 64), "<x&y>");
    EXPECT_EQ(bksim::engine_request(1, information(2, 9)).status, kInvalidRequest) << "no log 9";

    // Entry 1 covers bytes 20 to 35 of the reply, so a count of 30 ends in its middle. The bytes
    // themselves still arrive complete.
    bksim::override_engine_count(1, 2, 30);
    const bksim::EngineAnswer cut = bksim::engine_request(1, information(2, 8));
    EXPECT_EQ(cut.count, 30u) << "a reply cut inside an entry";
    EXPECT_EQ(cut.bytes, link);

    bksim::close_interface(kFc);
    bksim::use_description(R"({ "adapters": [ { "serial": "B", "model": "M", "device_id": "0x8432", "engine": {
        "logs": [ { "id": 3, "name": "Big", "entries": 1024, "entry_size": 128, "texts": [ "a" ] } ] },
        "functions": [ { "bus": 1, "device": 0, "function": 0, "ports": [ { "host_no": 6,
          "wwnn": "20:00:00:1e:6b:00:60:01", "wwpn": "21:00:00:1e:6b:00:60:01", "port_id": "0x060000" } ] } ] } ] })");
    ASSERT_EQ(bksim::open_interface(kFc), 0);
    // The log is 4 + 1024 x 128 = 131076 bytes long, four times the buffer and more.
    EXPECT_EQ(reply(6, 2, 3).size(), 32768u) << "a log larger than the buffer: as much as the buffer holds";
    bksim::close_interface(kFc);
    bksim::use_description(std::string(kKeepingHost));
    ASSERT_EQ(bksim::open_interface(kFc), 0);

    ASSERT_EQ(bksim::engine_request(2, request(kReset)).status, 0u);
    const Bytes emptied = reply(1, 2, 8);
    // The reset blanks the contents but keeps the shape, so the reply is as long as before.
    EXPECT_EQ(emptied, Bytes(4 + 5 * 16, 0)) << "head 0 and every entry blank";
    EXPECT_EQ(reply(1, 1), layout) << "the logs themselves stay";
    // The debug log, which nobody had read since the reset, is empty as well: 4 header bytes and
    // one entry of 64.
    in_new_process([&] { return reply(2, 2, 0) == Bytes(4 + 64, 0) && !HasFailure() ? 0 : 1; });
    // Where the engine reset emptied the logs, bksim::reset_state() returns to the described texts
    // and head.
    bksim::reset_state();
    EXPECT_EQ(reply(1, 2, 8), link);
}

TEST_F(EngineKeeps, PanicLogByItsTableAndThroughResets) {
    const Bytes panic = reply(1, 7);
    // The snapshot follows the entries, so its place depends on the description: 168 + 10 x 64 =
    // 808, for a block of 6400 bytes in all.
    const std::size_t stats = 168 + 10 * 64;
    ASSERT_EQ(panic.size(), stats + 5592);
    const auto word = [&](std::size_t at) { return brenik::le::load32(panic.data() + at); };
    EXPECT_EQ(word(0), 1u);
    EXPECT_EQ(word(4), 3u);
    EXPECT_EQ(word(8), 0x80001234u);
    EXPECT_EQ(word(12), 0x5Cu);
    EXPECT_EQ(word(16), 0x1000FF01u);
    EXPECT_EQ(word(20), 0u);
    EXPECT_EQ(word(24), 1u);
    EXPECT_EQ(word(28), 2u);
    // 32 register words start at offset 20. Three are described, and the last one, at 144, reads 0
    // as the rest do. The preset follows directly at 148.
    EXPECT_EQ(word(20 + 4 * 31), 0u);
    EXPECT_EQ(word(148), 9u) << "preset";
    EXPECT_EQ(word(152), 10u);
    EXPECT_EQ(word(156), 64u);
    EXPECT_EQ(word(160), 2u) << "head";
    EXPECT_EQ(word(164), 0u);
    EXPECT_EQ(text_at(panic, 168, 64), "first");
    // An empty text in the description leaves its entry blank and still takes up its place, so
    // "third" stays at index 2.
    EXPECT_EQ(text_at(panic, 168 + 64, 64), "");
    EXPECT_EQ(text_at(panic, 168 + 2 * 64, 64), "third");

    // The statistics snapshot at 168 + n x s: the engine's blocks cut to
    // their places (the chip block is 1528 bytes by default).
    struct Block {
        std::size_t at, size;
        std::uint32_t type, context;
    };
    // The places in order: the chip block, LIF blocks of 64 bytes from 1528, port contexts 4 and 5
    // with 192 bytes each from 3576, and contexts 0 to 3 with 408 each from 3960. The last one
    // ends at 4776 + 2 x 408 = 5592, the size of the snapshot.
    for (const Block& b :
         {Block{0, 1528, 5, 0}, Block{1528, 64, 4, 0}, Block{1528 + 64, 64, 4, 1}, Block{1528 + 6 * 64, 64, 4, 6},
          Block{3576, 192, 3, 4}, Block{3576 + 192, 192, 3, 5}, Block{3960, 408, 3, 0}, Block{3960 + 408, 408, 3, 1},
          Block{4776, 408, 3, 2}, Block{4776 + 408, 408, 3, 3}}) {
        SCOPED_TRACE(testing::Message() << "block at A + " << b.at);
        // First and last byte of each place: together they show that the right block was copied,
        // from its start and over the full width.
        EXPECT_EQ(panic[stats + b.at], pattern(0, b.type, b.context));
        EXPECT_EQ(panic[stats + b.at + b.size - 1], pattern(b.size - 1, b.type, b.context));
    }
    EXPECT_EQ(Bytes(panic.begin() + stats + 1528 + 4 * 64, panic.begin() + stats + 1528 + 6 * 64), Bytes(128, 0))
        << "LIF blocks 4 and 5: none";

    // 170 lies two bytes past the fixed header, so such a reply announces entries that its count
    // does not cover.
    bksim::override_engine_count(1, 7, 170);
    EXPECT_EQ(bksim::engine_request(2, information(7, 0)).count, 170u) << "a reply cut below its layout";

    ASSERT_EQ(bksim::engine_request(2, request(kReset)).status, 0u);
    // The panic log is left as it was by the same reset that empties the ordinary logs.
    EXPECT_EQ(reply(1, 7), panic) << "a panic log survives an engine reset";
    in_new_process([&] { return reply(2, 7) == panic && !HasFailure() ? 0 : 1; });
}

TEST(EngineWithoutPanic, AnswersAHeaderWithoutEntriesAndTheStatistics) {
    // There is no fixture here, so the test clears the state first and restores state and default
    // description at its end for the tests that follow.
    bksim::reset_state();
    bksim::use_description(R"({ "adapters": [ { "serial": "N", "model": "M", "device_id": "0x8001", "engine": {},
        "functions": [ { "bus": 1, "device": 0, "function": 0, "ports": [ { "host_no": 4,
          "wwnn": "20:00:00:1e:6b:00:40:01", "wwpn": "21:00:00:1e:6b:00:40:01", "port_id": "0x040000" } ] } ] } ] })");
    ASSERT_EQ(bksim::open_interface(kFc), 0);
    const Bytes panic = reply(4, 7);
    // With no panic described the block keeps its layout: a header of zeros, no entries, and the
    // snapshot directly at 168.
    ASSERT_EQ(panic.size(), 168u + 5592);
    EXPECT_EQ(Bytes(panic.begin(), panic.begin() + 168), Bytes(168, 0));
    EXPECT_EQ(panic[168], pattern(0, 5, 0));
    EXPECT_EQ(reply(4, 1), Bytes(4, 0)) << "no logs";
    bksim::close_interface(kFc);
    bksim::reset_state();
    bksim::use_default_description();
}

// ---- The engine shim over the FC library ----

class Shim : public Engine {
protected:
    // Opens both adapters through the FC library: instance 0 is the first port of "ENGINE",
    // instance 2 the port of "PLAIN". The bus number check guards that numbering, on which the
    // choice of path in the tests depends.
    void SetUp() override {
        Engine::SetUp();
        ASSERT_EQ(SDOpenDevice(0, &engine_), SD_ERR_NONE);
        ASSERT_EQ(SDOpenDevice(2, &plain_), SD_ERR_NONE);
        CHIPPROPERTY chip{};
        ASSERT_EQ(SDGetHbaDeviceChipProperty(plain_, &chip), SD_ERR_NONE);
        ASSERT_EQ(chip.PciBusNumber, 6) << "instance 2 is the adapter without an engine";
    }
    void TearDown() override {
        // The handles are closed before the base class takes down what they were opened on.
        SDCloseDevice(engine_);
        SDCloseDevice(plain_);
        Engine::TearDown();
    }
    // A get-information record over a data area of `size` bytes.
    SD_ORVEL_MGT information_record(Bytes& area, std::uint32_t type, std::uint32_t context) {
        // The record keeps a pointer into `area`, so the vector must outlive it and must not be
        // resized in between. TotalByteCount goes in as the size of the buffer and comes back as
        // the engine's count.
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

    // Filled with 0xEE, so that bytes cleared by the shim can be told from bytes it left alone.
    Bytes area(32768, 0xEE);
    SD_ORVEL_MGT info = information_record(area, 5, 0);
    ASSERT_EQ(SDOrvelMgt(engine_, kManage, &info), SD_ERR_NONE);
    EXPECT_EQ(info.OrvelManageInfo.TotalByteCount, 1000u);
    EXPECT_EQ(area[999], pattern(999, 5, 0));
    EXPECT_EQ(area[1000], 0) << "the rest of the buffer cleared";

    // The engine's count exceeds the 100-byte buffer by far. The shim hands it on unchanged but
    // copies no more than fits, so a caller must not take the count as the length of its data.
    bksim::override_engine_count(1, 3, 40000);
    Bytes small(100);
    SD_ORVEL_MGT cut = information_record(small, 3, 0);
    ASSERT_EQ(SDOrvelMgt(engine_, kManage, &cut), SD_ERR_NONE);
    EXPECT_EQ(cut.OrvelManageInfo.TotalByteCount, 40000u) << "the count reported, as the engine gave it";
    EXPECT_EQ(small[99], pattern(99, 3, 0));

    // Larger than 32768 bytes; the journal below shows that it reaches the engine as one request
    // of 70000.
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
    // One entry for each record sent: version, two information requests, update and reset. Host
    // number 1 shows that the shim worked out the port from the library's device handle.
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
    // The expected value is computed with the library's own translation, so the shim has to agree
    // with it whatever code it yields.
    bksim::inject_engine_status(1, kVersion, 0, 9);
    SD_ORVEL_MGT version{};
    EXPECT_EQ(SDOrvelMgt(engine_, kVersion, &version), SDXlateSDMErr(9, 0));

    // Status 8 is passed on as success with a count of 0 and a cleared buffer, so a caller
    // recognises it by the count and not by the return code.
    bksim::inject_engine_status(1, kManage, 3, 8);
    Bytes area(64, 0xEE);
    SD_ORVEL_MGT info = information_record(area, 3, 0);
    EXPECT_EQ(SDOrvelMgt(engine_, kManage, &info), SD_ERR_NONE) << "an underrun is no failure";
    EXPECT_EQ(info.OrvelManageInfo.TotalByteCount, 0u);
    EXPECT_EQ(area, Bytes(64, 0)) << "nothing delivered";

    // A size without a buffer, an update without an image, an unknown operation and a null record
    // are each turned down with the same error.
    SD_ORVEL_MGT no_buffer{};
    no_buffer.OrvelManageInfo.Operation = kGetInformation;
    no_buffer.OrvelManageInfo.TotalByteCount = 64;
    EXPECT_EQ(SDOrvelMgt(engine_, kManage, &no_buffer), SD_ERR_INVALID_PARAMETER);
    SD_ORVEL_MGT no_image{};
    EXPECT_EQ(SDOrvelMgt(engine_, kUpdate, &no_image), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SDOrvelMgt(engine_, 5, &version), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SDOrvelMgt(engine_, kManage, nullptr), SD_ERR_INVALID_PARAMETER) << "the library's own refusal";
    // The two entries are the injected failures: a request the engine fails is still journalled, a
    // record refused before it is not.
    EXPECT_EQ(bksim::engine_requests().size(), 2u) << "refused records never reach the engine";
}

// The FC library keeps no PCI function for an FCoE function's port: the
// shim finds its engine by the port's name.
TEST_F(EngineKeeps, ShimReachesTheEngineThroughFcoeFunctionPorts) {
    // Instances 0 and 1 are the two FCoE function ports, hosts 1 and 2. Both must lead to the one
    // engine, each under its own host number, as the journal check shows.
    for (const int instance : {0, 1}) {
        SCOPED_TRACE(instance);
        int device = -1;
        ASSERT_EQ(SDOpenDevice(instance, &device), SD_ERR_NONE);
        CHIPPROPERTY chip{};
        // Confirms the precondition of the test: the library has no PCI function to offer, so the
        // shim cannot find the adapter that way.
        EXPECT_NE(SDGetHbaDeviceChipProperty(device, &chip), SD_ERR_NONE) << "no PCI function for the library";
        Bytes area(32768, 0xEE);
        SD_ORVEL_MGT r{};
        r.OrvelManageInfo.Operation = kGetInformation;
        r.OrvelManageInfo.Parameters.OrvelInfo.InfoDataType = 6;
        r.OrvelManageInfo.TotalByteCount = static_cast<SD_UINT32>(area.size());
        r.OrvelManageInfo.pDataBytes = area.data();
        ASSERT_EQ(SDOrvelMgt(device, kManage, &r), SD_ERR_NONE);
        EXPECT_EQ(r.OrvelManageInfo.TotalByteCount, 168u);
        // The area is larger than the block, which does no harm, as decoded() reads fixed offsets
        // from its start.
        EXPECT_EQ(decoded(area), kDescribed);
        SDCloseDevice(device);
    }
    const auto journal = bksim::engine_requests();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].host_no, 1u);
    EXPECT_EQ(journal[1].host_no, 2u);
}

TEST_F(Shim, OtherAdaptersGetTheLibrarysEntry) {
    SD_ORVEL_MGT reset{};
    EXPECT_EQ(SDOrvelMgt(plain_, kReset, &reset), SD_ERR_INVALID_PARAMETER);
    Bytes area(32768, 0xEE);
    SD_ORVEL_MGT info = information_record(area, 3, 0);
    // Without an engine the library's own entry answers, and it delivers the 4096-byte XGMAC block
    // in place of port statistics.
    ASSERT_EQ(SDOrvelMgt(plain_, kManage, &info), SD_ERR_NONE);
    EXPECT_EQ(info.OrvelManageInfo.TotalByteCount, 32768u) << "the library leaves the count as it was";
    EXPECT_EQ(area[4095], static_cast<std::uint8_t>(4095 * 5 + 2)) << "the XGMAC block";
    // The library leaves the rest of the buffer as it was, whereas the engine path clears it. This
    // byte tells which of the two handled the call.
    EXPECT_EQ(area[4096], 0xEE);
    // Neither the refused reset nor the answered request may have reached the simulated engine.
    EXPECT_TRUE(bksim::engine_requests().empty());
}

}  // namespace
