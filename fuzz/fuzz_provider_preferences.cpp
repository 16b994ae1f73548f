// Any bytes as a preference file, read and set through the provider's
// preference functions: a get finds a value inside its buffer or nothing,
// a set succeeds and leaves its line in the file, and every other line as
// it was.
#include "fuzz_input.h"

#include "preference_files.h"
#include "state_folder.h"

#include "brenik/files.h"

#include <cstring>
#include <string>

namespace {

constexpr const char* kFile = "fuzz.config";

// The lines of a text as the preference functions read them: at most 767
// characters each.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        end = std::min(end, at + provider::kPrefLineSize - 1);
        lines.push_back(text.substr(at, end - at));
        at = end;
    }
    return lines;
}

// Whether some field of the line, split at "=", is the key.
bool has_field(const std::string& line, const std::string& key) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = line.find('=', start);
        if (line.substr(start, end == std::string::npos ? std::string::npos : end - start) == key) return true;
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first bytes choose the key and the value (letters and digits, so
    // that the set line is one line of its own).
    const std::size_t key_size = 1 + data[0] % 6, value_size = data[1] % 6;
    auto name = [&](std::size_t at, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += "abk0="[(at + i < size ? data[at + i] : 0) % 4];
        return out;
    };
    const std::string key = name(2, key_size), value = name(2 + key_size, value_size);
    const std::string text(reinterpret_cast<const char*>(data), size);
    FUZZ_REQUIRE(provider::state::save_file(kFile, {data, size}) == 0);

    std::FILE* file = provider::PrefOpenPreferenceFile(kFile);
    FUZZ_REQUIRE(file != nullptr);
    if (const char* got = provider::PrefGetProperty(file, key.c_str())) FUZZ_REQUIRE(std::strlen(got) < 768);
    FUZZ_REQUIRE(provider::PrefSetProperty(file, key.c_str(), value.c_str()) == 0);
    FUZZ_REQUIRE(provider::PrefClosePreferenceFile(file) == 0);

    const std::string after = brenik::files::read_file(*provider::state::path_of(kFile)).value_or("");
    const std::string line = key + "=" + value + "\n";
    FUZZ_REQUIRE(after.rfind(line, 0) == 0 || after.find("\n" + line) != std::string::npos);
    // Lines without the key stay, in order.
    const std::vector<std::string> new_lines = lines_of(after);
    std::size_t at = 0;
    for (const std::string& old : lines_of(text)) {
        if (has_field(old, key)) continue;
        while (at < new_lines.size() && new_lines[at] != old && new_lines[at] != old + "\n") ++at;
        FUZZ_REQUIRE(at < new_lines.size());
        ++at;
    }
    return 0;
}
