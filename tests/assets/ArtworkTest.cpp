#include "assets/Artwork.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "assets/Painter.h"
#include "platform/core/Error.h"
#include "platform/gfx/Compositor.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Layer.h"
#include "platform/gfx/Transaction.h"
#include "platform/gfx/PixelGrid.h"

namespace kt::assets {
namespace {

namespace fs = std::filesystem;

uint32_t alphaOf(uint32_t argb) { return argb >> 24; }

// The most bytes the artwork's files may take together (8.6 MB as lossless WebP; 13.7 MB as
// the smallest PNG files).
constexpr uintmax_t kArtworkBudget = 10'000'000;

// Draws the whole artwork once into a temporary resources folder shared by the tests.
class ArtworkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_root = fs::temp_directory_path() / ("kt_artwork_test_" + std::to_string(::getpid()));
    fs::remove_all(s_root);
    // A file left by a build from before the artwork was WebP.
    fs::create_directories(s_root / "images");
    std::ofstream(s_root / "images" / "Bg2@3x.png") << "old";
    s_error = Artwork::writeAll(s_root.string());
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(s_root, ec);
  }

  static fs::path fileFor(const Artwork& art, double scale) { return s_root / art.folder / art.fileName(scale); }
  static std::shared_ptr<gfx::Image> load(const std::string& name, double scale = 1) {
    const Artwork* art = Artwork::find(name);
    if (!art) return nullptr;
    return gfx::Image::fromFile(fileFor(*art, scale).string(), scale);
  }

  static inline fs::path s_root;
  static inline std::optional<core::Error> s_error;
};

TEST_F(ArtworkTest, TableNamesAreUniqueWithDrawableSizes) {
  std::set<std::string> seen;
  for (const Artwork& art : Artwork::all()) {
    EXPECT_TRUE(seen.insert(art.folder + "/" + art.name).second) << "twice: " << art.name;
    EXPECT_FALSE(art.name.empty());
    EXPECT_GT(art.size.width, 0) << art.name;
    EXPECT_GT(art.size.height, 0) << art.name;
    EXPECT_TRUE(static_cast<bool>(art.draw)) << art.name;
  }
  EXPECT_EQ(Artwork::find("no such picture"), nullptr);
}

TEST_F(ArtworkTest, FileNamesCarryTheScale) {
  const Artwork* art = Artwork::find("NavBarBg");
  ASSERT_NE(art, nullptr);
  EXPECT_EQ(art->fileName(1), "NavBarBg.webp");
  EXPECT_EQ(art->fileName(2), "NavBarBg@2x.webp");
  EXPECT_EQ(art->fileName(3), "NavBarBg@3x.webp");
  // The desktop's icon theme reads PNG.
  EXPECT_EQ(Artwork::find("ktv-client")->fileName(2), "ktv-client@2x.png");
}

TEST_F(ArtworkTest, EveryPictureIsWrittenAtEachScaleAndItsDeclaredSize) {
  ASSERT_FALSE(s_error) << s_error->description();
  for (const Artwork& art : Artwork::all()) {
    for (double scale : Artwork::scales()) {
      const fs::path path = fileFor(art, scale);
      // The desktop's icon is written in its theme's sizes, not at the interface's other scales;
      // a picture of half points is not painted at a panel's scale.
      const bool panel = scale != 1 && scale != 2 && scale != 3;
      const bool wholePoints = std::floor(art.size.width) == art.size.width && std::floor(art.size.height) == art.size.height;
      EXPECT_EQ(art.drawnAt(scale), art.folder == "icons" ? scale == 1 || scale == 2 : !panel || wholePoints) << path;
      if (!art.drawnAt(scale)) {
        EXPECT_FALSE(fs::exists(path)) << path;
        continue;
      }
      ASSERT_TRUE(fs::is_regular_file(path)) << path;
      core::Error error;
      auto image = gfx::Image::fromFile(path.string(), scale, &error);
      ASSERT_NE(image, nullptr) << path << ": " << error.description();
      EXPECT_EQ(image->pixelWidth(), gfx::pixelLength(art.size.width, scale)) << path;
      EXPECT_EQ(image->pixelHeight(), gfx::pixelLength(art.size.height, scale)) << path;
      if (panel) {
        // Its size in points read back from its pixels, as the named lookup does.
        EXPECT_EQ(std::floor(image->pixelWidth() / scale + 1e-9), art.size.width) << path;
        EXPECT_EQ(std::floor(image->pixelHeight() / scale + 1e-9), art.size.height) << path;
      }
    }
  }
  // Only the files written are left to install.
  EXPECT_FALSE(fs::exists(s_root / "images" / "Bg2@3x.png"));
}

TEST_F(ArtworkTest, NoPictureIsFullyTransparent) {
  ASSERT_FALSE(s_error);
  for (const Artwork& art : Artwork::all()) {
    for (double scale : {1.0, 2.0}) {
      auto image = gfx::Image::fromFile(fileFor(art, scale).string(), scale);
      ASSERT_NE(image, nullptr) << art.name;
      bool seen = false;
      for (int y = 0; y < image->pixelHeight() && !seen; ++y)
        for (int x = 0; x < image->pixelWidth() && !seen; ++x) seen = alphaOf(image->pixelAt(x, y)) > 0;
      EXPECT_TRUE(seen) << art.name << " at " << scale << "x";
    }
  }
}

TEST_F(ArtworkTest, ScreensFindTheirPictures) {
  ASSERT_FALSE(s_error);
  // A sample across the screens: the shared frame, the song home, the song lists, the remote
  // control, room binding, ordering and the widgets.
  const char* names[] = {"NavBarBg",          "Return_selected",    "Bg2",           "Default-Landscape",
                         "SongsHomePageBg",   "SearchBar",          "SearchTwo",     "Style_1",
                         "Style_6",           "RemoteControl",      "SeparateLine2", "SuperStarsBg",
                         "Sing_normal",       "Sing_selected",      "Arrow_right",   "Alert_chooseSongs",
                         "Search_bg",         "Remote_change_normal", "Remote_X",    "Remote_controlBg",
                         "scan_net",          "Common_Boox_4",      "RoomCode_selected", "BindingGuide",
                         "三角2",             "未选中",             "com_btn_checked", "DefaultImage",
                         "Computer Off",      "Clock",              "alert_numBg2",  "foregroundStar",
                         "TabBarBg_replace",  "tabBar_icon_me_replace"};
  for (const char* name : names) {
    const Artwork* art = Artwork::find(name);
    ASSERT_NE(art, nullptr) << name;
    EXPECT_EQ(art->folder, "images") << name;
    EXPECT_TRUE(fs::is_regular_file(s_root / "images" / (std::string(name) + ".webp"))) << name;
    EXPECT_TRUE(fs::is_regular_file(s_root / "images" / (std::string(name) + "@2x.webp"))) << name;
    EXPECT_TRUE(fs::is_regular_file(s_root / "images" / (std::string(name) + "@3x.webp"))) << name;
  }
  // The widgets' own resource bundles.
  for (const char* file : {"info.webp", "success.webp", "error.webp", "angle-mask.webp", "info@2x.webp", "info@3x.webp"})
    EXPECT_TRUE(fs::is_regular_file(s_root / "AOProgressHUD.bundle" / file)) << file;
  EXPECT_TRUE(fs::is_regular_file(s_root / "PRRefresh.bundle" / "arrow@2x.webp"));
}

TEST_F(ArtworkTest, FramesAreDrawnAtTheirFrameSizes) {
  const struct {
    const char* name;
    double width, height;
  } frames[] = {{"NavBarBg", 1024, 79},      {"Bg2", 1024, 689},         {"Return_selected", 16, 30},
                {"Remote_change_normal", 96, 138}, {"Remote_controlBg", 380, 63}, {"Style_3", 313, 228},
                {"SeparateLine2", 1024, 2},  {"Common_Boox_2", 27, 27}, {"RoomCode_normal", 352, 70},
                {"Sing_normal", 80, 40},     {"Default-Landscape", 1024, 768}};
  for (const auto& f : frames) {
    const Artwork* art = Artwork::find(f.name);
    ASSERT_NE(art, nullptr) << f.name;
    EXPECT_EQ(art->size, (gfx::Size{f.width, f.height})) << f.name;
  }
}

TEST_F(ArtworkTest, BackgroundsAreOpaqueToTheirCorners) {
  for (const char* name : {"Bg2", "SongsHomePageBg", "SuperStarsBg", "Search_bg", "NavBarBg", "Default-Landscape",
                           "TabBarBg_replace", "1"}) {
    auto image = load(name, 2);
    ASSERT_NE(image, nullptr) << name;
    const int w = image->pixelWidth() - 1, h = image->pixelHeight() - 1;
    for (auto [x, y] : {std::pair{0, 0}, {w, 0}, {0, h}, {w, h}, {w / 2, h / 2}})
      EXPECT_EQ(alphaOf(image->pixelAt(x, y)), 255u) << name << " at " << x << "," << y;
  }
}

TEST_F(ArtworkTest, ScanCornerMarksSitInTheirOwnCorners) {
  // 1 top left, 2 top right, 3 bottom left, 4 bottom right: the marked corner is opaque and the
  // opposite one clear.
  const struct {
    const char* name;
    bool right, bottom;
  } marks[] = {{"Common_Boox_1", false, false},
               {"Common_Boox_2", true, false},
               {"Common_Boox_3", false, true},
               {"Common_Boox_4", true, true}};
  for (const auto& m : marks) {
    auto image = load(m.name, 2);
    ASSERT_NE(image, nullptr) << m.name;
    const int last = image->pixelWidth() - 1;
    const int cx = m.right ? last : 0, cy = m.bottom ? last : 0;
    EXPECT_EQ(alphaOf(image->pixelAt(cx, cy)), 255u) << m.name;
    EXPECT_EQ(alphaOf(image->pixelAt(last - cx, last - cy)), 0u) << m.name;
    EXPECT_EQ(alphaOf(image->pixelAt(last / 2, last / 2)), 0u) << m.name;
  }
}

TEST_F(ArtworkTest, PressedStatesLookDifferentFromNormalOnes) {
  int pairs = 0;
  for (const Artwork& art : Artwork::all()) {
    const std::string suffix = "_normal";
    if (art.name.size() <= suffix.size() || art.name.compare(art.name.size() - suffix.size(), suffix.size(), suffix))
      continue;
    const std::string pressed = art.name.substr(0, art.name.size() - suffix.size()) + "_selected";
    ASSERT_NE(Artwork::find(pressed), nullptr) << pressed;
    auto a = load(art.name), b = load(pressed);
    ASSERT_TRUE(a && b) << art.name;
    ASSERT_EQ(a->pixelWidth(), b->pixelWidth());
    ASSERT_EQ(a->pixelHeight(), b->pixelHeight());
    const int x = a->pixelWidth() / 2, y = a->pixelHeight() / 4;
    EXPECT_NE(a->pixelAt(x, y), b->pixelAt(x, y)) << art.name;
    ++pairs;
  }
  EXPECT_GE(pairs, 6);  // row buttons, remote keys and the room-code button
}

TEST_F(ArtworkTest, NamedLookupFindsTheArtworkAtTheScreenScale) {
  ASSERT_FALSE(s_error);
  const char* old = std::getenv("KT_RESOURCES");
  const std::string saved = old ? old : "";
  ::setenv("KT_RESOURCES", s_root.string().c_str(), 1);
  gfx::Image::clearNamedCache();
  const double oldScale = gfx::Image::drawingScale();

  gfx::Image::setDrawingScale(2);
  auto bar = gfx::Image::named("NavBarBg");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->scale(), 2);
  EXPECT_EQ(bar->pixelWidth(), 2048);
  EXPECT_EQ(bar->size(), (gfx::Size{1024, 79}));
  // Names given with an extension, PNG as the screens name them or JPEG, find the generated WebP.
  EXPECT_NE(gfx::Image::named("DefaultImage.jpg"), nullptr);
  EXPECT_NE(gfx::Image::named("Clock.png"), nullptr);
  EXPECT_NE(gfx::Image::named("com_btn_checked.png"), nullptr);
  EXPECT_NE(gfx::Image::named("三角2"), nullptr);

  gfx::Image::setDrawingScale(1);
  auto small = gfx::Image::named("NavBarBg");
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small->pixelWidth(), 1024);
  // Held while the scale goes above 1 again, it is drawn from the double artwork up to 2.
  gfx::Image::setDrawingScale(1.2);
  EXPECT_EQ(small->namedAtDrawingScale(), bar);
  EXPECT_EQ(gfx::Image::named("NavBarBg"), bar);
  EXPECT_EQ(bar->namedAtDrawingScale(), nullptr);
  // At a panel's own scale, from the file painted at that scale.
  gfx::Image::setDrawingScale(1080.0 / 768);
  auto panel = gfx::Image::named("NavBarBg");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->scale(), 1.40625);
  EXPECT_EQ(panel->pixelWidth(), 1440);
  EXPECT_EQ(panel->size(), (gfx::Size{1024, 79}));
  EXPECT_EQ(bar->namedAtDrawingScale(), panel);
  EXPECT_EQ(gfx::Image::named("NavBarBg@2x.png"), panel);
  // Above 2, from the triple artwork: the smallest file at or above the drawing scale.
  gfx::Image::setDrawingScale(2.8125);
  auto triple = gfx::Image::named("NavBarBg");
  ASSERT_NE(triple, nullptr);
  EXPECT_EQ(triple->scale(), 3);
  EXPECT_EQ(triple->pixelWidth(), 3072);
  EXPECT_EQ(triple->size(), (gfx::Size{1024, 79}));
  EXPECT_EQ(small->namedAtDrawingScale(), triple);
  EXPECT_EQ(bar->namedAtDrawingScale(), triple);
  EXPECT_EQ(gfx::Image::named("NavBarBg@2x.png"), triple);

  gfx::Image::setDrawingScale(oldScale);
  if (old)
    ::setenv("KT_RESOURCES", saved.c_str(), 1);
  else
    ::unsetenv("KT_RESOURCES");
  gfx::Image::clearNamedCache();
}

// At a panel's scale a picture shows what the program showed there when it drew the larger
// file reduced to the picture's pixels, but for rounding (the files hold unpremultiplied
// colours): no channel of any pixel more than two steps apart.
TEST_F(ArtworkTest, AtAPanelsScaleAPictureShowsTheLargerFileReduced) {
  ASSERT_FALSE(s_error);
  for (double scale : gfx::Image::panelScales()) {
    const double from = gfx::Image::artworkScalesFor(scale)[1];
    for (const Artwork& art : Artwork::all()) {
      if (!art.drawnAt(scale)) continue;
      auto painted = load(art.name, scale);
      auto larger = load(art.name, from);
      ASSERT_NE(painted, nullptr) << art.name;
      ASSERT_NE(larger, nullptr) << art.name;
      auto reduced = larger->resampled(painted->pixelWidth(), painted->pixelHeight(), scale);
      ASSERT_NE(reduced, nullptr) << art.name;
      int most = 0;
      for (int y = 0; y < painted->pixelHeight(); ++y)
        for (int x = 0; x < painted->pixelWidth(); ++x)
          for (int shift = 0; shift < 32; shift += 8)
            most = std::max(most, std::abs(int((painted->pixelAt(x, y) >> shift) & 0xFF) -
                                           int((reduced->pixelAt(x, y) >> shift) & 0xFF)));
      EXPECT_LE(most, 2) << art.name << " at " << scale;
    }
  }
}

// A screen of artwork at a panel's scale, drawn with the files painted at that scale, shows what
// it showed when each picture was decoded from the larger file and reduced while drawn (the same
// resources without the panels' files): pictures of every size at fractional places, the second
// frame drawn from the copies kept. Where the grid gives a picture its own pixels, but for
// rounding; where it gives one a row less (the home screen's background under the bar, 717 rows
// for its 718), one row is left out where the larger file was squeezed into the rows: edges no
// more than half a pixel apart, on few pixels.
TEST_F(ArtworkTest, AScreenAtAPanelsScaleShowsWhatItShowedFromTheLargerFiles) {
  ASSERT_FALSE(s_error);
  const fs::path without = s_root.string() + "-without-panels";
  fs::create_directories(without / "images");
  for (const auto& entry : fs::directory_iterator(s_root / "images")) {
    const std::string name = entry.path().filename().string();
    bool panel = false;
    for (double k : gfx::Image::panelScales()) panel = panel || name.find(gfx::Image::artworkSuffix(k) + ".") != std::string::npos;
    if (!panel) fs::copy_file(entry.path(), without / "images" / name, fs::copy_options::overwrite_existing);
  }
  const char* old = std::getenv("KT_RESOURCES");
  const std::string saved = old ? old : "";
  const double oldScale = gfx::Image::drawingScale();
  const char* names[] = {"SongsHomePageBg", "NavBarBg", "SearchBar", "Style_1", "Favourite", "Return_selected",
                         "SearchTwo", "SeparateLine2", "Sing_normal", "RemoteControl", "Logo_varlo", "com_btn_checked"};
  auto screen = [&](const fs::path& resources, double k, bool underTheBar) {
    ::setenv("KT_RESOURCES", resources.string().c_str(), 1);
    gfx::Image::clearNamedCache();
    gfx::Image::setDrawingScale(k);
    gfx::Compositor comp({1024, 768}, k);
    // Placed at once, without implicit animations.
    gfx::Transaction::begin();
    gfx::Transaction::setDisableActions(true);
    auto root = gfx::Layer::create();
    root->setFrame(gfx::Rect(0, 0, 1024, 768));
    double x = 0, y = 0, rowHeight = 0;
    for (const char* name : names) {
      auto image = gfx::Image::named(name);
      if (!image) {
        ADD_FAILURE() << name;
        continue;
      }
      const gfx::Size size = image->size();
      if (x + size.width > 1024) x = 0, y += rowHeight + 3.3, rowHeight = 0;
      auto layer = gfx::Layer::create();
      const bool background = std::string(name) == "SongsHomePageBg";
      layer->setFrame(background && underTheBar ? gfx::Rect(0, 79, size.width, size.height)
                                                : gfx::Rect(x + 0.4, y + 0.7, size.width, size.height));
      layer->setContents(image);
      layer->setContentsScale(image->scale());
      root->addSublayer(layer);
      if (background && underTheBar) continue;
      x += size.width + 5.6;
      rowHeight = std::max(rowHeight, size.height);
    }
    gfx::Transaction::commit();
    comp.renderFrame(root);
    comp.invalidate();
    comp.renderFrame(root);
    return comp.snapshot();
  };
  for (double k : {800.0 / 768, 1080.0 / 768}) {
    for (bool underTheBar : {false, true}) {
      SCOPED_TRACE(std::to_string(k) + (underTheBar ? ", the background a row short" : ""));
      auto painted = screen(s_root, k, underTheBar);
      auto reduced = screen(without, k, underTheBar);
      ASSERT_NE(painted, nullptr);
      ASSERT_NE(reduced, nullptr);
      ASSERT_EQ(painted->pixelWidth(), reduced->pixelWidth());
      int most = 0, off = 0;
      double sum = 0;
      for (int py = 0; py < painted->pixelHeight(); ++py)
        for (int px = 0; px < painted->pixelWidth(); ++px) {
          int pixel = 0;
          for (int shift = 0; shift < 32; shift += 8) {
            const int d = std::abs(int((painted->pixelAt(px, py) >> shift) & 0xFF) -
                                   int((reduced->pixelAt(px, py) >> shift) & 0xFF));
            pixel = std::max(pixel, d);
            sum += d;
          }
          most = std::max(most, pixel);
          off += pixel > 8;
        }
      const double pixels = double(painted->pixelWidth()) * painted->pixelHeight();
      if (underTheBar) {
        EXPECT_LE(sum / pixels / 4, 0.2);
        EXPECT_LE(off, pixels / 200);
      } else {
        EXPECT_LE(most, 2);
      }
    }
  }
  gfx::Image::setDrawingScale(oldScale);
  if (old)
    ::setenv("KT_RESOURCES", saved.c_str(), 1);
  else
    ::unsetenv("KT_RESOURCES");
  gfx::Image::clearNamedCache();
  std::error_code ec;
  fs::remove_all(without, ec);
}

// Every file is lossless WebP (the desktop's icon PNG) that, decoded as the program decodes it,
// holds exactly the pixels the generator drew; a picture opaque throughout has no alpha in its
// file and comes back opaque, so that the compositor draws it by copy.
TEST_F(ArtworkTest, EveryFileDecodesToThePixelsDrawn) {
  ASSERT_FALSE(s_error);
  for (const Artwork& art : Artwork::all()) {
    for (double scale : Artwork::scales()) {
      if (!art.drawnAt(scale)) continue;
      const fs::path path = fileFor(art, scale);
      std::ifstream file(path, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      auto drawn = art.render(scale);
      auto decoded = gfx::Image::decode(bytes, scale);
      ASSERT_NE(drawn, nullptr) << art.name;
      ASSERT_NE(decoded, nullptr) << path;
      ASSERT_EQ(decoded->pixelWidth(), drawn->pixelWidth()) << path;
      ASSERT_EQ(decoded->pixelHeight(), drawn->pixelHeight()) << path;
      int differ = 0;
      bool opaque = true;
      for (int y = 0; y < drawn->pixelHeight(); ++y)
        for (int x = 0; x < drawn->pixelWidth(); ++x) {
          differ += decoded->pixelAt(x, y) != drawn->pixelAt(x, y);
          opaque = opaque && alphaOf(drawn->pixelAt(x, y)) == 255;
        }
      EXPECT_EQ(differ, 0) << path;
      EXPECT_EQ(decoded->isOpaque(), opaque) << path;
      if (art.folder == "icons") {
        EXPECT_EQ(gfx::Image::formatOf(bytes), gfx::ImageFormat::PNG) << path;
        continue;
      }
      // RIFF, WEBP, then the one lossless chunk, whose header's 29th bit says whether alpha is used.
      ASSERT_EQ(gfx::Image::formatOf(bytes), gfx::ImageFormat::WebP) << path;
      ASSERT_GE(bytes.size(), 25u) << path;
      ASSERT_EQ(bytes.substr(12, 4), "VP8L") << path;
      uint32_t header = 0;
      for (int i = 0; i < 4; ++i) header |= uint32_t(uint8_t(bytes[21 + i])) << (8 * i);
      EXPECT_EQ(header >> 28 & 1, opaque ? 0u : 1u) << path;
    }
  }
}

// What the package installs of the artwork stays within its budget.
TEST_F(ArtworkTest, TheArtworkFitsItsSizeBudget) {
  ASSERT_FALSE(s_error);
  uintmax_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(s_root))
    if (entry.is_regular_file()) bytes += entry.file_size();
  EXPECT_LE(bytes, kArtworkBudget);
}

TEST_F(ArtworkTest, WritingIntoAFileInsteadOfAFolderFails) {
  const fs::path blocker = s_root / "not-a-folder";
  std::ofstream(blocker) << "x";
  auto error = Artwork::writeAll(blocker.string());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->domain(), core::Error::CoreDomain);
  EXPECT_NE(error->userInfo()[core::Error::FilePathKey].stringValue().find("not-a-folder"), std::string::npos);
}

TEST_F(ArtworkTest, AnEmptySizeDrawsNothing) {
  Artwork empty{"empty", {0, 10}, [](Painter&, gfx::Size) {}};
  EXPECT_EQ(empty.render(1), nullptr);
  Artwork undrawn{"undrawn", {10, 10}, nullptr};
  EXPECT_EQ(undrawn.render(1), nullptr);
}

}  // namespace
}  // namespace kt::assets
