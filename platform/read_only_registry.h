#pragma once

#include <memory>
#include <string>

#include "platform/registry.h"

namespace quillon {

// The stored settings as they are, for a run that must leave them so (the
// command line, the window's screenshot): reads reach the store, writes are
// taken and dropped.
class ReadOnlyRegistry final : public Registry {
public:
    explicit ReadOnlyRegistry(Registry& inner) : inner_(inner) {}

    std::unique_ptr<RegistryKey> createOrOpenKey(const std::string& path) override;

private:
    Registry& inner_;
};

} // namespace quillon
