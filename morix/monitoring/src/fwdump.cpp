// Firmware dumps of FC ports: the transfer from the driver into the user's
// file, and the one-port and adapter commands that tell its outcome.
#include "morix/fwdump.h"

#include "adapterviews_internal.h"
#include "field_text.h"
#include "monitorstamp.h"
#include "morix_boundary.h"
#include "utils_internal.h"

#include "bksdm/sd_api.h"
#include "brenik/paths.h"
#include "log_file.h"
#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "morix/coreutil.h"
#include "morix/logmessage.h"
#include "morix/print.h"
#include "morix/xml_report.h"
#include "xml_report_internal.h"
#include "adapter_texts.h"

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

namespace {

constexpr int kDebug = MESSAGE_TYPE_DEBUG;
constexpr int kXmlSuccess = 0;
constexpr int kXmlFailure = 1;
// The bound is inclusive: chip type 15 is refused and 16 is the first that may be dumped. The
// transfer and both commands compare with <=, so they must agree on it.
constexpr CoreYdqType kLastChipWithoutDump = 15;
constexpr std::uint32_t kRawDump = 0;
// Serves both as the length of the name array and as the size handed to CoreGetDumpDataSize, so
// the two cannot drift apart.
constexpr std::uint32_t kNameBufferSize = 260;
// Cast to unsigned because transfer results travel as 32-bit unsigned statuses. It stands for a
// transfer that got no data although no error code was returned.
constexpr std::uint32_t kDumpNotFetched = static_cast<std::uint32_t>(CORE_FAILURE);
constexpr char kDumpCopyPrefix[] = "/tmp/dumpFile";
constexpr char kNotSupported[] = "Operation is not supported with current HBA %u (%s)!";
constexpr char kPleaseWait[] = "Retrieving adapter firmware dump, please wait...";

using morix::inventory::field_text;
using morix::inventory::format_message;

// Returns an owned string, so callers can hand c_str() to printf-style functions for as long as
// they keep the string.
std::string model_of(const SDMDevice& device) { return std::string(field_text(device.DeviceNodeProperty.Model)); }

std::string time_text() {
    std::array<char, 16> stamp{};
    morix::monitoring::twelve_hour_stamp(stamp);
    return stamp.data();
}

// ---- Writing the user's file ------------------------------------------------------

// The file is only ever appended to; a kind-0 dump is written in binary mode.
morix::logfile::FilePtr open_output(const char* output, std::uint32_t kind) {
    // A null name and a failed fopen both end as an empty pointer, so callers need only one test.
    // The "a" modes create a missing file and put every write at its end.
    if (output == nullptr) return nullptr;
    return morix::logfile::FilePtr(std::fopen(output, kind == kRawDump ? "a+b" : "a+"));
}

// Writes the dump whole and closes the file: false when any of it did not
// reach the file.
bool write_and_close(morix::logfile::FilePtr file, std::span<const std::uint8_t> dump) {
    // The file must not be null here. An empty dump counts as written without calling fwrite, so a
    // null data pointer with length 0 is fine.
    const bool written = dump.empty() || std::fwrite(dump.data(), 1, dump.size(), file.get()) == dump.size();
    // release() gives up ownership first, otherwise the smart pointer would close the file a
    // second time. fclose stands left of && so that it runs even after a short write, and its
    // result counts because buffered bytes may fail to reach the disk only at that point.
    return std::fclose(file.release()) == 0 && written;
}

// Also called when the file did open but writing or closing it failed; the null test keeps a null
// pointer away from %s.
void log_not_written(const char* output) {
    TUVOLogMessage(kDebug, "GetAdapterFirmwareDump: Unable to open file '%s' for writing!",
                   output != nullptr ? output : "");
}

// ---- Fetching the dump ------------------------------------------------------------------

// Into memory, at the size the driver reported. A size beyond what a file
// of the system may hold is refused before anything of it is allocated.
std::uint32_t fetch_into_memory(SDMDevice& device, std::uint32_t size, std::uint32_t kind, const char* output) {
    // The size comes from the driver, so it is checked before it drives an allocation. Refusal is
    // reported with the same status as a failed allocation, which callers then word as out of
    // memory.
    if (size > static_cast<std::uint64_t>(CORE_MAX_FILE_SIZE)) return SD_ERR_OUT_OF_MEMORY;
    std::vector<std::uint8_t> dump;
    try {
        dump.resize(size);
    } catch (const std::bad_alloc&) {
        return SD_ERR_OUT_OF_MEMORY;
    }
    const std::uint32_t status = CoreGetFirmwareDumpData(&device, dump.data(), size, kind, 0);
    if (status != SD_ERR_NONE) return status;
    // The user's file is opened only after the driver has delivered the data, so a failed fetch
    // neither creates the file nor touches an existing one.
    morix::logfile::FilePtr file = open_output(output, kind);
    if (file == nullptr || !write_and_close(std::move(file), dump)) {
        log_not_written(output);
        return MORIX_DUMP_FAILED;
    }
    return status;
}

// The block is released with free rather than delete, so unique_ptr needs this deleter in place of
// its default one.
struct FreeBlock {
    void operator()(std::uint8_t* block) const { std::free(block); }
};

// Only the private copy of the driver's dump is deleted; when the copy
// could not be made the name is the driver's own file, which stays.
void delete_copy(const std::string& name) {
    // A name such as /tmp/dumpFile3 passes and is unlinked, while a name anywhere else returns
    // here untouched. A failed unlink is only logged and does not change the result of the dump.
    if (!name.starts_with(kDumpCopyPrefix)) return;
    if (::unlink(brenik::paths::resolve(name).c_str()) != 0)
        TUVOLogMessage(kDebug, "GetAdapterFirmwareDump: Unable to delete file (%s)!", name.c_str());
}

// From the file the driver wrote: read, the copy deleted, the user's file
// opened and written.
std::uint32_t fetch_from_file(const std::string& name, std::uint32_t kind, const char* output) {
    std::uint8_t* block = nullptr;
    std::uint32_t length = 0;
    const int read = CoreReadFileToBuffer(&block, name.c_str(), &length);
    // Ownership is taken straight after the read and before its result is checked, so the block is
    // freed on every way out, including an exception from a later call.
    const std::unique_ptr<std::uint8_t, FreeBlock> owned(block);
    // Done before the read result is looked at, so the temporary copy is removed even when it
    // could not be read. By now the content is already in memory.
    delete_copy(name);
    morix::logfile::FilePtr file = open_output(output, kind);
    if (read != 0) {
        if (file != nullptr) TUVOLogMessage(kDebug, "GetAdapterFirmwareDump: Closing the file before return");
        // The reader's own code becomes the status; a negative value wraps to a large unsigned
        // one, for example -1 to 0xFFFFFFFF. The opened file is closed by its smart pointer.
        return static_cast<std::uint32_t>(read);
    }
    if (file == nullptr || !write_and_close(std::move(file), {owned.get(), length})) {
        log_not_written(output);
        return MORIX_DUMP_FAILED;
    }
    return 0;
}

// Writes to the debug log only and changes nothing; the text the user sees is chosen separately
// from the outcome tables. Success adds no line, and statuses without a case of their own share
// the default text.
void log_outcome(const SDMDevice& device, std::uint32_t status, std::uint32_t size) {
    const std::string model = model_of(device);
    const unsigned instance = device.DeviceNumber;
    switch (status) {
    case SD_ERR_NONE: break;
    case SD_ERR_BUFFER_TOO_SMALL:
        TUVOLogMessage(kDebug, "GetAdapterFirmwareDump: buffer size = %d", static_cast<int>(size));
        TUVOLogMessage(kDebug,
                       "GetAdapterFirmwareDump: Unable to issue a firmware dump command on the specified adapter "
                       "(instance %u - %s)!",
                       instance, model.c_str());
        break;
    case SD_ERR_OUT_OF_MEMORY: TUVOLogMessage(kDebug, "GetAdapterFirmwareDump: Out of memory"); break;
    case SD_ERR_ADAPTER_NOT_READY:
        TUVOLogMessage(kDebug, "GetAdapterFirmwareDump: Current adapter has no firmware dump (instance %u - %s).",
                       instance, model.c_str());
        break;
    case SD_ERR_NOT_SUPPORTED:
        TUVOLogMessage(kDebug,
                       "GetAdapterFirmwareDump: FC dump is not supported with specified adapter (instance %u - %s).",
                       instance, model.c_str());
        break;
    default:
        TUVOLogMessage(kDebug,
                       "GetAdapterFirmwareDump: Unable to issue a firmware dump command on the specified adapter "
                       "(instance %u - %s).",
                       instance, model.c_str());
        break;
    }
}

std::uint32_t transfer(SDMDevice& device, std::uint32_t kind, const char* output) {
    // Checked here as well as in the commands, because GetAdapterFirmwareDump is exported and can
    // be called without passing through them.
    if (CoreGetYDQType(&device) <= kLastChipWithoutDump) {
        TUVOLogMessage(kDebug, "GetAdapterFirmwareDump: Option is unsupported with selected HBA (instance %lu - %s)!",
                       static_cast<unsigned long>(device.DeviceNumber), model_of(device).c_str());
        return MORIX_TOOL_UNSUPPORTED;
    }
    TUVOLogMessage(kDebug, "GetAdapterFirmwareDump: Current Time: %s", time_text().c_str());
    std::array<char, kNameBufferSize> name{};
    // Goes in as the capacity of the name buffer and is read afterwards as the size of the dump,
    // so one variable has two meanings around the call.
    std::uint32_t size = kNameBufferSize;
    TUVOLogMessage(kDebug, "GetAdapterFirmwareDump: Calling CoreGetDumpDataSize()...");
    const auto sized = static_cast<std::uint32_t>(CoreGetDumpDataSize(&device, name.data(), &size));
    TUVOLogMessage(kDebug, "GetAdapterFirmwareDump: CoreGetDumpDataSize() return 0x%x (%s) bufsize=%d", sized,
                   SDGetErrorString(sized), static_cast<int>(size));
    // Forces a terminator into the last byte, so the name can be read as a C string even if the
    // buffer was filled completely.
    name.back() = '\0';
    const unsigned long instance = device.DeviceNumber;

    std::uint32_t status = sized;
    // "Buffer too small" is not a failure at this point: the call was given 260 bytes, and the
    // size it reports is what the real buffer is then allocated with. With size 0 there is nothing
    // to fetch, so either status falls through to the last branch, where "too small" is kept and
    // success is turned into kDumpNotFetched.
    if ((sized == SD_ERR_NONE || sized == SD_ERR_BUFFER_TOO_SMALL) && size >= 1) {
        status = fetch_into_memory(device, size, kind, output);
    } else if (sized == SD_ERR_FW_DUMP_FILE) {
        // With this status the dump is taken from the file whose name the driver left in the
        // buffer, and size is not used for the transfer.
        status = fetch_from_file(name.data(), kind, output);
    } else if (sized == SD_ERR_ADAPTER_NOT_READY) {
        TUVOLogMessage(kDebug, "GetAdapterFirmwareDump: HBA instance %lu has no firmware dump.", instance);
    } else {
        TUVOLogMessage(kDebug, "GetAdapterFirmwareDump: Unable to retrieve firmware dump of HBA instance %lu",
                       instance);
        // Nothing was fetched: no success to report.
        if (status == SD_ERR_NONE) status = kDumpNotFetched;
    }
    log_outcome(device, status, size);
    TUVOLogMessage(kDebug, "GetAdapterFirmwareDump: Current Time: %s", time_text().c_str());
    return status;
}

// ---- The commands' texts ------------------------------------------------------------------

// What a text is formatted with.
enum class Args { instance_model, instance_model_file, port_instance_model, file, none };

// The text and code of a transfer's result; the "mini" text for the chip
// types the command names, else the RISC text.
struct Outcome {
    std::uint32_t result;
    int code;
    Args args;
    const char* mini;
    const char* risc;
};

constexpr Outcome kSaved{0, 0, Args::instance_model_file, "Firmware mini dump of HBA %u (%s) has been saved as %s",
                         "RISC firmware dump of HBA %u (%s) has been saved as %s"};
constexpr Outcome kNotWritten{MORIX_DUMP_FAILED, MORIX_DUMP_FAILED, Args::file, "Unable to open file '%s' for writing!",
                              "Unable to open file '%s' for writing!"};
// The fallback row: it is not in either table, and its result field is never compared. A status
// that no row names ends up with this text.
constexpr Outcome kOtherFailure{kDumpNotFetched, MORIX_DUMP_FAILED, Args::instance_model,
                                "Unable to issue firmware mini dump request of HBA %u (%s)!",
                                "Unable to issue RISC firmware dump request of HBA %u (%s)!"};

// Row order matters, since the adapter table below reuses entries 3 (buffer too small) and 4 (out
// of memory) by index. Inserting or moving a row means adjusting those indexes.
constexpr std::array<Outcome, 6> kPortOutcomes = {{
    kSaved,
    kNotWritten,
    {SD_ERR_NOT_SUPPORTED, MORIX_DUMP_NOT_SUPPORTED, Args::instance_model,
     "Firmware mini dump is not supported with HBA %u (%s)", "RISC firmware dump is not supported with HBA %u (%s)"},
    {SD_ERR_BUFFER_TOO_SMALL, MORIX_DUMP_BUFFER_TOO_SMALL, Args::instance_model,
     "Failed to retrieve firmware mini dump of HBA %u (%s). Buffer too small!",
     "Failed to retrieve RISC firmware dump of HBA %u (%s). Buffer too small!"},
    {SD_ERR_OUT_OF_MEMORY, MORIX_DUMP_OUT_OF_MEMORY, Args::none, "Out of memory", "Out of memory"},
    {SD_ERR_ADAPTER_NOT_READY, MORIX_DUMP_NONE_AVAILABLE, Args::port_instance_model,
     "No Mini dump available with adapter port %d (instance %u - %s).",
     "No Risc FW dump available with adaptert port %d (instance %u - %s)."},
}};

// The adapter command words two of them its own way.
constexpr std::array<Outcome, 6> kAdapterOutcomes = {{
    kSaved,
    kNotWritten,
    {SD_ERR_NOT_SUPPORTED, MORIX_DUMP_NOT_SUPPORTED, Args::instance_model,
     "Firmware dump capability is not supported with HBA %u (%s)",
     "Firmware dump capability is not supported with HBA %u (%s)"},
    kPortOutcomes[3],
    kPortOutcomes[4],
    {SD_ERR_ADAPTER_NOT_READY, MORIX_DUMP_NONE_AVAILABLE, Args::port_instance_model,
     "Adapter port %d has no mini dump (instance %u - %s).", "Adapter port %d has no FC dump (instance %u - %s)."},
}};

// Returns a reference into the table or to kOtherFailure. Both have static storage here, so the
// reference stays valid for the caller.
const Outcome& outcome_of(std::span<const Outcome> table, std::uint32_t result) {
    for (const Outcome& row : table)
        if (row.result == result) return row;
    return kOtherFailure;
}

struct Said {
    std::string text;
    int code;
};

// Picks the wording, then passes exactly the arguments that the row's args value promises. For
// Args::none the text is returned as it stands, without formatting.
Said say(const Outcome& row, bool mini, const SDMDevice& device, const char* output) {
    const char* format = mini ? row.mini : row.risc;
    const std::string model = model_of(device);
    const unsigned instance = device.DeviceNumber;
    const char* file = output != nullptr ? output : "";
    switch (row.args) {
    case Args::instance_model: return {format_message(format, instance, model.c_str()), row.code};
    case Args::instance_model_file: return {format_message(format, instance, model.c_str(), file), row.code};
    case Args::file: return {format_message(format, file), row.code};
    case Args::port_instance_model:
        return {format_message(format, static_cast<int>(device.DeviceChipProperty.PortNumber), instance,
                               model.c_str()),
                row.code};
    case Args::none: break;
    }
    return {format, row.code};
}

// A one-port text: on the console, or as a whole XML status report.
void report(const Said& said) { morix::xml::status_or_line(said.code == 0 ? kXmlSuccess : kXmlFailure, said.text); }

// This test and the next one only choose between the mini and the RISC wording. The transfer
// itself does not depend on them.
bool is_mini_port_dump(CoreYdqType chip) { return chip == 17 || chip == 21; }
bool is_mini_adapter_dump(CoreYdqType chip) { return chip == 17 || chip == 26; }

Said not_supported(const SDMDevice& device) {
    return {format_message(kNotSupported, device.DeviceNumber, model_of(device).c_str()), MORIX_TOOL_UNSUPPORTED};
}

// Tests run from cheapest to most specific: null first, because the others read the device, then
// virtual ports, then the chip type. Each refusal comes back as a text with its code, and only a
// device that passes all of them reaches the transfer.
Said port_dump(SDMDevice* device, std::uint32_t kind, const char* output) {
    if (device == nullptr) return {morix::kNoAdaptersText, MORIX_DUMP_FAILED};
    if (isVirtualPortHBA(device) != 0)
        return {"Ignored virtual HBA (" + std::string(morix::colon_wwn(device->DevicePortProperty.WWN).data()) + ")!",
                MORIX_TOOL_VIRTUAL_PORT};
    const CoreYdqType chip = CoreGetYDQType(device);
    if (chip <= kLastChipWithoutDump) return not_supported(*device);
    // Left out in XML mode, where a plain line would stand outside the report.
    if (bXmlOutPut == 0) zefxPrint("%s\n", kPleaseWait);
    const std::uint32_t result = GetAdapterFirmwareDump(device, kind, output);
    return say(outcome_of(kPortOutcomes, result), is_mini_port_dump(chip), *device, output);
}

// Every physical port of the device's adapter (the same serial number),
// into the same file; each port's text at once.
int dump_all(SDMDevice& device, std::uint32_t kind, const char* output) {
    const CoreYdqType chip = CoreGetYDQType(&device);
    if (chip <= kLastChipWithoutDump) {
        // The refusal is reported before the XML header is emitted, because report() produces a
        // complete report of its own and must not be nested in another.
        const Said refused = not_supported(device);
        report(refused);
        return refused.code;
    }
    const bool xml = bXmlOutPut != 0;
    if (xml)
        XML_EmitMainHeader();
    else
        zefxPrint("%s\n", kPleaseWait);
    // Taken once from the selected device and compared as text with every listed port. The
    // selected port gets no special treatment: it is dumped when the walk reaches it in the list.
    const std::string serial = morix::adapter_serial_text(device);
    // No port handled is no dump saved.
    int code = MORIX_DUMP_FAILED;
    for (SDMDevice* port = GetMyDeviceList()->Head; port != nullptr; port = port->Next) {
        if (isVirtualPortHBA(port) != 0 || morix::adapter_serial_text(*port) != serial) continue;
        // Goes through the exported function, so each port gets its own logging and error
        // translation, and one port's failure does not stop the loop. Because the file is opened
        // for appending, the ports' dumps follow one another in list order.
        const std::uint32_t result = GetAdapterFirmwareDump(port, kind, output);
        const Said said = say(outcome_of(kAdapterOutcomes, result), is_mini_adapter_dump(chip), *port, output);
        if (xml)
            XML_EmitStatusMessage(said.code == 0 ? kXmlSuccess : kXmlFailure, said.text.c_str(), 0, 0, 0);
        else
            zefxPrint("%s\n", said.text.c_str());
        code = said.code;
    }
    if (xml) XML_EmitMainFooter();
    return code;
}

}  // namespace

extern "C" {

uint32_t GetAdapterFirmwareDump(SDMDevice* device, uint32_t kind, const char* outputFile) {
    TUVOLogMessage(kDebug, "GetAdapterFirmwareDump: Enter...");
    std::uint32_t status = MORIX_TOOL_ADAPTER_NOT_FOUND;
    // Null is answered here because transfer takes a reference. The lambda builds strings and
    // buffers that may throw, so it runs inside the boundary helper and not directly under the C
    // interface.
    if (device == nullptr)
        TUVOLogMessage(kDebug, "GetAdapterFirmwareDump: %s", morix::kAdapterNotFoundText);
    else
        status = morix::at_c_boundary<morix::SdOutcomes>([&] { return transfer(*device, kind, outputFile); });
    TUVOLogMessage(kDebug, "GetAdapterFirmwareDump: return 0x%x", status);
    return status;
}

int GetAdapterPortFirmwareDump(SDMDevice* device, uint32_t kind, const char* outputFile) {
    TUVOLogMessage(kDebug, "GetAdapterPortFirmwareDump: Enter...");
    // A null device needs no test here, since port_dump answers it with a text. Reporting happens
    // inside the boundary too, as building the output may also throw.
    const int code = morix::at_c_boundary<morix::ToolIntOutcomes>([&] {
        const Said said = port_dump(device, kind, outputFile);
        report(said);
        return said.code;
    });
    TUVOLogMessage(kDebug, "GetAdapterPortFirmwareDump: returned %d", code);
    return code;
}

int GetAdapterPortFirmwareDumpRaw(SDMDevice* device, const char* outputFile) {
    // Fixes the kind to 0, the value for which the output file is opened in binary mode.
    return GetAdapterPortFirmwareDump(device, kRawDump, outputFile);
}

int GetAdapterFirmwareDumpAll(SDMDevice* device, uint32_t kind, const char* outputFile) {
    TUVOLogMessage(kDebug, "GetAdapterFirmwareDumpAll: Enter...");
    int code = MORIX_TOOL_ADAPTER_NOT_FOUND;
    // Handled before the boundary call because dump_all takes a reference. The code returned for a
    // null device differs from the one-port command, which gives MORIX_DUMP_FAILED with the same
    // text.
    if (device == nullptr)
        report({morix::kNoAdaptersText, code});
    else
        code = morix::at_c_boundary<morix::ToolIntOutcomes>([&] { return dump_all(*device, kind, outputFile); });
    TUVOLogMessage(kDebug, "GetAdapterFirmwareDumpAll: returned %d", code);
    return code;
}

// Sends no request to the adapter and ignores its argument; it only reports a fixed text, marked
// as a failure in XML mode.
int ForceAdapterFirmwareDump(SDMDevice* /*device*/) {
    constexpr char kNotAvailable[] = "Selected functionality is not available with this version.";
    morix::xml::status_or_line(kXmlFailure, kNotAvailable);
    return 0;
}

}  // extern "C"
