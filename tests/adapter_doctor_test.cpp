// The adapter doctor and `quillon-cli doctor` on computers laid out in
// temporary folders: sysfs, device files, udev's database and /proc.

#include <grp.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <functional>
#include <iostream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "cli/doctor_command.h"
#include "platform/linux/adapter_doctor.h"
#include "tests/adapter_tree.h"
#include "tests/support/captured_stream.h"

namespace quillon {
namespace {

using Severity = FindingSeverity;

// Lays out fake computers (sysfs, device files, udev's database, /proc) in temporary folders with
// AdapterTree, points AdapterDoctor at them and checks each finding's severity, device and the
// telling part of its text and cure, in order. One parameterized test runs every table case, then
// runs the doctor command as text and as JSON and checks that its exit status is 1 exactly when a
// case expects a Problem. Further tests read the real /proc, race the doctor against an adapter
// plugged in and out in a loop, and parse a udev record directly. kUser is both the uid and the
// only group of the examined user.
constexpr unsigned kUser = 1000;
// The device name the doctor gives an adapter that has no tty, built from the default Adapter's
// bus position, IDs, product name and serial; kPort is the name it gives one that has a tty.
const char* const kFt232r = "USB 1-2 (0403:6001 FT232R USB UART, serial A10K3X)";
const char* const kPort = "/dev/ttyUSB0";

// One finding to match: what and cure are matched as substrings, so a case quotes only the telling
// part of long texts.
struct Expected {
    Severity severity;
    const char* device;
    const char* what; // a part of it
    const char* cure; // a part of it; "" for none at all (never for a problem)
};

// layOut gets dialout's gid from the running system so device files can carry it; inDialout
// decides whether the user gets that group too.
struct DoctorCase {
    const char* name;
    bool inDialout; // the user is in the group dialout
    std::function<void(AdapterTree&, unsigned dialout)> layOut;
    std::vector<Expected> expected; // every finding, in order
};

// An FT232R on ttyUSB0 as the package's udev rule leaves it.
void healthyAdapter(AdapterTree& tree, unsigned dialout)
{
    tree.addAdapter({});
    // An ASSERT in a void helper returns only from the helper; the test checks HasFatalFailure
    // after layOut to stop there.
    ASSERT_TRUE(tree.addDeviceFile("ttyUSB0", 0, dialout, 0660)) << "the tests lay out root's files: run as root";
    // The uaccess tag and ID_MM_DEVICE_IGNORE=1 are what make HealthyAdapter Ok with ModemManager
    // running, and NotInTheGroupButAtTheSeat Ok without dialout.
    tree.addUdevRecord(0, {"S:serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3X-if00-port0", "E:ID_MM_DEVICE_IGNORE=1",
                           "G:uaccess", "Q:uaccess"});
}

// The same without the rule: no uaccess tag, no ignore flag.
void adapterWithoutRule(AdapterTree& tree, unsigned dialout)
{
    tree.addAdapter({});
    ASSERT_TRUE(tree.addDeviceFile("ttyUSB0", 0, dialout, 0660)) << "the tests lay out root's files: run as root";
    // Only a vendor property and an unrelated tag: neither the ignore flag nor uaccess is found.
    tree.addUdevRecord(0, {"E:ID_VENDOR_ID=0403", "G:systemd"});
}

// Each name becomes the test's name, so names must be unique and valid test identifiers.
const std::vector<DoctorCase> kCases = {
    {"HealthyAdapter",
     true,
     [](AdapterTree& tree, unsigned dialout) {
         healthyAdapter(tree, dialout);
         // ModemManager runs but holds nothing, and bash holds other files only, so the port is
         // not busy.
         tree.addProcess(600, "ModemManager");
         tree.addProcess(900, "bash", {"/dev/pts/0", "/dev/null"});
     },
     {{Severity::Ok, kPort,
       "ready, on USB 1-2 (0403:6001 FT232R USB UART, serial A10K3X); root:dialout 0660, you are in dialout; "
       "ModemManager runs and leaves it alone",
       ""}}},
    {"BrlttyHoldsAnFt232r",
     true,
     [](AdapterTree& tree, unsigned) {
         AdapterTree::Adapter claimed;
         // A usbfs claim with no tty; brltty holding the bus device file is what ties the claim to
         // it by name and pid.
         claimed.driver = "usbfs";
         claimed.tty = "";
         tree.addAdapter(claimed);
         tree.addProcess(812, "brltty", {"/dev/bus/usb/001/005"});
     },
     {{Severity::Problem, kFt232r,
       "no tty: interface 1-2:1.0 is claimed through usbfs by brltty (pid 812), which holds /dev/bus/usb/001/005",
       "when no braille display is used, remove it (sudo apt remove brltty) or mask its udev rule"}}},
    {"ClaimedByAProgramNotSeen",
     true,
     [](AdapterTree& tree, unsigned) {
         AdapterTree::Adapter claimed;
         claimed.driver = "usbfs";
         claimed.tty = "";
         tree.addAdapter(claimed);
         // A process whose descriptors cannot be read: the claim cannot be tied to it, so the
         // finding says another program, and a Note counts the one process not looked into.
         tree.addClosedProcess(812, "brltty");
     },
     {{Severity::Problem, kFt232r,
       "no tty: interface 1-2:1.0 is claimed through usbfs by another program; brltty runs (pid 812)",
       "sudo apt remove brltty"},
      {Severity::Note, "", "1 process could not be looked into (other users'): it may hold a port unseen",
       "sudo quillon-cli doctor"}}},
    {"BusyPort",
     true,
     [](AdapterTree& tree, unsigned dialout) {
         healthyAdapter(tree, dialout);
         // minicom holds the port among its descriptors, so a healthy adapter still gets a
         // Problem.
         tree.addProcess(4242, "minicom", {"/dev/null", "/dev/ttyUSB0"});
     },
     {{Severity::Problem, kPort, "is held open by minicom (pid 4242): only one program can use the port",
       "close minicom and try again (or end it: kill 4242)"}}},
    {"RootOnlyPort",
     true,
     [](AdapterTree& tree, unsigned) {
         tree.addAdapter({});
         // root:root 0600 grants the user nothing, even in dialout, since dialout is not the
         // file's group.
         ASSERT_TRUE(tree.addDeviceFile("ttyUSB0", 0, 0, 0600));
         tree.addUdevRecord(0, {"G:systemd"});
     },
     {{Severity::Problem, kPort, "belongs to root with mode 0600: only root can open it",
       "70-quillon-ftdi.rules) and replug the adapter; until then: sudo chgrp dialout /dev/ttyUSB0 && sudo chmod "
       "0660 /dev/ttyUSB0"}}},
    {"ModemManagerWithoutIgnoreFlag",
     true,
     [](AdapterTree& tree, unsigned dialout) {
         adapterWithoutRule(tree, dialout);
         tree.addProcess(600, "ModemManager");
     },
     {{Severity::Problem, kPort,
       "ModemManager runs (pid 600) and may probe the port with AT commands: udev does not set "
       "ID_MM_DEVICE_IGNORE for it",
       "sudo systemctl stop ModemManager"}}},
    {"ModemManagerProbingThePort",
     true,
     [](AdapterTree& tree, unsigned dialout) {
         adapterWithoutRule(tree, dialout);
         // ModemManager holding the port gives only the held-open finding, not the
         // running-without-flag one as well.
         tree.addProcess(600, "ModemManager", {"/dev/ttyUSB0"});
     },
     {{Severity::Problem, kPort, "is held open by ModemManager (pid 600), which probes it with AT commands",
       "(it sets ID_MM_DEVICE_IGNORE), or: sudo systemctl stop ModemManager"}}},
    {"NotInTheGroup",
     false,
     adapterWithoutRule,
     {{Severity::Problem, kPort, "belongs to the group dialout, which you are not in, and has no uaccess tag",
       "join the group: sudo usermod -aG dialout $USER, then log out and in again"}}},
    {"NotInTheGroupButAtTheSeat",
     false,
     healthyAdapter,
     {{Severity::Ok, kPort, "root:dialout 0660, given to the user at the seat (uaccess)", ""}}},
    {"DriverNotBound",
     true,
     [](AdapterTree& tree, unsigned) {
         AdapterTree::Adapter unbound;
         unbound.driver = "";
         unbound.tty = "";
         // Another product ID and name, so the device name differs from kFt232r.
         unbound.product = "6015";
         unbound.productName = "FT230X Basic UART";
         tree.addAdapter(unbound);
     },
     {{Severity::Problem, "USB 1-2 (0403:6015 FT230X Basic UART, serial A10K3X)",
       "no tty: the ftdi_sio driver is not bound to interface 1-2:1.0",
       "sudo modprobe ftdi_sio (a product ID it does not know: echo 0403 6015 | sudo tee "
       "/sys/bus/usb-serial/drivers/ftdi_sio/new_id)"}}},
    {"NoFtdiAdapter",
     true,
     [](AdapterTree& tree, unsigned) {
         // A bus with a non-FTDI device only, unlike NothingAtAll, whose tree has no USB bus.
         AdapterTree::Adapter mouse;
         mouse.vendor = "046d";
         mouse.product = "c52b";
         mouse.driver = "usbhid";
         mouse.tty = "";
         tree.addAdapter(mouse);
     },
     {{Severity::Problem, "", "no FTDI USB adapter (vendor 0403) is attached", "lsusb"}}},
    {"NothingAtAll",
     true,
     [](AdapterTree&, unsigned) {},
     {{Severity::Problem, "", "no USB bus is seen", "run the doctor on the computer the adapter is plugged into"}}},
    // What sysfs and /proc show while things come and go, and what another
    // user's processes hide.
    {"HalfReadableComputer",
     true,
     [](AdapterTree& tree, unsigned dialout) {
         // Expected order: the vanished entry, notes and problems of ttyUSB0, then ttyUSB1, and
         // the count of unreadable processes last.
         tree.addVanishedUsbEntry("1-9");
         AdapterTree::Adapter sparse;
         sparse.busAndDevNumbers = false;
         sparse.ttyNumber = false;
         sparse.productName = "";
         sparse.serial = "";
         tree.addAdapter(sparse);
         ASSERT_TRUE(tree.addDeviceFile("ttyUSB0", 0, dialout, 0660));
         AdapterTree::Adapter second;
         second.usbDevice = "1-3";
         second.tty = "ttyUSB1";
         second.minor = 1;
         tree.addAdapter(second);
         // A process with an empty name is reported as "a program".
         tree.addProcess(77, "", {"/dev/ttyUSB0"});
         tree.addClosedProcess(78, "cu");
     },
     {{Severity::Note, "USB 1-9", "its entry in sysfs leads nowhere", ""},
      {Severity::Note, kPort, "sysfs does not give its device number", ""},
      {Severity::Problem, kPort, "is held open by a program (pid 77)", "close it and try again (or end it: kill 77)"},
      {Severity::Note, "/dev/ttyUSB1", "udev has no record of it", "is systemd-udevd running?"},
      {Severity::Problem, "/dev/ttyUSB1", "the kernel has the tty but the device file is missing",
       "sudo udevadm trigger --subsystem-match=tty"},
      {Severity::Note, "", "1 process could not be looked into (other users'): it may hold a port unseen",
       "sudo quillon-cli doctor"}}},
};

// gtest prints a parameter with this in failure messages; printing the name alone keeps the
// std::function out.
void PrintTo(const DoctorCase& c, std::ostream* os)
{
    *os << c.name;
}

class AdapterDoctorTest : public ::testing::TestWithParam<DoctorCase> {};

TEST_P(AdapterDoctorTest, NamesEachFindingWithItsCure)
{
    const DoctorCase& c = GetParam();
    // The gid of dialout on this system; without the group the cases cannot be laid out.
    const group* dialout = ::getgrnam("dialout");
    ASSERT_NE(dialout, nullptr) << "the group dialout is missing";
    AdapterTree tree;
    ASSERT_TRUE(tree.ok());
    c.layOut(tree, dialout->gr_gid);
    // Stops when an ASSERT inside layOut failed, instead of examining a half-built tree.
    if (HasFatalFailure()) {
        return;
    }
    DoctorUser user{kUser, {kUser}};
    if (c.inDialout) {
        user.groups.push_back(dialout->gr_gid);
    }
    const AdapterDoctor doctor(tree.roots(), user);

    const std::vector<AdapterFinding> findings = doctor.examine();
    std::string all;
    // The doctor's whole formatted report, attached to every failure so a mismatch shows all
    // findings.
    for (const std::string& line : formatFindings(findings)) {
        all += line + "\n";
    }
    ASSERT_EQ(findings.size(), c.expected.size()) << all;
    for (std::size_t i = 0; i < findings.size(); ++i) {
        const Expected& want = c.expected[i];
        const AdapterFinding& got = findings[i];
        SCOPED_TRACE(all);
        EXPECT_EQ(got.severity, want.severity) << i;
        EXPECT_EQ(got.device, want.device) << i;
        EXPECT_NE(got.what.find(want.what), std::string::npos) << i;
        // An empty expected cure means the finding must have no cure at all; a substring search
        // for "" would always succeed.
        if (*want.cure == '\0') {
            EXPECT_EQ(got.cure, "") << i;
        } else {
            EXPECT_NE(got.cure.find(want.cure), std::string::npos) << i;
        }
    }

    // The command prints the same, and its exit status says whether anything
    // needs a cure.
    CapturedStream out;
    // false asks for text output.
    const int status = cli::runDoctorCommand(doctor, false, out.stream());
    const bool cure = std::any_of(c.expected.begin(), c.expected.end(),
                                  [](const Expected& e) { return e.severity == Severity::Problem; });
    EXPECT_EQ(status, cure ? 1 : 0);
    // rfind(all, 0) == 0 checks that the command's output begins with the same formatted lines;
    // anything after them is allowed.
    EXPECT_EQ(out.text().rfind(all, 0), 0U) << out.text();
    // A sample session per case on standard output, for reading the doctor's wording.
    std::cout << "$ quillon-cli doctor   # " << c.name << "\n" << out.text() << "(exit status " << status << ")\n";

    CapturedStream json;
    EXPECT_EQ(cli::runDoctorCommand(doctor, true, json.stream()), status);
    const nlohmann::json parsed = nlohmann::json::parse(json.text());
    EXPECT_EQ(parsed["needs_cure"], cure);
    ASSERT_EQ(parsed["findings"].size(), findings.size());
    // Of the JSON findings, only the first one's text and severity are compared.
    EXPECT_EQ(parsed["findings"][0]["what"], findings[0].what);
    EXPECT_EQ(parsed["findings"][0]["severity"], severityName(findings[0].severity));
}

// Names each instance after its case instead of an index.
INSTANTIATE_TEST_SUITE_P(Trees, AdapterDoctorTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DoctorCase>& info) { return std::string(info.param.name); });

// The computer's own /proc, with its kernel threads, processes ending
// meanwhile and, for anyone but root, other users' closed descriptors: read
// without trouble, and nothing there holds a port that is not there.
TEST(AdapterDoctorOnThisComputer, ReadsTheRealProc)
{
    AdapterTree tree;
    ASSERT_TRUE(tree.ok());
    AdapterTree::Adapter adapter;
    adapter.tty = "ttyUSB977";
    adapter.minor = 977;
    tree.addAdapter(adapter);
    // Owned by the running user with mode 0666, plus the ignore flag and uaccess, so only what the
    // real /proc shows could spoil an Ok; minor 977 is a port no real process holds.
    ASSERT_TRUE(tree.addDeviceFile("ttyUSB977", ::geteuid(), ::getegid(), 0666));
    tree.addUdevRecord(977, {"E:ID_MM_DEVICE_IGNORE=1", "G:uaccess"});
    DoctorRoots roots = tree.roots();
    // Only /proc is the real one; sysfs, /dev and udev's database stay in the temporary tree.
    roots.proc = "/proc";

    const std::vector<AdapterFinding> findings = AdapterDoctor(roots, DoctorUser{kUser, {kUser}}).examine();
    ASSERT_FALSE(findings.empty());
    EXPECT_EQ(findings[0].device, "/dev/ttyUSB977");
    EXPECT_EQ(findings[0].severity, Severity::Ok) << findings[0].what;
    EXPECT_FALSE(needsCure(findings));
}

// An adapter plugged in and pulled out over and over while the doctor reads:
// each reading names it, or says it went away or is not there, and nothing
// worse happens (the sanitizers of the test build watch every read).
TEST(AdapterDoctorChurn, AnAdapterComingAndGoingWhileReadIsNeverACrash)
{
    AdapterTree tree;
    ASSERT_TRUE(tree.ok());
    const AdapterTree::Adapter adapter;
    tree.addAdapter(adapter);
    ASSERT_TRUE(tree.addDeviceFile("ttyUSB0", 0, 0, 0666));
    tree.addUdevRecord(0, {"E:ID_MM_DEVICE_IGNORE=1"});
    // The device file and udev record stay while the adapter itself starts out absent; the thread
    // below adds and removes it in turn.
    tree.removeAdapter(adapter);

    std::atomic<bool> done{false};
    std::thread plugging([&] {
        while (!done.load()) {
            tree.addAdapter(adapter);
            tree.removeAdapter(adapter);
        }
    });
    const AdapterDoctor doctor(tree.roots(), DoctorUser{kUser, {kUser}});
    // 300 examinations while the plugging thread runs, each seeing the adapter present, half there
    // or gone.
    for (int i = 0; i < 300; ++i) {
        for (const AdapterFinding& finding : doctor.examine()) {
            ASSERT_FALSE(finding.what.empty());
            // A Problem must always carry a cure, however the tree looked at that moment.
            ASSERT_TRUE(finding.severity != Severity::Problem || !finding.cure.empty()) << finding.what;
        }
    }
    // The thread uses tree, so it is stopped and joined before tree goes out of scope.
    done.store(true);
    plugging.join();
}

TEST(UdevRecordTest, ReadsTagsAndPropertiesAndSkipsTheRest)
{
    // S: and I: lines are skipped, E:=no name and E:NO_VALUE (no name, no '=') are dropped, a
    // value is split at its first '=', G: and Q: both add tags with uaccess kept once, and the
    // bare G and blank line are skipped.
    const UdevRecord record = parseUdevRecord("S:serial/by-id/usb-FTDI\n"
                                              "I:1234\n"
                                              "E:ID_MM_DEVICE_IGNORE=1\n"
                                              "E:=no name\n"
                                              "E:NO_VALUE\n"
                                              "E:ID_MODEL=FT232R=USB\n"
                                              "G:uaccess\n"
                                              "Q:uaccess\n"
                                              "G\n"
                                              "\n"
                                              "Q:seat");
    EXPECT_EQ(record.tags, (std::vector<std::string>{"uaccess", "seat"}));
    EXPECT_TRUE(record.hasTag("uaccess"));
    EXPECT_FALSE(record.hasTag("uacces"));
    EXPECT_EQ(record.property("ID_MM_DEVICE_IGNORE"), "1");
    EXPECT_EQ(record.property("ID_MODEL"), "FT232R=USB");
    // NO_VALUE was not stored (size is 2), so this shows that an absent property reads as "".
    EXPECT_EQ(record.property("NO_VALUE"), "");
    EXPECT_EQ(record.properties.size(), 2U);
}

} // namespace
} // namespace quillon
