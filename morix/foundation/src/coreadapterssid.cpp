// The adapter properties file's subsystem-id list, plain and enciphered.
#include "morix/coreadapterssid.h"

#include "morix/blowfish.h"
#include "morix/corelog.h"
#include "coreutil_internal.h"
#include "morix_boundary.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A row has five required columns and two optional flags. Splitting stops after the seventh field,
// so "a,b,c,d,e,f,g,h" gives a to g and drops h.
constexpr std::size_t kMaxFields = 7;
// Commas past the first 255 characters of a line are not counted.
constexpr std::size_t kCommaScanLimit = 255;
// Four commas are the least that can separate the five required columns.
constexpr std::size_t kMinCommas = 4;
constexpr const char* kAbsentFlag = "FALSE";

// N is deduced from the array, so passing a plain pointer does not compile. The target is cleared
// first and at most N - 1 characters are copied, which leaves it terminated even when longer text
// is cut short; null text leaves it empty.
template <std::size_t N>
void copy_field(char (&target)[N], const char* text) {
    std::memset(target, 0, N);
    if (text != nullptr) std::strncpy(target, text, N - 1);
}

// Fields of a line cut at ','; runs of commas count as one cut, so no field
// is ever empty. The end-of-line characters stay in the last field.
std::vector<std::string> split_fields(std::string_view line) {
    // Fields are numbered by non-empty pieces, not by commas: ",,A,B,,C" gives A, B and C as
    // fields 0, 1 and 2.
    std::vector<std::string> fields;
    std::size_t pos = 0;
    while (fields.size() < kMaxFields && pos < line.size()) {
        const std::size_t start = line.find_first_not_of(',', pos);
        // Only commas are left on the line, so there is no further field.
        if (start == std::string_view::npos) break;
        std::size_t end = line.find(',', start);
        if (end == std::string_view::npos) end = line.size();
        fields.emplace_back(line.substr(start, end - start));
        pos = end;
    }
    return fields;
}

// The pointer belongs to the string inside the vector and is valid only while that vector lives
// unchanged. Null tells fill_entry that the column was absent.
const char* field_or_null(const std::vector<std::string>& fields, std::size_t i) {
    return i < fields.size() ? fields[i].c_str() : nullptr;
}

// Counts each comma, also within a run, whereas split_fields joins runs. "a,,,,b" therefore passes
// a four-comma test yet yields only two fields, which is why the caller checks both.
std::size_t count_commas(std::string_view line) {
    const std::string_view scanned = line.substr(0, std::min(line.size(), kCommaScanLimit));
    // Without a newline find gives npos, and substr then takes the whole scanned part.
    const std::string_view before_lf = scanned.substr(0, scanned.find('\n'));
    std::size_t n = 0;
    for (char c : before_lf) n += c == ',' ? 1 : 0;
    return n;
}

// Absent flags read "FALSE"; other absent fields stay empty.
void fill_entry(SubSystemIDEntry* e, const char* ssdid, const char* ssvid, const char* chip, const char* description,
                const char* supported, const char* flag1, const char* flag2) {
    copy_field(e->SSDID, ssdid);
    copy_field(e->SSVID, ssvid);
    copy_field(e->ChipName, chip);
    copy_field(e->Description, description);
    copy_field(e->Supported, supported);
    copy_field(e->Flag1, flag1 != nullptr ? flag1 : kAbsentFlag);
    copy_field(e->Flag2, flag2 != nullptr ? flag2 : kAbsentFlag);
}

// Returns at most SSID_MAX_LINE characters with the newline kept. A longer line arrives in several
// pieces over successive calls, and the caller treats each piece as a line of its own. False means
// end of file or a read error.
bool read_line(std::FILE* f, std::string& line) {
    char buffer[SSID_MAX_LINE + 1];
    if (std::fgets(buffer, sizeof buffer, f) == nullptr) return false;
    line.assign(buffer);
    return true;
}

// Four upper-case hex digits with leading zeros: 0x2A becomes "0x002A", six characters plus the
// terminator in a buffer of eight.
std::string id_text(uint16_t id) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", id);
    return text;
}

}  // namespace

extern "C" {

SubSystemIDEntry* CreateNewSubSystemID(void) {
    return static_cast<SubSystemIDEntry*>(CoreZMalloc(sizeof(SubSystemIDEntry)));
}

// Copies the texts into a new entry and links it at the tail, so the caller's strings need not
// outlive the call. The link of the new entry is not set here; the end of the list relies on
// CreateNewSubSystemID returning a zeroed block. On a null head pointer or failed allocation the
// list stays as it was.
SubSystemIDEntry* AddSubSystemToSubSystemList(SubSystemIDEntry** head, const char* ssdid, const char* ssvid,
                                              const char* chip, const char* description, const char* supported,
                                              const char* flag1, const char* flag2) {
    if (head == nullptr) return nullptr;
    SubSystemIDEntry* entry = CreateNewSubSystemID();
    if (entry == nullptr) return nullptr;
    fill_entry(entry, ssdid, ssvid, chip, description, supported, flag1, flag2);
    if (*head == nullptr) {
        *head = entry;
        return entry;
    }
    SubSystemIDEntry* last = *head;
    while (last->next != nullptr) last = last->next;
    last->next = entry;
    return entry;
}

// Ids are compared as text, so an entry matches only if it is spelled the way id_text spells it:
// "0x" and four upper-case digits. The first match wins, and the returned entry still belongs to
// the list.
SubSystemIDEntry* FindSubSystemInSubSystemList(SubSystemIDEntry* list, uint16_t ssdid, uint16_t ssvid) {
    return morix::at_c_boundary<morix::NullOutcomes<SubSystemIDEntry>>([&]() -> SubSystemIDEntry* {
        const std::string did = id_text(ssdid);
        const std::string vid = id_text(ssvid);
        for (SubSystemIDEntry* e = list; e != nullptr; e = e->next) {
            if (did == e->SSDID && vid == e->SSVID) {
                CoreLogMessage(MESSAGE_TYPE_DEBUG, "FindSubSystemInSubSystemList: Found SSVID: %s SSDID %s.", e->SSVID,
                               e->SSDID);
                return e;
            }
        }
        return nullptr;
    });
}

void PrintSubSystemIDList(const SubSystemIDEntry* list) {
    int i = 0;
    for (const SubSystemIDEntry* e = list; e != nullptr; e = e->next, ++i) {
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "\nEntry %d: %s %s %s %s %s %s", i, e->SSDID, e->SSVID, e->ChipName,
                       e->Description, e->Supported, e->Flag1);
    }
}

// Counts the blank leading entry of a list made by the two build functions too, so three accepted
// rows give 4.
int CountSubSystemID(const SubSystemIDEntry* list) {
    int n = 0;
    for (const SubSystemIDEntry* e = list; e != nullptr; e = e->next) ++n;
    return n;
}

void DeleteSubSystemIDList(SubSystemIDEntry** head) {
    if (head == nullptr) return;
    SubSystemIDEntry* e = *head;
    while (e != nullptr) {
        // The link must be read before the entry is freed.
        SubSystemIDEntry* next = e->next;
        CoreFree(e);
        e = next;
    }
    *head = nullptr;
}

SubSystemIDEntry* BuildSubSystemListFromFile(const char* path) {
    if (path == nullptr) return nullptr;
    return morix::at_c_boundary<morix::NullOutcomes<SubSystemIDEntry>>([&]() -> SubSystemIDEntry* {
        File file(std::fopen(path, "r"));
        if (!file) {
            CoreLogMessage(MESSAGE_TYPE_DEBUG,
                           "BuildSubSystemListFromFile: Cannot open the adapter properties file %s !", path);
            return nullptr;
        }
        // One full pass finds read errors before any entry is allocated. The loop ends at the
        // first short read, and ferror then tells an error from the end of the file. A directory,
        // for example, can be opened for reading on Linux but fails here.
        char piece[256];
        while (std::fread(piece, 1, sizeof piece, file.get()) == sizeof piece) {}
        if (std::ferror(file.get()) != 0) {
            CoreLogMessage(MESSAGE_TYPE_ERROR, "BuildSubSystemListFromFile: Failed to read the %s file!", path);
            return nullptr;
        }
        // Goes back to the start and clears the end-of-file state left by the pass above.
        std::rewind(file.get());
        // The list starts with a blank entry and rows are appended behind it. A file without
        // usable rows thus gives a list of one blank entry, while null means failure.
        SubSystemIDEntry* head = CreateNewSubSystemID();
        if (head == nullptr) return nullptr;
        std::string line;
        for (int number = 1; read_line(file.get(), line); ++number) {
            // Lines with too few commas, such as headings or blank lines, are passed over without
            // a log message.
            if (count_commas(line) < kMinCommas) continue;
            const std::vector<std::string> fields = split_fields(line);
            // Reached when runs of commas made the count above larger than the number of fields.
            if (fields.size() < 5) {
                CoreLogMessage(
                    MESSAGE_TYPE_DEBUG,
                    "BuildSubSystemListFromFile: Failed to build adapter subsystem list from file %s line %d!", path,
                    number);
                continue;
            }
            AddSubSystemToSubSystemList(&head, fields[0].c_str(), fields[1].c_str(), fields[2].c_str(),
                                        fields[3].c_str(), fields[4].c_str(), field_or_null(fields, 5),
                                        field_or_null(fields, 6));
        }
        return head;
    });
}

// Needs six fields, one more than the plain-file reader, so only the second flag may be absent. On
// success the entry is overwritten and its link cleared, so pass a detached entry: one inside a
// list would lose its successors. On failure the entry is untouched.
int PopulateSubSystemData(SubSystemIDEntry* entry, const char* line, int /*size*/) {
    if (entry == nullptr || line == nullptr) return 0;
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        const std::vector<std::string> fields = split_fields(line);
        if (fields.size() < 6) {
            CoreLogMessage(MESSAGE_TYPE_DEBUG, "PopulateSubSystemData: Failed to build adapter subsystem entry!");
            return 0;
        }
        fill_entry(entry, fields[0].c_str(), fields[1].c_str(), fields[2].c_str(), fields[3].c_str(), fields[4].c_str(),
                   fields[5].c_str(), field_or_null(fields, 6));
        entry->next = nullptr;
        return 1;
    });
}

SubSystemIDEntry* BuildSubSystemListFromEncryptedFile(const char* path, const uint8_t* key, int16_t keyLength) {
    if (path == nullptr) return nullptr;
    return morix::at_c_boundary<morix::NullOutcomes<SubSystemIDEntry>>([&]() -> SubSystemIDEntry* {
        File file(std::fopen(path, "rb"));
        if (!file) {
            CoreLogMessage(MESSAGE_TYPE_DEBUG,
                           "BuildSubSystemListFromEncryptedFile: Cannot open the adapter properties file %s !", path);
            return nullptr;
        }
        // A failed seek and a failed ftell both end up as a negative size, so one test covers
        // them.
        const long size = std::fseek(file.get(), 0, SEEK_END) == 0 ? std::ftell(file.get()) : -1;
        if (size < 0) {
            CoreLogMessage(MESSAGE_TYPE_DEBUG, "BuildSubSystemListFromEncryptedFile: Unable to seek end of file %s !",
                           path);
            return nullptr;
        }
        std::rewind(file.get());
        // Rounds up to whole 8-byte Blowfish blocks: 13 bytes give 20 / 8 * 8 = 16, and 16 stay
        // 16. The added tail of the buffer is zero.
        const std::size_t n = (static_cast<std::size_t>(size) + 7) / 8 * 8;
        std::vector<std::uint8_t> cipher(n, 0);
        if (std::fread(cipher.data(), 1, static_cast<std::size_t>(size), file.get()) !=
                static_cast<std::size_t>(size) ||
            std::ferror(file.get()) != 0) {
            CoreLogMessage(MESSAGE_TYPE_ERROR, "BuildSubSystemListFromEncryptedFile: Failed to read the %s file!",
                           path);
            return nullptr;
        }
        file.reset();

        // Deciphered in pieces so a file of any size is read whole.
        std::vector<std::uint8_t> plain(n + 1, 0);
        BLOWFISH_CTX ctx{};
        BlowfishInit(&ctx, key, keyLength);
        // A piece is a whole number of blocks, so no block is split between two calls.
        constexpr std::size_t kPiece = std::size_t{BLOWFISH_MAX_BLOCKS} * 8;
        for (std::size_t done = 0; done < n; done += kPiece) {
            // The last piece may be shorter but is still a multiple of 8, because n and done both
            // are.
            const std::size_t length = std::min(kPiece, n - done);
            BlowfishDecryptBuffer(&ctx, plain.data() + done, cipher.data() + done, static_cast<uint32_t>(length));
        }

        // The plain text is cut into lines in memory rather than through a
        // temporary file; bytes after a zero byte are padding.
        const std::string_view text(reinterpret_cast<const char*>(plain.data()),
                                    strnlen(reinterpret_cast<const char*>(plain.data()), n));
        SubSystemIDEntry* head = CreateNewSubSystemID();
        if (head == nullptr) return nullptr;
        bool accepted_any = false;
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t end = text.find('\n', pos);
            end = end == std::string_view::npos ? text.size() : end + 1;
            // An overlong line is cut at SSID_MAX_LINE and its rest is taken as the next line. The
            // end is past pos in either case, so the loop advances.
            end = std::min(end, pos + SSID_MAX_LINE);
            const std::string line(text.substr(pos, end - pos));
            pos = end;
            SubSystemIDEntry scratch{};
            if (PopulateSubSystemData(&scratch, line.c_str(), static_cast<int>(line.size())) == 0) {
                CoreLogMessage(MESSAGE_TYPE_DEBUG,
                               "BuildSubSystemListFromEncryptedFile: Error encountered when reading buffer!");
                // Until one line has been accepted, a bad line rejects the whole text and frees
                // the list, as when the text did not decipher into rows. Later bad lines are only
                // skipped.
                if (!accepted_any) {
                    DeleteSubSystemIDList(&head);
                    return nullptr;
                }
                continue;
            }
            accepted_any = true;
            // The scratch entry already holds "FALSE" for an absent second flag, and its texts are
            // copied again into the new entry.
            AddSubSystemToSubSystemList(&head, scratch.SSDID, scratch.SSVID, scratch.ChipName, scratch.Description,
                                        scratch.Supported, scratch.Flag1, scratch.Flag2);
        }
        return head;
    });
}

// Returns 0 when the path can be opened for reading and is not a directory, otherwise -1. The
// contents are not looked at.
int CoreCheckConfigFile(const char* path) {
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreCheckConfigFile: Enter...");
    int result = -1;
    if (path != nullptr) {
        File file(std::fopen(path, "rt"));
        struct stat st {};
        // The directory test is needed because opening a directory for reading can succeed. It
        // asks the open descriptor, so it describes the very file that was opened.
        if (file && ::fstat(fileno(file.get()), &st) == 0 && !S_ISDIR(st.st_mode)) result = 0;
    }
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreCheckConfigFile: Return %d", result);
    return result;
}

}  // extern "C"
