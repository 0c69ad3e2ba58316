// Real-time matches of the gamecenter library: the matchmaker screen (and
// the one an accepted invitation opens, with its time-out), the match it
// finds, messages sent as JSON to all or some players, reliably or not, and
// the match's events, all for the real-time listener.
#ifndef KestroGameCenterRealtime_H
#define KestroGameCenterRealtime_H

#include "GKMatch.h"
#include "GKMatchRequest.h"

#include <memory>
#include <optional>

struct luaL_Reg;

namespace Kestro {

// The matchmaker screen: it looks for a match for its request (or, opened
// for an invitation, waits for the inviting player) until a match is found,
// its Done cancels it or its time-out dismisses it.
struct GKMatchmakerViewController {
    GKMatchRequest fRequest;
    std::optional<GameCenterInvitation> fInvitation;
    // Hosted matches (a server of the game's own) are not offered; the
    // library always asks for peer-to-peer ones.
    bool fHosted = false;
    std::unique_ptr<GKMatch> fMatch;

    void setHosted(bool hosted) { fHosted = hosted; }
};

extern const luaL_Reg kGameCenterRealtime[];

} // namespace Kestro

#endif
