# The hardening a Debian package build gives its programs, for the release and package trees: a
# stack protector, stack clash probes, control-flow protection, fortified C library calls, PIE,
# read-only relocations and immediate binding. (The sanitizer and fuzz trees have their own
# instrumentation, and want a fixed-address executable.)
#
# The flags come from dpkg-buildflags with every hardening feature asked for, when it is installed,
# keeping only what hardens: the optimisation, debug-info and path-mapping flags it also prints are
# the build type's business (and a path map would give every checkout other compile flags, which
# the shared compiler cache could not reuse). A hardening it does not give (Debian 12's dpkg knows
# neither stack clash nor control-flow protection; a machine without dpkg gives nothing) is added
# from the list below, so every release tree gets at least these.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

set(zorvik_hardening_compile)
set(zorvik_hardening_link)
find_program(ZORVIK_DPKG_BUILDFLAGS dpkg-buildflags)
if(ZORVIK_DPKG_BUILDFLAGS)
  foreach(kind CXXFLAGS CPPFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
      ${ZORVIK_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      continue()
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-(g|O)|^-f[a-z-]*prefix-map=")
    if(kind STREQUAL "LDFLAGS")
      list(APPEND zorvik_hardening_link ${flags})
    else()
      list(APPEND zorvik_hardening_compile ${flags})
    endif()
  endforeach()
endif()

# zorvik_hardening_fallback(<list> <regex> <flag>): appends <flag> to <list> unless an item
# matches <regex> (dpkg-buildflags gave that hardening already, perhaps at another level) or the
# compiler does not know it (control-flow protection exists on x86 only).
function(zorvik_hardening_fallback list regex flag)
  set(items ${${list}})
  list(FILTER items INCLUDE REGEX "${regex}")
  if(items)
    return()
  endif()
  if(flag MATCHES "^-f")
    string(MAKE_C_IDENTIFIER "ZORVIK_HAS${flag}" known)
    check_cxx_compiler_flag(${flag} ${known})
    if(NOT ${known})
      return()
    endif()
  endif()
  set(${list} ${${list}} ${flag} PARENT_SCOPE)
endfunction()
zorvik_hardening_fallback(zorvik_hardening_compile "^-fstack-protector" -fstack-protector-strong)
zorvik_hardening_fallback(zorvik_hardening_compile "^-fstack-clash-protection" -fstack-clash-protection)
zorvik_hardening_fallback(zorvik_hardening_compile "^-fcf-protection" -fcf-protection)
zorvik_hardening_fallback(zorvik_hardening_compile "^-D_FORTIFY_SOURCE=" -D_FORTIFY_SOURCE=2)
zorvik_hardening_fallback(zorvik_hardening_compile "^-Wformat-security$|^-Werror=format-security$"
  -Werror=format-security)
zorvik_hardening_fallback(zorvik_hardening_link "relro" -Wl,-z,relro)
zorvik_hardening_fallback(zorvik_hardening_link "-z,now|bindnow" -Wl,-z,now)

# The C library fortifies its calls only in an optimised build, and warns in any other.
foreach(flag IN LISTS zorvik_hardening_compile)
  if(flag MATCHES "^-D_FORTIFY_SOURCE=")
    add_compile_options($<$<NOT:$<CONFIG:Debug>>:${flag}>)
  else()
    add_compile_options(${flag})
  endif()
endforeach()
add_link_options(${zorvik_hardening_link})

# PIE: the static libraries compiled position-independent, the executables linked as PIE.
check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

string(JOIN " " summary ${zorvik_hardening_compile} ${zorvik_hardening_link})
message(STATUS "Hardening: ${summary} PIE")
