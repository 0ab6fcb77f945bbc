// Tarnvale: shows whether the WiFi radio is on and switches it.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include "AppModule.h"
#include "MainDlg.h"

CAppModule _Module;

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE /*hPrevInstance*/, LPWSTR /*lpCmdLine*/, int /*nShowCmd*/)
{
    ::CoInitializeEx(NULL, COINIT_MULTITHREADED);

    INITCOMMONCONTROLSEX iccx;
    iccx.dwSize = sizeof(iccx);
    iccx.dwICC = ICC_DATE_CLASSES;
    ::InitCommonControlsEx(&iccx);

    _Module.Init(NULL, hInstance, NULL);

    int nRet = 0;
    {
        CMainDlg dlgMain;
        // 2 (IDCANCEL) after a normal close; the failure value when the dialog
        // cannot be created.
        nRet = dlgMain.DoModal(::GetActiveWindow(), 0);
    }

    _Module.Term();
    ::CoUninitialize();

    return nRet;
}
