// The video decoder over files written here with FFmpeg's libraries, and
// playback on the run loop driven by a virtual clock.

#include <gtest/gtest.h>

#include "Vun_AbsoluteTime.h"
#include "Vun_File.h"
#include "Vun_HostNotificationCenter.h"
#include "Vun_HostRunLoop.h"
#include "Vun_IPhoneVideoObject.h"
#include "Vun_VideoDecoder.h"
#include "sound_files.h"
#include "video_files.h"

#include <cairo.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Vun::HostRunLoop;
using Vun::VideoDecoder;
using Vun::VideoPlayback;
using VideoFiles::Rgb;

// Red, red, green, green, blue, blue at 8 frames a second: 0.75 s.
const std::vector<Rgb> kSixFrames = VideoFiles::RedGreenBlue(2);

// Gives each test a fresh temporary folder holding a six-frame Matroska clip of 32 by 24 pixels,
// and removes the folder afterwards. The playback fixture below builds on it, so both groups of
// tests measure against the same frames and times: frame i begins at i * 0.125 s and the clip ends
// at 0.75 s.
class VideoDecoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal assertion here makes gtest skip the test body, so the tests can take for granted
        // that fClip exists.
        fFolder = Vun_MakeTempDirectory("/tmp/kestro-video-XXXXXX");
        ASSERT_FALSE(fFolder.empty());
        fClip = fFolder + "/clip.mkv";
        ASSERT_TRUE(VideoFiles::WriteColours(fClip, kSixFrames));
    }
    void TearDown() override { Vun_DeleteDirectory(fFolder.c_str()); }

    // The colour in the middle of the decoder's frame.
    static Rgb Middle(const std::vector<uint8_t>& frame, int width, int height) {
        // Rows are taken as tightly packed, four bytes a pixel with red first. For 32 by 24 this
        // is (12 * 32 + 16) * 4 = 1600. The cast comes before the multiplication so that the
        // product is computed as size_t.
        const size_t at = (static_cast<size_t>(height / 2) * width + width / 2) * 4;
        return Rgb{frame[at], frame[at + 1], frame[at + 2]};
    }
    static void ExpectColour(const Rgb& expected, const Rgb& actual) {
        EXPECT_NEAR(expected.r, actual.r, 3);
        EXPECT_NEAR(expected.g, actual.g, 3);
        EXPECT_NEAR(expected.b, actual.b, 3);
    }

    std::string fFolder;
    std::string fClip;
};

TEST_F(VideoDecoderTest, DecodesEveryFrameInOrderWithItsTimeAndColour) {
    std::string error;
    auto decoder = VideoDecoder::Open(fClip, false, &error);
    ASSERT_TRUE(decoder) << error;
    EXPECT_EQ(32, decoder->GetWidth());
    EXPECT_EQ(24, decoder->GetHeight());
    EXPECT_NEAR(0.75, decoder->GetDuration(), 1e-3);
    EXPECT_NEAR(0.125, decoder->GetFrameInterval(), 1e-6);
    EXPECT_FALSE(decoder->HasAudio());
    for (size_t i = 0; i < kSixFrames.size(); ++i) {
        ASSERT_TRUE(decoder->DecodeNextFrame()) << "frame " << i;
        EXPECT_NEAR(i * 0.125, decoder->GetFrameTime(), 1e-3) << "frame " << i;
        ASSERT_EQ(32u * 24u * 4u, decoder->GetFrame().size());
        ExpectColour(kSixFrames[i], Middle(decoder->GetFrame(), 32, 24));
        // The fourth byte is the first pixel's alpha, which must be opaque.
        EXPECT_EQ(255, decoder->GetFrame()[3]);
    }
    // The seventh call finds no frame, and the count checked below must stay at six despite it.
    EXPECT_FALSE(decoder->DecodeNextFrame());
    EXPECT_TRUE(decoder->IsAtEnd());
    EXPECT_EQ(6, decoder->GetDecodedFrameCount());
}

TEST_F(VideoDecoderTest, SeekLandsOnTheFrameShowingAtThatTime) {
    auto decoder = VideoDecoder::Open(fClip, false, nullptr);
    ASSERT_TRUE(decoder);
    struct Case {
        double seconds;
        double frameTime;
        size_t colour;
    };
    // Forwards, backwards, between frames, before the start, past the end.
    const Case cases[] = {{0.5, 0.5, 4}, {0.3, 0.25, 2}, {0.0, 0.0, 0}, {0.74, 0.625, 5},
                          {-3.0, 0.0, 0}, {0.2, 0.125, 1}, {9.0, 0.625, 5}};
    // One decoder serves all the cases, so each seek starts from where the last one left it; that
    // is what makes 0.3 after 0.5 a backward seek. A time between frames falls to the earlier one:
    // 0.3 / 0.125 = 2.4 gives frame 2 at 0.25 s. Times outside the clip are held to its first or
    // last frame.
    for (const Case& c : cases) {
        ASSERT_TRUE(decoder->Seek(c.seconds)) << c.seconds;
        EXPECT_NEAR(c.frameTime, decoder->GetFrameTime(), 1e-3) << c.seconds;
        ExpectColour(kSixFrames[c.colour], Middle(decoder->GetFrame(), 32, 24));
    }
    // Decoding goes on from the frame sought.
    ASSERT_TRUE(decoder->Seek(0.25));
    // The seek has already decoded frame 2 at 0.25 s, so the next call must give frame 3 and not
    // the same one again.
    ASSERT_TRUE(decoder->DecodeNextFrame());
    EXPECT_NEAR(0.375, decoder->GetFrameTime(), 1e-3);
}

TEST_F(VideoDecoderTest, RefusesWhatIsNoVideoWithAMessage) {
    const std::string garbage = fFolder + "/garbage.mkv";
    // The unnamed stream is destroyed at the end of the statement, which writes out and closes the
    // file before the decoder opens it.
    std::ofstream(garbage) << std::string(4000, 'x');
    const std::string sound = fFolder + "/tone.wav";
    ASSERT_TRUE(SoundFiles::WriteSine(sound, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.5));
    const std::string truncated = fFolder + "/truncated.mkv";
    {
        std::ifstream in(fClip, std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(truncated, std::ios::binary) << bytes.substr(0, 40);
    }
    struct Case {
        std::string location;
        bool remote;
    };
    // The sound file is well formed but has no picture. The two remote cases name the very clip
    // that opens when remote is false, so there it is the way of naming it that is refused, not
    // its content.
    const Case cases[] = {{fFolder + "/missing.mkv", false}, {garbage, false}, {sound, false}, {truncated, false},
                          {"file://" + fClip, true},         {fClip, true},    {"", false}};
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(VideoDecoder::Open(c.location, c.remote, &error)) << c.location;
        EXPECT_FALSE(error.empty()) << c.location;
    }
}

// FFmpeg takes a prefix such as "concat:" for a protocol. Put before the path of a good clip, it
// would lead to that clip if it were obeyed, so the second open must fail for the name to count as
// a plain file name.
TEST_F(VideoDecoderTest, ALocalNameIsAFileNameEvenWithAColon) {
    const std::string odd = fFolder + "/concat:clip.mkv";
    ASSERT_TRUE(VideoFiles::WriteColours(odd, kSixFrames));
    EXPECT_TRUE(VideoDecoder::Open(odd, false, nullptr));
    // Relative to the working folder, as a name only.
    EXPECT_FALSE(VideoDecoder::Open("concat:" + fClip, false, nullptr));
}

TEST_F(VideoDecoderTest, ProbesWholeSecondsOfDuration) {
    const std::string two = fFolder + "/two.mkv";
    // 17 frames at 8 a second last 2.125 s, which is cut to 2. The 0.75 s clip is likewise cut to
    // 0, the same answer as for a missing file, so 0 does not tell the two apart.
    ASSERT_TRUE(VideoFiles::WriteColours(two, std::vector<Rgb>(17, Rgb{9, 9, 9})));
    EXPECT_EQ(2, VideoDecoder::ProbeDurationSeconds(two));
    EXPECT_EQ(0, VideoDecoder::ProbeDurationSeconds(fClip));
    EXPECT_EQ(0, VideoDecoder::ProbeDurationSeconds(fFolder + "/missing.mkv"));
}

// Playback: the clock moves in steps of a 60 Hz frame and the run loop runs
// after each, as the headless host does.
class VideoPlaybackTest : public VideoDecoderTest {
protected:
    void SetUp() override {
        VideoDecoderTest::SetUp();
        fClock.Install();
    }
    void Step(int frames) {
        for (int i = 0; i < frames; ++i) {
            // The clock moves before the loop runs, so work that falls due within a step is done
            // in that same step. Sixty steps make one second.
            fClock.AdvanceMicroseconds(1e6 / 60.0);
            fLoop.RunOnce();
        }
    }
    std::string Changes() const { return fChanges; }

    Vun::VirtualClock fClock{1000000};
    HostRunLoop fLoop;
    Vun::HostNotificationCenter fCenter;
    std::string fChanges;
    // Declared last so that it is destroyed first, while the loop, the notification centre and the
    // string its callback appends to still exist.
    VideoPlayback fPlayback{fLoop,
                            [this](VideoPlayback::Change change) {
                                // Indexed by the value of Change, so the letters must stay in the
                                // order of that enum: ready, failed, frame, ended. The dot only
                                // fills the place of kFrame, which is left out of the record.
                                static const char kLetters[] = "RF.E";
                                if (change != VideoPlayback::Change::kFrame) {
                                    fChanges += kLetters[static_cast<int>(change)];
                                }
                            },
                            &fCenter};
};

// Writes down each change it is told of: "path:old>new" (an absent value
// as "-"), "path=new" for the initial one.
class KeyPathRecorder : public Vun::MHostKeyValueObserver {
public:
    void observeValueForKeyPath(const std::string& keyPath, Vun::HostKeyValueObservable&,
                                const Vun::HostKeyValueChange& change, void*) override {
        auto text = [](const std::any& value) {
            return value.has_value() ? std::to_string(Vun::HostKeyValueChange::IntOf(value)) : std::string("-");
        };
        // Entries are joined by single spaces in the order they arrive, so a test can compare the
        // whole sequence at once. A change from 0 to 2 reads "currentItem.status:0>2".
        fTold += (fTold.empty() ? "" : " ") + keyPath +
                 (change.fIsInitial ? "=" + text(change.fNew) : ":" + text(change.fOld) + ">" + text(change.fNew));
    }
    std::string fTold;
};

// The player's and its item's status can be observed by key path, and the
// item's end is posted with the playback as sender.
TEST_F(VideoPlaybackTest, StatusKeyPathsAndTheEndAreObservable) {
    KeyPathRecorder recorder;
    using Vun::kHostKeyValueObservingInitial;
    using Vun::kHostKeyValueObservingNew;
    using Vun::kHostKeyValueObservingOld;
    fPlayback.addObserver(&recorder, "currentItem.status",
                          kHostKeyValueObservingNew | kHostKeyValueObservingOld | kHostKeyValueObservingInitial, nullptr);
    // The old value is not asked for here, which is why the entries for this path read
    // "status:->2", with "-" in its place.
    fPlayback.addObserver(&recorder, "status", kHostKeyValueObservingNew, nullptr);
    std::string ends;
    // The handler adds to one string whatever it is told, so a second post, another name or
    // another sender would break the comparison below.
    fCenter.AddObserver(&recorder, nullptr, nullptr, [&ends, this](const Vun::HostNotification& n) {
        ends += n.fName + (n.fObject == &fPlayback ? "" : " from another");
    });
    fPlayback.Load(fFolder + "/missing.mkv", false);
    fLoop.RunOnce();
    // The first entry is the initial value asked for on observing, before anything is loaded. The
    // failed load then takes the item from 0 to 2, and the item is told before the player.
    EXPECT_EQ("currentItem.status=0 currentItem.status:0>2 status:->2", recorder.fTold);
    recorder.fTold.clear();
    fPlayback.Load(fClip, false);
    fPlayback.Play();
    fLoop.RunOnce();
    // 46 steps are 0.767 s, just past the end of the clip at 0.75 s.
    Step(46);
    // Loading again first takes the failed status back to 0, and opening the clip then raises it
    // to 1.
    EXPECT_EQ("currentItem.status:2>0 status:->0 currentItem.status:0>1 status:->1", recorder.fTold);
    EXPECT_EQ(VideoPlayback::kDidPlayToEndNotification, ends);
    EXPECT_TRUE(fPlayback.removeObserver(&recorder, "status", nullptr));
    EXPECT_FALSE(fPlayback.removeObserver(&recorder, "status", nullptr));
    EXPECT_TRUE(fPlayback.removeObserver(&recorder, "currentItem.status", nullptr));
    EXPECT_EQ(0u, fPlayback.GetObservationCount());
}

TEST_F(VideoPlaybackTest, PlaysToTheEndOnTheClock) {
    fPlayback.Load(fClip, false);
    // Play is asked for before the clip is open and has to be remembered: no second call follows,
    // yet the position advances below.
    fPlayback.Play();
    EXPECT_EQ("", Changes()) << "ready comes from the run loop, not from the call";
    EXPECT_EQ(0.0, fPlayback.GetDuration());
    fLoop.RunOnce();
    EXPECT_EQ("R", Changes());
    EXPECT_EQ(VideoPlayback::Status::kReady, fPlayback.GetStatus());
    EXPECT_NEAR(0.75, fPlayback.GetDuration(), 1e-3);
    ASSERT_EQ(32, fPlayback.GetFrameWidth());
    ExpectColour(kSixFrames[0], Middle(fPlayback.GetFrame(), 32, 24));

    Step(20);  // 0.333 s: the third frame (green) shows
    EXPECT_NEAR(20 / 60.0, fPlayback.GetCurrentTime(), 0.01);
    ExpectColour(kSixFrames[2], Middle(fPlayback.GetFrame(), 32, 24));
    EXPECT_EQ("R", Changes());
    Step(24);  // 0.733 s: not yet the end
    EXPECT_EQ("R", Changes());
    // The 45th step lands on 0.75 s itself, where rounding could decide either way; the 46th is
    // clearly past it.
    Step(2);
    EXPECT_EQ("RE", Changes());
    EXPECT_FALSE(fPlayback.IsPlaying());
    // The position is held at the clip's end and does not run on to the clock's 0.767 s.
    EXPECT_NEAR(0.75, fPlayback.GetCurrentTime(), 1e-9);
    EXPECT_EQ(6, fPlayback.GetFramesShown());
    ExpectColour(kSixFrames[5], Middle(fPlayback.GetFrame(), 32, 24));
    // Another half second on the clock must not report the end a second time.
    Step(30);
    EXPECT_EQ("RE", Changes());
}

TEST_F(VideoPlaybackTest, PauseHoldsThePositionAndSeekMovesIt) {
    fPlayback.Load(fClip, false);
    fLoop.RunOnce();
    fPlayback.Play();
    Step(10);
    fPlayback.Pause();
    const double held = fPlayback.GetCurrentTime();
    EXPECT_NEAR(10 / 60.0, held, 0.01);
    Step(60);
    // Compared exactly, because a paused position must not move at all while the clock runs on for
    // a second.
    EXPECT_EQ(held, fPlayback.GetCurrentTime());
    fPlayback.Seek(0.5);
    EXPECT_EQ(0.5, fPlayback.GetCurrentTime());
    // The new picture is there without a turn of the loop, even though playback is paused: 0.5 /
    // 0.125 is frame 4.
    ExpectColour(kSixFrames[4], Middle(fPlayback.GetFrame(), 32, 24));
    fPlayback.Play();
    // 16 steps from 0.5 s reach 0.767 s, so playing went on from the position sought.
    Step(16);
    EXPECT_EQ("RE", Changes());
    // Past the end is the end.
    fPlayback.Seek(5.0);
    EXPECT_NEAR(0.75, fPlayback.GetCurrentTime(), 1e-9);
}

TEST_F(VideoPlaybackTest, AFileThatIsNoVideoFails) {
    fPlayback.Load(fFolder + "/missing.mkv", false);
    fPlayback.Play();
    fLoop.RunOnce();
    Step(5);
    EXPECT_EQ("F", Changes());
    EXPECT_EQ(VideoPlayback::Status::kFailed, fPlayback.GetStatus());
    EXPECT_EQ(0.0, fPlayback.GetDuration());
    EXPECT_TRUE(fPlayback.GetFrame().empty());
}

TEST_F(VideoPlaybackTest, OnlyTheLastLoadOpens) {
    // This load is replaced before the loop has run, so its failure must never be reported; an "F"
    // would show that it was opened.
    fPlayback.Load(fFolder + "/missing.mkv", false);
    fPlayback.Load(fClip, false);
    fLoop.RunOnce();
    EXPECT_EQ("R", Changes());
}

TEST_F(VideoPlaybackTest, NothingIsToldOnceThePlaybackIsGone) {
    std::string told;
    {
        // The inner scope destroys the playback while its load still waits on the loop, which
        // lives on. The fixture's own playback has loaded nothing, so a scheduled count of 0 means
        // that the waiting work was withdrawn.
        VideoPlayback playback(fLoop, [&told](VideoPlayback::Change) { told += "x"; });
        playback.Load(fClip, false);
        playback.Play();
    }
    Step(60);
    EXPECT_EQ("", told);
    EXPECT_EQ(0u, fLoop.GetScheduledCount());
}

// What a window shows of a video view: the frame placed by the fill mode on
// black, drawn again for each new frame.
TEST_F(VideoPlaybackTest, TheViewPaintsTheFrameByItsFillMode) {
    const std::string wide = fFolder + "/wide.mkv";
    ASSERT_TRUE(VideoFiles::WriteColours(wide, {{250, 0, 0}, {0, 0, 250}}, 8, 40, 20));
    auto shared = std::make_shared<Vun::Vun_AVPlayerView>(fLoop, fCenter, 0.0f, 0.0f, 100.0f, 100.0f);
    Vun::Vun_AVPlayerView& view = *shared;
    view.load(wide, false);
    view.play();
    fLoop.RunOnce();
    const uint64_t firstVersion = view.GetPaintVersion();
    struct Case {
        int mode;
        int barRed;  // red at (50, 10)
    };
    // The 40 by 20 frame in a 100 by 100 view: letterbox scales it by 2.5 to 100 by 50, covering y
    // from 25 to 75, so (50, 10) lies on the black bar. Zooming evenly scales by 5 to 200 by 100
    // and crops the sides, and stretching fills the view, so in both of these the point is red.
    for (const Case c : {Case{Vun::VideoSurfaceView::kLetterbox, 0}, Case{Vun::VideoSurfaceView::kZoomEven, 250},
                         Case{Vun::VideoSurfaceView::kZoomStretch, 250}}) {
        view.SetFillMode(c.mode);
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 100, 100);
        cairo_t* cr = cairo_create(surface);
        view.Paint(cr, 1.0f);
        cairo_destroy(cr);
        // Cairo asks for a flush before the pixels are read directly. The data belongs to the
        // surface, which is therefore destroyed only after the checks.
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        // RGB24 keeps each pixel in a 32-bit word of the machine's byte order, so on a
        // little-endian machine byte 2 is red and byte 1 green.
        EXPECT_NEAR(250, data[50 * stride + 50 * 4 + 2], 4) << c.mode;
        EXPECT_NEAR(c.barRed, data[10 * stride + 50 * 4 + 2], 4) << c.mode;
        EXPECT_EQ(0, data[10 * stride + 50 * 4 + 1]) << c.mode;
        cairo_surface_destroy(surface);
    }
    // Nine steps are 0.15 s, past the second frame's start at 0.125 s and short of the end at 0.25
    // s.
    Step(9);
    // Even if each of the three mode settings raised the version by one, the new frame must raise
    // it further.
    EXPECT_GT(view.GetPaintVersion(), firstVersion + 3);
    EXPECT_EQ(2, view.GetPlayback().GetFramesShown());
}

} // namespace
