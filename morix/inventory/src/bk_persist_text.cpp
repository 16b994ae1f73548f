// The store text both forms share: tokens, hex values, LUN masks, the
// reader of the target tokens into the working set and their writer.
#include "bk_persist_data.h"

#include "legacy_layer.h"

#include "morix/logmessage.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace morix::persist {
namespace {

// Start of the last 256-LUN block a token may name. Its top LUN is start + 255, which is then
// FO_MAX_LUNS - 1, so a mask that passes this bound stays inside the flags array.
constexpr std::uint32_t kMaxBlockStart = FO_MAX_LUNS - 256;
constexpr std::size_t kBlocks = FO_MAX_LUNS / 256;
// 256 LUNs at one bit each fill 32 bytes, which the text holds as 64 hex digits.
constexpr std::size_t kMaskBytes = 32;
// Two characters, a backslash and then a semicolon.
constexpr std::string_view kTokenEnd = "\\;";

// Block 0 of a mask has a key of its own; blocks 1-15 carry their start.
enum class Key { node, port, pid, preferred_first, preferred_block, disabled_first, disabled_block, control };

// A target token's key is the first of these its text contains, in order.
struct KeyRow {
    std::string_view text;
    Key key;
};
// Matching is by substring, so the dash and underscore spellings matter: "-lun_preferred-256="
// does not contain "-preferred", and "-lun_disabled-256=" does not contain "-lun-disabled". Check
// a new key against the earlier rows before adding it.
constexpr KeyRow kKeys[] = {
    {"-node", Key::node},
    {"-port", Key::port},
    {"-pid", Key::pid},
    {"-preferred", Key::preferred_first},
    {"-lun_preferred", Key::preferred_block},
    {"-lun-disabled", Key::disabled_first},
    {"-lun_disabled", Key::disabled_block},
    {"-control", Key::control},
};

// Returns -1 for a character that is no hex digit; read_hex tests for that before it joins two
// digits.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The result ends in the slot's number, so callers add "-tgt-" or "-adapter-port" before
// searching. Without that dash, slot 1 would also match the tokens of "scsi-bka10".
std::string slot_prefix(std::size_t slot) { return "scsi-bka" + std::to_string(slot); }

// `bad` makes the text unusable in both forms; `beyond` means a number or target past the lists'
// room, which read_slot_targets treats differently per form.
enum class TokenEnd { ok, bad, beyond };

// The working set's current target of one slot while its tokens are read;
// `set`, when the slot is one of its prepared slots, readies each entry
// the tokens reach. A slot without a LUN list keeps no LUN data: its masks
// are still read, into `scratch`, to be checked.
struct SlotCursor {
    HbaDataEntry& slot;
    // Null when the list's default flags were filled in beforehand, as parse_slots and
    // parse_slot_of_port do.
    WorkingSet* set = nullptr;
    std::size_t slot_no = 0;
    // Index of the entry being filled, the same in both lists. Only a control token moves it on,
    // so all tokens of one target must come before its control token.
    std::size_t target = 0;
    std::array<std::uint8_t, FO_MAX_LUNS> scratch{};
};

// The block start behind `marker` ("_preferred-", "_disabled-"): 0 is a bad
// token, a missing number or one above 3840 beyond bounds.
TokenEnd block_start(std::string_view token, std::string_view marker, std::uint32_t& start) {
    const std::size_t at = token.find(marker);
    if (at == std::string_view::npos) return TokenEnd::bad;
    const auto n = leading_decimal(token.substr(at + marker.size()));
    if (!n || *n > kMaxBlockStart) return TokenEnd::beyond;
    if (*n == 0) return TokenEnd::bad;
    start = *n;
    return TokenEnd::ok;
}

TokenEnd read_block(std::string_view token, std::string_view value, std::string_view marker,
                    std::span<std::uint8_t> flags, bool preferred) {
    // An empty marker leaves this at 0, giving block 0 with top LUN 255.
    std::uint32_t start = 0;  // the first block's keys carry no block start
    if (!marker.empty()) {
        if (const TokenEnd end = block_start(token, marker, start); end != TokenEnd::ok) return end;
    }
    // Masks are addressed by their highest LUN: a start of 256 gives top 511, and the largest
    // start, 3840, gives 4095.
    const std::uint32_t top = start + 255;
    const bool ok = preferred ? read_preferred_mask(value, flags, top) : read_disabled_mask(value, flags, top);
    return ok ? TokenEnd::ok : TokenEnd::bad;
}

TokenEnd read_target_token(std::string_view token, SlotCursor& cursor) {
    // This check comes before any entry is addressed, because the index has already moved past the
    // last entry once FO_LIST_ENTRIES control tokens were read.
    if (cursor.target >= FO_LIST_ENTRIES) return TokenEnd::beyond;
    // The entry needs its default flags before a mask is applied: the mask readers change single
    // bits of what is there, and filling the defaults later would wipe out what they read.
    if (cursor.set != nullptr) cursor.set->ready_entries(cursor.slot_no, cursor.target + 1);
    FoPortSummaryList& summaries = *cursor.slot.PortSummary;
    TGT_LUN_DATA_LIST* const luns = cursor.slot.LunDataList;
    FoPortSummaryEntry& summary = summaries.Entry[cursor.target];
    TGT_LUN_DATA_ENTRY* const lun = luns != nullptr ? &luns->DataEntry[cursor.target] : nullptr;

    const std::size_t tgt = token.find("-tgt-");
    const std::size_t di = token.find("-di-");
    if (tgt == std::string_view::npos || di == std::string_view::npos) return TokenEnd::bad;
    // The offsets skip "-tgt-" (5 characters) and "-di-" (4). The limit of 255 keeps the casts to
    // one byte below from cutting a number short; an id of 256 makes the token bad.
    const auto target_id = leading_decimal(token.substr(tgt + 5), 255);
    const auto bus = leading_decimal(token.substr(di + 4), 255);
    if (!target_id || !bus) return TokenEnd::bad;
    // Stored for every token, even one whose key is unknown, so the last token read for a target
    // decides its ids.
    summary.TargetId = static_cast<std::uint8_t>(*target_id);
    summary.BusNumber = static_cast<std::uint8_t>(*bus);
    if (lun != nullptr) {
        lun->TargetId = summary.TargetId;
        lun->BusNumber = summary.BusNumber;
    }

    const auto row = std::find_if(std::begin(kKeys), std::end(kKeys),
                                  [token](const KeyRow& r) { return token.find(r.text) != std::string_view::npos; });
    // An unknown key is passed over without an error, after its target and bus numbers have been
    // checked.
    if (row == std::end(kKeys)) return TokenEnd::ok;
    // The value follows the key's '=' (the first token of an old-form line
    // also carries "bk2xopts=").
    const std::size_t equals = token.find('=', token.find(row->text));
    if (equals == std::string_view::npos) return TokenEnd::bad;
    const std::string_view value = token.substr(equals + 1);
    // Without a LUN list the masks go to `scratch`, so a malformed mask is still reported although
    // its flags are not kept.
    const std::span<std::uint8_t> flags = lun != nullptr ? std::span<std::uint8_t>(lun->Data) : cursor.scratch;

    switch (row->key) {
    case Key::node:
        // The two counts go up together: the targets' one stands for both.
        if (summaries.EntryCount >= FO_LIST_ENTRIES) return TokenEnd::beyond;
        // The count goes up only after the name has been read in full. read_hex stores bytes as it
        // goes, so a bad digit can leave the entry's name partly changed.
        if (!read_hex(value, summary.NodeName)) return TokenEnd::bad;
        ++summaries.EntryCount;
        if (lun != nullptr) {
            // The LUN list carries its own copy of the names and ids, since slot_tokens can write
            // a target's identity from either list.
            std::memcpy(lun->NodeName, summary.NodeName, sizeof lun->NodeName);
            ++luns->EntryCount;
        }
        return TokenEnd::ok;
    case Key::port:
        if (!read_hex(value, summary.PortName)) return TokenEnd::bad;
        if (lun != nullptr) std::memcpy(lun->PortName, summary.PortName, sizeof lun->PortName);
        return TokenEnd::ok;
    case Key::pid: return read_hex(value, summary.PortId) ? TokenEnd::ok : TokenEnd::bad;
    case Key::preferred_first: return read_block(token, value, {}, flags, true);
    case Key::preferred_block: return read_block(token, value, "_preferred-", flags, true);
    case Key::disabled_first: return read_block(token, value, {}, flags, false);
    case Key::disabled_block: return read_block(token, value, "_disabled-", flags, false);
    case Key::control:
        // Control is a single byte, passed as a span of one so that read_hex can fill it from two
        // digits.
        if (!read_hex(value, std::span(&summary.Control, 1))) return TokenEnd::bad;
        // The control token closes the target, and the next token fills the following entry.
        // append_target writes it last for this reason.
        ++cursor.target;
        return TokenEnd::ok;
    }
    return TokenEnd::ok;
}

// A token naming an adapter slot the working set has not got.
bool names_high_slot(std::string_view token) {
    constexpr std::string_view kPrefix = "scsi-bka";
    // One token can hold the prefix more than once, so the search resumes one character after each
    // match instead of stopping at the first.
    for (std::size_t at = token.find(kPrefix); at != std::string_view::npos; at = token.find(kPrefix, at + 1)) {
        const std::string_view rest = token.substr(at + kPrefix.size());
        if (!rest.empty() && rest[0] >= '0' && rest[0] <= '9') {
            // At least one digit is known to be there, so no result can only mean a number above
            // the highest slot.
            const auto slot = leading_decimal(rest, FO_HBA_SLOTS - 1);
            if (!slot) return true;
        }
    }
    return false;
}

bool any_high_slot(const std::vector<std::string_view>& all) {
    return std::any_of(all.begin(), all.end(), names_high_slot);
}

bool contains(std::string_view token, std::string_view part) { return token.find(part) != std::string_view::npos; }

// Reads the target tokens of adapter `slot_no` behind token `from` into the
// slot; the outcome of the first token that ends them.
ParseOutcome read_slot_targets(const std::vector<std::string_view>& all, std::size_t from, std::size_t slot_no,
                               HbaDataEntry& slot, Form form, WorkingSet* set = nullptr) {
    // The trailing "-tgt-" keeps slot 1 from taking the tokens of slot 10.
    const std::string target_key = slot_prefix(slot_no) + "-tgt-";
    SlotCursor cursor{slot, set, slot_no};
    for (std::size_t i = from; i < all.size(); ++i) {
        // Tokens of other adapters may lie in between and are skipped. The test is for "-di"
        // without a closing dash, so a token that lacks a proper "-di-" still reaches
        // read_target_token and is rejected there.
        if (!contains(all[i], target_key) || !contains(all[i], "-di")) continue;
        const TokenEnd end = read_target_token(all[i], cursor);
        if (end == TokenEnd::ok) continue;
        if (end == TokenEnd::bad) return {kDataUnusable, false};
        // The old form gives up the whole text when the lists are full; the new form keeps the
        // targets read so far, logs a warning and reports success with the beyond flag set.
        if (form == Form::old_form) return {kDataUnusable, true};
        TUVOLogMessage(MESSAGE_TYPE_WARNING, "store text: adapter %zu: tokens beyond the lists' room are not read",
                       slot_no);
        return {kOk, true};
    }
    return {};
}

std::string adapter_key(std::size_t slot_no) { return slot_prefix(slot_no) + "-adapter-port"; }

// The adapter-port token of `slot_no`, or all.size().
std::size_t adapter_token(const std::vector<std::string_view>& all, std::size_t slot_no) {
    const std::string key = adapter_key(slot_no);
    for (std::size_t i = 0; i < all.size(); ++i)
        if (contains(all[i], key)) return i;
    return all.size();
}

// The port name after the '=' that follows the slot's own key: the token may
// begin with whatever the line held before the first "scsi-bka" (the option
// "bk2xopts=", or text that itself contains "-adapter-port" and an '='),
// which a rebuild keeps in front of the first adapter token.
bool read_adapter_name(std::string_view token, std::size_t slot_no, Name& name) {
    const std::size_t key = token.find(adapter_key(slot_no));
    if (key == std::string_view::npos) return false;
    const std::size_t equals = token.find('=', key);
    return equals != std::string_view::npos && read_hex(token.substr(equals + 1), name);
}

// Resets the counts but not the entries, so data behind the counts may remain from earlier use.
// PortSummary must already be allocated; the LUN list may be null.
void start_slot(HbaDataEntry& slot, const Name& name) {
    std::memcpy(slot.AdapterPortName, name.data(), name.size());
    slot.PortSummary->EntryCount = 0;
    if (slot.LunDataList != nullptr) slot.LunDataList->EntryCount = 0;
}

bool slots_allocated(const HbaDataList& list, std::size_t slots) {
    for (std::size_t i = 0; i < slots; ++i)
        if (list.Entry[i].PortSummary == nullptr || list.Entry[i].LunDataList == nullptr) return false;
    return true;
}

// The new form's checks before a text is read; kOk to read it.
Status check_new_form_text(std::string_view text) {
    // The order decides the status: a text that begins with a digit is reported as the old option
    // form even though it may also lack "scsi-bka".
    if (text.empty()) return kDataUnusable;
    if (text[0] >= '0' && text[0] <= '9') return kOldOptionForm;
    if (!contains(text, "scsi-bka")) return kDataUnusable;
    return kOk;
}

void append_key(std::string& out, std::string_view prefix, std::string_view key) {
    out += prefix;
    out += key;
}

bool lun_level_failover(std::size_t slot, Form form) {
    const bkapi_priv_db_t& rec = legacy::record(slot);
    // A slot whose record has an empty path has no LUN-level failover, whatever its attributes
    // say. Beyond that the new form tests one attribute bit, while the old form accepts any
    // nonzero attribute.
    if (rec.phys_path[0] == 0) return false;
    return form == Form::new_form ? (rec.drvr_attr & legacy::kLunLevelFailover) != 0 : rec.drvr_attr != 0;
}

// One block of a LUN mask: byte i, most significant bit first, holds LUNs
// top - 8i down to top - 8i - 7; `set` counts the bits set.
struct BlockMask {
    std::array<std::uint8_t, kMaskBytes> bytes{};
    unsigned set = 0;
};

unsigned preferred_bit(std::uint8_t flag) { return (flag & FO_LUN_PREFERRED) != 0 ? 1u : 0u; }
// The polarity is reversed here: a mask bit of 1 stands for a cleared enable flag, so a zero flag
// byte counts as disabled.
unsigned disabled_bit(std::uint8_t flag) { return (flag & FO_LUN_ENABLED) == 0 ? 1u : 0u; }

template <class BitOf>
BlockMask block_mask(std::span<const std::uint8_t> flags, std::uint32_t top, BitOf bit_of) {
    BlockMask mask;
    // A top outside the flags gives an all-zero mask, and a top below 255 stops at LUN 0: top 100
    // yields 101 bits. This keeps top - bit from going below zero.
    const std::size_t bits = top < flags.size() ? std::min<std::size_t>(256, std::size_t{top} + 1) : 0;
    for (std::size_t bit = 0; bit < bits; ++bit) {
        const unsigned on = bit_of(flags[top - bit]);
        // With top 255, LUN 255 is bit 0 and sets 0x80 in byte 0, while LUN 0 is bit 255 and sets
        // 0x01 in byte 31.
        mask.bytes[bit / 8] = static_cast<std::uint8_t>(mask.bytes[bit / 8] | on << (7 - bit % 8));
        mask.set += on;
    }
    return mask;
}

// The masks a target's tokens carry, block by block; the preferred ones
// only where the writer asks for them. Every target whose LUN entry a
// working set has not set has the same, made once.
struct LunMasks {
    // Left as it was when make_masks is told not to build it, so it may still hold an earlier
    // target's blocks. Read it only where writes_preferred is true.
    std::array<BlockMask, kBlocks> preferred;
    std::array<BlockMask, kBlocks> disabled;
};

void make_masks(std::span<const std::uint8_t> flags, bool preferred, LunMasks& masks) {
    for (std::size_t block = 0; block < kBlocks; ++block) {
        const auto top = static_cast<std::uint32_t>(block * 256 + 255);
        if (preferred) masks.preferred[block] = block_mask(flags, top, preferred_bit);
        masks.disabled[block] = block_mask(flags, top, disabled_bit);
    }
}

void append_hex_token(std::string& out, std::string_view prefix, const std::string& key, const BlockMask& mask) {
    append_key(out, prefix, key);
    append_hex(out, mask.bytes);
    out += kTokenEnd;
}

// Whether the writer gives the target its preferred masks.
bool writes_preferred(std::size_t slot_no, const FoPortSummaryEntry& summary, const WriteRules& rules) {
    // Needs failover on the slot's record and no opt-out bit in the target's control byte.
    // slot_tokens and append_target both ask this function, so masks are built for the same
    // targets that write them.
    return lun_level_failover(slot_no, rules.form) && (summary.Control & FO_CONTROL_NO_PREFERRED) == 0;
}

void append_target(std::string& out, std::size_t slot_no, const FoPortSummaryEntry& summary, const LunMasks& masks,
                   const Name& node, const Name& port, std::uint8_t bus, std::uint8_t target, const WriteRules& rules) {
    const std::string prefix =
        slot_prefix(slot_no) + "-tgt-" + std::to_string(target) + "-di-" + std::to_string(bus) + "-";
    // The order of tokens matters to the reader: the node token raises the counts and the control
    // token ends the target, so everything else goes between them.
    append_key(out, prefix, "node=");
    append_hex(out, node);
    out += kTokenEnd;
    append_key(out, prefix, "port=");
    append_hex(out, port);
    out += kTokenEnd;
    // A zero port id is left out.
    if (!is_zero(summary.PortId)) {
        append_key(out, prefix, "pid=");
        append_hex(out, summary.PortId);
        out += kTokenEnd;
    }
    if (writes_preferred(slot_no, summary, rules)) {
        for (std::size_t block = 0; block < kBlocks; ++block) {
            // In the new form this rule goes with a default of not preferred, so a missing block
            // reads back the same. Where LUNs start as preferred, an empty block has to be
            // written, or its LUNs would read back as preferred.
            if (masks.preferred[block].set == 0 && rules.skip_unpreferred_blocks) continue;
            append_hex_token(out, prefix,
                             block == 0 ? "preferred=" : "lun_preferred-" + std::to_string(block * 256) + "=",
                             masks.preferred[block]);
        }
    }
    for (std::size_t block = 0; block < kBlocks; ++block) {
        // Reading starts with every LUN enabled, so a block with nothing disabled needs no token.
        // Block 1 with a disabled LUN is written as "lun_disabled-256=".
        if (masks.disabled[block].set == 0) continue;
        append_hex_token(out, prefix,
                         block == 0 ? "lun-disabled=" : "lun_disabled-" + std::to_string(block * 256) + "=",
                         masks.disabled[block]);
    }
    append_key(out, prefix, "control=");
    append_hex(out, std::span(&summary.Control, 1));
    out += kTokenEnd;
}

}  // namespace

std::uint8_t default_lun_flags(Form form) {
    // Only the features of record 0 count, for all slots, and only in the new form; the old form
    // starts every LUN as both enabled and preferred.
    const bool not_preferred = form == Form::new_form && (legacy::record(0).features & legacy::kLunsNotPreferred) != 0;
    return static_cast<std::uint8_t>(FO_LUN_ENABLED | (not_preferred ? 0 : FO_LUN_PREFERRED));
}

bool is_zero(std::span<const std::uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

namespace {
// Gives a list that has none its zero-filled buffer; false when memory runs out.
template <class List>
bool allocate_zeroed(List*& list) {
    // A list that already has a buffer keeps it with its contents. Fresh entries have zero flags,
    // which means disabled LUNs, so default flags must be filled in before masks are read.
    if (list == nullptr) list = static_cast<List*>(std::calloc(1, sizeof(List)));
    return list != nullptr;
}

bool alloc_slot(HbaDataEntry& slot) { return allocate_zeroed(slot.PortSummary) && allocate_zeroed(slot.LunDataList); }

void set_slot_flags(TGT_LUN_DATA_LIST& luns, std::uint8_t flags) {
    for (TGT_LUN_DATA_ENTRY& entry : luns.DataEntry) std::memset(entry.Data, flags, sizeof entry.Data);
}
}  // namespace

// On failure the buffers already obtained stay in the list, and free_slot_buffers can release
// them.
bool alloc_slot_buffers(HbaDataList& list, std::size_t slots) {
    for (std::size_t i = 0; i < std::min<std::size_t>(slots, FO_HBA_SLOTS); ++i)
        if (!alloc_slot(list.Entry[i])) return false;
    return true;
}

void free_slot_buffers(HbaDataList& list, std::size_t slots) {
    for (std::size_t i = 0; i < std::min<std::size_t>(slots, FO_HBA_SLOTS); ++i) {
        HbaDataEntry& slot = list.Entry[i];
        std::free(slot.PortSummary);
        std::free(slot.LunDataList);
        // Cleared so that a second call frees null pointers, which does nothing, and a later
        // allocation sees the slot as empty.
        slot.PortSummary = nullptr;
        slot.LunDataList = nullptr;
    }
}

// The index is not checked, so it must be below FO_HBA_SLOTS. With `luns` false a missing LUN list
// is not created, but one that is already there stays.
bool WorkingSet::prepare(std::size_t i, std::uint8_t flags, bool luns) {
    HbaDataEntry& slot = list_.Entry[i];
    if (!allocate_zeroed(slot.PortSummary)) return false;
    // An existing LUN list keeps its pending flags and ready count; resetting them would let
    // ready_entries overwrite masks already read.
    if (!luns || slot.LunDataList != nullptr) return true;
    if (!allocate_zeroed(slot.LunDataList)) return false;
    // The default flags are only noted here. ready_entries writes them when a token reaches an
    // entry, which spares filling FO_MAX_LUNS bytes for every unused entry.
    pending_.flags[i] = flags;
    pending_.ready[i] = 0;
    return true;
}

void WorkingSet::lend_luns(std::size_t i, std::uint8_t flags, TGT_LUN_DATA_LIST& luns) {
    HbaDataEntry& slot = list_.Entry[i];
    // A list of the set's own is freed before it is replaced; one lent earlier belongs to its
    // lender and is just dropped.
    if (!lent_.test(i)) std::free(slot.LunDataList);
    slot.LunDataList = &luns;
    lent_.set(i);
    pending_.flags[i] = flags;
    // The borrowed list's old flags do not count as set, so each entry is refilled when the reader
    // first reaches it.
    pending_.ready[i] = 0;
}

void WorkingSet::ready_entries(std::size_t i, std::size_t count) {
    TGT_LUN_DATA_LIST* luns = list_.Entry[i].LunDataList;
    count = std::min<std::size_t>(count, FO_LIST_ENTRIES);
    // Entries below the ready count are never filled again, which preserves their masks. With 2
    // ready and a count of 5, entries 2, 3 and 4 are filled.
    if (luns == nullptr || count <= pending_.ready[i]) return;
    for (std::size_t k = pending_.ready[i]; k < count; ++k)
        std::memset(luns->DataEntry[k].Data, pending_.flags[i], sizeof luns->DataEntry[k].Data);
    pending_.ready[i] = static_cast<std::uint16_t>(count);
}

void WorkingSet::release() {
    // Lent lists must be taken out before the slots are freed, or the lender's memory would be
    // passed to free.
    for (std::size_t i = 0; i < FO_HBA_SLOTS; ++i)
        if (lent_.test(i)) list_.Entry[i].LunDataList = nullptr;
    lent_.reset();
    free_slot_buffers(list_, FO_HBA_SLOTS);
    list_ = HbaDataList{};
    pending_ = nothing_pending();
}

// Zeroes the contents but keeps the buffers and the lent marks, so the set can be used again
// without new allocations. A lent list is zeroed too.
void WorkingSet::clear() {
    for (HbaDataEntry& slot : list_.Entry) {
        std::memset(slot.Reserved0, 0, sizeof slot.Reserved0);
        std::memset(slot.AdapterPortName, 0, sizeof slot.AdapterPortName);
        if (slot.PortSummary != nullptr) std::memset(slot.PortSummary, 0, sizeof *slot.PortSummary);
        if (slot.LunDataList != nullptr) std::memset(slot.LunDataList, 0, sizeof *slot.LunDataList);
    }
    pending_ = nothing_pending();
}

// The results are views into `text`, which must outlive them. Each character of `separators`
// splits by itself and runs of them yield no empty token: with a backslash and a semicolon as
// separators, "a\;b;;" gives "a" and "b".
std::vector<std::string_view> tokens(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> out;
    std::size_t at = text.find_first_not_of(separators);
    while (at != std::string_view::npos) {
        const std::size_t end = text.find_first_of(separators, at);
        out.push_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        if (end == std::string_view::npos) break;
        at = text.find_first_not_of(separators, end);
    }
    return out;
}

std::optional<std::uint32_t> leading_decimal(std::string_view text, std::uint32_t limit) {
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so the value stays within a 32-bit limit before the next
        // multiplication and cannot overflow 64 bits. With limit 255, "300" fails at its third
        // digit, while "12-di" stops at the dash and gives 12.
        if (value > limit) return std::nullopt;
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

bool read_hex(std::string_view text, std::span<std::uint8_t> out) {
    // Longer text is accepted and what follows the needed digits is ignored; shorter text fails
    // before anything is written.
    if (text.size() < out.size() * 2) return false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int high = hex_value(text[2 * i]);
        const int low = hex_value(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        // "1f" gives 1 and 15, joined as 0x1f.
        out[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return true;
}

void append_hex(std::string& out, std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (std::uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0xF];
    }
}

// Byte i of a mask, most significant bit first, holds LUNs top - 8i down to
// top - 8i - 7.
namespace {
template <class Apply>
bool read_mask(std::string_view digits, std::span<std::uint8_t> flags, std::uint32_t top, Apply apply) {
    std::array<std::uint8_t, kMaskBytes> mask{};
    // A top below 255 would make top - bit wrap around in the loop. The digits go into a local
    // mask first, so a bad digit leaves the flags untouched.
    if (top >= flags.size() || top < 255 || !read_hex(digits, mask)) return false;
    // With top 511, a first digit of 8 sets bit 0 and thus stands for LUN 511.
    for (std::size_t bit = 0; bit < 256; ++bit) apply(flags[top - bit], ((mask[bit / 8] >> (7 - bit % 8)) & 1) != 0);
    return true;
}
}  // namespace

bool read_preferred_mask(std::string_view digits, std::span<std::uint8_t> flags, std::uint32_t top) {
    return read_mask(digits, flags, top, [](std::uint8_t& flag, bool set) {
        // A preferred mask decides all 256 LUNs of its block: a 0 bit takes the preferred flag
        // away even if the default had set it.
        flag = static_cast<std::uint8_t>(set ? flag | FO_LUN_PREFERRED : flag & ~FO_LUN_PREFERRED);
    });
}

bool read_disabled_mask(std::string_view digits, std::span<std::uint8_t> flags, std::uint32_t top) {
    return read_mask(digits, flags, top, [](std::uint8_t& flag, bool set) {
        // Only 1 bits act here. A 0 bit does not enable a LUN again, so two disabled masks for the
        // same block add up.
        if (set) flag = static_cast<std::uint8_t>(flag & ~FO_LUN_ENABLED);
    });
}

// Always appends 64 digits, even for an empty mask; the returned count of set bits lets the caller
// tell whether any LUN was preferred.
unsigned append_preferred_mask(std::string& out, std::span<const std::uint8_t> flags, std::uint32_t top) {
    const BlockMask mask = block_mask(flags, top, preferred_bit);
    append_hex(out, mask.bytes);
    return mask.set;
}

unsigned append_disabled_mask(std::string& out, std::span<const std::uint8_t> flags, std::uint32_t top) {
    const BlockMask mask = block_mask(flags, top, disabled_bit);
    append_hex(out, mask.bytes);
    return mask.set;
}

// Fills every entry at once, unlike a working set's prepared slots, which get their flags entry by
// entry.
void set_default_flags(HbaDataList& list, std::size_t slots, std::uint8_t flags) {
    for (std::size_t i = 0; i < std::min<std::size_t>(slots, FO_HBA_SLOTS); ++i) {
        if (list.Entry[i].LunDataList == nullptr) continue;
        set_slot_flags(*list.Entry[i].LunDataList, flags);
    }
}

namespace {

// The checks of each form before a text is read; kOk to read it.
Status check_form(std::string_view text, Form form) {
    if (form == Form::new_form) return check_new_form_text(text);
    return has_numeric_option(text) ? kOldOptionForm : kOk;
}

// Reads the slots of `text` into `list`; `ready(slot_no, name)` gives a
// slot the text names (with its adapter's port name) its buffers first
// (false: kOutOfMemory). `set`: the working set `list` belongs to when its
// slots are prepared ones.
template <class Ready>
ParseOutcome read_slots(std::string_view text, HbaDataList& list, Form form, Ready ready, WorkingSet* set = nullptr) {
    const std::vector<std::string_view> all = tokens(text);
    // Slots too high to store are noted up front, and that flag is carried into every later
    // return.
    ParseOutcome outcome{kOk, any_high_slot(all)};
    for (std::size_t slot_no = 0; slot_no < FO_HBA_SLOTS; ++slot_no) {
        const std::size_t at = adapter_token(all, slot_no);
        // A slot without an adapter-port token is left as it is, even if the text holds target
        // tokens for it.
        if (at == all.size()) continue;
        Name name{};
        // An unreadable adapter name ends the reading in both forms, before the slot is changed.
        if (!read_adapter_name(all[at], slot_no, name)) return {kDataUnusable, outcome.beyond_bounds};
        if (!ready(slot_no, name)) return {kOutOfMemory, outcome.beyond_bounds};
        HbaDataEntry& slot = list.Entry[slot_no];
        // Must follow `ready`, because it writes through PortSummary, which a working set may only
        // just have allocated.
        start_slot(slot, name);
        const ParseOutcome read = read_slot_targets(all, at + 1, slot_no, slot, form, set);
        outcome.beyond_bounds = outcome.beyond_bounds || read.beyond_bounds;
        if (read.status != kOk) {
            outcome.status = read.status;
            // In the new form a failing slot does not stop the others: they are still read, and a
            // later good slot does not clear the error status.
            if (form == Form::old_form) return outcome;
        }
    }
    return outcome;
}

}  // namespace

ParseOutcome parse_slots(std::string_view text, HbaDataList& list, Form form) {
    if (const Status status = check_form(text, form); status != kOk) return {status, false};
    // Every slot needs both buffers, named in the text or not. The list is not touched until the
    // text and the buffers have passed, since the defaults overwrite all LUN flags.
    if (!slots_allocated(list, FO_HBA_SLOTS)) return {kInvalidParameter, false};
    set_default_flags(list, FO_HBA_SLOTS, default_lun_flags(form));
    return read_slots(text, list, form, [](std::size_t, const Name&) { return true; });
}

ParseOutcome parse_named_slots(std::string_view text, WorkingSet& set, Form form, const KeepLuns& keep_luns) {
    if (const Status status = check_form(text, form); status != kOk) return {status, false};
    const std::uint8_t flags = default_lun_flags(form);
    const auto ready = [&](std::size_t slot_no, const Name& name) {
        // An empty `keep_luns` keeps LUN data for every slot; otherwise it decides from the slot
        // number and the adapter's port name.
        return set.prepare(slot_no, flags, !keep_luns || keep_luns(slot_no, name));
    };
    return read_slots(text, set.list(), form, ready, &set);
}

ParseOutcome parse_slot_of_port(std::string_view text, HbaDataList& list, const Name& port) {
    if (const Status status = check_new_form_text(text); status != kOk) return {status, false};
    // Only entry 0 needs buffers, because the matching adapter is stored there whatever its number
    // in the text.
    if (!slots_allocated(list, 1)) return {kInvalidParameter, false};
    set_default_flags(list, 1, default_lun_flags(Form::new_form));
    const std::vector<std::string_view> all = tokens(text);
    for (std::size_t slot_no = 0; slot_no < FO_HBA_SLOTS; ++slot_no) {
        const std::size_t at = adapter_token(all, slot_no);
        if (at == all.size()) continue;
        Name name{};
        // An unreadable name in a lower slot ends the search, even if a later slot has the wanted
        // port.
        if (!read_adapter_name(all[at], slot_no, name)) return {kDataUnusable, false};
        if (name != port) continue;
        start_slot(list.Entry[0], name);
        return read_slot_targets(all, at + 1, slot_no, list.Entry[0], Form::new_form);
    }
    // No adapter matched: entry 0 has its default flags but keeps its earlier name and counts.
    return {};
}

WriteRules write_rules(Form form) {
    return WriteRules{form, (legacy::record(0).features & legacy::kLunsNotPreferred) != 0};
}

// With `source` 0 only the adapter tokens are written. With 1 the targets' names and ids come from
// the port summary, with other values from the LUN list; the port id and control byte come from
// the summary either way.
std::string slot_tokens(const HbaDataList& list, int source, const WriteRules& rules, const PendingFlags* pending) {
    std::string out;
    LunMasks masks;
    LunMasks unset;  // of the entries a working set has not set, per slot
    // The size is tested between slots and targets, so the text can end up longer than
    // kStoreTextMax. Such a result is incomplete, and its length is the only sign of it.
    for (std::size_t slot_no = 0; slot_no < FO_HBA_SLOTS && out.size() <= kStoreTextMax; ++slot_no) {
        const HbaDataEntry& slot = list.Entry[slot_no];
        if (is_zero(slot.AdapterPortName)) continue;
        append_key(out, slot_prefix(slot_no), "-adapter-port=");
        append_hex(out, slot.AdapterPortName);
        out += kTokenEnd;
        if (source == 0 || slot.PortSummary == nullptr || slot.LunDataList == nullptr) continue;
        // Without pending flags every entry counts as set and its own LUN data is used.
        const std::size_t ready = pending != nullptr ? pending->ready[slot_no] : FO_LIST_ENTRIES;
        if (ready < FO_LIST_ENTRIES) {
            std::array<std::uint8_t, FO_MAX_LUNS> flags;
            flags.fill(pending->flags[slot_no]);
            // Preferred masks are always made here, since one set serves all unset entries of the
            // slot and whether a target writes them is settled target by target.
            make_masks(flags, true, unset);
        }
        for (std::size_t k = 0; k < FO_LIST_ENTRIES && out.size() <= kStoreTextMax; ++k) {
            const FoPortSummaryEntry& summary = slot.PortSummary->Entry[k];
            const TGT_LUN_DATA_ENTRY& lun = slot.LunDataList->DataEntry[k];
            Name node{};
            Name port{};
            const bool from_summary = source == 1;
            std::memcpy(node.data(), from_summary ? summary.NodeName : lun.NodeName, node.size());
            std::memcpy(port.data(), from_summary ? summary.PortName : lun.PortName, port.size());
            // All entries are visited, not just EntryCount of them; a zero port name marks an
            // unused one.
            if (is_zero(port)) continue;
            if (k < ready) make_masks(lun.Data, writes_preferred(slot_no, summary, rules), masks);
            // An entry past the ready count still holds flag bytes that were never filled, so its
            // masks come from the slot's default flags instead.
            append_target(out, slot_no, summary, k < ready ? masks : unset, node, port,
                          from_summary ? summary.BusNumber : lun.BusNumber,
                          from_summary ? summary.TargetId : lun.TargetId, rules);
        }
    }
    return out;
}

}  // namespace morix::persist
