/* The plugin API for exchanging values with Lua and for showing native
 * pictures in the display tree. Plain C, over opaque handles.
 *
 * A KestroValue is one of: null, boolean, number, string, array, dictionary,
 * bytes or image. A boolean is never a number. Dictionary keys are strings,
 * numbers or booleans. Values made by the functions below belong to the
 * caller, who releases them with KestroValueRelease; values added to an array
 * or dictionary belong to it from then on.
 */
#ifndef KestroNativeValue_H
#define KestroNativeValue_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct lua_State;

typedef struct KestroValue KestroValue;

typedef enum KestroValueType {
    kKestroValueNull = 0,
    kKestroValueBool,
    kKestroValueNumber,
    kKestroValueString,
    kKestroValueArray,
    kKestroValueDictionary,
    kKestroValueBytes,
    kKestroValueImage
} KestroValueType;

/* Making values. Strings and bytes are copied; text need not end in NUL. */
KestroValue* KestroValueNewNull(void);
KestroValue* KestroValueNewBool(int value);
KestroValue* KestroValueNewNumber(double value);
KestroValue* KestroValueNewString(const char* text, size_t length);
KestroValue* KestroValueNewArray(void);
KestroValue* KestroValueNewDictionary(void);
KestroValue* KestroValueNewBytes(const void* bytes, size_t length);
/* An image of width x height straight (not premultiplied) R, G, B, A pixels,
 * rows of stride bytes (at least width * 4); NULL for an empty size. */
KestroValue* KestroValueNewImage(uint32_t width, uint32_t height, const void* rgba, size_t stride);
KestroValue* KestroValueCopy(const KestroValue* value);
void KestroValueRelease(KestroValue* value);

/* Reading values. Getters of another type answer 0, NULL or an empty size. */
KestroValueType KestroValueGetType(const KestroValue* value);
int KestroValueGetBool(const KestroValue* value);
double KestroValueGetNumber(const KestroValue* value);
/* NUL-terminated; the length (without the NUL) goes to *length when given. */
const char* KestroValueGetString(const KestroValue* value, size_t* length);
const void* KestroValueGetBytes(const KestroValue* value, size_t* length);
/* Tightly packed rows of straight R, G, B, A. */
const void* KestroValueGetImage(const KestroValue* value, uint32_t* width, uint32_t* height);

/* Arrays and dictionaries: the element count; 0 for other values. */
size_t KestroValueCount(const KestroValue* value);
/* Arrays: the element at index (from 0); NULL outside. */
const KestroValue* KestroValueArrayAt(const KestroValue* array, size_t index);
/* Arrays: takes element (released when the array is not an array). */
int KestroValueArrayAppend(KestroValue* array, KestroValue* element);
/* Dictionaries: the key and value of the entry at index (from 0), in key
 * order (booleans, then numbers, then strings); NULL outside. */
const KestroValue* KestroValueDictionaryKeyAt(const KestroValue* dictionary, size_t index);
const KestroValue* KestroValueDictionaryValueAt(const KestroValue* dictionary, size_t index);
/* Dictionaries: the value under a string key; NULL when absent. */
const KestroValue* KestroValueDictionaryGet(const KestroValue* dictionary, const char* key);
/* Dictionaries: takes value (and the key, which must be a string, number or
 * boolean); both are released when nothing can be stored. A null value
 * removes the key. Answers 1 when stored. */
int KestroValueDictionarySetValue(KestroValue* dictionary, KestroValue* key, KestroValue* value);
int KestroValueDictionarySet(KestroValue* dictionary, const char* key, KestroValue* value);

/* The table at the absolute stack index as a dictionary (nested tables as
 * nested dictionaries, file description tables as bytes or images); NULL for
 * an index below 1. Pairs whose key or value has no native form are left
 * out, and so is a table met again inside itself. Release the result. */
KestroValue* KestroLuaCreateDictionary(struct lua_State* L, int index);
/* Pushes the value; 1 when something was pushed, else 0. */
int KestroLuaPushValue(struct lua_State* L, const KestroValue* value);
/* Pushes a new image display object showing the image on the current stage;
 * 1 when pushed, 0 for NULL or a value that is not an image. */
int KestroLuaPushImage(struct lua_State* L, const KestroValue* image);

/* A plugin's native view, placed in the display tree by
 * KestroPushNativeObject. The functions receive the adapter's context. */
typedef struct KestroNativeViewAdapter {
    void* context;
    /* The plugin's view handle; NULL when there is none. */
    void* (*view)(void* context);
    /* Lua reads and writes of the object's keys: the number of values pushed
     * (0: not handled), and 1 when the write was handled. Either may be NULL. */
    int (*index)(void* context, struct lua_State* L, const char* key);
    int (*newIndex)(void* context, struct lua_State* L, const char* key, int valueIndex);
} KestroNativeViewAdapter;

/* Makes a display object for the adapter's view over the content rectangle
 * (x, y, width, height) and pushes it; answers the number of values pushed,
 * 0 for a width or height that is not above 0. */
int KestroPushNativeObject(struct lua_State* L, const KestroNativeViewAdapter* adapter,
                           double x, double y, double width, double height);

#ifdef __cplusplus
}
#endif

#endif /* KestroNativeValue_H */
