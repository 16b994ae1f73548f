/* Stand-in of the host's kernel management channel: the user-space side of
 * the interfaces a kernel driver registers, and the synchronous callbacks
 * that carry one parameter record each. */
#ifndef VMKAPI_MGMT_H
#define VMKAPI_MGMT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t vmk_uint8;
typedef uint16_t vmk_uint16;
typedef uint32_t vmk_uint32;
typedef uint64_t vmk_uint64;
typedef int32_t VMK_ReturnStatus;

#define VMK_OK 0
/* The channel failed to map the parameter record between user and kernel. */
#define VMK_MGMT_INVALID_MEMORY_MAP 0x0bad0013
/* No driver registered an interface with this signature. */
#define VMK_MGMT_NOT_FOUND 0x0bad0001
/* The signature does not match the driver's. */
#define VMK_MGMT_BAD_SIGNATURE 0x0bad0002
#define VMK_MGMT_BAD_PARAM 0x0bad0003

#define VMK_MGMT_NAME_LEN 32
#define VMK_MGMT_VENDOR_LEN 32
#define VMK_MGMT_MAX_PARAMS 4

/* Where a callback runs. */
#define VMK_MGMT_CALLBACK_KERNEL 1
/* Parameter direction. */
#define VMK_MGMT_PARAM_OUT 1
#define VMK_MGMT_PARAM_INOUT 2

typedef struct vmk_MgmtCallbackInfo {
    vmk_uint32 location;    /* VMK_MGMT_CALLBACK_KERNEL */
    void *callback;         /* user-space function; null for kernel callbacks */
    vmk_uint32 synchronous; /* 1 */
    vmk_uint32 numParams;
    vmk_uint32 paramSizes[VMK_MGMT_MAX_PARAMS];
    vmk_uint32 paramTypes[VMK_MGMT_MAX_PARAMS];
    vmk_uint64 callbackId;
} vmk_MgmtCallbackInfo;

typedef struct vmk_MgmtApiSignature {
    vmk_uint32 version;
    char name[VMK_MGMT_NAME_LEN];
    char vendor[VMK_MGMT_VENDOR_LEN];
    vmk_uint32 numCallbacks;
    const vmk_MgmtCallbackInfo *callbacks;
} vmk_MgmtApiSignature;

typedef struct vmk_MgmtUserHandleImpl *vmk_MgmtUserHandle;

/* Opens the interface the signature names; the signature must match the
 * driver's. */
VMK_ReturnStatus vmk_MgmtUserInit(const vmk_MgmtApiSignature *signature, vmk_uint64 cookie, vmk_MgmtUserHandle *handle);
/* Performs one callback: `argCount` record pointers follow, each copied to the
 * driver and back by the size the signature registered for it. Returns the
 * transport status (VMK_OK when delivered). */
VMK_ReturnStatus vmk_MgmtUserCallbackInvokeInt(vmk_MgmtUserHandle handle, vmk_uint64 instanceId, vmk_uint64 callbackId,
                                               vmk_uint32 argCount, ...);
VMK_ReturnStatus vmk_MgmtUserDestroy(vmk_MgmtUserHandle handle);

#ifdef __cplusplus
}
#endif

#endif
