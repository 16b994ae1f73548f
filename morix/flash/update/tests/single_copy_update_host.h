// Test support for the updates that write one copy of each region (the
// first converged family, K4X, Wenna, Drusa, and Pelko's offline update):
// one update run on the virtual clock with what it wrote and printed, the
// texts it ends with, its XML report, the refusals before its first write,
// the images it is refused, and what the flash holds after it.
#pragma once

#include "combine_host.h"
#include "flash_versions_host.h"
#include "pelko_update_host.h"
#include "request_scope.h"

#include "bk_test_host.h"
#include "bk_vpd_walk.h"

#include "morix/logmessage.h"
#include "morix/logmessage2.h"
#include "morix/optionstate.h"
#include "morix/sdmdevice.h"
#include "xml_report_internal.h"

#include "bksdm/sd_flash.h"

#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/testing/clock.h"

#include "flashfix/bios.h"
#include "flashfix/bytes.h"
#include "flashfix/families.h"
#include "flashfix/ilt.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <ios>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace scuhost {

// What a test of these updates reads the flash and the host by, under this
// namespace too, so that a test takes the whole support with one
// using-directive.
using bktest::json;
using famhost::Place;
using flashfix::Bytes;
using flashfix::padded;
using flashfix::slice;
using pelkohost::component_of;
using pelkohost::contents_of;
using pelkohost::kCbReadFlash;
using pelkohost::kCbWriteFlash;
using pelkohost::kDriverFailed;
using pelkohost::kDriverLockedDown;
using pelkohost::place_in;
using pelkohost::place_of;
using pelkohost::region_bytes;

// ---- the texts ------------------------------------------------------------------------

inline constexpr char kSavedToAdapter[] = "Flash update complete. Changes have been saved to adapter.";
inline constexpr char kSavedToAdapters[] = "Flash update complete. Changes have been saved to adapter(s).";
inline constexpr char kReboot[] =
    "Flash update complete. You must reboot in order for the changes to become effective.";
inline constexpr char kWithErrors[] = "Flash update complete with errors (Unable to update VPD version).";
inline constexpr char kRegionSize[] = "Incompatible flash image (Region size mismatched)!";
inline constexpr char kMissingComponent[] = "Invalid flash image (Incorrect/missing flash component)!";
inline constexpr char kNoMemory[] = "Unable to allocate memory for read buffer!";
// A region write that failed, and one the firmware's lockdown refused.
inline constexpr char kFailedOnThisHba[] = "Flash update failed on this HBA";
inline constexpr char kLockedDown[] = "Firmware lockdown mode enabled!";

inline std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }
inline bool holds(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }
// The data of a VPD keyword as text (empty when the VPD has none).
inline std::string keyword(const Bytes& vpd, const char* name) { return text_of(bktest::vpd_keyword(vpd, name)); }

// ---- region lists ---------------------------------------------------------------------

inline std::vector<std::uint32_t> joined(std::initializer_list<std::vector<std::uint32_t>> parts) {
    std::vector<std::uint32_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The first `n` of `codes`.
inline std::vector<std::uint32_t> first(const std::vector<std::uint32_t>& codes, std::size_t n) {
    return {codes.begin(), codes.begin() + static_cast<std::ptrdiff_t>(n)};
}

// ---- one update -----------------------------------------------------------------------

struct Outcome {
    std::uint32_t status = 0xFFFFFFFF;
    std::vector<std::uint32_t> writes;  // the regions written, in order
    std::string text;                   // what it printed
    std::int64_t seconds = 0;           // on the virtual clock
};

// A family's update entry point.
using UpdateEntry = std::uint32_t (*)(SDMDevice*, const char*, std::uint16_t);
// The regions the flash writes of a call name, in order (the family's
// pelkohost::written_regions).
using WriteNames = std::function<std::vector<std::uint32_t>(const std::function<void()>&)>;

// One update of `port` on the virtual clock with a request of
// `request_region` recorded (none: no request): its status, the regions it
// wrote in order, what it printed and the virtual seconds it took.
inline Outcome update_port(UpdateEntry entry, const WriteNames& written, SDMDevice* port, const char* file,
                           std::uint16_t disable_reset = 0, std::optional<std::uint32_t> request_region = 0xFF) {
    Outcome r;
    std::optional<fureq::Request> request;
    if (request_region) request.emplace(*request_region);
    r.text = fvtest::printed([&] {
        r.writes = written([&] {
            r.seconds = brenik::testing::seconds_with_clock([&] { r.status = entry(port, file, disable_reset); });
        });
    });
    return r;
}

// The same through the port with this host number.
inline Outcome update_host(UpdateEntry entry, const WriteNames& written, std::uint32_t host, const char* file,
                           std::uint16_t disable_reset = 0, std::optional<std::uint32_t> request_region = 0xFF) {
    SDMDevice* port = fvtest::port_of(host);
    EXPECT_NE(port, nullptr);
    return update_port(entry, written, port, file, disable_reset, request_region);
}

// ---- refusals ---------------------------------------------------------------------------

// An update refused before its first write: its status, no write, and
// `message` among what it printed.
inline void expect_refused(const Outcome& r, std::uint32_t status, const std::string& message) {
    EXPECT_EQ(r.status, status) << r.text;
    EXPECT_TRUE(r.writes.empty());
    EXPECT_TRUE(holds(r.text, message)) << r.text;
}

// A file the measure takes as longer than a read gives (a kernel attribute).
inline std::string short_read_file() { return "/sys/devices/system/cpu/online"; }
inline bool reads_short(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff measured = in.tellg();
    in.seekg(0);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return measured > 0 && static_cast<std::streamoff>(text.size()) < measured;
}

// The debug log's lines written while `body` ran.
inline std::string logged(const std::function<void()>& body) {
    InitializeLogMessageFile();
    SetCoreEnableDebugMessage(1);
    const std::string path = brenik::paths::resolve(messagesfile);
    const std::size_t before = brenik::files::read_file(path).value_or("").size();
    body();
    const std::string log = brenik::files::read_file(path).value_or("");
    return log.size() > before ? log.substr(before) : std::string{};
}

// The update of a file that reads shorter than it measures is refused as
// corrupted before its first write.
inline void expect_short_file_refused(const std::function<Outcome(const char*)>& update) {
    const std::string path = short_read_file();
    if (!reads_short(path)) {
        ADD_FAILURE() << "no file that reads shorter than it measures: " << path;
        return;
    }
    expect_refused(update(path.c_str()), 33, "Selected file (" + path + ") appears to be corrupted!");
}

// ---- images the update refuses --------------------------------------------------------

// An image the update refuses before its first write: the status and a
// piece of what it prints.
struct BadImage {
    std::string name;
    Bytes image;
    std::uint32_t status;
    std::string message;
};

// The preset's image with entry `index` (`what`) reaching one byte past the
// image, and placed far past its end: a missing component each, found
// without a read outside the file.
inline std::vector<BadImage> entries_past_the_image(const flashfix::FamilyPreset& p, std::size_t index,
                                                    const std::string& what) {
    Bytes far = flashfix::family_image(p);
    flashfix::set_ilt_entry(far, index, 0xFFFFFF00u, 0x200);
    return {{what + " one byte past the image", combinehost::entry_past_the_image(p, index, 0), 507, kMissingComponent},
            {what + " far past the image", std::move(far), 507, kMissingComponent}};
}

// The preset with its (first) component of `code` replaced.
inline flashfix::FamilyPreset with_component(flashfix::FamilyPreset p, std::uint32_t code, Bytes component) {
    p.components[flashfix::region_index(p, static_cast<std::uint16_t>(code))] = std::move(component);
    return p;
}
// The preset without its (first) entry of `code`.
inline void remove_entry(flashfix::FamilyPreset& p, std::uint32_t code) {
    const auto at = static_cast<std::ptrdiff_t>(flashfix::region_index(p, static_cast<std::uint16_t>(code)));
    p.table.regions.erase(p.table.regions.begin() + at);
    p.components.erase(p.components.begin() + at);
}

// ---- the XML report ---------------------------------------------------------------------

// An update run in XML mode over one adapter (a whole document) or over all
// adapters (the adapter's element alone).
inline Outcome in_xml_mode(bool all_adapters, const std::function<Outcome()>& run) {
    bXmlOutPut = 1;
    bAllHBA = all_adapters ? 1 : 0;
    Outcome r = run();
    bXmlOutPut = 0;
    bAllHBA = 0;
    return r;
}

// The report of an update run in XML mode: the status footer of the
// adapter's element, the refusal's message (nullptr: none), framed as a
// document unless the run covers all adapters, and no console line in it.
inline void expect_xml_report(const Outcome& r, std::uint32_t status, const char* message, bool all_adapters) {
    EXPECT_EQ(r.status, status);
    std::string packed = r.text;
    std::erase(packed, ' ');
    EXPECT_TRUE(holds(packed, status == 0 ? "<Status>0</Status>" : "<Status>1</Status>")) << r.text;
    if (message != nullptr) {
        std::string expected = std::string("<ErrorMsg>") + message;
        std::erase(expected, ' ');
        EXPECT_TRUE(holds(packed, expected)) << r.text;
    } else {
        EXPECT_FALSE(holds(r.text, "ErrorMsg")) << r.text;
    }
    const bool framed = !all_adapters;
    EXPECT_EQ(r.text.rfind("<?xml", 0) == 0, framed) << r.text;
    EXPECT_EQ(holds(r.text, "</Brenik>"), framed) << r.text;
    EXPECT_FALSE(holds(r.text, "Updating Adapter")) << r.text;
    EXPECT_FALSE(holds(r.text, "Flash update complete")) << r.text;
}

// ---- what the flash holds after -----------------------------------------------------------

// 0xFF from `used` to the region's end.
inline void expect_erased_from(const Bytes& region, std::size_t used) {
    ASSERT_LE(used, region.size());
    EXPECT_EQ(slice(region, used, region.size() - used), Bytes(region.size() - used, 0xFF));
}

// A copy of a layout table of `regions` entries as an update writes it:
// every byte `table`'s but for the checksum and the time stamp, its words
// summing to 0.
inline void expect_table_copy(const Bytes& got, const Bytes& table, std::size_t regions) {
    ASSERT_EQ(got.size(), table.size());
    const std::size_t stamp = flashfix::timestamp_at(regions);
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (i == 8 || i == 9 || (i >= stamp + 6 && i < stamp + 14)) continue;
        ASSERT_EQ(got[i], table[i]) << "table byte " << i;
    }
    EXPECT_EQ(flashfix::ilt_word_sum(got, got.size()), 0);
}

// The layout table of `p`'s `image` behind a boot code of `length` bytes in
// `region`, then 0xFF to the region's end.
inline void expect_table_behind(const Bytes& region, std::size_t length, const flashfix::FamilyPreset& p,
                                const Bytes& image) {
    const std::size_t table = flashfix::ilt_table_length(image);
    ASSERT_LE(length + table, region.size());
    EXPECT_EQ(text_of(slice(region, length, 4)), "ZILT");
    expect_table_copy(slice(region, length, table), slice(image, 0, table), p.table.regions.size());
    expect_erased_from(region, length + table);
}

// The day a table copy's time stamp names: the one the update started on,
// in UTC; `to_the_minute` the hour and minute too.
inline void expect_stamped(const Bytes& table, std::size_t regions, std::time_t started, bool to_the_minute) {
    const std::size_t stamp = flashfix::timestamp_at(regions);
    std::tm utc{};
    ::gmtime_r(&started, &utc);
    EXPECT_EQ(flashfix::get16(table, stamp + 6), utc.tm_year + 1900);
    EXPECT_EQ(table[stamp + 8], utc.tm_mon + 1);
    EXPECT_EQ(table[stamp + 9], utc.tm_mday);
    if (!to_the_minute) return;
    EXPECT_EQ(table[stamp + 10], utc.tm_hour);
    EXPECT_EQ(table[stamp + 11], utc.tm_min);
}

// A boot code fitted from the image's `component` keeps the BIOS defaults
// block and the subsystem ID of the one it replaced (`current`), in both of
// which the image's differs, with its x86 image's checksum made right again.
inline void expect_adapters_defaults(const Bytes& boot, const Bytes& current, const Bytes& component) {
    constexpr std::size_t kX86 = 4 * 512;
    EXPECT_EQ(slice(boot, 0x200, 0x202), slice(current, 0x200, 0x202));
    EXPECT_NE(slice(component, 0x206, 16), slice(current, 0x206, 16));
    EXPECT_NE(slice(component, flashfix::kBiosSvidAt, 2), slice(current, flashfix::kBiosSvidAt, 2));
    EXPECT_EQ(slice(boot, flashfix::kBiosSvidAt, 2), slice(current, flashfix::kBiosSvidAt, 2));
    EXPECT_EQ(boot[kX86 - 1], flashfix::bios_checksum(boot, 0, kX86));
}

// A Flash Memo Block region: erased, or stamped with the image's multi-boot
// version (its three bytes).
inline void expect_memo_block(const Bytes& memo, bool stamped, const Bytes& multiboot) {
    if (!stamped) {
        EXPECT_EQ(memo, Bytes(memo.size(), 0xFF));
        return;
    }
    EXPECT_EQ(text_of(slice(memo, 0, 4)), "FMBS");
    EXPECT_EQ(slice(memo, 20, 3), multiboot);
}

// A VPD still the adapter's: its serial number, its byte sum through "RV" 0.
inline void expect_vpd_intact(const Bytes& vpd, const std::string& serial) {
    EXPECT_EQ(keyword(vpd, "SN"), serial);
    EXPECT_EQ(bktest::vpd_sum_through_rv(vpd), 0);
}

// The regions of `codes` from position `at` on hold what they held before
// (`before` and `after` read in that order).
inline void expect_kept_from(std::size_t at, const std::vector<std::uint32_t>& codes, const std::vector<Bytes>& before,
                             const std::vector<Bytes>& after) {
    ASSERT_EQ(before.size(), codes.size());
    ASSERT_EQ(after.size(), codes.size());
    for (std::size_t i = at; i < codes.size(); ++i)
        EXPECT_EQ(after[i], before[i]) << "region 0x" << std::hex << codes[i];
}

// The layout the build takes for a family's places.
inline std::vector<SDM_OPT_ROM_REGION> layout_of(const std::vector<Place>& places) {
    std::vector<SDM_OPT_ROM_REGION> layout;
    for (const Place& p : places) layout.push_back({p.code, p.size});
    return layout;
}

// ---- the fixture ----------------------------------------------------------------------------

// The time stamps the updates write read in UTC.
class UtcTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
};

}  // namespace scuhost
