// The argument block of the NIC core-dump thread: the adapter and
// interface of the port, the dump file the dump operation names, the
// caller's dump mode and the state of the dump. The provider's
// construction marks it as not run.
#pragma once

#include "morix/morix_api.h"

#include <cstddef>
#include <cstdint>

inline constexpr std::int32_t kCoreDumpNotRun = -3;
inline constexpr std::int32_t kCoreDumpRunning = -2;

struct GetOstrafeCoreDumpThreadArgs {
    _morix_adapter_t* adapter;
    char interface_name[128];
    char dump_file_path[256];
    std::uint32_t dump_mode;
    // kCoreDumpNotRun, kCoreDumpRunning, or the dump operation's status.
    std::int32_t state;
};

extern GetOstrafeCoreDumpThreadArgs gGetOstrafeCoreDumpThreadArgs;
