#include "panel/panel_dialog.h"

#include <cstdio>
#include <string>
#include <vector>

#include <shellapi.h>

#include "common/settings.h"
#include "common/trace.h"
#include "diagnostics/log_location.h"
#include "panel/buffer_choice.h"
#include "panel/codec_info.h"
#include "panel/number_text.h"
#include "panel/resource.h"
#include "panel/stored_setting.h"
#include "status/status_reader.h"
#include "status/status_text.h"
#include "version.h"

namespace {

constexpr uint32_t kShownRate = 44100;  // the driver's rate until a host sets another
constexpr char kTakesEffect[] = "Takes effect when your host reopens the driver.";
// A saved latency reaches running drivers at once (BroadcastLatencyChange); a driver with
// buffers then asks its host for a reset.
constexpr char kSizeTakesEffect[] =
    "A running host that accepts the driver's reset request takes the new size at once; other hosts, when they "
    "reopen the driver.";
constexpr char kSizeAndRestTakeEffect[] =
    "A running host that accepts the driver's reset request takes the new size at once; the rest, when your host "
    "reopens the driver.";
constexpr char kCodecRates[] = "The rates the codec reports.";
constexpr char kDriverRates[] = "No codec told its rates: every rate the driver knows, not the codec's.";
constexpr char kSizeAccepted[] = "a whole number of samples, decimal or hexadecimal with 0x";
constexpr char kFlagsAccepted[] = "a 32-bit number, decimal or hexadecimal with 0x";
constexpr UINT_PTR kUseTimer = 1;
constexpr UINT kUseRefreshMs = 500;
constexpr int kAdvancedControls[] = {IDC_TRACE_GROUP, IDC_TRACE_LABEL, IDC_TRACE_FLAGS,
                                     IDC_TRACE_NOTE, IDC_TRACE_BIT_CONSTRUCTOR, IDC_TRACE_BIT_WINDOW};
// The rows below the Diagnostics group, which move up into its place while it is hidden.
constexpr int kRowsBelowAdvanced[] = {IDC_STATUS, IDC_VERSION, IDC_ADVANCED, IDOK, IDCANCEL, IDC_APPLY};

// One dialog per process: its state lives here.
struct Panel {
    std::vector<RateChoice> rates;  // as listed
    StoredSetting latency;          // as stored when read or last saved
    StoredSetting flags;
    StoredSetting rate;  // the panel's own remembered rate
    StoredSetting log;   // the troubleshooting log's switch: non-zero is on
    uint32_t pending_latency;
    uint32_t pending_flags;
    bool pending_log;
    std::string size_refusal;   // empty while the size field holds a number
    std::string flags_refusal;  // empty while the trace flags field holds a number
    bool saved_size = false;   // a latency was saved since the panel opened
    bool saved_other = false;  // and the trace flags or the log switch
    bool advanced = true;     // as the dialog template lays it out
    int advanced_height = 0;  // what showing the Diagnostics group adds, in pixels
    std::string use;          // the Status group's text as last shown
} panel;

std::string Text(HWND dialog, int id) {
    // One character more for the terminator that GetDlgItemTextA writes; its return value leaves
    // the terminator out, so the resize cuts it off again.
    std::string text(GetWindowTextLengthA(GetDlgItem(dialog, id)) + 1, '\0');
    text.resize(GetDlgItemTextA(dialog, id, &text[0], static_cast<int>(text.size())));
    return text;
}

void SetText(HWND dialog, int id, const std::string& text) { SetDlgItemTextA(dialog, id, text.c_str()); }

const RateChoice& SelectedRate(HWND dialog) {
    const LRESULT index = SendDlgItemMessageA(dialog, IDC_RATE, CB_GETCURSEL, 0, 0);
    return panel.rates[index == CB_ERR ? 0 : index];
}

// The codec's own rates where its kernel driver tells them, every rate of the driver otherwise.
std::vector<RateChoice> ListedRates(bool* from_codec) {
    DriverInfo info = {};
    std::vector<RateChoice> rates;
    if (ReadCodecInfo(&info)) rates = CodecRates(info.rate_mask, info.dsd_capable != 0);
    *from_codec = !rates.empty();
    return rates.empty() ? RateChoices() : rates;
}

// The driver takes only a REG_DWORD for the log's switch.
bool LogsWith(const StoredSetting& setting) { return setting.usable && setting.type == REG_DWORD && setting.value != 0; }

bool LogChanged() { return panel.pending_log != LogsWith(panel.log); }

// A refused field says why in its own note; the status line then stays empty. Otherwise it says
// when what changed, or was saved, takes effect.
void ShowStatus(HWND dialog) {
    const bool refused = !panel.size_refusal.empty() || !panel.flags_refusal.empty();
    const bool size = panel.pending_latency != panel.latency.value || panel.saved_size;
    const bool other = panel.pending_flags != panel.flags.value || LogChanged() || panel.saved_other;
    const char* text = size ? (other ? kSizeAndRestTakeEffect : kSizeTakesEffect) : other ? kTakesEffect : "";
    SetText(dialog, IDC_STATUS, refused ? "" : text);
}

// The 0x prefix makes ParseNumber read the text back in base 16: 16 is shown as 0x00000010 and
// returns as 16.
std::string FlagsText(uint32_t flags) {
    char text[16];
    snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(flags));
    return text;
}

// What the size note says when nothing was typed: the setting's own troubles.
std::string LatencyNote(const RateChoice& rate) {
    const SizeOutcome outcome = SizeForLatency(rate, panel.pending_latency);
    const std::string adjusted = outcome.adjustment == Adjustment::kNone
                                     ? ""
                                     : std::to_string(panel.pending_latency) + " us at " + rate.label + ": " +
                                           AdjustmentText(rate, outcome) + ".";
    if (panel.pending_latency != panel.latency.value) return adjusted;
    const std::string stored =
        StoredValueMessage(kPreferredLatencyValue, panel.latency, std::to_string(panel.latency.value) + " us",
                           "uses " + std::to_string(kDefaultPreferredLatency) + " us until a size is saved");
    return stored.empty() || adjusted.empty() ? stored + adjusted : stored + " " + adjusted;
}

// Lists the sizes offered at the chosen rate and selects the one the pending latency gives.
void FillSizes(HWND dialog) {
    const RateChoice& rate = SelectedRate(dialog);
    // The pending latency is kept when the rate changes, not the size: 5805 us is 256 samples at
    // 44100 Hz but 278 at 48000 Hz.
    const long current = SizeForLatency(rate, panel.pending_latency).size;
    SendDlgItemMessageA(dialog, IDC_BUFFER_SIZE, CB_RESETCONTENT, 0, 0);
    for (long size : OfferedSizes(rate, panel.pending_latency)) {
        const LRESULT index = SendDlgItemMessageA(dialog, IDC_BUFFER_SIZE, CB_ADDSTRING, 0,
                                                  reinterpret_cast<LPARAM>(std::to_string(size).c_str()));
        // OfferedSizes includes the size of this same latency, so one entry matches. CB_SETCURSEL
        // sends no CBN_SELCHANGE, so selecting it does not run TakeSize and the pending latency
        // stays as it was.
        if (size == current) SendDlgItemMessageA(dialog, IDC_BUFFER_SIZE, CB_SETCURSEL, index, 0);
    }
    // Refilling the list replaces a refused text, so its refusal must go too or Save would stay
    // blocked.
    panel.size_refusal.clear();
    SetText(dialog, IDC_BUFFER_MS, "= " + LatencyText(rate, current));
    SetText(dialog, IDC_BUFFER_NOTE, LatencyNote(rate));
}

// A size chosen from the list or typed: the latency that gives it back at the chosen rate.
void TakeSize(HWND dialog, const std::string& text) {
    const RateChoice& rate = SelectedRate(dialog);
    uint32_t samples = 0;
    if (ParseNumber(text, &samples) != NumberText::kValid) {
        panel.size_refusal = RefusalMessage("Buffer size", text, kSizeAccepted);
        SetText(dialog, IDC_BUFFER_MS, "");
        SetText(dialog, IDC_BUFFER_NOTE, panel.size_refusal);
        return;
    }
    panel.size_refusal.clear();
    const SizeOutcome outcome = SizeForRequest(rate, samples);
    // The size the stored setting already gives keeps the stored value, so that OK leaves it alone.
    panel.pending_latency = outcome.size == SizeForLatency(rate, panel.latency.value).size
                                ? panel.latency.value
                                : LatencyForSize(rate, outcome.size);
    SetText(dialog, IDC_BUFFER_MS, "= " + LatencyText(rate, outcome.size));
    SetText(dialog, IDC_BUFFER_NOTE, outcome.adjustment == Adjustment::kNone
                                       ? LatencyNote(rate)
                                       : text + " samples: " + AdjustmentText(rate, outcome) + ".");
}

void TakeFlags(HWND dialog) {
    const std::string text = Text(dialog, IDC_TRACE_FLAGS);
    uint32_t flags = 0;
    if (ParseNumber(text, &flags) != NumberText::kValid) {
        panel.flags_refusal = RefusalMessage("Trace flags", text, kFlagsAccepted);
        SetText(dialog, IDC_TRACE_NOTE, panel.flags_refusal);
        return;
    }
    panel.flags_refusal.clear();
    panel.pending_flags = flags;
    SetText(dialog, IDC_TRACE_NOTE,
            flags == panel.flags.value
                ? StoredValueMessage(kTraceFlagsValue, panel.flags, FlagsText(flags),
                                     "keeps its trace flags at " + FlagsText(flags))
                : "");
}

// Moves a control down by `dy` pixels (up when negative).
void MoveControl(HWND dialog, int id, int dy) {
    HWND control = GetDlgItem(dialog, id);
    RECT place;
    GetWindowRect(control, &place);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
    SetWindowPos(control, nullptr, place.left, place.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void ShowAdvanced(HWND dialog, bool shown) {
    if (shown != panel.advanced) {
        const int dy = shown ? panel.advanced_height : -panel.advanced_height;
        for (int id : kRowsBelowAdvanced) MoveControl(dialog, id, dy);
        RECT window;
        GetWindowRect(dialog, &window);
        SetWindowPos(dialog, nullptr, 0, 0, window.right - window.left, window.bottom - window.top + dy,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    panel.advanced = shown;
    for (int id : kAdvancedControls) ShowWindow(GetDlgItem(dialog, id), shown ? SW_SHOW : SW_HIDE);
    SetText(dialog, IDC_ADVANCED, shown ? "A&dvanced <<" : "A&dvanced >>");
}

// The remembered rate where it is listed, else the driver's first rate, else the first listed.
size_t ShownRateIndex() {
    size_t shown = 0;
    for (size_t index = panel.rates.size(); index-- > 0;) {
        if (panel.rates[index].rate == panel.rate.value) return index;
        if (panel.rates[index].rate == kShownRate) shown = index;
    }
    return shown;
}

// One line per driver object in use in the session. Set only when it changes, so that the
// text keeps its scroll position while someone reads it.
void ShowUse(HWND dialog) {
    const char* unavailable = nullptr;
    std::string use;
    for (const StatusEntry& entry : ReadStatus(&unavailable)) use += (use.empty() ? "" : "\r\n") + StatusLine(entry);
    if (unavailable) use += (use.empty() ? "" : "\r\n") + UnavailableLine(unavailable);
    if (use.empty()) use = kNotInUse;
    if (use == panel.use) return;
    panel.use = use;
    SetText(dialog, IDC_USE_TEXT, use);
}

// Made when missing, so that there is something to open before the driver wrote a log. Wide
// throughout: a profile path may hold characters outside the system's code page.
void OpenLogFolder(HWND dialog) {
    wchar_t folder[MAX_PATH];
    if (!LogFolderPath(folder, MAX_PATH)) {
        SetText(dialog, IDC_STATUS, "The log folder is unknown: Windows does not say where local application data goes.");
        return;
    }
    if (!CreateDirectoryW(folder, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        const DWORD error = GetLastError();
        SetDlgItemTextW(dialog, IDC_STATUS, (std::wstring(L"The log folder ") + folder +
                                             L" could not be made (Windows error " + std::to_wstring(error) + L").")
                                                .c_str());
        return;
    }
    const INT_PTR opened =
        reinterpret_cast<INT_PTR>(ShellExecuteW(dialog, L"open", folder, nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecute's results above 32 mean it worked.
    if (opened <= 32)
        SetDlgItemTextW(dialog, IDC_STATUS, (std::wstring(L"The log folder ") + folder +
                                             L" could not be opened (error " + std::to_wstring(opened) + L").")
                                                .c_str());
}

void Fill(HWND dialog) {
    panel.latency = ReadSetting(HKEY_CURRENT_USER, kPreferredLatencyValue, kDefaultPreferredLatency);
    // Without a setting the driver keeps the trace word it starts with.
    panel.flags = ReadSetting(HKEY_LOCAL_MACHINE, kTraceFlagsValue, TraceFlags.load(std::memory_order_acquire));
    panel.rate = ReadSetting(HKEY_CURRENT_USER, kPanelRateValue, kShownRate);
    panel.log = ReadSetting(HKEY_CURRENT_USER, kLogFileValue, 0);
    panel.pending_latency = panel.latency.value;
    panel.pending_flags = panel.flags.value;
    panel.pending_log = LogsWith(panel.log);
    CheckDlgButton(dialog, IDC_LOG_FILE, panel.pending_log ? BST_CHECKED : BST_UNCHECKED);
    ShowUse(dialog);
    SetTimer(dialog, kUseTimer, kUseRefreshMs, nullptr);

    bool from_codec = false;
    panel.rates = ListedRates(&from_codec);
    SetText(dialog, IDC_RATE_NOTE, from_codec ? kCodecRates : kDriverRates);
    for (const RateChoice& rate : panel.rates)
        SendDlgItemMessageA(dialog, IDC_RATE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(rate.label.c_str()));
    SendDlgItemMessageA(dialog, IDC_RATE, CB_SETCURSEL, ShownRateIndex(), 0);
    FillSizes(dialog);
    SetText(dialog, IDC_TRACE_FLAGS, FlagsText(panel.flags.value));
    TakeFlags(dialog);
    SetText(dialog, IDC_VERSION, std::string("Version ") + ASIOTWHD_VERSION_STRING);
    ShowStatus(dialog);

    // The window opens without the advanced rows: the rows below them take the group's place.
    RECT group, status;
    GetWindowRect(GetDlgItem(dialog, IDC_TRACE_GROUP), &group);
    GetWindowRect(GetDlgItem(dialog, IDC_STATUS), &status);
    panel.advanced_height = status.top - group.top;
    ShowAdvanced(dialog, false);
}

// Tells running drivers at once; never waits for a window that does not answer.
void BroadcastLatencyChange() {
    // Every process that registers the same text gets the same message number; 0 means that the
    // registration failed.
    const UINT message = RegisterWindowMessageA(kLatencyChangedMessage);
    if (message != 0) SendNotifyMessageA(HWND_BROADCAST, message, 0, 0);
}

// kRefused means that nothing was tried. kPart means that at least one write failed, even if no
// other succeeded.
enum class Saved { kRefused, kAll, kPart };

void AddFailure(std::string* failures, const std::string& failure) {
    *failures += (failures->empty() ? "" : " ") + failure;
}

// Writes what changed. A refused field writes nothing; a failed write keeps the others.
Saved Save(HWND dialog, std::string* failures) {
    if (!panel.size_refusal.empty() || !panel.flags_refusal.empty()) return Saved::kRefused;
    if (panel.pending_latency != panel.latency.value) {
        const LONG error = WriteSetting(HKEY_CURRENT_USER, kPreferredLatencyValue, panel.pending_latency);
        if (error == ERROR_SUCCESS) {
            panel.latency = WrittenSetting(panel.pending_latency);
            panel.saved_size = true;
            BroadcastLatencyChange();
        } else {
            AddFailure(failures, WriteFailureMessage(kPreferredLatencyValue, "HKEY_CURRENT_USER", error));
        }
    }
    if (panel.pending_flags != panel.flags.value) {
        const LONG error = WriteSetting(HKEY_LOCAL_MACHINE, kTraceFlagsValue, panel.pending_flags);
        if (error == ERROR_SUCCESS) {
            panel.flags = WrittenSetting(panel.pending_flags);
            panel.saved_other = true;
        } else {
            AddFailure(failures, WriteFailureMessage(kTraceFlagsValue, "HKEY_LOCAL_MACHINE", error));
        }
    }
    if (LogChanged()) {
        const LONG error = WriteSetting(HKEY_CURRENT_USER, kLogFileValue, panel.pending_log ? 1 : 0);
        if (error == ERROR_SUCCESS) {
            panel.log = WrittenSetting(panel.pending_log ? 1 : 0);
            panel.saved_other = true;
        } else {
            AddFailure(failures, WriteFailureMessage(kLogFileValue, "HKEY_CURRENT_USER", error));
        }
    }
    // Remembered for the next start, so that the size shows at the rate it was chosen at.
    const uint32_t rate = SelectedRate(dialog).rate;
    if (rate != panel.rate.value) {
        const LONG error = WriteSetting(HKEY_CURRENT_USER, kPanelRateValue, rate);
        if (error == ERROR_SUCCESS) {
            panel.rate = WrittenSetting(rate);
        } else {
            AddFailure(failures, WriteFailureMessage(kPanelRateValue, "HKEY_CURRENT_USER", error));
        }
    }
    return failures->empty() ? Saved::kAll : Saved::kPart;
}

// Apply and OK. A refused field keeps the dialog open with the focus on that field, whose
// note says why; a failed write shows in the status line, and OK also says it in a box and
// then closes.
void Commit(HWND dialog, bool closing) {
    std::string failures;
    const Saved saved = Save(dialog, &failures);
    ShowStatus(dialog);
    if (saved == Saved::kRefused) {
        const bool size = !panel.size_refusal.empty();
        if (!size) ShowAdvanced(dialog, true);
        HWND field = GetDlgItem(dialog, size ? IDC_BUFFER_SIZE : IDC_TRACE_FLAGS);
        SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(field), TRUE);
        MessageBeep(MB_ICONWARNING);
        return;
    }
    if (saved == Saved::kPart) {
        SetText(dialog, IDC_STATUS, failures);
        MessageBeep(MB_ICONWARNING);
    }
    if (!closing) return;
    if (saved == Saved::kPart) MessageBoxA(dialog, failures.c_str(), kPanelCaption, MB_OK | MB_ICONWARNING);
    EndDialog(dialog, IDOK);
}

std::string SelectedSizeText(HWND dialog) {
    const LRESULT index = SendDlgItemMessageA(dialog, IDC_BUFFER_SIZE, CB_GETCURSEL, 0, 0);
    char text[32] = {};
    // The length leaves out the terminator, so it must stay below the buffer's 32 bytes. With no
    // selection or a longer entry the text stays empty, which TakeSize refuses.
    if (index != CB_ERR && SendDlgItemMessageA(dialog, IDC_BUFFER_SIZE, CB_GETLBTEXTLEN, index, 0) < LRESULT{sizeof text})
        SendDlgItemMessageA(dialog, IDC_BUFFER_SIZE, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text));
    return text;
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    if (message == WM_INITDIALOG) {
        Fill(dialog);
        return TRUE;
    }
    if (message == WM_TIMER && wparam == kUseTimer) {
        ShowUse(dialog);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    const WORD code = HIWORD(wparam);
    switch (LOWORD(wparam)) {
    case IDC_RATE:
        if (code == CBN_SELCHANGE) FillSizes(dialog);
        break;
    case IDC_BUFFER_SIZE:
        // While CBN_SELCHANGE is sent the edit field still holds the previous text.
        if (code == CBN_SELCHANGE) TakeSize(dialog, SelectedSizeText(dialog));
        if (code == CBN_EDITCHANGE) TakeSize(dialog, Text(dialog, IDC_BUFFER_SIZE));
        break;
    case IDC_TRACE_FLAGS:
        if (code == EN_CHANGE) TakeFlags(dialog);
        break;
    case IDC_ADVANCED:
        ShowAdvanced(dialog, !panel.advanced);
        return TRUE;
    case IDC_LOG_FILE:
        panel.pending_log = IsDlgButtonChecked(dialog, IDC_LOG_FILE) == BST_CHECKED;
        break;
    case IDC_OPEN_LOG_FOLDER:
        OpenLogFolder(dialog);
        return TRUE;
    case IDC_APPLY:
        Commit(dialog, false);
        return TRUE;
    case IDOK:
        Commit(dialog, true);
        return TRUE;
    case IDCANCEL:
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    default:
        return FALSE;
    }
    ShowStatus(dialog);
    return TRUE;
}

}  // namespace

// Modal: returns once EndDialog is called, with IDOK or IDCANCEL, or with the error value of
// DialogBoxParamA when the dialog cannot be created.
INT_PTR RunPanelDialog(HINSTANCE instance) {
    return DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_PANEL), nullptr, DialogProc, 0);
}
