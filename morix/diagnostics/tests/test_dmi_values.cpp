// The digital diagnostic values of transceiver images in memory: each
// reading and threshold in its unit and in its cell, the receive-power
// calibration, the statuses at their boundaries, the accessors outside
// their ranges, the IEEE-754 decoding of the coefficients, and the slope
// (unsigned 8.8 fixed point) and offset of externally calibrated
// transceivers.
#include "morix/dmi.h"

#include "dmi_internal.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using Image = std::array<std::uint8_t, DMI_IMAGE_SIZE>;

constexpr float kLargest = 3.4028235e38f;

// A0h byte 92: diagnostics implemented (bit 6), externally calibrated (bit 4).
constexpr std::size_t kDiagMonitoringType = 92;
constexpr std::uint8_t kImplemented = 0x40;
constexpr std::uint8_t kExternal = 0x10;

// Image offsets, by parameter (1-5): the reading and the first threshold.
constexpr std::array<std::size_t, 6> kReadingAt = {0, 352, 354, 356, 358, 360};
constexpr std::array<std::size_t, 6> kThresholdsAt = {0, 256, 264, 272, 280, 288};
// A threshold's place among its parameter's four, by column (2-5): the
// transceiver stores high alarm, low alarm, high warning, low warning.
constexpr std::array<std::size_t, 6> kThresholdStep = {0, 0, 0, 4, 6, 2};
// Rx_PWR(n) lies at 328 - 4 n.
constexpr std::size_t kRxPwr0At = 328;

std::size_t cell_at(int column, int parameter) {
    return column == DMI_COLUMN_VALUE ? kReadingAt[parameter] : kThresholdsAt[parameter] + kThresholdStep[column];
}

void put16(Image& image, std::size_t at, std::uint16_t value) {
    image[at] = static_cast<std::uint8_t>(value >> 8);
    image[at + 1] = static_cast<std::uint8_t>(value);
}

void put32(Image& image, std::size_t at, std::uint32_t value) {
    put16(image, at, static_cast<std::uint16_t>(value >> 16));
    put16(image, at + 2, static_cast<std::uint16_t>(value));
}

void put_coefficient(Image& image, int n, float value) {
    put32(image, kRxPwr0At - 4 * static_cast<std::size_t>(n), std::bit_cast<std::uint32_t>(value));
}

class DmiValues : public ::testing::Test {
protected:
    void SetUp() override { morix::diag::reset_dmi_calculation(); }
    void calculate() { CalculateDMIData(image.data(), static_cast<std::uint16_t>(image.size())); }

    Image image{};
};

// ---- units and cells ---------------------------------------------------------------

struct UnitCase {
    const char* name;
    int parameter;
    int column;
    std::uint16_t count;
    float expected;
};

class DmiUnits : public DmiValues, public ::testing::WithParamInterface<UnitCase> {};

// The count lands in its cell in its unit, and in no other cell.
TEST_P(DmiUnits, CountInItsCellAndUnit) {
    const UnitCase c = GetParam();
    put16(image, cell_at(c.column, c.parameter), c.count);
    calculate();
    EXPECT_NEAR(getValueAt(c.column, c.parameter), c.expected, 1e-5f);
    for (int parameter = DMI_PARAM_TEMPERATURE; parameter <= DMI_PARAM_RX_POWER; ++parameter) {
        for (const int column : {0, 2, 3, 4, 5}) {
            if (parameter == c.parameter && column == c.column) continue;
            EXPECT_EQ(getValueAt(column, parameter), 0.0f) << "column " << column << " parameter " << parameter;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cells, DmiUnits,
    ::testing::Values(UnitCase{"Temperature", 1, 0, 0x1980, 25.5f}, UnitCase{"BelowZero", 1, 0, 0xFB80, -4.5f},
                      UnitCase{"TemperatureHighAlarm", 1, 2, 0x4B00, 75.0f},
                      UnitCase{"TemperatureLowAlarm", 1, 5, 0xF600, -10.0f},
                      UnitCase{"TemperatureHighWarning", 1, 3, 0x4600, 70.0f},
                      UnitCase{"TemperatureLowWarning", 1, 4, 0xFB00, -5.0f}, UnitCase{"Voltage", 2, 0, 0x80E8, 3.3f},
                      UnitCase{"VoltageHighWarning", 2, 3, 0x80E8, 3.3f}, UnitCase{"Bias", 3, 0, 0x1F40, 16.0f},
                      UnitCase{"BiasLowWarning", 3, 4, 0x1F40, 16.0f}, UnitCase{"TxPower", 4, 0, 0x2710, 1.0f},
                      UnitCase{"TxPowerLowAlarm", 4, 5, 0x2710, 1.0f}, UnitCase{"RxPower", 5, 0, 0x2710, 1.0f},
                      UnitCase{"RxPowerHighAlarm", 5, 2, 0x2710, 1.0f},
                      UnitCase{"LargestVoltage", 2, 0, 0xFFFF, 6.5535f}),
    [](const auto& info) { return std::string(info.param.name); });

// Voltage in single precision: 33000 counts are 3.2999999, not 3.3 exactly.
TEST_F(DmiValues, VoltageInSinglePrecision) {
    put16(image, kReadingAt[DMI_PARAM_VOLTAGE], 0x80E8);
    calculate();
    EXPECT_FLOAT_EQ(getValueAt(0, DMI_PARAM_VOLTAGE), 3.2999999f);
}

TEST(DmiConverters, ThresholdTexts) {
    EXPECT_NEAR(VoltageCalc("80e8"), 3.3f, 1e-6f);
    EXPECT_NEAR(TxBiasCalc("1f40"), 16.0f, 1e-6f);
    EXPECT_NEAR(TxRxPowerCalc("2710"), 1.0f, 1e-6f);
    // Only the low 16 bits of the text count.
    EXPECT_EQ(VoltageCalc("180e8"), VoltageCalc("80e8"));
    EXPECT_EQ(TxRxPowerCalc("12710"), TxRxPowerCalc("2710"));
    EXPECT_EQ(TxBiasCalc(nullptr), 0.0f);
}

// ---- coefficients ------------------------------------------------------------------

struct FloatCase {
    std::uint32_t bits;
    float expected;
};

TEST(DmiFloats, Patterns) {
    const FloatCase cases[] = {
        {0x3F800000, 1.0f},
        {0xC0A00000, -5.0f},
        {0x3FC00000, 1.5f},
        {0x00000001, std::numeric_limits<float>::denorm_min()},
        {0x00400000, std::ldexp(1.0f, -127)},
        // Exponent all ones: infinities and not-a-number patterns read as the
        // largest finite value with their sign.
        {0x7F800000, kLargest},
        {0xFF800000, -kLargest},
        {0x7FC00000, kLargest},
        {0xFFFFFFFF, -kLargest},
    };
    for (const FloatCase& c : cases) {
        SCOPED_TRACE(c.bits);
        EXPECT_EQ(buildFloat(c.bits), c.expected);
        EXPECT_EQ(int_bits_to_float(c.bits), c.expected);
    }
    EXPECT_TRUE(std::signbit(buildFloat(0x80000000)));
}

struct RxCase {
    const char* name;
    std::array<float, 5> coefficients;  // Rx_PWR(0) ... Rx_PWR(4)
    std::uint16_t reading;
    std::uint16_t high_alarm;
    float value;
    float alarm;
};

class DmiRxCalibration : public DmiValues, public ::testing::WithParamInterface<RxCase> {};

// The polynomial turns the reading and every threshold; without
// coefficients they stay as the counts give them.
TEST_P(DmiRxCalibration, ReadingAndThresholds) {
    const RxCase c = GetParam();
    for (int n = 0; n < 5; ++n) put_coefficient(image, n, c.coefficients[n]);
    put16(image, cell_at(0, DMI_PARAM_RX_POWER), c.reading);
    put16(image, cell_at(2, DMI_PARAM_RX_POWER), c.high_alarm);
    calculate();
    EXPECT_NEAR(getValueAt(0, DMI_PARAM_RX_POWER), c.value, 1e-6f);
    EXPECT_NEAR(getValueAt(2, DMI_PARAM_RX_POWER), c.alarm, 1e-6f);
    // The two warnings and the low alarm have count 0: the constant term.
    for (const int column : {3, 4, 5})
        EXPECT_NEAR(getValueAt(column, DMI_PARAM_RX_POWER), c.coefficients[0] * 0.0001f, 1e-9f) << column;
}

INSTANTIATE_TEST_SUITE_P(Coefficients, DmiRxCalibration,
                         ::testing::Values(RxCase{"None", {0, 0, 0, 0, 0}, 0x2710, 0x4E20, 1.0f, 2.0f},
                                           RxCase{"LinearOne", {0, 1.0f, 0, 0, 0}, 0x2710, 0x4E20, 1.0f, 2.0f},
                                           RxCase{"ConstantFive", {5.0f, 0, 0, 0, 0}, 0x2710, 0x4E20, 0.0005f, 0.0005f},
                                           RxCase{"Quadratic", {0, 0, 1.0f, 0, 0}, 100, 200, 1.0f, 4.0f},
                                           RxCase{"Quartic", {0, 0, 0, 0, 1.0f}, 10, 20, 1.0f, 16.0f},
                                           RxCase{"Cubic", {0, 0, 0, 0.5f, 0}, 20, 10, 0.4f, 0.05f}),
                         [](const auto& info) { return std::string(info.param.name); });

// Coefficients first byte high, Rx_PWR(4) first in the image.
TEST_F(DmiValues, CoefficientsByteOrderAndPlace) {
    put32(image, 312, 0x3F800000);  // Rx_PWR(4) = 1.0
    put16(image, cell_at(0, DMI_PARAM_RX_POWER), 2);
    calculate();
    EXPECT_NEAR(getValueAt(0, DMI_PARAM_RX_POWER), 16.0f * 0.0001f, 1e-9f);
}

// ---- statuses ------------------------------------------------------------------------

struct StatusCase {
    std::uint16_t value;
    const char* text;
    float number;
};

// High alarm 1000, high warning 900, low warning 200, low alarm 100 counts,
// for every parameter.
TEST_F(DmiValues, StatusBoundaries) {
    const StatusCase cases[] = {
        {1001, "Fault", -0.2f},  {1000, "Fault", -0.2f}, {999, "Warning", -0.1f}, {900, "Warning", -0.1f},
        {899, "Normal", 0.0f},   {500, "Normal", 0.0f},  {201, "Normal", 0.0f},   {200, "Warning", -0.1f},
        {101, "Warning", -0.1f}, {100, "Fault", -0.2f},  {99, "Fault", -0.2f},
    };
    for (int parameter = DMI_PARAM_TEMPERATURE; parameter <= DMI_PARAM_RX_POWER; ++parameter) {
        put16(image, cell_at(2, parameter), 1000);
        put16(image, cell_at(3, parameter), 900);
        put16(image, cell_at(4, parameter), 200);
        put16(image, cell_at(5, parameter), 100);
    }
    for (const StatusCase& c : cases) {
        for (int parameter = DMI_PARAM_TEMPERATURE; parameter <= DMI_PARAM_RX_POWER; ++parameter) {
            SCOPED_TRACE("value " + std::to_string(c.value) + " parameter " + std::to_string(parameter));
            put16(image, cell_at(0, parameter), c.value);
            calculate();
            EXPECT_STREQ(getDMIStatusAt(DMI_COLUMN_STATUS, parameter, "given"), c.text);
            EXPECT_EQ(getValueAt(DMI_COLUMN_STATUS, parameter), c.number);
            EXPECT_STREQ(getDMIStatusAt(DMI_COLUMN_HIGH_ALARM, parameter, "given"), "Normal");
        }
    }
}

// Each parameter is judged by its own reading: only the one reading
// changed moves only its status.
TEST_F(DmiValues, StatusOfItsOwnParameter) {
    for (int parameter = DMI_PARAM_TEMPERATURE; parameter <= DMI_PARAM_RX_POWER; ++parameter) {
        put16(image, cell_at(0, parameter), 500);
        put16(image, cell_at(2, parameter), 1000);
        put16(image, cell_at(3, parameter), 900);
        put16(image, cell_at(4, parameter), 200);
        put16(image, cell_at(5, parameter), 100);
    }
    put16(image, cell_at(0, DMI_PARAM_TX_POWER), 950);
    calculate();
    for (int parameter = DMI_PARAM_TEMPERATURE; parameter <= DMI_PARAM_RX_POWER; ++parameter)
        EXPECT_STREQ(getDMIStatusAt(1, parameter, ""), parameter == DMI_PARAM_TX_POWER ? "Warning" : "Normal")
            << parameter;
}

// A receive power that is not a number (+inf and -inf terms) compares
// false with every threshold: normal.
TEST_F(DmiValues, NotANumberIsNormal) {
    put32(image, 312, 0x7F800000);  // Rx_PWR(4): +largest
    put32(image, 316, 0xFF800000);  // Rx_PWR(3): -largest
    put16(image, cell_at(0, DMI_PARAM_RX_POWER), 2);
    calculate();
    EXPECT_TRUE(std::isnan(getValueAt(0, DMI_PARAM_RX_POWER)));
    EXPECT_STREQ(getDMIStatusAt(1, DMI_PARAM_RX_POWER, ""), "Normal");
    EXPECT_EQ(getValueAt(1, DMI_PARAM_RX_POWER), 0.0f);
}

TEST_F(DmiValues, AccessorsOutsideTheirRanges) {
    put16(image, cell_at(0, DMI_PARAM_TEMPERATURE), 0x1980);
    calculate();
    EXPECT_EQ(getValueAt(0, 6), 0.0f);
    EXPECT_EQ(getValueAt(0, 0), 0.0f);
    EXPECT_EQ(getValueAt(6, 1), 0.0f);
    EXPECT_EQ(getValueAt(-1, 1), 0.0f);
    EXPECT_STREQ(getDMIStatusAt(1, 0, "given"), "given");
    EXPECT_STREQ(getDMIStatusAt(1, 6, "given"), "Fault");
    EXPECT_STREQ(getDMIStatusAt(0, 3, "given"), "Normal");
}

// The record answers from the last calculation until the next; a reset
// empties it.
TEST_F(DmiValues, LastCalculationAnswers) {
    EXPECT_EQ(getValueAt(0, 1), 0.0f);
    put16(image, cell_at(0, DMI_PARAM_TEMPERATURE), 0x1980);
    calculate();
    EXPECT_EQ(getValueAt(0, 1), 25.5f);
    Image other{};
    put16(other, cell_at(0, DMI_PARAM_TEMPERATURE), 0xFB80);
    CalculateDMIData(other.data(), static_cast<std::uint16_t>(other.size()));
    EXPECT_EQ(getValueAt(0, 1), -4.5f);
    morix::diag::reset_dmi_calculation();
    EXPECT_EQ(getValueAt(0, 1), 0.0f);
}

// An image shorter than both pages: what lies past it counts 0, nothing
// past it is read (ASan).
TEST_F(DmiValues, ShortImage) {
    put16(image, cell_at(2, DMI_PARAM_TEMPERATURE), 0x4B00);
    put16(image, cell_at(0, DMI_PARAM_TEMPERATURE), 0x1980);
    const std::vector<std::uint8_t> part(image.begin(), image.begin() + 300);
    CalculateDMIData(part.data(), static_cast<std::uint16_t>(part.size()));
    EXPECT_EQ(getValueAt(2, DMI_PARAM_TEMPERATURE), 75.0f);
    EXPECT_EQ(getValueAt(0, DMI_PARAM_TEMPERATURE), 0.0f);
}

// ---- slope and offset ------------------------------------------------------------------

struct SlopeCase {
    const char* name;
    int parameter;
    std::size_t slope_at;  // the offset follows it
    std::uint16_t offset;
    std::uint16_t reading;
    std::uint16_t high_alarm;
    float calibrated_value;
    float calibrated_alarm;
    float plain_value;
    float plain_alarm;
};

class DmiSlope : public DmiValues, public ::testing::WithParamInterface<SlopeCase> {};

// Slope bytes 01 80 are 1.5. On an externally calibrated transceiver the
// value and the thresholds are slope × count + offset (in counts) in the
// parameter's unit; otherwise the constants do not enter them.
TEST_P(DmiSlope, AppliedOnlyWhenExternallyCalibrated) {
    const SlopeCase c = GetParam();
    put16(image, c.slope_at, 0x0180);
    put16(image, c.slope_at + 2, c.offset);
    put16(image, cell_at(0, c.parameter), c.reading);
    put16(image, cell_at(2, c.parameter), c.high_alarm);

    image[kDiagMonitoringType] = kImplemented;
    calculate();
    EXPECT_NEAR(getValueAt(0, c.parameter), c.plain_value, 1e-4f);
    EXPECT_NEAR(getValueAt(2, c.parameter), c.plain_alarm, 1e-4f);

    image[kDiagMonitoringType] = kImplemented | kExternal;
    calculate();
    EXPECT_NEAR(getValueAt(0, c.parameter), c.calibrated_value, 1e-4f);
    EXPECT_NEAR(getValueAt(2, c.parameter), c.calibrated_alarm, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(
    Parameters, DmiSlope,
    ::testing::Values(SlopeCase{"Temperature", 1, 340, 0x0100, 0x1000, 0x2000, 25.0f, 49.0f, 16.0f, 32.0f},
                      SlopeCase{"NegativeOffset", 2, 344, 0xFF9C, 20000, 30000, 2.99f, 4.49f, 2.0f, 3.0f},
                      SlopeCase{"Bias", 3, 332, 0x000A, 5000, 8000, 15.02f, 24.02f, 10.0f, 16.0f},
                      SlopeCase{"TxPower", 4, 336, 0x0000, 10000, 20000, 1.5f, 3.0f, 1.0f, 2.0f}),
    [](const auto& info) { return std::string(info.param.name); });

// The receive power keeps its polynomial whatever the slopes say.
TEST_F(DmiValues, SlopesLeaveTheReceivePower) {
    for (const std::size_t at : {332u, 336u, 340u, 344u}) put16(image, at, 0x0180);
    put16(image, cell_at(0, DMI_PARAM_RX_POWER), 0x2710);
    image[kDiagMonitoringType] = kImplemented | kExternal;
    calculate();
    EXPECT_NEAR(getValueAt(0, DMI_PARAM_RX_POWER), 1.0f, 1e-6f);
}

// The status is judged on the calibrated cells: with slope 0 every cell is
// the offset, the value equals the high alarm, a fault, though the counts
// read normal.
TEST_F(DmiValues, StatusOnCalibratedCells) {
    put16(image, cell_at(0, DMI_PARAM_VOLTAGE), 500);
    put16(image, cell_at(2, DMI_PARAM_VOLTAGE), 1000);
    put16(image, cell_at(3, DMI_PARAM_VOLTAGE), 900);
    put16(image, cell_at(4, DMI_PARAM_VOLTAGE), 200);
    put16(image, cell_at(5, DMI_PARAM_VOLTAGE), 100);
    put16(image, 346, 300);  // voltage offset; slope 0
    image[kDiagMonitoringType] = kImplemented;
    calculate();
    EXPECT_STREQ(getDMIStatusAt(1, DMI_PARAM_VOLTAGE, ""), "Normal");
    image[kDiagMonitoringType] = kImplemented | kExternal;
    calculate();
    EXPECT_NEAR(getValueAt(0, DMI_PARAM_VOLTAGE), 0.03f, 1e-6f);
    EXPECT_NEAR(getValueAt(2, DMI_PARAM_VOLTAGE), 0.03f, 1e-6f);
    EXPECT_STREQ(getDMIStatusAt(1, DMI_PARAM_VOLTAGE, ""), "Fault");
}

}  // namespace
