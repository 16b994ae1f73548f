// The iSCSI areas of the simulated converged adapters written from data
// files: the factory defaults with the firmware control block made from them
// (K4X and Wenna families), the parameters (both families), and the control
// block rebuilt from the factory defaults in flash. One table per operation:
// the status, what the console (or the XML report) shows, and what a later
// process finds in the regions: the IQNs, MACs and checksums derived from
// the board configuration, the control block's two port spans, or nothing
// written at all.
#include "morix/brdcfg.h"
#include "morix/chiptype.h"
#include "morix/iscsiconfigs.h"
#include "morix/iscsiupdates.h"
#include "morix/regionaccess.h"

#include "field_text.h"
#include "iscsi_data_files.h"

#include "../../../flash/tables/tests/tables_test_support.h"
#include "host_edits.h"

#include "bksim/control.h"
#include "brenik/byteorder.h"
#include "brenik/testing/clock.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The driver's "written, not activated" (0x20000100) and refused writes come
// from the writer double; a host out of memory from the failing allocator.
#include "../../../flash/update/tests/failing_allocator.h"
#include "sd_region_doubles.h"

// The region layer's size query as the engine sees it (linked with --wrap):
// the library's answer, after which, when a case has armed it for that
// region, the region's next read fails or the next buffer of its size cannot
// be had. The query's own test read is over by then, so the failure lands on
// the operation's read or buffer.
namespace {
// What the wrapped size query below sets up once the library has answered: nothing, driver read
// failures for the region just queried, or an allocation failure for a buffer of the size just
// reported.
enum class AfterQuery { nothing, read_fails, no_memory };
// One pending failure. The serial is kept because injections are made per simulated adapter, while
// the wrapper receives only an SDMDevice. The default value, with then = nothing, means that no
// failure is pending.
struct Armed {
    std::uint32_t region = 0;
    AfterQuery then = AfterQuery::nothing;
    std::string serial;
};
Armed g_armed;  // a case's own process sets and uses it
// Driver callback ids. They serve both to aim injected failures and to pick flash accesses out of
// the journal in reads_or_writes_flash, so both uses depend on these two values.
constexpr std::uint64_t kCbReadFlash = 21;
constexpr std::uint64_t kCbWriteFlash = 22;
constexpr std::uint32_t kDriverFailed = 6;
// The raw driver status that writes_fail injects. The console shows the library's code for it,
// kWriteFailed, so tables with writes_fail expect 0x20000074 and not 29.
constexpr std::uint32_t kDriverWriteFailed = 29;
constexpr SDStatusCode kWriteFailed = 0x20000074;  // what the FC library answers for it
constexpr int kAlways = 1000;                      // more than any retry
}  // namespace

// With the linker's --wrap option this name resolves to the library's own function. It needs C
// linkage, because a mangled name would not match the symbol the linker provides.
extern "C" uint32_t __real_GetOptionROMRegionSize(const SDMDevice* device, uint32_t region, uint32_t* size);

// Calls to GetOptionROMRegionSize from other objects land here. The real query runs first and its
// status is returned unchanged, so the caller sees a normal, successful size before the failure
// that follows.
extern "C" uint32_t __wrap_GetOptionROMRegionSize(const SDMDevice* device, uint32_t region, uint32_t* size) {
    const uint32_t status = __real_GetOptionROMRegionSize(device, region, size);
    // A failed query, or one for another region, leaves the armed failure waiting for a later
    // query. The null test protects the read of *size below.
    if (status != 0 || region != g_armed.region || size == nullptr) return status;
    // The injection is made for kAlways reads, so each retry of the engine's read fails too and
    // the reader ends with its final error instead of recovering.
    if (g_armed.then == AfterQuery::read_fails)
        bksim::inject_region_status(g_armed.serial, static_cast<std::uint16_t>(region), kCbReadFlash, kDriverFailed,
                                    kAlways);
    // The allocator double fails by size, so the size just reported picks out the buffer the
    // operation is about to request for this region.
    if (g_armed.then == AfterQuery::no_memory) failalloc::fail_size = *size;
    // Disarmed after one hit. A second query of the same region would otherwise set the failure
    // again, possibly for a different buffer or read.
    g_armed = {};
    return status;
}

namespace {

using namespace tablestest;
using bktest::json;
using famhost::Place;
using iscsitest::DataFile;
namespace le = brenik::le;

// The subsystem device id given to both the host description and the good data file.
// FileKind::other_ids uses this value plus one, 0x0241, so that file and adapter disagree.
constexpr std::uint16_t kSubSystem = 0x0240;
constexpr std::uint16_t kSubVendor = famhost::kConfigTableSubVendor;
constexpr std::uint16_t kK4x = 0x8021;
constexpr std::uint16_t kWenna = 0x8031;
constexpr std::uint16_t kDrusa = 0x8044;
// Host number of the virtual port that add_virtual_port puts into the host description. A case
// needs both: .host = add_virtual_port and .port = kVirtualHost.
constexpr std::uint32_t kVirtualHost = 9;
// The region reader's answer to a read that failed after its retries.
constexpr std::uint32_t kRegionReadFailed = 37;
// Length of the factory-defaults record, 6176 bytes. The region may be longer, and its checksum
// covers this length only. Cases that need a region just too small use kRecord - 1, which is 6175.
constexpr std::size_t kRecord = ISCSI_FACTORY_DEFAULTS_SIZE;
// Offsets in the record, 768 apart. The port 1 span starts at 32 and the port 2 span at 1568, and
// each holds two function blocks with the IQN 256 bytes in: 32 + 256 = 288, 32 + 768 + 256 = 1056,
// 1568 + 256 = 1824, 1568 + 768 + 256 = 2592.
constexpr std::size_t kIqnFields[ISCSI_FUNCTION_BLOCKS] = {288, 1056, 1824, 2592};
// Same index as kIqnFields. The digit is the board MAC table entry the name is built from, 4 for
// the first two blocks and 5 for the last two, which is the choice iqn() makes with block < 2.
constexpr const char* kIqnSuffixes[ISCSI_FUNCTION_BLOCKS] = {"4", "4s", "5", "5s"};
constexpr char kSuccess[] = "Successful, please reboot for the change to take effect.";
constexpr char kDefaultsArea[] = "iSCSI Facotry Defaults";
constexpr char kParametersArea[] = "iSCSI Parameters";
constexpr char kControlBlockArea[] = "iSCSI Firmware Control Block";

// ---- the operations -------------------------------------------------------------------------

enum class Kind { defaults, parameters, rebuild };

// One operation under test together with the adapter it runs on by default. run_table pairs it
// with a list of Case rows, which can override the adapter but not the operation.
struct Member {
    const char* name;
    // A std::function and not a plain pointer, so that the rebuild, which takes no file, can be
    // given the same two-argument shape through a lambda.
    std::function<std::uint32_t(SDMDevice*, const char*)> call;
    std::uint16_t device_id;
    // Selects the data file in data_file, and in expect_xml decides whether status 201 counts as a
    // success.
    Kind kind;
    bool k4x;  // the K4X family's board layout and model text
};

const Member kK4xDefaults{"K4X factory defaults", UpdateAdapterIscsiFactoryDefaultsFromDatFile, kK4x, Kind::defaults,
                          true};
const Member kWennaDefaults{"Wenna factory defaults", UpdateWennaAdapterIscsiFactoryDefaultsFromDatFile, kWenna,
                            Kind::defaults, false};
const Member kK4xParameters{"K4X parameters", UpdateAdapterIscsiParametersFromDatFile, kK4x, Kind::parameters, true};
const Member kWennaParameters{"Wenna parameters", UpdateWennaAdapterIscsiParametersFromDatFile, kWenna,
                              Kind::parameters, false};
// The path is ignored, since the rebuild reads its record from flash. run_case still writes a data
// file for it, as data_file treats every kind but parameters as factory defaults.
const Member kRebuild{"control block rebuild",
                      [](SDMDevice* port, const char*) { return PopulateIscsiFwCtrBlkFromIscsiFactoryDefaults(port); },
                      kWenna, Kind::rebuild, false};

// The chip type of each converged row.
CoreYdqType chip_type_of(std::uint16_t device_id) {
    // run_case compares this with CoreGetYDQType before it makes the call, so a wrong host
    // description shows up as a setup failure and not as a puzzling status.
    switch (device_id) {
    case kK4x: return 17;
    case kWenna: return 21;
    case kDrusa: return 26;
    }
    return 0;
}

// ---- the areas ------------------------------------------------------------------------------

enum Area : unsigned { kDefaults = 1, kControlBlock = 2, kParameters = 4 };

// Ties an area's bit to its place in flash and to its snapshot file. The bits are separate powers
// of two, so Case::written can join them: kDefaults | kControlBlock is 3.
struct AreaPlace {
    Area area;
    Place place;
    const char* file;  // its content before the call, kept for the later process
};
// run_case walks this table to save each area and expect_regions walks it to check each one, so a
// row added here is covered on both sides. A new area also needs its own check in expect_regions,
// or a written area would pass with no comparison.
const AreaPlace kAreas[] = {
    {kDefaults, famhost::kIscsiFactoryDefaultsPlace, "defaults-before.bin"},
    {kControlBlock, famhost::kIscsiControlBlockPlace, "control-block-before.bin"},
    {kParameters, famhost::kIscsiParamsPlace, "parameters-before.bin"},
};
// The Wenna length is used for both families. That is enough for the before-and-after comparison,
// and board_mac picks the family's own table offset within these bytes.
constexpr Place kBoardPlace{BRDCFG_REGION, famhost::kBoardConfigStart, famhost::kWennaBoardConfigSize};

// Reads the simulated flash by address and takes no port and no region code. It therefore also
// works where a case has removed the region from the layout or changed its size.
Bytes flash_of(const std::string& serial, const Place& place) {
    return bksim::flash_read(serial, place.start, place.size);
}

// ---- one run of an operation -----------------------------------------------------------------

struct Call {
    // Gives the text builders the family, which decides the form of the model name.
    const Member* member;
    // Null in the "no device record" case. Nearly every text builder reads through this pointer,
    // so such a case may use say::not_found, which takes no Call, but not the texts that show a
    // host number or a model.
    SDMDevice* port;
    // The path handed to the operation. It is set even when no file exists there, because the
    // "Unable to open" text quotes it.
    std::string file;
    std::string serial;
};

std::string hba(const Call& r) { return std::to_string(r.port->DeviceNumber); }
// The model text held in the device record, turned into a string by field_text. It is used for
// both families in say::not_supported, and through model() for the adapters outside the K4X
// family.
std::string stored_model(const Call& r) {
    return std::string(morix::inventory::field_text(r.port->DeviceNodeProperty.Model));
}
// The K4X family names the adapter by its update model text, the others by
// the stored text.
std::string model(const Call& r) { return r.member->k4x ? model_of(r.port) : stored_model(r); }

// What a case expects printed, line by line.
using Lines = std::vector<std::string>;
using Said = std::function<Lines(const Call&)>;

namespace say {
// For host 1 and the control block this gives "Updating iSCSI Firmware Control Block of HBA 1 -
// <model>...". The model form depends on the member's family, not on the adapter the case runs on.
std::string progress(const Call& r, const char* area) {
    return "Updating " + std::string(area) + " of HBA " + hba(r) + " - " + model(r) + "...";
}
// Passes its own literal and not kDefaultsArea: the progress line and the write-failure line name
// this area differently, and expect_said compares the whole text.
std::string defaults_progress(const Call& r) { return progress(r, "iSCSI Factory Defaults"); }
std::string block_progress(const Call& r) { return progress(r, kControlBlockArea); }
std::string parameters_progress(const Call& r) { return progress(r, kParametersArea); }
std::string success() { return kSuccess; }
// Joins the head, the host number and the model, as in "Unable to retrieve firmware area data of
// this HBA 1 (<model>)!". The head must come without a trailing space, since the space before HBA
// is added here.
std::string of_hba(const Call& r, const std::string& head) { return head + " HBA " + hba(r) + " (" + model(r) + ")!"; }
std::string unreadable(const Call& r) { return of_hba(r, "Unable to retrieve firmware area data of this"); }
std::string disabled(const Call& r) { return of_hba(r, "Operation not supported or disabled with current"); }
std::string bad_signature(const Call& r) { return of_hba(r, "Invalid iSCSI factory default signature of"); }
std::string bad_record_sum(const Call& r) { return of_hba(r, "Incorrect iSCSI factory default checksums of"); }
// Uses the stored model even for the K4X family, the one family with a case for this text.
// Building it with of_hba would put the update model text there instead.
std::string not_supported(const Call& r) {
    return "Operation is not supported with current HBA " + hba(r) + " (" + stored_model(r) + ")!";
}
// A virtual port is named by its WWPN and not by host number and model, so this text cannot go
// through of_hba either.
std::string virtual_port(const Call& r) {
    return "Option is not available with virtual port HBA (" + wwpn_of(r.port) + ")!";
}
std::string cannot_open(const Call& r) { return "Unable to open file '" + r.file + "' for reading!"; }
std::string read_error(const Call& r) { return "Unable to read file " + r.file + " (Read error) !"; }
std::string corrupted(const Call& r) { return "Selected file (" + r.file + ") appears to be corrupted!"; }
std::string invalid(const Call& r) { return "Selected file has invalid data (" + r.file + ")!"; }
std::string bad_checksum(const Call& r) { return "Selected file has incorrect checksum (" + r.file + ")!"; }
std::string wrong_size(const Call& r) { return "Input file (" + r.file + ") has incorrect size!"; }
std::string no_memory() { return "Unable to allocate memory!"; }
std::string not_found() { return "Adapter not found!"; }
// A failed write with the driver's code and its text.
std::string write_failed(const Call& r, const char* area, SDStatusCode code) {
    // The area is the one the tool blames, which need not be the one that failed: the K4X
    // factory-defaults update reports a failed control block write under kDefaultsArea.
    return write_failed_text(area, hba(r), code);
}
}  // namespace say

// ---- what a case does -----------------------------------------------------------------------

enum class FileKind {
    good,        // the whole record (factory defaults) or region (parameters)
    short_one,   // factory defaults of 2700 bytes; parameters of the 2048-byte record only
    tiny,        // parameters of 64 bytes: a text shorter than the region
    other_ids,   // factory defaults made for another subsystem device
    past_image,  // one byte past the region's image
    missing,
};

// The data file of the case, made for the adapter's ids.
DataFile data_file(const Member& m, FileKind kind) {
    // The good and oversized files are sized from the regions' places, so that "one byte past"
    // stays exact if a place changes its size.
    const std::size_t defaults_region = famhost::kIscsiFactoryDefaultsPlace.size;
    const std::size_t parameters_region = famhost::kIscsiParamsPlace.size;
    // The parameters file carries no adapter ids. FileKind::other_ids therefore falls into the
    // default branch here and would give a good file.
    if (m.kind == Kind::parameters) {
        switch (kind) {
        // Covers the 2048-byte record but not the rest of the region. The parameters updates
        // answer it with 13, whereas a short factory-defaults file is accepted.
        case FileKind::short_one: return iscsitest::parameters_file(ISCSI_PARAMETERS_SIZE);
        case FileKind::tiny: return iscsitest::parameters_file(64);
        case FileKind::past_image: return iscsitest::parameters_file(parameters_region + 1);
        default: return iscsitest::parameters_file(parameters_region);
        }
    }
    // Factory defaults and the rebuild share this branch. FileKind::tiny has no row of its own
    // here and gives the good file, so it makes sense for parameters only.
    switch (kind) {
    // 2700 bytes end inside the 6176-byte record, after the start of the last IQN field at 2592.
    // The update must accept the file and leave 0xFF in the rest, which expect_defaults checks.
    case FileKind::short_one: return iscsitest::factory_defaults_file(kSubVendor, kSubSystem, 2700);
    case FileKind::other_ids: return iscsitest::factory_defaults_file(kSubVendor, kSubSystem + 1);
    // One byte more than the region can hold, a length that is refused with 15 for factory
    // defaults.
    case FileKind::past_image: return iscsitest::factory_defaults_file(kSubVendor, kSubSystem, defaults_region + 1);
    default: return iscsitest::factory_defaults_file(kSubVendor, kSubSystem);
    }
}

// One row of a table. The tables use designated initializers, which C++ requires in declaration
// order, so moving a field here breaks the rows that name it. The defaults describe a plain
// successful setup on host 1 in which nothing is expected to be written.
struct Case {
    const char* name;
    std::uint32_t status;
    // Evaluated after the call, in the same process, so it can use the port and path of this run.
    // An empty list means that the operation must print nothing at all.
    Said said;
    unsigned written = 0;                          // areas a later process finds written
    // Applied to the JSON before the host is built. The later process gets the same changed
    // description, so both see the same layout.
    std::function<void(json&)> host = {};          // the host description changed
    // Runs after the data file is written and before the areas are saved. A flash change made here
    // is thus part of the "before" state and is not taken for a write by the operation.
    std::function<void(const Call&)> before = {};  // in the case's process, before the call
    FileKind file = FileKind::good;
    // Zero means the member's own adapter. The family used for texts and layouts still comes from
    // the member.
    std::uint16_t device_id = 0;   // another adapter than the member's
    std::uint32_t port = 1;        // host number; 0 for no device record
    bool supported = true;         // the adapter in the tool's supported list
    // Checked against the driver journal of the call, which must then hold neither a flash read
    // nor a flash write.
    bool flash_untouched = false;  // refused before any flash read
    bool needs_allocator = false;  // a buffer that cannot be had
    bool xml = false;              // the report in XML
};

// ---- host changes and preparations ------------------------------------------------------------

using hostedit::add_virtual_port;
using hostedit::region_size;
using hostedit::regions_of;
using hostedit::without_region;

// The failure is in place from the first read on, so it already hits the test read inside the size
// query and the query itself fails. For a failure of the read that follows a good query, use
// after_query.
std::function<void(const Call&)> reads_fail(std::uint32_t region) {
    return [=](const Call& r) {
        bksim::inject_region_status(r.serial, static_cast<std::uint16_t>(region), kCbReadFlash, kDriverFailed, kAlways);
    };
}

// Only arms the wrapper. The failure starts when the operation asks for this region's size, so
// earlier reads of the region are not disturbed.
std::function<void(const Call&)> after_query(std::uint32_t region, AfterQuery then) {
    return [=](const Call& r) { g_armed = {region, then, r.serial}; };
}

// Aims at one region, so an update that writes two can succeed with the first and fail with the
// second. The failure comes from the driver callback, unlike answers(), which scripts the writer
// double.
std::function<void(const Call&)> writes_fail(std::uint32_t region) {
    return [=](const Call& r) {
        bksim::inject_region_status(r.serial, static_cast<std::uint16_t>(region), kCbWriteFlash, kDriverWriteFailed,
                                    kAlways);
    };
}

// Scripts one answer per write, in the order the writes are made. {kNotActivated, kDriverRefused}
// answers 0x6F with "not activated" and then refuses 0x69. With a single code, the second write
// gets the ordinary result.
std::function<void(const Call&)> answers(std::vector<SDStatusCode> codes) {
    return [=](const Call&) {
        for (const SDStatusCode code : codes) sdregion::ex2().script({code});
    };
}

// One byte of the board configuration changed: its checksum no longer holds.
void corrupt_board(const Call& r) {
    // Changes a byte 100 bytes into the board configuration. The change is made before the
    // snapshot, so the later check that the board is only read compares with the changed image.
    const std::uint64_t at = famhost::kBoardConfigStart + 100;
    Bytes byte = bksim::flash_read(r.serial, at, 1);
    // XOR with a nonzero value changes the byte whatever it held: 0x00 becomes 0x5A and 0xFF
    // becomes 0xA5. Storing a fixed value could leave it as it was.
    byte[0] ^= 0x5A;
    bksim::flash_write(r.serial, at, byte);
}

// The factory-defaults record in flash changed by `edit`, its checksum made
// to fit again when `fix_checksum`.
std::function<void(const Call&)> edit_record(std::function<void(Bytes&)> edit, bool fix_checksum = true) {
    // Works on the whole record in memory and writes it back in one go. With fix_checksum a case
    // can break one property and still pass the checksum test, so the status it sees comes from
    // that property alone.
    return [=](const Call& r) {
        const std::uint32_t start = famhost::kIscsiFactoryDefaultsPlace.start;
        Bytes record = bksim::flash_read(r.serial, start, kRecord);
        edit(record);
        if (fix_checksum) {
            // The checksum field is cleared first so that its old value does not enter the sum.
            // The negated sum then makes the total wrap to zero: if the other words add up to
            // 0x10, the field becomes 0xFFFFFFF0, and the two together give 0 in 32 bits.
            le::store32(record.data() + 4, 0);
            le::store32(record.data() + 4, 0u - word_sum(record, 0, kRecord));
        }
        bksim::flash_write(r.serial, start, record);
    };
}

// ---- what a later process finds -------------------------------------------------------------

// The MAC of the board's table entry in address order (the table keeps it
// last octet first).
std::array<std::uint8_t, 6> board_mac(const Bytes& board, bool k4x, unsigned entry) {
    // The two families keep the MAC table at different offsets but share the entry size. Within an
    // entry the first six bytes are read backwards: octet 0 comes from at + 5 and octet 5 from at
    // + 0.
    const std::size_t at = (k4x ? BRDCFG_K4X_MAC_TABLE : BRDCFG_WENNA_MAC_TABLE) + entry * BRDCFG_MAC_ENTRY_SIZE;
    std::array<std::uint8_t, 6> mac{};
    // at() checks the bounds, so a table offset outside the saved board bytes throws instead of
    // yielding stray values.
    for (std::size_t octet = 0; octet < mac.size(); ++octet) mac[octet] = board.at(at + 5 - octet);
    return mac;
}

// Builds the name the updates are expected to write, worked out here from the board bytes and not
// taken from the tool. With the MAC 00:11:22:33:44:55 in entry 5, block 2 ends in "001122334455.5"
// and block 3 in "001122334455.5s".
std::string iqn(const Bytes& board, bool k4x, std::size_t block) {
    std::string text = "iqn.2000-04.com.brenik:cna.";
    // Room for two hex digits and the terminator that snprintf writes after them.
    char pair[3];
    // Blocks 0 and 1 take table entry 4, blocks 2 and 3 take entry 5. The same two entries supply
    // the MACs in expect_parameters.
    for (const std::uint8_t octet : board_mac(board, k4x, block < 2 ? 4 : 5)) {
        std::snprintf(pair, sizeof pair, "%02x", octet);
        text += pair;
    }
    return text + "." + kIqnSuffixes[block];
}

// The end of each field is exclusive: 287 is outside the first field, 288 is inside, and 288 +
// ISCSI_IQN_FIELD_SIZE is outside again.
bool in_iqn_field(std::size_t at) {
    return std::any_of(std::begin(kIqnFields), std::end(kIqnFields),
                       [&](std::size_t field) { return at >= field && at < field + ISCSI_IQN_FIELD_SIZE; });
}

// The factory defaults: the file's bytes, 0xFF past them, the board's IQNs
// and a checksum that holds.
void expect_defaults(const Bytes& region, const Bytes& file, const Bytes& board, bool k4x) {
    // Everything below indexes up to the end of the record. The assertion leaves this function, so
    // a short region is reported once and not read past its end.
    ASSERT_GE(region.size(), kRecord);
    for (std::size_t i = 0; i < region.size(); ++i) {
        // The checksum at bytes 4 to 7 and the IQN fields are filled in by the update and differ
        // from the file. They are skipped here and checked on their own below.
        if ((i >= 4 && i < 8) || in_iqn_field(i)) continue;
        // Past the end of the file erased flash is expected, inside the record as well as after
        // it. For the 2700-byte file, byte 2699 must come from the file and byte 2700 must be
        // 0xFF.
        const std::uint8_t want = i < file.size() ? file[i] : 0xFF;
        if (region[i] != want) {
            ADD_FAILURE() << "factory defaults byte " << i << ": " << int{region[i]} << ", not " << int{want};
            // Stops at the first difference, since a shifted image would otherwise report
            // thousands of bytes.
            return;
        }
    }
    for (std::size_t n = 0; n < ISCSI_FUNCTION_BLOCKS; ++n) {
        std::string want = iqn(board, k4x, n);
        // Padded with zeros to the full field, so bytes of the file's own name left behind a
        // shorter new one are caught as well.
        want.resize(ISCSI_IQN_FIELD_SIZE, '\0');
        EXPECT_EQ(std::string(region.begin() + static_cast<std::ptrdiff_t>(kIqnFields[n]),
                              region.begin() + static_cast<std::ptrdiff_t>(kIqnFields[n] + ISCSI_IQN_FIELD_SIZE)),
                  want)
            << "IQN " << n;
    }
    // The checksum spans the record and not the region, so the length is kRecord even where the
    // region is longer.
    EXPECT_EQ(ValidateIscsiFactoryDefaultsChecksum(region.data(), kRecord), 0u);
}

// The control block: the record's port 1 blocks at 0, its port 2 blocks at
// 32768, 0xFF elsewhere.
void expect_control_block(const Bytes& block, const Bytes& record) {
    // The port 2 span ends at 34,304, which is 32,768 + 1,536. A smaller region could not hold
    // both spans, and the loop would then pass without having looked at all of port 2.
    ASSERT_GE(block.size(), ISCSI_CONTROL_BLOCK_MIN_SIZE);
    for (std::size_t i = 0; i < block.size(); ++i) {
        std::uint8_t want = 0xFF;
        // The record's 32-byte header is not copied: block byte 0 is record byte 32.
        if (i < ISCSI_PORT_CONTROL_BLOCK_SIZE) want = record.at(32 + i);
        // Block byte 32,768 is record byte 1568, and the last one, 34,303, is 1568 + 1535 = 3103.
        // The gap between the two spans keeps the 0xFF set above.
        if (i >= ISCSI_PORT2_CONTROL_BLOCK_OFFSET && i < ISCSI_CONTROL_BLOCK_MIN_SIZE)
            want = record.at(1568 + i - ISCSI_PORT2_CONTROL_BLOCK_OFFSET);
        if (block[i] != want) {
            ADD_FAILURE() << "control block byte " << i << ": " << int{block[i]} << ", not " << int{want};
            return;
        }
    }
}

// The parameters: the file's bytes with the board's MACs at 464 and 1488 and
// a checksum that holds.
void expect_parameters(const Bytes& region, const Bytes& file, const Bytes& board, bool k4x) {
    // The good parameters file is as long as the region, and the loop below indexes both with one
    // counter, so unequal sizes must stop the check here.
    ASSERT_EQ(region.size(), file.size());
    Bytes want = file;
    // Table entries 4 and 5 of the board, the same that give the IQNs of ports 1 and 2 in the
    // factory defaults.
    const auto port1 = board_mac(board, k4x, 4);
    const auto port2 = board_mac(board, k4x, 5);
    std::copy(port1.begin(), port1.end(), want.begin() + 464);
    std::copy(port2.begin(), port2.end(), want.begin() + 1488);
    for (std::size_t i = 0; i < region.size(); ++i) {
        // The last two bytes of the 2048-byte record hold the checksum, which the update computes
        // again after placing the MACs. They are covered by the validation below and not by the
        // file's bytes.
        if (i == 2046 || i == 2047) continue;
        if (region[i] != want[i]) {
            ADD_FAILURE() << "parameters byte " << i << ": " << int{region[i]} << ", not " << int{want[i]};
            return;
        }
    }
    // Covers the 2048-byte record only. What the region holds after it has already been compared
    // with the file in the loop.
    EXPECT_EQ(ValidateIscsiParametersChecksum(region.data(), ISCSI_PARAMETERS_SIZE), 0u);
}

// Runs in a process of its own after the operation's has ended. Nothing kept in memory carries
// over, so it relies on the simulated flash and on the scratch files run_case left.
void expect_regions(const Member& m, const Case& c, const std::string& serial) {
    SDMDevice* port = first_port();
    ASSERT_NE(port, nullptr);
    // Checked for each case, failed or successful. The same bytes then supply the MACs for the
    // expected values.
    const Bytes board = flash_of(serial, kBoardPlace);
    EXPECT_TRUE(board == file_bytes(scratch_path("board-before.bin"))) << "the board configuration is only read";
    // run_case writes this file in each case, even where the data file itself is missing, so it
    // can be read without a test.
    const Bytes file = file_bytes(scratch_path("data-bytes.bin"));
    const bool k4x = m.k4x;
    for (const AreaPlace& a : kAreas) {
        SCOPED_TRACE(a.file);
        // An area the case does not list must match its snapshot over its whole place. A refused
        // or failed update that left a partial write is caught here.
        if ((c.written & a.area) == 0) {
            EXPECT_TRUE(flash_of(serial, a.place) == file_bytes(scratch_path(a.file))) << "not written";
            continue;
        }
        // Read by region code through the port, so the length follows the host's layout, for
        // instance a control block region cut to 34,304 bytes. flash_of would return the fixed
        // length of the place.
        const Bytes now = region_bytes(port, a.place.code);
        if (a.area == kDefaults) expect_defaults(now, file, board, k4x);
        if (a.area == kParameters) expect_parameters(now, file, board, k4x);
        // The control block is compared with the factory defaults now in flash and not with the
        // data file. After an update these already hold the board's IQNs, and for the rebuild they
        // include whatever edit_record changed.
        if (a.area == kControlBlock) expect_control_block(now, flash_of(serial, famhost::kIscsiFactoryDefaultsPlace));
    }
}

// ---- the runner -----------------------------------------------------------------------------

void expect_said(const std::string& printed, const Lines& lines) {
    // Each expected line ends in a newline and the match is exact, so an extra line fails the
    // case, as does any output where the list is empty.
    std::string want;
    for (const std::string& line : lines) want += line + "\n";
    EXPECT_EQ(printed, want);
}

// The XML report of the same outcome: nothing for an outcome that reports
// nothing; a success record (status 0, reboot flag) for 0, and for 201 where
// the member reports it like 0; else status 1 with the last message.
void expect_xml(const std::string& xml, const Member& m, const Case& c, const Lines& lines) {
    // Progress lines stay in the expected list, as the same list serves console and XML cases. In
    // XML mode they must be absent, and only the last line matters below.
    EXPECT_EQ(xml.find("Updating"), std::string::npos) << "no progress lines in XML mode\n" << xml;
    if (lines.empty()) {
        EXPECT_EQ(xml, "");
        return;
    }
    // Status 201 depends on the operation. For K4X parameters it gives a success record. For K4X
    // factory defaults it gives <Status> 1, with the last console line, the "Successful, please
    // reboot" text, as its ErrorMsg.
    const bool success = c.status == 0 || (c.status == 201 && m.kind == Kind::parameters);
    const std::string tail = success ? "    <Status> 0 </Status>\n    <Reboot> 1 </Reboot>\n</Brenik>"
                                     : "    <Status> 1 </Status>\n    <ErrorMsg> " + lines.back() +
                                           " </ErrorMsg>\n    <Reboot> 0 </Reboot>\n</Brenik>";
    // Only the end of the report is compared, so the elements before it are free to vary. After
    // the closing tag nothing but newlines may follow.
    const std::size_t at = xml.find(tail);
    EXPECT_TRUE(at != std::string::npos && xml.find_first_not_of('\n', at + tail.size()) == std::string::npos)
        << xml << "\n-- expected at its end --\n"
        << tail;
    // The first and the last match being the same position means that there is one status element.
    // An operation that reported twice, say for each of its two writes, would fail here.
    EXPECT_EQ(xml.find("<Status>"), xml.rfind("<Status>")) << "one status record\n" << xml;
}

// The journal also records other driver callbacks. Those are allowed in a case refused early, so
// only the two flash callbacks count.
bool reads_or_writes_flash(const std::vector<bksim::JournalEntry>& journal) {
    return std::any_of(journal.begin(), journal.end(), [](const bksim::JournalEntry& e) {
        return e.callback_id == kCbReadFlash || e.callback_id == kCbWriteFlash;
    });
}

// Runs one row in three steps: build the host, make the call in its own process with snapshots
// taken first, then check flash from a later process. The status and the text are judged in the
// first process, the regions in the second.
void run_case(const Member& m, const Case& c) {
    SCOPED_TRACE(std::string(m.name) + ": " + c.name);
    if (c.needs_allocator && !FAILING_ALLOCATOR) return;  // the sanitizer keeps its own allocator
    // The serial and the host description must come from the same id, because flash access and
    // injections are addressed by serial.
    const std::uint16_t device_id = c.device_id != 0 ? c.device_id : m.device_id;
    const std::string serial = famhost::config_table_serial(device_id);
    json host = famhost::config_table_description(device_id, kSubSystem);
    if (c.host) c.host(host);
    const auto body = [&] {
        // Drops answers and records left in the writer double. It must come before c.before, which
        // may script new answers.
        sdregion::ex2().clear();
        Call r{&m, c.port == 0 ? nullptr : fvtest::port_of(c.port), scratch_path("iscsi-update.dat"), serial};
        if (c.port != 0) {
            ASSERT_NE(r.port, nullptr);
            // The chip type is checked for physical ports only, since the virtual port is refused
            // for being virtual.
            if (c.port != kVirtualHost) {
                ASSERT_EQ(CoreGetYDQType(r.port), chip_type_of(device_id));
            }
        }
        // An earlier case may have left its file at this same path. Without the removal, the
        // "missing data file" case would find it and go on to update.
        std::filesystem::remove(r.file);
        const DataFile data = data_file(m, c.file);
        if (c.file != FileKind::missing) write_file(r.file, data.text);
        // The binary form of the data, saved for the later process. The operation itself reads the
        // text form written above.
        write_bytes(scratch_path("data-bytes.bin"), data.bytes);
        // Must stay ahead of the snapshots: corrupt_board and edit_record change flash on purpose,
        // and the comparison in expect_regions has to start from the changed state.
        if (c.before) c.before(r);
        for (const AreaPlace& a : kAreas) write_bytes(scratch_path(a.file), flash_of(serial, a.place));
        write_bytes(scratch_path("board-before.bin"), flash_of(serial, kBoardPlace));

        // A start value that makes a call which never set the status visible as 65535 instead of
        // as a success.
        std::uint32_t status = 0xFFFF;
        // The output mode is a global of the tool, so it is set around the call and put back to 0
        // directly after it.
        bXmlOutPut = c.xml ? 1 : 0;
        // Started last, so that the journal covers the operation and not the preparations above.
        bksim::start_journal();
        // Captures what the call prints. The call runs under the test clock, and the seconds it
        // measures are not used.
        const std::string printed = fvtest::printed(
            [&] { brenik::testing::seconds_with_clock([&] { status = m.call(r.port, r.file.c_str()); }); });
        const auto journal = bksim::stop_journal();
        bXmlOutPut = 0;
        // Failures are lifted before the expectations are worked out, because these call back into
        // the libraries and allocate memory themselves. g_armed is cleared too, as an operation
        // that stopped early may never have made the armed query.
        bksim::clear_injections();
        g_armed = {};
        failalloc::fail_size = 0;

        EXPECT_EQ(status, c.status);
        // Built after the call from the same Call, so host numbers, models and paths are those of
        // this run.
        const Lines lines = c.said(r);
        if (c.xml)
            expect_xml(printed, m, c, lines);
        else
            expect_said(printed, lines);
        if (c.flash_untouched) {
            EXPECT_FALSE(reads_or_writes_flash(journal)) << "refused before the flash is read";
        }
        // Each write the double recorded must have passed options 0. With no writes recorded the
        // loop has nothing to check, which suits the refused cases.
        for (const SD_UINT16 word : sdregion::ex2().reset_words()) {
            EXPECT_EQ(word, 0u) << "written with options 0";
        }
    };
    // The supported list is the only difference between the two hosts. K4X refuses an unlisted
    // adapter with 7, while the Wenna factory defaults accept it.
    if (c.supported)
        fvtest::on_supported_host(host, body);
    else
        fvtest::on_host(host, body);
    // Also done when the operation failed, as most rows claim that nothing was written, and that
    // can only be seen here.
    fvtest::in_later_process(host, [&] { expect_regions(m, c, serial); });
}

// A failing row does not end the table: run_case reports and returns, and its trace names the
// operation and the case.
void run_table(const Member& m, const std::vector<Case>& cases) {
    for (const Case& c : cases) run_case(m, c);
}

// ---- the cases every update shares ------------------------------------------------------------

Lines nothing(const Call&) { return {}; }

// Admission, the data file's open and the decided short regions: the same
// in every update, but for the texts' model form.
std::vector<Case> admission_cases(std::uint16_t other_family, bool k4x) {
    // The rows that refuse before flash is read set flash_untouched. The short board configuration
    // does not, because the size has to be queried first. Its limit depends on the family, so k4x
    // must match the member the rows are run with.
    std::vector<Case> cases = {
        {.name = "no device record",
         .status = 8,
         .said = [](const Call&) { return Lines{say::not_found()}; },
         .port = 0,
         .flash_untouched = true},
        {.name = "virtual port",
         .status = 286,
         .said = [](const Call& r) { return Lines{say::virtual_port(r)}; },
         .host = add_virtual_port,
         .port = kVirtualHost,
         .flash_untouched = true},
        {.name = "chip type of the other family",
         .status = 121,
         .said = [](const Call& r) { return Lines{say::disabled(r)}; },
         .device_id = other_family,
         .flash_untouched = true},
        {.name = "missing data file",
         .status = 1,
         .said = [](const Call& r) { return Lines{say::cannot_open(r)}; },
         .file = FileKind::missing,
         .flash_untouched = true},
        {.name = "board configuration one byte short of the family's image",
         .status = 36,
         .said = [](const Call& r) { return Lines{say::unreadable(r)}; },
         .host = region_size(BRDCFG_REGION, (k4x ? BRDCFG_K4X_IMAGE_SIZE : BRDCFG_WENNA_IMAGE_SIZE) - 1)},
    };
    // Only the K4X family asks whether the adapter is supported.
    if (k4x)
        cases.push_back({.name = "adapter not supported",
                         .status = 7,
                         .said = [](const Call& r) { return Lines{say::not_supported(r)}; },
                         .supported = false,
                         .flash_untouched = true});
    // Returned by value, so each test appends its own rows to a fresh list.
    return cases;
}

// ---- factory defaults -------------------------------------------------------------------------

TEST(IscsiFactoryDefaultsUpdate, K4X) {
    // K4X writes two regions but prints one progress line and one success line. The control block
    // shows up only in .written.
    const auto written = [](const Call& r) { return Lines{say::defaults_progress(r), say::success()}; };
    // A Wenna adapter is the foreign one here, refused with 121 by the K4X entry point.
    std::vector<Case> cases = admission_cases(kWenna, true);
    // Failures before the file is read mostly print nothing, while those after it have a message.
    // A control block region that is too short is found before the first write, so nothing is
    // written and no progress line appears. The last write decides the status: 201 followed by a
    // plain success gives 0, and 201 for both gives 201.
    const std::vector<Case> more = {
        {.name = "good file", .status = 0, .said = written, .written = kDefaults | kControlBlock},
        {.name = "file shorter than the record",
         .status = 0,
         .said = written,
         .written = kDefaults | kControlBlock,
         .file = FileKind::short_one},
        {.name = "good file, XML", .status = 0, .said = written, .written = kDefaults | kControlBlock, .xml = true},
        {.name = "made for another subsystem device",
         .status = 13,
         .said = [](const Call& r) { return Lines{say::corrupted(r)}; },
         .file = FileKind::other_ids},
        {.name = "made for another subsystem device, XML",
         .status = 13,
         .said = [](const Call& r) { return Lines{say::corrupted(r)}; },
         .file = FileKind::other_ids,
         .xml = true},
        {.name = "file one byte past the region",
         .status = 15,
         .said = [](const Call& r) { return Lines{say::invalid(r)}; },
         .file = FileKind::past_image},
        {.name = "board checksum wrong", .status = 14, .said = nothing, .before = corrupt_board},
        {.name = "factory defaults region of 6175 bytes",
         .status = 36,
         .said = [](const Call& r) { return Lines{say::unreadable(r)}; },
         .host = region_size(ISCSI_FACTORY_DEFAULTS_REGION, kRecord - 1)},
        {.name = "control block region too short for port 2",
         .status = ISCSI_FACTORY_DEFAULTS_WRITE_FAILED,
         .said = [](const Call& r) { return Lines{say::write_failed(r, kDefaultsArea, SD_ERR_NONE)}; },
         .host = region_size(ISCSI_FW_CONTROL_BLOCK_REGION, ISCSI_CONTROL_BLOCK_MIN_SIZE - 1)},
        // Early failures: no message.
        {.name = "size query of 0x71 fails", .status = 36, .said = nothing, .before = reads_fail(BRDCFG_REGION)},
        {.name = "0x71 not in the layout",
         .status = REGION_NOT_IN_LAYOUT,
         .said = nothing,
         .host = without_region(BRDCFG_REGION)},
        {.name = "no memory for the board configuration",
         .status = 115,
         .said = nothing,
         .before = after_query(BRDCFG_REGION, AfterQuery::no_memory),
         .needs_allocator = true},
        {.name = "read of 0x71 fails",
         .status = kRegionReadFailed,
         .said = [](const Call& r) { return Lines{say::unreadable(r)}; },
         .before = after_query(BRDCFG_REGION, AfterQuery::read_fails)},
        {.name = "size query of 0x6F fails",
         .status = 36,
         .said = nothing,
         .before = reads_fail(ISCSI_FACTORY_DEFAULTS_REGION)},
        {.name = "0x6F not in the layout",
         .status = REGION_NOT_IN_LAYOUT,
         .said = nothing,
         .host = without_region(ISCSI_FACTORY_DEFAULTS_REGION)},
        {.name = "no memory for the factory defaults image",
         .status = 115,
         .said = nothing,
         .before = after_query(ISCSI_FACTORY_DEFAULTS_REGION, AfterQuery::no_memory),
         .needs_allocator = true},
        // After the file: through the message table.
        {.name = "size query of 0x69 fails",
         .status = 36,
         .said = [](const Call& r) { return Lines{say::read_error(r)}; },
         .before = reads_fail(ISCSI_FW_CONTROL_BLOCK_REGION)},
        {.name = "no memory for the control block image",
         .status = 115,
         .said = [](const Call&) { return Lines{say::no_memory()}; },
         .before = after_query(ISCSI_FW_CONTROL_BLOCK_REGION, AfterQuery::no_memory),
         .needs_allocator = true},
        // The driver's answers: the last write made decides.
        {.name = "0x6F not activated, 0x69 written",
         .status = 0,
         .said = written,
         .written = kDefaults | kControlBlock,
         .before = answers({kNotActivated})},
        {.name = "both not activated",
         .status = 201,
         .said = written,
         .written = kDefaults | kControlBlock,
         .before = answers({kNotActivated, kNotActivated})},
        {.name = "both not activated, XML",
         .status = 201,
         .said = written,
         .written = kDefaults | kControlBlock,
         .before = answers({kNotActivated, kNotActivated}),
         .xml = true},
        {.name = "factory defaults write refused",
         .status = ISCSI_FACTORY_DEFAULTS_WRITE_FAILED,
         .said =
             [](const Call& r) {
                 // The first write is refused, so the update stops there. .written stays 0, which
                 // also proves that the control block was not touched.
                 return Lines{say::defaults_progress(r), say::write_failed(r, kDefaultsArea, kDriverRefused)};
             },
         .before = answers({kDriverRefused})},
        {.name = "control block write fails after the factory defaults",
         .status = ISCSI_FACTORY_DEFAULTS_WRITE_FAILED,
         .said =
             [](const Call& r) {
                 // The factory defaults are already in flash when the second write fails, and they
                 // stay there. Status and text still name the factory defaults, as K4X has no
                 // separate report for the control block.
                 return Lines{say::defaults_progress(r), say::write_failed(r, kDefaultsArea, kWriteFailed)};
             },
         .written = kDefaults,
         .before = writes_fail(ISCSI_FW_CONTROL_BLOCK_REGION)},
    };
    // The shared rows run first. Each row prepares its own host, so the order carries no meaning.
    cases.insert(cases.end(), more.begin(), more.end());
    run_table(kK4xDefaults, cases);
}

// Differs from K4X in what is reported: early failures have a message, the control block has its
// own progress line and status, and "not activated" counts as success.
TEST(IscsiFactoryDefaultsUpdate, Wenna) {
    const auto written = [](const Call& r) {
        // Two pairs of lines, one per region. A failure in the second region therefore follows a
        // success line for the first.
        return Lines{say::defaults_progress(r), say::success(), say::block_progress(r), say::success()};
    };
    const auto unreadable = [](const Call& r) { return Lines{say::unreadable(r)}; };
    const auto read_error = [](const Call& r) { return Lines{say::read_error(r)}; };
    // Passing false leaves out the "adapter not supported" row. The list below has its
    // counterpart, where an unlisted adapter is updated normally.
    std::vector<Case> cases = admission_cases(kK4x, false);
    // A region that is absent or whose size query fails gives 36, but a failed read of 0x71 keeps
    // its own 37 and gets the "Read error" text. The 34,304-byte region is the smallest that fits,
    // and one byte less is refused before either write.
    const std::vector<Case> more = {
        {.name = "good file", .status = 0, .said = written, .written = kDefaults | kControlBlock},
        {.name = "good file on the Drusa port",
         .status = 0,
         .said = written,
         .written = kDefaults | kControlBlock,
         .device_id = kDrusa},
        {.name = "good file, adapter not in the supported list",
         .status = 0,
         .said = written,
         .written = kDefaults | kControlBlock,
         .supported = false},
        {.name = "file shorter than the record",
         .status = 0,
         .said = written,
         .written = kDefaults | kControlBlock,
         .file = FileKind::short_one},
        {.name = "good file, XML", .status = 0, .said = written, .written = kDefaults | kControlBlock, .xml = true},
        {.name = "control block region of exactly 34,304 bytes",
         .status = 0,
         .said = written,
         .written = kDefaults | kControlBlock,
         .host = region_size(ISCSI_FW_CONTROL_BLOCK_REGION, ISCSI_CONTROL_BLOCK_MIN_SIZE)},
        {.name = "made for another subsystem device",
         .status = 13,
         .said = [](const Call& r) { return Lines{say::corrupted(r)}; },
         .file = FileKind::other_ids},
        {.name = "file one byte past the region",
         .status = 15,
         .said = [](const Call& r) { return Lines{say::invalid(r)}; },
         .file = FileKind::past_image},
        {.name = "board checksum wrong",
         .status = 14,
         .said = [](const Call& r) { return Lines{say::bad_checksum(r)}; },
         .before = corrupt_board},
        {.name = "factory defaults region of 6175 bytes",
         .status = 36,
         .said = unreadable,
         .host = region_size(ISCSI_FACTORY_DEFAULTS_REGION, kRecord - 1)},
        {.name = "control block region too short for port 2",
         .status = ISCSI_CONTROL_BLOCK_WRITE_FAILED,
         .said = [](const Call& r) { return Lines{say::write_failed(r, kControlBlockArea, SD_ERR_NONE)}; },
         .host = region_size(ISCSI_FW_CONTROL_BLOCK_REGION, ISCSI_CONTROL_BLOCK_MIN_SIZE - 1)},
        // Early failures: region failures become 36, all through the message table.
        {.name = "size query of 0x71 fails", .status = 36, .said = unreadable, .before = reads_fail(BRDCFG_REGION)},
        {.name = "0x71 not in the layout", .status = 36, .said = unreadable, .host = without_region(BRDCFG_REGION)},
        {.name = "no memory for the board configuration",
         .status = 115,
         .said = [](const Call&) { return Lines{say::no_memory()}; },
         .before = after_query(BRDCFG_REGION, AfterQuery::no_memory),
         .needs_allocator = true},
        {.name = "read of 0x71 fails",
         .status = kRegionReadFailed,
         .said = read_error,
         .before = after_query(BRDCFG_REGION, AfterQuery::read_fails)},
        {.name = "read of 0x71 fails, XML",
         .status = kRegionReadFailed,
         .said = read_error,
         .before = after_query(BRDCFG_REGION, AfterQuery::read_fails),
         .xml = true},
        {.name = "size query of 0x6F fails",
         .status = 36,
         .said = unreadable,
         .before = reads_fail(ISCSI_FACTORY_DEFAULTS_REGION)},
        {.name = "0x6F not in the layout",
         .status = 36,
         .said = unreadable,
         .host = without_region(ISCSI_FACTORY_DEFAULTS_REGION)},
        {.name = "no memory for the factory defaults image",
         .status = 115,
         .said = [](const Call&) { return Lines{say::no_memory()}; },
         .before = after_query(ISCSI_FACTORY_DEFAULTS_REGION, AfterQuery::no_memory),
         .needs_allocator = true},
        {.name = "size query of 0x69 fails",
         .status = 36,
         .said = unreadable,
         .before = reads_fail(ISCSI_FW_CONTROL_BLOCK_REGION)},
        // The driver's answers: 0x20000100 is success.
        {.name = "0x6F not activated",
         .status = 0,
         .said = written,
         .written = kDefaults | kControlBlock,
         .before = answers({kNotActivated})},
        {.name = "both not activated",
         .status = 0,
         .said = written,
         .written = kDefaults | kControlBlock,
         .before = answers({kNotActivated, kNotActivated})},
        {.name = "factory defaults write refused",
         .status = ISCSI_FACTORY_DEFAULTS_WRITE_FAILED,
         .said =
             [](const Call& r) {
                 // No success line and no control block progress: a refused first write ends the
                 // update before the second region.
                 return Lines{say::defaults_progress(r), say::write_failed(r, kDefaultsArea, kDriverRefused)};
             },
         .before = answers({kDriverRefused})},
        {.name = "control block write refused after the factory defaults",
         .status = ISCSI_CONTROL_BLOCK_WRITE_FAILED,
         .said =
             [](const Call& r) {
                 // The first write answered "not activated", which counts as success, so its
                 // success line is printed and the new factory defaults stay in flash. Only the
                 // control block is reported as failed.
                 return Lines{say::defaults_progress(r), say::success(), say::block_progress(r),
                              say::write_failed(r, kControlBlockArea, kDriverRefused)};
             },
         .written = kDefaults,
         .before = answers({kNotActivated, kDriverRefused})},
        {.name = "control block write fails in the driver",
         .status = ISCSI_CONTROL_BLOCK_WRITE_FAILED,
         .said =
             [](const Call& r) {
                 // Same outcome as the refused write above, but the failure comes from the driver
                 // callback for 0x69, so the text shows the library's code 0x20000074 and not the
                 // scripted one.
                 return Lines{say::defaults_progress(r), say::success(), say::block_progress(r),
                              say::write_failed(r, kControlBlockArea, kWriteFailed)};
             },
         .written = kDefaults,
         .before = writes_fail(ISCSI_FW_CONTROL_BLOCK_REGION)},
    };
    cases.insert(cases.end(), more.begin(), more.end());
    run_table(kWennaDefaults, cases);
}

// ---- parameters -------------------------------------------------------------------------------

TEST(IscsiParametersUpdate, K4X) {
    const auto written = [](const Call& r) { return Lines{say::parameters_progress(r), say::success()}; };
    // The shared rows also include the unsupported adapter here, as this family asks for it in
    // both of its updates.
    std::vector<Case> cases = admission_cases(kWenna, true);
    // A text shorter than the region gives 6. A file that passes that test but has the wrong
    // number of bytes gives 13, both for the 2048-byte record and for one byte too many. The
    // factory-defaults update answers the oversized file with 15 instead.
    const std::vector<Case> more = {
        {.name = "good file", .status = 0, .said = written, .written = kParameters},
        {.name = "file text shorter than the region",
         .status = 6,
         .said = [](const Call& r) { return Lines{say::wrong_size(r)}; },
         .file = FileKind::tiny},
        {.name = "file of the record only",
         .status = 13,
         .said = [](const Call& r) { return Lines{say::corrupted(r)}; },
         .file = FileKind::short_one},
        {.name = "file one byte past the region",
         .status = 13,
         .said = [](const Call& r) { return Lines{say::corrupted(r)}; },
         .file = FileKind::past_image},
        {.name = "board checksum wrong", .status = 14, .said = nothing, .before = corrupt_board},
        {.name = "parameters region of 2047 bytes",
         .status = 36,
         .said = [](const Call& r) { return Lines{say::unreadable(r)}; },
         .host = region_size(ISCSI_PARAMETERS_REGION, ISCSI_PARAMETERS_SIZE - 1)},
        {.name = "size query of 0x71 fails", .status = 36, .said = nothing, .before = reads_fail(BRDCFG_REGION)},
        {.name = "size query of 0x71 fails, XML",
         .status = 36,
         .said = nothing,
         .before = reads_fail(BRDCFG_REGION),
         .xml = true},
        {.name = "no memory for the board configuration",
         .status = 115,
         .said = nothing,
         .before = after_query(BRDCFG_REGION, AfterQuery::no_memory),
         .needs_allocator = true},
        {.name = "read of 0x71 fails",
         .status = kRegionReadFailed,
         .said = [](const Call& r) { return Lines{say::unreadable(r)}; },
         .before = after_query(BRDCFG_REGION, AfterQuery::read_fails)},
        {.name = "size query of 0x65 fails",
         .status = 36,
         .said = nothing,
         .before = reads_fail(ISCSI_PARAMETERS_REGION)},
        {.name = "0x65 not in the layout",
         .status = REGION_NOT_IN_LAYOUT,
         .said = nothing,
         .host = without_region(ISCSI_PARAMETERS_REGION)},
        {.name = "no memory for the parameters image",
         .status = 115,
         .said = nothing,
         .before = after_query(ISCSI_PARAMETERS_REGION, AfterQuery::no_memory),
         .needs_allocator = true},
        {.name = "not activated",
         .status = 201,
         .said = written,
         .written = kParameters,
         .before = answers({kNotActivated})},
        {.name = "not activated, XML",
         .status = 201,
         .said = written,
         .written = kParameters,
         .before = answers({kNotActivated}),
         .xml = true},
        {.name = "write refused",
         .status = ISCSI_PARAMETERS_WRITE_FAILED,
         .said =
             [](const Call& r) {
                 // The parameters are written once, so a refusal leaves the region as it was and
                 // .written stays 0.
                 return Lines{say::parameters_progress(r), say::write_failed(r, kParametersArea, kDriverRefused)};
             },
         .before = answers({kDriverRefused})},
        {.name = "virtual port, XML",
         .status = 286,
         .said = [](const Call& r) { return Lines{say::virtual_port(r)}; },
         .host = add_virtual_port,
         .port = kVirtualHost,
         .xml = true},
    };
    cases.insert(cases.end(), more.begin(), more.end());
    run_table(kK4xParameters, cases);
}

TEST(IscsiParametersUpdate, Wenna) {
    // Same lines as for K4X; the two families differ in their failures and in how "not activated"
    // is returned, 0 here and 201 there.
    const auto written = [](const Call& r) { return Lines{say::parameters_progress(r), say::success()}; };
    const auto unreadable = [](const Call& r) { return Lines{say::unreadable(r)}; };
    const auto read_error = [](const Call& r) { return Lines{say::read_error(r)}; };
    std::vector<Case> cases = admission_cases(kK4x, false);
    // The text depends on which region failed. A region absent from the layout keeps its own
    // status in both cases, but for 0x71 the text is "Unable to retrieve" and for 0x65 it is
    // "Unable to read file". In the factory-defaults update the same absence becomes 36.
    const std::vector<Case> more = {
        {.name = "good file", .status = 0, .said = written, .written = kParameters},
        {.name = "good file on the Drusa port",
         .status = 0,
         .said = written,
         .written = kParameters,
         .device_id = kDrusa},
        {.name = "good file, XML", .status = 0, .said = written, .written = kParameters, .xml = true},
        {.name = "file text shorter than the region",
         .status = 6,
         .said = [](const Call& r) { return Lines{say::wrong_size(r)}; },
         .file = FileKind::tiny},
        {.name = "file of the record only",
         .status = 13,
         .said = [](const Call& r) { return Lines{say::corrupted(r)}; },
         .file = FileKind::short_one},
        {.name = "file one byte past the region",
         .status = 13,
         .said = [](const Call& r) { return Lines{say::corrupted(r)}; },
         .file = FileKind::past_image},
        {.name = "board checksum wrong",
         .status = 14,
         .said = [](const Call& r) { return Lines{say::bad_checksum(r)}; },
         .before = corrupt_board},
        {.name = "parameters region of 2047 bytes",
         .status = 36,
         .said = unreadable,
         .host = region_size(ISCSI_PARAMETERS_REGION, ISCSI_PARAMETERS_SIZE - 1)},
        // The size query of 0x71 is reported at once with its own status.
        {.name = "size query of 0x71 fails", .status = 36, .said = unreadable, .before = reads_fail(BRDCFG_REGION)},
        {.name = "0x71 not in the layout",
         .status = REGION_NOT_IN_LAYOUT,
         .said = unreadable,
         .host = without_region(BRDCFG_REGION)},
        {.name = "0x71 not in the layout, XML",
         .status = REGION_NOT_IN_LAYOUT,
         .said = unreadable,
         .host = without_region(BRDCFG_REGION),
         .xml = true},
        {.name = "no memory for the board configuration",
         .status = 115,
         .said = [](const Call&) { return Lines{say::no_memory()}; },
         .before = after_query(BRDCFG_REGION, AfterQuery::no_memory),
         .needs_allocator = true},
        // A region layer's 36 takes the message table's last row here.
        {.name = "read of 0x71 fails",
         .status = kRegionReadFailed,
         .said = read_error,
         .before = after_query(BRDCFG_REGION, AfterQuery::read_fails)},
        {.name = "size query of 0x65 fails",
         .status = 36,
         .said = read_error,
         .before = reads_fail(ISCSI_PARAMETERS_REGION)},
        {.name = "0x65 not in the layout",
         .status = REGION_NOT_IN_LAYOUT,
         .said = read_error,
         .host = without_region(ISCSI_PARAMETERS_REGION)},
        {.name = "no memory for the parameters image",
         .status = 115,
         .said = [](const Call&) { return Lines{say::no_memory()}; },
         .before = after_query(ISCSI_PARAMETERS_REGION, AfterQuery::no_memory),
         .needs_allocator = true},
        {.name = "not activated",
         .status = 0,
         .said = written,
         .written = kParameters,
         .before = answers({kNotActivated})},
        {.name = "write refused",
         .status = ISCSI_PARAMETERS_WRITE_FAILED,
         .said =
             [](const Call& r) {
                 // kDriverRefused is scripted in the writer double, so the write never reaches the
                 // point where a driver failure could be injected.
                 return Lines{say::parameters_progress(r), say::write_failed(r, kParametersArea, kDriverRefused)};
             },
         .before = answers({kDriverRefused})},
        {.name = "write fails in the driver",
         .status = ISCSI_PARAMETERS_WRITE_FAILED,
         .said =
             [](const Call& r) {
                 // The driver's status 29 for 0x65 appears as 0x20000074 in the text, while the
                 // returned status is the same as for a refused write.
                 return Lines{say::parameters_progress(r), say::write_failed(r, kParametersArea, kWriteFailed)};
             },
         .before = writes_fail(ISCSI_PARAMETERS_REGION)},
    };
    cases.insert(cases.end(), more.begin(), more.end());
    run_table(kWennaParameters, cases);
}

// ---- control block rebuild ----------------------------------------------------------------------

TEST(IscsiControlBlockRebuild, FromTheFactoryDefaultsInFlash) {
    // The rebuild prints the same pair of lines as the second half of the Wenna factory-defaults
    // update.
    const auto written = [](const Call& r) { return Lines{say::block_progress(r), say::success()}; };
    const auto unreadable = [](const Call& r) { return Lines{say::unreadable(r)}; };
    // admission_cases is not used, because it expects a data file and a board configuration check.
    // The signature rows have their checksum made to fit, so the signature alone is at fault,
    // while the checksum row flips a bit at byte 3000 and leaves the old sum. A record for another
    // subsystem device is accepted, unlike a data file.
    const std::vector<Case> cases = {
        {.name = "no device record",
         .status = 8,
         .said = [](const Call&) { return Lines{say::not_found()}; },
         .port = 0,
         .flash_untouched = true},
        {.name = "virtual port",
         .status = 286,
         .said = [](const Call& r) { return Lines{say::virtual_port(r)}; },
         .host = add_virtual_port,
         .port = kVirtualHost,
         .flash_untouched = true},
        // Chip type 26 has the Wenna updates but not the rebuild.
        {.name = "Drusa port",
         .status = 121,
         .said = [](const Call& r) { return Lines{say::disabled(r)}; },
         .device_id = kDrusa,
         .flash_untouched = true},
        {.name = "K4X port",
         .status = 121,
         .said = [](const Call& r) { return Lines{say::disabled(r)}; },
         .device_id = kK4x,
         .flash_untouched = true},
        {.name = "the adapter's factory defaults", .status = 0, .said = written, .written = kControlBlock},
        {.name = "the adapter's factory defaults, XML",
         .status = 0,
         .said = written,
         .written = kControlBlock,
         .xml = true},
        {.name = "record made for another subsystem device",
         .status = 0,
         .said = written,
         .written = kControlBlock,
         .before = edit_record([](Bytes& record) { le::store16(record.data() + 26, kSubSystem + 1); })},
        // Read from flash, the IQN fields need no terminator.
        {.name = "IQN fields without a terminator",
         .status = 0,
         .said = written,
         .written = kControlBlock,
         .before = edit_record([](Bytes& record) {
             // Fills each field to its last byte, leaving no zero in it. The rebuild must copy the
             // fields as they are, and expect_control_block compares them with this edited record.
             for (const std::size_t field : kIqnFields)
                 std::fill_n(record.begin() + static_cast<std::ptrdiff_t>(field), ISCSI_IQN_FIELD_SIZE, 'x');
         })},
        {.name = "signature wrong",
         .status = ISCSI_FACTORY_DEFAULTS_BAD_SIGNATURE,
         .said = [](const Call& r) { return Lines{say::bad_signature(r)}; },
         .before = edit_record([](Bytes& record) { le::store32(record.data(), 0x5555AAAB); })},
        {.name = "signature wrong, XML",
         .status = ISCSI_FACTORY_DEFAULTS_BAD_SIGNATURE,
         .said = [](const Call& r) { return Lines{say::bad_signature(r)}; },
         .before = edit_record([](Bytes& record) { le::store32(record.data(), 0); }),
         .xml = true},
        {.name = "checksum wrong",
         .status = ISCSI_FACTORY_DEFAULTS_BAD_CHECKSUM,
         .said = [](const Call& r) { return Lines{say::bad_record_sum(r)}; },
         .before = edit_record([](Bytes& record) { record[3000] ^= 1; }, false)},
        {.name = "control block region too short for port 2",
         .status = ISCSI_CONTROL_BLOCK_WRITE_FAILED,
         .said = [](const Call& r) { return Lines{say::write_failed(r, kControlBlockArea, SD_ERR_NONE)}; },
         .host = region_size(ISCSI_FW_CONTROL_BLOCK_REGION, ISCSI_CONTROL_BLOCK_MIN_SIZE - 1)},
        {.name = "factory defaults region of 6175 bytes",
         .status = 36,
         .said = unreadable,
         .host = region_size(ISCSI_FACTORY_DEFAULTS_REGION, kRecord - 1)},
        {.name = "size query of 0x6F fails",
         .status = 36,
         .said = unreadable,
         .before = reads_fail(ISCSI_FACTORY_DEFAULTS_REGION)},
        {.name = "read of 0x6F fails",
         .status = 36,
         .said = unreadable,
         .before = after_query(ISCSI_FACTORY_DEFAULTS_REGION, AfterQuery::read_fails)},
        {.name = "no memory for the factory defaults",
         .status = 115,
         .said = [](const Call&) { return Lines{say::no_memory()}; },
         .before = after_query(ISCSI_FACTORY_DEFAULTS_REGION, AfterQuery::no_memory),
         .needs_allocator = true},
        {.name = "size query of 0x69 fails",
         .status = 36,
         .said = unreadable,
         .before = reads_fail(ISCSI_FW_CONTROL_BLOCK_REGION)},
        {.name = "no memory for the control block image",
         .status = 115,
         .said = [](const Call&) { return Lines{say::no_memory()}; },
         .before = after_query(ISCSI_FW_CONTROL_BLOCK_REGION, AfterQuery::no_memory),
         .needs_allocator = true},
        {.name = "not activated",
         .status = 0,
         .said = written,
         .written = kControlBlock,
         .before = answers({kNotActivated})},
        {.name = "write refused",
         .status = ISCSI_CONTROL_BLOCK_WRITE_FAILED,
         .said =
             [](const Call& r) {
                 // The progress line is printed before the write, so it comes ahead of the
                 // failure. The old control block stays in place.
                 return Lines{say::block_progress(r), say::write_failed(r, kControlBlockArea, kDriverRefused)};
             },
         .before = answers({kDriverRefused})},
    };
    run_table(kRebuild, cases);
}

// A control block written by the factory-defaults update is what the
// rebuild makes again from the same factory defaults.
TEST(IscsiControlBlockRebuild, RemakesWhatTheUpdateWrote) {
    // Written out instead of going through run_table, because it needs two operations in a row and
    // compares their results with each other rather than with values worked out by the test.
    const json host = famhost::config_table_description(kWenna, kSubSystem);
    const std::string serial = famhost::config_table_serial(kWenna);
    fvtest::on_supported_host(host, [&] {
        SDMDevice* port = first_port();
        const std::string file = put_file("rebuild.dat", iscsitest::factory_defaults_file(kSubVendor, kSubSystem).text);
        // The output is captured and dropped, since its text is covered by the tables. The status
        // still matters: without a good update there would be no block to compare with.
        fvtest::printed([&] { EXPECT_EQ(UpdateWennaAdapterIscsiFactoryDefaultsFromDatFile(port, file.c_str()), 0u); });
        // Must be saved before the erase below, which removes the only other copy of what the
        // update wrote.
        write_bytes(scratch_path("written-block.bin"), flash_of(serial, famhost::kIscsiControlBlockPlace));
        // Erased again, for the rebuild to fill.
        bksim::flash_write(serial, famhost::kIscsiControlBlockPlace.start,
                           Bytes(famhost::kIscsiControlBlockPlace.size, 0xFF));
    });
    // A new process, so the rebuild cannot lean on anything the update left in memory and has to
    // start from the factory defaults in flash.
    fvtest::in_later_process(host, [&] {
        std::uint32_t status = 0xFFFF;
        fvtest::printed([&] { status = PopulateIscsiFwCtrBlkFromIscsiFactoryDefaults(first_port()); });
        EXPECT_EQ(status, 0u);
        // Compares the whole region. The erase above filled it with 0xFF, so a rebuild that wrote
        // nothing, or only one port's span, could not match.
        EXPECT_TRUE(flash_of(serial, famhost::kIscsiControlBlockPlace) ==
                    file_bytes(scratch_path("written-block.bin")));
    });
}

}  // namespace
