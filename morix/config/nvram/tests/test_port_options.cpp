// Port options kept in NVRAM over the simulated host: the EDC status of the
// global NVRAM and its displays, the D-port option with its checks, the SAN
// congestion management option with the reboot flag and failed commits,
// and the minimum link speed; what one process sets, the next reads.
#include "morix/portoptions.h"

#include "morix/chiptype.h"
#include "morix/updatedriver.h"
#include "xml_report_internal.h"

#include "bksdm/sd_nvram.h"

#include "../../../flash/update/tests/flash_versions_host.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

// The reload answer (0x20000100, written but not activated) is scripted by
// the writer double; everything else runs through the library.
#define SDREGION_NVRAM_DOUBLES
#include "sd_region_doubles.h"

namespace {

using bktest::json;

// Both numbers go to `bktest::journal_calls` or `bksim::inject_status` to pick which host call is
// recorded or made to fail.
constexpr std::uint64_t kCbReadFlash = 21;
constexpr std::uint64_t kCbWriteFlash = 22;
// Adapters given this sub system id answer the EDC queries. PLAIN has the same 0x2532 but not the
// id, and is refused with 7.
constexpr std::uint16_t kEdcBoard = 0x0176;

// Sets bXmlOutPut for the scope.
struct XmlOutput {
    // The flag is a global of the library. The destructor sets it to 0 and not to its earlier
    // value, so two of these must not be nested: the inner one would end XML output for the outer
    // one too.
    XmlOutput() { bXmlOutPut = 1; }
    ~XmlOutput() { bXmlOutPut = 0; }
};

// `contents` is either a string such as "global_nvram" or an object with raw bytes under "hex".
// The second form is how a test gives region 0x18 a content without the signature.
json global_nvram_region(json contents) {
    return json{{"code", 0x18}, {"start", 0x150000}, {"size", 0x1000}, {"contents", std::move(contents)}};
}

// The EDC board with the status byte given, on host `h`.
json edc_adapter(const std::string& serial, std::uint32_t h, int status) {
    return fvtest::adapter(
        serial, 0x2532, {h},
        {{"sub_system_id", kEdcBoard},
         {"flash", {{"edc_status", status}, {"regions", json::array({global_nvram_region("global_nvram")})}}}});
}

// One status byte with the three console texts it must give and the return value of
// `DisplayAdapterEDCSettings`. The texts must match to the last character, full stops included.
struct EdcCase {
    int status;
    const char* configured;
    const char* running;
    const char* summary;
    std::uint32_t result;
};

// Bits 0 and 1 are the configured setting, bits 4 and 5 the running one. 0x10 has no configured
// bit, yet the console shows the running module as configured and returns 0. 0x01 has no running
// bit and gives the mismatch, 445. Row order matters: row n sits on host n, and the XML test picks
// hosts 1, 2 and 4 for 0x11, 0x10 and 0x01.
const EdcCase kEdcCases[] = {
    {0x11, "Brenik or Tarvik IO Module", "Brenik or Tarvik IO Module",
     "Invalid configuration. Please run the appropriate EDC update package!", 446},
    {0x10, "Brenik or Tarvik IO Module", "Brenik or Tarvik IO Module", "Brenik or Tarvik IO Module is running.", 0},
    {0x20, "Lunwick IO Module.", "Lunwick IO Module", "Lunwick IO Module is running.", 0},
    {0x01, "Brenik or Tarvik IO Module", "Invalid status",
     "Configured EDC setting doesn't match the Running EDC setting. A reboot may be needed!", 445},
    {0x30, "Unknown", "Invalid status", "Invalid status", 444},
    {0x03, "Invalid instruction for boot code", "Invalid status",
     "Configured EDC setting doesn't match the Running EDC setting. A reboot may be needed!", 445},
    {0x00, "Unknown", "Invalid status", "Undefined state. Please run the appropriate EDC update package!", 446},
};

// Builds nine adapters: one for each row of the table on hosts 1 to 7, then the two that fail on
// hosts 20 and 21. The count of nine shows up again in the message of the walk over all adapters,
// so a new row changes that text as well.
json edc_host() {
    json adapters = json::array();
    std::uint32_t h = 1;
    // The increment stands after the comma because the serial and the host number must use the
    // same `h`, and the order in which function arguments are evaluated is not fixed. The first
    // row becomes "EDC1" on host 1.
    for (const EdcCase& c : kEdcCases) adapters.push_back(edc_adapter("EDC" + std::to_string(h), h, c.status)), ++h;
    // Host 20: the EDC board whose region 0x18 lacks the signature; 21 another model.
    adapters.push_back(
        fvtest::adapter("EDCBAD", 0x2532, {20},
                        {{"sub_system_id", kEdcBoard},
                         {"flash", {{"regions", json::array({global_nvram_region({{"hex", "0000000011000000"}})})}}}}));
    adapters.push_back(fvtest::adapter("PLAIN", 0x2532, {21}));
    return bktest::host(adapters);
}

// Builds the whole console block, with the title above and a rule of 28 dashes on both sides of
// the text. Searching for the block ties a text to its own title, and the closing rule stops a
// prefix from passing: "Lunwick IO Module" does not match a block that holds "Lunwick IO Module.".
std::string section(const char* title, const char* text) {
    return std::string(title) + "\n" + std::string(28, '-') + "\n" + text + "\n" + std::string(28, '-') + "\n";
}

TEST(PortOptions, EdcStatusByteGivesTextsAndResults) {
    fvtest::on_host(edc_host(), [] {
        std::uint32_t h = 1;
        for (const EdcCase& c : kEdcCases) {
            SCOPED_TRACE(c.status);
            // Counts hosts in the same order as `edc_host`, so port and table row stay in step.
            SDMDevice* port = fvtest::port_of(h++);
            ASSERT_NE(port, nullptr);
            std::array<std::uint8_t, EDC_SETTINGS_RECORD_SIZE> record{};
            // The filler differs from 0 and 1, so a flag byte that was not written cannot pass for
            // a decoded bit.
            record.fill(0xEE);
            // Reading gives 0 for each row, also for those whose display returns 444 to 446:
            // judging the status is left to the display.
            ASSERT_EQ(GetAdapterEDCSettings(port, record.data()), 0u);
            // Each tested bit gets a byte of its own. For 0x20 only bit 5 is set, so `record[13]`
            // is 1 and bytes 8, 9 and 12 are 0.
            EXPECT_EQ(record[8], c.status & 1);
            EXPECT_EQ(record[9], (c.status >> 1) & 1);
            EXPECT_EQ(record[12], (c.status >> 4) & 1);
            EXPECT_EQ(record[13], (c.status >> 5) & 1);
            EXPECT_EQ(record[0], 0xEE) << "other bytes as the caller gave them";

            std::uint32_t rc = 0;
            // `printed` hands back the output, so the return value has to leave the lambda through
            // the captured `rc`.
            const std::string text = fvtest::printed([&] { rc = DisplayAdapterEDCSettings(port, 1, 1); });
            EXPECT_EQ(rc, c.result);
            EXPECT_NE(text.find(section("Configured EDC Setting:", c.configured)), std::string::npos) << text;
            EXPECT_NE(text.find(section("Running EDC Setting:", c.running)), std::string::npos) << text;
            EXPECT_NE(text.find(section("Status Summary:", c.summary)), std::string::npos) << text;
        }
    });
}

TEST(PortOptions, EdcXmlFormAndRefusals) {
    fvtest::on_host(edc_host(), [] {
        // Lives until the end of this lambda, so the second `on_host` call below runs in console
        // form again.
        const XmlOutput xml;
        // 0x11: configured EDC1 and OK before the summary, which drops its "!".
        std::uint32_t rc = 1;
        std::string out = fvtest::printed([&] { rc = DisplayAdapterEDCSettings(fvtest::port_of(1), 1, 1); });
        EXPECT_EQ(rc, 446u);
        EXPECT_NE(out.find("<Configured>\n<EDCSetting>Brenik or Tarvik IO Module</EDCSetting>\n</Configured>"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("<StatusSummary>OK</StatusSummary>\n<StatusSummary>Invalid configuration. Please run the "
                           "appropriate EDC update package</StatusSummary>"),
                  std::string::npos)
            << out;
        // The document reports failure with status 1 even though an OK summary comes first; the
        // 446 itself is seen in the return value.
        EXPECT_NE(out.find("<Status> 1 </Status>"), std::string::npos) << out;
        // 0x10: the XML form has no fallback to the running bits.
        out = fvtest::printed([&] { rc = DisplayAdapterEDCSettings(fvtest::port_of(2), 1, 1); });
        EXPECT_EQ(rc, 0u);
        // The same status byte gives "Brenik or Tarvik IO Module" as the configured text on the
        // console, so the two forms need separate expectations.
        EXPECT_NE(out.find("<Configured>\n<EDCSetting>Invalid status</EDCSetting>"), std::string::npos) << out;
        EXPECT_NE(out.find("<StatusSummary>OK</StatusSummary>\n<StatusSummary>Brenik or Tarvik IO Module is "
                           "running.</StatusSummary>"),
                  std::string::npos)
            << out;
        // Host 4 holds 0x01, configured but not running. The mismatch replaces the OK summary
        // instead of following it, which the search for "<StatusSummary>OK" confirms.
        out = fvtest::printed([&] { rc = DisplayAdapterEDCSettings(fvtest::port_of(4), 1, 1); });
        EXPECT_EQ(rc, 445u);
        EXPECT_NE(out.find("<StatusSummary>Configured EDC setting doesn't match the Running EDC setting. A reboot may "
                           "be needed</StatusSummary>"),
                  std::string::npos)
            << out;
        EXPECT_EQ(out.find("<StatusSummary>OK"), std::string::npos);
        std::array<std::uint8_t, EDC_SETTINGS_RECORD_SIZE> record{};
        // Called directly, the XML display answers a null port with 9, while
        // `DisplayAdapterEDCSettings` and `GetAdapterEDCSettings` answer it with 8.
        out = fvtest::printed([&] { rc = XML_DisplayEDCSettings(nullptr, record.data(), 1, 1); });
        EXPECT_EQ(rc, 9u);
        EXPECT_NE(out.find("No compatible HBA(s) found in current system !"), std::string::npos) << out;
    });
    fvtest::on_host(edc_host(), [] {
        std::array<std::uint8_t, EDC_SETTINGS_RECORD_SIZE> record{};
        // The missing signature is found while reading, so the getter and the display both return
        // 443 and no setting is decoded.
        EXPECT_EQ(GetAdapterEDCSettings(fvtest::port_of(20), record.data()), 443u);
        std::uint32_t rc = 0;
        std::string out = fvtest::printed([&] { rc = DisplayAdapterEDCSettings(fvtest::port_of(20), 1, 1); });
        EXPECT_EQ(rc, 443u);
        EXPECT_NE(out.find("Unable to find valid signature. Please run the appropriate EDC update package!"),
                  std::string::npos);
        out = fvtest::printed([&] { rc = DisplayAdapterEDCSettings(fvtest::port_of(21), 1, 1); });
        EXPECT_EQ(rc, 7u);
        EXPECT_NE(out.find("Unsupported HBA "), std::string::npos) << out;
        EXPECT_EQ(GetAdapterEDCSettings(nullptr, record.data()), 8u);
        out = fvtest::printed([&] { rc = DisplayAdapterEDCSettings(nullptr, 1, 1); });
        EXPECT_EQ(rc, 8u);
        EXPECT_NE(out.find("Adapter not found!"), std::string::npos);
        // Every EDC port shown: the failures of several make the walk 442.
        out = fvtest::printed([&] { rc = DisplayAllAdapterEDCSettings(); });
        // The walk returns a code of its own, not the 443 or 7 of a single adapter. The 9 in the
        // message is the seven table rows plus hosts 20 and 21.
        EXPECT_EQ(rc, 442u);
        EXPECT_NE(out.find("Unable to query all adapters (2 of 9)"), std::string::npos) << out;
    });
}

// D-port and SAN congestion hosts: chip type 25 (hosts 1, 2 one adapter),
// chip type 26 (3), chip type 25 with firmware 8.4.0 (4), a chip type 25
// mezzanine board with that old firmware (5), chip type 24 (6).
json option_host() {
    // Each adapter is there for one outcome. Hosts 1 and 2 share an adapter so that a walk over
    // all its ports can be told from a single-port call. MEZ breaks two rules at once, the board
    // and the firmware, which shows the check that comes first.
    return bktest::host(
        json::array({fvtest::adapter("Q25", 0x2261, {1, 2}), fvtest::adapter("C26", 0x8044, {3}),
                     fvtest::adapter("OLD", 0x2261, {4}, {{"firmware_version", "8.4.0"}}),
                     fvtest::adapter("MEZ", 0x2261, {5}, {{"firmware_version", "8.4.0"}, {"sub_system_id", 0x0176}}),
                     fvtest::adapter("T24", 0x2031, {6})}));
}

// Reads the port's NVRAM anew on each call, so the result is what was stored and not what a setter
// reported. A failed read is recorded by EXPECT, as ASSERT cannot be used in a function that
// returns a value; the lookup then runs on the buffer as it was left.
std::uint32_t variable(SDMDevice* port, EnumNVRAMVar v) {
    std::array<std::uint8_t, 512> now{};
    EXPECT_EQ(SDGetNVRam(port->DeviceHandle, 0, 1, now.data(), 512), 0u);
    return SDGetVariableValue(port->DeviceHandle, now.data(), v);
}

TEST(PortOptions, DPortChecksInTheirOrder) {
    // Setter and display have separate expected codes because they can refuse the same port for
    // different reasons. A null `text` skips the check of the message.
    struct Case {
        std::uint32_t host;
        std::uint32_t configure;
        std::uint32_t display;
        const char* text;
    };
    // Host 5 has old firmware just like host 4, so the display gives 18 for both. The setter gives
    // 49 for host 5, which is possible only if its board check comes before its firmware check.
    const Case cases[] = {
        {3, 7, 7, "Operation not supported or disabled with current HBA"},
        {4, 18, 18, "Unsupported firmware on HBA"},
        {5, 49, 18, nullptr},  // the setter asks about the mezzanine first
    };
    fvtest::on_host(option_host(), [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.host);
            SDMDevice* port = fvtest::port_of(c.host);
            ASSERT_NE(port, nullptr);
            std::uint32_t rc = 0;
            const std::string out = fvtest::printed([&] { rc = ConfigureAdapterDPortSettings(port, 1, 0); });
            EXPECT_EQ(rc, c.configure);
            if (c.text != nullptr) {
                EXPECT_NE(out.find(c.text), std::string::npos) << out;
            }
            EXPECT_EQ(DisplayAdapterDPortCfgInfo(port, 0), c.display);
        }
        // Uses the other value and the all-ports form, so the mezzanine refusal is seen to depend
        // on neither.
        const std::string out =
            fvtest::printed([] { EXPECT_EQ(ConfigureAdapterDPortSettings(fvtest::port_of(5), 0, 1), 49u); });
        EXPECT_NE(out.find("Port Diagnostics test is unsupported with current HBA"), std::string::npos);
        // A value other than 0 or 1 is refused before any NVRAM is read.
        SDMDevice* port = fvtest::port_of(1);
        std::string refused;
        // `journal_calls` gives back the calls with this number made while the lambda ran. The
        // text is stored in an outer variable because the lambda's result is not handed on.
        const auto reads = bktest::journal_calls(kCbReadFlash, [&] {
            refused = fvtest::printed([&] { EXPECT_EQ(ConfigureAdapterDPortSettings(port, 2, 0), 60u); });
        });
        EXPECT_TRUE(reads.empty());
        EXPECT_NE(refused.find("Unable to update D_port config setting (2) of HBA"), std::string::npos) << refused;
        EXPECT_EQ(ConfigureAdapterDPortSettings(nullptr, 1, 0), 8u);
        // A null port is an error for the setter, 8, but not for the display, which returns 0.
        EXPECT_EQ(DisplayAdapterDPortCfgInfo(nullptr, 0), 0u);
    });
}

TEST(PortOptions, DPortSetOnAllPortsAndShownInALaterProcess) {
    // The same description is given to both processes and is const, so the settings the second one
    // finds were carried over by the simulation and not by this variable.
    const json host = option_host();
    fvtest::on_host(host, [] {
        SetNoRebootRequired(0);
        const std::string out =
            fvtest::printed([] { EXPECT_EQ(ConfigureAdapterDPortSettings(fvtest::port_of(1), 1, 1), 0u); });
        EXPECT_NE(out.find("HBA Parameters update complete. Changes have been saved to HBA"), std::string::npos);
        // The last argument of 1 extends the change to the other ports of the same adapter: the
        // call named port 1, and port 2 holds the value too.
        EXPECT_EQ(variable(fvtest::port_of(1), NVRAMVarEnableDPort), 1u);
        EXPECT_EQ(variable(fvtest::port_of(2), NVRAMVarEnableDPort), 1u);
        EXPECT_EQ(variable(fvtest::port_of(6), NVRAMVarEnableDPort), 0u) << "another adapter";
    });
    fvtest::in_later_process(host, [] {
        std::uint32_t rc = 1;
        const std::string out = fvtest::printed([&] { rc = DisplayAdapterDPortCfgInfo(fvtest::port_of(1), 1); });
        EXPECT_EQ(rc, 0u);
        EXPECT_NE(out.find("=======\nPort 1: \n=======\nDPort  : Enable"), std::string::npos) << out;
        EXPECT_NE(out.find("=======\nPort 2: \n=======\nDPort  : Enable"), std::string::npos) << out;
        // With a last argument of 0 the change stays on port 2, and port 1 is still enabled. The
        // missing "Enable" in the next output therefore also shows that a single-port display
        // leaves port 1 out.
        ASSERT_EQ(ConfigureAdapterDPortSettings(fvtest::port_of(2), 0, 0), 0u);
        const std::string one = fvtest::printed([] { DisplayAdapterDPortCfgInfo(fvtest::port_of(2), 0); });
        EXPECT_NE(one.find("DPort  : Disable"), std::string::npos) << one;
        EXPECT_EQ(one.find("DPort  : Enable"), std::string::npos) << one;
    });
}

TEST(PortOptions, FailedCommitsKeepTheFirstFailure) {
    fvtest::on_host(option_host(), [] {
        SDMDevice* first = fvtest::port_of(1);
        // D-port: the first port's write fails, the second is written.
        bksim::inject_status(1, kCbWriteFlash, 6);
        std::uint32_t rc = 0;
        std::string out = fvtest::printed([&] { rc = ConfigureAdapterDPortSettings(first, 1, 1); });
        // The result is 82 from port 1 although port 2 was written afterwards: a later success
        // must not overwrite the first failure.
        EXPECT_EQ(rc, 82u);
        EXPECT_NE(out.find("Failed to update HBA parameters of selected HBA 0!"), std::string::npos) << out;
        EXPECT_EQ(variable(first, NVRAMVarEnableDPort), 0u);
        EXPECT_EQ(variable(fvtest::port_of(2), NVRAMVarEnableDPort), 1u) << "the walk goes on";

        // SAN congestion: a failed commit is no saved change.
        bksim::inject_status(1, kCbWriteFlash, 6);
        out = fvtest::printed([&] { rc = ConfigureAdapterSANCongMgmtOption(first, 0, 0); });
        EXPECT_EQ(rc, 82u);
        EXPECT_NE(out.find("Failed to update HBA parameters of selected HBA 0!"), std::string::npos) << out;
        EXPECT_EQ(out.find("update complete"), std::string::npos) << out;
        bksim::inject_status(1, kCbWriteFlash, 6);
        rc = ConfigureAdapterSANCongMgmtOption(first, 0, 1);
        EXPECT_EQ(rc, 82u) << "a later port's success does not hide the failure";
        // The setter was given 0 to disable the feature, and the stored variable has the opposite
        // sense, so port 2 now holds 1.
        EXPECT_EQ(variable(fvtest::port_of(2), NVRAMVarDisableScm), 1u);
        {
            // The inner block ends XML output before the read failure below, which is checked in
            // console form.
            const XmlOutput xml;
            bksim::inject_status(1, kCbWriteFlash, 6);
            out = fvtest::printed([&] { rc = ConfigureAdapterSANCongMgmtOption(first, 1, 0); });
            EXPECT_EQ(rc, 82u);
            EXPECT_NE(out.find("Failed to update HBA parameters of selected HBA 0!"), std::string::npos) << out;
        }
        // A failed read ends the walk with 81.
        bksim::inject_status(1, kCbReadFlash, 6);
        // A read failure has its own code, 81, and unlike a failed commit it stops the walk, so
        // callers can tell the two apart.
        out = fvtest::printed([&] { rc = ConfigureAdapterDPortSettings(first, 1, 1); });
        EXPECT_EQ(rc, 81u);
        EXPECT_NE(out.find("Unable to read NVRAM of HBA 0 (BK-Q25)!"), std::string::npos) << out;
    });
}

// Counts occurrences that do not overlap, going on behind each match. `piece` must not be empty:
// the search would then find the same place again and the loop would not end. Counting "<Status>"
// does not take in "<StatusSummary>" or "</Status>", since the brackets are part of the piece.
std::size_t count_of(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
    return n;
}

// In XML each D-port operation gives one status document: 0 with the reboot
// element 1 exactly when the reboot flag is 0, 1 with the failure's message;
// the display of a port read shows nothing.
TEST(PortOptions, DPortXmlForms) {
    fvtest::on_host(option_host(), [] {
        SDMDevice* first = fvtest::port_of(1);
        const XmlOutput xml;
        std::uint32_t rc = 99;
        for (const int no_reboot : {0, 1}) {
            SCOPED_TRACE(no_reboot);
            SetNoRebootRequired(no_reboot);
            const std::string out = fvtest::printed([&] { rc = ConfigureAdapterDPortSettings(first, 1, 1); });
            EXPECT_EQ(rc, 0u);
            // The call covers two ports, but they must share one document; a count of 2 would mean
            // one document for each port.
            EXPECT_EQ(count_of(out, "<Status>"), 1u) << out;
            EXPECT_NE(out.find("<Status> 0 </Status>"), std::string::npos) << out;
            // The expected element follows the flag as it stands after the call. A flag of 0 means
            // a reboot is needed and gives "<Reboot> 1 </Reboot>"; any other value gives 0.
            const bool reboot = IsNoRebootRequired() == 0;
            EXPECT_NE(out.find(reboot ? "<Reboot> 1 </Reboot>" : "<Reboot> 0 </Reboot>"), std::string::npos) << out;
            EXPECT_EQ(out.find("update complete"), std::string::npos) << "no console lines" << out;
            EXPECT_EQ(count_of(out, "</Brenik>"), 1u) << out;
        }
        EXPECT_EQ(variable(fvtest::port_of(2), NVRAMVarEnableDPort), 1u);

        // A failed commit in the walk: one failure document with the first
        // failure's message.
        bksim::inject_status(1, kCbWriteFlash, 6);
        std::string out = fvtest::printed([&] { rc = ConfigureAdapterDPortSettings(first, 0, 1); });
        EXPECT_EQ(rc, 82u);
        // Port 1 fails and port 2 does not, yet a single document with status 1 is expected, not a
        // success document beside it.
        EXPECT_EQ(count_of(out, "<Status>"), 1u) << out;
        EXPECT_NE(out.find("<Status> 1 </Status>"), std::string::npos) << out;
        EXPECT_NE(out.find("Failed to update HBA parameters of selected HBA 0!"), std::string::npos) << out;
        EXPECT_NE(out.find("<Reboot> 0 </Reboot>"), std::string::npos) << out;

        // A refusal: the same document with its own message.
        out = fvtest::printed([&] { rc = ConfigureAdapterDPortSettings(first, 2, 0); });
        EXPECT_EQ(rc, 60u);
        EXPECT_NE(out.find("<Status> 1 </Status>"), std::string::npos) << out;
        EXPECT_NE(out.find("Unable to update D_port config setting (2) of HBA"), std::string::npos) << out;
        out = fvtest::printed([&] { rc = ConfigureAdapterDPortSettings(fvtest::port_of(3), 1, 0); });
        EXPECT_EQ(rc, 7u);
        EXPECT_NE(out.find("<Status> 1 </Status>"), std::string::npos) << out;

        // The display: nothing for ports read, the failure for one that is not.
        out = fvtest::printed([&] { rc = DisplayAdapterDPortCfgInfo(first, 1); });
        EXPECT_EQ(rc, 0u);
        // Compared with an empty string and not searched, because any output at all would be wrong
        // for ports that were read.
        EXPECT_EQ(out, "");
        bksim::inject_status(1, kCbReadFlash, 6);
        out = fvtest::printed([&] { rc = DisplayAdapterDPortCfgInfo(first, 0); });
        EXPECT_EQ(rc, 81u);
        EXPECT_NE(out.find("<Status> 1 </Status>"), std::string::npos) << out;
        EXPECT_NE(out.find("Unable to read NVRAM of HBA 0 (BK-Q25)!"), std::string::npos) << out;
    });
}

TEST(PortOptions, SanCongestionValueMappingAndRebootFlag) {
    const json host = option_host();
    fvtest::on_host(host, [] {
        std::uint32_t rc = 0;
        std::string out = fvtest::printed([&] { rc = ConfigureAdapterSANCongMgmtOption(fvtest::port_of(6), 1, 0); });
        EXPECT_EQ(rc, 7u);
        EXPECT_NE(out.find("Operation not supported or disabled with current HBA"), std::string::npos) << out;
        out = fvtest::printed([&] { rc = ConfigureAdapterSANCongMgmtOption(fvtest::port_of(1), 3, 0); });
        EXPECT_EQ(rc, 60u);
        EXPECT_NE(out.find("Invalid setting (3)"), std::string::npos) << out;
        EXPECT_EQ(ConfigureAdapterSANCongMgmtOption(nullptr, 1, 0), 8u);

        // Value 0 (disable) writes 1, taking effect at once: 0.
        SDMDevice* port = fvtest::port_of(1);
        // Drops any scripted reload answers, so the first write is taken as activated and the
        // result is 0 rather than 201.
        sdregion::nvram_reload().clear();
        out = fvtest::printed([&] { rc = ConfigureAdapterSANCongMgmtOption(port, 0, 0); });
        EXPECT_EQ(rc, 0u);
        EXPECT_NE(out.find("Changes have been saved to HBA 0.\n"), std::string::npos) << out;
        EXPECT_EQ(variable(port, NVRAMVarDisableScm), 1u);
        // Written but waiting for a reboot: 201 with the second message, XML reboot 1.
        sdregion::nvram_reload().script({SD_ERR_NOT_ACTIVATED});
        out = fvtest::printed([&] { rc = ConfigureAdapterSANCongMgmtOption(port, 0, 0); });
        EXPECT_EQ(rc, 201u);
        EXPECT_NE(out.find("Changes have been saved to HBA 0 and a reboot is required."), std::string::npos) << out;
        // From here to the end of the lambda output is XML, including the enabling call at the
        // end, whose output is not checked.
        const XmlOutput xml;
        sdregion::nvram_reload().script({SD_ERR_NOT_ACTIVATED});
        out = fvtest::printed([&] { rc = ConfigureAdapterSANCongMgmtOption(port, 0, 0); });
        EXPECT_EQ(rc, 201u);
        EXPECT_EQ(out.find("update complete"), std::string::npos) << out;
        EXPECT_NE(out.find("<Reboot> 1 </Reboot>"), std::string::npos) << out;
        // The enabling call must return 0, so no "not activated" answer may be left for it.
        sdregion::nvram_reload().clear();
        // Value 1 (enable) writes 0 on both ports of the adapter.
        EXPECT_EQ(ConfigureAdapterSANCongMgmtOption(port, 1, 1), 0u);
    });
    fvtest::in_later_process(host, [] {
        // Port 1 held 1 from the disabling calls, so the 0 read here was written by the enabling
        // call and kept across the process change.
        EXPECT_EQ(variable(fvtest::port_of(1), NVRAMVarDisableScm), 0u);
        EXPECT_EQ(variable(fvtest::port_of(2), NVRAMVarDisableScm), 0u);
    });
}

// Both settings check the whole 32-bit value their callers pass: a value
// whose low byte is 0 or 1 is refused like any other out of range, and the
// port's NVRAM is neither read nor changed.
TEST(PortOptions, ValuesAboveTheRangeAreRefusedWhole) {
    // Both setters have the same signature, so one loop can run the same checks on each.
    // `variable` names what must stay unchanged after a refusal.
    struct Setter {
        const char* name;
        std::uint32_t (*set)(SDMDevice*, std::uint32_t, int);
        EnumNVRAMVar variable;
        const char* text;  // the refusal, before the value
    };
    const Setter setters[] = {
        {"D-port", ConfigureAdapterDPortSettings, NVRAMVarEnableDPort, "Unable to update D_port config setting ("},
        {"SAN congestion", ConfigureAdapterSANCongMgmtOption, NVRAMVarDisableScm, "Invalid setting ("},
    };
    fvtest::on_host(option_host(), [&] {
        SDMDevice* port = fvtest::port_of(1);
        for (const Setter& setter : setters) {
            // Taken outside the journaled call, so the test's own read cannot show up among the
            // reads that must be empty.
            const std::uint32_t before = variable(port, setter.variable);
            // 256 has the low byte 0 and 257 the low byte 1, so a check after narrowing to 8 bits
            // would accept them; 0x10001 would also pass as 1 after narrowing to 16 bits.
            // 0xFFFFFFFF must be printed as 4294967295 and not as -1.
            for (const std::uint32_t value : {256u, 257u, 0x10001u, 0xFFFFFFFFu}) {
                SCOPED_TRACE(std::string(setter.name) + " " + std::to_string(value));
                std::uint32_t rc = 0;
                std::string out;
                const auto reads = bktest::journal_calls(kCbReadFlash, [&] {
                    out = fvtest::printed([&] { rc = setter.set(port, value, 0); });
                });
                EXPECT_EQ(rc, 60u);
                EXPECT_TRUE(reads.empty());
                EXPECT_NE(out.find(setter.text + std::to_string(value) + ")"), std::string::npos) << out;
                EXPECT_EQ(variable(port, setter.variable), before);
            }
        }
    });
}

TEST(PortOptions, MinimumLinkSpeedOnChipType25Only) {
    fvtest::on_host(option_host(), [] {
        // Host 1 has chip type 25 and host 6 chip type 24, so the same NVRAM byte is read once
        // where it counts and once where it is ignored.
        for (const std::uint32_t h : {1u, 6u}) {
            SCOPED_TRACE(h);
            // Works on a copy of the device record and sets byte 56 of its NVRAM image by hand, so
            // no setter or commit is involved.
            SDMDevice port = *fvtest::port_of(h);
            port.DeviceCurrentNVRAM[56] = 4;
            std::uint32_t speed = 99;
            // The call succeeds on both chips. On chip type 24 the output is still written, from
            // 99 to 0, so callers see no minimum speed rather than an error.
            EXPECT_EQ(GetAdapterNvramMinLinkSpeed(&port, &speed), 0);
            const bool chip25 = CoreGetYDQType(&port) == 25;
            EXPECT_EQ(speed, chip25 ? 4u : 0u);
            EXPECT_EQ(IsFixedDataRate(&port), chip25 ? 1u : 0u);
            // With byte 56 at 0 even chip type 25 reports no fixed data rate: the answer needs
            // both the chip type and a value other than 0.
            port.DeviceCurrentNVRAM[56] = 0;
            EXPECT_EQ(IsFixedDataRate(&port), 0u);
        }
        std::uint32_t speed = 99;
        // A null port gives -1 and leaves the output alone, so a caller must check the result
        // before using the speed.
        EXPECT_EQ(GetAdapterNvramMinLinkSpeed(nullptr, &speed), -1);
        EXPECT_EQ(speed, 99u);
    });
}

}  // namespace
