// Reading the Flash Memo Block: the block region is read whole, passed
// through a dump file of its own and validated before its 48 bytes go to the
// caller. The dump file is private to the call (a new name in the tool's
// temporary folder, created exclusively, mode 0600) and never outlives it.
#include "flashversions_internal.h"
#include "morix_boundary.h"

#include "flashregion.h"
#include "memoformat.h"
#include "memoregion.h"

#include "private_file.h"

#include "morix/bitutils.h"
#include "morix/chiptype.h"
#include "morix/imagestatus.h"
#include "morix/logmessage.h"
#include "morix/saveflash.h"
#include "morix/sdmdevice.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

namespace memo = morix::flash::memo;

constexpr int kFirstMemoChip = 24;
constexpr int kWennaMemoChip = 24;
constexpr int kVintChip = 27;
constexpr uint8_t kPrimaryImageSet = 1;

constexpr const char* kDumpTemplate = "/var/tmp/fmb-XXXXXX.bin";
constexpr int kDumpSuffixLength = 4;  // ".bin"

// The region as the dump leaves it: written to the dump file and read back.
// Without a dump file the bytes stay as read.
void pass_through_dump_file(SDMDevice& device, std::vector<uint8_t>& region) {
    const morix::PrivateFile file(kDumpTemplate, kDumpSuffixLength, "GetAdapterFlashMemoBlock");
    if (!file.path()) return;
    const uint32_t status =
        DumpToFile(&device, region.data(), static_cast<uint32_t>(region.size()), file.path()->c_str());
    if (status != 0) TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetAdapterFlashMemoBlock: dump to file gave %u", status);
}

}  // namespace

namespace morix {

namespace flash {

std::optional<uint32_t> memo_block_region(SDMDevice& device, int chip) {
    if (chip == kWennaMemoChip) return kWennaMemoRegion;
    if (chip != kVintChip) return kMemoRegion;
    const std::optional<uint8_t> running = running_image_set(device);
    if (!running) return std::nullopt;
    return *running == kPrimaryImageSet ? kMemoRegion : kSecondaryMemoRegion;
}

}  // namespace flash

bool flash_memo_block_valid(std::span<const uint8_t> region) {
    if (region.size() < memo::kHead) return false;
    if (!std::equal(memo::kSignatureText.begin(), memo::kSignatureText.end(), region.begin() + memo::kSignature))
        return false;
    const uint64_t bytes = uint64_t{memo::length_words(region)} * 4;
    // A length beyond the bytes read is no block of this format.
    if (bytes > region.size()) return false;
    return VerifyChecksum32(region.data(), static_cast<uint32_t>(bytes), memo::kChecksum) == 0;
}

}  // namespace morix

extern "C" {

int isCorrectFlashMemoBlockSignature(const uint8_t* buffer, uint32_t size) {
    if (buffer == nullptr) return 0;
    return morix::flash_memo_block_valid(std::span(buffer, size)) ? 1 : 0;
}

uint32_t GetAdapterFlashMemoBlock(SDMDevice* device, SFlashMemoBlock* block) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        const int chip = CoreGetYDQType(device);
        if (chip < kFirstMemoChip) return FLASH_STATUS_NOT_SUPPORTED;
        if (block == nullptr) return MORIX_TOOL_OUT_OF_MEMORY;
        const std::optional<uint32_t> chosen = morix::flash::memo_block_region(*device, chip);
        if (!chosen) return FLASH_STATUS_REGION_UNREADABLE;
        const uint32_t region = *chosen;
        morix::flash::RegionBytes read = morix::flash::read_whole_region(*device, region);
        if (read.step == morix::flash::RegionStep::Sized) return read.status;
        if (!read.ok()) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetAdapterFlashMemoBlock: region 0x%x cannot be read (%u)", region,
                           read.status);
            return FLASH_STATUS_REGION_UNREADABLE;
        }
        pass_through_dump_file(*device, read.bytes);
        if (!morix::flash_memo_block_valid(read.bytes)) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetAdapterFlashMemoBlock: region 0x%x holds no valid memo block",
                           region);
            return FLASH_STATUS_MEMO_INVALID;
        }
        SFlashMemoBlock copy{};
        std::memcpy(&copy, read.bytes.data(), std::min(sizeof copy, read.bytes.size()));
        *block = copy;
        return 0;
    });
}

}  // extern "C"
