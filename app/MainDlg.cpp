#include "MainDlg.h"

#include <boost/bind/bind.hpp>

#include "AppModule.h"

LRESULT CMainDlg::OnInitDialog(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/)
{
    CenterWindow();
    DoDataExchange(DDX_LOAD);

    HICON hIcon = (HICON)::LoadImageW(_Module.GetResourceInstance(), MAKEINTRESOURCEW(IDI_APP_ICON),
        IMAGE_ICON, ::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR);
    SendMessage(WM_SETICON, ICON_BIG, (LPARAM)hIcon);
    HICON hIconSmall = (HICON)::LoadImageW(_Module.GetResourceInstance(), MAKEINTRESOURCEW(IDI_APP_ICON),
        IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR);
    SendMessage(WM_SETICON, ICON_SMALL, (LPARAM)hIconSmall);

    ShowRadioState(m_wifiRadio.IsEnabled());

    m_radioMonitor.Start(boost::bind(&CMainDlg::PostRadioStateChanged, this, boost::placeholders::_1));

    // Focus goes to the first control that takes it: the button.
    return 1;
}

LRESULT CMainDlg::OnDestroy(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/)
{
    // Returns once the worker has ended, so nothing is posted to the window after this.
    m_radioMonitor.Stop();
    return 0;
}

LRESULT CMainDlg::OnRadioStateChanged(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/)
{
    // The worker reports every adapter's power change, so wParam may be another
    // adapter's state, and its first message comes once it listens, after a change
    // that nothing reported may have followed the read in OnInitDialog: the message
    // only says "look again", and the WiFi radio itself is asked.
    ShowRadioState(m_wifiRadio.IsEnabled());
    return 0;
}

LRESULT CMainDlg::OnToggle(WORD /*wNotifyCode*/, WORD /*wID*/, HWND /*hWndCtl*/, BOOL& /*bHandled*/)
{
    // Decided by the radio itself, not by the texts; these change when the monitor
    // reports the new state.
    if (m_wifiRadio.IsEnabled())
        m_wifiRadio.Disable();
    else
        m_wifiRadio.Enable();
    return 0;
}

LRESULT CMainDlg::OnCancel(WORD /*wNotifyCode*/, WORD wID, HWND /*hWndCtl*/, BOOL& /*bHandled*/)
{
    EndDialog(wID);
    return 0;
}

void CMainDlg::ShowRadioState(bool on)
{
    if (on)
    {
        m_statusText.SetWindowText(TEXT("WiFi is enabled."));
        m_toggleButton.SetWindowText(TEXT("Disable"));
    }
    else
    {
        m_statusText.SetWindowText(TEXT("WiFi is disabled."));
        m_toggleButton.SetWindowText(TEXT("Enable"));
    }
}

void CMainDlg::PostRadioStateChanged(bool on)
{
    ::PostMessageW(m_hWnd, UWM_RADIO_STATE_CHANGED, on ? 1 : 0, 0);
}
