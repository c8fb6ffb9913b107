# The TLS module must load into a program that links its own C++ runtime
# statically: it may need OpenSSL and the C library, nothing of C++ (no
# libstdc++, no libgcc_s for unwinding).
#
#   cmake -DMODULE=zorivel-tls.so -P check_tls_module_needs.cmake
execute_process(COMMAND readelf -d "${MODULE}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf cannot read ${MODULE}")
endif()
string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${dynamic}")
if(NOT needed)
  message(FATAL_ERROR "${MODULE} needs no library at all: not the module expected")
endif()
foreach(entry IN LISTS needed)
  string(REGEX REPLACE "Shared library: \\[([^]]+)\\]" "\\1" library "${entry}")
  if(NOT library MATCHES "^(libssl\\.so\\.3|libcrypto\\.so\\.3|libc\\.so\\.6)$")
    message(FATAL_ERROR "${MODULE} needs ${library}; it may need only libssl, libcrypto and libc")
  endif()
endforeach()
