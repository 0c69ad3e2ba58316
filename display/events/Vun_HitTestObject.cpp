/*
 * Builds and frees the owning tree of hit candidates, whose nodes keep their targets marked for as
 * long as they live.
 */
#include "Vun_HitTestObject.h"

#include "Vun_DisplayObject.h"

namespace Vun {

HitTestObject::HitTestObject(DisplayObject& target, HitTestObject* parent)
    : fTarget(target), fParent(parent), fChild(nullptr), fSibling(nullptr), fNumChildren(0) {
    fTarget.SetProperty(DisplayObject::kIsInHitTestResult, true);
}

HitTestObject::~HitTestObject() {
    HitTestObject* child = fChild;
    while (child) {
        // The sibling link is read first, because the delete frees the node that holds it.
        HitTestObject* next = child->fSibling;
        delete child;
        child = next;
    }
    fTarget.SetProperty(DisplayObject::kIsInHitTestResult, false);
}

void HitTestObject::Prepend(HitTestObject* child) {
    if (!child) {
        return;
    }
    child->fSibling = fChild;
    child->fParent = this;
    fChild = child;
    ++fNumChildren;
}

} // namespace Vun
