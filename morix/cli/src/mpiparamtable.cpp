// The NIC MPI (data-center bridging) table of "-cna --dcb --set": its rows,
// the value each accepts with its refusal text, and the routines that check
// and store a name and value pair.
#include "morix/mpiparamtable.h"

#include "paramrows.h"

#include "morix/logmessage.h"
#include "morix_boundary.h"

#include <array>
#include <span>

// Row order and texts are fixed: the DCBX change finds rows by long name and
// the value checks go by row index. Willing has a row but no option sets it.
extern "C" {
UserMpiParamEntry User_MpiParam_Entry[USER_MPI_PARAM_ENTRY_COUNT] = {
    {"PN", "PortAccessNo", USER_MPI_PARAM_NOT_SET},     {"DE", "DCBXEnable", USER_MPI_PARAM_NOT_SET},
    {"SC", "SANPriorityCoS", USER_MPI_PARAM_NOT_SET},   {"FC", "FCPriorityCoS", USER_MPI_PARAM_NOT_SET},
    {"PT", "PortPauseType", USER_MPI_PARAM_NOT_SET},    {"PM", "PriorityTxtMode", USER_MPI_PARAM_NOT_SET},
    {"SP", "SANBandwidthPerc", USER_MPI_PARAM_NOT_SET}, {"SU", "SANUnusedBwToLAN", USER_MPI_PARAM_NOT_SET},
    {"LU", "LANUnusedBwToSAN", USER_MPI_PARAM_NOT_SET}, {"WI", "Willing", USER_MPI_PARAM_NOT_SET},
};
}

namespace {

using morix::cli::kBinary;
using morix::cli::ParamRule;
using morix::cli::up_to;

// The rows the command line sets: all but Willing.
constexpr std::array<ParamRule, USER_MPI_PARAM_ENTRY_COUNT - 1> kRules{{
    {kBinary, "Port Selection must be 0 or 1!"},
    {kBinary, "DCBX Enable value must be 0-1!"},
    {up_to(7), "FCoE COS value must be 0-7!"},
    {up_to(7), "FC Priority CoS value must be 0-7!"},
    {up_to(2), "Pause Type value must be 0 (Disable Pause), 1 (Standard Pause) or 2 (Per Priority Pause)!"},
    {kBinary, "Priority Txt Mode value must be 0-1!"},
    {up_to(100), "SAN Bandwidth Percentage value must be 0-100!"},
    {kBinary, "SAN Unused Bw To LAN value must be 0 or 1!"},
    {kBinary, "LAN Unused Bw To SAN value must be 0-1!"},
}};

std::span<UserMpiParamEntry> rows() { return User_MpiParam_Entry; }

int validate_value(int index, uint32_t value) { return ValidateNicMpiParamValue(index, value); }
void store(const char* name, int32_t value) { AddUserNicMpiParamConfig(name, value); }

constexpr morix::cli::PairParser kParser{"ParseNicMpiParameterInputs", "pMpiParamName", "ValidateNicMpiParamName",
                                         "ValidateNicMpiParamValue",   ValidateNicMpiParamName, validate_value,
                                         store};

}  // namespace

extern "C" {

void InitializeNicMpiParamTable(void) {
    for (UserMpiParamEntry& row : rows()) row.Value = USER_MPI_PARAM_NOT_SET;
}

void AddUserNicMpiParamConfig(const char* name, int32_t value) {
    const char* shown = name != nullptr ? name : "";
    for (UserMpiParamEntry& row : rows()) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddUserNicMpiParamConfig: pname=%s iValue=%d", shown, value);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddUserNicMpiParamConfig: name=%s alias=%s val=%x", row.Name, row.Alias,
                       static_cast<unsigned>(value));
        if (!morix::cli::names_row(row, name)) continue;
        row.Value = value;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddUserNicMpiParamConfig: Added %s=%d (%x)", shown, value,
                       static_cast<unsigned>(value));
        return;
    }
}

int ValidateNicMpiParamName(const char* name) {
    const char* shown = name != nullptr ? name : "";
    for (std::size_t index = 0; index < kRules.size(); ++index) {
        const UserMpiParamEntry& row = User_MpiParam_Entry[index];
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ValidateNicMpiParamName: pParamName=%s MpiparamName=%s", shown, row.Name);
        if (morix::cli::names_row(row, name)) return static_cast<int>(index);
    }
    morix::cli::set_status("Invalid option '%s'!", shown);
    return -1;
}

int ValidateNicMpiParamValue(int index, uint32_t value) {
    return morix::cli::check_value(kRules, index, value, "Incorrect settings !");
}

int ParseNicMpiParameterInputs(const char* name, const char* valueText) {
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>(
        [&]() -> int { return morix::cli::parse_pair(kParser, name, valueText); });
}

}  // extern "C"
