# Installation layout and Debian packages. The plug-in goes where Linux hosts look for
# VST 2 plug-ins, <prefix>/lib/vst/tarvex.so; the renderer (where it is built) to
# <prefix>/bin, from where it finds the plug-in at ../lib/vst, with its manual page; so do
# tarvex-jack's program and manual page (its systemd user unit: tools/jack).
#
# Three packages, as Debian splits a project by what its users need, each an install
# component of the same name: tarvex-plugins (the VST 2.4 library and the LV2 bundle,
# needing only the C and maths libraries), tarvex-render (the renderer, with libsndfile
# and lilv) and tarvex-jack (the box: tarvex-jack, its manual page and systemd unit, with
# libjack). The two programs play the plug-ins of the first.
install(TARGETS tarvex LIBRARY DESTINATION lib/vst COMPONENT plugins)

# The copyright file, the changelog and the manual pages, the last two compressed as
# Debian wants them: gzip -9 without a time stamp, so that packages are reproducible.
set(TARVEX_DEBIAN_DIR ${CMAKE_CURRENT_LIST_DIR}/debian)
set(tarvex_components plugins)
set(tarvex_compressed changelog.gz ${TARVEX_DEBIAN_DIR}/changelog)
if(TARGET tarvex-render)
  list(APPEND tarvex_components render)
  list(APPEND tarvex_compressed tarvex-render.1.gz ${PROJECT_SOURCE_DIR}/tools/render/tarvex-render.1)
  install(FILES ${PROJECT_BINARY_DIR}/tarvex-render.1.gz DESTINATION share/man/man1
          COMPONENT render)
endif()
if(TARGET tarvex-jack)
  list(APPEND tarvex_components jack)
  list(APPEND tarvex_compressed tarvex-jack.1.gz ${PROJECT_SOURCE_DIR}/tools/jack/tarvex-jack.1)
  install(FILES ${PROJECT_BINARY_DIR}/tarvex-jack.1.gz DESTINATION share/man/man1
          COMPONENT jack)
endif()
# The step-pattern notation both manual pages point to, at one path whichever of the two
# programs is installed: in the plug-ins' package, which both programs' packages need.
if(TARGET tarvex-render OR TARGET tarvex-jack)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/PATTERNS.md DESTINATION share/doc/tarvex
          COMPONENT plugins)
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
# Every package carries both in its own folder, as Debian requires.
foreach(component IN LISTS tarvex_components)
  install(FILES ${TARVEX_DEBIAN_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.gz
          DESTINATION share/doc/tarvex-${component} COMPONENT ${component})
endforeach()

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
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${tarvex_components})
# The descriptions: a summary line, then lines short enough for package managers to show
# as they are.
set(intro "Tarvex is a monophonic bass-line synthesizer with per-note accent and\n\
slide, delivered as a VST 2.4 and an LV2 instrument plug-in for Linux hosts.\n\n")
set(plugins "This package holds the VST 2.4 plug-in, /usr/lib/vst/tarvex.so")
if(TARGET tarvex_lv2)
  string(APPEND plugins ",\nand the LV2 bundle, /usr/lib/lv2/tarvex.lv2")
endif()
set(CPACK_DEBIAN_PLUGINS_PACKAGE_NAME tarvex-plugins)
set(CPACK_DEBIAN_PLUGINS_DESCRIPTION
  "monophonic bass-line synthesizer (VST 2.4 and LV2 instrument plug-in)\n${intro}${plugins}.")
set(CPACK_DEBIAN_RENDER_PACKAGE_NAME tarvex-render)
set(CPACK_DEBIAN_RENDER_DESCRIPTION "render MIDI files and step patterns through Tarvex\n\
${intro}This package holds tarvex-render, a command-line program that plays MIDI\n\
files and step patterns through the plug-in into audio files, with no audio\n\
device or screen needed.")
set(CPACK_DEBIAN_JACK_PACKAGE_NAME tarvex-jack)
set(CPACK_DEBIAN_JACK_DESCRIPTION "Tarvex as a headless JACK instrument with a step sequencer\n\
${intro}This package holds tarvex-jack, a headless JACK client with a built-in\n\
step sequencer and a systemd user unit, that makes a small board without a\n\
screen a bass-line instrument.")
# The all-in-one package of earlier builds held the files of all three.
foreach(component IN ITEMS PLUGINS RENDER JACK)
  set(CPACK_DEBIAN_${component}_PACKAGE_BREAKS tarvex)
  set(CPACK_DEBIAN_${component}_PACKAGE_REPLACES tarvex)
endforeach()
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${TARVEX_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tarvex maintainers <maintainers@tarvex.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
# As Debian compresses its packages (dpkg's default): a third to a half smaller than gzip.
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# tarvex-jack plays on a JACK server: jackd, or PipeWire's.
set(CPACK_DEBIAN_JACK_PACKAGE_RECOMMENDS "jackd2 | pipewire-jack")

# Depends comes from the binaries in the package: cmake/CPackDepends.cmake works it out
# when the package is made.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/CPackDepends.cmake)
# One line per binary: its package's component, then its path.
set(binaries "plugins $<TARGET_FILE:tarvex>")
if(TARGET tarvex_lv2)
  string(APPEND binaries "\nplugins $<TARGET_FILE:tarvex_lv2>")
endif()
if(TARGET tarvex-render)
  string(APPEND binaries "\nrender $<TARGET_FILE:tarvex-render>")
endif()
if(TARGET tarvex-jack)
  string(APPEND binaries "\njack $<TARGET_FILE:tarvex-jack>")
endif()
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
