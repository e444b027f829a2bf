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

# The Ed25519 key pair of a build tree that signs its own updates, made once
# with openssl and reused on every later configure. The private half is kept as
# the 64 lower-case hexadecimal characters of the Ed25519 seed in a file only
# the owner can read; the public half is returned as 64 hexadecimal characters.
function (kvl_update_signing_key public_var private_file_var)
    set (dir "${CMAKE_BINARY_DIR}/update-signing")
    set (private_file "${dir}/private.key")
    set (public_file "${dir}/public.key")

    if (NOT EXISTS "${private_file}" OR NOT EXISTS "${public_file}")
        find_program (KVL_OPENSSL openssl REQUIRED)
        file (MAKE_DIRECTORY "${dir}")
        file (CHMOD "${dir}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
        set (private_der "${dir}/private.der")
        set (public_der "${dir}/public.der")

        execute_process (
            COMMAND "${KVL_OPENSSL}" genpkey -algorithm ed25519 -outform DER -out "${private_der}"
            COMMAND_ERROR_IS_FATAL ANY)
        execute_process (
            COMMAND "${KVL_OPENSSL}" pkey -inform DER -in "${private_der}" -pubout -outform DER -out "${public_der}"
            COMMAND_ERROR_IS_FATAL ANY)

        # Both DER forms are fixed-size: a 16-byte PKCS#8 header before the
        # 32-byte seed, a 12-byte SubjectPublicKeyInfo header before the key.
        file (READ "${private_der}" private_header HEX LIMIT 16)
        file (READ "${private_der}" seed HEX OFFSET 16)
        file (READ "${public_der}" public_header HEX LIMIT 12)
        file (READ "${public_der}" public_key HEX OFFSET 12)
        file (REMOVE "${private_der}" "${public_der}")

        string (LENGTH "${seed}" seed_length)
        string (LENGTH "${public_key}" public_length)
        if (NOT private_header STREQUAL "302e020100300506032b657004220420"
            OR NOT public_header STREQUAL "302a300506032b6570032100"
            OR NOT seed_length EQUAL 64 OR NOT public_length EQUAL 64)
            message (FATAL_ERROR "openssl made an update-signing key of an unexpected form")
        endif()

        file (WRITE "${private_file}" "${seed}\n")
        file (CHMOD "${private_file}" PERMISSIONS OWNER_READ OWNER_WRITE)
        file (WRITE "${public_file}" "${public_key}\n")
        message (STATUS "Made this build tree's update-signing key pair in ${dir}")
    endif()

    file (STRINGS "${public_file}" public_key LIMIT_COUNT 1)
    set (${public_var} "${public_key}" PARENT_SCOPE)
    set (${private_file_var} "${private_file}" PARENT_SCOPE)
endfunction()

# Without a vendor key, the build signs its own updates with the key pair
# above; KVL_UPDATE_PRIVATE_KEY_FILE names its private half for the stand-in
# service and the tests, and is empty when the vendor's key is set.
set (KVL_UPDATE_PRIVATE_KEY_FILE "")

if (KVL_UPDATE_PUBLIC_KEY STREQUAL "")
    kvl_update_signing_key (KVL_UPDATE_PUBLIC_KEY_VALUE KVL_UPDATE_PRIVATE_KEY_FILE)
else()
    string (LENGTH "${KVL_UPDATE_PUBLIC_KEY}" key_length)
    if (NOT KVL_UPDATE_PUBLIC_KEY MATCHES "^[0-9a-f]+$" OR NOT key_length EQUAL 64)
        message (WARNING "KVL_UPDATE_PUBLIC_KEY is not 64 lower-case hexadecimal characters: "
                         "every update check of this build will fail.")
    endif()
    # Passed on as it is, so a wrong setting fails closed at run time.
    set (KVL_UPDATE_PUBLIC_KEY_VALUE "${KVL_UPDATE_PUBLIC_KEY}")
endif()

# Where the stand-ins for the macOS tools are built (see KvlTargets.cmake); a
# development setting of the Linux build, not one of the vendor's.
set (KVL_MAC_STANDINS_DIR "${CMAKE_BINARY_DIR}/mac-standins")

# Where the platform layer's modules are built (see KvlTargets.cmake).
set (KVL_MODULES_DIR "${CMAKE_BINARY_DIR}/modules")

set (KVL_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file ("${CMAKE_CURRENT_LIST_DIR}/BuildSettings.h.in"
                "${KVL_GENERATED_DIR}/kvl/BuildSettings.h" @ONLY)

add_library (kvl_build_settings INTERFACE)
target_include_directories (kvl_build_settings INTERFACE "${KVL_GENERATED_DIR}")
