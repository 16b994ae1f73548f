// The FCoE engine's parameters over the simulated engine (through the engine
// shim): the block decoded by port, the user's rows checked and applied,
// the set-configuration commands the write sends, what a new process reads
// after an update, the text lines by preference key and the XML report.
#include "morix/orvelparams.h"

#include "adapterviews_internal.h"
#include "seams.h"

#include "morix/adaptersubsystemid.h"
#include "morix/morix_status.h"
#include "morix/orvelparamtable.h"
#include "morix/orvelutils.h"
#include "morix/sdmdevice.h"
#include "morix/ossimpl.h"
#include "morix/tuvoprefs.h"
#include "morix/xml_converged.h"
#include "morix/xml_report.h"

#include "../../diagnostics/tests/console_test_support.h"
#include "../../inventory/tests/rebuild_host.h"
#include "../../inventory/tests/view_host.h"
#include "../../report/tests/xml_test.h"
#include "bksim/control.h"
#include "brenik/testing/child.h"
#include "orvel_test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <fstream>
#include <string>
#include <vector>

namespace {

using bktest::json;
using consoletest::console_text;
using consoletest::XmlOutput;
using orveltest::kPort0;
using orveltest::kPort1;
using orveltest::port;

constexpr int kTamsinSubsystem = 0x010E;  // the boards whose first port carries the FCoE function
// Same length as the rules the display prints around its heading; the expected lines are compared
// whole, so the count of 54 matters.
const std::string kRule(54, '-');

// The 0x8432 adapter with its engine and two FC ports (or only the first).
// The tool lists the first port twice: as the FC port and as the FCoE
// function that reaches the engine; the second port is the adapter's other
// port, which reaches engine port 1.
json engine_host(json engine = json::object(), bool two_ports = true) {
    // The sub-system id given here must be the one use_preferences() lists as supported, which is
    // why both take it from the same constant.
    return orveltest::engine_host(std::move(engine), two_ports, orveltest::kEngineAdapterId,
                                  {{"sub_system_id", kTamsinSubsystem}});
}

// The tool's FCoE function record of the adapter's first port.
SDMDevice* engine() {
    // Both records of the first port carry the same WWN, so the 8-byte match ties the FCoE
    // function to port 0 whatever its place in the list. The list must have been built already, so
    // this works only inside a body run by on_engine_host().
    const SDMDevice& fc = port(kPort0);
    for (SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next)
        if (isFCOeHBA(d) != 0 && std::memcmp(d->DevicePortProperty.WWN, fc.DevicePortProperty.WWN, 8) == 0) return d;
    // Throwing keeps a missing record from turning into a null device, which several of the tested
    // entries accept and answer with a code of their own.
    throw std::runtime_error("no FCoE function record");
}

// Fills a message that names a device. The format must take %u and then %s, in that order, and a
// result longer than 255 characters is cut by snprintf.
std::string about(const char* format, const SDMDevice& device) {
    char text[256];
    std::snprintf(text, sizeof text, format, device.DeviceNumber, morix::view_model_text(device).c_str());
    return text;
}
// Looks the engine up on each call, so it too needs the inventory in place.
std::string about(const char* format) { return about(format, *engine()); }

// The tool's configuration file holds `preferences` ("key=value" lines);
// the adapter properties file supports the engine adapter.
void use_preferences(const std::string& preferences) {
    // The two files are written together, so a test that only changes its keys still keeps the
    // adapter supported.
    rbtest::use_installation(preferences, rbtest::supported_line(kTamsinSubsystem));
}

// In a fresh process: the engine host loaded with the tool installed, the
// inventory built and the OS layer's critical section made; then `body`.
void on_engine_host(const json& host, const std::function<void()>& body) {
    vhtest::ViewHostSetup setup;
    // The installation has to exist before the inventory is built. It starts with no preference
    // lines, so every optional key is off until a body calls use_preferences() itself.
    setup.before_inventory = [] { use_preferences(""); };
    vhtest::on_view_host(
        host,
        [&] {
            // A failing ASSERT leaves only this lambda, which is enough to keep the body from
            // running without the critical section.
            ASSERT_EQ(OSSInitCriticalSection(), 0);
            body();
        },
        setup);
}

// Each entry is a full line with its newline, as use_preferences() expects; tests that want a
// single key build the same "key=1" line by hand.
const std::string kAllKeysOn = std::string(ORVEL_KEY_RETRY_COUNT) + "=1\n" + ORVEL_KEY_FW_UPDATE_TIMEOUT + "=1\n" +
                               ORVEL_KEY_ENGINE_TIMEOUT + "=1\n" + ORVEL_KEY_FC_MAP + "=1\n";

// Every row of the user table not given.
void clear_rows() {
    // The table is global, so a row left over from one case would be applied in the next. The
    // FC-MAP bytes in g_OrvelFCMap stay as they are: the FC-MAP row's Value is what marks them as
    // given.
    for (UserOrvelParamEntry& row : User_OrvelParam_Entry) row.Value = USER_ORVEL_PARAM_NOT_SET;
}

// Counts only the commands that change a setting. Reads are journalled too but carry another
// sub-operation, so a write that reads first does not raise the number.
std::size_t set_configuration_requests() {
    const std::vector<bksim::EngineRequest> journal = bksim::engine_requests();
    return static_cast<std::size_t>(std::count_if(journal.begin(), journal.end(), [](const bksim::EngineRequest& r) {
        return r.operation == ORVEL_OP_MANAGE && r.sub_operation == ORVEL_MANAGE_SET_CONFIG;
    }));
}

// A 168-byte parameter block with every byte 0x5A but those given.
std::vector<std::uint8_t> block(std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes,
                                std::size_t size = 168) {
    // With 0x5A as filler, a field decoded from a wrong offset shows up as 0x5A instead of passing
    // for a plausible zero.
    std::vector<std::uint8_t> b(size, 0x5A);
    // Offsets past the end are skipped, so the same list can be used for a block cut short.
    for (const auto& [at, value] : bytes)
        if (at < size) b[at] = value;
    return b;
}

// ---- decoding ---------------------------------------------------------------------------

// A record's fields in order, the FC-MAP as one number.
std::vector<std::uint32_t> fields(const OrvelParamsRecord& r) {
    // Turning the record into one vector lets a single comparison cover it and print all of it on
    // failure. The FC-MAP 0E:FC:00 becomes 0x0EFC00. A field added to the record goes unchecked
    // until it is listed here.
    return {r.PortSelection,
            r.PortType,
            r.PauseType,
            r.COS,
            r.FwUpdateTimeOut,
            r.OrvelTimeOut,
            r.RetryCount,
            r.PriorityPauseMask,
            r.FCoEConfig,
            r.FCoEConfigMin,
            r.FCoEConfigMax,
            r.FCoEConfigEnable,
            static_cast<std::uint32_t>(r.FCMap[0] << 16 | r.FCMap[1] << 8 | r.FCMap[2])};
}

// Per-port bytes sit side by side, so COS for port p is at 4 + p, while the port type is four
// bytes apart, at 12 + 4p. Each pair holds different values in the two columns, so reading the
// wrong column fails.
TEST(OrvelParamsDecode, FieldsByPortColumn) {
    struct Case {
        const char* name;
        int port;
        std::vector<std::uint8_t> data;
        // The mask in the record before the call; it matters because one case expects it to
        // survive the decoding.
        std::uint32_t mask_before;
        OrvelParamsRecord expected;
    };
    // COS 4/5, pause type 6/7, mask 8/9, port type 12/16; both ports share
    // the rest.
    const auto shared = [](std::vector<std::uint8_t> b) {
        // Low byte first: 0x0A + 0x00 * 256 = 10. Bytes 150 and 151 keep the 0x5A filler, so a
        // decoder that took four bytes here would not get 10.
        b[148] = 0x0A, b[149] = 0x00;                 // engine time-out 10
        // 0x01 + 0x02 * 256 = 513; read the other way round it would be 258, so the byte order is
        // tested as well.
        b[152] = 0x01, b[153] = 0x02;                 // firmware update time-out 513
        b[156] = 7;                                   // retry count
        // The map is stored last byte first: offset 159 goes to FCMap[0], 158 to FCMap[1] and 157
        // to FCMap[2].
        b[157] = 0x00, b[158] = 0xFC, b[159] = 0x0E;  // FC-MAP 0E:FC:00
        // Config, maximum and minimum, in that order. The record holds the minimum before the
        // maximum, so these come out as 1, 0, 1 in the expected values.
        b[160] = 1, b[161] = 1, b[162] = 0;
        return b;
    };
    // Port 0 has pause type 1 and port 1 has pause type 2, with masks 0x11 and 0x28, so the first
    // two cases differ in every per-port field.
    const std::vector<std::uint8_t> both =
        shared(block({{4, 3}, {5, 6}, {6, 1}, {7, 2}, {8, 0x11}, {9, 0x28}, {12, 1}, {16, 0}}));
    std::vector<Case> cases = {
        // Standard pause on port 0: the record keeps the mask it had.
        {"port 0 standard pause", 0, both, 0x77, {0, 1, 1, 3, 513, 10, 7, 0x77, 1, 0, 1, 1, {0x0E, 0xFC, 0x00}}},
        // Port 1 takes its mask byte whatever its pause type.
        {"port 1", 1, both, 0x77, {1, 0, 2, 6, 513, 10, 7, 0x28, 1, 0, 1, 1, {0x0E, 0xFC, 0x00}}},
    };
    std::vector<std::uint8_t> pfc = both;
    // The pause type is all that changes from the first case: with 2 the record's 0x77 gives way
    // to the block's 0x11.
    pfc[6] = 2;
    cases.push_back(
        {"port 0 priority flow control", 0, pfc, 0x77, {0, 1, 2, 3, 513, 10, 7, 0x11, 1, 0, 1, 1, {0x0E, 0xFC, 0x00}}});
    // The config byte at 160 stays 1 and is still decoded as 1; only FCoEConfigEnable drops to 0,
    // as it depends on the minimum and maximum and not on the config.
    std::vector<std::uint8_t> no_map = both;
    no_map[157] = no_map[158] = no_map[159] = 0;
    no_map[161] = 0;  // neither minimum nor maximum: no FCoE config
    cases.push_back({"FC-MAP all zero", 1, no_map, 0, {1, 0, 2, 6, 513, 10, 7, 0x28, 1, 0, 0, 0, {0x0E, 0xFF, 0x00}}});
    for (const Case& c : cases) {
        OrvelParamsRecord r{};
        // Must be set before the call, as the standard pause case on port 0 reads this value back.
        r.PriorityPauseMask = c.mask_before;
        ASSERT_EQ(UpdateOrvelLocalParams(c.data.data(), static_cast<std::uint32_t>(c.data.size()), &r, c.port), 0u)
            << c.name;
        EXPECT_EQ(fields(r), fields(c.expected)) << c.name;
        // The decoder also leaves the low byte of the record's mask in the shared bit mask, even
        // when it kept the old one: 0x77 in the first case.
        EXPECT_EQ(getBitMask(), c.expected.PriorityPauseMask & 0xFF) << c.name;
    }
}

// The last byte decoded is the minimum at offset 162, so 163 bytes is the shortest block accepted
// and 162 is one too few.
TEST(OrvelParamsDecode, DataShorterThanItsLastFieldIsRefused) {
    const std::vector<std::uint8_t> data = block({}, 162);
    OrvelParamsRecord r{};
    // A marker that must survive: the length is checked before the record is touched, so a refused
    // block leaves no half-filled record.
    r.COS = 9;
    EXPECT_EQ(UpdateOrvelLocalParams(data.data(), 162, &r, 0),
              static_cast<std::uint32_t>(MORIX_ORVEL_PARAMS_READ_FAILED));
    EXPECT_EQ(r.COS, 9u);
    const std::vector<std::uint8_t> shortest = block({{162, 1}}, 163);
    EXPECT_EQ(UpdateOrvelLocalParams(shortest.data(), 163, &r, 0), 0u);
    EXPECT_EQ(r.FCoEConfigMin, 1u);
    EXPECT_EQ(r.FCoEConfigEnable, 1u);
}

// ---- bit masks and small helpers --------------------------------------------------------

TEST(OrvelPauseBitMask, PriorityLists) {
    struct Case {
        const char* text;
        std::int32_t result;
        std::uint32_t mask;  // getBitMask() after the parse
    };
    // Each priority sets its own bit, whatever separates the digits: "3,5" gives 0x08 + 0x20 =
    // 0x28, and "0=7\t2\r\n" gives 0x01 + 0x80 + 0x04 = 0x85. In "1,-1" the valid 1 is not applied
    // either, since one bad entry drops the whole list. An empty text is a success that clears the
    // mask.
    const Case cases[] = {
        {"3,5", 0, 0x28},   {"0=7\t2\r\n", 0, 0x85}, {"8", -1, 0x81},  // out of range: the flags stay as they were
        {"1,-1", -1, 0x81}, {"", 0, 0x00},                             // no priority at all
        {"x", 0, 0x01},                                                // no digits read as priority 0
    };
    for (const Case& c : cases) {
        // None of the successful cases produces 0x81, so finding it after the parse means the mask
        // was left alone.
        setBitMask(0x181);  // only the low byte is taken
        ASSERT_EQ(getBitMask(), 0x81u);
        EXPECT_EQ(GetOrvelPauseBitMask(c.text), c.result) << c.text;
        EXPECT_EQ(getBitMask(), c.mask) << c.text;
    }
    EXPECT_EQ(GetOrvelPauseBitMask(nullptr), -1);
    // 0x28 is 0x08 + 0x20, hence the marks at 3 and 5. The blank after the last bracket is part of
    // the text, and the display and XML tests expect it too.
    EXPECT_EQ(morix::monitoring::priority_pause_mask_text(0x28), "0[ ] 1[ ] 2[ ] 3[x] 4[ ] 5[x] 6[ ] 7[ ] ");
}

TEST(OrvelSwap, ReversesTheFourBytes) {
    EXPECT_EQ(orvelSwap(0x11223344u), 0x44332211u);
    EXPECT_EQ(orvelSwap(0x000000FFu), 0xFF000000u);
    // The swap is its own inverse, so one function serves both directions.
    EXPECT_EQ(orvelSwap(orvelSwap(0xA1B2C3D4u)), 0xA1B2C3D4u);
}

TEST(OrvelFillBuffer, FilesByTheirSizeAgainstTheBuffer) {
    brenik::testing::expect_in_child([] {
        const std::string dir = consoletest::enter_fresh_folder("orvel_fill");
        const std::string path = dir + "/data.bin";
        std::ofstream(path, std::ios::binary) << "ABCDEFGH";
        std::array<std::uint8_t, 8> exact{};
        // A file exactly as large as the buffer is accepted; no room is kept for a terminator.
        EXPECT_EQ(FillBuffer(path.c_str(), exact.data(), exact.size()), 0);
        EXPECT_EQ(std::string(exact.begin(), exact.end()), "ABCDEFGH");
        // A file larger than the buffer is refused with nothing copied.
        std::array<std::uint8_t, 8> small{};
        // The filler does not occur in the file, so even a partial copy would show.
        small.fill(0xEE);
        // The array has eight bytes but only seven are declared, so the file is one byte too
        // large; checking all eight afterwards also covers the byte past the declared size.
        EXPECT_EQ(FillBuffer(path.c_str(), small.data(), 7), 1);
        EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](std::uint8_t b) { return b == 0xEE; }));
        // A file that cannot be opened gives the same 1 as one that is too large, so the caller
        // cannot tell them apart by the code.
        EXPECT_EQ(FillBuffer((dir + "/none.bin").c_str(), small.data(), small.size()), 1);
    });
}

// ---- the user's rows --------------------------------------------------------------------

TEST(OrvelUserRows, ChecksAndSwitchedOffKeys) {
    struct Case {
        const char* name;
        const char* preferences;
        std::vector<std::pair<int, std::int32_t>> rows;
        std::uint32_t result;
        const char* shown;  // the refusal's row and value, or null
    };
    // The cases hold plain pointers into this string, so it has to outlive the table.
    const std::string retry_on = std::string(ORVEL_KEY_RETRY_COUNT) + "=1\n";
    // 255 and 256 stand on both sides of the retry count's upper limit. A row whose key is off has
    // its own code and wording ("Unsupported" against "Invalid"), so the two refusals stay
    // distinct even where both would apply.
    const Case cases[] = {
        {"retry count in range", retry_on.c_str(), {{ORVEL_ROW_RETRY_COUNT, 255}}, 0, nullptr},
        {"retry count 256",
         retry_on.c_str(),
         {{ORVEL_ROW_RETRY_COUNT, 256}},
         MORIX_ORVEL_PARAM_INVALID,
         "RetryCount=256"},
        {"retry count key off", "", {{ORVEL_ROW_RETRY_COUNT, 3}}, MORIX_ORVEL_PARAM_SWITCHED_OFF, "RetryCount=3"},
        // The key is looked at before the range.
        {"key off before range", "", {{ORVEL_ROW_RETRY_COUNT, 256}}, MORIX_ORVEL_PARAM_SWITCHED_OFF, "RetryCount=256"},
        {"engine time-out key off",
         "",
         {{ORVEL_ROW_ORVEL_TIMEOUT, 10}},
         MORIX_ORVEL_PARAM_SWITCHED_OFF,
         "OrvelTimeOut=10"},
        {"update time-out key off",
         "",
         {{ORVEL_ROW_FW_UPDATE_TIMEOUT, 10}},
         MORIX_ORVEL_PARAM_SWITCHED_OFF,
         "FwUpdateTimeOut=10"},
        {"pause type 3", "", {{ORVEL_ROW_PAUSE_TYPE, 3}}, MORIX_ORVEL_PARAM_INVALID, "PauseType=3"},
        {"COS 8", "", {{ORVEL_ROW_COS, 8}}, MORIX_ORVEL_PARAM_INVALID, "COS=8"},
        // A negative value would reach the engine as a large word.
        {"COS negative", "", {{ORVEL_ROW_COS, -5}}, MORIX_ORVEL_PARAM_INVALID, "COS=-5"},
        {"port type 2", "", {{ORVEL_ROW_PORT_TYPE, 2}}, MORIX_ORVEL_PARAM_INVALID, "PortType=2"},
        {"mask 256", "", {{ORVEL_ROW_PRIORITY_PAUSE_MASK, 256}}, MORIX_ORVEL_PARAM_INVALID, "PriorityPauseMask=256"},
        // The config enable row is the engine's to set: never checked here.
        {"config enable", "", {{ORVEL_ROW_FCOE_CONFIG_ENABLE, 9}}, 0, nullptr},
    };
    on_engine_host(engine_host(), [&] {
        for (const Case& c : cases) {
            // All cases share one process and one set of globals, so the keys and rows are set
            // afresh each time.
            use_preferences(c.preferences);
            clear_rows();
            User_OrvelParam_Entry[ORVEL_ROW_PORT_SELECTION].Value = 1;  // stored before any failing row
            for (const auto& [row, value] : c.rows) User_OrvelParam_Entry[row].Value = value;
            OrvelParamsRecord r{};
            // A value the function would not produce by itself; finding 5 afterwards shows that it
            // leaves the field alone, even when the row was given as 9.
            r.FCoEConfigEnable = 5;
            // Starts at a value no case expects, so a call that never ran cannot pass as a 0.
            std::uint32_t result = 0xFFFF;
            const std::string text =
                console_text([&] { result = UpdateUserOrvelParamsConfig(engine(), &r, USER_ORVEL_PARAM_ENTRY_COUNT); });
            EXPECT_EQ(result, c.result) << c.name;
            if (c.shown == nullptr) {
                EXPECT_EQ(text, "") << c.name;
            } else {
                // The message is formatted in two passes: the first puts in the row and turns %%u
                // and %%s into %u and %s, the second, in about(), fills in the device. "COS=8"
                // first becomes "Invalid FCoE parameter settings (COS=8) (HBA %u - %s)!".
                const char* format = c.result == MORIX_ORVEL_PARAM_INVALID
                                         ? "Invalid FCoE parameter settings (%s) (HBA %%u - %%s)!"
                                         : "Unsupported FCoE parameter settings (%s) (HBA %%u - %%s)!";
                char shape[160];
                std::snprintf(shape, sizeof shape, format, c.shown);
                EXPECT_EQ(text, about(shape) + "\n") << c.name;
            }
            // Rows go into the record one by one and a refusal does not undo the earlier ones, so
            // after an error the record may be partly changed.
            EXPECT_EQ(r.PortSelection, 1u) << c.name;
            EXPECT_EQ(r.FCoEConfigEnable, 5u) << c.name;
        }
        // The rows are checked against the record and the preferences alone; across all the cases
        // no request goes to the engine.
        EXPECT_TRUE(bksim::engine_requests().empty());
        clear_rows();
    });
}

TEST(OrvelUserRows, FcMapAndChangeTest) {
    on_engine_host(engine_host(), [] {
        clear_rows();
        OrvelParamsRecord r{};
        r.COS = 3;
        r.FCMap[0] = 0x0E, r.FCMap[1] = 0xFC, r.FCMap[2] = 0x00;
        // No row given: nothing changes, and the FC-MAP read is kept.
        EXPECT_EQ(UpdateUserOrvelParamsConfig(engine(), &r, USER_ORVEL_PARAM_ENTRY_COUNT), 0u);
        EXPECT_EQ(IsOrvelConfigChanged(engine(), &r), 0);
        EXPECT_EQ(r.FCMap[1], 0xFC);
        // A row that is given but equal to the value read is no change; the test compares values
        // and does not ask whether a row was set.
        User_OrvelParam_Entry[ORVEL_ROW_COS].Value = 3;
        User_OrvelParam_Entry[ORVEL_ROW_PORT_SELECTION].Value = 1;  // never compared
        EXPECT_EQ(IsOrvelConfigChanged(engine(), &r), 0);
        // 4 against the record's 3, so this one row is enough to report a change.
        User_OrvelParam_Entry[ORVEL_ROW_COS].Value = 4;
        EXPECT_EQ(IsOrvelConfigChanged(engine(), &r), 1);
        User_OrvelParam_Entry[ORVEL_ROW_COS].Value = 3;
        // The FC-MAP does not fit the row's single value: the bytes travel in g_OrvelFCMap and the
        // row only says that they were given. COS is back at 3, so the map alone must account for
        // the change.
        g_OrvelFCMap[0] = 0x0E, g_OrvelFCMap[1] = 0xFD, g_OrvelFCMap[2] = 0x01;
        User_OrvelParam_Entry[ORVEL_ROW_FC_MAP].Value = 1;
        EXPECT_EQ(IsOrvelConfigChanged(engine(), &r), 1);
        EXPECT_EQ(UpdateUserOrvelParamsConfig(engine(), &r, USER_ORVEL_PARAM_ENTRY_COUNT), 0u);
        EXPECT_EQ(r.FCMap[1], 0xFD);
        EXPECT_EQ(r.FCMap[2], 0x01);
        // The port selection is copied to the record although the change test ignores it.
        EXPECT_EQ(r.PortSelection, 1u);
        // A row count taken as 16 bits: 0x10000 visits no row.
        r.COS = 0;
        // Cut to 16 bits the count is 0, so the COS row, still set to 3, never reaches the record.
        EXPECT_EQ(UpdateUserOrvelParamsConfig(engine(), &r, 0x10000), 0u);
        EXPECT_EQ(r.COS, 0u);
        // A missing device gives 0 from both functions, the same as success and as no change, so
        // callers have to check for it themselves.
        EXPECT_EQ(UpdateUserOrvelParamsConfig(nullptr, &r, USER_ORVEL_PARAM_ENTRY_COUNT), 0u);
        EXPECT_EQ(IsOrvelConfigChanged(nullptr, &r), 0);
        clear_rows();
    });
}

// ---- reading and writing the engine -----------------------------------------------------

TEST(OrvelParamsWrite, TheReplyLengthDecidesTheFcoeConfigCommand) {
    // One length per outcome: 168 bytes give all five commands, 167 and 163 can still be decoded
    // but leave out the FCoE config command, and 150 is below the 163 the decoder needs, so
    // nothing is sent.
    struct Case {
        int length;
        std::uint32_t result;
        std::size_t commands;
    };
    for (const Case& c :
         {Case{168, 0, 5}, Case{167, 0, 4}, Case{163, 0, 4}, Case{150, MORIX_ORVEL_PARAMS_READ_FAILED, 0}}) {
        on_engine_host(engine_host({{"parameter_length", c.length}}), [&] {
            OrvelParamsRecord r{};
            r.PauseType = 1;
            // Starts at the opposite of what is expected afterwards, so the check below holds only
            // if the write assigned the field itself.
            r.FCoEConfigEnable = c.length >= 168 ? 0 : 1;  // the write decides it
            EXPECT_EQ(UpdateOrvelParams(engine(), &r, 0), c.result) << c.length;
            EXPECT_EQ(set_configuration_requests(), c.commands) << c.length;
            if (c.result == 0) {
                EXPECT_EQ(r.FCoEConfigEnable, c.length >= 168 ? 1u : 0u) << c.length;
            }
        });
    }
}

TEST(OrvelParamsRead, FailuresByCode) {
    on_engine_host(engine_host({{"parameter_length", 150}}), [] {
        OrvelParamsRecord r{};
        // The read itself only returns a code; the message below comes from SetOrvelParameters().
        EXPECT_EQ(GetOrvelParams(engine(), &r, 0), static_cast<std::uint32_t>(MORIX_ORVEL_PARAMS_READ_FAILED));
        std::uint32_t result = 0;
        // The write starts by reading the current settings, so an unreadable block stops it with
        // the read's message and code before any command goes out.
        EXPECT_EQ(console_text([&] { result = SetOrvelParameters(engine(), 0); }),
                  about("Error getting parameter settings of selected FCoE engine (HBA %u - %s)!") + "\n");
        EXPECT_EQ(result, static_cast<std::uint32_t>(MORIX_ORVEL_PARAMS_READ_FAILED));
        EXPECT_EQ(set_configuration_requests(), 0u);
    });
    on_engine_host(engine_host(), [] {
        // This time the block has its full length and the engine itself refuses the request; the
        // caller gets the same code as for a short block.
        bksim::inject_engine_status(kPort0, ORVEL_OP_MANAGE, ORVEL_INFO_PARAMETERS, 1);
        OrvelParamsRecord r{};
        EXPECT_EQ(GetOrvelParams(engine(), &r, 0), static_cast<std::uint32_t>(MORIX_ORVEL_PARAMS_READ_FAILED));
        EXPECT_EQ(GetOrvelParams(nullptr, &r, 0), static_cast<std::uint32_t>(MORIX_TOOL_ADAPTER_NOT_FOUND));
        // A refused setting fails the write, which goes on with the others.
        bksim::inject_engine_status(kPort0, ORVEL_OP_MANAGE, ORVEL_CONFIG_FCOE_COS, 1);
        // The refusal is tied to the COS setting, so reading the parameters still works and the
        // write below gets past its own read.
        ASSERT_EQ(GetOrvelParams(engine(), &r, 0), 0u);
        std::uint32_t result = 0;
        EXPECT_EQ(console_text([&] { result = SetOrvelParameters(engine(), 0); }),
                  about("Unable to save new settings on selected FCoE engine (HBA %u - %s)!") + "\n");
        EXPECT_EQ(result, static_cast<std::uint32_t>(MORIX_ORVEL_PARAMS_WRITE_FAILED));
        // The refused command is counted as well, since it did reach the engine.
        // MORIX_ORVEL_PARAMS_WRITE_FAILED therefore does not mean that nothing was changed.
        EXPECT_EQ(set_configuration_requests(), 5u);
    });
}

TEST(OrvelParamsRead, Port1OfAOnePortAdapter) {
    on_engine_host(engine_host(json::object(), false), [] {
        OrvelParamsRecord r{};
        // Engine port 1 is reached through the adapter's second port. Without one the lookup fails
        // before any request is made, and the code is that of a missing adapter, not of a failed
        // read.
        EXPECT_EQ(GetOrvelParams(engine(), &r, 1), static_cast<std::uint32_t>(MORIX_TOOL_ADAPTER_NOT_FOUND));
        std::uint32_t result = 0;
        EXPECT_EQ(console_text([&] { result = DisplayOrvelParameters(engine(), 1); }),
                  about("Error getting parameter settings of selected FCoE engine (HBA %u - %s)!") + "\n");
        EXPECT_EQ(result, static_cast<std::uint32_t>(MORIX_TOOL_ADAPTER_NOT_FOUND));
        EXPECT_TRUE(bksim::engine_requests().empty());
        // Port 0 still reads.
        EXPECT_EQ(GetOrvelParams(engine(), &r, 0), 0u);
    });
}

// The engine has ports 0 and 1 only: any other value is refused by every
// entry before a request reaches the engine, so no write goes through one
// adapter port and its read-back through another.
TEST(OrvelParamsRead, EnginePortsOtherThan0And1AreRefused) {
    on_engine_host(engine_host(), [] {
        // 2 is the first value past the range, -1 the first below it, and 256 would pass for port
        // 0 if it were cut to a byte.
        for (const int port : {2, -1, 256}) {
            SCOPED_TRACE(port);
            OrvelParamsRecord r{};
            EXPECT_EQ(GetOrvelParams(engine(), &r, port), static_cast<std::uint32_t>(MORIX_ORVEL_PARAM_INVALID));
            EXPECT_EQ(UpdateOrvelParams(engine(), &r, port), static_cast<std::uint32_t>(MORIX_ORVEL_PARAM_INVALID));
            // The port is put into the format first, and about() then fills in the device.
            const std::string refusal =
                about(("Invalid FCoE parameter settings (Port=" + std::to_string(port) + ") (HBA %u - %s)!").c_str()) +
                "\n";
            std::uint32_t result = 0;
            EXPECT_EQ(console_text([&] { result = DisplayOrvelParameters(engine(), port); }), refusal);
            EXPECT_EQ(result, static_cast<std::uint32_t>(MORIX_ORVEL_PARAM_INVALID));
            EXPECT_EQ(console_text([&] { result = SetOrvelParameters(engine(), port); }), refusal);
            EXPECT_EQ(result, static_cast<std::uint32_t>(MORIX_ORVEL_PARAM_INVALID));
            // Checked inside the loop, so a request that slips through is reported with the port
            // that caused it.
            EXPECT_TRUE(bksim::engine_requests().empty());
        }
    });
}

// The update of one engine port, then what a new process reads.
struct EndToEnd {
    int port;
    std::uint32_t through;  // the adapter port the settings go through
};

TEST(OrvelParamsSet, EndToEndReadBackByANewProcess) {
    for (const EndToEnd c : {EndToEnd{0, kPort0}, EndToEnd{1, kPort1}}) {
        on_engine_host(engine_host(), [&] {
            // The writer runs in a process of its own, so its rows, FC-MAP bytes and bit mask are
            // gone when it ends. The reads after it can only find what the engine stored.
            const auto writer = brenik::testing::run_in_child([&] {
                // The retry count and both time-outs are refused while their keys are off, so the
                // write below needs the keys on.
                use_preferences(kAllKeysOn);
                clear_rows();
                User_OrvelParam_Entry[ORVEL_ROW_PORT_TYPE].Value = 1;
                // Pause type 2 is needed for the mask to come back on port 0: with standard pause
                // the decoder would ignore the engine's mask byte.
                User_OrvelParam_Entry[ORVEL_ROW_PAUSE_TYPE].Value = 2;
                User_OrvelParam_Entry[ORVEL_ROW_COS].Value = 5;
                User_OrvelParam_Entry[ORVEL_ROW_PRIORITY_PAUSE_MASK].Value = 0x21;
                User_OrvelParam_Entry[ORVEL_ROW_RETRY_COUNT].Value = 9;
                User_OrvelParam_Entry[ORVEL_ROW_FW_UPDATE_TIMEOUT].Value = 900;
                User_OrvelParam_Entry[ORVEL_ROW_ORVEL_TIMEOUT].Value = 40;
                User_OrvelParam_Entry[ORVEL_ROW_FCOE_CONFIG].Value = 0;
                // Only the run for port 0 gives a map, so the run for port 1 shows that a write
                // without one keeps the engine's.
                if (c.port == 0) {
                    g_OrvelFCMap[0] = 0x0E, g_OrvelFCMap[1] = 0xFD, g_OrvelFCMap[2] = 0x01;
                    User_OrvelParam_Entry[ORVEL_ROW_FC_MAP].Value = 1;
                }
                std::uint32_t result = 0xFFFF;
                const std::string text = console_text([&] { result = SetOrvelParameters(engine(), c.port); });
                // The child reports through its exit code: 1 for the result or message, 2 for a
                // command sent through the wrong adapter port, 3 for the wrong number of commands.
                if (result != 0 ||
                    text != about("Parameter settings have been saved to the FCoE device (Instance %u - %s).") + "\n")
                    return 1;
                for (const bksim::EngineRequest& r : bksim::engine_requests())
                    if (r.sub_operation == ORVEL_MANAGE_SET_CONFIG && r.host_no != c.through) return 2;
                return set_configuration_requests() == 5 ? 0 : 3;
            });
            ASSERT_EQ(writer.exit_code, 0) << writer.stdout_text << writer.stderr_text;
            OrvelParamsRecord changed{};
            ASSERT_EQ(GetOrvelParams(engine(), &changed, c.port), 0u);
            EXPECT_EQ(changed.PortType, 1u);
            EXPECT_EQ(changed.PauseType, 2u);
            EXPECT_EQ(changed.COS, 5u);
            EXPECT_EQ(changed.PriorityPauseMask, 0x21u);
            EXPECT_EQ(changed.RetryCount, 9u);
            EXPECT_EQ(changed.FwUpdateTimeOut, 900u);
            EXPECT_EQ(changed.OrvelTimeOut, 40u);
            EXPECT_EQ(changed.FCoEConfig, 0u);
            // Without an FC map given the engine's own stays.
            const std::array<std::uint8_t, 3> map = c.port == 0 ? std::array<std::uint8_t, 3>{0x0E, 0xFD, 0x01}
                                                                : std::array<std::uint8_t, 3>{0x0E, 0xFC, 0x00};
            EXPECT_TRUE(std::equal(map.begin(), map.end(), changed.FCMap)) << c.port;
            // The other engine port kept its own settings (defaults: COS 3, port type 0).
            OrvelParamsRecord other{};
            // 1 - port is the other engine port. Only fields with a column per port can be
            // compared here; the retry count, the time-outs and the FC-MAP are shared, so the
            // write changed them for both.
            ASSERT_EQ(GetOrvelParams(engine(), &other, 1 - c.port), 0u);
            EXPECT_EQ(other.COS, 3u);
            EXPECT_EQ(other.PortType, 0u);
        });
    }
}

// ---- displays ---------------------------------------------------------------------------

TEST(OrvelParamsDisplay, TextLinesByPreferenceKey) {
    const json parameters = {
        {"ports", json::array({{{"cos", 4}, {"pause_type", 2}, {"pause_mask", 0x28}, {"port_type", 1}}})},
        {"orvel_timeout", 10},
        {"fw_update_timeout", 513},
        {"retry_count", 6},
        {"fc_map", "0e:fc:02"},
        {"fcoe_config", 1},
        {"fcoe_config_max", 0},
        {"fcoe_config_min", 0}};
    on_engine_host(engine_host({{"parameters", parameters}}), [] {
        const SDMDevice& device = *engine();
        // The description comes from the same function for every run, so these lines test the
        // layout and not the description's wording.
        char description[128] = {};
        GetAdapterDescription(&device, description, sizeof description);
        const std::vector<std::string> head = {
            kRule,
            "FCoE Parameters Port 0",
            kRule,
            "HBA Instance                   : " + std::to_string(device.DeviceNumber),
            "HBA Model                      : " + morix::view_model_text(device),
            "HBA Description                : " + std::string(description),
            "Port Type                      : Trunk",
            "Pause Type                     : Priority Flow Control",
            "Priority Pause Mask            : 0[ ] 1[ ] 2[ ] 3[x] 4[ ] 5[x] 6[ ] 7[ ] ",
            // Neither minimum nor maximum: Pre-T11 whatever the config holds.
            "FCoE Config                    : Pre-T11 Frame Format",
        };
        const auto shown = [](const std::string& preferences) {
            // The keys are read again for each display, so several settings can be tried in one
            // process.
            use_preferences(preferences);
            std::uint32_t result = 0xFFFF;
            std::vector<std::string> lines;
            const std::string text = console_text([&] { result = DisplayOrvelParameters(engine(), 0); });
            EXPECT_EQ(result, 0u);
            std::size_t start = 0;
            // Splits at the newlines; text after the last one would be dropped, so each printed
            // line has to end with one.
            for (std::size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
                const std::string line = text.substr(start, nl - start);
                // The host name depends on the machine that runs the test, so its line is left out
                // of the comparison.
                if (!line.starts_with("Host Name")) lines.push_back(line);
                start = nl + 1;
            }
            return lines;
        };
        std::vector<std::string> off = head;
        // With every key off the FC-MAP, the retry count and both time-outs are missing, while the
        // COS line is still printed.
        off.push_back("FCoE COS                       : 4");
        EXPECT_EQ(shown(""), off);
        std::vector<std::string> on = head;
        // Built from the common head and not from the lines above, because the FC-MAP line comes
        // before the COS line.
        on.insert(on.end(), {"FC MAP                         : 0e:fc:02", "FCoE COS                       : 4",
                             "Retry Count                    : 6", "Firmware Update Timeout (100ms): 513",
                             "FCoE Engine Timeout (100ms)    : 10"});
        EXPECT_EQ(shown(kAllKeysOn), on);
        // Only the engine time-out key.
        std::vector<std::string> one = off;
        // Each key rules its own line only; this one comes after the COS line, as it does when all
        // keys are on.
        one.push_back("FCoE Engine Timeout (100ms)    : 10");
        EXPECT_EQ(shown(std::string(ORVEL_KEY_ENGINE_TIMEOUT) + "=1\n"), one);
    });
}

TEST(OrvelParamsDisplay, FrameFormatLines) {
    on_engine_host(engine_host(), [] {
        struct Case {
            std::uint32_t config, min, max;
            const char* line;
        };
        // T11 Rev 0 needs both a config that is not zero and a minimum or maximum that is not
        // zero. {1, 0, 1} and {1, 1, 0} qualify; {1, 0, 0} lacks the range and {0, 0, 1} the
        // config.
        const Case cases[] = {
            {1, 0, 0, "FCoE Config                    : Pre-T11 Frame Format"},
            {1, 0, 1, "FCoE Config                    : T11 Rev 0 Frame Format"},
            {0, 0, 1, "FCoE Config                    : Pre-T11 Frame Format"},
            {1, 1, 0, "FCoE Config                    : T11 Rev 0 Frame Format"},
        };
        for (const Case& c : cases) {
            OrvelParamsRecord r{};
            r.FCoEConfig = c.config, r.FCoEConfigMin = c.min, r.FCoEConfigMax = c.max;
            // The printer is called directly with a record made here, so combinations can be tried
            // without setting up an engine for each.
            const std::string text = console_text([&] { PrintOrvelParams(engine(), &r, 0); });
            EXPECT_NE(text.find(std::string(c.line) + "\n"), std::string::npos) << text;
        }
    });
}

TEST(OrvelParamsDisplay, RefusalsBeforeTheRead) {
    on_engine_host(engine_host(), [] {
        std::uint32_t result = 0xFFFF;
        EXPECT_EQ(console_text([&] { result = DisplayOrvelParameters(nullptr, 0); }),
                  "Unable to find the specified FCoE engine!\n");
        EXPECT_EQ(result, static_cast<std::uint32_t>(MORIX_TOOL_ADAPTER_NOT_FOUND));
        EXPECT_EQ(console_text([&] { result = SetOrvelParameters(nullptr, 0); }),
                  "Unable to find the specified FCoE engine!\n");
        // Display and write print the same text for a missing device but return different codes,
        // so callers cannot share one check.
        EXPECT_EQ(result, static_cast<std::uint32_t>(MORIX_ORVEL_PARAMS_NO_ENGINE));
        EXPECT_TRUE(bksim::engine_requests().empty());
    });
    // A port that is no FCoE function: its message and 0.
    on_engine_host(engine_host(), [] {
        std::uint32_t result = 0xFFFF;
        EXPECT_EQ(console_text([&] { result = DisplayOrvelParameters(&port(kPort1), 0); }),
                  about("Selected port is not a FCoE engine  (HBA %u - %s)!", port(kPort1)) + "\n");
        // Nothing was displayed and yet the result is 0, so a 0 alone does not prove that
        // parameters were shown. The 0xFFFF above makes sure that the 0 was really returned.
        EXPECT_EQ(result, 0u);
        EXPECT_TRUE(bksim::engine_requests().empty());
    });
}

// Without memory for the record the display says so; without the
// transport's result record the read fails as a read, never as a success.
TEST(OrvelParamsDisplay, AllocationsFailing) {
    on_engine_host(engine_host(), [] {
        // Looked up before a failure is armed, so that the counting starts with the call under
        // test.
        SDMDevice* device = engine();
        morix::seams::fail_nth_allocation(1);  // the display's record
        std::uint32_t result = 0;
        EXPECT_EQ(console_text([&] { result = DisplayOrvelParameters(device, 0); }),
                  "Unable to allocate memory for temporary buffer!\n");
        EXPECT_EQ(result, static_cast<std::uint32_t>(MORIX_TOOL_OUT_OF_MEMORY));
        OrvelParamsRecord r{};
        morix::seams::fail_nth_allocation(1);  // the read's request
        EXPECT_EQ(GetOrvelParams(device, &r, 0), static_cast<std::uint32_t>(MORIX_TOOL_OUT_OF_MEMORY));
        // The transport makes this record on its first call and keeps it. Were it there already,
        // the second allocation below would be another one or none at all, and the test would
        // prove nothing.
        ASSERT_EQ(GetOrvelMgtStatus(), nullptr) << "the transport's record exists before its first call";
        morix::seams::fail_nth_allocation(2);  // the transport's result record
        // The first allocation, the read's request, succeeds this time; the second fails inside
        // the transport, so the caller sees a failed read and not the out-of-memory code.
        EXPECT_EQ(GetOrvelParams(device, &r, 0), static_cast<std::uint32_t>(MORIX_ORVEL_PARAMS_READ_FAILED));
        EXPECT_TRUE(bksim::engine_requests().empty());
    });
}

TEST(OrvelParamsDisplay, XmlReportByTheEmitter) {
    const json parameters = {
        {"ports", json::array({{{"cos", 2}, {"pause_type", 2}, {"pause_mask", 0x81}, {"port_type", 0}}})},
        {"fcoe_config", 1},
        {"fcoe_config_max", 1},
        {"fcoe_config_min", 0}};
    on_engine_host(engine_host({{"parameters", parameters}}), [] {
        // Never used by name: the output is XML for as long as this object lives, so it has to
        // stay in scope around the displays.
        XmlOutput xml;
        const auto report = [](const std::string& preferences) {
            use_preferences(preferences);
            std::uint32_t result = 0xFFFF;
            const std::string text = console_text([&] { result = DisplayOrvelParameters(engine(), 0); });
            EXPECT_EQ(result, 0u);
            return text;
        };
        // The same engine is reported with all keys on and then with all keys off, so only the
        // keys can account for the difference.
        for (const bool keys : {true, false}) {
            const std::string text = report(keys ? kAllKeysOn : "");
            std::string errors;
            const xmltest::Doc doc = xmltest::parse(text, &errors);
            ASSERT_TRUE(doc) << errors << text;
            const xmlNode* p = xmltest::find_element(xmlDocGetRootElement(doc.get()), "Parameters");
            ASSERT_NE(p, nullptr) << text;
            EXPECT_EQ(xmltest::attribute(p, "PortSelection"), "0");
            EXPECT_EQ(xmltest::attribute(p, "PortType"), "Access");
            EXPECT_EQ(xmltest::attribute(p, "PauseType"), "Prioriry Flow Control");
            EXPECT_EQ(xmltest::attribute(p, "PriorityPauseMask"), "0x81");
            // 0x81 is 0x01 + 0x80, so priorities 0 and 7 are marked; the same mask is reported as
            // a number and as this list.
            EXPECT_EQ(xmltest::attribute(p, "PriorityPauseBitMask"), "0[x] 1[ ] 2[ ] 3[ ] 4[ ] 5[ ] 6[ ] 7[x] ");
            EXPECT_EQ(xmltest::attribute(p, "FCoEConfig"), "T11 Rev 0 Frame Format");
            EXPECT_EQ(xmltest::attribute(p, "FCoECOS"), "2");
            // The parameters above leave out the map, the retry count and the time-outs, so the
            // values expected here and below are the simulated engine's defaults. With the keys
            // off, these attributes read as empty.
            EXPECT_EQ(xmltest::attribute(p, "FC_MAP"), keys ? "0e:fc:00" : "") << text;
            EXPECT_EQ(xmltest::attribute(p, "RetryCount"), keys ? "3" : "");
            EXPECT_EQ(xmltest::attribute(p, "FirmwareUpdateTimeout"), keys ? "600" : "");
            EXPECT_EQ(xmltest::attribute(p, "OrvelTimeout"), keys ? "30" : "");
            EXPECT_NE(text.find("<Status> 0 </Status>"), std::string::npos) << text;
        }
    });
    // Without a device: the status alone, well formed.
    XmlOutput xml;
    std::string errors;
    std::uint32_t result = 0;
    // Called outside any engine host and with neither device nor record: the emitter must touch
    // neither, and still has to close the elements it opened so that the text can be parsed.
    const std::string text =
        console_text([&] { result = XML_EmitOrvelParametersSettingInfo(nullptr, nullptr, 0, 1, 1); });
    EXPECT_EQ(result, static_cast<std::uint32_t>(MORIX_TOOL_ADAPTER_NOT_FOUND));
    EXPECT_TRUE(xmltest::parse(text, &errors)) << errors << text;
    EXPECT_NE(text.find("No compatible HBA(s) found in current system !"), std::string::npos);
}

}  // namespace
