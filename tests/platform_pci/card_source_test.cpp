/*
 * Checks how CardSourceFromEnvironment picks the card from SKYRANA_SIMULATED_CARD. Unset means the
 * real bus. Any set value means a simulated card whose profile path is that value, even when the
 * value is empty.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/pci/card_source.h"

namespace orvan::pci {
namespace {

struct SourceCase {
  const char* label;
  const char* value;  // nullptr: unset
  CardSource::Kind kind;
  const char* path;
};

TEST(CardSourceFromEnvironment, FollowsSkyranaSimulatedCard) {
  const SourceCase cases[] = {
      {"unset: the bus", nullptr, CardSource::Kind::Bus, ""},
      {"a profile", "/tmp/card.ini", CardSource::Kind::Simulated, "/tmp/card.ini"},
      {"empty: simulated with every default", "", CardSource::Kind::Simulated, ""},
  };
  for (const SourceCase& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.value == nullptr) {
      unsetenv("SKYRANA_SIMULATED_CARD");
    } else {
      setenv("SKYRANA_SIMULATED_CARD", c.value, 1);
    }
    const CardSource source = CardSourceFromEnvironment();
    EXPECT_EQ(source.kind, c.kind);
    EXPECT_EQ(source.profile_path, c.path);
  }
  // The variable is cleared afterwards so that later tests in the process see the bus setting.
  unsetenv("SKYRANA_SIMULATED_CARD");
}

}  // namespace
}  // namespace orvan::pci
