// A flash region replaced from a binary file, one port or every adapter of
// an HBA type: the file over the region's start and the rest as the adapter
// held it, written once with options 0 and no retry; the region texts and
// failure codes of the reset sequence, the mini-dump templates, the Duv soft
// ROM and any other region; what is refused before anything is written. The
// regions are added to the configuration-table adapters of chip types 21,
// 24, 25 and 27; a later process reads what one wrote.
#include "morix/chiptype.h"
#include "morix/flashlayoutfile.h"
#include "morix/logmessage.h"

#include "../../../flash/tables/tests/tables_test_support.h"
#include "factory_test_host.h"

#include "bksim/control.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The writes go through the writer double, which records each call; a host
// out of memory comes from the failing allocator.
#include "../../../flash/update/tests/failing_allocator.h"
#include "sd_region_doubles.h"

namespace {

using namespace tablestest;
using bktest::json;

constexpr std::uint64_t kCbReadFlash = 21;
constexpr std::uint64_t kCbWriteFlash = 22;
constexpr std::uint32_t kDriverFailed = 6;

// ---- the host ------------------------------------------------------------------------------

// The regions the test adds to every adapter, each holding a pattern in its
// first bytes; 0x1F7 stands for any region without texts of its own, 0x1F8
// is listed nowhere.
struct Added {
    std::uint32_t code;
    std::uint32_t start;
    std::uint32_t size;
};
constexpr Added kMiniDump{0xA3, 0x0E0000, 0x10000};
constexpr Added kResetSequence{0xB1, 0x0F0000, 0x1000};
constexpr Added kOtherRegion{0x1F7, 0x0F2000, 0x1000};
constexpr Added kSoftRom{0xD2, 0x0F8000, 0x8000};
constexpr Added kAdded[] = {kMiniDump, kResetSequence, kOtherRegion, kSoftRom};
constexpr std::uint32_t kUnlisted = 0x1F8;
constexpr std::size_t kPatternBytes = 512;

Bytes pattern(std::uint32_t code) {
    Bytes b(kPatternBytes);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(code + 7 * i);
    return b;
}

struct Card {
    std::uint16_t device_id;
    int chip;
    std::vector<std::uint32_t> hosts;
};

constexpr std::uint32_t kVirtual = 30;

const std::vector<Card> kCards = {
    {0x8031, 21, {1, 2, 3, 4}},     {0x2031, 24, {5, 6}},   {0x2261, 25, {7, 8, 9, 10}},
    {0x2281, 27, {11, 12, 13, 14}}, {0x8021, 17, {15, 16}},
};

const Card& card_of(std::uint16_t device_id) {
    for (const Card& c : kCards)
        if (c.device_id == device_id) return c;
    throw std::invalid_argument("no such card");
}

json binary_host() {
    json adapters = json::array();
    int bus = 0x41;
    for (const Card& c : kCards) {
        json a = famhost::config_table_description(c.device_id, 0x0240)["adapters"][0];
        for (std::size_t f = 0; f < c.hosts.size(); ++f) {
            a["functions"][f]["bus"] = bus;
            a["functions"][f]["ports"] = json::array({bktest::phys_port(c.hosts[f])});
        }
        for (const Added& r : kAdded)
            a["flash"]["regions"].push_back(fvtest::region(r.code, r.start, r.size, pattern(r.code)));
        bus += 0x10;
        adapters.push_back(std::move(a));
    }
    adapters[0]["functions"][0]["ports"].push_back(bktest::virt_port(kVirtual, 1));
    return bktest::host(adapters);
}

using factorytest::port;

SDMDevice* first_of(std::uint16_t device_id) { return port(card_of(device_id).hosts.front()); }

std::string serial_of(std::uint16_t device_id) { return famhost::config_table_serial(device_id); }

void on_binary_host(const json& host, const std::function<void()>& body) {
    factorytest::on_debug_host(host, [&] {
        sdregion::ex2().clear();
        body();
    });
}

// ---- files and regions -----------------------------------------------------------------------

Bytes file_pattern(std::size_t size, std::uint8_t seed) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(seed ^ (i * 13));
    return b;
}

std::string put_bytes(const std::string& name, const Bytes& bytes) {
    const std::string path = scratch_path(name);
    write_bytes(path, bytes);
    return path;
}

// The region as the flash holds it, read past the FC library.
Bytes flash_region_bytes(std::uint16_t device_id, const Added& r) {
    return bksim::flash_read(serial_of(device_id), r.start, r.size);
}

// The region as first described: the pattern, then erased flash.
Bytes described(const Added& r) {
    Bytes b(r.size, 0xFF);
    const Bytes p = pattern(r.code);
    std::copy(p.begin(), p.end(), b.begin());
    return b;
}

Bytes over(Bytes region, const Bytes& file) {
    std::copy(file.begin(), file.end(), region.begin());
    return region;
}

std::string hba_text(SDMDevice* p) { return hba_of(p) + " (" + model_of(p) + ")"; }

// A region code as the texts show it: "0x" and lower-case digits.
std::string code_text(std::uint32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", code);
    return text;
}

// The region's progress and failure texts for a port.
std::string progress_of(std::uint32_t code, SDMDevice* p) {
    switch (code) {
    case 0xB1: return "Updating reset sequence of HBA instance " + hba_text(p) + "...";
    case 0xA3: return "Updating mini-dump templates of HBA instance " + hba_text(p) + "...";
    case 0xD2: return "Updating Duv Soft ROM of HBA instance " + hba_text(p) + "...";
    default: return "Updating flash region " + code_text(code) + " of HBA instance " + hba_text(p) + "...";
    }
}

std::string failure_of(std::uint32_t code, SDMDevice* p) {
    switch (code) {
    case 0xB1: return "Unable to update reset sequence of HBA " + hba_text(p);
    case 0xA3: return "Unable to update mini-dump templates of HBA " + hba_text(p);
    case 0xD2: return "Unable to update Duv Soft ROM of HBA " + hba_text(p);
    default: return "Unable to update flash region " + code_text(code) + " of HBA " + hba_text(p);
    }
}

struct Outcome {
    std::uint32_t status = 0xFFFFFFFF;
    std::string printed;
};

Outcome run(const std::function<std::uint32_t()>& call) {
    Outcome o;
    o.printed = fvtest::printed([&] { brenik::testing::seconds_with_clock([&] { o.status = call(); }); });
    return o;
}

std::size_t count_of(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// ---- one port --------------------------------------------------------------------------------

// The file over the region's start, the rest written back as read, one
// write with options 0; each region's progress text. A later process reads
// the regions as written.
TEST(BinaryRegionPort, FileOverTheRegionStart) {
    struct Case {
        const char* name;
        std::uint16_t device_id;
        std::uint32_t hba_type;
        Added region;
        std::size_t file_bytes;
    };
    const Case cases[] = {
        {"100 bytes over 64 KiB of mini-dump templates", 0x8031, 3, kMiniDump, 100},
        {"reset sequence, chip type 24", 0x2031, 3, kResetSequence, 300},
        {"Duv soft ROM, chip type 25", 0x2261, 7, kSoftRom, 1000},
        {"another region, chip type 27", 0x2281, 9, kOtherRegion, 64},
        {"a file as long as the region", 0x8031, 3, kResetSequence, kResetSequence.size},
    };
    const json host = binary_host();
    on_binary_host(host, [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SDMDevice* p = first_of(c.device_id);
            ASSERT_EQ(CoreGetYDQType(p), card_of(c.device_id).chip);
            const Bytes before = flash_region_bytes(c.device_id, c.region);
            const Bytes data = file_pattern(c.file_bytes, static_cast<std::uint8_t>(c.device_id));
            const std::string file = put_bytes("region.bin", data);
            sdregion::ex2().clear();
            const Outcome o =
                run([&] { return FABWERKUpdateFromBinaryFileToHBAPort(p, file.c_str(), c.region.code, c.hba_type); });
            EXPECT_EQ(o.status, 0u);
            EXPECT_EQ(o.printed, progress_of(c.region.code, p) + "\nSuccess\n");
            EXPECT_EQ(sdregion::ex2().reset_words(), std::vector<SD_UINT16>{0}) << "one write, options 0";
            const Bytes expected = over(before, data);
            EXPECT_EQ(flash_region_bytes(c.device_id, c.region), expected);
            write_bytes(scratch_path("expected-" + std::string(c.name) + ".bin"), expected);
        }
    });
    fvtest::in_later_process(host, [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            if (c.region.code == kResetSequence.code && c.device_id == 0x8031) continue;  // checked below
            EXPECT_EQ(region_bytes(first_of(c.device_id), c.region.code),
                      file_bytes(scratch_path("expected-" + std::string(c.name) + ".bin")));
        }
        EXPECT_EQ(region_bytes(first_of(0x8031), kResetSequence.code),
                  file_bytes(scratch_path("expected-a file as long as the region.bin")));
    });
}

// What is refused, with its one message or none, and nothing written: the
// file first (even without a port), then the port (no device 8; a virtual
// port or one whose HBA type and chip type do not pair, 360), then the
// region (37 when the layout lacks it; 6 for a file longer than it; 17
// without file data, or an empty file, after the region was read).
TEST(BinaryRegionPort, Refusals) {
    on_binary_host(binary_host(), [] {
        SDMDevice* wenna = first_of(0x8031);
        const std::string good = put_bytes("good.bin", file_pattern(100, 1));
        const std::string missing = scratch_path("missing.bin");
        const std::string empty = put_bytes("empty.bin", {});
        const std::string longer = put_bytes("longer.bin", file_pattern(kResetSequence.size + 1, 2));
        struct Case {
            const char* name;
            std::uint32_t host;
            const std::string* file;  // null: no file
            std::uint32_t region;
            std::uint32_t hba_type;
            std::uint32_t status;
            std::string printed;
        };
        const Case cases[] = {
            {"missing file", 1, &missing, 0xA3, 3, 1, "Unable to open file '" + missing + "' for reading!\n"},
            {"missing file, no port", 0, &missing, 0xA3, 3, 1, "Unable to open file '" + missing + "' for reading!\n"},
            {"empty file", 1, &empty, 0xA3, 3, 17, "Invalid buffer read from file " + empty + "!\n"},
            {"no port", 0, &good, 0xA3, 3, 8, "Adapter not found!\n"},
            {"no port, no file", 0, nullptr, 0xA3, 3, 8, "Adapter not found!\n"},
            {"virtual port", kVirtual, &good, 0xA3, 3, 360, ""},
            {"type 7 on chip type 21", 1, &good, 0xA3, 7, 360, ""},
            {"type 3 on chip type 25", 7, &good, 0xA3, 3, 360, ""},
            {"type 8 on chip type 25", 7, &good, 0xA3, 8, 360, ""},
            {"type 9 on chip type 25", 7, &good, 0xA3, 9, 360, ""},
            {"type 7 on chip type 27", 11, &good, 0xA3, 7, 360, ""},
            {"type 2 on chip type 17", 15, &good, 0xA3, 2, 360, ""},
            {"type 3 on chip type 17", 15, &good, 0xA3, 3, 360, ""},
            {"region not in the layout", 1, &good, kUnlisted, 3, 37,
             "Incorrect region number for HBA instance " + hba_of(wenna) + " - " + model_of(wenna) + "!\n"},
            {"file one byte longer than the region", 1, &longer, 0xB1, 3, 6,
             "Input file (" + longer + ") has incorrect size!\n"},
            {"no file", 1, nullptr, 0xB1, 3, 17, "Invalid buffer read from file !\n"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            sdregion::ex2().clear();
            const Outcome o = run([&] {
                return FABWERKUpdateFromBinaryFileToHBAPort(port(c.host), c.file ? c.file->c_str() : nullptr, c.region,
                                                            c.hba_type);
            });
            EXPECT_EQ(o.status, c.status);
            EXPECT_EQ(o.printed, c.printed);
            EXPECT_TRUE(sdregion::ex2().reset_words().empty()) << "nothing written";
        }
        for (const Card& card : kCards)
            for (const Added& r : kAdded) EXPECT_EQ(flash_region_bytes(card.device_id, r), described(r));
    });
}

// A failing write ends with the region's failure text and code, without a
// retry (one failure injected, one write); a failing read with 1202 and the
// driver's answer. Nothing is written. In XML the failure is a status
// record, a success one with the reboot flag and no progress line.
TEST(BinaryRegionPort, DriverFailuresAndXml) {
    on_binary_host(binary_host(), [] {
        const std::string file = put_bytes("region.bin", file_pattern(64, 3));
        struct Case {
            std::uint16_t device_id;
            std::uint32_t hba_type;
            Added region;
            std::uint32_t status;
        };
        const Case cases[] = {
            {0x2031, 3, kResetSequence, 1400},
            {0x8031, 3, kMiniDump, 1500},
            {0x2261, 7, kSoftRom, 212},
            {0x2281, 9, kOtherRegion, 1202},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.status);
            SDMDevice* p = first_of(c.device_id);
            sdregion::ex2().clear();
            bksim::inject_region_status(serial_of(c.device_id), static_cast<std::uint16_t>(c.region.code),
                                        kCbWriteFlash, kDriverFailed, 1);
            const Outcome o =
                run([&] { return FABWERKUpdateFromBinaryFileToHBAPort(p, file.c_str(), c.region.code, c.hba_type); });
            bksim::clear_injections();
            EXPECT_EQ(o.status, c.status);
            EXPECT_EQ(o.printed, progress_of(c.region.code, p) + "\n" + failure_of(c.region.code, p) + "\n");
            EXPECT_EQ(sdregion::ex2().reset_words().size(), 1u) << "no retry";
            EXPECT_EQ(flash_region_bytes(c.device_id, c.region), described(c.region));
        }

        // The region's read failing.
        SDMDevice* p = first_of(0x8031);
        bksim::inject_region_status(serial_of(0x8031), kMiniDump.code, kCbReadFlash, kDriverFailed, 1);
        sdregion::ex2().clear();
        Outcome o = run([&] { return FABWERKUpdateFromBinaryFileToHBAPort(p, file.c_str(), kMiniDump.code, 3); });
        bksim::clear_injections();
        EXPECT_EQ(o.status, 1202u);
        char text[256];
        std::snprintf(text, sizeof text,
                      "Unable to retrieve current flash region of HBA instance %s. Error = 0x%x (%s)\n",
                      hba_text(p).c_str(), SD_ERR_UNKNOWN, SDGetErrorString(SD_ERR_UNKNOWN));
        EXPECT_EQ(o.printed, text);
        EXPECT_TRUE(sdregion::ex2().reset_words().empty());

        // XML: the failure and the success as status records.
        bksim::inject_region_status(serial_of(0x8031), kMiniDump.code, kCbWriteFlash, kDriverFailed, 1);
        std::uint32_t status = 0;
        std::string xml =
            printed_in_xml([&] { status = FABWERKUpdateFromBinaryFileToHBAPort(p, file.c_str(), kMiniDump.code, 3); });
        bksim::clear_injections();
        EXPECT_EQ(status, 1500u);
        EXPECT_NE(xml.find("    <Status> 1 </Status>\n    <ErrorMsg> " + failure_of(0xA3, p) +
                           " </ErrorMsg>\n    <Reboot> 0 </Reboot>\n</Brenik>"),
                  std::string::npos)
            << xml;
        xml =
            printed_in_xml([&] { status = FABWERKUpdateFromBinaryFileToHBAPort(p, file.c_str(), kMiniDump.code, 3); });
        EXPECT_EQ(status, 0u);
        EXPECT_NE(xml.find("    <Status> 0 </Status>\n    <Reboot> 1 </Reboot>\n</Brenik>"), std::string::npos) << xml;
        EXPECT_EQ(xml.find("Updating"), std::string::npos) << "no progress line in XML mode";
        EXPECT_EQ(flash_region_bytes(0x8031, kMiniDump), over(described(kMiniDump), file_bytes(file)));
    });
}

// No buffer for the file's bytes: no file data (17) once the region was
// read; none for the region's image: 115. Nothing is written.
TEST(BinaryRegionPort, NoMemory) {
    if (!FAILING_ALLOCATOR) GTEST_SKIP() << "the sanitizer keeps its own allocator";
    on_binary_host(binary_host(), [] {
        SDMDevice* p = first_of(0x2261);
        constexpr std::size_t kFileBytes = 777;
        const std::string file = put_bytes("region.bin", file_pattern(kFileBytes, 5));
        struct Case {
            const char* name;
            std::size_t fail_size;
            std::uint32_t status;
            std::string printed;
        };
        const Case cases[] = {
            {"the file's buffer", kFileBytes, 17, "Invalid buffer read from file " + file + "!\n"},
            {"the region's image", kSoftRom.size, 115, "Unable to allocate memory!\n"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            sdregion::ex2().clear();
            failalloc::fail_size = c.fail_size;
            const Outcome o =
                run([&] { return FABWERKUpdateFromBinaryFileToHBAPort(p, file.c_str(), kSoftRom.code, 7); });
            failalloc::fail_size = 0;
            EXPECT_EQ(o.status, c.status);
            EXPECT_EQ(o.printed, c.printed);
            EXPECT_TRUE(sdregion::ex2().reset_words().empty()) << "nothing written";
        }
        EXPECT_EQ(flash_region_bytes(0x2261, kSoftRom), described(kSoftRom));
    });
}

// ---- every adapter -------------------------------------------------------------------------

// The walk: each adapter whose chip type pairs with the HBA type, once,
// through its chosen port; a type the update does not take (2, 8, ...)
// writes nothing and answers 360; a failing port does not stop the walk and
// gives the region's failure code; a region no adapter lists fails every
// port.
TEST(BinaryRegionWalk, ByTypeAndFailures) {
    on_binary_host(binary_host(), [] {
        const std::string missing = scratch_path("missing.bin");
        struct Case {
            const char* name;
            std::uint32_t hba_type;
            Added region;
            std::optional<std::uint16_t> failing;  // the card whose write fails
            std::uint32_t status;
            std::set<std::uint16_t> written;
            bool file = true;
        };
        const Case cases[] = {
            {"type 3", 3, kMiniDump, std::nullopt, 0, {0x8031, 0x2031}},
            {"type 7", 7, kSoftRom, std::nullopt, 0, {0x2261}},
            {"type 9", 9, kOtherRegion, std::nullopt, 0, {0x2281}},
            {"type 8", 8, kSoftRom, std::nullopt, 360, {}},
            {"type 2", 2, kSoftRom, std::nullopt, 360, {}},
            {"one failing port, reset sequence", 3, kResetSequence, 0x2031, 1400, {0x8031}},
            {"one failing port, mini-dump templates", 3, kMiniDump, 0x8031, 1500, {0x2031}},
            {"one failing port, another region", 3, kOtherRegion, 0x8031, 1202, {0x2031}},
            {"missing file", 3, kMiniDump, std::nullopt, 1, {}, false},
        };
        std::uint8_t seed = 0x40;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ++seed;
            const Bytes data = file_pattern(200, seed);
            const std::string file = c.file ? put_bytes("walk.bin", data) : missing;
            std::map<std::uint16_t, Bytes> before;
            for (const Card& card : kCards) before[card.device_id] = flash_region_bytes(card.device_id, c.region);
            if (c.failing)
                bksim::inject_region_status(serial_of(*c.failing), static_cast<std::uint16_t>(c.region.code),
                                            kCbWriteFlash, kDriverFailed, 1);
            sdregion::ex2().clear();
            const Outcome o =
                run([&] { return FABWERKUpdateFromBinaryFileToAllHBAs(file.c_str(), c.region.code, c.hba_type, 0); });
            bksim::clear_injections();
            EXPECT_EQ(o.status, c.status);
            for (const Card& card : kCards) {
                const Bytes now = flash_region_bytes(card.device_id, c.region);
                if (c.written.contains(card.device_id)) {
                    EXPECT_EQ(now, over(before[card.device_id], data)) << card.device_id;
                } else {
                    EXPECT_EQ(now, before[card.device_id]) << card.device_id;
                }
            }
            EXPECT_EQ(sdregion::ex2().reset_words().size(), c.written.size() + (c.failing ? 1 : 0))
                << "each adapter once";
            EXPECT_EQ(count_of(o.printed, "Success\n"), c.written.size()) << o.printed;
            if (!c.file) {
                EXPECT_EQ(o.printed, "Unable to open file '" + missing + "' for reading!\n");
            }
        }

        // A region no adapter lists: every port refuses it.
        const std::string file = put_bytes("walk.bin", file_pattern(10, 1));
        sdregion::ex2().clear();
        const Outcome o = run([&] { return FABWERKUpdateFromBinaryFileToAllHBAs(file.c_str(), kUnlisted, 3, 0); });
        EXPECT_EQ(o.status, 1202u);
        EXPECT_EQ(count_of(o.printed, "Incorrect region number for HBA instance "), 2u) << o.printed;
        EXPECT_TRUE(sdregion::ex2().reset_words().empty());
    });
}

TEST(BinaryRegionWalk, NoAdapterInTheSystem) {
    vhtest::on_view_host(bktest::host(json::array()), [] {
        const std::string file = put_bytes("walk.bin", file_pattern(10, 1));
        std::uint32_t status = 0;
        EXPECT_EQ(fvtest::printed([&] { status = FABWERKUpdateFromBinaryFileToAllHBAs(file.c_str(), 0xA3, 3, 0); }),
                  "No compatible HBA(s) found in current system !\n");
        EXPECT_EQ(status, 8u);
    });
}

}  // namespace
