// Vexmoor.EXE, the driver's control panel: the dialog that edits the driver's two settings,
// one instance at a time. A second start brings the open window to the front and ends.
#include <windows.h>
#include <commctrl.h>

#include "panel/panel_dialog.h"
#include "panel/resource.h"

namespace {

constexpr char kInstanceMutex[] = "Local\\AsioTwHd.ControlPanel";

// The first instance may still be opening its window: look for it for a few seconds.
void BringFirstToFront() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (HWND window = FindWindowA(PANEL_WINDOW_CLASS, nullptr)) {
            if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
            // A message box of the first instance, when one is open, is what needs the user.
            SetForegroundWindow(GetLastActivePopup(window));
            return;
        }
        Sleep(100);
    }
}

bool RegisterPanelClass(HINSTANCE instance) {
    WNDCLASSEXA window_class = {};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = DefDlgProcA;
    window_class.cbWndExtra = DLGWINDOWEXTRA;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    window_class.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_PANEL));
    window_class.hIconSm = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(IDI_PANEL), IMAGE_ICON,
                                                         GetSystemMetrics(SM_CXSMICON),
                                                         GetSystemMetrics(SM_CYSMICON), 0));
    window_class.lpszClassName = PANEL_WINDOW_CLASS;
    return RegisterClassExA(&window_class) != 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    // Held until the process ends; the system closes it.
    HANDLE instance_mutex = CreateMutexA(nullptr, FALSE, kInstanceMutex);
    if (instance_mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
        BringFirstToFront();
        return 0;
    }
    // The manifest asks for common controls 6, which themes the dialog's controls.
    const INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    if (!RegisterPanelClass(instance)) return 1;
    return static_cast<int>(RunPanelDialog(instance));
}
