// What the XML report tests share: the lines a test captured from the
// console sink, a strict parse of them with libxml2 (no network, no
// recovery; lines without prolog are parsed inside a wrapping root), the
// frame's lines as the sink gets them, and the report switches put back
// after every test.
#pragma once

#include "morix/bootdeviceselection.h"
#include "morix/print.h"
#include "morix/toolstart.h"
#include "xml_report_internal.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include "brenik/testing/source_tree.h"

namespace xmltest {

inline std::vector<std::string>& captured() {
    static std::vector<std::string> lines;
    return lines;
}

inline void capture_line(int, const char* text) { captured().emplace_back(text); }

// The switches and modes the emitters read, as a test found them.
inline void reset_report_state() {
    bXmlOutPut2 = 0;
    g_bIsIA64Host = 0;
    SetBfsConfigMode(BFS_MODE_BIOS);
}

struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

inline std::string& parse_errors() {
    static std::string errors;
    return errors;
}

inline void collect_error(void*, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    parse_errors() += text;
}

// Parses `text` strictly; a document without prolog is a fragment, parsed
// inside a root of its own. Null (and the parser's words in `errors`) when
// it is not well formed.
inline Doc parse(const std::string& text, std::string* errors = nullptr) {
    const bool document = text.rfind("<?xml", 0) == 0;
    const std::string whole =
        document ? text : "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Fragment>\n" + text + "</Fragment>\n";
    parse_errors().clear();
    xmlSetGenericErrorFunc(nullptr, collect_error);
    xmlDoc* doc = xmlReadMemory(whole.data(), static_cast<int>(whole.size()), "capture.xml", nullptr, XML_PARSE_NONET);
    xmlSetGenericErrorFunc(nullptr, nullptr);
    if (errors != nullptr) *errors = parse_errors();
    return Doc(doc);
}

// The text of an attribute of an element (as the parser gives it, in
// UTF-8), or nothing.
inline std::string attribute(const xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (value == nullptr) return {};
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

// The first element named `name` in document order below `node`, or null.
inline const xmlNode* find_element(const xmlNode* node, const char* name) {
    for (const xmlNode* n = node; n != nullptr; n = n->next) {
        if (n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, reinterpret_cast<const xmlChar*>(name)) == 0) return n;
        if (const xmlNode* found = find_element(n->children, name)) return found;
    }
    return nullptr;
}

// The text of a node with all its descendants' (as the parser gives it, in
// UTF-8).
inline std::string content(const xmlNode* node) {
    xmlChar* value = xmlNodeGetContent(node);
    if (value == nullptr) return {};
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

// The text of the first element named `name` below `root`, or "<none>".
inline std::string element_content(const xmlNode* root, const char* name) {
    const xmlNode* node = find_element(root, name);
    return node == nullptr ? std::string("<none>") : content(node);
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Captures what a test writes, and puts the report switches back after it.
class XmlTest : public ::testing::Test {
protected:
    void SetUp() override {
        captured().clear();
        zefxSetCaptureHook(capture_line);
    }
    void TearDown() override {
        zefxSetCaptureHook(nullptr);
        reset_report_state();
    }

    static const std::vector<std::string>& lines() { return captured(); }
    static void clear() { captured().clear(); }
    static std::string text() {
        std::string all;
        for (const std::string& l : captured()) all += l;
        return all;
    }
    // The captured text parsed; a failure names the parser's complaint.
    static Doc parsed() {
        std::string errors;
        Doc doc = parse(text(), &errors);
        EXPECT_TRUE(doc) << "not well formed: " << errors << "\n" << text();
        return doc;
    }
    static bool has_line(const std::string& line) {
        for (const std::string& l : captured())
            if (l == line + "\n") return true;
        return false;
    }
};

// ---- captured lines, each with its line feed ---------------------------------

using Lines = std::vector<std::string>;

// The first-format document head, the status footer of a success (status 0,
// reboot 0) and the closing root element.
inline const Lines kHead = {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n", "<Brenik>\n",
                            "    <AppName>Vardonpanel FCAPI</AppName>\n",
                            "    <AppVersion>v2.5.1 Build 7 </AppVersion>\n"};
inline const Lines kStatusOk = {"    <Status> 0 </Status>\n", "    <Reboot> 0 </Reboot>\n"};
inline const Lines kFooter = {"</Brenik>\n"};

inline Lines concat(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline std::string joined(const Lines& lines) {
    std::string text;
    for (const std::string& l : lines) text += l;
    return text;
}

// The lines parsed; a failure names the parser's complaint.
inline Doc parsed(const Lines& lines) {
    std::string errors;
    Doc doc = parse(joined(lines), &errors);
    EXPECT_TRUE(doc) << errors << joined(lines);
    return doc;
}

// Whether `line` (given without its line feed) is among the lines.
inline bool contains(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line + "\n") != lines.end();
}

// The adapter wrapper opened with a port's element (XML_EmitHBAHeaderFooter
// with open set), for a port of the simulated host, whose node and port
// names end in the byte its port name ends in.
inline Lines hba_open(const SDMDevice& d, int port_index) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "\t<HBA Instance=\"%u\" HBAModel=\"%s\" HBAPort=\"%d\" WWNN=\"20:00:00:1e:6b:00:00:%02x\" "
                  "WWPN=\"21:00:00:1e:6b:00:00:%02x\" />\n",
                  d.DeviceNumber, d.DeviceNodeProperty.Model, port_index, d.DevicePortProperty.WWN[7],
                  d.DevicePortProperty.WWN[7]);
    return {"\t<HBA>\n", line};
}

// A hand-built adapter port: instance 4, port index 2, node name
// 20:00:00:1e:6b:00:00:0a, port name 21:00:00:1e:6b:00:00:fb, three ports,
// PCI ids 0x2261, 0x1E6B, 0x0001; the model is copied within its field (a
// 32-character one fills it without terminator).
inline SDMDevice adapter_record(const char* model = "BK2692-FC   ") {
    SDMDevice d;
    std::memset(&d, 0, sizeof d);
    d.DeviceNumber = 4;
    std::memcpy(d.DeviceNodeProperty.Model, model, std::min(std::strlen(model), sizeof d.DeviceNodeProperty.Model));
    const uint8_t node[8] = {0x20, 0, 0, 0x1e, 0x6b, 0, 0, 0x0a};
    const uint8_t port[8] = {0x21, 0, 0, 0x1e, 0x6b, 0, 0, 0xfb};
    std::memcpy(d.DeviceNodeProperty.WWN, node, 8);
    std::memcpy(d.DevicePortProperty.WWN, port, 8);
    d.DeviceNodeProperty.NumberOfPorts = 3;
    d.DeviceChipProperty.PortNumber = 2;
    d.DeviceChipProperty.DeviceID = 0x2261;
    d.DeviceChipProperty.SubVendorID = 0x1E6B;
    d.DeviceChipProperty.SubSystemID = 0x0001;
    return d;
}

// The golden files, written by hand from the reports' texts (tabs literal).
inline std::string golden(const std::string& name) {
    return read_file(brenik::testing::source_path("morix/report/tests/fixtures") + "/" + name);
}

}  // namespace xmltest
