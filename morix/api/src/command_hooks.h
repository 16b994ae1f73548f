/* The command-line hooks the tool core's front end and displays link
 * against; in this library they do nothing (a command line parsed here is
 * never run). Not exported. */
#ifndef MORIX_COMMAND_HOOKS_H
#define MORIX_COMMAND_HOOKS_H

#ifdef __cplusplus
extern "C" {
#endif

/* The dispatchers of a parsed command line and of its help request: 0. */
int ProcessArg(void);
int ProcessHelpArg(void);
/* Records profiler enter and exit; 0. */
int DummyUtilFunction(void);

#ifdef __cplusplus
}
#endif

#endif
