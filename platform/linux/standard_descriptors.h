#pragma once

namespace quillon {

// Makes sure descriptors 0, 1 and 2 are open, each one that is not on
// /dev/null. A program started with one of them closed (`>&-`) would
// otherwise hand that number to the next file it opens: a serial port opened
// as descriptor 1 receives every status text printed. Call it first in
// main(), before anything is opened. False when a descriptor could not be
// filled (the program should end then: it can report nothing safely).
bool openStandardDescriptors();

} // namespace quillon
