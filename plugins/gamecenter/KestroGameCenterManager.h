// The game-service manager the gamecenter library goes through for sign-in,
// availability, score submission, the achievements and challenges screens
// and received challenges. It keeps the local score cache (best scores,
// achievement progress, scores and achievements waiting to be reported) and
// sends what waits once the player is signed in again.
#ifndef KestroGameCenterManager_H
#define KestroGameCenterManager_H

#include "KestroGameCenterCache.h"
#include "KestroGameCenterService.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Kestro {

class GameCenterManager {
public:
    // Its own error codes; other codes are the service's.
    enum {
        kErrorUnknown = 1,
        kErrorUnavailable = 2,
        kErrorFeatureUnavailable = 3,
        kErrorNoInternet = 4,
        kErrorAchievementData = 5,
    };
    enum Status { kStatusNone = 0, kStatusNoInternet = 1, kStatusSignInOffered = 2, kStatusNotAuthenticated = 3,
                  kStatusAvailable = 4 };

    using Post = std::function<void(std::function<void()>)>;

    struct Delegate {
        virtual ~Delegate() = default;
        // The sign-in offers a sign-in screen (withScreen), or finished
        // without one.
        virtual void AuthenticateUser(bool withScreen) = 0;
        virtual void ManagerError(int code, const std::string& description) = 0;
        // error is empty when the report succeeded.
        virtual void ScoreReported(const std::string& leaderboard, int64_t value, const std::string& error) = 0;
    };

    // post runs a block on the main queue.
    GameCenterManager(GameCenterService& service, std::string cachePath, Post post);

    void SetDelegate(Delegate* delegate) { fDelegate = delegate; }
    // Once: the cache file without encryption.
    void SetUpWithoutEncryption();

    bool CheckAvailability(bool ignorePreviousStatus);
    bool IsAvailable() const { return fAvailable; }
    Status GetStatus() const { return fStatus; }
    std::string PlayerKey() const;

    // sortOrder 0: higher is better; 1: lower is better.
    void SaveAndReportScore(int64_t score, const std::string& leaderboard, int sortOrder);
    void SaveAchievementForLater(const std::string& identifier, double percent);
    void ReportSavedItems();
    void Synchronise();

    // The screens are state only: the view state last presented (-1 none).
    void PresentAchievements() { fPresentedViewState = 1; }
    void PresentChallenges() { fPresentedViewState = 2; }
    int GetPresentedViewState() const { return fPresentedViewState; }

    using ChallengesCompletion = std::function<void(const std::vector<GameCenterChallenge>*, const std::string& error)>;
    void LoadReceivedChallenges(ChallengesCompletion completion);

    GameCenterCache& GetCache() { return fCache; }

private:
    void InstallAuthenticationHandler();
    void RunAuthenticationHandler();
    void ReportError(int code, const std::string& description);
    void QueueScore(const std::string& leaderboard, int64_t value);

    GameCenterService& fService;
    GameCenterCache fCache;
    Post fPost;
    Delegate* fDelegate = nullptr;
    Status fStatus = kStatusNone;
    bool fAvailable = false;
    bool fHandlerInstalled = false;
    bool fSetUp = false;
    bool fSignInScreenShown = false;
    int fPresentedViewState = -1;
    // The synchronisation flags per player key ("scoresSynced...",
    // "achievementsSynced...").
    std::map<std::string, bool> fFlags;
};

} // namespace Kestro

#endif
