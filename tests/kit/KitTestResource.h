//{{NO_DEPENDENCIES}}
// Resource identifiers of the kit's test dialogs.
// Used by kit-test.rc
//
#define IDD_TEST 300
#define IDD_NOT_IN_RESOURCES 301
#define IDC_PRESS 1001
#define IDC_LABEL 1003
#define IDC_NOT_IN_TEMPLATE 1099
