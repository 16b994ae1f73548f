// The FCoE engine management transport over the simulated engine (through
// the engine shim): the request words each operation sends, as the
// engine's journal shows them, the result records, the refusals made before
// any engine call, the firmware update's login wait on the virtual clock,
// and the FC library's own answers for a converged adapter without an
// engine.
#include "morix/orvelutils.h"

#include "morix/morix_status.h"
#include "morix/sdmdevice.h"

#include "../../inventory/tests/view_host.h"
#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/testing/child.h"
#include "brenik/testing/clock.h"
#include "orvel_test_support.h"
#include "orvel_transport_test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using bktest::json;
using orveltest::kPort0;
using orveltransport::device;
using orveltransport::image;
using orveltransport::info_request;
using orveltransport::journal;
using orveltransport::on_engine_host;
using orveltransport::Request;
using orveltransport::request;
using orveltransport::Sent;
using orveltransport::sent;
using orveltransport::UpdateRequest;

constexpr std::uint32_t kDriverFailure = 1;  // a driver status the FC library reports as a failure
constexpr std::uint32_t kDescribedVersion = 0x010203;  // the engine's default firmware [1, 2, 3]

// Reads the version through the library and hands back the number alone. GetOrvelFWVersion leaves
// its result in a library-held record, so the value comes from the getter afterwards. A function
// that returns a value cannot use ASSERT_NE, hence the explicit null test. The 0 it returns then
// matches none of the versions the tests expect, so the caller's own check fails too.
std::uint32_t version_read(SDMDevice* dev = device()) {
    Request r = request(ORVEL_OP_GET_FW_VERSION);
    GetOrvelFWVersion(dev, r.get());
    const OrvelStatusRecord* status = GetOrvelReadFWVersionStatus();
    EXPECT_NE(status, nullptr);
    if (status == nullptr) return 0;
    EXPECT_EQ(status->Status, 0u) << status->Message;
    return status->FwVersion;
}

// The default block of a statistics type and context of the simulated engine.
std::vector<std::uint8_t> default_block(std::uint32_t type, std::uint32_t context, std::size_t size = 4096) {
    std::vector<std::uint8_t> bytes(size);
    // The cast wraps each value modulo 256. For type 3, context 1 the first bytes are 0xD2, 0xD5,
    // 0xD8; context 0 starts at 0xC1 instead, so a block from the wrong context does not compare
    // equal.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(3 * i + 0x40 * type + 0x11 * context + 1);
    return bytes;
}

// Copies a range out of the record's data area. Nothing is checked here: the caller keeps from +
// count inside DataBytes.
std::vector<std::uint8_t> data_of(const OrvelMgtRecord& record, std::size_t from, std::size_t count) {
    return {record.DataBytes + from, record.DataBytes + from + count};
}

// ---- the request words ----

TEST(OrvelTransport, EachOperationSendsItsRequestWords) {
    on_engine_host(orveltest::engine_host(), [] {
        Request reset = request(ORVEL_OP_RESET);
        // A nonzero value, so that the last word of the journal entry below shows the flags really
        // travelled; the version read and the manage request leave that word 0.
        reset->ResetFlags = 3;
        ResetOrvelASIC(device(), reset.get());
        ASSERT_NE(GetOrvelASICResetStatus(), nullptr);
        EXPECT_EQ(GetOrvelASICResetStatus()->Status, 0u);

        EXPECT_EQ(version_read(), kDescribedVersion);

        Request info = info_request(ORVEL_INFO_PORT_STATS, 1);
        // A deliberately wrong adapter number: OrvelManage must overwrite it, in the caller's own
        // request, with the number of the device it was given.
        info->iAdapter = 77;
        OrvelManage(device(), info.get());
        EXPECT_EQ(info->iAdapter, device()->DeviceNumber);
        const OrvelMgtRecord* result = GetOrvelMgtStatus();
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->Status, 0u);
        EXPECT_EQ(result->InfoDataType, ORVEL_INFO_PORT_STATS);
        EXPECT_EQ(result->InfoContext, 1u);
        // The request went out with 32768, as the journal shows below; the 4096 here is the
        // engine's answer, which replaced it.
        EXPECT_EQ(result->TotalByteCount, 4096);
        EXPECT_EQ(data_of(*result, 0, 4096), default_block(3, 1));

        // The whole journal is compared, so order counts and an extra engine call would fail the
        // test. The status getters must therefore add no entry of their own.
        EXPECT_EQ(sent(), (std::vector<Sent>{{ORVEL_OP_RESET, 0, {0, 0, 0}, 0, 3},
                                             {ORVEL_OP_GET_FW_VERSION, 0, {0, 0, 0}, 0, 0},
                                             {ORVEL_OP_MANAGE, ORVEL_MANAGE_GET_INFO, {3, 1, 0}, 32768, 0}}));
    });
}

TEST(OrvelTransport, UpdateSendsTheSegmentsInOrderAndTheNewVersionRuns) {
    on_engine_host(orveltest::engine_host(), [] {
        const std::vector<std::uint8_t> bytes = image(70000, 0x040506);
        // 70000 bytes do not fit one segment of at most 65536, so the image is split into a full
        // segment and the remaining 4464 bytes.
        UpdateRequest update(bytes, {65536, 4464});
        std::int64_t waited = -1;
        waited = brenik::testing::seconds_with_clock([&] { UpdateOrvelFirmware(device(), update.get()); });
        ASSERT_NE(GetOrvelUpdateFWVersionStatus(), nullptr);
        EXPECT_EQ(GetOrvelUpdateFWVersionStatus()->Status, 0u) << GetOrvelUpdateFWVersionStatus()->Message;
        // Operational firmware never shows the bit the wait looks for: 20
        // polls one second apart, and still a success.
        EXPECT_EQ(waited, 20);
        // Both segments travel in a single engine request that carries the total of 70000, and the
        // polls of the login wait leave no entry in this journal.
        EXPECT_EQ(sent(), (std::vector<Sent>{{ORVEL_OP_UPDATE_FW, 0, {0, 0, 0}, 70000, 2}}));
        // Byte equality with the source image shows that the segments were joined in order, with
        // nothing lost at the 65536 boundary.
        EXPECT_EQ(bksim::engine_image("ENG1"), bytes);
        EXPECT_EQ(version_read(), 0x040506u);
    });
}

TEST(OrvelTransport, AGoldenImageEndsTheLoginWaitAtTheFirstPoll) {
    on_engine_host(orveltest::engine_host({{"golden", true}}), [] {
        UpdateRequest update(image(64, 0x070809), {64});
        // Zero elapsed seconds means the first poll comes before the first one-second pause, and
        // that the wait stops as soon as the bit is seen.
        EXPECT_EQ(brenik::testing::seconds_with_clock([&] { UpdateOrvelFirmware(device(), update.get()); }), 0);
        EXPECT_EQ(GetOrvelUpdateFWVersionStatus()->Status, 0u);
    });
}

// A failed port-property read counts as a poll without the bit.
TEST(OrvelTransport, LoginWaitCountsFailedReadsAsPolls) {
    on_engine_host(orveltest::engine_host({{"golden", true}}), [] {
        // The last argument limits the failure to three reads. The polls at seconds 0, 1 and 2
        // fail, the one at second 3 sees the golden image's bit, and the wait ends after 3
        // seconds.
        bksim::inject_status(kPort0, 19, kDriverFailure, 3);
        UpdateRequest update(image(64, 0x070809), {64});
        EXPECT_EQ(brenik::testing::seconds_with_clock([&] { UpdateOrvelFirmware(device(), update.get()); }), 3);
        EXPECT_EQ(GetOrvelUpdateFWVersionStatus()->Status, 0u);
    });
}

TEST(OrvelTransport, ANewProcessRunsTheUpdatedVersion) {
    on_engine_host(orveltest::engine_host(), [] {
        // The update runs in a child process, so whatever the library keeps in memory disappears
        // with it. The outcome comes back as the exit code.
        const auto writer = brenik::testing::run_in_child([] {
            UpdateRequest update(image(4096, 0x0a0b0c), {4096});
            brenik::testing::seconds_with_clock([&] { UpdateOrvelFirmware(device(), update.get()); });
            return GetOrvelUpdateFWVersionStatus()->Status == 0 ? 0 : 1;
        });
        // Stops here if the update failed; otherwise the reader would report a wrong version for
        // an unrelated reason.
        ASSERT_EQ(writer.exit_code, 0) << writer.stderr_text;
        // Forked before the update: what it runs comes from the engine's
        // persisted state.
        const auto reader = brenik::testing::run_in_child([] {
            // The EXPECT checks inside version_read record their failures in the child's copy of
            // the test state, which the parent never sees. HasFailure folds them into the exit
            // code.
            return version_read() == 0x0a0b0cu && !::testing::Test::HasFailure() ? 0 : 1;
        });
        EXPECT_EQ(reader.exit_code, 0) << reader.stdout_text << reader.stderr_text;
    });
}

TEST(OrvelTransport, FailedUpdateLeavesTheOldVersionRunning) {
    on_engine_host(orveltest::engine_host(), [] {
        bksim::inject_engine_status(kPort0, ORVEL_OP_UPDATE_FW, 0, kDriverFailure);
        UpdateRequest update(image(64, 0x070809), {64});
        // No virtual time passes: when the engine call fails, the login wait is skipped
        // altogether.
        EXPECT_EQ(brenik::testing::seconds_with_clock([&] { UpdateOrvelFirmware(device(), update.get()); }), 0);
        const OrvelStatusRecord* status = GetOrvelUpdateFWVersionStatus();
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status->Status, MORIX_ORVEL_UPDATE_FAILED);
        // rfind with position 0 is a starts-with test. Only the fixed part is compared, as the
        // status code follows it in the message.
        EXPECT_EQ(std::string(status->Message).rfind("UpdateOrvelFW: Unable to update Orvel Firmware (0x", 0), 0u)
            << status->Message;
        EXPECT_EQ(version_read(), kDescribedVersion);
    });
}

// Segment sizes must each fit a segment and add up to the image: anything
// else is refused before any copy, with no engine call.
TEST(OrvelTransport, SegmentSizesThatDoNotMakeTheImageAreRefused) {
    struct Case {
        const char* what;
        std::size_t image_size;
        std::vector<int> sizes;
        std::int32_t total;  // TotalSize when not the image's size
        bool accepted;
        std::string message;
    };
    // Each refusal isolates one rule. {100, -36} adds up to 64 exactly, so only the check on
    // single sizes can catch it; the message names -36, not the running sum of 100 that already
    // exceeds the total. When the sizes are fine but the sum is not, the message gives the sum: 60
    // + 60 is reported as 120, and 30 + 30 as 60.
    const Case cases[] = {
        {"one segment of 65,536 bytes", 65536, {65536}, -1, true, ""},
        {"one segment of 65,537 bytes", 65537, {65537}, -1, false, "UpdateOrvelFW: Invalid segment size:  65537."},
        {"a negative size", 64, {100, -36}, -1, false, "UpdateOrvelFW: Invalid segment size:  -36."},
        {"sizes above the total", 64, {60, 60}, -1, false, "UpdateOrvelFW: Invalid segment size:  120."},
        {"sizes below the total", 64, {30, 30}, -1, false, "UpdateOrvelFW: Invalid segment size:  60."},
        {"a negative total", 64, {64}, -64, false, "UpdateOrvelFW: Invalid segment size:  64."},
    };
    // The golden image ends the login wait of the accepted case at its first poll.
    on_engine_host(orveltest::engine_host({{"login_delay", 0}, {"golden", true}}), [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // Emptied for each case, so that the journal checks below count only this case's
            // requests.
            bksim::clear_engine_requests();
            UpdateRequest update(image(c.image_size, 0x010101), c.sizes);
            // -1 stands for "keep the image's size", so a total of -1 itself cannot be put in this
            // table.
            if (c.total != -1) update.get()->TotalSize = c.total;
            brenik::testing::seconds_with_clock([&] { UpdateOrvelFirmware(device(), update.get()); });
            const OrvelStatusRecord* status = GetOrvelUpdateFWVersionStatus();
            ASSERT_NE(status, nullptr);
            if (c.accepted) {
                EXPECT_EQ(status->Status, 0u) << status->Message;
                EXPECT_EQ(journal().size(), 1u);
            } else {
                EXPECT_EQ(status->Status, MORIX_ORVEL_BAD_SEGMENT);
                EXPECT_STREQ(status->Message, c.message.c_str());
                EXPECT_TRUE(journal().empty());
            }
        }
    });
}

// ---- firmware version and the golden flag ----

TEST(OrvelTransport, GoldenFlagFollowsBitsThreeAndTwo) {
    struct Case {
        const char* what;
        std::uint16_t link_state3;
        bool read_fails;
        std::uint8_t golden_before;
        std::uint8_t golden_after;
    };
    // Bit 3 says the port is logged in and bit 2 that the image is golden; bit 2 counts only when
    // bit 3 is set. 0xC has both and sets the flag, 0x8 has bit 3 alone and clears it, 0x4 has bit
    // 2 alone and changes nothing. The last case pairs 0xC with a flag of 0, so a failed read that
    // was still evaluated would show up as 1.
    const Case cases[] = {
        {"logged in, golden image", 0xC, false, 0, 1},
        {"logged in, operational image", 0x8, false, 1, 0},
        {"not logged in: flag kept", 0x4, false, 1, 1},
        {"not logged in: flag kept clear", 0x4, false, 0, 0},
        {"property read failed: flag kept", 0xC, true, 0, 0},
    };
    on_engine_host(orveltest::engine_host(), [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            bksim::set_port_state(kPort0, {.link_state3 = c.link_state3}, false);
            ASSERT_EQ(version_read(), kDescribedVersion);  // creates the record on the first pass
            // The getter returns the library's live record, not a copy, so this write seeds the
            // flag that the next read either updates or keeps.
            GetOrvelReadFWVersionStatus()->Golden = c.golden_before;
            // Injected only after the seeding read, so that it affects just the read under test.
            // The version itself must still be read with success.
            if (c.read_fails) bksim::inject_status(kPort0, 19, kDriverFailure);
            EXPECT_EQ(version_read(), kDescribedVersion);
            EXPECT_EQ(GetOrvelReadFWVersionStatus()->Golden, c.golden_after);
            // Keeps a failure injected for one case from reaching the next.
            bksim::clear_injections();
        }
    });
}

// ---- management ----

TEST(OrvelTransport, EngineByteCountIsCutToTheBufferAndTheDataArea) {
    on_engine_host(orveltest::engine_host(), [] {
        struct Case {
            std::uint32_t reported;
            std::int32_t taken;
        };
        for (const Case c : {Case{40000, 32768}, Case{32768, 32768}, Case{100, 100}}) {
            SCOPED_TRACE(c.reported);
            // Changes only the count the engine reports. The block behind it stays at 4096 bytes,
            // which is why the checks below treat the two parts separately.
            bksim::override_engine_count(kPort0, ORVEL_INFO_PORT_STATS, c.reported);
            Request info = info_request(ORVEL_INFO_PORT_STATS, 0);
            OrvelManage(device(), info.get());
            const OrvelMgtRecord* result = GetOrvelMgtStatus();
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(result->Status, 0u);
            EXPECT_EQ(result->TotalByteCount, c.taken);
            const std::size_t shown = std::min<std::size_t>(static_cast<std::size_t>(c.taken), 4096);
            EXPECT_EQ(data_of(*result, 0, shown), default_block(3, 0, shown));
            // For a count of 32768 the remaining 28672 bytes must be zero. The guard also keeps
            // the unsigned subtraction from wrapping when only 100 bytes were taken.
            if (c.taken > 4096) {
                EXPECT_EQ(data_of(*result, 4096, static_cast<std::size_t>(c.taken) - 4096),
                          std::vector<std::uint8_t>(static_cast<std::size_t>(c.taken) - 4096, 0));
            }
        }
    });
}

// Requests the transport refuses reach no engine.
TEST(OrvelTransport, RefusedManageRequestsReachNoEngine) {
    struct Case {
        const char* what;
        std::uint16_t operation;
        std::int32_t count;
    };
    // The first case has a valid count of 0, so the operation alone gets it refused. 32769 is the
    // smallest count above the data area, and -1 would pass a check that looked only at the upper
    // limit.
    const Case cases[] = {
        {"set configuration through OrvelManage", ORVEL_MANAGE_SET_CONFIG, 0},
        {"memory read of a negative count", ORVEL_MANAGE_READ_MEMORY, -1},
        {"memory read above the data area", ORVEL_MANAGE_READ_MEMORY, 32769},
        {"memory write above the data area", ORVEL_MANAGE_WRITE_MEMORY, 40000},
    };
    on_engine_host(orveltest::engine_host(), [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            bksim::clear_engine_requests();
            Request r = request(ORVEL_OP_MANAGE);
            r->Operation = c.operation;
            r->TotalByteCount = c.count;
            OrvelManage(device(), r.get());
            ASSERT_NE(GetOrvelMgtStatus(), nullptr);
            EXPECT_EQ(GetOrvelMgtStatus()->Status, MORIX_ORVEL_MANAGE_FAILED);
            // Every refusal gives the same text, so a caller cannot tell a bad operation from a
            // bad count by the message.
            EXPECT_STREQ(GetOrvelMgtStatus()->Message, "Command failed (0x20000064) - Invalid parameter");
            EXPECT_TRUE(journal().empty());
        }
    });
}

// A success sets the status only: the message of the failure before stays.
TEST(OrvelTransport, MessageOfAnEarlierFailureStaysAfterASuccess) {
    on_engine_host(orveltest::engine_host(), [] {
        bksim::inject_engine_status(kPort0, ORVEL_OP_RESET, 0, kDriverFailure);
        Request reset = request(ORVEL_OP_RESET);
        const OrvelStatusRecord* first = ResetOrvelASIC(device(), reset.get());
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->Status, MORIX_ORVEL_RESET_FAILED);
        // Copied into a string because the next call reuses the record that Message belongs to.
        const std::string message = first->Message;
        EXPECT_EQ(message.rfind("resetorvel: Unable to reset Orvel (0x", 0), 0u) << message;
        // The same pointer comes back, so a caller holding it sees the new result in place. The
        // injected failure was used up by the first call, and this one succeeds.
        EXPECT_EQ(ResetOrvelASIC(device(), reset.get()), first);
        EXPECT_EQ(first->Status, 0u);
        // Status has to be looked at first: the text alone does not tell whether the latest call
        // failed.
        EXPECT_EQ(first->Message, message);
    });
}

TEST(OrvelTransport, NullDeviceIsReportedInEachRecord) {
    on_engine_host(orveltest::engine_host(), [] {
        Request r = request(ORVEL_OP_MANAGE);
        const OrvelParamsRecord params{};
        ResetOrvelASIC(nullptr, r.get());
        GetOrvelFWVersion(nullptr, r.get());
        // This request carries no segments, yet the expected status is the missing adapter: the
        // device is checked before the segment sizes.
        UpdateOrvelFirmware(nullptr, r.get());
        EXPECT_EQ(GetOrvelASICResetStatus()->Status, MORIX_TOOL_ADAPTER_NOT_FOUND);
        EXPECT_STREQ(GetOrvelASICResetStatus()->Message, "ResetOrvelASIC: Unable to locate specified adapter!");
        EXPECT_EQ(GetOrvelReadFWVersionStatus()->Status, MORIX_TOOL_ADAPTER_NOT_FOUND);
        EXPECT_STREQ(GetOrvelReadFWVersionStatus()->Message, "GetOrvelFWVersion: Unable to locate specified adapter!");
        EXPECT_EQ(GetOrvelUpdateFWVersionStatus()->Status, MORIX_TOOL_ADAPTER_NOT_FOUND);
        EXPECT_STREQ(GetOrvelUpdateFWVersionStatus()->Message, "UpdateOrvelFW: Unable to locate specified adapter!");
        // Both manage entry points write the same record, so each result is checked before the
        // next call overwrites it.
        OrvelManage(nullptr, r.get());
        EXPECT_EQ(GetOrvelMgtStatus()->Status, MORIX_TOOL_ADAPTER_NOT_FOUND);
        EXPECT_STREQ(GetOrvelMgtStatus()->Message, "Unable to locate specified adapter!");
        OrvelManage_V2(nullptr, r.get(), &params);
        EXPECT_EQ(GetOrvelMgtStatus()->Status, MORIX_TOOL_ADAPTER_NOT_FOUND);
        EXPECT_STREQ(GetOrvelMgtStatus()->Message, "OrvelManage_V2: Unable to locate specified adapter!");
        EXPECT_TRUE(journal().empty());
    });
}

TEST(OrvelTransport, FreedRecordsAreMadeAgain) {
    on_engine_host(orveltest::engine_host(), [] {
        // No record exists until the first manage call makes one, so this needs a start without a
        // manage call from an earlier test.
        EXPECT_EQ(GetOrvelMgtStatus(), nullptr);
        Request info = info_request(ORVEL_INFO_PORT_STATS, 0);
        ASSERT_NE(OrvelManage(device(), info.get()), nullptr);
        FreeOrvelManageStatus();
        EXPECT_EQ(GetOrvelMgtStatus(), nullptr);
        // Freeing again when there is no record must be harmless.
        FreeOrvelManageStatus();
        const OrvelMgtRecord* again = OrvelManage(device(), info.get());
        ASSERT_NE(again, nullptr);
        // The returned pointer and the getter's are the same record. It is not compared with the
        // freed one, whose address may be reused.
        EXPECT_EQ(again, GetOrvelMgtStatus());
        EXPECT_EQ(again->Status, 0u);
    });
}

// ---- a converged adapter without an engine: the FC library's own entry ----

json converged_host_without_engine() {
    // One function with one port and no engine described. The adapter id alone marks the adapter
    // as a converged one.
    const json functions = json::array({bktest::function(0x41, 0, 0, json::array({bktest::phys_port(kPort0)}))});
    return bktest::host(json::array({bktest::adapter("CNA1", orveltest::kFcoeAdapterId, functions)}));
}

TEST(OrvelTransportWithoutEngine, OnlyTheXgmacReadIsServed) {
    on_engine_host(converged_host_without_engine(), [] {
        Request reset = request(ORVEL_OP_RESET);
        ResetOrvelASIC(device(), reset.get());
        EXPECT_EQ(GetOrvelASICResetStatus()->Status, MORIX_ORVEL_RESET_FAILED);
        // The refusal comes back as the same 0x20000064 that the transport gives for bad manage
        // requests, here wrapped in the reset's own text.
        EXPECT_STREQ(GetOrvelASICResetStatus()->Message, "resetorvel: Unable to reset Orvel (0x20000064) - Invalid parameter!");
        Request version = request(ORVEL_OP_GET_FW_VERSION);
        GetOrvelFWVersion(device(), version.get());
        EXPECT_EQ(GetOrvelReadFWVersionStatus()->Status, MORIX_ORVEL_FW_VERSION_FAILED);
        EXPECT_STREQ(GetOrvelReadFWVersionStatus()->Message,
                     "GetOrvelFWVersion: Unable to get FW Version (0x20000064) - Invalid parameter");

        std::vector<std::uint8_t> xgmac(4096);
        // Values run from 1 to 251 and start over, so byte 250 is 251 and byte 251 is 1. None is
        // zero, which sets the data apart from the zero fill, and the period of 251 makes data
        // shifted by 256 bytes visible.
        for (std::size_t i = 0; i < xgmac.size(); ++i) xgmac[i] = static_cast<std::uint8_t>(i % 251 + 1);
        bksim::set_xgmac(kPort0, xgmac);
        // The same port statistics request that an engine would answer; without one, the port's
        // XGMAC block is returned.
        Request info = info_request(ORVEL_INFO_PORT_STATS, 0);
        OrvelManage(device(), info.get());
        const OrvelMgtRecord* result = GetOrvelMgtStatus();
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->Status, 0u) << result->Message;
        // The library writes no byte count: the one sent stands.
        EXPECT_EQ(result->TotalByteCount, ORVEL_DATA_SIZE);
        // Only the first 4096 bytes are data and the rest must be zero, although TotalByteCount
        // gives the full size of the area.
        EXPECT_EQ(data_of(*result, 0, 4096), xgmac);
        EXPECT_EQ(data_of(*result, 4096, ORVEL_DATA_SIZE - 4096), std::vector<std::uint8_t>(ORVEL_DATA_SIZE - 4096, 0));
    });
}

}  // namespace
