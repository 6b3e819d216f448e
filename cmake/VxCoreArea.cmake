# vx_core_area(<name> DEPS <targets...>)
#
# Called from the CMakeLists.txt of a folder under src/core: makes the static
# library vx_<path> (src/core/poly/groebner gives vx_poly_groebner) from the
# folder's own *.cpp files, not those of nested areas, with includes rooted at
# src/ and the listed targets linked PUBLIC, reusing the precompiled header
# vx_pch. scripts/check-layering reads the
# same DEPS to hold each area's includes to what it links.
function(vx_core_area name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "DEPS")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vx_core_area(${name}): unexpected arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}/src/core" "${CMAKE_CURRENT_SOURCE_DIR}")
  string(REPLACE "/" "_" area "${rel}")
  get_filename_component(leaf "${rel}" NAME)
  # A nested area may give its full name or just its folder's.
  if(NOT name STREQUAL area AND NOT name STREQUAL leaf)
    message(FATAL_ERROR "vx_core_area(${name}) in src/core/${rel}: the area is named ${area}")
  endif()
  set(target vx_${area})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    target_precompile_headers(${target} REUSE_FROM vx_pch)
    vx_unity(${target})
  else()
    # Headers only so far.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY VX_CORE_AREAS ${target})
endfunction()
