// The Subscription Sets dialog; see subs_sets.h.
#include "clients/telvar/subs_sets.h"

#include <string>
#include <vector>

#include "clients/telvar/client_context.h"
#include "clients/telvar/placement.h"
#include "clients/telvar/resources.h"
#include "common/corvane.h"

using namespace ui;

namespace {

// The fields the set enumeration fills, sized as the set records hold them.
struct SetFields {
  // Each buffer holds as many tchar as the matching JobRecord field has bytes.
  tchar name[sizeof(JobRecord::id) / sizeof(tchar)] = {};
  tchar displayName[sizeof(JobRecord::name) / sizeof(tchar)] = {};
  tchar type[sizeof(JobRecord::signature) / sizeof(tchar)] = {};
  int mode = 0;
};

// The type of the configuration set, which the list leaves out.
const tchar* const kConfigJobType = T("configjob");

// The mode texts start in one column for every name of 15 characters or fewer; a cut name is one
// wider, 13 characters plus "..." making 16.
constexpr size_t kShownNameWidth = 15;
constexpr size_t kCutNameLength = 13;
// Room for a mode text.
enum { MODE_TEXT_SIZE = 50 };

const int kModeButtons[] = {IDC_MODE_SKIP, IDC_MODE_SYNCHRONIZE, IDC_MODE_REFRESH, IDC_MODE_RESUME};

// The display names of the list's lines; a line's item data is its index
// here. The dialog is modal and one at a time, so one list serves.
std::vector<text::tstring>& listedSets() {
  // FillSubsSetList rebuilds this vector and GetSelectedSubsSet reads it, so a line's item data is
  // valid only against the latest fill.
  static std::vector<text::tstring> sets;
  return sets;
}

// Walks the sets from the first; fn gets each and answers false to stop.
template <typename Fn>
void forEachSet(SetFields& fields, bool withNameAndType, Fn fn) {
  ClientContext& context = clientContext();
  // When withNameAndType is false, the name and type buffers are passed as null, for callers that
  // need only the display name and mode.
  tchar* name = withNameAndType ? fields.name : nullptr;
  tchar* type = withNameAndType ? fields.type : nullptr;
  // getFirstApp starts the walk and getNextApp continues it; a zero answer from either ends it, so
  // when fn stops early, fields still hold the set fn was given.
  for (int more = context.table.getFirstApp(context.engine, name, fields.displayName, type, &fields.mode); more;
       more = context.table.getNextApp(context.engine, name, fields.displayName, type, &fields.mode)) {
    if (!fn()) return;
  }
}

// For example, "Contacts" (8 characters) gets 7 blanks to reach 15, while a 20-character name
// becomes its first 13 characters followed by "...".
text::tstring listLine(const text::tstring& displayName, int mode) {
  text::tstring line;
  if (displayName.size() > kShownNameWidth) {
    line = displayName.substr(0, kCutNameLength) + T("...");
  } else {
    line = displayName + text::tstring(kShownNameWidth - displayName.size(), ' ');
  }
  tchar modeText[MODE_TEXT_SIZE] = {};
  LoadModeText(mode, modeText, MODE_TEXT_SIZE);
  return line + T("    ") + modeText + T("\t\t") + displayName;
}

}  // namespace

void LoadModeText(int mode, tchar* buffer, int size) {
  if (buffer == nullptr || size < 1) return;
  // Skip is matched exactly; otherwise the first bit found wins, in the order synchronize,
  // refresh, resume. So a mode holding both refresh and resume reads as refresh.
  int id = mode == SYNC_SKIP           ? IDS_SKIP
           : (mode & SYNC_SYNCHRONIZE) ? IDS_SYNCHRONIZE
           : (mode & SYNC_REFRESH)     ? IDS_REFRESH
           : (mode & SYNC_RESUME)      ? IDS_RESUME
                                       : IDS_UNKNOWN_MODE;
  loadString(clientWindows().instance, id, buffer, size);
}

void FillSubsSetList(Window dialog) {
  Window list = getDlgItem(dialog, IDC_SUBSSET_LIST);
  // LB_SETTABSTOPS with no array gives the list default tab stops for the "\t\t" in each line.
  sendMessage(list, LB_SETTABSTOPS, 0, 0);
  std::vector<text::tstring>& sets = listedSets();
  // Only the vector is emptied here; a caller that refills an existing list empties it first, as
  // SetSelectedMode does with LB_RESETCONTENT.
  sets.clear();
  SetFields fields;
  forEachSet(fields, true, [&] {
    // The configuration set is skipped before the push, so it takes no index in the vector.
    if (text::tstring_view(fields.type) == kConfigJobType) return true;
    text::tstring displayName(fields.displayName);
    text::tstring line = listLine(displayName, fields.mode);
    intptr_t at = sendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<intptr_t>(line.c_str()));
    // The list may sort its lines, so a line's position is not its set's index; the item data
    // carries that index, which is sets.size() before the push below.
    if (at >= 0) sendMessage(list, LB_SETITEMDATA, static_cast<uintptr_t>(at), static_cast<intptr_t>(sets.size()));
    // The name is pushed even when LB_ADDSTRING failed; that entry is then reached by no line.
    sets.push_back(displayName);
    return true;
  });
}

int GetSelectedSubsSet(Window dialog, tchar* name, int size) {
  Window list = getDlgItem(dialog, IDC_SUBSSET_LIST);
  intptr_t selected = sendMessage(list, LB_GETCURSEL);
  // With no selection, a notice is shown and 0 is returned, so callers change neither the buttons
  // nor the engine.
  if (selected == LB_ERR) {
    tchar text[MODE_TEXT_SIZE];
    tchar caption[MODE_TEXT_SIZE];
    loadString(clientWindows().instance, IDS_UNKNOWN_MODE, text, MODE_TEXT_SIZE);
    loadString(clientWindows().instance, IDS_NOTICE, caption, MODE_TEXT_SIZE);
    messageBox(dialog, text, caption, MB_OK);
    return 0;
  }
  intptr_t index = sendMessage(list, LB_GETITEMDATA, static_cast<uintptr_t>(selected));
  const std::vector<text::tstring>& sets = listedSets();
  // Item data outside the vector, or no room to copy into, also returns 0, without a notice.
  if (index < 0 || static_cast<size_t>(index) >= sets.size() || name == nullptr || size < 1) return 0;
  text::copyBounded<tchar>(name, static_cast<size_t>(size), sets[static_cast<size_t>(index)]);
  return 1;
}

void EnableModeButtons(Window dialog, bool enable) {
  for (int id : kModeButtons) enableWindow(getDlgItem(dialog, id), enable);
}

void UncheckModeButtons(Window dialog) {
  for (int id : kModeButtons) checkDlgButton(dialog, id, BST_UNCHECKED);
}

void OnSubsSetSelected(Window dialog) {
  SetFields selected;
  // Only the display name comes from the list; the mode is looked up again from the engine, so the
  // buttons follow the engine's current value.
  if (!GetSelectedSubsSet(dialog, selected.displayName, static_cast<int>(std::size(selected.displayName)))) return;
  SetFields fields;
  bool found = false;
  // The walk stops at the first set whose display name matches, leaving that set's mode in fields;
  // two sets sharing a display name both resolve to the first.
  forEachSet(fields, false, [&] {
    found = text::tstring_view(fields.displayName) == text::tstring_view(selected.displayName);
    return !found;
  });
  // All four buttons are enabled and cleared first, so the steps below only have to disable Resume
  // and check one button.
  EnableModeButtons(dialog, true);
  UncheckModeButtons(dialog);
  // A set that is gone leaves every button unchecked.
  if (!found) return;
  int mode = fields.mode;
  // Resume stays enabled only for a set whose mode has the resume bit.
  if (!(mode & SYNC_RESUME)) enableWindow(getDlgItem(dialog, IDC_MODE_RESUME), false);
  // This uses the same order as LoadModeText, so the checked button matches the line's mode text;
  // for example, refresh with resume checks Refresh and leaves Resume enabled.
  int check = mode == SYNC_SKIP           ? IDC_MODE_SKIP
              : (mode & SYNC_SYNCHRONIZE) ? IDC_MODE_SYNCHRONIZE
              : (mode & SYNC_REFRESH)     ? IDC_MODE_REFRESH
                                          : IDC_MODE_RESUME;  // resume, or the disabled button for any other
  checkDlgButton(dialog, check, BST_CHECKED);
}

void SetSelectedMode(Window dialog, int mode) {
  SetFields selected;
  if (!GetSelectedSubsSet(dialog, selected.displayName, static_cast<int>(std::size(selected.displayName)))) return;
  ClientContext& context = clientContext();
  int result = context.table.setSyncMode(context.engine, selected.displayName, mode);
  Window list = getDlgItem(dialog, IDC_SUBSSET_LIST);
  // The selection is taken by position before the list is emptied and refilled, and the line at
  // that same position is selected again afterwards.
  intptr_t index = sendMessage(list, LB_GETCURSEL);
  // Emptying first keeps FillSubsSetList from adding a second copy of every line; the refill also
  // renumbers the item data.
  sendMessage(list, LB_RESETCONTENT);
  FillSubsSetList(dialog);
  sendMessage(list, LB_SETCURSEL, static_cast<uintptr_t>(index));
  // Resume is disabled after every change; only OnSubsSetSelected enables it again, and only for a
  // set in resume mode.
  enableWindow(getDlgItem(dialog, IDC_MODE_RESUME), false);
  // A refused change must not look accepted: the buttons show the set's
  // mode as the engine keeps it.
  if (result != 0) OnSubsSetSelected(dialog);
}

intptr_t SubsSetDlgProc(Window dialog, unsigned message, uintptr_t wParam, intptr_t lParam) {
  if (message == WM_INITDIALOG) {
    // This check runs before the fill; with no line selected, the mode buttons start disabled
    // until OnSubsSetSelected enables them at the first selection.
    if (sendMessage(getDlgItem(dialog, IDC_SUBSSET_LIST), LB_GETCURSEL) == LB_ERR) EnableModeButtons(dialog, false);
    FillSubsSetList(dialog);
    CenterWindow(dialog, nullptr, nullptr, 0, 0);
    return 1;
  }
  if (message != WM_COMMAND) return 0;
  // A selection change arrives as LBN_SELCHANGE in the high word of wParam, with the list's id in
  // the low word.
  if (hiWord(wParam) == LBN_SELCHANGE && loWord(wParam) == IDC_SUBSSET_LIST) {
    OnSubsSetSelected(dialog);
    return 1;
  }
  switch (loWord(wParam)) {
    // Each mode button applies its mode to the selected set at once; there is no separate apply
    // step.
    case IDC_MODE_SKIP: SetSelectedMode(dialog, SYNC_SKIP); return 1;
    case IDC_MODE_SYNCHRONIZE: SetSelectedMode(dialog, SYNC_SYNCHRONIZE); return 1;
    case IDC_MODE_REFRESH: SetSelectedMode(dialog, SYNC_REFRESH); return 1;
    case IDC_MODE_RESUME: SetSelectedMode(dialog, SYNC_RESUME); return 1;
    case IDOK:
    // Both buttons end the dialog with the pressed button's id as its result; mode changes were
    // already made.
    case IDCANCEL: endDialog(dialog, loWord(wParam)); return 1;
  }
  return 0;
}
