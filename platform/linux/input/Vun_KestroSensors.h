// What turns raw sensor readings into engine events: the accelerometer's
// gravity filter and shake detection, and the once-per-frame gyroscope poll.
// Both are plain state machines; the application delegate and the view feed
// them and dispatch what they answer.
#pragma once

#include <cstdint>

namespace Vun {

class AccelerometerFilter {
public:
    struct Result {
        double fGravity[3];
        double fInstant[3];
        double fRaw[3];
        bool fIsShake;
        double fDeltaTime;
    };

    // One sample (x, y, z in g, the sensor's time stamp) at the absolute
    // time now (seconds). Gravity follows the samples slowly (a tenth of
    // each one); the rest is the instant part, and an instant part of 2 g
    // or more is a shake unless the last one was half a second ago or less.
    // The first sample after Reset only records its time stamp: answers
    // false then, else true with the event's values.
    bool Process(const double raw[3], double timestamp, double now, Result& result);
    // Forgets the last time stamp (the source was switched off); the filter
    // keeps the gravity it has.
    void ClearTimeStamp() { fLastTimeStamp = 0.0; }
    double GetLastTimeStamp() const { return fLastTimeStamp; }

    static constexpr double kShakeThreshold = 4.0;  // squared length, g²
    static constexpr double kShakeInterval = 0.5;   // seconds

private:
    double fGravityAccel[3] = {0.0, 0.0, 0.0};
    double fInstantAccel[3] = {0.0, 0.0, 0.0};
    // No shake yet: the first one counts however early the clock is.
    bool fHasShaken = false;
    double fPreviousShakeTime = 0.0;
    double fLastTimeStamp = 0.0;
};

class GyroscopePoller {
public:
    struct Reading {
        double fX;
        double fY;
        double fZ;
        double fTimestamp;  // 0: none
    };

    // Polling on (nothing when it already is): the last poll is now and no
    // sensor time stamp is known.
    void Start(uint64_t nowMilliseconds);
    void Stop() { fEnabled = false; }
    bool IsEnabled() const { return fEnabled; }

    // One frame's poll at now (milliseconds) with the gyroscope's update
    // interval (seconds) and its latest reading. Polls only when polling is
    // on and a whole interval passed since the last poll. The first reading
    // after Start only records its time stamp; later ones answer true with
    // deltaTime, the time between the two readings. A reading already
    // reported (same time stamp) or none at all answers false.
    bool Poll(uint64_t nowMilliseconds, double intervalSeconds, const Reading& reading, double& deltaTime);

private:
    bool fEnabled = false;
    uint64_t fPreviousPoll = 0;
    double fPreviousTimestamp = 0.0;
};

} // namespace Vun
