# Installation layout and Debian packages. The plug-in goes where Linux hosts look for
# VST 2 plug-ins, <prefix>/lib/vst/tarvex.so; the renderer (where it is built) to
# <prefix>/bin, from where it finds the plug-in at ../lib/vst, with its manual page; so do
# tarvex-jack's program and manual page (its systemd user unit: tools/jack).
install(TARGETS tarvex LIBRARY DESTINATION lib/vst)

# The copyright file, the changelog and the manual page, the last two compressed as
# Debian wants them: gzip -9 without a time stamp, so that packages are reproducible.
set(TARVEX_DEBIAN_DIR ${CMAKE_CURRENT_LIST_DIR}/debian)
set(tarvex_docs ${TARVEX_DEBIAN_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.gz)
set(tarvex_compressed changelog.gz ${TARVEX_DEBIAN_DIR}/changelog)
if(TARGET tarvex-render)
  list(APPEND tarvex_compressed tarvex-render.1.gz ${PROJECT_SOURCE_DIR}/tools/render/tarvex-render.1)
  install(FILES ${PROJECT_BINARY_DIR}/tarvex-render.1.gz DESTINATION share/man/man1)
endif()
if(TARGET tarvex-jack)
  list(APPEND tarvex_compressed tarvex-jack.1.gz ${PROJECT_SOURCE_DIR}/tools/jack/tarvex-jack.1)
  install(FILES ${PROJECT_BINARY_DIR}/tarvex-jack.1.gz DESTINATION share/man/man1)
endif()
# The step-pattern notation both manual pages point to.
if(TARGET tarvex-render OR TARGET tarvex-jack)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/PATTERNS.md DESTINATION share/doc/tarvex)
endif()
set(tarvex_compressed_outputs "")
while(tarvex_compressed)
  list(POP_FRONT tarvex_compressed name source)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${name}
    COMMAND sh -c "gzip -9nc \"$1\" >\"$2\"" gzip ${source} ${PROJECT_BINARY_DIR}/${name}
    DEPENDS ${source} VERBATIM)
  list(APPEND tarvex_compressed_outputs ${PROJECT_BINARY_DIR}/${name})
endwhile()
add_custom_target(tarvex_package_docs ALL DEPENDS ${tarvex_compressed_outputs})
install(FILES ${tarvex_docs} DESTINATION share/doc/tarvex)

# Debian architecture of the target this tree builds for.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(TARVEX_DEB_ARCH amd64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(TARVEX_DEB_ARCH arm64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
  set(TARVEX_DEB_ARCH armhf)
else()
  set(TARVEX_DEB_ARCH ${CMAKE_SYSTEM_PROCESSOR})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvex)
set(CPACK_PACKAGE_VENDOR Velmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "monophonic bass-line synthesizer (VST 2.4 and LV2 instrument plug-in)")
# The extended description, in lines short enough for package managers to show as they are;
# it names what this target's build put in the package.
set(description "Tarvex is a monophonic bass-line synthesizer with per-note accent and\n\
slide, delivered as a VST 2.4 and an LV2 instrument plug-in for Linux hosts.\n\n\
This package holds the VST 2.4 plug-in, /usr/lib/vst/tarvex.so")
if(TARGET tarvex_lv2)
  string(APPEND description ",\n\
the LV2 bundle, /usr/lib/lv2/tarvex.lv2")
endif()
if(TARGET tarvex-render)
  string(APPEND description ",\n\
tarvex-render, a command-line program that plays MIDI files and step\n\
patterns through the plug-in into audio files, with no audio device or\n\
screen needed")
endif()
if(TARGET tarvex-jack)
  string(APPEND description ",\n\
and tarvex-jack, a headless JACK client with a built-in step sequencer\n\
that makes a small board without a screen a bass-line instrument")
endif()
string(APPEND description ".")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${description}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${TARVEX_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tarvex maintainers <maintainers@tarvex.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
if(TARGET tarvex-jack)
  # tarvex-jack plays on a JACK server: jackd, or PipeWire's.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "jackd2 | pipewire-jack")
endif()

# Depends comes from the binaries in the package: cmake/CPackDepends.cmake works it out
# when the package is made.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/CPackDepends.cmake)
set(binaries "$<TARGET_FILE:tarvex>")
foreach(target IN ITEMS tarvex_lv2 tarvex-render tarvex-jack)
  if(TARGET ${target})
    string(APPEND binaries "\n$<TARGET_FILE:${target}>")
  endif()
endforeach()
set(CPACK_TARVEX_BINARY_LIST ${PROJECT_BINARY_DIR}/package-binaries.txt)
file(GENERATE OUTPUT ${CPACK_TARVEX_BINARY_LIST} CONTENT "${binaries}\n")
set(CPACK_TARVEX_WORK_DIR ${PROJECT_BINARY_DIR}/shlibdeps)
if(TARVEX_COMPAT_TOOLS)
  # The shipped builds: dpkg-shlibdeps of the build root, where the target's libraries
  # and their symbol files are installed.
  set(CPACK_TARVEX_SHLIBDEPS ${TARVEX_COMPAT_TOOLS}/dpkg-shlibdeps)
elseif(NOT CMAKE_CROSSCOMPILING)
  find_program(TARVEX_DPKG_SHLIBDEPS dpkg-shlibdeps)
  set(CPACK_TARVEX_SHLIBDEPS ${TARVEX_DPKG_SHLIBDEPS})
else()
  # A cross build with this machine's toolchain has no package data for the target's
  # libraries: the C library version is read from the symbols the plug-in asks for.
  set(CPACK_TARVEX_READELF ${CMAKE_READELF})
endif()
include(CPack)
