# Build helpers shared by every folder: the two text flavours, export lists,
# flavoured test programs and fuzz targets.
#
# Flavours: a library with a Windows CE build is compiled twice from the same
# sources. `<name>` is the desktop flavour (8-bit text); `<name>_ce` is the
# Windows CE flavour (UTF-16 text), selected by the compile definition
# TELVAR_CE=1. A library may also ask for the EPOC flavour, `<name>_epoc`:
# 8-bit text plus the compile definition TELVAR_EPOC=1, linking the desktop
# flavour of what it links.


# Adds the flavoured name of each item of LIBS to OUT: `x` becomes `x_ce` in
# the CE flavour when a target `x_ce` exists.
function(telvar_flavour_links out flavour)
  set(result "")
  foreach(lib IN LISTS ARGN)
    if(flavour STREQUAL "ce" AND TARGET ${lib}_ce)
      list(APPEND result ${lib}_ce)
    else()
      list(APPEND result ${lib})
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

function(telvar_apply_flavour target flavour)
  if(flavour STREQUAL "ce")
    target_compile_definitions(${target} PUBLIC TELVAR_CE=1)
  elseif(flavour STREQUAL "epoc")
    target_compile_definitions(${target} PUBLIC TELVAR_EPOC=1)
  endif()
endfunction()

# telvar_read_export_list(<file> <ordinals> <names>)
# An export list is a text file of "ordinal name" lines ('#' starts a
# comment). Sets the two variables to its two columns, in the file's order.
function(telvar_read_export_list file ordinals names)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(STRINGS ${file} lines)
  set(numbers "")
  set(symbols "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    endif()
    if(NOT line MATCHES "^([0-9]+)[ \t]+([A-Za-z_][A-Za-z0-9_]*)$")
      message(FATAL_ERROR "${file}: bad export line '${line}'")
    endif()
    list(APPEND numbers ${CMAKE_MATCH_1})
    list(APPEND symbols ${CMAKE_MATCH_2})
  endforeach()
  set(${ordinals} ${numbers} PARENT_SCOPE)
  set(${names} ${symbols} PARENT_SCOPE)
endfunction()

# telvar_export_only(<target> <source name> <source text> <symbol>...)
# Writes the generated source into the build folder and adds it to the
# target, and links the target with a version script that exports the
# symbols named and nothing else.
function(telvar_export_only target source text)
  set(script "{\n  global:\n")
  foreach(symbol IN LISTS ARGN)
    string(APPEND script "    ${symbol};\n")
  endforeach()
  string(APPEND script "  local:\n    *;\n};\n")
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  set(src ${CMAKE_CURRENT_BINARY_DIR}/${source})
  file(CONFIGURE OUTPUT ${map} CONTENT "${script}")
  file(CONFIGURE OUTPUT ${src} CONTENT "${text}")
  target_sources(${target} PRIVATE ${src})
  target_link_options(${target} PRIVATE -Wl,--version-script=${map})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()

# telvar_export_list(<target> <file>)
# The build turns the export list into a linker version script, so that
# nothing else is exported, and into the table `<target>_ordinals` of
# {ordinal, name} pairs ending in {0, NULL}, which the library exports for
# the loader's look-up by ordinal.
function(telvar_export_list target file)
  get_filename_component(file ${file} ABSOLUTE)
  telvar_read_export_list(${file} ordinals names)
  set(table "")
  foreach(ordinal name IN ZIP_LISTS ordinals names)
    string(APPEND table "    {${ordinal}, \"${name}\"},\n")
  endforeach()
  telvar_export_only(${target} ${target}_ordinals.cpp
"// Generated from ${file}: the ordinal table of ${target}.
#include \"common/export_table.h\"

extern \"C\" __attribute__((visibility(\"default\"))) const ExportOrdinal ${target}_ordinals[] = {
${table}    {0, nullptr},
};
" ${target}_ordinals ${names})
  set_property(TARGET ${target} PROPERTY TELVAR_EXPORT_FILE ${file})
  set_property(GLOBAL APPEND PROPERTY TELVAR_EXPORT_TARGETS ${target})
endfunction()

# telvar_ordinal_export_list(<target> <file>)
# For a library that exports by ordinal only. The export list has the same
# form; the library exports nothing but the table `<target>_ordinal_entries`
# of {ordinal, entry point} pairs ending in {0, NULL}
# (platform/loader/ordinal_entries.h), through which the loader resolves it.
# The table stores every entry point as one function pointer type; each
# listed name must be an extern "C" function of the library.
function(telvar_ordinal_export_list target file)
  get_filename_component(file ${file} ABSOLUTE)
  telvar_read_export_list(${file} ordinals names)
  set(declarations "")
  set(table "")
  foreach(ordinal name IN ZIP_LISTS ordinals names)
    string(APPEND declarations "void ${name}(void);\n")
    string(APPEND table "    {${ordinal}, &${name}},\n")
  endforeach()
  telvar_export_only(${target} ${target}_ordinal_entries.cpp
"// Generated from ${file}: the ordinal table of ${target}, its only export.
// The entry points are declared here by address only, as one type.
#include \"platform/loader/ordinal_entries.h\"

extern \"C\" {
${declarations}
__attribute__((visibility(\"default\"))) extern const OrdinalEntry ${target}_ordinal_entries[];
const OrdinalEntry ${target}_ordinal_entries[] = {
${table}    {0, nullptr},
};
}
" ${target}_ordinal_entries)
endfunction()

# telvar_library(<name> [FLAVOURS desktop ce epoc] [SHARED|STATIC]
#                SOURCES ... [EXPORTS file] [ORDINAL_EXPORTS file] [LINK ...])
# Makes one target per flavour (desktop and ce when none are named). LINK
# names are given in their desktop form and are turned into their CE form for
# the CE flavour. EXPORTS is the export list of the named exports; with
# ORDINAL_EXPORTS the EPOC flavour exports by ordinal only, from that list.
function(telvar_library name)
  cmake_parse_arguments(A "SHARED;STATIC" "EXPORTS;ORDINAL_EXPORTS" "FLAVOURS;SOURCES;LINK" ${ARGN})
  if(NOT A_FLAVOURS)
    set(A_FLAVOURS desktop ce)
  endif()
  set(kind STATIC)
  if(A_SHARED)
    set(kind SHARED)
  endif()
  foreach(flavour IN LISTS A_FLAVOURS)
    set(target ${name})
    if(flavour STREQUAL "ce" OR flavour STREQUAL "epoc")
      set(target ${name}_${flavour})
    endif()
    add_library(${target} ${kind} ${A_SOURCES})
    telvar_apply_flavour(${target} ${flavour})
    telvar_flavour_links(links ${flavour} ${A_LINK})
    target_link_libraries(${target} PUBLIC ${links})
    if(kind STREQUAL "SHARED")
      # clang's sanitizer runtime of a shared object comes from the program
      # that loads it, so the fuzz build cannot insist on no undefined symbols.
      if(NOT TELVAR_FUZZ)
        target_link_options(${target} PRIVATE -Wl,--no-undefined)
      endif()
      if(flavour STREQUAL "epoc" AND A_ORDINAL_EXPORTS)
        telvar_ordinal_export_list(${target} ${A_ORDINAL_EXPORTS})
      elseif(A_EXPORTS)
        telvar_export_list(${target} ${A_EXPORTS})
      endif()
    endif()
  endforeach()
endfunction()

# telvar_test(<name> [FLAVOURS desktop ce] SOURCES ... [LINK ...])
# A GoogleTest program per flavour, registered with CTest as <name> and
# <name>_ce. Tests run in their own build folder.
function(telvar_test name)
  if(NOT TELVAR_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "FLAVOURS;SOURCES;LINK" ${ARGN})
  if(NOT A_FLAVOURS)
    set(A_FLAVOURS desktop ce)
  endif()
  # While several people work in one checkout, a test whose source is not
  # written yet can be passed over (-DTELVAR_LENIENT=ON); never in CI.
  if(TELVAR_LENIENT)
    foreach(source IN LISTS A_SOURCES)
      get_filename_component(source ${source} ABSOLUTE)
      if(NOT EXISTS ${source})
        message(WARNING "${name}: ${source} is missing; test left out")
        return()
      endif()
    endforeach()
  endif()
  foreach(flavour IN LISTS A_FLAVOURS)
    set(target ${name})
    if(flavour STREQUAL "ce")
      set(target ${name}_ce)
    endif()
    add_executable(${target} ${A_SOURCES})
    telvar_apply_flavour(${target} ${flavour})
    telvar_flavour_links(links ${flavour} ${A_LINK})
    target_link_libraries(${target} PRIVATE ${links} GTest::gtest GTest::gtest_main GTest::gmock)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES ENVIRONMENT "TELVAR_PLUGIN_DIR=${CMAKE_BINARY_DIR}/bin")
  endforeach()
endfunction()

# telvar_fuzz_target(<name> SOURCES ... [LINK ...] [FLAVOURS ...] CORPUS dir)
# With TELVAR_FUZZ a libFuzzer program; otherwise a program that replays the
# checked-in corpus, registered as a test, so every build runs the corpus
# under the sanitizers.
function(telvar_fuzz_target name)
  cmake_parse_arguments(A "" "CORPUS" "FLAVOURS;SOURCES;LINK" ${ARGN})
  if(NOT A_FLAVOURS)
    set(A_FLAVOURS desktop)
  endif()
  get_filename_component(corpus ${A_CORPUS} ABSOLUTE)
  foreach(flavour IN LISTS A_FLAVOURS)
    set(target fuzz_${name})
    if(flavour STREQUAL "ce")
      set(target fuzz_${name}_ce)
    endif()
    telvar_flavour_links(links ${flavour} ${A_LINK})
    if(TELVAR_FUZZ)
      add_executable(${target} ${A_SOURCES})
      target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    elseif(TELVAR_TESTS)
      add_executable(${target} ${A_SOURCES} ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
      add_test(NAME ${target}_corpus COMMAND ${target} ${corpus})
    else()
      continue()
    endif()
    telvar_apply_flavour(${target} ${flavour})
    target_link_libraries(${target} PRIVATE ${links})
  endforeach()
endfunction()

# telvar_bench(<name> SOURCES ... [LINK ...])
function(telvar_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LINK" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(bench_${name} ${A_SOURCES})
  target_link_libraries(bench_${name} PRIVATE ${A_LINK} benchmark::benchmark)
endfunction()
