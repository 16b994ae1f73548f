// What the tables tests share: scratch files under the test's root, the
// error lines of the log, word sums of built images, the shipped templates
// installed under the test's root, and the first port of the simulated host
// with its regions as the adapter holds them, its number and model as the
// messages show them, and hosts with a second adapter; the commands'
// refusals and the driver's answers as the commands report them; a Duv
// board-config data file of a given version.
#pragma once

#include "morix/fwtableutils.h"
#include "morix/logmessage2.h"
#include "morix/preloadtable.h"
#include "morix/regionaccess.h"
#include "morix/sdmdevice.h"
#include "morix/tuvoprefs.h"
#include "utils_internal.h"
#include "xml_report_internal.h"

#include "../../../foundation/tests/logtest.h"
#include "../../update/src/modeltext.h"
#include "../../update/tests/flash_versions_host.h"

#include "config_table_hosts.h"

#include "bksdm/sd_api.h"
#include "flashfix/bytes.h"
#include "brenik/paths.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>
#include "brenik/testing/source_tree.h"

namespace tablestest {

using Bytes = std::vector<std::uint8_t>;

// The tables' scratch folder (under the test's root), made; a path in it.
inline std::string scratch_dir() {
    const std::string dir = brenik::paths::resolve("/var/tmp/tables");
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::string scratch_path(const std::string& name) { return scratch_dir() + "/" + name; }

// `text` written, bytes as they are, to `path`, its folder made.
inline void write_file(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline void write_bytes(const std::string& path, const Bytes& bytes) {
    write_file(path, std::string(bytes.begin(), bytes.end()));
}

// `text` as the scratch file `name`; returns its path.
inline std::string put_file(const std::string& name, const std::string& text) {
    const std::string path = scratch_path(name);
    write_file(path, text);
    return path;
}

inline std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline Bytes file_bytes(const std::string& path) {
    const std::string text = file_text(path);
    return Bytes(text.begin(), text.end());
}

// The log started afresh with errors logged, so that each refusal's one
// error line can be counted.
inline void start_error_log() {
    gTraceLevel = 0x4;
    InitializeLogMessageFile();
    std::filesystem::remove(logtest::host_path("/var/tmp/morix.log"));
}

inline std::vector<std::string> error_lines() {
    std::vector<std::string> found;
    for (const std::string& line : logtest::log_lines())
        if (line.starts_with("Error: ")) found.push_back(line);
    return found;
}

inline std::size_t error_line_count() { return error_lines().size(); }

// The sum of the little-endian 32-bit words from `from` up to `to`, and of
// the 16-bit ones kept to 16 bits (as far as whole words lie in the image).
inline std::uint32_t word_sum(const Bytes& image, std::size_t from, std::size_t to) {
    return flashfix::word_sum32(image, from, (to - from + 3) / 4);
}

inline std::uint32_t half_word_sum(const Bytes& image, std::size_t from, std::size_t to) {
    return flashfix::word_sum16(image, from, (to - from + 1) / 2);
}

inline std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

inline std::string repeat(int n, const std::string& line) {
    std::string text;
    for (int i = 0; i < n; ++i) text += line;
    return text;
}

// A Duv board-config data file of `version` (major first): the table the
// chip type 27 check knows (signature, version bytes 4-7 build first,
// checksum, length in words, ids 0 for the adapter's, data, the ids again
// at 264), 268 bytes.
inline std::string duv_version_file(const std::array<std::uint8_t, 4>& version) {
    char head[256];
    std::snprintf(head, sizeof head,
                  "; Duv board config\r\n[0-FFFFFFFFh] Table Signature = 5F4C545F\r\n"
                  "[0-FFh] Build = %X\r\n[0-FFh] Sub-minor = %X\r\n[0-FFh] Minor = %X\r\n[0-FFh] Major = %X\r\n",
                  version[3], version[2], version[1], version[0]);
    std::string text = head;
    text += "[0-FFFFFFFFh] Checksum = 0\r\n[0-FFFFFFFFh] Length in words = 43\r\n";
    text += "[0-FFFFh] Subsystem Vendor ID = 0\r\n[0-FFFFh] Subsystem Device ID = 0\r\n";
    text += repeat(61, "[0-FFFFFFFFh] Board data = 1234567\r\n");
    text += "[0-FFFFh] Board id copy A = 0\r\n[0-FFFFh] Board id copy B = 0\r\n";
    return text;
}

// Where the value of the numeric field `name` starts in a data file's text
// (after "] <name> = "); npos, with a failed expectation, when it is not there.
inline std::size_t data_value_at(const std::string& text, const std::string& name) {
    const std::string key = "] " + name + " = ";
    const std::size_t at = text.find(key);
    EXPECT_NE(at, std::string::npos) << name;
    return at == std::string::npos ? std::string::npos : at + key.size();
}

// The numeric field's value (hexadecimal), 0 when it is not there.
inline std::uint32_t data_value(const std::string& text, const std::string& name) {
    const std::size_t at = data_value_at(text, name);
    return at == std::string::npos ? 0 : static_cast<std::uint32_t>(std::stoul(text.substr(at), nullptr, 16));
}

inline void set_data_value(std::string& text, const std::string& name, std::uint32_t value) {
    const std::size_t at = data_value_at(text, name);
    if (at != std::string::npos) text.replace(at, text.find_first_of("\r\n", at) - at, hex(value));
}

// The data file with a numeric field changed and its stored checksum field
// made to fit again; `shift` is the field's bit position in its 32-bit word.
inline std::string with_data_value(std::string text, const std::string& name, std::uint32_t value, unsigned shift = 0,
                                   const std::string& checksum = "Checksum") {
    const std::uint32_t old = data_value(text, name);
    set_data_value(text, name, value);
    set_data_value(text, checksum, data_value(text, checksum) - ((value - old) << shift));
    return text;
}

// The shipped templates copied into a fresh installation folder under the
// test's root (`folder`, a system path), which the tool is pointed at;
// returns that installation folder (its templates are in "nvramdefs").
inline std::string install_shipped_templates(const std::string& folder = "/opt/brenik-shipped") {
    const std::string dir = brenik::paths::resolve(folder);
    std::filesystem::create_directories(dir);
    std::filesystem::copy(brenik::testing::source_path("morix/nvramdefs"), dir + "/nvramdefs",
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(TUVOSetInstallationDir(dir.c_str()), 0);
    return std::string(TUVOGetInstallationDir());
}

inline SDMDevice* first_port() { return GetMyDeviceList()->Head; }

// The whole region as the adapter holds it.
inline Bytes region_bytes(SDMDevice* port, std::uint32_t region) {
    std::uint32_t size = 0;
    EXPECT_EQ(GetOptionROMRegionSize(port, region, &size), 0u);
    Bytes bytes(size);
    std::uint32_t capacity = size;
    EXPECT_EQ(GetOptionROMRegionData(port, bytes.data(), region, &capacity), 0u);
    return bytes;
}

// The port's number and model as the commands' messages show them.
inline std::string hba_of(const SDMDevice* port) { return std::to_string(port->DeviceNumber); }
inline std::string model_of(const SDMDevice* port) { return morix::flash::update_model_text(*port); }

// `adapter` added to the host as its second adapter: on bus 0x51, host
// numbers 5 to 8.
inline famhost::json with_adapter(famhost::json host, famhost::json adapter) {
    adapter["functions"] = famhost::port_functions(0x51, {5, 6, 7, 8});
    host["adapters"].push_back(std::move(adapter));
    return host;
}

// A second adapter of the same kind as the first, with its own serial number.
inline famhost::json with_second_adapter(famhost::json host) {
    famhost::json second = host["adapters"][0];
    second["serial"] = std::string(second["serial"]) + "B";
    return with_adapter(std::move(host), std::move(second));
}

// The host with a virtual port (host number 9) on its first adapter's
// first function.
inline famhost::json with_virtual_port(famhost::json host) {
    host["adapters"][0]["functions"][0]["ports"].push_back(bktest::virt_port(9, 1));
    return host;
}

// The port's WWPN as the messages show it ("xx:xx:...").
inline std::string wwpn_of(const SDMDevice* port) { return morix::colon_wwn(port->DevicePortProperty.WWN).data(); }

// The driver's answers to a write: written but the adapter kept from
// resetting, and the write refused.
inline constexpr SDStatusCode kNotActivated = 0x20000100;
inline constexpr SDStatusCode kDriverRefused = 0x20000065;

// What `body` prints with the XML output on.
inline std::string printed_in_xml(const std::function<void()>& body) {
    bXmlOutPut = 1;
    const std::string text = fvtest::printed(body);
    bXmlOutPut = 0;
    return text;
}

// The line a command prints when the driver refuses the write of `table`.
inline std::string write_failed_text(const std::string& table, const std::string& hba, SDStatusCode code) {
    char text[256];
    std::snprintf(text, sizeof text, "Unable to update %s of HBA %s. Error 0x%x (%s)!", table.c_str(), hba.c_str(),
                  code, SDGetErrorString(code));
    return text;
}

// One way a command is refused: what it is called with, the status it gives
// and its one message line (empty: it prints nothing of its own).
struct Refusal {
    const char* name;
    SDMDevice* device;
    std::string file;
    std::uint32_t status;
    std::string message;
    std::uint32_t region = 0;   // for the commands that take one
    bool file_refused = false;  // the builder refused the file: one error line logged
};

using RefusedCommand = std::function<std::uint32_t(const Refusal&)>;

// Each refusal in turn: its message on the console and its status, with
// `in_xml` also the same status with the message in a failed status record;
// nothing written through `writer` (the test's double of the driver's write).
template <class Writer>
void expect_refusals(const std::vector<Refusal>& cases, const RefusedCommand& command, Writer& writer,
                     bool in_xml = false) {
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        writer.clear();
        if (c.file_refused) start_error_log();
        std::uint32_t status = 0xFFFF;
        EXPECT_EQ(fvtest::printed([&] { status = command(c); }), c.message.empty() ? std::string() : c.message + "\n")
            << "its message alone";
        EXPECT_EQ(status, c.status);
        if (c.file_refused) {
            EXPECT_EQ(error_line_count(), 1u);
        }
        EXPECT_TRUE(writer.reset_words().empty()) << "nothing written";
        if (!in_xml) continue;
        const std::string xml = printed_in_xml([&] { status = command(c); });
        EXPECT_EQ(status, c.status);
        EXPECT_NE(xml.find("    <Status> 1 </Status>\n    <ErrorMsg> " + c.message +
                           " </ErrorMsg>\n    <Reboot> 0 </Reboot>\n</Brenik>"),
                  std::string::npos)
            << xml;
        EXPECT_TRUE(writer.reset_words().empty()) << "nothing written";
    }
}

// The command run in XML mode while the driver keeps the adapter from
// resetting: `status`, a success record with the reboot flag, and no
// progress line.
template <class Writer>
void expect_reset_refused_in_xml(Writer& writer, const std::function<std::uint32_t()>& command, std::uint32_t status) {
    writer.script({kNotActivated});
    std::uint32_t answer = 0xFFFF;
    const std::string xml = printed_in_xml([&] { answer = command(); });
    EXPECT_EQ(answer, status);
    EXPECT_NE(xml.find("    <Status> 0 </Status>\n    <Reboot> 1 </Reboot>\n</Brenik>"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("Updating"), std::string::npos) << "no progress line in XML mode";
}

// Chip type 15 keeps bytes 148-163 of the adapter's preload table whatever
// the data file holds for them. The table saved to a file whose byte 148 is
// changed (and then `edit`ed further, where given), written back by
// `update`; a later process finds the adapter's bytes 148-163, the checksum
// over the table's first 0x100 bytes made anew, and what `check` (where
// given) looks for in the table.
inline void expect_chip15_keeps_adapter_bytes(const famhost::json& host,
                                              const std::function<std::uint32_t(SDMDevice*, const char*)>& update,
                                              const std::function<std::string(std::string)>& edit = {},
                                              const std::function<void(const Bytes&)>& check = {}) {
    const std::string data = scratch_path("kept.dat");
    const std::string before = scratch_path("kept-before.bin");
    fvtest::on_supported_host(host, [&] {
        install_shipped_templates();
        SDMDevice* port = first_port();
        write_bytes(before, region_bytes(port, FA_REGION_FW_PRELOAD));
        ASSERT_EQ(SaveFwAreaDataToFile(port, data.c_str()), 0u);
        const std::string text = with_data_value(file_text(data), "Reserved (byte 148)", 0x11223344);
        write_file(data, edit ? edit(text) : text);
        EXPECT_EQ(update(port, data.c_str()), 0u);
    });
    fvtest::in_later_process(host, [&] {
        const Bytes table = region_bytes(first_port(), FA_REGION_FW_PRELOAD);
        const Bytes old = file_bytes(before);
        ASSERT_EQ(table.size(), old.size());
        EXPECT_TRUE(std::equal(table.begin() + 148, table.begin() + 164, old.begin() + 148));
        EXPECT_EQ(word_sum(table, 0, 0x100), 0u) << "checksum made anew";
        if (check) check(table);
    });
}

}  // namespace tablestest
