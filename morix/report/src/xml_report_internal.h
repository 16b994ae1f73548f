/* The C++ side of "morix/xml_report.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_XML_REPORT_INTERNAL_H
#define MORIX_XML_REPORT_INTERNAL_H

#include "morix/xml_report.h"

#include <string>

namespace morix::xml {

// The two report formats. An emitter with a twin runs its shared body in
// the first format only while bXmlOutPut2 is clear, so the first format's
// frame operations (which dispatch by the switch) write format 1 there.
enum class Format { first, second };

// The frame operations of one format, for bodies shared by an emitter and
// its twin. The first format's are the dispatching ones: an emitter without
// twin that writes through them follows the format selected.
struct Frame {
    void (*main_header)();
    void (*main_footer)();
    void (*status)(int status, const char* message, int reboot, int withHeader, int withFooter);
    void (*hba_header_footer)(const SDMDevice* device, int open, int close);
    void (*hba_header)(const SDMDevice* device);
    void (*hba_footer)(const SDMDevice* device);
    void (*target_header)(const SDMTarget* target);
    void (*target_footer)();
};

const Frame& frame_of(Format format);

// A command's outcome: with XML output the status footer carrying the text
// and reboot flag (a whole document, head and root close, unless a caller
// that frames the report itself leaves them out), else the text as a console
// line.
void status_or_line(int status, const std::string& text, bool reboot = false, int with_header = 1, int with_footer = 1);
// The same for a C string, passed through without a copy: it allocates
// nothing, so C entry points may call it outside their exception boundary.
void status_or_line(int status, const char* text, bool reboot = false, int with_header = 1, int with_footer = 1);

}  // namespace morix::xml

#endif
