// quillon-cli: the updater on a terminal.

#include <exception>
#include <string>
#include <vector>

#include "app/updater_settings.h"
#include "app/versions_text.h"
#include "cli/carried_images.h"
#include "cli/dialog_command.h"
#include "cli/doctor_command.h"
#include "cli/fleet_command.h"
#include "cli/history_command.h"
#include "cli/options.h"
#include "cli/serial_ports_listing.h"
#include "cli/stop_signals.h"
#include "cli/terminal_stream.h"
#include "platform/linux/adapter_doctor.h"
#include "platform/linux/settings_dir.h"
#include "platform/linux/settings_file_store.h"
#include "platform/linux/sqlite_history.h"
#include "platform/linux/standard_descriptors.h"
#include "platform/linux/stoppable_clock.h"
#include "platform/linux/sysfs_device_list.h"
#include "quillon_version.h"

namespace {

constexpr const char* kProgram = "quillon-cli";

// Builds a settings store over the default settings directory on each call and reads its saved
// connection mode; only the ports listing asks for it.
quillon::ConnectionMode storedMode()
{
    return quillon::UpdaterSettings(quillon::SettingsFileStore(quillon::defaultSettingsDir())).mode();
}

int run(const std::vector<std::string>& args, quillon::StoppableClock& clock, quillon::cli::TerminalStream& out,
        quillon::cli::TerminalStream& err)
{
    using quillon::cli::Command;

    const quillon::cli::ParsedOptions parsed = quillon::cli::parseOptions(args);
    if (!parsed.options) {
        // The fault and where the usage is: the whole usage would bury the
        // one line that matters.
        err.write(std::string(kProgram) + ": " + parsed.error + "\nTry '" + kProgram + " --help' for the usage.\n");
        // Status 2 marks a usage error, kept apart from 1 for a command that failed.
        return 2;
    }
    const quillon::cli::Options& options = *parsed.options;

    int status = 0;
    switch (options.command) {
    case Command::Help:
        out.write(quillon::cli::usageText(kProgram));
        break;
    case Command::Version:
        out.write(std::string(kProgram) + " " + quillon::kVersion + "\n");
        break;
    case Command::Versions:
        out.write(quillon::buildVersionsText());
        break;
    case Command::Images:
        status = quillon::cli::listCarriedImages(out);
        break;
    case Command::Ports:
        status = quillon::cli::listSerialPorts(quillon::SysfsDeviceList(), storedMode(), out);
        break;
    case Command::History: {
        // The history database is opened only for this command, and its path also names it in the
        // line shown when nothing is recorded yet.
        const quillon::SqliteHistory history;
        status = quillon::cli::runHistoryCommand(options, history, history.path(), out, err);
        break;
    }
    case Command::Doctor:
        status = quillon::cli::runDoctorCommand(quillon::AdapterDoctor(), options.json, out);
        break;
    case Command::Detect:
    case Command::Download:
        // --all or more than one --port goes to the bench run. Both logger runs return their own
        // status directly and skip the lost-output check below.
        if (options.allAdapters || options.ports.size() > 1) {
            return quillon::cli::runFleetCommand(options, clock, out, err);
        }
        return quillon::cli::runDialogCommand(options, clock, out, err);
    }
    // Whatever the command returned, the status becomes 1 when out reports lost output.
    return out.lost() ? 1 : status;
}

} // namespace

int main(int argc, char** argv)
{
    // Before anything is opened: a port must never become standard output.
    if (!quillon::openStandardDescriptors()) {
        return 1;
    }
    // Outlives everything a stop signal could reach.
    static quillon::StoppableClock clock;
    // Installed once the clock exists and before any command runs, so a stop request from here on
    // reaches the clock.
    quillon::cli::installStopSignals(clock);
    quillon::cli::TerminalStream out(1);
    quillon::cli::TerminalStream err(2);
    // An exception that escapes a command ends the program with its message on standard error and
    // status 1.
    try {
        // argv[0] is dropped, because parseOptions reads only the words after the program name.
        return run(std::vector<std::string>(argv + 1, argv + argc), clock, out, err);
    } catch (const std::exception& e) {
        err.write(std::string(kProgram) + ": " + e.what() + "\n");
    }
    return 1;
}
