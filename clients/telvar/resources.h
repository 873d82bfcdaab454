// The resources of the windowed client: every id the program and its
// scripts use, and the resource record (string table, dialog templates, the
// menu, the accelerators and the icon) that is the program's instance.
#ifndef TELVAR_CLIENTS_TELVAR_RESOURCES_H
#define TELVAR_CLIENTS_TELVAR_RESOURCES_H

#include "platform/ui/ui.h"

enum ResourceId {
  IDI_TELVAR = 101,
  IDM_MENU = 102,
  IDD_ABOUT = 103,
  IDD_SETTINGS = 105,
  IDD_SYNC = 109,
  IDD_SUBSSETS = 122,
  IDD_LOGFILE = 124,
  IDD_PASSWORD = 125,
  // The accelerator table IDC_TELVAR, under the id the program loads.
  IDC_TELVAR = 3,
};

enum StringId {
  IDS_APP_TITLE = 1,
  IDS_CLASS_NAME = 3,
  IDS_SYNCHRONIZE = 4,
  IDS_SKIP = 10,
  IDS_REFRESH = 12,
  IDS_RESUME = 13,
  IDS_NOTICE = 14,
  IDS_UNKNOWN_MODE = 17,
  IDS_CANCELLING = 18,
  IDS_CANNOT_START = 19,
};

enum CommandId {
  IDM_EXIT = 40002,
  IDM_ABOUT = 40003,
  IDM_SYNCHRONIZE = 40004,
  IDM_SETTINGS = 40006,
  IDM_SUBSSETS = 40008,
  IDM_VIEWLOG = 40009,
};

enum ControlId {
  IDC_COMMAND_BAR = 1,
  IDC_STATUS = 100,
  IDC_SYNC_BUTTON = 34818,
  // Settings
  IDC_SETTINGS_GROUP = 1019,
  IDC_DEVICE_ID_LABEL = 1014,
  IDC_SERVER_LABEL = 1021,
  IDC_PORT_LABEL = 1015,
  IDC_USER_LABEL = 1016,
  IDC_PASSWORD_LABEL = 1018,
  IDC_DEVICE_ID = 1011,
  IDC_SERVER = 1020,
  IDC_PORT = 1012,
  IDC_USER = 1013,
  IDC_PASSWORD = 1017,
  IDC_SAVE_PASSWORD = 1044,
  // Subscription sets
  IDC_SUBSSETS_GROUP = 1034,
  IDC_SUBSSET_LABEL = 1036,
  IDC_MODE_LABEL = 1037,
  IDC_SUBSSET_LIST = 1035,
  IDC_MODE_SKIP = 1024,
  IDC_MODE_SYNCHRONIZE = 1025,
  IDC_MODE_REFRESH = 1026,
  IDC_MODE_RESUME = 1028,
  // Log
  IDC_LOG = 1039,
  // Password
  IDC_PASSWORD_ENTRY = 1047,
  IDC_PASSWORD_SAVE = 1048,
  // Synchronization
  IDC_RUN_LINE = 1022,
  IDC_PROGRESS = 1005,
};

// The command value the worker sends in place of the control window with
// the Cancel id when the run has ended.
enum { SYNC_END_NOTICE = 1023 };

// The program's resources, made once.
ui::Instance clientResources();

#endif
