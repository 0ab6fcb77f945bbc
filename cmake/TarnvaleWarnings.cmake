add_compile_options(-Wall -Wextra)
# C++ only: gcc warns that these mean nothing to C.
set(TARNVALE_STRICT_WARNINGS -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wmissing-declarations)
# The same warnings off, for code that is not ours (GoogleTest built from its sources).
set(TARNVALE_STRICT_WARNINGS_OFF -Wno-shadow -Wno-non-virtual-dtor -Wno-overloaded-virtual
    -Wno-missing-declarations)
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${TARNVALE_STRICT_WARNINGS}>")
if(TARNVALE_WERROR)
  add_compile_options(-Werror)
endif()
