// The control panel Vexmoor.EXE, driven from outside as a user would: its dialog against the
// prefix's registry, the driver that reads what it saves, and the windows that hear of it.
#include <gtest/gtest.h>

#include <windows.h>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/buffer_sizes.h"
#include "engine/kernel_channel.h"
#include "engine/settings.h"
#include "panel/buffer_choice.h"
#include "panel/panel_dialog.h"
#include "panel/resource.h"
#include "sim/twhdsim.h"
#include "tests/support/broadcast_listener.h"
#include "tests/support/driver_module.h"
#include "tests/support/read_only_key.h"
#include "tests/support/settings_values.h"
#include "tests/support/started_program.h"
#include "tests/support/wait_until.h"
#include "version.h"

namespace {

// Both values lie under kSettingsKey, but in different roots: the tests read the latency from
// HKEY_CURRENT_USER and the trace flags from HKEY_LOCAL_MACHINE. That is why one can be saved
// while the other is denied.
constexpr char kLatency[] = "PreferredLatencyInMicroseconds";
constexpr char kTraceFlags[] = "TraceFlags";
// Compared as a whole with the status line, so a change of wording in the panel has to be made
// here too.
constexpr char kTakesEffect[] = "Takes effect when your host reopens the driver.";
// The limit for a single message or wait, not for a whole test.
constexpr DWORD kWatchdogMs = 10000;

// `hz` has to be one of the offered rates: for another one find_if returns end(), which must not
// be dereferenced.
const RateChoice& Rate(uint32_t hz) {
    return *std::find_if(RateChoices().begin(), RateChoices().end(), [&](const RateChoice& rate) { return rate.rate == hz; });
}

// Relative to the folder of the running test program, not to the current directory. The rest is
// appended as it is, so ProgramFolder() has to end with a separator.
std::string PanelPath() { return ProgramFolder() + "..\\ship\\Vexmoor.EXE"; }

// A registry value as it lies there, with type and size, because several tests tell by these
// whether the panel wrote it again.
struct Stored {
    bool present;
    DWORD type;
    DWORD size;
    DWORD value;  // the data when it is 4 bytes long
};

// Reads a value of any type up to 16 bytes. A longer one makes RegGetValueA fail and is reported
// as absent, so the buffer has to grow before a test stores more.
Stored ReadStored(HKEY root, const char* name) {
    Stored stored = {false, REG_NONE, 0, 0};
    BYTE data[16] = {};
    DWORD size = sizeof data;
    stored.present = RegGetValueA(root, kSettingsKey, name, RRF_RT_ANY, &stored.type, data, &size) == ERROR_SUCCESS;
    // RegGetValueA uses `size` in both directions, so after a failure it does not describe any
    // data. Setting it to 0 makes two readings of an absent value compare equal.
    stored.size = stored.present ? size : 0;
    if (stored.size == sizeof stored.value) memcpy(&stored.value, data, sizeof stored.value);
    return stored;
}

void WriteBinary(HKEY root, const char* name, DWORD value) { WriteSetting(root, name, REG_BINARY, &value, sizeof value); }

std::string ClassName(HWND window) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

// EnumWindows passes a single LPARAM, so it carries a pointer to a pair: the condition and the
// list of windows that met it. Returning TRUE keeps the enumeration going; FALSE would end it at
// this window.
BOOL CALLBACK CollectWindow(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<std::pair<const std::function<bool(HWND)>*, std::vector<HWND>>*>(data);
    if ((*search->first)(window)) search->second.push_back(window);
    return TRUE;
}

// The top-level windows for which `match` holds.
std::vector<HWND> TopLevelWindows(const std::function<bool(HWND)>& match) {
    // The pair may live on the stack because EnumWindows makes all its calls before it returns.
    std::pair<const std::function<bool(HWND)>*, std::vector<HWND>> search(&match, {});
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
    return search.second;
}

// Panels of all processes, which is how the test of the second start sees that there is still one
// window.
std::vector<HWND> PanelWindows() {
    return TopLevelWindows([](HWND window) { return ClassName(window) == PANEL_WINDOW_CLASS; });
}

// The panel's dialog window of process `id`, null when it has none.
HWND PanelWindowOf(DWORD id) {
    for (HWND window : PanelWindows()) {
        DWORD owner = 0;
        // The class name is the same for each panel, so the owning process decides which one was
        // started here.
        GetWindowThreadProcessId(window, &owner);
        if (owner == id) return window;
    }
    return nullptr;
}

// A message box of the panel owned by `owner`, null while there is none.
HWND MessageBoxOf(HWND owner) {
    const std::vector<HWND> boxes = TopLevelWindows(
        [&](HWND window) {
            char caption[64] = {};
            GetWindowTextA(window, caption, sizeof caption);
            // #32770 is the class of the system's standard dialogs, message boxes among them, so
            // owner and caption have to match as well.
            return GetWindow(window, GW_OWNER) == owner && ClassName(window) == "#32770" &&
                   std::string(caption) == kPanelCaption;
        });
    return boxes.empty() ? nullptr : boxes.front();
}

// GetWindowText cannot read a control in another process, while the system carries the buffer of
// WM_GETTEXT across. The text is cut at 511 characters, and a window that does not answer in time
// gives an empty string.
std::string WindowText(HWND window) {
    char text[512] = {};
    DWORD_PTR copied = 0;
    SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, kWatchdogMs, &copied);
    return text;
}

// The running dialog of a started Vexmoor.EXE. Every call into it is bounded by the watchdog,
// so a hung dialog fails the test instead of stopping it.
class PanelDialog : public ::testing::Test {
protected:
    void SetUp() override { TwSimReset(); }

    // Starts the panel and waits until its dialog is filled.
    void Open() {
        // The old process object goes first. With the second line alone the new panel would be
        // started while the old object still exists, and a panel that meets an open one brings
        // that to the front and ends.
        process.reset();
        process.reset(new StartedProgram("\"" + PanelPath() + "\""));
        ASSERT_TRUE(process->started());
        // The condition also stores the window it finds in `dialog`, which the helpers below use.
        ASSERT_TRUE(WaitUntil([&] { return (dialog = PanelWindowOf(process->id())) != nullptr; }, kWatchdogMs))
            << "no panel window";
        // The window can be found before its fields have their text. The version serves as the
        // sign that they are filled, so the panel has to set it no earlier than the fields the
        // tests read.
        ASSERT_TRUE(WaitUntil([&] { return !Text(IDC_VERSION).empty(); }, kWatchdogMs)) << "the dialog is not filled";
    }
    // Ends with the dialog's own result (IDOK, IDCANCEL), -1 when it stays open.
    long Press(int id) {
        // Posted, not sent: the button may end the process, and a sent message would then wait for
        // an answer from a window that is going away. The exit code carries the dialog's result.
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
        return process->Wait(kWatchdogMs);
    }
    // A button whose work is done when this returns.
    void Click(int id) { Send(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

    // The handles belong to another process. They can be used in messages, but they are valid only
    // until that dialog closes.
    HWND Control(int id) { return GetDlgItem(dialog, id); }
    std::string Text(int id) { return WindowText(Control(id)); }
    bool Visible(int id) { return IsWindowVisible(Control(id)) != FALSE; }
    // For a plain edit field, which reports the new text to its dialog by itself. The system
    // copies the string into the panel's process.
    void Type(int id, const std::string& text) { Send(Control(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str())); }
    // Typed into the edit field of the buffer size box key by key: unlike typing, WM_SETTEXT on
    // a combo box's field tells nobody. The field is the box's only child window.
    void TypeSize(const std::string& text) {
        HWND edit = GetWindow(Control(IDC_BUFFER_SIZE), GW_CHILD);
        ASSERT_NE(edit, nullptr);
        // 0 to -1 selects the whole text and WM_CLEAR deletes it, so the keys arrive in an empty
        // field. Typing an empty text is just this deletion.
        Send(edit, EM_SETSEL, 0, -1);
        Send(edit, WM_CLEAR, 0, 0);
        // The cast keeps a character above 127 from becoming a huge WPARAM by sign extension. The
        // 1 is the repeat count.
        for (char key : text) Send(edit, WM_CHAR, static_cast<unsigned char>(key), 1);
        // Makes sure that the field took the keys as they were, before a test draws conclusions
        // from its note.
        ASSERT_EQ(WindowText(edit), text);
    }
    // Read in UTF-16: Wine hands CB_GETLBTEXT of an ANSI caller in another process back cut short.
    std::vector<std::string> Items(int id) {
        std::vector<std::string> items;
        const LRESULT count = Send(Control(id), CB_GETCOUNT, 0, 0);
        for (LRESULT index = 0; index < count; ++index) {
            wchar_t text[64] = {};
            // CB_GETLBTEXT is given no buffer size, so the length is asked first. It excludes the
            // closing zero, hence less than 64. A longer item is listed as an empty string, which
            // keeps the positions right for Choose.
            if (Send(Control(id), CB_GETLBTEXTLEN, index, 0) < LRESULT{64}) {
                DWORD_PTR copied = 0;
                SendMessageTimeoutW(Control(id), CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text), SMTO_NORMAL,
                                    kWatchdogMs, &copied);
            }
            items.emplace_back(text, text + wcslen(text));
        }
        return items;
    }
    // Picks an item of a list box as the user does.
    void Choose(int id, const std::string& item) {
        const std::vector<std::string> items = Items(id);
        const auto found = std::find(items.begin(), items.end(), item);
        ASSERT_NE(found, items.end()) << item << " is not offered";
        // CB_SETCURSEL tells the dialog nothing, unlike a choice by mouse or keyboard, so the
        // CBN_SELCHANGE is sent by hand. The selection has to come first, because it is what the
        // dialog finds when it handles the message.
        Send(Control(id), CB_SETCURSEL, found - items.begin(), 0);
        Send(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(Control(id)));
    }
    // A timeout is recorded as a failure, but the caller goes on with a result of 0: an ASSERT
    // cannot be used in a function that returns a value.
    LRESULT Send(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        DWORD_PTR result = 0;
        EXPECT_TRUE(SendMessageTimeoutA(window, message, wparam, lparam, SMTO_NORMAL, kWatchdogMs, &result))
            << "the dialog does not answer";
        return static_cast<LRESULT>(result);
    }

    // Members are destroyed in reverse order, so the process object goes before the settings it
    // works on.
    ScopedSettings settings;
    std::unique_ptr<StartedProgram> process;
    HWND dialog = nullptr;
};

std::vector<std::string> AsText(const std::vector<long>& sizes) {
    std::vector<std::string> text;
    for (long size : sizes) text.push_back(std::to_string(size));
    return text;
}

TEST_F(PanelDialog, ShowsTheDriversStartValues) {
    ASSERT_NO_FATAL_FAILURE(Open());
    std::vector<std::string> rates;
    for (const RateChoice& rate : RateChoices()) rates.push_back(rate.label);
    EXPECT_EQ(Items(IDC_RATE), rates);
    EXPECT_EQ(Text(IDC_RATE), "44100 Hz");
    // 50000 us at 44100 Hz are 2205 samples. That is no power of two, so it is in the list only as
    // the current size.
    EXPECT_EQ(Items(IDC_BUFFER_SIZE), AsText(OfferedSizes(Rate(44100), kDefaultPreferredLatency)));
    EXPECT_EQ(Text(IDC_BUFFER_SIZE), "2205");
    EXPECT_EQ(Text(IDC_BUFFER_MS), "= 50.00 ms");
    EXPECT_EQ(Text(IDC_BUFFER_NOTE), "");
    EXPECT_EQ(Text(IDC_STATUS), "");
    EXPECT_EQ(Text(IDC_VERSION), std::string("Version ") + ASIOTWHD_VERSION_STRING);

    // Taken before the click, as the compact height cannot be measured once the window has grown.
    RECT compact, full;
    GetWindowRect(dialog, &compact);
    EXPECT_FALSE(Visible(IDC_TRACE_FLAGS)) << "the trace flags wait behind Advanced";
    Click(IDC_ADVANCED);
    GetWindowRect(dialog, &full);
    EXPECT_TRUE(Visible(IDC_TRACE_FLAGS));
    EXPECT_GT(full.bottom - full.top, compact.bottom - compact.top) << "the window makes room for them";
    EXPECT_EQ(Text(IDC_TRACE_FLAGS), "0x00000010");

    // The advanced part was opened but no value changed, and neither root may hold a value
    // afterwards.
    EXPECT_EQ(Press(IDCANCEL), IDCANCEL);
    EXPECT_FALSE(ReadStored(HKEY_CURRENT_USER, kLatency).present) << "Cancel writes nothing";
    EXPECT_FALSE(ReadStored(HKEY_LOCAL_MACHINE, kTraceFlags).present);
}

// A size chosen at a rate is stored as the latency that gives it back: by the rule, and by
// the driver itself where the simulated codec has the rate.
TEST_F(PanelDialog, ChosenSizeIsWhatTheDriverGives) {
    // The size is picked by a function because the list differs from rate to rate: its front is
    // the minimum, its back the largest size on offer, and items[1] the one next to the minimum.
    const struct Case {
        uint32_t rate;
        std::function<std::string(const std::vector<std::string>&)> size;
    } cases[] = {
        {44100, [](const std::vector<std::string>&) { return "256"; }},
        {48000, [](const std::vector<std::string>&) { return "256"; }},
        {96000, [](const std::vector<std::string>& items) { return items.front(); }},
        {192000, [](const std::vector<std::string>& items) { return items.back(); }},
        {8000, [](const std::vector<std::string>& items) { return items[1]; }},
        {kDsdRate, [](const std::vector<std::string>& items) { return items[1]; }},
    };
    for (const Case& c : cases) {
        const RateChoice& rate = Rate(c.rate);
        SCOPED_TRACE(rate.label);
        // Removes what the previous row saved, so each rate starts from the default latency.
        ClearSettings();
        ASSERT_NO_FATAL_FAILURE(Open());
        ASSERT_NO_FATAL_FAILURE(Choose(IDC_RATE, rate.label));
        // Read after the rate is chosen, because the list belongs to the rate.
        const std::string size_text = c.size(Items(IDC_BUFFER_SIZE));
        const long size = std::stol(size_text);
        ASSERT_NO_FATAL_FAILURE(Choose(IDC_BUFFER_SIZE, size_text));
        EXPECT_EQ(Text(IDC_BUFFER_MS), "= " + LatencyText(rate, size));
        EXPECT_EQ(Text(IDC_STATUS), kTakesEffect);
        EXPECT_EQ(Press(IDOK), IDOK);

        const Stored latency = ReadStored(HKEY_CURRENT_USER, kLatency);
        ASSERT_TRUE(latency.present);
        EXPECT_EQ(latency.type, static_cast<DWORD>(REG_DWORD));
        EXPECT_EQ(latency.size, 4u);
        EXPECT_EQ(latency.value, LatencyForSize(rate, size));
        EXPECT_EQ(ComputeSizes(rate.rate, rate.granule, latency.value).preferred, size);
        if (rate.granule == 1 && c.rate >= 44100 && c.rate <= 192000) {
            // Created after the panel has saved and closed, so it meets the new latency. The rate
            // is set before the sizes are asked, since the same latency is a different number of
            // samples at each rate.
            DriverPtr driver = CreateInitializedDriver();
            ASSERT_TRUE(driver);
            ASSERT_EQ(driver->setSampleRate(c.rate), ASE_OK);
            long minimum, maximum, preferred, granularity;
            ASSERT_EQ(driver->getBufferSize(&minimum, &maximum, &preferred, &granularity), ASE_OK);
            EXPECT_EQ(preferred, size);
        }
    }
    EXPECT_EQ(LatencyForSize(Rate(44100), 256), 5805u) << "256 samples at 44100 Hz";
}

TEST_F(PanelDialog, TypedSizesTheRuleAdjustsSaySo) {
    ASSERT_NO_FATAL_FAILURE(Open());
    // All rows run in one dialog, each choosing its rate again. 0x100 is 256 samples; 8200 is 8
    // more than 512 times 16, so it becomes 8192. The milliseconds belong to the adjusted size: 89
    // samples at 44100 Hz are 2.02 ms, while the 50 typed would be 1.13.
    const struct Case {
        const char* rate;
        const char* typed;
        const char* note;
        const char* ms;
    } cases[] = {
        {"44100 Hz", "0x100", "", "= 5.80 ms"},
        {"44100 Hz", "50", "50 samples: raised to the minimum, 89 samples.", "= 2.02 ms"},
        {"2822400 Hz (DSD)", "8200", "8200 samples: rounded down to a multiple of 16, 8192 samples.", "= 2.90 ms"},
        {"48000 Hz", "1000000", "1000000 samples: lowered to the maximum, 7199 samples.", "= 149.98 ms"},
        {"44100 Hz", "100000", "100000 samples: lowered to the maximum, 6614 samples.", "= 149.98 ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " at " + c.rate);
        ASSERT_NO_FATAL_FAILURE(Choose(IDC_RATE, c.rate));
        ASSERT_NO_FATAL_FAILURE(TypeSize(c.typed));
        EXPECT_EQ(Text(IDC_BUFFER_NOTE), c.note);
        EXPECT_EQ(Text(IDC_BUFFER_MS), c.ms);
    }
    EXPECT_EQ(Press(IDOK), IDOK);
    // OK saves the state of the last row, so the order of the table matters here: 100000 samples
    // at 44100 Hz.
    const Stored latency = ReadStored(HKEY_CURRENT_USER, kLatency);
    EXPECT_EQ(ComputeSizes(44100, 1, latency.value).preferred, 6614) << "the maximum it was lowered to";
}

// Read as octal, 0256 would be 174 and 010000 would be 4096, both accepted numbers, so a mistake
// would be saved without any refusal.
TEST_F(PanelDialog, LeadingZerosAreNeverOctal) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(TypeSize("0256"));
    Click(IDC_ADVANCED);
    Type(IDC_TRACE_FLAGS, "010000");
    EXPECT_EQ(Press(IDOK), IDOK);
    EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, kLatency).value, LatencyForSize(Rate(44100), 256));
    EXPECT_EQ(ReadStored(HKEY_LOCAL_MACHINE, kTraceFlags).value, 10000u);
}

TEST_F(PanelDialog, BadNumbersAreNamedAndNothingIsSaved) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Click(IDC_ADVANCED);
    const struct Case {
        int field;
        int note;
        const char* name;
        const char* text;
        const char* good;
    } cases[] = {
        {IDC_BUFFER_SIZE, IDC_BUFFER_NOTE, "Buffer size", "12a", "256"},
        {IDC_BUFFER_SIZE, IDC_BUFFER_NOTE, "Buffer size", "", "256"},
        {IDC_BUFFER_SIZE, IDC_BUFFER_NOTE, "Buffer size", "4294967296", "256"},
        {IDC_BUFFER_SIZE, IDC_BUFFER_NOTE, "Buffer size", "-5", "256"},
        {IDC_TRACE_FLAGS, IDC_TRACE_NOTE, "Trace flags", "0x", "0x4010"},
        {IDC_TRACE_FLAGS, IDC_TRACE_NOTE, "Trace flags", "0x1FFFFFFFF", "0x4010"},
        {IDC_TRACE_FLAGS, IDC_TRACE_NOTE, "Trace flags", "ten", "0x4010"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " \"" + c.text + "\"");
        if (c.field == IDC_BUFFER_SIZE) {
            ASSERT_NO_FATAL_FAILURE(TypeSize(c.text));
        } else {
            Type(c.field, c.text);
        }
        const std::string note = Text(c.note);
        EXPECT_EQ(note.rfind(std::string(c.name) + ": ", 0), 0u) << note;
        EXPECT_NE(note.find(c.text), std::string::npos) << "names what was typed: " << note;
        EXPECT_NE(note.find("decimal or hexadecimal with 0x"), std::string::npos) << note;
        // Click and not Press, because the dialog has to stay open: Press would wait for the
        // process until the watchdog ran out.
        Click(IDOK);
        EXPECT_TRUE(!process->Ended()) << "OK refuses the field";
        EXPECT_EQ(Text(IDC_STATUS), note);
        // Mending the field leaves the next row with a single bad number, so the status line can
        // be matched to the field under test.
        if (c.field == IDC_BUFFER_SIZE) {
            ASSERT_NO_FATAL_FAILURE(TypeSize(c.good));
        } else {
            Type(c.field, c.good);
        }
        EXPECT_EQ(Text(c.note), "");
    }
    EXPECT_EQ(Press(IDCANCEL), IDCANCEL);
    // The fields hold good numbers by now, but Cancel drops them. An absent value thus shows that
    // none of the refused OKs wrote part of the settings.
    EXPECT_FALSE(ReadStored(HKEY_CURRENT_USER, kLatency).present);
    EXPECT_FALSE(ReadStored(HKEY_LOCAL_MACHINE, kTraceFlags).present);
}

TEST_F(PanelDialog, StoredSettingsItCannotUseAreNamed) {
    // The two bytes 10 27 would be 10000 if they were read as a number, so the row shows that the
    // size decides. The text has 5 bytes because its closing zero is stored too.
    const struct Case {
        const char* what;
        std::function<void()> store;
        int note;
        std::string says;
    } cases[] = {
        {"2-byte latency",
         [] { WriteSetting(HKEY_CURRENT_USER, kLatency, REG_BINARY, "\x10\x27", 2); },
         IDC_BUFFER_NOTE,
         "PreferredLatencyInMicroseconds holds 2 bytes: the driver reads only a 4-byte number and uses 50000 us"},
        {"latency as text",
         [] { WriteSetting(HKEY_CURRENT_USER, kLatency, REG_SZ, "5000", 5); },
         IDC_BUFFER_NOTE,
         "PreferredLatencyInMicroseconds holds 5 bytes: the driver reads only a 4-byte number"},
        {"8-byte trace flags",
         [] { WriteSetting(HKEY_LOCAL_MACHINE, kTraceFlags, REG_QWORD, "\x10\0\0\0\0\0\0\0", 8); },
         IDC_TRACE_NOTE,
         "TraceFlags holds 8 bytes: the driver reads only a 4-byte number and keeps its trace flags at 0x00000010"},
        {"latency 0",
         [] { WriteSettingDword(HKEY_CURRENT_USER, kLatency, 0); },
         IDC_BUFFER_NOTE,
         "0 us at 44100 Hz: raised to the minimum, 89 samples."},
        {"latency 4294967295",
         [] { WriteSettingDword(HKEY_CURRENT_USER, kLatency, 0xFFFFFFFF); },
         IDC_BUFFER_NOTE,
         "4294967295 us at 44100 Hz: lowered to the maximum, 6614 samples."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearSettings();
        // Stored before the panel starts, which then finds the value as it fills its dialog.
        c.store();
        // Both values are read in each row, also the one left absent: a panel that created it on
        // OK would change its type or size.
        const Stored latency = ReadStored(HKEY_CURRENT_USER, kLatency);
        const Stored flags = ReadStored(HKEY_LOCAL_MACHINE, kTraceFlags);
        ASSERT_NO_FATAL_FAILURE(Open());
        Click(IDC_ADVANCED);
        const std::string note = Text(c.note);
        EXPECT_EQ(note.rfind(c.says, 0), 0u) << note;
        EXPECT_EQ(Press(IDOK), IDOK);
        const Stored after = ReadStored(HKEY_CURRENT_USER, kLatency);
        EXPECT_EQ(after.type, latency.type) << "OK without a change leaves the values as they were";
        EXPECT_EQ(after.size, latency.size);
        EXPECT_EQ(ReadStored(HKEY_LOCAL_MACHINE, kTraceFlags).size, flags.size);
    }
}

// Values stored as 4-byte REG_BINARY, which the driver reads: the panel writes REG_DWORD, so
// a value that keeps its type was not written.
TEST_F(PanelDialog, OkWritesOnlyWhatChanged) {
    // The last row chooses what is stored already: 441 samples are exactly 10000 us, and 16 is
    // 0x10 written in decimal. A change is thus judged by the number, not by whether the field was
    // touched or how it was written.
    const struct Case {
        const char* size;   // chosen from the list, or none
        const char* flags;  // typed, or none
        bool latency_written;
        bool flags_written;
    } cases[] = {
        {nullptr, nullptr, false, false},
        {"256", nullptr, true, false},
        {nullptr, "0x4010", false, true},
        {"256", "0x4010", true, true},
        {"441", "16", false, false},  // what is stored already, chosen again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.size ? c.size : "-") + ", " + (c.flags ? c.flags : "-"));
        ClearSettings();
        WriteBinary(HKEY_CURRENT_USER, kLatency, 10000);  // 441 samples at 44100 Hz
        WriteBinary(HKEY_LOCAL_MACHINE, kTraceFlags, 0x10);
        // Listening starts before the panel does, so no broadcast can be missed.
        BroadcastListener listener(kLatencyChangedMessage);
        ASSERT_NE(listener.window(), nullptr);
        ASSERT_NO_FATAL_FAILURE(Open());
        if (c.size) {
            ASSERT_NO_FATAL_FAILURE(Choose(IDC_BUFFER_SIZE, c.size));
        }
        Click(IDC_ADVANCED);
        if (c.flags) Type(IDC_TRACE_FLAGS, c.flags);
        EXPECT_EQ(Text(IDC_STATUS), c.latency_written || c.flags_written ? kTakesEffect : "");
        EXPECT_EQ(Press(IDOK), IDOK);

        const Stored latency = ReadStored(HKEY_CURRENT_USER, kLatency);
        const Stored flags = ReadStored(HKEY_LOCAL_MACHINE, kTraceFlags);
        EXPECT_EQ(latency.type, static_cast<DWORD>(c.latency_written ? REG_DWORD : REG_BINARY));
        EXPECT_EQ(latency.value, c.latency_written ? LatencyForSize(Rate(44100), 256) : 10000u);
        EXPECT_EQ(flags.type, static_cast<DWORD>(c.flags_written ? REG_DWORD : REG_BINARY));
        EXPECT_EQ(flags.value, c.flags_written ? 0x4010u : 0x10u);
        // One message for a saved latency, none for trace flags alone. Saving both still makes
        // one.
        EXPECT_EQ(listener.Received(), c.latency_written ? 1 : 0) << "broadcasts";
    }
}

TEST_F(PanelDialog, SavedLatencyReachesAHiddenWindowOfAnotherProcess) {
    BroadcastListener listener(kLatencyChangedMessage);
    ASSERT_NE(listener.window(), nullptr);
    // These two checks are about the listener itself. A broadcast reaches hidden top-level windows
    // but not child windows, so a listener of another kind would prove nothing about hosts.
    ASSERT_FALSE(IsWindowVisible(listener.window()));
    ASSERT_EQ(GetAncestor(listener.window(), GA_PARENT), GetDesktopWindow()) << "a top-level window";
    ASSERT_NO_FATAL_FAILURE(Open());

    ASSERT_NO_FATAL_FAILURE(Choose(IDC_BUFFER_SIZE, "256"));
    Click(IDC_APPLY);
    EXPECT_EQ(listener.Received(), 1);
    EXPECT_EQ(Text(IDC_STATUS), kTakesEffect);
    ASSERT_NO_FATAL_FAILURE(Choose(IDC_BUFFER_SIZE, "512"));
    Click(IDC_APPLY);
    EXPECT_EQ(listener.Received(), 2);
    // Applied again without a change: the panel has to compare with what it saved last, not with
    // what it read at the start.
    Click(IDC_APPLY);
    EXPECT_EQ(listener.Received(), 2) << "nothing new to save";
    Click(IDC_ADVANCED);
    Type(IDC_TRACE_FLAGS, "0x4010");
    Click(IDC_APPLY);
    EXPECT_EQ(listener.Received(), 2) << "the trace flags are not the latency";
    EXPECT_EQ(ReadStored(HKEY_LOCAL_MACHINE, kTraceFlags).value, 0x4010u);
    EXPECT_EQ(Press(IDCANCEL), IDCANCEL);
    // Cancel drops only what is not yet applied, so the 512 samples from the second Apply stay.
    EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, kLatency).value, LatencyForSize(Rate(44100), 512));
}

TEST_F(PanelDialog, WithoutRightsForTheTraceFlagsItKeepsTheLatencyAndCloses) {
    ReadOnlyKey unwritable(kSettingsKey);
    ASSERT_TRUE(unwritable.locked());
    HKEY key;
    // Checks that the lock works for this user, as the test would otherwise pass through a
    // writable key. The call is expected to fail, so there is no key to close.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_SET_VALUE, &key), ERROR_ACCESS_DENIED);
    BroadcastListener listener(kLatencyChangedMessage);
    ASSERT_NO_FATAL_FAILURE(Open());

    ASSERT_NO_FATAL_FAILURE(Choose(IDC_BUFFER_SIZE, "256"));
    Click(IDC_ADVANCED);
    Type(IDC_TRACE_FLAGS, "0x4010");
    Click(IDC_APPLY);
    const std::string status = Text(IDC_STATUS);
    EXPECT_NE(status.find("TraceFlags was not saved"), std::string::npos) << status;
    EXPECT_NE(status.find("administrator rights"), std::string::npos) << status;
    // The two values are saved independently: a refusal for one must not take back the other or
    // hold up its broadcast.
    EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, kLatency).value, LatencyForSize(Rate(44100), 256)) << "the latency is kept";
    EXPECT_EQ(listener.Received(), 1);

    // Posted, because this OK opens a message box and its handler does not return until the box is
    // closed. Click would sit in that handler until the watchdog ran out, and Press would wait for
    // a process that is itself waiting for the box.
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    // The box's text control (0xFFFF) is filled after the box appears.
    HWND box = nullptr;
    std::string said;
    // The condition fills both `box` and `said`. The && matters: the text is asked only once there
    // is a box to ask.
    ASSERT_TRUE(WaitUntil(
        [&] { return (box = MessageBoxOf(dialog)) != nullptr && !(said = WindowText(GetDlgItem(box, 0xFFFF))).empty(); },
        kWatchdogMs))
        << "OK says nothing";
    EXPECT_NE(said.find("TraceFlags was not saved"), std::string::npos) << said;
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_EQ(process->Wait(kWatchdogMs), IDOK) << "OK closes all the same";
    EXPECT_FALSE(ReadStored(HKEY_LOCAL_MACHINE, kTraceFlags).present);
    // Apply has saved the latency already, so OK tries just the trace flags again and has nothing
    // new to announce.
    EXPECT_EQ(listener.Received(), 1) << "the latency was saved once";
}

TEST_F(PanelDialog, SecondStartBringsTheOpenWindowToTheFront) {
    ASSERT_NO_FATAL_FAILURE(Open());
    // Minimized first, so that the second start has to restore the window and not merely raise it.
    ShowWindow(dialog, SW_MINIMIZE);
    ASSERT_TRUE(WaitUntil([&] { return IsIconic(dialog) != FALSE; }, kWatchdogMs));

    StartedProgram second("\"" + PanelPath() + "\"");
    ASSERT_TRUE(second.started());
    // The second program ends by itself with 0, which is neither IDOK (1) nor IDCANCEL (2), so no
    // dialog of its own was closed.
    EXPECT_EQ(second.Wait(kWatchdogMs), 0);
    EXPECT_TRUE(!process->Ended());
    EXPECT_EQ(PanelWindows().size(), 1u);
    // The second program's end does not mean that the first window has already reacted, so both
    // states are waited for.
    EXPECT_TRUE(WaitUntil([&] { return !IsIconic(dialog); }, kWatchdogMs)) << "still minimized";
    EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == dialog; }, kWatchdogMs)) << "not in front";
    EXPECT_EQ(Press(IDCANCEL), IDCANCEL);
}

// What the manifest asks of Windows, read back through Windows: the activation context it
// makes takes comctl32 from the side-by-side assembly of common controls 6. (Wine's comctl32
// answers DllGetVersion with 5.81 in both assemblies, so the module's folder tells them apart.)
TEST(PanelProgram, ManifestAsksForCommonControls6DpiAwarenessAndTheCallersRights) {
    // The flag tells Windows to read lpResourceName, here the manifest that CreateProcess would
    // use. lpSource points into `path`, which therefore has to outlive the call.
    ACTCTXA context = {};
    context.cbSize = sizeof context;
    context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    const std::string path = PanelPath();
    context.lpSource = path.c_str();
    context.lpResourceName = CREATEPROCESS_MANIFEST_RESOURCE_ID;
    HANDLE activation = CreateActCtxA(&context);
    ASSERT_NE(activation, INVALID_HANDLE_VALUE) << GetLastError();
    ULONG_PTR cookie = 0;
    // Activation holds for this thread and only until it is undone, so comctl32 has to be loaded
    // in between: the context decides which copy the bare name leads to.
    ASSERT_TRUE(ActivateActCtx(activation, &cookie));
    char module[MAX_PATH] = {};
    GetModuleFileNameA(LoadLibraryA("comctl32.dll"), module, sizeof module);
    DeactivateActCtx(0, cookie);
    ReleaseActCtx(activation);
    std::string folder = module;
    // Paths on Windows ignore case, but find does not. tolower needs a value in the range of
    // unsigned char, hence the inner cast.
    for (char& c : folder) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(folder.find("\\winsxs\\x86_microsoft.windows.common-controls_6595b64144ccf1df_6.0."), std::string::npos)
        << module;

    // Mapped as data, the program's resources can be read without running any of its code.
    HMODULE program = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(program, nullptr);
    HRSRC found = FindResourceA(program, CREATEPROCESS_MANIFEST_RESOURCE_ID, RT_MANIFEST);
    ASSERT_NE(found, nullptr);
    // The resource has no closing zero, so the length comes from SizeofResource. The string is a
    // copy and does not depend on the mapping.
    const std::string manifest(static_cast<const char*>(LockResource(LoadResource(program, found))),
                               SizeofResource(program, found));
    EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"asInvoker\""), std::string::npos);
    EXPECT_NE(manifest.find(">true</dpiAware>"), std::string::npos);
    // A manifest version has four parts, so .0 follows the version string.
    EXPECT_NE(manifest.find(std::string("version=\"") + ASIOTWHD_VERSION_STRING + ".0\""), std::string::npos);
    FreeLibrary(program);
}

}  // namespace
