/* CMPI convenience macros: status returns, calls through the objects' and
 * the broker's tables by their usual short names, and the stubs that make a
 * C provider's MI factories. Each call macro goes straight through its
 * table slot: a caller that may meet an object manager without a slot tests
 * the slot itself. */
#ifndef CMPI_CMPIMACS_H
#define CMPI_CMPIMACS_H

#include "cmpi/cmpift.h"

/* ---- Status ---- */

#define CMReturn(rc)                      \
    do {                                  \
        CMPIStatus stat__ = {(rc), NULL}; \
        return stat__;                    \
    } while (0)

/* Ends the enclosing function, so it fits only where a CMPIStatus is returned. The message is
   passed on as the pointer given; no string is made here. */
#define CMReturnWithString(rc, str)        \
    do {                                   \
        CMPIStatus stat__ = {(rc), (str)}; \
        return stat__;                     \
    } while (0)

/* Makes the message with the broker's newString before returning. The status of that call is not
   asked for (NULL), so if no string comes back the caller still gets rc, with whatever pointer
   newString returned as msg. b is evaluated twice, so pass a plain variable. */
#define CMReturnWithChars(b, rc, chars)                       \
    do {                                                      \
        CMPIStatus stat__ = {(rc), NULL};                     \
        stat__.msg = (b)->eft->newString((b), (chars), NULL); \
        return stat__;                                        \
    } while (0)

/* A NULL st is skipped, so a function can pass on its optional status pointer untested. The
   parameter is called rcp because one called rc would also be substituted in the member name ->rc.
   msg is cleared too, so that no message of an earlier status stays beside the new code. st is
   evaluated more than once. */
#define CMSetStatus(st, rcp)  \
    do {                      \
        if (st) {             \
            (st)->rc = (rcp); \
            (st)->msg = NULL; \
        }                     \
    } while (0)

#define CMSetStatusWithString(st, rcp, string) \
    do {                                       \
        if (st) {                              \
            (st)->rc = (rcp);                  \
            (st)->msg = (string);              \
        }                                      \
    } while (0)

/* The string is made only when st is non-null; with a NULL st neither rcp nor chars is evaluated
   and the broker is not called. */
#define CMSetStatusWithChars(mb, st, rcp, chars)                   \
    do {                                                           \
        if (st) {                                                  \
            (st)->rc = (rcp);                                      \
            (st)->msg = (mb)->eft->newString((mb), (chars), NULL); \
        }                                                          \
    } while (0)

/* ---- Tests of objects and data ---- */

#define CMIsNullObject(o) ((o) == NULL || *((void **)(o)) == NULL)
/* Takes the data item itself, not a pointer to it. The whole state is compared, not one bit of it,
   so a state that combined this flag with another would not match; CMIsKeyValue works the same
   way. */
#define CMIsNullValue(v) ((v).state == CMPI_nullValue)
#define CMIsKeyValue(v) ((v).state == CMPI_keyValue)
/* Yields the masked bit, not 1: use it as a truth value and don't compare it with 1. */
#define CMIsArray(v) ((v).type & CMPI_ARRAY)

/* ---- Every object ---- */

#define CMClone(o, rc) ((o)->ft->clone((o), (rc)))
/* The counterpart of CMClone: whoever holds a clone releases it, and must not use the pointer
   afterwards. o is evaluated twice, so an argument with side effects, such as a call that returns
   a clone, would run twice. */
#define CMRelease(o) ((o)->ft->release((o)))

/* ---- Object factories and type services ---- */

#define CMNewInstance(b, c, rc) ((b)->eft->newInstance((b), (c), (rc)))
/* The namespace comes before the class name. Both are strings, so the compiler does not notice
   when they are swapped. */
#define CMNewObjectPath(b, n, c, rc) ((b)->eft->newObjectPath((b), (n), (c), (rc)))
#define CMNewString(b, s, rc) ((b)->eft->newString((b), (s), (rc)))
#define CMNewArgs(b, rc) ((b)->eft->newArgs((b), (rc)))
#define CMNewArray(b, c, t, rc) ((b)->eft->newArray((b), (c), (t), (rc)))
#define CMNewDateTime(b, rc) ((b)->eft->newDateTime((b), (rc)))
/* d is the time as a binary number of microseconds; i says whether it is an interval or a point in
   time. */
#define CMNewDateTimeFromBinary(b, d, i, rc) ((b)->eft->newDateTimeFromBinary((b), (d), (i), (rc)))
#define CMNewDateTimeFromChars(b, d, rc) ((b)->eft->newDateTimeFromChars((b), (d), (rc)))
#define CMNewSelectExp(b, q, l, p, rc) ((b)->eft->newSelectExp((b), (q), (l), (p), (rc)))
#define CMClassPathIsA(b, p, pn, rc) ((b)->eft->classPathIsA((b), (p), (pn), (rc)))
/* The cast to void * lets an object of whatever kind through, here and in the two macros below, so
   the compiler no longer checks that o is a CMPI object at all. */
#define CDToString(b, o, rc) ((b)->eft->toString((b), (void *)(o), (rc)))
#define CDIsOfType(b, o, t, rc) ((b)->eft->isOfType((b), (void *)(o), (t), (rc)))
#define CDGetType(b, o, rc) ((b)->eft->getType((b), (void *)(o), (rc)))
/* The variable part starts with the number of message arguments, as the CMFmtArgs macros write it.
   With nothing to insert pass CMFmtArgs0(), whose 0 tells the slot to read no further. */
#define CMGetMessage(b, id, def, rc, ...) ((b)->eft->getMessage((b), (id), (def), (rc), __VA_ARGS__))
#define CMLogMessage(b, severity, id, text, string) ((b)->eft->logMessage((b), (severity), (id), (text), (string)))
#define CMTraceMessage(b, level, component, text, string) ((b)->eft->trace((b), (level), (component), (text), (string)))
#ifdef CMPI_VER_200
/* The slots used in this block can be NULL in a broker even when the headers declare them: the
   test broker leaves all four empty by default. Test the slot before the call, or the program
   jumps through a null pointer. */
#define CMNewCMPIError(b, owner, msgID, msg, sev, pc, cimStatusCode, rc) \
    ((b)->eft->newCMPIError((b), (owner), (msgID), (msg), (sev), (pc), (cimStatusCode), (rc)))
#define CMOpenMessageFile(b, mf, mfh) ((b)->eft->openMessageFile((b), (mf), (mfh)))
#define CMCloseMessageFile(b, mfh) ((b)->eft->closeMessageFile((b), (mfh)))
#define CMGetMessage2(b, id, mfh, def, rc, ...) ((b)->eft->getMessage2((b), (id), (mfh), (def), (rc), __VA_ARGS__))
#endif

/* Arguments of the variadic getMessage: a type code, then its value. */
#define CMFmtArgs0() 0
/* Each v is itself a CMFmt macro that expands to two arguments. CMFmtArgs2(CMFmtChars("a"),
   CMFmtSint(3)) becomes 2, CMPI_chars, ((char *)"a"), CMPI_sint32, ((long int)3): the count is of
   pairs, not of the arguments that follow. */
#define CMFmtArgs1(v1) 1, v1
#define CMFmtArgs2(v1, v2) 2, v1, v2
/* The casts fix the width that is really passed, since a variadic call converts nothing to a
   declared type. The code says sint32 but a long is passed, 8 bytes under LP64, so the reader has
   to fetch a long. Changing a cast breaks the agreement with the slot. */
#define CMFmtSint(v) CMPI_sint32, ((long int)v)
#define CMFmtUint(v) CMPI_uint32, ((unsigned long int)v)
#define CMFmtSint64(v) CMPI_sint64, ((long long int)v)
#define CMFmtUint64(v) CMPI_uint64, ((unsigned long long int)v)
#define CMFmtReal(v) CMPI_real64, ((double)v)
#define CMFmtBoolean(v) CMPI_boolean, ((int)v)
#define CMFmtChars(v) CMPI_chars, ((char *)v)
#define CMFmtString(v) CMPI_string, ((CMPIString *)v)

/* ---- Instances ---- */

#define CMGetProperty(i, n, rc) ((i)->ft->getProperty((i), (n), (rc)))
#define CMGetPropertyAt(i, num, s, rc) ((i)->ft->getPropertyAt((i), (num), (s), (rc)))
/* v is the address of the value, except for CMPI_chars, where it is the char pointer itself. The
   cast silences type checks, so t must fit the variable: with a CMPIUint32 n, pass &n and
   CMPI_uint32; CMPI_uint64 would have 8 bytes read from a variable of 4. The other macros that
   cast to CMPIValue * follow the same rule. */
#define CMSetProperty(i, n, v, t) ((i)->ft->setProperty((i), (n), (CMPIValue *)(v), (t)))
#define CMGetPropertyCount(i, rc) ((i)->ft->getPropertyCount((i), (rc)))
#define CMGetObjectPath(i, rc) ((i)->ft->getObjectPath((i), (rc)))
#define CMSetObjectPath(i, op) ((i)->ft->setObjectPath((i), (op)))
/* Both pl and k are arrays of names that end with a NULL entry. */
#define CMSetPropertyFilter(i, pl, k) ((i)->ft->setPropertyFilter((i), (pl), (k)))
#ifdef CMPI_VER_200
#define CMSetPropertyWithOrigin(i, n, v, t, o) ((i)->ft->setPropertyWithOrigin((i), (n), (CMPIValue *)(v), (t), (o)))
#endif

/* ---- Object paths ---- */

#define CMSetHostname(p, n) ((p)->ft->setHostname((p), (n)))
#define CMGetHostname(p, rc) ((p)->ft->getHostname((p), (rc)))
#define CMSetNameSpace(p, n) ((p)->ft->setNameSpace((p), (n)))
#define CMGetNameSpace(p, rc) ((p)->ft->getNameSpace((p), (rc)))
#define CMSetClassName(p, n) ((p)->ft->setClassName((p), (n)))
#define CMGetClassName(p, rc) ((p)->ft->getClassName((p), (rc)))
#define CMAddKey(p, n, v, t) ((p)->ft->addKey((p), (n), (CMPIValue *)(v), (t)))
#define CMGetKey(p, n, rc) ((p)->ft->getKey((p), (n), (rc)))
/* n is an output: it receives the name of the key at position i, counted from 0. CMGetArgAt and
   CMGetContextEntryAt work alike. */
#define CMGetKeyAt(p, i, n, rc) ((p)->ft->getKeyAt((p), (i), (n), (rc)))
#define CMGetKeyCount(p, rc) ((p)->ft->getKeyCount((p), (rc)))
/* Copies from s into p; the path changed is the first argument. */
#define CMSetNameSpaceFromObjectPath(p, s) ((p)->ft->setNameSpaceFromObjectPath((p), (s)))
#define CMSetHostAndNameSpaceFromObjectPath(p, s) ((p)->ft->setHostAndNameSpaceFromObjectPath((p), (s)))
#define CMGetClassQualifier(op, qName, rc) ((op)->ft->getClassQualifier((op), (qName), (rc)))
#define CMGetPropertyQualifier(op, pName, qName, rc) ((op)->ft->getPropertyQualifier((op), (pName), (qName), (rc)))
#define CMGetMethodQualifier(op, methodName, qName, rc) \
    ((op)->ft->getMethodQualifier((op), (methodName), (qName), (rc)))
#define CMGetParameterQualifier(op, mName, pName, qName, rc) \
    ((op)->ft->getParameterQualifier((op), (mName), (pName), (qName), (rc)))
#define CMObjectPathToString(p, rc) ((p)->ft->toString((p), (rc)))

/* ---- Arguments ---- */

#define CMAddArg(a, n, v, t) ((a)->ft->addArg((a), (n), (CMPIValue *)(v), (t)))
#define CMGetArg(a, n, rc) ((a)->ft->getArg((a), (n), (rc)))
#define CMGetArgAt(a, p, n, rc) ((a)->ft->getArgAt((a), (p), (n), (rc)))
#define CMGetArgCount(a, rc) ((a)->ft->getArgCount((a), (rc)))

/* ---- Strings, arrays, date-times ---- */

#define CMGetCharPtr(s) ((char *)(s)->hdl)
/* Asks the string's own table, where CMGetCharPtr reads hdl directly and so relies on hdl being
   the characters themselves. */
#define CMGetCharsPtr(st, rc) ((st)->ft->getCharPtr((st), (rc)))
#define CMGetArrayCount(a, rc) ((a)->ft->getSize((a), (rc)))
#define CMGetArrayType(a, rc) ((a)->ft->getSimpleType((a), (rc)))
#define CMGetArrayElementAt(a, n, rc) ((a)->ft->getElementAt((a), (n), (rc)))
#define CMSetArrayElementAt(a, n, v, t) ((a)->ft->setElementAt((a), (n), (CMPIValue *)(v), (t)))
#define CMGetStringFormat(d, rc) ((d)->ft->getStringFormat((d), (rc)))
#define CMGetBinaryFormat(d, rc) ((d)->ft->getBinaryFormat((d), (rc)))
#define CMIsInterval(d, rc) ((d)->ft->isInterval((d), (rc)))

/* ---- Contexts ---- */

#define CMGetContextEntry(c, n, rc) ((c)->ft->getEntry((c), (n), (rc)))
#define CMGetContextEntryAt(c, p, n, rc) ((c)->ft->getEntryAt((c), (p), (n), (rc)))
#define CMGetContextEntryCount(c, rc) ((c)->ft->getEntryCount((c), (rc)))
#define CMAddContextEntry(c, n, v, t) ((c)->ft->addEntry((c), (n), (CMPIValue *)(v), (t)))

/* ---- Enumerations ---- */

#define CMGetNext(n, rc) ((n)->ft->getNext((n), (rc)))
/* Ask this before each CMGetNext, which moves the enumeration on by one element. */
#define CMHasNext(n, rc) ((n)->ft->hasNext((n), (rc)))
#define CMToArray(n, rc) ((n)->ft->toArray((n), (rc)))

/* ---- Results ---- */

#define CMReturnData(r, v, t) ((r)->ft->returnData((r), (CMPIValue *)(v), (t)))
#define CMReturnInstance(r, i) ((r)->ft->returnInstance((r), (i)))
#define CMReturnObjectPath(r, o) ((r)->ft->returnObjectPath((r), (o)))
/* Call it once, after the last item returned. The test broker counts both a second call and the
   items that come after the first one. */
#define CMReturnDone(r) ((r)->ft->returnDone((r)))
#ifdef CMPI_VER_200
#define CMReturnError(r, e) ((r)->ft->returnError((r), (e)))
#endif

/* ---- Up-calls and threads ---- */

#define CBGetBrokerCapabilites(b) ((b)->bft->brokerCapabilities)
/* Reads a field and calls nothing. The value may be 0, as in the test broker's default mode, so a
   low version does not show which slots are set. */
#define CBBrokerVersion(b) ((b)->bft->brokerVersion)
#define CBBrokerName(b) ((b)->bft->brokerName)
/* Call this in the thread that already has a context. The new thread hands the context it returns
   to CBAttachThread before its first up-call and to CBDetachThread before it ends. A broker may
   leave all three slots NULL. */
#define CBPrepareAttachThread(b, c) ((b)->bft->prepareAttachThread((b), (c)))
#define CBAttachThread(b, c) ((b)->bft->attachThread((b), (c)))
#define CBDetachThread(b, c) ((b)->bft->detachThread((b), (c)))
#define CBDeliverIndication(b, c, n, i) ((b)->bft->deliverIndication((b), (c), (n), (i)))
#define CBEnumInstanceNames(b, c, p, rc) ((b)->bft->enumerateInstanceNames((b), (c), (p), (rc)))
#define CBEnumInstances(b, c, p, pr, rc) ((b)->bft->enumerateInstances((b), (c), (p), (pr), (rc)))
#define CBGetInstance(b, c, p, pr, rc) ((b)->bft->getInstance((b), (c), (p), (pr), (rc)))
#define CBCreateInstance(b, c, p, i, rc) ((b)->bft->createInstance((b), (c), (p), (i), (rc)))
/* Has no rc argument, unlike CBCreateInstance: the slot's return value is the status. The same
   goes for CBDeleteInstance and CBSetProperty. */
#define CBModifyInstance(b, c, p, i, pr) ((b)->bft->modifyInstance((b), (c), (p), (i), (pr)))
#define CBSetInstance CBModifyInstance
#define CBDeleteInstance(b, c, p) ((b)->bft->deleteInstance((b), (c), (p)))
#define CBExecQuery(b, c, p, x, y, rc) ((b)->bft->execQuery((b), (c), (p), (x), (y), (rc)))
#define CBAssociators(b, c, p, acl, rcl, r, rr, pr, rc) \
    ((b)->bft->associators((b), (c), (p), (acl), (rcl), (r), (rr), (pr), (rc)))
#define CBAssociatorNames(b, c, p, acl, rcl, r, rr, rc) \
    ((b)->bft->associatorNames((b), (c), (p), (acl), (rcl), (r), (rr), (rc)))
#define CBReferences(b, c, p, acl, r, pr, rc) ((b)->bft->references((b), (c), (p), (acl), (r), (pr), (rc)))
#define CBReferenceNames(b, c, p, acl, r, rc) ((b)->bft->referenceNames((b), (c), (p), (acl), (r), (rc)))
#define CBInvokeMethod(b, c, p, m, ai, ao, rc) ((b)->bft->invokeMethod((b), (c), (p), (m), (ai), (ao), (rc)))
#define CBSetProperty(b, c, p, n, v, t) ((b)->bft->setProperty((b), (c), (p), (n), (CMPIValue *)(v), (t)))
#define CBGetProperty(b, c, p, n, rc) ((b)->bft->getProperty((b), (c), (p), (n), (rc)))

/* ---- MI factories of a C provider ----
 * With functions <pfx>Cleanup, <pfx>EnumInstanceNames, ... (the MI's
 * slots), CMInstanceMIStub(pfx, pn, broker, hook) defines
 * <pn>_Create_InstanceMI, which keeps the broker in `broker`, runs `hook`
 * (CMNoHook for nothing) and returns the MI, named "instance<pn>". */

#define CMNoHook
#define CMNoHookCallback

/* Kind and pn are pasted into names: Instance and Foo give Foo_Create_InstanceMI, which returns a
   CMPIInstanceMI pointer. The record is static, so it outlives the call and a repeated call
   returns the same one. broker must name an assignable variable. It is set, and rc made OK, before
   hook runs, so the hook can use the broker and can overwrite the status; it must test rc for NULL
   first. */
#define CM_MI_FACTORY_(Kind, mift, pn, broker, hook)                                                     \
    CMPI_EXTERN_C CMPI##Kind##MI *pn##_Create_##Kind##MI(const CMPIBroker *brkr, const CMPIContext *ctx, \
                                                         CMPIStatus *rc) {                               \
        static CMPI##Kind##MI mi = {NULL, &mift};                                                        \
        (void)ctx;                                                                                       \
        broker = brkr;                                                                                   \
        if (rc) {                                                                                        \
            rc->rc = CMPI_RC_OK;                                                                         \
            rc->msg = NULL;                                                                              \
        }                                                                                                \
        hook;                                                                                            \
        return &mi;                                                                                      \
    }

/* The table is filled by position, so the order must match the fields of CMPIInstanceMIFT. The pfx
   functions must be declared above the stub. The table's name is fixed, so a source file can hold
   one stub of this kind. */
#define CMInstanceMIStub(pfx, pn, broker, hook)                                                             \
    static CMPIInstanceMIFT instMIFT__ = {CMPICurrentVersion,  CMPICurrentVersion,     "instance" #pn,      \
                                          pfx##Cleanup,        pfx##EnumInstanceNames, pfx##EnumInstances,  \
                                          pfx##GetInstance,    pfx##CreateInstance,    pfx##ModifyInstance, \
                                          pfx##DeleteInstance, pfx##ExecQuery};                             \
    CM_MI_FACTORY_(Instance, instMIFT__, pn, broker, hook)

/* The cleanup is <pfx>MethodCleanup, not <pfx>Cleanup, so one prefix can serve the instance,
   method and association stubs in the same file. Their tables have different names too. */
#define CMMethodMIStub(pfx, pn, broker, hook)                                                                     \
    static CMPIMethodMIFT methMIFT__ = {CMPICurrentVersion, CMPICurrentVersion, "method" #pn, pfx##MethodCleanup, \
                                        pfx##InvokeMethod};                                                       \
    CM_MI_FACTORY_(Method, methMIFT__, pn, broker, hook)

#define CMAssociationMIStub(pfx, pn, broker, hook)                                                               \
    static CMPIAssociationMIFT assocMIFT__ = {CMPICurrentVersion,      CMPICurrentVersion, "association" #pn,    \
                                              pfx##AssociationCleanup, pfx##Associators,   pfx##AssociatorNames, \
                                              pfx##References,         pfx##ReferenceNames};                     \
    CM_MI_FACTORY_(Association, assocMIFT__, pn, broker, hook)

#endif
