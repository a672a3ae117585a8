# 32-bit ARM: Debian's armhf baseline (VFPv3-D16) leaves the code sixteen double
# registers, too few for the voice's loop, which then reloads its values from memory
# every oversampled pass. The cores of the boards Tarvex is played on (Cortex-A7, A53,
# A72, ...) have 32. So engine/Render.cpp is compiled a second time with all 32
# (-mfpu=vfpv3: the same VFPv3 instructions and rounding, so the same bits) and
# SynthEngine::render picks that copy when the kernel reports the registers; the rest
# of the library, and the loop on a sixteen-register core, stay on the baseline.
# The copy's symbols are renamed after compiling (compile-separate-copy.sh), so that
# the linker cannot share an inline function between the two and hand one copy's
# caller the other's code.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm" AND CMAKE_SIZEOF_VOID_P EQUAL 4
   AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_library(tarvex_engine_wide OBJECT ${PROJECT_SOURCE_DIR}/engine/Render.cpp)
  target_include_directories(tarvex_engine_wide PUBLIC
    $<TARGET_PROPERTY:tarvex_engine,INTERFACE_INCLUDE_DIRECTORIES>)
  target_link_libraries(tarvex_engine_wide PUBLIC tarvex_flags tarvex_base)
  target_compile_definitions(tarvex_engine_wide PRIVATE TARVEX_WIDE_RENDER_COPY)
  target_compile_options(tarvex_engine_wide PRIVATE -mfpu=vfpv3)
  set_target_properties(tarvex_engine_wide PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    CXX_COMPILER_LAUNCHER
      "sh;${PROJECT_SOURCE_DIR}/cmake/compile-separate-copy.sh;${CMAKE_NM};${CMAKE_OBJCOPY};tarvexWide_;tarvexRenderVoiceWide")
  target_compile_definitions(tarvex_engine PRIVATE TARVEX_WIDE_RENDER)
  list(APPEND TARVEX_LAYERS tarvex_engine_wide)
endif()
