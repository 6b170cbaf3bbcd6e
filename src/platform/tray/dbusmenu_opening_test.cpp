/*
 * Runs IsDbusmenuOpening over a table of call names and bodies, parsing each body from GVariant
 * text and comparing the answer with the expected one, then tries null arguments.
 */
#include "platform/tray/dbusmenu_opening.h"

#include <glib.h>
#include <gtest/gtest.h>

namespace lumivane::platform {
namespace {

struct Case {
  const char* member;
  const char* body;  // GVariant text
  bool opening;
};

TEST(DbusmenuOpening, CallsThatMeanTheMenuIsAboutToShow) {
  const Case cases[] = {
      {"AboutToShow", "(0,)", true},
      {"AboutToShow", "(7,)", true},  // a submenu
      {"AboutToShowGroup", "([0, 7],)", true},
      {"AboutToShowGroup", "(@ai [],)", false},
      {"Event", "(0, 'opened', <0>, uint32 0)", true},
      {"Event", "(3, 'clicked', <0>, uint32 0)", false},
      {"Event", "(0, 'closed', <0>, uint32 0)", false},
      {"EventGroup", "([(3, 'hovered', <0>, uint32 0), (0, 'opened', <''>, uint32 5)],)", true},
      {"EventGroup", "([(3, 'clicked', <0>, uint32 0)],)", false},
      {"GetLayout", "(0, -1, @as [])", false},
      {"GetGroupProperties", "(@ai [], @as [])", false},
      // A body of the wrong shape is not an opening.
      {"AboutToShow", "('0',)", false},
      {"Event", "(0, 'opened')", false},
  };
  for (const Case& c : cases) {
    // With no type given, the parser infers one from the text. The literals therefore spell out
    // what it cannot guess: "@ai []" for an empty array, and "uint32 0" because a bare 0 would be
    // int32.
    g_autoptr(GVariant) body = g_variant_parse(nullptr, c.body, nullptr, nullptr, nullptr);
    ASSERT_NE(body, nullptr) << c.body;
    g_variant_ref_sink(body);
    EXPECT_EQ(IsDbusmenuOpening(c.member, body), c.opening) << c.member << " " << c.body;
  }
  // Null is refused before the name is compared.
  EXPECT_FALSE(IsDbusmenuOpening(nullptr, nullptr));
  EXPECT_FALSE(IsDbusmenuOpening("AboutToShow", nullptr));
}

}  // namespace
}  // namespace lumivane::platform
