/*
 * Translates orientation names and numbers by scanning one four-row table, so the name lookups
 * share their data and differ only in the column they read and the fallback they use. Two plain
 * switches go the other way or between numberings, and the mask builder folds a list of names into
 * one integer through the same lookup.
 */
#include "Vun_InterfaceOrientation.h"

#include "Vun_NativeValue.h"

#include <cstring>

namespace Vun {

namespace {

struct Row {
    const char* name;
    int value;
    int mask;
    int device;
};

// Each mask is 1 shifted left by the interface value: 1 gives 2, 4 gives 16, and all four together
// give 30. Rows must stay in the order of the interface values, because NameForDeviceOrientation
// picks them by fixed index.
const Row kRows[] = {
    {"UIInterfaceOrientationPortrait", 1, 2, 1},
    {"UIInterfaceOrientationPortraitUpsideDown", 2, 4, 3},
    {"UIInterfaceOrientationLandscapeRight", 3, 8, 2},
    {"UIInterfaceOrientationLandscapeLeft", 4, 16, 4},
};

const Row* Find(const char* name) {
    if (name) {
        for (const Row& row : kRows) {
            if (std::strcmp(row.name, name) == 0) {
                return &row;
            }
        }
    }
    return nullptr;
}

} // namespace

int InterfaceOrientation::ValueForName(const char* name) {
    const Row* row = Find(name);
    return row ? row->value : 1;
}

int InterfaceOrientation::MaskForName(const char* name) {
    const Row* row = Find(name);
    return row ? row->mask : 2;
}

int InterfaceOrientation::DeviceOrientationForName(const char* name) {
    const Row* row = Find(name);
    return row ? row->device : 0;
}

const char* InterfaceOrientation::NameForDeviceOrientation(int deviceOrientation) {
    switch (deviceOrientation) {
        case 1:
            return kRows[0].name;
        case 2:
            return kRows[1].name;
        case 3:
            return kRows[2].name;
        case 4:
            return kRows[3].name;
        default:
            return nullptr;
    }
}

// Only the middle two values swap: interface 2 becomes 3 and 3 becomes 2.
int InterfaceOrientation::ToDeviceOrientation(int interfaceOrientation) {
    switch (interfaceOrientation) {
        case 1:
            return 1;
        case 2:
            return 3;
        case 3:
            return 2;
        case 4:
            return 4;
        default:
            return 0;
    }
}

// Portrait plus landscape left gives 2 | 16 = 18; a repeated name changes nothing.
int InterfaceOrientation::MaskForSupportedNames(const NativeValue* names) {
    const NativeValue::Array* array = names ? names->GetArray() : nullptr;
    if (!array || array->empty()) {
        return kAllMask;
    }
    int mask = 0;
    for (const NativeValue& entry : *array) {
        mask |= MaskForName(entry.IsString() ? entry.GetString().c_str() : nullptr);
    }
    return mask;
}

} // namespace Vun
