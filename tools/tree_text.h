// The text `bktree` prints of a unified-API adapter tree: every adapter with
// its identity and versions, its physical ports and their protocol
// functions; FC and FCoE functions with their names, state, speed and the
// targets and LUNs they see, NIC functions with their interface, MAC
// address and link. One function, so that tests compare it with a golden
// text.
#pragma once

#include "morix/common2.h"

#include <string>

namespace bktools {

std::string tree_text(const _morix_list_t* adapters);

}  // namespace bktools
