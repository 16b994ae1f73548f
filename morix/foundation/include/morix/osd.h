/* Console and terminal control on standard input: saved attributes, raw
 * and cbreak modes, key polling and reading, masked prompts. */
#ifndef MORIX_OSD_H
#define MORIX_OSD_H

#include "morix/morix_types.h"

#ifdef __cplusplus
extern "C" {
#endif

MORIX_EXPORT int OSD_ClearScreen(void);

MORIX_EXPORT int get_terminfo(void);
MORIX_EXPORT int restore_terminfo(void);
MORIX_EXPORT int set_tty_raw(void);
MORIX_EXPORT int set_tty_cbreak(void);
MORIX_EXPORT int set_tty_cooked(void);
MORIX_EXPORT int kbhit(void);
MORIX_EXPORT int kb_getc(void);
MORIX_EXPORT int kb_getc_w(void);
MORIX_EXPORT int getkey(void);
MORIX_EXPORT int GetEnterKeystroke(void);

/* Masked prompts; `output` is a zeroed buffer of `size` bytes. */
MORIX_EXPORT char* getUserName(char* output, int size);
MORIX_EXPORT char* GetPassword(char* output, int size);

/* The user name and password an empty prompt answer stands for. */
MORIX_EXPORT const char* OSDGetDefaultUserName(void);
MORIX_EXPORT const char* OSDGetDefaultPassword(void);

#ifdef __cplusplus
}
#endif

#endif
