# Packs FOLDER with PACK into OUT and compares it with EXPECTED; then checks
# that a folder without Options.dat is refused with a message, that a refused
# or failed pack leaves an existing file as it was and no stray file, and the
# usage exit code; every message starts with the program's name.
file(REMOVE "${OUT}")
execute_process(COMMAND "${PACK}" "${FOLDER}" "${OUT}" RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "packing failed (${rc}): ${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${OUT}" "${EXPECTED}" RESULT_VARIABLE same)
if(NOT same EQUAL 0)
  message(FATAL_ERROR "${OUT} differs from ${EXPECTED}")
endif()

set(empty "${OUT}.empty-folder")
file(REMOVE_RECURSE "${empty}")
file(MAKE_DIRECTORY "${empty}")
file(WRITE "${empty}/Master.bmp" "BM")
execute_process(COMMAND "${PACK}" "${empty}" "${OUT}.refused" RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT err STREQUAL "zorivel-skin-pack: ${empty}: the folder holds no Options.dat\n"
   OR EXISTS "${OUT}.refused")
  message(FATAL_ERROR "a folder without Options.dat was not refused: rc=${rc} ${err}")
endif()

# A refused pack keeps the file already there, and leaves nothing beside it.
file(WRITE "${OUT}.kept" "old")
execute_process(COMMAND "${PACK}" "${empty}" "${OUT}.kept" RESULT_VARIABLE rc)
file(READ "${OUT}.kept" kept)
file(GLOB strays "${OUT}.kept.*")
if(rc EQUAL 0 OR NOT kept STREQUAL "old" OR strays)
  message(FATAL_ERROR "a refused pack touched the target: rc=${rc} '${kept}' ${strays}")
endif()

# A target that cannot be written is one line naming it, exit code 1.
set(missing "${OUT}.no-such-folder/skin.asz")
execute_process(COMMAND "${PACK}" "${FOLDER}" "${missing}" RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT err STREQUAL "zorivel-skin-pack: ${missing}: No such file or directory\n")
  message(FATAL_ERROR "an unwritable target was not reported: rc=${rc} '${err}'")
endif()

execute_process(COMMAND "${PACK}" "${FOLDER}" RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 2 OR NOT err MATCHES "^zorivel-skin-pack: needs a skin folder and the file to write")
  message(FATAL_ERROR "a missing argument did not print the usage: rc=${rc} '${err}'")
endif()
