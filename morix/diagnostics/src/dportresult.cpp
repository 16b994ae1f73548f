// The texts of the D-Port test's result codes and the diagnostics result
// each of them stands for.
#include "morix/dportresult.h"

#include "morix/diagglobals.h"

#include <cstdint>
#include <cstdio>

namespace {

struct ResultText {
    std::uint8_t code;
    const char* text;
    std::int32_t diag_result;
};

constexpr ResultText kResultTexts[] = {
    {0, "Not Started", 73}, {1, "Passed", 0},   {2, "Skipped", 75},   {3, "Failed", 71},    {4, "Running", 74},
    {5, "Remote Port", 76}, {6, "Stopped", 77}, {56, "UN-REJ", 56},   {57, "UN-PHASE", 57}, {58, "Retry Excd", 58},
    {59, "Timeout", 59},    {71, "Failed", 71}, {78, "Not SPTD", 78}, {79, "Not SPTD", 79}, {115, "Mem Error", 115},
};
constexpr ResultText kUnknown = {0, "Unknown", 73};

const ResultText& result_text(std::uint8_t code) {
    for (const ResultText& entry : kResultTexts)
        if (entry.code == code) return entry;
    return kUnknown;
}

}  // namespace

extern "C" {

char* GetDportTestResult(uint32_t code, char* text, uint32_t size) {
    // The firmware reports a result in one byte; wider values are cut to it.
    const ResultText& entry = result_text(static_cast<std::uint8_t>(code));
    g_iDiagResult = entry.diag_result;
    if (text == nullptr) return nullptr;
    std::snprintf(text, size, "%s", entry.text);
    return text;
}

}  // extern "C"
