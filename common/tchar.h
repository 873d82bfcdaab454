// The two text flavours of the system.
//
// Every library that has a Windows CE build is compiled twice from the same
// sources: the desktop flavour keeps 8-bit text (`char`), the CE flavour keeps
// UTF-16 text (`char16_t`). The compile definition TELVAR_CE=1 selects the CE
// flavour. `tchar` is the character type of the flavour being built and
// T("...") writes a literal of that type. `wchar_t` is never used: it is 32
// bits wide on Linux.
#ifndef TELVAR_COMMON_TCHAR_H
#define TELVAR_COMMON_TCHAR_H

#if defined(TELVAR_CE) && TELVAR_CE
typedef char16_t tchar;
#define TELVAR_TEXT_LITERAL(s) u##s
#define TELVAR_FLAVOUR_SUFFIX "_ce"
#else
typedef char tchar;
#define TELVAR_TEXT_LITERAL(s) s
#define TELVAR_FLAVOUR_SUFFIX ""
#endif

#ifndef T
#define T(s) TELVAR_TEXT_LITERAL(s)
#endif

#endif
