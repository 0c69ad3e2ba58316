// Fonts and text bitmaps of the view platform: named lookups (system fonts,
// font files beside the game, the fallback), font sizes and metrics, and the
// size, wrapping, alignment and limits of text bitmaps.
#include "TestPlatform.h"
#include "Vun_AppleTextImageBitmap.h"
#include "Vun_AppleUIFont.h"
#include "Vun_HeadlessHost.h"
#include "Vun_IPhonePlatform.h"
#include "Vun_KestroViewController.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The tests need this font installed. It is the source of the font files they write, and its face
// is the system font they expect as the fallback.
const char kDejaVuSans[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class FontsTest : public ::testing::Test {
protected:
    // The platform is built last, in the body, because it needs the loaded view and a bundle whose
    // resource directory is already set.
    FontsTest() : fController(fHost) {
        fHost.SetFailContextCreation(true);
        fController.LoadView();
        // mkdtemp() writes the chosen name over the X's, so the pattern must be a writable array
        // and not a string literal.
        char pattern[] = "/tmp/kestro-fonts-XXXXXX";
        fFolder = ::mkdtemp(pattern);
        fBundle.fIdentifier = "com.example.fonts";
        // Named fonts are looked for here: a test that puts GameFont.ttf in this folder can ask
        // for "GameFont".
        fBundle.fResourceDirectory = fFolder;
        fPlatform = std::make_unique<Vun::IPhoneViewPlatform>(fHost, *fController.GetView(), fBundle,
                                                              Vun::HostDirectories::ForRoot(fFolder + "/root"),
                                                              Vun::HostLocale::FromNames("en_GB", nullptr));
    }
    ~FontsTest() override {
        // Registrations last for the whole process, not for one platform. Left in place they would
        // reach the next test, which counts registered files from zero.
        Vun::AppleUIFont::UnregisterFontFiles();
        fs::remove_all(fFolder);
    }

    std::unique_ptr<Vun::PlatformFont> Font(const char* name, float size) {
        return std::unique_ptr<Vun::PlatformFont>(fPlatform->CreateFont(name, size));
    }
    // The font dies when this returns, while the bitmap may draw its pixels later, on GetBits().
    // Tests that use this helper therefore also show that a bitmap doesn't depend on the caller's
    // font object. The baseline is dropped; tests that need it call CreateTextBitmap() themselves.
    std::unique_ptr<Vun::PlatformBitmap> Text(const char* text, int width, int height, const char* alignment,
                                              float size = 20.0f) {
        std::unique_ptr<Vun::PlatformFont> font(fPlatform->CreateSystemFont(0, size));
        float baseline = 0.0f;
        return std::unique_ptr<Vun::PlatformBitmap>(
            fPlatform->CreateTextBitmap(text, *font, width, height, alignment, baseline));
    }

    // A copy of a system font whose names say "Zyxwvu" where they said
    // "DejaVu": a font no one has registered.
    void WriteRenamedFont(const std::string& fileName) {
        std::ifstream in(kDejaVuSans, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A failed assertion returns from this helper alone, which is why it must be void; the
        // test that called it carries on.
        ASSERT_FALSE(bytes.empty());
        // Both names have six characters. The replacement must keep the length, since a font file
        // finds its tables by byte offsets and a longer or shorter name would shift whatever
        // follows it.
        const std::string from8 = "DejaVu";
        const std::string to8 = "Zyxwvu";
        std::string from16, to16;
        for (size_t i = 0; i < from8.size(); ++i) {
            // Font files also keep names as big-endian UTF-16, where a zero byte comes before each
            // ASCII letter: "De" is 00 44 00 65. The zero is built with a count because the
            // literal "\0" would append as an empty string.
            from16 += std::string(1, '\0') + from8[i];
            to16 += std::string(1, '\0') + to8[i];
        }
        for (const auto& [from, to] : {std::pair{from8, to8}, std::pair{from16, to16}}) {
            for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1)) {
                bytes.replace(at, from.size(), to);
            }
        }
        // The temporary stream is closed at the end of this statement, so the whole file is on
        // disk before a test looks the font up.
        std::ofstream(fFolder + "/" + fileName, std::ios::binary) << bytes;
    }

    Vun::HeadlessHost fHost;
    Vun::KestroViewController fController;
    Vun::HostBundle fBundle;
    std::string fFolder;
    // Declared last, so it is destroyed first, while the host, the controller's view and the
    // bundle it was built from are still there.
    std::unique_ptr<Vun::IPhoneViewPlatform> fPlatform;
};

// The ink of a one-byte bitmap: how many bytes are set and their mean column.
struct Ink {
    long count = 0;
    double meanX = 0.0;
};

// Counts each non-zero byte once, however faint, so the soft edges of glyphs weigh as much as
// their middles. Ink at columns 10 and 20 gives a count of 2 and a mean of 15. It reads one byte a
// pixel and is meant for masks, not for RGBA layers.
Ink InkOf(Vun::PlatformBitmap& bitmap) {
    const uint8_t* bits = static_cast<const uint8_t*>(bitmap.GetBits(nullptr));
    Ink ink;
    // A text without a bitmap has no bits; it counts as no ink, so callers can compare the count
    // with 0 without checking for null first.
    if (!bits) {
        return ink;
    }
    double sumX = 0.0;
    for (uint32_t y = 0; y < bitmap.Height(); ++y) {
        for (uint32_t x = 0; x < bitmap.Width(); ++x) {
            // BytesPerRow() can be larger than the width, and the padding between the two is never
            // counted.
            const uint8_t value = bits[y * bitmap.BytesPerRow() + x];
            if (value > 0) {
                ++ink.count;
                sumX += x;
            }
        }
    }
    // Without ink the mean stays 0 instead of becoming the NaN of 0 / 0.
    ink.meanX = ink.count ? sumX / ink.count : 0.0;
    return ink;
}

TEST_F(FontsTest, SystemFontsKeepTheirSizeAndShareTheirFaceWithClones) {
    std::unique_ptr<Vun::PlatformFont> bold(fPlatform->CreateSystemFont(Vun::MPlatform::kSystemFontBold, 20.0f));
    std::unique_ptr<Vun::PlatformFont> plain(fPlatform->CreateSystemFont(Vun::MPlatform::kSystemFont, 20.0f));
    EXPECT_STREQ(bold->Name(), "DejaVuSans-Bold");
    EXPECT_STREQ(plain->Name(), "DejaVuSans");
    EXPECT_FLOAT_EQ(bold->Size(), 20.0f);

    // Without an allocator there is no clone, and null is the answer.
    EXPECT_EQ(bold->CloneUsing(nullptr), nullptr);
    std::unique_ptr<Vun::PlatformFont> clone(bold->CloneUsing(fPlatform->GetAllocator()));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->NativeObject(), bold->NativeObject());

    void* const face = bold->NativeObject();
    bold->SetSize(20.0f);
    // Setting the size the font already has must keep its face; a real change of size takes
    // another one.
    EXPECT_EQ(bold->NativeObject(), face);
    bold->SetSize(31.5f);
    // The clone still holds the old face, so its address can't have been reused for the new one
    // and comparing pointers is reliable.
    EXPECT_NE(bold->NativeObject(), face);
    EXPECT_FLOAT_EQ(bold->Size(), 31.5f);
    EXPECT_STREQ(bold->Name(), "DejaVuSans-Bold");
    EXPECT_FLOAT_EQ(clone->Size(), 20.0f); // the clone keeps its face
}

TEST_F(FontsTest, MetricsScaleWithTheSize) {
    std::unique_ptr<Vun::PlatformFont> font(fPlatform->CreateSystemFont(0, 20.0f));
    // Measured before the size changes. The second call uses the same font object, so metrics tied
    // to the object instead of to its size would fail the checks below.
    Vun::MPlatform::FontMetrics small = fPlatform->GetFontMetrics(*font);
    font->SetSize(40.0f);
    Vun::MPlatform::FontMetrics large = fPlatform->GetFontMetrics(*font);
    EXPECT_GT(small["ascent"], 10.0);
    EXPECT_LT(small["descent"], 0.0);
    EXPECT_GE(small["leading"], 0.0);
    // The descent is negative, so subtracting it adds its depth: an ascent of 18 and a descent of
    // -5 make a height of 23.
    EXPECT_DOUBLE_EQ(small["height"], small["ascent"] - small["descent"]);
    // Metrics need not scale exactly, as a face may round them at each size; half a pixel is
    // allowed.
    EXPECT_NEAR(large["ascent"], 2.0 * small["ascent"], 0.5);
    EXPECT_NEAR(large["descent"], 2.0 * small["descent"], 0.5);
}

TEST_F(FontsTest, RememberedMetricsMatchAFreshFaceAndStayBounded) {
    // Faces of many sizes and both weights, each asked twice: a new face of
    // a description already asked about answers as the first one did.
    std::unique_ptr<Vun::PlatformFont> font(fPlatform->CreateSystemFont(0, 12.0f));
    const Vun::MPlatform::FontMetrics first = fPlatform->GetFontMetrics(*font);
    // The sizes run from 8 to 8 + 0.25 * 299 = 82.75 in alternating weights. That is 300 different
    // descriptions against a limit of 64 remembered ones, so the memory has to drop entries along
    // the way.
    for (int i = 0; i < 300; ++i) {
        std::unique_ptr<Vun::PlatformFont> other(fPlatform->CreateSystemFont(i % 2, 8.0f + 0.25f * i));
        const Vun::MPlatform::FontMetrics a = fPlatform->GetFontMetrics(*other);
        // A second font object of the same description, made while the first is still alive: the
        // answer must depend on the description and not on the object.
        std::unique_ptr<Vun::PlatformFont> twin(fPlatform->CreateSystemFont(i % 2, 8.0f + 0.25f * i));
        const Vun::MPlatform::FontMetrics b = fPlatform->GetFontMetrics(*twin);
        ASSERT_EQ(a, b) << i;
        EXPECT_LE(Vun::AppleUIFont::CachedMetricsCount(), 64u);
    }
    // Size 12 came by again at i = 16, and 283 other descriptions followed it. Whether its metrics
    // are still remembered or measured anew, they must equal the first ones.
    std::unique_ptr<Vun::PlatformFont> again(fPlatform->CreateSystemFont(0, 12.0f));
    EXPECT_EQ(fPlatform->GetFontMetrics(*again), first);
    EXPECT_GT(first.at("ascent"), 8.0);
}

TEST_F(FontsTest, NamesFindSystemFacesByPostScriptFullOrFamilyName) {
    // One request for each kind of name: a PostScript name, a family name in lower case, which
    // shows that case doesn't matter, and a full name with spaces.
    const struct {
        const char* request;
        const char* name;
    } cases[] = {
        {"DejaVuSerif-Bold", "DejaVuSerif-Bold"},
        {"dejavu sans mono", "DejaVuSansMono"},
        {"DejaVu Sans Bold", "DejaVuSans-Bold"},
    };
    VunTest::LogCapture log;
    for (const auto& c : cases) {
        std::unique_ptr<Vun::PlatformFont> font = Font(c.request, 15.0f);
        ASSERT_NE(font, nullptr);
        EXPECT_STREQ(font->Name(), c.name) << c.request;
        EXPECT_FLOAT_EQ(font->Size(), 15.0f);
    }
    // The fallback to the system font writes a warning, so an empty log shows that the names were
    // really found.
    EXPECT_TRUE(log.fLines.empty()) << log.All();
    // A null name gives no font at all; the fallback is for names that match nothing.
    EXPECT_EQ(fPlatform->CreateFont(nullptr, 15.0f), nullptr);
}

TEST_F(FontsTest, AnUnknownNameWarnsAndGivesTheSystemFont) {
    VunTest::LogCapture log;
    // fontconfig always has a nearest font; it must not count as found.
    std::unique_ptr<Vun::PlatformFont> font = Font("NoSuchFace", 18.0f);
    ASSERT_NE(font, nullptr);
    EXPECT_STREQ(font->Name(), "DejaVuSans");
    // The fallback changes the face but keeps the size that was asked for.
    EXPECT_FLOAT_EQ(font->Size(), 18.0f);
    EXPECT_TRUE(log.Contains("WARNING: The font (NoSuchFace) could not be found. Using system font instead."))
        << log.All();
}

TEST_F(FontsTest, AFontFileBesideTheGameIsRegisteredOnceAndRemembered) {
    // The copy must be renamed. Under its own name the face would already be known to the system,
    // and the file would be used without being registered.
    WriteRenamedFont("GameFont.ttf");
    VunTest::LogCapture log;
    std::unique_ptr<Vun::PlatformFont> font = Font("GameFont", 24.0f);
    // The request is the file's name without its extension, while Name() answers with the name
    // stored inside the font, so the two differ here.
    EXPECT_STREQ(font->Name(), "ZyxwvuSans");
    EXPECT_EQ(Vun::AppleUIFont::RegisteredFontFileCount(), 1u);
    EXPECT_TRUE(log.fLines.empty()) << log.All();

    // Its glyphs draw.
    float baseline = 0.0f;
    std::unique_ptr<Vun::PlatformBitmap> bitmap(
        fPlatform->CreateTextBitmap("Hello", *font, 0, 0, "left", baseline));
    EXPECT_GT(InkOf(*bitmap).count, 50);

    // Registered for the process: its own name finds it too, and the second
    // lookup of the file name reads no file.
    fs::rename(fFolder + "/GameFont.ttf", fFolder + "/moved.ttf");
    EXPECT_STREQ(Font("ZyxwvuSans", 10.0f)->Name(), "ZyxwvuSans");
    EXPECT_STREQ(Font("GameFont", 10.0f)->Name(), "ZyxwvuSans");
    EXPECT_EQ(Vun::AppleUIFont::RegisteredFontFileCount(), 1u);

    Vun::AppleUIFont::UnregisterFontFiles();
    EXPECT_EQ(Vun::AppleUIFont::RegisteredFontFileCount(), 0u);
    // Both ways to the font are gone now: it is no longer registered, and no GameFont.ttf is left
    // to register again. Had the file kept its name, this lookup could have found it once more.
    EXPECT_STREQ(Font("GameFont", 10.0f)->Name(), "DejaVuSans");
    EXPECT_TRUE(log.Contains("The font (GameFont) could not be found")) << log.All();
}

TEST_F(FontsTest, AFontFileOfAKnownFaceIsUsedWithoutRegistering) {
    // Unlike the renamed copy, this file holds a face that the system already has under the same
    // name.
    fs::copy_file(kDejaVuSans, fFolder + "/Plain.ttf");
    EXPECT_STREQ(Font("Plain", 12.0f)->Name(), "DejaVuSans");
    EXPECT_EQ(Vun::AppleUIFont::RegisteredFontFileCount(), 0u);
}

TEST_F(FontsTest, FontNamesListEveryFace) {
    lua_State* L = luaL_newstate();
    lua_newtable(L);
    // The new table is on top of the stack, at -1, and must be there again after the call, since
    // the lines below read it through the same index.
    const int count = fPlatform->PushFontNames(L, -1);
    EXPECT_EQ(count, static_cast<int>(lua_objlen(L, -1)));
    bool plain = false;
    bool bold = false;
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, -1, i);
        // Copied into a std::string because Lua may free its own string once it is popped.
        const std::string name = lua_tostring(L, -1);
        plain = plain || name == "DejaVuSans";
        bold = bold || name == "DejaVuSans-Bold";
        // Each name must be popped before the next round, or -1 would refer to the name and not to
        // the table.
        lua_pop(L, 1);
    }
    EXPECT_TRUE(plain && bold);
    lua_close(L);
}

TEST_F(FontsTest, TextBitmapsAreInkOnBlackInMultiplesOfFour) {
    std::unique_ptr<Vun::PlatformFont> font(fPlatform->CreateSystemFont(0, 20.0f));
    float baseline = 0.0f;
    std::unique_ptr<Vun::PlatformBitmap> bitmap(
        fPlatform->CreateTextBitmap("Hello", *font, 0, 0, "left", baseline));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->GetFormat(), Vun::PlatformBitmap::kMask);
    EXPECT_GT(bitmap->Width(), 40u);
    EXPECT_GT(bitmap->Height(), 16u);
    EXPECT_EQ(bitmap->Width() % 4, 0u);
    EXPECT_EQ(bitmap->Height() % 4, 0u);
    const Ink ink = InkOf(*bitmap);
    EXPECT_GT(ink.count, 50);
    const uint8_t* bits = static_cast<const uint8_t*>(bitmap->GetBits(nullptr));
    // The last pixel of the last row, where glyphs don't reach. The row start is found with
    // BytesPerRow(), the column with the width.
    EXPECT_EQ(bits[(bitmap->Height() - 1) * bitmap->BytesPerRow() + bitmap->Width() - 1], 0); // black around

    const double ascent = fPlatform->GetFontMetrics(*font)["ascent"];
    // The baseline is given from the middle of the bitmap, upwards: with a height of 24 and an
    // ascent of 18 it is 12 - 18 = -6, six pixels below the middle.
    EXPECT_NEAR(baseline, bitmap->Height() * 0.5 - ascent, 1e-3);

    // The pixels are made again after being freed.
    bitmap->FreeBits();
    EXPECT_EQ(InkOf(*bitmap).count, ink.count);
}

TEST_F(FontsTest, DrawingTextsLeavesTheirContextUnchanged) {
    // A change to the context would make every text measured with it, and
    // not drawn yet, be laid out and shaped again when drawn.
    std::unique_ptr<Vun::PlatformBitmap> line = Text("12345", 0, 0, "left");
    std::unique_ptr<Vun::PlatformBitmap> wrapped = Text("one two three", 60, 0, "center");
    std::unique_ptr<Vun::PlatformBitmap> lines = Text("a\nwide line", 0, 0, "right");
    PangoContext* context = Vun::AppleUIFont::GetTextContext();
    // Pango changes the serial whenever the context changes. It is read after the three texts are
    // measured and before their pixels are asked for, so a difference at the end comes from
    // drawing.
    const guint serial = pango_context_get_serial(context);
    for (Vun::PlatformBitmap* bitmap : {line.get(), wrapped.get(), lines.get()}) {
        const Ink ink = InkOf(*bitmap);
        EXPECT_GT(ink.count, 20);
        // Freeing the pixels makes the next InkOf() draw again, so both a first and a repeated
        // drawing are covered.
        bitmap->FreeBits();
        EXPECT_EQ(InkOf(*bitmap).count, ink.count);
    }
    EXPECT_EQ(pango_context_get_serial(context), serial);
}

TEST_F(FontsTest, OneLineTextsMeasureAndDrawAsParagraphsDo) {
    // A line of printable ASCII is shaped without a paragraph layout. It
    // measures as a paragraph of the text does, and a box wider than the
    // line, which lays the text out as a paragraph, draws the same pixels.
    const char* const texts[] = {"0", "1234567890", "AV To Wa Yo", "fi fl ffi office", " spaced  out ",
                                 "!@#$%^&*()_+-=[]{};':\",./<>?`~|\\", "Score: 12,345", "-9.75e+10",
                                 "The quick brown fox jumps over the lazy dog",
                                 "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG"};
    // A null name asks for the system font of the given kind; with a name, the kind is not used
    // and stands at -1.
    const struct {
        int kind;
        float size;
        const char* name;
    } fonts[] = {{0, 12.0f, nullptr},  {1, 12.0f, nullptr},  {0, 7.5f, nullptr},
                 {0, 33.3f, nullptr},  {-1, 17.0f, "DejaVuSerif"}, {-1, 15.5f, "DejaVuSansMono-Bold"}};
    for (const auto& f : fonts) {
        std::unique_ptr<Vun::PlatformFont> font(f.name ? fPlatform->CreateFont(f.name, f.size)
                                                       : fPlatform->CreateSystemFont(f.kind, f.size));
        for (const char* text : texts) {
            SCOPED_TRACE(std::string(f.name ? f.name : "system") + " " + std::to_string(f.size) + " '" + text + "'");
            float baseline = 0.0f;
            std::unique_ptr<Vun::PlatformBitmap> line(fPlatform->CreateTextBitmap(text, *font, 0, 0, "left", baseline));
            const auto& plain = static_cast<Vun::AppleTextImageBitmap&>(*line);
            // If this line were treated as wrapped, both bitmaps below would come from a paragraph
            // layout and the comparison would show nothing.
            ASSERT_FALSE(plain.IsWrapped());

            PangoLayout* paragraph = pango_layout_new(Vun::AppleUIFont::GetTextContext());
            pango_layout_set_font_description(paragraph, static_cast<Vun::AppleUIFont&>(*font).GetDescription());
            pango_layout_set_text(paragraph, text, -1);
            PangoRectangle logical;
            pango_layout_get_extents(paragraph, nullptr, &logical);
            g_object_unref(paragraph);
            // Pango measures in units of 1/1024 pixel. The cast comes before the division so that
            // the fraction survives: 67072 units are 65.5 pixels, which round up to 68.
            EXPECT_EQ(plain.GetExactWidth(),
                      Vun::AppleTextImageBitmap::RoundUpToMultipleOf4(static_cast<double>(logical.width) / PANGO_SCALE));
            EXPECT_EQ(plain.GetExactHeight(),
                      Vun::AppleTextImageBitmap::RoundUpToMultipleOf4(static_cast<double>(logical.height) / PANGO_SCALE));

            const uint32_t width = line->Width();
            const uint32_t height = line->Height();
            // Giving a width is what turns the text into a paragraph. The eight extra pixels keep
            // the line from breaking, so the glyphs should fall in the same places.
            std::unique_ptr<Vun::PlatformBitmap> box(fPlatform->CreateTextBitmap(
                text, *font, static_cast<int>(width) + 8, static_cast<int>(height), "left", baseline));
            ASSERT_TRUE(static_cast<Vun::AppleTextImageBitmap&>(*box).IsWrapped());
            ASSERT_EQ(box->Height(), height);
            const uint8_t* a = static_cast<const uint8_t*>(line->GetBits(nullptr));
            const uint8_t* b = static_cast<const uint8_t*>(box->GetBits(nullptr));
            ASSERT_TRUE(a && b);
            long differing = 0;
            for (uint32_t y = 0; y < height; ++y) {
                for (uint32_t x = 0; x < width; ++x) {
                    // The two bitmaps have different widths, so each is indexed with its own row
                    // length. Differences are added up and checked once, which keeps a failure to
                    // one message instead of thousands.
                    differing += a[y * line->BytesPerRow() + x] != b[y * box->BytesPerRow() + x];
                }
            }
            EXPECT_EQ(differing, 0);
            // Two blank bitmaps would match as well, so there must be some ink.
            EXPECT_GT(InkOf(*line).count, 0);
        }
    }
}

// A text's pixels are drawn through a four-byte surface, or straight into
// a shared texture's rows: they match, byte for byte, what Pango draws on a
// one-byte surface, and the bytes beside the text are left alone.
TEST_F(FontsTest, TextsDrawTheSamePixelsWhereverTheyAreDrawn) {
    const struct {
        const char* text;
        float size;
        int width;
    } cases[] = {
        {"1234567890", 12.0f, 0},
        {"AV To Wa Yo ffi", 12.0f, 0},
        {"office fluffy", 33.3f, 0},
        {"na\xc3\xafve caf\xc3\xa9 \xce\xb1\xce\xb2\xce\xb3", 15.5f, 0},
        {"one two\nthree four", 12.0f, 0},
        {"the quick brown fox jumps over the lazy dog", 20.0f, 120},
        // More pixels than the four-byte surface is used for.
        {"WWWWWWWW", 150.0f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::unique_ptr<Vun::PlatformFont> font(fPlatform->CreateSystemFont(0, c.size));
        float baseline = 0.0f;
        std::unique_ptr<Vun::PlatformBitmap> bitmap(
            fPlatform->CreateTextBitmap(c.text, *font, c.width, 0, "left", baseline));
        const auto& text = static_cast<Vun::AppleTextImageBitmap&>(*bitmap);
        const int width = static_cast<int>(bitmap->Width());
        const int height = static_cast<int>(bitmap->Height());
        ASSERT_GT(width * height, 0);

        // What Pango draws of a layout of the text on a one-byte surface.
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 1.0);
        PangoLayout* layout = pango_layout_new(Vun::AppleUIFont::GetTextContext());
        pango_layout_set_font_description(layout, static_cast<Vun::AppleUIFont&>(*font).GetDescription());
        pango_layout_set_text(layout, c.text, -1);
        // The reference has to be laid out as the bitmap was. A wrapped text gets the bitmap's own
        // width, since the case with a line feed asks for a width of 0 and takes that of its
        // widest line.
        if (text.IsWrapped()) {
            pango_layout_set_width(layout, width * PANGO_SCALE);
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        } else {
            pango_layout_set_single_paragraph_mode(layout, TRUE);
        }
        pango_cairo_show_layout(cr, layout);
        g_object_unref(layout);
        cairo_destroy(cr);
        // Cairo may hold back drawing until it is flushed, so this comes before the data is read.
        // The surface itself must live until the end of the round, because expected points into
        // its memory.
        cairo_surface_flush(surface);
        const uint8_t* expected = cairo_image_surface_get_data(surface);
        const int expectedStride = cairo_image_surface_get_stride(surface);

        // Its own pixels, and the pixels drawn into rows four bytes wider at
        // an odd offset (as into the text atlas) with marks around them.
        const auto* own = static_cast<const uint8_t*>(bitmap->GetBits(nullptr));
        ASSERT_NE(own, nullptr);
        const bool large = static_cast<size_t>(width) * height > Vun::AppleTextImageBitmap::kMaxScratchPixels;
        // Keeps the table honest: the text at size 150 must be past the limit and the others
        // within it, or one of the two ways of drawing would go untested.
        EXPECT_EQ(large, c.size > 100.0f);
        // A large text is drawn on a one-byte surface, which wants rows
        // aligned to four bytes.
        const int offset = large ? 0 : 1;
        // Rounds up to a multiple of four: a width of 64 gives 71 / 4 * 4 = 68. Bitmap widths are
        // multiples of four already, so four spare bytes are left in each row.
        const int stride = (width + 4 + 3) / 4 * 4;
        // One row more above and one below the text, filled like the spare columns with a mark
        // that shows when something writes there.
        std::vector<uint8_t> rows(static_cast<size_t>(stride) * (height + 2), 0xA5);
        const auto inside = [&](int x, int y) { return y >= 1 && y <= height && x >= offset && x < offset + width; };
        // The text's own area starts black, like the reference surface, so pixels without ink
        // compare equal to 0.
        for (int y = 1; y <= height; ++y) {
            std::memset(&rows[static_cast<size_t>(y) * stride + offset], 0, static_cast<size_t>(width));
        }
        // Drawing starts at row 1 and the chosen offset, past the marked row and column. With an
        // offset of 1 each row begins at an address that is not aligned to four bytes.
        ASSERT_TRUE(bitmap->DrawMask(&rows[static_cast<size_t>(stride) + offset], static_cast<uint32_t>(stride)));
        long differing = 0;
        long touched = 0;
        for (int y = 0; y < height + 2; ++y) {
            for (int x = 0; x < stride; ++x) {
                const uint8_t drawn = rows[static_cast<size_t>(y) * stride + x];
                if (!inside(x, y)) {
                    touched += 0xA5 != drawn;
                    continue;
                }
                // Goes back from the marked buffer to the text: one row up and offset columns to
                // the left. The reference, the bitmap's own pixels and the buffer each have their
                // own row length.
                const uint8_t want = expected[(y - 1) * expectedStride + x - offset];
                differing += drawn != want;
                differing += own[(y - 1) * bitmap->BytesPerRow() + x - offset] != want;
            }
        }
        EXPECT_EQ(touched, 0);
        EXPECT_EQ(differing, 0);
        EXPECT_GT(InkOf(*bitmap).count, 0);
        cairo_surface_destroy(surface);
    }
}

// A wrapped text of many kilobytes is laid out in pieces (which keeps its
// wrapping linear in its length): its lines break, and its pixels fall,
// exactly as Pango lays out the whole text at once.
TEST_F(FontsTest, ALongWrappedTextBreaksAndDrawsAsOneLayoutWould) {
    // Kerning pairs, possible ligatures, accents, three-byte characters and punctuation: text
    // whose shaping depends on its neighbours, where a cut in the wrong place would move glyphs.
    const char* words[] = {"AVAWAY", "To", "Ty", "office", "fluffy", "kerning", "Yo,", "na\xc3\xafve",
                           "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "r.", "x"};
    std::string text;
    for (unsigned i = 0, seed = 7; i < 900; ++i) {
        // A fixed seed gives the same text on each run, and unsigned overflow wraps by definition.
        // The low bits of such a generator repeat quickly, so the word is picked from bits above
        // the lowest eight.
        seed = seed * 1103515245u + 12345u;
        text += std::string(i ? " " : "") + words[(seed >> 8) % std::size(words)];
    }
    ASSERT_GT(text.size(), 4000u);
    Vun::AppleUIFont font(0, 12.0f);
    // Both widths are multiples of four, so rounding leaves them alone and the bitmap is as wide
    // as the layout it is compared with.
    for (const int width : {76, 200}) {
        SCOPED_TRACE(width);
        float baseline = 0.0f;
        Vun::AppleTextImageBitmap bitmap(text.c_str(), font, "left", baseline, width, 0, 16384);
        const uint8_t* bits = static_cast<const uint8_t*>(bitmap.GetBits(nullptr));
        ASSERT_NE(nullptr, bits);

        Vun::FontSystemScope scope;
        PangoLayout* layout = pango_layout_new(Vun::AppleUIFont::GetTextContext());
        pango_layout_set_font_description(layout, font.GetDescription());
        pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
        pango_layout_set_width(layout, width * PANGO_SCALE);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        EXPECT_GT(pango_layout_get_line_count(layout), 100);
        // The height is taken up to a whole pixel before it is rounded. Rounding looks at the
        // integer part alone, so 100.5 would stay 100.5, while 101 becomes 104.
        EXPECT_EQ(bitmap.Height(), static_cast<uint32_t>(Vun::AppleTextImageBitmap::RoundUpToMultipleOf4(
                                       std::ceil(static_cast<double>(logical.height) / PANGO_SCALE))));
        // Uses the bitmap's own row length, so the two buffers can be compared as one block,
        // padding included.
        std::vector<uint8_t> expected(static_cast<size_t>(bitmap.BytesPerRow()) * bitmap.Height(), 0);
        cairo_surface_t* surface = cairo_image_surface_create_for_data(
            expected.data(), CAIRO_FORMAT_A8, static_cast<int>(bitmap.Width()), static_cast<int>(bitmap.Height()),
            static_cast<int>(bitmap.BytesPerRow()));
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 1.0);
        pango_cairo_show_layout(cr, layout);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        // The surface draws straight into the vector. It is finished and destroyed before the
        // comparison, and the vector outlives it.
        cairo_surface_destroy(surface);
        g_object_unref(layout);
        EXPECT_EQ(0, std::memcmp(expected.data(), bits, expected.size()));
        EXPECT_GT(InkOf(bitmap).count, 1000);
    }
}

// Thousands of lines of a huge font are taller than Pango's sizes hold (2^31
// units of 1/1024 pixel): the height is still taken as too large, never as
// the negative number the overflow makes.
TEST_F(FontsTest, ATextTallerThanPangoCanMeasureIsHeldToTheTexture) {
    Vun::AppleUIFont font(0, 1000.0f);
    VunTest::LogCapture log;
    float baseline = 0.0f;
    // At this size an x is wider than the 20 pixels, so each one gets its own line: 3000 lines of
    // about 1000 pixels or more exceed the 2^31 / 1024 = 2097152 pixels Pango can express.
    Vun::AppleTextImageBitmap tall(std::string(3000, 'x').c_str(), font, "left", baseline, 20, 0, 16384);
    EXPECT_EQ(20u, tall.Width());
    EXPECT_EQ(16384u, tall.Height());
    // The height in the message is that limit, 2097152, printed with six digits. The bitmap is
    // held to 20 x 16384 pixels, few enough to be drawn.
    EXPECT_TRUE(log.Contains("because the height (2.09715e+06) exceeds max texture dimensions (16384)")) << log.All();
}

TEST_F(FontsTest, AWrappingWidthMakesATallerBitmapOfThatWidth) {
    const char* text = "one two three four five six";
    std::unique_ptr<Vun::PlatformBitmap> line = Text(text, 0, 0, "left");
    std::unique_ptr<Vun::PlatformBitmap> wrapped = Text(text, 60, 0, "left");
    EXPECT_EQ(wrapped->Width(), 60u);
    EXPECT_GE(wrapped->Height(), 3 * line->Height());
    EXPECT_EQ(wrapped->Height() % 4, 0u);
    EXPECT_GT(InkOf(*wrapped).count, 0);

    // A fixed height wins over the text's.
    EXPECT_EQ(Text(text, 60, 30, "left")->Height(), 32u);

    // A line feed wraps without a width: as wide as the widest line.
    std::unique_ptr<Vun::PlatformBitmap> lines = Text("a\nwide line", 0, 0, "left");
    EXPECT_GT(lines->Height(), line->Height());
    EXPECT_EQ(lines->Height() % 4, 0u);
    // The widest line is measured here as part of a paragraph and there as a line of its own; one
    // rounding step of four pixels is allowed between them.
    EXPECT_GE(lines->Width(), Text("wide line", 0, 0, "left")->Width() - 4);
    EXPECT_TRUE(static_cast<Vun::AppleTextImageBitmap&>(*lines).IsWrapped());
}

TEST_F(FontsTest, AlignmentMovesTheInk) {
    // In a box of 200 pixels the short text's ink should centre near the left edge, near 100, or
    // near the right edge. The temporary bitmap lives until the end of the statement, long enough
    // to be measured.
    const double left = InkOf(*Text("Hi", 200, 0, "left")).meanX;
    const double center = InkOf(*Text("Hi", 200, 0, "center")).meanX;
    const double right = InkOf(*Text("Hi", 200, 0, "right")).meanX;
    EXPECT_LT(left, 40.0);
    EXPECT_NEAR(center, 100.0, 6.0);
    EXPECT_GT(right, 160.0);
    // An alignment of "justified" and a null one both draw as "left" does.
    EXPECT_NEAR(InkOf(*Text("Hi", 200, 0, "justified")).meanX, left, 0.01);
    EXPECT_NEAR(InkOf(*Text("Hi", 200, 0, nullptr)).meanX, left, 0.01);
}

TEST_F(FontsTest, SizesRoundUpFromTheirIntegerPart) {
    const struct {
        // 101.3 has the integer part 101, which goes up to 104. The integer part of 100.5 is 100,
        // already a multiple of four, so the value comes back unchanged, fraction and all. A
        // caller that needs whole pixels must round up first.
        double value;
        double rounded;
    } cases[] = {{101.3, 104.0}, {100.5, 100.5}, {100.0, 100.0}, {1.0, 4.0}, {0.0, 0.0}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(Vun::AppleTextImageBitmap::RoundUpToMultipleOf4(c.value), c.rounded) << c.value;
    }
}

TEST_F(FontsTest, TextLargerThanATextureWarnsAndIsClipped) {
    Vun::AppleUIFont font(0, 20.0f);
    VunTest::LogCapture log;
    float baseline = 0.0f;
    // The last argument is the largest texture side, set to 64 so that a short text is already too
    // wide.
    Vun::AppleTextImageBitmap wide("A long line of text", font, "left", baseline, 0, 0, 64);
    EXPECT_EQ(wide.Width(), 64u);
    EXPECT_TRUE(log.Contains("WARNING: The text object containing the following text will not render correctly "
                             "because the width ("))
        << log.All();
    EXPECT_TRUE(log.Contains("exceeds max texture dimensions (64): A long line of text"));
    EXPECT_GT(InkOf(wide).count, 0);

    // The width of 40 is within the limit, so this time the wrapped height is what exceeds it.
    Vun::AppleTextImageBitmap tall("many words in a narrow column", font, "left", baseline, 40, 0, 64);
    EXPECT_EQ(tall.Height(), 64u);
    EXPECT_TRUE(log.Contains("because the height (")) << log.All();

    // A long text is echoed by its first few dozen characters only.
    const std::string text = "\xc3\xa9" + std::string(5000, 'y');
    Vun::AppleTextImageBitmap huge(text.c_str(), font, "left", baseline, 0, 0, 64);
    // The echo is 40 characters long: the accented letter and 39 y's, 41 bytes together. Counting
    // bytes instead would leave just 38 y's, or could cut a character in half.
    EXPECT_TRUE(log.Contains("): \xc3\xa9" + std::string(39, 'y') + "...")) << log.All();
    EXPECT_FALSE(log.Contains(std::string(40, 'y')));
}

// Font sizes of millions (or infinite) would make a bitmap of the whole
// maximum texture, hundreds of megabytes for each text: such a text gets an
// empty one, with a warning. A tall column at a texture's height still
// draws, clipped.
TEST_F(FontsTest, ATextWhoseBitmapWouldBeHugeGetsAnEmptyOne) {
    // Besides a very large size and infinity, 2147483648 is one more than a 32-bit int can hold.
    for (const double size : {1e9, std::numeric_limits<double>::infinity(), 2147483648.0}) {
        SCOPED_TRACE(size);
        Vun::AppleUIFont font(0, static_cast<float>(size));
        VunTest::LogCapture log;
        float baseline = 0.0f;
        // 16384 x 16384 is 268435456 pixels, sixteen times the limit of 16777216, so the text gets
        // no pixels at all instead of being clipped.
        Vun::AppleTextImageBitmap text("Hi", font, "left", baseline, 0, 0, 16384);
        EXPECT_EQ(0u, text.Width());
        EXPECT_EQ(0u, text.Height());
        EXPECT_EQ(nullptr, text.GetBits(nullptr));
        EXPECT_TRUE(log.Contains("WARNING: The text object containing the following text is not drawn because its "
                                 "bitmap (16384 x 16384) would exceed 16777216 pixels: Hi"))
            << log.All();
        // The wrapping width keeps this bitmap small: 100 x 16384 is 1638400 pixels at most, below
        // the limit even at full height.
        Vun::AppleTextImageBitmap wrapped("Hi there", font, "left", baseline, 100, 0, 16384);
        EXPECT_LE(static_cast<long>(wrapped.Width()) * wrapped.Height(), Vun::AppleTextImageBitmap::kMaxPixels);
    }
    Vun::AppleUIFont font(0, 20.0f);
    float baseline = 0.0f;
    std::string column;
    for (int i = 0; i < 1000; ++i) {
        column += "word ";
    }
    // At 60 pixels one word fits on a line, and 1000 lines of more than 20 pixels pass 16384. The
    // clipped bitmap has 60 x 16384 = 983040 pixels, under the limit, so it is still drawn.
    Vun::AppleTextImageBitmap tall(column.c_str(), font, "left", baseline, 60, 0, 16384);
    EXPECT_EQ(16384u, tall.Height());
    EXPECT_GT(InkOf(tall).count, 0);
}

// Emoji come from the machine's colour font: the one-byte bitmap leaves them
// out and its colour layer holds them in their colours, and nothing else.
TEST_F(FontsTest, ColourGlyphsGoToAColourLayer) {
    const char kRedSquare[] = "\xF0\x9F\x9F\xA5";
    struct Case {
        const char* name;
        std::string text;
        int width;  // wrapping width; 0: one line
    };
    const Case cases[] = {
        {"one line", std::string("MMMM") + kRedSquare, 0},
        {"wrapped", std::string("MMMM\n") + kRedSquare, 0},
        {"in a box", std::string("MMMM ") + kRedSquare, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Vun::PlatformBitmap> text = Text(c.text.c_str(), c.width, 0, "left", 40.0f);
        // The same letters without the emoji, at the same wrapping width, give the ink the mask
        // should have.
        std::unique_ptr<Vun::PlatformBitmap> plain = Text("MMMM", c.width, 0, "left", 40.0f);
        std::unique_ptr<Vun::PlatformBitmap> layer(text->NewColorLayer());
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->GetFormat(), Vun::PlatformBitmap::kRGBA);
        EXPECT_TRUE(layer->IsProperty(Vun::PlatformBitmap::kIsPremultiplied));
        ASSERT_EQ(layer->Width(), text->Width());
        ASSERT_EQ(layer->Height(), text->Height());
        // A layer has no colour layer of its own, so asking again ends here.
        EXPECT_EQ(layer->NewColorLayer(), nullptr);
        // The mask holds the letters alone (they may sit a little lower on a
        // line the emoji make taller).
        EXPECT_NEAR(InkOf(*text).count, InkOf(*plain).count, InkOf(*plain).count / 10);
        // The layer holds a red square: red pixels where the mask has no
        // ink, and none of the letters' white.
        const uint8_t* mask = static_cast<const uint8_t*>(text->GetBits(nullptr));
        const uint8_t* bits = static_cast<const uint8_t*>(layer->GetBits(nullptr));
        ASSERT_NE(mask, nullptr);
        ASSERT_NE(bits, nullptr);
        long red = 0;
        long white = 0;
        long overlap = 0;
        for (uint32_t y = 0; y < layer->Height(); ++y) {
            for (uint32_t x = 0; x < layer->Width(); ++x) {
                const uint8_t* p = bits + y * layer->BytesPerRow() + x * 4;
                // A premultiplied channel can't exceed its alpha.
                EXPECT_LE(std::max({p[0], p[1], p[2]}), p[3]) << "premultiplied at " << x << "," << y;
                // Just solid pixels that are clearly red count, which leaves out the soft edges of
                // the square.
                red += p[3] == 255 && p[0] > 200 && p[1] < 100 && p[2] < 100;
                // Premultiplied white has all channels equal to its alpha, so a half-covered edge
                // of a letter, (128, 128, 128, 128), is caught too. Transparent pixels are
                // excluded, as four zeros would pass the same test.
                white += p[3] > 0 && p[0] == p[3] && p[1] == p[3] && p[2] == p[3];
                // The mask has one byte a pixel and the layer four, each with its own row length.
                // A solid layer pixel with ink below it would mean that the emoji was drawn into
                // both.
                overlap += p[3] == 255 && mask[y * text->BytesPerRow() + x] > 0;
            }
        }
        EXPECT_GT(red, 400);
        EXPECT_EQ(white, 0);
        EXPECT_EQ(overlap, 0);
    }
    // Without colour glyphs there is no layer, beyond ASCII too.
    for (const char* text : {"MMMM", "caf\xC3\xA9 \xE2\x82\xAC", "a\nb"}) {
        // The unique_ptr owns a layer returned by mistake, so a failure here doesn't leak it.
        EXPECT_EQ(std::unique_ptr<Vun::PlatformBitmap>(Text(text, 0, 0, "left")->NewColorLayer()), nullptr) << text;
    }
}

TEST_F(FontsTest, BadTextStillDraws) {
    // The bytes FF and FE never occur in valid UTF-8; the rest of the text must still give ink.
    EXPECT_GT(InkOf(*Text("ok \xff\xfe bytes", 0, 0, "left")).count, 0);
    // A null text gives a bitmap object, not null: it has no width and no bits, so callers can use
    // it like another one.
    std::unique_ptr<Vun::PlatformBitmap> empty = Text(nullptr, 0, 0, "left");
    EXPECT_EQ(empty->Width(), 0u);
    EXPECT_EQ(empty->GetBits(nullptr), nullptr);
}

} // namespace
