// Reader of the installation's secrets file.
#include "secrets.h"

#include "morix/corelog.h"
#include "morix/tuvoprefs.h"

#include "brenik/files.h"
#include "brenik/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <string_view>

namespace morix::secrets {
namespace {

// Secrets files are tiny; anything larger is not ours.
constexpr off_t kMaxFileSize = 64 * 1024;

// The installation directory is kept as a host path already.
std::string secrets_path() {
    // The default directory fills in before back() is called, because back() needs a non-empty
    // string. The slash is added only when absent, so both spellings of the directory give the
    // same path.
    std::string dir = TUVOGetInstallationDir();
    if (dir.empty()) dir = brenik::paths::resolve(TUVO_DEFAULT_INSTALLATION_DIR);
    if (dir.back() != '/') dir += '/';
    return dir + kFileName;
}

std::optional<std::string> read_safe_file(const std::string& path) {
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link. The checks
    // that follow use the open descriptor and not the path, so the file examined is the very file
    // that is read.
    brenik::files::Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::nullopt;
    // The mask 077 covers the group and other bits: mode 0600 passes, while 0640 leaves 040 and is
    // refused.
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0 || st.st_size > kMaxFileSize) {
        CoreLogMessage(MESSAGE_TYPE_WARNING, "Ignoring %s: not a private file of this user", kFileName);
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    // read() may deliver fewer bytes than asked, so the loop goes on until the size from fstat is
    // reached. A file that shrank meanwhile ends the loop early, and the resize below drops the
    // unfilled tail.
    while (done < text.size()) {
        const ssize_t n = ::read(fd.get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    text.resize(done);
    return text;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// The file is read again on each call. The first line with the key wins, and only its first '='
// separates, so "a=b=c" gives "b=c". A key with nothing after '=' yields an empty string, not
// nullopt.
std::optional<std::string> read_value(const char* key) {
    const auto text = read_safe_file(secrets_path());
    if (!text) return std::nullopt;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // A last line without a newline leaves rest empty, which ends the loop.
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        line = trim(line);
        if (line.empty() || line.front() == '#') continue;
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        if (trim(line.substr(0, eq)) == key) return std::string(trim(line.substr(eq + 1)));
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> cipher_key() {
    const auto value = read_value(kCipherHexKey);
    if (!value) return std::nullopt;
    const std::string& hex = *value;
    // Two digits make one byte, so 56 bytes allow at most 112 digits.
    if (hex.empty() || hex.size() % 2 != 0 || hex.size() / 2 > 56) {
        CoreLogMessage(MESSAGE_TYPE_WARNING, "Ignoring malformed %s in %s", kCipherHexKey, kFileName);
        return std::nullopt;
    }
    std::vector<std::uint8_t> key;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = hex_value(hex[i]);
        const int lo = hex_value(hex[i + 1]);
        if (hi < 0 || lo < 0) {
            CoreLogMessage(MESSAGE_TYPE_WARNING, "Ignoring malformed %s in %s", kCipherHexKey, kFileName);
            return std::nullopt;
        }
        // "3f" becomes 3 * 16 + 15 = 63.
        key.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return key;
}

}  // namespace morix::secrets
