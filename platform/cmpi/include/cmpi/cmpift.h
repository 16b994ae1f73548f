/* CMPI function tables: the broker's four service tables, the tables of the
 * encapsulated objects (each object is a handle and a pointer to its table)
 * and the tables through which the object manager drives a provider's
 * instance, method and association interfaces. Slots are in the standard's
 * order; an object manager may leave optional slots NULL, so a caller tests
 * a slot before it calls it. Sizes and the offsets of the slots a provider
 * depends on are asserted at the end (x86_64 LP64). */
#ifndef CMPI_CMPIFT_H
#define CMPI_CMPIFT_H

#include "cmpi/cmpidt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The names are declared ahead of the structures because an object record holds a pointer to its
   table, while the table's functions take pointers to objects. */
typedef struct _CMPIBrokerFT CMPIBrokerFT;
typedef struct _CMPIBrokerEncFT CMPIBrokerEncFT;
typedef struct _CMPIBrokerExtFT CMPIBrokerExtFT;
typedef struct _CMPIBrokerMemFT CMPIBrokerMemFT;
typedef struct _CMPIContextFT CMPIContextFT;
typedef struct _CMPIResultFT CMPIResultFT;
typedef struct _CMPIInstanceFT CMPIInstanceFT;
typedef struct _CMPIObjectPathFT CMPIObjectPathFT;
typedef struct _CMPIArgsFT CMPIArgsFT;
typedef struct _CMPIStringFT CMPIStringFT;
typedef struct _CMPIArrayFT CMPIArrayFT;
typedef struct _CMPIDateTimeFT CMPIDateTimeFT;
typedef struct _CMPIEnumerationFT CMPIEnumerationFT;
/* Tables of objects a provider of instances and methods never calls into:
 * left opaque here. */
typedef struct _CMPISelectExpFT CMPISelectExpFT;
typedef struct _CMPISelectCondFT CMPISelectCondFT;
typedef struct _CMPISubCondFT CMPISubCondFT;
typedef struct _CMPIPredicateFT CMPIPredicateFT;
typedef struct _CMPIErrorFT CMPIErrorFT;

/* ---- The broker ---- */

struct _CMPIBroker {
    /* The handle belongs to the object manager. A provider leaves it alone and passes the whole
       broker record back as the first argument of the broker's functions. */
    void *hdl;
    const CMPIBrokerFT *bft;
    const CMPIBrokerEncFT *eft;
    const CMPIBrokerExtFT *xft;
#ifdef CMPI_VER_200
    /* The memory table comes last, so the first four members keep their offsets at both levels;
       the record is 32 bytes at level 100 and 40 at level 200. */
    const CMPIBrokerMemFT *mft;
#endif
};

/* Up-calls into the object manager and thread attachment. */
struct _CMPIBrokerFT {
    /* Test this with the CMPI_MB_ masks. It is unsigned because CMPI_MB_OSEncapsulationSupport
       uses bit 31. Together with brokerVersion it fills the first 8 bytes, so brokerName is slot
       1. */
    unsigned int brokerCapabilities;
    unsigned int brokerVersion;
    const char *brokerName;
    /* Attaching a thread takes three steps: the thread that already has a context calls this to
       get a context for the new one, the new thread passes that to attachThread before its first
       up-call, and it calls detachThread with the same context before it ends. */
    CMPIContext *(*prepareAttachThread)(const CMPIBroker *mb, const CMPIContext *ctx);
    CMPIStatus (*attachThread)(const CMPIBroker *mb, const CMPIContext *ctx);
    CMPIStatus (*detachThread)(const CMPIBroker *mb, const CMPIContext *ctx);
    CMPIStatus (*deliverIndication)(const CMPIBroker *mb, const CMPIContext *ctx, const char *ns,
                                    const CMPIInstance *ind);
    /* Functions that return an object or a value report their status through the last parameter,
       rc; those with nothing else to return hand back the CMPIStatus itself. Check the status
       before using the result, which may be NULL after a failure. */
    CMPIEnumeration *(*enumerateInstanceNames)(const CMPIBroker *mb, const CMPIContext *ctx, const CMPIObjectPath *op,
                                               CMPIStatus *rc);
    /* The property list is an array of names ended by a NULL pointer; NULL in place of the array
       asks for all properties. */
    CMPIInstance *(*getInstance)(const CMPIBroker *mb, const CMPIContext *ctx, const CMPIObjectPath *op,
                                 const char **properties, CMPIStatus *rc);
    /* The result is the path of the new instance, which may carry keys that the caller did not
       supply. */
    CMPIObjectPath *(*createInstance)(const CMPIBroker *mb, const CMPIContext *ctx, const CMPIObjectPath *op,
                                      const CMPIInstance *inst, CMPIStatus *rc);
    CMPIStatus (*modifyInstance)(const CMPIBroker *mb, const CMPIContext *ctx, const CMPIObjectPath *op,
                                 const CMPIInstance *inst, const char **properties);
    CMPIStatus (*deleteInstance)(const CMPIBroker *mb, const CMPIContext *ctx, const CMPIObjectPath *op);
    CMPIEnumeration *(*execQuery)(const CMPIBroker *mb, const CMPIContext *ctx, const CMPIObjectPath *op,
                                  const char *query, const char *lang, CMPIStatus *rc);
    CMPIEnumeration *(*enumerateInstances)(const CMPIBroker *mb, const CMPIContext *ctx, const CMPIObjectPath *op,
                                           const char **properties, CMPIStatus *rc);
    /* The class and role arguments narrow the result, and NULL for one of them means no
       restriction by it. The forms ending in Names return paths instead of instances and so take
       no property list. */
    CMPIEnumeration *(*associators)(const CMPIBroker *mb, const CMPIContext *ctx, const CMPIObjectPath *op,
                                    const char *assocClass, const char *resultClass, const char *role,
                                    const char *resultRole, const char **properties, CMPIStatus *rc);
    CMPIEnumeration *(*associatorNames)(const CMPIBroker *mb, const CMPIContext *ctx, const CMPIObjectPath *op,
                                        const char *assocClass, const char *resultClass, const char *role,
                                        const char *resultRole, CMPIStatus *rc);
    CMPIEnumeration *(*references)(const CMPIBroker *mb, const CMPIContext *ctx, const CMPIObjectPath *op,
                                   const char *resultClass, const char *role, const char **properties, CMPIStatus *rc);
    CMPIEnumeration *(*referenceNames)(const CMPIBroker *mb, const CMPIContext *ctx, const CMPIObjectPath *op,
                                       const char *resultClass, const char *role, CMPIStatus *rc);
    /* Three results come back separately: the method's return value as the CMPIData, its output
       parameters in out, and the outcome of the call in rc. A method can run and return a nonzero
       value of its own while rc is CMPI_RC_OK. */
    CMPIData (*invokeMethod)(const CMPIBroker *mb, const CMPIContext *ctx, const CMPIObjectPath *op, const char *method,
                             const CMPIArgs *in, CMPIArgs *out, CMPIStatus *rc);
    /* The type selects the member that is read from value, so the two must agree: with CMPI_uint32
       the uint32 member has to be set. */
    CMPIStatus (*setProperty)(const CMPIBroker *mb, const CMPIContext *ctx, const CMPIObjectPath *op, const char *name,
                              const CMPIValue *value, CMPIType type);
    CMPIData (*getProperty)(const CMPIBroker *mb, const CMPIContext *ctx, const CMPIObjectPath *op, const char *name,
                            CMPIStatus *rc);
};

/* Object factories and type services. */
struct _CMPIBrokerEncFT {
    /* The version takes 4 bytes and padding another 4, so the first function is slot 1. The other
       tables that start with a lone ftVersion work the same way. */
    int ftVersion;
    /* Objects from these factories belong to the object manager and last until the provider's
       current call returns. To keep one longer, clone it through its own table and release the
       clone later. */
    CMPIInstance *(*newInstance)(const CMPIBroker *mb, const CMPIObjectPath *op, CMPIStatus *rc);
    CMPIObjectPath *(*newObjectPath)(const CMPIBroker *mb, const char *ns, const char *cn, CMPIStatus *rc);
    CMPIArgs *(*newArgs)(const CMPIBroker *mb, CMPIStatus *rc);
    CMPIString *(*newString)(const CMPIBroker *mb, const char *data, CMPIStatus *rc);
    /* The size is fixed at creation. The type is that of one element, without the array bit:
       CMPI_string and not CMPI_stringA. */
    CMPIArray *(*newArray)(const CMPIBroker *mb, CMPICount max, CMPIType type, CMPIStatus *rc);
    CMPIDateTime *(*newDateTime)(const CMPIBroker *mb, CMPIStatus *rc);
    /* The time counts microseconds, since the start of 1970 UTC for a point in time or as a length
       when interval is nonzero. An interval of 1.5 seconds is 1500000. */
    CMPIDateTime *(*newDateTimeFromBinary)(const CMPIBroker *mb, CMPIUint64 binTime, CMPIBoolean interval,
                                           CMPIStatus *rc);
    CMPIDateTime *(*newDateTimeFromChars)(const CMPIBroker *mb, const char *utcTime, CMPIStatus *rc);
    CMPISelectExp *(*newSelectExp)(const CMPIBroker *mb, const char *query, const char *lang, CMPIArray **projection,
                                   CMPIStatus *st);
    /* The answer is in the return value and any failure in rc, so a zero result means "no" only
       when rc reports success. */
    CMPIBoolean (*classPathIsA)(const CMPIBroker *mb, const CMPIObjectPath *op, const char *type, CMPIStatus *rc);
    /* The object comes as a plain pointer so that one function can serve different kinds of
       object. The compiler cannot check it: pass a pointer to an encapsulated object, not a C
       string or a CMPIValue. */
    CMPIString *(*toString)(const CMPIBroker *mb, const void *object, CMPIStatus *rc);
    CMPIBoolean (*isOfType)(const CMPIBroker *mb, const void *object, const char *type, CMPIStatus *rc);
    CMPIString *(*getType)(const CMPIBroker *mb, const void *object, CMPIStatus *rc);
    /* The count tells the callee how many substitutions follow, as a variadic function cannot find
       that out itself. The usual C promotions apply to these arguments: a CMPIReal32 arrives as a
       double and a CMPIUint16 as an int. */
    CMPIString *(*getMessage)(const CMPIBroker *mb, const char *msgId, const char *defMsg, CMPIStatus *rc,
                              CMPICount count, ...);
    /* Severity takes a CMPISeverity and trace's level a CMPILevel. Both are plain int here, so the
       compiler will not notice if the two are mixed up. */
    CMPIStatus (*logMessage)(const CMPIBroker *mb, int severity, const char *id, const char *text,
                             const CMPIString *string);
    CMPIStatus (*trace)(const CMPIBroker *mb, int level, const char *component, const char *text,
                        const CMPIString *string);
#ifdef CMPI_VER_200
    /* Level 200 functions are added at the end so that the earlier slots keep their offsets.
       Without them the table has 17 slots, or 136 bytes; with the four it has 21, or 168. */
    CMPIError *(*newCMPIError)(const CMPIBroker *mb, const char *owner, const char *msgID, const char *msg,
                               const CMPIErrorSeverity sev, const CMPIErrorProbableCause pc, const CMPIrc cimStatusCode,
                               CMPIStatus *rc);
    /* The handle is written through the last parameter and is usable only if the returned status
       is CMPI_RC_OK. It goes to getMessage2 and finally to closeMessageFile, after which it must
       not be used. */
    CMPIStatus (*openMessageFile)(const CMPIBroker *mb, const char *msgFile, CMPIMsgFileHandle *msgFileHandle);
    CMPIStatus (*closeMessageFile)(const CMPIBroker *mb, const CMPIMsgFileHandle msgFileHandle);
    CMPIString *(*getMessage2)(const CMPIBroker *mb, const char *msgId, const CMPIMsgFileHandle msgFileHandle,
                               const char *defMsg, CMPIStatus *rc, CMPICount count, ...);
#endif
};

/* Operating-system services. */
struct _CMPIBrokerExtFT {
    int ftVersion;
    char *(*resolveFileName)(const char *filename);
    /* The start parameter is a pointer to a function that takes a void pointer and returns
       CMPI_THREAD_RETURN; parm is handed to it unchanged. What parm points to must stay valid
       until the new thread has finished with it, so a local variable of the creator is a poor
       choice unless the creator joins the thread. */
    CMPI_THREAD_TYPE (*newThread)(CMPI_THREAD_RETURN(CMPI_THREAD_CDECL *start)(void *), void *parm, int detached);
    /* Joining is for threads started with detached set to 0, and each may be joined once. */
    int (*joinThread)(CMPI_THREAD_TYPE thread, CMPI_THREAD_RETURN *retval);
    int (*exitThread)(CMPI_THREAD_RETURN return_code);
    int (*cancelThread)(CMPI_THREAD_TYPE thread);
    int (*threadSleep)(CMPIUint32 msec);
    /* The threads that share one initialisation must pass the same once variable, so it needs
       static or otherwise lasting storage. */
    int (*threadOnce)(int *once, void (*init)(void));
    /* The key is shared by all threads, but each sees its own value through getThreadSpecific and
       setThreadSpecific. The cleanup function receives a thread's value when that thread ends. */
    int (*createThreadKey)(CMPI_THREAD_KEY_TYPE *key, void (*cleanup)(void *));
    int (*destroyThreadKey)(CMPI_THREAD_KEY_TYPE key);
    void *(*getThreadSpecific)(CMPI_THREAD_KEY_TYPE key);
    int (*setThreadSpecific)(CMPI_THREAD_KEY_TYPE key, void *value);
    CMPI_MUTEX_TYPE (*newMutex)(int opt);
    void (*destroyMutex)(CMPI_MUTEX_TYPE mutex);
    /* Lock and unlock return nothing, so a caller gets no report of an error. Every path out of a
       locked section has to unlock. */
    void (*lockMutex)(CMPI_MUTEX_TYPE mutex);
    void (*unlockMutex)(CMPI_MUTEX_TYPE mutex);
    CMPI_COND_TYPE (*newCondition)(int opt);
    void (*destroyCondition)(CMPI_COND_TYPE cond);
    /* The caller holds the mutex on entry and holds it again on return; the wait releases it in
       between. A thread can wake without its condition being true, so wait in a loop that tests
       the condition again. */
    int (*condWait)(CMPI_COND_TYPE cond, CMPI_MUTEX_TYPE mutex);
    int (*timedCondWait)(CMPI_COND_TYPE cond, CMPI_MUTEX_TYPE mutex, struct timespec *wait);
    /* The table offers a signal but no broadcast. When several threads wait on one condition,
       signal once for each that has to wake. */
    int (*signalCondition)(CMPI_COND_TYPE cond);
};

#ifdef CMPI_VER_200
/* Memory the object manager manages for the provider. */
struct _CMPIBrokerMemFT {
    /* The member is const, so a table of this type must be given its version in its initialiser
       and cannot be assigned as a whole afterwards. */
    const int ftVersion;
    /* Mark and release form a pair: release frees the objects created since the mark whose result
       it is given. In a loop that builds many objects this keeps memory from growing until the
       provider's call ends. Nothing created after the mark may be used once release has run. */
    CMPIGcStat *(*mark)(const CMPIBroker *mb, CMPIStatus *rc);
    CMPIStatus (*release)(const CMPIBroker *mb, const CMPIGcStat *gc);
    /* Memory from the cmpi allocation functions goes back through cmpiFree and not the C library's
       free, as the object manager may use its own allocator. */
    void *(*cmpiMalloc)(const CMPIBroker *mb, size_t size);
    void *(*cmpiCalloc)(const CMPIBroker *mb, size_t nElems, size_t sizeElem);
    /* The block may move, so use the returned pointer and drop the old one. Keep the old pointer
       until the result is known not to be NULL, or the block is lost on failure. */
    void *(*cmpiRealloc)(const CMPIBroker *mb, void *ptr, size_t size);
    char *(*cmpiStrDup)(const CMPIBroker *mb, const char *str);
    void (*cmpiFree)(const CMPIBroker *mb, void *ptr);
    /* The typed free functions give up one object before the object manager would do so itself.
       Each takes its own type, and the object must not be used or freed again afterwards. */
    void (*freeInstance)(const CMPIBroker *mb, CMPIInstance *inst);
    void (*freeObjectPath)(const CMPIBroker *mb, CMPIObjectPath *obj);
    void (*freeArgs)(const CMPIBroker *mb, CMPIArgs *args);
    void (*freeString)(const CMPIBroker *mb, CMPIString *str);
    void (*freeArray)(const CMPIBroker *mb, CMPIArray *array);
    void (*freeDateTime)(const CMPIBroker *mb, CMPIDateTime *date);
    void (*freeSelectExp)(const CMPIBroker *mb, CMPISelectExp *se);
};
#endif

/* ---- Encapsulated objects ---- */

/* Every encapsulated object: the object manager's handle and the object's
 * function table. */
#define CMPI_OBJECT_RECORD(Type) \
    struct _##Type {             \
        void *hdl;               \
        const Type##FT *ft;      \
    }

/* The argument is pasted into both names: CMPIContext yields struct _CMPIContext with a pointer to
   const CMPIContextFT. A new object type therefore needs its structure tag and table type named by
   that pattern, and the table type declared above. */
CMPI_OBJECT_RECORD(CMPIContext);
CMPI_OBJECT_RECORD(CMPIResult);
CMPI_OBJECT_RECORD(CMPIInstance);
CMPI_OBJECT_RECORD(CMPIObjectPath);
CMPI_OBJECT_RECORD(CMPIArgs);
CMPI_OBJECT_RECORD(CMPIString);
CMPI_OBJECT_RECORD(CMPIArray);
CMPI_OBJECT_RECORD(CMPIDateTime);
CMPI_OBJECT_RECORD(CMPIEnumeration);
CMPI_OBJECT_RECORD(CMPISelectExp);
CMPI_OBJECT_RECORD(CMPISelectCond);
CMPI_OBJECT_RECORD(CMPISubCond);
CMPI_OBJECT_RECORD(CMPIPredicate);
CMPI_OBJECT_RECORD(CMPIError);

/* The tables of encapsulated objects open with the same three slots: version, release, clone. A
   clone is independent of the original, outlives the current call and must be released by whoever
   made it. */
struct _CMPIContextFT {
    int ftVersion;
    CMPIStatus (*release)(CMPIContext *ctx);
    CMPIContext *(*clone)(const CMPIContext *ctx, CMPIStatus *rc);
    CMPIData (*getEntry)(const CMPIContext *ctx, const char *name, CMPIStatus *rc);
    /* Indexes run from 0 to getEntryCount minus 1. The entry's name comes back through the name
       parameter, and the value is the function's result. */
    CMPIData (*getEntryAt)(const CMPIContext *ctx, CMPICount index, CMPIString **name, CMPIStatus *rc);
    CMPICount (*getEntryCount)(const CMPIContext *ctx, CMPIStatus *rc);
    /* The context is const although an entry is added: const covers the two-pointer record, while
       the entries live behind its handle. The setters of results, instances and argument lists
       follow the same pattern. */
    CMPIStatus (*addEntry)(const CMPIContext *ctx, const char *name, const CMPIValue *value, const CMPIType type);
};

/* A provider delivers its answers here and not as return values. It calls a return function once
   for each item, possibly not at all for an empty result, and then returnDone once before its own
   function returns success. */
struct _CMPIResultFT {
    int ftVersion;
    CMPIStatus (*release)(CMPIResult *rslt);
    CMPIResult *(*clone)(const CMPIResult *rslt, CMPIStatus *rc);
    /* This carries the return value of a method; instances and paths have their own functions
       below. */
    CMPIStatus (*returnData)(const CMPIResult *rslt, const CMPIValue *value, const CMPIType type);
    CMPIStatus (*returnInstance)(const CMPIResult *rslt, const CMPIInstance *inst);
    CMPIStatus (*returnObjectPath)(const CMPIResult *rslt, const CMPIObjectPath *ref);
    CMPIStatus (*returnDone)(const CMPIResult *rslt);
#ifdef CMPI_VER_200
    /* An error object adds detail to a failure; the provider's function still returns a failing
       CMPIStatus. */
    CMPIStatus (*returnError)(const CMPIResult *rslt, const CMPIError *er);
#endif
};

struct _CMPIInstanceFT {
    int ftVersion;
    CMPIStatus (*release)(CMPIInstance *inst);
    CMPIInstance *(*clone)(const CMPIInstance *inst, CMPIStatus *rc);
    /* Two outcomes need telling apart: a property that does not exist is reported in rc, while one
       that exists without a value succeeds with CMPI_nullValue in the state. */
    CMPIData (*getProperty)(const CMPIInstance *inst, const char *name, CMPIStatus *rc);
    CMPIData (*getPropertyAt)(const CMPIInstance *inst, CMPICount index, CMPIString **name, CMPIStatus *rc);
    CMPICount (*getPropertyCount)(const CMPIInstance *inst, CMPIStatus *rc);
    CMPIStatus (*setProperty)(const CMPIInstance *inst, const char *name, const CMPIValue *value, CMPIType type);
    CMPIObjectPath *(*getObjectPath)(const CMPIInstance *inst, CMPIStatus *rc);
    /* Both lists end with a NULL pointer. Properties outside propertyList are then ignored by
       setProperty, except those named in keys. Set the filter before the properties, so that a
       provider can set all it knows and leave the selection to the object. */
    CMPIStatus (*setPropertyFilter)(const CMPIInstance *inst, const char **propertyList, const char **keys);
    CMPIStatus (*setObjectPath)(const CMPIInstance *inst, const CMPIObjectPath *op);
#ifdef CMPI_VER_200
    /* This acts as setProperty does and also records the class that the property comes from. */
    CMPIStatus (*setPropertyWithOrigin)(const CMPIInstance *inst, const char *name, const CMPIValue *value,
                                        CMPIType type, const char *origin);
#endif
};

struct _CMPIObjectPathFT {
    int ftVersion;
    CMPIStatus (*release)(CMPIObjectPath *op);
    CMPIObjectPath *(*clone)(const CMPIObjectPath *op, CMPIStatus *rc);
    CMPIStatus (*setNameSpace)(CMPIObjectPath *op, const char *ns);
    CMPIString *(*getNameSpace)(const CMPIObjectPath *op, CMPIStatus *rc);
    CMPIStatus (*setHostname)(CMPIObjectPath *op, const char *hn);
    CMPIString *(*getHostname)(const CMPIObjectPath *op, CMPIStatus *rc);
    CMPIStatus (*setClassName)(CMPIObjectPath *op, const char *cn);
    CMPIString *(*getClassName)(const CMPIObjectPath *op, CMPIStatus *rc);
    /* Unlike the setters of an instance, those of a path take a pointer that is not const, so a
       path received as const, such as the op of a provider's call, must be cloned before it is
       changed. */
    CMPIStatus (*addKey)(CMPIObjectPath *op, const char *name, const CMPIValue *value, const CMPIType type);
    /* Test both rc and the state before reading the key, and check its type before choosing a
       union member: integer keys may arrive as CMPI_sint64 even where the class declares a
       narrower type. */
    CMPIData (*getKey)(const CMPIObjectPath *op, const char *name, CMPIStatus *rc);
    CMPIData (*getKeyAt)(const CMPIObjectPath *op, CMPICount index, CMPIString **name, CMPIStatus *rc);
    CMPICount (*getKeyCount)(const CMPIObjectPath *op, CMPIStatus *rc);
    /* The first form copies the namespace alone and the second the host name as well; the class
       name and keys of the target stay as they are. */
    CMPIStatus (*setNameSpaceFromObjectPath)(CMPIObjectPath *op, const CMPIObjectPath *src);
    CMPIStatus (*setHostAndNameSpaceFromObjectPath)(CMPIObjectPath *op, const CMPIObjectPath *src);
    /* Qualifier access is an optional ability of the broker, announced by
       CMPI_MB_Supports_Qualifier in brokerCapabilities. */
    CMPIData (*getClassQualifier)(const CMPIObjectPath *op, const char *qName, CMPIStatus *rc);
    CMPIData (*getPropertyQualifier)(const CMPIObjectPath *op, const char *pName, const char *qName, CMPIStatus *rc);
    CMPIData (*getMethodQualifier)(const CMPIObjectPath *op, const char *methodName, const char *qName, CMPIStatus *rc);
    CMPIData (*getParameterQualifier)(const CMPIObjectPath *op, const char *mName, const char *pName, const char *qName,
                                      CMPIStatus *rc);
    CMPIString *(*toString)(const CMPIObjectPath *op, CMPIStatus *rc);
};

struct _CMPIArgsFT {
    int ftVersion;
    CMPIStatus (*release)(CMPIArgs *as);
    CMPIArgs *(*clone)(const CMPIArgs *as, CMPIStatus *rc);
    /* A provider's method fills its out list with this function; the names have to be those of the
       output parameters in the class definition. */
    CMPIStatus (*addArg)(const CMPIArgs *as, const char *name, const CMPIValue *value, const CMPIType type);
    CMPIData (*getArg)(const CMPIArgs *as, const char *name, CMPIStatus *rc);
    CMPIData (*getArgAt)(const CMPIArgs *as, CMPICount index, CMPIString **name, CMPIStatus *rc);
    CMPICount (*getArgCount)(const CMPIArgs *as, CMPIStatus *rc);
};

struct _CMPIStringFT {
    int ftVersion;
    CMPIStatus (*release)(CMPIString *st);
    CMPIString *(*clone)(const CMPIString *st, CMPIStatus *rc);
    /* The characters belong to the string object. Do not free or change them, and copy them if
       they must outlive the object. */
    const char *(*getCharPtr)(const CMPIString *st, CMPIStatus *rc);
};

struct _CMPIArrayFT {
    int ftVersion;
    CMPIStatus (*release)(CMPIArray *ar);
    CMPIArray *(*clone)(const CMPIArray *ar, CMPIStatus *rc);
    CMPICount (*getSize)(const CMPIArray *ar, CMPIStatus *rc);
    /* The result is the element type without the array bit, so for an array of strings it is
       CMPI_string. */
    CMPIType (*getSimpleType)(const CMPIArray *ar, CMPIStatus *rc);
    /* Indexes start at 0 and end at getSize minus 1. The state belongs to the single element, so
       an array can hold null elements among good ones. */
    CMPIData (*getElementAt)(const CMPIArray *ar, CMPICount index, CMPIStatus *rc);
    /* The type must match the one given to newArray, and the index must lie within the size fixed
       there, since setting an element does not extend the array. */
    CMPIStatus (*setElementAt)(CMPIArray *ar, CMPICount index, const CMPIValue *value, CMPIType type);
};

struct _CMPIDateTimeFT {
    int ftVersion;
    CMPIStatus (*release)(CMPIDateTime *dt);
    CMPIDateTime *(*clone)(const CMPIDateTime *dt, CMPIStatus *rc);
    /* The number alone does not say whether it is a point in time or a length, so ask isInterval
       first. The unit is microseconds, as in newDateTimeFromBinary. */
    CMPIUint64 (*getBinaryFormat)(const CMPIDateTime *dt, CMPIStatus *rc);
    CMPIString *(*getStringFormat)(const CMPIDateTime *dt, CMPIStatus *rc);
    CMPIBoolean (*isInterval)(const CMPIDateTime *dt, CMPIStatus *rc);
};

struct _CMPIEnumerationFT {
    int ftVersion;
    CMPIStatus (*release)(CMPIEnumeration *en);
    CMPIEnumeration *(*clone)(const CMPIEnumeration *en, CMPIStatus *rc);
    /* Reading moves the position on, although the enumeration is passed as const. Call hasNext
       before each call, and keep the returned data if it is needed again, since there is no way to
       step back. */
    CMPIData (*getNext)(const CMPIEnumeration *en, CMPIStatus *rc);
    CMPIBoolean (*hasNext)(const CMPIEnumeration *en, CMPIStatus *rc);
    CMPIArray *(*toArray)(const CMPIEnumeration *en, CMPIStatus *rc);
};

/* ---- Management interfaces (MIs) of a provider ---- */

typedef struct _CMPIInstanceMIFT CMPIInstanceMIFT;
typedef struct _CMPIMethodMIFT CMPIMethodMIFT;
typedef struct _CMPIAssociationMIFT CMPIAssociationMIFT;

/* The roles are reversed from here on: the provider fills in the record and its table, and the
   object manager calls through them. The handle is free for the provider's own state, which its
   functions reach through mi->hdl. Record and table must stay valid after the factory returns, so
   they are usually static. */
typedef struct _CMPIInstanceMI {
    const void *hdl;
    const CMPIInstanceMIFT *ft;
} CMPIInstanceMI;

typedef struct _CMPIMethodMI {
    const void *hdl;
    const CMPIMethodMIFT *ft;
} CMPIMethodMI;

typedef struct _CMPIAssociationMI {
    const void *hdl;
    const CMPIAssociationMIFT *ft;
} CMPIAssociationMI;

struct _CMPIInstanceMIFT {
    int ftVersion;
    /* Both versions are 4 bytes and share the first slot, which puts miName at slot 1 without
       padding. */
    int miVersion;
    const char *miName;
    /* This is called before the module is unloaded. A nonzero terminating means that the object
       manager itself is shutting down; otherwise the provider may answer CMPI_RC_DO_NOT_UNLOAD or
       CMPI_RC_NEVER_UNLOAD, for instance while one of its threads still runs. */
    CMPIStatus (*cleanup)(CMPIInstanceMI *mi, const CMPIContext *ctx, CMPIBoolean terminating);
    /* The op names the namespace and class asked for, not a particular instance. Paths go out
       through rslt->ft->returnObjectPath, and the returned status says only whether the request
       succeeded. */
    CMPIStatus (*enumerateInstanceNames)(CMPIInstanceMI *mi, const CMPIContext *ctx, const CMPIResult *rslt,
                                         const CMPIObjectPath *op);
    CMPIStatus (*enumerateInstances)(CMPIInstanceMI *mi, const CMPIContext *ctx, const CMPIResult *rslt,
                                     const CMPIObjectPath *op, const char **properties);
    /* Here op carries the keys of one instance. If none matches, return CMPI_RC_ERR_NOT_FOUND
       instead of an empty success. */
    CMPIStatus (*getInstance)(CMPIInstanceMI *mi, const CMPIContext *ctx, const CMPIResult *rslt,
                              const CMPIObjectPath *op, const char **properties);
    /* On success the path of the new instance is delivered through returnObjectPath, followed by
       returnDone. */
    CMPIStatus (*createInstance)(CMPIInstanceMI *mi, const CMPIContext *ctx, const CMPIResult *rslt,
                                 const CMPIObjectPath *op, const CMPIInstance *inst);
    CMPIStatus (*modifyInstance)(CMPIInstanceMI *mi, const CMPIContext *ctx, const CMPIResult *rslt,
                                 const CMPIObjectPath *op, const CMPIInstance *inst, const char **properties);
    CMPIStatus (*deleteInstance)(CMPIInstanceMI *mi, const CMPIContext *ctx, const CMPIResult *rslt,
                                 const CMPIObjectPath *op);
    /* A provider that does not handle queries answers CMPI_RC_ERR_NOT_SUPPORTED. */
    CMPIStatus (*execQuery)(CMPIInstanceMI *mi, const CMPIContext *ctx, const CMPIResult *rslt,
                            const CMPIObjectPath *op, const char *query, const char *lang);
};

struct _CMPIMethodMIFT {
    int ftVersion;
    int miVersion;
    const char *miName;
    CMPIStatus (*cleanup)(CMPIMethodMI *mi, const CMPIContext *ctx, CMPIBoolean terminating);
    /* All methods of a class arrive at this one function, which picks the action by comparing the
       method name and answers CMPI_RC_ERR_METHOD_NOT_FOUND for an unknown one. The return value
       goes to rslt through returnData and returnDone, and output parameters go into out through
       addArg. */
    CMPIStatus (*invokeMethod)(CMPIMethodMI *mi, const CMPIContext *ctx, const CMPIResult *rslt,
                               const CMPIObjectPath *op, const char *method, const CMPIArgs *in, CMPIArgs *out);
};

struct _CMPIAssociationMIFT {
    int ftVersion;
    /* As the version is const, the table has to be initialised where it is defined. */
    const CMPISint32 miVersion;
    const char *miName;
    CMPIStatus (*cleanup)(CMPIAssociationMI *mi, const CMPIContext *ctx, CMPIBoolean terminating);
    /* Here op is the path of the object at one end of the association. The filters may be NULL, so
       test them before comparing names. */
    CMPIStatus (*associators)(CMPIAssociationMI *mi, const CMPIContext *ctx, const CMPIResult *rslt,
                              const CMPIObjectPath *op, const char *asscClass, const char *resultClass,
                              const char *role, const char *resultRole, const char **properties);
    CMPIStatus (*associatorNames)(CMPIAssociationMI *mi, const CMPIContext *ctx, const CMPIResult *rslt,
                                  const CMPIObjectPath *op, const char *assocClass, const char *resultClass,
                                  const char *role, const char *resultRole);
    CMPIStatus (*references)(CMPIAssociationMI *mi, const CMPIContext *ctx, const CMPIResult *rslt,
                             const CMPIObjectPath *op, const char *resultClass, const char *role,
                             const char **properties);
    /* This differs from associatorNames in what it returns: paths of the association instances
       that link to op, not of the objects at their other ends. */
    CMPIStatus (*referenceNames)(CMPIAssociationMI *mi, const CMPIContext *ctx, const CMPIResult *rslt,
                                 const CMPIObjectPath *op, const char *resultClass, const char *role);
};

/* The factories an object manager looks up in a provider's module, by the
 * provider's name: <name>_Create_InstanceMI, <name>_Create_MethodMI,
 * <name>_Create_AssociationMI. */
typedef CMPIInstanceMI *(*CMPIInstanceMIFactory)(const CMPIBroker *mb, const CMPIContext *ctx, CMPIStatus *rc);
/* The object manager finds a factory by its plain symbol name, so a provider written in C++ must
   define it with C linkage. On failure it returns NULL and puts the reason in rc. */
typedef CMPIMethodMI *(*CMPIMethodMIFactory)(const CMPIBroker *mb, const CMPIContext *ctx, CMPIStatus *rc);
typedef CMPIAssociationMI *(*CMPIAssociationMIFactory)(const CMPIBroker *mb, const CMPIContext *ctx, CMPIStatus *rc);

#ifdef __cplusplus
}
#endif

/* ---- Layouts (level 200) ---- */

#define CMPI_FT_SLOT(table, slot, index) CMPI_LAYOUT_ASSERT(offsetof(table, slot) == (index)*8, #table " " #slot)

#ifdef CMPI_VER_200
/* Five pointers of 8 bytes make 40. The checks in this block count the level 200 members, so they
   would fail at level 100, where the broker record ends after 32 bytes. */
CMPI_LAYOUT_ASSERT(sizeof(CMPIBroker) == 40, "CMPI: broker");
CMPI_LAYOUT_ASSERT(offsetof(CMPIBroker, mft) == 32, "CMPI: broker memory table");
CMPI_LAYOUT_ASSERT(sizeof(CMPIBrokerFT) == 160, "CMPI: broker table");
CMPI_LAYOUT_ASSERT(offsetof(CMPIBrokerFT, brokerVersion) == 4, "CMPI: broker version");
/* The index counts 8-byte slots from 0, the version fields being slot 0. For example, invokeMethod
   is slot 17 and must lie at byte 136. Inserting a slot ahead of a checked one, or leaving one
   out, stops the build. */
CMPI_FT_SLOT(CMPIBrokerFT, brokerName, 1);
CMPI_FT_SLOT(CMPIBrokerFT, prepareAttachThread, 2);
CMPI_FT_SLOT(CMPIBrokerFT, detachThread, 4);
CMPI_FT_SLOT(CMPIBrokerFT, enumerateInstanceNames, 6);
CMPI_FT_SLOT(CMPIBrokerFT, enumerateInstances, 12);
CMPI_FT_SLOT(CMPIBrokerFT, invokeMethod, 17);
CMPI_FT_SLOT(CMPIBrokerFT, getProperty, 19);
/* The last slot has index 20, so the table has 21 slots of 8 bytes, or 168. A size check catches
   an added or lost slot, but exchanging two slots of the same size leaves it unchanged; the slot
   checks are there for the order. */
CMPI_LAYOUT_ASSERT(sizeof(CMPIBrokerEncFT) == 168, "CMPI: object factory table");
CMPI_FT_SLOT(CMPIBrokerEncFT, newInstance, 1);
CMPI_FT_SLOT(CMPIBrokerEncFT, newString, 4);
CMPI_FT_SLOT(CMPIBrokerEncFT, newDateTimeFromChars, 8);
CMPI_FT_SLOT(CMPIBrokerEncFT, classPathIsA, 10);
CMPI_FT_SLOT(CMPIBrokerEncFT, getMessage, 14);
CMPI_FT_SLOT(CMPIBrokerEncFT, trace, 16);
CMPI_FT_SLOT(CMPIBrokerEncFT, newCMPIError, 17);
CMPI_FT_SLOT(CMPIBrokerEncFT, getMessage2, 20);
CMPI_LAYOUT_ASSERT(sizeof(CMPIBrokerExtFT) == 168, "CMPI: extended table");
CMPI_FT_SLOT(CMPIBrokerExtFT, newThread, 2);
CMPI_FT_SLOT(CMPIBrokerExtFT, joinThread, 3);
CMPI_FT_SLOT(CMPIBrokerExtFT, threadSleep, 6);
CMPI_FT_SLOT(CMPIBrokerExtFT, newMutex, 12);
CMPI_FT_SLOT(CMPIBrokerExtFT, signalCondition, 20);
CMPI_LAYOUT_ASSERT(sizeof(CMPIBrokerMemFT) == 120, "CMPI: memory table");
CMPI_FT_SLOT(CMPIBrokerMemFT, mark, 1);
CMPI_FT_SLOT(CMPIBrokerMemFT, cmpiFree, 7);
CMPI_FT_SLOT(CMPIBrokerMemFT, freeSelectExp, 14);

/* The object records come from one macro, so checking a few of them covers the shape of the rest. */
CMPI_LAYOUT_ASSERT(sizeof(CMPIContext) == 16 && sizeof(CMPIInstance) == 16 && sizeof(CMPIObjectPath) == 16,
                   "CMPI: objects");
CMPI_LAYOUT_ASSERT(offsetof(CMPIObjectPath, ft) == 8, "CMPI: object table pointer");
/* Without setPropertyWithOrigin the table would be 80 bytes; the function sits in slot 10, the
   last one. */
CMPI_LAYOUT_ASSERT(sizeof(CMPIInstanceFT) == 88, "CMPI: instance table");
CMPI_FT_SLOT(CMPIInstanceFT, clone, 2);
CMPI_FT_SLOT(CMPIInstanceFT, setProperty, 6);
CMPI_FT_SLOT(CMPIInstanceFT, setPropertyFilter, 8);
CMPI_FT_SLOT(CMPIInstanceFT, setPropertyWithOrigin, 10);
CMPI_LAYOUT_ASSERT(sizeof(CMPIObjectPathFT) == 160, "CMPI: path table");
CMPI_FT_SLOT(CMPIObjectPathFT, getClassName, 8);
CMPI_FT_SLOT(CMPIObjectPathFT, getKey, 10);
CMPI_FT_SLOT(CMPIObjectPathFT, getKeyCount, 12);
CMPI_FT_SLOT(CMPIObjectPathFT, toString, 19);
/* Eight slots make 64 bytes, with returnError as the level 200 addition behind returnDone. */
CMPI_LAYOUT_ASSERT(sizeof(CMPIResultFT) == 64, "CMPI: result table");
CMPI_FT_SLOT(CMPIResultFT, returnDone, 6);
CMPI_FT_SLOT(CMPIResultFT, returnError, 7);
CMPI_LAYOUT_ASSERT(sizeof(CMPIArgsFT) == 56, "CMPI: args table");
CMPI_FT_SLOT(CMPIArgsFT, getArgCount, 6);
CMPI_LAYOUT_ASSERT(sizeof(CMPIArrayFT) == 56, "CMPI: array table");
CMPI_FT_SLOT(CMPIArrayFT, setElementAt, 6);
CMPI_LAYOUT_ASSERT(sizeof(CMPIStringFT) == 32, "CMPI: string table");
CMPI_FT_SLOT(CMPIStringFT, getCharPtr, 3);
CMPI_LAYOUT_ASSERT(sizeof(CMPIDateTimeFT) == 48, "CMPI: date-time table");
CMPI_FT_SLOT(CMPIDateTimeFT, isInterval, 5);
CMPI_LAYOUT_ASSERT(sizeof(CMPIContextFT) == 56, "CMPI: context table");
CMPI_FT_SLOT(CMPIContextFT, addEntry, 6);
CMPI_LAYOUT_ASSERT(sizeof(CMPIEnumerationFT) == 48, "CMPI: enumeration table");
CMPI_FT_SLOT(CMPIEnumerationFT, toArray, 5);
#endif

/* These checks stand outside the level condition because the provider's records and tables have
   the same members at both levels. */
CMPI_LAYOUT_ASSERT(sizeof(CMPIInstanceMI) == 16 && sizeof(CMPIMethodMI) == 16 && sizeof(CMPIAssociationMI) == 16,
                   "CMPI: MI records");
CMPI_LAYOUT_ASSERT(offsetof(CMPIInstanceMI, ft) == 8, "CMPI: MI table pointer");
CMPI_LAYOUT_ASSERT(sizeof(CMPIInstanceMIFT) == 80, "CMPI: instance MI table");
CMPI_LAYOUT_ASSERT(offsetof(CMPIInstanceMIFT, miVersion) == 4, "CMPI: instance MI version");
CMPI_FT_SLOT(CMPIInstanceMIFT, miName, 1);
CMPI_FT_SLOT(CMPIInstanceMIFT, cleanup, 2);
CMPI_FT_SLOT(CMPIInstanceMIFT, getInstance, 5);
CMPI_FT_SLOT(CMPIInstanceMIFT, execQuery, 9);
CMPI_LAYOUT_ASSERT(sizeof(CMPIMethodMIFT) == 32, "CMPI: method MI table");
CMPI_FT_SLOT(CMPIMethodMIFT, invokeMethod, 3);
/* Seven slots make 56 bytes: the two versions in slot 0, then the name, cleanup and the four
   association functions, of which referenceNames is the last at slot 6. */
CMPI_LAYOUT_ASSERT(sizeof(CMPIAssociationMIFT) == 56, "CMPI: association MI table");
CMPI_LAYOUT_ASSERT(offsetof(CMPIAssociationMIFT, miVersion) == 4, "CMPI: association MI version");
CMPI_FT_SLOT(CMPIAssociationMIFT, referenceNames, 6);

#endif
