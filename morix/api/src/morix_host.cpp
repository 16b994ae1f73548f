// The host information entries: the host's name and checksum, the system
// type and kernel version numbers, and a one-line operating-system name,
// with the key/value file reader and the library's CRC-32. Host facts and
// release files come through their seams.
#include "morix_host.h"

#include "morix_entry.h"
#include "seams.h"

#include "morix/corestruc.h"
#include "morix/logmessage2.h"
#include "morix/morixAccessMutex.h"
#include "morix/morix_api.h"
#include "morix/ossimpl.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <strings.h>

namespace morix::api {
namespace {

// Both name sources return this when they have nothing to read, and MORIX_GetOSName tests for the
// same value before it tries the second one. It must stay distinct from kTooSmall, which has to
// reach the caller as it is.
constexpr std::uint32_t kFailed = 0xFFFFFFFF;
constexpr std::uint32_t kTooSmall = MORIX_STATUS_BUFFER_TOO_SMALL;

using File = std::unique_ptr<FILE, decltype(&std::fclose)>;

// The handle closes itself when it goes out of scope. A unique_ptr does not run its deleter on
// null, so a failed open can be tested as false and needs no clean-up.
File open_file(const std::string& path, const char* mode) { return {std::fopen(path.c_str(), mode), std::fclose}; }

// The first numbers of the release text (up to four are read).
std::array<std::uint32_t, 2> release_numbers(std::string_view release) {
    // Numbers that are not found stay 0: a text without digits gives 0 and 0, and "6" gives 6 and
    // 0.
    std::array<std::uint32_t, 2> numbers{};
    int read = 0;
    for (std::size_t i = 0; i < release.size() && read < 4;) {
        // Whatever is not a digit separates numbers, so "5.14.0-70" reads as 5, 14, 0 and 70, of
        // which 5 and 14 are kept. The cast is needed because isdigit is undefined for negative
        // char values.
        if (!std::isdigit(static_cast<unsigned char>(release[i]))) {
            ++i;
            continue;
        }
        std::uint32_t value = 0;
        for (; i < release.size() && std::isdigit(static_cast<unsigned char>(release[i])); ++i)
            value = value * 10 + static_cast<std::uint32_t>(release[i] - '0');
        if (read < 2) numbers[static_cast<std::size_t>(read)] = value;
        ++read;
    }
    return numbers;
}

// The text into a buffer of *size bytes, or 4 with the size it needs.
std::uint32_t hand_out(const std::string& text, char* buffer, std::int64_t* size) {
    // The terminator is counted, so a text of 3 characters needs 4 bytes.
    const auto needed = static_cast<std::int64_t>(text.size() + 1);
    // The buffer is not touched on this path. A zero or negative size also ends here, because
    // needed is at least 1, so the casts below see only positive sizes.
    if (*size < needed) {
        *size = needed;
        return kTooSmall;
    }
    // Clearing the whole buffer supplies the terminator that the copy leaves out. *size must
    // therefore be the buffer's true capacity, and it stays unchanged on success.
    std::memset(buffer, 0, static_cast<std::size_t>(*size));
    std::memcpy(buffer, text.data(), text.size());
    return 0;
}

void skip_rest_of_line(std::FILE* in) {
    // c is an int so that EOF stays apart from the byte 0xFF. The newline itself is consumed, so
    // the next fgets begins on a fresh line.
    for (int c = std::fgetc(in); c != EOF && c != '\n'; c = std::fgetc(in)) {
    }
}

}  // namespace

std::uint32_t crc32(std::uint32_t seed, const std::uint8_t* data, std::uint64_t length) {
    // Complementing on the way in undoes the complement on the way out, so an earlier result
    // passed as the seed continues the same sum over further bytes.
    return morix_update_crc(~seed, data, static_cast<std::size_t>(length)) ^ 0xFFFFFFFFu;
}

int ReadKeyValue(const char* file, const char* key, char* value, std::uint32_t valueSize, char separator) {
    // The value buffer is written only on the path that returns 1; every other result leaves it as
    // it was.
    if (file == nullptr || key == nullptr || value == nullptr) return -1;
    const File in = open_file(file, "r");
    if (!in) return -2;
    char line[128];
    while (std::fgets(line, sizeof line, in.get()) != nullptr) {
        std::string_view text(line);
        // Only a line's first 127 characters count; the tail of a longer line
        // is passed over, never read as a line of its own.
        if (!text.empty() && text.back() != '\n') skip_rest_of_line(in.get());
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
        // A blank line has lost its newline to the trimming above and is empty by now. A '#' makes
        // the whole line a comment only as its first visible character.
        if (text.empty() || text.front() == '#') continue;
        // Only the first separator splits the line: with '=', "a=b=c" gives the key "a" and the
        // value "b=c".
        const std::size_t at = text.find(separator);
        if (at == std::string_view::npos) continue;
        std::string found(text.substr(0, at));
        // The key ends at its first blank, so "Name = x" yields "Name" without the blank before
        // the separator.
        if (const std::size_t blank = found.find_first_of(" \t\r\n\v\f"); blank != std::string::npos)
            found.resize(blank);
        LogDebug(__FILE__, __LINE__, "ReadKeyValue(): pKey = %s, key = %s", key, found.c_str());
        // The first matching line wins, since the function returns from inside the loop; later
        // duplicates are not read.
        if (strcasecmp(found.c_str(), key) != 0) continue;
        std::string_view rest = text.substr(at + 1);
        while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front()))) rest.remove_prefix(1);
        // The value is one word: "key = abc # note" gives "abc". When no blank or '#' follows, end
        // is npos and substr takes all that is left. A key with nothing after the separator still
        // counts as found, with an empty value.
        const std::size_t end = rest.find_first_of(" \t\r\n\v\f#");
        rest = rest.substr(0, end);
        // The caller keeps room for its own terminator.
        const std::size_t n = std::min<std::size_t>(rest.size(), valueSize);
        std::memcpy(value, rest.data(), n);
        if (n < valueSize) value[n] = '\0';
        return 1;
    }
    return 0;
}

std::uint32_t LinuxGetDistributionType(char* buffer, std::int64_t* size) {
    File in = open_file(morix::seams::release_file("/etc/SuSE-release"), "rt");
    if (!in) in = open_file(morix::seams::release_file("/etc/redhat-release"), "rt");
    if (!in) return kFailed;
    // The stream must allow positioning, and the last seek puts it back at the start for the read
    // below.
    if (std::fseek(in.get(), 0, SEEK_END) != 0 || std::ftell(in.get()) < 0 || std::fseek(in.get(), 0, SEEK_SET) != 0)
        return kFailed;
    char line[255] = {};
    // An empty release file counts as a failure, so MORIX_GetOSName can still turn to the uname
    // text.
    if (std::fgets(line, sizeof line, in.get()) == nullptr) return kFailed;
    const std::string_view first(line);
    // The line is cut at its newline or first parenthesis, and a blank before the parenthesis
    // stays. "Foo release 9 (Bar)" becomes "Linux - Foo release 9 ", to which the machine name is
    // then added after another blank.
    std::string text = "Linux - " + std::string(first.substr(0, first.find_first_of("\n(")));
    // Missing host facts only leave out the machine name; the distribution text is still handed
    // out.
    if (const auto facts = morix::seams::host_facts()) text += " " + facts->machine;
    // The whole composed text must fit, not only the file's length.
    return hand_out(text, buffer, size);
}

std::uint32_t GetOSNameUsingUname(char* buffer, std::int64_t* size) {
    const auto facts = morix::seams::host_facts();
    if (!facts) return kFailed;
    // The first three parts are joined without separators: "host1", "Linux", "5.14" and "x86_64"
    // give "host1Linux5.14 x86_64".
    return hand_out(facts->nodename + facts->sysname + facts->release + " " + facts->machine, buffer, size);
}

}  // namespace morix::api

extern "C" {

uint32_t MORIX_GetHostInfo(MORIX_HOST_INFO* info) {
    return morix::api::value_entry<uint32_t>("MORIX_GetHostInfo", [&]() -> uint32_t {
        if (info == nullptr) return 0xFFFFFFFF;
        HostInformation host{};
        if (OSSGetHostInformation(&host) != 0) return 0xFFFFFFFF;
        // Names longer than 63 characters are cut, and snprintf terminates the copy in either
        // case.
        std::snprintf(info->HostName, 64, "%s", host.HostName);
        std::snprintf(info->SystemVersion, 64, "%s", host.OSVersion);
        // The sum covers the copy in info, after any cut and without its terminator, so a caller
        // can recompute it from HostName alone. This seed starts the register at 0, so the result
        // differs from the standard CRC-32 of the name.
        info->HostNameChecksum = morix::api::crc32(0xFFFFFFFF, reinterpret_cast<const std::uint8_t*>(info->HostName),
                                                   std::strlen(info->HostName));
        // Set last, after the fields it vouches for; the failure returns above leave it untouched.
        info->Valid = 1;
        return 0;
    });
}

uint32_t MORIX_GetSystemInfo(MORIX_SYSTEM_INFO* info) {
    return morix::api::value_entry<uint32_t>("MORIX_GetSystemInfo", [&]() -> uint32_t {
        const auto facts = morix::seams::host_facts();
        if (info == nullptr || !facts) {
            LogDebug(__FILE__, __LINE__, "MORIX_GetSystemInfo(): Line = %d", __LINE__);
            return 0xFFFFFFFF;
        }
        info->Linux.ProductType = 3;
        LogDebug(__FILE__, __LINE__, "MORIX_GetSystemInfo(): systemInfo->Linux.ProductType = %u", 3u);
        info->OperatingSystem = 3;
        LogDebug(__FILE__, __LINE__, "MORIX_GetSystemInfo(): systemInfo->OperatingSystem = %u", 3u);
        // The longer name has to be tested first, because "x86_64" also contains "x86".
        if (facts->machine.find("x86_64") != std::string::npos)
            info->Architecture = 1;
        else if (facts->machine.find("x86") != std::string::npos)
            info->Architecture = 0;
        LogDebug(__FILE__, __LINE__, "MORIX_GetSystemInfo(): systemInfo->Architecture = %u",
                 static_cast<unsigned>(info->Architecture));
        const auto [major, minor] = morix::api::release_numbers(facts->release);
        info->Linux.MajorVersion = major;
        LogDebug(__FILE__, __LINE__, "MORIX_GetSystemInfo(): systemInfo->Linux.MajorVersion = %u", major);
        info->Linux.MinorVersion = minor;
        LogDebug(__FILE__, __LINE__, "MORIX_GetSystemInfo(): systemInfo->Linux.MinorVersion = %u", minor);
        return 0;
    });
}

uint32_t MORIX_GetOSName(char* buffer, int64_t* size) {
    return morix::api::value_entry<uint32_t>("MORIX_GetOSName", [&]() -> uint32_t {
        if (buffer == nullptr || size == nullptr) return 0xFFFFFFFF;
        const uint32_t status = morix::api::LinuxGetDistributionType(buffer, size);
        // Only a missing source leads to the second one. Those failures return before hand_out, so
        // *size still holds the caller's capacity for the second try. A too-small answer goes
        // straight back with the size that the first text needs.
        return status == 0xFFFFFFFF ? morix::api::GetOSNameUsingUname(buffer, size) : status;
    });
}

}  // extern "C"
