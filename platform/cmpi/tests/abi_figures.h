/* The sizes and offsets of the CMPI records and tables, computed by C and
 * by C++ from the same list, so that the test sees both compilers agree. */
#ifndef CMPI_TESTS_ABI_FIGURES_H
#define CMPI_TESTS_ABI_FIGURES_H

#include <cmpi/cmpift.h>

#include <stddef.h>

typedef struct {
    const char *name;
    size_t value;
} CmpiFigure;

#define CMPI_SIZE(t) {#t, sizeof(t)},
#define CMPI_OFFSET(t, m) {#t "." #m, offsetof(t, m)},

/* Every level. */
#define CMPI_COMMON_FIGURES                                                                                      \
    CMPI_SIZE(CMPIValue)                                                                                         \
    CMPI_SIZE(CMPIData) CMPI_OFFSET(CMPIData, state) CMPI_OFFSET(CMPIData, value) CMPI_SIZE(CMPIStatus)          \
        CMPI_OFFSET(CMPIStatus, msg) CMPI_SIZE(CMPIValuePtr) CMPI_SIZE(CMPIrc) CMPI_SIZE(CMPIInstanceMI)         \
            CMPI_SIZE(CMPIInstanceMIFT) CMPI_OFFSET(CMPIInstanceMIFT, cleanup)                                   \
                CMPI_OFFSET(CMPIInstanceMIFT, execQuery) CMPI_SIZE(CMPIMethodMIFT)                               \
                    CMPI_OFFSET(CMPIMethodMIFT, invokeMethod) CMPI_SIZE(CMPIAssociationMIFT)                     \
                        CMPI_OFFSET(CMPIAssociationMIFT, referenceNames) CMPI_SIZE(CMPIBrokerFT)                 \
                            CMPI_OFFSET(CMPIBrokerFT, getProperty) CMPI_SIZE(CMPIBrokerExtFT)                    \
                                CMPI_OFFSET(CMPIBrokerExtFT, signalCondition) CMPI_SIZE(CMPIObjectPathFT)        \
                                    CMPI_OFFSET(CMPIObjectPathFT, toString) CMPI_SIZE(CMPIArgsFT)                \
                                        CMPI_SIZE(CMPIArrayFT) CMPI_SIZE(CMPIStringFT) CMPI_SIZE(CMPIDateTimeFT) \
                                            CMPI_SIZE(CMPIContextFT) CMPI_SIZE(CMPIEnumerationFT)

/* The 2.0 additions at the ends of the tables. */
#define CMPI_LEVEL_FIGURES \
    CMPI_SIZE(CMPIBroker) CMPI_SIZE(CMPIBrokerEncFT) CMPI_SIZE(CMPIInstanceFT) CMPI_SIZE(CMPIResultFT)

#ifdef __cplusplus
extern "C" {
#endif

/* What C makes of the list at level 200, and of the level figures at 100. */
extern const CmpiFigure cmpi_c_figures[];
extern const size_t cmpi_c_figure_count;
extern const CmpiFigure cmpi_c100_figures[];
extern const size_t cmpi_c100_figure_count;

#ifdef __cplusplus
}
#endif

#endif
