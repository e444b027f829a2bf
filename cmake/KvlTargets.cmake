# Helpers that give every target of ours the same settings: C++20, the
# framework's recommended warnings (as errors unless KVL_WERROR is off), the
# project root on the include path (headers are included as "catalog/Catalog.h")
# and the one framework library.

# GNU gold (part of binutils) links our large programs with their debug
# information in about half the time of the default linker.
include (CheckLinkerFlag)
check_linker_flag (CXX -fuse-ld=gold KVL_HAVE_GOLD)

if (KVL_HAVE_GOLD)
    add_link_options (-fuse-ld=gold)
endif()

add_library (kvl_warnings INTERFACE)
target_link_libraries (kvl_warnings INTERFACE juce::juce_recommended_warning_flags)
if (KVL_WERROR)
    target_compile_options (kvl_warnings INTERFACE -Werror)
endif()

# The framework's headers are most of what every one of our translation
# units parses, so they are parsed once, into a precompiled header that every
# target of ours reuses. Every target compiles with the same options (the
# build type's, the framework's definitions, the sanitizers), which is what a
# shared precompiled header needs.
option (KVL_PRECOMPILED_HEADERS "Parse the framework's headers once per build tree" ON)

if (KVL_PRECOMPILED_HEADERS)
    add_library (kvl_precompiled OBJECT "${PROJECT_SOURCE_DIR}/cmake/Precompiled.cpp")
    target_link_libraries (kvl_precompiled PUBLIC kvl_juce PRIVATE kvl_warnings)
    target_precompile_headers (kvl_precompiled PRIVATE
        <juce_core/juce_core.h>
        <juce_events/juce_events.h>
        <juce_data_structures/juce_data_structures.h>
        <juce_graphics/juce_graphics.h>
        <juce_gui_basics/juce_gui_basics.h>
        <juce_cryptography/juce_cryptography.h>
        <algorithm>
        <atomic>
        <chrono>
        <functional>
        <memory>
        <mutex>
        <optional>
        <string>
        <thread>
        <vector>)
endif()

function (kvl_configure_target target)
    target_include_directories (${target} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_link_libraries (${target} PUBLIC kvl_juce PRIVATE kvl_warnings)

    if (KVL_PRECOMPILED_HEADERS)
        target_precompile_headers (${target} REUSE_FROM kvl_precompiled)
    endif()
endfunction()

# kvl_add_library(<name> <sources>...): a static library of one subsystem.
function (kvl_add_library name)
    add_library (${name} STATIC ${ARGN})
    kvl_configure_target (${name})
endfunction()

# kvl_add_executable(<name> <sources>...): a program of ours (tools, tests).
function (kvl_add_executable name)
    add_executable (${name} ${ARGN})
    kvl_configure_target (${name})
endfunction()

# kvl_add_platform_module(<name> <sources>...): a part of the platform layer
# built as a shared object that the program loads on first use
# (platform/LoadableModule.h), into KVL_MODULES_DIR as <name>.so. A module
# speaks to the program through plain C++ types only and never links the
# framework: a second copy of it would bring its own singletons. The program
# and tests that use it get it built through add_dependencies on the library
# that loads it.
function (kvl_add_platform_module name)
    add_library (${name} MODULE ${ARGN})
    target_include_directories (${name} PRIVATE "${PROJECT_SOURCE_DIR}")
    target_link_libraries (${name} PRIVATE kvl_warnings)
    set_target_properties (${name} PROPERTIES
        PREFIX ""
        LIBRARY_OUTPUT_DIRECTORY "${KVL_MODULES_DIR}"
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# The stand-ins for the macOS tools are built into a tree that mirrors where
# the Mac keeps them ("usr/bin/hdiutil", "usr/sbin/spctl", ...). Preparing an
# emulated root copies that tree into it (platform/EmulatedRoot.h).
set (KVL_MAC_STANDINS_DIR "${CMAKE_BINARY_DIR}/mac-standins")

# kvl_add_mac_standin(<target> <absolute mac path> <sources>...)
function (kvl_add_mac_standin target mac_path)
    get_filename_component (mac_dir "${mac_path}" DIRECTORY)
    get_filename_component (mac_name "${mac_path}" NAME)
    kvl_add_executable (${target} ${ARGN})
    set_target_properties (${target} PROPERTIES
        OUTPUT_NAME "${mac_name}"
        RUNTIME_OUTPUT_DIRECTORY "${KVL_MAC_STANDINS_DIR}${mac_dir}")
    set_property (GLOBAL APPEND PROPERTY KVL_MAC_STANDIN_TARGETS ${target})
endfunction()
