# Build settings of the program. They are compiled into one generated header,
# kvl/BuildSettings.h, and nothing else reads them. The defaults point at the
# local stand-in service; a release build passes the vendor's values, e.g.
#   cmake -DKVL_VENDOR_SITE_HOST=www.example.com -DKVL_UPDATE_PUBLIC_KEY=<64 hex> ...

set (KVL_STANDIN_PORT "48443" CACHE STRING
    "Port of the local stand-in service that the default hosts point at")
set (KVL_VENDOR_SITE_HOST "127.0.0.1:${KVL_STANDIN_PORT}" CACHE STRING
    "Vendor site host (account service, update channel, account page), with an optional :port")
set (KVL_PRODUCT_PAGES_HOST "127.0.0.1:${KVL_STANDIN_PORT}" CACHE STRING
    "Vendor product-pages host (product website, installers), with an optional :port")
set (KVL_KEYCHAIN_SERVICE "com.tavrin.kvl-software-center.session" CACHE STRING
    "Reverse-DNS service name of the session's Keychain item")
set (KVL_UPDATE_PUBLIC_KEY "" CACHE STRING
    "Update-signing Ed25519 public key, 64 lower-case hexadecimal characters")

if (KVL_UPDATE_PUBLIC_KEY STREQUAL "")
    # Not a key: every signature check fails closed until a real key is set.
    set (KVL_UPDATE_PUBLIC_KEY_VALUE "unset-update-signing-key")
else()
    set (KVL_UPDATE_PUBLIC_KEY_VALUE "${KVL_UPDATE_PUBLIC_KEY}")
endif()

# Where the stand-ins for the macOS tools are built (see KvlTargets.cmake); a
# development setting of the Linux build, not one of the vendor's.
set (KVL_MAC_STANDINS_DIR "${CMAKE_BINARY_DIR}/mac-standins")

set (KVL_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file ("${CMAKE_CURRENT_LIST_DIR}/BuildSettings.h.in"
                "${KVL_GENERATED_DIR}/kvl/BuildSettings.h" @ONLY)

add_library (kvl_build_settings INTERFACE)
target_include_directories (kvl_build_settings INTERFACE "${KVL_GENERATED_DIR}")
