// A node of the tree of hit candidates that touch dispatch builds: while a
// node exists its target is marked as part of the current hit-test result.
#pragma once

#include <cstdint>

namespace Vun {

class DisplayObject;

class HitTestObject {
public:
    HitTestObject(DisplayObject& target, HitTestObject* parent);
    // Deletes every child node and unmarks the target.
    ~HitTestObject();

    HitTestObject(const HitTestObject&) = delete;
    HitTestObject& operator=(const HitTestObject&) = delete;

    // child becomes the first child node; this node owns it.
    void Prepend(HitTestObject* child);

    DisplayObject& GetTarget() const { return fTarget; }
    HitTestObject* GetParent() const { return fParent; }
    HitTestObject* GetFirstChild() const { return fChild; }
    HitTestObject* GetSibling() const { return fSibling; }
    int32_t NumChildren() const { return fNumChildren; }

private:
    DisplayObject& fTarget;
    HitTestObject* fParent;
    HitTestObject* fChild;
    HitTestObject* fSibling;
    int32_t fNumChildren;
};

} // namespace Vun
