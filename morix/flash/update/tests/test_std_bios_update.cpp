// The older adapters' boot-code update and the flash save: the default-area
// carry on built images, the buffer writer, the image build from files for
// a hand-built older adapter, and the commands over the simulated host.
#include "morix/bios.h"
#include "morix/stdbios.h"

#include "../src/stdbiosbuild.h"
#include "flash_versions_host.h"

#include "flashfix/bios.h"
#include "flashfix/chains.h"

#include "brenik/files.h"
#include "brenik/paths.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using fvtest::Bytes;
using fvtest::json;
namespace mf = morix::flash;

// The default-area functions answer 0 when done and this value when they refuse. The older
// commands below use small codes such as 1, 6, 8, 16 or 36 instead, so the two sets are not
// interchangeable.
constexpr std::uint32_t kRefused = 0xFFFFFFFFu;
constexpr std::size_t kMarkerAt = 0x200;
// Two bytes past the marker's start, so the carried 512 bytes run from 0x202 to 0x401 and take in
// the marker's last four characters.
constexpr std::size_t kBlockAt = kMarkerAt + 2;

std::string file_path(const std::string &name) { return brenik::paths::resolve("/tmp/" + name); }

// Returns void because ASSERT_TRUE needs it. A failed write marks the test as failed but leaves
// only this helper, so the caller runs on.
void write_file(const std::string &path, const Bytes &bytes) {
    ASSERT_TRUE(brenik::files::write_atomic(path, std::span<const std::uint8_t>(bytes)));
}

// A file that cannot be read and an empty file both come back as empty bytes. Tests that must
// prove a file was not created use exists() instead.
Bytes read_file(const std::string &path) {
    const auto text = brenik::files::read_file(path);
    return text ? Bytes(text->begin(), text->end()) : Bytes{};
}

bool exists(const std::string &path) { return ::access(path.c_str(), F_OK) == 0; }

// ---------------------------------------------------------------------------
// Default area

// An x86 BIOS image of `units` x 512 bytes with the subsystem vendor id and
// the default block ("MEYDQ " at 0x200, then 512 bytes of `fill`).
Bytes bios_with_defaults(std::uint16_t svid, std::uint8_t fill, bool last, std::uint8_t units = 4) {
    // The id and the fill byte differ between the current and the new image, so a carried field
    // can be told from one left as built.
    flashfix::BiosSpec s;
    s.units = units;
    s.svid = svid;
    s.last = last;
    Bytes image = flashfix::bios_image(s);
    flashfix::put_text(image, kMarkerAt, "MEYDQ ");
    // The block starts inside the marker ("YDQ "), then the adapter's data.
    std::fill_n(image.begin() + kMarkerAt + 6, 512 - 4, fill);
    // Has to come last: the marker and the fill above change the byte sum, so a checksum set
    // earlier would be wrong.
    flashfix::set_bios_checksum(image, 0, flashfix::Sum::Right);
    return image;
}

// The false leaves the image unflagged as last, so a walk of the chain goes on to whatever is
// placed behind it.
Bytes fcode_image() { return flashfix::chain_image(flashfix::chain_spec(flashfix::ImageKind::FCode, 0x2532, false)); }

Bytes block_at(const Bytes &b, std::size_t at) { return Bytes(b.begin() + at, b.begin() + at + 512); }

// Sums one image inside a larger buffer: the whole buffer is passed and `at` selects the image's
// start. An answer of 1 counts as right.
bool checksum_right(Bytes &b, std::size_t at) {
    return ComputeChecksum(0, b.data(), static_cast<std::uint32_t>(b.size()), static_cast<std::uint32_t>(at)) == 1;
}

// The defaults come from the first BIOS image of the current flash and go into each BIOS image of
// the new chain. In the second case the current flash's own second image holds 0x1E6B and 0x33,
// yet the new second image must end up with 0x1028 and 0xA1.
TEST(StdBiosDefaultArea, CarriesTheFlashDefaultsIntoEachBiosImage) {
    struct Case {
        const char *name;
        Bytes current;
        Bytes fresh;
        std::vector<std::size_t> carried;  // BIOS images that take the defaults
        std::vector<std::size_t> kept;     // BIOS images left with their own
    };
    const Bytes old_bios = bios_with_defaults(0x1028, 0xA1, false);
    const Bytes second_bios = bios_with_defaults(0x1E6B, 0x33, true);
    // Where the second BIOS image starts: 2048 bytes for the first image (4 units of 512) plus the
    // length of the FCode image. It holds for the current and the new chain alike, as both are
    // built from parts of the same sizes.
    const std::size_t second_at = old_bios.size() + fcode_image().size();
    const Case cases[] = {
        {"one image flagged last",
         bios_with_defaults(0x1028, 0xA1, true),
         bios_with_defaults(0x1E6B, 0x33, true),
         {0},
         {}},
        {"second BIOS image behind an FCode image",
         flashfix::concat({old_bios, fcode_image(), second_bios}),
         flashfix::concat({bios_with_defaults(0x1E6B, 0x33, false), fcode_image(), second_bios}),
         {0, second_at},
         {}},
        {"chain ending in FCode",
         flashfix::concat({old_bios, fcode_image(), Bytes(4096, 0xFF)}),
         flashfix::concat({bios_with_defaults(0x1E6B, 0x33, false),
                           flashfix::chain_image(flashfix::chain_spec(flashfix::ImageKind::FCode, 0x2532, true)),
                           Bytes(4096, 0xFF)}),
         {0},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.current.size(), c.fresh.size());
        // The function edits the new image in place, so it gets a copy and c.fresh stays as the
        // reference for the byte comparison below.
        Bytes fresh = c.fresh;
        EXPECT_EQ(mf::preserve_default_area(c.current, fresh), 0u);
        for (const std::size_t at : c.carried) {
            EXPECT_EQ(flashfix::get16(fresh, at + 32), 0x1028) << at;
            // The source offset has no `at` in it: even for the second image the expected block is
            // the one in the first image of the current flash.
            EXPECT_EQ(block_at(fresh, at + kBlockAt), block_at(c.current, kBlockAt)) << at;
            // The new id and block change the sum of the image, so its checksum must have been set
            // again after the copy.
            EXPECT_TRUE(checksum_right(fresh, at)) << at;
        }
        // Everything outside the carried fields and checksums is as built.
        for (std::size_t i = 0; i < fresh.size(); ++i) {
            // Three places may differ for each carried image: the two id bytes at 32 and 33, the
            // 512 block bytes from 0x202, and the checksum byte at 2047, the last of its 4 x 512
            // bytes.
            bool carried_byte = false;
            for (const std::size_t at : c.carried)
                carried_byte |= (i >= at + 32 && i < at + 34) || (i >= at + kBlockAt && i < at + kBlockAt + 512) ||
                                i == at + 4 * 512 - 1;
            if (!carried_byte) {
                // ASSERT rather than EXPECT, so one misplaced copy reports its first wrong byte
                // and not thousands of them.
                ASSERT_EQ(fresh[i], c.fresh[i]) << "byte " << i;
            }
        }
    }
}

TEST(StdBiosDefaultArea, RefusesImagesItCannotMeasure) {
    struct Case {
        const char *name;
        std::size_t size;
        std::uint8_t init_units;  // byte 2 of the new image
        // Clears the last flag on a single image followed by 0xFF padding. The walk then steps to
        // offset 2048, where no further image begins.
        bool chain_leaves = false;
    };
    // The buffer of 0x2000 bytes holds 16 units of 512, so 17 units, 8704 bytes, is the smallest
    // size that runs past it.
    const Case cases[] = {
        {"initialization size 0", 0x2000, 0},
        {"initialization size past the buffer", 0x2000, 17},
        {"chain without a last image", 0x2000, 4, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes current = bios_with_defaults(0x1028, 0xA1, true);
        current.resize(c.size, 0xFF);
        Bytes fresh = bios_with_defaults(0x1E6B, 0x33, !c.chain_leaves);
        fresh.resize(c.size, 0xFF);
        // Written after the image was built, so it replaces the built size of 4. The chain case
        // writes 4 again and is refused for its missing last image alone.
        fresh[2] = c.init_units;
        EXPECT_EQ(mf::preserve_default_area(current, fresh), kRefused);
    }
}

// A second BIOS image whose initialization size fits the buffer but not
// what is left of it after the image's start is refused, untouched.
TEST(StdBiosDefaultArea, RefusesASecondImageEndingPastTheBuffer) {
    const Bytes second = bios_with_defaults(0x1E6B, 0x33, true);
    const Bytes current = flashfix::concat({bios_with_defaults(0x1028, 0xA1, false), fcode_image(), second});
    Bytes fresh = flashfix::concat({bios_with_defaults(0x1E6B, 0x33, false), fcode_image(), second});
    const std::size_t second_at = fresh.size() - second.size();
    // The size now equals the whole buffer. Measured from offset 0 it would just fit, but measured
    // from second_at it runs over by second_at bytes, so the check has to count from the image's
    // own start.
    fresh[second_at + 2] = static_cast<std::uint8_t>(fresh.size() / 512);
    // Taken after the size byte is patched, so the later comparison shows only what the call
    // itself changed.
    const Bytes second_before(fresh.begin() + static_cast<std::ptrdiff_t>(second_at), fresh.end());
    EXPECT_EQ(mf::preserve_default_area(current, fresh), kRefused);
    EXPECT_EQ(Bytes(fresh.begin() + static_cast<std::ptrdiff_t>(second_at), fresh.end()), second_before);
}

// A marker so close to the end that its block would leave the buffer is
// found and left alone; nothing past either buffer is read.
TEST(StdBiosDefaultArea, MarkerInTheBuffersLastBytes) {
    Bytes current = bios_with_defaults(0x1028, 0xA1, true);
    Bytes fresh = bios_with_defaults(0x1E6B, 0x33, true);
    for (Bytes *b : {&current, &fresh}) {
        // The buffer grows from 2048 to 2304 bytes. The marker then sits at 2298 and its block
        // would cover 2300 to 2811, well past the end.
        b->resize(b->size() + 0x100, 0xFF);
        // Wipes the usual marker, so that the one in the tail is the only one a search can find.
        std::fill(b->begin() + kMarkerAt, b->begin() + kMarkerAt + 6, 0);
        flashfix::put_text(*b, b->size() - 6, "MEYDQ ");
    }
    const Bytes tail_before(fresh.end() - 6, fresh.end());
    EXPECT_EQ(mf::preserve_default_area(current, fresh), 0u);
    EXPECT_EQ(Bytes(fresh.end() - 6, fresh.end()), tail_before);
    // The vendor id is carried even though the block is not: a block that does not fit skips that
    // copy and does not refuse the whole call.
    EXPECT_EQ(flashfix::get16(fresh, 32), 0x1028);
}

// The exported form adds checks for the device, its chip type and the size. The three refusals run
// first on the same buffer, so the id check after them proves that none of them wrote to it before
// the last call succeeds.
TEST(StdBiosDefaultArea, ExportedFormNeedsANewerChip) {
    Bytes current = bios_with_defaults(0x1028, 0xA1, true);
    Bytes fresh = bios_with_defaults(0x1E6B, 0x33, true);
    const auto size = static_cast<std::uint32_t>(fresh.size());
    SDMDevice older{};
    older.DeviceChipProperty.DeviceID = 0x2312;  // chip type 4
    SDMDevice newer{};
    newer.DeviceChipProperty.DeviceID = 0x2532;  // chip type 12
    EXPECT_EQ(PreserveFlashDefaultArea(&older, current.data(), fresh.data(), size), kRefused);
    EXPECT_EQ(PreserveFlashDefaultArea(&newer, current.data(), fresh.data(), 0), kRefused);
    EXPECT_EQ(PreserveFlashDefaultArea(nullptr, current.data(), fresh.data(), size), kRefused);
    EXPECT_EQ(flashfix::get16(fresh, 32), 0x1E6B) << "nothing carried by a refusal";
    EXPECT_EQ(PreserveFlashDefaultArea(&newer, current.data(), fresh.data(), size), 0u);
    EXPECT_EQ(block_at(fresh, kBlockAt), block_at(current, kBlockAt));
}

// ---------------------------------------------------------------------------
// Buffer writer

TEST(StdBiosSaveBuffer, WritesTheBufferOrReportsWhyNot) {
    // The zero in the middle shows that the length argument decides how much is written, not a
    // terminating zero.
    const Bytes bytes = {1, 2, 3, 0, 0xFF};
    const std::string path = file_path("saved.bin");
    EXPECT_EQ(SaveBufferToFile(bytes.data(), 5, path.c_str()), 0u);
    EXPECT_EQ(read_file(path), bytes);
    // Length 0 is a success and leaves an empty file: the five bytes saved just before are gone.
    EXPECT_EQ(SaveBufferToFile(bytes.data(), 0, path.c_str()), 0u);
    EXPECT_TRUE(read_file(path).empty());
    EXPECT_EQ(SaveBufferToFile(bytes.data(), 5, file_path("missing/dir.bin").c_str()), 1u);
    EXPECT_EQ(SaveBufferToFile(bytes.data(), 5, nullptr), 1u);
    // A full device takes the file but not its bytes.
    const Bytes big(0x20000, 0x5A);
    // 128 KiB is more than a usual stream buffer holds, so the error shows up while writing. The
    // five bytes of the next call can stay buffered until the close, so the result of the close
    // must be checked too.
    EXPECT_EQ(SaveBufferToFile(big.data(), static_cast<std::uint32_t>(big.size()), "/dev/full"), 1u);
    EXPECT_EQ(SaveBufferToFile(bytes.data(), 5, "/dev/full"), 1u) << "short tail lost at close";
}

// ---------------------------------------------------------------------------
// Saved part of a flash read

TEST(StdBiosSavedPart, ChipRulesAndSignature) {
    struct Case {
        const char *name;
        std::uint8_t chip;
        std::size_t size;
        std::size_t signature_at;
        std::uint32_t status;
        std::size_t from;
        std::size_t length;
    };
    // The part depends on chip and size, and the 0x55 0xAA signature is expected at the start of
    // that part: at 0x200000 for chip 15, not at 0. In the last case the signature is one byte
    // off, which gives 22 but still names the whole buffer as the part.
    const Case cases[] = {
        {"chip 12, 2 MiB: first half", 12, 0x200000, 0, 0, 0, 0x100000},
        {"chip 12, 1 MiB: whole", 12, 0x100000, 0, 0, 0, 0x100000},
        {"chip 15: the MiB at 2 MiB", 15, 0x300000, 0x200000, 0, 0x200000, 0x100000},
        {"chip 15 below 0x300000", 15, 0x2FFFFF, 0, 36, 0, 0},
        {"chip 4 BIOS: whole", 4, 0x20000, 0, 0, 0, 0x20000},
        {"no signature", 4, 0x20000, 1, 22, 0, 0x20000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes buffer(c.size, 0xFF);
        if (c.signature_at + 2 <= buffer.size()) {
            buffer[c.signature_at] = 0x55;
            buffer[c.signature_at + 1] = 0xAA;
        }
        const mf::SavedPart part = mf::saved_flash_part(c.chip, buffer);
        EXPECT_EQ(part.status, c.status);
        // With length 0 there is no part to compare, only the status counts.
        if (c.length == 0) continue;
        // Compares addresses, not contents: the part is a view into the buffer that was read, so
        // the buffer must outlive it.
        EXPECT_EQ(part.bytes.data(), buffer.data() + c.from);
        EXPECT_EQ(part.bytes.size(), c.length);
    }
}

// ---------------------------------------------------------------------------
// Boot-code image build and write answer

TEST(StdBiosWriteAnswer, StatusAndMessage) {
    SDMDevice device{};
    device.DeviceNumber = 3;
    struct Case {
        SDStatusCode answer;
        std::uint32_t status;
        const char *message;
    };
    // The library's answer 0x20000100 is a success that needs a reboot and becomes 201. The error
    // 0x20000066 is passed on unchanged as the status, and its message shows the code in hex.
    const Case cases[] = {
        {0, 0, "Flash update complete. Changes have been saved to the HBA 3.\n"},
        {0x20000100, 201, "Flash update complete. Changes have been saved to the HBA 3 and a reboot is required.\n"},
        {0x20000066, 0x20000066, "Flash update failed on this HBA 3 with error (0x20000066) ("},
    };
    for (const Case &c : cases) {
        const mf::Outcome o = mf::std_bios_write_outcome(c.answer, device);
        EXPECT_EQ(o.status, c.status) << c.answer;
        // rfind with position 0 is a starts-with check. The failure text goes on after the last
        // bracket, so only its start is compared.
        EXPECT_EQ(o.message.rfind(c.message, 0), 0u) << o.message;
    }
}

constexpr char kSerial[] = "STD4";
constexpr std::uint32_t kHost = 1;

using fvtest::on_supported_host;

// Each entry in `hosts` becomes a port of the same adapter, so {1, 2} gives a two-port board and
// the default a one-port one.
json one_adapter(int device_id, json extra = json::object(), std::vector<std::uint32_t> hosts = {kHost}) {
    return bktest::host(json::array({fvtest::adapter(kSerial, device_id, hosts, std::move(extra))}));
}

// A chip-type-4 record (0x2312, which the FC library never presents) over
// the simulated port's handle.
SDMDevice chip4_record(std::uint32_t host = kHost) {
    // A copy, so the changed id stays out of the simulated port's own record.
    SDMDevice d = vhtest::port(host);
    d.DeviceChipProperty.DeviceID = 0x2312;
    // Unhooks the copy from the device list, so that a walk starting at it meets no neighbours.
    d.Next = d.Prev = nullptr;
    return d;
}

// The base image is 512 bytes. The extra bytes are 0x77, so file content can be told from the zero
// tail that the build adds.
Bytes standard_image(std::uint16_t device, std::size_t extra = 0, flashfix::Sum sum = flashfix::Sum::Right) {
    Bytes image = flashfix::standard_bios(device, sum);
    image.resize(image.size() + extra, 0x77);
    return image;
}

TEST(StdBiosImageBuild, FromFilesForAnOlderAdapter) {
    on_supported_host(one_adapter(0x2532), [] {
        const SDMDevice device = chip4_record();
        struct Case {
            const char *name;
            Bytes file;
            std::uint32_t status;
            bool refused_by_reader;
            const char *message;
        };
        // The limit is 0x20000 bytes, file included: 512 + (0x20000 - 512) just fits and one more
        // byte gives status 6. A file for another chip is readable, so it fails later with 10 and
        // fileRefused stays false.
        const Case cases[] = {
            {"small image: zero tail", standard_image(0x2312, 100), 0, false, ""},
            {"exactly 128 KiB", standard_image(0x2312, 0x20000 - 512), 0, false, ""},
            {"one byte over 128 KiB", standard_image(0x2312, 0x20000 - 511), 6, true,
             "is not an acceptable flash data file for this HBA"},
            {"another chip's image", standard_image(0x2532), 10, false, "(ssdid=0x"},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            const std::string path = file_path("image.bin");
            write_file(path, c.file);
            const mf::StdBiosImage built = mf::build_std_bios_image(device, path.c_str(), "QLA-MODEL");
            EXPECT_EQ(built.outcome.status, c.status);
            EXPECT_EQ(built.fileRefused, c.refused_by_reader);
            EXPECT_NE(built.outcome.message.find(c.message), std::string::npos) << built.outcome.message;
            if (c.status != 0) continue;
            // A good file is filled up to the full 128 KiB: the first case brings 612 bytes and
            // gets 130460 zeros behind them.
            ASSERT_EQ(built.image.size(), 0x20000u);
            EXPECT_TRUE(std::equal(c.file.begin(), c.file.end(), built.image.begin()));
            EXPECT_TRUE(std::all_of(built.image.begin() + static_cast<std::ptrdiff_t>(c.file.size()), built.image.end(),
                                    [](std::uint8_t b) { return b == 0; }));
        }
        const mf::StdBiosImage missing = mf::build_std_bios_image(device, file_path("none.bin").c_str(), "M");
        EXPECT_EQ(missing.outcome.status, 1u);
        // A file that cannot be opened counts as refused by the reader, just like one that is too
        // large, but with status 1 instead of 6.
        EXPECT_TRUE(missing.fileRefused);
        EXPECT_EQ(missing.outcome.message,
                  "Unable to open boot/multi-boot image file (" + file_path("none.bin") + ")!");
    });
}

// ---------------------------------------------------------------------------
// Commands over the simulated host

constexpr std::uint64_t kCbWriteFlash = 22;

TEST(StdBiosUpdate, OlderAdapterReportsTheLibrarysWriteAnswer) {
    on_supported_host(one_adapter(0x2532), [] {
        SDMDevice device = chip4_record();
        const std::string path = file_path("image.bin");
        write_file(path, standard_image(0x2312, 100));
        std::uint32_t status = 0;
        std::string text;
        // The empty journal shows that no flash write call was made while the command ran, so the
        // error comes from the library itself.
        EXPECT_TRUE(bktest::journal_calls(kCbWriteFlash, [&] {
                        text = fvtest::printed([&] { status = DoStdBiosUpdate(&device, path.c_str()); });
                    }).empty());
        EXPECT_EQ(status, 0x20000066u) << "this FC library does not write the older adapters' boot code";
        EXPECT_NE(text.find("Updating Flash on HBA"), std::string::npos) << text;
        EXPECT_NE(text.find("with error (0x20000066)"), std::string::npos) << text;

        // 512 bytes over the limit, so the build fails with 6 and the command stops before it
        // prints its progress line.
        write_file(path, standard_image(0x2312, 0x20000));
        text = fvtest::printed([&] { status = DoStdBiosUpdate(&device, path.c_str()); });
        EXPECT_EQ(status, 6u);
        EXPECT_EQ(text.find("Updating Flash"), std::string::npos) << "refused before the adapter is touched";
        EXPECT_EQ(DoStdBiosUpdate(nullptr, path.c_str()), 8u);
    });
}

// The function is given one port and looks up the others itself, so this test edits the host's own
// port records and not copies.
TEST(StdBiosOtherPorts, OnlyOtherPhysicalPortsOfTheBoard) {
    on_supported_host(one_adapter(0x2532, json::object(), {1, 2}), [] {
        const std::string path = file_path("image.bin");
        write_file(path, standard_image(0x2312, 100));
        SDMDevice &first = vhtest::port(1);
        SDMDevice &second = vhtest::port(2);
        EXPECT_EQ(UpdateFlashtoAdapterOtherPorts(&first, path.c_str()), 0u) << "chip type 12: nothing to do";
        EXPECT_EQ(UpdateFlashtoAdapterOtherPorts(nullptr, path.c_str()), 8u);
        // The port is still chip type 12 here, which alone would give 0. The answer 1 shows that a
        // missing path is checked before the chip type.
        EXPECT_EQ(UpdateFlashtoAdapterOtherPorts(&first, nullptr), 1u);

        first.DeviceChipProperty.DeviceID = second.DeviceChipProperty.DeviceID = 0x2312;
        EXPECT_EQ(UpdateFlashtoAdapterOtherPorts(&first, path.c_str()), 0x20000066u) << "port 2 was tried";
        const std::uint16_t interface = second.DeviceNodeProperty.InterfaceType;
        second.DeviceNodeProperty.InterfaceType = 3;  // now a virtual port
        // With port 2 virtual there is no other physical port left to update, which gives 16, the
        // same answer as the one-port adapter below.
        EXPECT_EQ(UpdateFlashtoAdapterOtherPorts(&first, path.c_str()), 16u);
        second.DeviceNodeProperty.InterfaceType = interface;
    });
    on_supported_host(one_adapter(0x2532), [] {
        const std::string path = file_path("image.bin");
        write_file(path, standard_image(0x2312, 100));
        SDMDevice &only = vhtest::port(kHost);
        only.DeviceChipProperty.DeviceID = 0x2312;
        EXPECT_EQ(UpdateFlashtoAdapterOtherPorts(&only, path.c_str()), 16u) << "one-port adapter";
    });
}

TEST(StdBiosSaveFlash, RegionModeOnFgE) {
    on_supported_host(one_adapter(0x2532), [] {
        SDMDevice &port = vhtest::port(kHost);
        const std::string path = file_path("flash.bin");
        // Starts at a non-zero value, so the expected 0 must come from the call.
        std::uint32_t status = 1;
        const std::string text = fvtest::printed([&] { status = SaveFlashToFile(&port, path.c_str()); });
        EXPECT_EQ(status, 0u) << text;
        const Bytes saved = read_file(path);
        ASSERT_EQ(saved.size(), 0x100000u) << "a 2 MiB region is saved halved";
        EXPECT_EQ(saved, bksim::flash_read(kSerial, 0, 0x100000));
        EXPECT_NE(text.find("Flash File saved successfully (HBA"), std::string::npos) << text;

        // An unwritable path gives 170 here, while SaveBufferToFile on its own answers 1.
        EXPECT_EQ(SaveFlashToFile(&port, file_path("missing/flash.bin").c_str()), 170u);
        // Overwrites the signature at the start of the flash, so this has to follow the good save
        // above. The save then ends with 22 and creates no file.
        bksim::flash_write(kSerial, 0, Bytes{0x00, 0x00});
        const std::string unsigned_path = file_path("unsigned.bin");
        EXPECT_EQ(SaveFlashToFile(&port, unsigned_path.c_str()), 22u);
        EXPECT_FALSE(exists(unsigned_path));
        EXPECT_EQ(SaveFlashToFile(nullptr, path.c_str()), 8u);
    });
}

TEST(StdBiosSaveFlash, UpperMegabyteOnChip15) {
    struct Case {
        std::uint32_t region_size;
        std::uint32_t status;
    };
    // A region of 4 MiB reaches past 0x300000, so the MiB at 2 MiB can be saved. A region of 2 MiB
    // ends where that part would begin and gives 36.
    for (const Case c : {Case{0x400000, 0}, Case{0x200000, 36}}) {
        SCOPED_TRACE(c.region_size);
        const json flash = {{"regions", json::array({{{"code", 0xFF}, {"start", 0}, {"size", c.region_size}}})}};
        on_supported_host(one_adapter(0x8001, {{"flash", flash}}), [c] {
            // The signature goes to the start of the saved part, because that is where the save
            // looks for it on this chip.
            bksim::flash_write(kSerial, 0x200000, Bytes{0x55, 0xAA});
            SDMDevice &port = vhtest::port(kHost);
            // The size is part of the name, so the file saved by the first case cannot make the
            // second case's check for no file fail.
            const std::string path = file_path("flash-" + std::to_string(c.region_size) + ".bin");
            EXPECT_EQ(SaveFlashToFile(&port, path.c_str()), c.status);
            if (c.status == 0)
                EXPECT_EQ(read_file(path), bksim::flash_read(kSerial, 0x200000, 0x100000));
            else
                EXPECT_FALSE(exists(path));
        });
    }
}

TEST(StdBiosSaveFlash, HandBuiltOlderChips) {
    on_supported_host(one_adapter(0x2532), [] {
        struct Case {
            const char *name;
            std::uint16_t device_id;
            std::uint32_t status;
            const char *message;
        };
        // The two chips fail at different stages: chip 4 gets as far as the read, so the library's
        // code appears in the message while the status is 36. Chip 1 is turned away as unsupported
        // with 7.
        const Case cases[] = {
            {"chip 4, BIOS mode: the library does not read it", 0x2312, 36, ") (0x20000066) ("},
            {"chip 1, update type 4", 0x2200, 7, "Flash save option is unsupported with this HBA"},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            SDMDevice device = chip4_record();
            device.DeviceChipProperty.DeviceID = c.device_id;
            const std::string path = file_path("bios.bin");
            std::uint32_t status = 0;
            const std::string text = fvtest::printed([&] { status = SaveFlashToFile(&device, path.c_str()); });
            EXPECT_EQ(status, c.status);
            EXPECT_NE(text.find(c.message), std::string::npos) << text;
            // Both failures must leave no file, not even an empty one.
            EXPECT_FALSE(exists(path));
        }
    });
}

}  // namespace
