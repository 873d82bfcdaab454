// Data source names and the folders that hold their tables.
//
//   "\..."            a Windows CE path: under the device root
//                     (TELVAR_DEVICE_ROOT, default ./device)
//   "c:\..."          an EPOC path: its drive dropped, under the device root
//   a configured name KVOE_DATA_SOURCES="name=folder;name=folder"
//   "server"          the working directory, unless configured otherwise
//
// Names are compared without regard to case.
#ifndef TELVAR_PLATFORM_KVOE_DATA_SOURCE_H
#define TELVAR_PLATFORM_KVOE_DATA_SOURCE_H

#include <string>
#include <string_view>

namespace kvoe {

// The folder of a data source. Throws KvoeError 08001 for an unknown name.
std::string dataSourceFolder(std::string_view name);

}  // namespace kvoe

#endif
