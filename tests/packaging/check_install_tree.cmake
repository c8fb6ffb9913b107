# Run by CTest with -P: installs BUILD_DIR into PREFIX, then checks that the
# tree holds exactly EXPECTED and that the validators accept what is in it.

function(fail)
  list(JOIN ARGN "" message)
  message(FATAL_ERROR "${message}")
endfunction()

# Runs a program, which must end with status 0 and, without ALLOW_STDERR,
# write nothing to standard error.
function(run_clean what)
  cmake_parse_arguments(PARSE_ARGV 1 arg "ALLOW_STDERR" "OUTPUT_VARIABLE" "COMMAND")
  execute_process(COMMAND ${arg_COMMAND}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR (NOT arg_ALLOW_STDERR AND NOT err STREQUAL ""))
    fail("${what}: status ${status}\n${out}${err}")
  endif()
  if(arg_OUTPUT_VARIABLE)
    set(${arg_OUTPUT_VARIABLE} "${out}" PARENT_SCOPE)
  endif()
endfunction()

file(REMOVE_RECURSE "${PREFIX}")
run_clean("cmake --install" ALLOW_STDERR
  COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}")

# Exactly the listed files, no more and no fewer.
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT installed)
set(expected ${EXPECTED})
list(SORT expected)
if(NOT installed STREQUAL expected)
  set(missing ${expected})
  list(REMOVE_ITEM missing ${installed})
  set(extra ${installed})
  list(REMOVE_ITEM extra ${expected})
  fail("installed files differ\n  missing: ${missing}\n  not expected: ${extra}")
endif()

# The installed server runs.
run_clean("zorivel-sayings --help" OUTPUT_VARIABLE usage
  COMMAND "${PREFIX}/${BINDIR}/zorivel-sayings" --help)
if(NOT usage MATCHES "^Usage: zorivel-sayings ")
  fail("installed zorivel-sayings --help says '${usage}'")
endif()

# Every manual page renders without a warning.
if(NOT MAN)
  fail("man is missing (Debian package man-db)")
endif()
foreach(file IN LISTS expected)
  if(file MATCHES "\\.1\\.gz$")
    run_clean("man ${file}"
      COMMAND "${CMAKE_COMMAND}" -E env LC_ALL=C.UTF-8 MANWIDTH=80
        "${MAN}" --warnings -E UTF-8 -l -Tutf8 -Z "${PREFIX}/${file}"
      OUTPUT_VARIABLE rendered)
  endif()
endforeach()

if(NOT WITH_WINDOW)
  return()
endif()

set(desktop_file "${PREFIX}/${DATADIR}/applications/${APP_ID}.desktop")
set(metainfo_file "${PREFIX}/${DATADIR}/metainfo/${APP_ID}.metainfo.xml")
if(NOT DESKTOP_FILE_VALIDATE)
  fail("desktop-file-validate is missing (Debian package desktop-file-utils)")
endif()
if(NOT APPSTREAMCLI)
  fail("appstreamcli is missing (Debian package appstream)")
endif()
# desktop-file-validate reports hints on standard output with status 0.
run_clean("desktop-file-validate" OUTPUT_VARIABLE hints
  COMMAND "${DESKTOP_FILE_VALIDATE}" "${desktop_file}")
if(NOT hints STREQUAL "")
  fail("desktop-file-validate: ${hints}")
endif()
# Debian 13's appstreamcli (1.0) warns of a missing homepage. The project has
# no web site and names none rather than invent one; any other warning or
# error fails, as does everything on Debian 12's (0.16).
execute_process(COMMAND "${APPSTREAMCLI}" validate --no-net "${metainfo_file}"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  string(REGEX MATCHALL "(^|\n)[WE]: [^\n]*" complaints "${out}${err}")
  list(FILTER complaints EXCLUDE REGEX ": url-homepage-missing$")
  if(complaints OR NOT "${out}${err}" MATCHES "url-homepage-missing")
    fail("appstreamcli validate: status ${status}\n${out}${err}")
  endif()
endif()

# The entry starts the installed program, by the icon installed with it.
file(READ "${desktop_file}" entry)
# English first, as freedesktop entries read, with the Russian beside it.
# Each item is a pattern for one whole line.
foreach(line IN ITEMS "Name=Zorivel" "Name\\[ru\\]=Зоривель" "Comment=[^\n]+"
    "Comment\\[ru\\]=[^\n]+" "Keywords=[^\n]+;" "Keywords\\[ru\\]=[^\n]+;"
    "TryExec=zorivel" "Exec=zorivel" "Icon=${APP_ID}")
  if(NOT entry MATCHES "(^|\n)${line}\n")
    fail("${APP_ID}.desktop lacks the line '${line}'")
  endif()
endforeach()
if(NOT entry MATCHES "\nCategories=[^;\n]+;")
  fail("${APP_ID}.desktop names no category")
endif()

# The metadata lists this version among its releases.
file(READ "${metainfo_file}" metainfo)
if(NOT metainfo MATCHES "<release version=\"${VERSION}\"")
  fail("${APP_ID}.metainfo.xml has no release ${VERSION}")
endif()

run_clean("zorivel --version" OUTPUT_VARIABLE version
  COMMAND "${PREFIX}/${BINDIR}/zorivel" --version)
if(NOT version MATCHES "^zorivel ${VERSION}\n")
  fail("installed zorivel --version says '${version}'")
endif()

# The program itself loads no Qt: only the window module does, when it is shown.
find_program(LDD ldd)
if(LDD)
  run_clean("ldd zorivel" OUTPUT_VARIABLE libraries COMMAND "${LDD}" "${PREFIX}/${BINDIR}/zorivel")
  if(libraries MATCHES "libQt")
    fail("the installed zorivel links Qt:\n${libraries}")
  endif()
  # Nor TLS: the module that brings it is loaded for https:// only.
  if(libraries MATCHES "libssl|libcrypto")
    fail("the installed zorivel links OpenSSL:\n${libraries}")
  endif()
endif()
