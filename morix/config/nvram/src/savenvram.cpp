// Saved NVRAM files: the port's definition file walked line by line, every
// field's value replaced by the one in the port's NVRAM image. The text is
// built in memory and replaces the saved file whole, so a save that fails
// halfway leaves an older file as it was.
#include "morix/savenvram.h"

#include "morix/adapterlist.h"
#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "morix/coreels.h"
#include "morix/regionaccess.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix/nvramcommit.h"
#include "nvrampack_internal.h"
#include "morix_boundary.h"
#include "morix/optionstate.h"
#include "morix/osd.h"
#include "morix/print.h"
#include "morix/sdmdevice.h"
#include "morix/tuvoprefs.h"
#include "utils_internal.h"
#include "xml_report_internal.h"

#include "fieldwalker.h"
#include "modeltext.h"
#include "field_text.h"

#include "bksdm/sd_flash.h"
#include "bksdm/sd_nvram.h"

#include "brenik/files.h"
#include "adapter_texts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>
#include <sys/stat.h>

namespace {

namespace mt = morix::tables;
using morix::inventory::format_message;

// Pairs an NVRAM image with a definition file and writes the result as text. The savers choose a
// definition, obtain an image and hand both to DumpNVRAMtoFile, where next_field supplies one
// field's prefix and width at a time and a bit cursor moves through the image in step. A field's
// place thus follows from the widths before it, and the order of definition lines matters. The
// batch savers compose a name per adapter and call the single ones. The line state is shared:
// BuildSuffixStringFromDefFile relies on the strFlag that BuildPreFixStringFromDefFile left.
constexpr uint32_t kOk = 0;
// The message switch in SaveSingleAdapterNVRAMToFile matches 1, 2, 7 and 15 as plain numbers, so
// these values and those cases have to change together.
constexpr uint32_t kCannotOpen = 1;
constexpr uint32_t kReadError = 2;
constexpr uint32_t kNotSupported = 7;
constexpr uint32_t kInvalidData = 15;
constexpr uint32_t kLayoutUnreadable = 36;
constexpr uint32_t kFactorySaveFailed = 82;
// Boards with this subsystem vendor have folders named by the device id alone; see FindNVRAMDir.
constexpr uint16_t kMakerVendorId = 0x1E6B;
constexpr std::size_t kPathSize = 260;
constexpr std::size_t kSerialSize = 64;

// `first` is looked for in the folder of the board, `fallback` in the default folder. The names
// can differ, so they are not interchangeable.
struct DefinitionFiles {
    const char* first;
    const char* fallback;
};

// Chips may share a board file and still need separate defaults: 8 and 9 both look for
// nvram_t8.dat first, but fall back to nvram_t8a.dat and nvram_t8b.dat. A chip without a case, 25
// and 27 among them, gets nvram_t25fc.dat for both.
DefinitionFiles definition_files(int chip) {
    switch (chip) {
    case 0: return {"nvram_t0.dat", "nvram_t0.dat"};
    case 1: return {"nvram_t1.dat", "nvram_t1.dat"};
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7: return {"nvram_t2.dat", "nvram_t2.dat"};
    case 8:
    case 10: return {"nvram_t8.dat", "nvram_t8a.dat"};
    case 9:
    case 11: return {"nvram_t8.dat", "nvram_t8b.dat"};
    case 13: return {"nvram_t8.dat", "nvram_t13.dat"};
    case 12: return {"nvram_t12.dat", "nvram_t12.dat"};
    case 15: return {"nvram_t12.dat", "nvram_t15.dat"};
    case 17: return {"nvram_t12.dat", "nvram_t17.dat"};
    case 21: return {"nvram_t21fe.dat", "nvram_t21fe.dat"};
    case 24: return {"nvram_t24fc.dat", "nvram_t24fc.dat"};
    case 26: return {"nvram_t26fe.dat", "nvram_t26fe.dat"};
    default: return {"nvram_t25fc.dat", "nvram_t25fc.dat"};
    }
}

// lstat judges a link itself and not its target, so a link counts as not regular. A path that does
// not exist gives false, which lets a new file be created.
bool not_a_regular_file(const char* path) {
    struct stat existing {};
    return ::lstat(path, &existing) == 0 && !S_ISREG(existing.st_mode);
}

// Only blanks and tabs come before a comment's ';', as the tokenizer sees
// it: a line that starts "\r;" is typed as a field by the packers, so it
// must be saved as one.
bool is_comment_or_empty(const std::string& line) {
    std::size_t first = 0;
    while (first < line.size() && (line[first] == ' ' || line[first] == '\t')) ++first;
    // A line of nothing but "\r\n" is not empty by this test, because '\r' is not among the
    // skipped characters.
    return first == line.size() || line[first] == '\n' || line[first] == STR_COMMENT;
}

// One field line of the definition file, ready for its value.
struct FieldLine {
    std::string prefix;  // the line up to its first '=', and a blank
    bool character = false;
    // The field's width is 8 * bytes + bits. Character fields have whole bytes and leave bits at
    // 0.
    int32_t bytes = 0;
    int32_t bits = 0;
};

enum class PrefixRead { field, end, failed };

// Reads definition lines up to the next field line, copying the others to
// `out`; `failure` takes the status when the walk must stop.
PrefixRead next_field(std::FILE* definition, std::string& out, FieldLine& field, uint16_t ssdid, uint16_t ssvid,
                      int skipIdCheck, uint32_t& failure, unsigned& number) {
    // The parse functions and this walk share one line state. Each call overwrites the text and
    // flag in it, so nothing may be kept there between fields.
    auto& state = morix::nvram::writer_line_state();
    for (;;) {
        std::string read;
        const mt::LineRead got = mt::read_line(definition, read);
        if (got == mt::LineRead::end) return PrefixRead::end;
        // Counted before the status is looked at, so that a refusal names the line that could not
        // be read; the end of the file is not counted.
        ++number;
        if (got != mt::LineRead::line) {
            failure = mt::refuse_unread_line(got, "BuildPrefixStringFromFile", nullptr, number);
            return PrefixRead::failed;
        }
        // A line copied to the saved file goes whole, bytes after a NUL and
        // its line end included, so that the next line stays a line of its
        // own; the field functions see it up to the NUL, as the packers do.
        const std::string whole = read;
        // From here on `read` is just the part the field functions see, while `whole` stays ready
        // for copying.
        read.resize(std::strlen(read.c_str()));
        state.currBuildStr = read;
        const int index = parseDataType(state.currBuildStr.data());
        // The parser gets the writable buffer, so the string's length is brought back in line with
        // the first NUL before the text is measured or cut.
        state.currBuildStr.resize(std::strlen(state.currBuildStr.c_str()));
        const std::string& text = state.currBuildStr;
        // Takes no line, so it has to follow the parseDataType call for this one.
        const uint16_t type = getDataType();
        if (is_comment_or_empty(text)) {
            // Without its indentation.
            const std::size_t first = whole.find_first_not_of(" \t");
            // A line such as "  ;note" is copied as ";note". A line of blanks without a line end
            // has no first character to copy and adds nothing.
            if (first != std::string::npos) out.append(whole, first, std::string::npos);
            continue;
        }
        if ((type & TYPE_UNKNOWN) != 0 || (type & (TYPE_CHAR | TYPE_NUM)) == 0) {
            // Neither a comment nor a field: kept as the definition has it.
            out += whole;
            continue;
        }
        const int eq = indexOf(text.c_str(), STR_DATA_START, 0);
        // Turns a broken field line into the status and a report with its line number. The walk
        // stops there: skipping the field would shift every later one to a wrong place in the
        // image.
        auto refuse = [&](const char* reason) {
            failure = mt::refuse(kInvalidData, "BuildPrefixStringFromFile", nullptr, number, reason);
            return PrefixRead::failed;
        };
        if (eq < 0) return refuse("field line without an equals sign");
        // Cleared so that nothing of the field before it remains, such as `bits` when a character
        // field follows a numeric one.
        field = FieldLine{};
        if ((type & TYPE_CHAR) != 0) {
            state.strFlag = 1;
            field.character = true;
            // The upper limit leaves a negative size as it is, so the test below still catches it.
            field.bytes = std::min<int32_t>(getDataCharSize(text.c_str(), index), NVRAM_MAX_CHAR_FIELD);
            if (field.bytes < 0) return refuse("character field without a size");
        } else {
            state.strFlag = 0;
            // Searched from `index`, where the range starts, so a sign earlier in the line, in the
            // field's name for instance, is not taken for the separator.
            const int minus = indexOf(text.c_str(), DATA_FLAG_NUM, index);
            if (minus < 0) return refuse("field without a range");
            int from = minus + 1;
            while (text[from] == ' ' || text[from] == '\t') ++from;
            const unsigned long minimum = std::strtoul(text.c_str() + index, nullptr, 10);
            const unsigned long maximum = std::strtoul(text.c_str() + from, nullptr, 10);
            // Equal bounds are refused too. A range of 0-255 yields 0 and 255, since strtoul stops
            // at the first character that is no digit.
            if (minimum >= maximum) return refuse("minimum not below the maximum");
            const int width = getDataNumSize(text.c_str(), index);
            if (getDataNumBufSize(text.c_str(), width, 0, 0) == 0xFFFFFFFFu) return refuse("field without a value");
            // The ids tie a definition to one board. The callers skip this for a definition from
            // the default folder, which serves many boards and need not carry this one's ids.
            if (skipIdCheck == 0 && (type & (TYPE_VENDOR_ID | TYPE_DEVICE_ID)) != 0) {
                const mt::SlotState& value = mt::state_of(mt::Slot::nvram);
                const uint16_t id = mt::le16_of(value.value, value.value_size);
                if ((type & TYPE_VENDOR_ID) != 0 && id != ssvid) return refuse("subsystem vendor id differs");
                if ((type & TYPE_DEVICE_ID) != 0 && id != ssdid) return refuse("subsystem device id differs");
            }
            // The width is in bits: 16 becomes 2 bytes and 0 bits, 12 becomes 1 byte and 4 bits.
            field.bytes = width / 8;
            field.bits = width % 8;
        }
        // Everything behind the first '=' is dropped, which removes the definition's own value:
        // "NAME=5" leaves "NAME= " for the port's value to follow.
        field.prefix.assign(text, 0, static_cast<std::size_t>(eq) + 1);
        field.prefix.push_back(' ');
        state.currBuildStr = field.prefix;
        return PrefixRead::field;
    }
}

// Keeps the field's width, so the text between the quotes is as long as the field. A leading zero
// byte makes it all blanks; otherwise each byte below 0x20 becomes one blank, so 41 42 00 00 gives
// "AB" and two blanks. The caller must have checked that `size` bytes are there.
void append_character_value(std::string& out, const uint8_t* bytes, int32_t size) {
    out.push_back('"');
    if (size > 0 && bytes[0] == 0) {
        out.append(static_cast<std::size_t>(size), ' ');
    } else {
        for (int32_t i = 0; i < size; ++i) out.push_back(bytes[i] < 0x20 ? ' ' : static_cast<char>(bytes[i]));
    }
    out.push_back('"');
}

// The definition file's name: its last component.
std::string last_component(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

void report(bool failed, const std::string& message) {
    if (bXmlOutPut != 0) {
        // The XML status carries the text for a failure only; on success the message is dropped.
        XML_EmitStatusMessage(failed ? 1 : 0, failed ? message.c_str() : nullptr, 0, 1, 1);
        return;
    }
    zefxPrint("%s\n", message.c_str());
}

// The admitted pairs are 3 with chip 21 or 24, 7 with 25 and 9 with 27; any other combination
// gives false.
bool family_admits(uint32_t family, int chip) {
    return (family == 3 && (chip == 21 || chip == 24)) || (family == 7 && chip == 25) || (family == 9 && chip == 27);
}

// "<prefix><last component of name>" in the folder of name (what an adapter
// reports in the prefix made fit for a file name), or false when the result
// is longer than a file name may be.
bool compose_name(const std::string& given, const std::string& prefix, std::string& composed) {
    // Both limits describe the same file name. If one changes without the other the build stops
    // here, before the savers could disagree on what is too long.
    static_assert(morix::flash::kLongestFileName == NVRAM_SAVED_NAME_MAX);
    std::optional<std::string> path = morix::flash::prefixed_file_name(given, prefix);
    if (path) {
        composed = std::move(*path);
        return true;
    }
    // The name refused, for the failure line.
    const std::string last = last_component(given);
    // Built as the accepted name would have been, so "/a/nv.txt" with prefix "3_" gives
    // "/a/3_nv.txt". It is meant for a message and not for opening.
    composed = given.substr(0, given.size() - last.size()) + prefix + last;
    return false;
}

// The older line readers' line counters: each reader counts the lines it
// has read, across calls, on its own thread.
thread_local unsigned prefix_reader_line = 0;
// Separate from the other counter because the two readers can be given different files. Nothing
// here resets either of them, so a second file read on the same thread continues the numbers of
// the first.
thread_local unsigned suffix_reader_line = 0;

// Reads on to the next line that is neither a comment nor empty, handing
// each skipped line to `skipped`; false at the end of the file or for a
// line that cannot be read.
template <typename OnSkipped>
bool next_content_line(std::FILE* file, unsigned& counter, const char* fn, std::string& line, OnSkipped skipped) {
    for (;;) {
        const mt::LineRead got = mt::read_line(file, line);
        // The end of the file and an unreadable line both give false; only the second is reported,
        // so a caller cannot tell them apart by the result.
        if (got == mt::LineRead::end) return false;
        ++counter;
        if (got != mt::LineRead::line) {
            mt::refuse_unread_line(got, fn, nullptr, counter);
            return false;
        }
        line.resize(std::strlen(line.c_str()));
        if (!is_comment_or_empty(line)) return true;
        // Passed as a modifiable string because the prefix reader strips the indentation in place.
        skipped(line);
    }
}

// Returns the readers' failure value, so that a bad line can be reported and refused in one
// statement.
uint32_t invalid_source_line(unsigned number) {
    zefxPrint("Error: Invalid source line number %u\n", number);
    return 0;
}

}  // namespace

extern "C" {

// Returns 0 when the board's own definition could be opened and 1 when the path names the default
// one. The default file is not tried here, so a missing one shows up when it is opened later.
// SaveNVRAMToFile uses the 1 to skip the id check. A null device gives an empty path and 0.
uint32_t FindNVRAMDir(const SDMDevice* device, char* path, uint32_t pathSize, uint16_t ssdid, uint16_t ssvid) {
    if (path == nullptr || pathSize == 0) return 0;
    if (device == nullptr) {
        path[0] = '\0';
        return 0;
    }
    const DefinitionFiles files = definition_files(CoreGetYDQType(device));
    // The longer form takes 10 characters and a NUL, which fits. Device 0x01a2 gives "x01a2" under
    // kMakerVendorId and "x1234x01a2" under vendor 0x1234.
    char folder[16];
    if (ssvid == kMakerVendorId)
        std::snprintf(folder, sizeof folder, "x%04x", ssdid);
    else
        std::snprintf(folder, sizeof folder, "x%04xx%04x", ssvid, ssdid);
    const char* installation = TUVOGetInstallationDir();
    std::snprintf(path, pathSize, "%s/%s/%s/%s", installation, "nvramdefs", folder, files.first);
    // Opening the file tests that it can be read, not merely that it is there; the handle is
    // closed again because the callers take a path.
    if (std::FILE* f = std::fopen(path, "re")) {
        std::fclose(f);
        return 0;
    }
    std::snprintf(path, pathSize, "%s/%s/%s/%s", installation, "nvramdefs", "default", files.fallback);
    return 1;
}

void initialize_NVRAMOffset(NVRAMOffset* cursor) {
    if (cursor != nullptr) *cursor = NVRAMOffset{0, 0};
}

void inc_NVRAMOffset(uint32_t bytes, uint32_t bits, NVRAMOffset* cursor) {
    if (cursor == nullptr) return;
    // Bits that fill a byte carry over. From byte 3, bit 6, a step of 1 byte and 5 bits gives 11
    // bits: the byte becomes 3 + 1 + 1 = 5 and the bit 3. The byte has to be updated first, as it
    // needs the old bitOffset.
    cursor->byteOffset += bytes + (cursor->bitOffset + bits) / 8;
    cursor->bitOffset = (cursor->bitOffset + bits) % 8;
}

// Gives the value of bit `i` counted from the cursor. No image length is passed, so the caller
// keeps the bit inside the image. Null arguments give 0, which looks the same as a clear bit, and
// any lsbFirst other than 1 counts as 0.
uint32_t RetrieveData(const uint8_t* image, const NVRAMOffset* cursor, uint32_t i, int lsbFirst) {
    if (image == nullptr || cursor == nullptr) return 0;
    const mt::Cursor at{static_cast<int32_t>(cursor->byteOffset), static_cast<int32_t>(cursor->bitOffset)};
    return static_cast<uint32_t>(mt::field_bit(image, at, static_cast<int32_t>(i), lsbFirst == 1 ? 1 : 0));
}

// Returns the leading decimal number and builds no mask: "16" gives 16. Text without a number
// gives 0, as null does.
uint32_t GetBitMask(const char* text) {
    return text == nullptr ? 0 : static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
}

uint32_t DumpNVRAMtoFile(const uint8_t* image, uint32_t imageSize, const char* definitionPath, const char* savedPath,
                         uint16_t ssdid, uint16_t ssvid, int skipIdCheck) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (definitionPath == nullptr || savedPath == nullptr || image == nullptr) return kCannotOpen;
        mt::File definition(std::fopen(definitionPath, "re"));
        if (!definition) {
            zefxPrint("Unable to open file '%s' for reading!\n", definitionPath);
            return kCannotOpen;
        }
        // Tested before the definition is walked, so an unusable target is refused without
        // building the text.
        if (not_a_regular_file(savedPath) || std::strlen(last_component(savedPath).c_str()) > NVRAM_SAVED_NAME_MAX) {
            zefxPrint("Unable to open file '%s' for writing!\n", savedPath);
            return kCannotOpen;
        }
        std::string out;
        mt::Cursor cursor{0, 0};
        unsigned number = 0;
        for (;;) {
            FieldLine field;
            uint32_t failure = kOk;
            const PrefixRead got = next_field(definition.get(), out, field, ssdid, ssvid, skipIdCheck, failure, number);
            if (got == PrefixRead::end) break;
            // A read error keeps its own code, and every other stop of the walk is returned as
            // invalid data.
            if (got == PrefixRead::failed) return failure == kReadError ? kReadError : kInvalidData;
            // Must come before either kind of value is read, as neither read below checks the
            // image's end. A field that ends exactly at imageSize is accepted.
            if (mt::field_end(cursor, field.bytes, field.bits) > imageSize)
                return mt::refuse(kInvalidData, "DumpNVRAMtoFile", definitionPath, number, "field past the image");
            std::string line = field.prefix;
            // Text is taken from the cursor's whole byte and its bit part is not used, so a
            // definition has to place character fields on a byte boundary. Numbers may start at
            // any bit.
            if (field.character)
                append_character_value(line, image + cursor.byte, field.bytes);
            else
                line += std::to_string(mt::read_field(image, cursor, field.bytes, field.bits));
            // Field lines get this ending whatever the definition uses, because the prefix was cut
            // at '='. Copied lines keep the ending they had.
            line += "\r\n";
            out += line;
            // Moves by the same width that was just checked and read. After a 12-bit field at the
            // start the cursor stands at byte 1, bit 4.
            mt::advance(cursor, field.bytes, field.bits);
        }
        definition.reset();
        if (!brenik::files::write_atomic(savedPath, out, 0644)) {
            zefxPrint("Unable to open file '%s' for writing!\n", savedPath);
            return kCannotOpen;
        }
        return kOk;
    });
}

uint32_t SaveNVRAMToFile(SDMDevice* device, const char* savedPath) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        if (savedPath == nullptr) return kCannotOpen;
        const auto ids = morix::nvram::subsystem_ids(*device, device->DeviceCurrentNVRAM);
        uint16_t chip = 0;
        if (isAdapterSupported(device, &chip) == 0) return kNotSupported;
        const uint32_t size = GetNvramImageSize(device);
        // Copied before updateNvramBuffer is given the device, so the file shows the image as it
        // was when the save began, whatever that call does to the device's own copy.
        std::vector<uint8_t> copy(device->DeviceCurrentNVRAM, device->DeviceCurrentNVRAM + size);
        char definition[kPathSize];
        const uint32_t fallback = FindNVRAMDir(device, definition, sizeof definition, ids.device, ids.vendor);
        char serial[kSerialSize] = {};
        GetAdapterSerialNoFromAPIs(device, serial);
        // The packed image is thrown away and only the status counts. This is a trial run: a
        // definition that cannot be packed ends the save here, before the saved file is touched.
        std::vector<uint8_t> scratch(size, 0);
        const uint32_t checked =
            updateNvramBuffer(device, definition, serial, scratch.data(), size, 0, fallback != 0 ? 1 : 0);
        if (checked != kOk) return checked;
        if (bXmlOutPut == 0)
            zefxPrint("Saving current HBA Parameters of HBA %u to file %s...\n", device->DeviceNumber, savedPath);
        // The same fallback flag that went into the trial run turns the id check off here, so both
        // passes hold the definition to one rule.
        return DumpNVRAMtoFile(copy.data(), size, definition, savedPath, ids.device, ids.vendor, fallback != 0 ? 1 : 0);
    });
}

uint32_t SaveSingleAdapterNVRAMToFile(SDMDevice* device, const char* savedPath) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) {
            report(true, morix::kNoAdaptersText);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        if (isVirtualPortHBA(device) != 0) {
            report(true, format_message("Ignored virtual HBA (%s)!",
                                        morix::colon_wwn(device->DevicePortProperty.WWN).data()));
            return MORIX_TOOL_VIRTUAL_PORT;
        }
        const uint32_t status = SaveNVRAMToFile(device, savedPath);
        const unsigned instance = device->DeviceNumber;
        // The save refuses a null path with a code, and the messages below still need a text for
        // it.
        const char* path = savedPath != nullptr ? savedPath : "";
        const std::string model = morix::flash::update_model_text(*device);
        std::string message;
        // The codes come from SaveNVRAMToFile, which passes on those of updateNvramBuffer and
        // DumpNVRAMtoFile unchanged. A code without a case gets the general failure text, and the
        // code itself is returned either way.
        switch (status) {
        case 0: message = format_message("HBA Parameters saved successfully (HBA %u - %s).", instance, path); break;
        case 1: message = "Cannot open default/template file!"; break;
        case 2: message = "Error: File read error!"; break;
        case 5:
            message = format_message(
                "Unable to save current NVRAM of HBA %u (%s) to file. Please check the nvram "
                "template directory!",
                instance, model.c_str());
            break;
        case 6: message = "NVRAM file must be 256 or 512 bytes!"; break;
        case 7:
            message = format_message("Operation not supported or disabled with current HBA %u (%s)!", instance,
                                     model.c_str());
            break;
        case 15: message = format_message("Selected file has invalid data (%s)!", path); break;
        default:
            message = format_message("Unable to save current HBA Parameters of this HBA %u to %s!", instance, path);
            break;
        }
        report(status != 0, message);
        return status;
    });
}

uint32_t SaveAllHBAsNVRAMToFile(char* name) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (bXmlOutPut != 0) XML_EmitMainHeader();
        // Copied because `name` is overwritten for each adapter. Composing from the buffer itself
        // would pile the prefixes up, with the second file named after the first.
        const std::string given = name != nullptr ? std::string(name) : std::string();
        SDMDevice* first = GetMyDeviceList()->Head;
        if (first == nullptr || name == nullptr) {
            if (bXmlOutPut != 0) {
                XML_EmitStatusMessage(1, morix::kNoAdaptersText, 0, 0, 0);
                XML_EmitMainFooter();
            } else {
                zefxPrint("%s\n", morix::kNoAdaptersText);
            }
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        uint32_t status = kOk;
        for (SDMDevice* device = first; device != nullptr; device = device->Next) {
            char serial[kSerialSize] = {};
            GetAdapterSerialNoFromAPIs(device, serial);
            std::string composed;
            if (!compose_name(given,
                              std::to_string(device->DeviceNumber) + "_" + morix::flash::file_name_text(serial) + "_",
                              composed)) {
                status = kCannotOpen;
            } else {
                // Hands the name back to the caller as well, so the buffer must hold
                // NVRAM_SAVED_NAME_MAX + 1 bytes. After the loop it has the last name that was
                // accepted.
                std::snprintf(name, NVRAM_SAVED_NAME_MAX + 1, "%s", composed.c_str());
                status = SaveNVRAMToFile(device, name);
            }
            if (bXmlOutPut == 0) {
                // A failure prints `composed` and not `name`: when the name was refused, the
                // buffer still holds the given name or the previous adapter's.
                if (status == kOk)
                    zefxPrint("HBA Parameters saved successfully (HBA %u - %s).\n", device->DeviceNumber, name);
                else
                    zefxPrint("Unable to save current HBA Parameters of this HBA %u to %s!\n", device->DeviceNumber,
                              composed.c_str());
            }
            // In the menu each adapter's line waits for the user before the next one is saved.
            if (bMenu != 0) {
                zefxPrint("\n\t\tPress <Enter> to continue: ");
                GetEnterKeystroke();
            }
        }
        if (bXmlOutPut != 0) {
            if (status != kOk)
                XML_EmitStatusMessage(1, "Error", 0, 0, 0);
            else
                XML_EmitStatusMessage(0, nullptr, 0, 0, 0);
            XML_EmitMainFooter();
        }
        return status;
    });
}

uint32_t FABWERKSaveAdapterNVRAMToFile(SDMDevice* device, const char* savedPath, uint32_t nvramKind, uint32_t family) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) {
            zefxPrint("%s\n", morix::kAdapterNotFoundText);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        // Refused without a message, so the walk or the caller has to say something if the user
        // should know.
        if (isVirtualPortHBA(device) != 0 || !family_admits(family, CoreGetYDQType(device)))
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        if (savedPath == nullptr) return kCannotOpen;
        AdapterPCIProperty pci{};
        CoreGetAdapterPCIProperty(device, &pci);
        const uint32_t function = pci.PciFunctionNumber;
        const bool even_port = function == 0 || function == 2 || function == 6;
        // Two choices in one: the kind picks the pair and the PCI function picks the region within
        // it. Kind 1 on function 0 reads 0xAA and on function 1 reads 0xAC; for any other kind
        // these are 0x15 and 0x17.
        const uint32_t region = nvramKind == 1 ? (even_port ? 0xAAu : 0xACu) : (even_port ? 0x15u : 0x17u);
        const std::string model = morix::flash::update_model_text(*device);
        uint32_t size = 0;
        const uint32_t sized = GetOptionROMRegionSize(device, region, &size);
        if (sized == REGION_LAYOUT_UNREADABLE) {
            zefxPrint("Unable to get option rom flash layout of HBA instance %u (%s)!\n", device->DeviceNumber,
                      model.c_str());
            return kLayoutUnreadable;
        }
        // A region missing from the layout is no failure here: the size can then still be 0, and
        // the next step takes it from the adapter's image size.
        if (sized != kOk && sized != REGION_NOT_IN_LAYOUT) {
            zefxPrint("Unable to read the NVRAM of HBA instance %u (%s)!\n", device->DeviceNumber, model.c_str());
            return kFactorySaveFailed;
        }
        if (size == 0) size = GetNvramImageSize(device);
        std::vector<uint8_t> image;
        try {
            // At least SDM_NVRAM_SIZE bytes even when the region is smaller, because subsystem_ids
            // below gets the image without a length. The part that is not read stays zero.
            image.assign(std::max<uint32_t>(size, SDM_NVRAM_SIZE), 0);
        } catch (const std::bad_alloc&) {
            zefxPrint("Unable to allocate memory for temporary buffer!\n");
            return MORIX_TOOL_OUT_OF_MEMORY;
        }
        if (SDGetOptionRomEx(device->DeviceHandle, 0, image.data(), size, region) != 0) {
            zefxPrint("Unable to read the NVRAM of HBA instance %u (%s)!\n", device->DeviceNumber, model.c_str());
            return kFactorySaveFailed;
        }
        const auto ids = morix::nvram::subsystem_ids(*device, image.data());
        // The definition comes straight from the default folder, without the search for a board's
        // own file, which is why the last argument of the dump turns the id check off.
        const std::string definition = std::string(TUVOGetInstallationDir()) + "/nvramdefs/default/" +
                                       (nvramKind == 1 ? "nvram_t21fe.dat" : "nvram_t24fc.dat");
        if (bXmlOutPut == 0)
            zefxPrint("Saving current HBA Parameters of HBA %u to file %s...\n", device->DeviceNumber, savedPath);
        return DumpNVRAMtoFile(image.data(), size, definition.c_str(), savedPath, ids.device, ids.vendor, 1);
    });
}

uint32_t FABWERKSaveAllAdapterNVRAMToFiles(const char* name, uint32_t nvramKind, uint32_t family) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (GetMyDeviceList()->Head == nullptr) {
            zefxPrint("%s\n", morix::kNoAdaptersText);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        // Just family 3 has a walk over all adapters, and the chips tested below are the two that
        // family_admits pairs with it.
        if (family != 3 || name == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        // Stays the result when no port in the list qualifies.
        uint32_t status = MORIX_TOOL_ADAPTER_NOT_FOUND;
        bool failed = false;
        for (SDMDevice* device = GetMyDeviceList()->Head; device != nullptr; device = device->Next) {
            const int chip = CoreGetYDQType(device);
            if (isVirtualPortHBA(device) != 0 || (chip != 21 && chip != 24)) continue;
            std::string composed;
            const std::string prefix = morix::flash::file_name_text(morix::flash::update_model_text(*device)) + "_" +
                                       std::to_string(device->DeviceNumber) + "_";
            // Composed from the given name on every turn, which is not changed, so the prefixes do
            // not add up. A refused name counts as a failed save and the walk goes on.
            status = compose_name(name, prefix, composed)
                         ? FABWERKSaveAdapterNVRAMToFile(device, composed.c_str(), nvramKind, family)
                         : kCannotOpen;
            if (status != kOk) failed = true;
        }
        // One failure among several decides the result, even when later adapters were saved.
        return failed ? kFactorySaveFailed : status;
    });
}

// Writes the buffer to the file, reads the file back and returns what it holds in the same buffer.
// If the write, the read or the length check fails, the buffer keeps its content.
uint32_t NVRAMFileCheck(const SDMDevice* /*device*/, uint8_t* buffer, uint32_t size, const char* path) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (path == nullptr || (buffer == nullptr && size != 0)) return kCannotOpen;
        // Logs 16 bytes to a row in pairs, the last row shorter if need be: 01 02 03 04 comes out
        // as "0102 0304 ".
        for (uint32_t row = 0; row < size; row += 16) {
            std::string line;
            for (uint32_t i = row; i < std::min(size, row + 16); ++i) {
                line += format_message("%02x", buffer[i]);
                if ((i - row) % 2 == 1) line.push_back(' ');
            }
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "NVRAMFileCheck: %s", line.c_str());
        }
        if (not_a_regular_file(path) ||
            !brenik::files::write_atomic(path, std::span<const uint8_t>(buffer, size), 0644)) {
            zefxPrint("Unable to open file '%s' for writing!\n", path);
            return kCannotOpen;
        }
        const auto back = brenik::files::read_file(path);
        // A file of another length is refused before the copy, which fills exactly `size` bytes.
        if (!back || back->size() != size) {
            zefxPrint("Unable to open file '%s' for reading!\n", path);
            return kCannotOpen;
        }
        if (size != 0) std::memcpy(buffer, back->data(), size);
        return kOk;
    });
}

uint32_t BuildPreFixStringFromDefFile(FILE* definitionFile, FILE* savedFile, uint32_t* mask) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (definitionFile == nullptr || mask == nullptr) return 0;
        std::string line;
        // Comments and empty lines on the way are passed to the saved file without their
        // indentation, or dropped when there is no such file. These lines are written even if the
        // field line after them turns out to be invalid.
        const bool found = next_content_line(definitionFile, prefix_reader_line, "BuildPreFixStringFromDefFile", line,
                                             [&](std::string& skipped) {
                                                 if (savedFile == nullptr) return;
                                                 char* text = mt::strip_indent(skipped.data());
                                                 std::fputs(text, savedFile);
                                             });
        if (!found) return 0;
        auto& state = morix::nvram::writer_line_state();
        const std::size_t minus = line.find('-');
        const std::size_t quote = line.find('"');
        // A quote before the first '-', or with no '-' at all, marks a text field. The suffix
        // reader acts on this flag, so the two have to be called in turn for the same field.
        state.strFlag = quote != std::string::npos && (minus == std::string::npos || quote < minus) ? 1 : 0;
        // Taken from the first number after the '-'. It stays 0 when there is none or it has more
        // than nine digits, and 0 is refused below along with anything above 8.
        uint32_t count = 0;
        if (minus != std::string::npos) {
            const std::size_t digits = line.find_first_of("0123456789", minus + 1);
            // Nine digits at most, so that a long run cannot wrap to a small count.
            if (digits != std::string::npos && std::strspn(line.c_str() + digits, "0123456789") <= 9)
                count = GetBitMask(line.c_str() + digits);
        }
        if (count > 8) count = 0;
        const std::size_t eq = line.find(STR_DATA_START);
        if (count == 0 || eq == std::string::npos) return invalid_source_line(prefix_reader_line);
        char* text = mt::strip_indent(line.data());
        // The '=' is known to be there from the test above, so strchr finds it. It is searched
        // again because stripping the indentation can move the start of the text.
        const std::size_t cut = std::strchr(text, STR_DATA_START) - text;
        state.currBuildStr.assign(text, cut + 1);
        state.currBuildStr.push_back(' ');
        uint32_t built = 0;
        // One turn per bit: a count of 2 makes 16 turns and gives 0xFFFF. From 4 upwards all 32
        // bits are set and further turns change nothing, whereas a single shift by 32 or more
        // would be undefined.
        for (uint32_t i = 0; i < 8 * count; ++i) built = (built << 1) | 1u;
        *mask = built;
        return 1;
    });
}

uint32_t BuildSuffixStringFromDefFile(FILE* sourceFile, uint32_t* value) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (sourceFile == nullptr || value == nullptr) return 0;
        std::string line;
        // Skipped lines are dropped here. `*value` is written on success only, so a caller must
        // look at the result first.
        if (!next_content_line(sourceFile, suffix_reader_line, "BuildSuffixStringFromDefFile", line,
                               [](std::string&) {}))
            return 0;
        const std::size_t eq = line.find(STR_DATA_START);
        if (eq == std::string::npos) return invalid_source_line(suffix_reader_line);
        const std::string after = line.substr(eq + 1);
        // The flag belongs to the last field the prefix reader or next_field handled; this reader
        // does not work out the kind for itself.
        if (morix::nvram::writer_line_state().strFlag != 0) {
            const std::size_t open = after.find('"');
            const std::size_t close = open == std::string::npos ? open : after.find('"', open + 1);
            // Covers a missing opening quote as well, because `close` then takes over the
            // not-found value.
            if (close == std::string::npos) return invalid_source_line(suffix_reader_line);
            // The first character goes into the lowest byte: "AB" gives 0x4241. Characters after
            // the fourth are ignored, and an empty pair of quotes gives 0.
            uint32_t packed = 0;
            for (std::size_t i = 0; i < std::min<std::size_t>(close - open - 1, 4); ++i)
                packed |= static_cast<uint32_t>(static_cast<uint8_t>(after[open + 1 + i])) << (8 * i);
            *value = packed;
            return 1;
        }
        const std::size_t digits = after.find_first_not_of(" \t");
        // The first character after the blanks must be a digit, so a sign is refused, which
        // strtoul alone would accept. What follows the number does not matter: "12\r\n" gives 12.
        if (digits == std::string::npos || after[digits] < '0' || after[digits] > '9')
            return invalid_source_line(suffix_reader_line);
        *value = GetBitMask(after.c_str() + digits);
        return 1;
    });
}

}  // extern "C"
