// The configuration table inside the driver's "<module>_conf" module
// object: a chain of self-describing entries that starts with a magic header
// and ends with a magic end entry. The persistent store's text lives in the
// value of its "OPTIONS" entry, rewritten in place; nothing of the object
// outside the table is touched and the table keeps its size.
#include "morix/conf_module.h"

#include "bk_persist_files.h"

#include "brenik/byteorder.h"
#include "brenik/files.h"
#include "brenik/paths.h"
#include "seams.h"
#include "morix_boundary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Entry layout: a 16-byte name, the entry's length ("next", signed), a
// reserved word, then the value text up to the next entry.
namespace entry {
constexpr std::size_t kName = 0;
constexpr std::size_t kNameSize = 16;
constexpr std::size_t kNext = 16;
constexpr std::size_t kReserved = 20;
constexpr std::size_t kValue = 24;
}  // namespace entry

// The magic texts, compared with their terminator.
constexpr std::string_view kHeaderName{"\a<CoNfIg\aNaMe>\a", 16};
constexpr std::string_view kHeaderValue{"\a<cOnFiG\avAlUe>\a", 17};
constexpr std::string_view kIdName{"\a<cOnFiG\aiD>\a", 14};
constexpr std::string_view kEndName{"\a<EnD\acOnFiG>\a", 15};
static_assert(kHeaderName.size() == entry::kNameSize && kHeaderName.back() == '\0');
static_assert(kHeaderValue.back() == '\0' && kIdName.back() == '\0' && kEndName.back() == '\0');

constexpr std::int32_t kHeaderNext = 64;
// The header's next must leave room for its own value.
constexpr std::int32_t kHeaderNextMin = 34;
constexpr std::string_view kOptionsVariable = "OPTIONS";

// The object is scanned, and the table read, in blocks of this size; a
// header may be split between two blocks, so the scan carries a whole
// header's worth of bytes into the next one.
constexpr std::size_t kBlockSize = 3'002'176;
constexpr std::size_t kCarry = entry::kValue;

struct ConfTable {
    std::string name;
    std::int64_t offset = 0;
    std::int64_t size = 0;  // offset of the end entry from the table start
    std::vector<std::uint8_t> data;
};

// An open module object and the first table found in it.
struct Program {
    std::string path;
    brenik::files::Fd fd;
    std::vector<ConfTable> tables;
};

void fatalError(const std::string& program, const char* message) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), message);
}

void systemError(const std::string& program, const char* call) {
    std::fprintf(stderr, "%s: %s: %s\n", program.c_str(), call, std::strerror(errno));
}

// Little-endian signed word of the table; bytes past the data read as 0,
// as the bytes past the object's end do.
std::int32_t word_at(std::span<const std::uint8_t> data, std::size_t at) {
    std::uint8_t bytes[4] = {};
    for (std::size_t i = 0; i < 4; ++i)
        if (at + i < data.size()) bytes[i] = data[at + i];
    return static_cast<std::int32_t>(brenik::le::load32(bytes));
}

bool bytes_equal(std::span<const std::uint8_t> data, std::size_t at, std::string_view text) {
    if (at > data.size() || data.size() - at < text.size()) return false;
    return std::memcmp(data.data() + at, text.data(), text.size()) == 0;
}

// The entry's name up to its terminator (16 bytes at most).
std::string_view name_at(std::span<const std::uint8_t> data, std::size_t at) {
    if (at >= data.size()) return {};
    const auto* p = reinterpret_cast<const char*>(data.data() + at);
    return {p, strnlen(p, std::min(entry::kNameSize, data.size() - at))};
}

// The value text of the entry at `at` whose length is `next`.
std::string_view value_at(std::span<const std::uint8_t> data, std::size_t at, std::int32_t next) {
    const std::size_t begin = at + entry::kValue;
    const std::size_t end = std::min(at + static_cast<std::size_t>(std::max(next, 0)), data.size());
    if (begin >= end) return {};
    const auto* p = reinterpret_cast<const char*>(data.data() + begin);
    return {p, strnlen(p, end - begin)};
}

// A text that starts with its terminator; bytes past the data are zero.
bool entry_text_empty(std::span<const std::uint8_t> data, std::size_t at) { return at >= data.size() || data[at] == 0; }

// Reads up to `length` bytes at `offset`; the bytes not read stay zero. The
// number of bytes read, or nothing on a read error.
std::optional<std::size_t> read_at(int fd, std::span<std::uint8_t> into, std::int64_t offset) {
    std::size_t done = 0;
    while (done < into.size()) {
        const ssize_t n = ::pread(fd, into.data() + done, into.size() - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

// Position of a table header in `buffer`: the header name, next 64 and a
// zero reserved word.
std::optional<std::size_t> search(std::span<const std::uint8_t> buffer) {
    for (std::size_t at = 0; at + entry::kValue <= buffer.size(); ++at) {
        if (buffer[at] != '\a' || buffer[at + 1] != '<') continue;
        if (bytes_equal(buffer, at, kHeaderName) && word_at(buffer, at + entry::kNext) == kHeaderNext &&
            word_at(buffer, at + entry::kReserved) == 0)
            return at;
    }
    return std::nullopt;
}

// Finds the first table of the object; none found is no error.
int findTables(Program& program) {
    struct stat st {};
    if (::fstat(program.fd.get(), &st) != 0) {
        systemError(program.path, "fstat");
        return 1;
    }
    // A small object needs no whole block.
    const auto block = std::min<std::size_t>(kBlockSize, static_cast<std::size_t>(std::max<off_t>(st.st_size, 1)));
    std::vector<std::uint8_t> buffer(kCarry + block, 0);
    std::int64_t consumed = 0;
    for (;;) {
        const std::optional<std::size_t> n = read_at(program.fd.get(), std::span(buffer).subspan(kCarry), consumed);
        if (!n) {
            systemError(program.path, "read");
            return 1;
        }
        if (*n == 0) return 0;
        const std::span<const std::uint8_t> window(buffer.data(), kCarry + *n);
        if (const std::optional<std::size_t> at = search(window)) {
            const std::int64_t offset = consumed + static_cast<std::int64_t>(*at) - static_cast<std::int64_t>(kCarry);
            program.tables.push_back({"", offset, 0, {}});
            return 0;
        }
        std::copy(window.end() - kCarry, window.end(), buffer.begin());
        consumed += static_cast<std::int64_t>(*n);
    }
}

// Reads the table's chain from the object. Bytes past the object's end
// read as zero, so a chain that runs out of the file ends on an empty entry.
int readTable(Program& program, ConfTable& table) {
    struct stat st {};
    if (::fstat(program.fd.get(), &st) != 0) {
        systemError(program.path, "fstat");
        return 1;
    }
    const std::int64_t available = std::max<std::int64_t>(st.st_size - table.offset, 0);
    std::vector<std::uint8_t> data;
    // Makes `end` bytes of the table readable (within the object).
    auto load_to = [&](std::size_t end) -> bool {
        const std::size_t want = std::min<std::size_t>(end, static_cast<std::size_t>(available));
        if (want <= data.size()) return true;
        const std::size_t blocks = (want - data.size() + kBlockSize - 1) / kBlockSize;
        const std::size_t from = data.size();
        // Whole blocks, but nothing past the object's end: those bytes read as 0.
        data.resize(std::min(from + blocks * kBlockSize, static_cast<std::size_t>(available)), 0);
        if (!read_at(program.fd.get(), std::span(data).subspan(from), table.offset + static_cast<std::int64_t>(from))) {
            systemError(program.path, "read");
            return false;
        }
        return true;
    };
    if (!load_to(kBlockSize)) return 1;
    if (!bytes_equal(data, entry::kName, kHeaderName)) {
        fatalError(program.path, "Bad table magic name");
        return 1;
    }
    if (!bytes_equal(data, entry::kValue, kHeaderValue)) {
        fatalError(program.path, "Bad table magic value");
        return 1;
    }
    if (word_at(data, entry::kNext) < kHeaderNextMin) {
        fatalError(program.path, "Bad next value or variable in table");
        return 1;
    }
    std::size_t at = 0;
    for (;;) {
        if (!load_to(at + entry::kValue + 1)) return 1;
        const std::int32_t next = word_at(data, at + entry::kNext);
        if (next < 1) break;
        if (!load_to(at + static_cast<std::size_t>(next) + entry::kValue + 1)) return 1;
        at += static_cast<std::size_t>(next);
        if (static_cast<std::int64_t>(at) >= available) break;  // past the end: an empty entry
    }
    const bool empty_value = entry_text_empty(data, at + entry::kValue);
    if (name_at(data, at) != kEndName.substr(0, kEndName.size() - 1) || !empty_value) {
        fatalError(program.path, "Bad end of table");
        return 1;
    }
    table.size = static_cast<std::int64_t>(at);
    const auto id_at = static_cast<std::size_t>(word_at(data, entry::kNext));
    const std::int32_t id_next = word_at(data, id_at + entry::kNext);
    table.name = id_next > 0 && bytes_equal(data, id_at, kIdName) ? std::string(value_at(data, id_at, id_next))
                                                                  : std::string("unknown");
    table.data = std::move(data);
    return 0;
}

int openProgram(const std::string& path, bool writable, Program& program) {
    program = Program{path, {}, {}};
    const std::optional<std::string> target = brenik::files::resolved_target(path);
    if (!target) return 1;
    program.fd.reset(::open(target->c_str(), (writable ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC));
    if (!program.fd.valid()) return 1;
    if (const int status = findTables(program); status != 0) return status;
    for (ConfTable& table : program.tables)
        if (const int status = readTable(program, table); status != 0) return status;
    return 0;
}

// Offset of the entry called `name`, searched from the entry after the
// header; none when the chain ends first.
std::optional<std::size_t> findEntry(const ConfTable& table, std::string_view name) {
    std::size_t at = static_cast<std::size_t>(word_at(table.data, entry::kNext));
    for (;;) {
        const std::int32_t next = word_at(table.data, at + entry::kNext);
        if (next < 1 || at >= static_cast<std::size_t>(table.size)) return std::nullopt;
        if (!name.empty() && name_at(table.data, at) == name) return at;
        at += static_cast<std::size_t>(next);
    }
}

std::int64_t bkapi_get_total_space(const ConfTable& table) { return table.size; }

ConfTable* bkapi_get_table(Program& program, std::string_view name) {
    for (ConfTable& table : program.tables)
        if (table.name == name) return &table;
    std::fprintf(stderr, "%s: Configuration table \"%.*s\" does not exist\n", program.path.c_str(),
                 static_cast<int>(name.size()), name.data());
    return nullptr;
}

// The "OPTIONS" value of the table into `content` (terminated).
int bkapi_get_opt_table_val(const ConfTable& table, std::span<char> content) {
    const std::optional<std::size_t> at = findEntry(table, kOptionsVariable);
    if (!at) return 1;
    const std::string_view value = value_at(table.data, *at, word_at(table.data, *at + entry::kNext));
    const std::size_t n = std::min(value.size(), content.size() - 1);
    std::memcpy(content.data(), value.data(), n);
    content[n] = '\0';
    return 0;
}

// Puts the store file's text into the table's "OPTIONS" value and writes
// the table back in place.
int bkapi_set_opt_table_vals(Program& program, ConfTable& table, const std::string& conf_path) {
    const std::optional<std::string> target = brenik::files::resolved_target(conf_path);
    const std::optional<std::string> text = target ? brenik::files::read_file(*target) : std::nullopt;
    if (!text) {
        std::fprintf(stderr, "bka_opts: unable to load conf file (%s)!!!\n", conf_path.c_str());
        return 1;
    }
    const std::int64_t space = bkapi_get_total_space(table);
    if (static_cast<std::int64_t>(text->size()) > space) {
        std::fprintf(stderr, "bka_opts: reduce conf file size --  (max=%d)!!!\n", static_cast<int>(space));
        return 1;
    }
    const std::optional<std::size_t> at = findEntry(table, kOptionsVariable);
    if (!at) {
        std::fprintf(stderr, "%s: configuration name \"%s\" undefined\n", program.path.c_str(),
                     kOptionsVariable.data());
        return 1;
    }
    const auto next = static_cast<std::size_t>(word_at(table.data, *at + entry::kNext));
    if (entry::kValue + text->size() >= next) {
        fatalError(program.path, "Insufficient room in table for specified config values");
        return 1;
    }
    std::uint8_t* value = table.data.data() + *at + entry::kValue;
    std::memcpy(value, text->data(), text->size());
    value[text->size()] = 0;
    const auto size = static_cast<std::size_t>(table.size);
    const ssize_t written = ::pwrite(program.fd.get(), table.data.data(), size, table.offset);
    if (written < 0) systemError(program.path, "write");
    if (written != static_cast<ssize_t>(size)) {
        fatalError(program.path, "Short write");
        return 1;
    }
    if (::fsync(program.fd.get()) != 0) {
        systemError(program.path, "fsync");
        return 1;
    }
    return 0;
}

// The kernel release as one path component, or nothing.
std::optional<std::string> kernel_release() {
    const std::optional<morix::seams::HostFacts> facts = morix::seams::host_facts();
    if (!facts || facts->release.empty() || facts->release == "." || facts->release == ".." ||
        facts->release.find('/') != std::string::npos) {
        std::fputs("***Unable to retrieve uname() system information...\n", stderr);
        return std::nullopt;
    }
    return facts->release;
}

// Object paths of the module, tried in order.
std::vector<std::string> object_paths(const std::string& release, const std::string& module) {
    const std::string tree = "/lib/modules/" + release + "/kernel/drivers/";
    if (module == "bkafcxx") return {brenik::paths::resolve(tree + "scsi/bkafcxx/" + module + "_conf.ko")};
    return {brenik::paths::resolve(tree + "scsi/" + module + "_conf.o"),
            brenik::paths::resolve(tree + "addon/bkafc10/" + module + "_conf.o")};
}

// Opens the first object of the module that opens and reads.
std::optional<Program> open_module_object(const std::string& module, bool writable) {
    const std::optional<std::string> release = kernel_release();
    if (!release) return std::nullopt;
    for (const std::string& path : object_paths(*release, module)) {
        Program program;
        if (openProgram(path, writable, program) == 0) return program;
    }
    return std::nullopt;
}

}  // namespace

extern "C" {

int bkapi_get_opt_vals(const char* module, char* content) {
    return morix::at_c_boundary<morix::OneOutcomes<int>>([&]() -> int {
        const std::optional<std::string> name = morix::persist::module_name_arg(module);
        if (!name || content == nullptr) return 1;
        content[0] = '\0';
        std::optional<Program> program = open_module_object(*name, false);
        if (!program) return 1;
        if (program->tables.empty()) {
            std::puts("No configuration tables are present");
            return 1;
        }
        int result = 1;
        for (const ConfTable& table : program->tables) {
            result = bkapi_get_opt_table_val(table, std::span(content, BKAPI_OPT_VALS_SIZE));
            if (result == 0) break;
        }
        return result;
    });
}

int bkapi_set_opt_vals(const char* module, const char* /*content*/) {
    return morix::at_c_boundary<morix::OneOutcomes<int>>([&]() -> int {
        const std::optional<std::string> name = morix::persist::module_name_arg(module);
        if (!name) return 1;
        std::optional<Program> program = open_module_object(*name, true);
        if (!program) return 1;
        ConfTable* table = bkapi_get_table(*program, *name + "_conf");
        if (table == nullptr) return 0;
        return bkapi_set_opt_table_vals(*program, *table, morix::persist::store_path(*name));
    });
}

}  // extern "C"
