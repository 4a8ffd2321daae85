/*
 * Checks two helpers of the update history. utcTimestamp writes a time point as UTC ISO 8601 to
 * the millisecond. printableLine turns raw bytes from a logger into a bounded line of printable
 * ASCII, writing other bytes as \xNN escapes and marking a cut with "...". allPrintable is the
 * tests' own check of that range.
 */
#include "platform/history_log.h"
#include "platform/printable_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace quillon {
namespace {

TEST(HistoryRecordTest, TimeIsUtcIso8601ToTheMillisecond)
{
    using namespace std::chrono;
    // The third case's 40 ms 900 us comes out as .040, so sub-millisecond time is dropped, not
    // rounded.
    const struct {
        system_clock::time_point when;
        const char* text;
    } cases[] = {
        {system_clock::time_point{}, "1970-01-01T00:00:00.000Z"},
        {sys_days{2024y / February / 29} + 23h + 59min + 59s + 999ms, "2024-02-29T23:59:59.999Z"},
        {sys_days{2031y / December / 1} + 7h + 5min + 3s + 40ms + 900us, "2031-12-01T07:05:03.040Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utcTimestamp(c.when), c.text);
    }
}

bool allPrintable(const std::string& text)
{
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 read as negative and fail the first test, so they
        // still count as unprintable.
        if (c < 0x20 || c > 0x7E) {
            return false;
        }
    }
    return true;
}

TEST(PrintableLineTest, EscapesWhatATerminalWouldActOnAndKeepsTheRest)
{
    const struct {
        std::string bytes;
        std::string shown;
    } cases[] = {
        {"LOGGER GX485 VER 3.40", "LOGGER GX485 VER 3.40"},
        {"", ""},
        {std::string("A\0B", 3), "A\\x00B"},
        {"\r\n\t\x1b[2J", "\\x0D\\x0A\\x09\\x1B[2J"},
        {"\x7f\x80\xb5\xff", "\\x7F\\x80\\xB5\\xFF"},
        // A backslash stays as it is, so what comes out goes through unchanged.
        {"C:\\x41", "C:\\x41"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(printableLine(c.bytes), c.shown);
        // Feeding the output back in must change nothing, which is why a backslash itself is never
        // escaped.
        EXPECT_EQ(printableLine(c.shown), c.shown);
    }
}

TEST(PrintableLineTest, CutsALongLineBetweenEscapesAndMarksTheCut)
{
    // 127 bytes of noise are 508 characters escaped.
    std::string noise;
    for (int i = 0; i < 127; ++i) {
        // Bytes 0x80 to 0xFE, none printable, so each becomes a four-character escape.
        noise += static_cast<char>(0x80 + i);
    }
    const std::string shown = printableLine("GX" + noise);
    EXPECT_LE(shown.size(), kPrintableLineMax);
    EXPECT_TRUE(allPrintable(shown)) << shown;
    EXPECT_EQ(shown.substr(0, 10), "GX\\x80\\x81");
    EXPECT_EQ(shown.substr(shown.size() - 3), "...");
    // Only whole escapes before the mark: "GX" and then 4 characters each.
    EXPECT_EQ((shown.size() - 3 - 2) % 4, 0U) << shown;
    EXPECT_GE(shown.size(), kPrintableLineMax - 3);
    EXPECT_EQ(printableLine(shown), shown);

    // Exactly at the bound: whole, no mark.
    const std::string full(kPrintableLineMax, 'x');
    EXPECT_EQ(printableLine(full), full);
    // One character over the bound, the last three places give way to the mark.
    EXPECT_EQ(printableLine(full + "y"), std::string(kPrintableLineMax - 3, 'x') + "...");

    // Tiny bounds hold too.
    EXPECT_EQ(printableLine("\x01\x02", 5), "...");
    // A bound of 5 fits the mark but not an escape before it; a bound of 2 is too small for the
    // mark, so the text is cut bare.
    EXPECT_EQ(printableLine("abcdef", 2), "ab");
}

} // namespace
} // namespace quillon
