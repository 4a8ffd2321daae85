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
// "Software\Tarvek Instruments\Quillon" is the file "Quillon.conf", in the
// line format of SettingsText. Only the first 64 KiB of a file are read.
// Opening a key creates the folder if needed; the file itself is written
// only when a key that was written to is closed.
//
// The store keeps what it found. A save changes the lines of the values
// written and nothing else (when no value changed it writes nothing), and goes to a temporary file next to the file it
// replaces, flushed to disk and renamed over it, so a crash or a full disk
// never leaves a half-written file. When the settings file is a symbolic link
// the save goes through it to the file it points at, and the link stays. The
// file keeps its mode and owner; a new one gets 0644 less the umask, like
// any other file in the operator's configuration folder (it holds nothing
// secret).
//
// A save never replaces what it could not read whole, and never writes a
// file the next start could read only in part. It is refused, the file stays
// byte for byte as it is, and a warning says why, when the file:
//   - could not be read (no permission, a read error, a folder, a pipe or a
//     device in its place, a loop of links);
//   - is larger than the read limit (it was read only in part);
//   - would become larger than the read limit;
//   - is write-protected (no write permission bit, or not ours to write);
//   - changed since it was read.
// The updater runs on with the values it has.
class SettingsFileRegistry final : public Registry {
public:
    // The step that moves the finished temporary file over the settings
    // file; rename(2) semantics (0 on success, -1 with errno). Tests replace
    // it to see the state of the folder just before the rename, or to make
    // the save stop there.
    using RenameStep = std::function<int(const std::string& from, const std::string& to)>;
    // Receives the warning of a save that was refused or failed. By default
    // it goes to standard error.
    using WarningSink = std::function<void(const std::string& warning)>;

    static constexpr std::size_t kMaxFileBytes = 64 * 1024;

    explicit SettingsFileRegistry(std::string folder, RenameStep rename = {}, WarningSink warn = {});

    std::unique_ptr<RegistryKey> createOrOpenKey(const std::string& path) override;
    // Only a key whose file exists; the folder is never created.
    std::unique_ptr<RegistryKey> openExistingKey(const std::string& path) override;

    // The file a key path is kept in, or "" for a path that names no file
    // (empty last part, "." or "..").
    std::string filePathFor(const std::string& keyPath) const;

private:
    std::string folder_;
    RenameStep rename_;
    WarningSink warn_;
};

} // namespace quillon
