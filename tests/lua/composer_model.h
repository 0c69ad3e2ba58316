// A reference model of the scene composer and the harness that holds the
// composer to it: random sequences of what games do with scenes (go to a
// scene with and without an effect, go to the current one, remove, recycle,
// remove the hidden ones, show and hide an overlay, load a scene with and
// without its view, recycle on every change, low memory, variables), also
// from inside scene events and from timers, with 0, 1, a few or enough
// frames in between. Four scenes: a and b made in memory with newScene, c and
// d scene modules (d also builds from a scene file). Every scene logs each
// event it gets with its phase, its params, its sceneName and parent fields
// and whether it has a view; the log is compared with the model's events
// after each step, and so are the current, previous and overlay names, the
// history, which scenes exist and have a view (on composer's stage) and the
// variables. Once every change has ended, also which views show, that they
// are in place and opaque, and where a touch lands. A failure reports its
// seed and the shortest sequence that still fails, as Lua.
//
// The model is small and states what a game sees: it simulates composer's
// operations, and a change under way is a chain of steps whose completions
// come in a later frame. Which completion comes when is up to the engine:
// the model takes the step whose first event is the one that came (a step
// without events runs whenever), so only the order within each chain and the
// events themselves are judged. Rules the model keeps throughout: every
// "will" is followed by its "did", a scene's events come in the order create,
// show will, show did, hide will, hide did, destroy, and nothing but the
// game's own removeScene destroys a scene that is shown.
#pragma once

#include "Vun_HitEvent.h"

#include "lua_display_fixture.h"
#include "model_driver.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace ComposerModel {

constexpr int kScenes = 4;
inline const char* SceneName(int n) {
    static const char* const names[kScenes] = {"a", "b", "c", "d"};
    return names[n];
}
// a and b live in memory only; c and d are modules.
inline bool IsModule(int n) { return n >= 2; }

struct Effect {
    const char* name; // nullptr: no effect given
    bool concurrent;
    bool hideOnOut;
};
constexpr Effect kEffects[] = {{nullptr, true, false},     {"fade", false, false},  {"crossFade", true, false},
                               {"slideLeft", true, false}, {"fromRight", true, false}, {"zoomOutIn", false, true},
                               {"flip", false, false}};
constexpr int kEffectCount = sizeof(kEffects) / sizeof(kEffects[0]);

enum class Op { kGoto, kRemove, kRemoveHidden, kShowOverlay, kHideOverlay, kLoad, kRecycleOnChange, kVariable,
                kDefine, kMemoryWarning, kFrames, kSettle, kHook, kTimer };

// Events a hook can hang on.
inline const char* HookEvent(int which) {
    static const char* const events[] = {"show did", "hide did", "show will", "create"};
    return events[which];
}

// One step. A hook or a timer holds the step it runs in inner. A step whose
// scene is not what it needs does nothing, so any subsequence of a
// sequence is a sequence.
struct Step {
    Op op = Op::kFrames;
    int scene = 0;
    int effect = 0;
    int time = 0;
    int form = 0;     // which of the call's forms
    bool flag = false; // recycle, isModal, doNotLoadView, recreate, a value to set
    int id = 0;       // params.n, a variable's value, a hook's event
    std::vector<Step> inner;
};

// The forms without params: no options, or an effect and a time.
inline int GotoParams(const Step& step) {
    const bool bare = !step.flag && (step.effect == 0 ? step.form == 0 : step.form == 1);
    return bare ? 0 : step.id;
}

inline std::string Quote(int n) { return std::string("\"") + SceneName(n) + "\""; }

// The Lua of a step; nested tells that it runs from a scene event or a timer.
inline std::string LuaOf(const Step& step) {
    const std::string name = Quote(step.scene);
    const std::string params = "{ n = " + std::to_string(step.id) + " }";
    const Effect& effect = kEffects[step.effect];
    const std::string effectName = effect.name ? std::string("\"") + effect.name + "\"" : "nil";
    const std::string time = std::to_string(step.time);
    switch (step.op) {
    case Op::kGoto:
        if (!effect.name) {
            if (GotoParams(step) == 0) {
                return "composer.gotoScene(" + name + ")";
            }
            return "composer.gotoScene(" + name + ", { params = " + params + (step.flag ? ", recreate = true" : "") +
                   " })";
        }
        if (GotoParams(step) == 0) {
            return "composer.gotoScene(" + name + ", " + effectName + ", " + time + ")";
        }
        return "composer.gotoScene(" + name + ", { effect = " + effectName + ", time = " + time +
               ", params = " + params + (step.flag ? ", recreate = true" : "") + " })";
    case Op::kRemove:
        return "if composer.getSceneName(\"current\") ~= " + name + " or not nested then composer.removeScene(" +
               name + (step.flag ? ", true" : "") + ") end";
    case Op::kRemoveHidden:
        return std::string("composer.removeHidden(") + (step.flag ? "true" : "") + ")";
    case Op::kShowOverlay:
        return "if composer.getSceneName(\"current\") ~= " + name + " then composer.showOverlay(" + name +
               ", { isModal = " + (step.flag ? "true" : "false") + ", effect = " + effectName + ", time = " + time +
               ", params = " + params + " }) end";
    case Op::kHideOverlay:
        switch (step.form) {
        case 0:
            return std::string("composer.hideOverlay(") + (step.flag ? "true" : "") + ")";
        case 1:
            return "composer.hideOverlay(" + effectName + ", " + time + ")";
        default:
            return std::string("composer.hideOverlay(") + (step.flag ? "true" : "false") + ", " + effectName + ", " +
                   time + ")";
        }
    case Op::kLoad:
        switch (step.form) {
        case 0:
            return "composer.loadScene(" + name + (step.flag ? ", true" : "") + ")";
        case 1:
            return "composer.loadScene(" + name + ", " + (step.flag ? "true" : "false") + ", " + params + ")";
        default:
            return "composer.loadScene(" + name + ", " + params + ")";
        }
    case Op::kRecycleOnChange:
        return std::string("composer.recycleOnSceneChange = ") + (step.flag ? "true" : "false");
    case Op::kVariable:
        return "composer.setVariable(\"k" + std::to_string(step.scene) + "\", " +
               (step.flag ? std::to_string(step.id) : std::string("nil")) + ")";
    case Op::kDefine:
        return "define(" + name + ")";
    case Op::kMemoryWarning:
        return "Runtime:dispatchEvent({ name = \"memoryWarning\" })";
    case Op::kHook:
        return "hooks[\"" + std::string(SceneName(step.scene)) + " " + HookEvent(step.id) +
               "\"] = function() nested = true; run(function() " + LuaOf(step.inner[0]) + " end); nested = false end";
    case Op::kTimer:
        return "timer.performWithDelay(" + time + ", function() rec(\"timer " + std::to_string(step.id) + "\"); nested = true; run(function() " +
               LuaOf(step.inner[0]) + " end); nested = false end)";
    case Op::kFrames:
        return "-- " + std::to_string(step.form) + " frame(s)";
    case Op::kSettle:
        return "-- frames until every change has ended";
    }
    return "";
}

// The event came in a different order than the model's, or never came.
struct Mismatch {
    std::string message;
};
// A dry run reached its first event.
struct FirstEvent {
    std::string event;
};

class Model {
public:
    struct Scene {
        bool loaded = false;
        bool view = false;
        bool visible = false;
        int instance = 0;
    };
    enum class Kind { kChange, kReload, kOverlayShow, kOverlayHide, kTimer };
    using Fn = std::function<void(Model&)>;
    struct Chain {
        Kind kind = Kind::kChange;
        int scene = -1;       // the scene gone to, reloaded or shown or hidden as the overlay
        int hidePending = -1; // a change's outgoing scene until its "hide did"
        int outView = -1;     // a change's outgoing scene while its view lasts
        std::deque<Fn> steps;
    };

    Scene s[kScenes];
    std::vector<int> history;
    int current = -1, previous = -1, overlay = -1;
    bool modal = false, recycleOnChange = false;
    int overlayShows = 0;
    std::map<int, int> variables;
    std::map<int, Chain> chains;
    int nextChain = 0;
    std::map<std::string, Step> hooks;

    // What the engine logged in this step and how far the model got.
    std::vector<std::string> observed;
    size_t cursor = 0;
    bool dry = false;

    // -- events --------------------------------------------------------------

    std::string Tag(int n) const { return std::string(SceneName(n)) + std::to_string(s[n].instance); }

    void Emit(const std::string& event, const std::string& hookKey = "") {
        if (dry) {
            throw FirstEvent{event};
        }
        if (cursor >= observed.size()) {
            throw Mismatch{"the model expects \"" + event + "\", nothing came"};
        }
        if (observed[cursor] != event) {
            throw Mismatch{"\"" + observed[cursor] + "\" came where the model expects \"" + event + "\""};
        }
        ++cursor;
        if (!hookKey.empty()) {
            const auto hook = hooks.find(hookKey);
            if (hook != hooks.end()) {
                const Step inner = hook->second.inner[0];
                hooks.erase(hook);
                RunOp(inner, true);
            }
        }
    }

    // name, phase, params.n, sceneName, parent: as the scenes log them.
    void Event(int n, const char* name, const char* phase = nullptr, int params = 0, int sceneName = -1,
               int parent = -1) {
        std::string text = Tag(n) + " " + name;
        std::string key = std::string(SceneName(n)) + " " + name;
        if (phase) {
            text += std::string(" ") + phase;
            key += std::string(" ") + phase;
        }
        text += std::string(" v") + (s[n].view ? "1" : "0");
        text += " p" + (params ? std::to_string(params) : std::string("-"));
        text += std::string(" s") + (sceneName >= 0 ? SceneName(sceneName) : "-");
        text += std::string(" o") + (parent >= 0 ? SceneName(parent) : "-");
        Emit(text, key);
    }

    // -- chains --------------------------------------------------------------

    int NewChain(Kind kind, int scene) {
        Chain chain;
        chain.kind = kind;
        chain.scene = scene;
        chains[nextChain] = chain;
        return nextChain++;
    }

    void RunHead(int id) {
        Fn fn = chains[id].steps.front();
        chains[id].steps.pop_front();
        fn(*this);
        const auto it = chains.find(id);
        if (it != chains.end() && it->second.steps.empty()) {
            chains.erase(it);
        }
    }

    // The first event the chain's next step gives, "" for none.
    std::string FirstOf(int id) const {
        Model copy = *this;
        copy.dry = true;
        try {
            copy.RunHead(id);
        } catch (const FirstEvent& first) {
            return first.event;
        } catch (const Mismatch&) {
            return "?";
        }
        return "";
    }

    // Runs the chains that pass until none has a step left, each next step
    // the one whose first event is the one that came.
    void Drain(const std::function<bool(const Chain&)>& pass) {
        for (;;) {
            std::vector<int> candidates;
            for (const auto& [id, chain] : chains) {
                if (!chain.steps.empty() && pass(chain)) {
                    candidates.push_back(id);
                }
            }
            if (candidates.empty()) {
                return;
            }
            if (!RunMatching(candidates)) {
                std::string expected;
                for (int id : candidates) {
                    expected += " \"" + FirstOf(id) + "\"";
                }
                throw Mismatch{(cursor < observed.size() ? "\"" + observed[cursor] + "\" came" : "nothing came") +
                               std::string(" where the model expects one of") + expected};
            }
        }
    }

    // Runs one of the candidates: one without events, or the one whose first
    // event came next. In a dry run the oldest, to find the first event.
    bool RunMatching(const std::vector<int>& candidates) {
        for (int id : candidates) {
            if (FirstOf(id).empty()) {
                RunHead(id);
                return true;
            }
        }
        for (int id : candidates) {
            if (dry || (cursor < observed.size() && FirstOf(id) == observed[cursor])) {
                RunHead(id);
                return true;
            }
        }
        return false;
    }

    void DrainAll() {
        Drain([](const Chain& chain) { return chain.kind != Kind::kTimer; });
    }

    // Frames ran: the chains' completions account for what came.
    void Advance() {
        while (cursor < observed.size()) {
            std::vector<int> candidates;
            for (const auto& [id, chain] : chains) {
                if (!chain.steps.empty()) {
                    candidates.push_back(id);
                }
            }
            if (!RunMatching(candidates)) {
                throw Mismatch{"\"" + observed[cursor] + "\" came, the model expects nothing of the kind"};
            }
        }
    }

    // Every change has ended: what is left must be without events.
    void Settle() {
        for (bool ran = true; ran;) {
            ran = false;
            for (const auto& [id, chain] : chains) {
                if (chain.steps.empty()) {
                    continue;
                }
                const std::string first = FirstOf(id);
                if (!first.empty()) {
                    throw Mismatch{"the model expects \"" + first + "\", it never came"};
                }
                RunHead(id);
                ran = true;
                break;
            }
        }
    }

    bool HasEvents() const {
        for (const auto& [id, chain] : chains) {
            if (!chain.steps.empty()) {
                return true;
            }
        }
        return false;
    }

    // -- scenes --------------------------------------------------------------

    int Parent() const { return current >= 0 && s[current].loaded ? current : -1; }
    bool InHistory(int n) const { return std::find(history.begin(), history.end(), n) != history.end(); }
    void ToHistory(int n) {
        history.erase(std::remove(history.begin(), history.end(), n), history.end());
        history.push_back(n);
    }

    // Requires a module (its body logs "<name> module"); a scene made in
    // memory and removed cannot be found again: the call raises.
    bool Require(int n) {
        if (!IsModule(n)) {
            Emit("error");
            return false;
        }
        s[n].instance++;
        Emit(Tag(n) + " module");
        s[n].loaded = true;
        s[n].view = false;
        return true;
    }

    void Create(int n, int params, int sceneName = -1) {
        s[n].view = true;
        s[n].visible = true;
        Event(n, "create", nullptr, params, sceneName);
    }

    void Destroy(int n) {
        Event(n, "destroy");
        s[n].view = false;
        s[n].visible = false;
        for (auto& [id, chain] : chains) {
            if (chain.outView == n) {
                chain.outView = -1;
            }
        }
    }

    // -- operations ----------------------------------------------------------

    void RunOp(const Step& step, bool nested) {
        switch (step.op) {
        case Op::kGoto:
            GotoScene(step.scene, kEffects[step.effect], GotoParams(step), step.flag);
            break;
        case Op::kRemove:
            if (!(nested && current == step.scene)) {
                RemoveScene(step.scene, step.flag);
            }
            break;
        case Op::kRemoveHidden:
            RemoveHidden(step.flag);
            break;
        case Op::kShowOverlay:
            if (current != step.scene) {
                ShowOverlay(step.scene, step.flag, kEffects[step.effect].name != nullptr, step.id);
            }
            break;
        case Op::kHideOverlay:
            HideOverlay(step.form != 1 && step.flag, step.form != 0 && kEffects[step.effect].name != nullptr);
            break;
        case Op::kLoad:
            LoadScene(step.scene, step.form == 2 || (step.form != 2 && step.flag), step.form == 1 ? step.id : 0);
            break;
        case Op::kRecycleOnChange:
            recycleOnChange = step.flag;
            break;
        case Op::kVariable:
            if (step.flag) {
                variables[step.scene] = step.id;
            }
            break;
        case Op::kDefine:
            if (!s[step.scene].loaded) {
                s[step.scene].instance++;
                s[step.scene].loaded = true;
                s[step.scene].view = false;
            }
            break;
        case Op::kMemoryWarning:
            if (history.size() > 2 && history[0] != current && history[0] != overlay) {
                RemoveScene(history[0], true);
            }
            break;
        case Op::kHook:
            hooks[std::string(SceneName(step.scene)) + " " + HookEvent(step.id)] = step;
            break;
        case Op::kTimer: {
            const int id = NewChain(Kind::kTimer, -1);
            const Step inner = step.inner[0];
            const std::string marker = "timer " + std::to_string(step.id);
            chains[id].steps.push_back([inner, marker](Model& m) {
                m.Emit(marker);
                m.RunOp(inner, true);
            });
            break;
        }
        case Op::kFrames:
        case Op::kSettle:
            break;
        }
    }

    void GotoScene(int n, const Effect& effect, int params, bool recreate) {
        DrainAll();
        const bool wasLoaded = s[n].loaded;
        if (!wasLoaded && !Require(n)) {
            return;
        }
        HideOverlay(false, false);
        if (!s[n].loaded) {
            // The overlay was the scene gone to: it stays.
            s[n].loaded = true;
        }
        if (current == n) {
            Reload(n, params, recreate);
            return;
        }
        if (current >= 0) {
            previous = current;
        }
        const int out = current >= 0 && s[current].loaded && s[current].view ? current : -1;
        if (out >= 0) {
            Event(out, "hide", "will");
        }
        current = n;
        if (!s[n].view) {
            Create(n, params);
        }
        s[n].visible = false;
        const int id = NewChain(Kind::kChange, n);
        chains[id].hidePending = out;
        chains[id].outView = out;
        const bool hideOnOut = effect.hideOnOut;
        Fn next = [id, n, params, hideOnOut](Model& m) {
            // The completion is due from here on: a change started from
            // "show will" ends this one first.
            m.chains[id].steps.push_back([id, n, params](Model& m) { m.ChangeDone(id, n, params); });
            m.Event(n, "show", "will", params);
            const auto chain = m.chains.find(id);
            if (chain == m.chains.end() || chain->second.steps.empty()) {
                return;
            }
            if (hideOnOut && chain->second.outView >= 0) {
                m.s[chain->second.outView].visible = false;
            }
            if (m.s[n].view) {
                m.s[n].visible = true;
            }
        };
        if (out >= 0 && !effect.concurrent) {
            chains[id].steps.push_back(next);
        } else {
            chains[id].steps.push_back(next);
            RunHead(id);
        }
    }

    void ChangeDone(int id, int n, int params) {
        Chain& chain = chains[id];
        if (s[n].view) {
            s[n].visible = true;
        }
        if (chain.outView >= 0) {
            s[chain.outView].visible = false;
        }
        if (chain.hidePending >= 0) {
            const int out = chain.hidePending;
            chain.hidePending = -1;
            Event(out, "hide", "did");
        }
        if (s[n].loaded) {
            ToHistory(n);
            Event(n, "show", "did", params);
        }
        if (recycleOnChange) {
            RemoveHidden(false);
        }
    }

    void Reload(int n, int params, bool recreate) {
        if (recreate) {
            RemoveScene(n, true);
        }
        Event(n, "hide", "will");
        const int id = NewChain(Kind::kReload, n);
        Chain& chain = chains[id];
        chain.steps.push_back([n](Model& m) { m.Event(n, "hide", "did"); });
        chain.steps.push_back([n, params](Model& m) {
            if (!m.s[n].view) {
                m.Create(n, params);
            }
        });
        chain.steps.push_back([n, params](Model& m) { m.Event(n, "show", "will", params); });
        chain.steps.push_back([n, params](Model& m) { m.Event(n, "show", "did", params); });
    }

    void ShowOverlay(int n, bool isModal, bool animated, int params) {
        Drain([n](const Chain& chain) {
            return chain.kind == Kind::kOverlayShow || chain.kind == Kind::kOverlayHide || chain.hidePending == n;
        });
        if (!s[n].loaded && !Require(n)) {
            return;
        }
        HideOverlay(false, false);
        // A change bringing the scene in or taking it out (started
        // meanwhile) ends first. The scene stays loaded whatever these
        // removed.
        Drain([n](const Chain& chain) {
            return chain.kind == Kind::kChange && (chain.scene == n || chain.hidePending == n);
        });
        if (!s[n].loaded) {
            s[n].loaded = true;
        }
        if (!s[n].view) {
            Create(n, params, n);
        }
        // An overlay shown from within "create" goes again.
        if (overlay >= 0) {
            HideOverlay(false, false);
            s[n].loaded = true;
            if (!s[n].view) {
                Create(n, params, n);
            }
        }
        overlay = n;
        const int shown = ++overlayShows;
        const int parent = Parent();
        // The completion is due from "show will" on: what hides the overlay
        // from there ends its coming in first.
        const int id = NewChain(Kind::kOverlayShow, n);
        chains[id].steps.push_back([n, params, parent](Model& m) {
            if (m.s[n].loaded) {
                m.Event(n, "show", "did", params, n, parent);
            }
        });
        Event(n, "show", "will", params, n, parent);
        // Hidden or shown anew from its "show will": this showing is over.
        if (overlay != n || overlayShows != shown) {
            return;
        }
        modal = isModal;
        s[n].visible = true;
        if (!animated && chains.count(id)) {
            RunHead(id);
        }
    }

    void HideOverlay(bool recycleOnly, bool animated) {
        if (overlay < 0) {
            return;
        }
        // An overlay still coming in gets its "show did" first, and that may
        // hide it already.
        Drain([](const Chain& chain) { return chain.kind == Kind::kOverlayShow; });
        if (overlay < 0) {
            return;
        }
        const int n = overlay;
        overlay = -1;
        const int parent = Parent();
        Event(n, "hide", "will", 0, n, parent);
        Fn done = [n, parent, recycleOnly](Model& m) {
            m.modal = false;
            if (m.s[n].loaded) {
                m.Event(n, "hide", "did", 0, n, parent);
                m.RemoveScene(n, recycleOnly || m.InHistory(n));
            }
        };
        if (animated && s[n].view) {
            chains[NewChain(Kind::kOverlayHide, n)].steps.push_back(done);
        } else {
            done(*this);
        }
    }

    void RemoveScene(int n, bool recycle) {
        if (!s[n].loaded) {
            return;
        }
        Drain([n](const Chain& chain) {
            return chain.scene == n && (chain.kind == Kind::kOverlayHide || chain.kind == Kind::kChange ||
                                        chain.kind == Kind::kReload || chain.kind == Kind::kOverlayShow);
        });
        if (overlay == n) {
            HideOverlay(true, false);
        }
        for (auto& [id, chain] : chains) {
            if (chain.hidePending == n) {
                chain.hidePending = -1;
                Event(n, "hide", "did");
                break;
            }
        }
        if (s[n].view) {
            Destroy(n);
        }
        if (!recycle) {
            history.erase(std::remove(history.begin(), history.end(), n), history.end());
            s[n].loaded = false;
        }
    }

    void RemoveHidden(bool recycle) {
        HideOverlay(false, false);
        for (int i = static_cast<int>(history.size()) - 1; i >= 0; --i) {
            if (i >= static_cast<int>(history.size())) {
                continue;
            }
            if (history[i] != current) {
                RemoveScene(history[i], recycle);
            }
        }
    }

    void LoadScene(int n, bool doNotLoadView, int params) {
        if (s[n].loaded) {
            if (!s[n].view && !doNotLoadView) {
                Drain([n](const Chain& chain) { return chain.kind == Kind::kReload && chain.scene == n; });
                if (!s[n].view) {
                    Create(n, params);
                    s[n].visible = false;
                    ToHistory(n);
                }
            }
            return;
        }
        if (!Require(n)) {
            return;
        }
        if (!doNotLoadView) {
            Create(n, params);
            s[n].visible = false;
            ToHistory(n);
        }
    }

    // -- what the harness compares ---------------------------------------------

    std::string State() const {
        std::ostringstream out;
        out << "current " << (current >= 0 ? SceneName(current) : "nil") << " previous "
            << (previous >= 0 ? SceneName(previous) : "nil") << " overlay "
            << (overlay >= 0 ? SceneName(overlay) : "nil") << " history";
        for (int n : history) {
            out << " " << SceneName(n);
        }
        for (int n = 0; n < kScenes; ++n) {
            out << " | " << SceneName(n) << " "
                << (!s[n].loaded ? "-" : Tag(n) + (s[n].view ? " view on stage" : " no view"));
        }
        out << " | vars";
        for (int k = 0; k < 3; ++k) {
            const auto it = variables.find(k);
            out << " " << (it == variables.end() ? std::string("nil") : std::to_string(it->second));
        }
        return out.str();
    }

    // Once every change has ended: which views show, in place and opaque.
    std::string Settled() const {
        std::ostringstream out;
        for (int n = 0; n < kScenes; ++n) {
            if (s[n].loaded && s[n].view) {
                out << SceneName(n) << (s[n].visible ? " shown at 0 0 alpha 1 scale 1 1 rotation 0" : " hidden")
                    << " | ";
            }
        }
        out << "others " << (modal ? 1 : 0);
        if (overlay >= 0 && current >= 0 && s[overlay].view && s[current].view && s[current].loaded) {
            out << " | overlay above true";
        }
        return out.str();
    }

    // The scene a touch high on the screen reaches ("runtime": none does).
    std::string TopTouch() const {
        if (overlay >= 0 && s[overlay].view && s[overlay].visible) {
            return SceneName(overlay);
        }
        if (current >= 0 && s[current].loaded && s[current].view && s[current].visible) {
            return SceneName(current);
        }
        return "runtime";
    }
    // Low on the screen, below the scenes' backdrops: a modal overlay swallows it.
    std::string LowTouch() const { return modal ? "none" : "runtime"; }
};

class Generator {
public:
    explicit Generator(uint32_t seed) : fRandom(seed) {}

    std::vector<Step> Sequence(int length) {
        std::vector<Step> steps;
        for (int n = 0; n < 2; ++n) {
            Step define;
            define.op = Op::kDefine;
            define.scene = n;
            steps.push_back(define);
        }
        for (int i = 0; i < length; ++i) {
            steps.push_back(Next(false));
            const int between = Below(10);
            if (between < 3) {
                Step frames;
                frames.form = 1 + 2 * Below(2);
                steps.push_back(frames);
            } else if (between == 3) {
                Step settle;
                settle.op = Op::kSettle;
                steps.push_back(settle);
            }
        }
        Step settle;
        settle.op = Op::kSettle;
        steps.push_back(settle);
        return steps;
    }

private:
    int Below(int n) { return static_cast<int>(fRandom() % static_cast<uint32_t>(n)); }

    // What may run from a scene event (for event) or a timer (-1).
    Step Next(bool nested, int event = -1, int hooked = -1) {
        Step step;
        step.id = ++fNextId;
        step.scene = Below(kScenes);
        step.effect = Below(kEffectCount);
        const int times[] = {0, 16, 50, 100};
        step.time = times[Below(4)];
        step.form = Below(3);
        step.flag = Below(2) == 0;
        if (nested && (event == 1 || event == 3)) {
            // From "hide did" or "create": a scene is loaded or (not from
            // "create") removed; from "create" another scene is loaded.
            if (event == 1 && Below(2) == 0) {
                step.op = Op::kRemove;
            } else {
                step.op = Op::kLoad;
            }
            if (event == 3 && step.scene == hooked) {
                step.scene = (step.scene + 1) % kScenes;
            }
            return step;
        }
        const int roll = Below(100);
        if (roll < 30) {
            step.op = Op::kGoto;
            step.flag = Below(4) == 0;
        } else if (roll < 40) {
            step.op = Op::kRemove;
        } else if (roll < 44) {
            step.op = Op::kRemoveHidden;
        } else if (roll < 54) {
            step.op = Op::kShowOverlay;
        } else if (roll < 62) {
            step.op = Op::kHideOverlay;
        } else if (roll < 70) {
            step.op = Op::kLoad;
        } else if (nested) {
            step.op = Op::kGoto;
        } else if (roll < 73) {
            step.op = Op::kRecycleOnChange;
            step.flag = Below(3) == 0;
        } else if (roll < 76) {
            step.op = Op::kVariable;
            step.scene = Below(3);
        } else if (roll < 80) {
            step.op = Op::kDefine;
            step.scene = Below(2);
        } else if (roll < 83) {
            step.op = Op::kMemoryWarning;
        } else if (roll < 93) {
            step.op = Op::kHook;
            step.id = Below(4);
            if (Below(2) == 0) {
                step.id = 0; // "show did" most often
            }
            step.inner.push_back(Next(true, step.id, step.scene));
        } else {
            step.op = Op::kTimer;
            step.time = 1 + Below(60);
            step.inner.push_back(Next(true));
        }
        return step;
    }

    std::mt19937 fRandom;
    int fNextId = 0;
};

using HarnessBase = LuaDisplayTest::Fixture<>;

// Plays sequences on the composer and on the model side by side.
class Harness : public HarnessBase {
protected:
    void SetUpHarness() {
        if (fReady) {
            return;
        }
        fReady = true;
        InitializeDisplay();
        const std::string moduleScene = R"lua(
            local composer = require("composer")
            local scene = composer.newScene(%NEW%)
            attach(scene, "%NAME%")
            rec("%NAME%" .. inst["%NAME%"] .. " module")
            return scene
        )lua";
        for (const char* name : {"c", "d"}) {
            std::string text = moduleScene;
            const std::string newArgument = std::string(name) == "d" ? "\"d\"" : "";
            text.replace(text.find("%NEW%"), 5, newArgument);
            for (size_t at; (at = text.find("%NAME%")) != std::string::npos;) {
                text.replace(at, 6, name);
            }
            WriteFile(std::string(name) + ".lua", ImageFiles::Bytes(text.begin(), text.end()));
        }
        const std::string sceneFile = R"({ "objects": {
            "id1": { "sceneName": "d", "children": ["id2"], "bgColor": { "r": 0, "g": 0, "b": 0.5, "a": 1 } },
            "id2": { "type": "rect", "tag": "block", "x": 10, "y": 10, "rectWidth": 8, "rectHeight": 8,
                     "fillColor": { "r": 1, "g": 0, "b": 0 } } } })";
        WriteFile("d.zqscene", ImageFiles::Bytes(sceneFile.begin(), sceneFile.end()));
        ASSERT_EQ(Exec(R"lua(
            log, hooks, inst = {}, {}, {}
            nested = false
            function rec(text) log[#log + 1] = text end
            function take() local all = table.concat(log, "\n"); log = {}; return all end
            function run(f)
                local ok, message = pcall(f)
                if not ok then rec("error"); lastError = tostring(message) end
            end
            function attach(scene, name)
                inst[name] = (inst[name] or 0) + 1
                local tag = name .. inst[name]
                scene.modelName = name
                scene.modelTag = tag
                local function listener(event)
                    local view = scene.view
                    local phase = event.phase and (" " .. event.phase) or ""
                    rec(tag .. " " .. event.name .. phase
                        .. " v" .. ((view ~= nil and view.parent ~= nil) and "1" or "0")
                        .. " p" .. tostring(event.params and event.params.n or "-")
                        .. " s" .. tostring(event.sceneName or "-")
                        .. " o" .. tostring(event.parent and event.parent.modelName or "-"))
                    if event.name == "create" then
                        local back = display.newRect(scene.view, 32, 24, 64, 48)
                        back:addEventListener("touch", function() hit = name; return true end)
                    end
                    local key = name .. " " .. event.name .. phase
                    local hook = hooks[key]
                    if hook then
                        hooks[key] = nil
                        hook()
                    end
                end
                for _, name in ipairs({ "create", "show", "hide", "destroy" }) do
                    scene:addEventListener(name, listener)
                end
            end
            function define(name) attach(composer.newScene(name), name) end
            Runtime:addEventListener("unhandledError", function(event)
                rec("unhandled " .. tostring(event.errorMessage))
                return true
            end)
            Runtime:addEventListener("touch", function() hit = "runtime" end)
            function reset()
                timer.cancelAll()
                local tweens = transition._transitionTable
                for i = #tweens, 1, -1 do transition.cancel(tweens[i]) end
                if composer then
                    Runtime:removeEventListener("memoryWarning", composer)
                    if composer._touchOverlay and composer._touchOverlay.parent then
                        composer._touchOverlay:removeSelf()
                    end
                    composer.stage:removeSelf()
                end
                for _, name in ipairs({ "composer", "c", "d" }) do package.loaded[name] = nil end
                local stage = display.getCurrentStage()
                for i = stage.numChildren, 1, -1 do stage[i]:removeSelf() end
                composer = require("composer")
                log, hooks, inst, hit, nested = {}, {}, {}, nil, false
            end
            local names = { "a", "b", "c", "d" }
            function state()
                local out = { "current " .. tostring(composer.getSceneName("current")),
                    "previous " .. tostring(composer.getSceneName("previous")),
                    "overlay " .. tostring(composer.getSceneName("overlay")), "history" }
                for _, name in ipairs(composer.loadedSceneModules) do out[#out + 1] = tostring(name) end
                for _, name in ipairs(names) do
                    local scene = composer.getScene(name)
                    local text = "| " .. name .. " -"
                    if scene then
                        text = "| " .. name .. " " .. tostring(scene.modelTag)
                        if scene.view == nil then
                            text = text .. " no view"
                        elseif scene.view.parent == composer.stage then
                            text = text .. " view on stage"
                        else
                            text = text .. " view elsewhere"
                        end
                    end
                    out[#out + 1] = text
                end
                out[#out + 1] = "| vars"
                for k = 0, 2 do out[#out + 1] = tostring(composer.getVariable("k" .. k)) end
                return table.concat(out, " ")
            end
            local function f(v) return string.format("%g", math.floor(v * 1000 + 0.5) / 1000) end
            function settled()
                local out = {}
                local views = 0
                for _, name in ipairs(names) do
                    local scene = composer.getScene(name)
                    local view = scene and scene.view
                    if view then
                        views = views + 1
                        if view.isVisible then
                            out[#out + 1] = name .. " shown at " .. f(view.x) .. " " .. f(view.y) .. " alpha "
                                .. f(view.alpha) .. " scale " .. f(view.xScale) .. " " .. f(view.yScale)
                                .. " rotation " .. f(view.rotation) .. " | "
                        else
                            out[#out + 1] = name .. " hidden | "
                        end
                    end
                end
                out[#out + 1] = "others " .. (composer.stage.numChildren - views)
                local overlay = composer.getScene(composer.getSceneName("overlay") or "")
                local current = composer.getScene()
                if overlay and overlay.view and current and current.view then
                    local above
                    for i = 1, composer.stage.numChildren do
                        if composer.stage[i] == current.view then above = false end
                        if composer.stage[i] == overlay.view and above == false then above = true end
                    end
                    out[#out + 1] = " | overlay above " .. tostring(above)
                end
                return table.concat(out)
            end
        )lua"),
                  "");
    }

    // Runs the steps from a bare composer; "" when the composer agreed with
    // the model after every step, else what differed, and in failedAt the
    // index of the step after which it did.
    std::string Play(const std::vector<Step>& steps, size_t& failedAt, std::string* script = nullptr) {
        const std::string reset = Exec("reset()");
        if (!reset.empty()) {
            failedAt = 0;
            return "reset: " + reset;
        }
        fModel = Model();
        return KestroTest::PlaySteps(steps, failedAt, script, [this](const Step& step, std::string& lua) {
            const std::string failure = Apply(step, lua);
            return KestroTest::After(failure, lua);
        });
    }

    // Runs count sequences of length random steps from seed first on; each
    // failing seed fails the test with its shortest failing sequence. Stops
    // at the first unless keepGoing.
    void RunSeeds(uint32_t first, uint32_t count, int length, bool keepGoing = false) {
        SetUpHarness();
        KestroTest::RunSeeds(
            first, count, keepGoing, fRuns, "", [length](uint32_t seed) { return Generator(seed).Sequence(length); },
            [this](auto&&... arguments) { return Play(arguments...); });
    }

private:
    std::string Exec(const std::string& lua) { return HarnessBase::Exec(lua); }

    // Feeds what came to the model, then compares the state.
    std::string Feed(const std::function<void()>& model) {
        fModel.observed = KestroTest::Lines(Run("return take()"));
        fModel.cursor = 0;
        try {
            model();
            if (fModel.cursor < fModel.observed.size()) {
                throw Mismatch{"\"" + fModel.observed[fModel.cursor] + "\" came, the model expects nothing more"};
            }
        } catch (const Mismatch& mismatch) {
            std::string came;
            for (const std::string& line : fModel.observed) {
                came += "\n    " + line;
            }
            return mismatch.message + "; the events of the step:" + came;
        }
        ++fChecks;
        const std::string state = Run("return state()");
        const std::string expected = fModel.State();
        if (state != expected) {
            return "composer: " + state + "\nthe model: " + expected;
        }
        return "";
    }

    std::string Touch(double x, double y) {
        Run("hit = \"none\"");
        KestroTest::Touch(*fRuntime, Vun::TouchEvent::kBegan, x, y, x, y);
        KestroTest::Touch(*fRuntime, Vun::TouchEvent::kEnded, x, y, x, y);
        return Run("return hit");
    }

    std::string Apply(const Step& step, std::string& lua) {
        switch (step.op) {
        case Op::kFrames:
            lua = LuaOf(step);
            for (int i = 0; i < step.form; ++i) {
                Frame();
            }
            return Feed([this] { fModel.Advance(); });
        case Op::kSettle: {
            lua = LuaOf(step);
            std::string failure;
            for (int round = 0; round < 6; ++round) {
                for (int i = 0; i < 10; ++i) {
                    Frame(40);
                }
                failure = Feed([this] { fModel.Advance(); });
                if (!failure.empty() || !fModel.HasEvents()) {
                    break;
                }
            }
            if (failure.empty()) {
                failure = Feed([this] { fModel.Settle(); });
            }
            if (!failure.empty()) {
                return failure;
            }
            ++fSettles;
            const std::string settled = Run("return settled()");
            if (settled != fModel.Settled()) {
                return "once the changes ended, composer: " + settled + "\nthe model: " + fModel.Settled();
            }
            const std::string top = Touch(32, 24);
            if (top != fModel.TopTouch()) {
                return "a touch on the scenes reached " + top + ", the model says " + fModel.TopTouch();
            }
            const std::string low = Touch(32, 56);
            if (low != fModel.LowTouch()) {
                return "a touch below the scenes reached " + low + ", the model says " + fModel.LowTouch();
            }
            return "";
        }
        case Op::kDefine:
            if (fModel.s[step.scene].loaded) {
                return "";
            }
            break;
        default:
            break;
        }
        lua = LuaOf(step);
        if (step.op != Op::kHook && step.op != Op::kTimer) {
            lua = "run(function() " + lua + " end)";
        }
        const std::string error = Exec(lua);
        if (!error.empty()) {
            return "Lua error: " + error;
        }
        return Feed([this, &step] { fModel.RunOp(step, false); });
    }

    Model fModel;
    bool fReady = false;

public:
    long fChecks = 0, fSettles = 0;
    KestroTest::SeedCounts fRuns;
};

} // namespace ComposerModel
