# The page files of the user interface: every file under page/ is enciphered by
# kestrune-page-cipher into scheme2/ of the program folder of the build tree (bin/scheme2/...),
# again whenever it or the tool changes, and installed beside the program.
#
# KESTRUNE_PAGE_SETTINGS names a settings file whose Global/"PageKey" the pages are enciphered
# under; empty, the program's built-in key is used.
set(KESTRUNE_PAGE_SETTINGS "" CACHE FILEPATH "Settings file whose PageKey enciphers the page files (empty: built-in key)")

# Only the files of source_dir are installed, never other files that lie in target_dir.
function(kestrune_encipher_pages source_dir target_dir)
  set(key_args)
  set(key_depends)
  if(KESTRUNE_PAGE_SETTINGS)
    set(key_args --settings ${KESTRUNE_PAGE_SETTINGS})
    set(key_depends ${KESTRUNE_PAGE_SETTINGS})
  endif()
  file(GLOB_RECURSE pages CONFIGURE_DEPENDS LIST_DIRECTORIES false ${source_dir}/*)
  set(outputs)
  foreach(page IN LISTS pages)
    file(RELATIVE_PATH relative ${source_dir} ${page})
    set(output ${target_dir}/${relative})
    add_custom_command(OUTPUT ${output}
                       COMMAND kestrune-page-cipher ${key_args} encipher ${page} ${output}
                       DEPENDS ${page} kestrune-page-cipher ${key_depends}
                       COMMENT "Enciphering page file ${relative}"
                       VERBATIM)
    list(APPEND outputs ${output})
    get_filename_component(relative_dir ${relative} DIRECTORY)
    install(FILES ${output} DESTINATION ${KESTRUNE_INSTALL_DIR}/scheme2/${relative_dir})
  endforeach()
  add_custom_target(KestrunePages ALL DEPENDS ${outputs})
  add_dependencies(Kestrune KestrunePages)
endfunction()
