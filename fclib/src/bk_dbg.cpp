// Debug trace: lines assembled in one per-process line buffer and written to
// standard error and, with mask bit 0x1, appended to the debug log, where
// every line starts with a time stamp.
#include "bk_dbg.h"

#include "bk_api.h"
#include "bk_event.h"

#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/timeseam.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/sem.h>
#include <unistd.h>

// The mask is read and written with relaxed atomics, since a thread may trace while another sets
// it. A print or dump loads it once at its start, so all the lines of that call go by the same
// mask. Zero turns every trace call into an early return.
std::uint32_t bk_debug = 0;

namespace {

constexpr const char* kLogPath = "/var/tmp/libbksdm.log";
// The buffer must stay larger than kLineSplit. At 251 characters put_char still stores a line feed
// at index 251 before it writes the line, so at least 252 places are needed.
constexpr std::size_t kLineBufferSize = 256;
// A line is written out once it holds this many characters.
constexpr std::size_t kLineSplit = 251;

// The mutex guards the members below it. The print and the dump hold it from their first character
// until the log is closed.
struct TraceState {
    // One print call or dump at a time within the process; the debug
    // semaphore adds the other processes.
    std::mutex mutex;
    std::array<char, kLineBufferSize> line{};
    // This outlives a call: text printed without a line end stays in the buffer and the next call
    // continues it. "abc" with newline 0 and then "def" with newline 1 come out as the single line
    // "abcdef".
    std::size_t fill = 0;
    // Non-null only from the first line a call sends to the log until close_log.
    std::FILE* log = nullptr;
};
TraceState g_trace;

// The id is a plain int shared with other code, so each access here goes through an atomic_ref. A
// negative value means there is no semaphore.
int debug_sem_id() { return std::atomic_ref<int>(api_dbg_sem_id).load(); }

// Holds the debug semaphore for one print call when it can be had within the
// wait limit; otherwise the call prints unlocked. It never traces: a trace
// from here would re-enter the print.
class DebugSemHold {
public:
    DebugSemHold() {
        const int id = debug_sem_id();
        // held_ is set only when the wait succeeds, so the destructor raises the semaphore only if
        // this object lowered it.
        if (id >= 0 && bkfcapi_sem_timed_wait(id, bk::kDebugSemWait) == 0) held_ = id;
    }
    ~DebugSemHold() {
        if (held_ < 0) return;
        sembuf up{0, 1, SEM_UNDO};
        // A signal may interrupt semop. Without the retry the semaphore would stay down, and other
        // processes would run into their wait limit. Other errors end the loop, because repeating
        // the call would not help.
        while (::semop(held_, &up, 1) != 0 && errno == EINTR) {}
    }
    // A copy would raise the semaphore a second time for a single wait.
    DebugSemHold(const DebugSemHold&) = delete;
    DebugSemHold& operator=(const DebugSemHold&) = delete;

private:
    int held_ = -1;
};

std::string format_number(std::uint64_t value, std::uint8_t radix) {
    // A radix outside 2 to 16 falls back to decimal. This also keeps 0 and 1 out of the loop
    // below, where 0 would divide by zero and 1 would never end.
    if (radix < 2 || radix > 16 || radix == 10) return std::to_string(value);
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string digits;
    // Digits come out lowest first, hence the reverse afterwards: 47 in base 16 gives 'F', then
    // '2', and becomes "2F". The test stands at the end so that zero still yields "0".
    do {
        digits.push_back(kDigits[value % radix]);
        value /= radix;
    } while (value != 0);
    std::reverse(digits.begin(), digits.end());
    return digits;
}

// The trace's number form: base 16 values of 10 and more end in "h".
std::string number_text(std::uint64_t value, std::uint8_t radix) {
    std::string text = format_number(value, radix);
    // 9 prints as "9", 10 as "Ah" and 16 as "10h". Below 10 both bases read the same, so no mark
    // is needed.
    if (radix == 16 && value >= 10) text.push_back('h');
    return text;
}

// Each print call or dump ends with the log on disk and closed.
void close_log() {
    if (g_trace.log != nullptr) {
        // The stream's own buffer has to reach the kernel first, as fsync only covers data already
        // handed over.
        std::fflush(g_trace.log);
        ::fsync(::fileno(g_trace.log));
        std::fclose(g_trace.log);
        // The null makes the next call open the path again, so a log that was removed in between
        // is created anew.
        g_trace.log = nullptr;
    }
}

std::string stamp_text() {
    const std::time_t now = brenik::timeseam::now();
    std::tm local{};
    std::array<char, 256> stamp{};
    // On failure the stamp is empty and the line is still logged, only without its time. A normal
    // stamp looks like "Jan 05 13:04:09: ".
    if (::localtime_r(&now, &local) == nullptr || std::strftime(stamp.data(), stamp.size(), "%b %d %T", &local) == 0)
        return {};
    return std::string(stamp.data()) + ": ";
}

// Standard error gets the line whatever bits are set, and only the log copy depends on kDbgFile.
// If the log cannot be opened, that copy alone is dropped.
void write_line(std::uint32_t mask, bool add_line_end) {
    std::string_view text(g_trace.line.data(), g_trace.fill);
    std::string out(text);
    // The line feed is added to the copy, not to the buffer. It is needed for split lines, since a
    // line ended by put_char already holds its own.
    if (add_line_end) out.push_back('\n');
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
    if ((mask & bk::kDbgFile) != 0) {
        if (std::FILE* log = bkfcapi_dbg_get_fptr()) {
            const std::string stamped = stamp_text() + out;
            std::fwrite(stamped.data(), 1, stamped.size(), log);
        }
    }
    g_trace.fill = 0;
}

// Adds one character to the line buffer. A line that grows past the split
// length is written as one line and continues on the next.
void put_char(char c, std::uint32_t mask) {
    // A line feed is exempt, so a line of exactly 251 characters is not followed by an empty one.
    // A line of 300 characters is written as 251 and then 49.
    if (c != '\n' && g_trace.fill == kLineSplit) write_line(mask, true);
    g_trace.line[g_trace.fill++] = c;
    if (c == '\n') write_line(mask, false);
}

void put_text(std::string_view text, std::uint32_t mask) {
    for (char c : text) put_char(c, mask);
}

// A full cell takes the digits, one place for the suffix and two blanks. For 8-bit values that is
// 5 places, and 16 cells less the last two blanks give the rule of 78.
struct DumpLayout {
    std::uint8_t bits;
    std::size_t per_line;
    std::size_t digits;  // hexadecimal digits of the widest value
    std::size_t rule;    // dashes of the rule lines
};
constexpr std::array kDumpLayouts = std::to_array<DumpLayout>({
    {8, 16, 2, 78},
    {16, 8, 4, 54},
    {32, 4, 8, 42},
    {64, 2, 16, 35},
});

// One value in its column: right-aligned digits, the "h" suffix, then two
// blanks (three without a suffix), or the line end for the last column.
std::string dump_cell(std::uint64_t value, const DumpLayout& layout, bool last_in_line) {
    const std::string digits = format_number(value, 16);
    // The size test keeps the unsigned subtraction from wrapping. In the 8-bit layout 5 becomes "
    // 5" and three blanks, and 0x1F becomes "1Fh" and two blanks, so both cells are 5 wide.
    std::string cell(layout.digits > digits.size() ? layout.digits - digits.size() : 0, ' ');
    cell += digits;
    const bool suffix = value >= 10;
    if (suffix) cell.push_back('h');
    if (last_in_line)
        cell.push_back('\n');
    else
        cell.append(suffix || digits.size() > 1 ? 2 : 3, ' ');
    return cell;
}

// The index counts values, not bytes. The wider cases copy with memcpy because the buffer need not
// be aligned for them, and they show the value in host byte order.
std::uint64_t dump_element(const std::uint8_t* buffer, std::uint64_t index, std::uint8_t bits) {
    const std::size_t width = bits / 8;
    switch (bits) {
    case 8: return buffer[index];
    case 16: {
        std::uint16_t v;
        std::memcpy(&v, buffer + index * width, width);
        return v;
    }
    case 32: {
        std::uint32_t v;
        std::memcpy(&v, buffer + index * width, width);
        return v;
    }
    // This case stands for 64 bits. The caller has already matched the width against kDumpLayouts,
    // so the copy never exceeds the 8 bytes of v.
    default: {
        std::uint64_t v;
        std::memcpy(&v, buffer + index * width, width);
        return v;
    }
    }
}

// The field may fill all 128 bytes without a terminator, so the search stops at its end. The view
// points into the field and must not outlive it.
std::string_view bounded_text(const char (&text)[128]) { return {text, ::strnlen(text, sizeof text)}; }

std::string version_text(const std::uint8_t (&v)[8]) {
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]);
}

std::string bytes_text(const std::uint8_t* bytes, std::size_t count) {
    std::string out;
    // Bytes get no leading zeros: 0x21, 0x00, 0x0E print as " 21h 0 Eh".
    for (std::size_t i = 0; i < count; ++i) out.append(" ").append(number_text(bytes[i], 16));
    return out;
}

// Each line takes and releases the trace lock by itself, so lines of other threads can fall
// between those of one listing. The caller must not hold the mutex, which is not recursive.
void print_line(const std::string& line) { bkfcapi_dbg_print(nullptr, line.c_str(), 0, 0, 1); }

}  // namespace

void bkfcapi_set_debug_level() {
    const char* value = std::getenv("BK_FCAPI_DEBUG");
    if (value == nullptr) return;
    // The text is read as hexadecimal, with or without "0x": "6" turns on kDbgInfo and kDbgError.
    // Text that does not start with a number gives 0 and so turns the trace off.
    const auto mask = static_cast<std::uint32_t>(std::strtol(value, nullptr, 16));
    __atomic_store_n(&bk_debug, mask, __ATOMIC_RELAXED);
    // A repeated call updates the mask but keeps the semaphore it already has.
    if (debug_sem_id() >= 0) return;
    // Without the semaphore the trace runs unlocked.
    const int id = bkfcapi_sem_get(bk::kDebugSemKey);
    if (id >= 0) std::atomic_ref<int>(api_dbg_sem_id).store(id);
}

std::FILE* bkfcapi_dbg_get_fptr() {
    if (g_trace.log != nullptr) return g_trace.log;
    const std::string path = brenik::paths::resolve(kLogPath);
    // No symlink is followed, a FIFO does not block the open, and only a
    // regular file of our own is written.
    brenik::files::Fd fd(
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    // The check is made on the open descriptor rather than the path, so the file examined is the
    // very one written to.
    if (!fd.valid() || !brenik::files::is_own_regular_file(fd.get())) return nullptr;
    std::FILE* log = ::fdopen(fd.get(), "a");
    if (log == nullptr) return nullptr;
    // From here the stream owns the descriptor and fclose will close it, so the wrapper has to
    // give it up.
    fd.release();
    g_trace.log = log;
    return log;
}

void bkfcapi_dbg_print(const char* func_name, const char* string, std::uint64_t number, std::uint8_t radix,
                       std::uint8_t newline) {
    // Any nonzero mask prints here. Choosing by category is left to callers that test bk_trace_on
    // first.
    const std::uint32_t mask = __atomic_load_n(&bk_debug, __ATOMIC_RELAXED);
    if (mask == 0) return;
    std::lock_guard lock(g_trace.mutex);
    // Taken after the mutex, so only one thread of the process at a time waits for the semaphore
    // here. Destruction runs in reverse and frees the semaphore first.
    DebugSemHold sem;
    if (func_name != nullptr) put_text(func_name, mask);
    if (string != nullptr) put_text(string, mask);
    // Radix 0 means that there is no number to print, not that the number is zero.
    if (radix != 0) put_text(number_text(number, radix), mask);
    if (newline == 1) put_char('\n', mask);
    close_log();
}

void bkfcapi_dbg_dump(const char* string, const std::uint8_t* buffer, std::uint8_t wd_size, std::uint64_t count) {
    const std::uint32_t mask = __atomic_load_n(&bk_debug, __ATOMIC_RELAXED);
    if (mask == 0) return;
    const auto layout =
        std::find_if(kDumpLayouts.begin(), kDumpLayouts.end(), [&](const DumpLayout& l) { return l.bits == wd_size; });
    // A null buffer is accepted with count 0 and prints just the heading and the two rules.
    if (layout == kDumpLayouts.end() || (buffer == nullptr && count != 0)) return;

    std::lock_guard lock(g_trace.mutex);
    DebugSemHold sem;
    if (string != nullptr && *string != '\0') {
        put_text(string, mask);
        put_char('\n', mask);
    }
    const std::size_t column_bytes = wd_size / 8;
    // The heading gives the byte offset of each column: 0, 4, 8 and Ch for 32-bit values.
    for (std::size_t col = 0; col < layout->per_line; ++col)
        put_text(dump_cell(col * column_bytes, *layout, col + 1 == layout->per_line), mask);
    const std::string rule = std::string(layout->rule, '-') + "\n";
    put_text(rule, mask);
    for (std::uint64_t i = 0; i < count; ++i)
        put_text(dump_cell(dump_element(buffer, i, wd_size), *layout, (i + 1) % layout->per_line == 0), mask);
    // Ends a partly filled last row. With 20 bytes the 16th ends its row and the remaining 4 need
    // this line feed, while 32 bytes need none.
    if (count % layout->per_line != 0) put_char('\n', mask);
    put_text(rule, mask);
    close_log();
}

void bkfcapi_print_pdb(const bk_priv_db* pdb) {
    if (pdb == nullptr || !bk_trace_on(bk::kDbgInfo)) return;
    const auto hex = [](std::uint64_t v) { return number_text(v, 16); };
    const auto dec = [](std::uint64_t v) { return std::to_string(v); };
    print_line("API Private Data:");
    print_line(" host no: " + hex(pdb->host_no));
    print_line(" apihandle: " + dec(pdb->apihandle));
    print_line(" open_cnt: " + dec(pdb->open_cnt));
    print_line(" WWNN: " + bytes_text(pdb->wwnn, sizeof pdb->wwnn));
    print_line(" WWPN: " + bytes_text(pdb->wwpn, sizeof pdb->wwpn));
    print_line(" Port ID: " + bytes_text(pdb->port_id, sizeof pdb->port_id));
    print_line(" Port type: " + dec(pdb->port_type));
    print_line(" Port state: " + dec(pdb->port_state));
    print_line(" Topology: " + dec(pdb->topology));
    print_line(" Interface Type: " + dec(pdb->interface_type));
    print_line(" Features: " + hex(pdb->features));
    const bk_hw_info* hw = pdb->hw_info;
    // Without hardware information the listing ends after the port part.
    if (hw == nullptr) return;
    print_line(" Flash block: " + dec(hw->flash_block_size));
    print_line(" Vendor ID: " + hex(hw->vendor_id));
    print_line(" Device ID: " + hex(hw->device_id));
    print_line(" Sub Vendor ID: " + hex(hw->sub_vendor_id));
    print_line(" Sub System ID: " + hex(hw->sub_system_id));
    print_line(" PCI Domain: " + hex(hw->pci_domain_num));
    print_line(" PCI Bus: " + hex(hw->pci_bus_num));
    print_line(" PCI Device: " + hex(hw->pci_dev_num));
    print_line(" PCI Function: " + hex(hw->pci_func_num));
    print_line(" Chip Revision: " + hex(hw->chip_revision));
    print_line(" Port Num: " + dec(hw->port_num));
    print_line(" Serial Num: " + std::string(bounded_text(hw->serial_num)));
    print_line(" Model: " + std::string(bounded_text(hw->model)));
    print_line(" Running MPI Version: " + version_text(hw->mpi_running_ver));
    print_line(" Running EDC Version: " + version_text(hw->edc_running_ver));
    print_line(" Flash MPI Version: " + version_text(hw->mpi_flash_ver));
    print_line(" Flash EDC Version: " + version_text(hw->edc_flash_ver));
    print_line(" NIC BIOS Version: " + version_text(hw->nic_bios_ver));
    print_line(" NIC FCODE Version: " + version_text(hw->nic_fcode_ver));
    print_line(" NIC EFI Version: " + version_text(hw->nic_efi_ver));
    print_line(" Active Image: " + dec(hw->active_image));
    print_line(" New FW Attr: " + hex(hw->new_fw_attributes));
    print_line(" Running FW Attr: " + hex(hw->running_fw_attributes));
}

void bk_trace_handle(std::uint32_t mask, const char* func, std::uint32_t handle, const char* text, std::uint64_t number,
                     std::uint8_t radix) {
    if (!bk_trace_on(mask)) return;
    // Only the opening parenthesis is added here, and the text must bring the closing one: "f", 3
    // and "): done" give "f(3): done".
    std::string head = "(";
    head += std::to_string(handle);
    if (text != nullptr) head += text;
    bkfcapi_dbg_print(func, head.c_str(), number, radix, 1);
}

void bk_trace(std::uint32_t mask, const char* func, const char* text, std::uint64_t number, std::uint8_t radix) {
    if (!bk_trace_on(mask)) return;
    bkfcapi_dbg_print(func, text, number, radix, 1);
}
