# Our own code builds with the warnings on; third-party headers come in as
# system headers and stay out of it. Warnings are errors only where asked for
# (scripts/build.sh and CI turn MIRUPON_WERROR on): a user's or packager's
# build with another compiler or optimisation level must not stop on a new
# warning, often from a standard library header.
option(MIRUPON_WERROR "Treat warnings in Mirupon's own code as errors" OFF)

function(mirupon_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual
    $<$<BOOL:${MIRUPON_WERROR}>:-Werror>
    # GCC 12 at -O3 sees overlaps and unset members inside std::string that
    # are not there; in Release builds they stay warnings, not errors.
    $<$<AND:$<BOOL:${MIRUPON_WERROR}>,$<CXX_COMPILER_ID:GNU>,$<CONFIG:Release>>:-Wno-error=restrict -Wno-error=maybe-uninitialized>)
endfunction()
