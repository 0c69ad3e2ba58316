# Embeds Lua sources in a target as built-in compiled chunks.
#
#   kestro_embed_lua(TARGET <target>
#                    [SOURCES <file.lua>...]            # chunk name = file name without extension
#                    [CHUNKS <name> <file.lua> ...])   # explicit chunk names ("socket.http")
#
# Each source is compiled by kluac, stripped, into a chunk with 4-byte size
# fields and turned into a C++ file that defines, for the chunk id (the chunk
# name with every character other than letters, digits and "_" turned into "_"):
#
#   const unsigned char *Vun_LuaChunkData_<id>(uint64_t *size);
#   int Vun_LuaLoadChunk_<id>(lua_State *L);   // luaL_loadbuffer with the chunk name
#   int Vun_LuaOpenChunk_<id>(lua_State *L);   // package.preload opener
#
# (C linkage; declare them with VUN_LUA_DECLARE_CHUNK(<id>) from
# "Vun_LuaChunk.h"). The generated files go into an object library that is
# linked into <target>, so the function may be called from any folder.

set(KESTRO_LUA_CHUNK_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/LuaChunkToCpp.cmake)

function(kestro_embed_lua)
  cmake_parse_arguments(ARG "" "TARGET" "SOURCES;CHUNKS" ${ARGN})
  if(NOT ARG_TARGET)
    message(FATAL_ERROR "kestro_embed_lua: TARGET is required")
  endif()
  if(NOT TARGET kluac)
    message(FATAL_ERROR "kestro_embed_lua: the kluac compiler is not defined yet")
  endif()

  set(_pairs "")
  foreach(src IN LISTS ARG_SOURCES)
    get_filename_component(_name ${src} NAME_WE)
    list(APPEND _pairs ${_name} ${src})
  endforeach()
  list(APPEND _pairs ${ARG_CHUNKS})
  list(LENGTH _pairs _n)
  math(EXPR _odd "${_n} % 2")
  if(_odd OR _n EQUAL 0)
    message(FATAL_ERROR "kestro_embed_lua: CHUNKS takes pairs of chunk name and source file")
  endif()

  # One object library per call.
  get_property(_count GLOBAL PROPERTY KESTRO_LUA_CHUNK_LIBS)
  if(NOT _count)
    set(_count 0)
  endif()
  math(EXPR _count "${_count} + 1")
  set_property(GLOBAL PROPERTY KESTRO_LUA_CHUNK_LIBS ${_count})
  set(_lib kestro_chunks_${_count}_${ARG_TARGET})
  set(_dir ${CMAKE_CURRENT_BINARY_DIR}/${_lib})

  set(_outputs "")
  math(EXPR _last "${_n} - 1")
  foreach(i RANGE 0 ${_last} 2)
    math(EXPR j "${i} + 1")
    list(GET _pairs ${i} _name)
    list(GET _pairs ${j} _src)
    get_filename_component(_src ${_src} ABSOLUTE)
    string(MAKE_C_IDENTIFIER "${_name}" _id)
    get_property(_seen GLOBAL PROPERTY KESTRO_LUA_CHUNK_ID_${_id})
    if(_seen)
      message(FATAL_ERROR "kestro_embed_lua: chunk id ${_id} (${_name}) is already embedded from ${_seen}")
    endif()
    set_property(GLOBAL PROPERTY KESTRO_LUA_CHUNK_ID_${_id} ${_src})
    set(_lu ${_dir}/${_id}.lu)
    set(_cpp ${_dir}/${_id}.cpp)
    add_custom_command(
      OUTPUT ${_lu}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}
      COMMAND $<TARGET_FILE:kluac> -s -o ${_lu} ${_src}
      DEPENDS kluac ${_src}
      COMMENT "Compiling Lua chunk ${_name}"
      VERBATIM)
    add_custom_command(
      OUTPUT ${_cpp}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${_lu} -DOUTPUT=${_cpp} -DNAME=${_name} -DID=${_id}
              -P ${KESTRO_LUA_CHUNK_SCRIPT}
      DEPENDS ${_lu} ${KESTRO_LUA_CHUNK_SCRIPT}
      VERBATIM)
    list(APPEND _outputs ${_cpp})
  endforeach()

  add_library(${_lib} OBJECT ${_outputs})
  # Each chunk is a small table: compiled a batch at a time, they cost a
  # compiler's start-up a batch instead of one a chunk.
  if(KESTRO_UNITY)
    set_target_properties(${_lib} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 32)
  endif()
  target_link_libraries(${_lib} PRIVATE kestro_lua)
  target_compile_options(${_lib} PRIVATE ${KESTRO_WARNINGS})
  target_link_libraries(${ARG_TARGET} PRIVATE ${_lib})
endfunction()
