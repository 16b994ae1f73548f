// The writers of the template-built configuration areas over the simulated
// converged adapters: the feature configuration area (0xA6, Wenna and
// Drusa), the user-information area (0x80, Wenna/Drusa and K4X) and the
// active (0x93) and default (0x91) configuration areas (Wenna/Drusa and
// K4X). One table of cases runs through every writer: the status, what the
// console (or the XML report) shows, and what a later process finds in the
// region: the file's fields with the area's checksum rule holding and every
// byte past them as it was, or nothing written at all. Then each area's own
// cases: the fixed write lengths, the library-wide lock of the 0xA6 writers,
// the default area's names.
#include "morix/api_services.h"
#include "morix/chiptype.h"
#include "morix/featurecfgareas.h"
#include "morix/morixAccessMutex.h"
#include "morix/regionaccess.h"

#include "../../../flash/tables/tests/tables_test_support.h"
#include "host_edits.h"
#include "featurecfg_area_files.h"

#include "bksim/control.h"
#include "brenik/testing/clock.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <regex>
#include <string>
#include <vector>

// The driver's "written, not activated" (0x20000100) comes from the writer
// double.
#include "sd_region_doubles.h"

namespace {

using namespace tablestest;
using namespace featurecfgtest;
using bktest::json;
using famhost::Place;

constexpr std::uint64_t kCbReadFlash = 21;
// Serves twice: failures are injected into this callback, and bytes_written counts only its
// journal entries.
constexpr std::uint64_t kCbWriteFlash = 22;
constexpr std::uint32_t kDriverFailed = 6;
constexpr int kAlways = 1000;  // more than any retry
constexpr std::uint16_t kK4x = 0x8021;
constexpr std::uint16_t kWenna = 0x8031;
constexpr std::uint16_t kDrusa = 0x8044;
// The host number that the virtual port case looks up, after add_virtual_port has changed the
// description.
constexpr std::uint32_t kVirtualHost = 9;
// A free stretch of the converged rows' flash for a moved region.
constexpr std::uint32_t kFreeStart = 0x3C0000;

// ---- the writers ------------------------------------------------------------------------------

struct Writer {
    const char* name;
    // A std::function, so that writers taking a file and writers that also take a region, wrapped
    // in a lambda, fit one signature.
    std::function<std::uint32_t(SDMDevice*, const char*)> call;
    std::uint16_t device_id;
    // Asserted before the call, so a device id that does not fit the row fails there and not as a
    // puzzling status.
    CoreYdqType chip;
    std::uint16_t other_family;  // an adapter whose chip type it refuses
    // Besides locating the region for the snapshot, its code aims the injected failures and the
    // later read.
    Place place;
    std::uint32_t fixed_length;  // 0: the whole region is written
    const char* area;
    const char* progress;  // before " of HBA instance <n> - <model>..."
    std::uint32_t write_failed;
    // Makes the input file together with the bytes it should leave in the region.
    Image (*good)(std::uint16_t ssdid);
    const char* signature;  // the good file's signature field
    // The image goes along with the area because a file may come without a checksum line, and the
    // image then says that none was computed.
    bool (*checksum_holds)(const Bytes& area, const Image& file);
    // False drops the wrong-signature case from the shared ones, since such a builder takes the
    // file as it is.
    bool checks_file;  // its builder checks the ids and the signature
};

// Wenna and Drusa have separate entry points for this area. Each of the two rows names the other
// adapter as the one to refuse, so a writer that accepted both would fail.
const Writer kWennaFeature{"Wenna feature configuration",
                           UpdateWennaAdapterFeatureConfigAreaFromFile,
                           kWenna,
                           21,
                           kDrusa,
                           famhost::kFeatureConfigPlace,
                           FEATURECFG_AREA_WRITE_SIZE,
                           "Feature Config region",
                           "Updating feature config area",
                           FEATURECFG_AREA_WRITE_FAILED,
                           feature_file,
                           "FCFG Signature",
                           words_sum_to_zero,
                           true};
// Shares file, place, texts and checksum rule with the Wenna row; function, adapter and chip type
// differ.
const Writer kDrusaFeature{"Drusa feature configuration",
                           UpdateDrusaAdapterFeatureConfigAreaFromFile,
                           kDrusa,
                           26,
                           kWenna,
                           famhost::kFeatureConfigPlace,
                           FEATURECFG_AREA_WRITE_SIZE,
                           "Feature Config region",
                           "Updating feature config area",
                           FEATURECFG_AREA_WRITE_FAILED,
                           feature_file,
                           "FCFG Signature",
                           words_sum_to_zero,
                           true};
// One function serves Wenna and Drusa here, so the adapter it refuses has to be the K4X one.
const Writer kUserInfo{"user information",
                       UpdateAdapterUserInfoAreaFromFile,
                       kWenna,
                       21,
                       kK4x,
                       famhost::kUserInfoPlace,
                       USER_INFO_AREA_WRITE_SIZE,
                       "User Info region",
                       "Updating User Info region",
                       USER_INFO_AREA_WRITE_FAILED,
                       user_info_file,
                       "Signature",
                       words_sum_to_zero,
                       true};
// Differs from the converged row in two rules: the last word stays out of the checksum sum, and
// neither ids nor signature are compared with the adapter.
const Writer kK4xUserInfo{"K4X user information",
                          UpdateAdapterUserInfoAreaFromFileForK4X,
                          kK4x,
                          17,
                          kDrusa,
                          famhost::kUserInfoPlace,
                          USER_INFO_AREA_WRITE_SIZE,
                          "User Info region",
                          "Updating User Info region",
                          USER_INFO_AREA_WRITE_FAILED,
                          user_info_file,
                          "Signature",
                          words_but_last_sum_to_zero,
                          false};
// One function writes both configuration areas. This row runs it on Drusa and the default row runs
// it on Wenna, so both chip types are covered.
const Writer kActive{
    "active configuration",
    [](SDMDevice* d, const char* f) {
        return static_cast<std::uint32_t>(UpdateAdapterActiveConfigAreaFromFile(d, f, ACTIVE_CONFIG_AREA_REGION));
    },
    kDrusa,
    26,
    kK4x,
    famhost::kActiveConfigPlace,
    0,
    "Active Config region",
    "Updating active config",
    ACTIVE_CONFIG_AREA_WRITE_FAILED,
    config_area_file,
    "Signature",
    half_words_sum_to_zero,
    true};
// The region argument alone selects the area here, and with it the names in the messages and the
// status of a failed write.
const Writer kDefault{
    "default configuration",
    [](SDMDevice* d, const char* f) {
        return static_cast<std::uint32_t>(UpdateAdapterActiveConfigAreaFromFile(d, f, DEFAULT_CONFIG_AREA_REGION));
    },
    kWenna,
    21,
    kK4x,
    famhost::kDefaultConfigPlace,
    0,
    "Default Config region",
    "Updating default config",
    DEFAULT_CONFIG_AREA_WRITE_FAILED,
    config_area_file,
    "Signature",
    half_words_sum_to_zero,
    true};
// The two K4X rows refuse different converged adapters, Wenna here and Drusa for the default area.
const Writer kK4xActive{
    "K4X active configuration",
    [](SDMDevice* d, const char* f) {
        return static_cast<std::uint32_t>(UpdateAdapterActiveConfigAreaFromFileForK4X(d, f, ACTIVE_CONFIG_AREA_REGION));
    },
    kK4x,
    17,
    kWenna,
    famhost::kActiveConfigPlace,
    0,
    "Active Config region",
    "Updating active config",
    ACTIVE_CONFIG_AREA_WRITE_FAILED,
    config_area_file,
    "Signature",
    half_words_sum_to_zero,
    true};
const Writer kK4xDefault{"K4X default configuration",
                         [](SDMDevice* d, const char* f) {
                             return static_cast<std::uint32_t>(
                                 UpdateAdapterActiveConfigAreaFromFileForK4X(d, f, DEFAULT_CONFIG_AREA_REGION));
                         },
                         kK4x,
                         17,
                         kDrusa,
                         famhost::kDefaultConfigPlace,
                         0,
                         "Default Config region",
                         "Updating default config",
                         DEFAULT_CONFIG_AREA_WRITE_FAILED,
                         config_area_file,
                         "Signature",
                         half_words_sum_to_zero,
                         true};

// ---- one run --------------------------------------------------------------------------------

struct Call {
    const Writer* writer;
    // Null in the case without a device record, whose expected text therefore names no HBA.
    SDMDevice* port;
    std::string file;
    // Identifies the simulated adapter for flash reads, region lookups and injected failures.
    std::string serial;
};

using Lines = std::vector<std::string>;
using Said = std::function<Lines(const Call&)>;

// Expected texts become parts of a regular expression, so special characters get a backslash.
// Without it the parentheses around a model name would form a group and the printed ones would not
// match.
std::string literal(const std::string& text) {
    // Built once, at the first call. In the replacement $& stands for the matched character, which
    // the backslash then precedes.
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

namespace say {
// Escapes the whole sentence at once, so that HBA and model names are taken literally too.
std::string of_hba(const Call& r, const std::string& head) {
    return literal(head + " HBA " + hba_of(r.port) + " (" + model_of(r.port) + ")!");
}
std::string progress(const Call& r) {
    return literal(std::string(r.writer->progress) + " of HBA instance " + hba_of(r.port) + " - " + model_of(r.port) +
                   "...");
}
// Holds no special character, so it can serve as a pattern without escaping.
std::string success() { return "Success"; }
std::string unreadable(const Call& r) { return of_hba(r, "Unable to retrieve firmware area data of this"); }
std::string disabled(const Call& r) { return of_hba(r, "Operation not supported or disabled with current"); }
std::string wrong_ids(const Call& r) {
    return literal("Incorrect file for HBA " + hba_of(r.port) + " (" + model_of(r.port) + ") (ssvid or ssvid)!");
}
std::string wrong_signature(const Call& r) { return of_hba(r, "Incorrect input data file for"); }
std::string virtual_port(const Call& r) {
    return literal("Option is not available with virtual port HBA (" + wwpn_of(r.port) + ")!");
}
std::string cannot_open(const Call& r) { return literal("Unable to open file '" + r.file + "' for reading!"); }
std::string corrupted(const Call& r) { return literal("Selected file (" + r.file + ") appears to be corrupted!"); }
std::string invalid(const Call& r) { return literal("Selected file has invalid data (" + r.file + ")!"); }
std::string not_found() { return literal("Adapter not found!"); }
// A failed write names the area; its driver code comes with its own text
// (checked wherever a code shows).
std::string write_failed(const Call& r) {
    // Only the first part is escaped. The code and the text in parentheses stay open patterns
    // here, and expect_said compares the two with each other.
    return literal("Unable to update " + std::string(r.writer->area) + " of HBA " + hba_of(r.port) + ". Error 0x") +
           R"([0-9a-f]+ \(.*\)!)";
}
}  // namespace say

// Also what a write awaiting activation prints: status 201 shows the same two lines as status 0.
Lines written_lines(const Call& r) { return {say::progress(r), say::success()}; }

// A missing file and one of zero bytes are kept apart because the writers answer them with
// different statuses, 1 and 13.
enum class FileKind { good, missing, empty };

// The defaults describe a refused call in console mode, with a good file on the writer's own
// adapter, so a row states only what differs. The rows use designated initializers, which C++
// wants in declaration order, so moving a field here breaks them.
struct Case {
    const char* name;
    std::uint32_t status;
    // A function and not a finished list, because the HBA number, model and WWPN in the texts come
    // from the port of the running call.
    Said said;
    bool written = false;                          // a later process finds the file's area
    // Applied before either process gets the description, so the writing one and the later one see
    // the same adapter.
    std::function<void(json&)> host = {};          // the host description changed
    std::function<void(const Call&)> before = {};  // in the case's process, before the call
    std::function<void(Image&)> edit = {};         // the good file changed
    FileKind file = FileKind::good;
    std::uint16_t device_id = 0;  // another adapter than the writer's
    std::uint32_t port = 1;       // host number; 0 for no device record
    bool xml = false;
    std::uint64_t bytes_written = 0;  // when set, what the write's flash chunks move
};

using hostedit::add_virtual_port;
using hostedit::region_place;
using hostedit::region_size;
using hostedit::regions_of;
using hostedit::without_region;

// Aims at the region of the writer under test and not at all flash access. The callback id is
// captured by value, since the returned function runs after this one has ended.
std::function<void(const Call&)> fails(std::uint64_t callback) {
    return [=](const Call& r) {
        bksim::inject_region_status(r.serial, static_cast<std::uint16_t>(r.writer->place.code), callback, kDriverFailed,
                                    kAlways);
    };
}

// Only the driver's answer is scripted; the cases that use it still expect the file in the region.
void not_activated(const Call&) { sdregion::ex2().script({kNotActivated}); }

// Builds a pattern for the end of the report. A write awaiting activation, 201, is reported like
// 0, with Status 0 and Reboot 1. For a failure only the last expected line is used, so a progress
// line before it drops out.
std::string expected_xml(const Case& c, const Lines& lines) {
    if (c.status == 0 || c.status == 201)
        return literal("    <Status> 0 </Status>\n    <Reboot> 1 </Reboot>\n</Brenik>");
    // The last line is a pattern already; escaping it again would make its backslashes part of the
    // expected text.
    return literal("    <Status> 1 </Status>\n    <ErrorMsg> ") + lines.back() +
           literal(" </ErrorMsg>\n    <Reboot> 0 </Reboot>\n</Brenik>");
}

// Console output has to match from its first to its last character, so an extra line fails. The
// XML report is matched at its end only, which leaves its head open.
void expect_said(const std::string& printed, const Case& c, const Lines& lines) {
    if (c.xml) {
        EXPECT_EQ(printed.find("Updating"), std::string::npos) << "no progress lines in XML mode\n" << printed;
        const std::string tail = expected_xml(c, lines);
        EXPECT_TRUE(std::regex_search(printed, std::regex(tail + "\n?$"))) << printed << "\n-- expected --\n" << tail;
        // First and last position agree only if the record does not appear twice; that it appears
        // at all is settled by the search above.
        EXPECT_EQ(printed.find("<Status>"), printed.rfind("<Status>")) << "one status record\n" << printed;
        return;
    }
    std::string pattern;
    for (const std::string& line : lines) pattern += line + "\n";
    EXPECT_TRUE(std::regex_match(printed, std::regex(pattern))) << printed << "\n-- expected --\n" << pattern;
    static const std::regex code(R"(Error 0x([0-9a-f]+) \((.*)\)!)");
    // Compares each printed code with the text beside it, through the library's own lookup, so a
    // code paired with another code's text fails. Output without a code leaves the loop idle.
    for (auto it = std::sregex_iterator(printed.begin(), printed.end(), code); it != std::sregex_iterator(); ++it) {
        EXPECT_EQ((*it)[2].str(), SDGetErrorString(static_cast<SDStatusCode>(std::stoul((*it)[1].str(), nullptr, 16))));
    }
}

// Sums the lengths of the flash write chunks. This shows how much was sent even where the bytes
// sent equal those already in flash.
std::uint64_t bytes_written(const std::vector<bksim::JournalEntry>& journal) {
    constexpr std::size_t kChunkLenAt = 32;
    std::uint64_t total = 0;
    for (const bksim::JournalEntry& e : journal) {
        if (e.callback_id != kCbWriteFlash) continue;
        std::uint64_t len = 0;
        // The length is eight bytes, lowest first: 00 00 01 00 followed by four zeros gives
        // 0x10000. A head that ends early contributes the bytes it has.
        for (std::size_t i = 0; i < 8 && kChunkLenAt + i < e.head.size(); ++i)
            len |= std::uint64_t{e.head[kChunkLenAt + i]} << (8 * i);
        total += len;
    }
    return total;
}

// What a later process finds: the file's fields, the checksum rule, the
// rest as it was; or the region as it was.
void expect_region(const Writer& w, const Case& c, const Image& image, const Bytes& before, const Bytes& now) {
    // Fatal and checked first, because the last comparison walks the old bytes by the length of
    // the new ones.
    ASSERT_EQ(now.size(), before.size());
    if (!c.written) {
        // A plain comparison inside EXPECT_TRUE keeps two whole regions out of the failure
        // message.
        EXPECT_TRUE(now == before) << "nothing written";
        return;
    }
    EXPECT_TRUE(image.laid_in(now)) << "the file's fields";
    EXPECT_TRUE(w.checksum_holds(now, image)) << "checksum rule";
    // Starts behind the file's last field, so it covers the rest of the written length as well as
    // any part of the region beyond it.
    EXPECT_TRUE(std::equal(now.begin() + static_cast<std::ptrdiff_t>(image.bytes.size()), now.end(),
                           before.begin() + static_cast<std::ptrdiff_t>(image.bytes.size())))
        << "the bytes past the fields are the adapter's";
}

// Runs a case in two steps. on_host makes the call and checks status, output and driver traffic;
// in_later_process then reads the region again and judges what stayed. The description and the
// image are finished before both, so the two steps work from the same data.
void run_case(const Writer& w, const Case& c) {
    SCOPED_TRACE(std::string(w.name) + ": " + c.name);
    const std::uint16_t device_id = c.device_id != 0 ? c.device_id : w.device_id;
    const std::string serial = famhost::config_table_serial(device_id);
    json host = famhost::config_table_description(device_id, kSubSystem);
    if (c.host) c.host(host);
    Image image = w.good(kSubSystem);
    if (c.edit) c.edit(image);
    // The old contents reach the second step through a file, since that step runs in another
    // process.
    const std::string before_file = scratch_path("region-before.bin");
    fvtest::on_host(host, [&] {
        // Drops what an earlier case may have scripted, such as the not-activated answer.
        sdregion::ex2().clear();
        Call r{&w, c.port == 0 ? nullptr : fvtest::port_of(c.port), scratch_path("area.dat"), serial};
        if (c.port != 0) {
            // Keeps a port that cannot be found from being taken for the null one of the case
            // without a device record.
            ASSERT_NE(r.port, nullptr);
        }
        // The row's chip type describes the writer's own adapter at host 1, so cases on another
        // adapter or on the virtual port are not held to it.
        if (c.port == 1 && c.device_id == 0) {
            ASSERT_EQ(CoreGetYDQType(r.port), w.chip);
        }
        // A file left at this path by an earlier case would turn the missing-file case into a good
        // one.
        std::filesystem::remove(r.file);
        if (c.file == FileKind::good) image.file.write(r.file);
        if (c.file == FileKind::empty) write_file(r.file, "");
        // A region the layout lacks, or an empty one, has nothing to compare.
        const auto place = bksim::flash_region(serial, static_cast<std::uint16_t>(w.place.code));
        // Without the removal, a region that is absent could leave the snapshot of an earlier case
        // to be compared.
        std::filesystem::remove(before_file);
        // Taken before c.before runs, while no failure is injected and nothing is written yet.
        if (place) write_bytes(before_file, bksim::flash_read(serial, place->start, place->size));
        if (c.before) c.before(r);

        // A value no case expects, so a call that stores no status cannot pass for success.
        std::uint32_t status = 0xFFFF;
        // A global switch, set for the call and put back right after it, so that later output is
        // not affected.
        bXmlOutPut = c.xml ? 1 : 0;
        // Started after the snapshot and the setup, so the journal holds the traffic of the call.
        bksim::start_journal();
        const std::string printed = fvtest::printed(
            [&] { brenik::testing::seconds_with_clock([&] { status = w.call(r.port, r.file.c_str()); }); });
        const auto journal = bksim::stop_journal();
        bXmlOutPut = 0;
        // An injected failure is set to repeat 1000 times, so it has to go before anything else
        // uses the flash.
        bksim::clear_injections();

        EXPECT_EQ(status, c.status);
        expect_said(printed, c, c.said(r));
        // An empty list passes: a call refused before the write has no word to check.
        for (const SD_UINT16 word : sdregion::ex2().reset_words()) {
            EXPECT_EQ(word, 0u) << "written with options 0";
        }
        if (c.bytes_written != 0) {
            EXPECT_EQ(bytes_written(journal), c.bytes_written);
        }
    });
    fvtest::in_later_process(host, [&] {
        const auto place = bksim::flash_region(serial, static_cast<std::uint16_t>(w.place.code));
        // Cases without the region, or with one of size 0, end here; status and text are their
        // whole check.
        if (!place || place->size == 0) return;
        // Through the FC library of this process, as the adapter holds it.
        const Bytes now = region_bytes(first_port(), w.place.code);
        expect_region(w, c, image, file_bytes(before_file), now);
    });
}

// The cases every writer shares.
std::vector<Case> shared_cases(const Writer& w) {
    // Rows that leave out written expect an untouched region, so refusals and failed writes are
    // also checked for stray bytes. An unreadable region and one of size 0 share a status, while
    // one missing from the layout has its own, though the three print the same line. The progress
    // line belongs only to cases that get as far as the write, so a bad file or adapter must be
    // refused without it.
    std::vector<Case> cases = {
        {.name = "good file", .status = 0, .said = written_lines, .written = true},
        {.name = "good file, XML", .status = 0, .said = written_lines, .written = true, .xml = true},
        {.name = "written, not activated",
         .status = 201,
         .said = written_lines,
         .written = true,
         .before = not_activated},
        {.name = "written, not activated, XML",
         .status = 201,
         .said = written_lines,
         .written = true,
         .before = not_activated,
         .xml = true},
        {.name = "write fails",
         .status = w.write_failed,
         .said =
             [](const Call& r) {
                 return Lines{say::progress(r), say::write_failed(r)};
             },
         .before = fails(kCbWriteFlash)},
        {.name = "write fails, XML",
         .status = w.write_failed,
         .said =
             [](const Call& r) {
                 // Both lines are listed as in console mode: expected_xml takes the last, and
                 // expect_said makes sure the first is not printed.
                 return Lines{say::progress(r), say::write_failed(r)};
             },
         .before = fails(kCbWriteFlash),
         .xml = true},
        {.name = "region unreadable",
         .status = REGION_READ_FAILED,
         .said = [](const Call& r) { return Lines{say::unreadable(r)}; },
         .before = fails(kCbReadFlash)},
        {.name = "region not in the layout",
         .status = REGION_NOT_IN_LAYOUT,
         .said = [](const Call& r) { return Lines{say::unreadable(r)}; },
         .host = without_region(w.place.code)},
        {.name = "no device record",
         .status = 8,
         .said = [](const Call&) { return Lines{say::not_found()}; },
         .port = 0},
        {.name = "virtual port",
         .status = 286,
         .said = [](const Call& r) { return Lines{say::virtual_port(r)}; },
         .host = add_virtual_port,
         .port = kVirtualHost},
        {.name = "chip type of another family",
         .status = 121,
         .said = [](const Call& r) { return Lines{say::disabled(r)}; },
         .device_id = w.other_family},
        {.name = "missing file",
         .status = 1,
         .said = [](const Call& r) { return Lines{say::cannot_open(r)}; },
         .file = FileKind::missing},
        {.name = "empty file",
         .status = 13,
         .said = [](const Call& r) { return Lines{say::corrupted(r)}; },
         .file = FileKind::empty},
        {.name = "empty file, XML",
         .status = 13,
         .said = [](const Call& r) { return Lines{say::corrupted(r)}; },
         .file = FileKind::empty,
         .xml = true},
        {.name = "a numeric line without a value",
         .status = 15,
         .said = [](const Call& r) { return Lines{say::invalid(r)}; },
         .edit = [](Image& i) { i.file.set_value("Data byte 30", ""); }},
        {.name = "region empty",
         .status = REGION_READ_FAILED,
         .said = [](const Call& r) { return Lines{say::unreadable(r)}; },
         .host = region_size(w.place.code, 0)},
    };
    // The edit keeps a reference to w, so the writer must outlive the returned cases; run_writer
    // uses them up while it holds w. The image's expected bytes need no change, as nothing is
    // written.
    if (w.checks_file)
        cases.push_back({.name = "another signature",
                         .status = 35,
                         .said = [](const Call& r) { return Lines{say::wrong_signature(r)}; },
                         .edit = [&w](Image& i) { i.file.set(w.signature, 0x12345678); }});
    return cases;
}

// The extra cases come after the shared ones, and each case gets a host description of its own, so
// changes to one do not reach the next.
void run_writer(const Writer& w, const std::vector<Case>& extra = {}) {
    for (const Case& c : shared_cases(w)) run_case(w, c);
    for (const Case& c : extra) run_case(w, c);
}

// The file's data bytes reach past `end`: fields to `end` + 1.
std::function<void(Image&)> fields_to(std::size_t end) {
    // Captures end by value, as the edit runs after this function has returned. An end equal to
    // the area's size still fits; one more is the first to be refused with 15.
    return [=](Image& i) { i.data_to(end); };
}

// ---- the feature configuration area --------------------------------------------------------------

// The fixed length: a region of half of it refused before the build, one of
// twice it written for 64 KiB only, with its second half untouched.
std::vector<Case> feature_cases() {
    // The region's size matters only as a lower bound, as the length written is fixed. In the good
    // 0x20000 case the byte comparison would also pass if the second half were rewritten with its
    // own contents; the journal's total of FEATURECFG_AREA_WRITE_SIZE rules that out.
    return {
        {.name = "region of 0x8000 bytes",
         .status = REGION_READ_FAILED,
         .said = [](const Call& r) { return Lines{say::unreadable(r)}; },
         .host = region_size(FEATURE_CONFIG_REGION, 0x8000)},
        {.name = "region of 0x20000 bytes",
         .status = 0,
         .said = written_lines,
         .written = true,
         .host = region_place(FEATURE_CONFIG_REGION, kFreeStart, 0x20000),
         .bytes_written = FEATURECFG_AREA_WRITE_SIZE},
        {.name = "fields past 64 KiB in a region of 0x20000 bytes",
         .status = 15,
         .said = [](const Call& r) { return Lines{say::invalid(r)}; },
         .host = region_place(FEATURE_CONFIG_REGION, kFreeStart, 0x20000),
         .edit =
             [](Image& i) {
                 // 128 texts of 512 characters are 65536 bytes by themselves, so with the fields
                 // before them they pass 64 KiB. The region of 131072 bytes would still have room,
                 // which makes the fixed length the reason for the refusal.
                 for (int k = 0; k < 128; ++k) i.file.chars(512, "Text " + std::to_string(k));
             }},
        {.name = "subsystem device id of another board",
         .status = 11,
         .said = [](const Call& r) { return Lines{say::wrong_ids(r)}; },
         .edit = [](Image& i) { i.file.set("subsystem device ID", kSubSystem + 1); }},
        {.name = "subsystem vendor id of another maker",
         .status = 11,
         .said = [](const Call& r) { return Lines{say::wrong_ids(r)}; },
         .edit = [](Image& i) { i.file.set("subsystem vendor ID", 0x1234); }},
    };
}

TEST(FeatureConfigAreaWriter, Wenna) { run_writer(kWennaFeature, feature_cases()); }
TEST(FeatureConfigAreaWriter, Drusa) { run_writer(kDrusaFeature, feature_cases()); }

// The 0xA6 writers hold the library-wide lock from the region read to the
// write: while another holder keeps it, nothing is read or written (1802
// with the driver's "busy"); released, the same write goes through.
TEST(FeatureConfigAreaWriter, NothingWrittenWithoutTheLibraryLock) {
    const json host = famhost::config_table_description(kWenna, kSubSystem);
    fvtest::on_host(host, [] {
        SDMDevice* port = first_port();
        const std::string file = feature_file().file.write(scratch_path("feature.dat"));
        // The reference for both comparisons: equal after the refused write, different after the
        // accepted one.
        const Bytes before = region_bytes(port, FEATURE_CONFIG_REGION);
        const int id = getMORIXMutexID();
        ASSERT_GE(id, 0);
        ASSERT_EQ(morix_LockAccessMutex(id, 0xFFFFFFFF), 0);
        // Atomic because the other thread stores it; the starting value equals none of the
        // expected statuses.
        std::atomic<std::uint32_t> status{0xFFFF};
        std::string printed;
        // The writer runs on a second thread because this one is the holder it has to wait for.
        brenik::testing::ClockedThread other([&] {
            printed =
                fvtest::printed([&] { status = UpdateWennaAdapterFeatureConfigAreaFromFile(port, file.c_str()); });
        });
        // Drives the test clock until the writer has given up. It has to come before the unlock,
        // or the writer could still get the lock and succeed, and before printed is read, which
        // the other thread assigns.
        brenik::testing::run_clock_until_done(other);
        EXPECT_EQ(morix_UnlockAccessMutex(id), 0);
        EXPECT_EQ(status.load(), FEATURECFG_AREA_WRITE_FAILED);
        // The whole message is compared, code included, since the same status could also come from
        // another kind of write failure.
        EXPECT_EQ(printed, write_failed_text("Feature Config region", hba_of(port), 0x20000067) + "\n");
        EXPECT_TRUE(region_bytes(port, FEATURE_CONFIG_REGION) == before);
        // The same call with the same file, so that only the released lock can explain the
        // different result.
        EXPECT_EQ(UpdateWennaAdapterFeatureConfigAreaFromFile(port, file.c_str()), 0u);
        // Shows that the file differs from what the region held; without that, the unchanged
        // region above would say nothing.
        EXPECT_FALSE(region_bytes(port, FEATURE_CONFIG_REGION) == before);
    });
}

// ---- the user-information area ------------------------------------------------------------------

std::vector<Case> user_info_cases(bool checks_ids) {
    // The limits come from the fixed length of 3072 bytes. A region one byte shorter is refused as
    // unreadable, and a region of 0x1000 bytes, with 1024 to spare, still does not admit a field
    // that ends one byte past the area.
    std::vector<Case> cases = {
        {.name = "region of 3071 bytes",
         .status = REGION_READ_FAILED,
         .said = [](const Call& r) { return Lines{say::unreadable(r)}; },
         .host = region_size(USER_INFO_AREA_REGION, USER_INFO_AREA_WRITE_SIZE - 1)},
        {.name = "region of 0x1000 bytes",
         .status = 0,
         .said = written_lines,
         .written = true,
         .host = region_size(USER_INFO_AREA_REGION, 0x1000)},
        {.name = "fields to the end of the area",
         .status = 0,
         .said = written_lines,
         .written = true,
         .edit = fields_to(USER_INFO_AREA_WRITE_SIZE)},
        {.name = "fields one byte past the area in a region of 0x1000 bytes",
         .status = 15,
         .said = [](const Call& r) { return Lines{say::invalid(r)}; },
         .host = region_size(USER_INFO_AREA_REGION, 0x1000),
         .edit = fields_to(USER_INFO_AREA_WRITE_SIZE + 1)},
    };
    // Left out for the builder that does not compare ids, where this file would be accepted.
    if (checks_ids)
        cases.push_back({.name = "subsystem vendor id of another maker",
                         .status = 11,
                         .said = [](const Call& r) { return Lines{say::wrong_ids(r)}; },
                         .edit = [](Image& i) { i.file.set("Subsystem vendor ID", 0x1234); }});
    return cases;
}

TEST(UserInfoAreaWriter, WennaAndDrusa) {
    run_writer(kUserInfo, user_info_cases(true));
    // Both chip types go through the same function, so the full set runs on Wenna and a single
    // good file is run on Drusa.
    Writer drusa = kUserInfo;
    drusa.name = "Drusa user information";
    drusa.device_id = kDrusa;
    // Has to change with the device id, because run_case asserts the chip type before the call.
    drusa.chip = 26;
    run_case(drusa, {.name = "good file", .status = 0, .said = written_lines, .written = true});
}

TEST(UserInfoAreaWriter, K4X) {
    // Its builder checks neither ids nor signature: a file made for another
    // board is written as it is.
    std::vector<Case> cases = user_info_cases(false);
    cases.push_back({.name = "another signature and ids",
                     .status = 0,
                     .said = written_lines,
                     .written = true,
                     .edit = [](Image& i) {
                         // Changes only the text of the file; the expected bytes do not follow by
                         // themselves and are set below.
                         i.file.set("Signature", 0x12345678).set("Subsystem vendor ID", 0x1234);
                         // 12345678h is stored lowest byte first at offset 0, as 78 56 34 12, and
                         // the vendor id 1234h in the same way at offset 8, as 34 12.
                         i.bytes[0] = 0x78;
                         i.bytes[1] = 0x56;
                         i.bytes[2] = 0x34;
                         i.bytes[3] = 0x12;
                         i.bytes[8] = 0x34;
                         i.bytes[9] = 0x12;
                     }});
    run_writer(kK4xUserInfo, cases);
}

// ---- the active and default configuration areas -------------------------------------------------

std::vector<Case> config_cases() {
    // The two length cases use the active area's size for each writer that runs them, so the
    // default area's place must be equally large. In a larger one the extra byte would still fit
    // and the refusal would not come.
    return {
        {
            .name = "file without a checksum line",
            .status = 0,
            .said = written_lines,
            .written = true,
            .edit =
                [](Image& i) {
                    // The field goes; no checksum is stored, the bytes after the
                    // signature move up by two.
                    i.file.remove("Checksum");
                    i.bytes.erase(i.bytes.begin() + 4, i.bytes.begin() + 6);
                    // The image must no longer point at a computed field, or the checks would look
                    // for a checksum where the file's data now lies.
                    i.computed_at = 0;
                    i.computed_size = 0;
                },
        },
        {.name = "fields to the end of the region",
         .status = 0,
         .said = written_lines,
         .written = true,
         .edit = fields_to(famhost::kActiveConfigPlace.size)},
        {.name = "fields one byte past the region",
         .status = 15,
         .said = [](const Call& r) { return Lines{say::invalid(r)}; },
         .edit = fields_to(famhost::kActiveConfigPlace.size + 1)},
    };
}

TEST(ConfigAreaWriter, Active) { run_writer(kActive, config_cases()); }
TEST(ConfigAreaWriter, Default) { run_writer(kDefault, config_cases()); }
TEST(ConfigAreaWriter, K4XActive) { run_writer(kK4xActive, config_cases()); }
// Runs the shared cases only; the length limits and the file without a checksum line are tried on
// the same function by K4XActive.
TEST(ConfigAreaWriter, K4XDefault) { run_writer(kK4xDefault); }

// A region other than the two areas' is written through the default area's
// names: its write failure is 1804 with "Default Config region", and no
// console line comes before the write.
TEST(ConfigAreaWriter, OtherRegionHasTheDefaultAreasNames) {
    // Copied from the default writer so that its area name and its failure status come along; the
    // copy then changes the region and the call.
    Writer other = kDefault;
    other.name = "configuration area in region 0x92";
    other.call = [](SDMDevice* d, const char* f) {
        return static_cast<std::uint32_t>(UpdateAdapterActiveConfigAreaFromFile(d, f, 0x92));
    };
    // The snapshot, the injected failure and the later read go by this code, so it must agree with
    // the code in the call and in add_region.
    other.place = {0x92, kFreeStart, 0x1000};
    // Without an entry for 0x92 in the layout the call would end as a missing region, before any
    // name or write could be seen.
    const auto add_region = [](json& host) {
        regions_of(host).push_back({{"code", 0x92}, {"start", kFreeStart}, {"size", 0x1000}});
    };
    // Success is the only line listed, and since console output has to match in full, a progress
    // line would fail the case.
    run_case(other, {.name = "written",
                     .status = 0,
                     .said = [](const Call&) { return Lines{say::success()}; },
                     .written = true,
                     .host = add_region});
    // The error stands alone as well; the area name in it is taken from the copied default row.
    run_case(other, {.name = "write fails",
                     .status = DEFAULT_CONFIG_AREA_WRITE_FAILED,
                     .said = [](const Call& r) { return Lines{say::write_failed(r)}; },
                     .host = add_region,
                     .before = fails(kCbWriteFlash)});
}

}  // namespace
