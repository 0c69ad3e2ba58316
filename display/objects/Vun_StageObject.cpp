/*
 * Roots a scene's display tree: it reports the display's content rectangle as its bounds, passes
 * redraw requests on to the scene and tracks touch focus. Focus has two independent forms, a
 * single object for all touches and a list of objects for single touches. The touch id is stored
 * in the listed object itself, so the list and the ids must change together. Entries are bare
 * pointers, which WillDeleteObject has to clear before an object goes.
 */
#include "Vun_StageObject.h"

#include "Vun_Display.h"
#include "Vun_Scene.h"

namespace Vun {

StageObject::StageObject(Vun_Allocator* allocator, Scene* scene)
    : GroupObject(allocator, nullptr),
      fScene(scene),
      fDisplay(scene ? &scene->GetDisplay() : nullptr),
      fFocus(nullptr),
      fFocusObjects(allocator),
      fScreenBoundsOverride(),
      fHasScreenBoundsOverride(false) {
    SetClassName("StageObject");
    SetStageField(this);
}

StageObject::~StageObject() {
    // The children go while the focus list still exists: their destructors
    // take themselves out of it.
    fFocus = nullptr;
    DeleteChildren();
    fFocusObjects.Clear();
}

void StageObject::GetSelfBounds(Rect& rect) const {
    if (fDisplay) {
        fDisplay->GetContentRect(rect);
    } else {
        rect.SetEmpty();
    }
}

bool StageObject::ShouldOffsetWithAnchor() const {
    return IsProperty(kIsV1Compatibility) || IsProperty(kIsAnchorChildren);
}

void StageObject::SetV1Compatibility(bool on) {
    GroupObject::SetV1Compatibility(on);
    if (on) {
        SetAnchorX(0.0f);
        SetAnchorY(0.0f);
    }
}

// An object with an id gains focus or has its id replaced; an object without an id gives its focus
// up; an id without an object frees the first entry that carries it.
void StageObject::SetFocus(DisplayObject* object, void* id) {
    for (int32_t i = 0; i < fFocusObjects.Length(); ++i) {
        DisplayObject* entry = fFocusObjects[i];
        if (object && entry == object) {
            if (id) {
                entry->SetFocusId(id);
            } else {
                entry->SetFocusId(nullptr);
                fFocusObjects.Remove(i, 1);
            }
            return;
        }
        if (!object && entry->GetFocusId() == id) {
            entry->SetFocusId(nullptr);
            fFocusObjects.Remove(i, 1);
            return;
        }
    }
    if (object && id) {
        object->SetFocusId(id);
        fFocusObjects.Append(object);
    }
}

DisplayObject* StageObject::GetFocus(void* id) {
    if (!id) {
        return nullptr;
    }
    DisplayObject* result = nullptr;
    // The index moves on only when the entry stays, as a removal brings the next one to i. The
    // scan does not stop at a match, so of two entries with the same id the later one wins.
    for (int32_t i = 0; i < fFocusObjects.Length();) {
        DisplayObject* entry = fFocusObjects[i];
        if (!entry->GetFocusId()) {
            fFocusObjects.Remove(i, 1);
            continue;
        }
        if (entry->GetFocusId() == id) {
            result = entry;
        }
        ++i;
    }
    return result;
}

void StageObject::WillDeleteObject(DisplayObject* object) {
    if (fFocus == object) {
        fFocus = nullptr;
    }
    for (int32_t i = fFocusObjects.Length() - 1; i >= 0; --i) {
        if (fFocusObjects[i] == object) {
            fFocusObjects.Remove(i, 1);
        }
    }
}

void StageObject::InvalidateScene() {
    if (fScene) {
        fScene->Invalidate();
    }
}

bool StageObject::IsCurrentStage() const {
    return fScene && fScene->GetStage() == this;
}

void StageObject::SetScreenBoundsOverride(const Rect* rect) {
    // Null only lowers the flag: the old rectangle stays stored, but the getter no longer hands it
    // out.
    fHasScreenBoundsOverride = rect != nullptr;
    if (rect) {
        fScreenBoundsOverride = *rect;
    }
}

} // namespace Vun
