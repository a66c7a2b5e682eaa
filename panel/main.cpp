// Vexmoor.EXE, the driver's control panel: a dialog that shows and edits the driver's two
// settings. The driver only reads them; this program writes them as 4-byte REG_DWORD values.
#include <windows.h>
#include <cstdio>
#include <cstdlib>

#include "engine/kernel_channel.h"
#include "engine/settings.h"
#include "engine/trace.h"
#include "engine/buffer_sizes.h"
#include "panel/resource.h"

namespace {

constexpr char kCaption[] = "ASIO TWHDA Control Panel";
constexpr uint32_t kShownRate = 44100;  // the driver's rate until a host sets another

// A whole number of 32 bits: decimal, or hexadecimal with 0x.
bool ReadNumber(HWND dialog, int id, uint32_t* value) {
    char text[32] = {};
    GetDlgItemTextA(dialog, id, text, sizeof text);
    char* end = nullptr;
    const unsigned long long number = strtoull(text, &end, 0);
    if (text[0] < '0' || text[0] > '9' || *end != '\0' || number > 0xFFFFFFFFull) return false;
    *value = static_cast<uint32_t>(number);
    return true;
}

uint32_t SelectedRate(HWND dialog) {
    const LRESULT index = SendDlgItemMessageA(dialog, IDC_RATE, CB_GETCURSEL, 0, 0);
    return index == CB_ERR ? kShownRate : kPcmRates[index];
}

void ShowBufferSize(HWND dialog) {
    char text[96] = "Enter the latency as a whole number of microseconds.";
    uint32_t latency;
    if (ReadNumber(dialog, IDC_LATENCY, &latency)) {
        const uint32_t rate = SelectedRate(dialog);
        const long frames = ComputeSizes(rate, 1, latency).preferred;
        snprintf(text, sizeof text, "Buffer size: %ld samples (%.2f ms)", frames, frames * 1000.0 / rate);
    }
    SetDlgItemTextA(dialog, IDC_BUFFER_SIZE, text);
}

bool WriteSetting(HKEY root, const char* name, uint32_t value) {
    HKEY key;
    if (RegCreateKeyExA(root, kSettingsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const DWORD data = value;
    const LONG error = RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
    RegCloseKey(key);
    return error == ERROR_SUCCESS;
}

bool Apply(HWND dialog) {
    uint32_t latency, flags;
    if (!ReadNumber(dialog, IDC_LATENCY, &latency) || !ReadNumber(dialog, IDC_TRACE_FLAGS, &flags)) {
        MessageBoxA(dialog, "Enter whole numbers: decimal, or hexadecimal with 0x.", kCaption, MB_OK | MB_ICONWARNING);
        return false;
    }
    if (!WriteSetting(HKEY_CURRENT_USER, kPreferredLatencyValue, latency)) {
        MessageBoxA(dialog, "The latency could not be saved.", kCaption, MB_OK | MB_ICONERROR);
        return false;
    }
    if (!WriteSetting(HKEY_LOCAL_MACHINE, kTraceFlagsValue, flags)) {
        MessageBoxA(dialog, "The trace flags could not be saved: they are kept for all users and need administrator rights.",
                    kCaption, MB_OK | MB_ICONERROR);
        return false;
    }
    return true;
}

void Fill(HWND dialog) {
    uint32_t latency = kDefaultPreferredLatency;
    ReadRegistryDword(HKEY_CURRENT_USER, kSettingsKey, kPreferredLatencyValue, &latency);
    // Without a setting the driver keeps the trace word it starts with.
    uint32_t flags = TraceFlags;
    ReadRegistryDword(HKEY_LOCAL_MACHINE, kSettingsKey, kTraceFlagsValue, &flags);

    char text[32];
    snprintf(text, sizeof text, "%u", static_cast<unsigned>(latency));
    SetDlgItemTextA(dialog, IDC_LATENCY, text);
    snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(flags));
    SetDlgItemTextA(dialog, IDC_TRACE_FLAGS, text);
    for (uint32_t rate : kPcmRates) {
        snprintf(text, sizeof text, "%u Hz", static_cast<unsigned>(rate));
        const LRESULT index = SendDlgItemMessageA(dialog, IDC_RATE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        if (rate == kShownRate) SendDlgItemMessageA(dialog, IDC_RATE, CB_SETCURSEL, index, 0);
    }
    ShowBufferSize(dialog);
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    if (message == WM_INITDIALOG) {
        Fill(dialog);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    switch (LOWORD(wparam)) {
    case IDC_LATENCY:
        if (HIWORD(wparam) == EN_CHANGE) ShowBufferSize(dialog);
        return TRUE;
    case IDC_RATE:
        if (HIWORD(wparam) == CBN_SELCHANGE) ShowBufferSize(dialog);
        return TRUE;
    case IDC_APPLY:
        Apply(dialog);
        return TRUE;
    case IDOK:
        if (Apply(dialog)) EndDialog(dialog, IDOK);
        return TRUE;
    case IDCANCEL:
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    return static_cast<int>(DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_PANEL), nullptr, DialogProc, 0));
}
