/* Console and terminal control on standard input: saved attributes, raw
 * and cbreak modes, key polling and reading, masked prompts. */
#ifndef MORIX_OSD_H
#define MORIX_OSD_H

#ifdef __cplusplus
extern "C" {
#endif

int OSD_ClearScreen(void);

int get_terminfo(void);
int restore_terminfo(void);
int set_tty_raw(void);
int set_tty_cbreak(void);
int set_tty_cooked(void);
int kbhit(void);
int kb_getc(void);
int kb_getc_w(void);
int getkey(void);
int GetEnterKeystroke(void);

/* Masked prompts; `output` is a zeroed buffer of `size` bytes. */
char* getUserName(char* output, int size);
char* GetPassword(char* output, int size);

/* The user name and password an empty prompt answer stands for. */
const char* OSDGetDefaultUserName(void);
const char* OSDGetDefaultPassword(void);

#ifdef __cplusplus
}
#endif

#endif
