# Every third-party library of the stack, found once so modules only name imported targets.
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(PNG REQUIRED)
find_package(CURL REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp libwebpdemux libwebpmux)
pkg_check_modules(TIFF REQUIRED IMPORTED_TARGET libtiff-4)
pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET lcms2)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
# The CPU layer compositor composites with pixman, the library under Cairo.
pkg_check_modules(PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
# The CPU passes' kernels are written once and compiled per SIMD target with Highway.
find_package(hwy REQUIRED)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11 xrandr xext x11-xcb xcb-shm xscrnsaver)
# The Wayland desktop layer speaks to the compositor through libwayland-client; the GL backend
# draws on its surfaces through wl_egl_window.
pkg_check_modules(WAYLAND REQUIRED IMPORTED_TARGET wayland-client wayland-egl)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
if(ZORVIK_TESTS OR ZORVIK_FUZZ)
  find_package(GTest REQUIRED)
endif()
if(ZORVIK_BENCH AND NOT ZORVIK_FUZZ)
  find_package(benchmark REQUIRED)
endif()
