/* Menu control files: switch parts of the interactive menu on and off and
 * read command-line option settings. */
#ifndef MORIX_MENUCONTROL_H
#define MORIX_MENUCONTROL_H

#include <stdint.h>

#include "morix/morix_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Holds menu switches and command-line option settings in two global tables of fixed size, 11 and
   60 entries, so neither can grow at run time. */
#define MENU_CONTROL_ENTRIES 11
#define PARSER_CONFIG_ENTRIES 60
#define PARSER_CONFIG_NAME_SIZE 257

typedef struct MenuControlEntry {
    const char* name;
    uint32_t loaded;
    uint32_t builtInDefault;
    const char* further;
} MenuControlEntry;

typedef struct ParserConfigEntry {
    uint32_t index;
    /* These 3 bytes follow the 4-byte index, so name starts at offset 7 and ends at 264, a
       multiple of 4 that lets userValue follow without padding. */
    uint8_t reserved[3];
    char name[PARSER_CONFIG_NAME_SIZE];
    int32_t userValue;
    int32_t defaultValue;
} ParserConfigEntry;

MORIX_EXPORT extern MenuControlEntry MenuControlList[MENU_CONTROL_ENTRIES];
MORIX_EXPORT extern ParserConfigEntry ParserConfig[PARSER_CONFIG_ENTRIES];

MORIX_EXPORT int MC_ParseConfigFile(const char* path);
MORIX_EXPORT int BuildAndParseMenuConfigFile(const char* path);
MORIX_EXPORT int GetCommandLineOptionStatus(const char* name, int count);
MORIX_EXPORT int PrintCommandLineOptionStatus(int count);

#ifdef __cplusplus
}
#endif

#endif
