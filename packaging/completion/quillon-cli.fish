# fish completion for quillon-cli: its commands, each command's options, the
# serial devices after --port and the logger models after --model. Only
# devices that exist are offered; where there are none, nothing is.

function __quillon_cli_devices
    for device in /dev/ttyUSB* /dev/ttyACM* /dev/ttyS* /dev/serial/by-id/*
        test -e $device; and echo $device
    end 2>/dev/null
    if string match -q -- '/dev/pts/*' (commandline -ct)
        for device in /dev/pts/[0-9]*
            test -e $device; and echo $device
        end 2>/dev/null
    end
end

set -l __quillon_cli_commands detect download versions images ports history doctor help
complete -c quillon-cli -f
complete -c quillon-cli -n "not __fish_seen_subcommand_from $__quillon_cli_commands" -a detect -d 'Identify the logger and judge its firmware'
complete -c quillon-cli -n "not __fish_seen_subcommand_from $__quillon_cli_commands" -a download -d 'Put the carried firmware on the logger'
complete -c quillon-cli -n "not __fish_seen_subcommand_from $__quillon_cli_commands" -a versions -d 'The firmware versions this updater carries'
complete -c quillon-cli -n "not __fish_seen_subcommand_from $__quillon_cli_commands" -a images -d 'The carried firmware images'
complete -c quillon-cli -n "not __fish_seen_subcommand_from $__quillon_cli_commands" -a ports -d 'The serial devices and the one each mode opens'
complete -c quillon-cli -n "not __fish_seen_subcommand_from $__quillon_cli_commands" -a history -d 'The updates recorded on this computer'
complete -c quillon-cli -n "not __fish_seen_subcommand_from $__quillon_cli_commands" -a doctor -d 'What keeps each FTDI adapter from being used'
complete -c quillon-cli -n "not __fish_seen_subcommand_from $__quillon_cli_commands" -a help -d 'The usage text'
complete -c quillon-cli -n "not __fish_seen_subcommand_from $__quillon_cli_commands" -l version -d 'The release of this program'
complete -c quillon-cli -l help -d 'The usage text'

complete -c quillon-cli -n '__fish_seen_subcommand_from detect download' -l usb -d 'USB mode for this run'
complete -c quillon-cli -n '__fish_seen_subcommand_from detect download' -l rs232 -d 'RS232 mode (GX110) for this run'
complete -c quillon-cli -n '__fish_seen_subcommand_from detect download' -l port -x -a '(__quillon_cli_devices)' -d "Open DEVICE instead of the mode's own"
complete -c quillon-cli -n '__fish_seen_subcommand_from detect download' -l all -d 'Every FTDI USB adapter at once'
complete -c quillon-cli -n '__fish_seen_subcommand_from detect download' -l trace -d 'Every byte sent and received, on standard error'
complete -c quillon-cli -n '__fish_seen_subcommand_from detect download history' -l json -d 'JSON on standard output'
complete -c quillon-cli -n '__fish_seen_subcommand_from download' -l yes -d 'Answer Yes to the questions'
complete -c quillon-cli -n '__fish_seen_subcommand_from download' -l no -d 'Answer No to the questions'
complete -c quillon-cli -n '__fish_seen_subcommand_from download' -l allow-stand-in-images -d 'Send stand-in images to an independent emulator'
complete -c quillon-cli -n '__fish_seen_subcommand_from history' -l limit -x -d 'The N newest records only'
complete -c quillon-cli -n '__fish_seen_subcommand_from history' -l model -x -a 'GX110B GX110 GX155B GX155 GXT21B JR4471K GX140 "QCM G" "QCM C" GX485 GX420 RTU GX350 HBQ5530' -d "One logger model's records only"
