// The transceiver commands over the simulated host: which ports are
// refused (never asked of the driver), the read's failures and the result
// record's life, the summary table of a reference transceiver, the saved
// file and its display, the media information block's speed and media
// codes, the maker line by chip type, the summary without monitoring, the
// all-port displays, and XML documents that parse with the transceiver's
// texts escaped.
#include "morix/dmi.h"

#include "dmi_internal.h"
#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "morix/coreutil.h"
#include "morix/optionstate.h"
#include "morix/sdmdevice.h"
#include "morix/xml_report.h"
#include "seams.h"

#include "../../inventory/tests/view_host.h"
#include "../../report/tests/xml_test.h"
#include "bk_test_host.h"
#include "bksim/control.h"
#include "console_test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace consoletest;
using bktest::json;
using Image = std::array<std::uint8_t, DMI_IMAGE_SIZE>;

// Number of the driver call that reads the transceiver. The tests count these calls in the
// simulator's journal and make one fail by this number.
constexpr std::uint64_t kCbTwoWire = 29;
// Status the simulated driver is told to return. Commands do not pass it on: the user gets 42.
constexpr std::uint32_t kDriverFailure = 9;

constexpr std::uint32_t kPort = 1;       // 32 Gb FC, the reference transceiver
constexpr std::uint32_t kMezzanine = 3;  // a mezzanine adapter's port
// These two ids are set on the adapter of port 3 and make isMezzHBA recognise it. Its device id
// and transceiver are the same as those of port 1.
constexpr std::uint32_t kMezzanineVendor = 0x193D;
constexpr std::uint32_t kMezzanineSubsystem = 0x100D;
// The server maker's adapters (isULMOHBA).
constexpr std::uint16_t kUlmoVendor = 0x1E6B;
// Vendor and subsystem are used as a pair. The test asserts isULMOHBA on its record first, so a
// mismatch shows up there and not as a wrong model name.
constexpr std::uint16_t kUlmoSubsystem = 0x0106;

// Device ids by chip type, for stand-in records of port 1.
constexpr std::uint16_t kChip7 = 0x6322;
// The number in the name is the type that CoreGetYDQType is to derive from the device id. Tests
// change the id in a copy of port 1's record and leave the rest of the chip data alone.
constexpr std::uint16_t kChip8 = 0x5422;
constexpr std::uint16_t kChip10 = 0x2422;
constexpr std::uint16_t kChip12 = 0x2532;
constexpr std::uint16_t kChip13 = 0x8432;
constexpr std::uint16_t kChip14 = 0x8000;

// ---- images ------------------------------------------------------------------------

void put_text(Image& image, std::size_t at, std::size_t width, const std::string& text) {
    // Pads with blanks up to width and cuts a longer text. There is no closing zero byte, as in a
    // real image.
    for (std::size_t i = 0; i < width; ++i) image[at + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
}

// High byte first; the second cast keeps the low eight bits. 33000 is 0x80E8 and is stored as
// 0x80, 0xE8.
void put16(Image& image, std::size_t at, std::uint16_t value) {
    image[at] = static_cast<std::uint8_t>(value >> 8);
    image[at + 1] = static_cast<std::uint8_t>(value);
}

// Thresholds of a parameter whose first lies at `at`, in the image's order:
// high alarm, low alarm, high warning, low warning.
void put_thresholds(Image& image, std::size_t at, std::array<std::uint16_t, 4> counts) {
    // The four words lie two bytes apart, so one parameter takes eight bytes: a first threshold at
    // 256 puts the low warning at 262 and the next parameter at 264.
    for (std::size_t k = 0; k < counts.size(); ++k) put16(image, at + 2 * k, counts[k]);
}

// A 16GFC short-wave transceiver of the maker with monitoring: 25.5 C,
// 3.3 V, 16 mA, 1 mW out and 1.6 mW in (a warning).
Image reference_image() {
    // The empty braces zero the array, which would otherwise hold indeterminate bytes. The zero
    // bytes 36 and 62 matter: they leave the speed to byte 10.
    Image image{};
    image[0] = 0x03;   // SFP
    image[2] = 0x07;   // LC
    image[7] = 0x40;   // S
    image[8] = 0x40;   // SN
    image[9] = 0x04;   // M5
    image[10] = 0x20;  // 1600
    put_text(image, 20, 16, "A&B<C");
    put_text(image, 40, 16, "SIM-SFP-16G");
    put_text(image, 56, 4, "A1");
    put_text(image, 68, 16, "SN0001");
    put_text(image, 84, 8, "24010100");
    // Bit 0x40 of this byte announces monitoring. Without it the text summary ends after the media
    // block.
    image[92] = 0x68;  // monitoring, internally calibrated
    // Counts as a 64GFC compliance code only together with certain values of byte 36, which is
    // zero here, so the summary still says 1600.
    image[94] = 0x08;
    put_text(image, 96, 6, "Brenik");
    // For temperatures the high byte is a signed number of whole degrees: 0x4B is 75 and 0xF6 is
    // -10. The other parameters count in steps of 0.1 mV, 2 uA and 0.1 uW, so 36000 is 3.6 V,
    // 10000 is 20 mA and 20000 is 2 mW.
    put_thresholds(image, 256, {0x4B00, 0xF600, 0x4600, 0xFB00});  // 75, -10, 70, -5
    put_thresholds(image, 264, {36000, 30000, 35000, 31000});      // 3.6, 3.0, 3.5, 3.1
    put_thresholds(image, 272, {10000, 1000, 9000, 2000});         // 20, 2, 18, 4
    put_thresholds(image, 280, {20000, 1000, 15000, 2000});        // 2, 0.1, 1.5, 0.2
    put_thresholds(image, 288, {20000, 100, 15000, 200});          // 2, 0.01, 1.5, 0.02
    put16(image, 352, 0x1980);
    put16(image, 354, 33000);
    put16(image, 356, 8000);
    put16(image, 358, 10000);
    // 1.6 mW lies above the high warning of 1.5 and below the high alarm of 2, so this one reading
    // has the status Warning while the other four are Normal.
    put16(image, 360, 16000);
    return image;
}

// Two lower-case digits a byte, high half first, without separators: 0x4B becomes "4b".
std::string hex_of(const std::uint8_t* bytes, std::size_t n) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0xF];
    }
    return text;
}

// The simulator takes the two pages as separate hex strings, so the flat image is split at the
// page size.
json transceiver_port(std::uint32_t host_no, const Image& image) {
    return bktest::phys_port(host_no, {{"sfp_a0", hex_of(image.data(), DMI_PAGE_SIZE)},
                                       {"sfp_a2", hex_of(image.data() + DMI_PAGE_SIZE, DMI_PAGE_SIZE)}});
}

// Builds an adapter with a single function and a single port. The first number given to the
// function is derived from the host number, 0x42 for port 1 and 0x44 for port 3, so the two
// adapters differ there. Extra settings, such as the subsystem ids, are passed on to the adapter.
json one_port_adapter(const std::string& serial, const json& port, const json& extra = json::object()) {
    return bktest::adapter(
        serial, 0x2261, json::array({bktest::function(0x41 + port["host_no"].get<int>(), 0, 0, json::array({port}))}),
        extra);
}

// Both ports carry the same transceiver image, so when a command treats them differently the
// adapter's identity is the reason.
json display_host() {
    const Image image = reference_image();
    return bktest::host(json::array({
        one_port_adapter("SF1", transceiver_port(kPort, image)),
        one_port_adapter("MZ", transceiver_port(kMezzanine, image),
                         {{"sub_vendor_id", kMezzanineVendor}, {"sub_system_id", kMezzanineSubsystem}}),
    }));
}

// ---- ports ---------------------------------------------------------------------------

// Port 1's record as another adapter: its device id (chip type), sub ids
// and model changed; the driver handle stays port 1's.
SDMDevice stand_in(std::uint16_t device_id, const char* model = nullptr, std::uint16_t sub_vendor = 0,
                   std::uint16_t sub_system = 0) {
    // Works on a copy, so the host's own record keeps its ids and model for the rest of the test.
    SDMDevice d = vhtest::port(kPort);
    // The copy is not part of the device list. Without this it would still point at the neighbours
    // of the original.
    d.Next = d.Prev = nullptr;
    d.DeviceChipProperty.DeviceID = device_id;
    // A sub vendor of 0 means that the port's own ids stay, and sub_system is then ignored.
    if (sub_vendor != 0) {
        d.DeviceChipProperty.SubVendorID = sub_vendor;
        d.DeviceChipProperty.SubSystemID = sub_system;
    }
    if (model != nullptr) {
        // Clearing the whole field and copying at most one character less than its size leaves a
        // closing zero and no rest of the old name.
        std::memset(d.DeviceNodeProperty.Model, 0, sizeof d.DeviceNodeProperty.Model);
        std::strncpy(reinterpret_cast<char*>(d.DeviceNodeProperty.Model), model, sizeof d.DeviceNodeProperty.Model - 1);
    }
    return d;
}

// Reads no further than the field's size, so a model that fills the field without a closing zero
// is still taken correctly.
std::string model_of(const SDMDevice& d) {
    return std::string(
        reinterpret_cast<const char*>(d.DeviceNodeProperty.Model),
        strnlen(reinterpret_cast<const char*>(d.DeviceNodeProperty.Model), sizeof d.DeviceNodeProperty.Model));
}

std::string refusal(const SDMDevice& d, const std::string& model) {
    return "Operation not supported or disabled with current HBA " + std::to_string(d.DeviceNumber) + " (" + model +
           ")!";
}

// Runs the body and counts the transceiver reads that reached the simulated driver meanwhile. Zero
// means the command was settled without asking it.
std::size_t two_wire_calls(const std::function<void()>& body) { return bktest::journal_calls(kCbTwoWire, body).size(); }

// Matches a whole line, with its leading and trailing blanks, either after a line break or at the
// very start. A last line without a line break does not match.
bool has_line(const std::string& text, const std::string& line) {
    return text.find("\n" + line + "\n") != std::string::npos || text.rfind(line + "\n", 0) == 0;
}

// Binary mode keeps the bytes as they are on every platform. A file that cannot be opened gives an
// empty string, not an error.
std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// before the next line reads it.
void write_file(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// ---- the commands as a table -----------------------------------------------------------

struct Command {
    const char* name;
    // Runs one command on a device and gives back its result code: 0 for success, 8 for a refusal.
    std::function<std::uint32_t(SDMDevice*)> run;
};

// Lets the refusal tests put the same question to every command. The list is built once, at the
// first call, and the reference stays valid after that.
const std::vector<Command>& commands() {
    static const std::vector<Command> all{
        {"Details", [](SDMDevice* d) { return DisplayDMIDetailsHBA(d, 0, 0); }},
        {"Summary", [](SDMDevice* d) { return DisplayDMIGenHBA(d, 0, 0); }},
        {"Save", [](SDMDevice* d) { return SaveSFPDataToFile(d, "refused.sfp"); }},
        {"SavedDetails", [](SDMDevice* d) { return DisplayOpticalTransDiagCurrentHBA(d, "refused.sfp", 1, 0, 0); }},
        {"SavedSummary", [](SDMDevice* d) { return DisplayOpticalTransDiagCurrentHBA(d, "refused.sfp", 0, 0, 0); }},
    };
    return all;
}

// ---- refusals ------------------------------------------------------------------------

// Chip type 7 and a mezzanine adapter are refused by every command before
// the driver is asked; chip type 8 is not.
TEST(SfpRefusals, OldChipsAndMezzanineNeverReachTheDriver) {
    vhtest::on_view_host(display_host(), [] {
        // The commands name refused.sfp without a folder, so a fresh one makes sure that no
        // earlier run left such a file.
        enter_fresh_folder("sfp_refusals");
        SDMDevice chip7 = stand_in(kChip7);
        SDMDevice& mezzanine = vhtest::port(kMezzanine);
        ASSERT_NE(isMezzHBA(&mezzanine), 0u);
        ASSERT_EQ(CoreGetYDQType(&chip7), 7);
        // The two commands that show a saved file are given one that does not exist. They must
        // still answer 8, so the adapter is checked before the file is opened; the other way round
        // they would answer 1.
        for (const Command& command : commands()) {
            for (SDMDevice* device : {&chip7, &mezzanine}) {
                SCOPED_TRACE(std::string(command.name) + " on HBA " + std::to_string(device->DeviceNumber));
                std::uint32_t result = 0;
                std::string text;
                const std::size_t calls =
                    two_wire_calls([&] { text = console_text([&] { result = command.run(device); }); });
                EXPECT_EQ(result, 8u);
                EXPECT_EQ(calls, 0u);
                EXPECT_NE(text.find(refusal(*device, model_of(*device))), std::string::npos) << text;
            }
        }
        // The save was refused for both adapters and must not leave an empty file behind.
        EXPECT_FALSE(std::filesystem::exists("refused.sfp"));

        // The counterpart of the refusals: the same driver handle with another chip type does
        // reach the driver. It also proves that the counter can see such calls, which the zeros
        // above depend on.
        SDMDevice chip8 = stand_in(kChip8);
        std::uint32_t result = 1;
        EXPECT_GT(two_wire_calls([&] { console_text([&] { result = DisplayDMIGenHBA(&chip8, 0, 0); }); }), 0u);
        EXPECT_EQ(result, 0u);
    });
}

// The server maker's model shows "-S" once, whether the model has it or
// not; the save names the model as stored.
TEST(SfpRefusals, ServerMakersModelShowsSuffixOnce) {
    vhtest::on_view_host(display_host(), [] {
        for (const char* model : {"BK-2672", "BK-2672-S"}) {
            SDMDevice device = stand_in(kChip7, model, kUlmoVendor, kUlmoSubsystem);
            ASSERT_NE(isULMOHBA(&device), 0u);
            const std::string text = console_text([&] { EXPECT_EQ(DisplayDMIGenHBA(&device, 0, 0), 8u); });
            EXPECT_TRUE(has_line(text, refusal(device, "BK-2672-S"))) << text;
            // The closing bracket in the refusal text makes this exact: for BK-2672 the search is
            // for "(BK-2672)!", which a name with the suffix would not contain.
            const std::string saved = console_text([&] { EXPECT_EQ(SaveSFPDataToFile(&device, "x.sfp"), 8u); });
            EXPECT_NE(saved.find(refusal(device, model)), std::string::npos) << saved;
        }
    });
}

TEST(SfpRefusals, NoDevice) {
    vhtest::on_view_host(display_host(), [] {
        for (const Command& command : commands()) {
            SCOPED_TRACE(command.name);
            std::uint32_t result = 0;
            // Compares the complete list of printed lines, so the message must come once and
            // nothing else with it.
            EXPECT_EQ(vhtest::printed_by([&] { result = command.run(nullptr); }), vhtest::Lines{"Adapter not found!"});
            EXPECT_EQ(result, 8u);
        }
        // Without a device the read still returns a record, which carries the status and the text,
        // so callers can report from it as after any other failure.
        DMIDataResult* record = GetDMIData(nullptr);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->Status, 8u);
        EXPECT_STREQ(record->Message, "Adapter not found!");
    });
}

// ---- the read and the result record ------------------------------------------------------

// A failed read gives 42 and its text; the record stays and the next read
// reuses it; a display that consumes a successful read frees it.
TEST(SfpRead, FailureKeepsTheRecordSuccessFreesIt) {
    vhtest::on_view_host(display_host(), [] {
        SDMDevice& device = vhtest::port(kPort);
        // The record is shared through this global. It must be empty at the start, or the test
        // could not tell a new record from a left-over one.
        ASSERT_EQ(g_ptrGetDMIDataResult, nullptr);
        // The failure is spent on the first read: the GetDMIData further down succeeds without its
        // being taken back.
        bksim::inject_status(kPort, kCbTwoWire, kDriverFailure);
        std::uint32_t result = 0;
        const vhtest::Lines printed = vhtest::printed_by([&] { result = DisplayDMIGenHBA(&device, 0, 0); });
        EXPECT_EQ(result, 42u);
        ASSERT_FALSE(printed.empty());
        EXPECT_EQ(printed.back(), "Unable to retrieve SFP data!");
        DMIDataResult* kept = g_ptrGetDMIDataResult;
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->Status, 42u);
        EXPECT_STREQ(kept->Message, "Unable to retrieve SFP data!");

        // The same record is used again. Status and message of the failed read must be
        // overwritten, or a later display would report an old error.
        DMIDataResult* again = GetDMIData(&device);
        EXPECT_EQ(again, kept);
        EXPECT_EQ(again->Status, 0u);
        EXPECT_EQ(again->DataSize, 512u);
        EXPECT_EQ(again->DataLength, 512u);
        EXPECT_STREQ(again->Message, "");
        const Image image = reference_image();
        // The record keeps the pages in two buffers, so each is compared with its own half of the
        // image.
        EXPECT_EQ(std::memcmp(again->SFPDataA0, image.data(), 256), 0);
        EXPECT_EQ(std::memcmp(again->SFPDataA2, image.data() + 256, 256), 0);

        // The display frees the record and clears the global, so the pointers kept and again must
        // not be used after this line.
        console_text([&] { EXPECT_EQ(DisplayDMIDetailsHBA(&device, 0, 0), 0u); });
        EXPECT_EQ(g_ptrGetDMIDataResult, nullptr);
    });
}

TEST(SfpRead, AllocationFailures) {
    vhtest::on_view_host(display_host(), [] {
        SDMDevice& device = vhtest::port(kPort);
        // The first allocation is the record itself. Without it there is nowhere to put a status,
        // so the result is null.
        morix::seams::fail_nth_allocation(1);
        EXPECT_EQ(GetDMIData(&device), nullptr);
        // The second allocation is the data buffer. By then the record exists and can carry status
        // 115 with its text.
        morix::seams::fail_nth_allocation(2);
        // Starts at 1 so that the zero expected below has to come from the count. The buffer is
        // needed before the driver can be asked, hence no call.
        std::size_t calls = 1;
        DMIDataResult* record = nullptr;
        calls = two_wire_calls([&] { record = GetDMIData(&device); });
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->Status, 115u);
        EXPECT_STREQ(record->Message, "Unable to allocate memory for the DMI buffer!");
        EXPECT_EQ(calls, 0u);

        // A display whose record cannot be had says so (8).
        CoreFree(g_ptrGetDMIDataResult);
        g_ptrGetDMIDataResult = nullptr;
        const XmlOutput xml;
        morix::seams::fail_nth_allocation(1);
        std::uint32_t result = 0;
        const std::string text = console_text([&] { result = DisplayDMIGenHBA(&device, 0, 1); });
        // Disarms the failure, so that no later allocation of the checks or the clean-up is hit.
        morix::seams::fail_nth_allocation(0);
        EXPECT_EQ(result, 8u);
        EXPECT_NE(text.find("Unable to allocate memory for temporary buffer!"), std::string::npos) << text;
    });
}

// ---- the summary ---------------------------------------------------------------------------

// The reference transceiver's table: its values, statuses and thresholds.
TEST(SfpSummary, ReferenceTable) {
    vhtest::on_view_host(display_host(), [] {
        std::uint32_t result = 1;
        const std::string text = console_text([&] { result = DisplayDMIGenHBA(&vhtest::port(kPort), 0, 0); });
        EXPECT_EQ(result, 0u);
        // The lines are compared whole, so the column widths count as well. The table lists high
        // alarm, high warning, low warning, low alarm, while the image stores both alarms of a
        // parameter before its warnings. The values follow from the raw counts: 33000 x 0.0001 is
        // 3.30 V and 8000 x 0.002 is 16.00 mA.
        const char* expected[] = {
            "                 Temperature   Voltage     Tx Bias    Tx Power    Rx Power",
            "                     (C)         (V)        (mA)        (mW)        (mW)",
            "              --------------   -------     -------    --------    --------",
            "        Value      25.50         3.30       16.00      1.0000      1.6000",
            "       Status     Normal       Normal      Normal      Normal     Warning",
            "   High Alarm      75.00         3.60       20.00      2.0000      2.0000",
            " High Warning      70.00         3.50       18.00      1.5000      1.5000",
            "  Low Warning      -5.00         3.10        4.00      0.2000      0.0200",
            "    Low Alarm     -10.00         3.00        2.00      0.1000      0.0100",
        };
        for (const char* line : expected) EXPECT_TRUE(has_line(text, line)) << line << "\n" << text;
        // Put together from four bytes of the image: speed from byte 10, medium from 9, technology
        // from 8 and length from 7.
        EXPECT_TRUE(has_line(text, "                    Media Type: 1600-M5-SN-S")) << text;
        EXPECT_TRUE(has_line(text, "                         Speed: 1600 MBytes/Sec ")) << text;
        // Text output shows the characters as they are, and the padding of the stored name is
        // gone: has_line would not match with blanks left at the end.
        EXPECT_TRUE(has_line(text, "                        Vendor: A&B<C")) << text;
        EXPECT_TRUE(has_line(text, "                   Part Number: SIM-SFP-16G")) << text;
        EXPECT_TRUE(has_line(text, "                 Serial Number: SN0001")) << text;
        EXPECT_TRUE(has_line(text, "          Brenik SFP Installed: Yes")) << text;
    });
}

// Without the monitoring bit the text shows the media block only; the XML
// summary keeps its Diagnostics element.
TEST(SfpSummary, WithoutMonitoring) {
    Image image = reference_image();
    // The readings and thresholds stay in the image; just the byte that announces them is cleared.
    image[92] = 0;
    // The printers are called directly here instead of through a display command, so the
    // calculation comes first: the readings and statuses checked in the XML below are computed
    // from the image.
    CalculateDMIData(image.data(), DMI_IMAGE_SIZE);
    const std::string text = console_text([&] { PrintSFPDMI(image.data(), DMI_IMAGE_SIZE, 0); });
    EXPECT_NE(text.find("Media Information"), std::string::npos);
    EXPECT_EQ(text.find("Temperature"), std::string::npos) << text;
    EXPECT_EQ(text.find("Brenik SFP Installed"), std::string::npos);

    const XmlOutput xml;
    // The last argument is 1 here and 0 for the text above, and the maker line is expected in this
    // output alone.
    const std::string report = console_text([&] { PrintSFPDMI(image.data(), DMI_IMAGE_SIZE, 1); });
    std::string errors;
    const xmltest::Doc doc = xmltest::parse(report, &errors);
    ASSERT_NE(doc, nullptr) << errors << report;
    EXPECT_NE(report.find("\t<Diagnostics>"), std::string::npos);
    EXPECT_NE(report.find("\t<Value>25.50</Value>"), std::string::npos) << report;
    // Each power element carries its own parameter's status.
    EXPECT_NE(report.find("<MeasuredTxPowerUnit>(mW)</MeasuredTxPowerUnit>\n\t<Value>1.0000</Value>\n"
                          "\t<Status>Normal</Status>"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("<MeasuredRxPowerUnit>(mW)</MeasuredRxPowerUnit>\n\t<Value>1.6000</Value>\n"
                          "\t<Status>Warning</Status>"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("\t\t<BrenikSFPInstalled>Yes</BrenikSFPInstalled>"), std::string::npos);
}

// "Brenik SFP Installed" only on chip types 12 and from 14 on; "No" for a
// transceiver of another maker.
TEST(SfpSummary, MakerLineByChipType) {
    vhtest::on_view_host(display_host(), [] {
        struct MakerCase {
            std::uint16_t device_id;
            bool shown;
        };
        // Type 13 lies between two types that show the line, so the rule is not a plain lower
        // limit. 0x2261 is the device id the simulated adapters have of their own.
        const MakerCase cases[] = {{kChip8, false},  {kChip10, false}, {kChip12, true},
                                   {kChip13, false}, {kChip14, true},  {0x2261, true}};
        for (const MakerCase& c : cases) {
            SDMDevice device = stand_in(c.device_id);
            SCOPED_TRACE(CoreGetYDQType(&device));
            const std::string text = console_text([&] { EXPECT_EQ(DisplayDMIGenHBA(&device, 0, 0), 0u); });
            // The transceiver is the same each time, so the chip type alone decides. Where the
            // line is left out, it must not turn into a "No" either, which the next check covers.
            EXPECT_EQ(occurrences(text, "Brenik SFP Installed: Yes"), c.shown ? 1u : 0u) << text;
            EXPECT_EQ(text.find("Brenik SFP Installed: No"), std::string::npos);
        }
        Image other = reference_image();
        // Bytes 96 to 101 decide the maker: the vendor name at byte 20 is "A&B<C" in this image as
        // in the one that gives "Yes".
        put_text(other, 96, 6, "Other!");
        const std::string text = console_text([&] { PrintSFPDMI(other.data(), DMI_IMAGE_SIZE, 1); });
        EXPECT_TRUE(has_line(text, "          Brenik SFP Installed: No")) << text;
    });
}

// ---- the media information block --------------------------------------------------------

struct MediaCase {
    const char* name;
    std::uint8_t speed2;      // byte 62
    std::uint8_t compliance;  // byte 94
    std::uint8_t extended;    // byte 36
    // Used as a flag: 0 clears the three bytes, any other value leaves them as the reference image
    // has them.
    std::uint8_t media_bits;  // bytes 7, 8 and 9 (0: none)
    // Compared to the end of the line, so the blank after the Ethernet type belongs to the
    // expected text. The same holds for the blank after each speed.
    const char* media_type;
    const char* speed;
};

// Each case sets up one image and sends it through the text printer and the XML printer, which
// must agree on both codes.
class SfpMedia : public ::testing::TestWithParam<MediaCase> {};

// The speed code and speed from the second speed byte, the 64GFC
// compliance, or the FC speed bits; without media and technology codes the
// Ethernet type and speed, in text as in XML.
TEST_P(SfpMedia, SpeedAndMediaCodes) {
    const MediaCase c = GetParam();
    Image image = reference_image();
    // Byte 10 keeps its 0x20 in every case, so 1600 is what remains when neither byte 62 nor the
    // compliance code adds a speed.
    image[62] = c.speed2;
    image[94] = c.compliance;
    image[36] = c.extended;
    // Set in all cases, yet shown only in the one without media bits. The others prove that the
    // Fibre Channel codes take precedence over the Ethernet type.
    image[3] = 0x10;  // 10G Base-SR
    if (c.media_bits == 0) image[7] = image[8] = image[9] = 0;
    const bool ethernet = c.media_bits == 0;

    const std::string text = console_text([&] { PrintMediaInformation(image.data(), DMI_IMAGE_SIZE, 0); });
    EXPECT_TRUE(has_line(text, std::string("                    Media Type: ") + c.media_type)) << text;
    EXPECT_TRUE(has_line(text, std::string("                         Speed: ") + c.speed)) << text;

    const XmlOutput xml;
    const std::string report = console_text([&] { XML_PrintMediaInformation(image.data(), DMI_IMAGE_SIZE, 0); });
    std::string errors;
    ASSERT_NE(xmltest::parse(report, &errors), nullptr) << errors << report;
    // The Ethernet type and speed come as elements of their own inside MediaType and Speed, so
    // their lines differ from the plain ones.
    const std::string media_line = ethernet
                                       ? std::string("\t\t<MediaType>\t\t<Type>") + c.media_type + "</Type></MediaType>"
                                       : std::string("\t\t<MediaType>") + c.media_type + "</MediaType>";
    const std::string speed_line = ethernet ? std::string("\t\t<Speed>\t\t<Speed>") + c.speed + "</Speed></Speed>"
                                            : std::string("\t\t<Speed>") + c.speed + "</Speed>";
    EXPECT_TRUE(has_line(report, media_line)) << report;
    EXPECT_TRUE(has_line(report, speed_line)) << report;
}

// Byte 62 = 0x01 gives 6400 whatever the compliance. Compliance 0x08 with extended code 0x80 and
// 0x03 with 0x51 give it too, while 0x09 with 0x80 and 0x08 with 0x50 fall back to byte 10. The
// added speed stands before the 1600 of byte 10. The case names become test names, so they must be
// unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Codes, SfpMedia,
    ::testing::Values(
        MediaCase{"SecondSpeedByte", 0x01, 0x08, 0x00, 1, "6400-M5-SN-S", "6400 MBytes/Sec 1600 MBytes/Sec "},
        MediaCase{"Compliance64G", 0x00, 0x08, 0x80, 1, "6400-M5-SN-S", "6400 MBytes/Sec 1600 MBytes/Sec "},
        MediaCase{"Compliance64GFirstCode", 0x00, 0x03, 0x51, 1, "6400-M5-SN-S", "6400 MBytes/Sec 1600 MBytes/Sec "},
        MediaCase{"LaterComplianceFallsBack", 0x00, 0x09, 0x80, 1, "1600-M5-SN-S", "1600 MBytes/Sec "},
        MediaCase{"OtherExtendedCode", 0x00, 0x08, 0x50, 1, "1600-M5-SN-S", "1600 MBytes/Sec "},
        MediaCase{"Ethernet", 0x00, 0x08, 0x00, 0, "10G Base-SR ", "10 Gbits/Sec "}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the saved file ----------------------------------------------------------------------

// The saved file holds the two pages; shown again it gives the live port's
// detail view and summary.
TEST(SfpSavedFile, ShownAgainAsTheLivePort) {
    vhtest::on_view_host(display_host(), [] {
        const std::string dir = enter_fresh_folder("sfp_saved");
        SDMDevice& device = vhtest::port(kPort);
        const std::string path = dir + "/port1.sfp";
        std::uint32_t result = 1;
        EXPECT_EQ(vhtest::printed_by([&] { result = SaveSFPDataToFile(&device, path.c_str()); }),
                  vhtest::Lines{"SFP data was saved successfully as " + path});
        EXPECT_EQ(result, 0u);
        // The save has consumed the read and freed the record, just as a display does.
        EXPECT_EQ(g_ptrGetDMIDataResult, nullptr);
        const Image image = reference_image();
        // Comparing whole strings checks the length too: 512 bytes, the A0h page first, with no
        // header or trailer.
        EXPECT_EQ(file_text(path), std::string(image.begin(), image.end()));

        for (const int details : {1, 0}) {
            SCOPED_TRACE(details);
            const std::string live = console_text([&] {
                EXPECT_EQ(details != 0 ? DisplayDMIDetailsHBA(&device, 0, 0) : DisplayDMIGenHBA(&device, 0, 0), 0u);
            });
            const std::string saved = console_text(
                [&] { EXPECT_EQ(DisplayOpticalTransDiagCurrentHBA(&device, path.c_str(), details, 0, 0), 0u); });
            // Both sides are complete outputs, so a line that depends on where the data came from
            // would make this fail.
            EXPECT_EQ(saved, live);
            // Two empty outputs would be equal as well. This makes sure that the view in question
            // was really printed.
            EXPECT_NE(live.find(details != 0 ? "Vendor name" : "Media Information"), std::string::npos) << live;
        }
        // Shown from the file, the driver is not asked.
        EXPECT_EQ(two_wire_calls([&] {
                      console_text([&] { DisplayOpticalTransDiagCurrentHBA(&device, path.c_str(), 0, 0, 0); });
                  }),
                  0u);
    });
}

TEST(SfpSavedFile, RefusedFiles) {
    vhtest::on_view_host(display_host(), [] {
        enter_fresh_folder("sfp_refused_files");
        SDMDevice& device = vhtest::port(kPort);
        const Image image = reference_image();
        const std::string whole(image.begin(), image.end());
        struct FileCase {
            const char* name;
            std::string bytes;
            std::uint32_t result;
            const char* message;
        };
        // One byte too few, one too many and none at all: the size must be exactly 512, and a
        // longer file is refused rather than cut.
        const FileCase cases[] = {
            {"short.sfp", whole.substr(0, 511), 6, "Invalid DMI buffer size!"},
            {"long.sfp", whole + "x", 6, "Invalid DMI buffer size!"},
            {"empty.sfp", "", 6, "Invalid DMI buffer size!"},
        };
        for (const FileCase& c : cases) {
            SCOPED_TRACE(c.name);
            write_file(c.name, c.bytes);
            std::uint32_t result = 0;
            const vhtest::Lines printed =
                vhtest::printed_by([&] { result = DisplayOpticalTransDiagCurrentHBA(&device, c.name, 0, 0, 0); });
            EXPECT_EQ(result, c.result);
            ASSERT_FALSE(printed.empty());
            EXPECT_EQ(printed.back(), c.message);
            // Asks for the detail view of the same file, where a field label would appear at once
            // if any part of the refused data were decoded.
            EXPECT_EQ(occurrences(console_text([&] { DisplayOpticalTransDiagCurrentHBA(&device, c.name, 1, 0, 0); }),
                                  "Vendor name"),
                      0u);
        }
        std::uint32_t result = 0;
        const vhtest::Lines printed =
            vhtest::printed_by([&] { result = DisplayOpticalTransDiagCurrentHBA(&device, "missing.sfp", 1, 0, 0); });
        // A file that cannot be opened has a result and a text of its own, 1, unlike the 6 for a
        // file of the wrong size.
        EXPECT_EQ(result, 1u);
        ASSERT_FALSE(printed.empty());
        EXPECT_EQ(printed.back(), "Invalid input file!");

        // The XML status reports the failure once.
        const XmlOutput xml;
        const std::string report =
            console_text([&] { result = DisplayOpticalTransDiagCurrentHBA(&device, "short.sfp", 0, 1, 1); });
        EXPECT_EQ(result, 6u);
        // The message could be printed by the command and again by the closing status, hence the
        // exact count and not just a search.
        EXPECT_EQ(occurrences(report, "Invalid DMI buffer size!"), 1u) << report;
        std::string errors;
        EXPECT_NE(xmltest::parse(report, &errors), nullptr) << errors << report;
    });
}

// A file that cannot be written: 1 and the text with two blanks.

TEST(SfpSavedFile, UnwritableFile) {
    vhtest::on_view_host(display_host(), [] {
        const std::string dir = enter_fresh_folder("sfp_unwritable");
        // The fresh folder has no such subfolder, so opening the file fails without any change of
        // access rights.
        const std::string path = dir + "/no/such/folder/x.sfp";
        std::uint32_t result = 0;
        EXPECT_EQ(vhtest::printed_by([&] { result = SaveSFPDataToFile(&vhtest::port(kPort), path.c_str()); }),
                  vhtest::Lines{"Unable to save SFP data to  " + path});
        EXPECT_EQ(result, 1u);
    });
}

// ---- XML documents -----------------------------------------------------------------------

// Whole documents parse; the transceiver's texts come back as stored.
TEST(SfpXml, DocumentsParseWithTextsEscaped) {
    vhtest::on_view_host(display_host(), [] {
        // XML mode holds for the rest of this test, so the refused port at the end is reported in
        // XML as well.
        const XmlOutput xml;
        SDMDevice& device = vhtest::port(kPort);
        for (const bool details : {false, true}) {
            SCOPED_TRACE(details);
            std::uint32_t result = 1;
            const std::string report = console_text(
                [&] { result = details ? DisplayDMIDetailsHBA(&device, 1, 1) : DisplayDMIGenHBA(&device, 1, 1); });
            EXPECT_EQ(result, 0u);
            std::string errors;
            const xmltest::Doc doc = xmltest::parse(report, &errors);
            // The parser's message and the whole report are printed on failure, as a bad document
            // is hard to find from the null pointer alone.
            ASSERT_NE(doc, nullptr) << errors << report;
            if (!details) {
                const xmlNode* vendor = xmltest::find_element(xmlDocGetRootElement(doc.get()), "Vendor");
                ASSERT_NE(vendor, nullptr) << report;
                // A copy with the entities resolved, to be released with xmlFree. Unlike the
                // detail view, the summary has no padding after the name.
                xmlChar* content = xmlNodeGetContent(vendor);
                EXPECT_STREQ(reinterpret_cast<const char*>(content), "A&B<C");
                xmlFree(content);
                EXPECT_NE(xmltest::find_element(xmlDocGetRootElement(doc.get()), "Diagnostics"), nullptr);
            }
        }
        // A refused port's document parses too, its status carrying the text.
        SDMDevice chip7 = stand_in(kChip7);
        // A refusal comes before any transceiver data is printed, yet the document must still be
        // opened and closed around the status.
        const std::string refused = console_text([&] { EXPECT_EQ(DisplayDMIGenHBA(&chip7, 1, 1), 8u); });
        std::string errors;
        EXPECT_NE(xmltest::parse(refused, &errors), nullptr) << errors << refused;
        EXPECT_NE(refused.find("Operation not supported or disabled"), std::string::npos) << refused;
    });
}

// ---- all ports ---------------------------------------------------------------------------

// Every port of the list in turn, the last one's result; in menu mode a
// pause after each.
TEST(SfpAllPorts, EveryPortAndTheLastResult) {
    vhtest::on_view_host(display_host(), [] {
        std::size_t ports = 0;
        const SDMDevice* last = nullptr;
        // Walks the list with the same exclusion of virtual ports to learn how many ports to
        // expect and which one comes last.
        for (const SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next) {
            if (isVirtualPortHBA(d) != 0) continue;
            ++ports;
            last = d;
        }
        ASSERT_EQ(ports, 2u);
        // Taken from the port that is last in the list, so the test does not depend on the order
        // in which the host found its adapters.
        const std::uint32_t expected = isMezzHBA(last) != 0 ? 8u : 0u;
        // Menu mode is a global too. It is switched off right after the call, or the second
        // display would add its pauses to the XML report.
        bMenu = 1;
        std::uint32_t result = 99;
        const std::string text = console_text([&] { result = DisplayDMIDetailsAllHBAs(); });
        bMenu = 0;
        EXPECT_EQ(result, expected);
        // One pause a port, so the refused port gets one as well; a refusal does not end the
        // round.
        EXPECT_EQ(occurrences(text, "\n\t\tPress <Enter> to continue: "), 2u);
        EXPECT_EQ(occurrences(text, "Operation not supported or disabled"), 1u);

        const XmlOutput xml;
        const std::string report = console_text([&] { result = DisplayDMIGenAllHBAs(); });
        EXPECT_EQ(result, expected);
        std::string errors;
        // Both ports go into one document, which has to parse as a whole and not port by port.
        EXPECT_NE(xmltest::parse(report, &errors), nullptr) << errors << report;
        // Found once, for the reference port: the mezzanine port is refused and adds no readings
        // of its own.
        EXPECT_EQ(occurrences(report, "<Diagnostics>"), 1u);
    });
}

}  // namespace
