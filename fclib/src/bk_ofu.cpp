// Online flash update: the capabilities callback, the update token files
// shared by every process on the host, and the SD entry points of an update
// session and its activation.
#include "bk_ofu.h"

#include "bk_err.h"
#include "bk_event.h"
#include "bk_flash.h"
#include "bk_nvram_records.h"
#include "bksdm/sd_nvram.h"

#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/timeseam.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

// Lets one process at a time run an online firmware update per adapter serial number, using a
// small expiring file as the token, and hands the session's firmware attributes to the driver on
// activation. Each token operation builds the path, takes the semaphore through TokenLock,
// inspects the file and only then judges, creates or removes it. The capabilities query sets
// ofu_enabled and SDEndFlashUpdate clears it; in between, the option ROM writer demands a token
// for certain regions and holds back their resets. SDSendFlashUpdateFWAttributes must come before
// SDOnlineActivateFlashUpdate, which compares the stored attributes with the running ones.
std::uint8_t ofu_enabled = 0;

// ---------------------------------------------------------------------------
// Capabilities callback

std::uint32_t bkfcapi_flash_update_capabilities(bk_priv_db* pdb, bk_flash_update_caps* pcaps, std::uint8_t flag) {
    constexpr const char* fn = "bkfcapi_flash_update_capabilities";
    if (pdb == nullptr || pcaps == nullptr) return bk::kDrvInvalidRequest;
    const bool send = flag != 0;
    // host_no takes 8 bytes and sub_code 4, so the block starts at 12, which is no multiple of the
    // 8 its first member would normally be aligned to.
    constexpr std::size_t kCapsAt = offsetof(bk::bk_flash_update_caps_cb, caps);
    const std::uint32_t st = bk::call_driver<bk::bk_flash_update_caps_cb>(
        pdb, fn,
        // The capabilities stand unaligned in the packed record: copied as bytes.
        [&](bk::bk_flash_update_caps_cb& r) {
            // The sub-code alone tells the driver the direction; the record is the same for both.
            r.sub_code = send ? bk::kCapsSend : bk::kCapsRead;
            if (send) std::memcpy(reinterpret_cast<unsigned char*>(&r) + kCapsAt, pcaps, sizeof *pcaps);
        },
        [&](const bk::bk_flash_update_caps_cb& r) {
            // Only a read copies back, so a send leaves the caller's structure as it was.
            if (!send) std::memcpy(pcaps, reinterpret_cast<const unsigned char*>(&r) + kCapsAt, sizeof *pcaps);
        });
    if (st != bk::kDrvOk)
        bk_trace_handle(bk::kDbgError, fn, pdb->apihandle, "): flash update caps failed. status=", st, 16);
    return st;
}

// ---------------------------------------------------------------------------
// Token files

namespace {

constexpr std::uint32_t kFutOk = 0;
constexpr std::uint32_t kFutFailed = 1;
// Added to the creation time: a token made at second 1000 carries expiry 1900. Nothing here
// extends it later.
constexpr std::int64_t kTokenLifetimeSeconds = 900;
// Longer lines are cut to this many characters; inspect sizes its buffer for two such lines, each
// with one more byte.
constexpr std::size_t kTokenLineMax = 255;

// "/tmp/bkfu_<serial>" on the host; none for a serial that is empty or would
// leave the folder.
std::optional<std::string> token_path(const bk_priv_db* pdb) {
    if (pdb == nullptr || pdb->hw_info == nullptr) return std::nullopt;
    const std::string_view serial(pdb->hw_info->serial_num, bk::text_length(pdb->hw_info->serial_num));
    if (serial.empty() || serial.find('/') != std::string_view::npos) return std::nullopt;
    return brenik::paths::resolve("/tmp/bkfu_" + std::string(serial));
}

// Holds the database semaphore, which serialises every process's token
// file access, for a scope; held() false when it could not be had in time.
class TokenLock {
public:
    TokenLock() {
        // Uses the semaphore this process already opened, else looks it up by key. id_ is set only
        // after the wait succeeded, so a failed lookup or a timeout leaves it at -1 and the
        // destructor signals nothing.
        int id = api_dbupdate_sem_id;
        if (id < 0) id = bkfcapi_sem_get(bk::kDbUpdateSemKey);
        if (id >= 0 && bkfcapi_sem_timed_wait(id, bk::kDbUpdateSemWait) == 0) id_ = id;
    }
    // A copy would signal the semaphore a second time on destruction.
    TokenLock(const TokenLock&) = delete;
    TokenLock& operator=(const TokenLock&) = delete;
    ~TokenLock() {
        if (id_ >= 0) bkfcapi_sem_signal(id_);
    }
    bool held() const { return id_ >= 0; }

private:
    int id_ = -1;
};

// What stands at the token path.
struct TokenFile {
    enum class Kind {
        none,     // nothing there
        own,      // a regular file of the effective user
        foreign,  // anything else: counts as a live token, never removed
    } kind = Kind::none;
    // Stays 0 when the first line holds no number, which makes a damaged file of ours count as
    // expired and lets the next Start replace it.
    std::uint64_t expiry = 0;
    // Empty when the second line holds no number; clear_fut and end_fut then refuse to remove the
    // file.
    std::optional<std::int32_t> token;
};

// The first line of `text` (at most kTokenLineMax characters) from `at`,
// and `at` moved past it.
std::string_view next_line(std::string_view text, std::size_t& at) {
    // Needed because the step past the last line can leave `at` one beyond the end of the text.
    if (at >= text.size()) return {};
    // Without a newline find gives npos, and the minimum turns that into the end of the text. For
    // "1900\n42\n" the first call ends at 4 and sets `at` to 5, the second ends at 7 and sets it
    // to 8.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, std::min(end - at, kTokenLineMax));
    at = end + 1;
    return line;
}

// Takes the leading digits and ignores what follows them, so "42abc" gives 42. Empty text, a
// leading blank and a value too large for Int give nullopt.
template <class Int>
std::optional<Int> parse_number(std::string_view line) {
    Int value{};
    const auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), value);
    if (ec != std::errc{} || ptr == line.data()) return std::nullopt;
    return value;
}

TokenFile inspect(const std::string& path) {
    constexpr const char* fn = "bkfcapi_read_fut";
    TokenFile t;
    // O_NOFOLLOW makes a symbolic link at the path fail to open, and O_NONBLOCK keeps a FIFO
    // without a writer from hanging the process while it holds the semaphore.
    brenik::files::Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        // Only a missing file is "none". Any other failure, such as denied permission, counts as
        // foreign and so as a live token.
        t.kind = errno == ENOENT ? TokenFile::Kind::none : TokenFile::Kind::foreign;
        return t;
    }
    // Checked on the open descriptor rather than the path, so that the file judged is the file
    // read below.
    if (!brenik::files::is_own_regular_file(fd.get())) {
        t.kind = TokenFile::Kind::foreign;
        return t;
    }
    t.kind = TokenFile::Kind::own;
    std::array<char, 2 * (kTokenLineMax + 1)> buf{};
    const ssize_t n = ::read(fd.get(), buf.data(), buf.size());
    // A failed read gives empty text, hence expiry 0 and no token, the same as an empty file.
    const std::string_view text(buf.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
    std::size_t at = 0;
    const auto expiry = parse_number<std::uint64_t>(next_line(text, at));
    if (!expiry) bk_trace(bk::kDbgError, fn, "): fgets failed.");
    t.expiry = expiry.value_or(0);
    t.token = parse_number<std::int32_t>(next_line(text, at));
    return t;
}

// Both the expiry written and the later comparisons come from this one clock.
std::uint64_t now_seconds() { return static_cast<std::uint64_t>(brenik::timeseam::now()); }

// "No live token" at the writer's check: expiry passed or nothing there.
bool live_for_writers(const TokenFile& t) {
    // With expiry 1900 the token is dead to a writer at second 1900, while live_for_end still
    // accepts it in that second, so its owner can end the session up to and including the last
    // moment.
    return t.kind == TokenFile::Kind::foreign || (t.kind == TokenFile::Kind::own && t.expiry > now_seconds());
}
// "Token still live" for End: expiry now or later.
bool live_for_end(const TokenFile& t) {
    return t.kind == TokenFile::Kind::foreign || (t.kind == TokenFile::Kind::own && t.expiry >= now_seconds());
}

// Keeps "a file turned up meanwhile" apart from other failures, so that start_fut can answer that
// a session is in progress.
enum class Create { created, taken, failed };

// Replaces an expired file of ours with a new token of this process. Caller
// holds the TokenLock and has seen no live token.
Create create_token(const std::string& path, const TokenFile& seen, std::int32_t* ptoken) {
    constexpr const char* fn = "bkfcapi_get_fut";
    // A file that vanished since inspect is fine; any other unlink failure would only make the
    // exclusive create below fail.
    if (seen.kind == TokenFile::Kind::own && ::unlink(path.c_str()) != 0 && errno != ENOENT) return Create::failed;
    // O_EXCL refuses whatever stands at the path, so the file written is one this call created,
    // and mode 0600 keeps it to its owner.
    brenik::files::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) {
        // Saved first, because tracing may change errno before the EEXIST test.
        const int err = errno;
        bk_trace(bk::kDbgError, fn, "): token file create failed. errno=", static_cast<std::uint32_t>(err), 10);
        return err == EEXIST ? Create::taken : Create::failed;
    }
    const std::int32_t token = static_cast<std::int32_t>(::getpid());
    // Room enough: 20 digits, a sign with 10 digits, two newlines and the terminator need 34
    // bytes.
    char text[64];
    // Process 4321 at second 1000 writes "1900" and "4321" on two lines, the order in which
    // inspect reads them back.
    const int len = std::snprintf(text, sizeof text, "%llu\n%d\n",
                                  static_cast<unsigned long long>(now_seconds() + kTokenLifetimeSeconds), token);
    // A short write counts as failure and the file is removed, so no half-written token stays
    // behind. *ptoken is set only once the file is complete.
    if (len <= 0 || ::write(fd.get(), text, static_cast<std::size_t>(len)) != len) {
        ::unlink(path.c_str());
        return Create::failed;
    }
    *ptoken = token;
    return Create::created;
}

}  // namespace

std::uint32_t bkfcapi_get_fut(bk_priv_db* pdb, std::int32_t* ptoken) {
    const auto path = token_path(pdb);
    // Settled before the semaphore is touched, so a bad argument costs no wait.
    if (!path || ptoken == nullptr) return kFutFailed;
    const TokenLock lock;
    if (!lock.held()) return kFutFailed;
    const TokenFile seen = inspect(*path);
    if (live_for_writers(seen)) return kFutFailed;
    // Folds "taken" into plain failure; start_fut keeps the two apart.
    return create_token(*path, seen, ptoken) == Create::created ? kFutOk : kFutFailed;
}

// 0 means a live token exists. A missing path or semaphore also gives 1, so
// bkfcapi_update_option_rom_ex2 refuses the write when it cannot tell.
std::uint32_t bkfcapi_is_fut_exist(bk_priv_db* pdb) {
    const auto path = token_path(pdb);
    if (!path) return 1;
    const TokenLock lock;
    if (!lock.held()) return 1;
    return live_for_writers(inspect(*path)) ? 0 : 1;
}

// Gives 1 while the file is live by End's rule, and 0 when it is not or when there is no path or
// semaphore. The token argument is not looked at.
std::uint32_t bkfcapi_is_fut_expired(bk_priv_db* pdb, std::uint32_t /*token*/) {
    const auto path = token_path(pdb);
    if (!path) return 0;
    const TokenLock lock;
    if (!lock.held()) return 0;
    return live_for_end(inspect(*path)) ? 1 : 0;
}

// Removes the file when its number matches, whether expired or not; end_fut insists on a live one.
std::uint32_t bkfcapi_clear_fut(bk_priv_db* pdb, std::uint32_t token) {
    constexpr const char* fn = "bkfcapi_clear_fut";
    const auto path = token_path(pdb);
    if (!path) return kFutOk;
    const TokenLock lock;
    if (!lock.held()) return kFutFailed;
    const TokenFile seen = inspect(*path);
    if (seen.kind == TokenFile::Kind::none) return kFutOk;
    if (seen.kind == TokenFile::Kind::foreign) return kFutFailed;
    if (!seen.token) {
        bk_trace(bk::kDbgError, fn, "): fgets failed for token.");
        return kFutFailed;
    }
    // 0 never matches, even a file that reads 0. The stored number is compared as unsigned to suit
    // the parameter type.
    if (token == 0 || static_cast<std::uint32_t>(*seen.token) != token) return kFutFailed;
    return ::unlink(path->c_str()) == 0 || errno == ENOENT ? kFutOk : kFutFailed;
}

// Writes through ptoken without a null test; SDStartFlashUpdate checks the pointer beforehand.
SDStatusCode bk::start_fut(bk_priv_db* pdb, std::int32_t* ptoken) {
    const auto path = token_path(pdb);
    if (!path) return SD_ERR_UNKNOWN;
    const TokenLock lock;
    if (!lock.held()) return SD_ERR_UNKNOWN;
    const TokenFile seen = inspect(*path);
    if (live_for_writers(seen)) return SD_ERR_SESSION_IN_PROGRESS;
    switch (create_token(*path, seen, ptoken)) {
    case Create::created: return SD_ERR_NONE;
    // The file appeared between inspect and the exclusive create, so another party has the
    // session.
    case Create::taken: return SD_ERR_SESSION_IN_PROGRESS;
    case Create::failed: break;
    }
    return SD_ERR_UNKNOWN;
}

SDStatusCode bk::end_fut(bk_priv_db* pdb, std::int32_t token) {
    const auto path = token_path(pdb);
    if (!path) return SD_ERR_SESSION_EXPIRED;
    const TokenLock lock;
    if (!lock.held()) return SD_ERR_UNKNOWN;
    const TokenFile seen = inspect(*path);
    // Tested before the number, so an expired session answers "expired" whatever token is given.
    // The stale file stays until the next create_token replaces it.
    if (!live_for_end(seen)) return SD_ERR_SESSION_EXPIRED;
    // Tokens are process ids: 0 (an End without a session) owns no file,
    // even one that reads 0.
    if (token == 0 || seen.kind != TokenFile::Kind::own || seen.token != token) return SD_ERR_UNKNOWN;
    // Unlike in clear_fut, a file already gone is an error here.
    return ::unlink(path->c_str()) == 0 ? SD_ERR_NONE : SD_ERR_UNKNOWN;
}

// ---------------------------------------------------------------------------
// SD entry points

namespace {

constexpr std::uint32_t kFirmwareRegion = 0x01;

bool online_update_device(const bk_priv_db& pdb) {
    // Because a port without hw_info fails here, an entry point that has passed common_checks may
    // dereference hw_info freely.
    if (pdb.hw_info == nullptr) return false;
    const bk::FlashGroup group = bk::flash_group(pdb.hw_info->device_id);
    return group == bk::FlashGroup::q || group == bk::FlashGroup::d;
}

// The checks every online-update entry makes; SD_ERR_NONE when the port may
// take part.
SDStatusCode common_checks(const bk_priv_db& pdb, const char* func, std::uint32_t handle) {
    if (!online_update_device(pdb)) return bk::refuse_unsupported(func, handle);
    if (pdb.interface_type != bk::kInterfacePhysical) return bk::refuse_vport(func, handle);
    return SD_ERR_NONE;
}

}  // namespace

// Only the online bit is ORed in, so the caller must have set *pCapabilities beforehand; on
// failure it is left untouched.
extern "C" SDStatusCode SDGetFlashUpdateCapabilities(int Device, SD_UINT16 /*HbaDevPortNum*/,
                                                     SD_UINT64* pCapabilities) {
    constexpr const char* fn = "SDGetFlashUpdateCapabilities";
    if (pCapabilities == nullptr) return bk::refuse_invalid(fn, static_cast<std::uint32_t>(Device));
    return bk::port_entry(fn, Device, SD_ERR_DEVICE_NOT_FOUND, [&](const bk_port_ref& port, std::uint32_t handle) {
        if (const auto st = common_checks(*port.get(), fn, handle); st != SD_ERR_NONE) return st;
        if (port->hw_info->running_fw_attributes == 0) {
            bk_trace_handle(bk::kDbgError, fn, handle, "): Driver not supported.");
            return SD_ERR_NOT_SUPPORTED;
        }
        *pCapabilities |= SD_FLASH_UPDATE_CAP_ONLINE;
        // Affects the whole process, not just this port, until an End that passes the common
        // checks clears it.
        ofu_enabled = 1;
        return SD_ERR_NONE;
    });
}

// Only stores the values in hw_info; the driver learns of them at activation.
extern "C" SDStatusCode SDSendFlashUpdateFWAttributes(int Device, SD_UINT16 /*HbaDevPortNum*/, SD_UINT64 Attributes,
                                                      SD_UINT32 OutageDuration) {
    constexpr const char* fn = "SDSendFlashUpdateFWAttributes";
    return bk::port_entry(fn, Device, SD_ERR_DEVICE_NOT_FOUND, [&](const bk_port_ref& port, std::uint32_t handle) {
        if (const auto st = common_checks(*port.get(), fn, handle); st != SD_ERR_NONE) return st;
        port->hw_info->new_fw_attributes = Attributes;
        port->hw_info->outage = OutageDuration;
        return SD_ERR_NONE;
    });
}

extern "C" SDStatusCode SDStartFlashUpdate(int Device, SD_UINT16 /*HbaDevPortNum*/, int32_t* pToken) {
    constexpr const char* fn = "SDStartFlashUpdate";
    return bk::port_entry(fn, Device, SD_ERR_DEVICE_NOT_FOUND, [&](const bk_port_ref& port, std::uint32_t handle) {
        if (pToken == nullptr) return bk::refuse_invalid(fn, handle);
        if (const auto st = common_checks(*port.get(), fn, handle); st != SD_ERR_NONE) return st;
        const SDStatusCode st = bk::start_fut(port.get(), pToken);
        // Returns before the active image set is read; success and the other failures both go on
        // to read it, and the token's status is still what the caller gets.
        if (st == SD_ERR_SESSION_IN_PROGRESS) {
            bk_trace_handle(bk::kDbgError, fn, handle, "): token exists.");
            return st;
        }
        if (st != SD_ERR_NONE) bk_trace_handle(bk::kDbgError, fn, handle, "): get fut failed. status=", st, 16);
        bkfcapi_get_active_image_set(port.get());
        return st;
    });
}

extern "C" SDStatusCode SDEndFlashUpdate(int Device, SD_UINT16 /*HbaDevPortNum*/, int32_t Token) {
    constexpr const char* fn = "SDEndFlashUpdate";
    return bk::port_entry(fn, Device, SD_ERR_DEVICE_NOT_FOUND, [&](const bk_port_ref& port, std::uint32_t handle) {
        if (const auto st = common_checks(*port.get(), fn, handle); st != SD_ERR_NONE) return st;
        // Online mode ends with every End that reaches the port, whatever its
        // answer: an update that stopped before its session, or whose session
        // expired, would otherwise leave the whole process refusing later
        // offline writes of protected regions and skipping their resets.
        ofu_enabled = 0;
        const SDStatusCode st = bk::end_fut(port.get(), Token);
        if (st == SD_ERR_SESSION_EXPIRED) {
            bk_trace_handle(bk::kDbgError, fn, handle, "): token expired.");
            return st;
        }
        if (st != SD_ERR_NONE) bk_trace_handle(bk::kDbgError, fn, handle, "): clear fut failed. status=", st, 16);
        return st;
    });
}

extern "C" SDStatusCode SDOnlineActivateFlashUpdate(int Device) {
    constexpr const char* fn = "SDOnlineActivateFlashUpdate";
    return bk::port_entry(fn, Device, SD_ERR_DEVICE_NOT_FOUND, [&](const bk_port_ref& port, std::uint32_t handle) {
        if (const auto st = common_checks(*port.get(), fn, handle); st != SD_ERR_NONE) return st;
        const bk_hw_info& hw = *port->hw_info;
        // The stored attributes must equal the running ones in every bit; a single difference
        // refuses the activation before the driver is told anything.
        if (hw.new_fw_attributes != hw.running_fw_attributes) {
            bk_trace_handle(bk::kDbgError, fn, handle, "): FW attributes not matching, reset disallowed.");
            return SD_ERR_NOT_ACTIVATED;
        }
        // Zeroing also clears the reserved bytes, which are sent along.
        bk_flash_update_caps caps{};
        caps.capabilities = hw.new_fw_attributes;
        caps.outage = hw.outage;
        if (const auto st = bkfcapi_flash_update_capabilities(port.get(), &caps, 1); st != bk::kDrvOk) {
            bk_trace_handle(bk::kDbgError, fn, handle, "): flash update capabilities failed status=", st, 16);
            return SD_ERR_NOT_ACTIVATED;
        }
        // Here 0 is the answer that lets the reset go ahead, as in the option ROM writers. The
        // driver has already taken the attributes when this refuses.
        if (bkfcapi_is_region_reset_needed(port.get(), kFirmwareRegion) != 0) {
            bk_trace_handle(bk::kDbgError, fn, handle, "): Reset not allowed for Region=", kFirmwareRegion, 16);
            return SD_ERR_NOT_SUPPORTED;
        }
        return bk::reset_region(port.get(), fn, handle, kFirmwareRegion);
    });
}
