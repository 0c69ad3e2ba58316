// The view's side of the sensors: the gyroscope poll of each frame and the
// location, heading and orientation news its observer forwards.

#include "Vun_KestroView.h"

#include "Vun_AbsoluteTime.h"
#include "Vun_ApplicationEvent.h"
#include "Vun_IPhonePlatform.h"
#include "Vun_KestroSystemResourceManager.h"
#include "Vun_MPlatformDevice.h"
#include "Vun_Runtime.h"

namespace Vun {

namespace {

// Forwards to the view while it lives; the proxy is cut when it terminates.
class SensorObserver : public MKestroSensorObserver {
public:
    // Keeps a weak reference, so an observer the sensors still hold does not keep the view's proxy
    // alive.
    explicit SensorObserver(const std::shared_ptr<KestroView*>& proxy) : fProxy(proxy) {}

    void DidOrientationChange() override {
        if (KestroView* view = View()) {
            view->DidOrientationChange();
        }
    }
    bool RespondsToPolling() const override { return true; }
    void StartPolling() override {
        if (KestroView* view = View()) {
            view->StartPolling();
        }
    }
    void StopPolling() override {
        if (KestroView* view = View()) {
            view->StopPolling();
        }
    }
    // The second location is dropped; the view's event describes just the first.
    void DidUpdateLocation(const HostLocation& location, const HostLocation&) override {
        if (KestroView* view = View()) {
            view->LocationDidUpdate(location);
        }
    }
    void DidFailWithError(int code, const std::string& description) override {
        if (KestroView* view = View()) {
            view->LocationDidFail(code, description);
        }
    }
    void DidUpdateHeading(const HostHeading& heading) override {
        if (KestroView* view = View()) {
            view->HeadingDidUpdate(heading);
        }
    }

private:
    // Null in two cases: the shared proxy is gone, or it still exists but holds a null view
    // pointer. The forwarding methods then do nothing. The lock keeps the proxy alive for this
    // call, not the view.
    KestroView* View() const {
        auto target = fProxy.lock();
        return target ? *target : nullptr;
    }

    std::weak_ptr<KestroView*> fProxy;
};

// Starting and polling the gyroscope both take their time from here, so the poller compares values
// of one clock and one unit.
uint64_t NowMilliseconds() {
    return Vun_AbsoluteToMilliseconds(Vun_GetAbsoluteTime());
}

} // namespace

std::shared_ptr<MKestroSensorObserver> KestroView::NewSensorObserver(const std::shared_ptr<KestroView*>& proxy) {
    return std::make_shared<SensorObserver>(proxy);
}

void KestroView::StartPolling() {
    fGyroscope.Start(NowMilliseconds());
}

void KestroView::StopPolling() {
    fGyroscope.Stop();
}

void KestroView::PollAndDispatchMotionEvents() {
    // With polling off, a frame leaves here without asking for the motion manager.
    if (!fGyroscope.IsEnabled()) {
        return;
    }
    const HostMotionManager& motion = HostMotionManager::Shared();
    const HostRotationRate& data = motion.GetGyroData();
    const GyroscopePoller::Reading reading{data.fX, data.fY, data.fZ, data.fTimestamp};
    double deltaTime = 0.0;
    // Poll gets the current time, the update interval and the reading, and its answer decides
    // whether an event goes out. The deltaTime it fills in travels with the rotation rates.
    if (fGyroscope.Poll(NowMilliseconds(), motion.GetGyroUpdateInterval(), reading, deltaTime)) {
        // The event lives on this stack frame, like the location and heading events below, so its
        // pointer is valid just for the length of the dispatch.
        GyroscopeEvent event(nullptr, data.fX, data.fY, data.fZ, deltaTime);
        DispatchEvent(&event);
    }
}

void KestroView::LocationDidUpdate(const HostLocation& location) {
    LocationEvent event(location.fLatitude, location.fLongitude, location.fAltitude, location.fHorizontalAccuracy,
                        location.fSpeed, location.fCourse, location.fTimestamp);
    DispatchEvent(&event);
}

void KestroView::LocationDidFail(int code, const std::string& description) {
    if (code == HostLocationManager::kErrorLocationUnknown) {
        return;
    }
    // Both sources are ended before the event goes out, so a listener hears of the denial with
    // them already off. Without a platform there is no device to tell, but the error event is
    // still dispatched.
    if (code == HostLocationManager::kErrorDenied && fPlatform) {
        const MPlatformDevice& device = fPlatform->GetDevice();
        device.EndNotifications(MPlatformDevice::kLocationEvent);
        device.EndNotifications(MPlatformDevice::kHeadingEvent);
    }
    // This constructor takes the text and code of a failure in place of a position.
    LocationEvent event(description.c_str(), code);
    DispatchEvent(&event);
}

void KestroView::HeadingDidUpdate(const HostHeading& heading) {
    HeadingEvent event(heading.fTrueHeading, heading.fMagneticHeading);
    DispatchEvent(&event);
}

} // namespace Vun
