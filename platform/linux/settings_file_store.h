#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/settings_store.h"

namespace quillon {

// The settings as the text file "Quillon.conf" in one folder (the program
// passes defaultSettingsDir(); tests pass a temporary folder), one value a
// line:
//
//     # Quillon firmware updater settings
//     COMPort=dword:1
//     useUSBPort=dword:0
//
// Blanks around the parts, a carriage return at the line's end and the case
// of "dword" do not matter. Blank lines, '#' comments, other programs' values
// and lines that do not parse are kept as they are and hold no value. When a
// value is set on several lines, the last line that parses counts; one of
// another type ("COMPort=string:7") leaves the value empty. Only the first
// 64 KiB are read. Loading creates nothing, not even the folder.
//
// The store keeps what it found. A save changes the line that counts for
// each value it sets (keeping its line end; not at all when it holds that
// number already) or adds the value at the end, and nothing else; when no
// value changed it writes nothing. It goes to a temporary file next to the
// file it replaces, flushed to disk and renamed over it, so a crash or a full
// disk never leaves a half-written file. When the settings file is a symbolic
// link the save goes through it to the file it points at, and the link stays.
// The file keeps its mode and owner; a new one gets 0644 less the umask, like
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
//   - changed since it was read;
// or when its folder cannot be made. The updater runs on with the values it
// has.
class SettingsFileStore final : public SettingsStore {
public:
    // Called with the finished temporary file and the file it is about to
    // replace: 0 goes on, -1 with errno stops the save there. Tests look at
    // the folder at that moment, change the file as another program would,
    // or fail as a crash or a failing disk would.
    using BeforeReplace = std::function<int(const std::string& temporary, const std::string& file)>;
    // Receives the warning of a save that was refused or failed. By default
    // it goes to standard error.
    using WarningSink = std::function<void(const std::string& warning)>;

    static constexpr std::size_t kMaxFileBytes = 64 * 1024;

    // An empty folder (no home to keep settings in) loads nothing and saves
    // nothing.
    explicit SettingsFileStore(const std::string& folder, BeforeReplace beforeReplace = {}, WarningSink warn = {});

    StoredSettings load() const override;
    void save(const StoredSettings& values) noexcept override;

    // The settings file ("" for an empty folder).
    const std::string& path() const { return path_; }

private:
    // "" once the file is saved or nothing needed saving, else what stopped it.
    std::string trySave(const StoredSettings& values) const;

    std::string folder_;
    std::string path_;
    BeforeReplace beforeReplace_;
    WarningSink warn_;
};

} // namespace quillon
