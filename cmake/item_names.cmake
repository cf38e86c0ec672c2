# Derives the item names of each kind from the tables that declare them, so that references between
# items are checked by the compiler (src/framework/item_refs.h), and declares the enumeration lists
# of src/variables/enums/*.cpp, so that each variable's record can name its list.
# Run as: cmake -DSRC=<source dir> -DOUT=<generated dir> -P item_names.cmake
# The tables stay the one place of names and order: each table checks at compile time that the
# names derived here are its own, so a table this script misreads fails the build.
cmake_minimum_required(VERSION 3.25)

# The body of `constexpr <Type> <array>[] = { ... \n};` in `file`.
function(table_body file array out)
  file(READ "${SRC}/${file}" text)
  string(FIND "${text}" " ${array}[] = {" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "${file}: no table ${array}")
  endif()
  string(SUBSTRING "${text}" ${start} -1 text)
  string(FIND "${text}" "\n};" end)
  string(SUBSTRING "${text}" 0 ${end} text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The names of a table whose rows start `    {"name"`.
function(row_names file array out)
  table_body(${file} ${array} body)
  string(REGEX MATCHALL "\n    {\"[^\"]+\"" rows "${body}")
  set(names "")
  foreach(row IN LISTS rows)
    string(REGEX REPLACE "^\n    {\"([^\"]+)\"$" "\\1" name "${row}")
    list(APPEND names "${name}")
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# The variable table names its records `.name = "name"`, or by a row macro whose first argument
# is the name.
table_body(src/variables/variable_table.cpp kVariables body)
string(REGEX MATCHALL "\\.name = \"[^\"]+\"|\n    DDC_[A-Z_]+\\([A-Za-z0-9_]+" rows "${body}")
set(variables "")
foreach(row IN LISTS rows)
  string(REGEX REPLACE "^(\\.name = \"|\n    DDC_[A-Z_]+\\()([A-Za-z0-9_]+)\"?$" "\\2" name "${row}")
  list(APPEND variables "${name}")
endforeach()

row_names(src/commands/command_table.cpp kCommands commands)
row_names(src/ui/menu_table.cpp kMenus menus)
row_names(src/methods/method_table.cpp kMethods methods)
row_names(src/ui/relation_table.cpp kRefresh refresh)
row_names(src/ui/relation_table.cpp kUnit units)
row_names(src/ui/array_table.cpp kArrays arrays)
row_names(src/ui/collection_table.cpp kCollections collections)

set(header "// Generated from the item tables by cmake/item_names.cmake; do not edit.\n#pragma once\n\n")
string(APPEND header "#include <string_view>\n\nnamespace ddc::item_names {\n")
foreach(kind variables commands menus methods refresh units arrays collections)
  string(APPEND header "\ninline constexpr std::string_view ${kind}[] = {\n")
  foreach(name IN LISTS ${kind})
    string(APPEND header "    \"${name}\",\n")
  endforeach()
  string(APPEND header "};\n")
endforeach()
string(APPEND header "\n}  // namespace ddc::item_names\n")
file(CONFIGURE OUTPUT "${OUT}/src/framework/item_names.h" CONTENT "${header}" @ONLY)

# Enumeration lists: `const Filler name = ...;` at the start of a line, named after their variable.
set(lists "")
file(GLOB list_sources "${SRC}/src/variables/enums/*.cpp")
list(SORT list_sources)
foreach(source IN LISTS list_sources)
  file(READ "${source}" text)
  string(REGEX MATCHALL "\nconst Filler [A-Za-z0-9_]+ =" found "${text}")
  foreach(row IN LISTS found)
    string(REGEX REPLACE "^\nconst Filler ([A-Za-z0-9_]+) =$" "\\1" name "${row}")
    list(APPEND lists "${name}")
  endforeach()
endforeach()
set(header "// Generated from src/variables/enums/*.cpp by cmake/item_names.cmake; do not edit.\n#pragma once\n\n")
string(APPEND header "#include \"src/variables/enums/entry.h\"\n\nnamespace ddc::variables::enums::lists {\n\n")
foreach(name IN LISTS lists)
  string(APPEND header "extern const Filler ${name};\n")
endforeach()
string(APPEND header "\n// Every list with the variable it is named after.\nstruct Named {\n    std::string_view name;\n")
string(APPEND header "    const Filler* list;\n};\ninline constexpr Named kAll[] = {\n")
foreach(name IN LISTS lists)
  string(APPEND header "    {\"${name}\", &${name}},\n")
endforeach()
string(APPEND header "};\n\n}  // namespace ddc::variables::enums::lists\n")
file(CONFIGURE OUTPUT "${OUT}/src/variables/enums/lists.h" CONTENT "${header}" @ONLY)
