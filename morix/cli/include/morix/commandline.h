/* The FC tool's command line: a run parses an argument vector (or the
 * options file it names) into the option state (morix/optionstate.h) and
 * hands the parsed command to a dispatcher. The library's own dispatchers
 * run nothing; a program that runs commands sets its own. */
#ifndef MORIX_COMMANDLINE_H
#define MORIX_COMMANDLINE_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A dispatcher: reads the option state and returns the run's result. */
typedef int (*FCCommandLineHandler)(void);

/* The dispatchers a run calls: `process` after a parse error (to report it)
 * and after a successful parse, `help` when help was asked for. A null
 * handler restores the library's own, which does nothing and returns 0. */
MORIX_EXPORT void SetFCCommandLineDispatch(FCCommandLineHandler process, FCCommandLineHandler help);

/* One run over argv (argv[0] the program's name; the run empties its global
 * switches in place): reset, parse, then help (0), the version banner (0),
 * the process dispatcher after a parse error, or the tool core's start and
 * the process dispatcher. A command disabled by its feature gate prints
 * "Option is currently disabled!" and returns 136 (0 in menu mode, which a
 * run without arguments or with "int" alone selects; a parse result other
 * than 0 is returned as it is). Returns the dispatcher's result otherwise. */
MORIX_EXPORT int RunFCCommandLine(int32_t argc, char **argv);

/* The parse result of the last run: 0, or the status of its refusal. */
MORIX_EXPORT int GetFCCommandLineParseResult(void);

#ifdef __cplusplus
}
#endif

#endif
