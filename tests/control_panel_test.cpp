// controlPanel: the program started from the fixed place under Program Files, in every state,
// and the failures. A stand-in program at that place records how it was started.
#include <gtest/gtest.h>

#include <windows.h>
#include <string>
#include <vector>

#include "sim/twhdsim.h"
#include "tests/support/driver_module.h"
#include "tests/support/host_recorder.h"
#include "tests/support/panel_location.h"

namespace {

constexpr char kNotAvailable[] = "ASIO controlPanel() failure: VURUROVE control panel not available";
constexpr char kVersionKey[] = "Software\\Microsoft\\Windows\\CurrentVersion";

// What one started program wrote down: its working directory on the first line of the file, its
// command line on the second.
struct Record {
    std::string directory;
    std::string command_line;
};

// The shell reads the Program Files folder from the registry: a guard that points it elsewhere.
class ProgramFilesDir {
public:
    // Changes a value for the whole machine, so the guard should live no longer than the call
    // under test. The key stays open until the destructor, which needs it to put the old value
    // back.
    explicit ProgramFilesDir(const std::string& folder) {
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, kVersionKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &_key);
        // The size is set inside the call because the function uses it both ways: the room in
        // _value going in, the bytes stored coming out. The destructor writes back exactly that
        // many bytes with the type found here.
        _saved = RegQueryValueExA(_key, "ProgramFilesDir", nullptr, &_type, reinterpret_cast<BYTE*>(_value),
                                  &(_size = sizeof _value)) == ERROR_SUCCESS;
        // The size of a REG_SZ value includes the terminating null, hence the + 1.
        RegSetValueExA(_key, "ProgramFilesDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                       static_cast<DWORD>(folder.size() + 1));
    }
    ~ProgramFilesDir() {
        // Where there was no value before, the one set by the guard is deleted rather than left
        // behind.
        if (_saved)
            RegSetValueExA(_key, "ProgramFilesDir", 0, _type, reinterpret_cast<BYTE*>(_value), _size);
        else
            RegDeleteValueA(_key, "ProgramFilesDir");
        RegCloseKey(_key);
    }

private:
    HKEY _key = nullptr;
    bool _saved = false;
    DWORD _type = REG_SZ;
    DWORD _size = 0;
    char _value[MAX_PATH * 2] = {};
};

class ControlPanel : public ::testing::Test {
protected:
    void SetUp() override {
        TwSimReset();
        TheHost().Reset();
        // The panel is a member, so it is constructed before SetUp runs. What remains here is to
        // stop the test if the place was already taken.
        ASSERT_TRUE(panel.placed()) << "a program is in the way at " << program;
    }

    // Waits until `count` started programs have recorded themselves, and reads their records.
    std::vector<Record> WaitForRecords(size_t count) {
        // The outcome of the wait is not checked. All records present are read afterwards, so a
        // caller that compares the number notices too few programs as well as too many.
        panel.WaitForStarted(static_cast<int>(count), 10000);
        std::vector<Record> records;
        for (const std::string& name : panel.Records()) {
            char text[1024] = {};
            FILE* file = fopen(name.c_str(), "rb");
            if (!file) continue;
            // Reads one byte less than the buffer holds; the last byte stays zero and ends the
            // string.
            fread(text, 1, sizeof text - 1, file);
            fclose(file);
            std::string all(text);
            const size_t split = all.find('\n');
            // The second part drops the final line break. For "ab\ncd\n" the size is 6 and split
            // is 2, so 6 - 2 - 2 = 2 characters are taken from position 3: "cd".
            records.push_back({all.substr(0, split), all.substr(split + 1, all.size() - split - 2)});
        }
        return records;
    }
    // `count` programs were started, each as described.
    void ExpectStarted(size_t count) {
        const std::vector<Record> records = WaitForRecords(count);
        EXPECT_EQ(records.size(), count);
        for (const Record& record : records) {
            EXPECT_EQ(record.directory, folder);
            EXPECT_EQ(record.command_line, program) << "the bare path, without quotes or arguments";
        }
    }

    PlacedPanel panel;
    const std::string folder = PanelFolder();
    const std::string program = PanelProgram();
};

TEST_F(ControlPanel, StartsTheProgramInEveryState) {
    DriverPtr driver = CreateDriver();
    ASSERT_TRUE(driver);
    // Success leaves the latest failure's message in place.
    long inputs, outputs;
    // Fails on purpose, because the driver is not initialised yet, to leave a message that the
    // successful controlPanel call must not clear or replace.
    ASSERT_EQ(driver->getChannels(&inputs, &outputs), ASE_NotPresent);
    const std::string before_init = ErrorMessage(driver.get());

    EXPECT_EQ(driver->controlPanel(), ASE_OK) << "Loaded";
    EXPECT_EQ(ErrorMessage(driver.get()), before_init);
    ASSERT_EQ(driver->init(nullptr), ASIOTrue);
    EXPECT_EQ(driver->controlPanel(), ASE_OK) << "Initialized";

    ASIOBufferInfo buffers[2] = {{ASIOTrue, 0, {}}, {ASIOFalse, 0, {}}};
    ASIOCallbacks callbacks = TheHost().Callbacks(true);
    long minimum, maximum, preferred, granularity;
    ASSERT_EQ(driver->getBufferSize(&minimum, &maximum, &preferred, &granularity), ASE_OK);
    ASSERT_EQ(driver->createBuffers(buffers, 2, preferred, &callbacks), ASE_OK);
    EXPECT_EQ(driver->controlPanel(), ASE_OK) << "Prepared";
    ASSERT_EQ(driver->start(), ASE_OK);
    EXPECT_EQ(driver->controlPanel(), ASE_OK) << "Running";
    // Starting the program must not hold up or end the stream that is running.
    EXPECT_TRUE(TheHost().WaitForSwitches(2, 10000)) << "the stream runs on";
    EXPECT_EQ(driver->stop(), ASE_OK);
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);

    // One program for each of the four states, checked at the end so that they may start at their
    // own pace.
    ExpectStarted(4);
}

TEST_F(ControlPanel, TwoCallsInARowStartTwoPrograms) {
    DriverPtr driver = CreateDriver();
    ASSERT_TRUE(driver);
    EXPECT_EQ(driver->controlPanel(), ASE_OK);
    // The second call does not look for a program already running; it starts another.
    EXPECT_EQ(driver->controlPanel(), ASE_OK);
    ExpectStarted(2);
}

TEST_F(ControlPanel, MissingProgramIsReported) {
    // The folder is still there and only the program is missing, so the lookup succeeds and the
    // start is what fails.
    ASSERT_TRUE(DeleteFileA(program.c_str()));
    DriverPtr driver = CreateDriver();
    ASSERT_TRUE(driver);
    EXPECT_EQ(driver->controlPanel(), ASE_NotPresent);
    EXPECT_EQ(ErrorMessage(driver.get()), kNotAvailable);
}

TEST_F(ControlPanel, FailedFolderLookupKeepsThePreviousMessage) {
    DriverPtr driver = CreateDriver();
    ASSERT_TRUE(driver);
    long inputs, outputs;
    ASSERT_EQ(driver->getChannels(&inputs, &outputs), ASE_NotPresent);
    const std::string previous = ErrorMessage(driver.get());
    {
        // Here the folder lookup itself fails. The result is the same as for a missing program,
        // but no message is set, so the one from getChannels has to survive.
        ProgramFilesDir missing("C:\\no such folder\\anywhere");
        EXPECT_EQ(driver->controlPanel(), ASE_NotPresent);
    }
    EXPECT_EQ(ErrorMessage(driver.get()), previous);
    // The guard's block has ended, so the real folder must be reported again.
    EXPECT_EQ(PanelFolder(), folder) << "the folder is back";
    EXPECT_TRUE(WaitForRecords(0).empty());
}

TEST_F(ControlPanel, PathTooLongIsRefusedNotCut) {
    // A Program Files folder of 255 characters: the program's path would be 294 long.
    std::string deep = "C:";
    std::vector<std::string> made;
    while (deep.size() < 255) {
        // Each round adds a backslash and up to 60 letters; the 254 leaves room for the backslash.
        // The length goes 2, 63, 124, 185, 246, and the last round adds 1 + 8 to reach 255.
        deep += "\\" + std::string(std::min<size_t>(60, 254 - deep.size()), 'p');
        // A folder that already exists is accepted, so remains of an interrupted run do not block
        // the test.
        ASSERT_TRUE(CreateDirectoryA(deep.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) << deep;
        // Inserted at the front, so the deepest folder comes first: the clean-up below can remove
        // just empty folders and has to work from the inside out.
        made.insert(made.begin(), deep);
    }
    ASSERT_EQ(deep.size(), 255u);
    DriverPtr driver = CreateDriver();
    ASSERT_TRUE(driver);
    {
        ProgramFilesDir long_folder(deep);
        // Without this check a redirection that had no effect could go unnoticed, and the refusal
        // below would say nothing about long paths.
        ASSERT_EQ(ProgramFiles(), deep) << "the shell reports the long folder";
        EXPECT_EQ(driver->controlPanel(), ASE_NotPresent);
    }
    // Unlike a failed folder lookup, a path that is too long does set the message.
    EXPECT_EQ(ErrorMessage(driver.get()), kNotAvailable);
    for (const std::string& folder_made : made) RemoveDirectoryA(folder_made.c_str());
}

}  // namespace
