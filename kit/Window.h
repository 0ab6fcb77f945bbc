// CWindow: a window handle with the window calls as members. It does not own
// the window: copying or destroying the wrapper leaves the window alone.
#pragma once

#include <windows.h>

class CWindow
{
public:
    HWND m_hWnd;

    CWindow(HWND hWnd = NULL) : m_hWnd(hWnd)
    {
    }

    CWindow& operator=(HWND hWnd)
    {
        m_hWnd = hWnd;
        return *this;
    }

    operator HWND() const
    {
        return m_hWnd;
    }

    void Attach(HWND hWndNew)
    {
        m_hWnd = hWndNew;
    }

    // Returns the handle and empties the wrapper.
    HWND Detach()
    {
        HWND hWnd = m_hWnd;
        m_hWnd = NULL;
        return hWnd;
    }

    BOOL IsWindow() const
    {
        return ::IsWindow(m_hWnd);
    }

    // These pass the call on; through an empty wrapper they fail and change nothing.
    BOOL SetWindowText(LPCTSTR lpszString)
    {
        return ::SetWindowText(m_hWnd, lpszString);
    }

    int GetWindowText(LPTSTR lpszStringBuf, int nMaxCount) const
    {
        return ::GetWindowText(m_hWnd, lpszStringBuf, nMaxCount);
    }

    int GetWindowTextLength() const
    {
        return ::GetWindowTextLength(m_hWnd);
    }

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        return ::SendMessage(m_hWnd, message, wParam, lParam);
    }

    HWND GetDlgItem(int nID) const
    {
        return ::GetDlgItem(m_hWnd, nID);
    }

    DWORD GetStyle() const
    {
        return (DWORD)::GetWindowLong(m_hWnd, GWL_STYLE);
    }

    BOOL GetWindowRect(LPRECT lpRect) const
    {
        return ::GetWindowRect(m_hWnd, lpRect);
    }

    // Centres the window over hWndCenter, by default its owner, or over the
    // work area when that window is missing or hidden, then pushes it back
    // inside the work area (right edge, left edge, bottom edge, top edge, in
    // that order, so a window larger than the work area ends up at its left
    // and top). Moves the window only: no size, Z order or activation change.
    BOOL CenterWindow(HWND hWndCenter = NULL)
    {
        if (hWndCenter == NULL)
            hWndCenter = ::GetWindow(m_hWnd, GW_OWNER);

        RECT rcDlg;
        if (!::GetWindowRect(m_hWnd, &rcDlg))
            return FALSE;
        RECT rcArea;
        if (!::SystemParametersInfo(SPI_GETWORKAREA, 0, &rcArea, 0))
            return FALSE;

        RECT rcCenter;
        if (hWndCenter == NULL || !(::GetWindowLong(hWndCenter, GWL_STYLE) & WS_VISIBLE) ||
            !::GetWindowRect(hWndCenter, &rcCenter))
            rcCenter = rcArea;

        int cxDlg = rcDlg.right - rcDlg.left;
        int cyDlg = rcDlg.bottom - rcDlg.top;
        // Sums in 64 bits: two far-off edges must not overflow before the halving.
        int xLeft = (int)(((long long)rcCenter.left + rcCenter.right) / 2) - cxDlg / 2;
        int yTop = (int)(((long long)rcCenter.top + rcCenter.bottom) / 2) - cyDlg / 2;

        if (xLeft + cxDlg > rcArea.right)
            xLeft = rcArea.right - cxDlg;
        if (xLeft < rcArea.left)
            xLeft = rcArea.left;
        if (yTop + cyDlg > rcArea.bottom)
            yTop = rcArea.bottom - cyDlg;
        if (yTop < rcArea.top)
            yTop = rcArea.top;

        return ::SetWindowPos(m_hWnd, NULL, xLeft, yTop, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
};
