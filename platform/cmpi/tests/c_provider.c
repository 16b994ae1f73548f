/* A provider written in C to the standard's instance and method interfaces,
 * with the standard's macros only: it serves CTest_Element and, while it
 * does, calls into every table the broker offers (the broker's services,
 * factories and memory, and every kind of object). */
#include <cmpidt.h>
#include <cmpift.h>
#include <cmpimacs.h>

#include <string.h>

/* Set by the factories that the stub macros at the end generate. Every call that needs the broker
   goes through this pointer, so none of the functions below that use it can run before a factory
   has. */
static const CMPIBroker *broker;

/* The list ends with NULL because CMSetPropertyFilter receives no count. It names the keys that
   stay in an instance even when the caller's property list omits them. */
static const char *key_names[] = {"Name", NULL};

/* The path of the one element, in the request's namespace. */
static CMPIObjectPath *element_path(const CMPIObjectPath *request, CMPIStatus *rc) {
    CMPIString *ns = CMGetNameSpace(request, rc);
    CMPIObjectPath *path = CMNewObjectPath(broker, CMGetCharsPtr(ns, NULL), "CTest_Element", rc);
    /* For CMPI_chars the character pointer itself is passed as the value; the other types used in
       this file pass the address of a variable. */
    CMAddKey(path, "Name", "one", CMPI_chars);
    return path;
}

/* Builds the whole element afresh for each request. The property filter goes on before the first
   CMSetProperty, because it acts on the sets that follow it: with the list {"Count"} the result
   holds Count and the key Name, and the other seven sets have no effect. */
static CMPIInstance *element(const CMPIObjectPath *request, const char **properties, CMPIStatus *rc) {
    CMPIObjectPath *path = element_path(request, rc);
    CMPIInstance *inst = CMNewInstance(broker, path, rc);
    CMPIArray *labels = CMNewArray(broker, 2, CMPI_string, rc);
    CMPIString *second = CMNewString(broker, "b", rc);
    CMPIDateTime *stamp = CMNewDateTimeFromChars(broker, "20240229120000.000001+060", rc);
    CMPIObjectPath *parent =
        CMNewObjectPath(broker, CMGetCharsPtr(CMGetNameSpace(request, NULL), NULL), "CTest_Base", rc);
    /* The property macros take untyped addresses, so each variable's C type has to match the CMPI
       type named in its CMSetProperty call. A narrower variable would make the broker read past
       it. */
    CMPIUint32 count = 7;
    CMPIBoolean flag = 1;
    CMPISint64 offset = -5;
    CMPIReal64 ratio = 0.25;
    CMPIChar16 letter = 'x';

    if (properties != NULL) CMSetPropertyFilter(inst, properties, key_names);
    CMSetArrayElementAt(labels, 0, "a", CMPI_chars);
    /* Both elements end up as strings, although the first is given as characters and the second as
       the address of a CMPIString pointer. */
    CMSetArrayElementAt(labels, 1, &second, CMPI_string);
    CMAddKey(parent, "Name", "root", CMPI_chars);
    CMSetProperty(inst, "Name", "one", CMPI_chars);
    CMSetProperty(inst, "Count", &count, CMPI_uint32);
    CMSetProperty(inst, "Labels", &labels, CMPI_stringA);
    CMSetProperty(inst, "Stamp", &stamp, CMPI_dateTime);
    CMSetProperty(inst, "Flag", &flag, CMPI_boolean);
    CMSetProperty(inst, "Offset", &offset, CMPI_sint64);
    /* This goes through the instance table's setPropertyWithOrigin slot, which a broker may leave
       null. The provider therefore needs a broker that fills it. */
    CMSetPropertyWithOrigin(inst, "Ratio", &ratio, CMPI_real64, "CTest_Element");
    CMSetProperty(inst, "Letter", &letter, CMPI_char16);
    CMSetProperty(inst, "Parent", &parent, CMPI_ref);
    return inst;
}

/* There is nothing to free, as each request builds its own objects. Answering OK consents to being
   unloaded. */
static CMPIStatus CTestCleanup(CMPIInstanceMI *mi, const CMPIContext *ctx, CMPIBoolean terminating) {
    (void)mi;
    (void)ctx;
    (void)terminating;
    CMReturn(CMPI_RC_OK);
}

static CMPIStatus CTestEnumInstanceNames(CMPIInstanceMI *mi, const CMPIContext *ctx, const CMPIResult *rslt,
                                         const CMPIObjectPath *op) {
    CMPIStatus rc = {CMPI_RC_OK, NULL};
    (void)mi;
    (void)ctx;
    /* CTest_Element passes this test because it derives from CTest_Base. A class outside that tree
       is refused before anything is returned. */
    if (!CMClassPathIsA(broker, op, "CTest_Base", &rc))
        CMReturnWithChars(broker, CMPI_RC_ERR_INVALID_CLASS, "not a base");
    CMReturnObjectPath(rslt, element_path(op, &rc));
    CMReturnDone(rslt);
    return rc;
}

/* Returns the one instance without the class test that the enumeration of names makes; the
   property list is applied in element(). */
static CMPIStatus CTestEnumInstances(CMPIInstanceMI *mi, const CMPIContext *ctx, const CMPIResult *rslt,
                                     const CMPIObjectPath *op, const char **properties) {
    CMPIStatus rc = {CMPI_RC_OK, NULL};
    (void)mi;
    (void)ctx;
    CMReturnInstance(rslt, element(op, properties, &rc));
    CMReturnDone(rslt);
    return rc;
}

static CMPIStatus CTestGetInstance(CMPIInstanceMI *mi, const CMPIContext *ctx, const CMPIResult *rslt,
                                   const CMPIObjectPath *op, const char **properties) {
    CMPIStatus rc = {CMPI_RC_OK, NULL};
    CMPIData key = CMGetKey(op, "Name", &rc);
    (void)mi;
    (void)ctx;
    /* A path without a Name key ends here with the status CMGetKey gave. */
    if (rc.rc != CMPI_RC_OK) return rc;
    /* The type is tested before strcmp, since value.string holds a string object only when the
       type says so. A string key other than "one" comes back as the message: asking for "two"
       answers NOT_FOUND with the text "two". */
    if (key.type != CMPI_string || strcmp(CMGetCharPtr(key.value.string), "one") != 0)
        CMReturnWithString(CMPI_RC_ERR_NOT_FOUND, CMClone(key.value.string, NULL));
    CMReturnInstance(rslt, element(op, properties, &rc));
    CMReturnDone(rslt);
    return rc;
}

/* Answers the path of the given instance, after reading each property. */
static CMPIStatus CTestCreateInstance(CMPIInstanceMI *mi, const CMPIContext *ctx, const CMPIResult *rslt,
                                      const CMPIObjectPath *op, const CMPIInstance *inst) {
    CMPIStatus rc = {CMPI_RC_OK, NULL};
    CMPICount i, n = CMGetPropertyCount(inst, &rc);
    (void)mi;
    (void)ctx;
    (void)op;
    for (i = 0; i < n; ++i) {
        /* Reset on each round, so that a call which leaves the name unset is noticed instead of
           passing with the name of the property before it. */
        CMPIString *name = NULL;
        CMGetPropertyAt(inst, i, &name, &rc);
        if (rc.rc != CMPI_RC_OK || name == NULL) return rc;
    }
    /* The path comes from the instance and not from op. An instance whose Name property is "new"
       is answered with a path whose key Name is "new". */
    CMReturnObjectPath(rslt, CMGetObjectPath(inst, &rc));
    CMReturnDone(rslt);
    return rc;
}

/* Stores nothing: it closes the empty result and answers OK for whatever instance it is given. */
static CMPIStatus CTestModifyInstance(CMPIInstanceMI *mi, const CMPIContext *ctx, const CMPIResult *rslt,
                                      const CMPIObjectPath *op, const CMPIInstance *inst, const char **properties) {
    (void)mi;
    (void)ctx;
    (void)op;
    (void)inst;
    (void)properties;
    CMReturnDone(rslt);
    CMReturn(CMPI_RC_OK);
}

static CMPIStatus CTestDeleteInstance(CMPIInstanceMI *mi, const CMPIContext *ctx, const CMPIResult *rslt,
                                      const CMPIObjectPath *op) {
    (void)mi;
    (void)ctx;
    (void)rslt;
    (void)op;
    /* The refusal carries a message as well as a code, so a caller can check that both arrive.
       CTestExecQuery below gives the bare code. */
    CMReturnWithChars(broker, CMPI_RC_ERR_NOT_SUPPORTED, "kept");
}

static CMPIStatus CTestExecQuery(CMPIInstanceMI *mi, const CMPIContext *ctx, const CMPIResult *rslt,
                                 const CMPIObjectPath *op, const char *query, const char *lang) {
    (void)mi;
    (void)ctx;
    (void)rslt;
    (void)op;
    (void)query;
    (void)lang;
    CMReturn(CMPI_RC_ERR_NOT_SUPPORTED);
}

/* The method interface has a cleanup of its own because each interface is asked separately whether
   the provider may be unloaded. */
static CMPIStatus CTestMethodCleanup(CMPIMethodMI *mi, const CMPIContext *ctx, CMPIBoolean terminating) {
    (void)mi;
    (void)ctx;
    (void)terminating;
    CMReturn(CMPI_RC_OK);
}

/* Echo: Reply is the Text, the context's namespace, the count of Values and
 * the message of the broker joined; When is now; Found the elements an
 * up-call enumerates. Returns the sum of Values. It uses the thread
 * attachment, the managed memory and the type services on the way. */
static CMPIStatus CTestInvokeMethod(CMPIMethodMI *mi, const CMPIContext *ctx, const CMPIResult *rslt,
                                    const CMPIObjectPath *op, const char *method, const CMPIArgs *in, CMPIArgs *out) {
    CMPIStatus rc = {CMPI_RC_OK, NULL};
    CMPIData text, values, ns, entry;
    CMPIUint32 sum = 0, found = 0;
    CMPICount i;
    CMPIGcStat *mark;
    char *reply;
    CMPIString *message, *entry_name = NULL, *type;
    CMPIContext *attached;
    CMPIEnumeration *names;
    CMPIDateTime *when;
    CMPIUint64 micros;
    CMPIBoolean interval;
    CMPIUint32 marker = 1;
    (void)mi;

    /* strcmp distinguishes case, so "echo" is answered as an unknown method. */
    if (strcmp(method, "Echo") != 0) CMReturn(CMPI_RC_ERR_METHOD_NOT_FOUND);
    /* The count is checked before the names, which also refuses a call that has both arguments and
       a third. */
    if (CMGetArgCount(in, &rc) != 2) CMReturnWithChars(broker, CMPI_RC_ERR_INVALID_PARAMETER, "two arguments");
    text = CMGetArg(in, "Text", &rc);
    if (rc.rc != CMPI_RC_OK || text.type != CMPI_string) CMReturnWithChars(broker, CMPI_RC_ERR_TYPE_MISMATCH, "Text");
    values = CMGetArg(in, "Values", &rc);
    if (rc.rc != CMPI_RC_OK || values.type != CMPI_uint16A)
        CMReturnWithChars(broker, CMPI_RC_ERR_TYPE_MISMATCH, "Values");
    /* Reading value.uint16 relies on the CMPI_uint16A test above. The sum is 32 bits wide, so it
       can pass 65535: 1, 2 and 3 give 6. */
    for (i = 0; i < CMGetArrayCount(values.value.array, NULL); ++i)
        sum += CMGetArrayElementAt(values.value.array, i, NULL).value.uint16;
    /* The array reports the type of its elements, CMPI_uint16, whereas the argument that holds it
       has the array type CMPI_uint16A. */
    if (CMGetArrayType(values.value.array, NULL) != CMPI_uint16) CMReturn(CMPI_RC_ERR_TYPE_MISMATCH);

    ns = CMGetContextEntry(ctx, CMPIInitNameSpace, &rc);
    entry = CMGetContextEntryAt(ctx, 0, &entry_name, &rc);
    /* The entries are counted before the marker is added below, so the three required ones must
       come from the broker. */
    if (entry.type != CMPI_string || CMGetContextEntryCount(ctx, NULL) < 3) CMReturn(CMPI_RC_ERR_FAILED);
    CMAddContextEntry(ctx, "CTestMarker", &marker, CMPI_uint32);

    /* Attachment has a fixed order: prepare a context from the current one, attach with it, make
       the up-call with that same context, and detach after its last use. */
    attached = CBPrepareAttachThread(broker, ctx);
    CBAttachThread(broker, attached);
    names = CBEnumInstanceNames(broker, attached, op, &rc);
    /* The up-call may fail and give no enumeration, in which case found stays 0. */
    while (names != NULL && CMHasNext(names, NULL)) {
        CMPIData next = CMGetNext(names, NULL);
        if (next.type == CMPI_ref) ++found;
    }
    if (names != NULL) CMToArray(names, NULL);
    CBDetachThread(broker, attached);

    /* Objects made between mark and release belong to that span. The message is one of them, so it
       is added to out before the release and not touched afterwards. */
    mark = broker->mft->mark(broker, &rc);
    reply = broker->mft->cmpiStrDup(broker, CMGetCharPtr(text.value.string));
    /* The count 3 has to equal the number of CMFmt arguments, which fill $0, $1 and $2 in order.
       The copied text is freed only once the message has been built from it. */
    message =
        CMGetMessage(broker, "CTest.Reply", "$0 in $1 with $2", &rc, 3, CMFmtChars(reply),
                     CMFmtChars(CMGetCharPtr(ns.value.string)), CMFmtUint(CMGetArrayCount(values.value.array, NULL)));
    broker->mft->cmpiFree(broker, reply);
    CMAddArg(out, "Reply", &message, CMPI_string);
    broker->mft->release(broker, mark);

    when = CMNewDateTime(broker, &rc);
    micros = CMGetBinaryFormat(when, NULL);
    interval = CMIsInterval(when, NULL);
    /* The current time can be neither zero nor an interval, and it must have a text form. */
    if (micros == 0 || interval || CMGetStringFormat(when, NULL) == NULL) CMReturn(CMPI_RC_ERR_FAILED);
    CMAddArg(out, "When", &when, CMPI_dateTime);
    CMAddArg(out, "Found", &found, CMPI_uint32);

    type = CDGetType(broker, op, NULL);
    if (!CDIsOfType(broker, op, "CMPIObjectPath", NULL) || strcmp(CMGetCharPtr(type), "CMPIObjectPath") != 0 ||
        CDToString(broker, op, NULL) == NULL || CMObjectPathToString(op, NULL) == NULL)
        CMReturn(CMPI_RC_ERR_FAILED);
    /* Only the clone is released, because op belongs to the caller. */
    CMRelease(CMClone(op, NULL));

    /* The method's return value travels as result data, and has to be sent before CMReturnDone
       closes the result. */
    CMReturnData(rslt, &sum, CMPI_uint32);
    CMReturnDone(rslt);
    return rc;
}

/* The macros build the function tables from the prefix CTest, so the names of the functions above
   are fixed by them. They also define the exported factories, CTest_Provider_Create_InstanceMI and
   its method counterpart. There is no association stub, so loading this module as an association
   provider fails. */
CMInstanceMIStub(CTest, CTest_Provider, broker, CMNoHook) CMMethodMIStub(CTest, CTest_Provider, broker, CMNoHook)
