// The texts of the D-Port test's result codes and the diagnostics result
// each of them stands for; the messages of refused commands and the powers
// in dBm, as the display and the XML report show them.
#include "morix/dportresult.h"

#include "dportresult_internal.h"
#include "morix/diagglobals.h"

#include <array>
#include <cmath>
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

// The message of a command the adapter refused, by the firmware's reason.
struct RefusalMessage {
    std::uint16_t mbx2;
    const char* message;
};
constexpr RefusalMessage kRefusalMessages[] = {
    {7, "Firmware is not ready to execute request command"},
    {21, "Invalid request"},
    {71, "Incorrect state for this command"},
    {58, "Mailbox command IOCB not allowed for this command"},
    {96, "SFP not supported WRAP capability"},
    {0x8061, "Command not support (HBA can't initiate the test)"},
};
constexpr const char* kRefusedOtherwise = "D_Port diagnostics failed";

}  // namespace

namespace morix::diag {

std::array<char, 20> dport_result_text(std::uint8_t code) {
    std::array<char, 20> text{};
    GetDportTestResult(code, text.data(), static_cast<std::uint32_t>(text.size()));
    return text;
}

const char* dport_refusal_message(std::uint16_t mbx2) {
    for (const RefusalMessage& refusal : kRefusalMessages)
        if (refusal.mbx2 == mbx2) return refusal.message;
    return kRefusedOtherwise;
}

double dport_power_dbm(std::uint16_t reading) {
    const float milliwatts = static_cast<float>(reading) * 0.1f * 0.001f;
    return 10.0 * std::log10(static_cast<double>(milliwatts));
}

double dport_adapter_power_dbm(std::uint16_t reading) { return reading == 0 ? 0.0 : dport_power_dbm(reading); }

}  // namespace morix::diag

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
