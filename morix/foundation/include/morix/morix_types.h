/* Types and constants shared by every part of libmorix. */
#ifndef MORIX_MORIX_TYPES_H
#define MORIX_MORIX_TYPES_H

#include <stdint.h>

#include "morix/morix_status.h"

/* Marks the library's exported entry points. */
#ifndef MORIX_EXPORT
#define MORIX_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Type codes of every log and console writer of the library. Any other
 * code is written "Unknown". */
typedef enum MessageType {
    MESSAGE_TYPE_PLAIN = 0, /* console printers only: no prefix */
    MESSAGE_TYPE_INFO = 1,
    MESSAGE_TYPE_WARNING = 2,
    MESSAGE_TYPE_ERROR = 3, /* console output goes to standard error */
    MESSAGE_TYPE_DEBUG = 100,
    MESSAGE_TYPE_PROFILE = 200 /* library log only */
} MessageType;

/* Sizes of the process-wide text buffers. */
#define MORIX_LOG_PATH_SIZE 512
#define MORIX_LOG_LINE_SIZE 512
#define MORIX_HOST_TEXT_SIZE 64
#define MORIX_AGENT_TEXT_SIZE 128
#define MORIX_CONFIG_PATH_SIZE 256
#define MORIX_TOOL_FILE_NAME_SIZE 256

#ifdef __cplusplus
}
#endif

#endif
