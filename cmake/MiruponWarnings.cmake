# Our own code builds with the warnings on and treated as errors; third-party
# headers come in as system headers and stay out of it.
function(mirupon_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual
    -Werror)
endfunction()
