// The boot-code update of the oldest FC adapters (one 128 KiB option-ROM
// image replaced whole), its run over a board's other ports, the save of an
// adapter's flash or BIOS to a file, the carrying of BIOS defaults into a
// new image, and a plain buffer-to-file writer.
#include "morix/stdbios.h"

#include "imagefile.h"
#include "stdbiosbuild.h"
#include "morix_boundary.h"

#include "modeltext.h"
#include "morix/optionstate.h"

#include "regionlayout.h"

#include "morix/adapterlist.h"
#include "morix/adaptersubsystemid.h"
#include "morix/bios.h"
#include "morix/chiptype.h"
#include "morix/featurequery.h"
#include "flashversions_internal.h"
#include "host_internal.h"
#include "morix/logmessage.h"
#include "morix/multiport.h"
#include "optionromfile_internal.h"
#include "morix/optionromimages.h"
#include "morix/optionromupdate.h"
#include "pciheader_internal.h"
#include "morix/print.h"
#include "morix/rebuild.h"
#include "morix/saveflash.h"
#include "utils_internal.h"
#include "xml_report_internal.h"

#include "field_text.h"
#include "adapter_texts.h"

#include "bksdm/sd_api.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

namespace morix::flash {
namespace {

// Shared by SaveBufferToFile, for bad arguments, a file that cannot be created and a short write
// alike, and by UpdateFlashtoAdapterOtherPorts, for a missing or empty file name.
constexpr std::uint32_t kStatusFileFailed = 1;

// ---------------------------------------------------------------------------
// BIOS default area

// The subsystem vendor id of an x86 BIOS image: "SVID" at 28, the id at 32.
constexpr std::size_t kSvidTextAt = 28;
constexpr std::string_view kSvidText = "SVID";
constexpr std::size_t kSvidAt = 32;
constexpr std::size_t kSvidSize = 2;

// The adapter's default parameters follow "ME", the chip prefix and a blank;
// the block starts at the marker's third character.
constexpr std::string_view kDefaultsMarker = "MEYDQ ";
// With the marker at 0x100 the block starts at 0x102 and ends before 0x302. Its first four bytes
// are the marker's own last four characters, equal in both images, so a copy can change only the
// 508 bytes behind them.
constexpr std::size_t kDefaultsFromMarker = 2;
constexpr std::size_t kDefaultsSize = 512;

// Chip types older than this keep no defaults in their boot code.
constexpr CoreYdqType kFirstChipWithDefaults = 12;

// Needs 34 bytes, the text at 28 to 31 and the id at 32 and 33. The size test stands first so that
// the comparison never reads past a short image.
bool has_svid(std::span<const std::uint8_t> image) {
    return image.size() >= kSvidAt + kSvidSize &&
           std::equal(kSvidText.begin(), kSvidText.end(), image.begin() + kSvidTextAt);
}

// Copies the current image's subsystem vendor id into the new image when
// both carry one and they differ.
void carry_svid(std::span<const std::uint8_t> current, std::span<std::uint8_t> fresh) {
    // An image without the marker text has no known place for the id, so neither side is read or
    // written then. The id moves as two raw bytes, and byte order plays no part.
    if (!has_svid(current) || !has_svid(fresh)) return;
    const auto from = current.subspan(kSvidAt, kSvidSize);
    const auto to = fresh.subspan(kSvidAt, kSvidSize);
    if (!std::equal(from.begin(), from.end(), to.begin())) std::copy(from.begin(), from.end(), to.begin());
}

// The first marker start among the first `positions` starts of `bytes`,
// never past its end.
std::optional<std::size_t> find_marker(std::span<const std::uint8_t> bytes, std::size_t positions) {
    // Keeps the subtraction on the next line from wrapping around for a buffer shorter than the
    // six-character marker.
    if (bytes.size() < kDefaultsMarker.size()) return std::nullopt;
    // An exclusive bound, the smaller of the caller's limit and what the buffer can hold. For a
    // span of 1000 bytes and 2000 positions it is 995, so the last start tried is 994 and its six
    // bytes end exactly at 1000.
    const std::size_t last_start = std::min(positions, bytes.size() - kDefaultsMarker.size() + 1);
    for (std::size_t at = 0; at < last_start; ++at) {
        if (std::equal(kDefaultsMarker.begin(), kDefaultsMarker.end(), bytes.begin() + at)) return at;
    }
    return std::nullopt;
}

// Copies the default block behind the current flash's marker over the one
// behind the new image's; a block that would leave either buffer is not
// copied.
void carry_defaults(std::span<const std::uint8_t> current, std::size_t positions, std::span<std::uint8_t> fresh) {
    // Each offset is relative to its own span, so the two markers need not stand at the same
    // place. For a second BIOS image the source is still the first marker of the whole current
    // flash, so both new images receive the same block.
    const auto from = find_marker(current, positions);
    const auto to = find_marker(fresh, positions);
    // A marker missing on either side is no error: the new image keeps the defaults it came with.
    if (!from || !to) return;
    const std::size_t from_at = *from + kDefaultsFromMarker;
    const std::size_t to_at = *to + kDefaultsFromMarker;
    // In buffers of 1024 bytes a marker at 510 gives a block from 512 to 1024, which just fits. A
    // marker at 511 would end the block at 1025, and nothing is copied.
    if (from_at + kDefaultsSize > current.size() || to_at + kDefaultsSize > fresh.size()) {
        // Only the log tells of this. The function returns nothing, so preserve_in_chain goes on
        // to the checksum as if there had been no marker.
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "PreserveFlashDefaultArea: default block at %zu or %zu leaves the image",
                       from_at, to_at);
        return;
    }
    std::copy_n(current.begin() + static_cast<std::ptrdiff_t>(from_at), kDefaultsSize,
                fresh.begin() + static_cast<std::ptrdiff_t>(to_at));
}

// The image's initialization size (ROM header byte 2, 512-byte units).
std::size_t init_size(std::span<const std::uint8_t> image) {
    // A header byte of 0x40 gives 64 units, or 32768 bytes. An image too short to have the byte
    // gives 0, which preserve_in_chain refuses just as it does a size of 0 in the header.
    return image.size() > 2 ? std::size_t{image[2]} * PCI_IMAGE_UNIT : 0;
}

// The offset of the first x86 BIOS image after the first image; none when
// the chain ends first (0), or kPreserveRefused when it leaves the buffer.
struct NextBios {
    // Counts only while `offset` is empty: 0 then means a chain that ended in good order, and
    // anything else is the refusal to hand on.
    std::uint32_t status = 0;
    std::optional<std::size_t> offset;
};
// Walks from header to header by image length. `at` stays below the chain's size on every pass, so
// the offset returned always leaves a non-empty rest for the caller's subspan.
NextBios next_bios_image(std::span<const std::uint8_t> chain) {
    std::size_t at = 0;
    for (bool first = true;; first = false) {
        // Both pointers start as null on every pass, so that a header that is not found cannot be
        // mistaken for the one of the image before.
        const SPciRomHeader *header = nullptr;
        const SPciDataStructure *pcir = nullptr;
        GetHeaderAndData(chain.data() + at, static_cast<std::uint32_t>(chain.size() - at), &header, &pcir);
        if (header == nullptr || pcir == nullptr) return {kPreserveRefused, std::nullopt};
        // The first image is passed over even when it is x86, because preserve_in_chain has
        // already handled it. This test comes before the last-image test, or an x86 image closing
        // the chain would be missed.
        if (!first && pcir->CodeType == PCI_CODE_TYPE_X86) return {0, at};
        // A chain with no second BIOS image is a normal end, and its status 0 becomes the result
        // of the whole operation.
        if (IsLastImage(pcir) != 0) return {0, std::nullopt};
        const std::size_t length = GetImageLength(pcir);
        // A length of 0 would keep the loop on the same image for ever. A length equal to the rest
        // is refused too: with 65536 bytes left, an image of 65536 that is not marked last leaves
        // no room for the one it promises.
        if (length == 0 || length >= chain.size() - at) return {kPreserveRefused, std::nullopt};
        at += length;
    }
}

// The first BIOS image's and a second BIOS image's defaults and checksum.
std::uint32_t preserve_in_chain(std::span<const std::uint8_t> current, std::span<std::uint8_t> fresh) {
    const std::size_t size = fresh.size();
    // Cannot wrap, because preserve_default_area has refused sizes up to the marker's six bytes.
    // The same limit serves both images; for the shorter span of a second one, find_marker lowers
    // it further.
    const std::size_t positions = size - kDefaultsMarker.size();
    carry_svid(current, fresh);
    const std::size_t first_size = init_size(fresh);
    // carry_svid may already have written to `fresh` by now, so a refused buffer must not be taken
    // for an unchanged one.
    if (first_size == 0 || first_size > size) return kPreserveRefused;
    carry_defaults(current, positions, fresh);
    // Has to follow both carries, since they change bytes of the image whose checksum is set here.
    ComputeChecksum(1, fresh.data(), static_cast<std::uint32_t>(size), 0);

    const NextBios next = next_bios_image(fresh);
    // The first image is complete at this point. Without a second one the status is 0, and with a
    // broken chain it is the refusal, although the first image has been changed and summed.
    if (!next.offset) return next.status;
    const auto image = fresh.subspan(*next.offset);
    // An image that would end past the buffer could not take its checksum:
    // refused rather than carried and left unsummed.
    const std::size_t image_size = init_size(image);
    if (image_size == 0 || image_size > image.size()) return kPreserveRefused;
    // The source is again the start of the current flash, so the second image takes the vendor id
    // of the current first image and not that of its counterpart.
    carry_svid(current, image);
    carry_defaults(current, positions, image);
    // Takes the whole buffer with the second image's offset, where the call for the first image
    // passed 0. It too must come after the carries into that image.
    ComputeChecksum(1, fresh.data(), static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(*next.offset));
    return 0;
}

}  // namespace

// Refuses before anything is written when the buffers are empty, differ in size or are no longer
// than the marker. Equal sizes are what allow one search limit to serve both sides.
std::uint32_t preserve_default_area(std::span<const std::uint8_t> current, std::span<std::uint8_t> fresh) {
    if (fresh.empty() || current.size() != fresh.size() || fresh.size() <= kDefaultsMarker.size())
        return kPreserveRefused;
    return preserve_in_chain(current, fresh);
}

// ---------------------------------------------------------------------------
// Flash save

namespace {

// The two chip types whose saved file is not simply the whole buffer. Type 12 keeps the first
// 0x100000 bytes of a 0x200000-byte read, and type 15 keeps the 0x100000 bytes from 0x200000 on.
constexpr std::uint8_t kChipHalvedSave = 12;
constexpr std::size_t kHalvedSaveSize = 0x200000;
constexpr std::uint8_t kChipUpperSave = 15;
constexpr std::size_t kUpperSaveAt = 0x200000;
constexpr std::size_t kUpperSaveSize = 0x100000;

constexpr std::uint32_t kStatusNoSignature = 22;
constexpr std::uint32_t kStatusReadFailed = 36;

}  // namespace

// The part returned is a view into `buffer`, not a copy, so the buffer must outlive it. A missing
// signature still returns the part, while a buffer that is too small returns an empty one.
SavedPart saved_flash_part(std::uint8_t chipType, std::span<std::uint8_t> buffer) {
    std::span<std::uint8_t> part = buffer;
    // Only the exact size is halved. A type 12 buffer of another size, such as the BIOS size that
    // region_save_size falls back on, is kept whole.
    if (chipType == kChipHalvedSave && buffer.size() == kHalvedSaveSize) {
        part = buffer.first(buffer.size() / 2);
    } else if (chipType == kChipUpperSave) {
        // The part ends at 0x300000, so a buffer of 0x200000 bytes is refused here before subspan
        // could reach outside it.
        if (buffer.size() < kUpperSaveAt + kUpperSaveSize) return {kStatusReadFailed, {}};
        part = buffer.subspan(kUpperSaveAt, kUpperSaveSize);
    }
    // Looks for the option-ROM signature 0x55 0xAA at the start of the chosen part, not of the
    // buffer. The size test comes first because a part may hold fewer than two bytes.
    if (part.size() < 2 || part[0] != 0x55 || part[1] != 0xAA) return {kStatusNoSignature, part};
    return {0, part};
}

}  // namespace morix::flash

// ---------------------------------------------------------------------------
// Boot-code update

namespace morix::flash {
namespace {

using morix::inventory::format_message;

// Results of validateOptionROMFile that have a text of their own. The first also stands for a null
// path, which never reaches the reader.
constexpr std::uint32_t kReaderCannotOpen = 1;
constexpr std::uint32_t kReaderReadError = 2;
constexpr std::uint32_t kReaderTooLarge = 6;
constexpr std::uint32_t kStatusReopenFailed = 1;
constexpr int kPciFcode = 0;

// The model is copied into a string because %s needs a terminated text and a string_view does not
// promise one. A reader status outside the three named ones is reported as an id mismatch.
std::string reader_message(std::uint32_t status, const char *path, const SDMDevice &device, std::string_view model) {
    const std::string m(model);
    switch (status) {
    case kReaderCannotOpen: return format_message("Unable to open boot/multi-boot image file (%s)!", path);
    case kReaderReadError: return format_message("Unable to read file %s (Read error) !", path);
    case kReaderTooLarge:
        return format_message(
            "%s is not an acceptable flash data file for this HBA %u (%s), wrong size and wrong "
            "file for this specific adapter!!",
            path, device.DeviceNumber, m.c_str());
    default:
        return format_message("Incorrect flash image for HBA %u (%s)(SSDID/SSVID mismatched)!", device.DeviceNumber,
                              m.c_str());
    }
}

// The validator's results that still lead to the write.
bool validator_passed(std::uint32_t status) { return status == 0 || status == 28; }

// Called only for results that validator_passed turns down, so 0 and 28 need no text here. Results
// 12 and 25 share one message, and unlisted ones get the mismatch text.
std::string validator_message(std::uint32_t status, const char *path, const SDMDevice &device, std::string_view model) {
    const std::string m(model);
    const unsigned instance = device.DeviceNumber;
    switch (status) {
    case 5:
        return format_message(
            "%s is not an acceptable flash data file for this HBA %u (%s), wrong size and wrong "
            "file for this specific adapter!!",
            path, instance, m.c_str());
    case 6: return format_message("Selected file (%s) appears to be corrupted!", path);
    case 9: return format_message("Incorrect flash image for HBA %u (%s)(Unknown hardware type)!", instance, m.c_str());
    case 10:
        // The ids shown are the adapter's own, the same two that were handed to the validator, and
        // not those found in the file.
        return format_message("Incorrect flash image for HBA %u (%s)(ssdid=0x%x ssvid=0x%x)!", instance, m.c_str(),
                              device.DeviceChipProperty.SubSystemID, device.DeviceChipProperty.SubVendorID);
    case 12:
    case 25: return "Flash image file has invalid checksum!";
    default:
        return format_message("Incorrect flash image for HBA %u (%s)(SSDID/SSVID mismatched)!", instance, m.c_str());
    }
}

}  // namespace

// Does all the checking and no flash I/O, so a refusal leaves the adapter untouched. The steps run
// as buffer, file reader, then header validator, and the first failure sets the outcome and ends
// the build.
StdBiosImage build_std_bios_image(const SDMDevice &device, const char *path, std::string_view model) {
    StdBiosImage out;
    const char *name = path != nullptr ? path : "";
    try {
        out.image.assign(kStdBiosImageSize, 0);
    } catch (const std::bad_alloc &) {
        // `fileRefused` is not set here, so DoStdBiosUpdate reports this through finish and not
        // through file_refused.
        out.outcome = {MORIX_TOOL_OUT_OF_MEMORY, "Unable to allocate memory for read buffer!"};
        return out;
    }
    std::int32_t maxSize = static_cast<std::int32_t>(kStdBiosImageSize);
    // A null path becomes the cannot-open result without a call. That result returns below, which
    // is why the later fopen can use `path` without a test of its own.
    const std::uint32_t read =
        path != nullptr ? validateOptionROMFile(path, out.image.data(), &maxSize) : kReaderCannotOpen;
    if (read != 0) {
        out.outcome = {read, reader_message(read, name, device, model)};
        // Marks a refusal by the reader alone. The report places the closing element differently
        // for it than for a validator refusal.
        out.fileRefused = true;
        return out;
    }
    // The validator reads the image headers from the file again.
    const File file(std::fopen(path, "rb"));
    if (!file) {
        // Carries a status but no text: print_message then prints nothing, and the XML footer gets
        // a null message.
        out.outcome = {kStatusReopenFailed, {}};
        return out;
    }
    // The validator compares with the text from raw_model, while the `model` argument serves only
    // the messages.
    const std::string recordModel = morix::inventory::raw_model(device);
    const CHIPPROPERTY &chip = device.DeviceChipProperty;
    const std::uint32_t checked =
        validateUpdateOptionROM(file.get(), chip.SubSystemID, chip.SubVendorID, out.image.data(), kStdBiosImageSize,
                                recordModel.c_str(), chip.DeviceID, kPciFcode);
    // A result of 28 is dropped here and the outcome stays as it was initialised, so the caller
    // goes on to the write just as for 0.
    if (!validator_passed(checked)) out.outcome = {checked, validator_message(checked, name, device, model)};
    return out;
}

// An answer of not activated still means that the flash was written. It gets a nonzero status of
// its own, which StdBiosReport::finish counts as a success. Any other answer is passed on as the
// status itself.
Outcome std_bios_write_outcome(SDStatusCode answer, const SDMDevice &device) {
    const unsigned instance = device.DeviceNumber;
    switch (answer) {
    case SD_ERR_NONE:
        return {0, format_message("Flash update complete. Changes have been saved to the HBA %u.\n", instance)};
    case SD_ERR_NOT_ACTIVATED:
        return {MORIX_TOOL_REBOOT_REQUIRED,
                format_message("Flash update complete. Changes have been saved to the HBA %u and a reboot is "
                               "required.\n",
                               instance)};
    default: return {answer, write_failed_text(device, answer)};
    }
}

}  // namespace morix::flash

// ---------------------------------------------------------------------------
// Reports

namespace morix::flash {
namespace {

bool xml_output() { return bXmlOutPut != 0; }

// The pointer belongs to `text` and is good only while that string lives, so it is used directly
// as a call argument.
const char *message_or_null(const std::string &text) { return text.empty() ? nullptr : text.c_str(); }

void print_message(const std::string &text) {
    // An empty message prints no blank line. The success texts of the boot-code update bring their
    // own line end, and the test below keeps it from being doubled.
    if (text.empty()) return;
    if (text.back() == '\n')
        zefxPrint("%s", text.c_str());
    else
        zefxPrint("%s\n", text.c_str());
}

// A command's one message: printed, or in XML mode a whole document with
// the status footer.
void report_alone(int xmlStatus, const std::string &text) {
    if (xml_output())
        XML_EmitStatusMessage(xmlStatus, message_or_null(text), 0, 1, 1);
    else
        print_message(text);
}

// The report of one boot-code update: the adapter element opened at the
// start, the status footer and the closing element at the end, in the order
// the run over all adapters or the run for one adapter takes.
class StdBiosReport {
public:
    // Opens the adapter element in XML mode, and no destructor closes it. Exactly one of
    // file_refused and finish must therefore follow on every path. The run mode is read once here,
    // so that the end of the report matches its start.
    explicit StdBiosReport(const SDMDevice &device) : all_(bAllHBA != 0) {
        if (!xml_output()) return;
        // The document header belongs to a run for one adapter; in a run over all of them it is
        // not written here, since it would be repeated for each adapter.
        if (!all_) XML_EmitMainHeader();
        XML_EmitHBAHeaderFooter(&device, 1, 0);
    }

    // The file reader refused the file.
    void file_refused(const Outcome &outcome) const {
        if (!xml_output()) return print_message(outcome.message);
        // The element is closed before the status in both run modes. In finish the run over all
        // adapters does it the other way round and writes the status inside the element.
        close_adapter();
        if (all_)
            XML_EmitStatusMessageNoRebootOption(1, message_or_null(outcome.message), 0, 0);
        else
            XML_EmitStatusMessage(1, message_or_null(outcome.message), 0, 0, 1);
    }

    void finish(const Outcome &outcome) const {
        if (!xml_output()) return print_message(outcome.message);
        // A required reboot counts as an update that worked, so the XML status is 0 and the
        // message text is left out.
        const bool updated = outcome.status == 0 || outcome.status == MORIX_TOOL_REBOOT_REQUIRED;
        if (all_) {
            XML_EmitStatusMessageNoRebootOption(updated ? 0 : 1, updated ? nullptr : message_or_null(outcome.message),
                                                0, 0);
            close_adapter();
        } else {
            close_adapter();
            // Only a successful single-adapter run passes 1 as the third argument; the failure
            // below passes 0.
            if (updated)
                XML_EmitStatusMessage(0, nullptr, 1, 0, 1);
            else
                XML_EmitStatusMessage(1, message_or_null(outcome.message), 0, 0, 1);
        }
    }

private:
    static void close_adapter() { XML_EmitHBAHeaderFooter(nullptr, 0, 1); }
    bool all_;
};

// ---------------------------------------------------------------------------
// Other ports of a board

constexpr std::uint32_t kStatusNoOtherPort = 16;
// Together with the next limit this leaves a narrow case on ia64 hosts: the adapter given must be
// of type 8 or lower, and only ports of type 8 or higher are updated there.
constexpr CoreYdqType kLastChipOfOtherPorts = 8;
constexpr CoreYdqType kFirstChipOnIa64 = 8;

bool same_wwn(const std::uint8_t (&a)[8], const std::uint8_t (&b)[8]) { return std::equal(a, a + 8, b); }

std::string serial_of(const SDMDevice &device) {
    // Zero-filled, and closed with a zero afterwards, so that building the string always stops
    // inside the 64 bytes.
    std::array<char, 64> serial{};
    GetAdapterSerialNo(&device, serial.data());
    serial.back() = '\0';
    return serial.data();
}

// Another physical port of the same board: the same serial number, and its
// node name, port name and instance all its own.
bool other_port_of_board(const SDMDevice &candidate, const SDMDevice &device, const std::string &serial) {
    // Settles the cheap cases first: the adapter itself, recognised by its address, and virtual
    // ports, for which no serial number needs to be fetched.
    if (&candidate == &device || isVirtualPortHBA(&candidate) != 0) return false;
    // Every condition has to hold. A candidate with the right serial number that shares even one
    // of node name, port name or instance number with the adapter is passed over.
    return serial_of(candidate) == serial &&
           !same_wwn(candidate.DeviceNodeProperty.WWN, device.DeviceNodeProperty.WWN) &&
           !same_wwn(candidate.DevicePortProperty.WWN, device.DevicePortProperty.WWN) &&
           candidate.DeviceNumber != device.DeviceNumber;
}

using morix::ia64_host;

// ---------------------------------------------------------------------------
// Flash save

constexpr std::uint32_t kSaveRegion = 0xFF;
constexpr std::uint32_t kStatusSaveRefused = 7;
constexpr std::uint32_t kStatusUnsupportedDriver = 120;
constexpr std::uint32_t kStatusFileWriteFailed = 170;
constexpr std::uint32_t kBiosSaveSize = kStdBiosImageSize;
constexpr CoreYdqType kChipsCheckingInboxDriver[] = {12, 15};

// Region reads region 0xFF at the size found in the layout. Bios reads the fixed option-ROM size
// through the driver's own call. Refused reads nothing and carries a message.
enum class SaveMode { Region, Bios, Refused };

struct SaveChoice {
    // Starts as refused, so that a choice nobody filled in cannot lead to a read.
    SaveMode mode = SaveMode::Refused;
    std::string message;
};

bool inbox_driver(const SDMDevice &device) {
    const std::string version(morix::inventory::field_text(device.DeviceNodeProperty.DriverVersion));
    // One byte longer than the version, to leave room for the terminator. The cleaned text is then
    // used through c_str, so zeros left behind a shorter result do no harm.
    std::string cleaned(version.size() + 1, '\0');
    CleanStr(version.c_str(), cleaned.data());
    return isVMwareSpecificInboxDriver(cleaned.c_str()) == 1;
}

// Two answers allow the save, this port and the port's own odd one; every other answer makes
// save_choice refuse.
bool port_carries_update(const SDMDevice &device) {
    const std::uint32_t status = CheckAdapterFlashUpdateStatus(&device, 0);
    return status == FLASH_UPDATE_THIS_PORT || status == FLASH_UPDATE_OWN_ODD_PORT;
}

// How the adapter's update family is saved.
SaveChoice save_choice(SDMDevice &device, const std::string &model) {
    const unsigned instance = device.DeviceNumber;
    const char *text = model.c_str();
    // The answer picks the way of reading as well as the refusal text. Only answer 1 also depends
    // on port_carries_update; answers 8 and 9 lead to the region read without asking it.
    switch (doYDQCheckForOptionROM(&device)) {
    case 1:
        if (port_carries_update(device)) return {SaveMode::Region, {}};
        return {SaveMode::Refused,
                format_message("Flash update is unsupported or disabled with current HBA %u (%s)!", instance, text)};
    case 2:
    case 3: return {SaveMode::Bios, {}};
    case 5:
        return {SaveMode::Refused, format_message("Command is not supported with HBA %u with current OS!", instance)};
    case 6: return {SaveMode::Refused, format_message("Unsupported HBA %u (%s)!", instance, text)};
    case 7:
        return {SaveMode::Refused,
                format_message("Unknown adapter type (HBA %u SSVID=0x%04x SSDID=0x%04x)!", instance,
                               device.DeviceChipProperty.SubVendorID, device.DeviceChipProperty.SubSystemID)};
    case 8:
    case 9: return {SaveMode::Region, {}};
    default:
        return {SaveMode::Refused,
                format_message("Flash save option is unsupported with this HBA %u (%s)!", instance, text)};
    }
}

// The bytes a region-mode save reads: the 0xFF region's size; the BIOS size
// when the layout cannot be read or is empty; 0 when it lacks the region.
std::uint32_t region_save_size(const SDMDevice &device) {
    const RegionLayout layout = read_region_layout(device, "SaveFlashToFile");
    // A failed layout read does not end the save. The read of region 0xFF is then tried with the
    // BIOS size.
    if (layout.status != 0 || layout.regions.empty()) return kBiosSaveSize;
    // A size of 0 makes allocate_zeroed return false, so save_flash ends before any read.
    return layout_region_size(layout.regions, kSaveRegion).value_or(0);
}

// Reads the adapter's flash (region mode) or BIOS into the buffer: 0, or the
// failing status.
std::uint32_t read_for_save(const SDMDevice &device, SaveMode mode, std::span<std::uint8_t> buffer, const char *path) {
    if (mode == SaveMode::Region) {
        // Progress lines are for the console only; in XML mode they would stand outside the
        // document that report_alone writes.
        if (!xml_output())
            zefxPrint("Saving current Flash on HBA %u to %s. Please wait...\n", device.DeviceNumber, path);
        return getHBAOptionROMInfosEx(&device, buffer.data(), static_cast<std::uint32_t>(buffer.size()), kSaveRegion);
    }
    if (!xml_output()) zefxPrint("Saving current BIOS of HBA %u to file %s...\n", device.DeviceNumber, path);
    // Reads a fixed size whatever the span holds, so in this mode the buffer must have at least
    // kBiosSaveSize bytes. save_flash allocates exactly that many.
    return SDGetOptionRom(device.DeviceHandle, 0, buffer.data(), kBiosSaveSize);
}

std::string read_failed_message(const SDMDevice &device, std::uint32_t status) {
    return format_message("Unable to read current flash of this HBA %u) (0x%x) (%s)!", device.DeviceNumber, status,
                          SDGetErrorString(status));
}

// A zero-filled buffer of `size` bytes; false for size 0 or no memory.
bool allocate_zeroed(std::vector<std::uint8_t> &buffer, std::uint32_t size) {
    if (size == 0) return false;
    try {
        buffer.assign(size, 0);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

// The save after the refusals: size, read, the saved part, the file.
std::uint32_t save_flash(SDMDevice &device, SaveMode mode, const char *path) {
    const unsigned instance = device.DeviceNumber;
    const std::uint32_t size = mode == SaveMode::Region ? region_save_size(device) : kBiosSaveSize;
    std::vector<std::uint8_t> buffer;
    if (!allocate_zeroed(buffer, size)) {
        report_alone(1, "Unable to allocate memory!");
        return MORIX_TOOL_OUT_OF_MEMORY;
    }
    if (const std::uint32_t read = read_for_save(device, mode, buffer, path); read != 0) {
        report_alone(1, read_failed_message(device, read));
        // The caller gets the same status for any failed read; the driver's own value appears only
        // in the message.
        return kStatusReadFailed;
    }
    // `part` points into `buffer`, which therefore has to stay alive and keep its size until
    // DumpToFile is done.
    const SavedPart part = saved_flash_part(CoreGetYDQType(&device), buffer);
    if (part.status == kStatusReadFailed) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "SaveFlashToFile: region 0x%x of HBA %u (%u bytes) is too small to save",
                       kSaveRegion, instance, size);
        // The read itself succeeded, so there is no driver status to show and the message takes
        // the unreadable-region status in its place.
        report_alone(1, read_failed_message(device, FLASH_STATUS_REGION_UNREADABLE));
        return kStatusReadFailed;
    }
    if (part.status == kStatusNoSignature) {
        const std::string warning =
            format_message("Warning: Flash saved of current HBA %u doesn't have valid header signature!", instance);
        if (xml_output())
            XML_EmitStatusMessage(0, nullptr, 0, 1, 1);
        else
            print_message(warning);
        return kStatusNoSignature;
    }
    const bool region = mode == SaveMode::Region;
    // Writes the chosen part and not the whole read: for chip type 12 and a read of 0x200000 bytes
    // the file gets 0x100000.
    if (DumpToFile(&device, part.bytes.data(), static_cast<std::uint32_t>(part.bytes.size()), path) != 0) {
        report_alone(1, region ? format_message("Unable to save current Flash of HBA %u to %s!", instance, path)
                               : format_message("Failed to save current BIOS of this HBA %u) to %s !", instance, path));
        return kStatusFileWriteFailed;
    }
    report_alone(0, region ? format_message("Flash File saved successfully (HBA %u - %s).", instance, path)
                           : format_message("BIOS file saved successfully (HBA %u - %s).", instance, path));
    return 0;
}

}  // namespace
}  // namespace morix::flash

extern "C" {

// The one `size` describes both images, so the caller must supply two buffers of at least that
// many bytes. The equal-size test in preserve_default_area therefore always holds on this way in.
uint32_t PreserveFlashDefaultArea(SDMDevice *device, const uint8_t *currentImage, uint8_t *newImage, uint32_t size) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr || currentImage == nullptr || newImage == nullptr) return morix::flash::kPreserveRefused;
        // Older chips are refused before the images are looked at, so their new image stays
        // untouched, vendor id included.
        if (CoreGetYDQType(device) < morix::flash::kFirstChipWithDefaults) return morix::flash::kPreserveRefused;
        return morix::flash::preserve_default_area({currentImage, size}, {newImage, size});
    });
}

uint32_t SaveBufferToFile(const uint8_t *buffer, uint32_t length, const char *path) {
    // A null buffer is accepted together with length 0, and the result is an empty file.
    if (path == nullptr || (buffer == nullptr && length != 0)) return morix::flash::kStatusFileFailed;
    // Opening for writing empties an existing file at once, so a failure further down leaves a
    // truncated or partial file behind.
    morix::flash::File file(std::fopen(path, "wb"));
    if (!file) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "SaveBufferToFile: Unable to create file %s", path);
        return morix::flash::kStatusFileFailed;
    }
    // A full disk may show only when the buffered tail is flushed at close.
    const std::size_t written = length == 0 ? 0 : std::fwrite(buffer, 1, length, file.get());
    // release() hands the handle over, so that the owner does not close it a second time, and the
    // direct call makes the result of the close visible. It runs after a short write as well.
    const bool closed = std::fclose(file.release()) == 0;
    if (written != length || !closed) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "SaveBufferToFile: Wrote %zu of %u bytes to %s", written, length, path);
        return morix::flash::kStatusFileFailed;
    }
    return 0;
}

// Builds the whole image first and writes only if the outcome is 0. The result is reported once
// and also returned. UpdateFlashtoAdapterOtherPorts calls this once for each further port.
uint32_t DoStdBiosUpdate(SDMDevice *device, const char *fileName) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        namespace mf = morix::flash;
        // Held until the report is out. UpdateFlashtoAdapterOtherPorts already holds an UpdateLock
        // when it calls in, so the lock must allow being taken again by the same thread.
        const mf::UpdateLock lock;
        if (device == nullptr) {
            // StdBiosReport needs an adapter for its opening element, so this refusal is reported
            // on its own.
            mf::report_alone(1, morix::kAdapterNotFoundText);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        const std::string model = mf::update_model_text(*device);
        // Created before the build, so the adapter element is open by the time anything can fail.
        // From here on, each return has to pass through file_refused or finish.
        const mf::StdBiosReport report(*device);
        mf::StdBiosImage built = mf::build_std_bios_image(*device, fileName, model);
        if (built.fileRefused) {
            report.file_refused(built.outcome);
            return built.outcome.status;
        }
        mf::Outcome outcome = built.outcome;
        // A validator refusal or a failed allocation skips the write and goes straight to finish
        // with its own message.
        if (outcome.status == 0) {
            if (!mf::xml_output())
                zefxPrint("Updating Flash on HBA %u - %8s. Please wait...\n", device->DeviceNumber, model.c_str());
            // Sends the full fixed size, which is also the size the image buffer was allocated
            // with.
            const SDStatusCode answer =
                SDUpdateOptionRom(device->DeviceHandle, 0, built.image.data(), mf::kStdBiosImageSize);
            outcome = mf::std_bios_write_outcome(answer, *device);
        }
        report.finish(outcome);
        return outcome.status;
    });
}

// Finds the other physical ports of the same board in the adapter list and runs the complete
// boot-code update on each, with its own file check and report. The adapter given is never updated
// itself.
uint32_t UpdateFlashtoAdapterOtherPorts(SDMDevice *device, const char *fileName) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        namespace mf = morix::flash;
        const mf::UpdateLock lock;
        if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        if (fileName == nullptr || fileName[0] == '\0') return mf::kStatusFileFailed;
        // Nothing to do for newer chips, which counts as success. The file name is tested earlier,
        // so a missing one gives status 1 even for them.
        if (CoreGetYDQType(device) > mf::kLastChipOfOtherPorts) return 0;
        const std::string serial = mf::serial_of(*device);
        // Remains the answer when no port matches, or when every match is skipped on an ia64 host.
        std::uint32_t status = mf::kStatusNoOtherPort;
        for (SDMDevice *port = GetMyDeviceList()->Head; port != nullptr; port = port->Next) {
            if (!mf::other_port_of_board(*port, *device, serial)) continue;
            if (CoreGetYDQType(port) < mf::kFirstChipOnIa64 && mf::ia64_host()) continue;
            // A port that fails does not end the walk. Each update replaces the status, so the
            // value returned is that of the last port tried.
            status = DoStdBiosUpdate(port, fileName);
            // Refreshes the port's stored properties only after a plain 0; an update that still
            // needs a reboot leaves them as they are.
            if (status == 0) UpdateHBADeviceNodeProperty(port);
        }
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "UpdateFlashtoAdapterOtherPorts: HBA %u, status %u", device->DeviceNumber,
                       status);
        return status;
    });
}

// Refuses in a fixed order, with one message for each case: no adapter, virtual port, unsupported
// driver, then the adapter family. Only after that does save_flash read anything, so a refusal
// touches neither flash nor file.
uint32_t SaveFlashToFile(SDMDevice *device, const char *fileName) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        namespace mf = morix::flash;
        if (device == nullptr) {
            mf::report_alone(1, morix::kNoAdaptersText);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        if (isVirtualPortHBA(device) != 0) {
            // Kept in a named variable because the message below uses a pointer into it.
            const auto wwpn = morix::colon_wwn(device->DevicePortProperty.WWN);
            mf::report_alone(1, mf::format_message("Ignored virtual HBA (%s)!", wwpn.data()));
            return MORIX_TOOL_VIRTUAL_PORT;
        }
        const CoreYdqType chip = CoreGetYDQType(device);
        // The driver version is examined only for chip types 12 and 15; for others the first half
        // of the condition already fails.
        if (std::ranges::find(mf::kChipsCheckingInboxDriver, chip) != std::end(mf::kChipsCheckingInboxDriver) &&
            mf::inbox_driver(*device)) {
            mf::report_alone(1, "Command aborted (Unsupported OS or driver)!");
            return mf::kStatusUnsupportedDriver;
        }
        const std::string model = mf::update_model_text(*device);
        const mf::SaveChoice choice = mf::save_choice(*device, model);
        if (choice.mode == mf::SaveMode::Refused) {
            mf::report_alone(1, choice.message);
            return mf::kStatusSaveRefused;
        }
        // Replaces a null name, since the name goes on into %s formatting and to DumpToFile.
        return mf::save_flash(*device, choice.mode, fileName != nullptr ? fileName : "");
    });
}

}  // extern "C"
