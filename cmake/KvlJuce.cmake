# The framework's modules are compiled exactly once, into the static library
# kvl_juce. Everything else links kvl_juce and never a juce::juce_* module
# target: each module target carries its sources, so linking one anywhere else
# would silently compile the module a second time.

set (KVL_JUCE_MODULES
    juce_core
    juce_events
    juce_data_structures
    juce_graphics
    juce_gui_basics
    juce_gui_extra
    juce_cryptography)

add_library (kvl_juce STATIC)

target_link_libraries (kvl_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_cryptography
    PUBLIC
        juce::juce_recommended_config_flags)

set (KVL_JUCE_DEFINITIONS
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_STANDALONE_APPLICATION=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
    JUCE_DISABLE_JUCE_VERSION_PRINTING=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_USE_DARK_SPLASH_SCREEN=1
    JUCE_MODAL_LOOPS_PERMITTED=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

foreach (module IN LISTS KVL_JUCE_MODULES)
    list (APPEND KVL_JUCE_DEFINITIONS JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()

# The module targets define these for the module sources only; every file that
# includes a framework header must see the same ones, or debug and release
# objects meet at link time.
list (APPEND KVL_JUCE_DEFINITIONS LINUX=1 $<$<CONFIG:Debug>:DEBUG=1> $<$<CONFIG:Debug>:_DEBUG=1>)

target_compile_definitions (kvl_juce PUBLIC ${KVL_JUCE_DEFINITIONS})
target_include_directories (kvl_juce SYSTEM PUBLIC "${JUCE_MODULES_DIR}")

pkg_check_modules (KVL_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules (KVL_FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules (KVL_CURL REQUIRED IMPORTED_TARGET libcurl)
find_package (ZLIB REQUIRED)
find_package (PNG REQUIRED)
find_package (JPEG REQUIRED)

target_link_libraries (kvl_juce
    PUBLIC
        PkgConfig::KVL_FREETYPE
        PkgConfig::KVL_FONTCONFIG
        PkgConfig::KVL_CURL
        ZLIB::ZLIB
        PNG::PNG
        JPEG::JPEG
        Threads::Threads
        ${CMAKE_DL_LIBS}
        rt)

# Every translation unit compiles with -pthread, as GoogleTest's do: the
# shared precompiled header (KvlTargets.cmake) is only valid for units
# compiled with the same definitions, and -pthread defines _REENTRANT.
target_compile_options (kvl_juce PUBLIC -pthread)

# The framework's own code is not held to our warning level.
set_target_properties (kvl_juce PROPERTIES POSITION_INDEPENDENT_CODE ON)
