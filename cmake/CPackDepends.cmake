# Read by cpack while it packages: each package's Depends, computed from the binaries it
# holds (listed with their component in CPACK_TARVEX_BINARY_LIST) by dpkg-shlibdeps, the
# way Debian's own packages get theirs. A cross build with this machine's toolchain has
# no package data for the target's libraries; there the C library version is read from
# the symbol versions the binaries ask for, and the package depends on at least the
# newest of them. The programs' packages also depend on the plug-ins' package of the
# same version: they play its plug-ins.
file(STRINGS ${CPACK_TARVEX_BINARY_LIST} lines)
set(components "")
foreach(line IN LISTS lines)
  string(REGEX MATCH "^([a-z]+) (.+)$" matched "${line}")
  list(APPEND components ${CMAKE_MATCH_1})
  list(APPEND binaries_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
endforeach()
list(REMOVE_DUPLICATES components)

# The Depends line of these binaries' libraries, into the variable named `out`.
function(tarvex_library_depends out component)
  set(binaries ${binaries_${component}})
  if(CPACK_TARVEX_SHLIBDEPS)
    # dpkg-shlibdeps runs in a source package's folder: it wants a debian/control there.
    set(work ${CPACK_TARVEX_WORK_DIR}/${component})
    file(REMOVE_RECURSE ${work})
    file(WRITE ${work}/debian/control "")
    set(arguments "")
    foreach(binary IN LISTS binaries)
      list(APPEND arguments -e${binary})
    endforeach()
    execute_process(COMMAND ${CPACK_TARVEX_SHLIBDEPS} -O ${arguments}
                    WORKING_DIRECTORY ${work}
                    OUTPUT_VARIABLE substvars ERROR_VARIABLE errors RESULT_VARIABLE failed)
    if(failed OR NOT substvars MATCHES "shlibs:Depends=([^\n]+)")
      message(FATAL_ERROR "dpkg-shlibdeps failed on ${binaries}:\n${errors}${substvars}")
    endif()
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  elseif(CPACK_TARVEX_READELF)
    set(newest 2.0)
    foreach(binary IN LISTS binaries)
      execute_process(COMMAND ${CPACK_TARVEX_READELF} -V ${binary}
                      OUTPUT_VARIABLE versions RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR "cannot read the symbol versions of ${binary}")
      endif()
      string(REGEX MATCHALL "GLIBC_[0-9]+\\.[0-9]+(\\.[0-9]+)?" needed "${versions}")
      foreach(version IN LISTS needed)
        string(REPLACE "GLIBC_" "" version "${version}")
        if(version VERSION_GREATER newest)
          set(newest ${version})
        endif()
      endforeach()
    endforeach()
    set(${out} "libc6 (>= ${newest})" PARENT_SCOPE)
  endif()
endfunction()

foreach(component IN LISTS components)
  string(TOUPPER ${component} upper)
  tarvex_library_depends(depends ${component})
  if(NOT component STREQUAL "plugins")
    string(APPEND depends ", tarvex-plugins (= ${CPACK_PACKAGE_VERSION})")
  endif()
  set(CPACK_DEBIAN_${upper}_PACKAGE_DEPENDS "${depends}")
endforeach()
