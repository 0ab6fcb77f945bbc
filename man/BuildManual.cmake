# cmake -P script: SOURCE (scdoc) -> OUTPUT (roff, gzip -9n), written whole or not at all.
get_filename_component(directory ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${directory})
execute_process(COMMAND ${SCDOC} COMMAND ${GZIP} -9n
                INPUT_FILE ${SOURCE} OUTPUT_FILE ${OUTPUT}.tmp
                RESULTS_VARIABLE results ERROR_VARIABLE errors)
if(NOT results STREQUAL "0;0")
  file(REMOVE ${OUTPUT}.tmp)
  message(FATAL_ERROR "${SOURCE}: scdoc/gzip failed (${results}): ${errors}")
endif()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
