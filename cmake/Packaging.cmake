# Installation layout and Debian packages. The plug-in goes where Linux hosts look for
# VST 2 plug-ins, <prefix>/lib/vst/tarvex.so; the renderer (where it is built) to
# <prefix>/bin, from where it finds the plug-in at ../lib/vst.
install(TARGETS tarvex LIBRARY DESTINATION lib/vst)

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
  "monophonic bass-line synthesizer (VST 2.4 instrument plug-in)")
set(CPACK_PACKAGE_DESCRIPTION
  "Tarvex is a monophonic bass-line synthesizer with per-note accent and slide, installed as\
 /usr/lib/vst/tarvex.so for VST 2.4 hosts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${TARVEX_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Velmora")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
if(CMAKE_CROSSCOMPILING)
  # The plug-in needs the C and maths libraries only; cmake/CPackDepends.cmake works out
  # which version of them when the package is made.
  set(CPACK_TARVEX_READELF ${CMAKE_READELF})
  set(CPACK_TARVEX_PLUGIN_FILE ${PROJECT_BINARY_DIR}/tarvex.so)
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/CPackDepends.cmake)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
