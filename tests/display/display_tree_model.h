// A reference model of the display tree and the harness that holds the
// engine to it: random sequences of what games do to display objects of
// every kind (groups, containers, rects, images, texts, lines, a snapshot and
// its group): create, insert at an index (also with a reset transform),
// move, translate, rotate, scale, anchor, alpha 0 and back, isVisible,
// isHitTestable, toFront, toBack, removeSelf, invalidate, transitions over
// several frames; with and without frames drawn in between. They run as Lua
// in a runtime that draws into the 64 x 64 headless frame buffer (content
// 1:1 with pixels) and are applied to the model. After each drawn frame (and
// at some points without one) every object's contentBounds, localToContent
// and contentToLocal and the object a touch at each object's centre reaches
// are compared with what the model computes from the properties alone; after
// a drawn frame also the pixels at those centres and on a grid, containers
// clipping and the snapshot showing its group as it was when last rendered.
// A failure reports its seed and the shortest sequence that still fails, as
// Lua.
//
// The model stays small so that it is plainly right: affine matrices built
// from scratch along the parent chain, bounds as the box of the transformed
// corners, visibility as isVisible and alpha along the chain. Rotations are
// multiples of 90 degrees so that bounds, hits and pixels have exact answers;
// points near an edge, and what the model cannot know (a transition's
// frames, a hidden snapshot's rendering), are not judged.
#pragma once

#include "Vun_HitEvent.h"
#include "Vun_PlatformBitmap.h"
#include "Vun_PlatformFont.h"

#include "lua_display_fixture.h"
#include "model_driver.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace DisplayTreeModel {

// x' = a x + b y + tx, y' = c x + d y + ty.
struct Affine {
    double a = 1, b = 0, tx = 0, c = 0, d = 1, ty = 0;

    static Affine Translate(double x, double y) { return Affine{1, 0, x, 0, 1, y}; }
    static Affine Scale(double sx, double sy) { return Affine{sx, 0, 0, 0, sy, 0}; }
    // Quarter turns are exact: the model's answers must not drift.
    static Affine Rotate(double degrees) {
        double s = 0, co = 1;
        const double turns = degrees / 90.0;
        if (std::fabs(turns - std::round(turns)) < 1e-9) {
            const int q = ((static_cast<int>(std::lround(turns)) % 4) + 4) % 4;
            const double sines[4] = {0, 1, 0, -1};
            const double cosines[4] = {1, 0, -1, 0};
            s = sines[q];
            co = cosines[q];
        } else {
            s = std::sin(degrees * M_PI / 180.0);
            co = std::cos(degrees * M_PI / 180.0);
        }
        return Affine{co, -s, 0, s, co, 0};
    }
    // (this * m)(p) = this(m(p)).
    Affine operator*(const Affine& m) const {
        return Affine{a * m.a + b * m.c, a * m.b + b * m.d, a * m.tx + b * m.ty + tx,
                      c * m.a + d * m.c, c * m.b + d * m.d, c * m.tx + d * m.ty + ty};
    }
    void Apply(double& x, double& y) const {
        const double nx = a * x + b * y + tx;
        y = c * x + d * y + ty;
        x = nx;
    }
    Affine Inverse() const {
        const double det = a * d - b * c;
        return Affine{d / det, -b / det, (b * ty - d * tx) / det, -c / det, a / det, (c * tx - a * ty) / det};
    }
};

struct Box {
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    bool empty = true;

    void Add(double x, double y) {
        if (empty) {
            xMin = xMax = x;
            yMin = yMax = y;
            empty = false;
            return;
        }
        xMin = std::min(xMin, x);
        xMax = std::max(xMax, x);
        yMin = std::min(yMin, y);
        yMax = std::max(yMax, y);
    }
    void Add(const Box& other) {
        if (!other.empty) {
            Add(other.xMin, other.yMin);
            Add(other.xMax, other.yMax);
        }
    }
    Box Transformed(const Affine& m) const {
        Box out;
        if (empty) {
            return out;
        }
        const double xs[2] = {xMin, xMax};
        const double ys[2] = {yMin, yMax};
        for (double x : xs) {
            for (double y : ys) {
                double px = x, py = y;
                m.Apply(px, py);
                out.Add(px, py);
            }
        }
        return out;
    }
    bool Contains(double x, double y) const { return !empty && xMin <= x && x <= xMax && yMin <= y && y <= yMax; }
    // Within margin of one of the four edges (over the edge's extent).
    bool NearEdge(double x, double y, double margin) const {
        if (empty || x < xMin - margin || x > xMax + margin || y < yMin - margin || y > yMax + margin) {
            return false;
        }
        return std::fabs(x - xMin) < margin || std::fabs(x - xMax) < margin || std::fabs(y - yMin) < margin ||
               std::fabs(y - yMax) < margin;
    }
};

enum class Kind { kGroup, kContainer, kRect, kImage, kText, kLine, kSnapshot, kSnapshotGroup };

inline const char* KindName(Kind kind) {
    static const char* const names[] = {"group", "container", "rect", "image", "text", "line", "snapshot",
                                        "snapshot group"};
    return names[static_cast<int>(kind)];
}

inline bool IsGroupKind(Kind kind) {
    return kind == Kind::kGroup || kind == Kind::kContainer || kind == Kind::kSnapshotGroup;
}

// Leaves whose fill covers their bounds: touched and drawn over the whole box.
inline bool IsSolid(Kind kind) {
    return kind == Kind::kRect || kind == Kind::kImage || kind == Kind::kText || kind == Kind::kSnapshot;
}

constexpr int kStage = -1;
constexpr int kScreen = 64;

// Colours with channels 0, 1/2 and 1, never black (the clear colour).
inline void PaletteColour(int index, int rgb[3]) {
    const int n = 1 + (index % 26);
    rgb[0] = n % 3;
    rgb[1] = (n / 3) % 3;
    rgb[2] = (n / 9) % 3;
}

struct Node {
    Kind kind = Kind::kRect;
    int parent = kStage; // a label, kStage, or the snapshot's label for a snapshot group
    std::vector<int> children;
    double x = 0, y = 0, rotation = 0, xScale = 1, yScale = 1, anchorX = 0.5, anchorY = 0.5;
    bool visible = true;
    bool opaque = true; // alpha 1 (else 0)
    bool hitTestable = false;
    bool anchorChildren = false; // a group offset by its anchor in its children's box
    double w = 0, h = 0; // size; for a line, the end point relative to the start
    int colour = 0;
};

class Model {
public:
    std::map<int, Node> nodes;
    std::vector<int> stage;

    bool Has(int label) const { return nodes.count(label) != 0; }
    const Node& At(int label) const { return nodes.at(label); }

    std::vector<int>& ChildrenOf(int parent) {
        return parent == kStage ? stage : nodes.at(parent).children;
    }

    // label is parent itself or one of its ancestors (a snapshot owns its group).
    bool IsSelfOrAncestor(int label, int of) const {
        for (int p = of; p != kStage;) {
            if (p == label) {
                return true;
            }
            p = At(p).parent;
        }
        return false;
    }

    void Insert(int parent, int label, int position) {
        Node& node = nodes.at(label);
        std::vector<int>& children = ChildrenOf(parent);
        if (node.parent == parent) {
            const int current = static_cast<int>(std::find(children.begin(), children.end(), label) - children.begin());
            int target = position;
            if (current == target) {
                return;
            }
            children.erase(children.begin() + current);
            if (current < target) {
                --target;
            }
            target = std::min<int>(target, static_cast<int>(children.size()));
            children.insert(children.begin() + target, label);
            return;
        }
        Detach(label);
        node.parent = parent;
        children.insert(children.begin() + std::min<int>(position, static_cast<int>(children.size())), label);
    }

    void Detach(int label) {
        Node& node = nodes.at(label);
        if (node.kind == Kind::kSnapshotGroup || node.parent == -2) {
            return;
        }
        std::vector<int>& siblings = ChildrenOf(node.parent);
        siblings.erase(std::find(siblings.begin(), siblings.end(), label));
        node.parent = -2;
    }

    // Forgets the object and everything under it (a snapshot's group too).
    void Remove(int label, std::vector<int>& removed) {
        Detach(label);
        std::vector<int> queue{label};
        while (!queue.empty()) {
            const int next = queue.back();
            queue.pop_back();
            const Node& node = At(next);
            queue.insert(queue.end(), node.children.begin(), node.children.end());
            if (node.kind == Kind::kSnapshot) {
                queue.push_back(next + 1);
            }
            removed.push_back(next);
            nodes.erase(next);
            textures.erase(next);
            pending.erase(next);
        }
    }

    // Bounds in the object's own space, before its matrix: a group's is the
    // union of its children's, visible or not.
    Box SelfBounds(int label) const {
        const Node& node = At(label);
        Box box;
        switch (node.kind) {
        case Kind::kGroup:
        case Kind::kSnapshotGroup:
            for (int child : node.children) {
                box.Add(SelfBounds(child).Transformed(Local(child)));
            }
            return box;
        case Kind::kLine: {
            // The stroke's width and a pixel of slack around the segment.
            box.Add(std::min(0.0, node.w) - 2, std::min(0.0, node.h) - 2);
            box.Add(std::max(0.0, node.w) + 2, std::max(0.0, node.h) + 2);
            return box;
        }
        default:
            box.Add(-node.w / 2, -node.h / 2);
            box.Add(node.w / 2, node.h / 2);
            return box;
        }
    }

    // Position, rotation, scale, then the anchor's offset of the object's box.
    Affine Local(int label) const {
        const Node& node = At(label);
        Affine m = Affine::Translate(node.x, node.y) * Affine::Rotate(node.rotation) *
                   Affine::Scale(node.xScale, node.yScale);
        if (node.kind == Kind::kGroup) {
            const Box box = SelfBounds(label);
            if (node.anchorChildren && !box.empty) {
                m = m * Affine::Translate(-(box.xMin + node.anchorX * (box.xMax - box.xMin)),
                                          -(box.yMin + node.anchorY * (box.yMax - box.yMin)));
            }
        } else if (node.kind != Kind::kSnapshotGroup && node.kind != Kind::kLine) {
            m = m * Affine::Translate(node.w / 2 - node.anchorX * node.w, node.h / 2 - node.anchorY * node.h);
        }
        return m;
    }

    // Up the chain to the stage, or to a snapshot's group (its own root).
    Affine Content(int label) const {
        Affine m = Local(label);
        for (int p = At(label).parent; p != kStage;) {
            const Node& parent = At(p);
            if (parent.kind == Kind::kSnapshot) {
                break;
            }
            m = Local(p) * m;
            if (parent.kind == Kind::kSnapshotGroup) {
                break;
            }
            p = parent.parent;
        }
        return m;
    }

    Box ContentBounds(int label) const { return SelfBounds(label).Transformed(Content(label)); }

    // Drawn and touched: on the stage, visible and not transparent along the chain.
    bool Shown(int label) const {
        for (int p = label; p != kStage; p = At(p).parent) {
            const Node& node = At(p);
            if (node.kind == Kind::kSnapshotGroup || !node.visible || !node.opaque) {
                return false;
            }
        }
        return true;
    }

    // Offered touches: shown, or hit-testable even when hidden or transparent.
    static bool Touchable(const Node& node) { return node.hitTestable || (node.visible && node.opaque); }

    // Touchable along the chain up to the stage.
    bool Reached(int label) const {
        for (int p = label; p != kStage; p = At(p).parent) {
            const Node& node = At(p);
            if (node.kind == Kind::kSnapshotGroup || !Touchable(node)) {
                return false;
            }
        }
        return true;
    }

    // The label of the object a touch at (x, y) reaches first, 0 for none;
    // -1 when the point is too near an edge to say.
    int HitAt(double x, double y) const { return Hit(stage, x, y); }

    // The colour index drawn at (x, y), -1 for the background, -2 when the
    // model cannot say (an edge, a text, a line, a snapshot's texture).
    int ColourAt(double x, double y) const { return Colour(stage, x, y); }

private:
    int Hit(const std::vector<int>& children, double x, double y) const {
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            const Node& node = At(*it);
            if (!Touchable(node)) {
                continue;
            }
            const Box box = ContentBounds(*it);
            if (node.kind == Kind::kGroup || node.kind == Kind::kContainer) {
                if (node.kind == Kind::kContainer) {
                    if (box.NearEdge(x, y, 0.01)) {
                        return -1;
                    }
                    if (!box.Contains(x, y)) {
                        continue;
                    }
                }
                const int hit = Hit(node.children, x, y);
                if (hit != 0) {
                    return hit;
                }
                continue;
            }
            if (node.kind == Kind::kLine) {
                continue; // a line's own hit test never takes a touch
            }
            if (box.NearEdge(x, y, 0.01)) {
                return -1;
            }
            if (box.Contains(x, y)) {
                return *it;
            }
        }
        return 0;
    }

    int Colour(const std::vector<int>& children, double x, double y, double margin = 1.0) const {
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            const Node& node = At(*it);
            if (!node.visible || !node.opaque) {
                continue;
            }
            const Box box = ContentBounds(*it);
            if (box.NearEdge(x, y, EdgeMargin(*it, margin))) {
                return -2;
            }
            if (node.kind == Kind::kGroup || node.kind == Kind::kContainer) {
                if (node.kind == Kind::kContainer && !box.Contains(x, y)) {
                    continue;
                }
                const int colour = Colour(node.children, x, y, margin);
                if (colour != -1) {
                    return colour;
                }
                continue;
            }
            if (!box.Contains(x, y)) {
                continue;
            }
            if (node.kind == Kind::kSnapshot) {
                const int colour = TextureColour(*it, x, y);
                if (colour != -1) {
                    return colour;
                }
                continue; // a transparent texel shows what lies beneath
            }
            return node.kind == Kind::kLine ? -2 : node.colour;
        }
        return -1;
    }

    // A text's texture is filtered over half a texel at its edges: a texel
    // is a content unit scaled with the text.
    double EdgeMargin(int label, double margin) const {
        if (At(label).kind != Kind::kText) {
            return margin;
        }
        const Affine m = Content(label);
        const double scale = std::max(std::hypot(m.a, m.c), std::hypot(m.b, m.d));
        return std::max(margin, 0.5 * scale + 0.5);
    }

    // The snapshot's group as it was when its texture was last rendered,
    // seen through the snapshot's rectangle. The group's origin is the
    // rectangle's centre; a texel and a half of slack for the filtering.
    int TextureColour(int label, double x, double y) const {
        const auto texture = textures.find(label);
        if (texture == textures.end() || !texture->second) {
            return -2;
        }
        Content(label).Inverse().Apply(x, y);
        const Model& then = *texture->second;
        return then.Colour(then.At(label + 1).children, x, y, 1.5);
    }

public:
    // Each snapshot's texture: the model as of the frame that rendered it
    // (null while the model cannot say what it holds).
    std::map<int, std::shared_ptr<const Model>> textures;
    // The snapshots invalidated since their texture was last rendered.
    std::set<int> pending;
};

enum class Op { kCreate, kInsert, kMove, kTranslate, kRotate, kScale, kAnchor, kAlpha, kVisible, kToFront,
                kToBack, kRemove, kTransition, kFrame, kQuery, kInvalidate, kHitTestable, kAnchorChildren,
                kResize };

// One step; objects are named by the label their creation gave them, and a
// step whose objects are gone (or that would make a cycle) does nothing, so
// that any subsequence of a sequence is a sequence.
struct Step {
    Op op = Op::kFrame;
    int label = 0;  // the object (created, moved, ...)
    int target = 0; // the parent of a creation or insertion (kStage for the stage)
    Kind kind = Kind::kRect;
    uint32_t pick = 0; // an index among the parent's children, drawn at run time
    double v[4] = {0, 0, 0, 0};
};

class Generator {
public:
    explicit Generator(uint32_t seed) : fRandom(seed) {}

    std::vector<Step> Sequence(int length) {
        std::vector<Step> steps;
        fLabels.clear();
        fGroups.assign(1, kStage);
        fNext = 1;
        // A tree to work on first.
        const int initial = 3 + Below(4);
        for (int i = 0; i < initial; ++i) {
            steps.push_back(Create());
        }
        // Half the sequences draw through a snapshot from the start.
        if (!fSnapshot && Below(2) == 0) {
            steps.push_back(Create(Kind::kSnapshot));
            for (int i = Below(3); i >= 0; --i) {
                steps.push_back(Create(Kind::kSnapshotGroup, fSnapshot + 1));
            }
        }
        for (int i = 0; i < length; ++i) {
            steps.push_back(Next());
            const int between = Below(6);
            if (between < 2) {
                steps.push_back(Step{});
            } else if (between == 2) {
                Step query;
                query.op = Op::kQuery;
                steps.push_back(query);
            }
        }
        steps.push_back(Step{});
        return steps;
    }

private:
    int Below(int n) { return static_cast<int>(fRandom() % static_cast<uint32_t>(n)); }
    double Pick(std::initializer_list<double> values) { return values.begin()[Below(static_cast<int>(values.size()))]; }
    int AnyObject() { return fLabels.empty() ? 0 : fLabels[Below(static_cast<int>(fLabels.size()))]; }
    int AnyGroup() { return fGroups[Below(static_cast<int>(fGroups.size()))]; }
    double Position() { return 4 + 2 * Below(29); }
    double Offset() { return -16 + 2 * Below(17); }

    // An object of kind (any kind for a snapshot group) in target (0: any group).
    Step Create(Kind kind = Kind::kSnapshotGroup, int target = 0) {
        Step step;
        step.op = Op::kCreate;
        step.label = fNext++;
        step.target = target ? target : AnyGroup();
        step.pick = fRandom();
        const Kind kinds[] = {Kind::kGroup, Kind::kContainer, Kind::kRect, Kind::kRect, Kind::kRect, Kind::kImage,
                              Kind::kText, Kind::kLine, Kind::kSnapshot, Kind::kGroup};
        step.kind = kind == Kind::kSnapshotGroup ? kinds[Below(10)] : kind;
        if (step.kind == Kind::kSnapshot && fSnapshot) {
            step.kind = Kind::kRect;
        }
        // Near the centre of a snapshot, whose group's origin it is.
        const bool snapshot = step.target > 0 && step.target == fSnapshot + 1;
        step.v[0] = snapshot ? Offset() / 2 : Position();
        step.v[1] = snapshot ? Offset() / 2 : Position();
        step.v[2] = 4 + 2 * Below(10);
        step.v[3] = 4 + 2 * Below(10);
        if (step.kind == Kind::kLine) {
            // Level or upright, so that its box is its stroke.
            step.v[2] = Below(2) ? 0 : Offset();
            step.v[3] = step.v[2] == 0 ? Offset() : 0;
        }
        if (step.kind == Kind::kContainer || step.kind == Kind::kSnapshot) {
            step.v[2] += 12;
            step.v[3] += 12;
        }
        fLabels.push_back(step.label);
        if (IsGroupKind(step.kind)) {
            fGroups.push_back(step.label);
        }
        if (step.kind == Kind::kSnapshot) {
            fSnapshot = step.label;
            fGroups.push_back(fNext);
            fNext++; // the snapshot's group
        }
        return step;
    }

    Step Next() {
        const int roll = Below(100);
        if (roll < 14 || fLabels.empty()) {
            return Create();
        }
        Step step;
        step.label = AnyObject();
        step.pick = fRandom();
        if (roll < 24) {
            step.op = Op::kInsert;
            step.target = AnyGroup();
            step.v[0] = Below(5) == 0; // with the transform reset
        } else if (roll < 28) {
            step.op = Op::kResize;
            step.v[0] = 4 + 2 * Below(12);
            step.v[1] = 4 + 2 * Below(12);
            step.v[2] = 1 + Below(3); // a text's length
        } else if (roll < 36) {
            step.op = Op::kMove;
            step.v[0] = Position() - (Below(4) == 0 ? 80 : 0);
            step.v[1] = Position();
        } else if (roll < 42) {
            step.op = Op::kTranslate;
            step.v[0] = Offset();
            step.v[1] = Offset();
        } else if (roll < 50) {
            step.op = Op::kRotate;
            step.v[0] = Pick({0, 90, 180, 270, -90});
            step.v[1] = Below(2); // set or turn by
        } else if (roll < 58) {
            step.op = Op::kScale;
            step.v[0] = Pick({1, 2, 0.5, -1, 1.5});
            step.v[1] = Pick({1, 2, 0.5, -1, 1.5});
            step.v[2] = Below(3) == 0; // scale by, else set
        } else if (roll < 61) {
            step.op = Op::kAnchorChildren;
            step.label = AnyGroup();
            step.v[0] = Below(3) != 0;
        } else if (roll < 64) {
            step.op = Op::kAnchor;
            step.v[0] = Pick({0, 0.5, 1, 0.25});
            step.v[1] = Pick({0, 0.5, 1, 0.75});
        } else if (roll < 74) {
            step.op = Op::kAlpha;
            step.v[0] = Below(2);
        } else if (roll < 82) {
            step.op = Op::kVisible;
            step.v[0] = Below(2);
        } else if (roll < 85) {
            step.op = Op::kHitTestable;
            step.v[0] = Below(2);
        } else if (roll < 88) {
            step.op = Below(2) ? Op::kToFront : Op::kToBack;
        } else if (roll < 91) {
            step.op = Op::kRemove;
        } else if (roll < 93 && fSnapshot) {
            step.op = Op::kInvalidate;
            step.label = fSnapshot;
        } else {
            step.op = Op::kTransition;
            step.v[0] = Position();
            step.v[1] = Position();
            step.v[2] = Pick({0, 90, 180});
            step.v[3] = Below(2);
        }
        return step;
    }

    std::mt19937 fRandom;
    std::vector<int> fLabels;
    std::vector<int> fGroups;
    int fNext = 1;
    int fSnapshot = 0;
};

// Texts are drawn by a stand-in font as solid boxes, 3/4 of the font size a
// character wide and the font size high, so that they can be judged like
// rectangles.
class BoxFont : public Vun::PlatformFont {
public:
    explicit BoxFont(float size) : fSize(size) {}
    Vun::PlatformFont* CloneUsing(Vun_Allocator*) const override { return new BoxFont(fSize); }
    const char* Name() const override { return "box"; }
    void SetSize(float size) override { fSize = size; }
    float Size() const override { return fSize; }
    void* NativeObject() const override { return nullptr; }

private:
    float fSize;
};

class BoxTextPlatform : public LuaDisplayTest::FolderPlatform {
public:
    Vun::PlatformFont* CreateSystemFont(int, float size) const override { return new BoxFont(size); }
    Vun::PlatformFont* CreateFont(const char*, float size) const override { return new BoxFont(size); }
    Vun::PlatformBitmap* CreateTextBitmap(const char* text, const Vun::PlatformFont& font, int, int, const char*,
                                          float& baselineOffset) const override {
        baselineOffset = 0.0f;
        // In proportion at any size: texts on scaled content ask for more pixels.
        const uint32_t w = static_cast<uint32_t>(std::ceil(0.75f * font.Size() * std::strlen(text)));
        const uint32_t h = static_cast<uint32_t>(font.Size() + 0.999f);
        auto* bitmap =
            new Vun::MemoryBitmap(GetAllocator(), w, h, Vun::PlatformBitmap::kMask, Vun::PlatformBitmap::kUp);
        std::memset(const_cast<void*>(bitmap->GetBits(GetAllocator())), 0xFF, ((w + 3) & ~3u) * h);
        return bitmap;
    }
};

using HarnessBase = LuaDisplayTest::Fixture<BoxTextPlatform>;

// Plays sequences on the engine and the model side by side. In Lua, O holds
// the objects by label, P(label) is a parent (P(-1) the stage) and a touch
// sets hit to the label of the object it reached.
class Harness : public HarnessBase {
protected:
    void SetUpHarness() {
        InitializeDisplay();
        WriteFile("white.png", ImageFiles::PngBytes(ImageFiles::Picture(4, 4, 0xFFFFFFFFu)));
        ASSERT_EQ(Exec(R"lua(
            O = {}
            stage = display.getCurrentStage()
            function P(label) return label < 0 and stage or O[label] end
            function listen(label)
                O[label]:addEventListener("touch", function() hit = label; return true end)
            end
            local function f(v) return string.format("%.4f", v) end
            -- label xMin yMin xMax yMax, local (0,0) and (3,5) in content, content (10,20) locally.
            function report()
                local lines = {}
                for label, o in pairs(O) do
                    local b = o.contentBounds
                    local ax, ay = o:localToContent(0, 0)
                    local bx, by = o:localToContent(3, 5)
                    local cx, cy = o:contentToLocal(10, 20)
                    lines[#lines + 1] = table.concat({ label, f(b.xMin), f(b.yMin), f(b.xMax), f(b.yMax),
                        f(ax), f(ay), f(bx), f(by), f(cx), f(cy) }, " ")
                end
                return table.concat(lines, "\n")
            end
        )lua"),
                  "");
    }

    // Runs the steps from a bare stage; "" when the engine agreed with the
    // model after every drawn frame, else what differed, and in failedAt the
    // index of the step after which it did.
    std::string Play(const std::vector<Step>& steps, size_t& failedAt, std::string* script = nullptr) {
        ResetStage();
        fModel = Model();
        return KestroTest::PlaySteps(steps, failedAt, script, [this](const Step& step, std::string& lua) {
            fDrew = false;
            fQuery = false;
            const std::string failure = Apply(step, lua);
            return failure.empty() && (fDrew || fQuery) ? Check(fDrew) : failure;
        });
    }

    // Runs count sequences of length random steps from seed first on; each
    // failing seed fails the test with its shortest failing sequence. Stops
    // at the first unless keepGoing.
    void RunSeeds(uint32_t first, uint32_t count, int length, bool keepGoing = false) {
        SetUpHarness();
        KestroTest::RunSeeds(
            first, count, keepGoing, fRuns, "O[label] the objects, P(-1) the stage",
            [length](uint32_t seed) { return Generator(seed).Sequence(length); },
            [this](auto&&... arguments) { return Play(arguments...); });
    }

private:
    void ResetStage() {
        ASSERT_EQ(Exec("transition.cancel(); for label in pairs(O) do O[label] = nil end; hit = nil"
                       "; for i = stage.numChildren, 1, -1 do stage[i]:removeSelf() end"),
                  "");
        Frame();
    }

    std::string Exec(const std::string& lua) { return HarnessBase::Exec(lua); }

    std::string Run(const std::string& lua, std::string& script) {
        script = lua;
        const std::string error = Exec(lua);
        return error.empty() ? "" : "Lua error: " + error + " in: " + lua;
    }

    static std::string Num(double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", v);
        return text;
    }

    // The step on the engine (its Lua in lua) and on the model.
    std::string Apply(const Step& step, std::string& lua) {
        const std::string o = "O[" + std::to_string(step.label) + "]";
        const bool known = fModel.Has(step.label);
        const bool plain = known && fModel.At(step.label).kind != Kind::kSnapshotGroup;
        switch (step.op) {
        case Op::kQuery:
            lua = "-- compare without drawing";
            fQuery = true;
            return "";
        case Op::kFrame:
            lua = "-- frame";
            fImage = Frame();
            fDrew = true;
            Rendered(true);
            return "";
        case Op::kCreate:
            return Create(step, lua);
        case Op::kInsert: {
            const bool group = step.target == kStage ||
                               (fModel.Has(step.target) && IsGroupKind(fModel.At(step.target).kind));
            if (!plain || !group || (step.target != kStage && fModel.IsSelfOrAncestor(step.label, step.target))) {
                return "";
            }
            std::vector<int>& children = fModel.ChildrenOf(step.target);
            const int position = static_cast<int>(step.pick % (children.size() + 1));
            const bool reset = step.v[0] != 0 && fModel.At(step.label).parent != step.target;
            if (reset) {
                Node& node = fModel.nodes.at(step.label);
                node.x = node.y = node.rotation = 0;
                node.xScale = node.yScale = 1;
            }
            fModel.Insert(step.target, step.label, position);
            return Run("P(" + std::to_string(step.target) + "):insert(" + std::to_string(position + 1) + ", " + o +
                           (reset ? ", true)" : ")"),
                       lua);
        }
        default:
            break;
        }
        if (!plain) {
            return "";
        }
        Node& node = fModel.nodes.at(step.label);
        switch (step.op) {
        case Op::kMove:
            node.x = step.v[0];
            node.y = step.v[1];
            return Run(o + ".x, " + o + ".y = " + Num(step.v[0]) + ", " + Num(step.v[1]), lua);
        case Op::kTranslate:
            node.x += step.v[0];
            node.y += step.v[1];
            return Run(o + ":translate(" + Num(step.v[0]) + ", " + Num(step.v[1]) + ")", lua);
        case Op::kRotate:
            if (step.v[1] != 0) {
                node.rotation += step.v[0];
                return Run(o + ":rotate(" + Num(step.v[0]) + ")", lua);
            }
            node.rotation = step.v[0];
            return Run(o + ".rotation = " + Num(step.v[0]), lua);
        case Op::kScale:
            if (step.v[2] != 0) {
                node.xScale *= step.v[0];
                node.yScale *= step.v[1];
                return Run(o + ":scale(" + Num(step.v[0]) + ", " + Num(step.v[1]) + ")", lua);
            }
            node.xScale = step.v[0];
            node.yScale = step.v[1];
            return Run(o + ".xScale, " + o + ".yScale = " + Num(step.v[0]) + ", " + Num(step.v[1]), lua);
        case Op::kAnchor:
            node.anchorX = step.v[0];
            node.anchorY = step.v[1];
            return Run(o + ".anchorX, " + o + ".anchorY = " + Num(step.v[0]) + ", " + Num(step.v[1]), lua);
        case Op::kAlpha:
            node.opaque = step.v[0] != 0;
            return Run(o + ".alpha = " + Num(step.v[0]), lua);
        case Op::kVisible:
            node.visible = step.v[0] != 0;
            return Run(o + ".isVisible = " + std::string(node.visible ? "true" : "false"), lua);
        case Op::kResize:
            if (node.kind == Kind::kText) {
                const std::string text = std::string("Abc").substr(0, static_cast<size_t>(step.v[2]));
                const std::string failure = Run(o + ".text = '" + text + "'", lua);
                Measure(step.label);
                return failure;
            }
            if (node.kind != Kind::kRect && node.kind != Kind::kImage && node.kind != Kind::kContainer) {
                return "";
            }
            node.w = step.v[0];
            node.h = step.v[1];
            return Run(o + ".width, " + o + ".height = " + Num(step.v[0]) + ", " + Num(step.v[1]), lua);
        case Op::kAnchorChildren:
            if (node.kind != Kind::kGroup) {
                return "";
            }
            node.anchorChildren = step.v[0] != 0;
            return Run(o + ".anchorChildren = " + std::string(node.anchorChildren ? "true" : "false"), lua);
        case Op::kHitTestable:
            node.hitTestable = step.v[0] != 0;
            return Run(o + ".isHitTestable = " + std::string(node.hitTestable ? "true" : "false"), lua);
        case Op::kToFront:
        case Op::kToBack: {
            const bool front = step.op == Op::kToFront;
            std::vector<int>& siblings = fModel.ChildrenOf(node.parent);
            siblings.erase(std::find(siblings.begin(), siblings.end(), step.label));
            siblings.insert(front ? siblings.end() : siblings.begin(), step.label);
            return Run(o + (front ? ":toFront()" : ":toBack()"), lua);
        }
        case Op::kRemove: {
            std::vector<int> removed;
            fModel.Remove(step.label, removed);
            std::string code = o + ":removeSelf()";
            for (int label : removed) {
                code += "; O[" + std::to_string(label) + "] = nil";
            }
            return Run(code, lua);
        }
        case Op::kTransition:
            return Transition(step, node, lua);
        case Op::kInvalidate:
            if (node.kind != Kind::kSnapshot) {
                return "";
            }
            fModel.pending.insert(step.label);
            return Run(o + ":invalidate()", lua);
        default:
            return "";
        }
    }

    std::string Create(const Step& step, std::string& lua) {
        const bool parentKnown = step.target == kStage ||
                                 (fModel.Has(step.target) && IsGroupKind(fModel.At(step.target).kind));
        if (!parentKnown) {
            return "";
        }
        Node node;
        node.kind = step.kind;
        node.parent = -2;
        node.x = step.v[0];
        node.y = step.v[1];
        node.w = step.v[2];
        node.h = step.v[3];
        node.colour = step.label;
        const std::string label = std::to_string(step.label);
        const std::string o = "O[" + label + "]";
        int rgb[3];
        PaletteColour(node.colour, rgb);
        const std::string colour = ":setFillColor(" + Num(rgb[0] / 2.0) + ", " + Num(rgb[1] / 2.0) + ", " +
                                   Num(rgb[2] / 2.0) + ")";
        const std::string at = Num(node.x) + ", " + Num(node.y);
        const std::string size = Num(node.w) + ", " + Num(node.h);
        std::string code;
        switch (step.kind) {
        case Kind::kGroup:
            code = o + " = display.newGroup(); " + o + ".x, " + o + ".y = " + at;
            break;
        case Kind::kContainer:
            code = o + " = display.newContainer(" + size + "); " + o + ".x, " + o + ".y = " + at;
            break;
        case Kind::kRect:
            code = o + " = display.newRect(" + at + ", " + size + "); " + o + colour;
            break;
        case Kind::kImage:
            code = o + " = display.newImageRect('white.png', " + size + "); " + o + ".x, " + o + ".y = " + at + "; " +
                   o + colour;
            break;
        case Kind::kText:
            code = o + " = display.newText('Ab', " + at + ", native.systemFont, 8); " + o + colour;
            break;
        case Kind::kLine:
            code = o + " = display.newLine(" + at + ", " + Num(node.x + node.w) + ", " + Num(node.y + node.h) + "); " +
                   o + ":setStrokeColor" + colour.substr(std::string(":setFillColor").size());
            break;
        case Kind::kSnapshot:
            code = o + " = display.newSnapshot(" + size + "); " + o + ".x, " + o + ".y = " + at + "; O[" +
                   std::to_string(step.label + 1) + "] = " + o + ".group";
            break;
        case Kind::kSnapshotGroup:
            return "";
        }
        if (!IsGroupKind(step.kind)) {
            code += "; listen(" + label + ")";
        }
        fModel.nodes[step.label] = node;
        std::vector<int>& children = fModel.ChildrenOf(step.target);
        const int position = static_cast<int>(step.pick % (children.size() + 1));
        fModel.Insert(step.target, step.label, position);
        code += "; P(" + std::to_string(step.target) + "):insert(" + std::to_string(position + 1) + ", " + o + ")";
        if (step.kind == Kind::kSnapshot) {
            Node group;
            group.kind = Kind::kSnapshotGroup;
            group.parent = step.label;
            fModel.nodes[step.label + 1] = group;
            fModel.pending.insert(step.label);
        }
        const std::string failure = Run(code, lua);
        if (failure.empty() && step.kind == Kind::kText) {
            Measure(step.label);
        }
        return failure;
    }

    // A text's box is what its font makes of it.
    void Measure(int label) {
        Node& text = fModel.nodes.at(label);
        const std::string o = "O[" + std::to_string(label) + "]";
        std::istringstream size(HarnessBase::Run("return " + o + ".width, " + o + ".height"));
        size >> text.w >> text.h;
    }

    // Runs a transition of the object to its end over several frames.
    std::string Transition(const Step& step, Node& node, std::string& lua) {
        node.x = step.v[0];
        node.y = step.v[1];
        node.rotation = step.v[2];
        const bool opaque = step.v[3] != 0;
        node.opaque = opaque;
        const std::string failure =
            Run("done = false; transition.to(O[" + std::to_string(step.label) + "], { time = 64, x = " + Num(step.v[0]) +
                    ", y = " + Num(step.v[1]) + ", rotation = " + Num(step.v[2]) + ", alpha = " + Num(step.v[3]) +
                    ", onComplete = function() done = true end })",
                lua);
        if (!failure.empty()) {
            return failure;
        }
        lua += " -- and frames until done";
        for (int i = 0; i < 20 && HarnessBase::Run("return done") != "true"; ++i) {
            Frame();
            Rendered(false);
        }
        if (HarnessBase::Run("return done") != "true") {
            return "the transition did not end";
        }
        fImage = Frame();
        fDrew = true;
        Rendered(false);
        return "";
    }

    // A drawn frame rendered the texture of each invalidated snapshot that
    // it drew; the model says what the texture holds when it knows the
    // snapshot was drawn and what its group held (not while a transition ran).
    void Rendered(bool known) {
        for (auto it = fModel.pending.begin(); it != fModel.pending.end();) {
            const int label = *it;
            // Culling takes the snapshot or a container above it off the
            // screen. A snapshot that is itself hidden or transparent renders
            // its texture or not depending on whether it was culled before.
            const Node& snapshot = fModel.At(label);
            const bool self = snapshot.visible && snapshot.opaque;
            bool drawn = snapshot.parent == kStage || fModel.Shown(snapshot.parent);
            bool sure = true;
            for (int p = label; drawn && p != kStage; p = fModel.At(p).parent) {
                const Kind kind = fModel.At(p).kind;
                if (kind != Kind::kSnapshot && kind != Kind::kContainer) {
                    continue;
                }
                const Box box = fModel.ContentBounds(p);
                const bool inside = box.xMin < kScreen - 0.5 && box.xMax > 0.5 && box.yMin < kScreen - 0.5 &&
                                    box.yMax > 0.5;
                const bool outside = box.xMin > kScreen + 0.5 || box.xMax < -0.5 || box.yMin > kScreen + 0.5 ||
                                     box.yMax < -0.5;
                drawn = !outside;
                sure = sure && (inside || outside);
            }
            if (!self && (snapshot.parent == kStage || fModel.Shown(snapshot.parent))) {
                drawn = true;
                sure = false;
            }
            if (known && !drawn) {
                ++it;
                continue;
            }
            if (known && sure) {
                fModel.textures[label] = std::make_shared<const Model>(fModel);
            } else {
                fModel.textures[label] = nullptr;
            }
            it = fModel.pending.erase(it);
        }
    }

    static bool Near(double a, double b) { return std::fabs(a - b) < 0.01; }

    std::string Describe(int label) const {
        return std::string(KindName(fModel.At(label).kind)) + " O[" + std::to_string(label) + "]";
    }

    // Compares the engine with the model: bounds, points and touches, and
    // the pixels too when a frame was drawn.
    std::string Check(bool drawn) {
        const KestroTest::Image& image = fImage;
        std::istringstream report(HarnessBase::Run("return report()"));
        std::map<int, std::vector<double>> engine;
        std::string line;
        while (std::getline(report, line)) {
            std::istringstream fields(line);
            int label = 0;
            std::vector<double> values(10);
            fields >> label;
            for (double& v : values) {
                fields >> v;
            }
            engine[label] = values;
        }
        if (engine.size() != fModel.nodes.size()) {
            return "the engine has " + std::to_string(engine.size()) + " objects, the model " +
                   std::to_string(fModel.nodes.size());
        }
        std::ostringstream out;
        ++fChecks;
        for (const auto& [label, node] : fModel.nodes) {
            ++fObjects;
            const auto found = engine.find(label);
            if (found == engine.end()) {
                return Describe(label) + " is missing in the engine";
            }
            const std::vector<double>& e = found->second;
            Box box = fModel.ContentBounds(label);
            if (box.empty) {
                box = Box{0, 0, 0, 0, false};
            }
            const Affine m = fModel.Content(label);
            double ax = 0, ay = 0, bx = 3, by = 5, cx = 10, cy = 20;
            m.Apply(ax, ay);
            m.Apply(bx, by);
            m.Inverse().Apply(cx, cy);
            const double expected[10] = {box.xMin, box.yMin, box.xMax, box.yMax, ax, ay, bx, by, cx, cy};
            for (int i = 0; i < 10; ++i) {
                if (!Near(e[i], expected[i])) {
                    const char* what = i < 4 ? "contentBounds (xMin yMin xMax yMax)"
                                             : i < 8 ? "localToContent of (0, 0) and (3, 5)"
                                                     : "contentToLocal of (10, 20)";
                    const int from = i < 4 ? 0 : i < 8 ? 4 : 8;
                    const int to = i < 4 ? 4 : i < 8 ? 8 : 10;
                    out << Describe(label) << ": " << what << " is";
                    for (int j = from; j < to; ++j) {
                        out << " " << e[j];
                    }
                    out << ", the model says";
                    for (int j = from; j < to; ++j) {
                        out << " " << expected[j];
                    }
                    return out.str();
                }
            }
        }
        // Touches and pixels at the centres of what is shown, and on a grid.
        std::vector<std::pair<double, double>> points;
        for (const auto& [label, node] : fModel.nodes) {
            if (IsSolid(node.kind) && (fModel.Shown(label) || fModel.Reached(label))) {
                const Box box = fModel.ContentBounds(label);
                points.emplace_back((box.xMin + box.xMax) / 2, (box.yMin + box.yMax) / 2);
            }
        }
        for (const auto& [x, y] : points) {
            if (x <= 0 || y <= 0 || x >= kScreen || y >= kScreen) {
                continue;
            }
            const int expected = fModel.HitAt(x, y);
            if (expected < 0) {
                continue;
            }
            HarnessBase::Run("hit = 0");
            KestroTest::Touch(*fRuntime, Vun::TouchEvent::kBegan, x, y, x, y);
            const int hit = std::atoi(HarnessBase::Run("return hit").c_str());
            ++fTouches;
            if (hit != expected) {
                out << "a touch at (" << x << ", " << y << ") reached "
                    << (hit > 0 && fModel.Has(hit) ? Describe(hit) : hit > 0 ? "a removed object" : "nothing")
                    << ", the model says " << (expected > 0 ? Describe(expected) : "nothing");
                return out.str();
            }
        }
        if (!drawn) {
            return "";
        }
        // What a snapshot's texture shows of each object in its group.
        for (const auto& [label, node] : fModel.nodes) {
            int snapshot = node.parent;
            while (snapshot != kStage && fModel.At(snapshot).kind != Kind::kSnapshotGroup) {
                snapshot = fModel.At(snapshot).parent;
            }
            if (snapshot != kStage && IsSolid(node.kind)) {
                const Box box = fModel.ContentBounds(label);
                double x = (box.xMin + box.xMax) / 2, y = (box.yMin + box.yMax) / 2;
                fModel.Content(snapshot - 1).Apply(x, y);
                points.emplace_back(x, y);
            }
        }
        for (int gy = 0; gy < 8; ++gy) {
            for (int gx = 0; gx < 8; ++gx) {
                points.emplace_back(gx * 8 + 4.5, gy * 8 + 4.5);
            }
        }
        for (const auto& [x, y] : points) {
            const int px = static_cast<int>(std::floor(x));
            const int py = static_cast<int>(std::floor(y));
            if (px < 0 || py < 0 || px >= kScreen || py >= kScreen) {
                continue;
            }
            const int colour = fModel.ColourAt(px + 0.5, py + 0.5);
            if (colour == -2) {
                continue;
            }
            int rgb[3] = {0, 0, 0};
            if (colour >= 0) {
                PaletteColour(colour, rgb);
            }
            ++fPixels;
            const KestroTest::Pixel pixel = image.At(px, py);
            const int want[3] = {rgb[0] * 255 / 2, rgb[1] * 255 / 2, rgb[2] * 255 / 2};
            if (std::abs(pixel.r - want[0]) > 3 || std::abs(pixel.g - want[1]) > 3 || std::abs(pixel.b - want[2]) > 3) {
                out << "the pixel at (" << px << ", " << py << ") is " << int(pixel.r) << " " << int(pixel.g) << " "
                    << int(pixel.b) << ", the model says " << want[0] << " " << want[1] << " " << want[2] << " ("
                    << (colour >= 0 ? Describe(colour) : std::string("nothing drawn")) << ")";
                return out.str();
            }
        }
        return "";
    }

    Model fModel;
    KestroTest::Image fImage;
    bool fDrew = false;
    bool fQuery = false;

public:
    // What the runs compared (frames or queries, objects, touches, pixels)
    // and how many sequences they played and failed.
    long fChecks = 0, fObjects = 0, fTouches = 0, fPixels = 0;
    KestroTest::SeedCounts fRuns;
};

} // namespace DisplayTreeModel
