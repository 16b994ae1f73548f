// Bit, byte-order and checksum helpers, file helpers, line-end conversion,
// the millisecond sleep, the hexadecimal dump and device look-ups.
#include "morix/bitutils.h"

#include <bit>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "brenik/files.h"
#include "brenik/timeseam.h"
#include "morix/logmessage.h"
#include "ossimpl_internal.h"
#include "morix/print.h"
#include "morix_boundary.h"

extern "C" {
// Provides the C-callable low-level helpers of the tool engine. The checksum writers clear the
// checksum field, add up the buffer in little-endian units and produce the negated sum, so that a
// stored checksum brings the total to zero, which is what the 32-bit verification looks for.
// Helpers that take a path own their stream and close it on every return, while those that take a
// stream leave it open for the caller. Both device look-ups share one walk of the device list, and
// this flag, when nonzero, limits that walk to devices of interface type 4.
int bOrvelDevice = 0;
}

namespace {

constexpr int kDebug = MESSAGE_TYPE_DEBUG;
constexpr std::uint16_t kFcoeInterface = 4;
// Bytes read from the start of a file to judge it; a zero byte further in does not affect the
// answer.
constexpr std::size_t kBinaryProbeSize = 8192;
int g_dummy_word = 0;

// Owns one stream and closes it when the scope ends. Copying is deleted because two owners would
// close the same stream twice.
struct CFile {
    std::FILE* stream = nullptr;
    explicit CFile(std::FILE* s) : stream(s) {}
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    // The result of this close is lost, so a writer calls close() first to learn of a failed
    // flush.
    ~CFile() {
        if (stream != nullptr) std::fclose(stream);
    }
    // Closes now; false when buffered data could not be written.
    bool close() {
        // The member is emptied before the close, because a stream is gone after fclose even when
        // that fails and the destructor must not close it again.
        std::FILE* s = stream;
        stream = nullptr;
        return s == nullptr || std::fclose(s) == 0;
    }
};

// Starts at the highest byte and shifts downwards: bytes 34 12 with width 2 give 0x1234 on a host
// of either byte order. The width may be at most 4.
std::uint32_t load_le(const unsigned char* p, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = (value << 8) | p[i];
    return value;
}

// The inverse of load_le: 0x1234 with width 2 is stored as 34 12, and higher bits of the value are
// dropped.
void store_le(unsigned char* p, int width, std::uint32_t value) {
    for (int i = 0; i < width; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Sum of the little-endian units of `width` bytes that lie wholly inside
// the buffer, modulo 2^(8 * width).
std::uint32_t sum_units(const unsigned char* buffer, std::uint32_t size, int width) {
    std::uint32_t sum = 0;
    // Bytes after the last whole unit are left out: with size 7 and width 4 only bytes 0 to 3
    // count. Comparing the remainder also keeps offset from wrapping, since it never passes size.
    for (std::uint32_t offset = 0; offset < size && size - offset >= static_cast<std::uint32_t>(width);
         offset += width) {
        sum += load_le(buffer + offset, width);
    }
    // Width 4 needs no mask because unsigned arithmetic already wraps at 32 bits, and a shift by
    // 32 would be undefined. Width 2 keeps the low 16 bits.
    return width == 4 ? sum : sum & ((1u << (8 * width)) - 1);
}

// Subtracts instead of adding so that a huge index cannot wrap around and pass. Size 10, index 8,
// width 4 leaves 2 bytes and is refused.
bool field_fits(std::uint32_t size, std::uint32_t index, int width) {
    return index <= size && size - index >= static_cast<std::uint32_t>(width);
}

// Opens a file with an fopen mode. Appending opens never follow a link,
// create the file 0600 and accept only a regular file of the effective user.
std::FILE* open_for_write(const char* path, const char* mode) {
    // Only a mode starting with 'a' takes the descriptor route below; "wb" or "r+" goes to fopen
    // as it is.
    if (mode[0] != 'a') return std::fopen(path, mode);
    // The descriptor's access must agree with the mode given to fdopen later, so "ab+" needs
    // O_RDWR and "ab" only O_WRONLY.
    const bool read_too = std::strchr(mode, '+') != nullptr;
    const int flags = (read_too ? O_RDWR : O_WRONLY) | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
    brenik::files::Fd fd(::open(path, flags, 0600));
    // The check is made on the open descriptor, not on the path, so the file that was checked is
    // the file that gets written.
    if (!fd.valid() || !brenik::files::is_own_regular_file(fd.get())) return nullptr;
    std::FILE* stream = ::fdopen(fd.get(), mode);
    // From here the stream owns the descriptor and fclose closes it. Without the release it would
    // have two owners; when fdopen fails, ownership stays with fd.
    if (stream != nullptr) fd.release();
    return stream;
}

// True means the stream accepted the byte; a buffered byte can still fail to reach the file at a
// later flush.
bool put(std::FILE* output, int c) { return std::fputc(c, output) != EOF; }

// Returns the first match in list order, or null. The key is passed as an untyped pointer because
// a plain function pointer cannot carry captured values; it only has to live for the call.
SDMDevice* find_device(bool (*matches)(const SDMDevice&, const void*), const void* key) {
    for (SDMDevice* device = GetMyDeviceList()->Head; device != nullptr; device = device->Next) {
        // Filtered before matching, so with the flag set a device of another interface type is not
        // found even when its number or name fits.
        if (bOrvelDevice != 0 && device->DeviceNodeProperty.InterfaceType != kFcoeInterface) continue;
        if (matches(*device, key)) return device;
    }
    return nullptr;
}

}  // namespace

extern "C" {

// Index of the highest set bit: 0x90 has a bit width of 8 and gives 7. Zero gives 0, the same as
// 1, instead of -1.
int GetMSB(uint32_t value) { return value <= 1 ? 0 : static_cast<int>(std::bit_width(value)) - 1; }

int Sign(int32_t value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

// Only the low 16 bits count: 0x12345678 gives 0x7856.
uint16_t swapshort(uint32_t value) {
    return static_cast<std::uint16_t>(((value & 0xFFu) << 8) | ((value >> 8) & 0xFFu));
}

uint16_t swapData(uint32_t value) { return swapshort(value); }

uint32_t swapint(uint32_t value) {
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

// Reverses the bytes in place and returns the number of swaps. With n = 5 that is 2, and the
// middle byte stays where it is.
int Chg_Endian(unsigned char* bytes, int n) {
    if (bytes == nullptr || n <= 0) return 0;
    for (int i = 0, j = n - 1; i < j; ++i, --j) std::swap(bytes[i], bytes[j]);
    return n / 2;
}

// Accepts bits 0 to 7, or 0 to 15 when wide is nonzero. A position outside the range gives -1,
// which keeps it apart from a clear bit: findbit(0x90, 4, 0) is 1, findbit(0x90, 8, 0) is -1.
int findbit(uint32_t value, int n, int wide) {
    const int highest = wide == 0 ? 7 : 15;
    if (n < 0 || n > highest) return -1;
    const int bit = static_cast<int>((value >> n) & 1u);
    TUVOLogMessage(kDebug, bit ? "findbit: Bit %d is 1" : "findbit: Bit %d is 0", n);
    return bit;
}

// The range test is needed because shifting a 64-bit value by 64 or more, or by a negative count,
// is undefined. The 64-bit one makes positions above 31 work.
void bit_set(uint64_t* word, int n) {
    if (word != nullptr && n >= 0 && n < 64) *word |= (std::uint64_t{1} << n);
}

void bit_clr(uint64_t* word, int n) {
    if (word != nullptr && n >= 0 && n < 64) *word &= ~(std::uint64_t{1} << n);
}

// A null word or a position out of range reads as a clear bit.
int bit_tst(const uint64_t* word, int n) {
    return (word != nullptr && n >= 0 && n < 64 && (*word & (std::uint64_t{1} << n)) != 0) ? 1 : 0;
}

// Inverts the low n + 1 bits and leaves their order alone: value 5 with n = 3 uses mask 0xF and
// gives 10. From n = 31 on the full mask is written out, because a shift by 32 would be undefined.
uint32_t ReverseBits(uint32_t value, int n) {
    if (n < 0) return value;
    const std::uint32_t mask = n >= 31 ? 0xFFFFFFFFu : ((1u << (n + 1)) - 1);
    return value ^ mask;
}

// Bytes 10 20 00 (hex) with index 2 add up to 0x30, so the checksum is 0xD0 and the stored buffer
// then sums to 0x100, which is 0 in 8 bits. A refused call also returns 0, so that result alone
// does not prove success. The field is cleared even when store is 0, and then stays cleared.
uint8_t ComputeChecksum8(unsigned char* buffer, uint32_t size, uint32_t index, int store) {
    if (buffer == nullptr || !field_fits(size, index, 1)) return 0;
    TUVOLogMessage(kDebug, "ComputeChecksum8:  Check sum idx = %d", static_cast<int>(index));
    TUVOLogMessage(kDebug, "ComputeDataChecksum: pBuff[%d]: 0x%x\n", static_cast<int>(index), buffer[index]);
    // The old checksum must be out of the buffer before summing, or it would count towards the new
    // one.
    buffer[index] = 0;
    TUVOLogMessage(kDebug, "ComputeDataChecksum: pBuff[%d]: 0x%x\n", static_cast<int>(index), buffer[index]);
    const auto checksum = static_cast<std::uint8_t>(0u - sum_units(buffer, size, 1));
    if (store != 0) buffer[index] = checksum;
    TUVOLogMessage(kDebug, "ComputeDataChecksum: Checksum = 0x%x", checksum);
    return checksum;
}

// Works like the 8-bit form on 2-byte units counted from the start of the buffer. Index should be
// even, so that the field is exactly one unit and the stored value cancels the sum; an odd last
// byte is not covered.
uint16_t ComputeChecksum16(unsigned char* buffer, uint32_t size, uint32_t index, int store) {
    if (buffer == nullptr || !field_fits(size, index, 2)) return 0;
    TUVOLogMessage(kDebug, "ComputeChecksum16:  Check sum idx = %d", static_cast<int>(index));
    for (std::uint32_t i = index; i < index + 2; ++i) {
        TUVOLogMessage(kDebug, "ComputeChecksum16: pBuff[%d]: 0x%x", static_cast<int>(i), buffer[i]);
        buffer[i] = 0;
        TUVOLogMessage(kDebug, "ComputeChecksum16: pBuff[%d]: 0x%x", static_cast<int>(i), buffer[i]);
    }
    const auto checksum = static_cast<std::uint16_t>(0u - sum_units(buffer, size, 2));
    if (store != 0) store_le(buffer + index, 2, checksum);
    TUVOLogMessage(kDebug, "ComputeChecksum16: Checksum = 0x%x", checksum);
    return checksum;
}

// Units are 4 bytes from the start of the buffer, so index should be a multiple of 4 for the
// stored value to cancel the sum. Up to 3 bytes at the end of an uneven size are not covered.
uint32_t ComputeChecksum32(unsigned char* buffer, uint32_t size, uint32_t index, int store) {
    if (buffer == nullptr || !field_fits(size, index, 4)) return 0;
    TUVOLogMessage(kDebug, "ComputeChecksum32:  Size=0x%x Check sum idx = %d", size, static_cast<int>(index));
    for (std::uint32_t i = index; i < index + 4; ++i) {
        TUVOLogMessage(kDebug, "ComputeDataChecksum: Erasing current checksum pBuff[%d]: 0x%x", static_cast<int>(i),
                       buffer[i]);
        buffer[i] = 0;
        TUVOLogMessage(kDebug, "ComputeDataChecksum: pBuff[%d]: 0x%x", static_cast<int>(i), buffer[i]);
    }
    const std::uint32_t sum = sum_units(buffer, size, 4);
    const std::uint32_t checksum = 0u - sum;
    TUVOLogMessage(kDebug, "ComputeDataChecksum: realchecksum=0x%x", sum);
    TUVOLogMessage(kDebug, "ComputeDataChecksum: ~realchecksum=0x%x", checksum);
    if (store != 0) store_le(buffer + index, 4, checksum);
    TUVOLogMessage(kDebug, "ComputeChecksum32: Checksum = 0x%x", checksum);
    return checksum;
}

// Returns the sum over the whole buffer, checksum field included, so 0 means the data agree with
// it. A null buffer also gives 0 and must be ruled out by the caller. Index serves only the log
// line.
uint32_t VerifyChecksum32(const unsigned char* buffer, uint32_t size, uint32_t index) {
    if (buffer == nullptr) return 0;
    TUVOLogMessage(kDebug, "VerifyChecksum32:  Size=0x%x ", size);
    if (field_fits(size, index, 4)) {
        TUVOLogMessage(kDebug, "VerifyChecksum32: Current check sum: 0x%x", load_le(buffer + index, 4));
    }
    const std::uint32_t sum = sum_units(buffer, size, 4);
    TUVOLogMessage(kDebug, "VerifyChecksum32: realchecksum=0x%x", sum);
    if (sum != 0) TUVOLogMessage(kDebug, "VerifyChecksum32: Not equal 0!");
    TUVOLogMessage(kDebug, "VerifyChecksum32: Checksum = 0x%x", sum);
    return sum;
}

// Returns 1 for a missing argument or a file that cannot be opened and 13 when its size cannot be
// determined; in both cases the caller's size is left unchanged.
int getFileSize(const char* path, uint32_t* size) {
    if (path == nullptr || size == nullptr) return 1;
    CFile file(std::fopen(path, "rb"));
    if (file.stream == nullptr) return 1;
    if (std::fseek(file.stream, 0, SEEK_END) != 0) return 13;
    const long end = std::ftell(file.stream);
    // A size that does not fit the 32-bit result is refused, not cut.
    if (end < 0 || static_cast<unsigned long>(end) > UINT32_MAX) return 13;
    *size = static_cast<std::uint32_t>(end);
    TUVOLogMessage(kDebug, "getFileSize: File size=%d", static_cast<int>(*size));
    return 0;
}

// Moves to the end to measure and then back, so the caller can go on reading where it was. A
// stream that cannot seek, such as a pipe, gives -1.
long filesize(FILE* stream) {
    if (stream == nullptr) return 0;
    const long position = std::ftell(stream);
    if (position < 0 || std::fseek(stream, 0, SEEK_END) != 0) return -1;
    const long end = std::ftell(stream);
    std::fseek(stream, position, SEEK_SET);
    return end;
}

// A file that cannot be opened gives 0, just like an empty one; -1 means it opened but could not
// be measured.
long GetBinaryFileSize(const char* path) {
    if (path == nullptr) return 0;
    CFile file(std::fopen(path, "rb"));
    return file.stream == nullptr ? 0 : filesize(file.stream);
}

// Tests by opening, so a file the process may not read counts as absent.
int isFileExists(const char* path) {
    if (path == nullptr) return 0;
    CFile file(std::fopen(path, "r"));
    return file.stream != nullptr ? 1 : 0;
}

// Asks for the file's status without opening it, so read permission on the file is not needed.
// Links are followed, and anything but a regular file gives 0.
int IsFileExist(const char* path) {
    struct stat info {};
    return (path != nullptr && ::stat(path, &info) == 0 && S_ISREG(info.st_mode)) ? 1 : 0;
}

int isDirExists(const char* path) {
    struct stat info {};
    return (path != nullptr && ::stat(path, &info) == 0 && S_ISDIR(info.st_mode)) ? 1 : 0;
}

// Returns 1 for a new directory, 0 when it was already there and -1 on failure. Missing parent
// directories are not created, and the process umask reduces the mode.
int CreateNewDir(const char* path) {
    if (path == nullptr) return -1;
    if (::mkdir(path, 0777) == 0) return 1;
    // EEXIST is also reported when a plain file has that name, so the path must prove to be a
    // directory before it counts as success.
    return (errno == EEXIST && isDirExists(path) != 0) ? 0 : -1;
}

// Replaces the file's content; n = 0 leaves it empty. Result 1 means nothing was written, 3 that
// the write or the closing flush failed, in which case a partial file may remain.
int saveBufferToFile(const void* buffer, uint32_t n, const char* path) {
    if (path == nullptr || (buffer == nullptr && n > 0)) return 1;
    CFile file(std::fopen(path, "wb"));
    if (file.stream == nullptr) return 1;
    const std::size_t written = n == 0 ? 0 : std::fwrite(buffer, 1, n, file.stream);
    const bool closed = file.close();
    return (written == n && closed) ? 0 : 3;
}

int WriteBufferToFile(const char* path, const char* mode, const void* buffer, uint32_t n) {
    if (path == nullptr || mode == nullptr || (buffer == nullptr && n > 0)) return 1;
    return morix::at_c_boundary<morix::OneOutcomes<int>>([&]() -> int {
        CFile file(open_for_write(path, mode));
        if (file.stream == nullptr) {
            TUVOLogMessage(kDebug, "WriteBufferToFile: Unable to open file %s for writing!", path);
            return 1;
        }
        const std::size_t written = n == 0 ? 0 : std::fwrite(buffer, 1, n, file.stream);
        // Buffered bytes reach the file only at the close, so a full device
        // shows there.
        const bool closed = file.close();
        if (written != n || !closed) {
            TUVOLogMessage(kDebug, "WriteBufferToFile: Error writing %d bytes to file %s!", static_cast<int>(n), path);
            return 3;
        }
        TUVOLogMessage(kDebug, "WriteBufferToFile: Number of bytes written %d", static_cast<int>(written));
        return 0;
    });
}

// Joins host name, optional prefix, time stamp and suffix. The stamp ends in '.', so the suffix is
// a bare extension such as "txt". A result longer than size - 1 characters is cut.
char* BuildFileName(char* output, const char* prefix, const char* suffix, int size) {
    if (output == nullptr || size <= 0) return output;
    return morix::at_c_boundary<morix::NullOutcomes<char>>([&]() -> char* {
        const std::time_t now = brenik::timeseam::now();
        struct tm local {};
        char stamp[64] = "";
        if (::localtime_r(&now, &local) != nullptr) std::strftime(stamp, sizeof stamp, "_%m%d%Y_%H%M%S.", &local);
        // With a four-digit year the stamp takes 17 characters, leaving room for 110 of the suffix
        // before it is cut.
        char stamped[128];
        std::snprintf(stamped, sizeof stamped, "%s%s", stamp, suffix != nullptr ? suffix : "");
        const char* host = OSSGetHostName();
        if (host == nullptr) host = "";
        if (prefix != nullptr) {
            std::snprintf(output, static_cast<std::size_t>(size), "%s%s%s", host, prefix, stamped);
        } else {
            std::snprintf(output, static_cast<std::size_t>(size), "%s%s", host, stamped);
        }
        return output;
    });
}

// Mode 0 turns only a carriage return directly before a line feed into a plain line feed, so
// "a\r\r\nb" becomes "a\r\nb". Any other mode drops every carriage return. A null stream gives 15.
int ConvertDosFileToUnixFile(FILE* input, FILE* output, int mode) {
    bool ok = input != nullptr && output != nullptr;
    bool held_cr = false;
    for (int c; ok && (c = std::fgetc(input)) != EOF;) {
        if (mode != 0) {
            if (c != '\r') ok = put(output, c);
            continue;
        }
        if (held_cr) {
            if (c == '\n') {
                held_cr = false;
                ok = put(output, '\n');
            } else {
                // A carriage return not ending a line is kept; a second one
                // is held back in its turn.
                ok = put(output, '\r');
                held_cr = c == '\r';
                if (ok && !held_cr) ok = put(output, c);
            }
        } else if (c == '\r') {
            held_cr = true;
        } else {
            ok = put(output, c);
        }
    }
    // fgetc returns EOF for a read error as well as at the end, so both indicators are checked.
    // Testing ok first keeps a null stream away from ferror.
    if (!ok || std::ferror(input) || !std::feof(input)) {
        TUVOLogMessage(kDebug, "ConvertDosFileToUnixFile: Failed to convert file!");
        return 15;
    }
    return 0;
}

// Mode 0 leaves existing CR LF pairs alone: "a\r\nb\n" becomes "a\r\nb\r\n". Any other mode puts a
// carriage return before every line feed, giving "a\r\r\nb\r\n".
int ConvertUnixFileToDosFile(FILE* input, FILE* output, int mode) {
    bool ok = input != nullptr && output != nullptr;
    int previous = EOF;
    for (int c; ok && (c = std::fgetc(input)) != EOF; previous = c) {
        if (c == '\n' && !(mode == 0 && previous == '\r')) ok = put(output, '\r');
        if (ok) ok = put(output, c);
    }
    if (!ok || std::ferror(input) || !std::feof(input)) {
        TUVOLogMessage(kDebug, "Failed to convert file!");
        return 15;
    }
    return 0;
}

// A single zero byte makes the data binary, so UTF-16 text with ASCII characters counts as binary
// too. Empty input does not.
int IsBinary(const unsigned char* bytes, int n) {
    if (bytes == nullptr || n <= 0) return 0;
    return std::memchr(bytes, 0, static_cast<std::size_t>(n)) != nullptr ? 1 : 0;
}

// Judges the file from its beginning wherever the stream stood, and leaves the position after the
// bytes read, so a caller must seek before using the stream again.
int FileBinary(FILE* stream) {
    if (stream == nullptr) return -1;
    unsigned char probe[kBinaryProbeSize];
    // Besides moving to the start, rewind clears the error indicator, so the test below reports
    // only this read.
    std::rewind(stream);
    const std::size_t got = std::fread(probe, 1, sizeof probe, stream);
    if (std::ferror(stream)) return -1;
    return IsBinary(probe, static_cast<int>(got));
}

// Resizes and then zeroes the whole block, so the old content is not kept. When it returns null,
// also for size 0, the old block has not been freed and still belongs to the caller.
void* CoreRMalloc(void* block, size_t size) {
    void* resized = size == 0 ? nullptr : std::realloc(block, size);
    if (resized == nullptr) {
        TUVOLogMessage(kDebug, "Unable to allocate memory!");
        return nullptr;
    }
    std::memset(resized, 0, size);
    return resized;
}

int msleep(uint32_t milliseconds) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        // The seam resumes an interrupted sleep for the time that is left.
        brenik::timeseam::sleep_for(std::chrono::milliseconds(milliseconds));
        return 1;
    });
}

void OSSMSleep(uint32_t milliseconds) {
    if (milliseconds != 0) msleep(milliseconds);
}

void HexDump(const unsigned char* bytes, uint32_t n) {
    if (bytes == nullptr && n > 0) return;
    // Ten blanks match the 8-digit offset and two blanks that begin each row.
    zefxDiagnosticsPrint("%10s", "");
    for (int column = 0; column < 15; ++column) zefxDiagnosticsPrint("%02x ", column);
    zefxPrint("%02x \n", 15);
    std::uint32_t offset = 0;
    for (; offset < n; offset += 16) {
        const std::uint32_t run = n - offset < 16 ? n - offset : 16;
        zefxDiagnosticsPrint("%08x  ", offset);
        for (std::uint32_t i = 0; i < run; ++i) zefxDiagnosticsPrint("%02x ", bytes[offset + i]);
        // A full row gets one blank before its characters, a row of 5 bytes gets 12.
        for (std::uint32_t i = 0; i < 17 - run; ++i) zefxDiagnosticsPrint(" ");
        for (std::uint32_t i = 0; i < run; ++i) {
            const unsigned char c = bytes[offset + i];
            zefxDiagnosticsPrint("%c", (c >= 32 && c <= 127) ? c : '.');
        }
        zefxDiagnosticsPrint("\n");
    }
    // The closing offset is rounded up to a whole row: 20 bytes end with 000020, which is 32 in
    // hexadecimal.
    zefxDiagnosticsPrint("%06X  \n", offset);
}

void PrintTimeStamp(void) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        const std::time_t now = brenik::timeseam::now();
        // ctime_r needs at least 26 bytes. Its text already ends in a newline, so the print below
        // adds none.
        char text[32] = "";
        if (::ctime_r(&now, text) != nullptr) zefxPrint("%s", text);
    });
}

void DummyFunction(void) { g_dummy_word = 100; }

SDMDevice* FindDeviceInDeviceListByDeviceNumber(uint32_t instance) {
    return find_device([](const SDMDevice& device,
                          const void* key) { return device.DeviceNumber == *static_cast<const std::uint32_t*>(key); },
                       &instance);
}

// The caller must supply 8 readable bytes; they are compared as raw bytes with the port's name,
// and a null pointer finds nothing.
SDMDevice* FindDeviceInDeviceListByDeviceWWPN(const unsigned char* wwpn) {
    if (wwpn == nullptr) return nullptr;
    return find_device([](const SDMDevice& device,
                          const void* key) { return std::memcmp(device.DevicePortProperty.WWN, key, 8) == 0; },
                       wwpn);
}

int SetHBAHardwarePortNumber(SDMDevice* /*device*/) { return 0; }

}  // extern "C"
