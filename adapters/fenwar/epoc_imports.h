// The ordinals by which the EPOC build of this adapter imports the device
// database engine ("KVOE.DLL"), the tree library and the configuration
// store. On Linux every build links those libraries by name; the table keeps
// the ordinal numbering as data, and tests/fenwar checks that each entry
// names a function the library exports by that name (the engine's export
// list uses these very ordinals) and that the EPOC build imports nothing
// from the three libraries that the table lacks.
//
// The tree library's entries beyond what the upload calls are the ones the
// apply of the server's rows binds.
#ifndef TELVAR_ADAPTERS_FENWAR_EPOC_IMPORTS_H
#define TELVAR_ADAPTERS_FENWAR_EPOC_IMPORTS_H

namespace fenwar {

struct EpocImport {
  const char* library;  // the file name the loader takes
  int ordinal;
  const char* name;
};

inline constexpr EpocImport kEpocImports[] = {
    {"kvoe.dll", 6, "SQLAllocConnectVer"},
    {"kvoe.dll", 8, "SQLAllocEnvVer"},
    {"kvoe.dll", 12, "SQLAllocStmtVer"},
    {"kvoe.dll", 13, "SQLBindCol"},
    {"kvoe.dll", 14, "SQLBindParameter"},
    {"kvoe.dll", 18, "SQLConnect"},
    {"kvoe.dll", 20, "SQLDescribeCol"},
    {"kvoe.dll", 21, "SQLDisconnect"},
    {"kvoe.dll", 24, "SQLExecDirect"},
    {"kvoe.dll", 25, "SQLExecute"},
    {"kvoe.dll", 26, "SQLFetch"},
    {"kvoe.dll", 29, "SQLFreeConnect"},
    {"kvoe.dll", 30, "SQLFreeEnv"},
    {"kvoe.dll", 32, "SQLFreeStmt"},
    {"kvoe.dll", 34, "SQLGetData"},
    {"kvoe.dll", 38, "SQLGetDiagRec"},
    {"kvoe.dll", 40, "SQLNumResultCols"},
    {"kvoe.dll", 41, "SQLPrepare"},
    {"kvoe.dll", 49, "SQLSetStmtAttr"},
    {"dorrit.dll", 33, "listHeadPosition"},
    {"dorrit.dll", 35, "listNext"},
    {"dorrit.dll", 42, "nodeAppendBinaryData"},
    {"dorrit.dll", 44, "nodeAppendChild"},
    {"dorrit.dll", 50, "nodeBinaryData"},
    {"dorrit.dll", 51, "nodeBinaryDataLength"},
    {"dorrit.dll", 52, "nodeChildren"},
    {"dorrit.dll", 53, "nodeCreate"},
    {"dorrit.dll", 59, "nodeFindChildByTag"},
    {"dorrit.dll", 60, "nodeFirstChild"},
    {"dorrit.dll", 62, "nodeGetAttribute"},
    {"dorrit.dll", 80, "nodeSetAttributeSZ"},
    {"dorrit.dll", 89, "nodeTag"},
    {"corvane.dll", 7, "confCloseDB"},
    {"corvane.dll", 16, "confGetHeadRID"},
    {"corvane.dll", 18, "confGetNext"},
    {"corvane.dll", 38, "confOpenDB"},
    {"corvane.dll", 40, "confRemoveAt"},
    {"corvane.dll", 43, "confUpdateAt"},
};

}  // namespace fenwar

#endif
