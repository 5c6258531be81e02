function(zanvo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                         -Wno-sign-conversion -Wnon-virtual-dtor -Wold-style-cast)
  if(ZANVO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
