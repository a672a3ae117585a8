# Read by cpack while it packages: the package's Depends, computed from the binaries it
# holds (listed in CPACK_TARVEX_BINARY_LIST) by dpkg-shlibdeps, the way Debian's own
# packages get theirs. A cross build with this machine's toolchain has no package data
# for the target's libraries; there the plug-in's C library version is read from the
# symbol versions it asks for, and the package depends on at least the newest of them.
file(STRINGS ${CPACK_TARVEX_BINARY_LIST} binaries)
if(CPACK_TARVEX_SHLIBDEPS)
  # dpkg-shlibdeps runs in a source package's folder: it wants a debian/control there.
  file(REMOVE_RECURSE ${CPACK_TARVEX_WORK_DIR})
  file(WRITE ${CPACK_TARVEX_WORK_DIR}/debian/control "")
  set(arguments "")
  foreach(binary IN LISTS binaries)
    list(APPEND arguments -e${binary})
  endforeach()
  execute_process(COMMAND ${CPACK_TARVEX_SHLIBDEPS} -O ${arguments}
                  WORKING_DIRECTORY ${CPACK_TARVEX_WORK_DIR}
                  OUTPUT_VARIABLE substvars ERROR_VARIABLE errors RESULT_VARIABLE failed)
  if(failed OR NOT substvars MATCHES "shlibs:Depends=([^\n]+)")
    message(FATAL_ERROR "dpkg-shlibdeps failed on ${binaries}:\n${errors}${substvars}")
  endif()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
elseif(CPACK_TARVEX_READELF)
  list(GET binaries 0 plugin)
  execute_process(COMMAND ${CPACK_TARVEX_READELF} -V ${plugin}
                  OUTPUT_VARIABLE versions RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot read the symbol versions of ${plugin}")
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
