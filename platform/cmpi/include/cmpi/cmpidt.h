/* CMPI data types: the scalar types, the type, state and status codes, and
 * the value, data and status records an object manager and a provider
 * exchange. Laid out for x86_64 LP64; sizes and offsets are asserted at the
 * end. CMPI_VERSION selects the interface level (200 unless set; 100 drops
 * the 2.0 additions at the ends of the tables). */
#ifndef CMPI_CMPIDT_H
#define CMPI_CMPIDT_H

#include "cmpi/cmpios.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Interface level ---- */

#define CMPIVersion100 100
#define CMPIVersion200 200

#ifndef CMPI_VERSION
#define CMPI_VERSION 200
#endif
#if CMPI_VERSION == 200
#define CMPI_VER_200 1
/* Level 200 defines both CMPI_VER_100 and CMPI_VER_200, so a test of CMPI_VER_100 means level 100
   or later, while CMPI_VER_200 guards the additions. The layout checks on the level-dependent
   tables hang on CMPI_VER_200 too. */
#define CMPI_VER_100 1
#define CMPICurrentVersion CMPIVersion200
#elif CMPI_VERSION == 100
#define CMPI_VER_100 1
#define CMPICurrentVersion CMPIVersion100
#else
#error "CMPI: CMPI_VERSION must be 200 or 100"
#endif

/* ---- Scalar types ---- */

typedef unsigned char CMPIBoolean;
typedef unsigned short CMPIChar16;
typedef unsigned char CMPIUint8;
typedef unsigned short CMPIUint16;
typedef unsigned int CMPIUint32;
typedef unsigned long long CMPIUint64;
/* The 8-bit type spells out signed because the signedness of plain char is left to the compiler,
   and a negative value would change where char is unsigned. */
typedef signed char CMPISint8;
typedef short CMPISint16;
typedef int CMPISint32;
typedef long long CMPISint64;
typedef float CMPIReal32;
typedef double CMPIReal64;
typedef CMPIUint32 CMPICount;
/* Sixteen bits hold every code below. The largest is CMPI_charsptrA: 0x1A00 for the element type
   plus 0x2000 for the array bit gives 0x3A00. */
typedef unsigned short CMPIType;
/* Unsigned matters here: CMPI_badValue is 0x8000, which would turn negative in a signed 16-bit
   field and then fail a comparison with the constant. */
typedef unsigned short CMPIValueState;
typedef unsigned int CMPIFlags;

/* ---- Encapsulated objects: a handle and the object's function table ---- */

struct _CMPIBroker;
struct _CMPIContext;
struct _CMPIResult;
struct _CMPIInstance;
struct _CMPIObjectPath;
struct _CMPIArgs;
struct _CMPIString;
struct _CMPIArray;
struct _CMPIDateTime;
struct _CMPIEnumeration;
struct _CMPISelectExp;
struct _CMPISelectCond;
struct _CMPISubCond;
struct _CMPIPredicate;
struct _CMPIError;
struct _CMPIPropertyList;

typedef struct _CMPIBroker CMPIBroker;
typedef struct _CMPIContext CMPIContext;
typedef struct _CMPIResult CMPIResult;
typedef struct _CMPIInstance CMPIInstance;
typedef struct _CMPIObjectPath CMPIObjectPath;
typedef struct _CMPIArgs CMPIArgs;
typedef struct _CMPIString CMPIString;
typedef struct _CMPIArray CMPIArray;
typedef struct _CMPIDateTime CMPIDateTime;
typedef struct _CMPIEnumeration CMPIEnumeration;
typedef struct _CMPISelectExp CMPISelectExp;
typedef struct _CMPISelectCond CMPISelectCond;
typedef struct _CMPISubCond CMPISubCond;
typedef struct _CMPIPredicate CMPIPredicate;
typedef struct _CMPIError CMPIError;
typedef struct _CMPIPropertyList CMPIPropertyList;
/* The object manager's class objects: opaque to a provider. */
typedef struct _CMPIClass CMPIClass;
/* What the memory table's mark returns for its release. */
typedef struct _CMPIGcStat CMPIGcStat;
/* An open message file of the broker. */
typedef void *CMPIMsgFileHandle;

/* ---- Type codes ---- */

#define CMPI_null 0
/* Each family of types has its own bits, so a group name also serves as a mask: simple types carry
   bit 1, reals bit 3, integers bit 7 and encapsulated types bit 12. A group name equals its first
   member (CMPI_SIMPLE and CMPI_boolean are both 2), so test a family with & and one exact type
   with ==. */
#define CMPI_SIMPLE (2)
#define CMPI_boolean (2 + 0)
#define CMPI_char16 (2 + 1)

#define CMPI_REAL ((2) << 2)
#define CMPI_real32 ((2 + 0) << 2)
#define CMPI_real64 ((2 + 1) << 2)

/* Unsigned codes run from 0x80 to 0xB0 and signed ones from 0xC0 to 0xF0. Signed codes contain the
   CMPI_UINT bit as well, so a nonzero & with CMPI_UINT matches both kinds. To pick out signed
   types, compare (type & CMPI_SINT) with CMPI_SINT: 0xE0 for sint32 gives 0xC0, but 0xA0 for
   uint32 gives 0x80. */
#define CMPI_UINT ((8) << 4)
#define CMPI_SINT ((8 + 4) << 4)
#define CMPI_uint8 ((8 + 0) << 4)
#define CMPI_uint16 ((8 + 1) << 4)
#define CMPI_uint32 ((8 + 2) << 4)
#define CMPI_uint64 ((8 + 3) << 4)
#define CMPI_sint8 ((8 + 4) << 4)
#define CMPI_sint16 ((8 + 5) << 4)
#define CMPI_sint32 ((8 + 6) << 4)
#define CMPI_sint64 ((8 + 7) << 4)
#define CMPI_INTEGER ((CMPI_UINT | CMPI_SINT))

/* Encapsulated codes number upwards in the high byte, from 0x1000 for an instance to 0x1A00 for
   charsptr. They stay below 0x2000, which leaves the array bit free. */
#define CMPI_ENC ((16) << 8)
#define CMPI_instance ((16 + 0) << 8)
#define CMPI_ref ((16 + 1) << 8)
#define CMPI_args ((16 + 2) << 8)
#define CMPI_class ((16 + 3) << 8)
#define CMPI_filter ((16 + 4) << 8)
#define CMPI_enumeration ((16 + 5) << 8)
#define CMPI_string ((16 + 6) << 8)
#define CMPI_chars ((16 + 7) << 8)
#define CMPI_dateTime ((16 + 8) << 8)
#define CMPI_ptr ((16 + 9) << 8)
#define CMPI_charsptr ((16 + 10) << 8)

/* An array type is the element type with this one bit added: CMPI_string 0x1600 becomes
   CMPI_stringA 0x3600. Clearing the bit gives back the element type, and the value is then read
   through the array member of CMPIValue. */
#define CMPI_ARRAY ((1) << 13)
#define CMPI_SIMPLEA (CMPI_ARRAY | CMPI_SIMPLE)
#define CMPI_booleanA (CMPI_ARRAY | CMPI_boolean)
#define CMPI_char16A (CMPI_ARRAY | CMPI_char16)
#define CMPI_REALA (CMPI_ARRAY | CMPI_REAL)
#define CMPI_real32A (CMPI_ARRAY | CMPI_real32)
#define CMPI_real64A (CMPI_ARRAY | CMPI_real64)
#define CMPI_UINTA (CMPI_ARRAY | CMPI_UINT)
#define CMPI_uint8A (CMPI_ARRAY | CMPI_uint8)
#define CMPI_uint16A (CMPI_ARRAY | CMPI_uint16)
#define CMPI_uint32A (CMPI_ARRAY | CMPI_uint32)
#define CMPI_uint64A (CMPI_ARRAY | CMPI_uint64)
#define CMPI_SINTA (CMPI_ARRAY | CMPI_SINT)
#define CMPI_sint8A (CMPI_ARRAY | CMPI_sint8)
#define CMPI_sint16A (CMPI_ARRAY | CMPI_sint16)
#define CMPI_sint32A (CMPI_ARRAY | CMPI_sint32)
#define CMPI_sint64A (CMPI_ARRAY | CMPI_sint64)
#define CMPI_INTEGERA (CMPI_ARRAY | CMPI_INTEGER)
#define CMPI_ENCA (CMPI_ARRAY | CMPI_ENC)
#define CMPI_stringA (CMPI_ARRAY | CMPI_string)
#define CMPI_charsA (CMPI_ARRAY | CMPI_chars)
#define CMPI_dateTimeA (CMPI_ARRAY | CMPI_dateTime)
#define CMPI_instanceA (CMPI_ARRAY | CMPI_instance)
#define CMPI_refA (CMPI_ARRAY | CMPI_ref)
#define CMPI_charsptrA (CMPI_ARRAY | CMPI_charsptr)

/* The types of keys, as the object manager hands them over. */
#define CMPI_keyInteger (CMPI_sint64)
#define CMPI_keyString (CMPI_string)
#define CMPI_keyBoolean (CMPI_boolean)
#define CMPI_keyRef (CMPI_ref)

/* ---- Value states ---- */

#define CMPI_goodValue (0)
/* States are bits in the high byte and can be combined: a key without a value is 0x0100 | 0x0200 =
   0x0300. A good value is the absence of bits, so compare with 0 for it, and test the others with
   &. */
#define CMPI_nullValue (1 << 8)
#define CMPI_keyValue (2 << 8)
#define CMPI_notFound (4 << 8)
#define CMPI_badValue (0x80 << 8)

/* ---- Invocation flags and context entries ---- */

#define CMPI_FLAG_LocalOnly 1
/* Flags are single bits to be joined with |, for example LocalOnly and IncludeQualifiers give 5. */
#define CMPI_FLAG_DeepInheritance 2
#define CMPI_FLAG_IncludeQualifiers 4
#define CMPI_FLAG_IncludeClassOrigin 8

/* These strings are the names under which a context's getEntry finds the entries, so their
   spelling is part of the interface. */
#define CMPIInitNameSpace "CMPIInitNameSpace"
#define CMPIInvocationFlags "CMPIInvocationFlags"
#define CMPIPrincipal "CMPIPrincipal"
#define CMPISelectionKey "CMPISelectionKey"
#define CMPIAcceptLanguage "CMPIAcceptLanguage"
#define CMPIContentLanguage "CMPIContentLanguage"

/* ---- Broker capabilities ---- */

#define CMPI_MB_Class_0 0x00000001
/* Each class includes the bits of the lower ones (1, 3, 7), and Supports_Schema (0x3000) includes
   Supports_Qualifier (0x1000). A nonzero & is therefore not enough: check that (capabilities &
   mask) == mask. */
#define CMPI_MB_Class_1 0x00000003
#define CMPI_MB_Class_2 0x00000007
#define CMPI_MB_Supports_PropertyMI 0x00000100
#define CMPI_MB_Supports_IndicationMI 0x00000200
#define CMPI_MB_Supports_IndicationPolling 0x00000400
#define CMPI_MB_Supports_QueryNormalization 0x00000800
#define CMPI_MB_Supports_Qualifier 0x00001000
#define CMPI_MB_Supports_Schema 0x00003000
#define CMPI_MB_Supports_Extended_Error 0x00004000
#define CMPI_MB_OSEncapsulationSupport 0x80000000

/* ---- Status codes ---- */

typedef enum _CMPIrc {
    /* Success is zero, so a status record cleared to zero reads as success with no message. */
    CMPI_RC_OK = 0,
    CMPI_RC_ERR_FAILED = 1,
    CMPI_RC_ERR_ACCESS_DENIED = 2,
    CMPI_RC_ERR_INVALID_NAMESPACE = 3,
    CMPI_RC_ERR_INVALID_PARAMETER = 4,
    CMPI_RC_ERR_INVALID_CLASS = 5,
    CMPI_RC_ERR_NOT_FOUND = 6,
    CMPI_RC_ERR_NOT_SUPPORTED = 7,
    CMPI_RC_ERR_CLASS_HAS_CHILDREN = 8,
    CMPI_RC_ERR_CLASS_HAS_INSTANCES = 9,
    CMPI_RC_ERR_INVALID_SUPERCLASS = 10,
    CMPI_RC_ERR_ALREADY_EXISTS = 11,
    CMPI_RC_ERR_NO_SUCH_PROPERTY = 12,
    CMPI_RC_ERR_TYPE_MISMATCH = 13,
    CMPI_RC_ERR_QUERY_LANGUAGE_NOT_SUPPORTED = 14,
    CMPI_RC_ERR_INVALID_QUERY = 15,
    CMPI_RC_ERR_METHOD_NOT_AVAILABLE = 16,
    CMPI_RC_ERR_METHOD_NOT_FOUND = 17,
    /* The two unload codes are not failures. A provider's cleanup returns them to ask that its
       module stay loaded, so a caller must not treat every nonzero code as an error. */
    CMPI_RC_DO_NOT_UNLOAD = 50,
    CMPI_RC_NEVER_UNLOAD = 51,
    CMPI_RC_ERR_INVALID_HANDLE = 60,
    CMPI_RC_ERR_INVALID_DATA_TYPE = 61,
    CMPI_RC_ERROR_SYSTEM = 100,
    CMPI_RC_ERROR = 200
} CMPIrc;

/* ---- Severities of the broker's log and trace, and of errors ---- */

typedef enum _CMPISeverity {
    /* The numbers do not rise with severity, as INFO is 2 and WARNING is 3 but ERROR is 1. Compare
       for equality and not with < or >. */
    CMPI_SEV_ERROR = 1,
    CMPI_SEV_INFO = 2,
    CMPI_SEV_WARNING = 3,
    CMPI_DEV_DEBUG = 4
} CMPISeverity;

typedef enum _CMPILevel { CMPI_LEV_INFO = 1, CMPI_LEV_WARNING = 2, CMPI_LEV_VERBOSE = 3 } CMPILevel;

/* The value 1 is not assigned, so a table indexed by this enumeration needs a gap between Unknown
   and Low. */
typedef enum _CMPIErrorSeverity {
    ErrorSevUnknown = 0,
    ErrorSevLow = 2,
    ErrorSevMedium = 3,
    ErrorSevHigh = 4,
    ErrorSevFatal = 5
} CMPIErrorSeverity;

typedef enum _CMPIErrorProbableCause { ErrorProbCauseUnknown = 0, ErrorProbCauseOther = 1 } CMPIErrorProbableCause;

/* ---- Values, data and status ---- */

typedef struct _CMPIValuePtr {
    /* Pointer and length take 12 bytes, padded to 16. This is the widest member of CMPIValue and
       sets its size. */
    void *ptr;
    CMPICount length;
} CMPIValuePtr;

/* The union does not record which member was stored. The type code that travels with it, in
   CMPIData or as a separate argument, decides which member may be read. */
typedef union _CMPIValue {
    CMPIUint64 uint64;
    CMPIUint32 uint32;
    CMPIUint16 uint16;
    CMPIUint8 uint8;
    CMPISint64 sint64;
    CMPISint32 sint32;
    CMPISint16 sint16;
    CMPISint8 sint8;
    CMPIReal64 real64;
    CMPIReal32 real32;
    CMPIBoolean boolean;
    CMPIChar16 char16;

    CMPIInstance *inst;
    CMPIObjectPath *ref;
    CMPIArgs *args;
    /* Class and Enum begin with a capital because the lower-case words are keywords. */
    CMPIClass *Class;
    CMPISelectExp *filter;
    CMPIEnumeration *Enum;
    CMPIArray *array;
    CMPIString *string;
    char *chars;
    CMPIDateTime *dateTime;
    CMPIValuePtr dataPtr;

    /* These are second names for the signed and real members above: Int shares type and storage
       with sint32, Double with real64. */
    CMPISint8 Byte;
    CMPISint16 Short;
    CMPISint32 Int;
    CMPISint64 Long;
    CMPIReal32 Float;
    CMPIReal64 Double;
} CMPIValue;

/* Look at state before value: when it holds CMPI_nullValue or CMPI_notFound, value carries nothing
   to use. Type and state take 4 bytes, then 4 bytes of padding align the union to 8. */
typedef struct _CMPIData {
    CMPIType type;
    CMPIValueState state;
    CMPIValue value;
} CMPIData;

/* Many table functions return this record by value, so its size and layout are part of their
   calling convention. The message is optional and may be NULL even with an error code. */
typedef struct _CMPIStatus {
    CMPIrc rc;
    CMPIString *msg;
} CMPIStatus;

#ifdef __cplusplus
}
/* C++ has static_assert as a keyword, while C11 spells it _Static_assert; the macro lets the same
   checks compile in both languages. */
#define CMPI_LAYOUT_ASSERT static_assert
#else
#define CMPI_LAYOUT_ASSERT _Static_assert
#endif
#define CMPI_ALIGNOF(type) __alignof__(type)

CMPI_LAYOUT_ASSERT(sizeof(CMPIBoolean) == 1 && sizeof(CMPIChar16) == 2, "CMPI: boolean and char16");
CMPI_LAYOUT_ASSERT(sizeof(CMPIUint64) == 8 && sizeof(CMPISint64) == 8, "CMPI: 64-bit integers");
CMPI_LAYOUT_ASSERT(sizeof(CMPIType) == 2 && sizeof(CMPIValueState) == 2, "CMPI: type and state");
CMPI_LAYOUT_ASSERT(sizeof(CMPICount) == 4 && sizeof(CMPIFlags) == 4, "CMPI: count and flags");
/* An enumeration's size is the compiler's choice, and an option for short enumerations would
   shrink it. This stops such a build, because the code is exchanged as 4 bytes. */
CMPI_LAYOUT_ASSERT(sizeof(CMPIrc) == 4, "CMPI: status code");
CMPI_LAYOUT_ASSERT(sizeof(CMPIValue) == 16 && CMPI_ALIGNOF(CMPIValue) == 8, "CMPI: value");
CMPI_LAYOUT_ASSERT(sizeof(CMPIData) == 24, "CMPI: data");
CMPI_LAYOUT_ASSERT(offsetof(CMPIData, type) == 0 && offsetof(CMPIData, state) == 2, "CMPI: data type and state");
/* The 4 bytes between state and value are padding and have no defined content, so records should
   not be compared bytewise. */
CMPI_LAYOUT_ASSERT(offsetof(CMPIData, value) == 8, "CMPI: data value");
CMPI_LAYOUT_ASSERT(sizeof(CMPIStatus) == 16 && offsetof(CMPIStatus, msg) == 8, "CMPI: status");

#endif
