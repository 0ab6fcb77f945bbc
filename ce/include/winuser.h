// Window manager API of the Win32/CE API: messages, windows, dialogs, controls,
// resources and icons.
#ifndef CE_WINUSER_H
#define CE_WINUSER_H

#include <windef.h>

// Window messages.
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_SHOWWINDOW 0x0018
#define WM_NEXTDLGCTL 0x0028
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_GETICON 0x007F
#define WM_SETICON 0x0080
#define WM_NCDESTROY 0x0082
#define WM_GETDLGCODE 0x0087
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_USER 0x0400

// Dialog manager messages and codes.
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#define DC_HASDEFID 0x534B
#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
#define DLGC_WANTMESSAGE 0x0004
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000

// Buttons.
#define BN_CLICKED 0
#define BM_GETSTATE 0x00F2
#define BM_SETSTATE 0x00F3
#define BM_SETSTYLE 0x00F4
#define BM_CLICK 0x00F5
#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L
#define BS_TYPEMASK 0x0000000FL
#define BST_PUSHED 0x0004
#define BST_FOCUS 0x0008

// Statics.
#define SS_LEFT 0x00000000L
#define SS_CENTER 0x00000001L
#define SS_RIGHT 0x00000002L
#define SS_NOPREFIX 0x00000080L

#define ICON_SMALL 0
#define ICON_BIG 1

// Window styles.
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L

#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_NOPARENTNOTIFY 0x00000004L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_TRANSPARENT 0x00000020L
#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_CONTROLPARENT 0x00010000L
#define WS_EX_NODRAG 0x40000000L
#define WS_EX_CAPTIONOKBTN 0x80000000L

// Dialog styles.
#define DS_ABSALIGN 0x01L
#define DS_SYSMODAL 0x02L
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_SETFOREGROUND 0x200L
#define DS_CONTROL 0x400L
#define DS_CENTER 0x800L

// Window longs (CE's are 32-bit, and so are these).
#define GWL_WNDPROC (-4)
#define GWL_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_USERDATA (-21)
#define DWL_MSGRESULT 0
#define DWL_DLGPROC 4
#define DWL_USER 8

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_SHOWNA 8

#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080

#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)-1)
#define HWND_NOTOPMOST ((HWND)-2)

#define CW_USEDEFAULT ((int)0x80000000)

#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXFIXEDFRAME SM_CXDLGFRAME
#define SM_CYFIXEDFRAME SM_CYDLGFRAME
#define SM_CXSMICON 49
#define SM_CYSMICON 50

#define SPI_GETWORKAREA 48

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20

#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define IMAGE_CURSOR 2
#define LR_DEFAULTCOLOR 0x0000
#define LR_MONOCHROME 0x0001
#define LR_LOADFROMFILE 0x0010
#define LR_DEFAULTSIZE 0x0040

#ifndef RC_INVOKED

#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEW
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)

#define RT_CURSOR MAKEINTRESOURCE(1)
#define RT_BITMAP MAKEINTRESOURCE(2)
#define RT_ICON MAKEINTRESOURCE(3)
#define RT_MENU MAKEINTRESOURCE(4)
#define RT_DIALOG MAKEINTRESOURCE(5)
#define RT_STRING MAKEINTRESOURCE(6)
#define RT_GROUP_CURSOR MAKEINTRESOURCE(12)
#define RT_GROUP_ICON MAKEINTRESOURCE(14)
#define RT_VERSION MAKEINTRESOURCE(16)

#ifdef __cplusplus
extern "C" {
#endif

typedef WORD ATOM;
typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG, *PMSG, *LPMSG;

typedef struct tagCREATESTRUCTW {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
} CREATESTRUCTW, *LPCREATESTRUCTW;

typedef struct tagWNDCLASSW {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
} WNDCLASSW, *PWNDCLASSW, *LPWNDCLASSW;

// Binary dialog templates, WORD-aligned as the resource compiler writes them.
#pragma pack(push, 2)
typedef struct {
    DWORD style;
    DWORD dwExtendedStyle;
    WORD cdit;
    short x;
    short y;
    short cx;
    short cy;
} DLGTEMPLATE;
typedef struct {
    DWORD style;
    DWORD dwExtendedStyle;
    short x;
    short y;
    short cx;
    short cy;
    WORD id;
} DLGITEMTEMPLATE;
#pragma pack(pop)
typedef DLGTEMPLATE* LPDLGTEMPLATEW;
#define MAKEINTATOM(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
#define WC_DIALOG MAKEINTATOM(0x8002)
typedef const DLGTEMPLATE* LPCDLGTEMPLATEW;
typedef DLGITEMTEMPLATE* PDLGITEMTEMPLATEW;

// Messages and atoms. A bad window handle fails with ERROR_INVALID_WINDOW_HANDLE
// everywhere; handle values are never reused for a later window.

// One id in 0xC000..0xFFFF per name, compared without case; usable before main.
// NULL, empty or longer than 255 characters: 0, ERROR_INVALID_PARAMETER.
UINT WINAPI RegisterWindowMessageW(LPCWSTR lpString);
// Queues the message for the window's thread (NULL: the calling thread) and never
// blocks; a queue of 10000 messages refuses with ERROR_NOT_ENOUGH_QUOTA. A message
// whose window is destroyed before it is dispatched is dropped.
BOOL WINAPI PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Calls the window procedure on the window's own thread: directly on the same
// thread, else while the sender waits (serving messages sent to it meanwhile).
// 0 with ERROR_INVALID_WINDOW_HANDLE when the target thread has ended.
LRESULT WINAPI SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// WM_QUIT for the calling thread, delivered once nothing else is posted.
void WINAPI PostQuitMessage(int nExitCode);
// Waits for a posted message (serving sent ones); FALSE for WM_QUIT, -1 on error.
BOOL WINAPI GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
// As GetMessageW without waiting; hWnd (HWND)-1 selects thread messages.
BOOL WINAPI PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
// Posts WM_CHAR for the WM_KEYDOWN of a letter, digit, space, Tab, Enter or Esc.
BOOL WINAPI TranslateMessage(const MSG* lpMsg);
// Calls the procedure of a window of the calling thread with a retrieved message.
LRESULT WINAPI DispatchMessageW(const MSG* lpMsg);
// For messages to the dialog or its controls: Tab moves the focus, Esc sends
// IDCANCEL, Enter the focused push button's or the default id; the rest is
// dispatched. FALSE for messages to other windows.
BOOL WINAPI IsDialogMessageW(HWND hDlg, LPMSG lpMsg);
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

// Windows. A window belongs to the thread that made it and ends with it (silently,
// when the thread exits with windows left: no WM_DESTROY, unlike CE).

// A class by name (compared without case); ERROR_CLASS_ALREADY_EXISTS (1410) for
// a known name. "BUTTON", "STATIC" and the dialog class are predefined.
ATOM WINAPI RegisterClassW(const WNDCLASSW* lpWndClass);
// Sends WM_CREATE; a child's hMenu is its id. An unknown class fails with
// ERROR_CANNOT_FIND_WND_CLASS. Non-child windows given a parent are owned by its
// top-level window.
HWND WINAPI CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X,
                            int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                            LPVOID lpParam);
// Destroys owned windows first, then sends WM_DESTROY to the window and to its
// children (parents first) and WM_NCDESTROY (children first). Only on the
// window's thread, else ERROR_ACCESS_DENIED.
BOOL WINAPI DestroyWindow(HWND hWnd);
// Texts (WM_SETTEXT, WM_GETTEXT, WM_GETTEXTLENGTH), icons (WM_SETICON returns the
// previous one, WM_GETICON) and WM_CLOSE (DestroyWindow); 0 for the rest.
LRESULT WINAPI DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
LRESULT WINAPI CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// TRUE from creation until WM_NCDESTROY has returned.
BOOL WINAPI IsWindow(HWND hWnd);
// The direct child with that id; NULL with ERROR_CONTROL_ID_NOT_FOUND (1421).
HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem);
// A child's id; 0 for a top-level window.
int WINAPI GetDlgCtrlID(HWND hWnd);
// A child's parent, a WS_POPUP window's owner, otherwise NULL.
HWND WINAPI GetParent(HWND hWnd);
// GW_OWNER, GW_CHILD and the siblings in z-order, which here is creation order;
// another command fails with ERROR_INVALID_GW_COMMAND (1418).
HWND WINAPI GetWindow(HWND hWnd, UINT uCmd);
// GWL_STYLE, GWL_EXSTYLE, GWL_ID, GWL_USERDATA, GWL_WNDPROC; on dialogs also
// DWL_MSGRESULT, DWL_DLGPROC and DWL_USER; else ERROR_INVALID_INDEX. Where
// pointers are wider than a LONG (64-bit hosts, unlike CE) GWL_WNDPROC and
// DWL_DLGPROC read as the address's low 32 bits (non-zero when one is set, not
// callable) and cannot be set.
LONG WINAPI GetWindowLongW(HWND hWnd, int nIndex);
// Returns the previous value. Setting GWL_STYLE shows, hides, enables or
// disables the window without messages.
LONG WINAPI SetWindowLongW(HWND hWnd, int nIndex, LONG dwNewLong);
// Screen coordinates, frame and caption included.
BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect);
// The client area's size: the window less SM_CXDLGFRAME and SM_CYCAPTION for a
// caption, less SM_CXBORDER for a plain border.
BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect);
// Honours SWP_NOMOVE, SWP_NOSIZE, SWP_SHOWWINDOW, SWP_HIDEWINDOW and
// SWP_NOACTIVATE; the z-order never changes (hWndInsertAfter is ignored). A
// child's position is in its parent's client area. No messages are sent.
BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags);
BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint);
// WM_SETTEXT; NULL sets an empty text.
BOOL WINAPI SetWindowTextW(HWND hWnd, LPCWSTR lpString);
// WM_GETTEXT: at most nMaxCount - 1 characters and a terminator; the count copied.
int WINAPI GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount);
int WINAPI GetWindowTextLengthW(HWND hWnd);
// Sends WM_SHOWWINDOW when the state changes; SW_HIDE hides, the rest show (and
// activate a top-level window, but for SW_SHOWNA and SW_SHOWNOACTIVATE).
// Returns whether the window was visible.
BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow);
// WS_VISIBLE on the window and all its parents.
BOOL WINAPI IsWindowVisible(HWND hWnd);
// Sends WM_ENABLE on a change; disabling takes the focus away. Returns whether
// the window was disabled.
BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable);
BOOL WINAPI IsWindowEnabled(HWND hWnd);
// WM_KILLFOCUS to the old, WM_SETFOCUS to the new window of the calling thread;
// returns the old one. NULL, changing nothing, for a disabled window; another
// thread's window: ERROR_ACCESS_DENIED.
HWND WINAPI SetFocus(HWND hWnd);
HWND WINAPI GetFocus(void);
// The calling thread's active top-level window, or NULL.
HWND WINAPI GetActiveWindow(void);
// Screen size from the display; icons 32 and 16; caption 20, dialog frame 3,
// border 1; 0 for other indices.
int WINAPI GetSystemMetrics(int nIndex);
// SPI_GETWORKAREA only (the screen less the taskbar); else ERROR_INVALID_PARAMETER.
BOOL WINAPI SystemParametersInfoW(UINT uiAction, UINT uiParam, PVOID pvParam, UINT fWinIni);

// Dialogs.

// Parses the whole template first (standard or extended, within the module
// resource or registered block that holds it, else at most 64 KiB; at the end of
// a resource, or at a 0-byte one, there are no bytes at all): a malformed
// one returns -1 with ERROR_INVALID_DATA and creates nothing. Creates the dialog
// (dialog units by the template font: 6 x 13 base units for 8 pt, scaled by size;
// 8 x 16 without DS_SETFONT) and its controls, sends WM_SETFONT, then
// WM_INITDIALOG (a non-zero return puts the focus on the first tab stop), shows
// the dialog, disables the owner, and runs the modal loop until EndDialog. The
// owner is enabled again, then the dialog destroyed, before it returns the
// EndDialog value. -1 when the dialog or a control cannot be created.
INT_PTR WINAPI DialogBoxIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW hDialogTemplate, HWND hWndParent,
                                       DLGPROC lpDialogFunc, LPARAM dwInitParam);
// Marks the dialog ended with nResult; its loop ends after the current message.
BOOL WINAPI EndDialog(HWND hDlg, INT_PTR nResult);
// The dialog manager's default processing: fonts, DM_GETDEFID/DM_SETDEFID,
// WM_CLOSE posts WM_COMMAND IDCANCEL, WM_SETFOCUS, WM_NEXTDLGCTL.
LRESULT WINAPI DefDlgProcW(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam);
// The system font's base units, 8 x 16.
LONG WINAPI GetDialogBaseUnits(void);
// Dialog units to pixels by the dialog's own base units.
BOOL WINAPI MapDialogRect(HWND hDlg, LPRECT lpRect);
BOOL WINAPI SetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPCWSTR lpString);
LRESULT WINAPI SendDlgItemMessageW(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam);

// Resources of a module and icons. The module is the executable's own (the .res that
// ce_add_resources embeds); a damaged .res counts as no resources at all.

// Finds a resource by ordinal or name (case-blind; "#n" is ordinal n), language
// 1033 first, then neutral. ERROR_RESOURCE_TYPE/NAME/LANG_NOT_FOUND otherwise.
HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType);
// The resource's data block; it lives as long as the module. A 0-byte resource
// loads too: a non-null block no other resource shares, with nothing to read.
HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo);
// The address of a loaded block; NULL for a bad one.
LPVOID WINAPI LockResource(HGLOBAL hResData);
// The resource's size in bytes; 0 with the last error for a bad handle.
DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo);
// IMAGE_ICON only: the group entry nearest the asked size (0 x 0: the first entry,
// or the system size with LR_DEFAULTSIZE), decoded with its mask and scaled to it.
// PNG or compressed images fail with ERROR_INVALID_DATA; LR_LOADFROMFILE and other
// types with ERROR_NOT_SUPPORTED.
HANDLE WINAPI LoadImageW(HINSTANCE hInst, LPCWSTR name, UINT type, int cx, int cy, UINT fuLoad);
// LoadImageW(IMAGE_ICON) at the system icon size.
HICON WINAPI LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName);
// Frees an icon; its handle is stale afterwards, also for the windows that held it.
BOOL WINAPI DestroyIcon(HICON hIcon);

#define RegisterWindowMessage RegisterWindowMessageW
#define PostMessage PostMessageW
#define SendMessage SendMessageW
#define GetMessage GetMessageW
#define PeekMessage PeekMessageW
#define DispatchMessage DispatchMessageW
#define IsDialogMessage IsDialogMessageW
#define RegisterClass RegisterClassW
#define WNDCLASS WNDCLASSW
#define CreateWindowEx CreateWindowExW
#define DefWindowProc DefWindowProcW
#define DefDlgProc DefDlgProcW
#define CallWindowProc CallWindowProcW
#define GetWindowLong GetWindowLongW
#define SetWindowLong SetWindowLongW
#define SetWindowText SetWindowTextW
#define GetWindowText GetWindowTextW
#define GetWindowTextLength GetWindowTextLengthW
#define SystemParametersInfo SystemParametersInfoW
#define DialogBoxIndirectParam DialogBoxIndirectParamW
#define SetDlgItemText SetDlgItemTextW
#define SendDlgItemMessage SendDlgItemMessageW
#define FindResource FindResourceW
#define LoadImage LoadImageW
#define LoadIcon LoadIconW

#ifdef __cplusplus
}
#endif

#endif  // RC_INVOKED

#endif  // CE_WINUSER_H
