/* Reading of IPv4 address texts. */
#ifndef MORIX_NETUTILS_H
#define MORIX_NETUTILS_H

#include "morix/morix_types.h"

#include <netinet/in.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Reads up to four '.'-separated parts (hex with "0x", octal with a leading
 * 0, else decimal). 1 when valid (address stored in network byte order when
 * `address` is given), 0 otherwise. */
MORIX_EXPORT int inet_aton1(const char *text, struct in_addr *address);
/* 0 when the text looks like a dotted address, else 583. */
MORIX_EXPORT int validate_ip(const char *text);
/* The address in network byte order, or 583 for an invalid text. */
MORIX_EXPORT in_addr_t parse_inetaddr(const char *text);

#ifdef __cplusplus
}
#endif

#endif
