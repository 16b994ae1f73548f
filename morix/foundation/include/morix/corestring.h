/* The agent core's text routines (character classes, trimming, sub-strings
 * and the names of the EDif configuration file) and the agent preference
 * file's single-setting read and rewrite. */
#ifndef MORIX_CORESTRING_H
#define MORIX_CORESTRING_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Room for CORE_STRING_SETTING_MAX, 255 characters, and the terminator; the two constants have to
   change together. */
#define CORE_STRING_NODE_TEXT_SIZE 256
/* Longest "key=value" setting the rewrite takes. */
#define CORE_STRING_SETTING_MAX 255

/* One line of the preference-file rewrite. */
typedef struct StringNode {
    char text[CORE_STRING_NODE_TEXT_SIZE];
    /* Sits at offset 256 right after the text and takes 4 bytes; 4 bytes of padding follow, so
       that the link lands on 264, a multiple of 8. */
    uint32_t write;
    struct StringNode *next;
} StringNode;

MORIX_EXPORT int CoreIsCommentChar(char c);
MORIX_EXPORT int CoreIsLeftBraceChar(char c);
MORIX_EXPORT int CoreIsRightBraceChar(char c);
MORIX_EXPORT int CoreIsDelimiterChar(char c);
MORIX_EXPORT int CoreIsOperatorChar(char c);
MORIX_EXPORT int CoreIsAssignmentChar(char c);

MORIX_EXPORT int CoreIsAuthElsGroupStr(const char *text);
MORIX_EXPORT int CoreIsAuthElsMemberGroupStr(const char *text);
MORIX_EXPORT int CoreIsDisabledRemotesGroupStr(const char *text);
MORIX_EXPORT int CoreIsRemoteMemberGroupStr(const char *text);
MORIX_EXPORT int CoreIsDisabledRemoteGroupMemberStr(const char *text);
MORIX_EXPORT int CoreIsRekeyConfigGroupStr(const char *text);
MORIX_EXPORT int CoreIsRekeyMemberGroupStr(const char *text);
MORIX_EXPORT int CoreIsRekeyConfigGroupMemberStr(const char *text);
MORIX_EXPORT int CoreIsSharedSecretConfigGroupStr(const char *text);
MORIX_EXPORT int CoreIsSharedSecretGroupStr(const char *text);
MORIX_EXPORT int CoreIsSharedSecretGroupMemberStr(const char *text);
MORIX_EXPORT int CoreIsAlgorithmConfigGroupStr(const char *text);
MORIX_EXPORT int CoreIsAlgorithmConfigGroupMemberStr(const char *text);
MORIX_EXPORT int CoreIsAlgorithmConfigGroupMemberEspStr(const char *text);
MORIX_EXPORT int CoreIsAlgorithmConfigGroupMemberIkeStr(const char *text);

MORIX_EXPORT int CoreIsEmptyStr(const char *text);
MORIX_EXPORT int CoreIsIntegerStr(const char *text);
MORIX_EXPORT int CoreIsHexaDecimalStr(const char *text);
MORIX_EXPORT int CoreIsCommentStr(const char *text);

/* The three trims return nothing and work on the caller's text itself, so they need a writable
   buffer; a string literal must not be passed. */
MORIX_EXPORT void CoreLTrim(char *text);
MORIX_EXPORT void CoreRTrim(char *text);
MORIX_EXPORT void CoreTrim(char *text);
/* Characters left through right inclusive; release with CoreFree. */
MORIX_EXPORT char *CoreGetSubString(const char *text, int left, int right);
MORIX_EXPORT uint16_t CoreGetRemoteNameID(char *name);
MORIX_EXPORT char *CoreGetRemotePortWWN(char *text);

/* No size is passed for `value`, so the call cannot tell how much room there is; the caller has to
   provide enough for the longest value and its terminator. */
MORIX_EXPORT int CoreGetStringValueFromPropertiesFile(const char *key, char *value);
/* `setting` is the whole "key=value" text and is not const, so pass a writable copy of at most
   CORE_STRING_SETTING_MAX characters. */
MORIX_EXPORT int CoreSetStringIntoPropertiesFile(char *setting, const char *alias);
MORIX_EXPORT int GetAdapterNumberFromWWNNString(const char *text);
MORIX_EXPORT int GetAdapterNumberFromWWPNString(const char *text);
/* Takes the head by value, so the caller's variable still holds the old address afterwards and
   must not be followed once the nodes are released. */
MORIX_EXPORT void ReclaimLinkedListMemory(StringNode *list);

#ifdef __cplusplus
}
#include <cstddef>
static_assert(offsetof(StringNode, write) == 256);
static_assert(offsetof(StringNode, next) == 264);
#endif

#endif
