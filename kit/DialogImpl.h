// CDialogImpl<T>: a modal dialog made from the template T::IDD in the module's
// resources, whose messages go to T's message map.
//
//   class CMyDlg : public CDialogImpl<CMyDlg>
//   {
//   public:
//       enum { IDD = IDD_MY_DIALOG };
//       BEGIN_MSG_MAP(CMyDlg) ... END_MSG_MAP()
//   };
//
// Results: the WM_INITDIALOG handler's result is what the dialog procedure
// returns (non-zero: the dialog manager sets the focus); the result of any
// other handled message is stored as the dialog's DWL_MSGRESULT and the
// procedure returns TRUE; a message the map does not handle returns FALSE, so
// the dialog manager's default processing applies.
#pragma once

#include <windows.h>

#include "AppModule.h"
#include "MessageMap.h"
#include "Window.h"

class CDialogImplBase : public CWindow, public CMessageMap
{
public:
    CDialogImplBase() : m_pNextLive(NULL)
    {
    }

    virtual ~CDialogImplBase()
    {
    }

    // Ends the modal run with nRetCode as DoModal's result; the window is
    // destroyed after the current message.
    BOOL EndDialog(int nRetCode)
    {
        return ::EndDialog(m_hWnd, nRetCode);
    }

protected:
    // The dialog procedure of every kit dialog. The system's dialog procedure
    // has no room for the object, so the object is found by its window among
    // this thread's running dialogs; a window not yet known is the one DoModal
    // is creating. That binding happens on the window's first message
    // (WM_SETFONT comes before WM_INITDIALOG), so m_hWnd is set before the
    // message map sees anything, and is cleared only once WM_NCDESTROY (after
    // WM_DESTROY) has been through the map.
    static INT_PTR CALLBACK StartDialogProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
    {
        CDialogImplBase* pThis = FromHandle(hWnd);
        if (pThis == NULL)
        {
            pThis = Creating();
            if (pThis == NULL)
                return FALSE;
            Creating() = NULL;
            pThis->m_hWnd = hWnd;
            pThis->m_pNextLive = LiveDialogs();
            LiveDialogs() = pThis;
        }
        return pThis->DialogProc(hWnd, uMsg, wParam, lParam);
    }

    // The object DoModal on this thread is about to create a window for.
    static CDialogImplBase*& Creating()
    {
        static thread_local CDialogImplBase* s_pCreating = NULL;
        return s_pCreating;
    }

private:
    // This thread's dialog objects that have a window, newest first.
    static CDialogImplBase*& LiveDialogs()
    {
        static thread_local CDialogImplBase* s_pLive = NULL;
        return s_pLive;
    }

    static CDialogImplBase* FromHandle(HWND hWnd)
    {
        for (CDialogImplBase* p = LiveDialogs(); p != NULL; p = p->m_pNextLive)
        {
            if (p->m_hWnd == hWnd)
                return p;
        }
        return NULL;
    }

    void Unlink()
    {
        for (CDialogImplBase** pp = &LiveDialogs(); *pp != NULL; pp = &(*pp)->m_pNextLive)
        {
            if (*pp == this)
            {
                *pp = m_pNextLive;
                break;
            }
        }
        m_pNextLive = NULL;
    }

    INT_PTR DialogProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
    {
        LRESULT lRes = 0;
        BOOL bRet = ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lRes, 0);
        if (uMsg == WM_NCDESTROY)
        {
            Unlink();
            m_hWnd = NULL;
        }
        if (!bRet)
            return FALSE;
        if (uMsg == WM_INITDIALOG)
            return (INT_PTR)lRes;
        ::SetWindowLong(hWnd, DWL_MSGRESULT, (LONG)lRes);
        return TRUE;
    }

    CDialogImplBase* m_pNextLive;
};

template <class T>
class CDialogImpl : public CDialogImplBase
{
public:
    // Runs the dialog modally, owned by hWndParent, with dwInitParam as
    // WM_INITDIALOG's lParam. Returns the value given to EndDialog, or -1 when
    // the template cannot be found or loaded, the dialog cannot be created, or
    // this object's dialog is already running.
    INT_PTR DoModal(HWND hWndParent = ::GetActiveWindow(), LPARAM dwInitParam = 0)
    {
        if (m_hWnd != NULL)
            return -1;
        HINSTANCE hInst = _Module.GetResourceInstance();
        HRSRC hRsrc = ::FindResourceW(hInst, MAKEINTRESOURCEW(T::IDD), RT_DIALOG);
        if (hRsrc == NULL)
            return -1;
        HGLOBAL hTemplate = ::LoadResource(hInst, hRsrc);
        if (hTemplate == NULL)
            return -1;
        LPCDLGTEMPLATEW pTemplate = (LPCDLGTEMPLATEW)::LockResource(hTemplate);
        if (pTemplate == NULL)
            return -1;

        Creating() = this;
        INT_PTR nRet = ::DialogBoxIndirectParamW(hInst, pTemplate, hWndParent, StartDialogProc, dwInitParam);
        // Still set when no window was made.
        if (Creating() == this)
            Creating() = NULL;
        return nRet;
    }
};
