#include "commands.h"

namespace trelwin {

std::span<const CommandRow> commands() {
    // No command word is parsed yet: the table has no row.
    return {};
}

}  // namespace trelwin
