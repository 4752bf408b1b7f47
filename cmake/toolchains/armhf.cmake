# 32-bit ARM hard-float: clang targeting arm-linux-gnueabihf over Debian's cross sysroot
# (libc6-dev-armhf-cross, libstdc++-12-dev-armhf-cross). Clang rather than Debian's
# g++-arm-linux-gnueabihf because that package conflicts with g++-multilib, which the i386
# configuration needs. The test programs run under qemu-arm on Debian's armhf multiarch runtime
# (libc6:armhf, libstdc++6:armhf): libcrypto's libc6:armhf installs a C library in
# /lib/arm-linux-gnueabihf that the cross sysroot's dynamic loader would pick up, and a loader and
# C library of two builds do not mix.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armhf)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET arm-linux-gnueabihf)
set(CMAKE_CXX_COMPILER_TARGET arm-linux-gnueabihf)
# The sysroot, then Debian's multiarch libraries of this machine (libssl-dev:armhf), which live
# in /usr/lib/arm-linux-gnueabihf with their headers in /usr/include and
# /usr/include/arm-linux-gnueabihf (clang searches both for this target).
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf /)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm;-L;/)
