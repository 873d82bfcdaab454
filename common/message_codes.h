// The codes the engine hands to a front end's SyncListener and writes in its
// log: status texts, questions, events and ends (positive), and errors
// (negative, logged as "KRTC<n>E"). Their texts are the engine's table
// (telvare/engine/engine_messages.cpp); front ends name codes by these
// constants, never by number. The listener kinds and the answers to
// questions and cancel polls are in common/telvare.h.
#ifndef TELVAR_COMMON_MESSAGE_CODES_H
#define TELVAR_COMMON_MESSAGE_CODES_H

enum MessageCode {
  // Generic codes of the adapter listener: a plug-in's failure text (-2), its
  // status text (0), its information line (1) and its counted line (2).
  MSG_ADAPTER_FAILURE = -2,
  MSG_ADAPTER_STATUS = 0,
  MSG_ADAPTER_INFO = 1,
  MSG_ADAPTER_COUNTED = 2,

  MSG_JOB_START = 320,
  MSG_JOB_OK = 321,
  MSG_JOB_FAILED = 322,
  MSG_JOB_CANCELED = 323,
  MSG_SYNC_STARTED = 330,
  MSG_SYNC_ENDED = 331,
  MSG_SYNC_CANCELED = 332,
  MSG_CANCELING = 333,
  MSG_PREPARING = 340,
  MSG_SENDING = 341,
  MSG_AWAITING_REPLY = 342,
  MSG_APPLYING = 343,
  MSG_SYNC_RESUMED = 350,
  MSG_SYNC_FAILED = 351,
  MSG_IN_PROGRESS = 352,
  MSG_SYNCHRONIZING = 353,
  MSG_SET_FAILED = 354,
  MSG_SET_CANCELED = 355,
  MSG_SUBSCRIPTION = 356,
  MSG_CANCEL_POLL = 360,
  MSG_USER_ID_REQUIRED = 391,
  MSG_ASK_RESUME = 392,
  MSG_DOWNLOADING = 393,
  MSG_CONFIGURATION = 394,
  MSG_TIME_FORMAT = 395,
  MSG_RETRY = 396,
  MSG_CONTINUE_WAIT = 397,
  MSG_ERRORS_IN_LOG = 398,

  ERR_ADAPTER_OPEN = -300,
  ERR_ADAPTER_LOAD = -301,
  ERR_ADAPTER_CLOSE = -302,
  ERR_CONFIG_ABORTED = -303,
  ERR_AUTHENTICATION = -304,
  ERR_MODE_UPDATE = -305,
  ERR_ENCRYPTION_KEY = -306,
  ERR_ENCRYPTION = -307,
  ERR_NO_ENCRYPTION = -308,
  ERR_ENCRYPTION_LIBRARY = -309,
  ERR_CLIENT_VERSION = -310,
  // A session was refused because another one holds the data folder.
  ERR_FOLDER_IN_USE = -311,
  ERR_OPEN_CONNECTION = -600,
  ERR_CONNECT = -601,
  ERR_SEND = -602,
  ERR_RECEIVE = -603,
  ERR_RECEIVE_TIMEOUT = -604,
  ERR_ACKNOWLEDGE = -605,
  ERR_NET_OPEN = -606,
  ERR_NET_LOAD = -607,
  ERR_NET_CLOSE = -608,
  ERR_RESOLVE = -609,
  ERR_TRANSPORT_BUFFER = -610,
  ERR_REPLY_TOO_LARGE = -611,  // a reply longer than the max_message_size the request advertised allows
  ERR_NETWORK = -699,
};

#endif
