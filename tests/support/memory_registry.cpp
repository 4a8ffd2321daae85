/*
 * Keeps a registry in memory for tests. createOrOpenKey hands out Key objects that read and write
 * the value map of one path, appending every open, read, write and close to a shared log while
 * openKeys_ counts the live keys. The setters and getters reach keys_ directly and log nothing.
 */
#include "tests/support/memory_registry.h"

#include <utility>

namespace quillon {

class MemoryRegistry::Key final : public RegistryKey {
public:
    // The count rises here and falls in the destructor, which also logs "close", so a test can see
    // a key that was never released.
    Key(MemoryRegistry& owner, Values& values) : owner_(owner), values_(values) { ++owner_.openKeys_; }
    ~Key() override
    {
        --owner_.openKeys_;
        owner_.log_.push_back("close");
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    bool readDword(const std::string& name, RegistryValueType& type, std::int32_t& value) override
    {
        owner_.log_.push_back("read " + name);
        const auto found = values_.find(name);
        if (found == values_.end()) {
            type = RegistryValueType::None;
            return false;
        }
        // The type is reported even for a value of another type, but `value` is left untouched and
        // false is returned. A missing name reports None.
        type = found->second.type;
        if (found->second.type != RegistryValueType::Dword) {
            return false;
        }
        value = found->second.dword;
        return true;
    }

    bool writeDword(const std::string& name, std::int32_t value) override
    {
        owner_.log_.push_back("write " + name + "=" + std::to_string(value));
        // Replaces a value of any type with a Dword.
        values_[name] = Value{RegistryValueType::Dword, value, {}};
        return true;
    }

private:
    MemoryRegistry& owner_;
    Values& values_;
};

std::unique_ptr<RegistryKey> MemoryRegistry::createOrOpenKey(const std::string& path)
{
    // The open is logged even when refused. A refused open creates no key, while an accepted one
    // creates the path through operator[], so hasKey then turns true.
    log_.push_back("open " + path);
    if (refuseKeys_) {
        return nullptr;
    }
    // std::map keeps references to its elements valid, so the key may hold one.
    return std::make_unique<Key>(*this, keys_[path]);
}

void MemoryRegistry::setDword(const std::string& path, const std::string& name, std::int32_t value)
{
    keys_[path][name] = Value{RegistryValueType::Dword, value, {}};
}

void MemoryRegistry::setOther(const std::string& path, const std::string& name, std::string data)
{
    keys_[path][name] = Value{RegistryValueType::Other, 0, std::move(data)};
}

std::optional<MemoryRegistry::Value> MemoryRegistry::value(const std::string& path, const std::string& name) const
{
    const auto key = keys_.find(path);
    if (key == keys_.end()) {
        return std::nullopt;
    }
    const auto found = key->second.find(name);
    if (found == key->second.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<std::int32_t> MemoryRegistry::dword(const std::string& path, const std::string& name) const
{
    const std::optional<Value> found = value(path, name);
    if (!found || found->type != RegistryValueType::Dword) {
        return std::nullopt;
    }
    return found->dword;
}

} // namespace quillon
