# Converts the HART common-table data into C++ tables, so the TSV files stay the single source.
# Run as: cmake -DUNITS=<units.tsv> -DMAKERS=<manufacturers.tsv> -DOUT=<file.cpp> -P hart_tables.cmake
# The layout of the files is described in data/README.md.
cmake_minimum_required(VERSION 3.25)

# Reads a TSV file into the list variable `out` of rows; each row keeps its fields joined by tabs.
function(read_tsv path columns out)
  file(READ "${path}" text ENCODING UTF-8)
  string(REPLACE "\r" "" text "${text}")
  # CMake lists split on ';' and treat brackets specially; the data has neither, so refuse them.
  if(text MATCHES "[][;]")
    message(FATAL_ERROR "${path}: ';', '[' and ']' are not supported in the data")
  endif()
  string(REPLACE "\n" ";" lines "${text}")
  list(POP_FRONT lines header)
  set(rows "")
  foreach(line IN LISTS lines)
    if(line STREQUAL "")
      continue()
    endif()
    string(REPLACE "\t" ";" fields "${line}")
    list(LENGTH fields n)
    if(NOT n EQUAL columns)
      message(FATAL_ERROR "${path}: expected ${columns} fields, got ${n}: ${line}")
    endif()
    list(APPEND rows "${line}")
  endforeach()
  set(${out} "${rows}" PARENT_SCOPE)
endfunction()

# A C++ string literal of `text`.
function(literal text out)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# `base` followed by each non-empty translation with its language tag.
function(multilingual base fr de kt out)
  set(text "${base}")
  if(NOT fr STREQUAL "")
    string(APPEND text "|fr|${fr}")
  endif()
  if(NOT de STREQUAL "")
    string(APPEND text "|de|${de}")
  endif()
  if(NOT kt STREQUAL "")
    string(APPEND text "|kt|${kt}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

read_tsv("${UNITS}" 9 unit_rows)
set(units "")
foreach(row IN LISTS unit_rows)
  string(REPLACE "\t" ";" f "${row}")
  list(GET f 0 code)
  list(GET f 1 abbr)
  list(GET f 2 name)
  list(GET f 3 abbr_fr)
  list(GET f 4 abbr_de)
  list(GET f 5 abbr_kt)
  list(GET f 6 name_fr)
  list(GET f 7 name_de)
  list(GET f 8 name_kt)
  if(NOT code MATCHES "^[0-9]+$")
    message(FATAL_ERROR "${UNITS}: bad code '${code}'")
  endif()
  multilingual("${abbr}" "${abbr_fr}" "${abbr_de}" "${abbr_kt}" description)
  # A unit without a name has no help at all, whatever its translations.
  if(name STREQUAL "")
    set(help "")
  else()
    multilingual("${name}" "${name_fr}" "${name_de}" "${name_kt}" help)
  endif()
  literal("${description}" d)
  literal("${help}" h)
  string(APPEND units "    {${code}, ${d}, ${h}},\n")
endforeach()

read_tsv("${MAKERS}" 3 maker_rows)
set(makers "")
foreach(row IN LISTS maker_rows)
  string(REPLACE "\t" ";" f "${row}")
  list(GET f 0 code)
  list(GET f 1 name)
  list(GET f 2 kt)
  if(NOT code MATCHES "^[0-9]+$")
    message(FATAL_ERROR "${MAKERS}: bad code '${code}'")
  endif()
  if(kt STREQUAL "1")
    set(description "${name}|kt|.b.${name}.e.")
  elseif(kt STREQUAL "0")
    set(description "${name}")
  else()
    message(FATAL_ERROR "${MAKERS}: kt must be 0 or 1 for code ${code}")
  endif()
  literal("${description}" d)
  string(APPEND makers "    {${code}, ${d}},\n")
endforeach()

set(content "// Generated at build time from hart-units.tsv and hart-manufacturers.tsv; do not edit.
#include \"src/variables/enums/hart_tables.h\"

namespace ddc::variables::enums {
namespace {

constexpr Entry kUnits[] = {
${units}};

constexpr Entry kManufacturers[] = {
${makers}};

}  // namespace

List HartUnits() { return kUnits; }
List HartManufacturers() { return kManufacturers; }

}  // namespace ddc::variables::enums
")

# Rewrite only on change, so an unchanged table does not rebuild the component.
set(old "")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL content)
  file(WRITE "${OUT}" "${content}")
endif()
