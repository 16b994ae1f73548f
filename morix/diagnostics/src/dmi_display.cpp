// The transceiver commands of one FC port, or of all: the read of the
// transceiver's two pages through the driver, the detail view and the
// diagnostics summary (media information and the five monitored values),
// the saved file of the pages and its display. Text goes to the console
// sink; with XML output the lines go through the report's line writer and
// every command ends with a status element.
#include "morix/dmi.h"

#include "adapterviews_internal.h"
#include "beacon_report.h"
#include "coreutil_internal.h"
#include "diagnostics_threads.h"
#include "dmi_internal.h"
#include "field_text.h"
#include "morix/adapterstatus.h"
#include "morix/adaptersubsystemid.h"
#include "morix/api_services.h"
#include "morix/bitutils.h"
#include "morix/chiptype.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix/optionstate.h"
#include "morix/print.h"
#include "morix/saveflash.h"
#include "morix/sfp.h"
#include "morix/utils.h"
#include "morix/xml_report.h"
#include "morix_boundary.h"
#include "xml_writer.h"
#include "adapter_texts.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_port.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

extern "C" {
// The one result record of the process, null while no read is pending. get_dmi_data allocates it
// on first use, a failed read leaves it in place to be filled again, and consume_read frees it
// after a good one. A pointer taken from GetDMIData is this same record, so it must not be used
// after a later command has consumed a read.
DMIDataResult* g_ptrGetDMIDataResult = nullptr;
}

namespace {

using morix::diag::kDiagMonitoringLabel;
using morix::diag::kDiagnosticsImplemented;
using morix::diag::xml_output;
using morix::inventory::format_message;

constexpr int kDebug = MESSAGE_TYPE_DEBUG;

constexpr char kNotSupported[] = "Operation not supported or disabled with current HBA %u (%s)!";
constexpr char kNoResultRecord[] = "Unable to allocate memory for temporary buffer!";
constexpr char kNoReadBuffer[] = "Unable to allocate memory for the DMI buffer!";
constexpr char kReadFailed[] = "Unable to retrieve SFP data!";
constexpr char kSaved[] = "SFP data was saved successfully as %s";
constexpr char kNotSaved[] = "Unable to save SFP data to  %s";
constexpr char kInvalidFile[] = "Invalid input file!";
constexpr char kInvalidSize[] = "Invalid DMI buffer size!";
constexpr char kPressEnter[] = "\n\t\tPress <Enter> to continue: ";

// Ports of older chips, and mezzanine adapters, have no transceiver the
// driver can read.
constexpr CoreYdqType kFirstSupportedChip = 8;
// The summary says whether the transceiver is the maker's own on chip
// type 12 and from 14 on.
constexpr CoreYdqType kFirstMakerChip = 12;
constexpr CoreYdqType kChipWithoutMaker = 13;

// The maker's name at the start of the A0h vendor-specific area marks the
// maker's own transceivers.
constexpr char BrenikString[] = "Brenik";
constexpr std::size_t kMakerNameAt = 96;
// The length without the terminating zero, 6 bytes: the name is matched as a prefix, so whatever
// follows it in the vendor-specific area does not matter.
constexpr std::size_t kMakerNameLength = sizeof BrenikString - 1;

constexpr std::uint16_t kImageSize = DMI_IMAGE_SIZE;
using Image = std::array<std::uint8_t, DMI_IMAGE_SIZE>;

// Besides the printer used, the view decides when display_port opens the adapter's XML element and
// what display_all answers when it shows no port.
enum class View { details, summary };

// A command's result and what is said about it (nothing when empty).
using Outcome = morix::diag::CommandOutcome;
using morix::diag::report_outcome;

// Asked before a driver read or a look at a saved file. Both conditions must hold: chip type 7 is
// refused, and so is a type 8 chip on a mezzanine adapter.
bool port_supported(const SDMDevice& device) {
    return CoreGetYDQType(&device) >= kFirstSupportedChip && isMezzHBA(&device) == 0;
}

// Decides only whether the line about the maker is shown. The answer on that line comes from the
// image, through MediaReader::maker_own.
bool shows_maker(const SDMDevice& device) {
    const CoreYdqType chip = CoreGetYDQType(&device);
    return chip >= kFirstMakerChip && chip != kChipWithoutMaker;
}

Outcome refused(const SDMDevice& device, const std::string& model) {
    return {MORIX_TOOL_ADAPTER_NOT_FOUND, format_message(kNotSupported, device.DeviceNumber, model.c_str())};
}

// The text is cut to the record's fixed array and always terminated, whatever its length.
void set_message(DMIDataResult& record, const char* text) {
    std::snprintf(record.Message, sizeof record.Message, "%s", text);
}

// The pointer is cleared with the memory, so that the next get_dmi_data allocates a new record
// instead of writing into the freed one.
void free_result_record() {
    CoreFree(g_ptrGetDMIDataResult);
    g_ptrGetDMIDataResult = nullptr;
}

// Fills `record` on every path: out of memory, read failed, or the two pages with status 0. A
// failure writes only Status and Message, so a caller must look at Status before it uses the pages
// or the sizes.
void read_transceiver(SDMDevice& device, DMIDataResult& record) {
    const morix::CoreBlock<SD_SFP_DATA> buffer(static_cast<SD_SFP_DATA*>(CoreZMalloc(sizeof(SD_SFP_DATA))));
    if (!buffer) {
        record.Status = MORIX_TOOL_OUT_OF_MEMORY;
        set_message(record, kNoReadBuffer);
        return;
    }
    const SDStatusCode status = SDGetSFPData(device.DeviceHandle, 0, buffer.get(), sizeof(SD_SFP_DATA));
    TUVOLogMessage(kDebug, "GetDMIData: SDGetSFPData return %x (%s)", status, SDGetErrorString(status));
    if (status != SD_ERR_NONE) {
        record.Status = MORIX_SFP_READ_FAILED;
        set_message(record, kReadFailed);
    } else {
        // The sizes are those of the record's arrays, the destination, so these copies cannot run
        // past the record.
        std::memcpy(record.SFPDataA0, buffer->SFPDataA0, sizeof record.SFPDataA0);
        std::memcpy(record.SFPDataA2, buffer->SFPDataA2, sizeof record.SFPDataA2);
        record.DataSize = DMI_IMAGE_SIZE;
        record.DataLength = DMI_IMAGE_SIZE;
        record.Status = 0;
        record.Message[0] = '\0';
        record.Reserved = 0;
    }
    // Runs after a failed read too. The dump is taken from the driver's buffer while the length
    // comes from the record, so the smaller of the two sizes keeps it inside the buffer.
    CoreHexDump(reinterpret_cast<const std::uint8_t*>(buffer.get()),
                std::min<std::uint32_t>(record.DataLength, sizeof(SD_SFP_DATA)));
}

// Null from here means only that there was no memory for the record; any other failure, a missing
// adapter included, is told through the record's Status and Message.
DMIDataResult* get_dmi_data(SDMDevice* device) {
    TUVOLogMessage(kDebug, "GetDMIData: Enter...");
    // A record left by a failed read is used again; allocating without this test would leak it.
    if (g_ptrGetDMIDataResult == nullptr)
        g_ptrGetDMIDataResult = static_cast<DMIDataResult*>(CoreZMalloc(sizeof(DMIDataResult)));
    DMIDataResult* record = g_ptrGetDMIDataResult;
    if (record == nullptr) return nullptr;
    if (device == nullptr) {
        record->Status = MORIX_TOOL_ADAPTER_NOT_FOUND;
        set_message(*record, morix::kAdapterNotFoundText);
    } else {
        read_transceiver(*device, *record);
    }
    TUVOLogMessage(kDebug, "GetDMIData: return");
    return record;
}

// A read as a command consumes it: on success the image, and the record
// is freed; a failed read stays in the record for the next one.
Outcome consume_read(SDMDevice& device, Image& image) {
    const DMIDataResult* record = GetDMIData(&device);
    if (record == nullptr) return {MORIX_TOOL_ADAPTER_NOT_FOUND, kNoResultRecord};
    // The message is copied into the outcome's own string, since the record stays behind and the
    // next read overwrites its text.
    if (record->Status != 0)
        return {record->Status, std::string(morix::xml::field_text(record->Message, sizeof record->Message))};
    // Lays the pages one after the other, A0h first, which is the layout the image offsets
    // elsewhere count on: the temperature's high alarm at image offset 256 is the first byte of
    // page A2h.
    std::memcpy(image.data(), record->SFPDataA0, sizeof record->SFPDataA0);
    std::memcpy(image.data() + DMI_PAGE_SIZE, record->SFPDataA2, sizeof record->SFPDataA2);
    // Only after both copies: `record` points at the memory freed here.
    free_result_record();
    return {};
}

// The detail view works from the image alone. The summary takes its numbers from the calculation
// record, so it needs the extra step below.
void show_image(View view, const Image& image, bool maker) {
    if (view == View::details) {
        PrintSFP(image.data(), kImageSize);
        return;
    }
    // Must come before PrintSFPDMI, which prints through getValueAt and getDMIStatusAt: without it
    // the table would show the values of the port calculated last, or zeros.
    CalculateDMIData(image.data(), kImageSize);
    PrintSFPDMI(image.data(), kImageSize, maker ? 1 : 0);
}

// Prints only after a good read. The outcome of a success carries no text; a refusal or a failed
// read carries its message to the caller, which reports it after closing the adapter's element.
Outcome show_port(SDMDevice& device, View view) {
    if (!port_supported(device)) return refused(device, morix::view_model_text(device));
    Image image{};
    Outcome outcome = consume_read(device, image);
    if (outcome.result == 0) show_image(view, image, shows_maker(device));
    return outcome;
}

// Shows one port and returns its result. In XML, `withHeader` and `withFooter` ask for the
// report's outer frame, which display_all turns off because it writes its own. With `withHeader` 0
// the detail view still opens the adapter's element, the summary does not.
std::uint32_t display_port(SDMDevice* device, View view, int withHeader, int withFooter) {
    if (device == nullptr) {
        report_outcome({MORIX_TOOL_ADAPTER_NOT_FOUND, morix::kAdapterNotFoundText}, withHeader, withFooter);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    const bool xml = xml_output();
    // The summary opens the adapter's element only as a whole report.
    const bool adapter_element = view == View::details || withHeader != 0;
    if (!xml) {
        PrintHBAHeader(device);
    } else if (adapter_element) {
        if (withHeader != 0) XML_EmitMainHeader();
        XML_EmitHBAHeader(device);
    }
    const Outcome outcome = show_port(*device, view);
    // Under the same condition as the header above and whatever the outcome, so that the element
    // is closed after a refusal or a failed read as well.
    if (xml && adapter_element) XML_EmitHBAFooter(device);
    // The header argument is 0 because the main header, if wanted, has already been written above.
    report_outcome(outcome, 0, withFooter);
    return outcome.result;
}

// Shows every physical port in list order and returns the result of the last one shown. When none
// is shown, because the list is empty or holds only virtual ports, the answer is 0 for the detail
// view and adapter not found for the summary.
std::uint32_t display_all(View view) {
    const std::uint32_t none = view == View::details ? 0 : MORIX_TOOL_ADAPTER_NOT_FOUND;
    const SDMDeviceList* list = GetMyDeviceList();
    if (list == nullptr || list->Head == nullptr) {
        report_outcome({MORIX_TOOL_ADAPTER_NOT_FOUND, morix::kNoAdaptersText}, 1, 1);
        return none;
    }
    const bool xml = xml_output();
    if (xml) XML_EmitMainHeader();
    std::uint32_t result = none;
    for (SDMDevice* device = list->Head; device != nullptr; device = device->Next) {
        // A virtual port shares the transceiver of its physical port, which has its own entry.
        if (isVirtualPortHBA(device) != 0) continue;
        // No header or footer for a single port: the main header and footer stand once around the
        // whole loop.
        result = display_port(device, view, 0, 0);
        // In menu mode each port waits for Enter, the last one and a failed one included, so that
        // its output is not scrolled away by what follows.
        if (bMenu != 0) {
            zefxPrint("%s", kPressEnter);
            ZEFX_GetEnterKeystroke();
        }
    }
    if (xml) XML_EmitMainFooter();
    return result;
}

// Prints nothing itself: SaveSFPDataToFile reports the outcome. The file is written only after a
// complete read, so a refused port or a failed read does not reach DumpToFile.
Outcome save_image(SDMDevice* device, const char* fileName) {
    if (device == nullptr) return {MORIX_TOOL_ADAPTER_NOT_FOUND, morix::kAdapterNotFoundText};
    // This refusal names the model as the adapter stores it.
    if (!port_supported(*device))
        return refused(*device, std::string(morix::xml::field_text(device->DeviceNodeProperty.Model)));
    Image image{};
    Outcome outcome = consume_read(*device, image);
    if (outcome.result != 0) return outcome;
    // Only for the message, where a null pointer must not meet the %s; DumpToFile is given the
    // pointer as it came.
    const char* name = fileName != nullptr ? fileName : "";
    const std::uint32_t written = DumpToFile(device, image.data(), kImageSize, fileName);
    // The status of the write is the command's result and also picks the text. Unlike the views, a
    // successful save has something to say: the file's name.
    return {written, format_message(written == 0 ? kSaved : kNotSaved, name)};
}

// The saved image in `fileName`: exactly 512 bytes. A file that cannot be
// opened once its size was read ends the command at once with 1.
struct SavedImage {
    bool opened = true;
    // As default-constructed, result 0 and no text, it means that the image was read whole.
    Outcome outcome;
};

SavedImage read_saved_image(const char* fileName, Image& image) {
    std::uint32_t size = 0;
    const int size_status = getFileSize(fileName, &size);
    if (size_status != 0) return {true, {static_cast<std::uint32_t>(size_status), kInvalidFile}};
    // Closes the file on every return below; a null pointer from a failed open is not passed to
    // fclose.
    const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(fileName, "rb"), std::fclose);
    if (!file) return {false, {1, {}}};
    const std::size_t read = std::fread(image.data(), 1, image.size(), file.get());
    // Both numbers are needed. fread stops at the end of the image, so a file of 600 bytes also
    // reads as 512 and only `size` tells it apart; the read count catches a file that gave fewer
    // bytes than its size promised.
    if (size != DMI_IMAGE_SIZE || read != DMI_IMAGE_SIZE) return {true, {MORIX_SFP_FILE_SIZE_INVALID, kInvalidSize}};
    return {};
}

// Like display_port, but the image comes from a file. The adapter still matters: its chip decides
// whether the command is allowed and whether the maker's line is shown, and the header names it.
std::uint32_t display_saved(SDMDevice* device, const char* fileName, View view, int withHeader, int withFooter) {
    if (device == nullptr) {
        report_outcome({MORIX_TOOL_ADAPTER_NOT_FOUND, morix::kAdapterNotFoundText}, 1, 1);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    const bool xml = xml_output();
    if (xml) {
        if (withHeader != 0) XML_EmitMainHeader();
        XML_EmitHBAHeader(device);
    } else {
        PrintHBAHeader(device);
    }
    // Stands only when the port is supported and no file name was given: the result is then
    // adapter not found, without a text. Every other path replaces it.
    Outcome outcome{MORIX_TOOL_ADAPTER_NOT_FOUND, {}};
    if (!port_supported(*device)) {
        outcome = refused(*device, morix::view_model_text(*device));
    } else if (fileName != nullptr) {
        Image image{};
        const SavedImage saved = read_saved_image(fileName, image);
        if (!saved.opened) return saved.outcome.result;
        outcome = saved.outcome;
        if (outcome.result == 0) show_image(view, image, shows_maker(*device));
    }
    if (xml) XML_EmitHBAFooter(device);
    report_outcome(outcome, 0, withFooter);
    return outcome.result;
}

// ---- media information -------------------------------------------------------------

std::string blanks_removed(std::string text) {
    std::erase(text, ' ');
    return text;
}

std::string trimmed(std::string text) {
    Trim(text.data());
    // Trim works in place on the characters and cannot change the string's own length, so the
    // length is cut back to the first zero byte.
    text.resize(std::strlen(text.c_str()));
    return text;
}

// What the media information block shows of an image.
struct MediaInformation {
    // Trimmed already when it is read, so both forms of output show it without padding; the part
    // and serial numbers are trimmed by the text output alone, and the XML has them as stored.
    std::string vendor;
    std::string part_number;  // as stored
    std::string revision;
    std::string serial_number;  // as stored
    // Speed, media, transmitter technology and link length, in this order, joined by hyphens.
    std::string media_code;
    std::string speed;
    // Without media and technology codes: the Ethernet type and speed.
    bool ethernet = false;
    std::string ethernet_type;
    std::string ethernet_speed;
    // Read for every image; the printers show it only when their `maker` argument asks for it.
    bool maker_own = false;
};

// Reads named fields of an image and returns them as strings of its own. It keeps only the
// pointer, so the image must outlive the reader.
class MediaReader {
public:
    MediaReader(const std::uint8_t* image, std::uint16_t size) : image_(image), size_(size) {}

    std::string text_at(std::uint16_t offset) const {
        // Zero-filled, so that a field the image does not have gives an empty string if nothing is
        // written; the return copies the text before the array goes away.
        std::array<char, SFP_ASCII_TEXT_SIZE> text{};
        GetFieldData(image_, size_, nullptr, SFP_KIND_TEXT, offset, text.data(), text.size());
        return text.data();
    }
    std::uint32_t byte(const char* label) const { return getDataValue(image_, size_, label); }
    // The set bits of a field named through `codes`: every label (join) or
    // the greatest number among them (pick).
    std::string joined(const char* label, const SFPCodeTableEntry* codes) const { return bit_names(label, codes, 1); }
    std::string picked(const char* label, const SFPCodeTableEntry* codes) const { return bit_names(label, codes, 0); }
    bool maker_own() const {
        // The comparison needs bytes 96 to 101, so an image shorter than 102 bytes, or a null one,
        // is answered with no before anything is read.
        return image_ != nullptr && size_ >= kMakerNameAt + kMakerNameLength &&
               std::memcmp(image_ + kMakerNameAt, BrenikString, kMakerNameLength) == 0;
    }

private:
    std::string bit_names(const char* label, const SFPCodeTableEntry* codes, int join) const {
        std::array<char, SFP_BIT_NAMES_SIZE> names{};
        GetBitDataCodeTable(GetFieldEntry(image_, size_, label), image_, size_, codes, names.data(), names.size(),
                            join);
        return names.data();
    }

    const std::uint8_t* image_;
    std::uint16_t size_;
};

// Offsets of the text fields the block shows.
constexpr std::uint16_t kVendorNameAt = 20;
constexpr std::uint16_t kVendorPartAt = 40;
constexpr std::uint16_t kVendorRevisionAt = 56;
constexpr std::uint16_t kVendorSerialAt = 68;

// Compliance that marks a 64GFC transceiver without the second speed byte.
constexpr std::uint32_t kLastCompliance64G = 8;
constexpr std::array<std::uint32_t, 3> kExtendedCompliance64G = {0x51, 0x52, 0x80};
constexpr char k64GSpeedCode[] = "6400";
// The blank at the end separates this speed from the names of the FC speed byte that are appended
// to it.
constexpr char k64GSpeed[] = "6400 MBytes/Sec ";
// The media code of a transceiver without media and technology codes.
constexpr char kNoMediaCodes[] = "---";

// The speed code and the speed.
std::pair<std::string, std::string> speeds(const MediaReader& reader) {
    // Formed first because every case below ends with it: a higher speed is put in front of these
    // names and does not replace them.
    const std::string speed_text = reader.joined("FC Speed", FCSpeedTbl);
    // A second speed byte that is not zero decides alone; the compliance codes below are then not
    // looked at.
    if (reader.byte("FC Speed 2") != 0)
        return {reader.picked("FC Speed 2", FCSpeed2CodeTbl), reader.joined("FC Speed 2", FCSpeed2Tbl) + speed_text};
    const std::uint32_t compliance = reader.byte("SFF-8472 Compliance");
    const std::uint32_t extended = reader.byte("Extended Compliance Codes");
    TUVOLogMessage(kDebug, "PrintMediaInformation: SFF-8472 Compliance=0x%x Extended Compliance Codes=0x%x", compliance,
                   extended);
    // Both conditions are needed. Compliance 8 with extended code 0x80 gives the code 6400;
    // compliance 9 with the same extended code falls through to the FC speed byte.
    if (compliance <= kLastCompliance64G &&
        std::ranges::find(kExtendedCompliance64G, extended) != kExtendedCompliance64G.end())
        return {k64GSpeedCode, k64GSpeed + speed_text};
    return {reader.picked("FC Speed", FCSpeedCodeTbl), speed_text};
}

MediaInformation media_information(const std::uint8_t* image, std::uint16_t size) {
    const MediaReader reader(image, size);
    MediaInformation media;
    media.vendor = trimmed(reader.text_at(kVendorNameAt));
    media.part_number = reader.text_at(kVendorPartAt);
    media.revision = reader.text_at(kVendorRevisionAt);
    media.serial_number = reader.text_at(kVendorSerialAt);
    auto [speed_code, speed] = speeds(reader);
    media.speed = std::move(speed);
    // Blanks are removed from each part, but its hyphen stays even when the part is empty, and the
    // test below relies on that. Code 6400 with the other three parts empty becomes "6400---".
    media.media_code = blanks_removed(speed_code) + "-" +
                       blanks_removed(reader.picked("FC Transmission Media", FCTransMediaCodeTbl)) + "-" +
                       blanks_removed(reader.picked("FC Transmitter Tech", FCTransTechCodeTbl)) + "-" +
                       blanks_removed(reader.picked("FC Link Length", FCLinkLengthCodeTbl));
    // Three hyphens in a row appear when media and technology are both empty, whatever the speed
    // and the link length are. With a media code present and the last two parts empty there are
    // only two in a row, and the transceiver counts as Fibre Channel.
    media.ethernet = media.media_code.find(kNoMediaCodes) != std::string::npos;
    if (media.ethernet) {
        // Type and speed come from the same byte, named through two tables: the type is one picked
        // name, the speed lists all of them.
        media.ethernet_type = reader.picked("Ethernet Speed", EthernetTypeTbl);
        media.ethernet_speed = reader.joined("Ethernet Speed", EthernetSpeedTbl);
    }
    media.maker_own = reader.maker_own();
    TUVOLogMessage(kDebug, "PrintMediaInformation: cMediaType=%s", media.media_code.c_str());
    TUVOLogMessage(kDebug, "PrintMediaInformation: cSpeed=%s", media.speed.c_str());
    return media;
}

// The byte-table fields of the block, printed as the detail view prints
// them (text line or XML element).
void print_byte_table_field(const std::uint8_t* image, std::uint16_t size, const char* label) {
    PrintByteTableData(GetFieldEntry(image, size, label), image, size);
}

const char* yes_no(bool yes) { return yes ? "Yes" : "No"; }

constexpr char kRule[] = "--------------------------------------------------------------------------------";

// The caption is right-aligned in 32 columns, its colon and blank included, so that the values of
// all lines begin in the same column.
void print_value_line(const char* caption, const std::string& value) { zefxPrint("%32s%s\n", caption, value.c_str()); }

void print_media_text(const std::uint8_t* image, std::uint16_t size, bool maker) {
    const MediaInformation media = media_information(image, size);
    zefxPrint("%s\n", kRule);
    zefxPrint("%s\n", "Media Information");
    zefxPrint("%s\n", kRule);
    print_value_line("Vendor: ", media.vendor);
    print_byte_table_field(image, size, "Connector");
    // An Ethernet transceiver shows its Ethernet type here, since its media code lacks the media
    // and technology parts; the speed line below switches in the same way.
    print_value_line("Media Type: ", media.ethernet ? media.ethernet_type : media.media_code);
    print_value_line("Part Number: ", trimmed(media.part_number));
    print_value_line("Speed: ", media.ethernet ? media.ethernet_speed : media.speed);
    print_value_line("Revision: ", media.revision);
    print_value_line("Serial Number: ", trimmed(media.serial_number));
    print_byte_table_field(image, size, "Identifier");
    print_byte_table_field(image, size, "Extended Compliance Codes");
    print_byte_table_field(image, size, "Rate Identifier");
    if (maker) print_value_line("Brenik SFP Installed: ", yes_no(media.maker_own));
    zefxPrint("%s\n", kRule);
}

// An element of the block whose content may be a nested element already
// formatted (the Ethernet type and speed).
void media_element(const char* name, const std::string& nested_line) {
    morix::xml::write_line("\t\t<" + std::string(name) + ">" + nested_line + "</" + name + ">");
}

// The XML counterpart of print_media_text, with the fields in the same order; a field added to one
// belongs in the other as well.
void print_media_xml(const std::uint8_t* image, std::uint16_t size, bool maker) {
    namespace xml = morix::xml;
    const MediaInformation media = media_information(image, size);
    xml::write_line("\t<MediaInformation>");
    xml::line("\t\t<Vendor>%s</Vendor>", media.vendor.c_str());
    print_byte_table_field(image, size, "Connector");
    if (media.ethernet)
        media_element("MediaType", xml::format_line("\t\t<Type>%s</Type>", media.ethernet_type.c_str()));
    else
        xml::line("\t\t<MediaType>%s</MediaType>", media.media_code.c_str());
    xml::line("\t\t<PartNumber>%s</PartNumber>", media.part_number.c_str());
    // For Ethernet this gives a Speed element inside a Speed element, as the type above becomes a
    // Type element inside MediaType; Fibre Channel has plain text in both places.
    if (media.ethernet)
        media_element("Speed", xml::format_line("\t\t<Speed>%s</Speed>", media.ethernet_speed.c_str()));
    else
        xml::line("\t\t<Speed>%s</Speed>", media.speed.c_str());
    xml::line("\t\t<Revision>%s</Revision>", media.revision.c_str());
    xml::line("\t\t<SerialNumber>%s</SerialNumber>", media.serial_number.c_str());
    print_byte_table_field(image, size, "Identifier");
    print_byte_table_field(image, size, "Extended Compliance Codes");
    print_byte_table_field(image, size, "Rate Identifier");
    if (maker) xml::line("\t\t<BrenikSFPInstalled>%s</BrenikSFPInstalled>", yes_no(media.maker_own));
    xml::write_line("\t</MediaInformation>");
}

// ---- diagnostics summary -----------------------------------------------------------

struct ParameterElement {
    int parameter;
    const char* element;
    const char* unit_element;
    const char* unit;
    // Digits after the point. The powers have four because one count is 0.1 uW, or 0.0001 mW: a
    // reading of 5000 counts without calibration prints as 0.5000, and two digits would hide small
    // readings. The text table uses the same precision.
    int decimals;
};
constexpr std::array<ParameterElement, 5> kParameterElements{{
    {DMI_PARAM_TEMPERATURE, "Temperature", "MeasuredTemperature", "(C)", 2},
    {DMI_PARAM_VOLTAGE, "Voltage", "MeasuredVoltage", "(V)", 2},
    {DMI_PARAM_TX_BIAS, "TxBias", "MeasuredTxBiasUnit", "(mA)", 2},
    {DMI_PARAM_TX_POWER, "TxPower", "MeasuredTxPowerUnit", "(mW)", 4},
    {DMI_PARAM_RX_POWER, "RxPower", "MeasuredRxPowerUnit", "(mW)", 4},
}};

// The numeric rows of the table: caption and column.
struct NumericRow {
    const char* caption;
    int column;
};
constexpr std::array<NumericRow, 4> kThresholdRows{{
    {"High Alarm ", DMI_COLUMN_HIGH_ALARM},
    {"High Warning ", DMI_COLUMN_HIGH_WARNING},
    {"Low Warning ", DMI_COLUMN_LOW_WARNING},
    {"Low Alarm ", DMI_COLUMN_LOW_ALARM},
}};

// Answers from the last CalculateDMIData, calibration applied, whatever image the caller holds.
double cell(int column, int parameter) { return getValueAt(column, parameter); }

void print_numeric_row(const char* caption, int column) {
    // Parameters 1 to 5 are temperature, voltage, transmit bias, transmit power and receive power,
    // in the order of the headings. The widths go with those of the heading and status lines and
    // have to change together with them.
    zefxPrint("%14s%10.2f%13.2f%12.2f%12.4f%12.4f\n", caption, cell(column, 1), cell(column, 2), cell(column, 3),
              cell(column, 4), cell(column, 5));
}

// The empty text would come back only for parameter 0, which nobody here asks for; 1 to 5 give
// Fault, Warning or Normal.
const char* status_text(int parameter) { return getDMIStatusAt(DMI_COLUMN_STATUS, parameter, ""); }

void print_summary_table() {
    zefxPrint("%28s%10s%12s%12s%12s\n", "Temperature", "Voltage", "Tx Bias", "Tx Power", "Rx Power");
    zefxPrint("%24s%12s%12s%12s%12s\n", "(C)", "(V)", "(mA)", "(mW)", "(mW)");
    zefxPrint("%28s%10s%12s%12s%12s\n", "--------------", "-------", "-------", "--------", "--------");
    // Printed apart from the threshold rows because the status line, which is text, stands between
    // them.
    print_numeric_row("Value ", DMI_COLUMN_VALUE);
    zefxPrint("%14s%10s%13s%12s%12s%12s\n", "Status ", status_text(1), status_text(2), status_text(3), status_text(4),
              status_text(5));
    for (const NumericRow& row : kThresholdRows) print_numeric_row(row.caption, row.column);
}

// Grouped by parameter where the text table is grouped by row: each element holds its unit, value,
// status and four thresholds. Like the table, it needs CalculateDMIData to have run for this
// image.
void print_summary_xml() {
    namespace xml = morix::xml;
    xml::write_line("\t<Diagnostics>");
    for (const ParameterElement& p : kParameterElements) {
        xml::line("\t<%s>", p.element);
        xml::line("\t<%s>%s</%s>", p.unit_element, p.unit, p.unit_element);
        xml::line("\t<Value>%.*f</Value>", p.decimals, cell(DMI_COLUMN_VALUE, p.parameter));
        xml::line("\t<Status>%s</Status>", status_text(p.parameter));
        xml::line("\t<HighAlarm>%.*f</HighAlarm>", p.decimals, cell(DMI_COLUMN_HIGH_ALARM, p.parameter));
        xml::line("\t<HighWarning>%.*f</HighWarning>", p.decimals, cell(DMI_COLUMN_HIGH_WARNING, p.parameter));
        xml::line("\t<LowWarning>%.*f</LowWarning>", p.decimals, cell(DMI_COLUMN_LOW_WARNING, p.parameter));
        xml::line("\t<LowAlarm>%.*f</LowAlarm>", p.decimals, cell(DMI_COLUMN_LOW_ALARM, p.parameter));
        xml::line("\t</%s>", p.element);
    }
    xml::write_line("\t</Diagnostics>");
}

}  // namespace

extern "C" {

// The record returned still belongs to this module through g_ptrGetDMIDataResult. A caller that
// frees it itself has to clear that pointer too, or the next read writes into freed memory.
DMIDataResult* GetDMIData(SDMDevice* device) {
    return morix::at_c_boundary<morix::NullOutcomes<DMIDataResult>>([&] { return get_dmi_data(device); });
}

uint32_t DisplayDMIDetailsHBA(SDMDevice* device, int withHeader, int withFooter) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&] {
        TUVOLogMessage(kDebug, "DisplayDMIDetailsHBA: Enter...");
        const std::uint32_t result = display_port(device, View::details, withHeader, withFooter);
        TUVOLogMessage(kDebug, "DisplayDMIDetailsHBA: return %d", static_cast<int>(result));
        return result;
    });
}

uint32_t DisplayDMIGenHBA(SDMDevice* device, int withHeader, int withFooter) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&] { return display_port(device, View::summary, withHeader, withFooter); });
}

uint32_t DisplayDMIDetailsAllHBAs(void) {
    return morix::at_c_boundary<morix::ToolOutcomes>([] { return display_all(View::details); });
}

uint32_t DisplayDMIGenAllHBAs(void) {
    return morix::at_c_boundary<morix::ToolOutcomes>([] { return display_all(View::summary); });
}

uint32_t SaveSFPDataToFile(SDMDevice* device, const char* fileName) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&] {
        const Outcome outcome = save_image(device, fileName);
        // save_image has written no XML, so the report is opened and closed here around the status
        // element.
        report_outcome(outcome, 1, 1);
        return outcome.result;
    });
}

uint32_t DisplayOpticalTransDiagCurrentHBA(SDMDevice* device, const char* fileName, int details, int withHeader,
                                           int withFooter) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&] {
        return display_saved(device, fileName, details != 0 ? View::details : View::summary, withHeader, withFooter);
    });
}

// Does not calculate: CalculateDMIData must have run on the same image before, as show_image does.
void PrintSFPDMI(const uint8_t* image, uint16_t size, int showMaker) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        if (xml_output()) {
            print_media_xml(image, size, showMaker != 0);
            print_summary_xml();
            return;
        }
        print_media_text(image, size, showMaker != 0);
        // In text the table appears only when the transceiver declares that diagnostics are
        // implemented; the XML branch writes its Diagnostics element without this test.
        if (GetSFPTableBitValue(image, size, kDiagMonitoringLabel, kDiagnosticsImplemented) != 0) print_summary_table();
    });
}

void PrintMediaInformation(const uint8_t* image, uint16_t size, int showMaker) {
    // This function and the XML one below do not ask xml_output which form is wanted: the caller
    // chooses by the function it calls. Neither uses the calculation record.
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] { print_media_text(image, size, showMaker != 0); });
}

void XML_PrintMediaInformation(const uint8_t* image, uint16_t size, int showMaker) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] { print_media_xml(image, size, showMaker != 0); });
}

}  // extern "C"
