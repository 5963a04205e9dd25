# Wayland protocol code, generated at build time: wayland-scanner writes each protocol
# description's client header and private code into the build tree.
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
if(NOT WAYLAND_PROTOCOLS_DIR)
  message(FATAL_ERROR "wayland-protocols is missing (scripts/setup installs it)")
endif()
set(ZORVIK_WAYLAND_GENERATED ${CMAKE_BINARY_DIR}/wayland-protocols)

# zorvik_wayland_protocols(<target> <xml>...): adds the generated code of each description to
# <target>; its header is included as "<description's file name>-client-protocol.h".
function(zorvik_wayland_protocols target)
  file(MAKE_DIRECTORY ${ZORVIK_WAYLAND_GENERATED})
  foreach(xml IN LISTS ARGN)
    get_filename_component(name ${xml} NAME_WE)
    set(header ${ZORVIK_WAYLAND_GENERATED}/${name}-client-protocol.h)
    set(code ${ZORVIK_WAYLAND_GENERATED}/${name}-protocol.c)
    add_custom_command(OUTPUT ${header} COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${header}
                       DEPENDS ${xml} VERBATIM)
    add_custom_command(OUTPUT ${code} COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${code}
                       DEPENDS ${xml} VERBATIM)
    set_source_files_properties(${code} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    target_sources(${target} PRIVATE ${header} ${code})
  endforeach()
  target_include_directories(${target} PUBLIC ${ZORVIK_WAYLAND_GENERATED})
endfunction()
