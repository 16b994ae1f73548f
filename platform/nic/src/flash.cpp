// The NIC library's flash image calls: the load into an adapter, and what
// an image holds (its versions, the adapters it is meant for), read from
// the image's header without asking the host.
#include "handles.h"
#include "host.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>

using corvnet::ask_host;

namespace {

// Fills the last two fields of every supported-adapter entry, for which this code takes nothing
// from the image.
constexpr std::uint32_t kAnyId = 0xFFFF;
constexpr std::uint32_t kVendorId = 0x1077;

// The null test comes before the span is built; size must not exceed the bytes the caller can read
// there.
std::optional<bksim::NicFlashImage> image_in(const uint8_t* image, uint32_t size) {
    if (image == nullptr) return std::nullopt;
    return bksim::parse_nic_flash_image(std::span(image, size));
}

// Binary mode keeps the bytes as stored. An empty file gives an empty string, not none, and is
// left to the header parse to judge.
std::optional<std::string> file_bytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::nullopt;
    return bytes;
}

void report(CnaFlashProgress progress, uint32_t percent) {
    if (progress != nullptr) progress(percent);
}

}  // namespace

extern "C" {

CnaStatus cnaLoadFlashImageV2(CnaHandle adapter, const char* path, uint8_t options, CnaFlashProgress progress) {
    if (path == nullptr) return CNA_STATUS_INVALID_ARGUMENT;
    // Checked before the handle: the last unload empties the tables, so an old handle would
    // otherwise answer as invalid rather than not loaded.
    if (!corvnet::loaded()) return CNA_STATUS_NOT_LOADED;
    const auto index = corvnet::adapter_of(adapter);
    if (!index) return CNA_STATUS_INVALID_HANDLE;
    const std::optional<std::string> file = file_bytes(path);
    if (!file) return CNA_STATUS_INVALID_IMAGE;
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(file->data()), file->size());
    // The parsed header is dropped; it only stops an unreadable image before any progress is
    // reported or the host is asked.
    if (!bksim::parse_nic_flash_image(bytes)) return CNA_STATUS_INVALID_IMAGE;
    report(progress, 0);
    const CnaStatus status =
        ask_host({.call = "cnaLoadFlashImageV2", .adapter = *index, .value = options, .input = bytes}).status;
    // The callback runs twice at most, on the caller's thread: 0, then 100 on success or 50 on
    // failure.
    report(progress, status == CNA_STATUS_OK ? 100 : 50);
    return status;
}

CnaStatus cnaGetFlashImageVersion(CNA_FLASH_VERSIONS* versions, const uint8_t* image, uint32_t size) {
    if (versions == nullptr || image == nullptr) return CNA_STATUS_INVALID_ARGUMENT;
    const auto parsed = image_in(image, size);
    if (!parsed) return CNA_STATUS_INVALID_IMAGE;
    bksim::fill_nic_version_block(std::span(reinterpret_cast<std::uint8_t*>(versions), sizeof *versions), *parsed);
    return CNA_STATUS_OK;
}

// On success the caller owns two separate blocks, list and text, and frees each with cnaFreeMem.
// On failure the three outputs stay untouched.
CnaStatus cnaGetFlashImageSupportedAdaptersV3(CNA_SUPPORTED_ADAPTER** list, uint32_t* count, char** text,
                                              const uint8_t* image, uint32_t size) {
    if (list == nullptr || count == nullptr || text == nullptr) return CNA_STATUS_INVALID_ARGUMENT;
    const auto parsed = image_in(image, size);
    if (!parsed) return CNA_STATUS_INVALID_IMAGE;
    const std::size_t n = parsed->device_ids.size();
    // An image naming no device still gets room for one entry, since calloc of zero may return
    // null and would look like exhausted memory.
    auto* entries = static_cast<CNA_SUPPORTED_ADAPTER*>(std::calloc(n == 0 ? 1 : n, sizeof(CNA_SUPPORTED_ADAPTER)));
    auto* version = static_cast<char*>(std::calloc(parsed->multi_boot.size() + 1, 1));
    // Either allocation may have failed alone; free ignores the null one.
    if (entries == nullptr || version == nullptr) {
        std::free(entries);
        std::free(version);
        return CNA_STATUS_NO_RESOURCES;
    }
    for (std::size_t i = 0; i < n; ++i) entries[i] = {parsed->device_ids[i], kVendorId, kAnyId, kAnyId};
    // The extra byte is the terminator: a four-character version copies five bytes.
    std::memcpy(version, parsed->multi_boot.c_str(), parsed->multi_boot.size() + 1);
    *list = entries;
    *count = static_cast<uint32_t>(n);
    *text = version;
    return CNA_STATUS_OK;
}

// Frees with the same C runtime that allocated the block.
void cnaFreeMem(void* memory) { std::free(memory); }

}  // extern "C"
