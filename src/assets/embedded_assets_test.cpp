/*
 * Checks the dashboard files compiled into the program through Find, the single lookup they are
 * served by. The page is fetched first, and the references in its HTML then drive the lookups of
 * the other files, so hashed file names need no upkeep here.
 */
#include "assets/embedded_assets.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace lumivane::assets {
namespace {

// Gives "" for an unlisted extension, so a new kind of file referenced by the page fails the type
// check until it is added here.
std::string MimeFor(const std::string& path) {
  if (path.ends_with(".js")) return "text/javascript";
  if (path.ends_with(".css")) return "text/css";
  if (path.ends_with(".svg")) return "image/svg+xml";
  if (path.ends_with(".png")) return "image/png";
  return "";
}

TEST(EmbeddedAssets, ServesThePageAtRootAndByName) {
  const Asset* root = Find("/");
  const Asset* page = Find("/index.html");
  ASSERT_NE(root, nullptr);
  // Compares pointers: both paths must lead to the same table entry, not to equal copies.
  ASSERT_EQ(root, page);
  EXPECT_EQ(page->path, "/index.html");
  EXPECT_EQ(page->mime, "text/html");
  EXPECT_NE(page->data.find("<div id=\"app\"></div>"), std::string_view::npos);
  EXPECT_NE(page->data.find("<title>Lumivane AI - Trợ lý sức khỏe thông minh</title>"),
            std::string_view::npos);
}

TEST(EmbeddedAssets, EmbedsEverythingThePageReferences) {
  const Asset* page = Find("/index.html");
  ASSERT_NE(page, nullptr);
  const std::string html(page->data);

  // The page is built with relative URLs ("./assets/...") so that it works
  // under any scheme and port.
  const std::regex reference(R"re((?:src|href)="\./([^"]+)")re");
  std::vector<std::string> paths;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), reference);
       it != std::sregex_iterator(); ++it) {
    // The capture leaves out the "./": "./assets/index-abc.js" is looked up as
    // "/assets/index-abc.js".
    paths.push_back("/" + (*it)[1].str());
  }
  bool has_script = false;
  bool has_style = false;
  for (const auto& path : paths) {
    SCOPED_TRACE(path);
    has_script |= path.ends_with(".js");
    has_style |= path.ends_with(".css");
    const Asset* asset = Find(path);
    ASSERT_NE(asset, nullptr);
    EXPECT_FALSE(asset->data.empty());
    EXPECT_EQ(asset->mime, MimeFor(path));
  }
  // Also catches a pattern that matches nothing, when the loop above would check no file at all.
  EXPECT_TRUE(has_script) << html;
  EXPECT_TRUE(has_style) << html;
  // The pattern above skips absolute references, so they are ruled out separately.
  EXPECT_EQ(html.find("src=\"/"), std::string::npos) << "absolute asset URL in the page";
  EXPECT_EQ(html.find("href=\"/"), std::string::npos) << "absolute asset URL in the page";
}

TEST(EmbeddedAssets, MatchesPathsExactly) {
  // Just "/" has an alias; an empty path, another case, a query or a ".." segment finds nothing.
  for (std::string_view path : {"", "index.html", "/index.htm", "/INDEX.HTML", "/index.html?x=1",
                                "/assets/../index.html", "/assets/", "/missing.js"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Find(path), nullptr);
  }
}

}  // namespace
}  // namespace lumivane::assets
