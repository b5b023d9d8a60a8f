// Standard input, output and error of a program started without them.
#pragma once

namespace mirupon::streams {

// Opens /dev/null on whichever of descriptors 0, 1 and 2 is closed. Call it
// first thing in main(): a program started with them closed (xautolock
// closes standard output and error) would otherwise hand those numbers to
// the next files it opens, its X connection among them, and every message
// meant for standard error would be written into that file or socket.
void open_standard_streams();

}  // namespace mirupon::streams
