// The model text of the flash update messages, and the per-adapter file
// names of the factory loops.
#include "modeltext.h"

#include "morix/adaptersubsystemid.h"
#include "utils_internal.h"

#include "bksdm/sd_api.h"

#include "field_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace morix::flash {
namespace {

constexpr std::string_view kOemSuffix = "-S";
// With 31 characters allowed and a two-character suffix, 29 are left for the text before it.
constexpr std::size_t kCharactersBeforeSuffix = kModelTextCharacters - kOemSuffix.size();

}  // namespace

std::string update_model_text(const SDMDevice &device) {
    const std::string input = inventory::raw_model(device);
    std::string model(input.size() + MORIX_OEM_SUFFIX_MAX + 1, '\0');
    // A failed strip leaves an empty text, which an OEM adapter still turns into "-S" alone.
    if (StripEndWhiteSpace(input.c_str(), model.data()) != 0) model.assign(1, '\0');
    // The buffer is larger than its text, so strlen finds the real end before the limit of 31
    // applies.
    model.resize(std::min(std::strlen(model.c_str()), kModelTextCharacters));
    // The suffix counts wherever it stands in the text, not just at the end. A 31-character text
    // without it is cut to 29 and ends at 31 again; one of 10 grows to 12.
    if (isULMOHBA(&device) != 0 && model.find(kOemSuffix) == std::string::npos) {
        model.resize(std::min(model.size(), kCharactersBeforeSuffix));
        model += kOemSuffix;
    }
    return model;
}

std::string wwpn_message(const char *format, const SDMDevice &device) {
    const std::uint8_t *w = device.DevicePortProperty.WWN;
    return inventory::format_message(format, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
}

std::string virtual_port_text(const SDMDevice &device) {
    return wwpn_message("Option is not available with virtual port HBA (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x)!",
                        device);
}

std::string write_failed_text(const SDMDevice &device, SDStatusCode answer) {
    return inventory::format_message("Flash update failed on this HBA %u with error (0x%x) (%s)!", device.DeviceNumber,
                                     answer, SDGetErrorString(answer));
}

std::string file_name_text(std::string_view text) {
    std::string out(text);
    for (char &c : out) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '_' || c == '-';
        if (!kept) c = '_';
    }
    return out;
}

std::optional<std::string> prefixed_file_name(std::string_view given, std::string_view prefix) {
    const std::size_t slash = given.rfind('/');
    // Without a slash the name starts at 0 and the folder part is empty. For "out/fw.bin" and
    // prefix "A_" the slash is at 3, the name starts at 4 and the result is "out/A_fw.bin".
    const std::size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
    std::string path(given.substr(0, name_start));
    path += prefix;
    path += given.substr(name_start);
    // The limit applies to folder, prefix and name together; exactly 255 characters still pass.
    if (path.size() > kLongestFileName) return std::nullopt;
    return path;
}

}  // namespace morix::flash
