/*
 * A fixed table of logger models, searched by the text a logger sends to identify itself, by model
 * code and by short name. Identification scans rows in order and stops at the first row with a
 * match, so row order settles overlaps. Code lookups supply both the model details shown and the
 * choice of firmware image. The rows are constexpr, and the pointers the lookups return stay valid
 * for the whole run.
 */
#include "identify/logger_models.h"

#include <algorithm>
#include <iterator>

namespace quillon {

namespace {

// Test order matters: a longer text comes before the shorter one it contains
// ("LOGGER GX110B" before "GX110"), and "GX110" before "LOGGER GX420".
constexpr LoggerModel kModels[] = {
    {12, {"LOGGER GX110B", ""}, "GX110B", 3.33F, true, 131},
    {8, {"GX110", ""}, "GX110", 1.73F, true, std::nullopt},
    {15, {"LOGGER GX155B", ""}, "GX155B", 3.35F, true, 139},
    {6, {"LOGGER GX155", ""}, "GX155", 1.21F, true, 138},
    {19, {"TILT LOGGER GXT21B", ""}, "GXT21B", 3.42F, true, 147},
    {11, {"TILT LOGGER", ""}, "JR4471K", 1.03F, true, 140},
    {7, {"LOGGER GX140", ""}, "GX140", 3.28F, true, 137},
    {13, {"QCM MONITOR LOGGER", "QCM GRAPHING LOGGER"}, "QCM G", 3.04F, true, 144},
    {16, {"QCM CLOSURE STATION", ""}, "QCM C", 3.04F, true, 141},
    {23, {"LOGGER GX485", ""}, "GX485", 3.50F, true, 148},
    {18, {"LOGGER GX420", ""}, "GX420", 3.48F, true, 145},
    {17, {"TARVEK RTU ZEMAR", ""}, "RTU", 1.55F, true, 146},
    {26, {"GX350", ""}, "GX350", 3.46F, true, 149},
    {27, {"ACOUSTIC", ""}, "HBQ5530", 3.44F, true, 153},
};

constexpr std::string_view kBootloaderMarker = "BOOTLOADER";

const LoggerModel* findByCode(std::int32_t modelCode)
{
    // Zero and negative codes mean no model was identified, so they are turned away before the
    // search.
    if (modelCode <= 0) {
        return nullptr;
    }
    const auto* row = std::find_if(std::begin(kModels), std::end(kModels),
                                   [modelCode](const LoggerModel& m) { return m.modelCode == modelCode; });
    return row == std::end(kModels) ? nullptr : row;
}

} // namespace

const LoggerModel* loggerModelsBegin()
{
    return std::begin(kModels);
}
const LoggerModel* loggerModelsEnd()
{
    return std::end(kModels);
}

std::int32_t identifyLogger(std::string_view reply, bool& noFirmware)
{
    std::int32_t code = 0;
    // For example, "TILT LOGGER GXT21B" matches code 19 before the shorter "TILT LOGGER" of code
    // 11 can match.
    for (const LoggerModel& model : kModels) {
        for (std::string_view text : model.identificationTexts) {
            // Empty texts are skipped, because an empty view is found in every reply and would
            // match any logger.
            if (!text.empty() && reply.find(text) != std::string_view::npos) {
                code = model.modelCode;
                break;
            }
        }
        // The inner break only leaves the text loop; this one stops at the first matching row.
        if (code != 0) {
            break;
        }
    }

    // A logger without firmware answers from its bootloader, which names
    // itself after the model. The marker at the very start does not count.
    const auto marker = reply.find(kBootloaderMarker);
    // Only the first occurrence counts. In "GX110 BOOTLOADER" the marker sits at 6 and sets the
    // flag, but a reply that starts with it leaves the flag as it was, even if the marker appears
    // again later.
    if (marker != std::string_view::npos && marker >= 1) {
        noFirmware = true;
    }
    return code;
}

ModelInfo lookupModel(std::int32_t modelCode)
{
    if (const LoggerModel* row = findByCode(modelCode)) {
        return {std::string(row->shortName), row->carriedVersion, row->updatable};
    }
    return {"Unknown", 0.0F, false};
}

std::optional<int> firmwareResourceFor(std::int32_t modelCode, ConnectionMode mode)
{
    // RS232 is decided before any lookup, so even code 0 gets the RS232 image.
    if (mode == ConnectionMode::Rs232) {
        return kRs232ImageResource;
    }
    if (const LoggerModel* row = findByCode(modelCode)) {
        // This can still be empty: the GX110 row has no USB image.
        return row->usbImageResource;
    }
    return std::nullopt;
}

const LoggerModel* findModelByShortName(std::string_view shortName)
{
    // An exact, case-sensitive match on the whole name: "QCM G" finds code 13, "qcm g" finds
    // nothing.
    const auto* row = std::find_if(std::begin(kModels), std::end(kModels),
                                   [shortName](const LoggerModel& m) { return m.shortName == shortName; });
    return row == std::end(kModels) ? nullptr : row;
}

} // namespace quillon
