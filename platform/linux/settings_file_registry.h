#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/registry.h"

namespace quillon {

// Settings keys kept as small text files in one folder (the program passes
// defaultSettingsDir(); tests pass a temporary folder).
//
// One file per key, named after the last part of the key path:
// "Software\Tarvek Instruments\Quillon" is the file "Quillon.conf". Each line
// holds one value with its type, so a value of another type survives a
// rewrite and is recognised as not being a 32-bit number:
//
//     COMPort=dword:1
//     useUSBPort=dword:0
//     Comment=string:written by hand
//
// Blank lines and lines starting with '#' are comments. A line or value that
// does not parse is ignored (and dropped at the next save); only the first
// 64 KiB of a file are read. Opening a key creates the folder if needed; the
// file itself is written only when a key that was written to is closed: the
// whole text goes to a temporary file in the same folder, is flushed to disk
// and then renamed over the old file, so a crash or a full disk never leaves
// a half-written file. Every failure is silent and leaves the old file as it
// was; the updater runs on with the values it has.
class SettingsFileRegistry final : public Registry {
public:
    // The step that moves the finished temporary file over the settings
    // file; rename(2) semantics (0 on success, -1 with errno). Tests replace
    // it to see the state of the folder just before the rename, or to make
    // the save stop there.
    using RenameStep = std::function<int(const std::string& from, const std::string& to)>;

    static constexpr std::size_t kMaxFileBytes = 64 * 1024;

    explicit SettingsFileRegistry(std::string folder, RenameStep rename = {});

    std::unique_ptr<RegistryKey> createOrOpenKey(const std::string& path) override;
    // Only a key whose file exists; the folder is never created.
    std::unique_ptr<RegistryKey> openExistingKey(const std::string& path) override;

    // The file a key path is kept in, or "" for a path that names no file
    // (empty last part, "." or "..").
    std::string filePathFor(const std::string& keyPath) const;

private:
    std::string folder_;
    RenameStep rename_;
};

} // namespace quillon
