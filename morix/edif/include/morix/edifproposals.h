/* The algorithms that the host's IPsec daemon may propose for EDif: the ESP
 * table (encryption of data in flight, key "esp_proposal") and the IKE table
 * (the IKE exchange, key "ike_proposal"), each algorithm with a selection
 * flag; proposal texts are algorithm names joined by ',', '-' or ' '.
 *
 * `count` limits an operation to the first entries of its table (cut to 4
 * for ESP, 10 for IKE); 0 or less finds nothing. Names compare whole and
 * without regard to case. One thread at a time: the tables are
 * process-wide. */
#ifndef MORIX_EDIFPROPOSALS_H
#define MORIX_EDIFPROPOSALS_H

#include "morix/morix_types.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define EDIF_ESP_ALGORITHM_COUNT 4
#define EDIF_IKE_ALGORITHM_COUNT 10
/* The longest proposal text the checks accept. */
#define EDIF_PROPOSAL_TEXT_MAX 255

/* One algorithm of a table. */
typedef struct EDifProposalEntry {
    char algorithmName[16]; /* as in auth-els.conf, lower case */
    char description[64];
    uint16_t keyBits; /* nominal key or modulus length */
    uint8_t selected; /* 1 selected, 0 not */
} EDifProposalEntry;

/* Restore the first count entries (names, descriptions, key lengths) and
 * clear their flags; 0. */
MORIX_EXPORT int32_t InitESPAlgorithms(int32_t count);
MORIX_EXPORT int32_t InitIKEAlgorithms(int32_t count);

/* Validate a proposal text and select every algorithm it names (flags stay
 * set whatever the result): 0, -1 (a name not in the table, no name at all,
 * null, or a text above EDIF_PROPOSAL_TEXT_MAX) or -2 (more names than the
 * table holds, repeats counted). */
MORIX_EXPORT int32_t CheckdESPAlgorithmKey(const char *proposal);
MORIX_EXPORT int32_t CheckIKEAlgorithmKey(const char *proposal);

/* Select the algorithms of the configured esp_proposal / ike_proposal: 0,
 * -1 (a name not accepted), or the read's own status when the value could
 * not be read (1, 225, 227). */
MORIX_EXPORT int32_t UpdateESPProposalKeyInfo(void);
MORIX_EXPORT int32_t UpdateIKEProposalKeyInfo(void);

/* 0 when name is one of the first count accepted names, else -1. */
MORIX_EXPORT int32_t ValidateESPAlgorithmKey(const char *name, int32_t count);
MORIX_EXPORT int32_t ValidateIKEAlgorithmKey(const char *name, int32_t count);

/* The position of name among the first count accepted names, else -1. */
MORIX_EXPORT int32_t GetESPAlgorithmKeyIndex(const char *name, int32_t count);
MORIX_EXPORT int32_t GetIKEAlgorithmIndex(const char *name, int32_t count);

/* Store the low 8 bits of flag as the first matching entry's selection: 0,
 * or -1 (ESP) / 226 (IKE) when no entry matches. */
MORIX_EXPORT int32_t SetESPAlgorithmFlag(const char *name, int32_t flag, int32_t count);
MORIX_EXPORT int32_t SetIKEAlgorithmFlag(const char *name, int32_t flag, int32_t count);

/* The selection of the first matching entry, 0 when none matches. When
 * output is given, the entry's name is copied into it, cut to size (the
 * output is untouched when nothing matches). */
MORIX_EXPORT int32_t GetESPAlgorithmFlag(const char *name, char *output, size_t size, int32_t count);
MORIX_EXPORT int32_t GetIKEAlgorithmFlag(const char *name, char *output, size_t size, int32_t count);

/* How many of the first count entries are selected. */
MORIX_EXPORT int32_t GetESPAlgorithmCnt(int32_t count);
MORIX_EXPORT int32_t GetIKEAlgorithmCount(int32_t count);

/* Write the selected names among the first count, in table order, joined
 * by dashes: 0, or -1 with the output empty (null output, nothing selected,
 * no memory, or a size that does not hold every selected name with a dash
 * after each and the terminator). */
MORIX_EXPORT int32_t BuildESPAlgorithmKey(char *output, size_t size, int32_t count);
MORIX_EXPORT int32_t BuildIKEAlgorithmKey(char *output, size_t size, int32_t count);

#ifdef __cplusplus
}

#include <cstddef>
static_assert(offsetof(EDifProposalEntry, description) == 16);
static_assert(offsetof(EDifProposalEntry, keyBits) == 80);
static_assert(offsetof(EDifProposalEntry, selected) == 82);
static_assert(sizeof(EDifProposalEntry) == 84);
#endif

#endif
