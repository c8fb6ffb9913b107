# Run by CTest with -P: the release preset must carry every hardening flag
# that Debian's dpkg-buildflags gives its packages (with all hardening
# features on), so a release build is hardened as the Debian packages are.
# PRESETS is CMakePresets.json; DPKG_BUILDFLAGS the program.
cmake_minimum_required(VERSION 3.25)

function(fail)
  list(JOIN ARGN "" message)
  message(FATAL_ERROR "${message}")
endfunction()

if(NOT DPKG_BUILDFLAGS)
  fail("dpkg-buildflags is missing (Debian package dpkg-dev)")
endif()

# The cache variables of the release preset, its own and those it inherits.
file(READ "${PRESETS}" presets)
string(JSON count LENGTH "${presets}" configurePresets)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON name GET "${presets}" configurePresets ${i} name)
  set(preset_${name} ${i})
endforeach()

function(preset_variable preset variable out)
  set(value "")
  set(index ${preset_${preset}})
  string(JSON value ERROR_VARIABLE missing GET "${presets}" configurePresets ${index}
    cacheVariables ${variable})
  if(missing)
    set(value "")
    string(JSON parents ERROR_VARIABLE none GET "${presets}" configurePresets ${index} inherits)
    if(NOT none)
      if(NOT parents MATCHES "^\\[")
        set(parents "[\"${parents}\"]")
      endif()
      string(JSON n LENGTH "${parents}")
      math(EXPR n "${n} - 1")
      foreach(k RANGE ${n})
        string(JSON parent GET "${parents}" ${k})
        preset_variable(${parent} ${variable} found)
        if(NOT found STREQUAL "")
          set(value "${found}")
          break()
        endif()
      endforeach()
    endif()
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# What Debian adds beyond the base -g -O2 when every hardening feature is on;
# the reproducibility flags name the build path and are no hardening.
function(debian_flags variable out)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env
      "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-all"
      ${DPKG_BUILDFLAGS} --get ${variable}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    fail("dpkg-buildflags --get ${variable}: status ${status}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^-(g|O[0-9s]?)$")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

debian_flags(CPPFLAGS cppflags)
debian_flags(CXXFLAGS cxxflags)
debian_flags(LDFLAGS ldflags)
list(LENGTH ldflags n)
if(n EQUAL 0)
  fail("dpkg-buildflags gives no hardening link flags")
endif()

function(require_flags variable)
  preset_variable(release ${variable} value)
  separate_arguments(have UNIX_COMMAND "${value}")
  foreach(flag IN LISTS ARGN)
    if(NOT flag IN_LIST have)
      fail("the release preset's ${variable} lacks ${flag} (it has '${value}')")
    endif()
  endforeach()
endfunction()

require_flags(CMAKE_CXX_FLAGS ${cppflags} ${cxxflags} -D_GLIBCXX_ASSERTIONS)
require_flags(CMAKE_EXE_LINKER_FLAGS ${ldflags} -pie)
require_flags(CMAKE_SHARED_LINKER_FLAGS ${ldflags})
require_flags(CMAKE_MODULE_LINKER_FLAGS ${ldflags})
