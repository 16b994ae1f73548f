/* The C++ side of "morix/bkflashupdate.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_BKFLASHUPDATE_INTERNAL_H
#define MORIX_BKFLASHUPDATE_INTERNAL_H

#include <cstdarg>
#include <cstdlib>
#include <memory>
#include <span>
#include <utility>

#include "morix/bkflashupdate.h"
#include "imageprofile.h"
#include "morix_boundary.h"

namespace morix::bkfu {

/* What a library entry point answering a BkfuStatus answers when its body
 * throws: 4 for an allocation failure, 1 for anything else. */
using BkfuOutcomes = brenik::StatusOutcomes<BkfuStatus, BKFU_ERR_NO_MEMORY, BKFU_ERR_FAILED>;

/* Index of the first registered entry with this device ID, -1 when there is
 * none. A hit makes the entry's LogMsg the current log callback. Only the
 * first min(count, 100) entries are scanned. */
int bkfu_find_device(uint32_t device_id);
/* The same scan without touching the log callback, for registrants. */
int registered_index(uint32_t device_id);

/* Owns a block of bkfuZMalloc (the C heap's, as the blocks the library
 * hands its callers to free), freed on destruction. */
struct FreeDeleter {
    void operator()(void *block) const noexcept { std::free(block); }
};
template <class T>
using ZBlock = std::unique_ptr<T, FreeDeleter>;

/* The layout table a device's layout callback handed over, released on
 * destruction. */
struct LayoutRelease {
    void operator()(SDM_OPT_ROM_LAYOUT *table) const noexcept;
};
using LayoutTable = std::unique_ptr<SDM_OPT_ROM_LAYOUT, LayoutRelease>;

class FlashLayout {
public:
    FlashLayout() = default;
    /* `table`'s region count has been checked against the size handed over. */
    explicit FlashLayout(LayoutTable table) : table_(std::move(table)) {}
    /* The region pairs; their number always fits the table's size. */
    std::span<const SDM_OPT_ROM_REGION> regions() const;

private:
    LayoutTable table_;
};

/* Fetches the layout of the device at `index` through its callback: 0, the
 * callback's non-zero result unchanged, or 1 when it gave no table, one
 * under 8 bytes, or one whose region count does not fit its size. */
BkfuStatus fetch_flash_layout(void *context, int index, FlashLayout &layout);

/* Reads every pair of `region` in the layout of the device at `index` into
 * `buffer`: 0 (region absent: buffer untouched), 1 layout or read failure or
 * a pair larger than the buffer (nothing read for it), 37 no regions. */
BkfuStatus read_option_rom_region(void *context, int index, std::span<uint8_t> buffer, uint32_t region);

/* The library's sink for the image-format bodies it shares with the tool
 * engine: debug, information, warning and error become levels 0 to 3. */
void library_log_write(LogLevel level, const char *format, std::va_list args);
inline constexpr LogSink library_log_sink{library_log_write};

/* Test hook: the n-th bkfuZMalloc from now fails (1 = the next one); 0
 * disarms. It fires once. */
void fail_nth_allocation(uint32_t n);

}  // namespace morix::bkfu

#endif
