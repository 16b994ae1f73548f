// The FCoE engine's firmware update, reset and general information over the
// simulated engine (through the engine shim): the image file's segments as
// the engine and the message log see them, the refusals made before any
// engine call, what a new process reads after an update, the reset, the
// running firmware texts, and the XML reports.
#include "morix/orvelfirmware.h"

#include "adapterviews_internal.h"

#include "morix/firmware.h"
#include "morix/morix_status.h"
#include "morix/orvelutils.h"
#include "morix/sdmdevice.h"
#include "morix/xml_converged.h"

#include "../../diagnostics/tests/console_test_support.h"
#include "../../report/tests/xml_test.h"
#include "bksim/control.h"
#include "brenik/testing/child.h"
#include "brenik/testing/clock.h"
#include "flashfix/firmware.h"
#include "orvel_test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using bktest::json;
using consoletest::console_text;
using consoletest::XmlOutput;
using orveltest::kPort0;
using orveltest::port;

constexpr std::uint32_t kDriverFailure = 1;  // a driver status the FC library reports as a failure
// The bytes 2, 0x0B and 5 form the version. The middle byte is above 9 on purpose of the checks:
// the update message shows it in hexadecimal as 2.b.5, the information lines in decimal as 2.11.5.
constexpr std::uint32_t kImageVersion = 0x00020B05;
const std::string kRule(80, '-');

// The engine adapter, reached through its FC port.
json engine_host(json engine = json::object()) {
    return orveltest::engine_host(std::move(engine), false, orveltest::kEngineAdapterId);
}

// An engine image of `size` bytes carrying kImageVersion.
std::vector<std::uint8_t> engine_image(std::size_t size) {
    flashfix::OrvelSpec spec;
    spec.length = size;
    spec.version = kImageVersion;
    return flashfix::orvel_image(spec);
}

// Enters a fresh folder before writing and returns the full path, which the tests also need
// because the command's messages quote it.
std::string write_image(const std::vector<std::uint8_t>& bytes, const std::string& name = "engine.bin") {
    const std::string path = consoletest::enter_fresh_folder("orvel_firmware") + "/" + name;
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before the path is handed out.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

// The format must take the device number as %u first and the model text as %s second. The result
// is cut at 255 characters, so longer messages would not compare equal.
std::string about(const char* format, std::uint32_t host_no = kPort0) {
    const SDMDevice& device = port(host_no);
    char text[256];
    std::snprintf(text, sizeof text, format, device.DeviceNumber, morix::view_model_text(device).c_str());
    return text;
}

// The update of the file at `path` on the virtual clock (the login wait).
std::uint32_t update(const std::string& path, std::string* console = nullptr) {
    // A start value other than 0, so that a success has to come from the command itself.
    std::uint32_t result = 0xFFFF;
    const std::string text = console_text([&] {
        brenik::testing::seconds_with_clock([&] { result = OrvelFirmwareUpdate(&port(kPort0), path.c_str()); });
    });
    // Callers that check only the return code leave the pointer null and the captured text is
    // dropped.
    if (console != nullptr) *console = text;
    return result;
}

// Counts only the firmware updates among the recorded requests, since an update may not be the
// only operation the engine sees.
std::size_t update_requests() {
    std::size_t n = 0;
    for (const bksim::EngineRequest& r : bksim::engine_requests()) n += r.operation == ORVEL_OP_UPDATE_FW ? 1 : 0;
    return n;
}

std::string general_info(std::uint32_t* result, std::uint32_t host_no) {
    return console_text([&] { *result = DisplayOrvelGeneralInfo(&port(host_no)); });
}

// The information lines of the FC port, through which the engine answers.
std::string info_lines(std::uint32_t* result) {
    // Calls the line printer directly instead of DisplayOrvelGeneralInfo, which refuses this FC
    // port, as APortThatIsNoFcoeFunction shows.
    return console_text([&] { *result = PrintOrvelGenInfo(&port(kPort0)); });
}

// ---- firmware update ------------------------------------------------------------------

TEST(OrvelFirmwareUpdate, SixSegmentsAtTheSizeLimitReachTheEngineWhole) {
    orveltest::on_cna_host(engine_host(), [] {
        // Must come before the update, as the segment checks below read the messages it logs.
        consoletest::enable_tool_log();
        // The limit is six segments of 65536 bytes, 393216 in all, so the last segment is exactly
        // full.
        const std::vector<std::uint8_t> bytes = engine_image(ORVEL_FIRMWARE_MAX_SIZE);
        std::string text;
        EXPECT_EQ(update(write_image(bytes), &text), 0u) << text;
        EXPECT_EQ(text, "Updating to firmware version 2.b.5, please wait...\n" +
                            about("Firmware update completed successfully (Instance %u - %s).") + "\n");
        for (unsigned n = 0; n < 6; ++n)
            EXPECT_TRUE(consoletest::logged("OrvelFirmwareUpdate: segment " + std::to_string(n) + " of 65536 bytes"))
                << n;
        // The size divides evenly, so no seventh segment may follow, not even an empty one.
        EXPECT_FALSE(consoletest::logged("OrvelFirmwareUpdate: segment 6 "));
        EXPECT_TRUE(consoletest::logged("OrvelFirmwareUpdate: freeing segment 5"));
        // Six segments in memory still make one request, whose byte count is the whole image.
        // Stopping on a wrong count also keeps back() off an empty list.
        ASSERT_EQ(update_requests(), 1u);
        EXPECT_EQ(bksim::engine_requests().back().byte_count, ORVEL_FIRMWARE_MAX_SIZE);
        // The simulation's own function of this name reads back what the engine holds; it is not
        // the helper above that builds an image. The comparison catches segments that are swapped
        // or cut.
        EXPECT_EQ(bksim::engine_image("ENG1"), bytes);
    });
}

TEST(OrvelFirmwareUpdate, AByteMoreThanSixSegmentsIsRefusedUnread) {
    orveltest::on_cna_host(engine_host(), [] {
        // One byte over 393216 is the smallest size to be refused.
        const std::string path = write_image(engine_image(ORVEL_FIRMWARE_MAX_SIZE + 1));
        std::string text;
        EXPECT_EQ(update(path, &text), MORIX_ORVEL_FW_FILE_TOO_LARGE);
        // The wording is the same as for an image the check refuses, so the return code is what
        // tells a wrong size from wrong contents.
        EXPECT_EQ(text, path + " is not an acceptable flash FW file, wrong size and wrong file for this specific "
                               "adapter!\n");
        EXPECT_EQ(update_requests(), 0u);
    });
}

TEST(OrvelFirmwareUpdate, ALastSegmentOfOneByte) {
    orveltest::on_cna_host(engine_host(), [] {
        consoletest::enable_tool_log();
        // 65537 is 65536 + 1, which gives a full segment 0 and a segment 1 holding a single byte.
        const std::vector<std::uint8_t> bytes = engine_image(65537);
        EXPECT_EQ(update(write_image(bytes)), 0u);
        EXPECT_TRUE(consoletest::logged("OrvelFirmwareUpdate: segment 0 of 65536 bytes"));
        EXPECT_TRUE(consoletest::logged("OrvelFirmwareUpdate: segment 1 of 1 bytes"));
        ASSERT_EQ(update_requests(), 1u);
        EXPECT_EQ(bksim::engine_requests().back().byte_count, 65537u);
        EXPECT_EQ(bksim::engine_image("ENG1"), bytes);
    });
}

TEST(OrvelFirmwareUpdate, AnImageTheCheckRefusesEndsWithItsCode) {
    orveltest::on_cna_host(engine_host(), [] {
        flashfix::OrvelSpec spec;
        // The name is the one field changed from the defaults, so the refusal has to come from it.
        spec.name = "Orvex";
        const std::string path = write_image(flashfix::orvel_image(spec));
        std::string text;
        EXPECT_EQ(update(path, &text), static_cast<std::uint32_t>(FIRMWARE_NOT_FOR_CHIP));
        // Searched for inside the output, where the test of the oversized file demands an exact
        // match, so other lines may stand around it here.
        EXPECT_NE(text.find(path + " is not an acceptable flash FW file, wrong size and wrong file for this specific "
                                   "adapter!\n"),
                  std::string::npos)
            << text;
        EXPECT_EQ(update_requests(), 0u);
    });
}

TEST(OrvelFirmwareUpdate, FilesThatCannotBeRead) {
    orveltest::on_cna_host(engine_host(), [] {
        // The folder has just been entered fresh and nothing is written to it, so the file cannot
        // exist.
        const std::string missing = consoletest::enter_fresh_folder("orvel_firmware") + "/none.bin";
        std::string text;
        EXPECT_EQ(update(missing, &text), MORIX_ORVEL_FW_FILE_UNREADABLE);
        EXPECT_EQ(text, "Unable to open file '" + missing + "' for reading!\n");
        // An empty file is read whole and refused by the check.
        EXPECT_EQ(update(write_image({}, "empty.bin"), &text), static_cast<std::uint32_t>(FIRMWARE_NOT_FOR_CHIP));
        // Covers both cases above: neither the missing file nor the empty one may lead to an
        // update request.
        EXPECT_EQ(update_requests(), 0u);
    });
}

TEST(OrvelFirmwareUpdate, ANewProcessRunsTheNewVersion) {
    orveltest::on_cna_host(engine_host(), [] {
        const std::string path = write_image(engine_image(4096));
        // The update and the reading run in separate children, so nothing the first holds in
        // memory can reach the second. The new version has to come from state that outlives the
        // process.
        const auto writer = brenik::testing::run_in_child([&] { return update(path) == 0 ? 0 : 1; });
        ASSERT_EQ(writer.exit_code, 0) << writer.stdout_text << writer.stderr_text;
        const auto reader = brenik::testing::run_in_child([] {
            std::uint32_t result = 1;
            const std::string text = info_lines(&result);
            // The same version the update prints as 2.b.5 appears here in decimal, 0x0B being 11.
            const bool shown = text.find("Running Firmware Version       : 2.11.5 (Operational)\n") != std::string::npos;
            // The child reports through its exit code, which therefore joins both conditions: the
            // call succeeded and the new version was shown.
            return result == 0 && shown ? 0 : 1;
        });
        EXPECT_EQ(reader.exit_code, 0) << reader.stdout_text << reader.stderr_text;
    });
}

TEST(OrvelFirmwareUpdate, AFailedUpdateLeavesTheOldVersionRunning) {
    orveltest::on_cna_host(engine_host(), [] {
        // The status is set before the update starts, and for the update operation alone, so the
        // version read further down can still succeed.
        bksim::inject_engine_status(kPort0, ORVEL_OP_UPDATE_FW, 0, kDriverFailure);
        std::string text;
        EXPECT_EQ(update(write_image(engine_image(4096)), &text), MORIX_ORVEL_UPDATE_FAILED);
        EXPECT_NE(text.find(about("Failed to update firmware on selected FCoE engine (HBA %u - %s)!") + "\n"),
                  std::string::npos)
            << text;
        std::uint32_t result = 1;
        // 1.2.3 is the version the simulated engine has when a test configures none, so seeing it
        // here means the failed image did not take effect.
        EXPECT_NE(info_lines(&result).find("Running Firmware Version       : 1.2.3 (Operational)\n"),
                  std::string::npos);
    });
}

TEST(OrvelFirmwareUpdate, XmlReportsAreWholeDocuments) {
    orveltest::on_cna_host(engine_host(), [] {
        XmlOutput xml;
        struct Case {
            const char* name;
            std::vector<std::uint8_t> image;
            std::string status;
            // Whether the refusal text is expected in the report; a successful update must not
            // contain it.
            bool message;
        };
        flashfix::OrvelSpec foreign;
        foreign.name = "Orvex";
        const Case cases[] = {
            {"success", engine_image(4096), "0", false},
            {"refused by the check", flashfix::orvel_image(foreign), "1", true},
            {"too large", engine_image(ORVEL_FIRMWARE_MAX_SIZE + 1), "1", true},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::string text;
            // The return value is left unchecked because this test is about the document. The
            // earlier tests expect a different code for each of the two refusals, while the report
            // gives status 1 for both.
            update(write_image(c.image), &text);
            std::string errors;
            const xmltest::Doc doc = xmltest::parse(text, &errors);
            ASSERT_TRUE(doc) << errors << text;
            EXPECT_NE(text.find("<Status> " + c.status + " </Status>"), std::string::npos) << text;
            // Compares two truth values, so one line demands the text where it is expected and its
            // absence where it is not.
            EXPECT_EQ(text.find("is not an acceptable") != std::string::npos, c.message) << text;
            // The progress line belongs to the plain output; in XML mode it must be missing even
            // when the update succeeds.
            EXPECT_EQ(text.find("Updating to firmware version"), std::string::npos);
        }
    });
}

// ---- reset --------------------------------------------------------------------------------

TEST(OrvelReset, ResetsTheEngineAndSaysSo) {
    orveltest::on_cna_host(engine_host(), [] {
        // Empties the log first, so the count of one below covers this reset alone.
        bksim::clear_reset_log();
        std::uint32_t result = 1;
        const std::string text = console_text([&] { result = ResetOrvelChip(&port(kPort0)); });
        EXPECT_EQ(result, 0u);
        EXPECT_EQ(text, about("Orvel reset completed successfully (Instance %u - %s).") + "\n");
        const std::vector<bksim::ResetEntry> resets = bksim::reset_log();
        ASSERT_EQ(resets.size(), 1u);
        EXPECT_TRUE(resets[0].engine);
        EXPECT_EQ(resets[0].sub_code, 0u);
    });
}

TEST(OrvelReset, ARefusedResetReturnsItsStatus) {
    orveltest::on_cna_host(engine_host(), [] {
        bksim::inject_engine_status(kPort0, ORVEL_OP_RESET, 0, kDriverFailure);
        std::uint32_t result = 0;
        const std::string text = console_text([&] { result = ResetOrvelChip(&port(kPort0)); });
        // The command answers with its own code for a failed reset; kDriverFailure is what the
        // driver was made to return.
        EXPECT_EQ(result, MORIX_ORVEL_RESET_FAILED);
        EXPECT_EQ(text, about("Unable to reset FCoE engine (HBA %u - %s)!") + "\n");
    });
}

// ---- general information -------------------------------------------------------------

TEST(OrvelGeneralInfo, RunningFirmwareTexts) {
    struct Case {
        const char* name;
        json engine;
        bool version_refused;
        // The text expected after the label, with the state in brackets, or N/A without one when
        // the version cannot be read.
        const char* expected;
    };
    const Case cases[] = {
        {"operational", json::object(), false, "1.2.3 (Operational)"},
        {"golden", {{"golden", true}, {"firmware_version", {4, 5, 6}}}, false, "4.5.6 (Golden)"},
        {"version read refused", json::object(), true, "N/A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        orveltest::on_cna_host(engine_host(c.engine), [&] {
            // The refusal is set inside the host, before the information lines are read.
            if (c.version_refused) bksim::inject_engine_status(kPort0, ORVEL_OP_GET_FW_VERSION, 0, kDriverFailure);
            std::uint32_t result = 1;
            const std::string text = info_lines(&result);
            // Holds for the refused version read as well: the command then prints N/A and still
            // returns 0.
            EXPECT_EQ(result, 0u);
            const std::string model = morix::view_model_text(port(kPort0));
            EXPECT_EQ(text.rfind(kRule + "\nHost Name                      : ", 0), 0u) << text;
            EXPECT_NE(text.find("\nHBA Model                      : " + model + "\nHBA Description                : "),
                      std::string::npos)
                << text;
            const std::string tail = "\nRunning Firmware Version       : " + std::string(c.expected) + "\n";
            // The tail must be the very end of the text: the distance from its last occurrence to
            // the end equals its own length. If it is missing, rfind gives npos and the difference
            // wraps to the text's size plus one, which does not match.
            EXPECT_EQ(text.size() - text.rfind(tail), tail.size()) << text;
        });
    }
}

// The FCoE function's display: the information lines closed by a rule. (The
// FC library lists no record for an FCoE function of this adapter: the FC
// port's record stands in for one.)
TEST(OrvelGeneralInfo, DisplayOfAnFcoeFunction) {
    orveltest::on_cna_host(engine_host(), [] {
        // A copy, so that the change of interface type below leaves the listed device as it was.
        SDMDevice fcoe = port(kPort0);
        // This value is what lets the display accept the device; the next test passes the same
        // port unchanged and is refused.
        fcoe.DeviceNodeProperty.InterfaceType = 4;
        std::uint32_t result = 1;
        const std::string text = console_text([&] { result = DisplayOrvelGeneralInfo(&fcoe); });
        EXPECT_EQ(result, 0u);
        EXPECT_EQ(text.rfind(kRule + "\nHost Name                      : ", 0), 0u) << text;
        const std::size_t version = text.find("\nRunning Firmware Version       : 1.2.3 (Operational)");
        ASSERT_NE(version, std::string::npos) << text;
        // The search starts at the version line because the same rule also opens the text. The
        // closing rule with its two line breaks is 80 + 2 = 82 characters, so it must begin 82
        // before the end.
        EXPECT_EQ(text.find("\n" + kRule + "\n", version), text.size() - kRule.size() - 2) << text;
    });
}

TEST(OrvelGeneralInfo, APortThatIsNoFcoeFunction) {
    orveltest::on_cna_host(engine_host(), [] {
        std::uint32_t result = 0;
        // The two spaces before the bracket are part of the message and have to stay.
        EXPECT_EQ(general_info(&result, kPort0), about("Selected port is not a FCoE engine  (HBA %u - %s)!", kPort0) + "\n");
        EXPECT_EQ(result, static_cast<std::uint32_t>(MORIX_TOOL_ADAPTER_NOT_FOUND));
        // The port is turned down before the engine is asked anything.
        EXPECT_TRUE(bksim::engine_requests().empty());
    });
}

TEST(OrvelGeneralInfo, XmlReport) {
    orveltest::on_cna_host(engine_host({{"golden", true}}), [] {
        XmlOutput xml;
        int result = 1;
        const std::string text = console_text([&] { result = XML_EmitOrvelGenInfo(&port(kPort0), 1, 1); });
        EXPECT_EQ(result, 0);
        std::string errors;
        const xmltest::Doc doc = xmltest::parse(text, &errors);
        ASSERT_TRUE(doc) << errors << text;
        const xmlNode* info = xmltest::find_element(xmlDocGetRootElement(doc.get()), "GeneralInfo");
        ASSERT_NE(info, nullptr) << text;
        // The report carries the version as an attribute, in the same form as the printed line.
        // The engine is set to golden without a version of its own, which gives 1.2.3.
        EXPECT_EQ(xmltest::attribute(info, "FirmwareVersion"), "1.2.3 (Golden)");
        EXPECT_EQ(xmltest::attribute(info, "Model"), morix::view_model_text(port(kPort0)));
        EXPECT_NE(text.find("<Status> 0 </Status>"), std::string::npos) << text;
    });
}

// ---- no device -------------------------------------------------------------------------

TEST(OrvelEngineCommands, NoDevice) {
    // Wraps commands with different parameters in one signature, so that a single loop can demand
    // the same message and code of them.
    const std::function<std::uint32_t()> commands[] = {
        [] { return OrvelFirmwareUpdate(nullptr, "engine.bin"); },
        [] { return ResetOrvelChip(nullptr); },
        [] { return DisplayOrvelGeneralInfo(nullptr); },
    };
    for (const auto& command : commands) {
        std::uint32_t result = 0;
        EXPECT_EQ(console_text([&] { result = command(); }), "Unable to find the specified FCoE engine!\n");
        EXPECT_EQ(result, static_cast<std::uint32_t>(MORIX_TOOL_ADAPTER_NOT_FOUND));
    }
    // Declared after the loop on purpose of order: the commands above are compared with plain
    // text, and from here on the output is parsed as XML.
    XmlOutput xml;
    std::string errors;
    const std::string text = console_text([] { XML_EmitOrvelGenInfo(nullptr, 1, 1); });
    EXPECT_TRUE(xmltest::parse(text, &errors)) << errors << text;
    // The XML report words a missing device differently from the commands above, and must still be
    // a document that parses.
    EXPECT_NE(text.find("No compatible HBA(s) found in current system !"), std::string::npos);
}

}  // namespace
