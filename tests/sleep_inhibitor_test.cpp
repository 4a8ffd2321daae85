// The hold every front end keeps for the length of a Download, on the
// recording inhibitor the front ends' tests use.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/sleep_inhibitor.h"
#include "tests/support/recording_inhibitor.h"

namespace quillon {
namespace {

using Events = std::vector<std::string>;

TEST(InhibitorHold, GivenBackOnceWhicheverWayItEnds)
{
    RecordingInhibitor inhibitor;
    {
        InhibitorHold first = inhibitor.hold("A");
        InhibitorHold second = inhibitor.hold("B");
        EXPECT_EQ(inhibitor.heldNow(), 2);

        // Taking another over lets go of the one it held before.
        first = std::move(second);
        EXPECT_EQ(inhibitor.events(), (Events{"hold: A", "hold: B", "release: A"}));
        second = InhibitorHold();
        EXPECT_TRUE(first.held());

        first.release();
        first.release();
        EXPECT_FALSE(first.held());
        EXPECT_EQ(first.note(), "");
    }
    EXPECT_EQ(inhibitor.events(), (Events{"hold: A", "hold: B", "release: A", "release: B"}));
    EXPECT_EQ(inhibitor.heldNow(), 0);
}

TEST(InhibitorHold, NotHeldCarriesItsNoteAndGivesNothingBack)
{
    RecordingInhibitor inhibitor;
    inhibitor.refuseWith("no logind");
    {
        InhibitorHold hold = inhibitor.hold("A");
        EXPECT_FALSE(hold.held());
        EXPECT_EQ(hold.note(), "no logind");
        const InhibitorHold moved = std::move(hold);
        EXPECT_EQ(moved.note(), "no logind");
    }
    EXPECT_EQ(inhibitor.events(), Events{"refused: A"});
    EXPECT_EQ(inhibitor.heldNow(), 0);
}

TEST(InhibitorHold, ReasonNamesTheLoggerAndItsPort)
{
    EXPECT_EQ(updateReason("GX485", "/dev/ttyUSB0"), "Updating the firmware of the GX485 on /dev/ttyUSB0");
    EXPECT_EQ(updateReason("", "/dev/ttyS0"), "Updating the firmware of a logger on /dev/ttyS0");
}

} // namespace
} // namespace quillon
