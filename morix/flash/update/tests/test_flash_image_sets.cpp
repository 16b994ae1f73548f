// The image sets of the dual-image adapters: the copy of a region in each
// set, the image-status queries, the header reset, the switch of the active
// set and of one component (seen by a new process) and the display of the
// active regions, over the simulated host.
#include "imagesets_internal.h"

#include "adapterstatus_internal.h"
#include "morix/chiptype.h"
#include "morix/imagestatus.h"
#include "morix/sdmdevice.h"
#include "xml_report_internal.h"

#include "flash_versions_host.h"
#include "../../../inventory/tests/imagestatus_host.h"

#include "brenik/byteorder.h"
#include "brenik/testing/child.h"
#include "brenik/testing/clock.h"
#include "brenik/timeseam.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using brenik::testing::returns_without_sleeping;
using brenik::testing::seconds_with_clock;
using fvtest::json;
using istest::Record;
using istest::Records;

// These ids pick out entries in the host's call journal and name the callback whose failure is
// injected. A test that filters on the wrong id would see an empty journal, and an expectation of
// no calls would then pass for nothing.
constexpr std::uint64_t kCbReadFlash = 21;
constexpr std::uint64_t kCbWriteFlash = 22;
constexpr std::uint64_t kCbActiveRegions = 67;
constexpr std::uint32_t kDriverFailed = 6;
// A region read waits out this many failures before it gives up.
constexpr int kReadAttempts = 30;

// The numbers follow the order in which the cases were given hosts, not the chip type: chip type
// 26 is host 4 and comes after 27. The virtual port hangs off the same adapter as kHost27.
constexpr std::uint32_t kHost24 = 1, kHost25 = 2, kHost27 = 3, kHost26 = 4, kVirtual27 = 5;
// Stands for a missing adapter in the case tables; port() turns it into a null device without
// failing the test.
constexpr std::uint32_t kNoHost = 0;

// ---- hosts ---------------------------------------------------------------------

json with_tool_id(json region, int tool_id) {
    // A region whose contents is not an object has no image_status to extend, so it gets no tool
    // id. The region is taken by value, so the caller has to store the result back.
    if (region["contents"].is_object()) region["contents"]["image_status"]["tool_id"] = tool_id;
    return region;
}

// Chip types 24, 25 and 27 (with a virtual port), and 26 with an image-status
// pair placed by the description; `tool_ids` for the auxiliary records.
json sets_host(const Records& q, const Records& d, std::array<int, 2> tool_ids = {0, 0}) {
    using namespace bktest;
    // The records are in the order 0x95, 0x96, 0x125, 0x126, so regions 2 and 3 are the auxiliary
    // pair and take tool_ids[0] and tool_ids[1]. In display_host {0, 9} therefore puts 9 into
    // 0x126, the active auxiliary record there.
    json d_flash = istest::flash_of(d, true);
    d_flash["regions"][2] = with_tool_id(d_flash["regions"][2], tool_ids[0]);
    d_flash["regions"][3] = with_tool_id(d_flash["regions"][3], tool_ids[1]);
    // Chip type 26 gets a pair of image-status records, with the primary active. Its refusal in
    // RefusalsTouchNoFlash therefore cannot be put down to a flash without such regions.
    json p26 = istest::status_region(0x95, {1, 1});
    p26.update({{"start", 0x1E0000}, {"size", 0x1000}});
    json s26 = istest::status_region(0x96, {0, 0});
    s26.update({{"start", 0x1F0000}, {"size", 0x1000}});
    // Each adapter in this host is a single function on a bus of its own; the ports are moved in
    // because the list is built for this one call.
    const auto one_port = [](int bus, json ports) { return json::array({function(bus, 0, 0, std::move(ports))}); };
    // S24 is described without any flash of its own, while S25 takes its records from q and S27
    // from d. The order here does not matter to the tests, which find adapters by host number or
    // serial.
    return host(json::array({
        adapter("S24", 0x2031, one_port(0x41, json::array({phys_port(kHost24)}))),
        adapter("S25", 0x2261, one_port(0x42, json::array({phys_port(kHost25)})),
                {{"flash", istest::flash_of(q, false)}}),
        adapter("S27", 0x2281, one_port(0x43, json::array({phys_port(kHost27), virt_port(kVirtual27, 1)})),
                {{"flash", d_flash}}),
        adapter("S26", 0x8044, one_port(0x44, json::array({phys_port(kHost26)})),
                {{"flash", {{"regions", json::array({p26, s26})}}}}),
    }));
}

// The two signatures differ in their last byte, 0xDE against 0xDF. A record that is otherwise good
// must be refused on the other chip type, and bad_host crosses them to prove it.
constexpr long long kSignature25 = 0xFACEFADE;
constexpr long long kSignature27 = 0xFACEFADF;

// Valid records in both states; one bad auxiliary record.
json good_host() { return sets_host({{1, 4}, {0, 3}}, {{0, 6}, {1, 7}, {1, 2, 0x05}, {0, 1, 0, true}}); }

// Records that no query may take: erased, of the other family, bad checksum.
json bad_host() {
    // An erased record is used for chip type 25's primary and for chip type 27's first auxiliary
    // record. The last auxiliary record, {1, 3, 0x04}, is a good one: RegionInfoByCase reads it
    // back as mask 1, generation 3, which shows that the bad records beside it do not spoil it.
    Record erased;
    erased.erased = true;
    return sets_host({erased, {0, 3, 0, false, kSignature27}, {}, {}},
                     {{1, 9, 0, false, kSignature25}, {0, 3, 0, true}, erased, {1, 3, 0x04}});
}

// Must run inside fvtest::on_host or in_new_process, where the simulated devices exist. A host
// that should be there but is not marks the test as failed and still returns null, so callers that
// dereference the result assert on it first.
SDMDevice* port(std::uint32_t host) {
    if (host == kNoHost) return nullptr;
    SDMDevice* d = fvtest::port_of(host);
    EXPECT_NE(d, nullptr) << "host " << host;
    return d;
}

// In a new process: the host as the processes before left it.
void in_new_process(const json& host, const std::function<void()>& body) {
    // Virtual time is enabled before anything else, so that waits during the device scan cost no
    // real time. The host must be in place before the scan, and the scan must be done before the
    // body looks up its ports.
    brenik::testing::expect_in_child([&] {
        brenik::timeseam::enable_virtual();
        bktest::use_host(host);
        // A fatal assertion leaves this lambda at once, so the body does not run on a library that
        // failed to initialise.
        ASSERT_EQ(OSSInitCriticalSection(), 0);
        seconds_with_clock([] { TUVOReinitializeDevices(); });
        body();
    });
}

// Reads the record straight from the simulated flash, past the code under test, so a wrong write
// cannot be hidden by an equally wrong read. A region the adapter does not have gives an empty
// vector; two of those compare equal, so a test that compares records needs regions that exist.
std::vector<std::uint8_t> record_of(const char* serial, std::uint32_t region) {
    const auto place = bksim::flash_region(serial, static_cast<std::uint16_t>(region));
    if (!place) return {};
    return bksim::flash_read(serial, place->start, sizeof(bk_image_status));
}

// Copies the bytes instead of casting the pointer, which avoids any question of alignment. Too few
// bytes leave the record all zero, so it reads as inactive with generation 0 rather than as
// garbage.
bk_image_status as_record(const std::vector<std::uint8_t>& bytes) {
    bk_image_status r{};
    if (bytes.size() >= sizeof r) std::memcpy(&r, bytes.data(), sizeof r);
    return r;
}

// Adds the four little-endian words of a 16-byte record modulo 2^32. A correct checksum makes the
// total 0, whichever word holds it. The caller must supply all 16 bytes, as there is no length to
// check.
std::uint32_t word_sum(const std::uint8_t* bytes) {
    std::uint32_t sum = 0;
    for (int i = 0; i < 4; ++i) sum += brenik::le::load32(bytes + 4 * i);
    return sum;
}

// Tests that the text parses as one complete XML document, not what it contains. The parser is
// kept quiet and off the network, so a broken report shows up only as a false result.
bool well_formed(const std::string& xml) {
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "report.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (doc == nullptr) return false;
    xmlFreeDoc(doc);
    return true;
}

// ---- the copy of a region in a set ---------------------------------------------------

TEST(ImageSetRegions, EveryCodeInBothSets) {
    // Set 1 expects the region itself, so one column is enough to describe the answer for the
    // remaining sets.
    struct Row {
        std::uint32_t region;
        std::uint32_t other_set;  // in any set but 1
    };
    const Row rows[] = {
        // The two copies of the region table.
        {0x01, 0x02},
        {0x07, 0x09},
        {0x11, 0x0A},
        {0x13, 0x107},
        {0x9E, 0x9F},
        {0xBA, 0x10B},
        {0xCF, 0x106},
        {0xD1, 0xF1},
        {0xD2, 0x105},
        {0xD3, 0xF0},
        {0x101, 0x108},
        {0x102, 0x109},
        {0x103, 0x10A},
        // Chosen by their records, never by the set number.
        {0x95, 0x95},
        {0x96, 0x96},
        {0x125, 0x125},
        {0x126, 0x126},
        {0xDF, 0xDF},
        {0x124, 0x124},
        // One region for both sets, and codes the table does not know.
        {0x14, 0x14},
        {0x16, 0x16},
        {0xD4, 0xD4},
        {0xD6, 0xD6},
        {0x4242, 0x4242},
        {0, 0},
        // A set-2 code stays what it is.
        {0x09, 0x09},
        {0x106, 0x106},
        {0x0A, 0x0A},
    };
    // The table the combiners share names every code once.
    std::vector<std::uint32_t> codes;
    // Each entry adds two codes, so the 32 expected below are 16 pairs. Adding a pair to the table
    // means raising that number.
    for (const morix::ImageSetRegion& r : morix::image_set_regions())
        codes.insert(codes.end(), {r.primary, r.secondary});
    // adjacent_find sees only neighbours, so duplicates are found only once the codes are sorted.
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes.size(), 32u);
    EXPECT_EQ(std::adjacent_find(codes.begin(), codes.end()), codes.end());
    for (const Row& row : rows) {
        // Set 1 is the only one that keeps the primary code; 0, 3 and 5 count as set 2. For
        // example 0xCF gives 0xCF for set 1 and 0x106 for set 5. GetAdapterImageStatusMask differs
        // here: it reads the primary for set 5.
        for (const std::uint32_t set : {0u, 1u, 2u, 3u, 5u}) {
            SCOPED_TRACE(testing::Message() << std::hex << "region 0x" << row.region << " set " << set);
            const std::uint32_t expected = set == 1 ? row.region : row.other_set;
            // The start value is no expected code, so a call that leaves the output unwritten is
            // caught.
            std::uint32_t copy = 0xDEAD;
            EXPECT_EQ(GetActiveRegionNumber(row.region, &copy, set), expected);
            EXPECT_EQ(copy, expected);
            // The output pointer is optional; the return value carries the same answer.
            EXPECT_EQ(GetActiveRegionNumber(row.region, nullptr, set), expected);
        }
    }
}

// ---- the queries ---------------------------------------------------------------------

struct MaskCase {
    const char* name;
    std::uint32_t host;
    std::uint32_t set;
    std::uint32_t status;
    // Only bit 0 matters for the active state elsewhere, but here the whole byte is compared, so
    // the query has to deliver exactly 0 or 1.
    std::uint8_t mask;  // 0x5A: left as it was
};

// The extra steps in `more` run last and on the same host, so the failures they inject cannot
// reach the table's cases. It is empty by default and is then skipped.
void check_masks(const json& host, std::initializer_list<MaskCase> cases, const std::function<void()>& more = {}) {
    fvtest::on_host(host, [&] {
        for (const MaskCase& c : cases) {
            SCOPED_TRACE(c.name);
            std::uint8_t mask = 0x5A;
            EXPECT_EQ(GetAdapterImageStatusMask(port(c.host), c.set, &mask), c.status);
            EXPECT_EQ(mask, c.mask);
        }
        if (more) more();
    });
}

TEST(ImageStatusQueries, MaskByCase) {
    // An inactive record is a good answer for this query: status 0 with mask 0.
    // GetAdapterFlashActiveRegionInfo treats the same record differently and leaves its outputs
    // alone.
    check_masks(good_host(),
                {
                    {"no adapter", kNoHost, 1, MORIX_TOOL_ADAPTER_NOT_FOUND, 0x5A},
                    {"chip type 24", kHost24, 1, IMAGE_SET_FEATURE_UNAVAILABLE, 0x5A},
                    {"chip 25, active primary", kHost25, 1, 0, 1},
                    {"chip 25, inactive secondary", kHost25, 2, 0, 0},
                    {"chip 25, set 5 reads the primary", kHost25, 5, 0, 1},
                    {"chip 27, inactive primary", kHost27, 1, 0, 0},
                    {"chip 27, active secondary", kHost27, 2, 0, 1},
                },
                [] {
                    // The size query's read fails: no size.
                    bksim::inject_region_status("S25", 0x95, kCbReadFlash, kDriverFailed, kReadAttempts);
                    // As many failures are injected as the read has attempts; one fewer would let
                    // the last attempt succeed. The failed size query is reported with the same
                    // status as a missing adapter, and the mask stays as it was.
                    std::uint8_t mask = 0x5A;
                    std::uint32_t status = 0;
                    // The read waits between its attempts, so the call runs with the test clock
                    // and takes no real time.
                    seconds_with_clock([&] { status = GetAdapterImageStatusMask(port(kHost25), 1, &mask); });
                    EXPECT_EQ(status, MORIX_TOOL_ADAPTER_NOT_FOUND);
                    EXPECT_EQ(mask, 0x5A);
                });
    check_masks(bad_host(), {
                                {"erased", kHost25, 1, IMAGE_SET_RECORD_INVALID, 0x5A},
                                {"chip 27's signature on 25", kHost25, 2, IMAGE_SET_RECORD_INVALID, 0x5A},
                                {"chip 25's signature on 27", kHost27, 1, IMAGE_SET_RECORD_INVALID, 0x5A},
                                {"bad checksum", kHost27, 2, IMAGE_SET_RECORD_INVALID, 0x5A},
                            });
}

struct InfoCase {
    const char* name;
    std::uint32_t host;
    std::uint32_t region;
    std::uint32_t status;
    std::uint8_t mask;         // 0x5A: left as it was
    std::uint16_t generation;  // 0xBEEF: left as it was
};

// Both outputs start with marker values, because status 0 alone does not tell whether they were
// written: an inactive record also returns 0. A caller has to preset them and look at them
// afterwards.
void check_infos(const json& host, std::initializer_list<InfoCase> cases, const std::function<void()>& more = {}) {
    fvtest::on_host(host, [&] {
        for (const InfoCase& c : cases) {
            SCOPED_TRACE(c.name);
            std::uint8_t mask = 0x5A;
            std::uint16_t generation = 0xBEEF;
            EXPECT_EQ(GetAdapterFlashActiveRegionInfo(port(c.host), c.region, &mask, &generation), c.status);
            EXPECT_EQ(mask, c.mask);
            EXPECT_EQ(generation, c.generation);
        }
        if (more) more();
    });
}

TEST(ImageStatusQueries, RegionInfoByCase) {
    // A bad record and a region that cannot be read give different codes: IMAGE_SET_INFO_INVALID
    // when the bytes arrived but do not pass, IMAGE_SET_INFO_FAILED when there were none, as for
    // 0x125 on chip type 25.
    check_infos(good_host(),
                {
                    {"no adapter", kNoHost, 0x95, MORIX_TOOL_ADAPTER_NOT_FOUND, 0x5A, 0xBEEF},
                    {"chip 25, active primary", kHost25, 0x95, 0, 1, 4},
                    {"chip 25, inactive secondary: nothing written", kHost25, 0x96, 0, 0x5A, 0xBEEF},
                    {"chip 27, inactive primary: nothing written", kHost27, 0x95, 0, 0x5A, 0xBEEF},
                    {"chip 27, active secondary", kHost27, 0x96, 0, 1, 7},
                    {"chip 27, active auxiliary primary", kHost27, 0x125, 0, 1, 2},
                    {"chip 27, auxiliary with a bad checksum", kHost27, 0x126, IMAGE_SET_INFO_INVALID, 0x5A, 0xBEEF},
                    {"chip 25 has no auxiliary region", kHost25, 0x125, IMAGE_SET_INFO_FAILED, 0x5A, 0xBEEF},
                },
                [] {
                    // A code that is no image-status region: refused before any flash access.
                    std::uint8_t mask = 0x5A;
                    std::uint16_t generation = 0xBEEF;
                    std::uint32_t status = 0;
                    // Recording the flash reads is what proves the early refusal; the status alone
                    // could also come from a failed lookup after a read.
                    const auto reads = bktest::journal_calls(kCbReadFlash, [&] {
                        status = GetAdapterFlashActiveRegionInfo(port(kHost27), 0x97, &mask, &generation);
                    });
                    EXPECT_EQ(status, IMAGE_SET_REGION_UNREADABLE);
                    EXPECT_TRUE(reads.empty());
                    EXPECT_EQ(mask, 0x5A);
                    // The region cannot be read.
                    bksim::inject_region_status("S27", 0x96, kCbReadFlash, kDriverFailed, kReadAttempts);
                    seconds_with_clock(
                        [&] { status = GetAdapterFlashActiveRegionInfo(port(kHost27), 0x96, &mask, &generation); });
                    // Mask and generation still hold the markers set before the first refusal, so
                    // the two checks below cover both calls.
                    EXPECT_EQ(status, IMAGE_SET_INFO_FAILED);
                    EXPECT_EQ(mask, 0x5A);
                    EXPECT_EQ(generation, 0xBEEF);
                });
    check_infos(bad_host(), {
                                {"erased", kHost25, 0x95, IMAGE_SET_INFO_INVALID, 0x5A, 0xBEEF},
                                {"chip 27's signature on 25", kHost25, 0x96, IMAGE_SET_INFO_INVALID, 0x5A, 0xBEEF},
                                {"chip 25's signature on 27", kHost27, 0x95, IMAGE_SET_INFO_INVALID, 0x5A, 0xBEEF},
                                {"auxiliary erased", kHost27, 0x125, IMAGE_SET_INFO_INVALID, 0x5A, 0xBEEF},
                                {"auxiliary active secondary", kHost27, 0x126, 0, 1, 3},
                            });
}

// Joins the two parts tested above: the mask of the primary record picks the set, and the set
// picks the copy. On chip type 27 in good_host the primary's mask is 0, so set 2 is taken and 0xCF
// becomes 0x106.
TEST(ImageStatusQueries, ActiveCopyOfARegion) {
    struct Case {
        const char* name;
        std::uint32_t host;
        std::uint32_t region;
        std::uint32_t status;
        std::uint32_t copy;
    };
    const auto check = [](const json& host, std::initializer_list<Case> cases) {
        fvtest::on_host(host, [&] {
            for (const Case& c : cases) {
                SCOPED_TRACE(c.name);
                // The output is expected to be written in every case, even without an adapter,
                // where it gets the requested code back along with the error status.
                std::uint32_t copy = 0xDEAD;
                EXPECT_EQ(GetActiveRegionNumberFromHBA(port(c.host), c.region, &copy), c.status);
                EXPECT_EQ(copy, c.copy);
            }
        });
    };
    // Image-status regions come back unchanged even when set 2 runs: 0x95 stays 0x95, because the
    // set number does not map them.
    check(good_host(), {
                           {"no adapter: the code unchanged", kNoHost, 0xCF, MORIX_TOOL_ADAPTER_NOT_FOUND, 0xCF},
                           {"primary mask clear: set 2", kHost27, 0xCF, 0, 0x106},
                           {"set 2, a region of both sets", kHost27, 0x14, 0, 0x14},
                           {"set 2, image status unmapped", kHost27, 0x95, 0, 0x95},
                           {"primary active", kHost25, 0xCF, 0, 0xCF},
                           {"chip type 24: set 1", kHost24, 0x07, 0, 0x07},
                       });
    // Records that cannot be taken: set 1 is assumed.
    check(bad_host(), {
                          {"erased primary", kHost25, 0xCF, 0, 0xCF},
                          {"primary of the other family", kHost27, 0x07, 0, 0x07},
                      });
}

// ---- the header reset -------------------------------------------------------------

TEST(VintImageStatusHeader, ResetForEachSetAndKind) {
    // The reset works in place through a pointer to the record pointer. Any non-zero `auxiliary`
    // selects the auxiliary signature, hence the 7 in one case and the 1 in another.
    struct Case {
        std::uint32_t set;
        std::uint32_t auxiliary;
        std::array<std::uint8_t, 2> head;  // bytes 0 and 1 afterwards
        std::array<std::uint8_t, 4> signature;
    };
    // Set 1 gets mask 1 and a low generation byte of 1; set 2 gets mask 0 and keeps its low byte
    // 0x05. As the high byte 0x03 is left alone, set 1 ends up with generation 0x0301, not 1. The
    // signature is stored little-endian, so DF FA CE FA is 0xFACEFADF.
    const Case cases[] = {
        {1, 0, {0x01, 0x01}, {0xDF, 0xFA, 0xCE, 0xFA}},
        {1, 7, {0x01, 0x01}, {0xED, 0xFA, 0xCE, 0xFA}},
        {2, 0, {0x00, 0x05}, {0xDF, 0xFA, 0xCE, 0xFA}},
        {2, 1, {0x00, 0x05}, {0xED, 0xFA, 0xCE, 0xFA}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "set " << c.set << " auxiliary " << c.auxiliary);
        // Generation 0x0305, versions, bitmap and tool id, a stale checksum and signature.
        std::array<std::uint8_t, 16> bytes = {0x00, 0x05, 0x03, 0x02, 0x01, 0x13, 0x00, 0x42,
                                              0x11, 0x22, 0x33, 0x44, 0xAA, 0xBB, 0xCC, 0xDD};
        // The copy is needed because the reset changes the array itself.
        const auto before = bytes;
        bk_image_status* record = reinterpret_cast<bk_image_status*>(bytes.data());
        resetVintImageStatusHeader(&record, c.set, c.auxiliary);
        EXPECT_EQ(bytes[0], c.head[0]);
        EXPECT_EQ(bytes[1], c.head[1]);
        // The generation's high byte and everything up to the checksum stay.
        EXPECT_TRUE(std::equal(before.begin() + 2, before.begin() + 8, bytes.begin() + 2));
        EXPECT_TRUE(std::equal(c.signature.begin(), c.signature.end(), bytes.begin() + 12));
        // The checksum has to be computed after the other fields are set. For set 1 without
        // auxiliary the words are 0x02030101, 0x42001301 and 0xFACEFADF, which add up to
        // 0x3ED20EE1 modulo 2^32, so the third word must be 0xC12DF11F for a total of 0.
        EXPECT_EQ(word_sum(bytes.data()), 0u);
        EXPECT_EQ(CoreIsImageStatusRegionValid(
                      record, c.auxiliary != 0 ? BK_AUX_IMAGE_STATUS_SIGNATURE : BK_IMAGE_STATUS_SIGNATURE_27),
                  1);
    }
    // Neither a pointer to a null record nor a null pointer may crash the reset. There is no
    // result to check, so returning is the whole test.
    bk_image_status* none = nullptr;
    resetVintImageStatusHeader(&none, 1, 0);
    resetVintImageStatusHeader(nullptr, 1, 0);
}

// ---- the switch -------------------------------------------------------------------

constexpr const char* kPrimaryFirst =
    "Updating Adapter Primary Image Status... Success\n"
    "Verifying Primary Image Status data... Success\n"
    "Updating Adapter Secondary Image Status... Success\n"
    "Verifying Secondary Image Status data... Success\n";
// The record that becomes active is written and verified first, and the one that gives way comes
// second. The order of the lines therefore tells which set was the target.
constexpr const char* kSecondaryFirst =
    "Updating Adapter Secondary Image Status... Success\n"
    "Verifying Secondary Image Status data... Success\n"
    "Updating Adapter Primary Image Status... Success\n"
    "Verifying Primary Image Status data... Success\n";
constexpr const char* kAuxSecondaryFirst =
    "Updating Adapter Secondary Aux Image Status... Success\n"
    "Verifying Secondary Aux Image Status data... Success\n"
    "Updating Adapter Primary Aux Image Status... Success\n"
    "Verifying Primary Aux Image Status data... Success\n";

// The expected state of one record. Image records leave the bitmap at its default, since
// components are tracked in the auxiliary records.
struct MaskAndGeneration {
    int mask;
    int generation;
    int bitmap = -1;  // -1: not checked
};

struct SwitchCase {
    const char* name;
    Records records;
    std::uint8_t set;
    std::uint8_t components;
    const char* printed;
    // After the switch: 0x95, 0x96, 0x125, 0x126.
    std::array<MaskAndGeneration, 4> after;
    // What a new process is told.
    std::uint8_t active_set;
    // Comes from the image record, not from the auxiliary one: after the component switch it is
    // still 1, although the new auxiliary record has generation 2.
    std::uint16_t active_generation;
    // 1 for the first copy and 2 for the second, that is, bit 2 of the active auxiliary bitmap
    // plus one.
    std::uint8_t npiv01;
};

TEST(ImageSetSwitch, VintSetsAndComponents) {
    // The new active record gets the generation of the running one plus one: with the secondary
    // active at 5, a switch to set 1 writes the primary as {1, 6}. The secondary only loses its
    // mask and keeps generation 5.
    const Records secondary_active{{0, 3}, {1, 5}, {1, 1, 0x13}, {0, 0}};
    // The bitmap 0x13 has bit 2 clear. Component byte 4 flips that bit, and 0x13 becomes 0x17 in
    // the record that takes over, with generation 2; the old auxiliary record becomes inactive but
    // keeps 0x13.
    const Records primary_active{{1, 1}, {0, 0}, {1, 1, 0x13}, {0, 0}};
    const SwitchCase cases[] = {
        {"set 1 while the secondary set runs",
         secondary_active,
         1,
         0,
         kPrimaryFirst,
         {{{1, 6}, {0, 5}, {1, 1, 0x13}, {0, 0}}},
         1,
         6,
         1},
        {"set 2", primary_active, 2, 0, kSecondaryFirst, {{{0, 1}, {1, 2}, {1, 1, 0x13}, {0, 0}}}, 2, 2, 1},
        {"set 5 is set 1", secondary_active, 5, 0, kPrimaryFirst, {{{1, 6}, {0, 5}, {1, 1, 0x13}, {0, 0}}}, 1, 6, 1},
        // Only the NPIV 0,1 bit flips, in the new auxiliary record; the image set stays.
        {"component byte 4",
         primary_active,
         1,
         4,
         kAuxSecondaryFirst,
         {{{1, 1}, {0, 0}, {0, 1, 0x13}, {1, 2, 0x17}}},
         1,
         1,
         2},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.name);
        const json host = sets_host({}, c.records);
        fvtest::on_host(host, [&] {
            SDMDevice* d = port(kHost27);
            ASSERT_NE(d, nullptr);
            // Taken before the switch, to show byte for byte that a component switch leaves both
            // image records alone.
            const auto image_before = std::array{record_of("S27", 0x95), record_of("S27", 0x96)};
            std::uint32_t status = 0xFFFF;
            std::int64_t seconds = -1;
            // The clock runs inside the capture, so the text and the simulated seconds come from
            // the same call.
            const std::string text = fvtest::printed([&] {
                seconds = seconds_with_clock([&] { status = SetAdapterActiveRegion(d, c.set, c.components); });
            });
            EXPECT_EQ(status, 0u);
            EXPECT_EQ(text, c.printed);
            EXPECT_EQ(seconds, 2);  // one second for each verification
            const std::uint32_t regions[] = {0x95, 0x96, 0x125, 0x126};
            for (std::size_t i = 0; i < 4; ++i) {
                SCOPED_TRACE(testing::Message() << std::hex << "region 0x" << regions[i]);
                const auto bytes = record_of("S27", regions[i]);
                // Fatal, because word_sum below reads 16 bytes without checking the length.
                ASSERT_EQ(bytes.size(), 16u);
                const bk_image_status r = as_record(bytes);
                EXPECT_EQ(word_sum(bytes.data()), 0u);
                EXPECT_EQ(CoreGetImageStatusMask(&r) & 1, static_cast<std::uint32_t>(c.after[i].mask));
                EXPECT_EQ(CoreGetImageStatusGenerationNumber(&r), c.after[i].generation);
                if (c.after[i].bitmap >= 0) {
                    EXPECT_EQ(CoreGetImageStatusComponentsBitMap(&r), c.after[i].bitmap);
                }
            }
            if (c.components != 0) {
                EXPECT_EQ(record_of("S27", 0x95), image_before[0]);
                EXPECT_EQ(record_of("S27", 0x96), image_before[1]);
            }
        });
        // The child has none of this process's library state, so what it reports must come from
        // the records the switch left in flash.
        in_new_process(host, [&] {
            SDMDevice* d = port(kHost27);
            ASSERT_NE(d, nullptr);
            SD_ACTIVE_REGIONS active{};
            int rc = -9;
            // A non-empty journal shows that the driver was really asked for the active regions.
            const auto asked = bktest::journal_calls(kCbActiveRegions, [&] { rc = CoreGetActiveRegions(d, &active); });
            EXPECT_EQ(rc, 0);
            EXPECT_FALSE(asked.empty());
            EXPECT_EQ(active.ActiveGlobalRegions, c.active_set);
            EXPECT_EQ(active.ActiveNpivConfig01, c.npiv01);
            // This second query must agree with the driver's answer on the image set and on NPIV
            // 0,1; it adds the generation and the board configuration.
            FlashActiveRegionInfo info{};
            EXPECT_EQ(CoreGetAdapterFlashActiveRegions(d, &info), 0);
            EXPECT_EQ(info.ImageSet, c.active_set);
            EXPECT_EQ(info.GenerationNumber, c.active_generation);
            EXPECT_EQ(info.NpivConfig01, c.npiv01);
            EXPECT_EQ(info.BoardConfig, 2);  // bit 0 of the auxiliary bitmap 0x13
        });
    }
}

// Journals the callbacks of one call and keeps the ids of those that read flash, write flash or
// ask for the active regions, in the order they were made. Other callbacks are dropped, so a
// refusal may still query the adapter in other ways.
std::vector<std::uint64_t> flash_callbacks(const std::function<void()>& call) {
    std::vector<std::uint64_t> ids;
    for (const auto& e : bktest::journal_calls(0, call))
        if (e.callback_id == kCbReadFlash || e.callback_id == kCbWriteFlash || e.callback_id == kCbActiveRegions)
            ids.push_back(e.callback_id);
    return ids;
}

TEST(ImageSetSwitch, RefusalsTouchNoFlash) {
    fvtest::on_host(good_host(), [] {
        struct Case {
            const char* name;
            std::uint32_t host;
            std::uint8_t components;
            std::uint32_t status;
            std::string printed;
        };
        // The device number is looked up while the test runs, because it belongs to the simulated
        // host and is not fixed in the test. That is also why the case table is built inside
        // on_host.
        const auto unsupported = [](std::uint32_t host, const char* model) {
            return "Operation not supported or disabled with current HBA " + std::to_string(port(host)->DeviceNumber) +
                   " (" + model + ")!\n";
        };
        const Case cases[] = {
            {"no adapter", kNoHost, 0, MORIX_TOOL_ADAPTER_NOT_FOUND, ""},
            {"virtual port", kVirtual27, 0, IMAGE_SET_VIRTUAL_PORT,
             "Option is not available with virtual port HBA (21:00:00:1e:6b:00:00:05)!\n"},
            {"chip type 24", kHost24, 0, IMAGE_SET_UNSUPPORTED, unsupported(kHost24, "BK-S24")},
            {"chip type 26 has no image sets", kHost26, 0, IMAGE_SET_UNSUPPORTED, unsupported(kHost26, "BK-S26")},
            {"chip type 25 has no auxiliary records", kHost25, 4, IMAGE_SET_UNSUPPORTED,
             unsupported(kHost25, "BK-S25")},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::uint32_t status = 0xFFFF;
            std::vector<std::uint64_t> calls;
            const std::string text = fvtest::printed([&] {
                // The request is for set 1 throughout, and what makes each case fail is the
                // adapter or the component byte. Chip type 25 is refused only for the component 4,
                // since it can switch image sets.
                calls = flash_callbacks([&] { status = SetAdapterActiveRegion(port(c.host), 1, c.components); });
            });
            EXPECT_EQ(status, c.status);
            EXPECT_EQ(text, c.printed);
            EXPECT_TRUE(calls.empty());
        }
        // In XML mode a refusal is a document of its own.
        bXmlOutPut = 1;
        // The plain number pins the value of the status as well as its name. The check does not
        // abort, so the output mode below is always put back; left at 1, it would turn later text
        // output into XML.
        const std::string xml = fvtest::printed([] { EXPECT_EQ(SetAdapterActiveRegion(port(kHost26), 2, 0), 121u); });
        bXmlOutPut = 0;
        EXPECT_TRUE(well_formed(xml)) << xml;
        EXPECT_NE(xml.find("    <Status> 1 </Status>\n    <ErrorMsg> Operation not supported or disabled with current "
                           "HBA "),
                  std::string::npos)
            << xml;
    });
}

// Chip type 25 reports the switch as it went.
TEST(ImageSetSwitch, ChipType25ReportsTheSwitch) {
    // The primary is active with generation 1. The three switches below build on one another: set
    // 2 gets generation 2, the failed one changes nothing, and the last gives set 1 generation 3.
    const json host = sets_host({{1, 1}, {0, 0}}, {});
    fvtest::on_host(host, [] {
        SDMDevice* d = port(kHost25);
        ASSERT_NE(d, nullptr);
        std::uint32_t status = 0xFFFF;
        std::string text =
            fvtest::printed([&] { seconds_with_clock([&] { status = SetAdapterActiveRegion(d, 2, 0); }); });
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(text, kSecondaryFirst);
        const bk_image_status secondary = as_record(record_of("S25", 0x96));
        EXPECT_EQ(CoreIsImageStatusRegionValid(&secondary, BK_IMAGE_STATUS_SIGNATURE_25), 1);
        EXPECT_EQ(CoreGetImageStatusMask(&secondary) & 1, 1u);
        EXPECT_EQ(CoreGetImageStatusGenerationNumber(&secondary), 2);

        // The first write fails: 203, nothing verified, no wait.
        bksim::inject_status(kHost25, kCbWriteFlash, kDriverFailed);
        text = fvtest::printed(
            [&] { EXPECT_TRUE(returns_without_sleeping([&] { status = SetAdapterActiveRegion(d, 1, 0); })); });
        EXPECT_EQ(status, IMAGE_SET_SWITCH_FAILED);
        EXPECT_EQ(text, "Updating Adapter Primary Image Status... Failed\n");

        // In XML mode the switch writes no text and does not wait.
        bXmlOutPut = 1;
        // Without the wait the switch is still complete: the primary becomes active with
        // generation 3, one above the secondary's 2. That it is 3 also shows the failed attempt
        // before it did not count.
        text = fvtest::printed(
            [&] { EXPECT_TRUE(returns_without_sleeping([&] { status = SetAdapterActiveRegion(d, 1, 0); })); });
        bXmlOutPut = 0;
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(text, "");
        const bk_image_status primary = as_record(record_of("S25", 0x95));
        EXPECT_EQ(CoreGetImageStatusMask(&primary) & 1, 1u);
        EXPECT_EQ(CoreGetImageStatusGenerationNumber(&primary), 3);
    });
}

// A failed write on chip type 27: 203 for the image set, which then leaves
// the auxiliary records alone; 204 for a component.
TEST(ImageSetSwitch, FailedWritesOnVint) {
    // The first auxiliary record is active, so a component switch has to write the second one, and
    // the failure is reported for "Secondary Aux" although set 1 was asked for.
    fvtest::on_host(sets_host({}, {{1, 1}, {0, 0}, {1, 1, 0x01}, {0, 0}}), [] {
        SDMDevice* d = port(kHost27);
        ASSERT_NE(d, nullptr);
        struct Case {
            std::uint8_t set;
            std::uint8_t components;
            std::uint32_t status;
            const char* printed;
        };
        const Case cases[] = {
            {2, 0, IMAGE_SET_SWITCH_FAILED, "Updating Adapter Secondary Image Status... Failed\n"},
            {1, 0x08, IMAGE_SET_AUX_SWITCH_FAILED, "Updating Adapter Secondary Aux Image Status... Failed\n"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.status);
            // Taken anew for each case, so each failed switch is compared with the state just
            // before it.
            const auto before = std::array{record_of("S27", 0x125), record_of("S27", 0x126)};
            bksim::inject_status(kHost27, kCbWriteFlash, kDriverFailed);
            std::uint32_t status = 0;
            const std::string text = fvtest::printed([&] {
                // The one-second wait belongs to the verification, which is not reached when the
                // write fails.
                EXPECT_TRUE(returns_without_sleeping([&] { status = SetAdapterActiveRegion(d, c.set, c.components); }));
            });
            EXPECT_EQ(status, c.status);
            EXPECT_EQ(text, c.printed);
            EXPECT_EQ(record_of("S27", 0x125), before[0]);
            EXPECT_EQ(record_of("S27", 0x126), before[1]);
        }
    });
}

// ---- the display ------------------------------------------------------------------

// Secondary set on chip 25; on chip 27 the primary set, with NVRAM/VPD and
// NPIV 2,3 on their second copies by the active auxiliary record (bits 1
// and 3, as the inventory reads the bitmap).
json display_host() { return sets_host({{0, 3}, {1, 4}}, {{1, 6}, {0, 5}, {0, 1, 0}, {1, 2, 0x0A}}, {0, 9}); }

TEST(ActiveRegionsDisplay, ConsoleLines) {
    fvtest::on_host(display_host(), [] {
        struct Case {
            std::uint32_t host;
            std::string lines;
        };
        // Chip type 25 has no auxiliary records, so its output ends after the firmware line. The
        // tool id 9 comes from the active auxiliary record; the inactive one holds 0.
        const Case cases[] = {
            {kHost25,
             "Active Region: Secondary\n"
             "Active Generation Number: 4\n"
             "Active Fw: 2 \n"},
            {kHost27,
             "Active Region: Primary\n"
             "Active Generation Number: 6\n"
             "Active Fw: 1 \n"
             "Active FC Board Config: 1\n"
             "Active NVRAM/VPD: 2\n"
             "Active NPIV 0,1: 1\n"
             "Active NPIV 2,3: 2\n"
             "Active NVMe Parameters: 1\n"
             "Tool ID: 9\n"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.host);
            SDMDevice* d = port(c.host);
            // The header is printed by the library itself and used as the expected prefix, so the
            // test checks that the display puts it first without fixing its contents. An empty
            // header would make that check worthless, hence the fatal assertion.
            const std::string header = fvtest::printed([&] { PrintHBAHeader(d); });
            ASSERT_FALSE(header.empty());
            int32_t status = -9;
            const std::string text = fvtest::printed([&] { status = DisplayAdapterActiveRegions(d); });
            EXPECT_EQ(status, 0);
            EXPECT_EQ(text, header + c.lines);
        }
        int32_t status = 0;
        EXPECT_EQ(fvtest::printed([&] { status = DisplayAdapterActiveRegions(nullptr); }), "Adapter not found!\n");
        EXPECT_EQ(status, -1);
        EXPECT_EQ(fvtest::printed([&] { status = DisplayAdapterActiveRegions(port(kHost24)); }),
                  "Command is not supported with current adapter!\n");
        EXPECT_EQ(status, -1);
        // Kept to the end, after the good displays, so that the injected failure cannot disturb
        // them.
        bksim::inject_region_status("S27", 0x95, kCbReadFlash, kDriverFailed);
        EXPECT_EQ(fvtest::printed([&] { status = DisplayAdapterActiveRegions(port(kHost27)); }),
                  "Failed to get adapter active regions!\n");
        EXPECT_LT(status, 0);
    });
}

TEST(ActiveRegionsDisplay, XmlReports) {
    fvtest::on_host(display_host(), [] {
        // Stays on for the whole test and is cleared at its end. The checks between are non-fatal,
        // so a failed one cannot skip the reset.
        bXmlOutPut = 1;
        struct Case {
            std::uint32_t host;
            std::string info;
        };
        // Unlike the console, the XML for chip type 25 keeps the board configuration, VPD/NVRAM
        // and NPIV elements and gives them 0, meaning no copy is reported. The NVMe and tool id
        // elements are left out altogether.
        const Case cases[] = {
            {kHost25,
             "<Info>\n"
             "\t\t<Model>BK-S25</Model>\n"
             "\t\t<ActiveRegion>Secondary</ActiveRegion>\n"
             "\t\t<GenerationNo>4</GenerationNo>\n"
             "\t\t<ActiveFw>2</ActiveFw>\n"
             "\t\t<ActiveFBC>0</ActiveFBC>\n"
             "\t\t<ActiveVpdNVRam>0</ActiveVpdNVRam>\n"
             "\t\t<ActiveNPIV01>0</ActiveNPIV01>\n"
             "\t\t<ActiveNPIV23>0</ActiveNPIV23>\n"
             "</Info>\n"},
            {kHost27,
             "<Info>\n"
             "\t\t<Model>BK-S27</Model>\n"
             "\t\t<ActiveRegion>Primary</ActiveRegion>\n"
             "\t\t<GenerationNo>6</GenerationNo>\n"
             "\t\t<ActiveFw>1</ActiveFw>\n"
             "\t\t<ActiveFBC>1</ActiveFBC>\n"
             "\t\t<ActiveVpdNVRam>2</ActiveVpdNVRam>\n"
             "\t\t<ActiveNPIV01>1</ActiveNPIV01>\n"
             "\t\t<ActiveNPIV23>2</ActiveNPIV23>\n"
             "\t\t<ActiveNVMeParameters>1</ActiveNVMeParameters>\n"
             "\t\t<ToolID>9</ToolID>\n"
             "</Info>\n"},
        };
        // The closing part does not depend on the adapter, so it is captured once and reused. The
        // opening part does, and is captured again for each device below.
        const std::string footer = fvtest::printed([] {
            XML_EmitHBAHeaderFooter(nullptr, 0, 1);
            XML_EmitStatusMessage(0, nullptr, 0, 0, 1);
        });
        for (const Case& c : cases) {
            SCOPED_TRACE(c.host);
            SDMDevice* d = port(c.host);
            const std::string head = fvtest::printed([&] {
                XML_EmitMainHeader();
                XML_EmitHBAHeaderFooter(d, 1, 0);
            });
            int32_t status = -9;
            const std::string xml = fvtest::printed([&] { status = DisplayAdapterActiveRegions(d); });
            EXPECT_EQ(status, 0);
            // An exact comparison: the document must be the opening part, the information block
            // and the closing part with nothing between them.
            EXPECT_EQ(xml, head + c.info + footer);
            EXPECT_TRUE(well_formed(xml)) << xml;
        }
        // Failures end the document with their status and text.
        struct Failure {
            std::uint32_t host;
            const char* message;
        };
        for (const Failure& f : {Failure{kNoHost, "Adapter not found!"},
                                 Failure{kHost24, "Command is not supported with current adapter!"},
                                 Failure{kHost27, "Failed to get adapter active regions!"}}) {
            SCOPED_TRACE(f.message);
            // Injected only when its case comes up, which is the last one.
            if (f.host == kHost27) bksim::inject_region_status("S27", 0x95, kCbReadFlash, kDriverFailed);
            int32_t status = 0;
            const std::string xml = fvtest::printed([&] { status = DisplayAdapterActiveRegions(port(f.host)); });
            EXPECT_LT(status, 0);
            EXPECT_TRUE(well_formed(xml)) << xml;
            EXPECT_NE(xml.find(std::string("    <Status> 1 </Status>\n    <ErrorMsg> ") + f.message + " </ErrorMsg>\n"),
                      std::string::npos)
                << xml;
            // A failed report must not contain an information block, not even a partly filled one,
            // so a reader can rely on the status alone.
            EXPECT_EQ(xml.find("<Info>"), std::string::npos);
        }
        bXmlOutPut = 0;
    });
}

}  // namespace
