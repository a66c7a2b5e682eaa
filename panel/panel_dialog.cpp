/*
 * Runs the settings dialog over one shared state, `panel`, which keeps each setting both as stored
 * and as pending. Fill reads the stored values and fills the controls; later edits reach
 * DialogProc as WM_COMMAND notifications, and TakeSize and TakeFlags turn the text into a pending
 * value or a refusal. Save writes the pending values that differ from the stored ones, unless a
 * refusal stands. The buffer size is shown in samples but kept as a latency in microseconds, so
 * another rate lists new sizes for the same latency.
 */
#include "panel/panel_dialog.h"

#include <cstdio>
#include <string>

#include "engine/settings.h"
#include "engine/trace.h"
#include "panel/buffer_choice.h"
#include "panel/number_text.h"
#include "panel/resource.h"
#include "panel/stored_setting.h"
#include "version.h"

namespace {

constexpr uint32_t kShownRate = 44100;  // the driver's rate until a host sets another
constexpr char kTakesEffect[] = "Takes effect when your host reopens the driver.";
constexpr char kSizeAccepted[] = "a whole number of samples, decimal or hexadecimal with 0x";
constexpr char kFlagsAccepted[] = "a 32-bit number, decimal or hexadecimal with 0x";
constexpr int kAdvancedControls[] = {IDC_TRACE_GROUP, IDC_TRACE_LABEL, IDC_TRACE_FLAGS, IDC_TRACE_NOTE};

// One dialog per process: its state lives here.
struct Panel {
    StoredSetting latency;  // as stored when read or last saved
    StoredSetting flags;
    // What the next save would write. A refused text leaves the last accepted value here, and the
    // refusal below blocks the save.
    uint32_t pending_latency;
    uint32_t pending_flags;
    std::string size_refusal;   // empty while the size field holds a number
    std::string flags_refusal;  // empty while the trace flags field holds a number
    // Set by the first successful write and not cleared again, so the status line keeps its
    // reminder after Apply.
    bool saved = false;
    bool advanced = false;
    // Window heights in pixels, measured once by Fill, with and without the advanced rows.
    int full_height = 0;
    int compact_height = 0;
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
    // With nothing selected the first rate stands in. The reference points into the static list of
    // RateChoices and outlives the call.
    return RateChoices()[index == CB_ERR ? 0 : index];
}

// Save uses the same comparisons, so a value typed back to the stored one is neither announced nor
// written.
bool Changed() {
    return panel.pending_latency != panel.latency.value || panel.pending_flags != panel.flags.value;
}

void ShowStatus(HWND dialog) { SetText(dialog, IDC_STATUS, Changed() || panel.saved ? kTakesEffect : ""); }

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
    if (outcome.adjustment != Adjustment::kNone)
        return std::to_string(panel.pending_latency) + " us at " + rate.label + ": " + AdjustmentText(rate, outcome) + ".";
    // Trouble with the stored value matters only while that value is still the pending one.
    if (panel.pending_latency != panel.latency.value) return "";
    return UnusableMessage(kPreferredLatencyValue, panel.latency,
                           "uses " + std::to_string(kDefaultPreferredLatency) + " us until a size is saved");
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
    const NumberText parsed = ParseNumber(text, &samples);
    if (parsed != NumberText::kValid) {
        panel.size_refusal = RefusalMessage(parsed, "Buffer size", text, kSizeAccepted);
        SetText(dialog, IDC_BUFFER_MS, "");
        SetText(dialog, IDC_BUFFER_NOTE, panel.size_refusal);
        return;
    }
    panel.size_refusal.clear();
    // If 5810 us is stored and 256 samples are chosen at 44100 Hz, LatencyForSize would give 5805
    // and cause a needless write; as 5810 already gives 256, it is kept.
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
    const NumberText parsed = ParseNumber(text, &flags);
    if (parsed != NumberText::kValid) {
        panel.flags_refusal = RefusalMessage(parsed, "Trace flags", text, kFlagsAccepted);
        SetText(dialog, IDC_TRACE_NOTE, panel.flags_refusal);
        return;
    }
    panel.flags_refusal.clear();
    panel.pending_flags = flags;
    // The note on the stored value returns when the stored number is typed again.
    SetText(dialog, IDC_TRACE_NOTE,
            flags == panel.flags.value
                ? UnusableMessage(kTraceFlagsValue, panel.flags, "keeps its trace flags at " + FlagsText(flags))
                : "");
}

// Needs the heights that Fill measures. Only the height changes: the width is passed back as read,
// and SWP_NOMOVE makes the zero position count for nothing.
void ShowAdvanced(HWND dialog, bool shown) {
    panel.advanced = shown;
    for (int id : kAdvancedControls) ShowWindow(GetDlgItem(dialog, id), shown ? SW_SHOW : SW_HIDE);
    RECT window;
    GetWindowRect(dialog, &window);
    SetWindowPos(dialog, nullptr, 0, 0, window.right - window.left, shown ? panel.full_height : panel.compact_height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SetText(dialog, IDC_ADVANCED, shown ? "&Advanced <<" : "&Advanced >>");
}

// The order matters: FillSizes needs both the pending latency and a selected rate, and
// ShowAdvanced needs the two heights.
void Fill(HWND dialog) {
    panel.latency = ReadSetting(HKEY_CURRENT_USER, kPreferredLatencyValue, kDefaultPreferredLatency);
    // Without a setting the driver keeps the trace word it starts with.
    panel.flags = ReadSetting(HKEY_LOCAL_MACHINE, kTraceFlagsValue, TraceFlags);
    panel.pending_latency = panel.latency.value;
    panel.pending_flags = panel.flags.value;

    for (const RateChoice& rate : RateChoices()) {
        const LRESULT index = SendDlgItemMessageA(dialog, IDC_RATE, CB_ADDSTRING, 0,
                                                  reinterpret_cast<LPARAM>(rate.label.c_str()));
        if (rate.rate == kShownRate) SendDlgItemMessageA(dialog, IDC_RATE, CB_SETCURSEL, index, 0);
    }
    FillSizes(dialog);
    SetText(dialog, IDC_TRACE_FLAGS, FlagsText(panel.flags.value));
    // Takes the field through the same path as typing, so its note is right from the start.
    TakeFlags(dialog);
    SetText(dialog, IDC_VERSION, std::string("Version ") + ASIOTWHD_VERSION_STRING);
    ShowStatus(dialog);

    // The window opens without the advanced rows: it ends just above their group.
    RECT window, group;
    // Measured while the window still has its full height. With the window from 100 to 500 and the
    // group's top at 380, the full height is 400 and the compact one 280.
    GetWindowRect(dialog, &window);
    GetWindowRect(GetDlgItem(dialog, IDC_TRACE_GROUP), &group);
    panel.full_height = window.bottom - window.top;
    panel.compact_height = group.top - window.top;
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

// Writes what changed. A refused field writes nothing; a failed write keeps the other one.
Saved Save(std::string* failure) {
    // When both fields are refused, the size is reported first.
    const std::string& refusal = !panel.size_refusal.empty() ? panel.size_refusal : panel.flags_refusal;
    if (!refusal.empty()) {
        *failure = refusal;
        return Saved::kRefused;
    }
    std::string failures;
    if (panel.pending_latency != panel.latency.value) {
        const LONG error = WriteSetting(HKEY_CURRENT_USER, kPreferredLatencyValue, panel.pending_latency);
        if (error == ERROR_SUCCESS) {
            // The stored record takes over the written value, so Changed() no longer counts it and
            // a second save skips it.
            panel.latency = {true, true, 4, panel.pending_latency};
            panel.saved = true;
            BroadcastLatencyChange();
        } else {
            failures += WriteFailureMessage(kPreferredLatencyValue, "HKEY_CURRENT_USER", error);
        }
    }
    // Handled apart from the latency: writing under HKEY_LOCAL_MACHINE usually needs administrator
    // rights, so it can fail where the write above succeeded. Both failure texts are then joined
    // by a space.
    if (panel.pending_flags != panel.flags.value) {
        const LONG error = WriteSetting(HKEY_LOCAL_MACHINE, kTraceFlagsValue, panel.pending_flags);
        if (error == ERROR_SUCCESS) {
            panel.flags = {true, true, 4, panel.pending_flags};
            panel.saved = true;
        } else {
            failures += (failures.empty() ? "" : " ") + WriteFailureMessage(kTraceFlagsValue, "HKEY_LOCAL_MACHINE", error);
        }
    }
    *failure = failures;
    return failures.empty() ? Saved::kAll : Saved::kPart;
}

// Apply and OK: a failure shows in the status line; OK also says it in a box, then closes
// unless a field was refused.
void Commit(HWND dialog, bool closing) {
    std::string failure;
    const Saved saved = Save(&failure);
    // Comes before the failure text, which would otherwise be overwritten in the same status line.
    ShowStatus(dialog);
    if (saved != Saved::kAll) {
        SetText(dialog, IDC_STATUS, failure);
        MessageBeep(MB_ICONWARNING);
    }
    if (!closing || saved == Saved::kRefused) return;
    if (saved == Saved::kPart) MessageBoxA(dialog, failure.c_str(), kPanelCaption, MB_OK | MB_ICONWARNING);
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
    // FALSE leaves other messages to the dialog's default handling.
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
    case IDC_APPLY:
        Commit(dialog, false);
        return TRUE;
    case IDOK:
        Commit(dialog, true);
        return TRUE;
    // Drops the pending values, but what Apply has already written stays.
    case IDCANCEL:
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    default:
        return FALSE;
    }
    // Reached by the field cases, which leave the switch by break. While a field is refused the
    // status line is left alone, so the message of a blocked save remains.
    if (panel.size_refusal.empty() && panel.flags_refusal.empty()) ShowStatus(dialog);
    return TRUE;
}

}  // namespace

// Modal: returns once EndDialog is called, with IDOK or IDCANCEL, or with the error value of
// DialogBoxParamA when the dialog cannot be created.
INT_PTR RunPanelDialog(HINSTANCE instance) {
    return DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_PANEL), nullptr, DialogProc, 0);
}
