set(CMAKE_SYSTEM_PROCESSOR i686)
set(QRX2_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# Windows promises 32-bit code a 4-byte aligned stack only: a thread entry, a window procedure or
# any other callback may start on any 4-byte boundary. Without this GCC assumes 16 bytes and
# keeps SSE data on the stack with instructions that fault when it is not; with it, a function
# that needs the alignment makes it itself. scripts/check-stack-alignment checks the programs.
set(CMAKE_C_FLAGS_INIT "-mincoming-stack-boundary=2")
set(CMAKE_CXX_FLAGS_INIT "-mincoming-stack-boundary=2")
