# Client bindings made by wayland-scanner from protocols' XML at build time.
#
#   mirupon_wayland_protocols(NAME HEADERS_VARIABLE "name|file.xml" ...)
#
# makes the object library NAME of the protocols' code, and sets
# HEADERS_VARIABLE to the generated headers (in the current binary folder),
# which the targets that include them list among their sources. The code is
# generated, so it stays outside our warning rules.
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET GLOBAL wayland-client)
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
pkg_get_variable(WAYLAND_SCANNER wayland-scanner wayland_scanner)
if(NOT WAYLAND_PROTOCOLS_DIR OR NOT WAYLAND_SCANNER)
  message(FATAL_ERROR "Mirupon needs wayland-protocols and wayland-scanner (libwayland-bin)")
endif()

function(mirupon_wayland_protocols name headers_variable)
  set(headers)
  set(code)
  foreach(protocol IN LISTS ARGN)
    string(REPLACE "|" ";" protocol "${protocol}")
    list(GET protocol 0 protocol_name)
    list(GET protocol 1 xml)
    set(header "${CMAKE_CURRENT_BINARY_DIR}/${protocol_name}-client-protocol.h")
    set(source "${CMAKE_CURRENT_BINARY_DIR}/${protocol_name}-protocol.c")
    add_custom_command(OUTPUT "${header}" "${source}"
      COMMAND "${WAYLAND_SCANNER}" client-header "${xml}" "${header}"
      COMMAND "${WAYLAND_SCANNER}" private-code "${xml}" "${source}"
      DEPENDS "${xml}")
    list(APPEND headers "${header}")
    list(APPEND code "${source}")
  endforeach()
  add_library(${name} OBJECT ${code} ${headers})
  target_link_libraries(${name} PRIVATE PkgConfig::WAYLAND_CLIENT)
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  set(${headers_variable} ${headers} PARENT_SCOPE)
endfunction()
