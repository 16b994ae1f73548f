// The store's working set and the text both store forms share: the target
// tokens, their hex values and LUN masks, the path-index check and the
// merges of a caller's lists.
#pragma once

#include "bk_persist_files.h"

#include "morix/bkfoapi.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morix::persist {

using Name = std::array<std::uint8_t, 8>;

// The 8-byte name at `bytes`.
inline Name name_of(const std::uint8_t* bytes) {
    Name name{};
    std::memcpy(name.data(), bytes, name.size());
    return name;
}

bool is_zero(std::span<const std::uint8_t> bytes);

// --- Working set ---------------------------------------------------------

// Allocates zeroed buffers for slots 0..n-1; false at the first failure
// (what was allocated stays). free_slot_buffers releases every buffer.
bool alloc_slot_buffers(HbaDataList& list, std::size_t slots);
void free_slot_buffers(HbaDataList& list, std::size_t slots);

// The LUN flags a working set has not set yet (WorkingSet::prepare): in
// each slot, the entries from `ready` on hold every LUN at `flags`.
struct PendingFlags {
    std::array<std::uint16_t, FO_HBA_SLOTS> ready;
    std::array<std::uint8_t, FO_HBA_SLOTS> flags;
};

// An HbaDataList that owns the buffers of its slots.
class WorkingSet {
public:
    WorkingSet() = default;
    ~WorkingSet() { release(); }
    WorkingSet(const WorkingSet&) = delete;
    WorkingSet& operator=(const WorkingSet&) = delete;

    // False when the buffers of the first `slots` slots cannot be had.
    bool allocate(std::size_t slots = FO_HBA_SLOTS) { return alloc_slot_buffers(list_, slots); }
    // Gives slot `i` its buffers on first use, every LUN flag at `flags`; a
    // slot that has them keeps what it holds. False when they cannot be had.
    // The flags of such a slot's LUN entries are set as the entries come
    // into use (ready_entries), not all 256 entries (a megabyte) at once:
    // an operation uses only those its text and its caller name. Without
    // `luns` the slot gets no LUN list (a reader that keeps no LUN data).
    bool prepare(std::size_t i, std::uint8_t flags, bool luns = true);
    // Slot `i` reads its LUN data into the caller's `luns` (all zero, and
    // never freed here) as into a list of its own prepared with `flags`.
    void lend_luns(std::size_t i, std::uint8_t flags, TGT_LUN_DATA_LIST& luns);
    // LUN entries 0..count-1 of slot `i` hold their flags from now on, as
    // every entry of a slot prepared whole does.
    void ready_entries(std::size_t i, std::size_t count);
    // What the LUN lists have not set yet, for the writer (slot_tokens).
    const PendingFlags& pending() const { return pending_; }
    HbaDataList& list() { return list_; }
    HbaDataEntry& slot(std::size_t i) { return list_.Entry[i]; }
    // Back to the freshly allocated state.
    void clear();
    // Back to no slot in use: every buffer freed, every name zero.
    void release();

private:
    HbaDataList list_{};
    // Per slot, the flags prepare gave its LUN entries and how many of them
    // hold them; those past are still all zero. A slot prepare did not give
    // its buffers has nothing waiting.
    PendingFlags pending_ = nothing_pending();
    // The slots that read into a caller's list.
    std::bitset<FO_HBA_SLOTS> lent_;

    static PendingFlags nothing_pending() {
        PendingFlags none{};
        none.ready.fill(FO_LIST_ENTRIES);
        return none;
    }
};

// --- Text ----------------------------------------------------------------

// Tokens of a store text: the separators both forms split at (a line end is
// not one of them, so it stays in the next token).
std::vector<std::string_view> tokens(std::string_view text, std::string_view separators = " \\;\t");

// The leading decimal digits of `text`, or nothing without one or past
// `limit`.
std::optional<std::uint32_t> leading_decimal(std::string_view text, std::uint32_t limit = 0xFFFFFFFFu);

// Exactly out.size() bytes from the first 2 x out.size() characters, which
// must be hex digits.
bool read_hex(std::string_view text, std::span<std::uint8_t> out);
void append_hex(std::string& out, std::span<const std::uint8_t> bytes);

// Mask texts of LUNs `top` down to `top` - 255; `flags` holds 4096 LUN flags.
bool read_preferred_mask(std::string_view digits, std::span<std::uint8_t> flags, std::uint32_t top);
bool read_disabled_mask(std::string_view digits, std::span<std::uint8_t> flags, std::uint32_t top);
// Append 64 digits; the count of preferred (disabled) LUNs of the block.
unsigned append_preferred_mask(std::string& out, std::span<const std::uint8_t> flags, std::uint32_t top);
unsigned append_disabled_mask(std::string& out, std::span<const std::uint8_t> flags, std::uint32_t top);

enum class Form { new_form, old_form };

struct ParseOutcome {
    Status status = kOk;
    // The text holds what the lists cannot: a slot above 31, a 257th target,
    // a block start above 3840 or not a number. A writer must not rewrite it.
    bool beyond_bounds = false;
};

// The flags every LUN starts with before a text is read: enabled, and
// preferred unless record 0 says LUNs default to not preferred (new form).
std::uint8_t default_lun_flags(Form form);

// Every LUN flag of the first `slots` slots.
void set_default_flags(HbaDataList& list, std::size_t slots, std::uint8_t flags);

// Reads the tokens of every adapter slot into the (allocated) working set.
// New form: a bad token ends its adapter's tokens with kDataUnusable, a
// token beyond bounds ends them with 0 (logged). Old form: either ends the
// parse with kDataUnusable.
ParseOutcome parse_slots(std::string_view text, HbaDataList& list, Form form);
// The same reading into a working set of the store's own, where only the
// slots the text names get buffers (prepared with the default flags): the
// other slots are neither read nor written by the operations that use it,
// and all 32 would be some 34 MB to allocate and fill on every call. The
// entries the text reaches are made ready (WorkingSet::ready_entries).
// A slot gets a LUN list only where `keep_luns` (slot number, adapter port
// name) says so, or always without one; the masks of the others are still
// checked. kOutOfMemory when a slot's buffers cannot be had.
using KeepLuns = std::function<bool(std::size_t slot_no, const Name& port)>;
ParseOutcome parse_named_slots(std::string_view text, WorkingSet& set, Form form, const KeepLuns& keep_luns = {});
// Reads only the tokens of the adapter whose port name is `port` into slot 0.
ParseOutcome parse_slot_of_port(std::string_view text, HbaDataList& list, const Name& port);

// What the writer takes from the legacy records.
struct WriteRules {
    // LUN-level failover of slot a: new form bit 0 of drvr_attr, old form
    // any bit, of record a when it is in use.
    Form form = Form::new_form;
    // Record 0's features bit 0x100: blocks without a preferred LUN are left out.
    bool skip_unpreferred_blocks = false;
};
WriteRules write_rules(Form form);

// The tokens of every slot with a port name; source 0 adapters only, 1 the
// targets of the port summaries, 2 of the LUN data. `pending`: the flags of
// the LUN entries a working set has not set.
std::string slot_tokens(const HbaDataList& list, int source, const WriteRules& rules,
                        const PendingFlags* pending = nullptr);

// --- Lists ---------------------------------------------------------------

// A caller's lists for one adapter; either may be null.
struct CallerLists {
    const TGT_LUN_DATA_LIST* luns;
    const FoPortSummaryList* summaries;
};

// An announced EntryCount the lists can hold.
bool count_fits(std::uint16_t count);

// Numbers the paths of every target 0, 1, 2 ... across the slots.
void validate_path_indexes(HbaDataList& list);

// Removals from a parsed working set; true when something went. The first
// slot of the adapter loses its port name (and so its entries in a rewrite);
// every target entry of the node name loses its names.
bool remove_adapter(HbaDataList& list, const Name& port);
bool remove_targets(HbaDataList& list, const Name& node);

// The old-form deletions of an adapter slot (by port name) or of targets
// (by node name) from the module's options line, over a working set of the
// store's own (parse_named_slots); as the exported deletions otherwise.
Status delete_old_adapter(std::string_view module, WorkingSet& set, bool& deleted, const Name& port);
Status delete_old_targets(std::string_view module, WorkingSet& set, bool& deleted, const Name& node);

void merge_targets(FoPortSummaryList& stored, const FoPortSummaryList& caller);
void merge_luns(TGT_LUN_DATA_LIST& stored, const TGT_LUN_DATA_LIST& caller);

}  // namespace morix::persist
