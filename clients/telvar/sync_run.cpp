// A synchronization run: the progress dialog, its worker and the listener;
// see sync_run.h. The worker runs the whole of telvarGo; every window call
// of the listener goes to the interface thread, whose dialog loop serves it.
#include "clients/telvar/sync_run.h"

#include "clients/telvar/client_context.h"
#include "clients/telvar/placement.h"
#include "clients/telvar/resources.h"
#include "common/message_codes.h"
#include "platform/sys/platform_hooks.h"

using namespace ui;

namespace {

// The dialog fills in dialog and threadId, StartSyncThread fills in the name and mode, and the
// listener reads dialog from here; the worker works from its own copy.
SyncThreadContext gThreadContext;
// The running worker's handle; while none is held the dialog ignores Cancel.
Thread gRunHandle = nullptr;

// Retries after which a question is answered "fail the set" without asking.
constexpr int kRetriesBeforeGivingUp = 3;
// Room for string 18.
enum { PROGRESS_TEXT_SIZE = 100 };

// Codes from MSG_IN_PROGRESS to MSG_SET_CANCELED, both included, go to the run line; any other
// status goes to the progress field.
bool isRunLineStatus(int code) { return code >= MSG_IN_PROGRESS && code <= MSG_SET_CANCELED; }

}  // namespace

int RequestCancel() {
  // This only raises the flag; the run stops when the engine next polls it through
  // ClientListener's cancel poll.
  clientContext().cancel = 1;
  return 1;
}

Thread StartSyncThread(SyncSession* engine, const tchar* applicationName, int mode, unsigned long* threadId) {
  // The flag is cleared before the worker starts, so a cancel left over from an earlier run does
  // not stop this one at its first poll.
  clientContext().cancel = 0;
  text::copyBounded<tchar>(gThreadContext.applicationName, std::size(gThreadContext.applicationName),
                           applicationName != nullptr ? applicationName : T("NULL app"));
  gThreadContext.mode = mode;
  return createThread(SyncThreadProc, &gThreadContext, threadId);
}

unsigned long SyncThreadProc(void* param) {
  // The worker copies the start record on entry, so later writes to gThreadContext do not change
  // its mode or dialog.
  SyncThreadContext run = *static_cast<const SyncThreadContext*>(param);
  ClientContext& context = clientContext();
  // The listener is installed before go, so every callback of the run reaches ClientListener with
  // the client context as user.
  context.table.setListener(context.engine, ClientListener, &context);
  int result = context.table.go(context.engine, nullptr, run.mode);
  // sendMessage returns only after the dialog has handled the notice; the lParam tells this notice
  // apart from the user's Cancel.
  sendMessage(run.dialog, WM_COMMAND, IDCANCEL, SYNC_END_NOTICE);
  return static_cast<unsigned long>(result);
}

intptr_t SyncDlgProc(Window dialog, unsigned message, uintptr_t wParam, intptr_t lParam) {
  if (message == WM_INITDIALOG) {
    CenterWindow(dialog, nullptr, nullptr, 0, 0);
    // The dialog is stored before StartSyncThread because the worker copies the record at its
    // start and the listener needs the dialog from the first callback.
    gThreadContext.dialog = dialog;
    ClientContext* context = PrepareClientContext();
    gRunHandle = StartSyncThread(context->engine, nullptr, SYNC_RESUME, &gThreadContext.threadId);
    if (gRunHandle == nullptr) {
      // No worker, so no end notice would ever come.
      tchar text[PROGRESS_TEXT_SIZE];
      loadString(clientWindows().instance, IDS_CANNOT_START, text, PROGRESS_TEXT_SIZE);
      messageBox(clientWindows().main, text, nullptr, MB_OK | MB_ICONEXCLAMATION);
      endDialog(dialog, -1);
    }
    return 1;
  }
  // Only Cancel commands count, and only while a worker handle is held.
  if (message != WM_COMMAND || loWord(wParam) != IDCANCEL || gRunHandle == nullptr) return 0;
  if (lParam == SYNC_END_NOTICE) {
    closeHandle(gRunHandle);
    gRunHandle = nullptr;
    endDialog(dialog, IDCANCEL);
  } else {
    // The user's Cancel leaves the dialog open showing the cancelling text; the dialog ends only
    // when the worker's end notice arrives.
    RequestCancel();
    tchar text[PROGRESS_TEXT_SIZE];
    loadString(clientWindows().instance, IDS_CANCELLING, text, PROGRESS_TEXT_SIZE);
    setDlgItemText(dialog, IDC_PROGRESS, text);
  }
  return 1;
}

int ClientListener(void* user, int code, const tchar* text, int* values, int kind) {
  ClientContext& context = *static_cast<ClientContext*>(user);
  Window dialog = gThreadContext.dialog;
  switch (kind) {
    case LISTEN_ENGINE_ERROR:
      messageBox(clientWindows().main, text, nullptr, MB_OK | MB_ICONEXCLAMATION);
      return 0;
    case LISTEN_STATUS:
      if (isRunLineStatus(code)) {
        setDlgItemText(dialog, IDC_RUN_LINE, text);
        CenterWindow(dialog, nullptr, nullptr, 0, 0);
        return 0;
      }
      setDlgItemText(dialog, IDC_PROGRESS, text);
      return context.table.defaultListener(context.engine, code, text, values, kind);
    case LISTEN_QUESTION:
      // values[1] is compared with the retry limit: at 3 or more, for example values[1] == 3, the
      // set fails without a box.
      if (values != nullptr && values[1] >= kRetriesBeforeGivingUp) return ANSWER_FAIL_SET;
      // Otherwise, the result of the OK/Cancel box is the answer.
      return messageBox(clientWindows().main, text, nullptr, MB_OKCANCEL | MB_ICONSTOP);
    case LISTEN_CANCEL_POLL:
      // RequestCancel sets the flag on the interface thread; once it is raised, each poll answers
      // with the cancel bit.
      if (context.cancel.load() != 0) return ANSWER_CANCEL_BIT;
      printIfNot(values != nullptr, T("unexpected pExtraInfo"));
      return 0;
    case LISTEN_EVENT:
      return context.table.defaultListener(context.engine, code, text, values, kind);
    case LISTEN_END:
      setWindowText(clientWindows().status, text);
      return 0;
  }
  return 0;
}
