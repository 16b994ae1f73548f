// What the XML report tests share: the lines a test captured from the
// console sink, a strict parse of them with libxml2 (no network, no
// recovery; lines without prolog are parsed inside a wrapping root), and
// the report switches put back after every test.
#pragma once

#include "morix/bootdeviceselection.h"
#include "morix/print.h"
#include "morix/toolstart.h"
#include "morix/xml_report.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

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
    xmlDoc* doc = xmlReadMemory(whole.data(), static_cast<int>(whole.size()), "capture.xml", nullptr,
                                XML_PARSE_NONET);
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

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Captures what a test writes; every captured text must parse unless a
// test says otherwise (expect_parses(false) for a fragment on purpose).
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

// The golden files, written by hand from the reports' texts (tabs literal).
inline std::string golden(const std::string& name) {
    return read_file(std::string(MORIX_REPORT_FIXTURES) + "/" + name);
}

}  // namespace xmltest
