/* Compiled at CMPI_VERSION 100. */
#include "abi_figures.h"

#include <cmpi/cmpimacs.h>

#if CMPICurrentVersion != 100 || defined(CMPI_VER_200)
#error "this file is compiled at level 100"
#endif

/* CMPIBrokerMemFT stays out because level 100 has no such table to measure. */
const CmpiFigure cmpi_c100_figures[] = {CMPI_LEVEL_FIGURES};
const size_t cmpi_c100_figure_count = sizeof cmpi_c100_figures / sizeof cmpi_c100_figures[0];
