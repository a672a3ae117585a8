# Read by cpack while it packages. In a cross build dpkg-shlibdeps cannot inspect the
# target's libraries, so the C library the plug-in needs is read from the symbol versions
# the binary asks for, and the package depends on at least the newest of them.
if(NOT CPACK_DEBIAN_PACKAGE_SHLIBDEPS AND CPACK_TARVEX_READELF)
  execute_process(COMMAND ${CPACK_TARVEX_READELF} -V ${CPACK_TARVEX_PLUGIN_FILE}
                  OUTPUT_VARIABLE versions RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot read the symbol versions of ${CPACK_TARVEX_PLUGIN_FILE}")
  endif()
  string(REGEX MATCHALL "GLIBC_[0-9]+\\.[0-9]+(\\.[0-9]+)?" needed "${versions}")
  set(newest 2.0)
  foreach(version IN LISTS needed)
    string(REPLACE "GLIBC_" "" version "${version}")
    if(version VERSION_GREATER newest)
      set(newest ${version})
    endif()
  endforeach()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${newest})")
endif()
