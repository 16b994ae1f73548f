/* The platform layer of the CMPI headers: the export marker of a provider's
 * entry points and the handle types of the broker's thread services. Only
 * the x86_64 LP64 ABI of Linux is laid out here; the build names it with the
 * platform macro. */
#ifndef CMPI_CMPIOS_H
#define CMPI_CMPIOS_H

#if !defined(CMPI_PLATFORM_LINUX_GENERIC_GNU)
#error "CMPI: define the platform macro CMPI_PLATFORM_LINUX_GENERIC_GNU (the only platform laid out here)"
#endif
#if !defined(__x86_64__) || !defined(__LP64__)
#error "CMPI: these headers lay out the x86_64 LP64 ABI only"
#endif

#include <pthread.h>
#include <stddef.h>
#include <time.h>

/* A provider's entry points (the MI factories) as the object manager looks
 * them up: C names, visible from the shared object. */
#define CMPI_EXPORT __attribute__((visibility("default")))
#ifdef __cplusplus
#define CMPI_EXTERN_C extern "C" CMPI_EXPORT
#else
#define CMPI_EXTERN_C CMPI_EXPORT
#endif

/* Thread services of the broker's extended table. */
#define CMPI_THREAD_RETURN void*
#define CMPI_THREAD_TYPE void*
#define CMPI_THREAD_CDECL
#define CMPI_THREAD_KEY_TYPE pthread_key_t
#define CMPI_MUTEX_TYPE void*
#define CMPI_COND_TYPE void*

#endif
