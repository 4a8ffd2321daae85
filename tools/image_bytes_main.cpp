// quillon_image_bytes: turns the hexadecimal source text of one carried
// firmware image into the bytes the programs embed. Run by the build for
// every resources/firmware/<id>.hex; a text that is not an image stops the
// build with the file and the place where it goes wrong.
//
//   quillon_image_bytes SOURCE.hex OUTPUT.bin
//
// The output is written to a temporary file and renamed, so a failed or
// interrupted run never leaves a half image for the next build to embed.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "tools/image_hex.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: quillon_image_bytes SOURCE.hex OUTPUT.bin\n";
        return 2;
    }
    const std::string source = argv[1];
    const std::string output = argv[2];
    std::ifstream in(source, std::ios::binary);
    std::ostringstream text;
    if (!in || !(text << in.rdbuf())) {
        std::cerr << source << ": cannot be read\n";
        return 1;
    }
    std::string error;
    const auto bytes = quillon::decodeImageHex(text.str(), error);
    if (!bytes) {
        std::cerr << source << ": not a firmware image: " << error << "\n";
        return 1;
    }
    const std::string temporary = output + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
        out.close();
        if (!out) {
            std::remove(temporary.c_str());
            std::cerr << output << ": cannot be written\n";
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), output.c_str()) != 0) {
        std::remove(temporary.c_str());
        std::cerr << output << ": cannot be written\n";
        return 1;
    }
    return 0;
}
