/* The command line's virtual-port QoS requests: one record per "--vp"
 * group, in command-line order, which the vPort QoS update command applies
 * and frees. */
#ifndef MORIX_VPORTQOSREQUESTS_H
#define MORIX_VPORTQOSREQUESTS_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A field that the group does not give. */
#define VPORT_QOS_NOT_GIVEN 0xFFFF
/* Rate units of a speed request. */
#define VPORT_QOS_UNIT_GBPS 0
#define VPORT_QOS_UNIT_MBPS 1

/* One virtual-port QoS request (allocated with CoreZMalloc). */
typedef struct _UservPortQoSParameters {
    uint16_t Reserved; /* 0, not used by the requests */
    uint8_t WWPN[8];   /* the virtual port */
    int16_t Lock;      /* 0 unlock, 1 lock, -1 (0xFFFF) not given */
    int16_t Enable;    /* 0 disable, 1 enable, -1 (0xFFFF) not given */
    uint16_t QoSType;  /* 0 priority, 1 bandwidth, VPORT_QOS_NOT_GIVEN */
    uint16_t BwType;   /* 1 percentage, 2 speed, VPORT_QOS_NOT_GIVEN */
    float Value;       /* a priority level (1, 3, 5), a percentage or a speed */
    uint16_t Unit;     /* VPORT_QOS_UNIT_GBPS or VPORT_QOS_UNIT_MBPS */
    struct _UservPortQoSParameters *next;
} UservPortQoSParameters;

/* The requests in command-line order; null when empty. */
MORIX_EXPORT extern UservPortQoSParameters *g_ParsingQoSvPortList;
/* The first request, or null. */
MORIX_EXPORT UservPortQoSParameters *GetUserQoSvPortList(void);
/* Frees every request and empties the list. */
MORIX_EXPORT void FreeParsingvPortList(void);

/* Parses the "--vp" group of the command's arguments that begins at
 * `startIndex` (it ends before the next "--vp") and appends its request:
 * 0, or 115, 134, 135, 137 or 282 with bParseErr and the status text set. */
MORIX_EXPORT int ParsevPortQoSParameters(int startIndex);
/* A new request with nothing given (lock, enable, QoS type and bandwidth
 * kind VPORT_QOS_NOT_GIVEN); null without memory. */
MORIX_EXPORT UservPortQoSParameters *CreateNewUservPortQoSParameters(void);
/* Appends the request at the end of the list. */
MORIX_EXPORT void BuildUservPortQoSParameters(UservPortQoSParameters *request);
/* 1 when another QoS kind (0 priority, 1 percentage, 2 speed) was used in
 * this command line; else records the kind and returns 0. */
MORIX_EXPORT int isAnotherQoSTypeAlreadyUsed(uint16_t kind);

#ifdef __cplusplus
}

#include <cstddef>
static_assert(offsetof(UservPortQoSParameters, WWPN) == 2);
static_assert(offsetof(UservPortQoSParameters, Lock) == 10);
static_assert(offsetof(UservPortQoSParameters, Enable) == 12);
static_assert(offsetof(UservPortQoSParameters, QoSType) == 14);
static_assert(offsetof(UservPortQoSParameters, BwType) == 16);
static_assert(offsetof(UservPortQoSParameters, Value) == 20);
static_assert(offsetof(UservPortQoSParameters, Unit) == 24);
static_assert(offsetof(UservPortQoSParameters, next) == 32);
#endif

#endif
