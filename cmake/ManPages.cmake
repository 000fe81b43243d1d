# tallow_add_man_pages(<target> SOURCES <page.N.scd.in>... [EPOCH seconds])
# Turns scdoc sources into gzipped roff pages in ${CMAKE_BINARY_DIR}/man/ and
# sets TALLOW_MAN_PAGES in the caller to the gzipped files. The sources are
# configured first (@VAR@ only), so the pages name what this build carries:
# its model, series, firmware version and default port type.
function(tallow_add_man_pages target)
  cmake_parse_arguments(ARG "" "EPOCH" "SOURCES" ${ARGN})
  find_program(TALLOW_SCDOC scdoc)
  find_program(TALLOW_GZIP gzip)
  if(NOT TALLOW_SCDOC OR NOT TALLOW_GZIP)
    message(FATAL_ERROR "The manual pages need scdoc and gzip: run scripts/install-deps, "
                        "or configure with -DTALLOW_PACKAGE=OFF")
  endif()
  set(out_dir ${CMAKE_BINARY_DIR}/man)
  file(MAKE_DIRECTORY ${out_dir})
  set(pages)
  foreach(source ${ARG_SOURCES})
    get_filename_component(name ${source} NAME)
    string(REGEX REPLACE "\\.scd\\.in$" "" page ${name})
    set(configured ${out_dir}/${page}.scd)
    configure_file(${source} ${configured} @ONLY)
    # scdoc dates the page from SOURCE_DATE_EPOCH, so every build of one
    # release writes the same bytes; gzip -n leaves name and time out.
    add_custom_command(OUTPUT ${out_dir}/${page}.gz
      COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${ARG_EPOCH}
              sh -c "\"$1\" < \"$2\" > \"$3.tmp\" && mv \"$3.tmp\" \"$3\"" scdoc ${TALLOW_SCDOC} ${configured} ${out_dir}/${page}
      COMMAND ${TALLOW_GZIP} -9nf ${out_dir}/${page}
      DEPENDS ${configured}
      COMMENT "Writing the manual page ${page}"
      VERBATIM)
    list(APPEND pages ${out_dir}/${page}.gz)
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${pages})
  set(TALLOW_MAN_PAGES ${pages} PARENT_SCOPE)
endfunction()
