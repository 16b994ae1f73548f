// Results of the port statistics and adapter temperature readings that live
// for the process.
#include "morix/hba.h"

#include "coreutil_internal.h"
#include "morix/logmessage.h"

extern "C" {

HBAStatisticsResult* gGetStatDataStatNewEntry = nullptr;
OnChipTemperatureRecord* gHBAOnChipThermalTemperature = nullptr;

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
