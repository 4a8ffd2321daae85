/*
 * Runs the detect command through DialogHarness against emulated logger profiles and checks the
 * status text, status background and model text the observer ends with. The cases cover advice for
 * a version that is current, newer or older than the model's target, a model marked not updatable,
 * a logger without firmware, malformed version replies and a failed detection. Each case expects
 * the link session to be ended afterwards. One test pins the exact sequence of sleeps the harness
 * clock records.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/support/dialog_harness.h"

namespace quillon {
namespace {

// A model, the version reply its emulated logger sends, and the status and background the observer
// must show afterwards.
struct AdviceCase {
    const char* model;
    const char* reply; // the logger's answer to "F"
    const char* status;
    Rgb background;
};

TEST(DetectCommand, AdvisesOnTheVersionRead)
{
    // The replies show that a space may replace the comma, a lower-case f is accepted and short
    // decimals are printed with two places: 3.5 as 3.50, 3.4 as 3.40. GX420 at 3.46 is still
    // outdated because its shown target is 3.48.
    const AdviceCase cases[] = {
        {"GX350", "F,3.46", "Current firmware 3.46 detected.\nUpgrade not required.", kLightGreen},
        {"GX485", "F 3.5", "Current firmware 3.50 detected.\nUpgrade not required.", kLightGreen},
        {"QCM C", "F,3.04", "Current firmware 3.04 detected.\nUpgrade not required.", kLightGreen},
        {"GXT21B", "F,3.43", "Newer firmware 3.43 detected.\nDowngrade not recommended.", kLightRed},
        {"GX420", "F,3.4", "Outdated firmware 3.40 detected.\nClick \"Download\" button to upgrade to 3.48.",
         kLightRed},
        {"GX420", "f,3.46", "Outdated firmware 3.46 detected.\nClick \"Download\" button to upgrade to 3.48.",
         kLightRed},
    };
    for (const AdviceCase& c : cases) {
        SCOPED_TRACE(c.reply);
        // The version given to loggerOf is overridden by firmwareReply, so the status depends only
        // on the reply.
        LoggerProfile p = loggerOf(c.model, "3.00");
        p.firmwareReply = c.reply;
        DialogHarness h(p);
        h.detect();
        EXPECT_EQ(h.observer.statusText, c.status);
        EXPECT_EQ(h.observer.statusBackground, c.background);
        EXPECT_EQ(h.observer.modelText, c.model);
        // Every case, whatever its advice, must leave the link session ended.
        expectLinkSessionEnded(h);
    }
}

TEST(DetectCommand, PausesBeforeAndAfterTheVersionQuery)
{
    LoggerProfile p = loggerOf("GX485", "3.50");
    // With no reply delay the clock records only the updater's own fixed pauses.
    p.replyLatencyMs = 0;
    DialogHarness h(p);
    h.detect();
    const std::vector<std::uint32_t> pauses = {
        100,  100,                          // buttons
        100,  100, 100, 100, 500, 100, 100, // detection
        1000, 100,                          // before "F\r\n", before its reply
    };
    EXPECT_EQ(h.clock.sleeps(), pauses);
    // The version query is the last thing written, so nothing follows it on the wire.
    EXPECT_EQ(h.ports.textToLogger().substr(h.ports.textToLogger().size() - 3), "F\r\n");
    EXPECT_EQ(h.observer.statusText, "Current firmware 3.50 detected.\nUpgrade not required.");
}

TEST(DetectCommand, ModelThatMayNotBeUpdatedSendsTheOperatorToTheMaker)
{
    HarnessOptions options;
    // Keeps the real model data but clears updatable, which turns the advice from pressing
    // Download into contacting the maker.
    options.modelLookup = [](std::int32_t code) {
        ModelInfo info = lookupModel(code);
        info.updatable = false;
        return info;
    };
    LoggerProfile p = loggerOf("GX420", "3.40");
    DialogHarness h(p, ConnectionMode::Usb, options);
    h.detect();
    EXPECT_EQ(h.observer.statusText, "Outdated firmware 3.40 detected.\nContact Tarvek Instruments to receive "
                                     "firmware update\n and upgrade to 3.48.");
    EXPECT_EQ(h.observer.statusBackground, kLightRed);
    expectLinkSessionEnded(h);
}

TEST(DetectCommand, LoggerWithoutFirmwareIsNotAskedForItsVersion)
{
    // The last loggerOf argument gives a logger without firmware; the status is then shown on
    // white and the version query is never sent.
    DialogHarness h(loggerOf("GX485", "3.50", ConnectionMode::Usb, true));
    h.detect();
    EXPECT_EQ(h.observer.statusText, "No firmware in device.\nProceed to download.");
    EXPECT_EQ(h.observer.statusBackground, kWhite);
    EXPECT_EQ(h.ports.textToLogger().find("F\r\n"), std::string::npos);
    expectLinkSessionEnded(h);
}

TEST(DetectCommand, BadVersionRepliesAreADetectionError)
{
    // Silence, letters, an empty value, a wrong or late prefix, a negative or zero version, a
    // 300-byte reply and a reply with an embedded NUL byte each count as a detection error.
    const std::optional<std::string> replies[] = {
        std::nullopt,
        "F,ABCD",
        "F,",
        "FW,3.46",
        "FIRMWARE F,3.46",
        "F,-1.0",
        "F,0",
        "F,0.00",
        std::string(300, 'F'),
        std::string("F,\0"
                    "3.46",
                    7),
    };
    for (const auto& reply : replies) {
        // value_or gives the silent case a readable name in the trace.
        SCOPED_TRACE(reply.value_or("(silence)"));
        LoggerProfile p = loggerOf("GX485", "3.50");
        p.firmwareReply = reply;
        DialogHarness h(p);
        h.detect();
        EXPECT_EQ(h.observer.statusText, "Firmware detection error");
        EXPECT_EQ(h.observer.statusBackground, kLightRed);
        expectLinkSessionEnded(h);
    }
}

TEST(DetectCommand, FailedDetectionEndsTheSession)
{
    LoggerProfile p = loggerOf("GX485", "3.50");
    // A silent logger makes detection fail after the port was opened.
    p.silent = true;
    DialogHarness h(p);
    h.detect();
    EXPECT_EQ(h.observer.statusText, "Logger did not respond. Make sure unit is plugged in");
    expectLinkSessionEnded(h);

    // The next command starts with a new link and can succeed.
    h.devices.ttys = std::vector<TtyEntry>{};
    // The second run reports the missing adapter rather than anything left from the first run's
    // link.
    h.detect();
    EXPECT_EQ(h.observer.statusText, "Error: No USB device found.");
    expectLinkSessionEnded(h);
}

} // namespace
} // namespace quillon
