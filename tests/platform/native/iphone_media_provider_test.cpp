// The pickers' presenter over the headless host: a picker presented asks the
// host, its delegate dismisses it and hands the outcome to the result
// delegate, a pad shows it in a popover whose outside touch cancels, and the
// popover's arrow directions come from the script's options.
#include "Vun_HeadlessHost.h"
#include "Vun_HostApplication.h"
#include "Vun_HostRunLoop.h"
#include "Vun_IPhoneMediaProvider.h"
#include "Vun_IPhonePlatform.h"
#include "Vun_KestroViewController.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <gtest/gtest.h>

#include "image_files.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// Keeps one entry in each list per answer, so the tests can check the number of answers as well as
// their content.
class RecordingResult : public Vun::MImagePickerControllerDelegate {
public:
    void imagePickerControllerDidFinishPickingMediaWithInfo(Vun::IPhonePickerController* picker,
                                                           const Vun::PickerMediaInfo* info) override {
        // Null info is how a cancel arrives.
        fAnswers.push_back(info ? info->fMediaPath : "cancelled");
        fPickerGiven.push_back(picker != nullptr);
    }
    std::vector<std::string> fAnswers;
    std::vector<bool> fPickerGiven;
};

// The presenter is declared after the host and platform it is built on, so it is destroyed before
// them.
class IPhoneMediaProviderTest : public ::testing::Test {
protected:
    IPhoneMediaProviderTest() : fController(fHost) {
        fHost.SetFailContextCreation(true);
        fController.LoadView();
        fBundle.fIdentifier = "com.example.pickers";
        fPlatform = std::make_unique<Vun::IPhoneViewPlatform>(fHost, *fController.GetView(), fBundle,
                                                              Vun::HostDirectories::ForRoot("/nonexistent/root"),
                                                              Vun::HostLocale::FromNames("en_GB", nullptr));
        fPresenter = std::make_unique<Vun::IPhoneMediaProvider>(fHost, *fPlatform);
    }
    // Asks for an image with the arguments most tests share. The last two are the video quality
    // and the maximum duration, as the first test reads them back from the picker.
    void Show(int source) {
        fPresenter->Show(source, Vun::IPhonePickerController::kImageType, &fResult, nullptr, 2, -1, 0.0);
    }
    // Answers are queued on the run loop, so a test has to turn it once before a pick or a cancel
    // reaches fResult.
    void Turn() { fHost.GetRunLoop().RunOnce(); }

    Vun::HeadlessHost fHost;
    Vun::KestroViewController fController;
    Vun::HostBundle fBundle;
    std::unique_ptr<Vun::IPhoneViewPlatform> fPlatform;
    std::unique_ptr<Vun::IPhoneMediaProvider> fPresenter;
    RecordingResult fResult;
};

TEST_F(IPhoneMediaProviderTest, APresentedPickerAnswersOnTheMainQueueAndIsDroppedAfter) {
    // The queue stands in for the user: the host answers the next picker with this file.
    fHost.GetApplication().QueuePickedFile("/pictures/one.png");
    fPresenter->Show(0, Vun::IPhonePickerController::kMovieType, &fResult, nullptr, 1, 0, 12.0);
    // The presenter owns the picker and drops it once it has answered, so this pointer must not be
    // used after Turn.
    Vun::IPhonePickerController* picker = fPresenter->GetPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->IsPresented());
    EXPECT_TRUE(picker->prefersStatusBarHidden());
    EXPECT_EQ(picker->childViewControllerForStatusBarHidden(), nullptr);
    EXPECT_EQ(picker->GetMediaType(), Vun::IPhonePickerController::kMovieType);
    EXPECT_EQ(picker->GetVideoMaximumDuration(), 12.0);
    EXPECT_EQ(picker->GetVideoQuality(), 0);
    // The default idiom is not the pad's, so no popover is used.
    EXPECT_FALSE(fPresenter->GetPickerDelegate()->usingPopoverController);
    EXPECT_EQ(fPresenter->GetPickerDelegate()->callback, &fResult);
    EXPECT_TRUE(fResult.fAnswers.empty()) << "not before Show returned";

    Turn();
    EXPECT_EQ(fResult.fAnswers, std::vector<std::string>{"/pictures/one.png"});
    EXPECT_EQ(fResult.fPickerGiven, std::vector<bool>{true});
    EXPECT_EQ(fPresenter->GetPicker(), nullptr);

    // An empty queue is a cancel: no picker, no info.
    Show(2);
    Turn();
    EXPECT_EQ(fResult.fAnswers.back(), "cancelled");
    EXPECT_FALSE(fResult.fPickerGiven.back());
    EXPECT_EQ(fPresenter->GetPicker(), nullptr);
}

TEST_F(IPhoneMediaProviderTest, AWindowedHostsChooserAnswersThroughTheSamePath) {
    std::vector<bool> asked;
    // Holds the chooser's answer so that the test decides when the user has chosen.
    Vun::HostApplication::PickAnswer pending;
    fHost.GetApplication().SetMediaChooser([&](bool videos, Vun::HostApplication::PickAnswer answer) {
        // False because Show asks for images.
        asked.push_back(videos);
        pending = std::move(answer);
    });
    // A decoy: with a chooser set, the queued file must not be taken.
    fHost.GetApplication().QueuePickedFile("/not/this/one.png");
    Show(0);
    Turn();
    EXPECT_EQ(asked, std::vector<bool>{false});
    EXPECT_TRUE(fResult.fAnswers.empty()) << "the chooser, not the queue, answers";
    // Calling the answer only queues it; it takes another turn of the loop to reach the delegate.
    pending(true, "/home/user/Pictures/two.png");
    EXPECT_TRUE(fResult.fAnswers.empty()) << "on the main queue";
    Turn();
    EXPECT_EQ(fResult.fAnswers, std::vector<std::string>{"/home/user/Pictures/two.png"});

    // A chooser still open when its provider goes answers nobody.
    Show(0);
    // The provider goes while its answer is still outstanding. The late call must not reach
    // fResult, so the count stays at the one earlier answer.
    fPresenter.reset();
    pending(true, "/late.png");
    Turn();
    EXPECT_EQ(fResult.fAnswers.size(), 1u);
}

TEST_F(IPhoneMediaProviderTest, APadShowsLibrariesInAPopoverThatATouchOutsideCancels) {
    // Idiom 1 is the pad, set before Show because the choice of a popover is made there.
    fPlatform->SetUserInterfaceIdiom(1);
    fHost.GetApplication().QueuePickedFile("/pictures/one.png");
    Show(0);
    Vun::IPhonePopoverController* popover = fPresenter->GetPopover();
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(fPresenter->GetPickerDelegate()->usingPopoverController);
    EXPECT_TRUE(popover->IsPresented());
    EXPECT_EQ(&popover->GetPicker(), fPresenter->GetPicker());
    // 15 is 1 + 2 + 4 + 8: every direction is allowed when the script names none.
    EXPECT_EQ(popover->permittedArrowDirections(), 15u);
    EXPECT_EQ(popover->GetAnchor().width, 1.0f);

    // An outside touch cancels at once, without a turn of the loop. It also drops the picker, so
    // that picker's own queued answer must not add a second entry.
    popover->DismissFromOutside();
    EXPECT_EQ(fResult.fAnswers, std::vector<std::string>{"cancelled"});
    EXPECT_EQ(fPresenter->GetPopover(), nullptr);
    EXPECT_EQ(fPresenter->GetPicker(), nullptr);
    Turn();
    EXPECT_EQ(fResult.fAnswers.size(), 1u) << "the dropped picker's answer goes nowhere";

    // A pick in the popover dismisses it and answers.
    Show(2);
    // The file queued at the start is still there: the cancelled picker did not use it up, and
    // this one gets it.
    ASSERT_NE(fPresenter->GetPopover(), nullptr);
    Turn();
    EXPECT_EQ(fResult.fAnswers.back(), "/pictures/one.png");
    EXPECT_EQ(fPresenter->GetPopover(), nullptr);

    // The camera is never in a popover; without a camera it cancels.
    Show(1);
    EXPECT_EQ(fPresenter->GetPopover(), nullptr);
    EXPECT_FALSE(fPresenter->GetPickerDelegate()->usingPopoverController);
    Turn();
    EXPECT_EQ(fResult.fAnswers.back(), "cancelled");
}

// The mask adds up 1, down 2, left 4 and right 8, so up and left give 5. Unknown names and numbers
// inside a table are skipped: right with 3 stays 8. A plain number is taken as the mask itself,
// and a value with nothing usable gives 15.
TEST(IPhoneMediaProvider, PermittedArrowDirectionsFromTheScriptsValue) {
    struct Case {
        const char* value;
        unsigned mask;
    } cases[] = {
        {"{'up', 'left'}", 5}, {"'bogus'", 15},       {"{}", 15},          {"6", 6},
        {"'down'", 2},         {"{'any'}", 15},        {"{'up', 'bogus'}", 1}, {"{'right', 3}", 8},
        {"true", 15},          {"nil", 15},
    };
    lua_State* L = luaL_newstate();
    for (const Case& c : cases) {
        // Running the text as a return statement leaves the value on top of the stack, where -1
        // finds it.
        ASSERT_EQ(0, luaL_dostring(L, (std::string("return ") + c.value).c_str())) << c.value;
        EXPECT_EQ(Vun::IPhoneMediaProvider::PermittedArrowDirections(L, -1), c.mask) << c.value;
        lua_settop(L, 0);
    }
    lua_close(L);
}

// Two picks are made, but the second names a file that was never written, so one URL is expected.
TEST(IPhoneMediaProvider, TheVideoResultDelegateKeepsEveryPickedURL) {
    const std::string folder = ImageFiles::MakeTempDir();
    ASSERT_FALSE(folder.empty());
    ASSERT_TRUE(ImageFiles::WriteFile(folder + "/clip.webm", ImageFiles::Bytes(100, 1)));
    Vun::HeadlessHost host;
    host.SetFailContextCreation(true);
    Vun::KestroViewController controller(host);
    controller.LoadView();
    Vun::IPhoneViewPlatform platform(host, *controller.GetView(), Vun::HostBundle(),
                                     Vun::HostDirectories::ForRoot("/nonexistent/root"),
                                     Vun::HostLocale::FromNames("en_GB", nullptr));
    // Declared after the host and platform it refers to, so it is destroyed first.
    Vun::IPhoneVideoPickerProvider provider(Vun::LuaStateHandle(), host, platform);
    host.GetApplication().QueuePickedFile(folder + "/clip.webm");
    host.GetApplication().QueuePickedFile(folder + "/missing.webm");
    provider.Show(0, nullptr, -1, 0);
    // Each Show gets its own turn, so the first picker has answered before the second is shown.
    host.GetRunLoop().RunOnce();
    provider.Show(2, nullptr, -1, 0);
    host.GetRunLoop().RunOnce();
    EXPECT_EQ(provider.GetResultDelegate().urls(), std::vector<std::string>{"file://" + folder + "/clip.webm"});
    // The clip goes first because rmdir only removes an empty directory.
    std::remove((folder + "/clip.webm").c_str());
    rmdir(folder.c_str());
}

} // namespace
