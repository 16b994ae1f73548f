/*
 * Finds, reads and rewrites the store file of a module and the modules configuration files, with
 * each path resolved through brenik::paths. A configuration file is held as whole lines, so a
 * caller can swap one line and write_config joins the rest back unchanged. store_path and
 * find_options take a module name as it comes; module_name_arg and module_of_record are the checks
 * in front of them. Nothing here takes the library lock, so a read followed by a write is one step
 * only while the caller holds it.
 */
#include "bk_persist_files.h"

#include "legacy_layer.h"

#include "brenik/files.h"
#include "brenik/paths.h"
#include "morix/logmessage.h"
#include "seams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace morix::persist {
namespace {

constexpr mode_t kStoreMode = 0644;
constexpr std::string_view kOptionsWord = "options ";

bool name_char(char c, bool first) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return alnum || c == '_' || (c == '-' && !first);
}

// `at` may equal the line's length, which is why that test stands before the indexing; a larger
// `at` is not allowed.
bool ends_name(std::string_view line, std::size_t at) {
    return at == line.size() || line[at] == ' ' || line[at] == '\t' || line[at] == '\r' || line[at] == '\n';
}

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // The line end stays with its line: "a\nb" gives "a\n" and "b", and an empty text gives no
        // lines at all.
        const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
        lines.emplace_back(text.substr(0, length));
        text.remove_prefix(length);
    }
    return lines;
}

}  // namespace

bool valid_module_name(std::string_view name) {
    if (name.empty() || name.size() > 15) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (!name_char(name[i], i == 0)) return false;
    return true;
}

std::optional<std::string> module_name_arg(const char* module) {
    if (module == nullptr) return std::nullopt;
    // Reads one character more than a valid name can have, so a longer name arrives as 16
    // characters and is refused instead of being cut to a valid 15.
    const std::string name(module, strnlen(module, 16));
    if (!valid_module_name(name)) return std::nullopt;
    return name;
}

std::optional<std::string> module_of_record(std::uint32_t instance) {
    const bkapi_priv_db_t& rec = legacy::record(instance);
    // The length is bounded by the field, so a model text that fills it without a terminator is
    // not read past its end.
    const std::string name(rec.model, strnlen(rec.model, sizeof rec.model));
    if (!valid_module_name(name)) return std::nullopt;
    return name;
}

Status lock_refused(const char* operation) {
    TUVOLogMessage(MESSAGE_TYPE_ERROR, "%s: the library lock could not be had; nothing was changed", operation);
    return kBusy;
}

void run_depmod() {
    std::vector<std::string> argv{"/sbin/depmod", "-a"};
    if (const std::string root = brenik::paths::root(); !root.empty()) {
        argv.insert(argv.end(), {"-b", root});
        // Without a release depmod takes that of the running kernel, which need not be the one
        // under the root. When no host facts are to be had the argument is left off.
        if (const auto facts = seams::host_facts()) argv.push_back(facts->release);
    }
    seams::run_command(argv, seams::Output::discard);
}

std::string store_path(std::string_view module) {
    return brenik::paths::resolve("/etc/" + std::string(module) + ".conf");
}

StoreRead read_store(std::string_view module, std::string& text) {
    const std::string path = store_path(module);
    struct stat st {};
    // lstat looks at the path itself, so a link whose target is gone counts as unreadable and not
    // as missing.
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? StoreRead::missing : StoreRead::unreadable;
    // Turns an oversized regular file away before it is read. For a link st_size is not the size
    // of the target, so the size of the content is checked again after reading.
    if (S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) > kStoreTextMax) return StoreRead::unreadable;
    std::optional<std::string> content = brenik::files::read_file(path);
    if (!content || content->size() > kStoreTextMax) return StoreRead::unreadable;
    // `text` is assigned only here, so it keeps its old value on any other answer.
    text = std::move(*content);
    return StoreRead::ok;
}

Status save_store(std::string_view module, std::string_view text) {
    brenik::files::ReplaceOptions options;
    options.mode = kStoreMode;
    options.backup_suffix = ".bak";
    if (!brenik::files::replace_file(store_path(module), text, options)) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "bkapi_save_line_to_file: %s not saved: %s", store_path(module).c_str(),
                       std::strerror(errno));
        return kDataUnusable;
    }
    return kOk;
}

int restore_store(std::string_view module) {
    const std::string path = store_path(module);
    // The rename uses up the backup: a second call with no save in between finds no ".bak" and
    // removes the store file.
    if (::rename((path + ".bak").c_str(), path.c_str()) == 0) return 0;
    ::unlink(path.c_str());
    return 1;
}

Status read_first_config(std::span<const char* const> candidates, ConfigFile& file) {
    for (const char* candidate : candidates) {
        const std::string path = brenik::paths::resolve(candidate);
        const std::optional<std::string> target = brenik::files::resolved_target(path);
        // A candidate that does not resolve or cannot be read is passed over, while one with an
        // overlong line ends the search below.
        if (!target) continue;
        std::optional<std::string> text = brenik::files::read_file(*target);
        if (!text) continue;
        // Keeps the path before links are followed, since write_config follows them itself.
        file.path = path;
        file.lines = split_lines(*text);
        // Judged by the candidate's own name, so a root directory or link target with "modprobe"
        // in it has no effect.
        file.modprobe_kind = std::string_view(candidate).find("modprobe") != std::string_view::npos;
        const bool too_long = std::any_of(file.lines.begin(), file.lines.end(),
                                          [](const std::string& line) { return line.size() > kLineMax; });
        // `file` is already filled when this fails, so callers go by the status and not by its
        // content.
        return too_long ? kDataUnusable : kOk;
    }
    return kDataUnusable;
}

Status write_config(const ConfigFile& file, std::span<const std::string> lines, const std::string& backup_suffix) {
    std::string text;
    // Nothing is put between the lines: each but the last must bring its own line end, or the next
    // one runs on from it.
    for (const std::string& line : lines) text += line;
    brenik::files::ReplaceOptions options;
    options.keep_existing = true;
    options.through_links = true;
    options.backup_suffix = backup_suffix;
    if (!brenik::files::replace_file(file.path, text, options)) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "%s not written: %s", file.path.c_str(), std::strerror(errno));
        return kDataUnusable;
    }
    return kOk;
}

bool is_comment(std::string_view line) {
    const std::size_t first = line.find_first_not_of(" \t");
    // An empty or blank line has no first character and is not a comment.
    return first != std::string_view::npos && line[first] == '#';
}

std::optional<std::size_t> find_options(std::string_view line, std::string_view module) {
    const std::string search = std::string(kOptionsWord) + std::string(module);
    // A hit inside a longer name does not end the search. For module "foo", "options foo-x options
    // foo" is refused at 0, where '-' follows, and found at 14.
    for (std::size_t at = line.find(search); at != std::string_view::npos; at = line.find(search, at + 1)) {
        if (ends_name(line, at + search.size())) return at;
    }
    return std::nullopt;
}

const std::string* options_line(const ConfigFile& file, std::string_view module) {
    for (const std::string& line : file.lines)
        if (!is_comment(line) && find_options(line, module)) return &line;
    return nullptr;
}

Status read_options_line(std::span<const char* const> candidates, std::string_view module, std::string& line) {
    ConfigFile file;
    if (read_first_config(candidates, file) != kOk) return kDataUnusable;
    const std::string* found = options_line(file, module);
    if (found == nullptr) return kDataUnusable;
    line = *found;
    return kOk;
}

bool has_numeric_option(std::string_view line) {
    constexpr std::string_view kOption = "bk2xopts=";
    const std::size_t at = line.find(kOption);
    // Only the first "bk2xopts=" counts, and one with nothing behind it is not numeric.
    // "bk2xopts=3" is, "bk2xopts=scsi-bka" is not.
    if (at == std::string_view::npos || at + kOption.size() >= line.size()) return false;
    const char next = line[at + kOption.size()];
    return next >= '0' && next <= '9';
}

std::string_view without_line_end(std::string_view line) {
    // The longer ending is tested first, as the '\n' test alone would leave the '\r' behind.
    if (line.ends_with("\r\n")) return line.substr(0, line.size() - 2);
    if (line.ends_with('\n')) return line.substr(0, line.size() - 1);
    return line;
}

}  // namespace morix::persist
