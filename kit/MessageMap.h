// Message maps: a table of handlers inside the class, tested in order.
//
//   BEGIN_MSG_MAP(CMyDlg)
//       MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
//       COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
//   END_MSG_MAP()
//
// Message handlers: LRESULT OnX(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
// Command handlers: LRESULT OnX(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled)
//
// Each handler is called with bHandled TRUE. If it leaves it TRUE the message
// is handled with the handler's result; if it clears it the search goes on with
// the next entry. A map has only its default section (id 0): a request for any
// other id, and a message that matches no entry, is not handled.
#pragma once

#include <windows.h>

class CMessageMap
{
public:
    virtual ~CMessageMap()
    {
    }

    // TRUE when the message was handled, with its result in lResult.
    virtual BOOL ProcessWindowMessage(
        HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult, DWORD dwMsgMapID = 0) = 0;
};

// The map's macros build one function together, so they keep its indentation.
// clang-format off
#define BEGIN_MSG_MAP(theClass) \
public: \
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, \
                              LRESULT& lResult, DWORD dwMsgMapID = 0) \
    { \
        BOOL bHandled = TRUE; \
        (void)hWnd; \
        (void)uMsg; \
        (void)wParam; \
        (void)lParam; \
        (void)lResult; \
        (void)bHandled; \
        switch (dwMsgMapID) \
        { \
        case 0:

#define MESSAGE_HANDLER(msg, func) \
            if (uMsg == (UINT)(msg)) \
            { \
                bHandled = TRUE; \
                lResult = func(uMsg, wParam, lParam, bHandled); \
                if (bHandled) \
                    return TRUE; \
            }

#define COMMAND_ID_HANDLER(id, func) \
            if (uMsg == WM_COMMAND && LOWORD(wParam) == (WORD)(id)) \
            { \
                bHandled = TRUE; \
                lResult = func(HIWORD(wParam), LOWORD(wParam), (HWND)lParam, bHandled); \
                if (bHandled) \
                    return TRUE; \
            }

#define END_MSG_MAP() \
            break; \
        default: \
            break; \
        } \
        return FALSE; \
    }
// clang-format on
