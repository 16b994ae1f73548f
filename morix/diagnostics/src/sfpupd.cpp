// The Vitesse EDC chip behind one adapter model's transceiver: its firmware
// converted from Intel HEX into 68-byte download records, validated and
// written through the chip's boot loader; its version and status read.
// Everything goes over the port's two-wire bus with the FC library's
// transfers, which pass the option words to the driver unchanged.
#include "morix/sfpupd.h"
#include "sfpupd_internal.h"

#include "adapterviews_internal.h"
#include "coreutil_internal.h"
#include "field_text.h"
#include "log_file.h"
#include "morix/adaptersubsystemid.h"
#include "morix/bitutils.h"
#include "morix/corelog.h"
#include "morix/coreutil.h"
#include "morix/edcoptions.h"
#include "morix/logmessage.h"
#include "morix/multiport.h"
#include "morix/optionstate.h"
#include "morix/print.h"
#include "morix/sdmdevice.h"
#include "morix/supportedversion.h"
#include "morix/xml_report.h"
#include "morix_boundary.h"
#include "utils_internal.h"
#include "xml_report_internal.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_port.h"
#include "brenik/paths.h"
#include "adapter_texts.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using morix::diag::edc::kRecordSize;
using morix::diag::edc::Record;
using morix::inventory::format_message;

// ---- messages ------------------------------------------------------------------

constexpr const char* kApiUnsupportedText = "Selected option is unsupported with current libbksdm version!";
// The two strings are, in order, the port's colon-separated WWN and its model text, as
// port_refusal passes them.
constexpr const char* kNotSupportedText = "Option is unsupported with selected HBA (%s - %s)!";
constexpr const char* kVirtualPortText = "Option is not available with virtual port HBA (%s)!";
constexpr const char* kCannotOpenText = "Unable to open edc firmware image file (%s)!";
constexpr const char* kNoTemporaryFileText = "Unable to create temporary file (%s)!";
constexpr const char* kNotConvertedText = "Unable to convert file %s to Unix file format!";
constexpr const char* kInvalidRecordText = "File %s has invalid record!";
constexpr const char* kInvalidLineChecksumText = "File %s has invalid check sum!";
constexpr const char* kNoImageBufferText = "Failed to allocate memory for edc binary buffer!";
constexpr const char* kInvalidRecordSizeText = "Invalid record size %d!";
constexpr const char* kInvalidImageChecksumText = "Invalid check sum!";
constexpr const char* kUpdatingText = "HBA instance %u: Updating Vitesse edc firmware, please wait...";
constexpr const char* kStepFailedText = "HBA instance %u: Failed to update Vitesse edc firmware: error 0x%x (%s)";
constexpr const char* kRecordFailedText =
    "HBA instance %u: Failed to update Vitesse edc firmware (idx=%zu): error 0x%x (%s)";
constexpr const char* kStatusErrorsText = "Status error count is nonzero!";
constexpr const char* kUpdatedText = "HBA instance %u: EDC firmware updated successfully.";
constexpr const char* kQueryVersionText = "HBA instance %u: Querying Vitesse edc firmware version, please wait...";
constexpr const char* kVersionFailedText =
    "HBA instance %u: Failed to read Vitesse edc firmware version: error 0x%x (%s)";
constexpr const char* kVersionDoneText = "HBA instance %u: Read edc firmware version completed successfully.";
constexpr const char* kQueryStatusText = "HBA instance %u: Querying Vitesse edc firmware status, please wait...";
constexpr const char* kStatusFailedText =
    "HBA instance %u: Failed to read Vitesse edc firmware status: error 0x%x (%s)";
constexpr const char* kStatusNonzeroText = "Status error count is nonzero  %x (%x %x)!";
constexpr const char* kStatusText = "Status => %x (%x %x)";
constexpr const char* kOptionDisabledText = "Option is currently disabled!";
constexpr const char* kNotAllUpdatedText = "Unable to update edc firmware to all HBAs (%d of %u completed)!";

// ---- the download record and the HEX converter ------------------------------------

constexpr std::uint8_t kRecordMark = 0x06;
// Pads a record that ends before its 64 data bytes are in. The padding goes through put, so it
// counts in the record's checksum like real data.
constexpr std::uint8_t kFill = 0xFF;
// First byte of the checksummed range. The mark at index 0 stays outside it, both when a record is
// built and when validate_image sums it again.
constexpr std::size_t kBlockHighAt = 1;
constexpr std::size_t kChecksumAt = kRecordSize - 1;  // bytes 1-66 summed into 67
// A second line joins a record only when it continues the first's data.
constexpr int kLineSpan = 32;
// The two shifts split the load address, counted in 64-byte blocks, into a high and a low byte.
// Address 0xC040 is block 0x301: shifted by 14 it gives 0x03, shifted by 6 and cut to a byte it
// gives 0x01.
constexpr unsigned kBlockHighShift = 14;
constexpr unsigned kBlockLowShift = 6;

// ":" count(2) address(4) type(2) data(2n) checksum(2), then the line feed.
constexpr std::size_t kLineOverhead = 11;
// One colon, two count digits, four address digits and two type digits; the data digits start at
// this index.
constexpr std::size_t kHeadLength = 9;

// What the converter keeps between calls (and runs): the first load address
// of the record being built and the record's running checksum. Every record
// starts by setting both, so a run never sees the previous one's.
struct ConverterState {
    // An int, so that -1 differs from every 16-bit address and adding kLineSpan cannot wrap: a
    // record opened at 0xFFE0 would need a line at 0x10000 to go on, which no line can carry.
    int first_address = -1;
    // Wraps modulo 256 by design; the record's last byte is this low byte of the sum.
    std::uint8_t checksum = 0;
};
// One state for the whole process, without a lock. parse_line finds the open record's address and
// sum here while the caller holds its bytes and count, so two conversions must not be interleaved.
ConverterState g_converter;

// The module's firmware image slot: nothing stores an image there, the
// update allocates its own.
std::uint8_t* g_ptrFirmwareBuf = nullptr;

// Reads a fixed-width field, refusing signs, blanks and prefixes because each character must be a
// hex digit. An empty field gives 0. Callers pass two or four digits, so the value cannot
// overflow.
std::optional<unsigned> hex_number(std::string_view digits) {
    unsigned value = 0;
    for (const char c : digits) {
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return std::nullopt;
        // The digits sort before the letters in ASCII, so one comparison with '9' tells them apart
        // once isxdigit has passed. "1A" becomes 1 * 16 + 10 = 26.
        value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (std::tolower(c) - 'a' + 10));
    }
    return value;
}

// The three fields the line starts with.
struct LineHead {
    std::uint8_t count;
    std::uint16_t address;
    std::uint8_t type;
};

// Looks at the first nine characters and nothing behind them. read_line adds the checks of length
// and checksum digits; checkVitessEdcHexFile needs the address alone and calls this directly.
std::optional<LineHead> read_head(std::string_view line) {
    if (line.size() < kHeadLength || line[0] != ':') return std::nullopt;
    const auto count = hex_number(line.substr(1, 2));
    const auto address = hex_number(line.substr(3, 4));
    const auto type = hex_number(line.substr(7, 2));
    if (!count || !address || !type) return std::nullopt;
    return LineHead{static_cast<std::uint8_t>(*count), static_cast<std::uint16_t>(*address),
                    static_cast<std::uint8_t>(*type)};
}

// A whole line: its head, its data bytes and its checksum byte; none when
// its length, line feed or any digit is wrong.
struct HexLine {
    LineHead head;
    // Sized for the largest count a two-digit field can hold, so the loop that fills it needs no
    // bound of its own.
    std::array<std::uint8_t, 255> data;
    std::uint8_t checksum;
};

std::optional<HexLine> read_line(std::string_view line) {
    const auto head = read_head(line);
    if (!head) return std::nullopt;
    const std::size_t data_digits = 2u * head->count;
    // A line of 32 data bytes must be 11 + 64 + 1 = 76 characters long. A carriage return makes it
    // 77 and gets it refused, which is why build_image converts a copy without them. A last line
    // without its line feed is refused too.
    if (line.size() != kLineOverhead + data_digits + 1 || line.back() != '\n') return std::nullopt;
    HexLine parsed{*head, {}, 0};
    for (std::size_t i = 0; i < head->count; ++i) {
        // Data byte i sits at 9 + 2 * i; the length check above guarantees that these digits and
        // the two of the checksum are there.
        const auto byte = hex_number(line.substr(kHeadLength + 2 * i, 2));
        if (!byte) return std::nullopt;
        parsed.data[i] = static_cast<std::uint8_t>(*byte);
    }
    const auto checksum = hex_number(line.substr(kHeadLength + data_digits, 2));
    if (!checksum) return std::nullopt;
    parsed.checksum = static_cast<std::uint8_t>(*checksum);
    return parsed;
}

// Stores a byte and adds it to the running checksum in one step, so the two cannot drift apart. It
// does not check the index: callers keep count below kChecksumAt.
void put(Record record, std::uint32_t& count, std::uint8_t byte) {
    record[count++] = byte;
    g_converter.checksum = static_cast<std::uint8_t>(g_converter.checksum + byte);
}

// Puts the running checksum last: the record is finished.
void seal(Record record, std::uint32_t& count) {
    // Written directly and not through put, which would add the checksum to itself.
    record[kChecksumAt] = g_converter.checksum;
    // A count of kRecordSize is the sign of a finished record. convert_lines tests for it and sets
    // the count back to 0 before the next record.
    count = kRecordSize;
}

// Fills the open record up and closes it: the line that did not continue it
// opens the next one when converted again.
void close_by_gap(Record record, std::uint32_t& count) {
    while (count < kChecksumAt) put(record, count, kFill);
    // With one 32-byte line in the record the count was 1 + 2 + 32 = 35, so the loop above has put
    // 32 fill bytes at 35 to 66 before the checksum goes to 67.
    seal(record, count);
    g_converter.first_address = -1;
}

// Begins a record in the caller's buffer. The mark is stored without put to keep it out of the
// sum, and the count of 1 tells parse_line that the two block bytes come next.
void open_record(Record record, std::uint32_t& count, std::uint16_t address) {
    record[0] = kRecordMark;
    count = 1;
    // Clearing the sum here, and not when a record is sealed, also discards what a record left
    // open by an earlier run had added.
    g_converter.checksum = 0;
    g_converter.first_address = address;
}

// Reads the HEX lines of an open file one by one.
class LineReader {
public:
    // Borrows the stream: the caller opens and closes it and must keep it open while lines are
    // read.
    explicit LineReader(std::FILE* file) : file_(file) {}
    // A copy would free the same getline buffer a second time.
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;
    ~LineReader() { std::free(buffer_); }  // getline's own allocation

    // The view points into the reader's own buffer, which the next call overwrites or reallocates,
    // so a line has to be used up before the next one is asked for. The line feed stays in the
    // view, and read_line insists on it.
    std::optional<std::string_view> next() {
        const ssize_t n = ::getline(&buffer_, &capacity_, file_);
        // getline returns -1 at the end of the file and also on a read error; both end the lines
        // here.
        if (n < 0) return std::nullopt;
        return std::string_view(buffer_, static_cast<std::size_t>(n));
    }

private:
    std::FILE* file_;
    // Null with a capacity of 0 makes getline allocate the buffer itself and enlarge it as longer
    // lines come.
    char* buffer_ = nullptr;
    std::size_t capacity_ = 0;
};

// Converts every line of `file`; each finished record goes to `finished`
// with the repeat flag of the line that finished it. The first refused line
// ends the run with its status unless `skip_refused`.
std::uint32_t convert_lines(std::FILE* file, bool skip_refused,
                            const std::function<void(Record, bool)>& finished) {
    // One buffer serves all records of the run, and the callback receives a view of it. What the
    // callback wants to keep it must copy before it returns.
    std::array<std::uint8_t, kRecordSize> record{};
    std::uint32_t count = 0;
    LineReader lines(file);
    while (const auto line = lines.next()) {
        // Set here because parse_line leaves the flag alone when it refuses a malformed line.
        bool repeat = false;
        // A line that does not continue the open record closes it without storing its own data, so
        // it is parsed a second time. By then the count is 0, which rules out a gap, so the repeat
        // flag comes back false and the loop ends.
        do {
            const std::uint32_t status = morix::diag::edc::parse_line(*line, record, count, repeat);
            if (status != 0) {
                // In strict mode the status goes back before the finished callback is called, so a
                // record completed by the refused line is not handed over.
                if (!skip_refused) return status;
                // A refused line that finished nothing leaves the record as it was.
                if (count != kRecordSize) break;
            }
            if (count == kRecordSize) {
                finished(record, repeat);
                // Marks the buffer as empty; on a repeat the same line then opens the next record
                // in it.
                count = 0;
            }
        } while (repeat);
    }
    return 0;  // a record still open at the end is dropped
}

// ---- files ----------------------------------------------------------------------

using File = morix::logfile::FilePtr;

// Gives an empty handle when the file cannot be opened; the callers test for it and choose their
// own status.
File open_file(const std::string& path, const char* mode) { return File(std::fopen(path.c_str(), mode)); }

// The converted copy of the firmware file: a private file made from the
// template, removed on every path once it exists.
class TemporaryFile {
public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        // The descriptor is still held here when writer was not called or fdopen failed; otherwise
        // the stream has taken it over.
        if (fd_ >= 0) ::close(fd_);
        remove();
    }

    // Also used for the error text when creation fails, as there is no real name to show then.
    static std::string name_template() { return brenik::paths::resolve("/tmp") + "/fnXXXXXX"; }

    bool create() {
        // mkstemp replaces the six X characters in place, so it needs a writable string of its
        // own.
        std::string name = name_template();
        fd_ = ::mkstemp(name.data());
        if (fd_ < 0) return false;
        // Stored after success only, so a failed creation leaves the path empty and remove has
        // nothing to unlink.
        path_ = name;
        return true;
    }
    // The file as a stream for writing; the stream owns the descriptor.
    File writer() {
        File stream(::fdopen(fd_, "w"));
        // The stream's close now closes the descriptor. Without this reset the destructor would
        // close the same number again, which might belong to another file by then.
        if (stream) fd_ = -1;
        return stream;
    }
    void remove() {
        // Makes removal repeatable: build_image removes the file as soon as it is read, and the
        // destructor's later call finds the path empty.
        if (path_.empty()) return;
        ::unlink(path_.c_str());
        path_.clear();
    }
    const std::string& path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};

// ---- the image -----------------------------------------------------------------

struct Image {
    // Owns the records; length stays 0 until build_image has filled the buffer.
    morix::CoreBlock<std::uint8_t> buffer;
    std::size_t length = 0;
    // A view without ownership: it must not be used after the buffer is reset, and resetting the
    // buffer does not clear length.
    std::span<const std::uint8_t> bytes() const { return {buffer.get(), length}; }
};

// A status and what is said about it.
struct Outcome {
    std::uint32_t status = 0;
    // May be set on success as well. PortReport prints it in console mode for either result, but
    // passes it to the XML report for a failure only.
    std::string text;
};

// The text names the firmware file the user gave, not the temporary copy that was parsed.
// parse_line refuses a line for its checksum or its form, so two texts cover it.
std::string conversion_refusal(std::uint32_t status, const std::string& file_name) {
    return format_message(status == MORIX_EDC_BAD_CHECKSUM ? kInvalidLineChecksumText : kInvalidRecordText,
                          file_name.c_str());
}

// The firmware file copied without carriage returns into a temporary file,
// converted in one pass and the copy removed; the records then go into an
// image buffer of their length.
Outcome build_image(const std::string& file_name, Image& image) {
    // The steps depend on their order: the input is copied into the temporary file, that copy is
    // closed and read back as HEX lines, and the image is filled last. Each failure returns at
    // once, and the file handles and the TemporaryFile clean up after themselves.
    File input = open_file(file_name, "r");
    if (!input) return {MORIX_EDC_FILE_NOT_OPENED, format_message(kCannotOpenText, file_name.c_str())};
    TemporaryFile temporary;
    if (!temporary.create())
        return {MORIX_EDC_TEMP_FILE_FAILED,
                format_message(kNoTemporaryFileText, TemporaryFile::name_template().c_str())};
    File copy = temporary.writer();
    if (!copy) return {MORIX_EDC_FILE_NOT_OPENED, format_message(kCannotOpenText, temporary.path().c_str())};
    // Returns 0 for success; another value becomes the status of the whole build.
    int converted = ConvertDosFileToUnixFile(input.get(), copy.get(), 1);
    // A copy that does not reach the disk whole is no converted file either.
    if (std::fclose(copy.release()) != 0 && converted == 0) converted = 15;
    input.reset();
    if (converted != 0) return {static_cast<std::uint32_t>(converted), format_message(kNotConvertedText, file_name.c_str())};

    // Opened again by path, which works because the fclose above has already pushed the buffered
    // bytes into the file.
    File lines = open_file(temporary.path(), "r");
    if (!lines) return {MORIX_EDC_FILE_NOT_OPENED, format_message(kCannotOpenText, temporary.path().c_str())};
    std::vector<std::uint8_t> records;
    // Strict mode: one bad line makes the whole file unusable, since a skipped line would leave a
    // hole in the firmware.
    const std::uint32_t status = convert_lines(lines.get(), false, [&records](Record record, bool) {
        // The view is reused for the next record, so its 68 bytes are appended to the vector here.
        records.insert(records.end(), record.begin(), record.end());
    });
    lines.reset();
    // Done before the status is looked at, so the copy is gone however the conversion ended.
    temporary.remove();
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "UpdateAdapterEDCChipset: %zu bytes of records (status %u)", records.size(),
                   status);
    // Records collected before the refused line are dropped with the vector; the caller's image
    // has not been touched yet.
    if (status != 0) return {status, conversion_refusal(status, file_name)};

    image.buffer.reset(records.empty() ? nullptr : static_cast<std::uint8_t*>(CoreZMalloc(records.size())));
    if (!image.buffer) return {MORIX_TOOL_OUT_OF_MEMORY, kNoImageBufferText};
    std::copy(records.begin(), records.end(), image.buffer.get());
    // Set once the bytes are in place, so bytes() covers exactly the copied records, a multiple of
    // kRecordSize.
    image.length = records.size();
    return {};
}

// ---- the two-wire transfers ------------------------------------------------------

constexpr std::uint32_t kWaitMs = 100;

constexpr std::uint16_t kBootLoaderAddress = 0x7F;
constexpr std::uint16_t kBootLoaderOptions = 0xC001;
constexpr std::uint16_t kCommandOptions = 0x8001;
// Serves the record writes and the status reads alike, both at data address 0.
constexpr std::uint16_t kRecordOptions = 0x8000;
constexpr std::uint16_t kVersionOptions = 0xC000;
// The first byte decides between success and failure; the other two are only shown.
constexpr std::size_t kStatusLength = 3;

// A one-byte command of the download, and what its wait is for.
struct CommandStep {
    // Printed by the wait that follows the command, not by the write itself.
    const char* name;
    std::uint16_t data_address;
    std::uint16_t options;
    std::uint8_t byte;
};

// The boot loader started, the application's validators erased.
constexpr std::array<CommandStep, 4> kStartSteps{{
    {"boot loader sequence 1", kBootLoaderAddress, kBootLoaderOptions, 0xAA},
    {"boot loader sequence 2", kBootLoaderAddress, kBootLoaderOptions, 0x55},
    {"boot loader sequence 3", kBootLoaderAddress, kBootLoaderOptions, 0x12},
    {"erase the validators (invalidate mode)", 0x00, kCommandOptions, 0x03},
}};
// The new application validated and started.
constexpr std::array<CommandStep, 2> kFinishSteps{{
    {"validate the new application firmware", 0x00, kCommandOptions, 0x04},
    {"start the new application firmware", 0x00, kCommandOptions, 0x05},
}};

struct VersionRead {
    const char* label;
    std::uint16_t data_address;
};
// Read in this order; if B cannot be read, A is not tried.
constexpr std::array<VersionRead, 2> kVersionReads{{{"B", 0x37}, {"A", 0x01}}};

// Binds a port and a device address for a series of transfers. It keeps a reference to the device,
// which must outlive it.
class TwoWire {
public:
    TwoWire(const SDMDevice& device, std::uint16_t device_address) : device_(device), address_(device_address) {}

    // The span is writable even for a write, because both library calls take a non-const pointer
    // and share one function type. Callers therefore send from local arrays and not from the
    // constant image.
    SDStatusCode write(std::uint16_t data_address, std::uint16_t options, std::span<std::uint8_t> data) const {
        return transfer("write", SDWriteSFPData, data_address, options, data);
    }
    SDStatusCode read(std::uint16_t data_address, std::uint16_t options, std::span<std::uint8_t> data) const {
        return transfer("read", SDReadSFPData, data_address, options, data);
    }

private:
    using Call = SDStatusCode (*)(int, SD_UINT16, SD_UINT16, SD_PUINT8, SD_UINT32, SD_UINT16, SD_UINT16, SD_PUINT16);

    SDStatusCode transfer(const char* what, Call call, std::uint16_t data_address, std::uint16_t options,
                          std::span<std::uint8_t> data) const {
        SD_UINT16 exit_value = 0;
        const SDStatusCode status =
            call(device_.DeviceHandle, 0, address_, data.data(), static_cast<SD_UINT32>(data.size()), data_address,
                 options, &exit_value);
        // Logged for success and failure alike. This line names the data address and options,
        // which the message shown to the user leaves out.
        CoreLogMessage(MESSAGE_TYPE_DEBUG,
                       "EDC %s: HBA %u device 0x%x data address 0x%x options 0x%x length %zu: 0x%x (%s)", what,
                       device_.DeviceNumber, address_, data_address, options, data.size(), status,
                       SDGetErrorString(status));
        return status;
    }

    const SDMDevice& device_;
    std::uint16_t address_;
};

bool console_mode() { return bXmlOutPut == 0; }

// In XML mode the line is dropped, as loose text would spoil the report.
void console_line(const std::string& text) {
    if (console_mode()) zefxPrint("%s\n", text.c_str());
}

// Reads versions B and A, printing each in console mode; the failing
// read's status, or 0.
SDStatusCode read_versions(const TwoWire& bus) {
    // Used at the end of a download and by show_version. Each turns the returned status into its
    // own message.
    for (const VersionRead& v : kVersionReads) {
        std::array<std::uint8_t, 2> version{};
        const SDStatusCode status = bus.read(v.data_address, kVersionOptions, version);
        if (status != SD_ERR_NONE) return status;
        // Bytes 0x01 and 0x0A print as "01.0a". In XML mode the versions are still read, so a bus
        // error is noticed, but not printed.
        if (console_mode()) zefxPrint("Version -> %s: %02x.%02x\n", v.label, version[0], version[1]);
    }
    return SD_ERR_NONE;
}

// The download of a valid image: every step only after the ones before it
// succeeded; the first failure is recorded and ends it.
class Download {
public:
    // The image must have passed validate_image and stay allocated until run returns, since just a
    // view of it is kept.
    Download(const SDMDevice& device, std::uint16_t device_address, std::span<const std::uint8_t> image)
        : device_(device), bus_(device, device_address), image_(image) {}

    // The && chain and all_of both stop at the first false. The validators are erased before the
    // first record goes out, and the validate and start commands (0x04, 0x05) are reached only
    // after a zero error count. A run that stops in between has sent neither.
    bool run() {
        return std::ranges::all_of(kStartSteps, [this](const CommandStep& s) { return command(s); }) &&
               send_records() && status_clear() &&
               std::ranges::all_of(kFinishSteps, [this](const CommandStep& s) { return command(s); }) &&
               versions();
    }
    // Holds a text once run has returned false; after a success it is empty.
    const std::string& message() const { return message_; }

private:
    void wait(const char* what) const {
        if (console_mode()) zefxPrint("Wait %d ms for %s\n", static_cast<int>(kWaitMs), what);
        // The pause is taken in both output modes; only the line announcing it depends on the
        // mode.
        OSSMSleep(kWaitMs);
    }

    // Returns false in every case, so that a step can record its message and end the run in one
    // statement.
    bool failed(SDStatusCode status) {
        message_ = format_message(kStepFailedText, device_.DeviceNumber, status, SDGetErrorString(status));
        return false;
    }

    bool command(const CommandStep& step) {
        // The transfer needs writable memory and the steps are constants, hence the copy.
        std::array<std::uint8_t, 1> byte{step.byte};
        const SDStatusCode status = bus_.write(step.data_address, step.options, byte);
        if (status != SD_ERR_NONE) return failed(status);
        // Waits after a write that succeeded. The pause after the last command also separates
        // starting the new firmware from reading its versions.
        wait(step.name);
        return true;
    }

    // The progress lines share one line of standard output, ended once the
    // records are sent or one failed.
    bool send_records() {
        // The result is held until the line break is out, so the progress line is ended after a
        // failure too.
        const bool sent = send_each_record();
        if (console_mode()) {
            std::printf("\n");
            std::fflush(stdout);
        }
        return sent;
    }

    bool send_each_record() {
        // Offsets advance by whole records: an image of 136 bytes is sent from offsets 0 and 68.
        // With the pause after each record, an image of 100 records takes at least ten seconds.
        for (std::size_t offset = 0; offset + kRecordSize <= image_.size(); offset += kRecordSize) {
            std::array<std::uint8_t, kRecordSize> record{};
            std::copy_n(image_.begin() + static_cast<std::ptrdiff_t>(offset), kRecordSize, record.begin());
            if (console_mode()) {
                // The carriage return puts the cursor back at the line's start, so the next
                // progress text overwrites this one. Without a line feed the output has to be
                // flushed by hand.
                std::printf("%5zu: %hx %hx %x %x\r", offset, static_cast<unsigned short>(0), record[0],
                            static_cast<unsigned>(kRecordSize), static_cast<unsigned>(kRecordOptions));
                std::fflush(stdout);
            }
            const SDStatusCode status = bus_.write(0x00, kRecordOptions, record);
            if (status != SD_ERR_NONE) {
                // The index in this message is the byte offset into the image, not a record
                // number: a failure of the second record shows idx=68.
                message_ = format_message(kRecordFailedText, device_.DeviceNumber, offset, status,
                                          SDGetErrorString(status));
                return false;
            }
            wait("the record");
        }
        return true;
    }

    // Only the error count is judged: the chip counts the records it refused.
    bool status_clear() {
        std::array<std::uint8_t, kStatusLength> status_bytes{};
        // Has to come after the last record and before the validate command, which must not be
        // sent for an image the chip has partly refused.
        const SDStatusCode status = bus_.read(0x00, kRecordOptions, status_bytes);
        if (status != SD_ERR_NONE) return failed(status);
        console_line(format_message(kStatusText, status_bytes[0], status_bytes[1], status_bytes[2]));
        // The count itself is not in this message; in console mode the status line just printed
        // shows it.
        if (status_bytes[0] != 0) {
            message_ = kStatusErrorsText;
            return false;
        }
        return true;
    }

    bool versions() {
        const SDStatusCode status = read_versions(bus_);
        // A bus error here makes the whole update count as failed, although the records and the
        // start command went through.
        return status == SD_ERR_NONE || failed(status);
    }

    const SDMDevice& device_;
    TwoWire bus_;
    // Points into the Image of update_port, which frees its buffer after run.
    std::span<const std::uint8_t> image_;
    std::string message_;
};

// ---- one port's report -------------------------------------------------------------

// A one-port operation's report: in XML mode the report started (unless all
// adapters are being processed) and the adapter element opened at once, and
// closed again with the outcome's status; in console mode the outcome's text.
class PortReport {
public:
    // Build it before the operation's checks, so that even a refusal lands inside an opened
    // adapter element. The device may be null here, because port_refusal tests it later.
    explicit PortReport(const SDMDevice* device) : device_(device) {
        if (console_mode()) return;
        // When all adapters are processed, all_ports has already written the main header, and a
        // second one must not follow.
        if (bAllHBA == 0) XML_EmitMainHeader();
        XML_EmitHBAHeader(device_);
    }
    PortReport(const PortReport&) = delete;
    PortReport& operator=(const PortReport&) = delete;

    // Call it once per report: no destructor closes the element if it is left out. It returns the
    // status unchanged, so the caller can pass it straight on.
    std::uint32_t finish(const Outcome& outcome) const {
        if (console_mode()) {
            if (!outcome.text.empty()) zefxPrint("%s\n", outcome.text.c_str());
            return outcome.status;
        }
        const bool failed = outcome.status != 0;
        // A success text such as "EDC firmware updated successfully" is for the console; the XML
        // status then carries no message.
        const char* message = failed && !outcome.text.empty() ? outcome.text.c_str() : nullptr;
        XML_EmitHBAFooter(device_);
        if (bAllHBA != 0)
            XML_EmitStatusMessageNoRebootOption(failed ? 1 : 0, message, 0, 0);
        else
            XML_EmitStatusMessage(failed ? 1 : 0, message, failed ? 0 : 1, 0, 1);
        return outcome.status;
    }

private:
    const SDMDevice* device_;
};

// The checks every one-port operation makes of the port.
std::optional<Outcome> port_refusal(const SDMDevice* device) {
    // Comes first because the other checks and texts read the device.
    if (device == nullptr) return Outcome{MORIX_TOOL_ADAPTER_NOT_FOUND, morix::kAdapterNotFoundText};
    const auto wwpn = morix::colon_wwn(device->DevicePortProperty.WWN);
    // Tested before the virtual port, so a port that fails both checks is reported as not
    // supported.
    if (isVitesseEDCUpdateSupported(device) == 0) {
        const std::string model = morix::view_model_text(*device);
        return Outcome{MORIX_EDC_NOT_SUPPORTED, format_message(kNotSupportedText, wwpn.data(), model.c_str())};
    }
    if (isVirtualPortHBA(device) != 0)
        return Outcome{MORIX_TOOL_VIRTUAL_PORT, format_message(kVirtualPortText, wwpn.data())};
    // No refusal: the caller may use the device from here on.
    return std::nullopt;
}

Outcome update_port(const SDMDevice* device, std::uint16_t device_address, const char* file_name) {
    // Tested before the port, so an unsupported library is reported whatever device was given.
    if (isSupportedLinuxSdmApi() == 0) return {MORIX_EDC_API_UNSUPPORTED, kApiUnsupportedText};
    if (auto refusal = port_refusal(device)) return *refusal;
    // A std::string cannot be built from a null pointer, so a null name is turned into an empty
    // one.
    const std::string file(file_name != nullptr ? file_name : "");
    Image image;
    if (Outcome built = build_image(file, image); built.status != 0) return built;
    // The last check before the chip is touched: the first download step starts the boot loader,
    // so a bad length or checksum has to be found here.
    switch (morix::diag::edc::validate_image(image.bytes())) {
    case 0: break;
    case MORIX_EDC_BAD_IMAGE_LENGTH:
        return {MORIX_EDC_BAD_IMAGE_LENGTH, format_message(kInvalidRecordSizeText, static_cast<int>(image.length))};
    default: return {MORIX_EDC_BAD_CHECKSUM, kInvalidImageChecksumText};
    }
    console_line(format_message(kUpdatingText, device->DeviceNumber));
    // Keeps views of the image and a reference to the device; the buffer may be released only
    // after run.
    Download download(*device, device_address, image.bytes());
    const bool done = download.run();
    image.buffer.reset();
    FreeEdcFirmwareBuffer();
    if (!done) return {MORIX_EDC_DOWNLOAD_FAILED, download.message()};
    return {0, format_message(kUpdatedText, device->DeviceNumber)};
}

Outcome show_version(const SDMDevice* device, std::uint16_t device_address) {
    if (auto refusal = port_refusal(device)) return *refusal;
    console_line(format_message(kQueryVersionText, device->DeviceNumber));
    // The bus object lives for this one statement, which is long enough as read_versions does not
    // keep it.
    const SDStatusCode status = read_versions(TwoWire(*device, device_address));
    if (status != SD_ERR_NONE)
        return {MORIX_EDC_VERSION_READ_FAILED,
                format_message(kVersionFailedText, device->DeviceNumber, status, SDGetErrorString(status))};
    return {0, format_message(kVersionDoneText, device->DeviceNumber)};
}

// Reads the status at most twice: a second time, 100 ms on, only when the
// first read counted errors.
constexpr int kStatusReads = 2;

Outcome show_status(const SDMDevice* device, std::uint16_t device_address) {
    if (auto refusal = port_refusal(device)) return *refusal;
    console_line(format_message(kQueryStatusText, device->DeviceNumber));
    const TwoWire bus(*device, device_address);
    // Declared outside the loop, so the bytes of the last read are still there for the verdict
    // below.
    std::array<std::uint8_t, kStatusLength> bytes{};
    for (int read = 0; read < kStatusReads; ++read) {
        const SDStatusCode status = bus.read(0x00, kRecordOptions, bytes);
        if (status != SD_ERR_NONE)
            return {MORIX_EDC_STATUS_READ_FAILED,
                    format_message(kStatusFailedText, device->DeviceNumber, status, SDGetErrorString(status))};
        // If the first read gives 2 and the second 0, the loop ends here and the result is a
        // success showing the second read's bytes.
        if (bytes[0] == 0) break;
        OSSMSleep(kWaitMs);
    }
    if (bytes[0] != 0)
        return {MORIX_EDC_STATUS_ERRORS, format_message(kStatusNonzeroText, bytes[0], bytes[1], bytes[2])};
    return {0, format_message(kStatusText, bytes[0], bytes[1], bytes[2])};
}

// ---- all ports ---------------------------------------------------------------------

enum class Walk { update, display };

// Ports for which CheckPortUpdateOption gives another choice are passed over by an update, though
// a display still visits them.
bool carries_board_update(const SDMDevice& device) {
    const std::uint32_t choice = CheckPortUpdateOption(&device, 0);
    return choice == FLASH_UPDATE_THIS_PORT || choice == FLASH_UPDATE_OWN_ODD_PORT;
}

// Leaves out virtual and FCoE ports for both walks. The update filter comes last and applies to
// updates alone, as a display writes nothing to the chip.
bool eligible(const SDMDevice& device, Walk walk) {
    if (isVirtualPortHBA(&device) != 0 || isFCOeHBA(&device) != 0) return false;
    if (isVitesseEDCUpdateSupported(&device) == 0) return false;
    return walk == Walk::display || carries_board_update(device);
}

// Runs `one_port` on every eligible port with the command line's EDC
// options. 0 when no counted port failed, else 34; 8 without any port.
std::uint32_t all_ports(Walk walk, const std::function<std::uint32_t(SDMDevice*, const EdcOptions&)>& one_port) {
    const SDMDeviceList* list = GetMyDeviceList();
    // Checked before the header is written, so the message about missing adapters does not end up
    // inside a started report.
    if (list == nullptr || list->Head == nullptr) {
        morix::xml::status_or_line(1, morix::kNoAdaptersText);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    // The one main header for the walk. It relies on bAllHBA being set, or each PortReport would
    // write another.
    if (!console_mode()) XML_EmitMainHeader();
    int completed = 0;
    bool failed = false;
    for (SDMDevice* device = list->Head; device != nullptr; device = device->Next) {
        if (!eligible(*device, walk)) continue;
        const EdcOptions* options = GetUserEdcInputs();
        if (options == nullptr) {
            if (console_mode())
                zefxPrint("%s\n", kOptionDisabledText);
            else
                XML_EmitStatusMessageNoRebootOption(1, kOptionDisabledText, 0, 0);
            // Missing options end the walk for the remaining ports too and make the result a
            // failure, even if earlier ports were completed.
            failed = true;
            break;
        }
        const std::uint32_t status = one_port(device, *options);
        // The one-port operation checks the port again. A port it refuses as virtual or
        // unsupported counts neither as completed nor as failed.
        if (status == MORIX_TOOL_VIRTUAL_PORT || status == MORIX_EDC_NOT_SUPPORTED) continue;
        if (status == 0)
            ++completed;
        else
            failed = true;
    }
    if (!console_mode()) {
        const std::string summary =
            walk == Walk::update ? format_message(kNotAllUpdatedText, completed, list->Count) : std::string();
        // Closes the report opened above, after a break as well. The summary is attached to a
        // failed update: with one port completed in a list of four it reads "(1 of 4 completed)",
        // as list->Count includes the ports that were passed over.
        XML_EmitStatusMessage(failed ? 1 : 0, failed && !summary.empty() ? summary.c_str() : nullptr, 1, 0, 1);
    }
    return failed ? MORIX_EDC_NOT_ALL_PORTS : 0;
}

// ---- the record dump ---------------------------------------------------------------

constexpr std::size_t kHeadBytes = 3;
// Half of a record's 64 data bytes, which is also the data of one full HEX line, so each printed
// row matches one such line.
constexpr std::size_t kHalfData = 32;
// Lines the second half up under the first: three head bytes of three characters each plus the
// three of "-> " make 12.
constexpr int kSecondHalfIndent = 12;

void dump_bytes(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t b : bytes) zefxDiagnosticsPrint("%02x ", b);
}

}  // namespace

namespace morix::diag::edc {

// Adds one line to the record that count describes: 0 means none is open, kRecordSize means one
// has just been finished. After a finished record the caller must set the count to 0 and, if
// repeat is set, pass the same line again.
std::uint32_t parse_line(std::string_view line, Record record, std::uint32_t& count, bool& repeat) {
    const auto parsed = read_line(line);
    // Returns before anything is changed, so record, count and repeat are as the caller left them.
    if (!parsed) return MORIX_EDC_MALFORMED_LINE;
    const LineHead& head = parsed->head;
    repeat = false;
    // A record opened at 0x1000 continues with a line at 0x1020, which brings the count from 35 to
    // 67 and completes it. A line at 0x1100 closes it with fill bytes instead. The end line
    // ":00000001FF" does the same, as its address is 0, and so the last partly filled record still
    // gets out.
    if (count != 0 && head.address != g_converter.first_address + kLineSpan) {
        close_by_gap(record, count);
        repeat = true;
    }
    // After a close by gap the count is 68, so this step, the block bytes and the storing of data
    // below are all passed over. The line is then just checked, and its data waits for the repeat.
    if (count == 0) open_record(record, count, head.address);
    // The count is 1 right after open_record. The second line of a record finds a higher count and
    // adds no block bytes.
    if (count == 1) {
        put(record, count, static_cast<std::uint8_t>(head.address >> kBlockHighShift));
        put(record, count, static_cast<std::uint8_t>(head.address >> kBlockLowShift));
    }
    // The line's own checksum, separate from the record's: all bytes of a sound line add up to 0
    // modulo 256. For ":0104000055A6" the sum is 01 + 04 + 00 + 00 + 55 = 5A, and 5A + A6 = 100.
    std::uint8_t line_sum = static_cast<std::uint8_t>(head.count + (head.address >> 8) + (head.address & 0xFF) +
                                                      head.type);
    for (std::size_t i = 0; i < head.count; ++i) {
        const std::uint8_t byte = parsed->data[i];
        line_sum = static_cast<std::uint8_t>(line_sum + byte);
        // Bytes beyond index 66 are not stored, which protects the checksum's place and the
        // buffer's end, but they still count in the line's sum.
        if (count < kChecksumAt) put(record, count, byte);
    }
    line_sum = static_cast<std::uint8_t>(line_sum + parsed->checksum);
    // Reached with exactly 64 data bytes stored. A record closed by a gap already stands at 68 and
    // is not sealed twice.
    if (count == kChecksumAt) seal(record, count);
    // Judged after the data went into the record, so here, unlike with a malformed line, the count
    // may have moved although the line is refused.
    if (line_sum != 0) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "parseline: Invalid checksum!\n");
        return MORIX_EDC_BAD_CHECKSUM;
    }
    return 0;
}

std::uint32_t validate_image(std::span<const std::uint8_t> image) {
    // The empty image needs its own test, since 0 is a multiple of the record size and the loop
    // below would accept it.
    if (image.empty() || image.size() % kRecordSize != 0) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "ValidateSFPBuffer: invalid image length %zu", image.size());
        return MORIX_EDC_BAD_IMAGE_LENGTH;
    }
    for (std::size_t offset = 0; offset < image.size(); offset += kRecordSize) {
        const auto record = image.subspan(offset, kRecordSize);
        std::uint8_t sum = 0;
        // Adds up bytes 1 to 66, the same range that put summed while the record was built; the
        // mark at index 0 is not looked at.
        for (const std::uint8_t b : record.subspan(kBlockHighAt, kChecksumAt - kBlockHighAt))
            sum = static_cast<std::uint8_t>(sum + b);
        // Stops at the first mismatch. The logged offset is that of the checksum byte, so a bad
        // second record shows 68 + 67 = 135.
        if (sum != record[kChecksumAt]) {
            TUVOLogMessage(MESSAGE_TYPE_ERROR, "ValidateSFPBuffer: invalid checksum at offset %zu",
                           offset + kChecksumAt);
            return MORIX_EDC_BAD_CHECKSUM;
        }
    }
    return 0;
}

// Puts the state back to no open record. The caller must also start again with a count of 0,
// because parse_line judges by that count whether a record is open.
void reset_converter() { g_converter = ConverterState{}; }

// Dumps and writes each finished record of a HEX file. Refused lines are skipped and do not change
// the result; 1 is returned for a missing input only.
int parsefile(std::FILE* out, std::FILE* in) {
    if (in == nullptr) return 1;
    convert_lines(in, true, [out](Record record, bool repeat) {
        display(record.data(), static_cast<std::uint32_t>(record.size()), repeat);
        // With a null output stream nothing is written and the run just prints the dump.
        writebin(out, record.data(), static_cast<std::uint32_t>(record.size()));
    });
    zefxDiagnosticsPrint("-\n");
    return 0;
}

void writebin(std::FILE* out, const std::uint8_t* record, std::uint32_t length) {
    if (out == nullptr || record == nullptr) return;
    // A short write is reported but not returned, so the conversion goes on with the next record.
    if (std::fwrite(record, 1, length, out) != length) zefxPrint("Failed to write record to file\n");
}

// Prints a record in two rows. The limits are clamped so that a shorter one can be shown too: 68
// bytes split at 3, 35 and 67, while 10 bytes split at 3, 10 and 10 and leave the second row
// empty.
void display(const std::uint8_t* record, std::uint32_t length, bool repeat) {
    if (record == nullptr) return;
    const std::span<const std::uint8_t> bytes(record, length);
    const std::size_t head = std::min<std::size_t>(kHeadBytes, bytes.size());
    const std::size_t data_end = std::min<std::size_t>(kChecksumAt, bytes.size());
    const std::size_t half_end = std::min(head + kHalfData, data_end);
    dump_bytes(bytes.first(head));
    zefxDiagnosticsPrint("-> ");
    dump_bytes(bytes.subspan(head, half_end - head));
    // The star marks a record that was closed because the next line did not continue it, so part
    // of it may be fill bytes.
    zefxDiagnosticsPrint("\n%*s%s", kSecondHalfIndent, "", repeat ? "* " : "");
    dump_bytes(bytes.subspan(half_end, data_end - half_end));
    // The checksum has a fixed place, so it is printed for a full-length record only.
    if (bytes.size() == kRecordSize) zefxDiagnosticsPrint("+= %02x", bytes[kChecksumAt]);
    zefxDiagnosticsPrint("\n");
}

}  // namespace morix::diag::edc

extern "C" {

// A quick look at the first line before an update. It returns 0 when nothing speaks against the
// file, which includes an empty file; the conversion does the full checks.
uint32_t checkVitessEdcHexFile(const char* path) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (path == nullptr) return MORIX_EDC_FILE_NOT_OPENED;
        const File file = open_file(path, "r");
        if (!file) return MORIX_EDC_FILE_NOT_OPENED;
        LineReader lines(file.get());
        const auto first = lines.next();
        if (!first) return 0;
        // A firmware image never starts at address 0; a first line that is
        // no record at all is left to the conversion to refuse.
        const auto head = read_head(*first);
        // Only the head is parsed, so the line's length and checksum play no part in this
        // decision.
        if (head && head->address == 0) {
            TUVOLogMessage(MESSAGE_TYPE_ERROR, "checkVitessEdcHexFile: Incorrect Vitesse edc firmware file!");
            return MORIX_EDC_WRONG_FIRMWARE_FILE;
        }
        return 0;
    });
}

// C form of parse_line with the same contract. The record buffer must hold kRecordSize bytes, and
// the line needs no terminating zero as its length is given.
uint32_t parseline(const char* line, size_t length, uint8_t* record, uint32_t* byteCount, int32_t* repeat) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (line == nullptr || record == nullptr || byteCount == nullptr || repeat == nullptr)
            return MORIX_EDC_MALFORMED_LINE;
        // A separate flag, written back after the call, so the caller's repeat becomes 0 for a
        // malformed line too.
        bool again = false;
        const uint32_t status = morix::diag::edc::parse_line(std::string_view(line, length),
                                                             Record(record, kRecordSize), *byteCount, again);
        *repeat = again ? 1 : 0;
        return status;
    });
}

uint32_t ValidateSFPBuffer(const uint8_t* image, uint32_t length) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        // A null image is treated as an empty one and gets the status for a bad length, whatever
        // length was passed.
        if (image == nullptr) return morix::diag::edc::validate_image({});
        return morix::diag::edc::validate_image({image, length});
    });
}

// The file size is only logged; the amount of data comes from reading the file.
uint32_t UpdateAdapterEDCChipset(SDMDevice* device, uint16_t deviceAddress, const char* fileName, uint32_t fileSize) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "UpdateAdapterEDCChipset: device 0x%x file %s (%u bytes)", deviceAddress,
                       fileName != nullptr ? fileName : "", fileSize);
        const PortReport report(device);
        // The operation runs first, then its outcome closes the report; the status comes back
        // unchanged.
        const uint32_t status = report.finish(update_port(device, deviceAddress, fileName));
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "UpdateAdapterEDCChipset: status %u", status);
        return status;
    });
}

uint32_t DisplayAdapterEDCChipsetVersion(SDMDevice* device, uint16_t deviceAddress) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DisplayAdapterEDCChipsetVersion: device 0x%x", deviceAddress);
        // Built before show_version runs, so the adapter element is already open when the port is
        // checked.
        const PortReport report(device);
        const uint32_t status = report.finish(show_version(device, deviceAddress));
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DisplayAdapterEDCChipsetVersion: status %u", status);
        return status;
    });
}

uint32_t DisplayAdapterEDCChipsetStatus(SDMDevice* device, uint16_t deviceAddress) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DisplayAdapterEDCChipsetStatus: device 0x%x", deviceAddress);
        const PortReport report(device);
        const uint32_t status = report.finish(show_status(device, deviceAddress));
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DisplayAdapterEDCChipsetStatus: status %u", status);
        return status;
    });
}

uint32_t UpdateEDCChipsetAllHBAs(void) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        return all_ports(Walk::update, [](SDMDevice* device, const EdcOptions& options) {
            // Never read past the field.
            const std::string file(morix::inventory::field_text(options.FileName));
            // Calls the exported one-port function, so each port writes its own report element
            // inside the one all_ports opened.
            return UpdateAdapterEDCChipset(device, options.DeviceAddress, file.c_str(), options.FileSize);
        });
    });
}

uint32_t DisplayEDCChipsetVersiontAllHBAs(void) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        // The display walk does not ask CheckPortUpdateOption, so it reaches supported ports an
        // update would pass over.
        return all_ports(Walk::display, [](SDMDevice* device, const EdcOptions& options) {
            return DisplayAdapterEDCChipsetVersion(device, options.DeviceAddress);
        });
    });
}

uint32_t DisplayEDCChipsetStatusAllHBAs(void) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        return all_ports(Walk::display, [](SDMDevice* device, const EdcOptions& options) {
            return DisplayAdapterEDCChipsetStatus(device, options.DeviceAddress);
        });
    });
}

uint8_t* GetEdcFirmwareBuffer(void) { return g_ptrFirmwareBuf; }

void FreeEdcFirmwareBuffer(void) {
    // Makes the call harmless while the slot is empty, as it is when update_port calls it.
    if (g_ptrFirmwareBuf == nullptr) return;
    CoreFree(g_ptrFirmwareBuf);
    // Without this a second call would free the same block again and GetEdcFirmwareBuffer would
    // return a dangling pointer.
    g_ptrFirmwareBuf = nullptr;
}

}  // extern "C"
