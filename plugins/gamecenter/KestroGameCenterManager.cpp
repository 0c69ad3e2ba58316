/*
 * Tracks whether the local player is signed in and passes scores, achievements and challenges on,
 * keeping in a cache what has to wait for the next sign-in. CheckAvailability is the centre: its
 * first call queues the sign-in handler, and when the status turns to available it sends the saved
 * items and then synchronises the cache. The delegate is called from blocks given to fPost. These
 * blocks hold a bare this, so the post function must not run them once the manager is gone.
 */
#include "KestroGameCenterManager.h"

namespace Kestro {

GameCenterManager::GameCenterManager(GameCenterService& service, std::string cachePath, Post post)
    : fService(service), fCache(std::move(cachePath)), fPost(std::move(post)) {}

void GameCenterManager::SetUpWithoutEncryption() {
    if (!fSetUp) {
        fSetUp = true;
        fCache.SetUp();
    }
}

std::string GameCenterManager::PlayerKey() const {
    return fAvailable && fService.IsAuthenticated() ? fService.GetLocalPlayer().fPlayerID
                                                    : GameCenterCache::kUnknownPlayerKey;
}

void GameCenterManager::ReportError(int code, const std::string& description) {
    fPost([this, code, description] {
        if (fDelegate) fDelegate->ManagerError(code, description);
    });
}

bool GameCenterManager::CheckAvailability(bool ignorePreviousStatus) {
    // The service is on this machine: the internet is never in the way.
    InstallAuthenticationHandler();
    const bool authenticated = fService.IsAuthenticated();
    if (authenticated && (ignorePreviousStatus || fStatus != kStatusAvailable)) {
        // Only the change to available sends and synchronises. A call with ignorePreviousStatus
        // while already available just clears the two flags, so the next Synchronise loads afresh.
        const bool wasAvailable = fAvailable && fStatus == kStatusAvailable;
        fStatus = kStatusAvailable;
        fAvailable = true;
        // PlayerKey reads fAvailable, so that must be set first, or the flags would be cleared
        // under the unknown player's key.
        const std::string key = PlayerKey();
        fFlags["scoresSynced" + key] = false;
        fFlags["achievementsSynced" + key] = false;
        if (!wasAvailable) {
            // Signed in (again): send what waits, then bring the cache up
            // to date.
            ReportSavedItems();
            Synchronise();
        }
    } else if (!authenticated && fStatus != kStatusNotAuthenticated) {
        fStatus = kStatusNotAuthenticated;
        fAvailable = false;
    }
    return authenticated;
}

void GameCenterManager::InstallAuthenticationHandler() {
    if (fHandlerInstalled) {
        return;
    }
    // Set before the post: RunAuthenticationHandler calls CheckAvailability, which comes back here
    // and must not queue the handler again.
    fHandlerInstalled = true;
    // The sign-in completes later, as a service's would.
    fPost([this] { RunAuthenticationHandler(); });
}

void GameCenterManager::RunAuthenticationHandler() {
    if (fService.OffersSignInScreen() && !fSignInScreenShown) {
        // The player signs in on the screen; the handler runs again after.
        fSignInScreenShown = true;
        fStatus = kStatusSignInOffered;
        // The second pass is queued only after the delegate has been told of the screen, and
        // fSignInScreenShown then takes it past this branch to Authenticate.
        fPost([this] {
            if (fDelegate) fDelegate->AuthenticateUser(true);
            fPost([this] { RunAuthenticationHandler(); });
        });
        return;
    }
    std::string error;
    fService.Authenticate(error);
    // The delegate hears of the result before CheckAvailability updates the status, so GetStatus
    // and IsAvailable may still give the old values during this call.
    if (fDelegate) fDelegate->AuthenticateUser(false);
    CheckAvailability(false);
}

void GameCenterManager::SaveAndReportScore(int64_t score, const std::string& leaderboard, int sortOrder) {
    const std::string key = PlayerKey();
    const int64_t best = fCache.GetBestScore(key, leaderboard).value_or(0);
    if ((sortOrder != 1 && best < score) || (sortOrder == 1 && score < best)) {
        fCache.SetBestScore(key, leaderboard, score);
    }
    // This check may itself send the saved items first. Without a signed-in player the score is
    // only queued and ScoreReported is not called; when a report fails, the score is queued and
    // ScoreReported carries the error.
    if (!CheckAvailability(false) || !fAvailable) {
        QueueScore(leaderboard, score);
        return;
    }
    std::string error;
    if (!fService.ReportScore(leaderboard, score, error)) {
        QueueScore(leaderboard, score);
    }
    fPost([this, leaderboard, score, error] {
        if (fDelegate) fDelegate->ScoreReported(leaderboard, score, error);
    });
}

void GameCenterManager::QueueScore(const std::string& leaderboard, int64_t value) {
    if (value != 0) {
        fCache.QueueScore(leaderboard, value);
    }
}

void GameCenterManager::SaveAchievementForLater(const std::string& identifier, double percent) {
    if (identifier.empty()) {
        ReportError(kErrorAchievementData, "achievement identifier or percent missing");
        return;
    }
    fCache.SaveAchievementForLater(PlayerKey(), identifier, percent);
}

void GameCenterManager::ReportSavedItems() {
    // Each item is taken off the cache before it is sent; one that fails goes
    // back and waits for the next sign-in.
    std::string leaderboard;
    int64_t value = 0;
    // Failed items are set aside until the loop is over. Queued again inside it, they would be
    // taken again at once, and the loop would not end while the service refuses them.
    std::vector<std::pair<std::string, int64_t>> failed;
    while (fCache.TakeSavedScore(leaderboard, value)) {
        std::string error;
        if (value != 0 && !fService.ReportScore(leaderboard, value, error)) {
            failed.emplace_back(leaderboard, value);
        }
    }
    for (const auto& [board, score] : failed) {
        fCache.QueueScore(board, score);
    }
    // Saved achievements are filed under a player key, unlike scores, so without a signed-in
    // player they stay in the cache.
    if (!fService.IsAuthenticated()) {
        return;
    }
    const std::string key = PlayerKey();
    std::string identifier;
    double percent = 0;
    std::vector<std::pair<std::string, double>> unsent;
    while (fCache.TakeSavedAchievement(key, identifier, percent)) {
        std::string error;
        if (!fService.ReportAchievement(identifier, percent, error)) {
            unsent.emplace_back(identifier, percent);
        }
    }
    for (const auto& [id, p] : unsent) {
        fCache.SaveAchievementForLater(key, id, p);
    }
}

void GameCenterManager::Synchronise() {
    if (!fAvailable) {
        ReportError(kErrorUnavailable, "Game service not available");
        return;
    }
    const std::string key = PlayerKey();
    if (!fFlags["scoresSynced" + key]) {
        for (const std::string& leaderboard : fService.GetLeaderboardIdentifiers()) {
            std::optional<GameCenterScore> score;
            std::string error;
            if (!fService.LoadLocalPlayerScore(leaderboard, score, error)) {
                // Returning here leaves the flag false, so the next Synchronise starts the scores
                // over; the achievements are not tried in this run.
                ReportError(0, error);
                return;
            }
            if (score) {
                const int64_t stored = fCache.GetBestScore(key, leaderboard).value_or(0);
                fCache.SetBestScore(key, leaderboard, std::max(stored, score->fValue));
            }
        }
        fFlags["scoresSynced" + key] = true;
    }
    if (!fFlags["achievementsSynced" + key]) {
        std::vector<GameCenterAchievement> achievements;
        std::string error;
        if (!fService.LoadAchievements(achievements, error)) {
            ReportError(0, error);
            return;
        }
        std::vector<std::pair<std::string, double>> values;
        for (const GameCenterAchievement& a : achievements) values.emplace_back(a.fIdentifier, a.fPercent);
        fCache.SetAchievementPercents(key, values);
        fFlags["achievementsSynced" + key] = true;
    }
}

void GameCenterManager::LoadReceivedChallenges(ChallengesCompletion completion) {
    if (!CheckAvailability(false) || !fAvailable) {
        ReportError(kErrorUnavailable, "Game service not available");
        return;
    }
    // The completion gets a pointer to the service's own list, not a copy. When the service is
    // unavailable the completion is not called at all, and only ManagerError tells of it.
    const std::vector<GameCenterChallenge>* list = &fService.GetReceivedChallenges();
    fPost([completion, list] { completion(list, std::string()); });
}

} // namespace Kestro
