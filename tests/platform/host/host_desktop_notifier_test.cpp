// Desktop notifications: nothing while the notifier is off (headless runs);
// on, without the notification library, the notice goes to the log.

#include "Vun_HostDesktopNotifier.h"
#include "Vun_Log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace HostDesktopNotifierTests {

namespace {

// The tests send log output into a vector, so a case can see exactly which lines a notice
// produced. The fixture redirects the log and names a library that cannot be loaded, which leaves
// the log as the place for an enabled notice to go. The notifier and the log sink are both shared
// by the whole process, so teardown switches them back.
class CaptureLog : public Vun::MSystemLog {
public:
    void Write(const char* message) override { lines.emplace_back(message); }
    std::vector<std::string> lines;
};

class DesktopNotifier : public ::testing::Test {
protected:
    void SetUp() override {
        // The sink has to be read before it is replaced, or teardown would have nothing to
        // restore.
        fSavedSink = Vun_LogGetSink();
        Vun_LogSetSystemLog(&fLog);
        Vun_LogSetSink(Vun::LogSink::kSystemLog);
        Vun::HostDesktopNotifier::Shared().SetLibrary("libkestro-no-such-notifier.so");
    }
    void TearDown() override {
        Vun::HostDesktopNotifier::Shared().SetEnabled(false);
        Vun::HostDesktopNotifier::Shared().SetLibrary("");
        Vun_LogSetSink(fSavedSink);
        // fLog is a member of the fixture and dies with it, so the log must let go of the pointer
        // here.
        Vun_LogSetSystemLog(nullptr);
    }
    CaptureLog fLog;
    Vun::LogSink fSavedSink = Vun::LogSink::kUndecided;
};

TEST_F(DesktopNotifier, OffShowsNothingAndWithoutTheLibraryTheNoticeIsLogged) {
    struct Case {
        bool enabled;
        const char* title;
        const char* body;
        const char* logged; // null: nothing
    };
    const Case cases[] = {
        {false, "Hello", "It is time", nullptr},
        {true, "Hello", "It is time", "notification: Hello: It is time"},
        {true, "", "Only a body", "notification: Only a body"},
    };
    for (const Case& c : cases) {
        fLog.lines.clear();
        Vun::HostDesktopNotifier::Shared().SetEnabled(c.enabled);
        // Show answers false even when the notice was logged.
        EXPECT_FALSE(Vun::HostDesktopNotifier::Shared().Show(c.title, c.body)) << c.body;
        if (c.logged) {
            ASSERT_EQ(1u, fLog.lines.size()) << c.body;
            EXPECT_EQ(c.logged, fLog.lines[0]);
        } else {
            EXPECT_TRUE(fLog.lines.empty()) << c.body;
        }
    }
}

} // namespace

} // namespace HostDesktopNotifierTests
