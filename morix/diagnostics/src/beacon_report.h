// How the command line's beacon commands report their outcome: the text on
// the console, or with XML output a status element (with the report's
// header and footer) that carries the text only for a failure.
#pragma once

#include "morix/print.h"
#include "morix/xml_report.h"

#include <cstdint>
#include <string>

namespace morix::diag {

// `text` may be empty: nothing is printed then. With `text_in_xml` false a
// failure's XML status carries no text either.
inline std::uint32_t report_beacon_result(std::uint32_t result, const std::string& text, bool text_in_xml = true) {
    if (bXmlOutPut != 0) {
        const bool with_text = result != 0 && text_in_xml && !text.empty();
        XML_EmitStatusMessage(result == 0 ? 0 : 1, with_text ? text.c_str() : nullptr, 0, 1, 1);
    } else if (!text.empty()) {
        zefxPrint("%s\n", text.c_str());
    }
    return result;
}

}  // namespace morix::diag
