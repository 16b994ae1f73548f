#include "morix/mpiparamtable.h"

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
