/*
 * Tests the simulator's command-line parsing and how the parsed options become a logger profile.
 * parseLoggerSimOptions returns nothing on bad input and writes the reason into the error text.
 * instanceOptions splits a multi-logger bench into one logger's options, combining shared values
 * with suffixed @n overrides. profileFromOptions resolves the model against the embedded resources
 * into a LoggerProfile. Finally, each model's profileForModel lines are fed back to identifyLogger
 * to confirm they identify that same model.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "identify/logger_models.h"
#include "resources/embedded_resources.h"
#include "sim/logger_sim_options.h"

namespace quillon {
namespace {

TEST(LoggerSimOptionsTest, RefusesBadCommandLines)
{
    struct Case {
        std::vector<std::string> args;
        const char* errorPart;
    };
    // Each errorPart only needs to appear somewhere in the error text. Numbers must be whole and
    // within range: latency refuses -1 and 70000, and count refuses 0 and 513. An @n suffix must
    // name a logger from 1 to count, and only some options take a suffix, so --count@1, --bogus@1
    // and @0 are refused.
    const Case cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"GX485"}, "unknown option GX485"},
        {{"--model"}, "--model needs a value"},
        {{"--latency", "20", "--refuse-every"}, "--refuse-every needs a value"},
        {{"--latency", "abc"}, "--latency abc"},
        {{"--latency", "-1"}, "--latency -1"},
        {{"--latency", "70000"}, "--latency 70000"},
        {{"--refuse-run", "0"}, "--refuse-run 0"},
        {{"--silent-from-frame", "3x"}, "--silent-from-frame 3x"},
        {{"--hangup-at-frame", ""}, "--hangup-at-frame"},
        {{"--firmware", ""}, "--firmware"},
        {{"--count", "0"}, "--count 0"},
        {{"--count", "513"}, "--count 513"},
        {{"--count", "2", "--no-bootloader@3"}, "only 2 loggers"},
        {{"--count", "2", "--silent-from-frame@0", "5"}, "bad option --silent-from-frame@0"},
        {{"--count", "2", "--count@1", "5"}, "bad option --count@1"},
        {{"--count", "2", "--bogus@1"}, "bad option --bogus@1"},
        {{"--count", "2", "--silent-from-frame@2", "x"}, "--silent-from-frame x"},
    };
    for (const Case& c : cases) {
        std::string error;
        // The streamed text only labels a failure; the check itself is that no options come back.
        EXPECT_FALSE(parseLoggerSimOptions(c.args, error).has_value()) << c.errorPart;
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
    }
}

TEST(LoggerSimOptionsTest, ABenchTakesTheModelsInTurnAndEachLoggersOwnFaults)
{
    std::string error;
    // With a model list, the loggers take the models in turn: loggers 1 and 3 get GX485 and logger
    // 2 gets GX420. An option suffixed @n reaches only logger n, while unsuffixed ones such as
    // --latency reach every logger.
    const auto bench = parseLoggerSimOptions({"--model", "GX485,GX420", "--latency", "5", "--silent-from-frame@2",
                                              "100", "--count", "3", "--no-bootloader@3", "--firmware@3", "3.10"},
                                             error);
    ASSERT_TRUE(bench.has_value()) << error;
    const struct {
        const char* model;
        std::optional<std::int32_t> silentFrom;
        bool noBootloader;
        std::optional<std::string> firmware;
    } expected[] = {
        {"GX485", std::nullopt, false, std::nullopt},
        {"GX420", 100, false, std::nullopt},
        {"GX485", std::nullopt, true, "3.10"},
    };
    for (std::int32_t i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        // Loggers are numbered from 1, so expected is indexed i - 1. Each instance reports a count
        // of 1, since it describes a single logger.
        const LoggerSimOptions own = instanceOptions(*bench, i);
        const auto& e = expected[i - 1];
        EXPECT_EQ(own.model, e.model);
        EXPECT_EQ(own.silentFromFrame, e.silentFrom);
        EXPECT_EQ(own.noBootloader, e.noBootloader);
        EXPECT_EQ(own.firmware, e.firmware);
        EXPECT_EQ(own.latencyMs, 5U); // every logger's
        EXPECT_EQ(own.count, 1);
    }
}

TEST(LoggerSimOptionsTest, OptionsShapeTheLogger)
{
    // Built once and shared by every case, including the unknown-model check at the end.
    const EmbeddedResources resources;
    struct Case {
        std::vector<std::string> args;
        void (*check)(const LoggerProfile&);
    };
    const Case cases[] = {
        {{},
         [](const LoggerProfile& p) {
             // With no arguments the profile is a GX485 at 3.50, on the USB dialect, with a
             // bootloader, the full image and no refusals.
             EXPECT_EQ(p.identificationLine(), "TARVEK LOGGER GX485 V3.50");
             EXPECT_EQ(p.firmwareReply, "F,3.50");
             EXPECT_FALSE(p.rs232Dialect);
             EXPECT_TRUE(p.bootloaderPresent);
             EXPECT_EQ(p.expectedImage.size(), 271'788u);
             EXPECT_EQ(p.refuseEvery, 0);
         }},
        {{"--model", "GX110", "--firmware", "1.50", "--latency", "30"},
         [](const LoggerProfile& p) {
             // Only the GX110 uses the RS-232 dialect (see the last test). Its wake-up line
             // carries the firmware version that was given.
             EXPECT_TRUE(p.rs232Dialect);
             EXPECT_EQ(p.wakeUpLine(), "VW GX110 VER 1.50");
             EXPECT_EQ(p.firmwareReply, "F,1.50");
             EXPECT_EQ(p.replyLatencyMs, 30u);
             EXPECT_EQ(p.expectedImage.size(), 37'416u); // image 130
         }},
        {{"--model", "gx420", "--bootloader-only", "--no-bootloader"},
         [](const LoggerProfile& p) {
             // The lowercase model name is accepted here. --bootloader-only puts the marker on the
             // identification line and removes the firmware reply, and --no-bootloader clears
             // bootloaderPresent on its own.
             EXPECT_EQ(p.identificationLine(), "LOGGER GX420 BOOTLOADER");
             EXPECT_FALSE(p.firmwareReply.has_value());
             EXPECT_FALSE(p.bootloaderPresent);
             EXPECT_EQ(p.expectedImage.size(), 245'148u);
         }},
        {{"--refuse-run", "3", "--silent-from-frame", "7", "--hangup-at-frame", "9", "--noise-before-answer", "4"},
         [](const LoggerProfile& p) {
             // --refuse-run given alone turns refusing on for every attempt, so refuseEvery
             // becomes 1.
             EXPECT_EQ(p.refuseEvery, 1);
             EXPECT_EQ(p.refuseRun, 3);
             EXPECT_EQ(p.silentFromFrame, 7);
             EXPECT_EQ(p.hangUpAtFrame, 9);
             EXPECT_EQ(p.noiseBeforeAnswer, 4);
         }},
        {{"--refuse-every", "5"},
         [](const LoggerProfile& p) {
             // --refuse-every given alone leaves a run length of 1.
             EXPECT_EQ(p.refuseEvery, 5);
             EXPECT_EQ(p.refuseRun, 1);
         }},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto options = parseLoggerSimOptions(c.args, error);
        ASSERT_TRUE(options.has_value()) << error;
        const auto profile = profileFromOptions(*options, resources, error);
        ASSERT_TRUE(profile.has_value()) << error;
        c.check(*profile);
    }

    std::string error;
    // Default options with only the model changed skip the parser, so the unknown model is caught
    // by profileFromOptions.
    LoggerSimOptions unknown;
    unknown.model = "GX999";
    EXPECT_FALSE(profileFromOptions(unknown, resources, error).has_value());
    EXPECT_NE(error.find("unknown model GX999"), std::string::npos) << error;
}

TEST(LoggerProfileTest, EveryModelIsIdentifiedFromItsOwnLines)
{
    // Walks the whole model table in both the firmware and the bootloader-only form.
    // identifyLogger must return that model's code, with noFirmware set exactly when the profile
    // is bootloader-only.
    for (const LoggerModel* m = loggerModelsBegin(); m != loggerModelsEnd(); ++m) {
        for (const bool bootloaderOnly : {false, true}) {
            const LoggerProfile p = profileForModel(*m, "3.00", bootloaderOnly);
            bool noFirmware = false;
            EXPECT_EQ(identifyLogger(p.identificationLine(), noFirmware), m->modelCode) << p.identificationLine();
            EXPECT_EQ(noFirmware, bootloaderOnly) << p.identificationLine();
            EXPECT_EQ(p.rs232Dialect, m->modelCode == kGx110ModelCode);
        }
    }
}

} // namespace
} // namespace quillon
