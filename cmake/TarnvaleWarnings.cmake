add_compile_options(-Wall -Wextra)
if(TARNVALE_WERROR)
  add_compile_options(-Werror)
endif()
