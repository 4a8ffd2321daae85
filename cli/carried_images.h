#pragma once

#include "cli/terminal_stream.h"

namespace quillon::cli {

// `images`: one line per carried firmware image: its resource id, the
// model(s) it is for, its decoded size, its number of records and the SHA-256
// of the decoded bytes (what the emulator reports for an image it received).
// Returns the exit status: 1 when an image cannot be decoded.
int listCarriedImages(TerminalStream& out);

} // namespace quillon::cli
