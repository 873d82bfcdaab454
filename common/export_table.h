// The ordinal table that every library of the system exports beside its
// named entry points.
//
// The build generates the table `<library>_ordinals` from the library's
// export list: {ordinal, name} pairs ending in {0, NULL}. The loader
// (platform/loader) uses it to resolve an entry point by ordinal.
#ifndef TELVAR_COMMON_EXPORT_TABLE_H
#define TELVAR_COMMON_EXPORT_TABLE_H

extern "C" {
struct ExportOrdinal {
  int ordinal;
  const char* name;
};
}

#endif
