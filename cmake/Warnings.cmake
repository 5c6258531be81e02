function(zanvo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                         -Wno-sign-conversion -Wnon-virtual-dtor -Wold-style-cast)
  # GCC 12 at -O3 reports a memcpy overlap inside libstdc++'s own string concatenation
  # ("x" + std::string) that cannot happen (GCC bug 105329, mended in GCC 13); a Release build
  # would otherwise warn in code that is fine.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  if(ZANVO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
