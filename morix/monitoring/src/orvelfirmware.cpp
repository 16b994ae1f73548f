// The FCoE engine chip's firmware update, reset and general information:
// requests built for the engine transport, whose status records the
// commands report on the console or as the XML report's status.
#include "morix/orvelfirmware.h"

#include "adapterviews_internal.h"
#include "beacon_report.h"
#include "coreutil_internal.h"
#include "diagnostics_threads.h"
#include "field_text.h"
#include "imagefile.h"
#include "morix_boundary.h"
#include "orvelfirmware_internal.h"
#include "orvelinfo_internal.h"

#include "morix/adaptersubsystemid.h"
#include "morix/bitutils.h"
#include "morix/coreutil.h"
#include "morix/firmware.h"
#include "morix/logmessage.h"
#include "morix/optionstate.h"
#include "morix/orvelutils.h"
#include "morix/print.h"
#include "morix/xml_converged.h"
#include "morix/xml_report.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

using morix::CoreBlock;
using morix::diag::CommandOutcome;
using morix::inventory::field_text;
using morix::inventory::format_message;
using morix::monitoring::kNoEngine;
using morix::monitoring::kNoMemory;

constexpr int kDebug = MESSAGE_TYPE_DEBUG;
// These are the status values written into the XML report. The tool's own result code does not
// appear there as the status; it goes back to the caller as the return value.
constexpr int kXmlSuccess = 0;
constexpr int kXmlFailure = 1;
constexpr std::size_t kRuleLength = 80;
constexpr std::uint32_t kSegmentSize = ORVEL_SEGMENT_DATA_SIZE;
constexpr char kUnknownHost[] = "Unknown";
constexpr char kNoVersion[] = "N/A";

constexpr char kNoReadBuffer[] = "Unable to allocate memory for read buffer!";
constexpr char kCannotOpen[] = "Unable to open file '%s' for reading!";
constexpr char kCorrupted[] = "Selected file (%s) appears to be corrupted!";
constexpr char kNotAcceptable[] =
    "%s is not an acceptable flash FW file, wrong size and wrong file for this specific adapter!";
// This pattern and those below it are filled by adapter_message(), which is given nothing but the
// adapter, so a new one must keep a %u followed by a %s.
constexpr char kUpdated[] = "Firmware update completed successfully (Instance %u - %s).";
constexpr char kUpdateFailed[] = "Failed to update firmware on selected FCoE engine (HBA %u - %s)!";
constexpr char kResetDone[] = "Orvel reset completed successfully (Instance %u - %s).";
constexpr char kResetFailed[] = "Unable to reset FCoE engine (HBA %u - %s)!";
constexpr char kNotFcoe[] = "Selected port is not a FCoE engine  (HBA %u - %s)!";
constexpr char kInfoFailed[] = "Error getting general information of selected FCoE engine (HBA %u - %s)!";

// Gives zeroed memory of `size` bytes, not elements, in an owning block that is empty when the
// allocation fails, so callers test it before use. No constructor runs, so T must be a plain
// record for which all zero bytes are a valid start.
template <class T>
CoreBlock<T> zeroed_block(std::size_t size = sizeof(T)) {
    return CoreBlock<T>(static_cast<T *>(CoreZMalloc(size)));
}

void print_rule() { zefxPrint("%s\n", std::string(kRuleLength, '-').c_str()); }

// The label is padded to 31 columns so that the colons line up: "Host Name" has 9 characters and
// gets 22 blanks.
void print_label(const char *label, const std::string &value) { zefxPrint("%-31s: %s\n", label, value.c_str()); }

// ---- Firmware update -----------------------------------------------------------------

// The update's report: console lines, or the adapter's part of the XML
// report, a whole document unless the command runs over all adapters. The
// adapter wrapper is closed before the status, so the document stays
// balanced whichever step ends the command.
class UpdateReport {
public:
    // In XML mode this opens the adapter's part before anything has been checked. Each return of
    // update_firmware() therefore has to go through early_failure() or end(), which close it
    // again.
    explicit UpdateReport(const SDMDevice *device) {
        if (!xml_) return;
        if (whole_document_) XML_EmitMainHeader();
        XML_EmitHBAHeaderFooter(device, 1, 0);
    }

    // A failure before the image is read (no device, its size, its buffer).
    std::uint32_t early_failure(std::uint32_t result, const std::string &text) const {
        if (!xml_) return print(result, text);
        XML_EmitHBAHeaderFooter(nullptr, 0, 1);
        if (whole_document_)
            XML_EmitStatusMessage(kXmlFailure, text.c_str(), 0, 0, 1);
        else
            XML_EmitStatusMessageNoRebootOption(kXmlFailure, text.c_str(), 0, 0);
        return result;
    }

    // The end of the command: the XML status carries the text of a failure.
    std::uint32_t end(std::uint32_t result, bool failed, const std::string &text) const {
        if (!xml_) return print(result, text);
        XML_EmitHBAHeaderFooter(nullptr, 0, 1);
        // The flag, not `result`, decides the status, and `result` is merely passed back. On
        // success the XML form drops the text, whereas the console form prints it in both cases.
        XML_EmitStatusMessage(failed ? kXmlFailure : kXmlSuccess, failed ? text.c_str() : nullptr, 0, 0,
                              whole_document_ ? 1 : 0);
        return result;
    }

    bool xml() const { return xml_; }

private:
    static std::uint32_t print(std::uint32_t result, const std::string &text) {
        zefxPrint("%s\n", text.c_str());
        return result;
    }

    // Both globals are read once, when the report is built, and before the constructor's body
    // runs. The opening and the closing so follow the same form even if a global changes in
    // between.
    bool xml_ = bXmlOutPut != 0;
    bool whole_document_ = bAllHBA == 0;
};

// The image's segments in file order, each linked to the next; freed (and
// logged) together.
class SegmentChain {
public:
    SegmentChain() = default;
    // The Next links are raw addresses of blocks this object owns, so a copied link would lead
    // into the chain of another object.
    SegmentChain(const SegmentChain &) = delete;
    SegmentChain &operator=(const SegmentChain &) = delete;
    // The body just logs. The blocks are released when segments_ is destroyed after it, so the
    // segment numbers can still be read here.
    ~SegmentChain() {
        for (const auto &segment : segments_)
            TUVOLogMessage(kDebug, "OrvelFirmwareUpdate: freeing segment %u", segment->SegmentNumber);
    }

    // A short_read stands for an early end of file and for a read error alike, since read()
    // compares byte counts and asks no further.
    enum class Read { whole, no_memory, short_read };

    // Reads the file into segments of at most 65,536 bytes and the same
    // bytes into `image`; never more than `image` holds, so a file that grew
    // since it was measured cannot overrun it.
    Read read(std::FILE *file, std::span<std::uint8_t> image) {
        // An image of 150,000 bytes gives segments of 65,536, 65,536 and 18,928 bytes. An empty
        // image makes no pass at all and counts as whole, with no segment.
        for (std::size_t at = 0; at < image.size(); at += kSegmentSize) {
            auto segment = zeroed_block<OrvelFwSegment>();
            if (!segment) return Read::no_memory;
            const std::size_t wanted = std::min<std::size_t>(kSegmentSize, image.size() - at);
            const std::size_t got = std::fread(segment->Data, 1, wanted, file);
            // The image and the segments are filled from the same fread, so the bytes that
            // validateOrvelFirmware() checks are the bytes that are later sent, even if the file
            // changes on disk.
            std::memcpy(image.data() + at, segment->Data, got);
            segment->Size = static_cast<std::int32_t>(got);
            segment->SegmentNumber = static_cast<std::uint32_t>(segments_.size());
            TUVOLogMessage(kDebug, "OrvelFirmwareUpdate: segment %u of %d bytes", segment->SegmentNumber, segment->Size);
            // The link has to be set before the push, while back() is still the previous segment.
            // The address stays good when the vector grows, because growing moves the owners and
            // not the blocks they own.
            if (!segments_.empty()) segments_.back()->Next = segment.get();
            segments_.push_back(std::move(segment));
            if (got < wanted) return Read::short_read;
        }
        return Read::whole;
    }

    // The request holds the first segment in place; its link leads on to
    // the second.
    void hand_to(OrvelMgtRecord &request) const {
        // This is a shallow copy: the first segment's data and its Next link go into the request,
        // but the second and later segments stay owned by this chain. The chain must therefore
        // outlive every use of the request.
        if (!segments_.empty()) std::memcpy(&request.FwSegment, segments_.front().get(), sizeof(OrvelFwSegment));
    }

private:
    std::vector<CoreBlock<OrvelFwSegment>> segments_;
};

// Nothing is sent to the engine until the file has been measured, held against the size limit,
// read in full and accepted by validateOrvelFirmware(). The outcome then comes from the
// transport's status record.
std::uint32_t update_firmware(SDMDevice *device, const char *path) {
    const UpdateReport report(device);
    if (device == nullptr) return report.early_failure(MORIX_TOOL_ADAPTER_NOT_FOUND, kNoEngine);
    // A null path becomes an empty one, so the %s conversions and the file calls below get a
    // string in any case.
    const char *file_path = path != nullptr ? path : "";
    TUVOLogMessage(kDebug, "OrvelFirmwareUpdate: instance %u, file %s", device->DeviceNumber, file_path);

    std::uint32_t size = 0;
    // A result of 1 is reported as a file that cannot be opened, any other nonzero result as a
    // corrupted one; both return the same code.
    if (const int measured = getFileSize(file_path, &size); measured != 0) {
        const std::string text =
            measured == 1 ? format_message(kCannotOpen, file_path) : format_message(kCorrupted, file_path);
        return report.early_failure(MORIX_ORVEL_FW_FILE_UNREADABLE, text);
    }
    // The limit is tested before the buffer is allocated, so the file's length cannot demand more
    // memory than this. A file of exactly the limit passes.
    if (size > ORVEL_FIRMWARE_MAX_SIZE)
        return report.early_failure(MORIX_ORVEL_FW_FILE_TOO_LARGE, format_message(kNotAcceptable, file_path));
    // One byte at least, so that an empty file is still refused by the check.
    auto image = zeroed_block<std::uint8_t>(std::max<std::size_t>(size, 1));
    if (!image) return report.early_failure(MORIX_TOOL_OUT_OF_MEMORY, kNoReadBuffer);

    // The chain is declared outside the block below because the request points into it until
    // UpdateOrvelFirmware() has returned. The file, in contrast, is closed at the end of that
    // block, before the update begins.
    SegmentChain segments;
    {
        const morix::flash::File file(std::fopen(file_path, "rb"));
        if (!file) return report.end(MORIX_ORVEL_FW_FILE_NOT_OPENED, true, format_message(kCannotOpen, file_path));
        // The span has the measured size and not the allocated one: for an empty file the buffer
        // is 1 byte long but the span is empty.
        switch (segments.read(file.get(), std::span(image.get(), size))) {
        case SegmentChain::Read::whole: break;
        case SegmentChain::Read::no_memory: return report.end(MORIX_TOOL_OUT_OF_MEMORY, true, kNoMemory);
        case SegmentChain::Read::short_read:
            return report.end(MORIX_ORVEL_FW_FILE_UNREADABLE, true, format_message(kCorrupted, file_path));
        }
    }

    // The buffer starts zeroed, so it is a terminated text even if no version is written into it.
    char version[ORVEL_VERSION_TEXT_SIZE] = {};
    GetOrvelFirmwareVersionFromImage(image.get(), size, version);
    // The line is kept out of XML mode, where plain text would land inside the report.
    if (!report.xml()) zefxPrint("Updating to firmware version %s, please wait...\n", version);

    // The device ID is appended in lowercase hex without padding, so 0x1a2b gives "YDQ1a2b".
    const std::string chip = format_message("YDQ%x", static_cast<unsigned>(device->DeviceChipProperty.DeviceID));
    // The check's own code becomes the command's result, while the user sees the same text for
    // every refusal; the log keeps the code.
    if (const std::uint32_t check = validateOrvelFirmware(image.get(), size, chip.c_str(), FIRMWARE_UPDATE_REQUEST);
        check != 0) {
        TUVOLogMessage(kDebug, "OrvelFirmwareUpdate: %s refused for %s (%u)", file_path, chip.c_str(), check);
        return report.end(check, true, format_message(kNotAcceptable, file_path));
    }

    auto request = zeroed_block<OrvelMgtRecord>();
    if (!request) return report.end(MORIX_TOOL_OUT_OF_MEMORY, true, kNoMemory);
    request->iAdapter = device->DeviceNumber;
    request->iParam = ORVEL_OP_UPDATE_FW;
    request->TotalSize = static_cast<std::int32_t>(size);
    segments.hand_to(*request);
    UpdateOrvelFirmware(device, request.get());

    // The record must be fetched after the call above, as it alone tells how the update went. No
    // record at all is reported as a failure.
    const OrvelStatusRecord *status = GetOrvelUpdateFWVersionStatus();
    if (status != nullptr && status->Status == 0)
        return report.end(0, false, morix::adapter_message(kUpdated, *device));
    // The engine's own message goes to the log alone; the user gets kUpdateFailed. The temporary
    // string lives until the log call is complete, so its c_str() holds that long.
    TUVOLogMessage(kDebug, "OrvelFirmwareUpdate: %s",
                   status == nullptr ? "no status record" : std::string(field_text(status->Message)).c_str());
    return report.end(status == nullptr ? 0 : status->Status, true, morix::adapter_message(kUpdateFailed, *device));
}

// ---- Reset -----------------------------------------------------------------------------

std::uint32_t reset_chip(SDMDevice *device) {
    if (device == nullptr) {
        morix::diag::show_run_message(kNoEngine);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    auto request = zeroed_block<OrvelMgtRecord>();
    if (!request) {
        morix::diag::show_run_message(kNoMemory);
        return MORIX_TOOL_OUT_OF_MEMORY;
    }
    request->iAdapter = device->DeviceNumber;
    request->iParam = ORVEL_OP_RESET;
    ResetOrvelASIC(device, request.get());

    const OrvelStatusRecord *status = GetOrvelASICResetStatus();
    TUVOLogMessage(kDebug, "ResetFCoE_Engine: status=0x%x %s", status == nullptr ? 0u : status->Status,
                   status == nullptr ? "" : std::string(field_text(status->Message)).c_str());
    // Success goes through report_outcome(), whose return value becomes the result. A failure
    // shows its message directly and returns the engine's status.
    if (status != nullptr && status->Status == 0)
        return morix::diag::report_outcome(CommandOutcome{0, morix::adapter_message(kResetDone, *device)}, 1, 1);
    morix::diag::show_run_message(morix::adapter_message(kResetFailed, *device));
    return status == nullptr ? 0 : status->Status;
}

// ---- General information -------------------------------------------------------------

std::uint32_t print_general_info(SDMDevice *device) {
    // No message is shown here; display_general_info() tests for a null device itself and reports
    // it before it calls down.
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    print_rule();
    print_label("Host Name", morix::monitoring::engine_host_name());
    print_label("HBA Model", morix::view_model_text(*device));
    print_label("HBA Description", morix::adapter_description_text(*device));
    // The lines above are already printed when this request fails for lack of memory. An engine
    // that does not tell its version is no failure: the text is then "N/A" and the result 0.
    const std::optional<std::string> firmware = morix::monitoring::running_engine_firmware(*device);
    if (!firmware) {
        morix::diag::show_run_message(kNoMemory);
        return MORIX_TOOL_OUT_OF_MEMORY;
    }
    print_label("Running Firmware Version", *firmware);
    return 0;
}

std::uint32_t display_general_info(SDMDevice *device) {
    if (device == nullptr) {
        morix::diag::show_run_message(kNoEngine);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    // An adapter of another kind returns the same code as a missing one; the two differ in the
    // message shown.
    if (isFCOeHBA(device) == 0) {
        morix::diag::show_run_message(morix::adapter_message(kNotFcoe, *device));
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    if (bXmlOutPut != 0) {
        // The report closes its own document, with the failure as its status.
        return static_cast<std::uint32_t>(XML_EmitOrvelGenInfo(device, 1, 1));
    }
    const std::uint32_t result = PrintOrvelGenInfo(device);
    // This closes the listing that print_general_info() opened with its own rule, and it is
    // printed on failure too. When memory runs out, kNoMemory appears before the rule and
    // kInfoFailed after it.
    print_rule();
    if (result != 0) morix::diag::show_run_message(morix::adapter_message(kInfoFailed, *device));
    return result;
}

}  // namespace

namespace morix::monitoring {

std::string engine_host_name() { return morix::host_name_text().value_or(kUnknownHost); }

std::optional<std::string> running_engine_firmware(SDMDevice &device) {
    auto request = zeroed_block<OrvelMgtRecord>();
    if (!request) return std::nullopt;
    request->iAdapter = device.DeviceNumber;
    request->iParam = ORVEL_OP_GET_FW_VERSION;
    GetOrvelFWVersion(&device, request.get());
    const OrvelStatusRecord *status = GetOrvelReadFWVersionStatus();
    // A missing record and a refused request both end as "N/A"; an empty optional is kept for the
    // failed allocation, so callers can tell the two apart.
    if (status == nullptr || status->Status != 0) return kNoVersion;
    // The version is packed one byte per part, with the top byte ignored: 0x00010A03 becomes
    // 1.10.3.
    const std::uint32_t v = status->FwVersion;
    return format_message(status->Golden != 0 ? "%u.%u.%u (Golden)" : "%u.%u.%u (Operational)", (v >> 16) & 0xFFu,
                          (v >> 8) & 0xFFu, v & 0xFFu);
}

}  // namespace morix::monitoring

extern "C" {

// The work builds strings and a vector, which can throw, so it runs inside at_c_boundary() and not
// directly under the C caller. The other entry points here follow the same form.
uint32_t OrvelFirmwareUpdate(SDMDevice *device, const char *path) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&] { return update_firmware(device, path); });
}

uint32_t ResetOrvelChip(SDMDevice *device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&] { return reset_chip(device); });
}

uint32_t DisplayOrvelGeneralInfo(SDMDevice *device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&] { return display_general_info(device); });
}

uint32_t PrintOrvelGenInfo(SDMDevice *device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&] { return print_general_info(device); });
}

}  // extern "C"
