// How the command line's commands report their outcome: the text on the
// console, or with XML output a status element that carries the text only
// for a failure.
#pragma once

#include "morix/print.h"
#include "morix/xml_report.h"

#include <cstdint>
#include <string>

namespace morix::diag {

// A command's result with its text (empty: nothing to say).
struct CommandOutcome {
    std::uint32_t result = 0;
    std::string text;
};

// The outcome as the command's end: a status element (header and footer as
// asked) that carries the text of a failure, or the text printed. With
// `text_in_xml` false a failure's XML status carries no text either.
inline std::uint32_t report_outcome(const CommandOutcome& outcome, int withHeader, int withFooter,
                                    bool text_in_xml = true) {
    if (bXmlOutPut != 0) {
        const bool with_text = outcome.result != 0 && text_in_xml && !outcome.text.empty();
        XML_EmitStatusMessage(outcome.result == 0 ? 0 : 1, with_text ? outcome.text.c_str() : nullptr, 0, withHeader,
                              withFooter);
    } else if (!outcome.text.empty()) {
        zefxPrint("%s\n", outcome.text.c_str());
    }
    return outcome.result;
}

// The beacon commands' form: with the report's header and footer.
inline std::uint32_t report_beacon_result(std::uint32_t result, const std::string& text, bool text_in_xml = true) {
    return report_outcome({result, text}, 1, 1, text_in_xml);
}

}  // namespace morix::diag
