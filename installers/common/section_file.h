// The installers' section files ("OSTVIN.dat", "KELLWYN6.dat",
// "BREVAN.dat"): text files shipped beside an installer that list, per
// section, the files of one component, relative to the component's base
// folder:
//
//   [Sync]
//   \x\a.prc
//
// A line that begins with '[' is a section header; the section's name is the
// first run of characters that are neither '[' nor ']' ("[Sync]" names
// Sync). The section is active when its name is one of the caller's keys,
// compared exactly; a header without a name starts an inactive section.
// Every other non-empty line of an active section names one file: the key's
// base folder followed directly by the line. Lines before the first header
// and lines of inactive sections are ignored; a CR before a line end is
// dropped, so CR LF files read the same as LF files.
#ifndef TELVAR_INSTALLERS_COMMON_SECTION_FILE_H
#define TELVAR_INSTALLERS_COMMON_SECTION_FILE_H

#include <functional>
#include <map>
#include <string>

namespace installer {

// The section keys of the chosen components, each with its base folder.
typedef std::map<std::string, std::string> SectionKeys;

// How a reading ended: at the end of the file, stopped by the caller, the
// file could not be opened, or it could not be read (a file error; the files
// listed before it have been handed to the caller).
enum class SectionRead { Finished, Stopped, CannotOpen, FileError };

// Called for every listed file, in the file's order, with its path (base
// folder and line); returns false to stop the reading. A second argument
// gives the base folder of the line's section, for callers that build the
// path another way.
typedef std::function<bool(const std::string& path, const std::string& baseFolder, const std::string& line)>
    ListedFile;

// Reads the section file `fileName` (a path in the working directory) and
// hands every file listed in an active section to `listed`. The file is
// closed before the call returns.
SectionRead readSectionFile(const std::string& fileName, const SectionKeys& keys, const ListedFile& listed);

// The name of a section header line: the first run of characters that are
// neither '[' nor ']'; empty when there is none.
// REQUIRES: line begins with '['.
std::string sectionName(const std::string& line);

}  // namespace installer

#endif
