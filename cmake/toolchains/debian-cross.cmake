# What both cross builds share: Debian's cross compilers for cross_triple,
# its libraries under /usr/<triple>, static programs (nothing to load at run
# time, so qemu-user needs no sysroot) run by cross_emulator. The including
# toolchain file sets cross_triple, cross_emulator and CMAKE_SYSTEM_PROCESSOR.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${cross_triple}-gcc)  # GoogleTest's own project enables C
set(CMAKE_CXX_COMPILER ${cross_triple}-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR ${cross_emulator})
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Headers, libraries and packages of the target only (so no host libtiff);
# programs such as the emulator come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${cross_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
