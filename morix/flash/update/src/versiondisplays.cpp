// The displays of single flash component versions: one line of console text
// or, in XML mode, the report output's version element of the adapter (or
// image file). A failed read still writes the element, with the version
// text the read left (empty), and its document closes with a failed status
// that carries the console text, so the report never tells success for a
// version it could not read.
#include "regionversions_internal.h"
#include "morix_boundary.h"

#include "flashregion.h"
#include "modeltext.h"

#include "morix/chiptype.h"
#include "morix/logmessage.h"
#include "morix/optionstate.h"
#include "morix/print.h"
#include "morix/sdmdevice.h"
#include "xml_report_internal.h"
#include "morix/xml_version.h"

#include "field_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

using morix::inventory::format_message;

using AdapterEmitter = int (*)(const SDMDevice*, const char*, int, int);

// Region id handed to read_whole_region for the Varnick display; the debug messages print the same
// constant, so the log follows if it changes.
constexpr uint32_t kVarnickRegion = 0x73;
// Inclusive bound: chip type 12 still reads its multi-boot version through the firmware image
// reader, 13 goes to the MBI reader. The wording of the failure message switches at the same
// point.
constexpr int kLastFirmwareBlockChip = 12;
// Inclusive lower bound: chip type 24 is asked for its FFV version, 23 makes the display return 0
// without any output.
constexpr int kFirstFfvChip = 24;
// An exact list, not a range: 21 is accepted while 18 or 22 gets the "not supported" report.
constexpr std::array<int, 3> kCrbInitChips = {17, 21, 24};
// Holds the same numbers as kCrbInitChips but is consulted only by the Varnick display, so the two
// lists can change independently.
constexpr std::array<int, 3> kVarnickChips = {17, 21, 24};
// Chip types outside this list are passed over in silence, unlike those outside the two lists
// above, which produce a report.
constexpr std::array<int, 2> kDuvChips = {25, 27};
// Text the multi-boot display reads the version into.
constexpr int kMbiTextSize = 64;
// Size of the whole buffer handed to the version readers, not a count of characters; text_of copes
// with a buffer filled to the last byte.
constexpr int kVersionTextSize = 32;

template <std::size_t N>
bool one_of(const std::array<int, N>& chips, int chip) {
    // A plain linear search, so the lists need not be kept sorted.
    return std::find(chips.begin(), chips.end(), chip) != chips.end();
}

// Returning unsigned makes the value match the %u of the message formats, where a variadic
// argument gets no conversion to the expected type.
unsigned instance_of(const SDMDevice& device) { return device.DeviceNumber; }

// The doubled space is part of the emitted text, which matters to anything that compares the
// output literally.
std::string not_supported_text(const SDMDevice& device) {
    return format_message("Command not supported  with HBA %u (%s)", instance_of(device),
                          morix::flash::update_model_text(device).c_str());
}

// One adapter version's report. `line` is the console text; in XML mode the
// element carries `version`, and a failure's document ends in a failed
// status with `line` as its message. Over all adapters the caller frames
// the document, so only the element goes out.
void report(const SDMDevice& device, AdapterEmitter emit, const std::string& version, const std::string& line,
            bool failed) {
    // In text mode `failed` changes nothing here: the wording of `line` and the status the display
    // returns are what tell a failure.
    if (bXmlOutPut == 0) {
        zefxPrint("%s\n", line.c_str());
        return;
    }
    // 1 when a single adapter is addressed, so its element must come with a complete document; 0
    // when the run covers all adapters.
    const int whole = bAllHBA == 0 ? 1 : 0;
    if (!failed) {
        emit(&device, version.c_str(), whole, 1);
        return;
    }
    // On failure the document is put together by hand: header, element, then failed status. The
    // element is therefore emitted with 0 for `whole`, or the framing would be doubled. Over all
    // adapters `line` does not reach the XML output, and only the returned status carries the
    // failure.
    if (whole != 0) XML_EmitMainHeader();
    emit(&device, version.c_str(), 0, 1);
    if (whole != 0) XML_EmitStatusMessage(1, line.c_str(), 0, 0, 1);
}

template <std::size_t N>
std::string text_of(const std::array<char, N>& text) {
    // The length is bounded by the array, so a text without a terminator yields N characters
    // instead of a read past the end. A zero-filled buffer that a reader left alone gives an empty
    // string.
    return {text.data(), strnlen(text.data(), text.size())};
}

}  // namespace

extern "C" {

// Repeats the framing of report() rather than calling it, because this element is identified by
// the image path and there is no SDMDevice to pass.
uint32_t DisplayMBImageVersionFromFile(const char* path) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        std::array<char, kVersionTextSize> text{};
        const uint32_t status =
            RetrieveFirmwareMBImageVersionFromFile(path, text.data(), static_cast<int>(text.size()));
        const std::string version = text_of(text);
        // Keeps a null path away from the %s of the failure message, where it would be undefined
        // behaviour.
        const char* shown_path = path != nullptr ? path : "";
        const std::string line =
            status == 0 ? version : format_message("Unable to read multiboot version from image file %s", shown_path);
        if (bXmlOutPut == 0) {
            zefxPrint("%s\n", line.c_str());
            return status;
        }
        const int whole = bAllHBA == 0 ? 1 : 0;
        if (status == 0) {
            XML_EmitDisplayImageMultibootVersion(path, version.c_str(), whole);
            return status;
        }
        // Same order as in report(): header first, the element without its own frame, the failed
        // status last.
        if (whole != 0) XML_EmitMainHeader();
        XML_EmitDisplayImageMultibootVersion(path, version.c_str(), 0);
        if (whole != 0) XML_EmitStatusMessage(1, line.c_str(), 0, 0, 1);
        return status;
    });
}

uint32_t DisplayMBImageVersionFromAdapter(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        std::array<char, kMbiTextSize> text{};
        // The choice is kept in a flag because it is needed twice: for the reader, and after a
        // failure for the message wording.
        const bool firmware_block = CoreGetYDQType(device) <= kLastFirmwareBlockChip;
        const uint32_t status = firmware_block
                                    ? RetrieveFirmwareMBImageVersionFromAdapter(device, text.data(), kMbiTextSize)
                                    : RetrieveMBIVersionFromAdapter(device, text.data(), kMbiTextSize);
        const std::string version = text_of(text);
        if (status == 0) {
            // Version and console line are the same string, so the console shows the bare version
            // with no label.
            report(*device, XML_EmitDisplayHbaMultibootVersion, version, version, false);
            return 0;
        }
        const std::string model = morix::flash::update_model_text(*device);
        const std::string line = firmware_block ? format_message("Unable to read MBI version of HBA %u (%s)",
                                                                 instance_of(*device), model.c_str())
                                                : format_message("Unable to read MBI version of HBA instance %u (%s)",
                                                                 instance_of(*device), model.c_str());
        report(*device, XML_EmitDisplayHbaMultibootVersion, version, line, true);
        return status;
    });
}

uint32_t DisplayCRBInitVersionFromAdapter(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        if (!one_of(kCrbInitChips, CoreGetYDQType(device))) {
            // An unsupported chip type is reported as failed with an empty version, yet the
            // function returns 0: the refusal shows in the output, not in the status.
            report(*device, XML_EmitDisplayHbaCRBInitVersion, "", not_supported_text(*device), true);
            return 0;
        }
        std::array<char, kVersionTextSize> text{};
        const uint32_t status = RetrieveCRBInitVersionFromAdapter(device, text.data(), static_cast<int>(text.size()));
        const std::string version = text_of(text);
        if (status == 0) {
            report(*device, XML_EmitDisplayHbaCRBInitVersion, version, "CRBInit Version: " + version, false);
            return 0;
        }
        report(*device, XML_EmitDisplayHbaCRBInitVersion, version,
               format_message("Unable to read CRBInit version of HBA %u (%s)", instance_of(*device),
                              morix::flash::update_model_text(*device).c_str()),
               true);
        return status;
    });
}

uint32_t DisplayDUVBrdCfgVersionFromAdapter(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        // Returns before anything is read or printed, so a run over mixed adapters shows no line
        // for the others.
        if (!one_of(kDuvChips, CoreGetYDQType(device))) return 0;
        std::array<char, kVersionTextSize> text{};
        const uint32_t status = RetrieveDUVBrdCfgVersionFromAdapter(device, text.data(), static_cast<int>(text.size()));
        const std::string version = text_of(text);
        // Fetched before the status is looked at, since both the success and the failure message
        // name the model.
        const std::string model = morix::flash::update_model_text(*device);
        if (status == 0) {
            report(*device, XML_EmitDisplayHbaCRBInitVersion, version,
                   format_message("HBA %u (%s): DUV board cfg version=%s", instance_of(*device), model.c_str(),
                                  version.c_str()),
                   false);
            return 0;
        }
        report(*device, XML_EmitDisplayHbaMultibootVersion, version,
               format_message("Unable to read DUV board cfg version of HBA instance %u (%s)", instance_of(*device),
                              model.c_str()),
               true);
        return status;
    });
}

// `checkMbi` is not interpreted here; it goes to the reader unchanged.
uint32_t DisplayFFVVersionFromAdapter(SDMDevice* device, int checkMbi) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        if (CoreGetYDQType(device) < kFirstFfvChip) return 0;
        std::array<char, kVersionTextSize> text{};
        const uint32_t status =
            RetrieveFFVVersionFromAdapter(device, text.data(), static_cast<int>(text.size()), checkMbi);
        const std::string version = text_of(text);
        if (status == 0) {
            report(*device, XML_EmitDisplayHbaFFVVersion, version, version, false);
            return 0;
        }
        report(*device, XML_EmitDisplayHbaFFVVersion, version,
               format_message("Unable to read FFV version of HBA instance %u (%s)", instance_of(*device),
                              morix::flash::update_model_text(*device).c_str()),
               true);
        return status;
    });
}

// Unlike the other adapter displays, this one fetches the raw region bytes and decodes the version
// itself, so it has two stages that can fail: sizing the region and reading it.
uint32_t DisplayVarnickVersionFromAdapter(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        if (!one_of(kVarnickChips, CoreGetYDQType(device))) {
            report(*device, XML_EmitDisplayHbaVarnickVersion, "", not_supported_text(*device), true);
            return 0;
        }
        const morix::flash::RegionBytes read = morix::flash::read_whole_region(*device, kVarnickRegion);
        // The first three steps mean that no read took place. They leave only a debug message,
        // with no console line or XML element, and return the status as it came. Only Read goes on
        // to the report, whether or not that read succeeded.
        switch (read.step) {
        case morix::flash::RegionStep::Sized:
        case morix::flash::RegionStep::Empty:
        case morix::flash::RegionStep::NoMemory:
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DisplayVarnickVersionFromAdapter: region 0x%x not sized (%u)",
                           kVarnickRegion, read.status);
            return read.status;
        case morix::flash::RegionStep::Read: break;
        }
        if (read.status != 0)
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DisplayVarnickVersionFromAdapter: region 0x%x not read (%u)",
                           kVarnickRegion, read.status);
        // The bytes are decoded only after a successful read. Otherwise three zero bytes stand in,
        // so the text reported with a failure is the rendering of 0, 0, 0 and not an empty string.
        const std::array<uint8_t, 3> version =
            read.status == 0 ? morix::varnick_region_version(read.bytes) : std::array<uint8_t, 3>{};
        const std::string text = morix::varnick_version_text(version);
        // One call serves both outcomes: the status decides the `failed` flag, and with it whether
        // a single-adapter XML document closes with a failed status.
        report(*device, XML_EmitDisplayHbaVarnickVersion, text, "Varnick version: " + text, read.status != 0);
        return read.status;
    });
}

}  // extern "C"
