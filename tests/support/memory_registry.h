#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace quillon {

// A registry held in memory, for tests: keys by path, each value with its
// type. Tests can plant values of any type, refuse every key, and read back
// what was written and in which order. Keys it hands out must not outlive it.
class MemoryRegistry final : public Registry {
public:
    struct Value {
        RegistryValueType type = RegistryValueType::None;
        std::int32_t dword = 0; // meaningful when type is Dword
        std::string data;       // the bytes of a value of another type
    };

    std::unique_ptr<RegistryKey> createOrOpenKey(const std::string& path) override;

    // When set, createOrOpenKey fails as a registry without rights would.
    void setRefuseKeys(bool refuse) { refuseKeys_ = refuse; }

    void setDword(const std::string& path, const std::string& name, std::int32_t value);
    void setOther(const std::string& path, const std::string& name, std::string data);

    bool hasKey(const std::string& path) const { return keys_.count(path) != 0; }
    std::optional<Value> value(const std::string& path, const std::string& name) const;
    std::optional<std::int32_t> dword(const std::string& path, const std::string& name) const;

    // Keys handed out and not yet destroyed.
    int openKeyCount() const { return openKeys_; }
    // Every operation in order: "open <path>", "read <name>",
    // "write <name>=<value>", "close".
    const std::vector<std::string>& log() const { return log_; }
    void clearLog() { log_.clear(); }

private:
    class Key;
    using Values = std::map<std::string, Value>;

    std::map<std::string, Values> keys_;
    bool refuseKeys_ = false;
    int openKeys_ = 0;
    std::vector<std::string> log_;
};

} // namespace quillon
