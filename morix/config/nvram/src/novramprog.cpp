#include "morix/novramprog.h"

extern "C" {
NOVRAMProgOption NOVRAMProgOptionTable[NOVRAM_OPTION_COUNT] = {
    {"SerialNo", "SN", 12345},
    {"MultiPort", "MP", 0},
    {"DateCode", "DC", 0},
};
}
