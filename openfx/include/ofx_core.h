/* Core of the OpenFX C ABI: basic types, status codes, the bootstrap structures and the generic
   actions and properties. Declarations only; layouts must match what hosts expect byte for byte. */
#ifndef KV_OFX_CORE_H
#define KV_OFX_CORE_H

#include <limits.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
/* Default visibility keeps the entry points exported when a build hides symbols by default; other
   compilers get no attribute. */
#define OfxExport __attribute__((visibility("default")))
#else
#define OfxExport
#endif

/* Every status below is an int; kOfxStatOK is zero and each other code is nonzero. */
typedef int OfxStatus;
typedef double OfxTime;

typedef struct OfxPointI {
    int x, y;
} OfxPointI;
typedef struct OfxPointD {
    double x, y;
} OfxPointD;
typedef struct OfxRangeI {
    int min, max;
} OfxRangeI;
typedef struct OfxRangeD {
    double min, max;
} OfxRangeD;
typedef struct OfxRectI {
    int x1, y1, x2, y2;
} OfxRectI;
typedef struct OfxRectD {
    double x1, y1, x2, y2;
} OfxRectD;
/* Holds only a pointer and a byte count; nothing in the struct frees the bytes. */
typedef struct OfxBytes {
    const unsigned char* data;
    size_t length;
} OfxBytes;

/* The extreme int values stand for an unbounded end, so a range from kOfxFlagInfiniteMin to
   kOfxFlagInfiniteMax spans every int. */
#define kOfxFlagInfiniteMin INT_MIN
#define kOfxFlagInfiniteMax INT_MAX

/* The struct is not defined in these headers, so a plug-in holds only the pointer and hands it
   back to the host. */
typedef struct OfxPropertySetStruct* OfxPropertySetHandle;

/* Status codes. */
#define kOfxStatOK 0
#define kOfxStatFailed ((int)1)
#define kOfxStatErrFatal ((int)2)
#define kOfxStatErrUnknown ((int)3)
#define kOfxStatErrMissingHostFeature ((int)4)
#define kOfxStatErrUnsupported ((int)5)
#define kOfxStatErrExists ((int)6)
#define kOfxStatErrFormat ((int)7)
#define kOfxStatErrMemory ((int)8)
#define kOfxStatErrBadHandle ((int)9)
#define kOfxStatErrBadIndex ((int)10)
#define kOfxStatErrValue ((int)11)
#define kOfxStatReplyYes ((int)12)
#define kOfxStatReplyNo ((int)13)
#define kOfxStatReplyDefault ((int)14)
#define kOfxStatUnlicensed ((int)15)
/* API-specific codes start at 1000, clear of the generic ones; each GL name aliases its GPU value,
   so both spellings compare equal. */
#define kOfxStatErrImageFormat ((int)1000)
#define kOfxStatGPUOutOfMemory ((int)1001)
#define kOfxStatGLOutOfMemory kOfxStatGPUOutOfMemory
#define kOfxStatGPURenderFailed ((int)1002)
#define kOfxStatGLRenderFailed kOfxStatGPURenderFailed

/* Bootstrap. */
typedef struct OfxHost {
    /* fetchSuite takes the host property set above as its first argument and returns an untyped
       table for a suite name and version, which the caller casts to that suite's struct. */
    OfxPropertySetHandle host;
    const void* (*fetchSuite)(OfxPropertySetHandle host, const char* suiteName, int suiteVersion);
} OfxHost;

/* All actions reach a plug-in through this signature: the action's name, the object it concerns as
   an untyped handle, and input and output property sets. */
typedef OfxStatus(OfxPluginEntryPoint)(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                                       OfxPropertySetHandle outArgs);

/* The host calls setHost before sending any action to mainEntry. */
typedef struct OfxPlugin {
    const char* pluginApi;
    int apiVersion;
    const char* pluginIdentifier;
    unsigned int pluginVersionMajor;
    unsigned int pluginVersionMinor;
    void (*setHost)(OfxHost* host);
    OfxPluginEntryPoint* mainEntry;
} OfxPlugin;

/* The exported entry points of a plug-in binary. */
OfxExport OfxPlugin* OfxGetPlugin(int nth);
/* OfxGetPlugin takes an index from 0 to OfxGetNumberOfPlugins() minus one. */
OfxExport int OfxGetNumberOfPlugins(void);
typedef OfxStatus(OfxSetHostFunction)(const OfxHost* host);

/* Generic actions. */
#define kOfxActionLoad "OfxActionLoad"
/* Actions are told apart only by these string values, so each must match exactly what the other
   side compares against. */
#define kOfxActionUnload "OfxActionUnload"
#define kOfxActionDescribe "OfxActionDescribe"
#define kOfxActionCreateInstance "OfxActionCreateInstance"
#define kOfxActionDestroyInstance "OfxActionDestroyInstance"
#define kOfxActionBeginInstanceChanged "OfxActionBeginInstanceChanged"
#define kOfxActionInstanceChanged "OfxActionInstanceChanged"
#define kOfxActionEndInstanceChanged "OfxActionEndInstanceChanged"
#define kOfxActionPurgeCaches "OfxActionPurgeCaches"
#define kOfxActionSyncPrivateData "OfxActionSyncPrivateData"
#define kOfxActionBeginInstanceEdit "OfxActionBeginInstanceEdit"
#define kOfxActionEndInstanceEdit "OfxActionEndInstanceEdit"

/* Change reasons. */
#define kOfxChangeUserEdited "OfxChangeUserEdited"
/* Values of kOfxPropChangeReason: a change came from the user, from the plug-in itself, or from a
   change of time. */
#define kOfxChangePluginEdited "OfxChangePluginEdited"
#define kOfxChangeTime "OfxChangeTime"

/* Generic properties. */
#define kOfxPropType "OfxPropType"
#define kOfxPropName "OfxPropName"
#define kOfxPropLabel "OfxPropLabel"
#define kOfxPropShortLabel "OfxPropShortLabel"
#define kOfxPropLongLabel "OfxPropLongLabel"
#define kOfxPropVersion "OfxPropVersion"
#define kOfxPropVersionLabel "OfxPropVersionLabel"
#define kOfxPropAPIVersion "OfxPropAPIVersion"
#define kOfxPropPluginDescription "OfxPropPluginDescription"
#define kOfxPropTime "OfxPropTime"
#define kOfxPropIsInteractive "OfxPropIsInteractive"
#define kOfxPropInstanceData "OfxPropInstanceData"
#define kOfxPluginPropFilePath "OfxPluginPropFilePath"
#define kOfxPropHostOSHandle "OfxPropHostOSHandle"
#define kOfxPropChangeReason "OfxPropChangeReason"

/* Values of kOfxPropType. */
#define kOfxTypeImageEffectHost "OfxTypeImageEffectHost"
/* Each property set names what it describes in kOfxPropType with one of these; a clip instance,
   for example, carries kOfxTypeClip. */
#define kOfxTypeImageEffect "OfxTypeImageEffect"
#define kOfxTypeImageEffectInstance "OfxTypeImageEffectInstance"
#define kOfxTypeClip "OfxTypeClip"
#define kOfxTypeImage "OfxTypeImage"
#define kOfxTypeParameter "OfxTypeParameter"
#define kOfxTypeParameterInstance "OfxTypeParameterInstance"

#ifdef __cplusplus
}
#endif

#endif
