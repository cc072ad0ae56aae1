# WebAssembly for wasm32-wasi with Debian's clang, lld, wasi-libc and libc++
# (packages clang, lld, wasi-libc, libc++-dev-wasm32, libclang-rt-dev-wasm32).
set(CMAKE_SYSTEM_NAME WASI)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
# The core throws nothing; WebAssembly has no exceptions here.
set(CMAKE_CXX_FLAGS_INIT "-fno-exceptions")
# No find root: clang finds wasi-libc and libc++ itself (Debian puts them under
# /usr/include/wasm32-wasi and /usr/lib/wasm32-wasi), and the build looks up
# only host programs (base64, node).
