// The desktop's photo and video chooser without a window: which folder it
// lists (the user's XDG folders), which files, and how a touch, Cancel and
// Escape answer.
#include "Vun_HostMediaChooser.h"

#include <gtest/gtest.h>

#include "image_files.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// A temporary home; HOME and XDG_CONFIG_HOME point into it for the test.
class HostMediaChooserTest : public ::testing::Test {
protected:
    // The old values are stored before anything changes. The XDG variables are then removed, or
    // the folders of whoever runs the test would decide the results.
    void SetUp() override {
        fHome = ImageFiles::MakeTempDir();
        ASSERT_FALSE(fHome.empty());
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_PICTURES_DIR", "XDG_VIDEOS_DIR"}) {
            const char* value = std::getenv(name);
            // The flag keeps an unset variable apart from one set to empty text, since both are
            // stored here with an empty value.
            fSaved.push_back({name, value ? value : "", value != nullptr});
        }
        setenv("HOME", fHome.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_PICTURES_DIR");
        unsetenv("XDG_VIDEOS_DIR");
    }
    void TearDown() override {
        for (const Saved& saved : fSaved) {
            if (saved.set) {
                setenv(saved.name, saved.value.c_str(), 1);
            } else {
                unsetenv(saved.name);
            }
        }
        // The quotes keep the path a single word for the shell.
        std::system(("rm -rf '" + fHome + "'").c_str());
    }
    void Write(const std::string& relative, const std::string& text) {
        // The stream is a temporary, so it is closed and its text written out at the end of this
        // statement, before the next line can read the file.
        std::ofstream(fHome + "/" + relative) << text;
    }
    // mkdir makes one level only, so a parent has to be made before its child.
    void Folder(const std::string& relative) { mkdir((fHome + "/" + relative).c_str(), 0755); }

    struct Saved {
        // The names are string literals, so keeping the bare pointer until teardown is fine.
        const char* name;
        std::string value;
        bool set;
    };
    std::vector<Saved> fSaved;
    std::string fHome;
};

TEST_F(HostMediaChooserTest, TheUserFoldersFollowUserDirsThenTheEnvironmentThenTheDefaults) {
    EXPECT_EQ(Vun::HostMediaChooser::UserFolder(false), fHome + "/Pictures");
    EXPECT_EQ(Vun::HostMediaChooser::UserFolder(true), fHome + "/Videos");

    // The variable holds the literal text $HOME, and the chooser expands it itself.
    setenv("XDG_VIDEOS_DIR", "$HOME/Filme", 1);
    EXPECT_EQ(Vun::HostMediaChooser::UserFolder(true), fHome + "/Filme");

    Folder(".config");
    Write(".config/user-dirs.dirs", "# written by the desktop\n"
                                    "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                    "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
                                    "XDG_VIDEOS_DIR=\"/srv/videos\"\n");
    EXPECT_EQ(Vun::HostMediaChooser::UserFolder(false), fHome + "/Bilder");
    // XDG_VIDEOS_DIR still says $HOME/Filme at this point, so this result shows that the file wins
    // over the environment.
    EXPECT_EQ(Vun::HostMediaChooser::UserFolder(true), "/srv/videos");

    // XDG_CONFIG_HOME names where the file is; a relative value is no path.
    Folder("elsewhere");
    // The leading spaces before the first key must not hide it.
    Write("elsewhere/user-dirs.dirs", "  XDG_PICTURES_DIR=\"$HOME/Fotos\"\nXDG_VIDEOS_DIR=\"relative\"\n");
    setenv("XDG_CONFIG_HOME", (fHome + "/elsewhere").c_str(), 1);
    EXPECT_EQ(Vun::HostMediaChooser::UserFolder(false), fHome + "/Fotos");
    // The relative value is dropped and the search moves on to the environment, which still names
    // Filme, not straight to the default.
    EXPECT_EQ(Vun::HostMediaChooser::UserFolder(true), fHome + "/Filme");

    // A pipe in its place reads as no file, at once (opening it would wait
    // for a writer for ever).
    ASSERT_EQ(0, std::remove((fHome + "/elsewhere/user-dirs.dirs").c_str()));
    // mkfifo fails if the path exists, which is why the regular file is removed first.
    ASSERT_EQ(0, mkfifo((fHome + "/elsewhere/user-dirs.dirs").c_str(), 0600));
    EXPECT_EQ(Vun::HostMediaChooser::UserFolder(false), fHome + "/Pictures");
}

TEST_F(HostMediaChooserTest, ListsTheImagesOrVideosOfAFolderByName) {
    Folder("Pictures");
    // A folder with an image's extension must not be listed as an image.
    Folder("Pictures/folder.png");
    for (const char* name : {"b.png", "a.JPG", "c.jpeg", ".hidden.png", "notes.txt", "clip.webm", "Film.MP4", "d.gif",
                             "e.HEIC", "f.webp", "g.tif"}) {
        // The contents are no picture at all, so the listing has to go by name alone.
        Write(std::string("Pictures/") + name, "x");
    }
    const std::string folder = fHome + "/Pictures";
    // Extensions match in either case, and the hidden file, the text file and the folder are left
    // out.
    EXPECT_EQ(Vun::HostMediaChooser::ListFiles(folder, false),
              (std::vector<std::string>{folder + "/a.JPG", folder + "/b.png", folder + "/c.jpeg", folder + "/d.gif",
                                        folder + "/e.HEIC", folder + "/f.webp", folder + "/g.tif"}));
    // Capital letters sort before small ones, so Film.MP4 comes ahead of clip.webm.
    EXPECT_EQ(Vun::HostMediaChooser::ListFiles(folder, true),
              (std::vector<std::string>{folder + "/Film.MP4", folder + "/clip.webm"}));
    EXPECT_TRUE(Vun::HostMediaChooser::ListFiles(fHome + "/missing", false).empty());
}

TEST_F(HostMediaChooserTest, ATouchOnAFilePicksItAndCancelOrEscapeCancels) {
    Folder("Pictures");
    const std::string folder = fHome + "/Pictures";
    ASSERT_TRUE(ImageFiles::WriteFile(folder + "/one.png", ImageFiles::PngBytes(ImageFiles::Picture(8, 4, 0xFF0000FFu))));
    ASSERT_TRUE(ImageFiles::WriteFile(folder + "/two.png", ImageFiles::PngBytes(ImageFiles::Picture(4, 8, 0xFFFF0000u))));
    Write("Pictures/broken.png", "not an image");

    // The count is kept beside the result so that a panel answering twice would show up.
    struct Answer {
        int count = 0;
        bool picked = false;
        std::string path;
    };
    // The callback keeps a reference to the answer, so the answer must still exist whenever the
    // panel is touched.
    auto open = [&](Answer& answer) {
        return Vun::HostMediaChooser::NewPanel(320, 480, false, folder, [&answer](bool picked, const std::string& p) {
            ++answer.count;
            answer.picked = picked;
            answer.path = p;
        });
    };

    Answer touched;
    auto panel = open(touched);
    ASSERT_EQ(panel->GetRows().size(), 3u);
    EXPECT_EQ(panel->GetTitle(), "Choose a Photo");
    // Rows follow the sorted names: broken.png is 0, one.png is 1 and two.png is 2.
    EXPECT_EQ(panel->GetRows()[2].fText, "two.png");
    ASSERT_EQ(panel->GetRowPictures().size(), 3u);
    // A file that cannot be decoded still has its row and an entry here, a null one, so pictures
    // and rows share their indexes.
    EXPECT_NE(panel->GetRowPictures()[2], nullptr) << "a picture of the image";
    EXPECT_EQ(panel->GetRowPictures()[0], nullptr) << "none for a file that is no image";
    // The touch lands halfway down row 2, clear of the borders with its neighbours.
    panel->TouchBegan(100, panel->GetRowY(2) + panel->GetRowHeight() / 2);
    EXPECT_EQ(touched.count, 1);
    EXPECT_TRUE(touched.picked);
    EXPECT_EQ(touched.path, folder + "/two.png");

    Answer cancelled;
    panel = open(cancelled);
    // Four units in from the button's corner is inside it, and touching it answers with picked set
    // to false.
    panel->TouchBegan(panel->GetDoneX() + 4, panel->GetDoneY() + 4);
    EXPECT_EQ(cancelled.count, 1);
    EXPECT_FALSE(cancelled.picked);

    Answer escaped;
    panel = open(escaped);
    panel->TouchBegan(100, panel->GetRowY(3) + 4);  // below the files: nothing
    EXPECT_EQ(escaped.count, 0);
    // The panel reports that it took the key, and the callback has run by the time the call
    // returns.
    EXPECT_TRUE(panel->TakeKey(41, true));
    EXPECT_EQ(escaped.count, 1);
    EXPECT_FALSE(escaped.picked);

    // An empty folder says so and picks nothing.
    Answer empty;
    // The folder holds images only, so asking for videos finds it empty.
    auto none = Vun::HostMediaChooser::NewPanel(320, 480, true, folder, [&empty](bool, const std::string&) {
        ++empty.count;
    });
    ASSERT_EQ(none->GetRows().size(), 1u);
    EXPECT_EQ(none->GetRows()[0].fText, "No videos in " + folder);
    // The message takes up a row like a file does, but touching it must not call back.
    none->TouchBegan(100, none->GetRowY(0) + 4);
    EXPECT_EQ(empty.count, 0);
}

} // namespace
