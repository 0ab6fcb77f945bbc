//{{NO_DEPENDENCIES}}
// Resource identifiers.
// Used by tarnvale.rc
//
#define IDI_APP_ICON 128
#define IDD_MAIN_DIALOG 129
#define IDC_RADIO_STATUS 1000
#define IDC_RADIO_TOGGLE 1002

// Next default values for new objects
//
#ifdef APSTUDIO_INVOKED
#ifndef APSTUDIO_READONLY_SYMBOLS
#define _APS_NEXT_RESOURCE_VALUE 130
#define _APS_NEXT_COMMAND_VALUE 32768
#define _APS_NEXT_CONTROL_VALUE 1003
#define _APS_NEXT_SYMED_VALUE 101
#endif
#endif
