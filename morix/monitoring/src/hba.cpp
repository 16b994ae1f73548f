// Results of the port statistics and adapter temperature readings that live
// for the process.
#include "morix/hba.h"

#include "coreutil_internal.h"
#include "morix/logmessage.h"

#include <strings.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// DeviceFilter, the last row, is not an option a reading looks up.
constexpr int kLookedUpRows = USER_HBA_STAT_ROWS - 1;

bool names_row(const UserHBAStatEntry& row, const char* name) {
    return ::strcasecmp(row.Name, name) == 0 || ::strcasecmp(row.Alias, name) == 0;
}

// The leading decimal number of a value text, 0 when there is none.
int leading_number(const char* text) {
    const long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace

extern "C" {

HBAStatisticsResult* gGetStatDataStatNewEntry = nullptr;
OnChipTemperatureRecord* gHBAOnChipThermalTemperature = nullptr;

UserHBAStatEntry UserHBAStatTable[USER_HBA_STAT_ROWS] = {
    {"AutoPoll", "AP", "10"}, {"SetRate", "SR", "10"},  {"LogToFile", "LF", "N/A"},
    {"LowAlarm", "LO", "5"},  {"HiAlarm", "HI", "100"}, {"DeviceFilter", "DF", "0"},
};

int GetStatisticsUserConfig(const char* name, char* buffer) {
    if (name == nullptr || buffer == nullptr) return -1;
    for (int i = 0; i < kLookedUpRows; ++i) {
        const UserHBAStatEntry& row = UserHBAStatTable[i];
        if (!names_row(row, name)) continue;
        // The field may be filled to its last byte by a caller's store.
        std::memcpy(buffer, row.Value, sizeof row.Value);
        buffer[sizeof row.Value - 1] = '\0';
        return leading_number(buffer);
    }
    return -1;
}

void FreeHBAStatisticList(void) {
    if (gGetStatDataStatNewEntry == nullptr) return;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FreeHBAStatisticList: Deallocating HBA Statistics list.");
    CoreFree(gGetStatDataStatNewEntry);
    gGetStatDataStatNewEntry = nullptr;
}

void FreeHBABoardTempList(void) {
    if (gHBAOnChipThermalTemperature == nullptr) return;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FreeHBABoardTempList: Deallocating memory...");
    CoreFree(gHBAOnChipThermalTemperature);
    gHBAOnChipThermalTemperature = nullptr;
}

}  // extern "C"
