# slipkit_missing(<out> <found> <what> [<found> <what>]...): sets <out> to the
# words "what" of each <found> variable that is false, joined by commas, for
# a message that a part is not built.
function(slipkit_missing out)
  set(missing "")
  set(rest ${ARGN})
  while(rest)
    list(POP_FRONT rest found what)
    if(NOT ${found})
      list(APPEND missing "${what}")
    endif()
  endwhile()
  list(JOIN missing ", " missing)
  set(${out} "${missing}" PARENT_SCOPE)
endfunction()
