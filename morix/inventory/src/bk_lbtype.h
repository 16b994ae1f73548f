// The load-balancing tokens that share the new-form store text.
#pragma once

#include "bk_persist_data.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morix::persist {

struct LbPair {
    Name target{};
    std::uint32_t type = 0;
};

// The pairs of every load-balancing token of `text`: kDataUnusable for a
// malformed token or more than `capacity` of them.
Status read_lb_pairs(std::string_view text, std::size_t capacity, std::vector<LbPair>& pairs);

// Sets (type 0: removes) the type of one target in `text`.
Status set_lb_type(std::string& text, const LbPair& pair);

// Sets every pair in order; the first error stops and is returned, `text`
// then unusable.
Status apply_lb_pairs(std::string& text, std::span<const LbPair> pairs);

// The store's text from the module object, else from the store file; with
// `file_allowed` false only from the object. Nothing in `text` when neither
// holds one; kDataUnusable (logged) when the store file cannot be read whole.
Status current_store_text(const std::string& module, bool file_allowed, std::optional<std::string>& text);

// Saves `text` as the module's store file and mirrors it into the module
// object, the store file put back when the object refuses it; with
// `update_old` the old modules file is then marked for the new store.
Status save_and_mirror(const std::string& module, const std::string& text, std::uint32_t instance, bool update_old);

// Saves a store text for the module of legacy record `instance` and mirrors
// it into the module object (the store file put back when that fails);
// with `update_old` the old modules file is then marked.
Status save_lb_text(std::uint32_t instance, const std::string& text, bool update_old);

}  // namespace morix::persist
