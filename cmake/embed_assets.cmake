# Turns the page's files into a C++ table, so ddhost serves them from its own binary.
# Run as: cmake -DWEB=<web folder> -DCHART=<Chart.js browser bundle or empty> -DOUT=<file.cpp> -P embed_assets.cmake
cmake_minimum_required(VERSION 3.25)

function(content_type path out)
  get_filename_component(ext "${path}" LAST_EXT)
  string(TOLOWER "${ext}" ext)
  set(types ".html=text/html\\; charset=utf-8" ".js=text/javascript\\; charset=utf-8" ".mjs=text/javascript\\; charset=utf-8"
            ".css=text/css\\; charset=utf-8" ".json=application/json" ".svg=image/svg+xml" ".png=image/png"
            ".ico=image/x-icon" ".bmp=image/bmp" ".woff2=font/woff2" ".txt=text/plain\\; charset=utf-8")
  set(type "application/octet-stream")
  foreach(t IN LISTS types)
    string(FIND "${t}" "=" eq)
    string(SUBSTRING "${t}" 0 ${eq} e)
    if(e STREQUAL ext)
      math(EXPR from "${eq} + 1")
      string(SUBSTRING "${t}" ${from} -1 type)
    endif()
  endforeach()
  set(${out} "${type}" PARENT_SCOPE)
endfunction()

set(body "")
set(table "")
set(n 0)
# Served path and file: every file of the folder by its path, and Chart.js under /vendor/.
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${WEB}" "${WEB}/*")
list(SORT files)
set(pairs "")
foreach(f IN LISTS files)
  list(APPEND pairs "/${f}|${WEB}/${f}")
endforeach()
if(CHART)
  list(APPEND pairs "/vendor/chart.js|${CHART}")
endif()
foreach(p IN LISTS pairs)
  string(FIND "${p}" "|" bar)
  string(SUBSTRING "${p}" 0 ${bar} served)
  math(EXPR from "${bar} + 1")
  string(SUBSTRING "${p}" ${from} -1 file)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" len)
  math(EXPR size "${len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # A line break now and then keeps the generated file readable by editors.
  string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
  content_type("${served}" type)
  string(APPEND body "const unsigned char a${n}[] = {${bytes}0};\n")
  string(APPEND table "    {\"${served}\", \"${type}\", {reinterpret_cast<const char*>(a${n}), ${size}}},\n")
  math(EXPR n "${n} + 1")
endforeach()

if(n EQUAL 0)
  set(table "    {\"\", \"\", {}},\n")
endif()
file(WRITE "${OUT}.tmp" "// Generated from the page's files by cmake/embed_assets.cmake; do not edit.
#include \"host/web/assets.h\"

namespace host::web {
namespace {
${body}
const Asset kAssets[] = {
${table}};
}  // namespace

std::span<const Asset> Assets() { return {kAssets, ${n}}; }

}  // namespace host::web
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
