# Build-time embedding of data files into the core library.
add_executable(embed-assets ${CMAKE_SOURCE_DIR}/tools/embed-assets/embed_assets.cpp)
target_link_libraries(embed-assets PRIVATE PkgConfig::CORE_LIBS)
set_target_properties(embed-assets PROPERTIES CXX_STANDARD 23)

# One file as a byte string named `symbol` (namespace ruvarivedo::embedded).
function(embed_file input output symbol)
  add_custom_command(OUTPUT ${output}
    COMMAND embed-assets file ${input} ${output} ${symbol}
    DEPENDS embed-assets ${input}
    COMMENT "Embedding ${input}")
endfunction()

# Every file of a folder, Brotli-compressed, as the asset table. The folder is scanned at every
# build (its file names carry content hashes); the output is rewritten only when it changes.
function(embed_assets folder output)
  get_filename_component(name ${output} NAME_WE)
  add_custom_target(${name}_gen
    COMMAND embed-assets assets ${folder} ${output}
    BYPRODUCTS ${output}
    DEPENDS embed-assets
    COMMENT "Embedding the web assets of ${folder}")
  set(ASSET_TABLE_TARGET ${name}_gen PARENT_SCOPE)
endfunction()
