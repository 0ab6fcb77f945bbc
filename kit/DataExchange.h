// CWinDataExchange: binds control wrappers to a dialog's child windows.
//
//   BEGIN_DDX_MAP(CMyDlg)
//       DDX_CONTROL_HANDLE(IDC_STATUS, m_status)
//   END_DDX_MAP()
//
//   DoDataExchange(DDX_LOAD);   // every control in the map
#pragma once

#include <windows.h>

#include "Window.h"

#define DDX_LOAD FALSE
#define DDX_SAVE TRUE

template <class T>
class CWinDataExchange
{
public:
    // Without a map there is nothing to exchange. TRUE.
    BOOL DoDataExchange(BOOL bSaveAndValidate = FALSE, UINT nCtlID = (UINT)-1)
    {
        (void)bSaveAndValidate;
        (void)nCtlID;
        return TRUE;
    }

    // Loading, an empty wrapper takes the child window with that id (still
    // empty if there is none); a wrapper that already holds a handle keeps it.
    // Saving does nothing: binding never writes to the controls.
    template <class TControl>
    void DDX_Control_Handle(UINT nID, TControl& ctrl, BOOL bSaveAndValidate)
    {
        if (!bSaveAndValidate && ctrl.m_hWnd == NULL)
        {
            T* pT = static_cast<T*>(this);
            ctrl.m_hWnd = pT->GetDlgItem((int)nID);
        }
    }
};

// DoDataExchange(bSaveAndValidate, nCtlID): every entry, or only the one for
// nCtlID when that is not (UINT)-1. TRUE.
// The map's macros build one function together, so they keep its indentation.
// clang-format off
#define BEGIN_DDX_MAP(thisClass) \
    BOOL DoDataExchange(BOOL bSaveAndValidate = FALSE, UINT nCtlID = (UINT)-1) \
    { \
        (void)bSaveAndValidate; \
        (void)nCtlID;

#define DDX_CONTROL_HANDLE(nID, var) \
        if (nCtlID == (UINT)-1 || nCtlID == (UINT)(nID)) \
        { \
            this->DDX_Control_Handle((UINT)(nID), var, bSaveAndValidate); \
            if (nCtlID != (UINT)-1) \
                return TRUE; \
        }

#define END_DDX_MAP() \
        return TRUE; \
    }
// clang-format on
