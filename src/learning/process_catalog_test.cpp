/*
 * Checks the compiled-in catalogue and the loader that reads it. The BuiltInCatalog tests compare
 * the embedded text with the file named by LUMIVANE_PROCESS_CATALOG, hold its buckets against the
 * table, and look up well-known applications in the loaded result. The LoadSeed tests feed small
 * handwritten texts to the same loader to pin down merging, normalising and the error messages.
 */
#include "learning/process_catalog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "learning/app_classifier.h"

namespace lumivane::learning {
namespace {

using nlohmann::json;

// Binary mode keeps line endings as stored, which a byte comparison needs. A file that cannot be
// opened gives an empty string, so callers have to check for that.
std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(BuiltInCatalog, IsTheRepositoryFileByteForByte) {
  const std::string file = ReadFile(LUMIVANE_PROCESS_CATALOG);
  // Without this check an unreadable file would match an empty built-in text.
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(BuiltInProcessCatalog(), file);
}

// The fixed format, every bucket of the table and nothing else, each name
// normalised and in one bucket only.
TEST(BuiltInCatalog, HasTheFixedShapeAndCleanNames) {
  const json doc = json::parse(BuiltInProcessCatalog());
  std::set<std::string> keys;
  for (auto it = doc.begin(); it != doc.end(); ++it) keys.insert(it.key());
  // Stricter than the loader, which requires only "version" and "categories" and lets the other
  // two be absent.
  EXPECT_EQ(keys, (std::set<std::string>{"version", "description", "categories", "notes"}));
  EXPECT_EQ(doc["version"], "linux-1");
  EXPECT_FALSE(doc["notes"].empty());

  std::set<std::string> buckets;
  for (auto it = doc["categories"].begin(); it != doc["categories"].end(); ++it)
    buckets.insert(it.key());
  std::set<std::string> known;
  for (auto b : KnownBuckets()) known.insert(std::string(b));
  // Equality guards both directions: the loader would silently skip a catalogue bucket that has no
  // table row, and a row without a bucket would have no effect.
  EXPECT_EQ(buckets, known);

  std::map<std::string, std::string> bucket_of;
  for (auto it = doc["categories"].begin(); it != doc["categories"].end(); ++it) {
    for (const auto& raw : it.value()) {
      const std::string name = raw.get<std::string>();
      SCOPED_TRACE(it.key() + ": " + name);
      // A stored name must already be its own normalised form, so the file shows exactly the names
      // the loader will produce.
      EXPECT_EQ(normalizeProcessName(name), name);
      // emplace leaves an existing entry alone, so on a duplicate prev->second still holds the
      // first bucket and the message can name it.
      auto [prev, inserted] = bucket_of.emplace(name, it.key());
      EXPECT_TRUE(inserted) << "also in " << prev->second;
    }
  }
  // A lower bound rather than an exact count, so names can be added without touching the test.
  EXPECT_GE(bucket_of.size(), 150u);
}

TEST(BuiltInCatalog, RecognisesEverydayLinuxApplications) {
  auto seed = LoadSeedAppClassifications(BuiltInProcessCatalog());
  ASSERT_TRUE(seed) << seed.error().message;
  EXPECT_EQ(seed->version, "linux-1");
  std::map<std::string, model::AppClassification> by_name;
  for (const auto& e : seed->entries) by_name[e.ProcessName] = e;
  struct Case {
    const char* process;
    const char* category;
    double confidence;
  };
  // The numbers repeat the confidences of kBuckets, so changing a row there means changing the
  // matching cases here.
  const Case cases[] = {
      {"code", "development", 0.92},
      {"jetbrains-idea", "development", 0.93},
      {"jetbrains-pycharm-ce", "development", 0.93},
      {"gnome-terminal-server", "development", 0.88},
      {"libreoffice-calc", "master_data", 0.9},
      {"libreoffice-writer", "master_data", 0.9},
      {"gnucash", "master_data", 0.92},
      {"dbeaver", "master_data", 0.84},
      {"firefox-esr", "reading", 0.76},
      {"chromium", "reading", 0.76},
      {"evince", "reading", 0.8},
      {"vlc", "reading", 0.62},
      {"slack", "communication", 0.9},
      {"thunderbird", "communication", 0.9},
      {"zoom", "meeting", 0.92},
      {"teams-for-linux", "meeting", 0.92},
      {"gimp", "design", 0.9},
      {"blender", "design", 0.86},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.process);
    auto it = by_name.find(c.process);
    // Has to be an ASSERT, since the next lines dereference the iterator; the first missing
    // process ends the test.
    ASSERT_NE(it, by_name.end());
    EXPECT_EQ(it->second.Category, c.category);
    EXPECT_DOUBLE_EQ(it->second.Confidence, c.confidence);
    EXPECT_EQ(it->second.Source, "seed");
  }
}

// "Both.exe", "/opt/apps/BOTH.exe" and "both.exe" all normalise to "both.exe" and compete with
// 0.9, 0.9 and 0.92, so the meeting bucket wins. "lumivane-notify" and the blank name are dropped,
// and "ghost" sits in a bucket without a table row, which leaves two entries.
TEST(LoadSeed, HighestBucketWinsNamesAreNormalisedAndSorted) {
  const char* text = R"({
    "version": " 2 ", "description": "d", "notes": ["n"],
    "categories": {
      "office": ["Both.exe", "zeta"],
      "communication": ["/opt/apps/BOTH.exe"],
      " Meeting ": ["both.exe", "lumivane-notify", "  "],
      "unknown_bucket": ["ghost"]
    }})";
  auto seed = LoadSeedAppClassifications(text);
  ASSERT_TRUE(seed) << seed.error().message;
  // The version keeps its blanks; the loader trims only to test for emptiness.
  EXPECT_EQ(seed->version, " 2 ");
  ASSERT_EQ(seed->entries.size(), 2u);
  EXPECT_EQ(seed->entries[0].ProcessName, "both.exe");
  EXPECT_EQ(seed->entries[0].Category, "meeting");
  EXPECT_DOUBLE_EQ(seed->entries[0].Confidence, 0.92);
  EXPECT_EQ(seed->entries[1].ProcessName, "zeta");
  EXPECT_EQ(seed->entries[1].Category, "master_data");
}

TEST(LoadSeed, RefusesWhatIsNotACatalogue) {
  struct Case {
    const char* name;
    const char* text;
    const char* error_prefix;
  };
  // Where the rest of a message is not pinned down, as with the JSON library's own wording, only
  // the prefix is given. In "nothing mapped", "games" has no table row and "lumivane" normalises
  // to nothing, so both ways of losing a name are covered.
  const Case cases[] = {
      {"not JSON", "{", "decode process catalog seed: "},
      {"unknown key", R"({"version":"1","categories":{"office":["a"]},"extra":1})",
       "decode process catalog seed: unknown field \"extra\""},
      {"names not text", R"({"version":"1","categories":{"office":[1]}})",
       "decode process catalog seed: "},
      {"version not text", R"({"version":1,"categories":{"office":["a"]}})",
       "decode process catalog seed: "},
      {"missing version", R"({"categories":{"office":["a"]}})",
       "invalid process catalog seed: missing version"},
      {"blank version", R"({"version":"  ","categories":{"office":["a"]}})",
       "invalid process catalog seed: missing version"},
      {"no buckets", R"({"version":"1","categories":{}})",
       "invalid process catalog seed: empty categories"},
      {"no categories", R"({"version":"1"})", "invalid process catalog seed: empty categories"},
      {"nothing mapped", R"({"version":"1","categories":{"games":["a"],"office":["lumivane"]}})",
       "invalid process catalog seed: no mapped process entries"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto seed = LoadSeedAppClassifications(c.text);
    ASSERT_FALSE(seed);
    // rfind with position 0 can match only at the start, so a result of 0 means the message begins
    // with the prefix.
    EXPECT_EQ(seed.error().message.rfind(c.error_prefix, 0), 0u) << seed.error().message;
  }
}

}  // namespace
}  // namespace lumivane::learning
