/*
 * Turns sensor samples into event values by keeping state from one call to the next. Process
 * splits each accelerometer sample into a smoothed and a remaining part, tests the second for a
 * shake, and needs an earlier time stamp before it answers true. Poll works only after Start, and
 * lets a reading through when the interval is over and the time stamp is new.
 */
#include "Vun_KestroSensors.h"

namespace Vun {

bool AccelerometerFilter::Process(const double raw[3], double timestamp, double now, Result& result) {
    double length2 = 0.0;
    for (int i = 0; i < 3; ++i) {
        // Starting from zero, a steady 1 gives gravity 0.1, then 0.19; the instant part is 0.9,
        // then 0.81.
        fGravityAccel[i] = 0.1 * raw[i] + 0.9 * fGravityAccel[i];
        fInstantAccel[i] = raw[i] - fGravityAccel[i];
        length2 += fInstantAccel[i] * fInstantAccel[i];
    }
    bool isShake = false;
    if (length2 >= kShakeThreshold && (!fHasShaken || now - fPreviousShakeTime > kShakeInterval)) {
        isShake = true;
        fHasShaken = true;
        fPreviousShakeTime = now;
    }
    if (fLastTimeStamp == 0.0) {
        fLastTimeStamp = timestamp;
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        result.fGravity[i] = fGravityAccel[i];
        result.fInstant[i] = fInstantAccel[i];
        result.fRaw[i] = raw[i];
    }
    result.fIsShake = isShake;
    result.fDeltaTime = timestamp - fLastTimeStamp;
    fLastTimeStamp = timestamp;
    return true;
}

void GyroscopePoller::Start(uint64_t nowMilliseconds) {
    if (fEnabled) {
        return;
    }
    fEnabled = true;
    fPreviousPoll = nowMilliseconds;
    fPreviousTimestamp = 0.0;
}

bool GyroscopePoller::Poll(uint64_t nowMilliseconds, double intervalSeconds, const Reading& reading,
                           double& deltaTime) {
    if (!fEnabled) {
        return false;
    }
    // Cut to whole milliseconds: 0.0166 s gives 16.
    const uint64_t interval = intervalSeconds > 0.0 ? static_cast<uint64_t>(intervalSeconds * 1000.0) : 0;
    // Unsigned: a clock that went back polls at once.
    if (nowMilliseconds - fPreviousPoll < interval) {
        return false;
    }
    // Set before the reading is checked, so a poll without news also uses up its interval.
    fPreviousPoll = nowMilliseconds;
    if (reading.fTimestamp == 0.0 || reading.fTimestamp == fPreviousTimestamp) {
        return false;
    }
    const bool dispatch = fPreviousTimestamp != 0.0;
    deltaTime = reading.fTimestamp - fPreviousTimestamp;
    fPreviousTimestamp = reading.fTimestamp;
    return dispatch;
}

} // namespace Vun
