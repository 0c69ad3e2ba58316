// The root group of a scene: knows its scene and display, keeps the object
// that holds the focus of all touches and the per-touch focus list.
#pragma once

#include "Vun_GroupObject.h"

namespace Vun {

class Display;
class Scene;

class StageObject : public GroupObject {
public:
    StageObject(Vun_Allocator* allocator, Scene* scene);
    ~StageObject() override;

    void GetSelfBounds(Rect& rect) const override;
    bool ShouldOffsetWithAnchor() const override;
    void SetV1Compatibility(bool on) override;

    // Per-touch focus: see the focus rules in the implementation.
    void SetFocus(DisplayObject* object, void* id);
    DisplayObject* GetFocus(void* id);
    // The focus object of all touches.
    void SetFocus(DisplayObject* object) { fFocus = object; }
    DisplayObject* GetFocus() const { return fFocus; }
    int32_t GetFocusCount() const { return fFocusObjects.Length(); }

    // object is going away: it loses the all-touch focus and its focus entry.
    void WillDeleteObject(DisplayObject* object);

    // Asks the scene this stage roots for the next frame.
    void InvalidateScene() final;
    bool IsCurrentStage() const;
    Display* GetDisplay() const { return fDisplay; }
    Scene* GetScene() const { return fScene; }

    // While set, groups cull against this rectangle (empty: no culling).
    void SetScreenBoundsOverride(const Rect* rect);
    const Rect* GetScreenBoundsOverride() const { return fHasScreenBoundsOverride ? &fScreenBoundsOverride : nullptr; }

private:
    Scene* fScene;
    Display* fDisplay;
    DisplayObject* fFocus;
    Array<DisplayObject*> fFocusObjects;
    Rect fScreenBoundsOverride;
    bool fHasScreenBoundsOverride;
};

} // namespace Vun
