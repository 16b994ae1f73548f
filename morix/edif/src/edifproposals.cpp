// The ESP and IKE algorithm tables of the EDif configuration: checking a
// proposal text, selecting the algorithms it names and building a proposal
// text back from the selection.
#include "morix/edifproposals.h"

#include "coreutil_internal.h"
#include "field_text.h"

#include "morix/edifconfig.h"
#include "morix/edifdisplay.h"
#include "morix/logmessage.h"
#include "morix/utils.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace {

// One algorithm as the tables start: the accepted names are these, in this
// order.
struct AlgorithmRow {
    const char *name;
    const char *description;
    std::uint16_t key_bits;
};

// A row's position is what GetESPAlgorithmKeyIndex returns, and a count covers a prefix of the
// rows: with count 2, aes128gcm16 at index 2 is not found. Leaving a row out would give a null
// name, and the compile-time check below then fails.
constexpr std::array<AlgorithmRow, EDIF_ESP_ALGORITHM_COUNT> kEspRows{{
    {"aes128gmac", "Null encryption with 128 bit AES-GMAC", 128},
    {"aes256gmac", "Null encryption with 256 bit AES-GMAC ", 256},
    {"aes128gcm16", "128 bit AES-GCM with 128 bit ICV", 128},
    {"aes256gcm16", "256 bit AES-GCM with 128 bit ICV", 256},
}};

// Positions are independent of the ESP table: aes128gmac is index 0 there and 4 here. Reordering
// the rows changes the indexes callers get, the names a partial count reaches and the order in
// which build writes the names.
constexpr std::array<AlgorithmRow, EDIF_IKE_ALGORITHM_COUNT> kIkeRows{{
    {"aes128gcm16", "128 bit AES-GCM with 128 bit ICV", 128},
    {"aes256gcm16", "256 bit AES-GCM with 128 bit ICV", 256},
    {"aes256", "256 bit AES-CBC", 256},
    {"sha256", "SHA2_256_128 HMAC", 128},
    {"aes128gmac", "Null encryption with 128 bit AES-GMAC", 128},
    {"aes256gmac", "Null encryption with 256 bit AES-GMAC", 256},
    {"prfsha256", "SHA2_256 PRF", 256},
    {"prfaesxcbc", "AES XCBC PRF", 256},
    {"curve25519", "Modulus 256 bits", 256},
    {"modp4096", "Modulus 4096 bits", 256},
}};

// Names and descriptions keep their terminator inside the entry's fields.
template <std::size_t N>
constexpr bool fits_fields(const std::array<AlgorithmRow, N> &rows) {
    return std::all_of(rows.begin(), rows.end(), [](const AlgorithmRow &row) {
        return std::string_view(row.name).size() < sizeof EDifProposalEntry::algorithmName &&
               std::string_view(row.description).size() < sizeof EDifProposalEntry::description;
    });
}
// entry_of copies without a length check, at compile time and again from init, so an overlong row
// has to stop the build here.
static_assert(fits_fields(kEspRows) && fits_fields(kIkeRows));

constexpr EDifProposalEntry entry_of(const AlgorithmRow &row) {
    // Value initialisation zeroes the entry, which supplies the terminators std::copy does not
    // write and clears selected.
    EDifProposalEntry entry{};
    const std::string_view name = row.name;
    const std::string_view description = row.description;
    std::copy(name.begin(), name.end(), entry.algorithmName);
    std::copy(description.begin(), description.end(), entry.description);
    entry.keyBits = row.key_bits;
    return entry;
}

template <std::size_t N>
constexpr std::array<EDifProposalEntry, N> table_of(const std::array<AlgorithmRow, N> &rows) {
    std::array<EDifProposalEntry, N> table{};
    std::transform(rows.begin(), rows.end(), table.begin(), entry_of);
    return table;
}

// The process-wide tables, every flag clear at start.
constinit std::array<EDifProposalEntry, EDIF_ESP_ALGORITHM_COUNT> esp_proposal = table_of(kEspRows);
// constinit guarantees constant initialisation, so the table is ready before dynamic initialisers
// run. It is changed in place without a lock: callers on several threads have to take turns.
constinit std::array<EDifProposalEntry, EDIF_IKE_ALGORITHM_COUNT> ike_proposal = table_of(kIkeRows);

// What tells the two families apart.
struct Family {
    std::span<const AlgorithmRow> rows;
    // Must have as many entries as rows, since limit_of bounds both by the size of rows. A const
    // Family still lets set_flag and init write here, because the span's constness does not reach
    // its elements.
    std::span<EDifProposalEntry> table;
    const char *key;  // the configuration file's key of the proposal
    std::int32_t flag_not_found;
    const char *flag_setter;  // the setter's name in the debug log; null: it logs nothing
    const char *flag_getter;
};

// The null names silence set_flag and get_flag for ESP, including the set_flag calls made by
// select_names.
constexpr Family kEsp{kEspRows, esp_proposal, "esp_proposal", -1, nullptr, nullptr};
constexpr Family kIke{kIkeRows, ike_proposal, "ike_proposal", MORIX_EDIF_REFUSED, "SetIKEAlgorithmFlag",
                      "GetIKEAlgorithmFlag"};

constexpr std::int32_t kNotFound = -1;
constexpr std::int32_t kTooManyNames = -2;
// Room for the longest proposal text the checks take, and its terminator.
constexpr std::size_t kWorkSize = EDIF_PROPOSAL_TEXT_MAX + 1;
// Comma, dash and blank count the same, also mixed and repeated: "aes256, sha256" reads as two
// names.
constexpr const char *kSeparators = ",- ";

// How many of the family's entries an operation may look at.
std::size_t limit_of(const Family &family, std::int32_t count) {
    // Has to come before the cast: -1 turned into size_t would be a huge number, and the minimum
    // below would then allow the whole table.
    if (count <= 0) return 0;
    // A count beyond the table is cut to it, for example 100 to 4 for ESP, so callers can take
    // that many entries without a range check of their own.
    return std::min(static_cast<std::size_t>(count), family.rows.size());
}

bool same_name(const char *a, const char *b) { return striscmp(a, b) == 0; }

std::int32_t index_of(const Family &family, const char *name, std::int32_t count) {
    const std::size_t limit = limit_of(family, count);
    for (std::size_t i = 0; i < limit; ++i) {
        if (same_name(name, family.rows[i].name)) return static_cast<std::int32_t>(i);
    }
    return kNotFound;
}

// Folds the index into success or failure: sha256 at index 3 of the IKE rows gives 0, not 3.
std::int32_t validate(const Family &family, const char *name, std::int32_t count) {
    return index_of(family, name, count) == kNotFound ? kNotFound : 0;
}

// The first of the first count entries of that name; null when none.
EDifProposalEntry *entry_named(const Family &family, const char *name, std::int32_t count) {
    const auto entries = family.table.first(limit_of(family, count));
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const EDifProposalEntry &entry) { return same_name(name, entry.algorithmName); });
    return found == entries.end() ? nullptr : &*found;
}

std::int32_t set_flag(const Family &family, const char *name, std::int32_t flag, std::int32_t count) {
    EDifProposalEntry *entry = entry_named(family, name, count);
    const std::int32_t result = entry == nullptr ? family.flag_not_found : 0;
    // Just the low byte is kept: 257 is stored as 1 and 256 as 0, while the log line shows the
    // flag as passed. Values other than 1 are stored too, but selected_count and join_selected do
    // not take them as selected.
    if (entry != nullptr) entry->selected = static_cast<std::uint8_t>(flag & 0xFF);
    if (family.flag_setter != nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: name=%s flag=%d return %d", family.flag_setter, name ? name : "",
                       flag, result);
    }
    return result;
}

std::int32_t get_flag(const Family &family, const char *name, char *output, std::size_t size, std::int32_t count) {
    const EDifProposalEntry *entry = entry_named(family, name, count);
    // An unknown name and an unselected one both answer 0. output tells them apart, as it is
    // written just for a found entry, from the table's spelling of the name.
    const std::int32_t flag = entry == nullptr ? 0 : entry->selected;
    if (entry != nullptr)
        morix::inventory::copy_terminated(morix::inventory::field_text(entry->algorithmName), output, size);
    if (family.flag_getter != nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: name=%s return %d", family.flag_getter, name ? name : "", flag);
    }
    return flag;
}

std::int32_t selected_count(const Family &family, std::int32_t count) {
    const auto entries = family.table.first(limit_of(family, count));
    return static_cast<std::int32_t>(
        std::count_if(entries.begin(), entries.end(), [](const EDifProposalEntry &entry) { return entry.selected == 1; }));
}

std::int32_t init(const Family &family, std::int32_t count) {
    // Rebuilding the entries from the rows is what clears the flags. Entries beyond count keep
    // theirs: with count 2, the third and fourth ESP algorithms stay as they were. A count of zero
    // or less changes nothing and still gives 0.
    std::transform(family.rows.begin(), family.rows.begin() + static_cast<std::ptrdiff_t>(limit_of(family, count)),
                   family.table.begin(), entry_of);
    return 0;
}

// Calls visit with each name of the NUL-terminated text in work (whose
// separators it overwrites) until visit answers false.
template <class Visit>
void for_each_name(std::span<char> work, Visit visit) {
    // Needs a terminator inside work. ",aes256--sha256" gives aes256 and sha256: leading and
    // doubled separators are skipped, so visit does not get an empty name.
    char *at = work.data();
    while (*at != '\0') {
        at += std::strspn(at, kSeparators);
        if (*at == '\0') return;
        const std::size_t length = std::strcspn(at, kSeparators);
        // Read before the next line overwrites the byte; without it the step of length + 1 would
        // go past the end of the text after the last name.
        const bool last = at[length] == '\0';
        at[length] = '\0';
        if (!visit(static_cast<const char *>(at)) || last) return;
        at += length + 1;
    }
}

// What selecting the names of a text came to.
struct Selection {
    // Counts accepted names, not different ones: "aes256,aes256" gives 2 while a single entry is
    // selected.
    std::size_t selected = 0;
    bool refused = false;  // it stopped at a name the table does not accept
};

// Selects each name of the NUL-terminated text in work, in turn, until one
// is not accepted.
Selection select_names(const Family &family, const char *operation, std::span<char> work) {
    const auto whole = static_cast<std::int32_t>(family.rows.size());
    Selection selection;
    for_each_name(work, [&](const char *name) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: key=%s", operation, name);
        // Names accepted before this one keep their flag, and flags set before the call are not
        // cleared either. A caller that wants exactly the text's algorithms has to reset the table
        // with the Init function first.
        if (validate(family, name, whole) == kNotFound) {
            selection.refused = true;
            return false;
        }
        set_flag(family, name, 1, whole);
        ++selection.selected;
        return true;
    });
    return selection;
}

void log_too_long(const char *operation) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: proposal longer than %d characters", operation, EDIF_PROPOSAL_TEXT_MAX);
}

// Besides judging the text, this leaves the accepted names selected in the process-wide table,
// even when the result is a refusal.
std::int32_t check(const Family &family, const char *operation, const char *proposal) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Enter...", operation);
    std::array<char, kWorkSize> work{};
    // Bounded by the buffer, so a text without a terminator in that range is not read further; a
    // length equal to the buffer size means too long.
    const std::size_t length = proposal == nullptr ? 0 : ::strnlen(proposal, work.size());
    std::int32_t result = kNotFound;
    if (proposal != nullptr && length < work.size()) {
        std::memcpy(work.data(), proposal, length);
        const Selection selection = select_names(family, operation, work);
        // An empty text or one of separators alone keeps -1. Repeats can push the number of
        // accepted names over the table size: five valid ESP names against four rows give -2, even
        // if a sixth is unknown.
        if (!selection.refused && selection.selected > 0) result = 0;
        // Too many names wins over a name that is not in the table.
        if (selection.selected > family.rows.size()) result = kTooManyNames;
    } else if (proposal != nullptr) {
        log_too_long(operation);
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: return %d", operation, result);
    return result;
}

std::int32_t update(const Family &family, const char *operation) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Enter...", operation);
    // Room for any value of the file, so that a proposal too long for the
    // checks is refused, never cut.
    std::array<char, EDIF_MAX_LINE_LENGTH + 1> work{};
    // A failure code from reading the file is returned unchanged, and the selection stays as it
    // was.
    std::int32_t result = GetEDifConfigAlgorithmKeyInfo(family.key, work.data(), work.size());
    // Exactly EDIF_PROPOSAL_TEXT_MAX characters still pass, the same limit as in check, and a
    // longer value is refused before a name is selected. The number of names does not matter here:
    // an empty value gives 0, where check gives -1.
    if (result == 0 && ::strnlen(work.data(), work.size()) >= kWorkSize) {
        log_too_long(operation);
        result = kNotFound;
    } else if (result == 0 && select_names(family, operation, work).refused) {
        result = kNotFound;
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: return %d", operation, result);
    return result;
}

// The selected names among the first count with a dash after each, in
// scratch; false when they and the terminator do not fit its size.
bool join_selected(const Family &family, std::int32_t count, std::span<char> scratch, std::size_t &used) {
    used = 0;
    for (const EDifProposalEntry &entry : family.table.first(limit_of(family, count))) {
        if (entry.selected != 1) continue;
        const std::size_t length = ::strnlen(entry.algorithmName, sizeof entry.algorithmName);
        // Counts the dash and leaves room for the terminator: a lone aes256gcm16 has 11 characters
        // and needs size 13, since 0 + 11 + 1 must stay below it.
        if (used + length + 1 >= scratch.size()) return false;
        std::memcpy(scratch.data() + used, entry.algorithmName, length);
        used += length;
        scratch[used++] = '-';
    }
    return true;
}

// Names come out in table order, not in the order they were selected: "aes256gcm16-aes128gmac"
// read for ESP is built as "aes128gmac-aes256gcm16".
std::int32_t build(const Family &family, const char *operation, char *output, std::size_t size, std::int32_t count) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Enter...", operation);
    std::int32_t result = kNotFound;
    if (output != nullptr) {
        std::memset(output, 0, size);
        // Joining happens in a second block of the same size, so a join that runs out of room
        // leaves no partial proposal in output, which was zeroed above.
        morix::CoreBlock<char> scratch(static_cast<char *>(CoreZMalloc(size)));
        std::size_t used = 0;
        // used > 0 also keeps used - 1 from wrapping round; with nothing selected the result stays
        // -1.
        if (scratch != nullptr && join_selected(family, count, std::span(scratch.get(), size), used) && used > 0) {
            // Without the last dash.
            std::memcpy(output, scratch.get(), used - 1);
            result = 0;
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: key=%s", operation, output);
        }
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: return %d", operation, result);
    return result;
}

}  // namespace

extern "C" {

// ESP and IKE keep separate tables, so resetting one leaves the flags of the other alone.
int32_t InitESPAlgorithms(int32_t count) { return init(kEsp, count); }
int32_t InitIKEAlgorithms(int32_t count) { return init(kIke, count); }

int32_t CheckdESPAlgorithmKey(const char *proposal) { return check(kEsp, "CheckdESPAlgorithmKey", proposal); }
int32_t CheckIKEAlgorithmKey(const char *proposal) { return check(kIke, "CheckIKEAlgorithmKey", proposal); }

int32_t UpdateESPProposalKeyInfo(void) { return update(kEsp, "UpdateESPProposalKeyInfo"); }
int32_t UpdateIKEProposalKeyInfo(void) { return update(kIke, "UpdateIKEProposalKeyInfo"); }

int32_t ValidateESPAlgorithmKey(const char *name, int32_t count) { return validate(kEsp, name, count); }
int32_t ValidateIKEAlgorithmKey(const char *name, int32_t count) { return validate(kIke, name, count); }

int32_t GetESPAlgorithmKeyIndex(const char *name, int32_t count) { return index_of(kEsp, name, count); }
int32_t GetIKEAlgorithmIndex(const char *name, int32_t count) { return index_of(kIke, name, count); }

// Returns -1 for an unknown name, where the IKE counterpart returns MORIX_EDIF_REFUSED.
int32_t SetESPAlgorithmFlag(const char *name, int32_t flag, int32_t count) {
    return set_flag(kEsp, name, flag, count);
}
int32_t SetIKEAlgorithmFlag(const char *name, int32_t flag, int32_t count) {
    return set_flag(kIke, name, flag, count);
}

int32_t GetESPAlgorithmFlag(const char *name, char *output, size_t size, int32_t count) {
    return get_flag(kEsp, name, output, size, count);
}
int32_t GetIKEAlgorithmFlag(const char *name, char *output, size_t size, int32_t count) {
    return get_flag(kIke, name, output, size, count);
}

int32_t GetESPAlgorithmCnt(int32_t count) { return selected_count(kEsp, count); }
int32_t GetIKEAlgorithmCount(int32_t count) { return selected_count(kIke, count); }

// size has to leave room for the final dash as well, although it is dropped from the result.
int32_t BuildESPAlgorithmKey(char *output, size_t size, int32_t count) {
    return build(kEsp, "BuildESPAlgorithmKey", output, size, count);
}
int32_t BuildIKEAlgorithmKey(char *output, size_t size, int32_t count) {
    return build(kIke, "BuildIKEAlgorithmKey", output, size, count);
}

}  // extern "C"
