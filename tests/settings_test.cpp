#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "app/updater_settings.h"
#include "platform/linux/settings_file_registry.h"
#include "tests/support/memory_registry.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

const std::string kKey = UpdaterSettings::kKeyPath;

// ---- The settings over an in-memory registry ------------------------------

TEST(UpdaterSettings, FirstStartCreatesTheKeyAndWritesBothValuesAtEnd)
{
    MemoryRegistry registry;
    {
        UpdaterSettings settings(registry);
        EXPECT_TRUE(registry.hasKey(kKey));
        EXPECT_EQ(settings.COMPort, 0);
        EXPECT_EQ(settings.useUSBPort, 0);
        EXPECT_EQ(settings.mode(), ConnectionMode::Rs232);
        // The key is held only during the load.
        EXPECT_EQ(registry.openKeyCount(), 0);
        EXPECT_EQ(registry.log(), (std::vector<std::string>{"open " + kKey, "read COMPort", "read useUSBPort", "close"}));
        registry.clearLog();
        settings.COMPort = 1; // what closing with the RS232 button checked leaves
    }
    EXPECT_EQ(registry.log(),
              (std::vector<std::string>{"open " + kKey, "write COMPort=1", "write useUSBPort=0", "close"}));
    EXPECT_EQ(registry.openKeyCount(), 0);
    EXPECT_EQ(registry.dword(kKey, "COMPort"), 1);
    EXPECT_EQ(registry.dword(kKey, "useUSBPort"), 0);
}

struct StoredCase {
    const char* what;
    std::optional<std::int32_t> comPort;    // nullopt: missing
    std::optional<std::int32_t> useUsbPort; // nullopt: missing
    bool comPortOtherType;
    bool useUsbPortOtherType;
    std::int32_t expectedComPort;
    std::int32_t expectedUseUsbPort;
    ConnectionMode expectedMode;
};

void PrintTo(const StoredCase& c, std::ostream* out)
{
    *out << c.what;
}

class UpdaterSettingsStored : public testing::TestWithParam<StoredCase> {};

TEST_P(UpdaterSettingsStored, LoadsWhatIsThereAndWritesBackWhatTheFieldsHold)
{
    const StoredCase& c = GetParam();
    MemoryRegistry registry;
    if (c.comPort) {
        registry.setDword(kKey, "COMPort", *c.comPort);
    }
    if (c.useUsbPort) {
        registry.setDword(kKey, "useUSBPort", *c.useUsbPort);
    }
    if (c.comPortOtherType) {
        registry.setOther(kKey, "COMPort", "7");
    }
    if (c.useUsbPortOtherType) {
        registry.setOther(kKey, "useUSBPort", std::string("\x01\0\0\0", 4));
    }
    {
        UpdaterSettings settings(registry);
        EXPECT_EQ(settings.COMPort, c.expectedComPort);
        EXPECT_EQ(settings.useUSBPort, c.expectedUseUsbPort);
        EXPECT_EQ(settings.mode(), c.expectedMode);
    }
    // Saved as 32-bit numbers, whatever type was stored before.
    EXPECT_EQ(registry.dword(kKey, "COMPort"), c.expectedComPort);
    EXPECT_EQ(registry.dword(kKey, "useUSBPort"), c.expectedUseUsbPort);
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdaterSettingsStored,
                         testing::Values(
                             StoredCase{"Usb", 1, 1, false, false, 1, 1, ConnectionMode::Usb},
                             StoredCase{"AnyNonZeroIsUsb", std::nullopt, 5, false, false, 0, 5, ConnectionMode::Usb},
                             StoredCase{"NegativeIsUsb", std::nullopt, -1, false, false, 0, -1, ConnectionMode::Usb},
                             StoredCase{"ComPortByHand", 7, 0, false, false, 7, 0, ConnectionMode::Rs232},
                             StoredCase{"OnlyComPort", 1, std::nullopt, false, false, 1, 0, ConnectionMode::Rs232},
                             StoredCase{"OtherTypesIgnored", std::nullopt, std::nullopt, true, true, 0, 0,
                                        ConnectionMode::Rs232}),
                         [](const testing::TestParamInfo<StoredCase>& info) { return std::string(info.param.what); });

TEST(UpdaterSettings, ChangedFieldsAreWhatIsSaved)
{
    MemoryRegistry registry;
    registry.setDword(kKey, "COMPort", 7);
    registry.setDword(kKey, "useUSBPort", 5);
    {
        UpdaterSettings settings(registry);
        settings.useUSBPort = 1; // USB still checked at close
    }
    EXPECT_EQ(registry.dword(kKey, "useUSBPort"), 1);
    EXPECT_EQ(registry.dword(kKey, "COMPort"), 7);
}

TEST(UpdaterSettings, RefusedKeyLeavesFieldsAndWritesNothing)
{
    MemoryRegistry registry;
    registry.setRefuseKeys(true);
    {
        UpdaterSettings settings(registry);
        EXPECT_EQ(settings.useUSBPort, 0);
        EXPECT_EQ(settings.COMPort, 0);
        settings.useUSBPort = 1;
        settings.COMPort = 3;
        settings.load(); // a refused reload keeps current values
        EXPECT_EQ(settings.useUSBPort, 1);
        EXPECT_EQ(settings.COMPort, 3);
    }
    EXPECT_FALSE(registry.hasKey(kKey));
    for (const std::string& entry : registry.log()) {
        EXPECT_EQ(entry, "open " + kKey) << "nothing but attempts to open";
    }
}

// ---- The settings file ----------------------------------------------------

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    ASSERT_TRUE(out.good()) << path;
}

class SettingsFile : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "quillon-settings-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        folder_ = root_ / "config" / "Tarvek Instruments";
        file_ = folder_ / "Quillon.conf";
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    void plant(const std::string& text)
    {
        fs::create_directories(folder_);
        writeFile(file_, text);
    }

    // Files in the settings folder other than the settings file itself.
    std::vector<std::string> strayFiles() const
    {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(folder_, ignored)) {
            if (entry.path() != file_) {
                names.push_back(entry.path().filename().string());
            }
        }
        return names;
    }

    fs::path root_;
    fs::path folder_;
    fs::path file_;
};

TEST_F(SettingsFile, KeyPathNamesTheFile)
{
    SettingsFileRegistry registry(folder_.string());
    EXPECT_EQ(registry.filePathFor(kKey), file_.string());
    for (const char* bad : {"", "Software\\", "Software\\..", "Software\\.", "Software\\a/b"}) {
        EXPECT_EQ(registry.filePathFor(bad), "") << bad;
        EXPECT_EQ(registry.createOrOpenKey(bad), nullptr) << bad;
    }
    EXPECT_EQ(SettingsFileRegistry("").createOrOpenKey(kKey), nullptr);
}

TEST_F(SettingsFile, FirstStartCreatesFolderAndWritesBothValuesAtEnd)
{
    SettingsFileRegistry registry(folder_.string());
    {
        UpdaterSettings settings(registry);
        EXPECT_EQ(settings.COMPort, 0);
        EXPECT_EQ(settings.useUSBPort, 0);
        EXPECT_TRUE(fs::is_directory(folder_));
        EXPECT_FALSE(fs::exists(file_)) << "nothing is written by a load";
        settings.COMPort = 1;
    }
    EXPECT_EQ(readFile(file_), "# Quillon firmware updater settings\nCOMPort=dword:1\nuseUSBPort=dword:0\n");
    EXPECT_TRUE(strayFiles().empty());

    {
        UpdaterSettings settings(registry);
        EXPECT_EQ(settings.COMPort, 1);
        EXPECT_EQ(settings.useUSBPort, 0);
        settings.useUSBPort = 5;
    }
    UpdaterSettings again(registry);
    EXPECT_EQ(again.useUSBPort, 5);
    EXPECT_EQ(again.mode(), ConnectionMode::Usb);
}

struct FileCase {
    const char* what;
    std::string text;
    std::int32_t comPort;
    std::int32_t useUsbPort;
};

void PrintTo(const FileCase& c, std::ostream* out)
{
    *out << c.what;
}

class SettingsFileContent : public SettingsFile, public testing::WithParamInterface<FileCase> {};

TEST_P(SettingsFileContent, LoadsTheValidValuesAndIgnoresTheRest)
{
    plant(GetParam().text);
    SettingsFileRegistry registry(folder_.string());
    UpdaterSettings settings(registry);
    // Reload into values that no line sets: an ignored value must leave its
    // field as it was.
    settings.COMPort = 11;
    settings.useUSBPort = 22;
    settings.load();
    EXPECT_EQ(settings.COMPort, GetParam().comPort);
    EXPECT_EQ(settings.useUSBPort, GetParam().useUsbPort);
}

using namespace std::string_literals;
const std::string kGarbage = "\x00\xff\xfe=dword:1\n\x01\x02useUSBPort=dword:3\x00\n\xff\xfe\x80\n"s;

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFileContent,
    testing::Values(FileCase{"Plain", "COMPort=dword:7\nuseUSBPort=dword:1\n", 7, 1},
                    FileCase{"NoFinalLineFeed", "COMPort=dword:7\nuseUSBPort=dword:1", 7, 1},
                    FileCase{"CrLfSpacesCommentsCase", "# by hand\r\n\r\n  COMPort = DWORD: 7 \r\nuseUSBPort=dword:1\r\n", 7,
                             1},
                    FileCase{"LastOfTwoWins", "useUSBPort=dword:1\nuseUSBPort=dword:2\n", 11, 2},
                    FileCase{"FullThirtyTwoBits", "COMPort=dword:-2147483648\nuseUSBPort=dword:4294967295\n",
                             INT32_MIN, -1},
                    FileCase{"OtherType", "COMPort=string:7\nuseUSBPort=binary:01000000\n", 11, 22},
                    FileCase{"BadNumbers", "COMPort=dword:4294967296\nuseUSBPort=dword:1x\nCOMPort=dword:\n", 11, 22},
                    FileCase{"Malformed", "COMPort\nuseUSBPort:dword=1\n=dword:1\nCOMPort=7\nuseUSBPort=d word:1\n", 11,
                             22},
                    FileCase{"EmptyFile", "", 11, 22},
                    FileCase{"Garbage", kGarbage, 11, 22}),
    [](const testing::TestParamInfo<FileCase>& info) { return std::string(info.param.what); });

TEST_F(SettingsFile, SaveKeepsOtherValuesAndReplacesAnotherTypeByANumber)
{
    plant("# mine\nComment=string:hello world\nuseUSBPort=string:abc\nbroken line\nCOMPort=dword:7\n");
    SettingsFileRegistry registry(folder_.string());
    {
        UpdaterSettings settings(registry);
        EXPECT_EQ(settings.COMPort, 7);
        EXPECT_EQ(settings.useUSBPort, 0);
        settings.useUSBPort = 1;
    }
    EXPECT_EQ(readFile(file_),
              "# Quillon firmware updater settings\nComment=string:hello world\nuseUSBPort=dword:1\nCOMPort=dword:7\n");
}

TEST_F(SettingsFile, KeyThatIsOnlyReadLeavesTheFileUntouched)
{
    const std::string text = "COMPort=dword:7\nnot a value\n";
    plant(text);
    SettingsFileRegistry registry(folder_.string());
    {
        auto key = registry.createOrOpenKey(kKey);
        ASSERT_NE(key, nullptr);
        RegistryValueType type{};
        std::int32_t value = 0;
        EXPECT_TRUE(key->readDword("COMPort", type, value));
        EXPECT_EQ(type, RegistryValueType::Dword);
        EXPECT_EQ(value, 7);
        EXPECT_FALSE(key->readDword("useUSBPort", type, value));
        EXPECT_EQ(type, RegistryValueType::None);
        EXPECT_EQ(value, 7);
        EXPECT_FALSE(key->writeDword("bad=name", 1));
        EXPECT_FALSE(key->writeDword("", 1));
    }
    EXPECT_EQ(readFile(file_), text);
}

TEST_F(SettingsFile, UnwritableFolderKeepsDefaultsAndWritesNothing)
{
    // Root ignores permission bits, so the folder is made impossible instead:
    // a regular file where the folder or one of its parents should be.
    const fs::path parent = folder_.parent_path();
    for (const fs::path& blocked : {folder_, parent}) {
        SCOPED_TRACE(blocked.string());
        fs::remove_all(parent);
        fs::create_directories(blocked.parent_path());
        writeFile(blocked, "not a folder");
        SettingsFileRegistry registry(folder_.string());
        {
            UpdaterSettings settings(registry);
            EXPECT_EQ(settings.COMPort, 0);
            EXPECT_EQ(settings.useUSBPort, 0);
            settings.COMPort = 1;
            settings.useUSBPort = 1;
        }
        EXPECT_EQ(readFile(blocked), "not a folder");
        EXPECT_TRUE(fs::is_regular_file(blocked));
    }
}

TEST_F(SettingsFile, SaveStoppedBeforeTheRenameLeavesTheOldFile)
{
    const std::string old = "COMPort=dword:7\nuseUSBPort=dword:1\n";
    plant(old);
    std::string tempSeen;
    std::string oldSeen;
    int renames = 0;
    SettingsFileRegistry registry(folder_.string(), [&](const std::string& from, const std::string& to) {
        ++renames;
        EXPECT_EQ(fs::path(from).parent_path(), folder_) << "same folder, so the rename is atomic";
        EXPECT_EQ(to, file_.string());
        tempSeen = readFile(from);
        oldSeen = readFile(to);
        errno = EIO; // the program dies or the disk fails right here
        return -1;
    });
    {
        UpdaterSettings settings(registry);
        settings.COMPort = 1;
        settings.useUSBPort = 0;
    }
    EXPECT_EQ(renames, 1);
    EXPECT_EQ(tempSeen, "# Quillon firmware updater settings\nCOMPort=dword:1\nuseUSBPort=dword:0\n")
        << "the new text is complete before the rename";
    EXPECT_EQ(oldSeen, old);
    EXPECT_EQ(readFile(file_), old);
    EXPECT_TRUE(strayFiles().empty()) << "the temporary file is removed";
}

TEST_F(SettingsFile, ThrowingRenameStepIsContained)
{
    plant("COMPort=dword:7\n");
    SettingsFileRegistry registry(folder_.string(),
                                  [](const std::string&, const std::string&) -> int { throw std::runtime_error("x"); });
    {
        UpdaterSettings settings(registry);
        settings.COMPort = 1;
    }
    EXPECT_EQ(readFile(file_), "COMPort=dword:7\n");
    EXPECT_TRUE(strayFiles().empty());
}

TEST_F(SettingsFile, HugeFileIsReadOnlyUpToTheCap)
{
    const std::size_t cap = SettingsFileRegistry::kMaxFileBytes;
    std::string text = "COMPort=dword:7\n";
    while (text.size() < cap - 18) {
        text += '#';
        text += std::string(std::min<std::size_t>(60, cap - 18 - text.size() - 1), 'x');
        text += '\n';
    }
    ASSERT_EQ(text.size(), cap - 18);
    // This line is cut by the cap after "useUSBPort=dword:9": the cut part
    // must not be taken for a value.
    text += "useUSBPort=dword:99\n";
    text += std::string(4 * cap, 'y') + "\nuseUSBPort=dword:1\n";
    plant(text);
    SettingsFileRegistry registry(folder_.string());
    {
        UpdaterSettings settings(registry);
        EXPECT_EQ(settings.COMPort, 7);
        EXPECT_EQ(settings.useUSBPort, 0);
    }
    EXPECT_EQ(readFile(file_), "# Quillon firmware updater settings\nCOMPort=dword:7\nuseUSBPort=dword:0\n");
}

TEST_F(SettingsFile, SomethingElseInPlaceOfTheFile)
{
    struct Case {
        const char* what;
        void (*make)(const fs::path& file);
        bool replacedAtSave;
    };
    const Case cases[] = {
        {"folder",
         [](const fs::path& file) {
             fs::create_directories(file / "inside");
             writeFile(file / "inside" / "x", "x");
         },
         false},
        {"empty folder", [](const fs::path& file) { fs::create_directories(file); }, false},
        {"pipe", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, true},
        {"dangling link", [](const fs::path& file) { fs::create_symlink(file.string() + ".nowhere", file); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        c.make(file_);
        SettingsFileRegistry registry(folder_.string());
        {
            UpdaterSettings settings(registry);
            EXPECT_EQ(settings.COMPort, 0);
            EXPECT_EQ(settings.useUSBPort, 0);
            settings.COMPort = 1;
        }
        if (c.replacedAtSave) {
            EXPECT_EQ(readFile(file_), "# Quillon firmware updater settings\nCOMPort=dword:1\nuseUSBPort=dword:0\n");
        } else {
            EXPECT_TRUE(fs::is_directory(file_));
        }
        EXPECT_TRUE(strayFiles().empty());
    }
}

} // namespace
} // namespace quillon
