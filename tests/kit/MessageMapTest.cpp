// The kit's message map: entries tested in order, handled flag, command ids
// whatever the notification code, the default section only.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "MessageMap.h"

namespace {

const UINT kTwice = WM_USER + 1;  // two entries; the first declines when wParam is 1
const UINT kUnmapped = WM_USER + 2;
const WORD kToggle = 1002;

// Each handler logs its call and returns its own number, so a test can tell from the text and the
// result which entries ran and which one decided. The plain WM_COMMAND entry stands last; placed
// before the id entries, it would take their commands.
class CMapped : public CMessageMap {
public:
    BEGIN_MSG_MAP(CMapped)
    MESSAGE_HANDLER(kTwice, OnFirst)
    MESSAGE_HANDLER(kTwice, OnSecond)
    COMMAND_ID_HANDLER(kToggle, OnToggle)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
    MESSAGE_HANDLER(WM_COMMAND, OnAnyCommand)
    END_MSG_MAP()

    std::string calls;

private:
    // Builds a space-separated log such as "first second". A flag that arrives FALSE adds a remark
    // that no expected text contains, so the map has to set it to TRUE again before every handler.
    void Called(const std::string& what, BOOL bHandled) {
        calls += (calls.empty() ? "" : " ") + what + (bHandled ? "" : "(flag was FALSE)");
    }
    LRESULT OnFirst(UINT uMsg, WPARAM wParam, LPARAM /*lParam*/, BOOL& bHandled) {
        Called("first", bHandled);
        EXPECT_EQ(kTwice, uMsg);
        // The 11 is returned even when declining. The matching row expects 22, so the result of a
        // declined entry must be replaced by that of the entry that takes the message.
        if (wParam == 1) bHandled = FALSE;
        return 11;
    }
    LRESULT OnSecond(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& bHandled) {
        Called("second", bHandled);
        return 22;
    }
    // Logs all three decoded parts as decimals: code 0x8001 with a NULL control gives
    // "toggle(32769,1002,0)", and an lParam of 0x1234 shows up as control 4660.
    LRESULT OnToggle(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled) {
        Called("toggle(" + std::to_string(wNotifyCode) + "," + std::to_string(wID) + "," +
                   std::to_string(reinterpret_cast<uintptr_t>(hWndCtl)) + ")",
               bHandled);
        return 33;
    }
    LRESULT OnCancel(WORD /*wNotifyCode*/, WORD wID, HWND /*hWndCtl*/, BOOL& bHandled) {
        Called("cancel(" + std::to_string(wID) + ")", bHandled);
        return 44;
    }
    LRESULT OnAnyCommand(UINT /*uMsg*/, WPARAM wParam, LPARAM /*lParam*/, BOOL& bHandled) {
        Called("command(" + std::to_string(LOWORD(wParam)) + ")", bHandled);
        return 55;
    }
};

TEST(MessageMap, EntriesAreTestedInOrder) {
    // No handler returns -7, so finding it afterwards shows that an unmatched message leaves the
    // result alone.
    const LRESULT kUntouched = -7;
    const struct {
        const char* what;
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
        // The map's entries all stand in section 0; any other number must match nothing, even for
        // a message that has entries.
        DWORD section;
        BOOL handled;
        LRESULT result;
        const char* calls;
    } cases[] = {
        {"first entry takes it", kTwice, 0, 0, 0, TRUE, 11, "first"},
        {"declined: the next entry, flag reset", kTwice, 1, 0, 0, TRUE, 22, "first second"},
        {"command id", WM_COMMAND, MAKEWPARAM(kToggle, BN_CLICKED), 0x1234, 0, TRUE, 33,
         "toggle(0,1002,4660)"},
        {"command id, any notification", WM_COMMAND, MAKEWPARAM(kToggle, 0x8001), 0, 0, TRUE, 33,
         "toggle(32769,1002,0)"},
        {"another command id", WM_COMMAND, MAKEWPARAM(IDCANCEL, 7), 0, 0, TRUE, 44, "cancel(2)"},
        {"no id entry: the later message entry", WM_COMMAND, MAKEWPARAM(IDOK, 0), 0, 0, TRUE, 55,
         "command(1)"},
        {"the id is the low word only", WM_COMMAND, MAKEWPARAM(5, kToggle), 0, 0, TRUE, 55, "command(5)"},
        {"no entry", kUnmapped, 0, 0, 0, FALSE, kUntouched, ""},
        {"another section", kTwice, 0, 0, 1, FALSE, kUntouched, ""},
        {"another section, command", WM_COMMAND, MAKEWPARAM(kToggle, 0), 0, 2, FALSE, kUntouched, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new object for each row, so the log starts empty.
        CMapped mapped;
        // Called through the base class, so the row also depends on the map overriding the virtual
        // function.
        CMessageMap& map = mapped;
        LRESULT result = kUntouched;
        EXPECT_EQ(c.handled, map.ProcessWindowMessage(NULL, c.msg, c.wParam, c.lParam, result, c.section));
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(c.calls, mapped.calls);
    }
}

}  // namespace
