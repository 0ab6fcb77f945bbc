#pragma once

#include <windows.h>

#include "DataExchange.h"
#include "DialogImpl.h"
#include "MessageMap.h"
#include "Window.h"

#include "RadioStateMonitor.h"
#include "WiFiRadio.h"
#include "resource.h"

// Carries a radio-state change from the monitor's worker to the dialog: wParam
// non-zero when the adapter that changed is on, 0 on the first message, which the
// worker posts once it listens (the dialog reads the WiFi radio itself on receipt).
// The window manager hands out one id per name, so
// every source file that includes this holds the same value.
static const UINT UWM_RADIO_STATE_CHANGED = ::RegisterWindowMessageW(TEXT("UWM_RADIO_STATE_CHANGED"));

// The program's only window: the radio's state and a button that switches it.
class CMainDlg : public CDialogImpl<CMainDlg>, public CWinDataExchange<CMainDlg>
{
public:
    enum { IDD = IDD_MAIN_DIALOG };

    BEGIN_MSG_MAP(CMainDlg)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(UWM_RADIO_STATE_CHANGED, OnRadioStateChanged)
        COMMAND_ID_HANDLER(IDC_RADIO_TOGGLE, OnToggle)
        COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
    END_MSG_MAP()

    BEGIN_DDX_MAP(CMainDlg)
        DDX_CONTROL_HANDLE(IDC_RADIO_STATUS, m_statusText)
        DDX_CONTROL_HANDLE(IDC_RADIO_TOGGLE, m_toggleButton)
    END_DDX_MAP()

    LRESULT OnInitDialog(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnRadioStateChanged(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnToggle(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnCancel(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);

    void ShowRadioState(bool on);
    // Runs on the monitor's worker thread: posts, never sends.
    void PostRadioStateChanged(bool on);

private:
    CRadioStateMonitor m_radioMonitor;
    CWiFiRadio m_wifiRadio;
    CWindow m_statusText;
    CWindow m_toggleButton;
};
