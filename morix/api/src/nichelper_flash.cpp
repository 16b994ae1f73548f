// The NIC back end's flash side: the flash update through the NIC library
// with the tree's copies of the adapter's properties brought up to date, the
// VPD text, and the version and image queries passed through.
#include "nichelper.h"

#include "api_state.h"
#include "common2_internal.h"
#include "morix_entry.h"

#include "morix/coreutil.h"
#include "morix/logmessage2.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace morix::api::nic {

namespace {

// The status for failures here that have no library code of their own: no adapter opened for the
// VPD, and no list or text to hand out for the supported adapters.
constexpr MorixStatus kFailed = static_cast<MorixStatus>(-1);
// Bytes of the VPD buffer set aside for each entry, counting entries that vpd_text leaves out: 3
// entries give 768 bytes.
constexpr std::size_t kVpdTextPerEntry = 256;

// The progress of a flash load; nothing shows it.
void cna_loadflash_update_handler(std::uint32_t) {}

// Stops at the first terminator or at the field's end, so a field filled to its last byte is still
// read within bounds. The view points into the record and must not outlive it.
template <std::size_t N>
std::string_view field_view(const char (&field)[N]) {
    return {field, strnlen(field, N)};
}

// The new properties of a flashed adapter, for the tree's entry of its
// serial number: the adapter's version texts and every NIC entry's copy.
TreeRefresh properties_refresh(const CNA_ADAPTER_PROPERTIES& properties) {
    // Both callbacks run later, when the caller's record on the stack is gone, so they share
    // ownership of one copy on the heap.
    auto read = std::make_shared<const CNA_ADAPTER_PROPERTIES>(properties);
    // The entry is looked up again by serial number when the refresh runs; a pointer taken now
    // would belong to the present tree, not to the one that gets refreshed.
    return {[read](const _morix_list_t* tree) { return FindAdapterEntryUsingSerialNo(tree, read.get()); },
            [read](_morix_adapter_t& entry) {
                LogDebug(__FILE__, __LINE__, "doUpdateFlash(): Found matching adapter entry with serial number = %s",
                         entry.SerialNumber);
                LogDebug(__FILE__, __LINE__, "doUpdateFlash(): About to call RefreshAdapterProps");
                RefreshAdapterProps(&entry, read.get());
                LogDebug(__FILE__, __LINE__, "doUpdateFlash(): RefreshAdapterProps call successful");
                LogDebug(__FILE__, __LINE__, "doUpdateFlash(): About to refresh adapter props in protocol object");
                // Every NIC entry holds its own copy of the adapter's record, so refreshing the
                // adapter's texts alone would leave the old versions readable through the protocol
                // entries.
                for_each_nic_protocol(entry, [&](_morix_protocol_t& protocol) {
                    protocol.NICInfo.AdapterProps = *read;
                    LogDebug(__FILE__, __LINE__,
                             "doUpdateFlash(): Refreshed adapter properties on protocol entry with ifName = %s",
                             if_name_text(protocol).c_str());
                });
            }};
}

// The adapter of the entry's first NIC function named `ifName` that opens.
std::optional<CnaHandle> open_vpd_adapter(const _morix_adapter_t& adapter, const char* ifName) {
    std::optional<CnaHandle> opened;
    for_each_nic_protocol(adapter, [&](const _morix_protocol_t& protocol) {
        // The first handle opened wins and later entries are passed over. A failed open leaves
        // `opened` empty, so another entry of the same name still gets its try. The caller has to
        // close the handle returned.
        if (opened || if_name_text(protocol) != ifName) return;
        CnaHandle handle = 0;
        if (cnaOpenAdapter(protocol.NICInfo.AdapterIndex, &handle) != CNA_STATUS_OK) {
            LogError(__FILE__, __LINE__, "cnaOpenAdapter call failed");
            return;
        }
        opened = handle;
    });
    return opened;
}

// Adds one "name:value;" piece, such as "Part Number:X1;". The index is the entry's place in the
// library's record and serves the log alone, so logged numbers have gaps where entries were
// skipped.
void append_vpd_entry(std::string& text, std::size_t index, std::string_view name, std::string_view value) {
    std::string entry(name);
    entry.append(":").append(value).append(";");
    LogDebug(__FILE__, __LINE__, "vpdInfo.Entries[%d] = %s", static_cast<int>(index), entry.c_str());
    text += entry;
}

// A copy of `text` from the C allocator; null when no memory is left.
char* allocated_copy(const char* text) {
    // The terminator is counted, so even an empty text asks for one byte and a null result can
    // stand for lack of memory.
    const std::size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(CoreZMalloc(size));
    if (copy != nullptr) std::memcpy(copy, text, size);
    return copy;
}

// Shared exit of NIC_GetFlashImageSupportedAdaptersV3, so its failures after the library call log
// the same message and return the same status.
MorixStatus no_supported_list_memory() {
    LogError(__FILE__, __LINE__, "Memory allocation for NIC_GetFlashImageSupportedAdaptersV3 failed!");
    return kFailed;
}

}  // namespace

// Opens the adapter, settles the options by its kind, loads the image, then reads the properties
// again and queues them for the tree. The read must follow the load, or the queued texts would be
// those from before the update. An error from that read does not mean the flash is unchanged,
// since the image has been loaded by then.
MorixStatus doUpdateFlash(std::uint32_t adapterIndex, const char* imageFile, std::uint32_t options) {
    CnaHandle opened = 0;
    if (const CnaStatus status = cnaOpenAdapter(adapterIndex, &opened); status != CNA_STATUS_OK) {
        LogError(__FILE__, __LINE__, "cnaOpenAdapter call failed = %u", status);
        return MORIX_STATUS_FAILED;
    }
    // Owns the handle from here on, so each return below closes the adapter.
    const NicHandle adapter(opened, cnaCloseAdapter);
    std::uint32_t kind = kOtherKind;
    if (const std::uint32_t status = Nic_IsK4Adapter(adapter.get(), &kind); status != 0) {
        LogError(__FILE__, __LINE__, "IsK4Adapter() failed with error %d", static_cast<int>(status));
        return status;
    }
    // The K4 adapters take no update options.
    if (kind == kK4Kind) options = 0;
    // The library takes the options as one byte, so higher bits are dropped: 0x102 is passed as
    // 0x02.
    const CnaStatus loaded = cnaLoadFlashImageV2(adapter.get(), imageFile, static_cast<std::uint8_t>(options & 0xFF),
                                                 cna_loadflash_update_handler);
    if (loaded != CNA_STATUS_OK) {
        LogError(__FILE__, __LINE__, "cnaLoadFlashImageV2 call failed = %u", loaded);
        return MORIX_STATUS_FAILED;
    }
    CNA_ADAPTER_PROPERTIES properties{};
    if (const CnaStatus status = cnaGetAdapterProperties(adapter.get(), &properties); status != CNA_STATUS_OK) {
        LogError(__FILE__, __LINE__, "cnaGetAdapterProperties call failed = %u", status);
        return status;
    }
    LogDebug(__FILE__, __LINE__, "doUpdateFlash(): Successfully got adapter properties");
    LogDebug(__FILE__, __LINE__, "doUpdateFlash(): Finding matching adapter entry");
    // A job thread writes nothing into the tree: the entry gets the
    // properties in the tree handed out next.
    queue_tree_refresh(properties_refresh(properties));
    return MORIX_SUCCESS;
}

// Matches the whole keyword and its case: "RV" and "RVV" give 1, "RV1" and null give 0.
std::uint32_t PORTFW_Tag_contains_RVv(const char* keyword) {
    if (keyword == nullptr) return 0;
    return (std::strcmp(keyword, "RV") == 0 || std::strcmp(keyword, "RVV") == 0) ? 1 : 0;
}

// Finds the word anywhere in the description, in all capitals or all small letters; null gives 0.
std::uint32_t PORTFW_Description_contains_UNKNOWN(const char* description) {
    if (description == nullptr) return 0;
    return (std::strstr(description, "UNKNOWN") != nullptr || std::strstr(description, "unknown") != nullptr) ? 1 : 0;
}

// Builds the text in two passes: entries with a known description come first under that
// description, the unknown ones follow under their keyword, and RV or RVV entries are in neither.
// Entries PN "Part Number" X1 and V0 "UNKNOWN" 7 give "Part Number:X1;Non Standard VPD Tag=V0:7;".
std::string vpd_text(const CNA_VPD_INFO& vpd) {
    // The count comes from the library and is cut to the array's size, so the span cannot reach
    // past Entries.
    const std::size_t count = std::min<std::size_t>(vpd.EntryCount, CNA_MAX_VPD_ENTRIES);
    const std::span<const CNA_VPD_ENTRY> entries(vpd.Entries, count);
    // Terminated copies of the entry's fields.
    auto keyword = [](const CNA_VPD_ENTRY& e) { return std::string(field_view(e.Keyword)); };
    auto description = [](const CNA_VPD_ENTRY& e) { return std::string(field_view(e.Description)); };
    std::string text;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const CNA_VPD_ENTRY& e = entries[i];
        if (PORTFW_Tag_contains_RVv(keyword(e).c_str()) != 0 ||
            PORTFW_Description_contains_UNKNOWN(description(e).c_str()) != 0)
            continue;
        append_vpd_entry(text, i, field_view(e.Description), field_view(e.Value));
    }
    // Same tests with the description check reversed, so an entry that is not RV or RVV lands in
    // exactly one of the passes.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const CNA_VPD_ENTRY& e = entries[i];
        if (PORTFW_Tag_contains_RVv(keyword(e).c_str()) != 0 ||
            PORTFW_Description_contains_UNKNOWN(description(e).c_str()) == 0)
            continue;
        append_vpd_entry(text, i, "Non Standard VPD Tag=" + keyword(e), field_view(e.Value));
    }
    return text;
}

// Outputs are cleared before the arguments are checked, so a failed call leaves null and 0 behind.
// An adapter without VPD entries is a success with a null text, which callers must expect.
// Otherwise the caller owns the buffer, and the size leaves out the terminator.
MorixStatus Nic_GetVpd(const _morix_adapter_t* adapter, const char* ifName, char** text, std::uint32_t* size) {
    const ProfilerScope profiled("Nic_GetVpd");
    if (text != nullptr) *text = nullptr;
    if (size != nullptr) *size = 0;
    if (adapter == nullptr || adapter->PhyPortList == nullptr || ifName == nullptr || text == nullptr ||
        size == nullptr)
        return MORIX_STATUS_INVALID_ARGUMENT;
    const std::optional<CnaHandle> opened = open_vpd_adapter(*adapter, ifName);
    if (!opened) return kFailed;
    const NicHandle handle(*opened, cnaCloseAdapter);
    auto vpd = std::make_unique<CNA_VPD_INFO>();
    if (const CnaStatus status = cnaGetAdapterVPDInfo(handle.get(), vpd.get()); status != CNA_STATUS_OK) {
        LogError(__FILE__, __LINE__, "cnainterface_getAdapterVPDInfo call failed = %u", status);
        return status;
    }
    // The same cut as in vpd_text, so the buffer is sized for the entries that function walks.
    const std::size_t count = std::min<std::size_t>(vpd->EntryCount, CNA_MAX_VPD_ENTRIES);
    if (count == 0) return MORIX_SUCCESS;
    const std::string built = vpd_text(*vpd);
    // The copy below stops one byte short of the end, 511 of 512 bytes for two entries. If the
    // text is cut there, strlen depends on this memory arriving zeroed.
    auto* buffer = static_cast<char*>(CoreZMalloc(count * kVpdTextPerEntry));
    if (buffer == nullptr) return MORIX_STATUS_LIBRARY_FAILED;
    // Every entry's text fits its share of the buffer.
    std::memcpy(buffer, built.c_str(), std::min(built.size() + 1, count * kVpdTextPerEntry - 1));
    *text = buffer;
    *size = static_cast<std::uint32_t>(std::strlen(buffer));
    LogDebug(__FILE__, __LINE__, "*pBufferSize = %u", *size);
    LogDebug(__FILE__, __LINE__, "pBuffer = %s", buffer);
    return MORIX_SUCCESS;
}

MorixStatus NIC_GetFlashImageVersion(CNA_FLASH_VERSIONS* versions, const std::uint8_t* image, std::uint32_t size) {
    const ProfilerScope profiled("NIC_GetFlashImageVersion");
    return cnaGetFlashImageVersion(versions, image, size);
}

MorixStatus NIC_GetAdapterVersions(const char* ifName, CNA_FLASH_VERSIONS* versions) {
    const ProfilerScope profiled("NIC_GetAdapterVersions");
    CnaHandle opened = 0;
    // A null name skips the library call and ends in the same status as a port that does not open.
    if (ifName == nullptr || cnaOpenPortByIfName(ifName, &opened) != CNA_STATUS_OK) {
        LogError(__FILE__, __LINE__, "cnaOpenPortByIfName call failed");
        return MORIX_STATUS_NIC_PORT_NOT_OPENED;
    }
    const NicHandle port(opened, cnaClosePort);
    const CnaStatus status = cnaGetAdapterVersions(port.get(), versions);
    if (status != CNA_STATUS_OK)
        LogError(__FILE__, __LINE__, "cnaGetAdapterVersions call failed with return code = %u", status);
    return status;
}

// Hands out copies from the C allocator, because the library's own list and text are released when
// this returns.
MorixStatus NIC_GetFlashImageSupportedAdaptersV3(CNA_SUPPORTED_ADAPTER** list, std::uint32_t* count, char** text,
                                                 const std::uint8_t* image, std::uint32_t size) {
    const ProfilerScope profiled("NIC_GetFlashImageSupportedAdaptersV3");
    if (list == nullptr || count == nullptr || text == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    *count = 0;
    *list = nullptr;
    CNA_SUPPORTED_ADAPTER* libraryList = nullptr;
    std::uint32_t libraryCount = 0;
    char* libraryText = nullptr;
    const CnaStatus status =
        cnaGetFlashImageSupportedAdaptersV3(&libraryList, &libraryCount, &libraryText, image, size);
    // The library's buffers go back to it on every path.
    const std::unique_ptr<void, void (*)(void*)> ownedList(libraryList, cnaFreeMem);
    // A unique_ptr holding null does not call its deleter, so a buffer the library left unset
    // needs no check.
    const std::unique_ptr<void, void (*)(void*)> ownedText(libraryText, cnaFreeMem);
    if (status != CNA_STATUS_OK) return status;
    // Leaving here keeps a zero size away from the allocator and a possibly null list away from
    // memcpy.
    if (libraryCount == 0) return no_supported_list_memory();
    auto* entries = static_cast<CNA_SUPPORTED_ADAPTER*>(CoreZMalloc(libraryCount * sizeof(CNA_SUPPORTED_ADAPTER)));
    if (entries == nullptr) return no_supported_list_memory();
    std::memcpy(entries, libraryList, libraryCount * sizeof(CNA_SUPPORTED_ADAPTER));
    *list = entries;
    *count = libraryCount;
    // A missing library text becomes an empty one, so success always comes with a text that is not
    // null.
    char* copy = allocated_copy(libraryText != nullptr ? libraryText : "");
    if (copy == nullptr) return no_supported_list_memory();
    *text = copy;
    return MORIX_SUCCESS;
}

}  // namespace morix::api::nic
