// The commands the program runs: one row per command flag and operation of
// the option state, each calling one engine function of the library.
#pragma once

#include <cstdint>
#include <span>

namespace trelwin {

struct CommandRow {
    const std::int32_t* flag;  // the command's flag in the option state
    std::int32_t operation;    // the operation it chose (g_CmdOperation)
    int (*run)();              // the engine function; its result is the command's
};

// The rows, in the order they are tried.
std::span<const CommandRow> commands();

// The diagnostics and monitoring rows (tried after the others).
std::span<const CommandRow> diagnostics_commands();

// After no row matched: a command the parse chose that no engine function
// serves is refused ("Unsupported command line option!", 137); 0 when only
// global switches were given.
int unserved_command();

}  // namespace trelwin
