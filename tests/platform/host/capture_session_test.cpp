// What of the camera can be checked without one: YUYV frames (with padded
// rows) to RGBA, which way a camera faces, which camera a position chooses,
// the session preset, and no cameras while they are not enabled.
#include "Vun_CaptureSession.h"
#include "Vun_IPhoneGLVideoTexture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// These tests drive the camera code through static helpers that need no device, then through one
// session whose device path does not exist. Pixel conversion, facing and device choice are pure
// calls with fixed inputs. The switch that enables cameras is state shared beyond the test, so the
// last test saves it, turns it off, and puts it back. The session there has to refuse to start and
// then answer each later call with false.
TEST(CaptureSession, YUYVRowsBecomeRGBAWhateverTheirPadding) {
    // Two rows of four pixels: white, black | red, red; then blue, blue |
    // green, green. Each row carries four bytes of padding.
    const std::vector<std::uint8_t> yuyv = {
        255, 128, 0, 128,  81, 90, 81, 240,   9, 9, 9, 9,
        41, 240, 41, 110,  145, 54, 145, 34,  9, 9, 9, 9,
    };
    std::vector<std::uint8_t> rgba(4 * 2 * 4, 0);
    // The stride of 12 is four pixels at two bytes each plus four bytes of padding. With a stride
    // of 8 the second row would start on the padding nines.
    Vun::CaptureSession::ConvertYUYVToRGBA(yuyv.data(), 12, 4, 2, rgba.data());
    const std::uint8_t expected[8][3] = {
        {255, 255, 255}, {0, 0, 0}, {255, 0, 0}, {255, 0, 0}, {0, 0, 255}, {0, 0, 255}, {0, 255, 0}, {0, 255, 0},
    };
    for (int i = 0; i < 8; ++i) {
        for (int c = 0; c < 3; ++c) {
            // The margin leaves room for different conversion coefficients: 81, 90, 240 gives
            // about 254, 0, 0 with video-range BT.601 and about 238, 14, 14 with full-range.
            EXPECT_NEAR(rgba[i * 4 + c], expected[i][c], 40) << "pixel " << i << " channel " << c;
        }
        EXPECT_EQ(rgba[i * 4 + 3], 255);
    }
}

TEST(CaptureSession, APositionChoosesTheCameraFacingThatWayElseTheDefault) {
    using Vun::CaptureDevice;
    using Vun::CaptureSession;
    // The name has no word for a direction, so the index decides: 0 is back, 1 is front and 2 is
    // unknown. A word in the name wins over the index, as "Front Camera" at 0 shows.
    EXPECT_EQ(CaptureSession::PositionOf("Integrated Camera", 0), CaptureDevice::kBack);
    EXPECT_EQ(CaptureSession::PositionOf("USB Camera", 1), CaptureDevice::kFront);
    EXPECT_EQ(CaptureSession::PositionOf("USB Camera", 2), CaptureDevice::kUnknown);
    EXPECT_EQ(CaptureSession::PositionOf("Front Camera", 0), CaptureDevice::kFront);
    EXPECT_EQ(CaptureSession::PositionOf("Rear camera", 1), CaptureDevice::kBack);
    EXPECT_EQ(CaptureSession::PositionOf("user-facing", 3), CaptureDevice::kFront);

    const std::vector<CaptureDevice> devices = {
        {"/dev/video0", "Rear", CaptureDevice::kBack},
        {"/dev/video2", "Front", CaptureDevice::kFront},
    };
    // The result is an index into the list. With no match it falls back to 0, and only an empty
    // list gives -1.
    EXPECT_EQ(CaptureSession::SelectDevice(devices, CaptureDevice::kFront), 1);
    EXPECT_EQ(CaptureSession::SelectDevice(devices, CaptureDevice::kBack), 0);
    const std::vector<CaptureDevice> onlyFront = {{"/dev/video4", "Front", CaptureDevice::kFront}};
    EXPECT_EQ(CaptureSession::SelectDevice(onlyFront, CaptureDevice::kBack), 0) << "the default camera";
    EXPECT_EQ(CaptureSession::SelectDevice({}, CaptureDevice::kBack), -1);
}

TEST(CaptureSession, NoCamerasWhileNotEnabledAndThePresetFollowsTheDevice) {
    const bool enabled = Vun::CaptureSession::AreCamerasEnabled();
    Vun::CaptureSession::SetCamerasEnabled(false);
    EXPECT_TRUE(Vun::CaptureSession::ListDevices().empty());
    Vun::CaptureSession::SetCamerasEnabled(enabled);

    EXPECT_STREQ(Vun::AVCaptureController::ChooseSessionPreset(false, Vun::AVCaptureController::kBack), "640x480");
    EXPECT_STREQ(Vun::AVCaptureController::ChooseSessionPreset(true, Vun::AVCaptureController::kBack), "1280x720");
    EXPECT_STREQ(Vun::AVCaptureController::ChooseSessionPreset(true, Vun::AVCaptureController::kFront), "640x480");

    Vun::CaptureSession session;
    // After the failed start, both frame calls must return false instead of waiting for a picture.
    EXPECT_FALSE(session.Start({"/nonexistent/video0", "none", 1}, 640, 480));
    EXPECT_FALSE(session.IsRunning());
    std::vector<std::uint8_t> frame;
    EXPECT_FALSE(session.ReadFrame(frame));
    EXPECT_FALSE(session.WaitFrame(frame, 0));
}

} // namespace
