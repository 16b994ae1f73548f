// The FC multiboot region update and its single-write form: the build alone
// (which regions are written from where, every range inside the buffer),
// then whole updates over the simulated family-1 and FG-L adapters, read
// back by a new process, with the writes' failure rules and the reads that
// must come before any write.
#include "morix/multibootupdate.h"
#include "optionromfile_internal.h"
#include "morix/optionromimages.h"
#include "morix/optionstate.h"
#include "xml_report_internal.h"

#include "../src/multibootupdate_build.h"

#include "flash_family_hosts.h"
#include "flash_versions_host.h"
#include "sd_region_doubles.h"

#include "flashfix/chains.h"
#include "flashfix/firmware.h"

#include "brenik/testing/clock.h"
#include "brenik/testing/gtest_child.h"

#include "request_scope.h"
#include "temp_file.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <algorithm>
#include <string>
#include <vector>

namespace {

using famhost::Place;
using flashfix::Bytes;
using flashfix::ImageKind;
using morix::flash::RegionWrite;
using morix::flash::Writer;

// Size of a whole multiboot image in these tests. The family-1 layout's flash is 2 MiB, so such an
// image covers only its first half, while in the single-write layout it covers the entire flash.
constexpr std::size_t kMiB = 0x100000;
// The two call numbers tell the simulator which driver call an injected status applies to. The
// write number also selects the journal entries that flash_writes counts.
constexpr std::uint64_t kCbReadFlash = 21;
constexpr std::uint64_t kCbWriteFlash = 22;
constexpr std::uint32_t kDriverBusy = 2;
constexpr std::uint32_t kDriverFailed = 6;

// ---- images -----------------------------------------------------------------------

Bytes boot_chain_for(std::uint16_t device) {
    // Three code types in one chain, all built for the same device. The callers place it at offset
    // 0.
    return flashfix::boot_chain({ImageKind::CommonBios, ImageKind::FCode, ImageKind::Efi}, device, 0x0400);
}

// A whole multiboot image: boot code at 0, firmware at 512 KiB, and the two
// areas a single write keeps filled with patterns of their own.
Bytes whole_image(std::uint16_t device, bool with_edc = false) {
    // 0xFF is also what untouched flash is expected to read back as, so the gap after the boot
    // chain looks like unwritten flash.
    Bytes image(kMiB, 0xFF);
    const Bytes chain = boot_chain_for(device);
    std::copy(chain.begin(), chain.end(), image.begin());
    // The second 256 KiB belongs to neither boot code nor firmware. A constant filler shows
    // whether an update carried this area along, as the 512 KiB region 0x05 does, or left it
    // alone.
    std::fill(image.begin() + 0x40000, image.begin() + 0x80000, 0xA5);
    flashfix::RiscSpec fw;
    fw.marker_digits = famhost::digits_of(device);
    const Bytes firmware = flashfix::risc_image(fw);
    std::copy(firmware.begin(), firmware.end(), image.begin() + 0x80000);
    // The low byte of i * 13 runs 0x00, 0x0D, 0x1A and so on from 0xC0000, repeating every 256
    // bytes, so a copy shifted by a few bytes does not compare equal.
    for (std::size_t i = 0xC0000; i < kMiB; ++i) image[i] = static_cast<std::uint8_t>(i * 13);
    // Has to follow the pattern loop, which would otherwise overwrite the marker. On an EDC board,
    // an image without this text is refused with status 32.
    if (with_edc) flashfix::put_text(image, 0xC0000, "ZEDC");
    return image;
}

// A boot-code-only image of an exact size. The size must be at least that of the chain, because
// resize would cut a longer chain as readily as it pads a shorter one.
Bytes boot_code_image(std::uint16_t device, std::size_t size) {
    Bytes image = boot_chain_for(device);
    image.resize(size, 0xFF);
    return image;
}

// Copies n bytes from offset at. There is no range check, so at + n must not exceed the size of b.
Bytes slice(const Bytes& b, std::size_t at, std::size_t n) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
}

using fureq::Request;

// The image as the update's walk patches it for an adapter of the family
// hosts (model "BK-<serial>", subsystem vendor 0x1E6B).
Bytes patched(Bytes image, std::uint32_t region, const std::string& serial, std::uint16_t device, std::uint16_t ssdid) {
    // The request must stay alive across the validation call, which patches the bytes in place.
    // The image is taken by value, so the caller keeps its unpatched copy. Expected contents
    // therefore come from the product's own patching: comparisons against them prove where the
    // bytes landed, not that the patch itself is right.
    const Request request(region);
    const std::string model = "BK-" + serial;
    const std::uint32_t status = validateUpdateMultibootOptionROM(
        ssdid, 0x1E6B, image.data(), static_cast<std::uint32_t>(image.size()), model.c_str(), device, 0);
    EXPECT_EQ(status, 0u);
    return image;
}

using futmp::TempFile;

// ---- the build alone -----------------------------------------------------------------

std::vector<SDM_OPT_ROM_REGION> fge_layout() {
    // Pairs of region code and size, with the whole flash first. The order matters: the expected
    // writes below follow it, and the past_buffer case changes entries by index. Regions 0x11 and
    // 0x87 are listed but get no write in any case.
    return {{0xFF, 0x200000}, {0x07, 0x40000}, {0x11, 0x40000}, {0x01, 0x40000},
            {0x12, 0x20000},  {0x87, 0x8000},  {0x05, 0x80000}};
}

// Fills the build's input for one fixed 0x2532 adapter. The EDC fields are left for the caller to
// set.
morix::flash::RegionUpdateInput input(Bytes image, std::vector<SDM_OPT_ROM_REGION> layout, std::uint32_t region,
                                      std::size_t current_size) {
    morix::flash::RegionUpdateInput in;
    in.image = std::move(image);
    in.layout = std::move(layout);
    in.region = region;
    // The current content is all 0x77, so bytes kept from the flash can be told from image bytes
    // in the finished buffer.
    in.current.assign(current_size, 0x77);
    in.adapter = {0x0001, 0x1E6B, 0x2532, "BK-BUILD"};
    return in;
}

// Order counts as well as content, since the position of a write decides what is already on the
// flash when a later one fails. Comparing sizes first keeps the indexing of b in range.
bool same_writes(const std::vector<RegionWrite>& a, const std::vector<RegionWrite>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].code != b[i].code || a[i].offset != b[i].offset || a[i].size != b[i].size ||
            a[i].writer != b[i].writer)
            return false;
    return true;
}

TEST(MultibootBuild, WritesOfEachRequest) {
    const Bytes whole = whole_image(0x2532);
    const Bytes with_edc = whole_image(0x2532, true);
    Bytes firmware(0x40000, 0xFF);
    const Bytes risc = flashfix::risc_image({});
    std::copy(risc.begin(), risc.end(), firmware.begin());
    auto past_buffer = fge_layout();
    past_buffer[0].Size = kMiB;      // the whole flash as large as the image...
    // Entry 3 is region 0x01, taken from offset 0x80000 of a whole image. With a size of 0x100000
    // it would end at 0x180000, beyond the 0x100000-byte buffer, so the build must answer 32 and
    // plan no write.
    past_buffer[3].Size = 0x100000;  // ...and firmware running past it
    struct Case {
        const char* name;
        morix::flash::RegionUpdateInput in;
        bool edc_board;
        std::uint32_t status;
        std::vector<RegionWrite> writes;
    };
    // Firmware is taken from 0x80000 in a whole image but from 0 when region 0x01 is requested
    // alone. Status 28 comes with a planned write, so a nonzero status does not by itself mean an
    // empty plan. The 255 KiB boot code is 0x3FC00 bytes, 1 KiB short of its region. In the last
    // case the buffer is 0x80000 bytes, while firmware at 0x80000 would need 0xC0000.
    Case cases[] = {
        {"whole image: boot code pairs from 0, firmware from 512 KiB, others passed over",
         input(whole, fge_layout(), 0xFF, 0x200000),
         false,
         0,
         {{0x07, 0, 0x40000, Writer::older},
          {0x01, 0x80000, 0x40000, Writer::older},
          {0x05, 0, 0x80000, Writer::older}}},
        {"EDC board: the EDC region from 768 KiB with the block-aligned writer",
         input(with_edc, fge_layout(), 0xFF, 0x200000),
         true,
         0,
         {{0x07, 0, 0x40000, Writer::older},
          {0x01, 0x80000, 0x40000, Writer::older},
          {0x12, 0xC0000, 0x20000, Writer::block_aligned},
          {0x05, 0, 0x80000, Writer::older}}},
        {"EDC board, image without ZEDC", input(whole, fge_layout(), 0xFF, 0x200000), true, 32, {}},
        {"boot code alone",
         input(boot_code_image(0x2532, 0x40000), fge_layout(), 0x07, 0x40000),
         false,
         0,
         {{0x07, 0, 0x40000, Writer::older}}},
        {"boot code of 255 KiB", input(boot_code_image(0x2532, 0x3FC00), fge_layout(), 0x07, 0x40000), false, 31, {}},
        {"firmware the check takes",
         input(firmware, fge_layout(), 0x01, 0x40000),
         false,
         28,
         {{0x01, 0, 0x40000, Writer::older}}},
        {"layout without pairs", input(whole, {}, 0xFF, 0x200000), false, 37, {}},
        {"image larger than the region", input(whole, fge_layout(), 0xFF, 0x80000), false, 32, {}},
        {"a pair reaching past the buffer", input(whole, past_buffer, 0xFF, kMiB), false, 32, {}},
        {"a region that becomes the whole image, smaller than its ranges",
         input(boot_code_image(0x2532, 0x80000), fge_layout(), 0x05, 0x80000),
         false,
         32,
         {}},
    };
    // The cases are not const because the build patches the image inside its input. Each input is
    // therefore used for one build only.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.in.edc_board = c.edc_board;
        // The EDC content is 0x20000 bytes, the size the layout gives region 0x12.
        if (c.edc_board) c.in.edc = Bytes(0x20000, 0x66);
        const morix::flash::RegionUpdatePlan plan = morix::flash::build_region_update(c.in);
        EXPECT_EQ(plan.status, c.status);
        EXPECT_TRUE(same_writes(plan.writes, c.writes));
        // The range rule is checked apart from the expected list, so it also holds for plans that
        // carry a nonzero status.
        for (const RegionWrite& w : plan.writes) EXPECT_LE(w.offset + w.size, plan.buffer.size());
    }
}

TEST(MultibootBuild, BufferHoldsTheImageOverTheCurrentContent) {
    auto in = input(whole_image(0x2532, true), fge_layout(), 0xFF, 0x200000);
    in.edc_board = true;
    in.edc = Bytes(0x20000, 0x66);
    // Taken before the build, which changes in.image. Without this copy the patched and original
    // boot code could not be compared.
    const Bytes image_before = in.image;
    const auto plan = morix::flash::build_region_update(in);
    ASSERT_EQ(plan.status, 0u);
    // Firmware goes into the buffer exactly as the file has it; only the boot code is patched.
    EXPECT_EQ(slice(plan.buffer, 0x80000, 0x40000), slice(image_before, 0x80000, 0x40000));
    EXPECT_EQ(slice(plan.buffer, kMiB, kMiB), Bytes(kMiB, 0x77));                            // the flash's own
    // in.edc was filled with 0x66, so this also shows that the buffer takes the EDC area from the
    // image and not from that content.
    EXPECT_EQ(slice(plan.buffer, 0xC0000, 0x20000), slice(image_before, 0xC0000, 0x20000));  // 128 KiB of the image
    EXPECT_EQ(slice(plan.buffer, 0, 0x40000), slice(in.image, 0, 0x40000));                  // the patched boot code
    // Guards the check above: if nothing had been patched, the buffer would match in.image just as
    // well.
    EXPECT_NE(slice(in.image, 0, 0x200), slice(image_before, 0, 0x200));
}

TEST(MultibootBuild, SingleWriteKeepsTheUnusedAreas) {
    const Bytes image = whole_image(0x2422);
    Bytes current(kMiB);
    // This pattern can never equal the image's i * 13 at the same offset: the two differ by 6 * i
    // - 3, which is odd and so never 0 modulo 256. In the last 256 KiB every byte thus shows which
    // side it came from.
    for (std::size_t i = 0; i < current.size(); ++i) current[i] = static_cast<std::uint8_t>(i * 7 + 3);
    const std::vector<SDM_OPT_ROM_REGION> layout{{0xFF, kMiB}, {0x07, 0x40000}, {0x01, 0x80000}};
    const morix::flash::AdapterIdentity adapter{0x0001, 0x1E6B, 0x2422, "BK-SINGLE"};
    // The build patches the image it is given, so it gets a copy and the original stays good for
    // the comparisons.
    Bytes work = image;
    const auto plan =
        morix::flash::build_single_write(work, 0xFF, layout, std::span<const std::uint8_t>(current), adapter);
    ASSERT_EQ(plan.status, 0u);
    EXPECT_EQ(plan.region, 0xFFu);
    // The second and fourth 256 KiB come from the flash although the image has data of its own
    // there. The layout gives region 0x01 512 KiB, but only the first half of that is taken from
    // the image.
    EXPECT_EQ(slice(plan.buffer, 0x40000, 0x40000), slice(current, 0x40000, 0x40000));
    EXPECT_EQ(slice(plan.buffer, 0xC0000, 0x40000), slice(current, 0xC0000, 0x40000));
    EXPECT_EQ(slice(plan.buffer, 0x80000, 0x40000), slice(image, 0x80000, 0x40000));

    Bytes again = image;
    EXPECT_EQ(morix::flash::build_single_write(again, 0xFF, {}, std::span<const std::uint8_t>(current), adapter).status,
              37u);
    Bytes boot = boot_code_image(0x2422, 0x40000);
    // A boot code request needs no current content, hence nullopt. The buffer is then just the 256
    // KiB image, with no kept areas to merge.
    const auto boot_plan = morix::flash::build_single_write(boot, 0x07, layout, std::nullopt, adapter);
    EXPECT_EQ(boot_plan.status, 0u);
    EXPECT_EQ(boot_plan.buffer.size(), 0x40000u);
}

// ---- updates over the simulated host ----------------------------------------------------

constexpr std::uint32_t kHost = 1;

// Counts the write calls the simulator journals while the call runs. A write answered with an
// injected busy status is not counted, but one that fails through a region status is.
std::size_t flash_writes(const std::function<void()>& call) {
    return bktest::journal_calls(kCbWriteFlash, call).size();
}

// In a new process: the flash as the host's adapter `serial` keeps it.
void read_back(const bktest::json& host, const std::function<void()>& checks) {
    // The child sets up the same host afresh and then reads. State held in the updating process
    // cannot make the checks pass; the bytes must have been stored by the simulator.
    brenik::testing::expect_in_child([&] {
        bktest::use_host(host);
        checks();
    });
}

Bytes flash_at(const std::string& serial, std::uint32_t start, std::uint32_t size) {
    return bksim::flash_read(serial, start, size);
}

// A host with a single family-1 adapter on port kHost. The serial names its flash in every later
// read, write and injection, so it must match the one used there.
bktest::json family1_host(const std::string& serial, bool edc_board = false) {
    return bktest::host(bktest::json::array({famhost::family1_adapter(serial, {kHost}, edc_board)}));
}

TEST(MultibootUpdate, WholeImageOnTheFamilyOneAdapter) {
    const std::string serial = "MB25E";
    const auto host = family1_host(serial);
    const Bytes image = whole_image(0x2532);
    const TempFile file(image);
    fvtest::on_host(host, [&] {
        // Establishes that these places start out as 0xFF. Without that, finding 0xFF after the
        // update would not show that they were left alone.
        for (const Place& p : famhost::fge_untouched())
            EXPECT_EQ(flash_at(serial, p.start, p.size), Bytes(p.size, 0xFF));
        const Request request(0xFF);
        EXPECT_EQ(OptionROMRegionUpdate(fvtest::port_of(kHost), file.path()), 0u);
    });
    const Bytes expected = patched(image, 0xFF, serial, 0x2532, 0x0001);
    read_back(host, [&] {
        EXPECT_EQ(flash_at(serial, 0, 0x40000), slice(expected, 0, 0x40000));
        EXPECT_EQ(flash_at(serial, 0x80000, 0x40000), slice(expected, 0x80000, 0x40000));
        // Region 0x05 receives the first 512 KiB of the image: the patched boot code again,
        // followed by the 0xA5 filler.
        EXPECT_EQ(flash_at(serial, famhost::kFgeBootCodeWithFirmware.start, 0x80000), slice(expected, 0, 0x80000));
        // The image has pattern bytes at 0xC0000, but this board is not an EDC board, so they must
        // not reach the EDC region.
        EXPECT_EQ(flash_at(serial, famhost::kFgeEdc.start, famhost::kFgeEdc.size), Bytes(famhost::kFgeEdc.size, 0xFF));
        for (const Place& p : famhost::fge_untouched())
            EXPECT_EQ(flash_at(serial, p.start, p.size), Bytes(p.size, 0xFF));
    });
}

TEST(MultibootUpdate, WholeImageOnEachFglChip) {
    for (const std::uint16_t device : famhost::kFglDevices) {
        SCOPED_TRACE(device);
        // A serial for each device keeps the flash contents of the rounds apart. Device 0x2432,
        // for example, gives MBL9266.
        const std::string serial = "MBL" + std::to_string(device);
        const auto host = bktest::host(bktest::json::array({famhost::fgl_adapter(serial, device, {kHost})}));
        const Bytes image = whole_image(device);
        const TempFile file(image);
        fvtest::on_host(host, [&] {
            const Request request(0xFF);
            EXPECT_EQ(OptionROMRegionUpdate(fvtest::port_of(kHost), file.path()), 0u);
        });
        const Bytes expected = patched(image, 0xFF, serial, device, 0x0001);
        read_back(host, [&] {
            EXPECT_EQ(flash_at(serial, 0, 0x40000), slice(expected, 0, 0x40000));
            // Firmware is a 512 KiB region on this flash, so the image's last 256 KiB is written
            // too, unlike on family 1, where the region ends after 256 KiB.
            EXPECT_EQ(flash_at(serial, 0x80000, 0x80000), slice(expected, 0x80000, 0x80000));
            for (const Place& p : famhost::fgl_untouched_by_single_regions())
                EXPECT_EQ(flash_at(serial, p.start, p.size), Bytes(p.size, 0xFF));
        });
    }
}

// Single regions on FG-L: the boot code alone, a short boot code, firmware.
TEST(MultibootUpdate, SingleRegionsOnFgl) {
    const std::uint16_t device = 0x2432;
    const std::string serial = "MBLONE";
    const auto host = bktest::host(bktest::json::array({famhost::fgl_adapter(serial, device, {kHost})}));
    const Bytes boot = boot_code_image(device, 0x40000);
    const Bytes short_boot = boot_code_image(device, 0x3FC00);
    Bytes firmware(0x40000, 0xFF);
    flashfix::RiscSpec fw;
    fw.marker_digits = "24";
    const Bytes risc = flashfix::risc_image(fw);
    std::copy(risc.begin(), risc.end(), firmware.begin());
    const TempFile boot_file(boot), short_file(short_boot), firmware_file(firmware);
    const Bytes firmware_before = famhost::current_firmware("24");
    fvtest::on_host(host, [&] {
        SDMDevice* port = fvtest::port_of(kHost);
        {
            // The inner scope ends the boot code request before the firmware request below is
            // made.
            const Request request(0x07);
            // The short file is 1 KiB under the region size. It must be refused with 31 before a
            // single write, and the good file must still go through on the same port afterwards.
            EXPECT_EQ(flash_writes([&] { EXPECT_EQ(OptionROMRegionUpdate(port, short_file.path()), 31u); }), 0u);
            EXPECT_EQ(OptionROMRegionUpdate(port, boot_file.path()), 0u);
        }
        // Updating the boot code must leave the firmware already on the adapter as it was. This
        // has to be checked before the next update replaces it.
        EXPECT_EQ(slice(flash_at(serial, 0x80000, 0x80000), 0, firmware_before.size()), firmware_before);
        const Request request(0x01);
        EXPECT_EQ(OptionROMRegionUpdate(port, firmware_file.path()), 0u);
    });
    const Bytes expected_boot = patched(boot, 0x07, serial, device, 0x0001);
    read_back(host, [&] {
        EXPECT_EQ(flash_at(serial, 0, 0x40000), expected_boot);
        // The firmware is compared with the file itself, because only boot code is patched.
        EXPECT_EQ(flash_at(serial, 0x80000, 0x40000), firmware);
        EXPECT_EQ(flash_at(serial, 0xC0000, 0x40000), Bytes(0x40000, 0xFF));  // the region's own tail
    });
}

TEST(MultibootUpdate, EdcBoardWritesTheImagesEdcFirmware) {
    const std::string serial = "MBEDC";
    const auto host = family1_host(serial, true);
    const Bytes with = whole_image(0x2532, true);
    const Bytes without = whole_image(0x2532);
    const TempFile with_file(with), without_file(without);
    fvtest::on_host(host, [&] {
        SDMDevice* port = fvtest::port_of(kHost);
        const Request request(0xFF);
        // The refused image goes first and must cause no write at all, not even of the boot code
        // and firmware regions, which would be valid on their own.
        EXPECT_EQ(flash_writes([&] { EXPECT_EQ(OptionROMRegionUpdate(port, without_file.path()), 32u); }), 0u);
        EXPECT_EQ(OptionROMRegionUpdate(port, with_file.path()), 0u);
    });
    read_back(host, [&] {
        EXPECT_EQ(flash_at(serial, famhost::kFgeEdc.start, famhost::kFgeEdc.size), slice(with, 0xC0000, 0x20000));
    });
}

// The writes stop at the first failure; nothing is written before the
// region's current content has been read.
TEST(MultibootUpdate, FailuresBeforeAndBetweenWrites) {
    const std::string serial = "MBFAIL";
    const auto host = family1_host(serial);
    const Bytes image = whole_image(0x2532);
    const TempFile file(image);
    // The boot code the simulated adapter starts with, used to tell whether region 0x07 was
    // changed.
    const Bytes boot_before = famhost::current_boot_code(0x2532);
    // A busy answer is given without delivering the write; a retry would
    // deliver the next one.
    struct Case {
        const char* name;
        std::function<void()> inject;
        std::uint32_t status;
        // The two flags differ when the first write fails: the call is journalled, yet the boot
        // code on the flash stays as it was.
        bool any_write;
        bool boot_code_written;
    };
    // The write order is 0x07, 0x01, 0x05. A failure at 0x01 therefore leaves new boot code beside
    // old firmware, and the update does not roll it back. Write failures are reported as 34, a
    // failed read of the current content as 36.
    const Case cases[] = {
        {"a busy first write is not retried", [] { bksim::inject_status(kHost, kCbWriteFlash, kDriverBusy, 1); }, 34,
         false, false},
        {"the first write failing", [&] { bksim::inject_region_status(serial, 0x07, kCbWriteFlash, kDriverFailed, 1); },
         34, true, false},
        {"the second write failing",
         [&] { bksim::inject_region_status(serial, 0x01, kCbWriteFlash, kDriverFailed, 1); }, 34, true, true},
        {"the current region unreadable",
         [&] { bksim::inject_region_status(serial, 0xFF, kCbReadFlash, kDriverFailed, 30); }, 36, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fvtest::on_host(host, [&] {
            SDMDevice* port = fvtest::port_of(kHost);
            const Request request(0xFF);
            // Injected once the host is in place and before the update starts, so that the update
            // is what meets the failure.
            c.inject();
            std::uint32_t status = 0;
            const std::size_t writes = flash_writes([&] {
                brenik::testing::seconds_with_clock([&] { status = OptionROMRegionUpdate(port, file.path()); });
            });
            EXPECT_EQ(status, c.status);
            EXPECT_EQ(writes != 0, c.any_write);
            const Bytes boot = flash_at(serial, 0, static_cast<std::uint32_t>(boot_before.size()));
            EXPECT_EQ(boot == boot_before, !c.boot_code_written);
            // Region 0x05 is written last, so it must keep its old content in every case,
            // including the one where the first write succeeds.
            EXPECT_EQ(flash_at(serial, famhost::kFgeBootCodeWithFirmware.start,
                               static_cast<std::uint32_t>(boot_before.size())),
                      boot_before);
        });
    }
}

// In XML mode an update is the adapter's element and its status (the text
// goes in the status element's message, success or not): framed as a
// document for one adapter, bare when the run covers all adapters.
TEST(MultibootUpdate, ReportsInXmlMode) {
    const std::string serial = "MBXML";
    const auto host = family1_host(serial);
    const TempFile file(whole_image(0x2532));
    struct Case {
        const char* name;
        int all_adapters;
        bool unreadable;
        std::uint32_t status;
        std::string text;
    };
    const Case cases[] = {
        {"one adapter written", 0, false, 0, "<ErrorMsg>Flash update complete. Changes have been saved to adapter(s)."},
        {"all adapters written", 1, false, 0,
         "<ErrorMsg>Flash update complete. Changes have been saved to adapter(s)."},
        {"one adapter, its region unreadable", 0, true, 36, "<ErrorMsg>Error: Unable to read specified flash region"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fvtest::on_host(host, [&] {
            SDMDevice* port = fvtest::port_of(kHost);
            const Request request(0xFF);
            if (c.unreadable) bksim::inject_region_status(serial, 0xFF, kCbReadFlash, kDriverFailed, 30);
            // Both switches are globals. They are set just before the captured call and put back
            // to 0 ahead of the checks, so later cases and tests start in console mode.
            bXmlOutPut = 1;
            bAllHBA = c.all_adapters;
            std::uint32_t status = 0;
            const std::string text = fvtest::printed([&] {
                brenik::testing::seconds_with_clock([&] { status = OptionROMRegionUpdate(port, file.path()); });
            });
            bXmlOutPut = 0;
            bAllHBA = 0;
            EXPECT_EQ(status, c.status);
            // The two status forms differ in their blanks around the values.
            std::string packed = text;
            // Blanks are removed from both the output and the expected text, so spacing cannot
            // decide the match. The framing checks below use the raw text.
            std::erase(packed, ' ');
            std::string expected = c.text;
            std::erase(expected, ' ');
            EXPECT_NE(packed.find(expected), std::string::npos) << text;
            // The element holds only success or failure: the returned status 36 appears as 1.
            EXPECT_NE(packed.find(c.status == 0 ? "<Status>0</Status>" : "<Status>1</Status>"), std::string::npos)
                << text;
            const bool framed = c.all_adapters == 0;
            // Searching backwards from position 0 can match only at the very start, so this asks
            // whether the output begins with the XML declaration.
            EXPECT_EQ(text.rfind("<?xml", 0) == 0, framed) << text;
            EXPECT_EQ(text.find("</Brenik>") != std::string::npos, framed) << text;
            // No console line leaks into the document.
            EXPECT_EQ(text.find("\nFlash update complete"), std::string::npos) << text;
        });
    }
}

TEST(MultibootUpdate, WrittenWithoutResetAndLayoutWithoutPairs) {
    const std::string serial = "MBDBL";
    const auto host = bktest::host(bktest::json::array({famhost::fgl_adapter(serial, 0x2422, {kHost})}));
    const TempFile file(whole_image(0x2422));
    fvtest::on_host(host, [&] {
        SDMDevice* port = fvtest::port_of(kHost);
        const Request request(0xFF);
        // The scripted results make the update end with 201 instead of 0. That status comes with a
        // completion message asking for a reboot, so it does not stand for a failed write.
        sdregion::ex().script({0x20000100, 0x20000100});
        std::vector<std::string> console;
        console = vhtest::printed_by([&] { EXPECT_EQ(OptionROMRegionUpdate(port, file.path()), 201u); });
        EXPECT_EQ(console.back(),
                  "Flash update complete. You must reboot in order for the changes to become effective.");
        // Cleared so that the scripted results cannot affect the second half of the test.
        sdregion::ex().clear();

        sdregion::empty_layout() = true;
        // Both entry points must notice the missing layout before writing: each returns 37, and
        // the shared count over the two calls stays 0.
        EXPECT_EQ(flash_writes([&] {
                      EXPECT_EQ(OptionROMRegionUpdate(port, file.path()), 37u);
                      EXPECT_EQ(doOptionROMUpdate(port, file.path()), 37u);
                  }),
                  0u);
        // The double's switch is shared state and has to be put back once the two calls are done.
        sdregion::empty_layout() = false;
    });
}

TEST(MultibootUpdate, SingleWriteKeepsTheUnusedAreasOfTheFlash) {
    const std::string serial = "MBONE";
    const std::uint16_t device = 0x2422;
    const auto host = bktest::host(bktest::json::array({famhost::fgl_adapter(serial, device, {kHost})}));
    const Bytes image = whole_image(device);
    const TempFile file(image);
    fvtest::on_host(host, [&] {
        SDMDevice* port = fvtest::port_of(kHost);
        // Seeds the two areas that must survive, directly in the simulator and before the update.
        // The values differ from each other, so keeping the wrong area in either place would show.
        bksim::flash_write(serial, 0x40000, Bytes(0x40000, 0x11));
        bksim::flash_write(serial, 0xC0000, Bytes(0x40000, 0x22));
        {
            const Request request(0xFF);
            EXPECT_EQ(doOptionROMUpdate(port, file.path()), 0u);
        }
        // With no region requested, the same file that was just written is refused with 37.
        const Request none(0);
        EXPECT_EQ(doOptionROMUpdate(port, file.path()), 37u);
    });
    const Bytes expected = patched(image, 0xFF, serial, device, 0x0001);
    read_back(host, [&] {
        // The four checks cover the full 1 MiB in 256 KiB quarters, alternating between image
        // content and the seeded bytes.
        EXPECT_EQ(flash_at(serial, 0, 0x40000), slice(expected, 0, 0x40000));
        EXPECT_EQ(flash_at(serial, 0x40000, 0x40000), Bytes(0x40000, 0x11));
        EXPECT_EQ(flash_at(serial, 0x80000, 0x40000), slice(expected, 0x80000, 0x40000));
        EXPECT_EQ(flash_at(serial, 0xC0000, 0x40000), Bytes(0x40000, 0x22));
    });
}

}  // namespace
