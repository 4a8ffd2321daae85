#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace quillon {

// Value types as the settings store knows them.
enum class RegistryValueType : std::uint32_t {
    None = 0,
    Dword = 4, // a 32-bit number
    Other = 0xFFFFFFFF,
};

// One open settings key. Destroying it closes the key; a key that was written
// to commits its values when it is closed.
class RegistryKey {
public:
    virtual ~RegistryKey() = default;
    // Reads a value's type and at most 4 bytes of its data. False when the
    // value is missing or is not a 32-bit number (value left unchanged).
    virtual bool readDword(const std::string& name, RegistryValueType& type, std::int32_t& value) = 0;
    virtual bool writeDword(const std::string& name, std::int32_t value) = 0;
};

// Creates or opens keys by path.
class Registry {
public:
    virtual ~Registry() = default;
    // nullptr when the key can neither be created nor opened.
    virtual std::unique_ptr<RegistryKey> createOrOpenKey(const std::string& path) = 0;
    // Opens a key only when it exists, creating nothing; nullptr otherwise.
    // A store without the difference opens as createOrOpenKey does.
    virtual std::unique_ptr<RegistryKey> openExistingKey(const std::string& path) { return createOrOpenKey(path); }
};

} // namespace quillon
