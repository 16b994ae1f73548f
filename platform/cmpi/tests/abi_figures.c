/*
 * Expands the shared figure lists as C, for the test to compare.
 */
#include "abi_figures.h"

#include <cmpi/cmpimacs.h>

const CmpiFigure cmpi_c_figures[] = {CMPI_COMMON_FIGURES CMPI_LEVEL_FIGURES CMPI_SIZE(CMPIBrokerMemFT)};
const size_t cmpi_c_figure_count = sizeof cmpi_c_figures / sizeof cmpi_c_figures[0];
