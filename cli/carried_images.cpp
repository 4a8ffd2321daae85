/*
 * Lists each firmware image embedded in the program, one line per resource id. For each id it
 * finds the model rows the image serves and decodes the image into one shared buffer through
 * loadFirmwareImage for one of those models. It then walks the decoded bytes' record chain and
 * hashes them. The buffer is allocated once and reused, so each load overwrites the previous
 * image. The exit status becomes 1 when an image cannot be decoded or its records are broken, but
 * the listing still goes on through the remaining ids.
 */
#include "cli/carried_images.h"

#include <cstdio>
#include <optional>
#include <string>

#include "firmware/firmware_image.h"
#include "firmware/record_chain.h"
#include "identify/logger_models.h"
#include "platform/linux/sha256_digest.h"
#include "resources/embedded_resources.h"

namespace quillon::cli {

namespace {

// What useOf finds for one resource id: the names of the rows it serves, and the model code and
// connection mode to decode it with.
struct ImageUse {
    std::string models;         // short names, comma separated
    // Stays 0 when no row serves the image; the caller then skips the load and reports the image
    // as undecodable.
    std::int32_t modelCode = 0; // one model to load it for
    ConnectionMode mode = ConnectionMode::Usb;
};

// Which models an image serves. The RS232 mode's image is for the model that
// has no USB image, the GX110 on its own cable.
ImageUse useOf(int resourceId)
{
    ImageUse use;
    const bool rs232Image = resourceId == kRs232ImageResource;
    for (const LoggerModel* row = loggerModelsBegin(); row != loggerModelsEnd(); ++row) {
        // The RS232 image serves every row without a USB image; any other image serves the rows
        // whose USB image resource equals this id.
        const bool serves = rs232Image ? !row->usbImageResource.has_value() : row->usbImageResource == resourceId;
        if (!serves) {
            continue;
        }
        // The first serving row supplies the model code; later rows only extend the list, so two
        // rows A and B give "A,B".
        if (use.models.empty()) {
            use.modelCode = row->modelCode;
        } else {
            use.models += ",";
        }
        use.models += std::string(row->shortName);
    }
    if (rs232Image) {
        use.mode = ConnectionMode::Rs232;
        // The space goes in only after names, so an RS232 image that no row serves reads just
        // "(RS232 mode)".
        use.models += use.models.empty() ? "(RS232 mode)" : " (RS232 mode)";
    }
    return use;
}

} // namespace

int listCarriedImages(TerminalStream& out)
{
    const EmbeddedResources resources;
    FirmwareImage image;
    image.bytes = allocateImageBuffer();
    if (!image.hasBuffer()) {
        out.write("no memory for the image buffer\n");
        return 1;
    }

    int status = 0;
    int standIns = 0;
    for (const int id : embeddedFirmwareIds()) {
        const ImageUse use = useOf(id);
        const std::int32_t length =
            use.modelCode > 0 ? loadFirmwareImage(use.modelCode, use.mode, image, resources) : 0;
        char line[256];
        // A zero or negative length means nothing was decoded, so no record walk or hash is
        // attempted.
        if (length <= 0) {
            std::snprintf(line, sizeof line, "%3d  %-18s  cannot be decoded\n", id,
                          use.models.empty() ? "(no model)" : use.models.c_str());
            out.write(line);
            status = 1;
            continue;
        }
        const RecordChain chain = walkRecordChain(image.bytes.get(), length);
        const bool whole = chain.whole;
        const std::string records = whole ? std::to_string(chain.frames.size()) + " records" : "records broken";
        const std::string digest = sha256Hex(image.bytes.get(), static_cast<std::size_t>(length));
        // Flagged images are counted so that one explanatory note follows the whole list rather
        // than each line.
        const bool standIn = resources.isStandIn(kFirmwareResourceType, id);
        standIns += standIn ? 1 : 0;
        std::snprintf(line, sizeof line, "%3d  %-18s %7d bytes  %-12s sha256 %s%s\n", id, use.models.c_str(),
                      static_cast<int>(length), records.c_str(), digest.c_str(), standIn ? "  stand-in" : "");
        out.write(line);
        if (!whole) {
            status = 1;
        }
    }
    if (standIns > 0) {
        out.write(std::to_string(standIns) +
                  " stand-in images: made for the logger emulator; this build updates emulated loggers only, "
                  "never a real logger. Build with the real images to update real loggers (see README)\n");
    }
    return status;
}

} // namespace quillon::cli
