/* The C++ side of "morix/ossimpl.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_OSSIMPL_INTERNAL_H
#define MORIX_OSSIMPL_INTERNAL_H

#include "morix/ossimpl.h"

namespace morix {

// How the OS layer's start-up ended.
enum class OssStart { started, not_root, no_critical_section };

// The body of OSSInitialize: host facts, agent texts, quiet mode, core
// pre-initialisation, the SNIA library, the root check and the critical
// section. It returns where OSSInitialize ends the process (the command
// line's start-up), so that a library caller can refuse and go on.
OssStart oss_start(int argc, char** argv);

// Holds the OS layer's critical section for its scope (when it could be
// entered).
class OssCriticalSection {
public:
    OssCriticalSection() : entered_(OSSEnterCriticalSection() == 0) {}
    ~OssCriticalSection() {
        if (entered_) OSSLeaveCriticalSection();
    }
    OssCriticalSection(const OssCriticalSection&) = delete;
    OssCriticalSection& operator=(const OssCriticalSection&) = delete;
    // False when OSSEnterCriticalSection refused (the section not
    // initialised, say).
    bool entered() const { return entered_; }

private:
    bool entered_;
};

}  // namespace morix

#endif
