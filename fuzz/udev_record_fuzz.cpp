// A file of udev's database as the adapter doctor reads it. Whatever the
// bytes, the record holds each tag once, every tag and value is one line,
// every property has a name without '=', and no more than the lines looked
// at make it in; the tags and properties are those lines' own.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/linux/adapter_doctor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quillon;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const UdevRecord record = parseUdevRecord(text);

    FUZZ_CHECK(record.tags.size() + record.properties.size() <= 1000);
    for (std::size_t i = 0; i < record.tags.size(); ++i) {
        const std::string& tag = record.tags[i];
        FUZZ_CHECK(tag.find('\n') == std::string::npos, tag);
        FUZZ_CHECK(std::count(record.tags.begin(), record.tags.end(), tag) == 1, tag);
        FUZZ_CHECK(record.hasTag(tag), tag);
        const bool asLine =
            text.substr(0, 2 + tag.size() + 1) == "G:" + tag + "\n" ||
            text.substr(0, 2 + tag.size() + 1) == "Q:" + tag + "\n" ||
            text.find("\nG:" + tag + "\n") != std::string_view::npos ||
            text.find("\nQ:" + tag + "\n") != std::string_view::npos ||
            (text.size() >= tag.size() + 2 && (text.substr(text.size() - tag.size() - 2) == "G:" + tag ||
                                               text.substr(text.size() - tag.size() - 2) == "Q:" + tag));
        FUZZ_CHECK(asLine, tag);
    }
    for (const auto& [name, value] : record.properties) {
        FUZZ_CHECK(!name.empty() && name.find('=') == std::string::npos, name);
        FUZZ_CHECK(name.find('\n') == std::string::npos && value.find('\n') == std::string::npos, name);
        FUZZ_CHECK(text.find("E:" + name + "=" + value) != std::string_view::npos, name);
    }
    return 0;
}
