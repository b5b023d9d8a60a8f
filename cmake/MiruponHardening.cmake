# Debian's hardening flags, as dpkg-buildflags gives them to a package built
# with bindnow: fortified string and memory calls, the stack protector, format
# checks, and relocations resolved and made read-only at start. The build
# type keeps its own optimisation and debug flags. Where dpkg-buildflags is
# missing (not a Debian system) the build goes on without them.
option(MIRUPON_HARDENING "Build with Debian's hardening flags (dpkg-buildflags)" ON)

if(MIRUPON_HARDENING)
  find_program(MIRUPON_DPKG_BUILDFLAGS dpkg-buildflags)
  if(MIRUPON_DPKG_BUILDFLAGS)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(
        COMMAND "${CMAKE_COMMAND}" -E env DEB_BUILD_MAINT_OPTIONS=hardening=+bindnow
                "${MIRUPON_DPKG_BUILDFLAGS}" --get ${kind}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
      endif()
      separate_arguments(flags UNIX_COMMAND "${flags}")
      list(FILTER flags EXCLUDE REGEX "^(-g.*|-O.*|-ffile-prefix-map=.*)$")
      set(MIRUPON_HARDENING_${kind} ${flags})
    endforeach()
    # _FORTIFY_SOURCE needs optimisation; glibc warns about it without.
    foreach(flag IN LISTS MIRUPON_HARDENING_CPPFLAGS)
      add_compile_options("$<$<NOT:$<CONFIG:Debug>>:${flag}>")
    endforeach()
    add_compile_options(${MIRUPON_HARDENING_CXXFLAGS})
    add_link_options(${MIRUPON_HARDENING_LDFLAGS})
    message(STATUS "Hardening: ${MIRUPON_HARDENING_CPPFLAGS} ${MIRUPON_HARDENING_CXXFLAGS} ${MIRUPON_HARDENING_LDFLAGS}")
  else()
    message(STATUS "dpkg-buildflags not found: building without Debian's hardening flags")
  endif()
endif()
