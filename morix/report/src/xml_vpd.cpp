// The VPD reports: an adapter's 512-byte VPD image written as one VPD
// element whose attributes are its keyword records, for one port or for
// every adapter of the tool device list, in both report formats.
#include "morix/xml_vpd.h"

#include "morix/chiptype.h"
#include "coreutil_internal.h"
#include "morix/logmessage.h"
#include "morix_boundary.h"
#include "morix/vpd.h"
#include "xml_report_internal.h"
#include "xml_writer.h"

#include "field_text.h"
#include "adapter_texts.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_nvram.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <string_view>

namespace {

namespace xml = morix::xml;
using morix::inventory::format_message;
using xml::Format;

constexpr std::size_t kImageSize = XML_VPD_IMAGE_SIZE;
// Tag byte and two length bytes (identifier string, resource headers), or
// two keyword characters and one length byte.
constexpr std::size_t kHeaderSize = 3;
// The format-2 report takes only an image opening with an identifier
// string whose length's low byte is this.
constexpr std::uint8_t kFormat2IdLength = 0x2C;

// Chip types: below the first no VPD is read; from the second on the
// version keywords are left out of the element.
constexpr CoreYdqType kFirstVpdChipType = 8;
constexpr CoreYdqType kFirstVersionlessChipType = 13;
// The all-adapter reports take adapters above this chip type.
constexpr CoreYdqType kLastSkippedChipType = 9;

constexpr const char* kNoMemory = "Unable to allocate memory!";
constexpr const char* kNotAllRead = "Unable to get VPD data for all HBAs!";

// One keyword record's attribute line: the indentation before the name,
// and whether it is a version the newer chips leave out.
struct KeywordLine {
    std::string_view keyword;
    std::string_view attribute;
    std::string_view indent;
    bool version;
};

constexpr KeywordLine kKeywordLines[] = {
    {"PN", "PartNumber", "\t\t", false},
    {"EC", "EnginerringDateCode", "", false},
    {"SN", "SerialNumber", "", false},
    {"V0", "MiscInformation", "", false},
    {"V2", "ManufacturingDateCode", "", false},
    {"MN", "ManufacturingId", "", false},
    {"V1", "EFIDriverVersion", "", true},
    {"V3", "FirmwareVersion", "", true},
    {"V4", "BIOSVersion", "", true},
    {"V5", "FCodeVersion", "", true},
    {"RM", "FlashImageVersion", "", false},
    {"V9", "FlashImageVersion", "", false},
    {"VV", "FlashImageVersion", "", false},
    {"FC", "FcCode", "", false},
    {"FN", "FRUNumber", "", false},
    {"YA", "AssetTag", "", false},
};

constexpr std::string_view kIdAttribute = "ProductIdentifier";
constexpr std::string_view kIdLinePrefix = "\t\t<VPD ";

const KeywordLine* keyword_line(const std::uint8_t* record) {
    const auto* found = std::find_if(std::begin(kKeywordLines), std::end(kKeywordLines), [&](const KeywordLine& k) {
        return record[0] == static_cast<std::uint8_t>(k.keyword[0]) &&
               record[1] == static_cast<std::uint8_t>(k.keyword[1]);
    });
    return found == std::end(kKeywordLines) ? nullptr : found;
}

// A value as "%.*s" reads it: the given bytes, up to a zero byte among them.
std::string_view value_text(const std::uint8_t* value, std::uint32_t length) {
    return value == nullptr ? std::string_view{} : xml::field_text(value, length);
}

// The lines of the VPD element. The identifier string opens the element
// and counts as its ProductIdentifier attribute; from there each attribute
// is written once with the values of all its records. Records before the
// first identifier stand as the character data they always were.
class VpdElement {
public:
    void add(const std::uint8_t* record, const std::uint8_t* value, std::uint32_t length, bool skipVersions) {
        const std::string_view text = value_text(value, length);
        if (record[0] == VPD_TAG_ID_STRING) {
            opened_ = true;
            attribute(kIdLinePrefix, kIdAttribute, text);
            return;
        }
        if (record[0] == VPD_TAG_READ_ONLY || record[0] == VPD_TAG_READ_WRITE || record[0] == VPD_TAG_END) return;
        const KeywordLine* k = keyword_line(record);
        if (k == nullptr || (k->version && skipVersions)) return;
        attribute(k->indent, k->attribute, text);
    }
    void write() const { lines_.write(); }

private:
    void attribute(std::string_view prefix, std::string_view name, std::string_view value) {
        const std::string head = std::string(prefix) + std::string(name) + "=\"";
        if (opened_)
            lines_.attribute(name, head + "%s\"", value);
        else
            lines_.text(head + xml::escaped(value) + "\"");
    }

    xml::AttributeLines lines_;
    bool opened_ = false;
};

// Walks the image record by record to its end tag. A value is cut to the
// bytes the image still holds; a record header that does not fit ends the
// walk.
void walk_image(std::span<const std::uint8_t> image, bool skipVersions, VpdElement& element) {
    std::size_t at = 0;
    while (at < image.size() && image[at] != VPD_TAG_END) {
        if (image.size() - at < kHeaderSize) break;
        const std::uint8_t* record = image.data() + at;
        std::size_t length = 0;
        switch (record[0]) {
        case VPD_TAG_READ_ONLY:
        case VPD_TAG_READ_WRITE: length = 0; break;
        case VPD_TAG_ID_STRING: length = record[1] | (static_cast<std::size_t>(record[2]) << 8); break;
        default: length = record[2]; break;
        }
        const std::size_t left = image.size() - at - kHeaderSize;
        element.add(record, record + kHeaderSize, static_cast<std::uint32_t>(std::min(length, left)), skipVersions);
        at += kHeaderSize + length;
    }
}

// What reading the image leaves: the result and the message the footer
// carries on failure.
struct Outcome {
    int result = 0;
    std::string message;
};

std::string read_failure(const SDMDevice& device, SDStatusCode status) {
    const char* text = SDGetErrorString(status);
    return format_message("Unable to read VPD of this HBA %u). Error=(x%x) (%s)!", device.DeviceNumber, status,
                          text != nullptr ? text : "");
}

void write_image(const SDMDevice& device, const std::uint8_t* image) {
    PrintVdpXML(&device, image);
    xml::write_line("/>");
}

// Format 1: an allocated image whose start and end tags are checked.
Outcome read_checked_image(const SDMDevice& device) {
    const morix::CoreBlock<std::uint8_t> image(static_cast<std::uint8_t*>(CoreZMalloc(kImageSize)));
    if (!image) return {MORIX_TOOL_OUT_OF_MEMORY, kNoMemory};
    std::uint32_t size = kImageSize;
    const SDStatusCode status = SDGetVpd(device.DeviceHandle, 0, image.get(), &size);
    if (status != SD_ERR_NONE) return {VPD_MALFORMED, read_failure(device, status)};
    const int start = verifyVpdStartTag(image.get(), kImageSize);
    const int end = start == 0 ? verifyVpdEndTag(image.get(), kImageSize) : 0;
    if (start != 0 || end != 0) {
        if (start != 0)
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "RetrieveSpecificVPDField: No start tag found (error=%d)", start);
        else
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "RetrieveSpecificVPDField: No end tag found (error=%d)", end);
        return {VPD_CORRUPTED, format_message("VPD of HBA %u might be corrupted!", device.DeviceNumber)};
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "pVpdBuf[0]=0x%x", image.get()[0]);
    write_image(device, image.get());
    return {};
}

// Format 2: a buffer of its own, taken only when it opens with the
// identifier string it expects; a failed read answers the library's status.
Outcome read_identified_image(const SDMDevice& device) {
    std::array<std::uint8_t, kImageSize> image{};
    std::uint32_t size = kImageSize;
    const SDStatusCode status = SDGetVpd(device.DeviceHandle, 0, image.data(), &size);
    if (status != SD_ERR_NONE) return {static_cast<int>(status), read_failure(device, status)};
    if (image[0] != VPD_TAG_ID_STRING || image[1] != kFormat2IdLength)
        return {VPD_MALFORMED, read_failure(device, SD_ERR_NONE)};
    write_image(device, image.data());
    return {};
}

int port_vpd(Format format, const SDMDevice* device, int withHeader, int withHBA) {
    const xml::Frame& f = xml::frame_of(format);
    if (device == nullptr) {
        f.status(1, morix::kAdapterNotFoundText, 0, 1, 1);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    if (withHeader != 0) f.main_header();
    if (withHBA != 0) f.hba_header_footer(device, 1, 0);
    xml::write_line("<VPD>");
    Outcome outcome;
    if (CoreGetYDQType(device) < kFirstVpdChipType)
        xml::write_line("\t\t<VPD ProductIdentifier=\"\"/>");
    else
        outcome = format == Format::first ? read_checked_image(*device) : read_identified_image(*device);
    xml::write_line("</VPD>");
    if (withHBA != 0) f.hba_header_footer(nullptr, 0, 1);
    if (withHeader != 0) {
        if (outcome.result != 0)
            f.status(1, outcome.message.c_str(), 0, 0, 1);
        else
            f.status(0, nullptr, 0, 0, 1);
    }
    return outcome.result;
}

// Every adapter is written; the result is the last failure among them, so
// that an earlier failure is not reported as success.
int all_vpd(Format format) {
    const xml::Frame& f = xml::frame_of(format);
    const SDMDeviceList* list = GetMyDeviceList();
    if (list->Head == nullptr) {
        f.status(1, morix::kNoAdaptersText, 0, 1, 1);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    f.main_header();
    int kept = 0;
    for (const SDMDevice* device = list->Head; device != nullptr; device = device->Next) {
        if (CoreGetYDQType(device) <= kLastSkippedChipType) continue;
        const int result = port_vpd(format, device, 0, 1);
        if (result != 0) kept = result;
    }
    if (kept != 0)
        f.status(1, kNotAllRead, 0, 0, 1);
    else
        f.status(0, nullptr, 0, 0, 1);
    return kept;
}

}  // namespace

extern "C" {

void PrintVPDXmlField(const uint8_t* record, const uint8_t* value, uint32_t length, int skipVersions) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        if (record == nullptr) return;
        VpdElement element;
        element.add(record, value, length, skipVersions != 0);
        element.write();
    });
}

void PrintVdpXML(const SDMDevice* device, const uint8_t* image) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        if (image == nullptr) return;
        const bool skipVersions = device == nullptr || CoreGetYDQType(device) >= kFirstVersionlessChipType;
        VpdElement element;
        walk_image(std::span<const std::uint8_t>(image, kImageSize), skipVersions, element);
        element.write();
    });
}

int XML_EmitHbaVPDInfo(const SDMDevice* device, int withHeader, int withHBA) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (bXmlOutPut2 != 0) return XML_2_EmitHbaVPDInfo(device, withHeader, withHBA);
        return port_vpd(Format::first, device, withHeader, withHBA);
    });
}

int XML_2_EmitHbaVPDInfo(const SDMDevice* device, int withHeader, int withHBA) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>(
        [&]() -> int { return port_vpd(Format::second, device, withHeader, withHBA); });
}

int XML_EmitAllHBAsVPDData(void) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (bXmlOutPut2 != 0) return XML_2_EmitAllHBAsVPDData();
        return all_vpd(Format::first);
    });
}

int XML_2_EmitAllHBAsVPDData(void) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int { return all_vpd(Format::second); });
}

}  // extern "C"
