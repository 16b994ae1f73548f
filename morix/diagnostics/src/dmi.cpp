// The digital diagnostic values of a transceiver: its five live readings
// and their maker's thresholds in physical units, the receive-power
// calibration, and each reading judged against its thresholds. One
// calculation record serves the whole library; the accessors answer from
// the last calculation.
#include "morix/dmi.h"

#include "dmi_internal.h"
#include "morix/logmessage.h"
#include "morix/sfp.h"
#include "morix/utils.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using morix::diag::kDiagMonitoringLabel;
using morix::diag::kExternallyCalibrated;

constexpr int kDebug = MESSAGE_TYPE_DEBUG;

constexpr int kParameterCount = 5;
// Cells of a parameter in the record: the value, then the thresholds.
constexpr int kCellsPerParameter = 5;
constexpr int kValueCell = 0;
// The parameters whose maker may declare slope and offset (all but the
// receive power, which has its polynomial instead).
constexpr int kSlopeParameters = 4;
constexpr int kRxPowerIndex = 4;
constexpr int kRxCoefficientCount = 5;

// Where a parameter's inputs lie and what a count of it stands for.
struct ParameterSource {
    const char* name;
    const char* msb_label;
    const char* lsb_label;
    // Image offsets of the thresholds in record order: high alarm, high
    // warning, low warning, low alarm.
    std::array<std::uint16_t, kCellsPerParameter - 1> thresholds;
    // Image offsets of the slope and the offset (0: none).
    std::uint16_t slope;
    std::uint16_t offset;
    bool is_signed;  // the counts are two's complement
};

constexpr std::array<ParameterSource, kParameterCount> kSources{{
    {"Temperature", "Temperature MSB", "Temperature LSB", {256, 260, 262, 258}, 340, 342, true},
    {"Voltage", "Vcc MSB", "Vcc LSB", {264, 268, 270, 266}, 344, 346, false},
    {"TxBias", "TX Bias MSB", "TX Bias LSB", {272, 276, 278, 274}, 332, 334, false},
    {"TxPower", "TX Power MSB", "TX Power LSB", {280, 284, 286, 282}, 336, 338, false},
    {"RxPower", "RX Power MSB", "RX Power LSB", {288, 292, 294, 290}, 0, 0, false},
}};

// Image offset of Rx_PWR(0); Rx_PWR(n) lies 4 × n bytes before it.
constexpr std::uint16_t kRxPwr0Offset = 328;
constexpr std::uint16_t kCoefficientSize = 4;

// Statuses: how a cell of column 1 reads as a number and as text.
struct Status {
    float number;
    const char* text;
};
constexpr Status kFault{DMI_STATUS_FAULT, "Fault"};
constexpr Status kWarning{DMI_STATUS_WARNING, "Warning"};
constexpr Status kNormal{DMI_STATUS_NORMAL, "Normal"};

// The calculation record.
struct Calculation {
    // Per parameter: value, high alarm, high warning, low warning, low
    // alarm, in the parameter's unit (receive power before calibration).
    std::array<float, kParameterCount * kCellsPerParameter> valueArray{};
    // The counts those values were formed from.
    std::array<std::int32_t, kParameterCount * kCellsPerParameter> countArray{};
    // Rx_PWR(0) ... Rx_PWR(4).
    std::array<float, kRxCoefficientCount> rxPowerArray{};
    // Temperature, voltage, bias and transmit power.
    std::array<float, kSlopeParameters> slopeArray{};
    std::array<float, kSlopeParameters> offsetArray{};
    bool externally_calibrated = false;
};

Calculation g_calculation;

// A count of parameter `index` in the parameter's unit, in single
// precision as the transceiver's counts are defined.
float in_unit(int index, float count) {
    switch (index) {
    case 0: return count / 256.0f;              // 1/256 degree C
    case 1: return count * 100.0f * 0.000001f;  // 100 uV
    case 2: return count * 2.0f * 0.001f;       // 2 uA
    default: return count * 0.1f * 0.001f;      // 0.1 uW
    }
}

// The two bytes at `offset` as the count of parameter `index`.
std::int32_t count_of(int index, std::uint32_t two_bytes) {
    const auto bits = static_cast<std::uint16_t>(two_bytes);
    return kSources[index].is_signed ? static_cast<std::int16_t>(bits) : bits;
}

// The field at `offset` as a number, read through its hexadecimal text
// (`kind` 98: two bytes, 97: four); 0 when the image has no such field.
std::uint32_t field_number(const std::uint8_t* image, std::uint16_t size, std::uint16_t kind, std::uint16_t offset) {
    std::array<char, 16> text{'0'};
    GetFieldData(image, size, nullptr, kind, offset, text.data(), text.size());
    return hexToDec(text.data());
}

std::uint32_t reading_count(const std::uint8_t* image, std::uint16_t size, const ParameterSource& source) {
    return getDataValue(image, size, source.msb_label) * 256u + getDataValue(image, size, source.lsb_label);
}

void store_cell(int index, int cell, std::int32_t count) {
    const int at = index * kCellsPerParameter + cell;
    g_calculation.countArray[at] = count;
    g_calculation.valueArray[at] = in_unit(index, static_cast<float>(count));
}

void calculate_parameter(const std::uint8_t* image, std::uint16_t size, int index) {
    const ParameterSource& source = kSources[index];
    store_cell(index, kValueCell, count_of(index, reading_count(image, size, source)));
    for (int k = 0; k < static_cast<int>(source.thresholds.size()); ++k)
        store_cell(index, k + 1, count_of(index, field_number(image, size, SFP_KIND_TWO_BYTES, source.thresholds[k])));
    const float* cells = &g_calculation.valueArray[index * kCellsPerParameter];
    TUVOLogMessage(kDebug,
                   "CalculateDMIData: %s value=%f highAlarm=%f highWarning=%f lowWarning=%f lowAlarm=%f (count %d)",
                   source.name, cells[0], cells[1], cells[2], cells[3], cells[4],
                   static_cast<int>(g_calculation.countArray[index * kCellsPerParameter]));
    if (index >= 3) {
        // The power in dBm is for the log only.
        TUVOLogMessage(kDebug, "CalculateDMIData: %s = %f dBm", source.name, 10.0 * std::log10(double{cells[0]}));
    }
}

// Slope (unsigned 8.8 fixed point) and offset (signed, in counts).
void calculate_slope_and_offset(const std::uint8_t* image, std::uint16_t size, int index) {
    const ParameterSource& source = kSources[index];
    const std::uint32_t slope = field_number(image, size, SFP_KIND_TWO_BYTES, source.slope) & 0xFFFFu;
    const auto offset = static_cast<std::int16_t>(field_number(image, size, SFP_KIND_TWO_BYTES, source.offset));
    g_calculation.slopeArray[index] = static_cast<float>(slope) / 256.0f;
    g_calculation.offsetArray[index] = static_cast<float>(offset);
    TUVOLogMessage(kDebug, "CalculateDMIData: %s slope=%f offset=%f", source.name, g_calculation.slopeArray[index],
                   g_calculation.offsetArray[index]);
}

void calculate_coefficients(const std::uint8_t* image, std::uint16_t size) {
    for (int n = 0; n < kRxCoefficientCount; ++n) {
        const auto offset = static_cast<std::uint16_t>(kRxPwr0Offset - kCoefficientSize * n);
        g_calculation.rxPowerArray[n] = buildFloat(field_number(image, size, SFP_KIND_FOUR_BYTES, offset));
        TUVOLogMessage(kDebug, "CalculateDMIData: Rx_PWR(%d)=%e", n, double{g_calculation.rxPowerArray[n]});
    }
}

// The fourth-order receive-power calibration of a count, in mW; the stored
// value when the transceiver declares no coefficients.
float calibrated_rx_power(int cell) {
    const auto& c = g_calculation.rxPowerArray;
    const int at = kRxPowerIndex * kCellsPerParameter + cell;
    if (c[0] == 0.0f && c[1] == 0.0f && c[2] == 0.0f && c[3] == 0.0f && c[4] == 0.0f)
        return g_calculation.valueArray[at];
    const auto r = static_cast<float>(g_calculation.countArray[at]);
    return (c[4] * r * r * r * r + c[3] * r * r * r + c[2] * r * r + c[1] * r + c[0]) * 0.0001f;
}

// A cell as the accessors give it: the receive power calibrated by its
// polynomial; the others, on an externally calibrated transceiver, by
// their slope and offset (applied to the count); else as calculated.
float shown_cell(int index, int cell) {
    if (index == kRxPowerIndex) return calibrated_rx_power(cell);
    const int at = index * kCellsPerParameter + cell;
    if (!g_calculation.externally_calibrated) return g_calculation.valueArray[at];
    const float count = g_calculation.slopeArray[index] * static_cast<float>(g_calculation.countArray[at]) +
                        g_calculation.offsetArray[index];
    return in_unit(index, count);
}

// A comparison with a value that is not a number is false: such a value
// is normal.
Status status_of(int index) {
    const float value = shown_cell(index, kValueCell);
    const float high_alarm = shown_cell(index, 1);
    const float high_warning = shown_cell(index, 2);
    const float low_warning = shown_cell(index, 3);
    const float low_alarm = shown_cell(index, 4);
    if (value >= high_alarm || value <= low_alarm) return kFault;
    if (value >= high_warning || value <= low_warning) return kWarning;
    return kNormal;
}

bool is_parameter(int parameter) { return parameter >= DMI_PARAM_TEMPERATURE && parameter <= DMI_PARAM_RX_POWER; }

float unit_of_text(int index, const char* hexText) {
    return in_unit(index, static_cast<float>(hexToDec(hexText) & 0xFFFFu));
}

}  // namespace

namespace morix::diag {

void reset_dmi_calculation() { g_calculation = Calculation{}; }

}  // namespace morix::diag

extern "C" {

void CalculateDMIData(const uint8_t* image, uint16_t size) {
    g_calculation = Calculation{};
    for (int index = 0; index < kParameterCount; ++index) calculate_parameter(image, size, index);
    for (int index = 0; index < kSlopeParameters; ++index) calculate_slope_and_offset(image, size, index);
    calculate_coefficients(image, size);
    g_calculation.externally_calibrated =
        GetSFPTableBitValue(image, size, kDiagMonitoringLabel, kExternallyCalibrated) != 0;
    TUVOLogMessage(kDebug, "CalculateDMIData: externally calibrated=%d", g_calculation.externally_calibrated ? 1 : 0);
    TUVOLogMessage(kDebug, "CalculateDetailsDMIData done.");
}

float getValueAt(int column, int parameter) {
    if (!is_parameter(parameter) || column < DMI_COLUMN_VALUE || column > DMI_COLUMN_LOW_ALARM) return 0.0f;
    const int index = parameter - 1;
    if (column == DMI_COLUMN_STATUS) return status_of(index).number;
    return shown_cell(index, column == DMI_COLUMN_VALUE ? kValueCell : column - 1);
}

const char* getDMIStatusAt(int column, int parameter, const char* text) {
    if (parameter == 0) return text;
    if (!is_parameter(parameter)) return kFault.text;
    return column == DMI_COLUMN_STATUS ? status_of(parameter - 1).text : kNormal.text;
}

float VoltageCalc(const char* hexText) { return unit_of_text(1, hexText); }

float TxBiasCalc(const char* hexText) { return unit_of_text(2, hexText); }

float TxRxPowerCalc(const char* hexText) { return unit_of_text(3, hexText); }

// Not the foundation's intBitsToFloat, which gives zero for every subnormal
// pattern: the calibration coefficients are decoded with their full range.
float buildFloat(uint32_t bits) {
    const bool negative = (bits >> 31) != 0;
    const std::uint32_t exponent = (bits >> 23) & 0xFFu;
    const std::uint32_t fraction = bits & 0x7FFFFFu;
    float magnitude = 0.0f;
    if (exponent == 0xFFu)
        magnitude = std::numeric_limits<float>::max();  // no infinities or not-a-numbers
    else if (exponent == 0)
        magnitude = std::ldexp(static_cast<float>(fraction), -149);  // subnormal, exact
    else
        magnitude = std::ldexp(static_cast<float>(fraction + 0x800000u), static_cast<int>(exponent) - 150);
    return negative ? -magnitude : magnitude;
}

float int_bits_to_float(uint32_t bits) { return buildFloat(bits); }

}  // extern "C"
