// Debug trace of libbksdm: lines to standard error and, with mask bit 0x1,
// to the debug log, when BK_FCAPI_DEBUG enables them.
#pragma once

#include <cstdint>
#include <cstdio>

struct bk_priv_db;

namespace bk {
inline constexpr std::uint32_t kDbgFile = 0x1;   // also append to the debug log
inline constexpr std::uint32_t kDbgInfo = 0x2;   // entry, exit, progress, dumps
inline constexpr std::uint32_t kDbgError = 0x4;  // errors and warnings
inline constexpr std::uint32_t kDbgEvent = 0x8;  // event thread and event operations
}  // namespace bk

// The debug mask; 0 until BK_FCAPI_DEBUG is read with a value.
extern std::uint32_t bk_debug;

inline bool bk_trace_on(std::uint32_t mask) { return (__atomic_load_n(&bk_debug, __ATOMIC_RELAXED) & mask) != 0; }

void bkfcapi_set_debug_level();
void bkfcapi_dbg_print(const char* func_name, const char* string, std::uint64_t number, std::uint8_t radix,
                       std::uint8_t newline);
void bkfcapi_dbg_dump(const char* string, const std::uint8_t* buffer, std::uint8_t wd_size, std::uint64_t count);
void bkfcapi_print_pdb(const bk_priv_db* pdb);
std::FILE* bkfcapi_dbg_get_fptr();

// "func(handle)" + text [+ number], one line, when `mask` is on.
void bk_trace_handle(std::uint32_t mask, const char* func, std::uint32_t handle, const char* text,
                     std::uint64_t number = 0, std::uint8_t radix = 0);
// "func" + text [+ number], one line, when `mask` is on (texts start ": ").
void bk_trace(std::uint32_t mask, const char* func, const char* text, std::uint64_t number = 0, std::uint8_t radix = 0);
