#include "cli/row_window.h"

#include <sys/ioctl.h>

#include <algorithm>

namespace quillon::cli {

RowWindow chooseRows(const std::vector<PortRow>& rows, std::size_t height)
{
    RowWindow window;
    // Lines for the block: all but the cursor's line, and at least the
    // count line on a terminal too small for anything else.
    const std::size_t room = height == 0 ? rows.size() : std::max<std::size_t>(height, 2) - 1;
    if (rows.size() <= room) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            window.shown.push_back(i);
        }
        return window;
    }
    const std::size_t places = room - 1; // one line counts the rest
    for (const bool finished : {false, true}) {
        for (std::size_t i = 0; i < rows.size() && window.shown.size() < places; ++i) {
            if (rows[i].finished == finished) {
                window.shown.push_back(i);
            }
        }
    }
    std::sort(window.shown.begin(), window.shown.end());
    std::size_t next = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (next < window.shown.size() && window.shown[next] == i) {
            ++next;
        } else if (rows[i].finished) {
            ++window.hiddenFinished;
        } else {
            ++window.hiddenWorking;
        }
    }
    return window;
}

std::string hiddenRowsLine(const RowWindow& window, std::size_t width)
{
    const std::size_t hidden = window.hiddenWorking + window.hiddenFinished;
    std::string line = "... " + std::to_string(hidden) + " more logger" + (hidden == 1 ? "" : "s") + ": " +
                       std::to_string(window.hiddenWorking) + " working, " + std::to_string(window.hiddenFinished) +
                       " finished; the summary lists every one";
    if (width > 0 && line.size() > width) {
        line.resize(width);
    }
    return line;
}

RowBlock rowBlock(const std::vector<PortRow>& rows, std::size_t width, std::size_t height, std::size_t drawnBefore)
{
    const std::size_t cut = width > 1 ? width - 1 : 0;
    const RowWindow window = chooseRows(rows, height);
    RowBlock block;
    if (drawnBefore > 0) {
        // Back to the first line of the last block.
        block.text += "\033[" + std::to_string(drawnBefore) + "F";
    }
    for (const std::size_t i : window.shown) {
        block.text += rowLine(rows[i], cut) + "\033[K\n";
    }
    if (window.hidesRows()) {
        block.text += hiddenRowsLine(window, cut) + "\033[K\n";
    }
    // A shorter block than the last leaves nothing of it behind.
    block.text += "\033[J";
    block.lines = window.lines();
    return block;
}

std::size_t terminalHeight(int fd)
{
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0) {
        return size.ws_row;
    }
    return 0;
}

} // namespace quillon::cli
