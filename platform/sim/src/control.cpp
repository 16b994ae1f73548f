// Test and tool control of the simulated host: which description it runs,
// its ports, and descriptions made for tests.
#include "bksim/control.h"

#include "host.h"
#include "simulator.h"

#include "brenik/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace bksim {

// Checks and reads host descriptions, passes them on to the one Simulator of the process, and
// builds two ready-made JSON descriptions for tests. Validation parses the text and then checks
// the texts the parsed host carries; it hands nothing to the Simulator, so a description can be
// checked without being put to use. The file reader and the two builders likewise only return
// text, which takes effect once a caller gives it to use_description. The remaining calls forward
// to the Simulator and keep no state here.
void validate_description(std::string_view json_text, std::string_view file_name) {
    check_carried_texts(parse_host(json_text, file_name), file_name);
}

// Reads in chunks until read() returns 0 instead of trusting the size from fstat, because a pipe
// has no size to ask for. The only normal way out is that end of input; every failure leaves as a
// DescriptionError that begins with the path.
std::string read_description_file(const std::string& path) {
    // Far beyond the largest host a description may hold.
    constexpr std::size_t kMaxBytes = std::size_t{64} << 20;
    // Always throws, and the checks below rely on that: if it returned, a failed read's -1 would
    // be cast to a huge size and appended.
    const auto refuse = [&path](const std::string& problem) { throw DescriptionError(path + ": file: " + problem); };
    const auto cannot_read = [&refuse](int error) { refuse(std::string("cannot read: ") + std::strerror(error)); };
    // Not only regular files: `bksim check <(generator)` reads a pipe.
    const brenik::files::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // errno is passed by value at once, before building the message can change it.
    if (!fd.valid()) cannot_read(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) cannot_read(errno);
    // open() with O_RDONLY succeeds on a directory, so it has to be told apart here to get a clear
    // message.
    if (S_ISDIR(st.st_mode)) refuse("is a directory");
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        // A signal arrived before any data was read, so nothing is lost by trying again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) cannot_read(errno);
        if (n == 0) return text;
        // Checked before the append, so the text never grows past the limit. Exactly 64 MiB is
        // accepted and one byte more is refused.
        if (text.size() + static_cast<std::size_t>(n) > kMaxBytes) refuse("larger than 64 MiB");
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

std::optional<std::string> driver_failure() { return Simulator::instance().driver_failure(); }

void use_description(std::string json_text) { Simulator::instance().use_description(std::move(json_text)); }

void use_default_description() { Simulator::instance().use_default_description(); }

std::vector<PortInfo> ports(bool read_states) { return Simulator::instance().ports(read_states); }

std::optional<std::uint64_t> port_named(const Wwn& wwpn) { return Simulator::instance().port_named(wwpn); }

// Builds one adapter with one PCI function that carries a physical port (host 1) with one SCSI
// target, and a virtual port (host 2). The device id also goes into the serial, so 0x1234 gives
// the serial DIAG-1234 and two device ids never share one.
std::string diagnostics_description(std::uint16_t device_id) {
    char id[8];
    std::snprintf(id, sizeof id, "0x%04X", device_id);
    const nlohmann::json target = {{"kind", "scsi_target"},
                                   {"wwnn", "50:00:00:00:00:00:0a:00"},
                                   {"wwpn", "50:00:00:00:00:00:0a:01"},
                                   {"port_id", "0x010a01"}};
    const nlohmann::json physical = {{"host_no", 1},
                                     {"wwnn", "20:00:00:1e:6b:00:d1:01"},
                                     {"wwpn", "21:00:00:1e:6b:00:d1:01"},
                                     {"port_id", "0x010400"},
                                     {"topology", 8},
                                     {"remote_ports", nlohmann::json::array({target})}};
    // Listed under the same function as the physical port. Its port id differs from that port's
    // only in the last byte, 0x010401 against 0x010400.
    const nlohmann::json virtual_port = {{"host_no", 2},
                                         {"wwnn", "20:01:00:1e:6b:00:d1:01"},
                                         {"wwpn", "21:01:00:1e:6b:00:d1:01"},
                                         {"port_id", "0x010401"},
                                         {"interface_type", 3},
                                         {"vp_id", 1}};
    const nlohmann::json function = {
        {"bus", 4}, {"device", 0}, {"function", 0}, {"ports", nlohmann::json::array({physical, virtual_port})}};
    // id + 2 skips the "0x" and leaves the four hex digits.
    const nlohmann::json adapter = {{"serial", std::string("DIAG-") + (id + 2)},
                                    {"model", "DIAG-MODEL"},
                                    {"device_id", id},
                                    {"functions", nlohmann::json::array({function})}};
    const nlohmann::json doc = {{"driver", {{"attrib", "0x4800000"}}}, {"adapters", nlohmann::json::array({adapter})}};
    return doc.dump(2);
}

// Unlike the diagnostics host, this one has two PCI functions: hosts 1 and 2 share function 0, and
// host 3 is alone on function 1 without remote ports. The physical port of function 0 also has a
// firmware dump and an edc object.
std::string port_services_description(std::uint16_t device_id, std::uint16_t sub_system_id) {
    char id[8];
    std::snprintf(id, sizeof id, "0x%04X", device_id);
    char sub[8];
    std::snprintf(sub, sizeof sub, "0x%04X", sub_system_id);
    const nlohmann::json target = {{"kind", "scsi_target"},
                                   {"wwnn", "50:00:00:00:00:00:0a:00"},
                                   {"wwpn", "50:00:00:00:00:00:0a:01"},
                                   {"port_id", "0x010a01"}};
    // json::object() is needed for an empty edc object, since bare braces would make a JSON null.
    const nlohmann::json physical = {{"host_no", 1},
                                     {"wwnn", "20:00:00:1e:6b:00:e1:01"},
                                     {"wwpn", "21:00:00:1e:6b:00:e1:01"},
                                     {"port_id", "0x010400"},
                                     {"topology", 8},
                                     {"fw_dump", {{"size", kPortServicesDumpSize}}},
                                     {"edc", nlohmann::json::object()},
                                     {"remote_ports", nlohmann::json::array({target})}};
    const nlohmann::json virtual_port = {{"host_no", 2},
                                         {"wwnn", "20:01:00:1e:6b:00:e1:01"},
                                         {"wwpn", "21:01:00:1e:6b:00:e1:01"},
                                         {"port_id", "0x010401"},
                                         {"interface_type", 3},
                                         {"vp_id", 1}};
    const nlohmann::json second = {{"host_no", 3},
                                   {"wwnn", "20:00:00:1e:6b:00:e1:03"},
                                   {"wwpn", "21:00:00:1e:6b:00:e1:03"},
                                   {"port_id", "0x010500"}};
    // Each inner list holds only pairs that start with a string, so the JSON library turns it into
    // an object; array() keeps the outer list an array of two functions.
    const nlohmann::json functions = nlohmann::json::array(
        {{{"bus", 5}, {"device", 0}, {"function", 0}, {"ports", nlohmann::json::array({physical, virtual_port})}},
         {{"bus", 5}, {"device", 0}, {"function", 1}, {"ports", nlohmann::json::array({second})}}});
    const nlohmann::json adapter = {{"serial", std::string("PORT-") + (id + 2)},
                                    {"model", "PORT-MODEL"},
                                    {"device_id", id},
                                    {"sub_system_id", sub},
                                    {"functions", functions}};
    return nlohmann::json{{"adapters", nlohmann::json::array({adapter})}}.dump(2);
}

}  // namespace bksim
