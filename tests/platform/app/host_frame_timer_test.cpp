// The frame timer over the view controller's display cycle, the view surface
// and the view controller's context, on the headless host.
#include "Vun_HeadlessHost.h"
#include "Vun_HostApplication.h"
#include "Vun_HostView.h"
#include "Vun_IPhoneViewControllerTimer.h"
#include "Vun_IPhoneViewSurface.h"
#include "Vun_KestroViewController.h"
#include "Vun_Log.h"
#include "Vun_MCallback.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

class NoCallback : public Vun::MCallback {
public:
    void operator()() override { ++calls; }
    int calls = 0;
};

// Records what the timer asks of the controller.
class RecordingController : public Vun::MHostViewController {
public:
    void SetPreferredFramesPerSecond(int fps) override { rates.push_back(fps); }
    // Until a rate has been sent this answers 30, so an empty list still reads as a usable rate.
    int GetPreferredFramesPerSecond() const override { return rates.empty() ? 30 : rates.back(); }
    bool IsPaused() const override { return paused; }
    void SetPaused(bool p) override { paused = p; }
    std::vector<int> rates;
    bool paused = false;
};

TEST(IPhoneViewControllerTimer, IntervalToFramesPerSecond) {
    struct Case {
        unsigned int interval;
        int fps;
    } cases[] = {
        {33, 30}, {16, 62}, {1000, 1}, {17, 58}, {2000, 0}, {Vun::IPhoneViewControllerTimer::kInitialInterval, 0},
        {0, INT_MAX}, // no interval: as fast as the screen goes
    };
    // The rate is 1000 divided by the interval with the fraction dropped: 16 gives 62, 17 gives
    // 58, and 2000 gives 0. Zero is a case of its own, as it cannot be a divisor.
    for (const Case& c : cases) {
        EXPECT_EQ(Vun::IPhoneViewControllerTimer::FramesPerSecondForInterval(c.interval), c.fps) << c.interval;
        RecordingController controller;
        controller.paused = true;
        NoCallback callback;
        Vun::IPhoneViewControllerTimer timer(callback, &controller);
        timer.SetInterval(c.interval);
        // A new timer already holds this interval, so setting it counts as no change and the
        // controller hears nothing, paused or not.
        if (c.interval == Vun::IPhoneViewControllerTimer::kInitialInterval) {
            EXPECT_TRUE(controller.rates.empty());
        } else {
            EXPECT_EQ(controller.rates, std::vector<int>{c.fps}) << c.interval;
        }
    }
}

TEST(IPhoneViewControllerTimer, TalksToTheControllerOnlyWhenItMust) {
    RecordingController controller;
    NoCallback callback;
    Vun::IPhoneViewControllerTimer timer(callback, &controller);
    EXPECT_EQ(timer.GetInterval(), 0x8000000u);
    EXPECT_TRUE(timer.IsRunning()); // the controller is not paused

    timer.SetInterval(33); // running: the rate is set all the same
    EXPECT_EQ(controller.rates, std::vector<int>{30});
    timer.SetInterval(33); // unchanged: nothing sent
    timer.Start();         // running: nothing sent
    timer.Stop();          // leaves the display cycle running
    EXPECT_TRUE(timer.IsRunning());
    EXPECT_EQ(controller.rates, std::vector<int>{30});

    controller.paused = true;
    EXPECT_FALSE(timer.IsRunning());
    // The interval is still 33, so this sends a second 30; the change to 16 then adds 62.
    timer.Start(); // paused: the rate is set again
    timer.SetInterval(16);
    EXPECT_EQ(controller.rates, (std::vector<int>{30, 30, 62}));
    EXPECT_EQ(timer.GetInterval(), 16u);
    EXPECT_EQ(callback.calls, 0); // the timer never calls back itself

    // A timer may have no controller: setting and starting it must be harmless, and it never
    // reports itself as running.
    Vun::IPhoneViewControllerTimer orphan(callback, nullptr);
    orphan.SetInterval(16);
    orphan.Start();
    EXPECT_FALSE(orphan.IsRunning());
}

TEST(IPhoneViewControllerTimer, DrivesTheHeadlessDisplayCycleAtTheRuntimesRate) {
    Vun::HeadlessHost host;
    Vun::HostViewController controller;
    Vun::HostGLView view(320, 480, 2);
    NoCallback frame;
    // The count comes from the view's draws alone; the timer holds the same callback but does not
    // call it.
    view.SetDrawCallback([&](Vun::HostGLView&) { frame(); });
    controller.SetView(&view);
    host.SetRootViewController(&controller);

    Vun::IPhoneViewControllerTimer timer(frame, &controller);
    // Integer division gives 33 ms, which turns back into 1000 / 33 = 30 frames per second, hence
    // 30 draws in one second.
    timer.SetInterval(1000 / 30); // what the runtime does as it begins its loop
    timer.Start();
    host.RunFor(1.0);
    EXPECT_EQ(frame.calls, 30);

    timer.SetInterval(1000 / 60); // 62 asked, the screen's 60 given
    EXPECT_EQ(controller.GetPreferredFramesPerSecond(), 62);
    frame.calls = 0;
    host.RunFor(1.0);
    EXPECT_EQ(frame.calls, 60);
}

class UprightFlag : public Vun::MKestroOrientationProvider {
public:
    bool IsUpright() const override { return upright; }
    bool upright = true;
};

TEST(IPhoneViewSurface, SizesInPixelsAndPointsUprightAndSideways) {
    Vun::HostNotificationCenter center;
    Vun::HostApplication app(center);
    Vun::HostGLView view(568.7f, 320.2f, 2.0f); // a landscape view
    Vun::IPhoneViewSurface surface(view, app);
    view.SetContentScaleFactor(3.0f); // the scale is taken when the surface is made

    // Pixels are scaled before the fraction is dropped: 568.7 * 2 = 1137.4 gives 1137, where 568 *
    // 2 would give 1136. Points simply lose their fraction.
    EXPECT_EQ(surface.Width(), 1137);
    EXPECT_EQ(surface.Height(), 640);
    EXPECT_EQ(surface.DeviceWidth(), 568);
    EXPECT_EQ(surface.DeviceHeight(), 320);
    // Without an orientation provider the view counts as upright.
    EXPECT_EQ(surface.GetUprightWidth(), 1137);
    EXPECT_EQ(surface.GetUprightDeviceHeight(), 320);

    UprightFlag flag;
    flag.upright = false;
    view.SetOrientationProvider(&flag);
    EXPECT_EQ(surface.Width(), 1137); // the long side
    EXPECT_EQ(surface.GetUprightWidth(), 640); // the short side
    EXPECT_EQ(surface.GetUprightHeight(), 1137);
    EXPECT_EQ(surface.GetUprightDeviceWidth(), 320);
    EXPECT_EQ(surface.GetUprightDeviceHeight(), 568);
    // The provider is asked at each call, so flipping the flag changes the answer without telling
    // the view or the surface.
    flag.upright = true;
    EXPECT_EQ(surface.GetUprightWidth(), 1137);

    struct Case {
        int statusBar;
        int device;
    } cases[] = {{1, 1}, {2, 3}, {3, 2}, {4, 4}, {0, 1}, {7, 1}};
    // 2 and 3 trade places, 1 and 4 stay as they are, and the values 0 and 7 fall back to 1.
    for (const Case& c : cases) {
        app.SetStatusBarOrientation(c.statusBar);
        EXPECT_EQ(surface.GetOrientation(), c.device) << c.statusBar;
    }
}

// Installs itself as the system log for its lifetime. The destructor sets null instead of
// restoring an earlier log, so two of these must not overlap.
class CaptureSystemLog : public Vun::MSystemLog {
public:
    CaptureSystemLog() { Vun_LogSetSystemLog(this); }
    ~CaptureSystemLog() override { Vun_LogSetSystemLog(nullptr); }
    void Write(const char* message) override { messages.emplace_back(message); }
    std::vector<std::string> messages;
};

TEST(KestroViewController, FailedContextCreationIsLoggedAndTheViewGetsNoContext) {
    CaptureSystemLog systemLog;
    Vun::HeadlessHost host;
    // Set before the controller exists, so whichever step creates the context meets the failure.
    host.SetFailContextCreation(true);
    Vun::KestroViewController controller(host);
    controller.LoadView();
    controller.ViewDidLoad();
    ASSERT_NE(controller.GetView(), nullptr);
    EXPECT_EQ(controller.GetContext(), nullptr);
    EXPECT_EQ(controller.GetView()->GetContext(), nullptr);
    EXPECT_EQ(controller.GetView()->GetDrawableDepthFormat(), 24);
    // Comparing the whole list also proves that the message is logged once and that nothing else
    // is.
    EXPECT_EQ(systemLog.messages, std::vector<std::string>{"Failed to create ES context"});
}

TEST(KestroViewController, MakesAnES2ContextAndViewThatDrawWithItCurrent) {
    CaptureSystemLog systemLog;
    Vun::HeadlessHost::Config config;
    config.fScreen.fWidth = 32;
    config.fScreen.fHeight = 48;
    config.fScreen.fScale = 2;
    Vun::HeadlessHost host(config);
    {
        // The inner scope ends the controller while the host still lives, so the current context
        // can be checked afterwards.
        Vun::KestroViewController controller(host);
        controller.LoadView();
        controller.ViewDidLoad();
        ASSERT_NE(controller.GetContext(), nullptr) << "no headless GL context";
        EXPECT_TRUE(systemLog.messages.empty());
        Vun::HostGLView* view = controller.GetView();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->GetContext(), controller.GetContext());
        EXPECT_EQ(view->GetBoundsWidth(), 32.0f);
        EXPECT_EQ(view->GetContentScaleFactor(), 2.0f);
        EXPECT_EQ(view->GetDrawableDepthFormat(), 24);

        bool currentWhileDrawing = false;
        view->SetDrawCallback([&](Vun::HostGLView& v) { currentWhileDrawing = v.GetContext()->IsCurrent(); });
        // Clears what loading may have left current, so a true flag can only come from the drawing
        // itself.
        Vun::HostGLContext::SetCurrent(nullptr);
        host.SetRootViewController(&controller);
        host.RunFrames(1);
        EXPECT_TRUE(currentWhileDrawing);
        EXPECT_EQ(host.GetDrawnFrameCount(), 1u);
        EXPECT_EQ(Vun::HostGLContext::GetCurrent(), controller.GetContext());
        // The host outlives the controller, so it must let go of the pointer before the scope
        // ends.
        host.SetRootViewController(nullptr);
    }
    // The controller cleared its current context as it went.
    EXPECT_EQ(Vun::HostGLContext::GetCurrent(), nullptr);
}

} // namespace
