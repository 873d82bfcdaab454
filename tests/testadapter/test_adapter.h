// The test plug-in `testadapter` (loaded by the engine as "testadapter.dll"):
// an adapter plug-in built only for tests. It exports the eight vost* entry
// points, writes a journal line for every call it gets, and behaves as the
// test's script says: how many messages it pushes, which prepare fails,
// what it reports through the engine's AdapterListener and when, and which
// follow-up task it asks for.
//
// A test resolves the two inspection calls below by name in the same loaded
// library as the engine (platform/loader returns one handle per library), so
// that script and journal are shared with the engine's use of the plug-in.
// Texts here are UTF-8 in both flavours.
//
// Journal lines, one per call, "\n" after each:
//   vostOpen
//   vostSetListener
//   vostInitialize state=<s> message=<m> session=<n> mode=<d> task=<t> init=<text>
//   vostPrepareMessage message_id=<n> budget=<bytes>
//   vostOnMessageSent <message> <last>
//   vostApplyMessage message_id=<v> last_message=<v>     ("-" for a missing attribute)
//   vostNextTask <task>
//   vostClose
//   report <code> <text> -> <answer>                     (a call of the listener)
#ifndef TELVAR_TESTS_TESTADAPTER_TEST_ADAPTER_H
#define TELVAR_TESTS_TESTADAPTER_TEST_ADAPTER_H

extern "C" {

// A call of the engine's AdapterListener that the plug-in makes.
typedef struct TestAdapterReport {
  const char* when;  // in which entry point: "initialize", "prepare", "sent" or "apply"
  int number;        // at which message of that entry point (1 for its first call); 0 at every call
  int code;
  const char* text;  // NULL: the listener gets no text
  int flags;
} TestAdapterReport;

enum { TESTADAPTER_MAX_REPORTS = 8 };

typedef struct TestAdapterScript {
  int pushes;             // messages vostPrepareMessage produces; the last answers 1 (0 counts as 1)
  int moreResult;         // what the others answer (0 counts as 0; 2 also means "more follow")
  int failPrepareAt;      // the prepare call that answers failResult instead (0: none)
  int failResult;         // negative
  const char* task;       // a follow-up task vostInitialize writes into the ResumeRecord (NULL: none)
  int nextTaskAnswers;    // how many vostNextTask calls answer 1 before it answers 0
  int initialState;       // when >= 0, the SubscriptionState vostInitialize writes (-1: leave it)
  TestAdapterReport reports[TESTADAPTER_MAX_REPORTS];
  int reportCount;
} TestAdapterScript;

// Sets the script (copied; NULL: the default, one push and nothing else) and
// empties the journal.
typedef void (*TestAdapterReset)(const TestAdapterScript* script);
// The journal so far; the text stays valid until the next call of the
// plug-in.
typedef const char* (*TestAdapterJournal)(void);

void testadapterReset(const TestAdapterScript* script);
const char* testadapterJournal(void);

}  // extern "C"

#endif
