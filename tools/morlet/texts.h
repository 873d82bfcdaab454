// The console texts of the import tool morlet; those it shares with the
// export tool are in tools/quenby/texts.h.
#ifndef TELVAR_TOOLS_MORLET_TEXTS_H
#define TELVAR_TOOLS_MORLET_TEXTS_H

namespace morlettexts {

inline constexpr char kUsage[] = "\nmorlet path table_name [User Name]";
inline constexpr char kCannotFind[] = "\nCan not find Kelvo Anyroam files from backup area";
inline constexpr char kTableLocked[] = "\n%s";
inline constexpr char kImportFailed[] = "\n\nConverting data from PDB to Kelvo Anyroam format failed\n\n";
inline constexpr char kImportDone[] = "\n\nConverting data from PDB to Kelvo Anyroam format successful\n\n";

}  // namespace morlettexts

#endif
