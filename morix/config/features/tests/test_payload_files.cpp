// Payload files of the 32 Gb and 64 Gb FC adapters: the file version of a
// Duv board-config image, the version comparison, the Duv region of the
// running image set, and the message and status each update result makes;
// then over simulated adapters: updates by version, the force option, the
// all-adapters walks with their payload folders, the factory writer and
// its commands, and the running image set of chip type 27.
#include "payloadfiles_internal.h"

#include "morix/api_services.h"
#include "morix/imagestatus.h"
#include "morix/morixAccessMutex.h"
#include "morix/optionstate.h"
#include "morix/payloadfiles.h"
#include "morix/regionversions.h"
#include "morix/serdestable.h"
#include "morix/tuvoprefs.h"

#include "../../../flash/tables/tests/tables_test_support.h"
#include "../../../flash/update/tests/pelko_update_host.h"
#include "../../../flash/update/tests/failing_allocator.h"
#include "config_table_hosts.h"
#include "sd_region_doubles.h"

#include "bksim/control.h"
#include "brenik/byteorder.h"
#include "brenik/testing/clock.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>
#include "brenik/testing/source_tree.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Version = std::array<std::uint8_t, 4>;
using morix::payload::Table;

// "_TL_" (or another signature), then build, sub-minor, minor, major of
// `version` (major first); the rest counts up so that no word sum is 0.
Bytes duv_image(std::size_t size, bool signature, Version version = {3, 2, 1, 0}) {
    // Each byte is i * 5 + 1 cut to eight bits, so the filler starts 1, 6, 11 and goes on from
    // there. Header and version are laid over it afterwards, which leaves the filler from byte 8
    // on.
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(i * 5 + 1);
    // The wrong signature uses the same four characters in another order, so a check that only
    // looked at the underscores, or at which characters occur, would accept it.
    const char* head = signature ? "_TL_" : "_LT_";
    // The copy is capped at the image size, so a caller may ask for fewer than four bytes without
    // writing past the buffer.
    std::copy_n(head, std::min<std::size_t>(4, size), b.begin());
    // The file stores the version backwards: {3, 2, 1, 0} puts 0, 1, 2, 3 into bytes 4 to 7, so
    // the major number is at byte 7. The bound on 4 + i lets a short image simply lose the tail;
    // at 7 bytes it is the major number that has no room.
    for (std::size_t i = 0; i < 4 && 4 + i < size; ++i) b[4 + i] = version[3 - i];
    return b;
}

// Fills the whole record with 0x5A, so that a write to any field shows as a changed byte. The
// versions used with it must not contain 0x5A, or such a write would go unnoticed.
DuvBrdCfgVersionRecord marked() {
    DuvBrdCfgVersionRecord r;
    std::memset(&r, 0x5A, sizeof r);
    return r;
}

// Takes the four bytes in record order, which is major first, the reverse of their order in the
// image. The result can be compared directly with the version handed to duv_image.
Version file_version(const DuvBrdCfgVersionRecord& r) {
    return {r.FileVersion[0], r.FileVersion[1], r.FileVersion[2], r.FileVersion[3]};
}

// Compares all bytes of the record with a freshly marked one, so it covers the reserved and
// adapter fields as well as the file version.
bool untouched(const DuvBrdCfgVersionRecord& r) {
    const DuvBrdCfgVersionRecord m = marked();
    return std::memcmp(&r, &m, sizeof r) == 0;
}

// Every image is exactly as long as given, so that a read past it shows
// under the address sanitizer; only the file version is ever written.
TEST(PayloadDuvFileVersion, ImagesOfEverySize) {
    struct Case {
        std::size_t size;
        bool signature;
        std::uint32_t status;
    };
    // The version ends at byte 7, so 8 bytes is the shortest image that can be read and 7 is one
    // too few. The 50 byte case shows that a full image is not required, and the full-size case
    // with the wrong signature shows that length alone does not make an image valid.
    const Case cases[] = {
        {7, true, DUV_BRDCFG_INVALID_IMAGE},
        {8, true, 0},
        {50, true, 0},
        {DUV_BRDCFG_IMAGE_SIZE, false, DUV_BRDCFG_INVALID_IMAGE},
        {DUV_BRDCFG_IMAGE_SIZE, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, signature " << c.signature);
        const Bytes bytes = duv_image(c.size, c.signature);
        std::vector<std::uint8_t> exact(bytes.begin(), bytes.end());
        exact.shrink_to_fit();
        DuvBrdCfgVersionRecord r = marked();
        EXPECT_EQ(morix::payload::take_file_version(exact, r), c.status);
        // A refused image must leave the record wholly as it was, so the field checks below apply
        // to the accepted sizes only.
        if (c.status != 0) {
            EXPECT_TRUE(untouched(r));
            continue;
        }
        EXPECT_EQ(file_version(r), (Version{3, 2, 1, 0}));
        // An accepted image fills FileVersion alone. The 12 reserved bytes and the 4 adapter
        // version bytes must still hold the marker, because the adapter's version comes from a
        // different call.
        EXPECT_TRUE(std::all_of(r.Reserved, r.Reserved + 12, [](std::uint8_t b) { return b == 0x5A; }));
        EXPECT_TRUE(std::all_of(r.AdapterVersion, r.AdapterVersion + 4, [](std::uint8_t b) { return b == 0x5A; }));
    }
}

TEST(PayloadDuvFileVersion, ExportedReaderTakesAWholeImage) {
    // Four different parts make a swapped byte order visible: bytes 4 to 7 of this image are 9, 7,
    // 0, 1, and the record must read 1, 0, 7, 9.
    const Bytes good = duv_image(DUV_BRDCFG_IMAGE_SIZE, true, {1, 0, 7, 9});
    DuvBrdCfgVersionRecord r = marked();
    EXPECT_EQ(GetDuvBrdCfgVersionFromFile(good.data(), &r, 160), 0u);
    EXPECT_EQ(file_version(r), (Version{1, 0, 7, 9}));

    const Bytes bad = duv_image(DUV_BRDCFG_IMAGE_SIZE, false);
    r = marked();
    // The record is marked again before this call because the good image has just filled it;
    // otherwise the untouched check would fail on the earlier result.
    EXPECT_EQ(GetDuvBrdCfgVersionFromFile(bad.data(), &r, 160), DUV_BRDCFG_INVALID_IMAGE);
    EXPECT_TRUE(untouched(r));

    // Nothing to read, or nowhere to put it: 0 and nothing written.
    r = marked();
    // A missing image is no error for this reader, so a caller cannot tell from the status alone
    // that a version was delivered. The untouched record is what shows it.
    EXPECT_EQ(GetDuvBrdCfgVersionFromFile(nullptr, &r, 0), 0u);
    EXPECT_TRUE(untouched(r));
    EXPECT_EQ(GetDuvBrdCfgVersionFromFile(good.data(), nullptr, 0), 0u);
}

// The comparison goes part by part from the major number down, and the first part that differs
// decides. The adapter's version is the first argument and the file's the second; swapping them
// would turn newer into older.
TEST(PayloadVersionComparison, FileAgainstAdapter) {
    struct Case {
        const char* name;
        Version adapter;
        Version file;
        std::uint16_t result;
    };
    const Case cases[] = {
        {"newer sub-minor", {3, 2, 0, 9}, {3, 2, 1, 0}, PAYLOAD_FILE_NEWER},
        {"older minor beats a larger build", {3, 2, 0, 9}, {3, 1, 9, 9}, PAYLOAD_ADAPTER_NEWER},
        {"equal", {3, 2, 0, 9}, {3, 2, 0, 9}, PAYLOAD_SAME_VERSION},
        {"newer build alone", {3, 2, 0, 9}, {3, 2, 0, 10}, PAYLOAD_FILE_NEWER},
        {"major decides over everything below", {2, 9, 9, 9}, {3, 0, 0, 0}, PAYLOAD_FILE_NEWER},
        {"bytes compare unsigned", {3, 2, 0, 0x7F}, {3, 2, 0, 0x80}, PAYLOAD_FILE_NEWER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(morix::payload::compare_versions(c.adapter, c.file), c.result);
    }
    // The FC board configuration's three-part versions.
    const std::array<std::uint8_t, 3> adapter{4, 1, 2};
    // The same function takes three parts as well as four. Here 3 against 2 in the last part
    // decides, and in the next line the 0 against 1 in the middle part outweighs the larger 9
    // after it.
    EXPECT_EQ(morix::payload::compare_versions(adapter, std::array<std::uint8_t, 3>{4, 1, 3}), PAYLOAD_FILE_NEWER);
    EXPECT_EQ(morix::payload::compare_versions(adapter, std::array<std::uint8_t, 3>{4, 0, 9}), PAYLOAD_ADAPTER_NEWER);
    EXPECT_EQ(morix::payload::compare_versions(adapter, adapter), PAYLOAD_SAME_VERSION);
}

// Chip type 25 has one copy; chip type 27 writes the copy of the running
// set and refuses to guess when the set is unknown.
TEST(PayloadDuvRegion, RunningSetChoosesTheCopy) {
    // An empty set stands for a running set that could not be found out, and an empty region for
    // the answer that there is no copy to write.
    struct Case {
        CoreYdqType chip;
        std::optional<std::uint8_t> set;
        std::optional<std::uint32_t> region;
    };
    // For chip 25 the set makes no difference, not even a set of 2 or none at all. For chip 27
    // only 1 and 2 name a copy, so 0, 3 and no value all give no region instead of falling back to
    // the first copy.
    const Case cases[] = {
        {25, std::nullopt, DUV_BRDCFG_REGION}, {25, 2, DUV_BRDCFG_REGION}, {27, 1, DUV_BRDCFG_REGION},
        {27, 2, DUV_BRDCFG_REGION_SET2},       {27, 0, std::nullopt},      {27, 3, std::nullopt},
        {27, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // The trace prints -1 for an unknown set, which no row uses as a real set number.
        SCOPED_TRACE(testing::Message() << "chip " << c.chip << " set " << (c.set ? int{*c.set} : -1));
        EXPECT_EQ(morix::payload::duv_write_region(c.chip, c.set), c.region);
    }
}

TEST(PayloadUpdateOutcome, MessageAndStatusByResult) {
    // Status is what the update step reported and returned is what the caller of the update gets.
    // They differ only in the FC rows whose status has no text of its own.
    struct Case {
        Table table;
        std::uint32_t status;
        std::uint32_t returned;
        const char* message;
    };
    // FC status 36 has no text here, so it comes back as 360 with the general validation text, and
    // so does the driver-style value 0x20000065. Duv 211 gets the same text but stays 211. Status
    // 35 is the one row pair where the table also changes the wording.
    const Case cases[] = {
        {Table::duv, 0, 0, "Successful, please reboot for the change to take effect."},
        {Table::fc, 201, 201, "Successful, please reboot for the change to take effect."},
        {Table::duv, 1, 1, "Unable to open file '/p/f.dat' for reading!"},
        {Table::duv, 2, 2, "Unable to read file /p/f.dat (Read error) !"},
        {Table::fc, 8, 8, "No compatible HBA(s) found in current system !"},
        {Table::duv, 11, 11, "Incorrect file for HBA 4 (LPe-M) (ssvid or ssvid)!"},
        {Table::fc, 13, 13, "Selected file (/p/f.dat) appears to be corrupted!"},
        {Table::duv, 15, 15, "Selected file has invalid data (/p/f.dat)!"},
        {Table::duv, 35, 35, "Incorrect Duv board config file for HBA 4 (LPe-M)!"},
        {Table::fc, 35, 35, "Incorrect FC board config file for HBA 4 (LPe-M)!"},
        {Table::fc, 115, 115, "Unable to allocate memory!"},
        {Table::duv, 213, 213, "Update not needed. HBA 4 (LPe-M) already has latest version."},
        {Table::fc, 214, 214, "Update not needed. HBA 4 (LPe-M) already has up-to-date version."},
        // A status without a text of its own: the Duv update keeps it, the
        // FC update reports its own failure.
        {Table::duv, 211, 211, "Unable to continue. File validation failed (/p/f.dat)!"},
        {Table::fc, 36, 360, "Unable to continue. File validation failed (/p/f.dat)!"},
        {Table::fc, 0x20000065, 360, "Unable to continue. File validation failed (/p/f.dat)!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.table == Table::duv ? "Duv " : "FC ") << c.status);
        // The adapter number, model and path are fixed so that the expected texts above can be
        // written out in full; a change to any of them has to be made in the table too.
        const morix::payload::Outcome o = morix::payload::update_outcome(c.table, c.status, 4, "LPe-M", "/p/f.dat");
        EXPECT_EQ(o.status, c.returned);
        EXPECT_EQ(o.message, c.message);
    }
}

// The builder has its own numbering: 5 and 6, for example, have texts here that do not appear in
// the update's table. Both functions must therefore be given statuses from their own source.
TEST(PayloadUpdateOutcome, FactoryWriterBuilderTexts) {
    struct Case {
        std::uint32_t status;
        const char* message;
    };
    // Statuses 22 and 80 share the read error text, so the message does not tell them apart. The
    // paths and adapter names are filled in only where the text has a place for them, as the first
    // row shows.
    const Case cases[] = {
        {1, "Cannot open default/template file!"},
        {5, "Incorrect Board Config file for HBA 2 (M32)!"},
        {6, "Input file (/d.dat) has incorrect size!"},
        {11, "Incorrect file for HBA 2 (M32) (ssvid or ssvid)!"},
        {14, "Selected file has incorrect checksum (/d.dat)!"},
        {35, "Incorrect Duv board config file for HBA 2 (M32)!"},
        {80, "Unable to read file /d.dat (Read error) !"},
        {194, "Unable to find Board Config template file for HBA 2 (M32)!"},
        {22, "Unable to read file /d.dat (Read error) !"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(morix::payload::builder_message(c.status, 2, "M32", "/d.dat"), c.message);
    }
}

// ---- over simulated adapters ---------------------------------------------------

using bktest::json;
using tablestest::duv_version_file;
using tablestest::hba_of;
using tablestest::model_of;
using tablestest::put_file;

constexpr std::uint16_t kChip25 = 0x2261;
constexpr std::uint16_t kChip27 = 0x2281;
constexpr std::uint16_t kSubSystem = 0x0175;
// The second half of the folder name is kSubSystem in hex. The two constants have to change
// together, or the all-adapters walks would look in a folder the tests never fill.
constexpr char kPayloadFolder[] = "x1E6Bx0175";
// Ends with the line break because the tests compare it with the tail of captured output, not with
// the message alone.
constexpr char kRebootLine[] = "Successful, please reboot for the change to take effect.\n";
constexpr SDStatusCode kDriverRefused = tablestest::kDriverRefused;
constexpr SDStatusCode kNotActivated = tablestest::kNotActivated;

json host_of(std::uint16_t device, Version duv = {3, 2, 0, 9}) {
    json host = famhost::config_table_description(device, kSubSystem);
    host["adapters"][0]["flash"]["duv_board_config_version"] = json::array({duv[0], duv[1], duv[2], duv[3]});
    return host;
}

json image_status(std::uint32_t code, int mask, int gen) {
    return famhost::region_change(code, {{"image_status", {{"mask", mask}, {"gen_num", gen}}}});
}

// Chip type 27 with image set 2 running, or with neither image-status
// record there (the running set unknown).
json chip27_set2() {
    // The record at 0x96 has mask 1 and generation 2 against mask 0 and generation 1 at 0x95,
    // which makes set 2 the running one. Changing only one of the two records could leave the
    // running set different from what the tests expect.
    json host = host_of(kChip27);
    famhost::described_regions(host).push_back(image_status(0x95, 0, 1));
    famhost::described_regions(host).push_back(image_status(0x96, 1, 2));
    return host;
}

// Chip type 27 without either image-status record: the running set is
// unknown.
json chip27_unknown_set() {
    json host = host_of(kChip27);
    famhost::described_regions(host).push_back(famhost::removed_region(0x95));
    famhost::described_regions(host).push_back(famhost::removed_region(0x96));
    return host;
}

// Reads through the library and not from raw flash, so on chip type 27 it also shows which copy
// the library takes as current. The record starts zeroed, since the check does not stop the
// function when the call fails.
Version adapter_duv_version(SDMDevice* port) {
    DuvBrdCfgVersionRecord record{};
    EXPECT_EQ(getDUVBrdCfgVersionFromAdapter(port, &record), 0u);
    return {record.AdapterVersion[0], record.AdapterVersion[1], record.AdapterVersion[2], record.AdapterVersion[3]};
}

// Gives the raw bytes of the region as the simulated flash holds them. A region the layout does
// not have gives an empty buffer, so a test checks the size before relying on an offset.
Bytes flash_of(const std::string& serial, std::uint16_t region) {
    const auto place = bksim::flash_region(serial, region);
    if (!place) return {};
    return bksim::flash_read(serial, place->start, place->size);
}

// The regions among `regions` that the journal's flash reads touched.
std::vector<std::uint16_t> regions_read(const std::vector<bksim::JournalEntry>& journal, const std::string& serial,
                                        const std::vector<std::uint16_t>& regions) {
    std::vector<std::uint16_t> read;
    for (const bksim::JournalEntry& e : journal) {
        // The journal holds every kind of driver call, and only the flash reads carry an address
        // worth comparing.
        if (e.callback_id != pelkohost::kCbReadFlash) continue;
        // The read's address is the sum of two words of the call, at offsets 16 and 24. It is kept
        // in 64 bits, so the sum is not cut off before the comparison.
        const std::uint64_t at = pelkohost::journal_word(e, 16) + pelkohost::journal_word(e, 24);
        for (const std::uint16_t code : regions) {
            const auto place = bksim::flash_region(serial, code);
            // A read belongs to the region its first address falls in, with the end excluded: a
            // region at 0x1000 of size 0x100 takes 0x1000 to 0x10FF. The search of the result
            // keeps a region that was read several times from being listed more than once.
            if (place && at >= place->start && at < std::uint64_t{place->start} + place->size &&
                std::find(read.begin(), read.end(), code) == read.end())
                read.push_back(code);
        }
    }
    return read;
}

// The double keeps one reset word for each region write it is handed, so their count is the number
// of writes since the last clear. A test must clear it before the step it wants to count.
std::size_t writes() { return sdregion::ex2().reset_words().size(); }

// The payload file `name` of the adapters' subsystem ids in the
// installation's payload folder; its path.
std::string put_payload(const std::string& name, const std::string& text) {
    // The path is returned because the messages under test quote it and because some tests write a
    // built file over the one put here.
    const std::string path = std::string(TUVOGetInstallationDir()) + "/" + kPayloadFolder + "/" + name;
    tablestest::write_file(path, text);
    return path;
}

// The format must take an unsigned number and then a string, in that order, as the update and
// writer messages do. The line break is added here, so callers pass the bare text.
std::string port_line(const char* format, SDMDevice* port) {
    char text[256];
    std::snprintf(text, sizeof text, format, port->DeviceNumber, model_of(port).c_str());
    return std::string(text) + "\n";
}

// Adapter 3.2.0.9 against files one step newer, older and equal: written
// only when newer, each result with its one message; a later process reads
// the file's version from the adapter.
TEST(PayloadDuvUpdate, WrittenOnlyWhenTheFileIsNewer) {
    const json host = host_of(kChip25);
    fvtest::on_supported_host(host, [&] {
        SDMDevice* port = tablestest::first_port();
        struct Case {
            Version file;
            std::uint32_t status;
            const char* message;  // with the port's number and model
            std::size_t writes;
        };
        const Case cases[] = {
            {{3, 1, 9, 9},
             PAYLOAD_ADAPTER_VERSION_NEWER,
             "Update not needed. HBA %u (%s) already has latest version.",
             0},
            {{3, 2, 0, 9},
             PAYLOAD_VERSION_UP_TO_DATE,
             "Update not needed. HBA %u (%s) already has up-to-date version.",
             0},
            {{3, 2, 1, 0}, 0, nullptr, 1},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << int{c.file[0]} << "." << int{c.file[1]} << "." << int{c.file[2]} << "." << int{c.file[3]});
            const std::string path = put_file("duv.dat", duv_version_file(c.file));
            // Cleared for each row, so the expected count is that row's own and not a running
            // total.
            sdregion::ex2().clear();
            std::uint32_t status = 0xFFFF;
            const std::string text =
                fvtest::printed([&] { status = UpdateAdapterDuvBoardConfigFromFile(port, path.c_str(), 0, 7); });
            EXPECT_EQ(status, c.status);
            EXPECT_EQ(writes(), c.writes);
            // A refusal prints its one line and nothing else, so the text is compared whole. A
            // write also prints the writer's progress before the reboot message, so there only the
            // end is fixed.
            if (c.message != nullptr)
                EXPECT_EQ(text, port_line(c.message, port));
            else
                EXPECT_TRUE(text.ends_with(kRebootLine)) << text;
        }
    });
    // Starting again from the same description checks that the version came to rest in flash and
    // was not merely remembered by the process that wrote it.
    fvtest::in_later_process(host, [] {
        SDMDevice* port = tablestest::first_port();
        EXPECT_EQ(adapter_duv_version(port), (Version{3, 2, 1, 0}));
        const Bytes region = flash_of(famhost::config_table_serial(kChip25), 0xCF);
        // The words summed next cover 268 bytes, so a shorter region must end the check first.
        ASSERT_GE(region.size(), 268u);
        // The checksum word is chosen so that all words of the table add up to 0. A byte changed
        // without renewing it would make this sum differ.
        EXPECT_EQ(tablestest::word_sum(region, 0, 268), 0u) << "the builder's checksum";
    });
}

// Forced: an older file is written without a comparison and without the
// update's own message; a failed write answers as the writer did (Duv 211,
// FC the driver's status, not 360).
TEST(PayloadDuvUpdate, ForcedWritesWithoutComparingOrReporting) {
    fvtest::on_supported_host(host_of(kChip25), [] {
        SDMDevice* port = tablestest::first_port();
        const std::string serial = famhost::config_table_serial(kChip25);
        const std::string path = put_file("duv.dat", duv_version_file({1, 0, 0, 0}));
        // The option is a global that the updates look at, so it stays on for both the Duv and the
        // FC part of this test until it is set back at the end.
        g_ForceUpdate = 1;
        sdregion::ex2().clear();
        std::uint32_t status = 0xFFFF;
        std::string text =
            fvtest::printed([&] { status = UpdateAdapterDuvBoardConfigFromFile(port, path.c_str(), 0, 8); });
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(writes(), 1u);
        EXPECT_EQ(text.find("Successful"), std::string::npos) << text;
        // Byte 7 holds the major number, so a 1 here in place of the adapter's 3 proves that the
        // older file really replaced the table.
        EXPECT_EQ(flash_of(serial, 0xCF)[7], 1) << "the older major version is in flash";

        sdregion::ex2().clear();
        // The refusal is scripted after the clear, so it meets the next write, which is the forced
        // one below.
        sdregion::ex2().script({kDriverRefused});
        text = fvtest::printed([&] { status = UpdateAdapterDuvBoardConfigFromFile(port, path.c_str(), 0, 7); });
        EXPECT_EQ(status, PAYLOAD_DUV_UPDATE_FAILED);
        // The unforced update would add its general failure text for status 211. Its absence shows
        // that the forced path returns before any message is made, leaving just the writer's
        // report.
        EXPECT_EQ(text.find("File validation failed"), std::string::npos) << text;
        EXPECT_NE(text.find(tablestest::write_failed_text("Duv Board Config", hba_of(port), kDriverRefused)),
                  std::string::npos)
            << "the writer's own report: " << text;

        // The FC board configuration: the writer's status comes back as it is.
        Bytes table = tablestest::region_bytes(port, 0xBA);
        const std::string fc = tablestest::scratch_path("fc.dat");
        // The file is built from the adapter's own 0xBA bytes, so both versions are equal. Without
        // force this would end as already up to date, and the driver's refusal could not appear.
        ASSERT_EQ(WriteFwAreaBufferToFile(table.data(), static_cast<std::uint32_t>(table.size()),
                                          (brenik::testing::source_path("morix/nvramdefs") + "/fbc_t25.dat").c_str(),
                                          fc.c_str(), kSubSystem, famhost::kConfigTableSubVendor),
                  0u);
        sdregion::ex2().clear();
        sdregion::ex2().script({kDriverRefused});
        EXPECT_EQ(UpdateAdapterFCBoardConfigFromFile(port, fc.c_str(), 0, 7), kDriverRefused);
        // Set back so that nothing run after this point is forced by accident.
        g_ForceUpdate = 0;
    });
}

// The FC board configuration by version (major, minor, sub-minor at bytes
// 7, 6, 5 of region 0xBA; the row's adapter holds 3.0.8).
TEST(PayloadFcUpdate, WrittenOnlyWhenTheFileIsNewer) {
    fvtest::on_supported_host(host_of(kChip25), [] {
        SDMDevice* port = tablestest::first_port();
        const Bytes table = tablestest::region_bytes(port, 0xBA);
        // The version lies in bytes 5 to 7, so the region must have at least 8 bytes before one of
        // them is edited.
        ASSERT_GT(table.size(), 7u);
        struct Case {
            std::uint8_t sub_minor;
            std::uint16_t comparison;
            std::uint32_t status;
            std::size_t writes;
        };
        // Only the sub-minor part changes, which makes the files 3.0.7, 3.0.8 and 3.0.9 against
        // the adapter's 3.0.8. The newer one has to be last, since after its write the adapter
        // itself is at 3.0.9.
        const Case cases[] = {
            {7, PAYLOAD_ADAPTER_NEWER, PAYLOAD_ADAPTER_VERSION_NEWER, 0},
            {8, PAYLOAD_SAME_VERSION, PAYLOAD_VERSION_UP_TO_DATE, 0},
            {9, PAYLOAD_FILE_NEWER, 0, 1},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(int{c.sub_minor});
            // Each row edits a fresh copy of the bytes read at the start, so no row builds on the
            // one before.
            Bytes edited = table;
            edited[5] = c.sub_minor;
            const std::string fc = tablestest::scratch_path("fc.dat");
            ASSERT_EQ(
                WriteFwAreaBufferToFile(edited.data(), static_cast<std::uint32_t>(edited.size()),
                                        (brenik::testing::source_path("morix/nvramdefs") + "/fbc_t25.dat").c_str(),
                                        fc.c_str(), kSubSystem, famhost::kConfigTableSubVendor),
                0u);
            // The comparison is asked before the update because the update may write and so change
            // the answer: after the last row the same file would compare as equal.
            EXPECT_EQ(CompareFCBoardConfigVersion(port, fc.c_str()), c.comparison);
            sdregion::ex2().clear();
            std::uint32_t status = 0xFFFF;
            const std::string text =
                fvtest::printed([&] { status = UpdateAdapterFCBoardConfigFromFile(port, fc.c_str(), 0, 8); });
            EXPECT_EQ(status, c.status) << text;
            EXPECT_EQ(writes(), c.writes);
        }
        // Without a file the adapter counts as newer, which is the answer that leads to no update.
        EXPECT_EQ(CompareFCBoardConfigVersion(port, nullptr), PAYLOAD_ADAPTER_NEWER);
        EXPECT_EQ(tablestest::region_bytes(port, 0xBA)[5], 9) << "the newer file is in flash";
    });
}

// Pairs and refusals of the one-port updates before any flash access.
TEST(PayloadDuvUpdate, RefusalsOfTheOnePortUpdates) {
    fvtest::on_supported_host(host_of(kChip25), [] {
        SDMDevice* port = tablestest::first_port();
        const std::string path = put_file("duv.dat", duv_version_file({9, 0, 0, 0}));
        sdregion::ex2().clear();
        // The double was cleared just before, and the count is only taken after the port loop. The
        // single write found there therefore also proves that none of these four refused calls
        // wrote.
        EXPECT_EQ(UpdateAdapterDuvBoardConfigFromFile(nullptr, path.c_str(), 0, 7), 8u);
        EXPECT_EQ(UpdateAdapterDuvBoardConfigFromFile(port, nullptr, 0, 7), 8u);
        EXPECT_EQ(UpdateAdapterDuvBoardConfigFromFile(port, path.c_str(), 0, 3), 8u) << "not a payload HBA type";
        // Type 9 is refused by the FC update although the Duv update accepts it for chip type 27,
        // so the two do not share one list of types.
        EXPECT_EQ(UpdateAdapterFCBoardConfigFromFile(port, path.c_str(), 0, 9), 8u) << "9 is not the FC update's";
        // Of the adapter's four ports one updates its flash.
        std::size_t skipped = 0;
        for (std::uint32_t host = 1; host <= 4; ++host) {
            SDMDevice* p = fvtest::port_of(host);
            ASSERT_NE(p, nullptr);
            // Only the ports that step aside are counted, so the test does not depend on which of
            // the four does the update. Three skipped and one write together mean the flash is
            // written once and not four times.
            skipped += UpdateAdapterDuvBoardConfigFromFile(p, path.c_str(), 0, 7) == PAYLOAD_PORT_SKIPPED ? 1 : 0;
        }
        EXPECT_EQ(skipped, 3u);
        EXPECT_EQ(writes(), 1u);
        DuvBrdCfgVersionRecord record{};
        // A missing path and a path that cannot be opened are different results: the first gives
        // its own status, the second gives 1 with the message naming the file.
        EXPECT_EQ(ReadDuvBoardConfigBufferFromFile(port, nullptr, &record, 0), PAYLOAD_NO_FILE);
        const std::string missing = tablestest::scratch_path("missing.dat");
        EXPECT_EQ(fvtest::printed(
                      [&] { EXPECT_EQ(ReadDuvBoardConfigBufferFromFile(port, missing.c_str(), &record, 0), 1u); }),
                  "Unable to open file '" + missing + "' for reading!\n");
        EXPECT_EQ(ReadDuvBoardConfigBufferFromFile(port, path.c_str(), &record, 0), 0u);
        EXPECT_EQ((Version{record.FileVersion[0], record.FileVersion[1], record.FileVersion[2], record.FileVersion[3]}),
                  (Version{9, 0, 0, 0}));
    });
}

// Two adapters of chip type 25 whose payload folder holds the files: both
// older than their file give 0; one newer than its file turns the walk into
// 211 (Duv) or 360 (FC) though nothing failed on it. A file the folders do
// not hold makes the walk fail too.
TEST(PayloadAllAdapters, A213PortFailsTheWalk) {
    struct Case {
        const char* name;
        Version second;
        std::uint32_t status;
        std::size_t writes;
    };
    const Case cases[] = {
        {"both adapters older", {3, 2, 0, 9}, 0, 2},
        {"second adapter newer than its file", {4, 0, 0, 0}, PAYLOAD_DUV_UPDATE_FAILED, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json host = tablestest::with_second_adapter(host_of(kChip25));
        host["adapters"][1]["flash"]["duv_board_config_version"] =
            json::array({c.second[0], c.second[1], c.second[2], c.second[3]});
        fvtest::on_supported_host(host, [&] {
            put_payload("duv_payload.dat", duv_version_file({3, 3, 0, 0}));
            sdregion::ex2().clear();
            EXPECT_EQ(UpdateDuvBoardConfigFromFileToAllHBAs("duv_payload.dat", 7), c.status);
            EXPECT_EQ(writes(), c.writes);
            // Only the bare file name is given, because the walk looks in the payload folder of
            // each adapter's ids. A name that is not there is a failure and not a walk with
            // nothing to do.
            EXPECT_EQ(UpdateDuvBoardConfigFromFileToAllHBAs("absent.dat", 7), PAYLOAD_DUV_UPDATE_FAILED);
        });
    }
    fvtest::on_supported_host(host_of(kChip25), [] {
        SDMDevice* port = tablestest::first_port();
        Bytes table = tablestest::region_bytes(port, 0xBA);
        table[5] = 7;  // older than the adapter's 3.0.8
        // The empty text only serves to get the path in the payload folder; the builder call that
        // follows writes the real file there.
        const std::string fc = put_payload("fc_payload.dat", "");
        ASSERT_EQ(WriteFwAreaBufferToFile(table.data(), static_cast<std::uint32_t>(table.size()),
                                          (brenik::testing::source_path("morix/nvramdefs") + "/fbc_t25.dat").c_str(),
                                          fc.c_str(), kSubSystem, famhost::kConfigTableSubVendor),
                  0u);
        sdregion::ex2().clear();
        // The adapter holds 3.0.8 and the file 3.0.7, so the single result is that the adapter is
        // newer, and the walk turns that into 360 without any write having been tried.
        EXPECT_EQ(UpdateFCBoardConfigFromFileToAllHBAs("fc_payload.dat", 8), PAYLOAD_FC_UPDATE_FAILED);
        EXPECT_EQ(writes(), 0u);
        // A payload that opens but has no size (a folder of that name) stops
        // the walk at the first port.
        const std::string folder = std::string(TUVOGetInstallationDir()) + "/" + kPayloadFolder + "/sizeless.dat";
        std::filesystem::create_directories(folder);
        sdregion::ex2().clear();
        // The message is compared whole, so it must appear exactly once. Had the walk gone on to
        // the adapter's other ports, the same line could have come again.
        EXPECT_EQ(fvtest::printed([] { EXPECT_EQ(UpdateDuvBoardConfigFromFileToAllHBAs("sizeless.dat", 7), 13u); }),
                  "Selected file (" + folder + ") appears to be corrupted!\n");
        EXPECT_EQ(writes(), 0u);
    });
}

// The factory writer: one read, one whole write of 0xCF; the driver's
// answers; HBA type 8 matches no port in the all-adapters command.
TEST(PayloadFactoryWriter, WritesTheRegionAndReportsTheDriversAnswer) {
    fvtest::on_supported_host(host_of(kChip25), [] {
        SDMDevice* port = tablestest::first_port();
        const std::string path = put_file("duv.dat", duv_version_file({5, 0, 0, 1}));
        struct Case {
            SDStatusCode answer;
            std::uint32_t status;
            std::string last_line;
        };
        const Case cases[] = {
            {0, 0, "Success\n"},
            {kNotActivated, MORIX_TOOL_REBOOT_REQUIRED, "Success\n"},
            {kDriverRefused, PAYLOAD_DUV_UPDATE_FAILED,
             tablestest::write_failed_text("Duv Board Config", hba_of(port), kDriverRefused) + "\n"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.status);
            sdregion::ex2().clear();
            // Nothing is scripted for the good case, where the double answers with success by
            // itself.
            if (c.answer != 0) sdregion::ex2().script({c.answer});
            std::uint32_t status = 0xFFFF;
            const std::string text = fvtest::printed([&] { status = UpdateDuvBrdCfgFromDatFile(port, path.c_str()); });
            EXPECT_EQ(status, c.status);
            EXPECT_EQ(text, port_line("Updating Duv board bonfig of HBA %u - %s...", port) + c.last_line);
            EXPECT_EQ(sdregion::ex2().reset_words(), std::vector<SD_UINT16>{0}) << "one write, reset allowed";
        }
        sdregion::ex2().clear();
        // A walk that matches no port returns 0, the same as a successful one, so the write count
        // is needed to tell the two apart.
        EXPECT_EQ(FABWERKUpdateDuvBoardConfigFromFileToAllHBAs(path.c_str(), 8, 0xFFFF), 0u);
        EXPECT_EQ(writes(), 0u) << "type 8 names no port of the walk";
        EXPECT_EQ(FABWERKUpdateDuvBoardConfigFromFileToAllHBAs(path.c_str(), 7, 0x1234), 0u);
        EXPECT_EQ(writes(), 0u) << "another subsystem";
        // The last argument limits the walk to one subsystem. 0xFFFF matches the adapter here
        // while 0x1234 did not, so it works as a value for any subsystem; further down kSubSystem
        // itself matches as well.
        EXPECT_EQ(FABWERKUpdateDuvBoardConfigFromFileToAllHBAs(path.c_str(), 7, 0xFFFF), 0u);
        EXPECT_EQ(writes(), 1u) << "once for the adapter's four ports";
        sdregion::ex2().clear();
        sdregion::ex2().script({kDriverRefused});
        EXPECT_EQ(FABWERKUpdateDuvBoardConfigFromFileToAllHBAs(path.c_str(), 7, kSubSystem), PAYLOAD_DUV_UPDATE_FAILED);
        // A type that the command does not serve and a missing port both come back as the general
        // 211, unlike the one-port update, which answers 8 to a missing port.
        EXPECT_EQ(FABWERKUpdateDuvBoardConfigFromFileToHBAPort(port, path.c_str(), 9), PAYLOAD_DUV_UPDATE_FAILED);
        EXPECT_EQ(FABWERKUpdateDuvBoardConfigFromFileToHBAPort(nullptr, path.c_str(), 7), PAYLOAD_DUV_UPDATE_FAILED);
    });
}

// Chip type 27: the copy of the running set is written (0x106 for set 2,
// 0xCF left alone); with neither image-status record the set is unknown:
// 36 and the layout text before any read of either copy. HBA type 7 passes
// the one-port update, and the factory writer refuses it.
TEST(PayloadFactoryWriter, Chip27WritesTheRunningSetsCopy) {
    const std::string serial = famhost::config_table_serial(kChip27);
    // The same description is used for both processes, so the later one finds set 2 running just
    // as the writing one did.
    const json set2 = chip27_set2();
    fvtest::on_supported_host(set2, [&] {
        const std::string path = put_file("duv.dat", duv_version_file({6, 1, 0, 0}));
        EXPECT_EQ(UpdateDuvBrdCfgFromDatFile(tablestest::first_port(), path.c_str()), 0u);
    });
    fvtest::in_later_process(set2, [&] {
        const Bytes idle = flash_of(serial, 0xCF);
        ASSERT_GE(idle.size(), 8u);
        EXPECT_EQ((Version{idle[7], idle[6], idle[5], idle[4]}), (Version{3, 2, 0, 9})) << "the idle set's copy";
        const Bytes second = flash_of(serial, 0x106);
        ASSERT_GE(second.size(), 268u);
        EXPECT_EQ(second[7], 6);
        // The builder places the adapter's ids behind the table, and the subsystem is the
        // little-endian half word at 264, just inside the 268 bytes checked above.
        EXPECT_EQ(brenik::le::load16(second.data() + 264), kSubSystem) << "the table check's ids";
        EXPECT_EQ(adapter_duv_version(tablestest::first_port()), (Version{6, 1, 0, 0}));
    });

    // Neither image-status record there: the query gives no running set.
    fvtest::on_supported_host(chip27_unknown_set(), [&] {
        SDMDevice* port = tablestest::first_port();
        SD_ACTIVE_REGIONS active{};
        const int query = CoreGetActiveRegions(port, &active);
        // Confirms the setup before the real check. The query may either fail or succeed with a
        // value that is neither 1 nor 2; both leave the running set unknown.
        EXPECT_TRUE(query != 0 || (active.ActiveGlobalRegions != 1 && active.ActiveGlobalRegions != 2));
        const std::string path = put_file("duv.dat", duv_version_file({6, 1, 0, 0}));
        sdregion::ex2().clear();
        // The journal starts right before the writer and stops right after it, so reads made by
        // the query above or by finding the port are not counted against it.
        bksim::start_journal();
        std::uint32_t status = 0xFFFF;
        const std::string text = fvtest::printed([&] { status = UpdateDuvBrdCfgFromDatFile(port, path.c_str()); });
        const auto journal = bksim::stop_journal();
        // The writer has to stop before choosing a region, since writing the first copy by default
        // could replace the table of the set that is not running.
        EXPECT_EQ(status, 36u);
        EXPECT_EQ(text, port_line("Unable to validate flash layout tables of HBA %u (%s)!", port));
        EXPECT_TRUE(regions_read(journal, serial, {0xCF, 0x106}).empty());
        EXPECT_EQ(writes(), 0u);
    });

    fvtest::on_supported_host(host_of(kChip27), [&] {
        SDMDevice* port = tablestest::first_port();
        const std::string path = put_file("duv.dat", duv_version_file({6, 1, 0, 0}));
        sdregion::ex2().clear();
        std::uint32_t status = 0xFFFF;
        const std::string text =
            fvtest::printed([&] { status = UpdateAdapterDuvBoardConfigFromFile(port, path.c_str(), 0, 7); });
        // The writer turns type 7 down for this chip, and the update passes that on as 211. That
        // status has no text of its own, which is why the general validation message is printed.
        EXPECT_EQ(status, PAYLOAD_DUV_UPDATE_FAILED);
        EXPECT_EQ(text, "Unable to continue. File validation failed (" + path + ")!\n");
        EXPECT_EQ(writes(), 0u);
        // The same port and file go through with type 9, so the type alone caused the refusal
        // before.
        EXPECT_EQ(UpdateAdapterDuvBoardConfigFromFile(port, path.c_str(), 0, 9), 0u);
        EXPECT_EQ(writes(), 1u);
    });
}

// The command line's walk hands every port of HBA type 7 or 8 the given
// file (one port of the adapter updates its flash); a file that cannot be
// opened stops it before any port.
TEST(PayloadAllAdapters, CommandLineWalkGivesEveryPortTheFile) {
    fvtest::on_supported_host(host_of(kChip25), [] {
        const std::string path = put_file("duv.dat", duv_version_file({3, 3, 0, 0}));
        sdregion::ex2().clear();
        // Three of the four ports step aside as skipped, and the walk still returns 0. In this
        // walk a skipped port must not count as a failure.
        EXPECT_EQ(UpdateDuvBoardConfigFromFileCmdLineToAllHBAs(path.c_str(), 8), 0u);
        EXPECT_EQ(writes(), 1u);
        EXPECT_EQ(adapter_duv_version(tablestest::first_port()), (Version{3, 3, 0, 0}));
        sdregion::ex2().clear();
        // The file would be refused as already present anyway, but the status 0 shows that no port
        // was tried: an up-to-date port has a status of its own.
        EXPECT_EQ(UpdateDuvBoardConfigFromFileCmdLineToAllHBAs(path.c_str(), 9), 0u) << "no port of type 9";
        EXPECT_EQ(writes(), 0u);
        const std::string missing = tablestest::scratch_path("missing.dat");
        EXPECT_EQ(
            fvtest::printed([&] { EXPECT_EQ(UpdateDuvBoardConfigFromFileCmdLineToAllHBAs(missing.c_str(), 7), 1u); }),
            "Unable to open file '" + missing + "' for reading!\n");
        // A null path gives 211, while a path that cannot be opened gives 1 and a message.
        EXPECT_EQ(UpdateDuvBoardConfigFromFileCmdLineToAllHBAs(nullptr, 7), PAYLOAD_DUV_UPDATE_FAILED);
    });
}

// The FC update compares and writes under the library-wide lock: while
// another holder keeps it, the update gives up (360) and writes nothing.
TEST(PayloadFcUpdate, NothingWrittenWithoutTheLibraryLock) {
    fvtest::on_supported_host(host_of(kChip25), [] {
        SDMDevice* port = tablestest::first_port();
        Bytes table = tablestest::region_bytes(port, 0xBA);
        ASSERT_GT(table.size(), 7u);
        // The file is made 3.0.9 so that the version check would let it through, which leaves the
        // lock as the only thing that can keep it from being written.
        table[5] = 9;  // newer than the adapter's 3.0.8
        const std::string fc = tablestest::scratch_path("fc.dat");
        ASSERT_EQ(WriteFwAreaBufferToFile(table.data(), static_cast<std::uint32_t>(table.size()),
                                          (brenik::testing::source_path("morix/nvramdefs") + "/fbc_t25.dat").c_str(),
                                          fc.c_str(), kSubSystem, famhost::kConfigTableSubVendor),
                  0u);
        const int id = getMORIXMutexID();
        ASSERT_GE(id, 0);
        // The lock must be held before the other thread starts, or the update could get in first
        // and the write would go through.
        ASSERT_EQ(morix_LockAccessMutex(id, 0xFFFFFFFF), 0);
        sdregion::ex2().clear();
        // Set by the other thread and read by this one, hence atomic. The start value is no result
        // of the update, so a thread that never stored one would show.
        std::atomic<std::uint32_t> status{0xFFFF};
        brenik::testing::ClockedThread other(
            [&] { status = UpdateAdapterFCBoardConfigFromFile(port, fc.c_str(), 0, 8); });
        // The update's wait for the lock runs on the test clock, which is moved on from here until
        // the thread ends. This thread keeps the lock all that time, so the wait can only end by
        // giving up.
        brenik::testing::run_clock_until_done(other);
        EXPECT_EQ(morix_UnlockAccessMutex(id), 0);
        EXPECT_EQ(status.load(), PAYLOAD_FC_UPDATE_FAILED);
        EXPECT_EQ(writes(), 0u);
        // Read after the lock is given back, and still 8, so the update did not write late once
        // the lock became free.
        EXPECT_EQ(tablestest::region_bytes(port, 0xBA)[5], 8);
        // Released, the same update goes through.
        EXPECT_EQ(UpdateAdapterFCBoardConfigFromFile(port, fc.c_str(), 0, 8), 0u);
        EXPECT_EQ(writes(), 1u);
    });
}

// Without memory for the 128 KiB image the file's version is not read:
// 115, the record untouched.
TEST(PayloadDuvUpdate, NoMemoryForTheFileImage) {
    // The failing allocator cannot be put in place under the sanitizer, so there the failure could
    // not be produced and the test would prove nothing.
    if (!FAILING_ALLOCATOR) GTEST_SKIP() << "the sanitizer keeps its own allocator";
    fvtest::on_supported_host(host_of(kChip25), [] {
        SDMDevice* port = tablestest::first_port();
        const std::string path = put_file("duv.dat", duv_version_file({4, 0, 0, 0}));
        DuvBrdCfgVersionRecord record = marked();
        // Only requests of exactly the image size fail, so the file name, the messages and the
        // other small buffers still get their memory.
        failalloc::fail_size = DUV_BRDCFG_IMAGE_SIZE;
        EXPECT_EQ(ReadDuvBoardConfigBufferFromFile(port, path.c_str(), &record, 0), MORIX_TOOL_OUT_OF_MEMORY);
        // Switched off before anything else is checked, because the second read needs a buffer of
        // the same size.
        failalloc::fail_size = 0;
        EXPECT_TRUE(untouched(record));
        // The same file and record now work, so the earlier failure came from the memory alone and
        // left nothing behind that blocks a later read.
        EXPECT_EQ(ReadDuvBoardConfigBufferFromFile(port, path.c_str(), &record, 0), 0u);
        EXPECT_EQ(file_version(record), (Version{4, 0, 0, 0}));
    });
}

}  // namespace
