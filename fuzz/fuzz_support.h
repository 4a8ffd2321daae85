#pragma once

// What the fuzz targets share: a check that stops the run on a wrong result
// (libFuzzer then saves the input as a finding), a reader that splits the
// input into the choices a target makes, and a scratch folder.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <unistd.h>

namespace quillon::fuzz {

[[noreturn]] inline void fail(const char* file, int line, const char* condition, const std::string& detail)
{
    std::fprintf(stderr, "%s:%d: wrong result: %s %s\n", file, line, condition, detail.c_str());
    std::abort();
}

// Aborts when condition is false; the optional second argument (a string)
// says what was seen.
#define FUZZ_CHECK(condition, ...)                                                                                     \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            ::quillon::fuzz::fail(__FILE__, __LINE__, #condition, std::string(__VA_ARGS__));                           \
        }                                                                                                              \
    } while (false)

// The input, taken from the front: a few bytes for the choices a target
// makes, the rest as the text it parses. Past the end every byte reads 0.
class InputReader {
public:
    InputReader(const std::uint8_t* data, std::size_t size) : text_(reinterpret_cast<const char*>(data), size) {}

    std::uint8_t byte()
    {
        if (text_.empty()) {
            return 0;
        }
        const auto value = static_cast<std::uint8_t>(text_.front());
        text_.remove_prefix(1);
        return value;
    }

    // Up to n bytes.
    std::string_view take(std::size_t n)
    {
        const std::string_view part = text_.substr(0, n);
        text_.remove_prefix(part.size());
        return part;
    }

    std::string_view rest() const { return text_; }
    bool empty() const { return text_.empty(); }

private:
    std::string_view text_;
};

// A folder of our own for the whole run, in memory when /dev/shm is there
// (the settings store flushes every file it writes), removed at exit.
inline const std::string& scratchFolder()
{
    struct Folder {
        std::string path;
        Folder()
        {
            const char* const bases[] = {"/dev/shm", std::getenv("TMPDIR"), "/tmp"};
            for (const char* base : bases) {
                if (base == nullptr) {
                    continue;
                }
                std::string pattern = std::string(base) + "/quillon-fuzz-XXXXXX";
                if (::mkdtemp(pattern.data()) != nullptr) {
                    path = pattern;
                    return;
                }
            }
            std::fprintf(stderr, "no scratch folder could be made\n");
            std::abort();
        }
        ~Folder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Folder folder;
    return folder.path;
}

} // namespace quillon::fuzz
