/*
 * Tests how UpdaterSettings loads its two stored values and derives the connection mode from them,
 * and how SettingsFileStore reads and rewrites a line-based settings file. Each file test gets a
 * fresh temporary root from the fixture, and store() builds a new store whose warnings are
 * collected in warnings_, so every load or save behaves like a new start. An optional
 * beforeReplace hook runs after the new text is written to a temporary file and before the rename.
 * Tests use it to watch, interrupt or race the replace. Results are checked byte for byte, along
 * with inode, mode and owner, and no stray file may be left in the folder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "app/updater_settings.h"
#include "platform/linux/settings_file_store.h"
#include "tests/support/memory_settings.h"

namespace quillon {

// So that a failed comparison shows both values.
void PrintTo(const StoredSettings& s, std::ostream* out)
{
    // An absent value prints as "-", so a failure report tells a missing value apart from a stored
    // zero.
    const auto value = [](const std::optional<std::int32_t>& v) { return v ? std::to_string(*v) : "-"; };
    *out << "{COMPort " << value(s.comPort) << ", useUSBPort " << value(s.useUsbPort) << "}";
}

namespace {

namespace fs = std::filesystem;

// ---- The values the updater holds -----------------------------------------

struct StoredCase {
    // what names the case and becomes its test name; the three fields after stored are what
    // UpdaterSettings is expected to show after loading it.
    const char* what;
    StoredSettings stored;
    std::int32_t comPort;
    std::int32_t useUsbPort;
    ConnectionMode mode;
};

// Printing only the name keeps the parameter short in gtest's output.
void PrintTo(const StoredCase& c, std::ostream* out)
{
    *out << c.what;
}

class UpdaterSettingsStored : public testing::TestWithParam<StoredCase> {};

TEST_P(UpdaterSettingsStored, LoadsWhatIsStoredAndSavesBothValuesOnlyWhenAsked)
{
    const StoredCase& c = GetParam();
    MemorySettings store;
    store.values = c.stored;
    UpdaterSettings settings(store);
    EXPECT_EQ(settings.COMPort, c.comPort);
    EXPECT_EQ(settings.useUSBPort, c.useUsbPort);
    // Across the cases, a missing value loads as 0, and any non-zero useUSBPort, negative
    // included, means Usb mode; zero or missing means Rs232.
    EXPECT_EQ(settings.mode(), c.mode);

    settings.COMPort = 1; // what a command in RS232 mode leaves
    EXPECT_EQ(store.saves, 0) << "nothing reaches the store before the save";
    settings.saveTo(store);
    EXPECT_EQ(store.saves, 1);
    // Both values are written, including defaults that were never stored: OnlyComPort stored {1,
    // none} and now holds {1, 0}.
    EXPECT_EQ(store.values, (StoredSettings{1, c.useUsbPort}));
}

// The lambda turns each case's what into its test name, so those names must be unique and usable
// as identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, UpdaterSettingsStored,
                         testing::Values(StoredCase{"FirstStart", {}, 0, 0, ConnectionMode::Rs232},
                                         StoredCase{"Usb", {1, 1}, 1, 1, ConnectionMode::Usb},
                                         StoredCase{"AnyNonZeroIsUsb", {std::nullopt, 5}, 0, 5, ConnectionMode::Usb},
                                         StoredCase{"NegativeIsUsb", {std::nullopt, -1}, 0, -1, ConnectionMode::Usb},
                                         StoredCase{"ComPortByHand", {7, 0}, 7, 0, ConnectionMode::Rs232},
                                         StoredCase{"OnlyComPort", {1, std::nullopt}, 1, 0, ConnectionMode::Rs232}),
                         [](const testing::TestParamInfo<StoredCase>& info) { return std::string(info.param.what); });

// ---- The settings file ----------------------------------------------------

std::string readFile(const fs::path& path)
{
    // Binary mode keeps carriage returns, so CRLF files compare exactly.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // An ASSERT in a void helper returns only from the helper, and the calling test goes on.
    ASSERT_TRUE(out.good()) << path;
}

// Permission bits in octal, as ls and chmod show them.
std::string octal(mode_t mode)
{
    // Masking with 07777 drops the file-type bits and keeps the permission, setuid, setgid and
    // sticky bits. A regular file's 0100644 prints as "0644", four digits plus the terminator
    // within 8 chars.
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string modeOf(const fs::path& path)
{
    // lstat reports on a link itself rather than on what it points at.
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return octal(info.st_mode);
}

// Runs work on a thread of its own that is held to the permission bits of
// files even when the tests run as root: root's override of them is dropped
// for that thread only (capabilities belong to threads, not processes).
template <typename Work>
void withoutPermissionOverride(Work work)
{
    // work is captured by reference; the join below keeps it alive for the thread's whole run.
    std::thread thread([&work] {
        // Version 3 of the capability interface uses two 32-bit data words, hence the array of
        // two.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        // When capget fails, the work runs with the thread's rights unchanged.
        if (::syscall(SYS_capget, &header, data) == 0) {
            for (const unsigned cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
                // cap / 32 picks the data word and cap % 32 the bit in it; both capabilities here
                // sit in word 0.
                data[cap / 32].effective &= ~(1U << (cap % 32));
            }
            ::syscall(SYS_capset, &header, data);
        }
        work();
    });
    thread.join();
}

// The first line that a new or empty file is expected to get.
const std::string kHeaderLine = "# Quillon firmware updater settings\n";

class SettingsFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX in place, so pattern ends up holding the created folder's
        // path.
        std::string pattern = (fs::temp_directory_path() / "quillon-settings-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // Only root_ exists after SetUp; the folder is made by plant or by the store's first save.
        folder_ = root_ / "config" / "Tarvek Instruments";
        file_ = folder_ / "Quillon.conf";
    }
    void TearDown() override
    {
        std::error_code ignored;
        // The error_code overload keeps teardown from throwing if something cannot be removed.
        fs::remove_all(root_, ignored);
    }

    void plant(const std::string& text)
    {
        fs::create_directories(folder_);
        writeFile(file_, text);
    }

    // A new store on each call, so nothing cached by one load or save reaches the next.
    SettingsFileStore store(SettingsFileStore::BeforeReplace beforeReplace = {})
    {
        return SettingsFileStore(folder_.string(), std::move(beforeReplace),
                                 [this](const std::string& warning) { warnings_.push_back(warning); });
    }

    // Saves both values, as closing the window does.
    void save(std::int32_t comPort, std::int32_t useUsbPort) { store().save({comPort, useUsbPort}); }
    // The values as the next start reads them.
    StoredSettings load() { return store().load(); }

    // The one warning of a refused save, which names the file and the reason.
    void expectOneWarning(const std::string& reason)
    {
        // Taking the warnings out leaves warnings_ empty for the checks that follow.
        const std::vector<std::string> warnings = std::exchange(warnings_, {});
        ASSERT_EQ(warnings.size(), 1U) << testing::PrintToString(warnings);
        EXPECT_NE(warnings[0].find(file_.string()), std::string::npos) << warnings[0];
        EXPECT_NE(warnings[0].find(reason), std::string::npos) << warnings[0];
    }

    // Files in a folder other than the settings file itself.
    std::vector<std::string> strayFiles(const fs::path& folder) const
    {
        std::vector<std::string> names;
        std::error_code ignored;
        // With the error_code form, a folder that does not exist yields no entries instead of
        // throwing.
        for (const auto& entry : fs::directory_iterator(folder, ignored)) {
            // Anything but the settings file counts, such as a temporary file left behind by a
            // save.
            if (entry.path() != file_) {
                names.push_back(entry.path().filename().string());
            }
        }
        return names;
    }
    std::vector<std::string> strayFiles() const { return strayFiles(folder_); }

    fs::path root_;
    fs::path folder_;
    fs::path file_;
    std::vector<std::string> warnings_;
};

TEST_F(SettingsFileTest, FirstSaveMakesTheFolderAndTheFile)
{
    EXPECT_EQ(store().path(), file_.string());
    // Nothing on disk loads as two absent values.
    EXPECT_EQ(load(), StoredSettings{});
    store().save({});
    // folder_'s parent is root_/config, so nothing under root_ was made.
    EXPECT_FALSE(fs::exists(folder_.parent_path())) << "a load, or a save of nothing, makes nothing";

    save(1, 0);
    EXPECT_EQ(readFile(file_), kHeaderLine + "COMPort=dword:1\nuseUSBPort=dword:0\n");
    EXPECT_TRUE(strayFiles().empty());
    EXPECT_EQ(load(), (StoredSettings{1, 0}));

    // An absent comPort leaves the line already in the file alone; only useUSBPort is rewritten.
    store().save({std::nullopt, 5});
    EXPECT_EQ(readFile(file_), kHeaderLine + "COMPort=dword:1\nuseUSBPort=dword:5\n");
    EXPECT_EQ(UpdaterSettings(store()).mode(), ConnectionMode::Usb);
    EXPECT_TRUE(warnings_.empty());
}

TEST(SettingsFileStore, WithoutAFolderKeepsNothing)
{
    // An empty folder gives an empty path, and any warning from it fails the test.
    SettingsFileStore nowhere("", {}, [](const std::string& warning) { ADD_FAILURE() << warning; });
    EXPECT_EQ(nowhere.path(), "");
    EXPECT_EQ(nowhere.load(), StoredSettings{});
    nowhere.save({1, 1});
    // Checks both the working directory and the filesystem root for a file made from the empty
    // folder.
    EXPECT_FALSE(fs::exists("Quillon.conf"));
    EXPECT_FALSE(fs::exists("/Quillon.conf"));
}

struct FileCase {
    const char* what;
    std::string text;
    StoredSettings values;
};

void PrintTo(const FileCase& c, std::ostream* out)
{
    *out << c.what;
}

class SettingsFileContent : public SettingsFileTest, public testing::WithParamInterface<FileCase> {};

TEST_P(SettingsFileContent, LoadsTheValidValuesIgnoresTheRestAndChangesNothing)
{
    plant(GetParam().text);
    EXPECT_EQ(load(), GetParam().values);
    EXPECT_EQ(readFile(file_), GetParam().text);
    EXPECT_TRUE(strayFiles().empty());
}

using namespace std::string_literals;
// The s suffix keeps the embedded zero bytes; a plain literal would end at the first \x00.
const std::string kGarbage = "\x00\xff\xfe=dword:1\n\x01\x02useUSBPort=dword:3\x00\n\xff\xfe\x80\n"s;
constexpr std::optional<std::int32_t> kNone = std::nullopt;

// Per these cases, names are case-sensitive, while spaces and the case of "dword" are not. CR
// before LF is dropped, and the last valid line for a name wins. A later line of another type
// clears the name. Numbers cover 32 bits either way, so 4294967295 loads as -1, while 4294967296,
// "1x" and an empty number are ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFileContent,
    testing::Values(
        FileCase{"Plain", "COMPort=dword:7\nuseUSBPort=dword:1\n", {7, 1}},
        FileCase{"NoFinalLineFeed", "COMPort=dword:7\nuseUSBPort=dword:1", {7, 1}},
        FileCase{"CrLfSpacesCommentsCase", "# by hand\r\n\r\n  COMPort = DWORD: 7 \r\nuseUSBPort=dword:1\r\n", {7, 1}},
        FileCase{"LastOfTwoWins", "useUSBPort=dword:1\nuseUSBPort=dword:2\n", {kNone, 2}},
        FileCase{"FullThirtyTwoBits", "COMPort=dword:-2147483648\nuseUSBPort=dword:4294967295\n", {INT32_MIN, -1}},
        FileCase{"OtherType", "COMPort=string:7\nuseUSBPort=binary:01000000\n", {kNone, kNone}},
        FileCase{"OtherTypeAfterANumber", "COMPort=dword:3\nCOMPort=string:7\n", {kNone, kNone}},
        FileCase{"NamesAreCaseSensitive", "comport=dword:3\nUSEUSBPORT=dword:1\n", {kNone, kNone}},
        FileCase{"BadNumbers", "COMPort=dword:4294967296\nuseUSBPort=dword:1x\nCOMPort=dword:\n", {kNone, kNone}},
        FileCase{
            "Malformed", "COMPort\nuseUSBPort:dword=1\n=dword:1\nCOMPort=7\nuseUSBPort=d word:1\n", {kNone, kNone}},
        FileCase{"EmptyFile", "", {kNone, kNone}}, FileCase{"Garbage", kGarbage, {kNone, kNone}}),
    [](const testing::TestParamInfo<FileCase>& info) { return std::string(info.param.what); });

// found is the text planted before the save; saved is the whole file expected after it.
struct SaveCase {
    const char* what;
    std::string found;
    std::int32_t comPort;
    std::int32_t useUsbPort;
    std::string saved;
};

void PrintTo(const SaveCase& c, std::ostream* out)
{
    *out << c.what;
}

class SettingsFileSave : public SettingsFileTest, public testing::WithParamInterface<SaveCase> {};

TEST_P(SettingsFileSave, ChangesTheLinesOfChangedValuesAndNothingElse)
{
    plant(GetParam().found);
    save(GetParam().comPort, GetParam().useUsbPort);
    EXPECT_EQ(readFile(file_), GetParam().saved);
    EXPECT_EQ(load(), (StoredSettings{GetParam().comPort, GetParam().useUsbPort}));
    EXPECT_TRUE(warnings_.empty());
    EXPECT_TRUE(strayFiles().empty());
}

// COMPort loads as 7 from the spaced line, since the "dword:x" line after it is ignored. Saving 7
// and 1 therefore changes only the string-typed useUSBPort line, and the missing final line feed
// stays missing.
const std::string kHandWritten = "# mine\r\nComment=string:hello world\nuseUSBPort=string:abc\nbroken line\n\n"
                                 "  COMPort = dword: 7 \r\nCOMPort=dword:x\n\x01garbage=dword:1\nLast=dword:3";

// A changed line is rewritten in plain form but keeps its CRLF. Of two valid COMPort lines only
// the last is changed. Missing values are appended after a line feed is added to an unterminated
// last line.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFileSave,
    testing::Values(
        SaveCase{"UnknownLinesStayAsTheyAre", kHandWritten, 7, 1,
                 "# mine\r\nComment=string:hello world\nuseUSBPort=dword:1\nbroken line\n\n"
                 "  COMPort = dword: 7 \r\nCOMPort=dword:x\n\x01garbage=dword:1\nLast=dword:3"},
        SaveCase{"ChangedLineKeepsItsLineEnd", "# by hand\r\n  COMPort = dword: 7 \r\nuseUSBPort=dword:0\r\n", 2, 0,
                 "# by hand\r\nCOMPort=dword:2\r\nuseUSBPort=dword:0\r\n"},
        SaveCase{"LastValidLineIsTheOneChanged",
                 "COMPort=dword:1\nCOMPort=dword:2\nCOMPort=dword:x\nuseUSBPort=dword:0\n", 5, 0,
                 "COMPort=dword:1\nCOMPort=dword:5\nCOMPort=dword:x\nuseUSBPort=dword:0\n"},
        SaveCase{"MissingValuesAddedAtTheEnd", "# mine\nComment=string:x", 1, 0,
                 "# mine\nComment=string:x\nCOMPort=dword:1\nuseUSBPort=dword:0\n"},
        SaveCase{"EmptyFileGetsTheHeader", "", 1, 0, kHeaderLine + "COMPort=dword:1\nuseUSBPort=dword:0\n"}),
    [](const testing::TestParamInfo<SaveCase>& info) { return std::string(info.param.what); });

TEST_F(SettingsFileTest, SaveThatChangesNoValueWritesNothing)
{
    const std::string text = "# mine\nCOMPort=dword:7\nuseUSBPort = dword:1\nbroken line\n";
    plant(text);
    struct stat before {};
    ASSERT_EQ(::stat(file_.c_str(), &before), 0);
    save(7, 1);
    struct stat after {};
    ASSERT_EQ(::stat(file_.c_str(), &after), 0);
    // A replace by rename would give the file a new inode.
    EXPECT_EQ(after.st_ino, before.st_ino) << "not replaced";
    EXPECT_EQ(readFile(file_), text);
    EXPECT_TRUE(warnings_.empty());
}

TEST_F(SettingsFileTest, SaveGoesThroughLinksToTheFileTheyPointAt)
{
    struct Case {
        const char* what;
        std::string link;    // what Quillon.conf points at
        fs::path hop;        // a second link on the way, or empty
        std::string hopLink; // what the second link points at
        bool targetExists;
    };
    const fs::path elsewhere = root_ / "dotfiles";
    const fs::path target = elsewhere / "quillon.conf";
    // The relative link resolves from folder_: two levels up is root_, then dotfiles. The second
    // link's target is relative to root_, where that link lives.
    const Case cases[] = {
        {"absolute", target.string(), {}, {}, true},
        {"relative", "../../dotfiles/quillon.conf", {}, {}, true},
        {"two links", (root_ / "hop.conf").string(), root_ / "hop.conf", "dotfiles/quillon.conf", true},
        {"to a file not made yet", target.string(), {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root_ / "config");
        fs::remove_all(elsewhere);
        fs::remove(root_ / "hop.conf");
        fs::create_directories(folder_);
        fs::create_directories(elsewhere);
        fs::create_symlink(c.link, file_);
        if (!c.hop.empty()) {
            fs::create_symlink(c.hopLink, c.hop);
        }
        if (c.targetExists) {
            writeFile(target, "# mine\nCOMPort=dword:7\n");
        }

        EXPECT_EQ(load().comPort, c.targetExists ? std::optional<std::int32_t>(7) : std::nullopt);
        std::string replacing;
        std::string replaced;
        // Returning 0 lets the rename go ahead while the hook records which paths were used.
        store([&](const std::string& temporary, const std::string& file) {
            replacing = temporary;
            replaced = file;
            return 0;
        }).save({1, 1});
        ASSERT_TRUE(fs::is_symlink(file_));
        EXPECT_EQ(fs::read_symlink(file_).string(), c.link) << "the link is left as it was";
        if (!c.hop.empty()) {
            EXPECT_EQ(fs::read_symlink(c.hop).string(), c.hopLink);
        }
        // A target that did not exist yet is made as a new file and gets the header.
        EXPECT_EQ(readFile(target), (c.targetExists ? "# mine\nCOMPort=dword:1\n" : kHeaderLine + "COMPort=dword:1\n") +
                                        "useUSBPort=dword:1\n");
        ASSERT_TRUE(fs::exists(replaced));
        EXPECT_TRUE(fs::equivalent(replaced, target));
        EXPECT_TRUE(fs::equivalent(fs::path(replacing).parent_path(), elsewhere))
            << "the new file is made next to the one it replaces, so the rename is atomic";
        EXPECT_TRUE(strayFiles().empty());
        EXPECT_EQ(strayFiles(elsewhere), std::vector<std::string>{"quillon.conf"});
        EXPECT_EQ(load(), (StoredSettings{1, 1}));
        EXPECT_TRUE(warnings_.empty());
    }
}

TEST_F(SettingsFileTest, SaveKeepsTheModeOfTheFileAndANewFileIsReadableByAll)
{
    // Includes 0604, where the group has less than others, to show the bits are copied rather than
    // rebuilt.
    for (const mode_t mode : {0600, 0640, 0644, 0660, 0664, 0604}) {
        SCOPED_TRACE(mode);
        plant("COMPort=dword:7\n");
        fs::permissions(file_, static_cast<fs::perms>(mode));
        save(1, 1);
        EXPECT_EQ(readFile(file_), "COMPort=dword:1\nuseUSBPort=dword:1\n");
        EXPECT_EQ(modeOf(file_), octal(mode));
    }
    // A new file holds nothing secret: 0644, less what the umask takes away.
    for (const mode_t mask : {022, 077, 002}) {
        SCOPED_TRACE(mask);
        fs::remove(file_);
        // The umask is process-wide, so it is restored right after the save.
        const mode_t old = ::umask(mask);
        save(1, 1);
        ::umask(old);
        // For mask 077, 0644 & ~077 is 0600; for 002 the result stays 0644.
        EXPECT_EQ(modeOf(file_), octal(0644 & ~mask));
    }
}

TEST_F(SettingsFileTest, SaveByRootLeavesTheFileToItsOwner)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can save over a file that another user owns";
    }
    plant("COMPort=dword:7\n");
    // Gives the file an owner other than root before root saves over it.
    ASSERT_EQ(::chown(file_.c_str(), 65534, 65534), 0);
    save(1, 1);
    struct stat info {};
    ASSERT_EQ(::stat(file_.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534U);
    EXPECT_EQ(info.st_gid, 65534U);
    EXPECT_EQ(readFile(file_), "COMPort=dword:1\nuseUSBPort=dword:1\n");
}

TEST_F(SettingsFileTest, FileThatCouldNotBeReadIsNeverReplaced)
{
    struct Case {
        const char* what;
        void (*make)(const fs::path& file);
    };
    const Case cases[] = {
        {"no read permission",
         [](const fs::path& file) {
             writeFile(file, "COMPort=dword:7\nuseUSBPort=dword:1\n");
             // The owner keeps write permission but loses read, so only reading fails.
             fs::permissions(file, fs::perms::owner_write);
         }},
        {"folder",
         [](const fs::path& file) {
             // A non-empty folder where the file should be cannot simply be replaced.
             fs::create_directories(file / "inside");
             writeFile(file / "inside" / "x", "x");
         }},
        {"pipe", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"link to a device", [](const fs::path& file) { fs::create_symlink("/dev/null", file); }},
        {"loop of links", [](const fs::path& file) { fs::create_symlink(file.filename(), file); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        c.make(file_);
        struct stat before {};
        // lstat, so for the link cases the link itself is what must stay untouched.
        ASSERT_EQ(::lstat(file_.c_str(), &before), 0);
        const std::string content = S_ISREG(before.st_mode) ? readFile(file_) : "";

        bool couldRead = true;
        StoredSettings loaded{1, 1};
        withoutPermissionOverride([&] {
            // O_NONBLOCK keeps the open of the pipe from waiting for a writer.
            const int fd = ::open(file_.c_str(), O_RDONLY | O_NONBLOCK);
            struct stat info {};
            // Only an open that succeeds on a regular file counts as readable; the loop of links
            // fails to open.
            couldRead = fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
            if (fd >= 0) {
                ::close(fd);
            }
            // Load and save run on the same thread as the probe, so the store also works without
            // root's override.
            loaded = load();
            save(1, 1);
        });
        EXPECT_FALSE(couldRead) << "the fixture must make the file unreadable";
        EXPECT_EQ(loaded, StoredSettings{});
        expectOneWarning("could not be read");

        struct stat after {};
        ASSERT_EQ(::lstat(file_.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "not replaced";
        EXPECT_EQ(after.st_mode, before.st_mode);
        if (S_ISREG(before.st_mode)) {
            EXPECT_EQ(readFile(file_), content);
        }
        EXPECT_TRUE(strayFiles().empty());
    }
}

// Lines of another program's values that fill the file up to size bytes.
std::string filler(std::size_t size)
{
    // Each line is a Note name with a string value of up to 60 x's. For size 20: "Note0=string:"
    // is 13 bytes, room is 19, so 6 x's and a line feed make exactly 20.
    std::string text;
    for (int n = 0; text.size() < size; ++n) {
        const std::string name = "Note" + std::to_string(n) + "=string:";
        // text.size() is below size inside the loop, so room never goes below zero.
        const std::size_t room = size - text.size() - 1; // before the line feed
        // When no name fits, the rest is padded with '#', a comment line; room 0 adds a bare line
        // feed.
        if (room <= name.size()) {
            text += std::string(room, '#') + '\n';
            break;
        }
        text += name + std::string(std::min<std::size_t>(60, room - name.size()), 'x') + '\n';
    }
    return text;
}

TEST_F(SettingsFileTest, SaveNeverLeavesAValuePastTheReadLimit)
{
    const std::size_t cap = SettingsFileStore::kMaxFileBytes;

    // Near the limit, with room for no new line: the values cannot be added
    // where the next start would read them.
    const std::string full = filler(cap - 10);
    ASSERT_EQ(full.size(), cap - 10);
    plant(full);
    save(1, 1);
    // The refusal names the 64 KiB read limit.
    expectOneWarning("larger than the 64 KiB");
    EXPECT_EQ(readFile(file_), full);

    // At the limit, with the values in it: changed in place.
    const std::string values = "COMPort=dword:7\nuseUSBPort=dword:0\n";
    // The new values have as many digits as the old (7 to 8, 0 to 1), so the file stays exactly at
    // the limit.
    const std::string atLimit = values + filler(cap - values.size());
    ASSERT_EQ(atLimit.size(), cap);
    plant(atLimit);
    save(8, 1);
    EXPECT_TRUE(warnings_.empty());
    EXPECT_EQ(readFile(file_), "COMPort=dword:8\nuseUSBPort=dword:1\n" + atLimit.substr(values.size()));
    EXPECT_EQ(load(), (StoredSettings{8, 1}));
}

TEST_F(SettingsFileTest, FileLargerThanTheReadLimitIsReadInPartAndNeverReplaced)
{
    const std::size_t cap = SettingsFileStore::kMaxFileBytes;
    // "COMPort=dword:7\n" is 16 bytes, so the text is cap - 18 long, and the 18 bytes of
    // "useUSBPort=dword:9" end exactly at the limit.
    std::string text = "COMPort=dword:7\n" + filler(cap - 18 - 16);
    ASSERT_EQ(text.size(), cap - 18);
    // This line is cut by the limit after "useUSBPort=dword:9": the cut part
    // must not be taken for a value.
    text += "useUSBPort=dword:99\n";
    // A valid useUSBPort line past the limit must not be read either.
    text += std::string(4 * cap, 'y') + "\nuseUSBPort=dword:1\n";
    plant(text);
    EXPECT_EQ(load(), (StoredSettings{7, std::nullopt}));
    save(1, 1);
    expectOneWarning("larger than the 64 KiB");
    EXPECT_EQ(readFile(file_), text);
    EXPECT_TRUE(strayFiles().empty());
}

TEST_F(SettingsFileTest, WriteProtectedFileIsNotReplaced)
{
    const std::string text = "COMPort=dword:7\n";
    plant(text);
    // This test keeps root's override, so the save is expected to refuse on the mode bits even
    // when run as root.
    fs::permissions(file_, static_cast<fs::perms>(0444));
    save(1, 1);
    expectOneWarning("write-protected");
    EXPECT_EQ(readFile(file_), text);
    EXPECT_EQ(modeOf(file_), "0444");
    EXPECT_TRUE(strayFiles().empty());
}

// The hook changes the file between the store's read and its rename, as another program might.
TEST_F(SettingsFileTest, FileChangedByAnotherProgramMeanwhileIsNotReplaced)
{
    plant("COMPort=dword:7\n");
    const std::string theirs = "COMPort=dword:3\nuseUSBPort=dword:1\n";
    store([&](const std::string&, const std::string&) {
        writeFile(file_, theirs);
        return 0;
    }).save({1, 1});
    expectOneWarning("changed");
    EXPECT_EQ(readFile(file_), theirs);
    EXPECT_TRUE(strayFiles().empty());
}

TEST_F(SettingsFileTest, FolderThatCannotBeMadeKeepsNothingAndSaysSo)
{
    // Root ignores permission bits, so the folder is made impossible instead:
    // a regular file where the folder or one of its parents should be.
    const fs::path parent = folder_.parent_path();
    // First a regular file takes the folder's own place, then its parent's.
    for (const fs::path& blocked : {folder_, parent}) {
        SCOPED_TRACE(blocked.string());
        fs::remove_all(parent);
        fs::create_directories(blocked.parent_path());
        writeFile(blocked, "not a folder");
        EXPECT_EQ(load(), StoredSettings{});
        save(1, 1);
        expectOneWarning("folder could not be made");
        EXPECT_EQ(readFile(blocked), "not a folder");
        EXPECT_TRUE(fs::is_regular_file(blocked));
    }
}

TEST_F(SettingsFileTest, SaveStoppedBeforeTheRenameLeavesTheOldFile)
{
    const std::string old = "COMPort=dword:7\nuseUSBPort=dword:1\n";
    plant(old);
    std::string tempSeen;
    std::string oldSeen;
    int calls = 0;
    store([&](const std::string& temporary, const std::string& file) {
        ++calls;
        // Comparing paths checks that the temporary file sits in the settings folder itself.
        EXPECT_EQ(fs::path(temporary).parent_path(), folder_) << "same folder, so the rename is atomic";
        EXPECT_EQ(file, file_.string());
        tempSeen = readFile(temporary);
        oldSeen = readFile(file);
        errno = EIO; // the program dies or the disk fails right here
        return -1;
    }).save({1, 0});
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(tempSeen, "COMPort=dword:1\nuseUSBPort=dword:0\n") << "the new text is complete before the rename";
    EXPECT_EQ(oldSeen, old);
    EXPECT_EQ(readFile(file_), old);
    EXPECT_TRUE(strayFiles().empty()) << "the temporary file is removed";
    expectOneWarning("could not be replaced");
}

TEST_F(SettingsFileTest, ThrowingStepIsContained)
{
    plant("COMPort=dword:7\n");
    // A throw from the hook must not escape save, and the temporary file must not be left behind.
    store([](const std::string&, const std::string&) -> int { throw std::runtime_error("x"); }).save({1, 1});
    EXPECT_EQ(readFile(file_), "COMPort=dword:7\n");
    EXPECT_TRUE(strayFiles().empty());
}

} // namespace
} // namespace quillon
