// The control panel Vexmoor.EXE, driven from outside as a user would: its dialog against the
// prefix's registry, the driver that reads what it saves, and the windows that hear of it.
#include <gtest/gtest.h>

#include <windows.h>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/buffer_sizes.h"
#include "common/kernel_protocol.h"
#include "common/settings.h"
#include "common/trace.h"
#include "diagnostics/log_location.h"
#include "panel/buffer_choice.h"
#include "panel/panel_dialog.h"
#include "panel/resource.h"
#include "panel/stored_setting.h"
#include "sim/twhdsim.h"
#include "status/status_slot.h"
#include "status/status_text.h"
#include "tests/support/broadcast_listener.h"
#include "tests/support/driver_module.h"
#include "tests/support/log_folder.h"
#include "tests/support/read_only_key.h"
#include "tests/support/settings_values.h"
#include "tests/support/squatted_section.h"
#include "tests/support/started_program.h"
#include "tests/support/status_claimer.h"
#include "tests/support/wait_until.h"
#include "version.h"

namespace {

constexpr char kLatency[] = "PreferredLatencyInMicroseconds";
constexpr char kTraceFlags[] = "TraceFlags";
constexpr char kTakesEffect[] = "Takes effect when your host reopens the driver.";
constexpr char kSizeTakesEffect[] =
    "A running host that accepts the driver's reset request takes the new size at once; other hosts, when they "
    "reopen the driver.";
constexpr char kSizeAndRestTakeEffect[] =
    "A running host that accepts the driver's reset request takes the new size at once; the rest, when your host "
    "reopens the driver.";
constexpr char kCodecRates[] = "The rates the codec reports.";
constexpr char kDriverRates[] = "No codec told its rates: every rate the driver knows, not the codec's.";
// The limit for a single message or wait, not for a whole test.
constexpr DWORD kWatchdogMs = 10000;

// `hz` has to be one of the offered rates: for another one find_if returns end(), which must not
// be dereferenced.
const RateChoice& Rate(uint32_t hz) {
    return *std::find_if(RateChoices().begin(), RateChoices().end(), [&](const RateChoice& rate) { return rate.rate == hz; });
}

std::string PanelPath() { return ProgramFolder() + "..\\ship\\Vexmoor.EXE"; }
// The test build, which asks the simulated codec beside it what it can do.
std::string TestPanelPath() { return ProgramFolder() + "Vexmoor.EXE"; }

// The driver's settings and the panel's remembered rate, gone.
void ClearAll() {
    ClearSettings();
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    RegDeleteValueA(key, kPanelRateValue);
    RegDeleteValueA(key, kLogFileValue);
    RegCloseKey(key);
}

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

// The panel's dialog made here from the program's own template, with the font and the sizes
// the dialog manager gives it, to measure what a text needs in one of its static fields.
class DialogCopy {
public:
    DialogCopy() {
        _program = LoadLibraryExA(PanelPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        WNDCLASSEXA window_class = {};
        window_class.cbSize = sizeof window_class;
        window_class.style = CS_GLOBALCLASS;  // found for the template of another module
        window_class.lpfnWndProc = DefDlgProcA;
        window_class.cbWndExtra = DLGWINDOWEXTRA;
        window_class.hInstance = GetModuleHandleA(nullptr);
        window_class.lpszClassName = PANEL_WINDOW_CLASS;
        RegisterClassExA(&window_class);
        _dialog = CreateDialogParamA(_program, MAKEINTRESOURCEA(IDD_PANEL), nullptr, Ignore, 0);
    }
    ~DialogCopy() {
        if (_dialog) DestroyWindow(_dialog);
        if (_program) FreeLibrary(_program);
    }
    // Wrapped as a static field wraps it (DT_WORDBREAK), the text stays inside the field.
    bool Fits(int id, const std::string& text) const {
        HWND field = GetDlgItem(_dialog, id);
        if (!field) return false;
        RECT room, needed;
        GetClientRect(field, &room);
        needed = room;
        HDC context = GetDC(field);
        const HGDIOBJ before = SelectObject(context, reinterpret_cast<HFONT>(SendMessageA(field, WM_GETFONT, 0, 0)));
        DrawTextA(context, text.c_str(), -1, &needed, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS);
        SelectObject(context, before);
        ReleaseDC(field, context);
        return needed.bottom <= room.bottom && needed.right <= room.right;
    }

private:
    static INT_PTR CALLBACK Ignore(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
    HMODULE _program = nullptr;
    HWND _dialog = nullptr;
};

// The running dialog of a started Vexmoor.EXE. Every call into it is bounded by the watchdog,
// so a hung dialog fails the test instead of stopping it.
class PanelDialog : public ::testing::Test {
protected:
    void SetUp() override {
        TwSimReset();
        ClearAll();
    }
    void TearDown() override { ClearAll(); }

    // Starts the panel (the shipped one unless told) and waits until its dialog is filled.
    void Open(const std::string& path = PanelPath(), const std::vector<std::string>& environment = {}) {
        process.reset();
        process.reset(new StartedProgram("\"" + path + "\"", environment));
        ASSERT_TRUE(process->started());
        ASSERT_TRUE(WaitUntil([&] { return (dialog = PanelWindowOf(process->id())) != nullptr; }, kWatchdogMs))
            << "no panel window";
        ASSERT_TRUE(WaitUntil([&] { return !Text(IDC_VERSION).empty(); }, kWatchdogMs)) << "the dialog is not filled";
    }
    // Ends with the dialog's own result (IDOK, IDCANCEL), -1 when it stays open.
    long Press(int id) {
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
        return process->Wait(kWatchdogMs);
    }
    // A button whose work is done when this returns.
    void Click(int id) { Send(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

    HWND Control(int id) { return GetDlgItem(dialog, id); }
    // The window with the keyboard focus in the dialog's thread.
    HWND Focus() {
        GUITHREADINFO info = {};
        info.cbSize = sizeof info;
        GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info);
        return info.hwndFocus;
    }
    // The focus is on the control or inside it (a combo box's edit field).
    bool Focused(int id) {
        HWND focus = Focus();
        return focus && (focus == Control(id) || IsChild(Control(id), focus));
    }
    // A control's place in the dialog's client area, in pixels.
    RECT Place(int id) {
        RECT place;
        GetWindowRect(Control(id), &place);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
        return place;
    }
    // True once the panel has started a program of its own (the shell, for a folder).
    bool StartedAProgram() {
        process->Ended();  // looks for its children
        return process->ids().size() > 1;
    }
    // The file names of the programs the panel started, which are ended here so that none
    // outlives the test.
    std::vector<std::string> EndStartedPrograms() {
        std::vector<std::string> names;
        for (size_t index = 1; index < process->ids().size(); ++index) {
            HANDLE child = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process->ids()[index]);
            if (!child) continue;
            char path[MAX_PATH] = {};
            DWORD size = sizeof path;
            QueryFullProcessImageNameA(child, 0, path, &size);
            std::string name = path;
            name.erase(0, name.find_last_of('\\') + 1);
            for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
            names.push_back(name);
            TerminateProcess(child, 1);
            WaitForSingleObject(child, kWatchdogMs);
            CloseHandle(child);
        }
        return names;
    }
    std::string Text(int id) { return WindowText(Control(id)); }
    bool Visible(int id) { return IsWindowVisible(Control(id)) != FALSE; }
    void Type(int id, const std::string& text) { Send(Control(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str())); }
    // Typed into the edit field of the buffer size box key by key: unlike typing, WM_SETTEXT on
    // a combo box's field tells nobody. The field is the box's only child window.
    void TypeSize(const std::string& text) {
        HWND edit = GetWindow(Control(IDC_BUFFER_SIZE), GW_CHILD);
        ASSERT_NE(edit, nullptr);
        Send(edit, EM_SETSEL, 0, -1);
        Send(edit, WM_CLEAR, 0, 0);
        for (char key : text) Send(edit, WM_CHAR, static_cast<unsigned char>(key), 1);
        ASSERT_EQ(WindowText(edit), text);
    }
    // Read in UTF-16: Wine hands CB_GETLBTEXT of an ANSI caller in another process back cut short.
    std::vector<std::string> Items(int id) {
        std::vector<std::string> items;
        const LRESULT count = Send(Control(id), CB_GETCOUNT, 0, 0);
        for (LRESULT index = 0; index < count; ++index) {
            wchar_t text[64] = {};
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
        Send(Control(id), CB_SETCURSEL, found - items.begin(), 0);
        Send(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(Control(id)));
    }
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
    EXPECT_EQ(Text(IDC_RATE_NOTE), kDriverRates) << "the shipped panel finds no codec here";
    EXPECT_EQ(Items(IDC_BUFFER_SIZE), AsText(OfferedSizes(Rate(44100), kDefaultPreferredLatency)));
    EXPECT_EQ(Text(IDC_BUFFER_SIZE), "2205");
    EXPECT_EQ(Text(IDC_BUFFER_MS), "= 50.00 ms");
    EXPECT_EQ(Text(IDC_BUFFER_NOTE), "");
    EXPECT_EQ(Text(IDC_STATUS), "");
    EXPECT_EQ(Text(IDC_VERSION), std::string("Version ") + ASIOTWHD_VERSION_STRING);

    RECT compact, full;
    GetWindowRect(dialog, &compact);
    EXPECT_FALSE(Visible(IDC_TRACE_FLAGS)) << "the trace flags wait behind Advanced";
    Click(IDC_ADVANCED);
    GetWindowRect(dialog, &full);
    EXPECT_TRUE(Visible(IDC_TRACE_FLAGS));
    EXPECT_GT(full.bottom - full.top, compact.bottom - compact.top) << "the window makes room for them";
    EXPECT_EQ(Text(IDC_TRACE_FLAGS), "0x00000010");
    // Each bit the driver tests says what it adds.
    for (const auto& bit : {std::make_pair(IDC_TRACE_BIT_CONSTRUCTOR, static_cast<unsigned>(kTraceConstructor)),
                            std::make_pair(IDC_TRACE_BIT_WINDOW, static_cast<unsigned>(kTraceWindowFailure))}) {
        char value[16];
        snprintf(value, sizeof value, "0x%X: a line ", bit.second);
        EXPECT_TRUE(Visible(bit.first));
        EXPECT_EQ(Text(bit.first).rfind(value, 0), 0u) << Text(bit.first);
    }
    Click(IDC_ADVANCED);
    Click(IDC_ADVANCED);
    GetWindowRect(dialog, &compact);
    EXPECT_EQ(compact.bottom - compact.top, full.bottom - full.top) << "the same window every time it opens";
    EXPECT_EQ(Press(IDCANCEL), IDCANCEL);
    EXPECT_FALSE(ReadStored(HKEY_CURRENT_USER, kLatency).present) << "Cancel writes nothing";
    EXPECT_FALSE(ReadStored(HKEY_LOCAL_MACHINE, kTraceFlags).present);
}

// Closed and open, the rows are in order from the top: the buffer, the Diagnostics group when
// shown, the status and version lines, the buttons; everything inside the window.
TEST_F(PanelDialog, DiagnosticsSitAboveTheButtons) {
    ASSERT_NO_FATAL_FAILURE(Open());
    for (bool advanced : {false, true}) {
        SCOPED_TRACE(advanced ? "advanced" : "closed");
        if (advanced) Click(IDC_ADVANCED);
        RECT client;
        GetClientRect(dialog, &client);
        std::vector<int> rows = {IDC_RATE,      IDC_RATE_NOTE, IDC_BUFFER_SIZE, IDC_BUFFER_NOTE,
                                 IDC_USE_GROUP, IDC_STATUS,    IDC_VERSION,     IDOK};
        if (advanced) rows.insert(rows.begin() + 5, IDC_TRACE_GROUP);
        for (int id : {IDC_USE_TEXT, IDC_LOG_FILE, IDC_OPEN_LOG_FOLDER}) {
            EXPECT_GT(Place(id).top, Place(IDC_USE_GROUP).top) << id << " inside the Status group";
            EXPECT_LT(Place(id).bottom, Place(IDC_USE_GROUP).bottom) << id << " inside the Status group";
        }
        EXPECT_LE(Place(IDC_USE_TEXT).bottom, Place(IDC_OPEN_LOG_FOLDER).top);
        EXPECT_LE(Place(IDC_LOG_FILE).right, Place(IDC_OPEN_LOG_FOLDER).left) << "side by side";
        for (size_t row = 1; row < rows.size(); ++row)
            EXPECT_LE(Place(rows[row - 1]).bottom, Place(rows[row]).top) << rows[row - 1] << " above " << rows[row];
        if (advanced) {
            EXPECT_LT(Place(IDC_TRACE_BIT_WINDOW).bottom, Place(IDC_TRACE_GROUP).bottom) << "inside the group";
        }
        for (int id : {IDC_ADVANCED, IDOK, IDCANCEL, IDC_APPLY}) {
            EXPECT_EQ(Place(id).top, Place(IDOK).top) << id << " in the row of OK";
            EXPECT_LE(Place(id).bottom, client.bottom) << id;
        }
        EXPECT_LT(client.bottom - Place(IDOK).bottom, Place(IDOK).bottom - Place(IDOK).top) << "no empty space below";
    }

    EXPECT_EQ(Press(IDCANCEL), IDCANCEL);
    EXPECT_FALSE(ReadStored(HKEY_CURRENT_USER, kLatency).present) << "Cancel writes nothing";
    EXPECT_FALSE(ReadStored(HKEY_LOCAL_MACHINE, kTraceFlags).present);
}

// A size chosen at a rate is stored as the latency that gives it back: by the rule, and by
// the driver itself where the simulated codec has the rate.
TEST_F(PanelDialog, ChosenSizeIsWhatTheDriverGives) {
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
        ClearAll();
        ASSERT_NO_FATAL_FAILURE(Open());
        ASSERT_NO_FATAL_FAILURE(Choose(IDC_RATE, rate.label));
        const std::string size_text = c.size(Items(IDC_BUFFER_SIZE));
        const long size = std::stol(size_text);
        ASSERT_NO_FATAL_FAILURE(Choose(IDC_BUFFER_SIZE, size_text));
        EXPECT_EQ(Text(IDC_BUFFER_MS), "= " + LatencyText(rate, size));
        EXPECT_EQ(Text(IDC_STATUS), kSizeTakesEffect);
        EXPECT_EQ(Press(IDOK), IDOK);

        const Stored latency = ReadStored(HKEY_CURRENT_USER, kLatency);
        ASSERT_TRUE(latency.present);
        EXPECT_EQ(latency.type, static_cast<DWORD>(REG_DWORD));
        EXPECT_EQ(latency.size, 4u);
        EXPECT_EQ(latency.value, LatencyForSize(rate, size));
        EXPECT_EQ(ComputeSizes(rate.rate, rate.granule, latency.value).preferred, size);
        if (rate.granule == 1 && c.rate >= 44100 && c.rate <= 192000) {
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
        const char* rule;
    } cases[] = {
        {IDC_BUFFER_SIZE, IDC_BUFFER_NOTE, "Buffer size", "12a", "256", "\"a\" is not a decimal digit"},
        {IDC_BUFFER_SIZE, IDC_BUFFER_NOTE, "Buffer size", "", "256", "Enter"},
        {IDC_BUFFER_SIZE, IDC_BUFFER_NOTE, "Buffer size", "4294967296", "256", "is larger than 4294967295"},
        {IDC_BUFFER_SIZE, IDC_BUFFER_NOTE, "Buffer size", "-5", "256", "\"-5\" is negative"},
        {IDC_TRACE_FLAGS, IDC_TRACE_NOTE, "Trace flags", "0x", "0x4010", "has no digits after 0x"},
        {IDC_TRACE_FLAGS, IDC_TRACE_NOTE, "Trace flags", "0x1FFFFFFFF", "0x4010", "is larger than 4294967295"},
        {IDC_TRACE_FLAGS, IDC_TRACE_NOTE, "Trace flags", "ten", "0x4010", "\"t\" is not a decimal digit"},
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
        EXPECT_NE(note.find(c.rule), std::string::npos) << "names the rule: " << note;
        // The focus elsewhere first, then OK: it comes back to the field at fault, with one message.
        Send(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Control(IDC_RATE)), TRUE);
        ASSERT_TRUE(Focused(IDC_RATE));
        Click(IDOK);
        EXPECT_TRUE(!process->Ended()) << "OK refuses the field";
        EXPECT_TRUE(Focused(c.field)) << "the focus is not on the field at fault";
        EXPECT_EQ(Text(c.note), note);
        EXPECT_EQ(Text(IDC_STATUS), "") << "the note says it once";
        if (c.field == IDC_BUFFER_SIZE) {
            ASSERT_NO_FATAL_FAILURE(TypeSize(c.good));
        } else {
            Type(c.field, c.good);
        }
        EXPECT_EQ(Text(c.note), "");
    }
    EXPECT_EQ(Press(IDCANCEL), IDCANCEL);
    EXPECT_FALSE(ReadStored(HKEY_CURRENT_USER, kLatency).present);
    EXPECT_FALSE(ReadStored(HKEY_LOCAL_MACHINE, kTraceFlags).present);
}

TEST_F(PanelDialog, StoredSettingsItCannotUseAreNamed) {
    const struct Case {
        const char* what;
        std::function<void()> store;
        int note;
        std::string says;
    } cases[] = {
        {"2-byte latency",
         [] { WriteSetting(HKEY_CURRENT_USER, kLatency, REG_BINARY, "\x10\x27", 2); },
         IDC_BUFFER_NOTE,
         "PreferredLatencyInMicroseconds is REG_BINARY (bytes), not a REG_DWORD number: the driver ignores it and "
         "uses 50000 us until a size is saved."},
        {"2-byte REG_DWORD latency",
         [] { WriteSetting(HKEY_CURRENT_USER, kLatency, REG_DWORD, "\x10\x27", 2); },
         IDC_BUFFER_NOTE,
         "PreferredLatencyInMicroseconds holds 2 bytes, not 4: the driver ignores it and uses 50000 us"},
        {"latency as text",
         [] { WriteSetting(HKEY_CURRENT_USER, kLatency, REG_SZ, "5000", 5); },
         IDC_BUFFER_NOTE,
         "PreferredLatencyInMicroseconds is REG_SZ (text), not a REG_DWORD number: the driver ignores it and uses "
         "50000 us"},
        // Four bytes of text the driver takes as a number: 0x00303035 us, beyond the maximum.
        {"4 bytes of text",
         [] { WriteSetting(HKEY_CURRENT_USER, kLatency, REG_SZ, "500", 4); },
         IDC_BUFFER_NOTE,
         "PreferredLatencyInMicroseconds is REG_SZ (text), not a REG_DWORD number: the driver takes its 4 bytes as "
         "3158069 us. 3158069 us at 44100 Hz: lowered to the maximum, 6614 samples."},
        {"4-byte binary latency",
         [] { WriteBinary(HKEY_CURRENT_USER, kLatency, 10000); },
         IDC_BUFFER_NOTE,
         "PreferredLatencyInMicroseconds is REG_BINARY (bytes), not a REG_DWORD number: the driver takes its 4 bytes "
         "as 10000 us."},
        {"8-byte trace flags",
         [] { WriteSetting(HKEY_LOCAL_MACHINE, kTraceFlags, REG_QWORD, "\x10\0\0\0\0\0\0\0", 8); },
         IDC_TRACE_NOTE,
         "TraceFlags is REG_QWORD (a 64-bit number), not a REG_DWORD number: the driver ignores it and keeps its "
         "trace flags at 0x00000010."},
        {"4-byte binary trace flags",
         [] { WriteBinary(HKEY_LOCAL_MACHINE, kTraceFlags, 0x4000); },
         IDC_TRACE_NOTE,
         "TraceFlags is REG_BINARY (bytes), not a REG_DWORD number: the driver takes its 4 bytes as 0x00004000."},
        {"latency 0",
         [] { WriteSettingDword(HKEY_CURRENT_USER, kLatency, 0); },
         IDC_BUFFER_NOTE,
         "0 us at 44100 Hz: raised to the minimum, 89 samples."},
        {"latency 4294967295",
         [] { WriteSettingDword(HKEY_CURRENT_USER, kLatency, 0xFFFFFFFF); },
         IDC_BUFFER_NOTE,
         "4294967295 us at 44100 Hz: lowered to the maximum, 6614 samples."},
        // The longest note: a type, its 4 bytes taken, and what the rule makes of them in DSD.
        {"4-byte binary latency 4294967295 in DSD",
         [] {
             WriteBinary(HKEY_CURRENT_USER, kLatency, 0xFFFFFFFF);
             WriteSettingDword(HKEY_CURRENT_USER, kPanelRateValue, kDsdRate);
         },
         IDC_BUFFER_NOTE,
         "PreferredLatencyInMicroseconds is REG_BINARY (bytes), not a REG_DWORD number: the driver takes its 4 bytes "
         "as 4294967295 us. 4294967295 us at 2822400 Hz (DSD): lowered to the maximum, "},
    };
    const DialogCopy copy;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearAll();
        c.store();
        const Stored latency = ReadStored(HKEY_CURRENT_USER, kLatency);
        const Stored flags = ReadStored(HKEY_LOCAL_MACHINE, kTraceFlags);
        ASSERT_NO_FATAL_FAILURE(Open());
        Click(IDC_ADVANCED);
        const std::string note = Text(c.note);
        EXPECT_EQ(note.rfind(c.says, 0), 0u) << note;
        EXPECT_TRUE(copy.Fits(c.note, note)) << "cut at the field's edge: " << note;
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
    const struct Case {
        const char* size;   // chosen from the list, or none
        const char* flags;  // typed, or none
        bool latency_written;
        bool flags_written;
        const char* status;  // when it takes effect
    } cases[] = {
        {nullptr, nullptr, false, false, ""},
        {"256", nullptr, true, false, kSizeTakesEffect},
        {nullptr, "0x4010", false, true, kTakesEffect},
        {"256", "0x4010", true, true, kSizeAndRestTakeEffect},
        {"441", "16", false, false, ""},  // what is stored already, chosen again
    };
    const DialogCopy copy;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.size ? c.size : "-") + ", " + (c.flags ? c.flags : "-"));
        ClearAll();
        WriteBinary(HKEY_CURRENT_USER, kLatency, 10000);  // 441 samples at 44100 Hz
        WriteBinary(HKEY_LOCAL_MACHINE, kTraceFlags, 0x10);
        BroadcastListener listener(kLatencyChangedMessage);
        ASSERT_NE(listener.window(), nullptr);
        ASSERT_NO_FATAL_FAILURE(Open());
        if (c.size) {
            ASSERT_NO_FATAL_FAILURE(Choose(IDC_BUFFER_SIZE, c.size));
        }
        Click(IDC_ADVANCED);
        if (c.flags) Type(IDC_TRACE_FLAGS, c.flags);
        EXPECT_EQ(Text(IDC_STATUS), c.status);
        EXPECT_TRUE(copy.Fits(IDC_STATUS, c.status));
        EXPECT_EQ(Press(IDOK), IDOK);

        const Stored latency = ReadStored(HKEY_CURRENT_USER, kLatency);
        const Stored flags = ReadStored(HKEY_LOCAL_MACHINE, kTraceFlags);
        EXPECT_EQ(latency.type, static_cast<DWORD>(c.latency_written ? REG_DWORD : REG_BINARY));
        EXPECT_EQ(latency.value, c.latency_written ? LatencyForSize(Rate(44100), 256) : 10000u);
        EXPECT_EQ(flags.type, static_cast<DWORD>(c.flags_written ? REG_DWORD : REG_BINARY));
        EXPECT_EQ(flags.value, c.flags_written ? 0x4010u : 0x10u);
        EXPECT_EQ(listener.Received(), c.latency_written ? 1 : 0) << "broadcasts";
    }
}

TEST_F(PanelDialog, SavedLatencyReachesAHiddenWindowOfAnotherProcess) {
    BroadcastListener listener(kLatencyChangedMessage);
    ASSERT_NE(listener.window(), nullptr);
    ASSERT_FALSE(IsWindowVisible(listener.window()));
    ASSERT_EQ(GetAncestor(listener.window(), GA_PARENT), GetDesktopWindow()) << "a top-level window";
    ASSERT_NO_FATAL_FAILURE(Open());

    ASSERT_NO_FATAL_FAILURE(Choose(IDC_BUFFER_SIZE, "256"));
    Click(IDC_APPLY);
    EXPECT_EQ(listener.Received(), 1);
    EXPECT_EQ(Text(IDC_STATUS), kSizeTakesEffect) << "a saved size, until the panel closes";
    ASSERT_NO_FATAL_FAILURE(Choose(IDC_BUFFER_SIZE, "512"));
    Click(IDC_APPLY);
    EXPECT_EQ(listener.Received(), 2);
    Click(IDC_APPLY);
    EXPECT_EQ(listener.Received(), 2) << "nothing new to save";
    Click(IDC_ADVANCED);
    Type(IDC_TRACE_FLAGS, "0x4010");
    Click(IDC_APPLY);
    EXPECT_EQ(listener.Received(), 2) << "the trace flags are not the latency";
    EXPECT_EQ(ReadStored(HKEY_LOCAL_MACHINE, kTraceFlags).value, 0x4010u);
    EXPECT_EQ(Text(IDC_STATUS), kSizeAndRestTakeEffect);
    EXPECT_EQ(Press(IDCANCEL), IDCANCEL);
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

// The rate a size was chosen at is the one the panel opens with again, showing that size; its
// own value is written only when the rate changes, and the driver's only when they change.
TEST_F(PanelDialog, RemembersTheRateChosen) {
    const struct Case {
        const char* rate;
        const char* size;  // chosen too, or none
    } cases[] = {
        {"48000 Hz", "256"},
        {"96000 Hz", nullptr},
        {"2822400 Hz (DSD)", "8192"},
        {"44100 Hz", "512"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rate) + ", " + (c.size ? c.size : "-"));
        ASSERT_NO_FATAL_FAILURE(Open());
        const std::string shown_rate = Text(IDC_RATE);
        const Stored latency_before = ReadStored(HKEY_CURRENT_USER, kLatency);
        ASSERT_NO_FATAL_FAILURE(Choose(IDC_RATE, c.rate));
        if (c.size) {
            ASSERT_NO_FATAL_FAILURE(Choose(IDC_BUFFER_SIZE, c.size));
        }
        const std::string size = Text(IDC_BUFFER_SIZE);
        EXPECT_EQ(Press(IDOK), IDOK);
        const Stored rate = ReadStored(HKEY_CURRENT_USER, kPanelRateValue);
        EXPECT_EQ(rate.type, static_cast<DWORD>(REG_DWORD));
        EXPECT_EQ(rate.value, static_cast<DWORD>(std::stoul(c.rate)));
        const Stored latency = ReadStored(HKEY_CURRENT_USER, kLatency);
        if (!c.size) {
            EXPECT_EQ(latency.present, latency_before.present) << "a rate alone leaves the latency alone";
            EXPECT_EQ(latency.value, latency_before.value);
        }

        // Kept as bytes: a value that is still REG_BINARY after OK was not written again.
        WriteBinary(HKEY_CURRENT_USER, kPanelRateValue, rate.value);
        if (latency.present) WriteBinary(HKEY_CURRENT_USER, kLatency, latency.value);
        ASSERT_NO_FATAL_FAILURE(Open());
        EXPECT_EQ(Text(IDC_RATE), c.rate) << "was " << shown_rate;
        EXPECT_EQ(Text(IDC_BUFFER_SIZE), size);
        EXPECT_EQ(Press(IDOK), IDOK);
        EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, kPanelRateValue).type, static_cast<DWORD>(REG_BINARY));
        if (latency.present) {
            EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, kLatency).type, static_cast<DWORD>(REG_BINARY));
        }
    }
}

std::vector<std::string> Labels(const std::vector<RateChoice>& rates) {
    std::vector<std::string> labels;
    for (const RateChoice& rate : rates) labels.push_back(rate.label);
    return labels;
}

// The test build of the panel asks the simulated codec, configured for its process from the
// environment, as the shipped panel asks the codec's kernel driver; without an answer it lists
// every rate of the driver, and says so.
TEST_F(PanelDialog, RateListIsWhatTheCodecCanDo) {
    const struct Case {
        std::vector<std::string> environment;
        std::vector<std::string> rates;
        const char* shown;
        const char* note;
    } cases[] = {
        {{}, Labels(CodecRates(0x7E0, true)), "44100 Hz", kCodecRates},
        {{"TWHDSIM_RATE_MASK=0x60", "TWHDSIM_DSD=0"}, {"44100 Hz", "48000 Hz"}, "44100 Hz", kCodecRates},
        {{"TWHDSIM_RATE_MASK=0x600"}, {"176400 Hz", "192000 Hz", "2822400 Hz (DSD)"}, "176400 Hz", kCodecRates},
        {{"TWHDSIM_RATE_MASK=0", "TWHDSIM_DSD=1"}, {"2822400 Hz (DSD)"}, "2822400 Hz (DSD)", kCodecRates},
        {{"TWHDSIM_PRESENT=0"}, Labels(RateChoices()), "44100 Hz", kDriverRates},
        {{"TWHDSIM_RATE_MASK=0", "TWHDSIM_DSD=0"}, Labels(RateChoices()), "44100 Hz", kDriverRates},
    };
    const DialogCopy copy;
    ASSERT_EQ(cases[0].rates.front(), "44100 Hz");
    ASSERT_EQ(cases[0].rates.back(), "2822400 Hz (DSD)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment.empty() ? "the default codec" : c.environment.front());
        ASSERT_NO_FATAL_FAILURE(Open(TestPanelPath(), c.environment));
        EXPECT_EQ(Items(IDC_RATE), c.rates);
        EXPECT_EQ(Text(IDC_RATE), c.shown);
        EXPECT_EQ(Text(IDC_RATE_NOTE), c.note);
        EXPECT_TRUE(copy.Fits(IDC_RATE_NOTE, c.note));
        EXPECT_EQ(Press(IDCANCEL), IDCANCEL);
    }
    // A remembered rate that the codec does not have gives way to the driver's first rate.
    WriteSettingDword(HKEY_CURRENT_USER, kPanelRateValue, 96000);
    ASSERT_NO_FATAL_FAILURE(Open(TestPanelPath(), {"TWHDSIM_RATE_MASK=0x60"}));
    EXPECT_EQ(Text(IDC_RATE), "44100 Hz");
    EXPECT_EQ(Press(IDCANCEL), IDCANCEL);
    EXPECT_EQ(ReadStored(HKEY_CURRENT_USER, kPanelRateValue).value, 96000u) << "Cancel keeps it";
}

// The letter after "&" in a control's text.
char Mnemonic(const std::string& text) {
    const size_t at = text.find('&');
    return at == std::string::npos || at + 1 >= text.size() ? 0 : static_cast<char>(tolower(text[at + 1]));
}

BOOL CALLBACK CollectChild(HWND child, LPARAM children) {
    reinterpret_cast<std::vector<HWND>*>(children)->push_back(child);
    return TRUE;
}

// Every shortcut letter is the dialog's only one, and Alt with it reaches its control.
TEST_F(PanelDialog, KeyboardShortcutsAreDistinctAndWork) {
    ASSERT_NO_FATAL_FAILURE(Open());
    std::vector<HWND> children;
    EnumChildWindows(dialog, CollectChild, reinterpret_cast<LPARAM>(&children));
    std::string letters;
    for (HWND child : children)
        if (const char letter = Mnemonic(WindowText(child))) {
            EXPECT_EQ(letters.find(letter), std::string::npos) << "Alt+" << letter << " twice: " << WindowText(child);
            letters += letter;
        }
    EXPECT_EQ(letters.size(), 7u) << letters;

    const auto press_alt = [&](char letter) {
        HWND focus = Focus();
        PostMessageA(focus ? focus : dialog, WM_SYSCHAR, static_cast<unsigned char>(letter), 1 << 29);
    };
    const struct Step {
        char letter;
        std::function<bool()> done;
        const char* what;
    } steps[] = {
        {'b', [&] { return Focused(IDC_BUFFER_SIZE); }, "the buffer size field"},
        {'r', [&] { return Focused(IDC_RATE); }, "the rate list"},
        {'d', [&] { return Visible(IDC_TRACE_FLAGS); }, "Advanced"},
        {'t', [&] { return Focused(IDC_TRACE_FLAGS); }, "the trace flags field"},
        {'l', [&] { return Send(Control(IDC_LOG_FILE), BM_GETCHECK, 0, 0) == BST_CHECKED; }, "the log switch"},
        {'f', [&] { return StartedAProgram(); }, "Open log folder"},
        {'a', [&] { return ReadStored(HKEY_CURRENT_USER, kLatency).present; }, "Apply"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string("Alt+") + step.letter);
        if (step.letter == 'a') {
            ASSERT_NO_FATAL_FAILURE(Choose(IDC_BUFFER_SIZE, "256"));
        }
        press_alt(step.letter);
        EXPECT_TRUE(WaitUntil(step.done, kWatchdogMs)) << "does not reach " << step.what;
    }
    EXPECT_TRUE(!process->Ended()) << "Apply leaves the dialog open";
    EndStartedPrograms();
    EXPECT_EQ(Press(IDCANCEL), IDCANCEL);
}

// What driver objects of the session are doing shows while the panel is open, one line each;
// this suite runs alone, so that nobody else's are in use.
TEST_F(PanelDialog, StatusShowsEachDriverObjectInUse) {
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_EQ(Text(IDC_USE_TEXT), kNotInUse);
    const StatusFields running = {StatusState::Running, 48000, 0, 128, 2, 8, ""};
    const StatusFields loaded = {StatusState::Loaded, 0, 0, 0, 0, 0, "no codec"};
    std::unique_ptr<StartedProgram> first(new StartedProgram(StatusClaimerCommand(running, 10, 2)));
    StartedProgram second(StatusClaimerCommand(loaded, 0, 0));
    ASSERT_TRUE(first->WaitForOutput("claimed", kWatchdogMs)) << first->Output();
    ASSERT_TRUE(second.WaitForOutput("claimed", kWatchdogMs)) << second.Output();
    const std::string first_line = "In use by status_claimer.exe (" + std::to_string(first->id()) +
                                   "): running at 48000 Hz, 128 samples (2.67 ms), 2 in / 8 out, 2 late buffers";
    const std::string second_line =
        "In use by status_claimer.exe (" + std::to_string(second.id()) + "): loaded - last error: no codec";
    std::string shown;
    EXPECT_TRUE(WaitUntil([&] { return (shown = Text(IDC_USE_TEXT)).find("\r\n") != std::string::npos; }, kWatchdogMs))
        << shown;
    EXPECT_TRUE(shown == first_line + "\r\n" + second_line || shown == second_line + "\r\n" + first_line) << shown;
    first.reset();  // ended
    EXPECT_TRUE(WaitUntil([&] { return (shown = Text(IDC_USE_TEXT)) == second_line; }, kWatchdogMs)) << shown;
    second.Wait(0);
    EXPECT_TRUE(WaitUntil([&] { return (shown = Text(IDC_USE_TEXT)) == kNotInUse; }, kWatchdogMs)) << shown;
    EXPECT_EQ(Press(IDCANCEL), IDCANCEL);
}

// The status section's name held by another program: the Status group says so, as
// asiohost --status does, while a driver object lives.
TEST_F(PanelDialog, StatusSaysWhenItIsNotAvailable) {
    for (Squat squat : kSquats) {
        SCOPED_TRACE(SquatName(squat));
        SquattedSection squatted(squat);
        ASSERT_TRUE(squatted.made());
        DriverPtr driver = CreateDriver();
        ASSERT_TRUE(driver);
        ASSERT_NO_FATAL_FAILURE(Open());
        EXPECT_EQ(Text(IDC_USE_TEXT), UnavailableLine(kStatusHeld));
        EXPECT_EQ(Press(IDCANCEL), IDCANCEL);
    }
}

// The log switch is stored under HKEY_CURRENT_USER as REG_DWORD 1 or 0 on OK, only when it
// changed. The driver takes only a REG_DWORD for it: 4 bytes of REG_BINARY show as off, as the
// driver reads them, and stay so when the switch is left alone.
TEST_F(PanelDialog, LogSwitchIsStoredWhenChanged) {
    const struct Case {
        const char* what;
        std::function<void()> store;
        bool checked;  // as the panel opens
        int clicks;
        bool written;
        DWORD value;  // stored afterwards
    } cases[] = {
        {"absent, left", [] {}, false, 0, false, 0},
        {"absent, switched on", [] {}, false, 1, true, 1},
        {"on, switched off", [] { WriteSettingDword(HKEY_CURRENT_USER, kLogFileValue, 1); }, true, 1, true, 0},
        {"1 as bytes, left", [] { WriteBinary(HKEY_CURRENT_USER, kLogFileValue, 1); }, false, 0, false, 1},
        {"1 as bytes, switched on", [] { WriteBinary(HKEY_CURRENT_USER, kLogFileValue, 1); }, false, 1, true, 1},
        {"off as bytes, switched twice", [] { WriteBinary(HKEY_CURRENT_USER, kLogFileValue, 0); }, false, 2, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearAll();
        c.store();
        ASSERT_NO_FATAL_FAILURE(Open());
        EXPECT_EQ(Send(Control(IDC_LOG_FILE), BM_GETCHECK, 0, 0), c.checked ? BST_CHECKED : BST_UNCHECKED);
        for (int click = 0; click < c.clicks; ++click) Send(Control(IDC_LOG_FILE), BM_CLICK, 0, 0);
        EXPECT_EQ(Text(IDC_STATUS), c.written ? kTakesEffect : "");
        EXPECT_EQ(Press(IDOK), IDOK);
        const Stored log = ReadStored(HKEY_CURRENT_USER, kLogFileValue);
        EXPECT_EQ(log.type == REG_DWORD, c.written) << "type " << log.type;
        EXPECT_EQ(log.value, c.value);
    }
    ClearAll();
    ASSERT_NO_FATAL_FAILURE(Open());
    Send(Control(IDC_LOG_FILE), BM_CLICK, 0, 0);
    EXPECT_EQ(Press(IDCANCEL), IDCANCEL);
    EXPECT_FALSE(ReadStored(HKEY_CURRENT_USER, kLogFileValue).present) << "Cancel writes nothing";
}

// The folder is made when missing and handed to the shell, also where the user's local
// application data has a name outside the system's code page. What was there before is put back.
TEST_F(PanelDialog, OpenLogFolderMakesTheFolder) {
    const std::wstring outside = CyrillicTempPath();
    ASSERT_FALSE(FitsCodePage(outside)) << "code page " << GetACP();
    for (const bool redirected : {false, true}) {
        SCOPED_TRACE(redirected ? "outside the code page" : "the prefix's own");
        if (redirected) {
            ASSERT_TRUE(CreateDirectoryW(outside.c_str(), nullptr));
        }
        std::unique_ptr<LocalAppDataAt> local(redirected ? new LocalAppDataAt(outside) : nullptr);
        wchar_t folder[MAX_PATH];
        ASSERT_TRUE(LogFolderPath(folder, MAX_PATH));
        const std::wstring aside = std::wstring(folder) + L".aside";
        const bool existed = GetFileAttributesW(folder) != INVALID_FILE_ATTRIBUTES;
        if (existed) {
            ASSERT_TRUE(MoveFileW(folder, aside.c_str())) << GetLastError();
        }
        ASSERT_NO_FATAL_FAILURE(Open());
        Click(IDC_OPEN_LOG_FOLDER);
        const DWORD attributes = GetFileAttributesW(folder);
        EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES) << "no folder";
        EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
        EXPECT_EQ(Text(IDC_STATUS), "") << "the shell did not open it";
        EXPECT_TRUE(WaitUntil([&] { return StartedAProgram(); }, kWatchdogMs)) << "nothing shows the folder";
        EXPECT_EQ(EndStartedPrograms(), std::vector<std::string>{"explorer.exe"});
        EXPECT_EQ(Press(IDCANCEL), IDCANCEL);
        RemoveDirectoryW(folder);
        if (existed) {
            EXPECT_TRUE(MoveFileW(aside.c_str(), folder)) << GetLastError();
        }
        local.reset();
        if (redirected) {
            EXPECT_TRUE(RemoveDirectoryW(outside.c_str()));
        }
    }
}

// The pixels of an icon, as 32-bit colours row by row; empty when it cannot be read.
std::vector<uint32_t> IconPixels(HICON icon) {
    ICONINFO info = {};
    if (!icon || !GetIconInfo(icon, &info)) return {};
    BITMAP bitmap = {};
    GetObjectA(info.hbmColor, sizeof bitmap, &bitmap);
    BITMAPINFO format = {};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = bitmap.bmWidth;
    format.bmiHeader.biHeight = -bitmap.bmHeight;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    std::vector<uint32_t> pixels(static_cast<size_t>(bitmap.bmWidth) * bitmap.bmHeight);
    HDC screen = GetDC(nullptr);
    if (pixels.empty() || !GetDIBits(screen, info.hbmColor, 0, bitmap.bmHeight, pixels.data(), &format, DIB_RGB_COLORS))
        pixels.clear();
    ReleaseDC(nullptr, screen);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return pixels;
}

// The program's icon, which its window class carries, is its own, not the system's generic
// one. (Wine reads no icon of another process, so the window's is seen on a screen only.)
TEST(PanelProgram, CarriesAnIconOfItsOwn) {
    HICON own = nullptr;
    ASSERT_EQ(ExtractIconExA(PanelPath().c_str(), 0, &own, nullptr, 1), 1u) << "the program holds no icon";
    const std::vector<uint32_t> pixels = IconPixels(own);
    DestroyIcon(own);
    ASSERT_FALSE(pixels.empty());
    EXPECT_NE(pixels, IconPixels(LoadIconA(nullptr, IDI_APPLICATION)));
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

// "dll function" for each function a program imports by name, read from its import table.
std::vector<std::string> Imports(const std::string& path) {
    std::vector<std::string> imports;
    HMODULE image = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!image) return imports;
    // The flag's mapping is tagged in the handle's low bits.
    const BYTE* base = reinterpret_cast<const BYTE*>(reinterpret_cast<ULONG_PTR>(image) & ~ULONG_PTR{3});
    const LONG headers = reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + headers);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (const auto* dll = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         directory.VirtualAddress && dll->Name; ++dll) {
        std::string name = reinterpret_cast<const char*>(base + dll->Name);
        for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        for (const auto* thunk = reinterpret_cast<const IMAGE_THUNK_DATA32*>(base + dll->OriginalFirstThunk);
             thunk->u1.AddressOfData; ++thunk)
            if (!IMAGE_SNAP_BY_ORDINAL32(thunk->u1.Ordinal))
                imports.push_back(name + " " +
                                  reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + thunk->u1.AddressOfData)->Name);
    }
    FreeLibrary(image);
    return imports;
}

// The device seam, as for the driver: the shipped panel takes everything from Windows, the
// test build takes from the simulated codec exactly the device-facing calls that the shipped
// one asks of Windows (and the allocator and message boxes, as the driver's test build does).
TEST(PanelProgram, ShippedBuildImportsOnlyWindows) {
    const std::vector<std::string> shipped = Imports(PanelPath());
    const std::vector<std::string> test_build = Imports(TestPanelPath());
    ASSERT_FALSE(shipped.empty());
    ASSERT_FALSE(test_build.empty());
    for (const std::string& import : shipped) EXPECT_NE(import.rfind("twhdsim.dll ", 0), 0u) << import;
    const std::vector<std::string> device = {"setupapi.dll SetupDiGetClassDevsA", "kernel32.dll CreateFileA",
                                             "kernel32.dll DeviceIoControl", "kernel32.dll CloseHandle"};
    for (const std::string& call : device) {
        SCOPED_TRACE(call);
        EXPECT_NE(std::find(shipped.begin(), shipped.end(), call), shipped.end()) << "the shipped panel asks Windows";
        const std::string simulated = "twhdsim.dll " + call.substr(call.find(' ') + 1);
        EXPECT_NE(std::find(test_build.begin(), test_build.end(), simulated), test_build.end());
        EXPECT_EQ(std::find(test_build.begin(), test_build.end(), call), test_build.end());
    }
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
