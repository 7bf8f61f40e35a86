/* Resource numbers of the setup's dialogs, pictures and texts, shared by the resource scripts
   and the code. The numbers are part of the product: keep them. */
#ifndef SETUP_RESOURCES_H
#define SETUP_RESOURCES_H

/* Licence agreement */
#define IDD_LICENSE 103
#define IDR_LICENSE_TEXT 104 /* type "TXT" */
#define IDC_LICENSE_TEXT 111

/* Installer dialog */
#define IDD_INSTALLER 113
#define IDC_INSTALL 106
#define IDC_ACCEPT 110
#define IDC_VIEW_LICENSE 112
#define IDC_TABS 1025
#define IDC_ROW_CHECK 1029 /* row r (0 to 7): check box 1029 + 3r, edit 1030 + 3r, Browse 1031 + 3r */
#define IDC_ROW_EDIT 1030
#define IDC_ROW_BROWSE 1031
#define IDC_PAGE_PICTURE 1053
#define IDC_OVERVIEW 1054
#define IDC_OVERVIEW_TEXT 1055
#define IDC_PAGE_HINT 1056

/* Update dialog */
#define IDD_UPDATE 130
#define IDC_UPDATE_STATUS 1058
#define IDC_UPDATE_PROGRESS 109

/* Progress window while the files are written */
#define IDD_INSTALL_PROGRESS 131
#define IDC_INSTALL_STATUS 1059
#define IDC_INSTALL_PROGRESS 1060

/* Pictures. Each is drawn for 100, 125, 150 and 200 %: the numbers below are the 100 %
   drawings, and the others follow each by IDB_SCALE_STEP (the banner at 150 % is 2111). */
#define IDB_SCALE_STEP 1000
#define IDB_SCALE_COUNT 4
#define IDB_BANNER 111
#define IDB_HOST_ICON 123
#define IDB_PAGE_DESIGN 124
#define IDB_PAGE_MAX32 125
#define IDB_PAGE_MAX64 126
#define IDB_KIT_ICON 127
#define IDB_PAGE_KIT 128

#endif
