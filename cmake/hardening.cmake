# Debian's hardening, in every build of the program and of the libraries it
# links (the everyday build that the tests and benchmarks run, and the
# package's): what Debian 12's dpkg-buildflags gives with
# DEB_BUILD_MAINT_OPTIONS=hardening=+all, plus stack clash protection and
# control-flow protection (CET), which later dpkg releases add as well.
# Position-independent executables are the compiler's default on Debian.
add_compile_options(-fstack-protector-strong -fstack-clash-protection -fcf-protection
                    -Wformat -Werror=format-security -Wdate-time)
add_link_options(LINKER:-z,relro LINKER:-z,now)

# _FORTIFY_SOURCE only works on optimised code (glibc warns, and with
# VIMBLE_WERROR fails, without optimisation), so only the optimised build
# types define it; a Debug build goes without. The sanitizer and fuzz builds
# go without too: the fortified __*_chk variants of memcpy, strcpy and the
# like are checked by glibc instead of by AddressSanitizer's interceptors,
# which would then miss what they exist to find.
if(NOT VIMBLE_SANITIZE AND NOT VIMBLE_FUZZ)
  add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
endif()

# CMake's Release is -O3; Debian builds its packages at -O2, as the everyday
# RelWithDebInfo build does, so the package runs the code the tests ran.
string(REPLACE "-O3" "-O2" CMAKE_CXX_FLAGS_RELEASE "${CMAKE_CXX_FLAGS_RELEASE}")
