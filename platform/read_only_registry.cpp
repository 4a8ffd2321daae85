#include "platform/read_only_registry.h"

namespace quillon {

namespace {

class ReadOnlyKey final : public RegistryKey {
public:
    explicit ReadOnlyKey(std::unique_ptr<RegistryKey> inner) : inner_(std::move(inner)) {}

    bool readDword(const std::string& name, RegistryValueType& type, std::int32_t& value) override
    {
        return inner_->readDword(name, type, value);
    }
    bool writeDword(const std::string& /*name*/, std::int32_t /*value*/) override { return true; }

private:
    std::unique_ptr<RegistryKey> inner_;
};

} // namespace

std::unique_ptr<RegistryKey> ReadOnlyRegistry::createOrOpenKey(const std::string& path)
{
    // Nothing may be created either: a first run leaves no folder behind.
    std::unique_ptr<RegistryKey> key = inner_.openExistingKey(path);
    if (!key) {
        return nullptr;
    }
    return std::make_unique<ReadOnlyKey>(std::move(key));
}

} // namespace quillon
