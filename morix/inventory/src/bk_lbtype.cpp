// The load-balancing type store: "scsi-lbtype-<type>-key<key>-tgtname="
// tokens in the new-form store text, one per target with a type.
#include "bk_lbtype.h"

#include "morix/bk_persist.h"

#include "legacy_layer.h"
#include "morix_boundary.h"

#include <bitset>
#include <cstdio>
#include <cstring>

namespace morix::persist {
namespace {

// Unlike the default separators of tokens(), a blank does not split here, so it stays inside its
// token; a line end stays in the token that follows it.
constexpr std::string_view kLbSeparators = "\\;\t";
constexpr std::string_view kLbPrefix = "scsi-lbtype-";
constexpr std::uint32_t kKeyCount = 256;
constexpr Status kDeviceNotFound = 0x2000006D;

struct LbToken {
    Name target{};
    std::uint32_t type = 0;
    std::uint32_t key = 0;
};

// The prefix may stand anywhere in the token, since a line end before it is still part of the
// token.
bool is_lb_token(std::string_view token) { return token.find(kLbPrefix) != std::string_view::npos; }

// The name is read from the 16 hex digits behind the first "="; a token without "=" or with fewer
// digits gives false.
bool read_target(std::string_view token, Name& target) {
    const std::size_t equals = token.find('=');
    return equals != std::string_view::npos && read_hex(token.substr(equals + 1), target);
}

// Reads the decimal number straight behind the first `marker`: in "scsi-lbtype-2-key5-tgtname=..."
// the prefix gives 2 and "-key" gives 5. Nothing when the marker is absent or no digit follows it.
std::optional<std::uint32_t> number_after(std::string_view token, std::string_view marker) {
    const std::size_t at = token.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    return leading_decimal(token.substr(at + marker.size()));
}

// Name, type and key of a load-balancing token; nothing when malformed.
std::optional<LbToken> read_lb_token(std::string_view token) {
    LbToken t;
    const auto type = number_after(token, kLbPrefix);
    const auto key = number_after(token, "-key");
    if (!read_target(token, t.target) || !type || !key) return std::nullopt;
    t.type = *type;
    t.key = *key;
    return t;
}

// The smallest key no token of `type` uses; types whose number begins with
// the same digits are seen too, as the driver does.
Status free_key(std::string_view text, std::uint32_t type, std::uint32_t& key) {
    std::bitset<kKeyCount> used;
    // No "-key" closes the marker, so for type 1 the tokens of type 12 match as well and their
    // keys count as used.
    const std::string marker = std::string(kLbPrefix) + std::to_string(type);
    for (std::string_view token : tokens(text, kLbSeparators)) {
        if (token.find(marker) == std::string_view::npos) continue;
        const auto n = number_after(token, "-key");
        if (!n) return kDataUnusable;
        // A key of 256 or more has no bit in the set, and bitset::set would throw for it; such a
        // token blocks no key.
        if (*n < kKeyCount) used.set(*n);
    }
    for (key = 0; key < kKeyCount && used.test(key); ++key) {}
    if (key == kKeyCount) {
        std::printf("bkfoapi_get_lbtype_key: Exceeded max lb entries\n");
        std::fflush(stdout);
    }
    return kOk;
}

// Type 2 with key 0 becomes "scsi-lbtype-2-key0-tgtname=", the 16 hex digits of the target and a
// closing "\;", the form read_lb_token takes apart again.
void append_lb_token(std::string& out, std::uint32_t type, std::uint32_t key, const Name& target) {
    out += std::string(kLbPrefix) + std::to_string(type) + "-key" + std::to_string(key) + "-tgtname=";
    append_hex(out, target);
    out += "\\;";
}

// Where the content goes on behind a token: past its "\;", else past one
// separator.
std::size_t rest_after(std::string_view text, std::string_view token) {
    // `token` must be a view into `text`, because its place is found by pointer difference. In
    // "abc\;def" the token "abc" ends at 3, the "\;" stands there, and the rest starts at 5.
    std::size_t at = static_cast<std::size_t>(token.data() - text.data()) + token.size();
    if (text.substr(at, 2) == "\\;") return at + 2;
    if (at < text.size()) ++at;
    return at;
}

// Nothing is checked against the size of `list`: the callers limit the pairs through the capacity
// they give read_lb_pairs, and the list must have room for that many entries.
void fill_list(LbTypeList& list, std::span<const LbPair> pairs) {
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        std::memcpy(list.entry[i].tgtname, pairs[i].target.data(), 8);
        list.entry[i].lbtype = pairs[i].type;
    }
    list.count = static_cast<std::uint16_t>(pairs.size());
}

std::vector<LbPair> pairs_of(const LbTypeList& list, std::size_t room) {
    // The announced count is cut to `room`, so that a count too large does not lead past the
    // entries the list has.
    std::vector<LbPair> pairs(std::min<std::size_t>(list.count, room));
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        pairs[i] = LbPair{name_of(list.entry[i].tgtname), list.entry[i].lbtype};
    }
    return pairs;
}

// A null pointer counts as an empty text. Reading stops after kStoreTextMax characters even when
// no terminator was met, so a longer text is cut rather than refused.
std::string text_arg(const char* content) {
    return content == nullptr ? std::string() : std::string(content, strnlen(content, kStoreTextMax));
}

Status get_lb_policy(std::uint32_t record, LbTypeList& list) {
    const auto module = module_of_record(record);
    if (!module) return kInvalidParameter;
    std::string text;
    // Reading the types needs an existing store; a missing one is an error here, while
    // set_lb_policy takes it as an empty text and starts from there.
    if (read_store(*module, text) != StoreRead::ok) return kDataUnusable;
    std::vector<LbPair> pairs;
    if (const Status read = read_lb_pairs(text, LB_POLICY_ENTRIES, pairs); read != kOk) return read;
    fill_list(list, pairs);
    return kOk;
}

Status set_lb_policy(std::uint32_t record, const LbTypeList& list) {
    const auto module = module_of_record(record);
    if (!module) return kInvalidParameter;
    if (list.count > LB_POLICY_ENTRIES) return kDataUnusable;
    // The lock is taken before the store is read and held until it is saved, so that another
    // holder cannot change the text between the two and have its change overwritten.
    LibraryLock lock;
    if (!lock.held()) return lock_refused("bkfoapi_get_set_lbtype");
    std::string text;
    if (read_store(*module, text) == StoreRead::unreadable) return kDataUnusable;
    const std::vector<LbPair> pairs = pairs_of(list, LB_POLICY_ENTRIES);
    if (const Status applied = apply_lb_pairs(text, pairs); applied != kOk) return applied;
    return save_lb_text(record, text, false);
}

}  // namespace

Status read_lb_pairs(std::string_view text, std::size_t capacity, std::vector<LbPair>& pairs) {
    pairs.clear();
    for (std::string_view token : tokens(text, kLbSeparators)) {
        if (!is_lb_token(token)) continue;
        const auto found = read_lb_token(token);
        // The capacity is tested before the push: with room for two, the third token fails and
        // `pairs` keeps the first two. A target named by two tokens gives two pairs.
        if (!found || pairs.size() == capacity) return kDataUnusable;
        pairs.push_back(LbPair{found->target, found->type});
    }
    return kOk;
}

Status set_lb_type(std::string& text, const LbPair& pair) {
    // The tokens are views into this copy, which stays unchanged while `out` grows. `text` is
    // replaced only at the two successful ends, so an error leaves it as it was.
    const std::string scratch = text;
    std::string out;
    for (std::string_view token : tokens(scratch, kLbSeparators)) {
        if (is_lb_token(token)) {
            const auto found = read_lb_token(token);
            if (!found) return kDataUnusable;
            if (found->target == pair.target) {
                if (pair.type != 0) {
                    std::uint32_t key = found->key;
                    // An unchanged type keeps its key. A new type needs a key free among its own
                    // tokens: moving to type 2 while "scsi-lbtype-2-key0" exists gives key 1.
                    if (found->type != pair.type) {
                        if (const Status s = free_key(scratch, pair.type, key); s != kOk) return s;
                    }
                    append_lb_token(out, pair.type, key, pair.target);
                }
                // Only the first token of the target is replaced, or dropped for type 0;
                // everything behind it is taken over as it stands, separators and line end
                // included.
                out += scratch.substr(rest_after(scratch, token));
                text = std::move(out);
                return kOk;
            }
        }
        // The line end that closes a store text arrives as a token of its own. It is left out so
        // that a token appended below stays on the same line as the others.
        if (token.find('\n') != std::string_view::npos) continue;
        out += token;
        out += "\\;";
    }
    // The target had no token yet. With type 0 there is nothing to remove, and the text is only
    // joined again with "\;" between its tokens.
    if (pair.type != 0) {
        std::uint32_t key = 0;
        if (const Status s = free_key(scratch, pair.type, key); s != kOk) return s;
        append_lb_token(out, pair.type, key, pair.target);
    }
    text = std::move(out);
    return kOk;
}

Status apply_lb_pairs(std::string& text, std::span<const LbPair> pairs) {
    // Each pair works on the text the previous one left, so two new targets of one type, with no
    // key in use, get keys 0 and 1.
    for (const LbPair& pair : pairs)
        if (const Status s = set_lb_type(text, pair); s != kOk) return s;
    return kOk;
}

}  // namespace morix::persist

using namespace morix::persist;

extern "C" {

uint32_t bkfoapi_get_set_lbtype(int handle, uint32_t /*index*/, LbTypeList* list, uint32_t set) {
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        const auto found = morix::legacy::find_record(handle);
        if (!found) return kDeviceNotFound;
        if (list == nullptr) return kInvalidParameter;
        const std::uint32_t record = morix::legacy::record(*found).drvr_inst;
        // Only the value 1 writes; any other value reads the stored types into `list`.
        return set == 1 ? set_lb_policy(record, *list) : get_lb_policy(record, *list);
    });
}

uint32_t bkfoapi_get_lbtype(uint32_t /*instance*/, LbTypeList* list, char* content, uint32_t capacity) {
    if (list == nullptr || content == nullptr) return kInvalidParameter;
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        std::vector<LbPair> pairs;
        if (const Status s = read_lb_pairs(text_arg(content), capacity, pairs); s != kOk) return s;
        fill_list(*list, pairs);
        return kOk;
    });
}

uint32_t bkfoapi_set_lbtype(uint32_t /*instance*/, const uint8_t* tgtname, uint32_t type, char* content,
                            char* /*output*/, char* /*scratch*/) {
    if (tgtname == nullptr || content == nullptr) return kInvalidParameter;
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        std::string text = text_arg(content);
        if (const Status s = set_lb_type(text, LbPair{name_of(tgtname), type}); s != kOk) return s;
        // The new text goes back into the caller's own buffer, which therefore needs room for up
        // to kStoreTextMax characters and the terminator, not just for the text it came with.
        if (text.size() > kStoreTextMax) return kDataUnusable;
        std::memcpy(content, text.c_str(), text.size() + 1);
        return kOk;
    });
}

uint32_t bkfoapi_get_lbtype_key(uint32_t type, uint32_t* key, char* content) {
    if (key == nullptr) return kInvalidParameter;
    return morix::at_c_boundary<morix::SdOutcomes>(
        [&]() -> uint32_t { return free_key(text_arg(content), type, *key); });
}

uint32_t bkfoapi_set_all_lbtype(const LbTypeList* list, const char* content) {
    if (list == nullptr) return kInvalidParameter;
    if (list->count > LB_ALL_ENTRIES) return kDataUnusable;
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        std::string text = text_arg(content);
        // The list is applied on top of `content`; with a null `content` the saved text consists
        // of the list's tokens alone.
        if (const Status s = apply_lb_pairs(text, pairs_of(*list, LB_ALL_ENTRIES)); s != kOk) return s;
        return save_lb_text(list->instance, text, false);
    });
}

uint32_t bkfoapi_get_all_lbtype(LbTypeList* list, const char* content) {
    if (list == nullptr) return kInvalidParameter;
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        // The whole list is cleared before the text is read, so after a malformed token the caller
        // finds a count of 0. The list must be allocated for LB_ALL_ENTRIES entries.
        std::memset(list, 0, LB_LIST_SIZE(LB_ALL_ENTRIES));
        std::vector<LbPair> pairs;
        if (const Status s = read_lb_pairs(text_arg(content), LB_ALL_ENTRIES, pairs); s != kOk) return s;
        fill_list(*list, pairs);
        return kOk;
    });
}

uint32_t bkfoapi_get_data(uint32_t instance, char* content) {
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        const auto module = module_of_record(instance);
        if (!module || content == nullptr) return kInvalidParameter;
        std::string text;
        if (read_store(*module, text) != StoreRead::ok) return kDataUnusable;
        // `content` must have room for the whole store text and its terminator; its size is not
        // passed in.
        std::memcpy(content, text.c_str(), text.size() + 1);
        return kOk;
    });
}

uint32_t bkfoapi_set_data(uint32_t instance, const char* content, uint32_t update_old) {
    if (content == nullptr) return kInvalidParameter;
    return morix::at_c_boundary<morix::SdOutcomes>(
        [&]() -> uint32_t { return save_lb_text(instance, text_arg(content), update_old != 0); });
}

}  // extern "C"
