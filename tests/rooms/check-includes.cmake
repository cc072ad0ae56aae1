cmake_minimum_required(VERSION 3.25)
# cmake -D source_dir=DIR -P check-includes.cmake: fails, naming each line,
# when a source file includes a header of a room it may not use. The rooms
# are layered, core < io < formats < worker < sweep < cli, each using only the
# rooms before it; the four programs use the core and io, the page the core,
# the Python module, the tests and the benchmark any room of the kit. A header
# "slipkit/NAME.hpp" belongs to the room that holds ROOM/slipkit/NAME.hpp; an
# include without that prefix is the including room's own. The core is pure
# computation, built for WebAssembly too: no files, streams or POSIX calls.
if(NOT source_dir)
  message(FATAL_ERROR "usage: cmake -D source_dir=DIR -P check-includes.cmake")
endif()

set(layers core io formats worker sweep cli)
set(allowed_core core)
set(allowed_io core io)
set(allowed_formats core io formats)
set(allowed_worker core io formats worker)
set(allowed_sweep core io formats worker sweep)
set(allowed_cli core io formats worker sweep cli)
set(allowed_programs core io programs)
set(allowed_web core web)
set(allowed_python ${layers} python)
set(allowed_tests ${layers} programs tests)
set(allowed_bench ${layers} programs bench)
set(rooms ${layers} programs web python tests bench)

# The system headers the core may not name: files, streams, processes.
set(core_forbidden_regex
  "^(filesystem|fstream|iostream|istream|ostream|sstream|unistd\\.h|fcntl\\.h|dirent\\.h|dlfcn\\.h|poll\\.h|pthread\\.h|spawn\\.h|termios\\.h|sched\\.h|pwd\\.h|(sys|arpa|netinet|net)/.*)$")

# Which room holds each shared header.
set(owner_of)
foreach(room IN LISTS rooms)
  file(GLOB_RECURSE headers RELATIVE ${source_dir}/${room} ${source_dir}/${room}/slipkit/*.hpp)
  foreach(header IN LISTS headers)
    string(MAKE_C_IDENTIFIER "${header}" key)
    set(owner_${key} ${room})
  endforeach()
endforeach()

set(faults "")
foreach(room IN LISTS rooms)
  file(GLOB_RECURSE sources ${source_dir}/${room}/*.cpp ${source_dir}/${room}/*.hpp
       ${source_dir}/${room}/*.c ${source_dir}/${room}/*.h)
  list(FILTER sources EXCLUDE REGEX "/node_modules/")
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH shown ${source_dir} ${source})
    file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
      if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
        set(header ${CMAKE_MATCH_1})
        if(NOT header MATCHES "^slipkit/")
          continue()  # the room's own file, beside the includer
        endif()
        string(MAKE_C_IDENTIFIER "${header}" key)
        set(owner ${owner_${key}})
        if(NOT owner)
          string(APPEND faults "${shown}: includes \"${header}\", which no room holds\n")
        elseif(NOT owner IN_LIST allowed_${room})
          string(APPEND faults "${shown}: includes \"${header}\" from ${owner}/, above ${room}/\n")
        endif()
      elseif(room STREQUAL "core" AND line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
        if(CMAKE_MATCH_1 MATCHES "${core_forbidden_regex}")
          string(APPEND faults "${shown}: includes <${CMAKE_MATCH_1}>, and the core does no input or output\n")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "includes across the rooms:\n${faults}")
endif()
